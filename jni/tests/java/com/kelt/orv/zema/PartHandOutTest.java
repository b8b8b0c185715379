package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.ListCallbacksTest.Hooked;
import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.FrameworkDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * A ServiceDefinition whose toJava did not complete is linked only with its whole parse, whatever its
 * caller did with the lists before toJava was called again; after a toJava that completed, the lists are
 * the caller's.
 */
class PartHandOutTest {
    static final String AGED = "PROVIDER=AGE, COLDEF1:NAME=B, COLDEF1:TYPE=DATETIME_WSZ, COLDEF2:NAME=D, "
            + "COLDEF2:TYPE=DATETIME_WSZ, SRCFORMAT='%YYYY-%MM-%DD', COLNAME=D, DAYS=1";
    static final String HASHED = "PROVIDER=EML, COLDEF1:NAME=B, COLDEF1:TYPE=WVARCHAR_SZ, COLDEF2:NAME=D, "
            + "COLDEF2:TYPE=WVARCHAR_SZ, COLNAME=D, METHOD=HASH";
    static final String PARSE_AGAIN = "parse the masking definition again";

    /** The definitions, each with the values of one row of its columns B and D. */
    static final String[][] DEFINITIONS = {
        {AGED, "2020-03-01", "2020-03-01"},
        {HASHED, "Ann.Lee@example.org", "Bob.Roe@example.org"},
    };

    /** What a caller gets who goes on with the definition: a refusal, or the row's codes and values. */
    static String outcome(ServiceDefinition sd, boolean toC, String b, String d) throws ZEMAException {
        if (toC) {
            try {
                sd.toC();
            } catch (ZEMAException e) {
                return "toC " + e.getCode() + ": " + e.getMessage();
            }
        }
        NativeProvider provider = new NativeProvider();
        int token;
        try {
            token = provider.initializeProvider0(sd.serviceId, sd, (byte) 0);
        } catch (ZEMAException e) {
            return "start " + e.getCode() + ": " + e.getMessage();
        }
        Field fb = Harness.field(6, 256, b);
        Field fd = Harness.field(6, 256, d);
        Row row = Harness.row(fb, fd);
        RowSet rs = new RowSet(new Row[] {row});
        rs.toC();
        String out;
        try {
            provider.serviceProvider0(token, sd, rs);
            out = "served";
        } catch (ZEMAException e) {
            out = "served, raised " + e.getCode();
        }
        Harness.readBack(rs);
        out += " [" + fb.errorCode + " " + fb.source + "] [" + fd.errorCode + " " + fd.source + "]";
        Harness.free(rs);
        provider.terminateProvider0(token);
        return out;
    }

    static String reference(String definition, boolean toC, String b, String d) throws ZEMAException {
        ServiceDefinition sd = Harness.parse(definition);
        try {
            return outcome(sd, toC, b, d);
        } finally {
            Harness.free(sd);
        }
    }

    /** What a caller may do with the lists between a toJava that raised and the next one. */
    interface Way {
        /** Returns the objects that the caller took out of the lists (they still own their nodes). */
        List<Object> apply(ServiceDefinition sd, List<?> failing);
    }

    static final Object[][] WAYS = {
        {"new empty lists", (Way) (sd, failing) -> {
            List<Object> dropped = new ArrayList<>(sd.initializationOperands);
            dropped.addAll(sd.fieldDefinitions);
            sd.initializationOperands = new ArrayList<>();
            sd.fieldDefinitions = new ArrayList<>();
            return dropped;
        }},
        {"the element that the failing list took removed", (Way) (sd, failing) -> {
            List<Object> dropped = new ArrayList<>();
            if (!failing.isEmpty()) {
                dropped.add(failing.remove(failing.size() - 1));
            }
            return dropped;
        }},
        {"lists cleared", (Way) (sd, failing) -> {
            List<Object> dropped = new ArrayList<>(sd.initializationOperands);
            dropped.addAll(sd.fieldDefinitions);
            sd.initializationOperands.clear();
            sd.fieldDefinitions.clear();
            return dropped;
        }},
    };

    static void free(List<Object> objects) {
        for (Object o : objects) {
            if (o instanceof InitializationOperand) {
                ((InitializationOperand) o).free();
            } else {
                ((FieldDefinition) o).free();
            }
        }
    }

