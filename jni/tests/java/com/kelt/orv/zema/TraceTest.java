package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/** libzema_jni's trace: what it records, and what it never records. */
@Tag("jni")
class TraceTest {
    @BeforeEach
    void capture() {
        Harness.isMod();  // loads and starts the runtime first
        TraceProbe.start(true, TraceProbe.ALL_LEVELS);
    }

    @AfterEach
    void release() {
        TraceProbe.stop();
    }

    @Test
    void secretsNeverReachATraceRecord() throws ZEMAException {
        ServiceDefinition sd = Harness.parse("PROVIDER=LKP, USER=alice, PASSWORD=hunter2,"
                + " CONNSTR='DSN=db;PWD=sesame', TABLE=names");
        ServiceDefinition seeded = Harness.parse("PROVIDER=EML, COLDEF1:TYPE=WVARCHAR_SZ, SEED=pepper");
        InitializationOperand password = new InitializationOperand();
        password.parameterId = 6686;
        password.sValue = "opensesame";
        password.toC();
        password.toJava();
        password.free();
        assertTrue(TraceProbe.contains("alice"), "the trace is on");
        for (String secret : new String[] {"hunter2", "sesame", "pepper"}) {
            assertFalse(TraceProbe.contains(secret), secret);
        }
        Harness.free(sd);
        Harness.free(seeded);
    }

    @Test
    void aFailedParseWritesItsReturnCodeRecord() {
        assertThrows(ZEMAException.class,
                () -> Harness.ZEMA.parseZEMASyntaxString("PROVIDER=AGE, BOGUS=1", new ServiceDefinition()));
        assertArrayEquals(new int[] {7097}, TraceProbe.errorEvents(TraceProbe.functionId(2)));
        assertArrayEquals(new int[] {7097}, TraceProbe.errorEvents(TraceProbe.functionId(32)));
    }

    @Test
    void aFailedTracePrologueIsRaisedNotPassedOverSilently() {
        TraceProbe.failPrologue(TraceProbe.functionId(6), 1290);
        try {
            ZEMAException e = assertThrows(ZEMAException.class,
                    () -> new NativeProvider().serviceProvider0(1, new ServiceDefinition(), new RowSet()));
            assertEquals(1290, e.getCode());
            TraceProbe.failPrologue(TraceProbe.functionId(5), 1290);
            e = assertThrows(ZEMAException.class,
                    () -> new NativeProvider().initializeProvider0("AGE", new ServiceDefinition(), (byte) 0));
            assertEquals(1290, e.getCode());
        } finally {
            TraceProbe.failPrologue(0, 0);
        }
    }
}
