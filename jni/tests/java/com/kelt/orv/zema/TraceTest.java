package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.FrameworkDefinition;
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

    /**
     * RowSet.toJava, FrameworkDefinition.toJava and destroy0 have nothing to refuse but a trace that
     * cannot begin, and raise that too, as the checked exception they declare (each call stands alone in
     * a try that catches ZEMAException, which javac accepts only while the method declares it). A
     * destroy0 that did not run leaves the bindings set up.
     */
    @Test
    void aFailedPrologueOfTheNativesWithNothingElseToRefuseIsRaised() throws ZEMAException {
        RowSet rs = Harness.rows(MaskingTest.WVARCHAR_SZ, 64, "ann@example.com");
        ZEMAException rowSet = null;
        ZEMAException framework = null;
        ZEMAException destroy = null;
        try {
            TraceProbe.failPrologue(TraceProbe.functionId(21), 1290);
            try {
                rs.toJava();
            } catch (ZEMAException e) {
                rowSet = e;
            }
            TraceProbe.failPrologue(TraceProbe.functionId(9), 1291);
            try {
                new FrameworkDefinition().toJava();
            } catch (ZEMAException e) {
                framework = e;
            }
            TraceProbe.failPrologue(TraceProbe.functionId(4), 1292);
            try {
                Harness.ZEMA.destroy0();
            } catch (ZEMAException e) {
                destroy = e;
            }
        } finally {
            TraceProbe.failPrologue(0, 0);
            if (destroy == null) {
                Harness.ZEMA.init0();  // it ran: the other tests need the bindings
            }
        }
        Object[][] cases = {
            {"RowSet_toJava", 1290, rowSet},
            {"FrameworkDefinition_toJava", 1291, framework},
            {"destroy0", 1292, destroy},
        };
        for (Object[] c : cases) {
            ZEMAException e = (ZEMAException) c[2];
            assertNotNull(e, (String) c[0]);
            assertEquals(c[1], e.getCode(), (String) c[0]);
            assertEquals(c[0] + ": trace prologue failed", e.getMessage());
        }
        rs.rows[0].fields[0].toJava();
        assertEquals("ann@example.com", rs.rows[0].fields[0].source, "the bindings are still set up");
        Harness.free(rs);
    }
}
