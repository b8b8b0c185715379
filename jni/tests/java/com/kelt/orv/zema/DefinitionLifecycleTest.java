package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * What a ServiceDefinition holds from its parse to its free: one parse, whose nodes the definition keeps
 * until toJava hands them to Java objects, and which runs whether or not it was read back.
 */
class DefinitionLifecycleTest {
    static final int WVARCHAR_SZ = MaskingTest.WVARCHAR_SZ;
    static final String PREFIXED = Harness.prefixMasking("WVARCHAR_SZ");
    static final String TWO_COLUMNS = "PROVIDER=EML, COLDEF1:NAME=A, COLDEF1:TYPE=WVARCHAR_SZ,"
            + " COLDEF2:NAME=B, COLDEF2:TYPE=WVARCHAR_SZ, COLNAME=B, PREFIX=zz";

    /** Masks one address with the definition and returns what came back. */
    private static String maskOne(ServiceDefinition sd) throws ZEMAException {
        NativeProvider provider = new NativeProvider();
        int token = provider.initializeProvider0(sd.serviceId, sd, (byte) 0);
        RowSet rs = Harness.rows(WVARCHAR_SZ, 256, "ann@example.com");
        try {
            provider.serviceProvider0(token, sd, rs);
            Harness.readBack(rs);
            return (String) rs.rows[0].fields[0].source;
        } finally {
            provider.terminateProvider0(token);
            Harness.free(rs);
        }
    }

    private interface Use {
        void use(ServiceDefinition sd) throws ZEMAException;
    }

    @Test
    void aServiceDefinitionThatHoldsADefinitionRefusesASecondParse() throws ZEMAException {
        // What the object holds before the second parse, and how many column definitions it then has.
        Object[][] cases = {
            {"parsed, read back and converted", 1, (Use) sd -> {
                Harness.ZEMA.parseZEMASyntaxString(PREFIXED, sd);
                sd.toJava();
                sd.copyToDestination = false;
                sd.toC();
            }},
            {"parsed only", 1, (Use) sd -> Harness.ZEMA.parseZEMASyntaxString(PREFIXED, sd)},
            {"converted without a parse", 0, (Use) sd -> sd.toC()},
            {"freed, its objects still in its lists", 1, (Use) sd -> {
                Harness.ZEMA.parseZEMASyntaxString(PREFIXED, sd);
                sd.toJava();
                Harness.free(sd);
            }},
        };
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : cases) {
            String what = (String) c[0];
            checks.add(() -> {
                ServiceDefinition sd = new ServiceDefinition();
                try {
                    ((Use) c[2]).use(sd);
                    String id = sd.serviceId;
                    ZEMAException e = assertThrows(ZEMAException.class,
                            () -> Harness.ZEMA.parseZEMASyntaxString(TWO_COLUMNS, sd), what);
                    assertEquals(-1, e.getCode(), what);
                    assertTrue(e.getMessage().contains("new ServiceDefinition"), what + ": " + e.getMessage());
                    assertEquals(id, sd.serviceId, what + ": the service id is as it was");
                    sd.toJava();
                    assertEquals((int) c[1], sd.fieldDefinitions.size(), what + ": the columns are as they were");
                } finally {
                    Harness.free(sd);
                }
            });
        }
        assertAll(checks);