    /**
     * The n-th add of a toJava raises as a list that cannot grow does; the caller then does one of the
     * ways with the lists and calls toJava again, which completes. A node that left the lists makes both
     * toC and initializeProvider0 refuse, saying to parse again; else the service is the whole
     * definition's.
     */
    @Test
    void listsChangedAfterAToJavaThatRaisedAreLinkedOnlyWhole() throws Exception {
        List<Executable> checks = new ArrayList<>();
        for (String[] def : DEFINITIONS) {
            for (Object[] way : WAYS) {
                for (boolean toC : new boolean[] {true, false}) {
                    checks.add(() -> sweep(def, (String) way[0], (Way) way[1], toC));
                }
            }
        }
        assertAll(checks);
    }

    private static void sweep(String[] def, String wayName, Way way, boolean toC) throws Exception {
        String reference = reference(def[0], toC, def[1], def[2]);
        assertTrue(reference.startsWith("served ["), reference);
        int refused = 0;
        for (int failAt = 0;; failAt++) {
            String what = def[0].substring(0, 12) + ", " + wayName + ", add " + failAt + (toC ? ", toC" : ", start");
            ServiceDefinition sd = new ServiceDefinition();
            Harness.ZEMA.parseZEMASyntaxString(def[0], sd);
            int[] adds = {0};
            int at = failAt;
            List<?>[] failing = {null};
            Hooked<InitializationOperand> ops = new Hooked<>(sd.initializationOperands);
            Hooked<FieldDefinition> fds = new Hooked<>(sd.fieldDefinitions);
            sd.initializationOperands = ops;
            sd.fieldDefinitions = fds;
            ops.add = (list, op) -> {
                if (adds[0]++ == at) {
                    failing[0] = list;
                    throw new OutOfMemoryError("the list cannot grow");
                }
                return list.addPlain(op);
            };
            fds.add = (list, fd) -> {
                if (adds[0]++ == at) {
                    failing[0] = list;
                    throw new OutOfMemoryError("the list cannot grow");
                }
                return list.addPlain(fd);
            };
            boolean raised = false;
            try {
                sd.toJava();
            } catch (OutOfMemoryError e) {
                raised = true;
            }
            List<Object> dropped = raised ? way.apply(sd, failing[0]) : List.of();
            adds[0] = Integer.MIN_VALUE;
            sd.toJava();
            String out = outcome(sd, toC, def[1], def[2]);
            if (dropped.isEmpty()) {
                assertEquals(reference, out, what);
            } else {
                refused++;
                assertTrue(out.startsWith(toC ? "toC -1: " : "start -1: ") && out.contains(PARSE_AGAIN),
                        what + ": " + out);
            }
            free(dropped);
            Harness.free(sd);
            if (!raised) {
                break;
            }
        }
        assertTrue(refused > 0, wayName);
    }

    private static void refused(Executable call, String what, String fragment) {
        ZEMAException e = assertThrows(ZEMAException.class, call, what);
        assertEquals(-1, e.getCode(), what + ": " + e.getMessage());
        assertTrue(e.getMessage().contains(fragment), what + ": " + e.getMessage());
    }

    /** The lists' own code frees what toJava hands out; the definition is then never linked without it. */
    @Test
    void nodesFreedByTheListsOwnCodeAreNeverLinkedAsTheWhole() throws Exception {
        // The definition freed by its list's add, then converted anew.
        ServiceDefinition sd = new ServiceDefinition();
        Harness.ZEMA.parseZEMASyntaxString(HASHED, sd);
        Hooked<InitializationOperand> ops = new Hooked<>(sd.initializationOperands);
        sd.initializationOperands = ops;
        ops.add = (list, op) -> {
            if (list.size() == 1) {
                sd.free();
            }
            return list.addPlain(op);
        };
        refused(sd::toJava, "toJava", "freed or replaced");
        refused(sd::toC, "toC", PARSE_AGAIN);
        // Refused, it made no structure: the framework refuses a definition without one.
        assertThrows(ZEMAException.class, () -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0));
        Harness.free(sd);