        // The definition that was parsed first is the one that runs.
        ServiceDefinition sd = Harness.parse(PREFIXED);
        try {
            assertThrows(ZEMAException.class, () -> Harness.ZEMA.parseZEMASyntaxString(TWO_COLUMNS, sd));
            assertEquals("ab1@example.com", maskOne(sd));
        } finally {
            Harness.free(sd);
        }
    }

    @Test
    void aDefinitionConvertedWithoutBeingReadBackRunsTheParse() throws ZEMAException {
        ServiceDefinition sd = new ServiceDefinition();
        try {
            Harness.ZEMA.parseZEMASyntaxString(PREFIXED, sd);
            sd.copyToDestination = false;
            sd.toC();
            assertEquals("ab1@example.com", maskOne(sd));
            // Read back afterwards, it is the same definition.
            sd.toJava();
            assertEquals(1, sd.fieldDefinitions.size());
            for (InitializationOperand op : sd.initializationOperands) {
                op.toJava();
            }
            for (FieldDefinition fd : sd.fieldDefinitions) {
                fd.toJava();
            }
            assertEquals("E", sd.fieldDefinitions.get(0).columnName);
            sd.toC();
            assertEquals("ab1@example.com", maskOne(sd));
        } finally {
            Harness.free(sd);
        }
    }

    /**
     * Whether the C heap settles under rounds of `times` runs of `body`: a round that changes it by less
     * than `perRun` bytes a run comes within 25 rounds. While the virtual machine's own threads are busy
     * (its compilers), a round may take or give back much more; a run that leaks makes every round grow.
     * Null when it settles, else the growth of each round.
     */
    private static String unsettled(int times, long perRun, Use body) throws ZEMAException {
        StringBuilder rounds = new StringBuilder();
        for (int round = 0; round < 25; round++) {
            long before = TraceProbe.heapInUse();
            for (int i = 0; i < times; i++) {
                body.use(new ServiceDefinition());
            }
            long growth = TraceProbe.heapInUse() - before;
            if (Math.abs(growth) < perRun * times) {
                return null;
            }
            rounds.append(' ').append(growth);
        }
        return rounds.toString();
    }

    @Test
    void parsesThatAreFreedOrRefusedLeaveNothingBehind() throws ZEMAException {
        ServiceDefinition used = Harness.parse(PREFIXED);
        Object[][] cases = {
            {"parsed and freed", (Use) sd -> {
                Harness.ZEMA.parseZEMASyntaxString(TWO_COLUMNS, sd);
                sd.free();
            }},
            {"parsed, converted and freed", (Use) sd -> {
                Harness.ZEMA.parseZEMASyntaxString(TWO_COLUMNS, sd);
                sd.toC();
                sd.free();
            }},
            {"parsed, read back into a field list that was not empty, and freed", (Use) sd -> {
                Harness.ZEMA.parseZEMASyntaxString(TWO_COLUMNS, sd);
                sd.fieldDefinitions.add(new FieldDefinition());
                sd.toJava();
                sd.fieldDefinitions.clear();
                Harness.free(sd);
            }},
            {"parsed, read back and freed with its objects", (Use) sd -> {
                Harness.ZEMA.parseZEMASyntaxString(TWO_COLUMNS, sd);
                sd.toJava();
                Harness.free(sd);
            }},
            {"a parse that fails", (Use) sd -> assertThrows(ZEMAException.class,
                    () -> Harness.ZEMA.parseZEMASyntaxString("PROVIDER=EML, BOGUS=1", sd))},
            {"a parse that is refused", (Use) sd -> assertThrows(ZEMAException.class,
                    () -> Harness.ZEMA.parseZEMASyntaxString(TWO_COLUMNS, used))},
        };
        try {
            List<Executable> checks = new ArrayList<>();
            for (Object[] c : cases) {
                checks.add(() -> {
                    // A parse that is not released leaves hundreds of bytes behind.
                    String growth = unsettled(2_000, 40, (Use) c[1]);
                    assertNull(growth, c[0] + ": the heap grew by these bytes in each round of 2000:" + growth);
                });
            }
            assertAll(checks);
        } finally {
            Harness.free(used);
        }
    }

    @Test
    void init0AgainKeepsNoFurtherGlobalReferences() {
        long before = TraceProbe.jniGlobalRefs();
        assertTrue(before > 0, "the probe counts the references: " + before);
        for (int i = 0; i < 100; i++) {
            Harness.ZEMA.init0();
        }
        long after = TraceProbe.jniGlobalRefs();
        assertTrue(after - before < 13, "global references grew by " + (after - before) + " over 100 init0 calls");
    }
}