        // An add that frees its element, converts a new one at what may be the same address, and raises.
        ServiceDefinition other = new ServiceDefinition();
        Harness.ZEMA.parseZEMASyntaxString(HASHED, other);
        Hooked<InitializationOperand> others = new Hooked<>(other.initializationOperands);
        other.initializationOperands = others;
        InitializationOperand[] replaced = {null};
        others.add = (list, op) -> {
            if (list.size() == 1 && replaced[0] == null) {
                replaced[0] = op;
                op.free();
                try {
                    op.toC();
                } catch (ZEMAException e) {
                    throw new IllegalStateException(e);
                }
                throw new OutOfMemoryError("the list cannot grow");
            }
            return list.addPlain(op);
        };
        assertThrows(OutOfMemoryError.class, other::toJava);
        other.toJava();
        refused(other::toC, "toC", PARSE_AGAIN);
        refused(() -> new NativeProvider().initializeProvider0("EML", other, (byte) 0), "initializeProvider0",
                PARSE_AGAIN);
        replaced[0].free();
        Harness.free(other);
    }

    /** toC and initializeProvider0 on another thread while toJava fills the lists are refused. */
    @Test
    void linksWhileToJavaFillsTheListsAreRefused() throws Exception {
        ServiceDefinition sd = new ServiceDefinition();
        Harness.ZEMA.parseZEMASyntaxString(HASHED, sd);
        CountDownLatch adding = new CountDownLatch(1);
        CountDownLatch go = new CountDownLatch(1);
        Hooked<InitializationOperand> ops = new Hooked<>(sd.initializationOperands);
        sd.initializationOperands = ops;
        ops.add = (list, op) -> {
            adding.countDown();
            try {
                go.await();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            return list.addPlain(op);
        };
        Throwable[] filler = {null};
        Thread t = new Thread(() -> {
            try {
                sd.toJava();
            } catch (Throwable e) {
                filler[0] = e;
            }
        });
        t.start();
        try {
            adding.await();
            refused(sd::toC, "toC", "was filling its lists");
            refused(() -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0), "initializeProvider0",
                    "was filling its lists");
        } finally {
            go.countDown();
            t.join();
        }
        assertEquals(null, filler[0]);
        assertEquals(reference(HASHED, true, DEFINITIONS[1][1], DEFINITIONS[1][2]),
                outcome(sd, true, DEFINITIONS[1][1], DEFINITIONS[1][2]));
        Harness.free(sd);
    }

    /**
     * The field list's size runs toJava on the definition while a link takes the lists: the operand
     * list was taken before toJava filled it, so what the link holds is not what toJava left. The link
     * is refused, and the next one serves the whole definition.
     */
    @Test
    void aLinkWhoseListsOwnCodeRanToJavaIsRefused() throws Exception {
        String reference = reference(HASHED, true, DEFINITIONS[1][1], DEFINITIONS[1][2]);
        for (boolean toC : new boolean[] {true, false}) {
            ServiceDefinition sd = new ServiceDefinition();
            Harness.ZEMA.parseZEMASyntaxString(HASHED, sd);
            sd.copyToDestination = false;
            Hooked<FieldDefinition> fds = new Hooked<>(sd.fieldDefinitions);
            sd.fieldDefinitions = fds;
            boolean[] ran = {false};
            fds.beforeSize = () -> {
                if (!ran[0]) {
                    ran[0] = true;
                    try {
                        sd.toJava();
                    } catch (ZEMAException e) {
                        throw new IllegalStateException(e);
                    }
                }
            };
            if (toC) {
                refused(sd::toC, "toC", "was filling its lists");
            } else {
                refused(() -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0), "initializeProvider0",
                        "was filling its lists");
            }
            assertTrue(ran[0]);
            assertEquals(reference, outcome(sd, true, DEFINITIONS[1][1], DEFINITIONS[1][2]), toC ? "toC" : "start");
            Harness.free(sd);
        }
    }

    /**
     * The operand list's size frees the definition and parses another into the same object:
     * initializeProvider0, or toC, refuses, instead of linking the old lists into the new parse, wherever
     * the new structure lands; the new parse then serves as a parse of its own does.
     */
    @Test
    void aDefinitionReplacedWhileItsListsAreReadIsRefused() throws Exception {
        String reference = reference(AGED, true, DEFINITIONS[0][1], DEFINITIONS[0][2]);
        for (boolean toC : new boolean[] {false, true}) {
            ServiceDefinition sd = Harness.parse(HASHED);
            List<InitializationOperand> oldOperands = new ArrayList<>(sd.initializationOperands);
            List<FieldDefinition> oldFields = new ArrayList<>(sd.fieldDefinitions);
            Hooked<InitializationOperand> ops = new Hooked<>(sd.initializationOperands);
            sd.initializationOperands = ops;
            boolean[] replaced = {false};
            ops.beforeSize = () -> {
                if (!replaced[0]) {
                    replaced[0] = true;
                    sd.free();
                    sd.initializationOperands = new ArrayList<>();
                    sd.fieldDefinitions = new ArrayList<>();
                    try {
                        Harness.ZEMA.parseZEMASyntaxString(AGED, sd);
                    } catch (ZEMAException e) {
                        throw new IllegalStateException(e);
                    }
                }
            };
            if (toC) {
                refused(sd::toC, "toC", "freed or replaced while its lists were read");
            } else {
                refused(() -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0), "initializeProvider0",
                        "freed or replaced while its lists were read");
            }
            assertTrue(replaced[0]);
            sd.toJava();
            sd.copyToDestination = false;
            assertEquals(reference, outcome(sd, true, DEFINITIONS[0][1], DEFINITIONS[0][2]), toC ? "toC" : "start");
            oldOperands.forEach(InitializationOperand::free);
            oldFields.forEach(FieldDefinition::free);
            Harness.free(sd);
        }
    }

    /**
     * A definition whose operand list is shared with another whose toJava raised part way: the code of
     * its column list runs the other's toJava, which fills the shared list while a link of the first
     * takes the lists. The link is refused as one that read lists being filled (its remedy, calling it
     * again, works), not as one that lacks a node.
     */
    @Test
    void aLinkWhileItsListsCodeFillsAListSharedWithAnotherDefinitionIsRefused() throws Exception {
        ServiceDefinition other = new ServiceDefinition();
        Harness.ZEMA.parseZEMASyntaxString(HASHED, other);
        Hooked<InitializationOperand> shared = new Hooked<>(other.initializationOperands);
        other.initializationOperands = shared;
        int[] adds = {0};
        shared.add = (list, op) -> {
            if (adds[0]++ == 1) {
                throw new OutOfMemoryError("the list cannot grow");
            }
            return list.addPlain(op);
        };
        assertThrows(OutOfMemoryError.class, other::toJava);
        adds[0] = Integer.MIN_VALUE;
        ServiceDefinition sd = new ServiceDefinition();
        sd.initializationOperands = shared;
        Hooked<FieldDefinition> columns = new Hooked<>(new ArrayList<>());
        sd.fieldDefinitions = columns;
        boolean[] ran = {false};
        columns.beforeSize = () -> {
            if (!ran[0]) {
                ran[0] = true;
                try {
                    other.toJava();
                } catch (ZEMAException e) {
                    throw new IllegalStateException(e);
                }
            }
        };
        refused(sd::toC, "toC", "was filling its lists");
        assertTrue(ran[0]);
        sd.free();
        Harness.free(other);
    }

    /**
     * The operand list's first add puts the operand that it is given into a FrameworkDefinition's list
     * before an operand of the caller's own that names the other column, links that definition (its toC,
     * or initializeFramework0), and raises. The link is refused as a link of the definition's own lists
     * is, the operand goes back to the parse, and the definition, whose lists stay empty, masks its own
     * column.
     */
    @Test
    void aNodeBeingHandedOutIsRefusedToAFrameworksLink() throws Exception {
        String reference = reference(HASHED, true, DEFINITIONS[1][1], DEFINITIONS[1][2]);
        for (boolean start : new boolean[] {false, true}) {
            String what = start ? "initializeFramework0" : "FrameworkDefinition.toC";
            ServiceDefinition sd = new ServiceDefinition();
            Harness.ZEMA.parseZEMASyntaxString(HASHED, sd);
            InitializationOperand own = new InitializationOperand();
            own.parameterId = 4097;  // the source column by name
            own.sValue = "B";
            own.toC();
            FrameworkDefinition fd = new FrameworkDefinition();
            fd.initializationOperands = new ArrayList<>(List.of(own));
            fd.toC();
            ZEMAException[] linked = {null};
            int[] starts = {0};
            Hooked<InitializationOperand> ops = new Hooked<>(sd.initializationOperands);
            sd.initializationOperands = ops;
            ops.add = (list, op) -> {
                fd.initializationOperands.add(0, op);
                try {
                    if (start) {
                        Harness.ZEMA.initializeFramework0(fd);
                        starts[0]++;
                    } else {
                        fd.toC();
                    }
                } catch (ZEMAException e) {
                    linked[0] = e;
                }
                throw new OutOfMemoryError("the list cannot grow");
            };
            assertThrows(OutOfMemoryError.class, sd::toJava, what);
            for (int i = 0; i < starts[0]; i++) {
                Harness.ZEMA.terminateFramework0();
            }
            assertTrue(linked[0] != null, what + ": the operand being handed out was linked");
            assertEquals(-1, linked[0].getCode(), what);
            assertTrue(linked[0].getMessage().contains("was filling its lists"), what + ": " + linked[0].getMessage());
            sd.copyToDestination = false;
            assertEquals(reference, outcome(sd, true, DEFINITIONS[1][1], DEFINITIONS[1][2]), what);
            own.free();
            fd.free();
            Harness.free(sd);
        }
    }
}
