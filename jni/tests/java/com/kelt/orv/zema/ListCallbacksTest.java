package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.FrameworkDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import java.util.function.BiPredicate;
import java.util.function.IntConsumer;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * The definitions' lists are ArrayList fields, so a subclass runs its own code while the bindings read or
 * fill them. Whatever that code frees, the bindings must refuse what is gone and never touch it.
 */
class ListCallbacksTest {
    static final String PREFIXED = Harness.prefixMasking("WVARCHAR_SZ");

    /** A list that runs code of the test's in get and add. */
    static final class Hooked<T> extends ArrayList<T> {
        private static final long serialVersionUID = 1L;
        IntConsumer beforeGet = i -> { };
        Runnable beforeSize = () -> { };
        /** Given the list and the element; the result is add's, after the element was added or not. */
        BiPredicate<Hooked<T>, T> add = (list, element) -> list.addPlain(element);

        Hooked(Collection<T> elements) {
            super(elements);
        }

        boolean addPlain(T element) {
            return super.add(element);
        }

        T plainGet(int i) {
            return super.get(i);
        }

        @Override
        public int size() {
            beforeSize.run();
            return super.size();
        }

        @Override
        public T get(int i) {
            beforeGet.accept(i);
            return super.get(i);
        }

        @Override
        public boolean add(T element) {
            return add.test(this, element);
        }
    }

    private static Hooked<InitializationOperand> hookOperands(ServiceDefinition sd) {
        Hooked<InitializationOperand> list = new Hooked<>(sd.initializationOperands);
        sd.initializationOperands = list;
        return list;
    }

    private static Hooked<FieldDefinition> hookFields(ServiceDefinition sd) {
        Hooked<FieldDefinition> list = new Hooked<>(sd.fieldDefinitions);
        sd.fieldDefinitions = list;
        return list;
    }

    private static void refused(Executable call, String what, String fragment) {
        ZEMAException e = assertThrows(ZEMAException.class, call, what);
        assertEquals(-1, e.getCode(), what + ": " + e.getMessage());
        assertTrue(e.getMessage().contains(fragment), what + ": " + e.getMessage());
    }

    private interface Case {
        void run(ServiceDefinition sd) throws Exception;
    }

    @Test
    void anElementFreedByTheListsOwnGetIsRefused() throws Exception {
        String gone = "element 0 has no native structure";
        Object[][] cases = {
            {"ServiceDefinition.toC, get(1) frees operand 0", (Case) sd -> {
                Hooked<InitializationOperand> ops = hookOperands(sd);
                ops.beforeGet = i -> {
                    if (i == 1) ops.plainGet(0).free();
                };
                refused(sd::toC, "toC", gone);
            }},
            {"ServiceDefinition.toC, the field list's get frees operand 0", (Case) sd -> {
                Hooked<FieldDefinition> fields = hookFields(sd);
                fields.beforeGet = i -> sd.initializationOperands.get(0).free();
                refused(sd::toC, "toC", gone);
            }},
            {"initializeProvider0, get(1) frees operand 0", (Case) sd -> {
                Hooked<InitializationOperand> ops = hookOperands(sd);
                ops.beforeGet = i -> {
                    if (i == 1) ops.plainGet(0).free();
                };
                refused(() -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0), "initializeProvider0",
                        gone);
            }},
            {"initializeProvider0, get frees the ServiceDefinition", (Case) sd -> {
                Hooked<InitializationOperand> ops = hookOperands(sd);
                ops.beforeGet = i -> sd.free();
                refused(() -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0), "initializeProvider0",
                        "freed or replaced");
            }},
        };
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : cases) {
            checks.add(() -> {
                ServiceDefinition sd = Harness.parse(PREFIXED);
                try {
                    ((Case) c[1]).run(sd);
                } finally {
                    Harness.free(sd);
                }
            });
        }
        assertAll(checks);
    }

    @Test
    void aFrameworkOperandFreedByTheListsOwnGetIsRefused() throws ZEMAException {
        FrameworkDefinition fw = new FrameworkDefinition();
        List<InitializationOperand> made = new ArrayList<>();
        for (int id : new int[] {4106, 4115}) {
            InitializationOperand op = new InitializationOperand();
            op.parameterId = id;
            op.toC();
            made.add(op);
        }
        Hooked<InitializationOperand> ops = new Hooked<>(made);
        ops.beforeGet = i -> {
            if (i == 1) ops.plainGet(0).free();
        };
        fw.initializationOperands = ops;
        try {
            refused(fw::toC, "FrameworkDefinition.toC", "element 0 has no native structure");
        } finally {
            made.forEach(InitializationOperand::free);
            fw.free();
        }
    }

    @Test
    void aServiceDefinitionFreedByItsListsOwnGetIsConvertedAnew() throws ZEMAException {
        ServiceDefinition sd = Harness.parse(PREFIXED);
        try {
            // Freed by the list's code once, while toC reads the list: toC makes the structure anew, as for
            // an object that never had one, and links the lists into that.
            boolean[] freed = {false};
            hookOperands(sd).beforeGet = i -> {
                if (!freed[0]) {
                    freed[0] = true;
                    sd.free();
                }
            };
            sd.toC();
            assertTrue(freed[0]);
            NativeProvider provider = new NativeProvider();
            provider.terminateProvider0(provider.initializeProvider0("EML", sd, (byte) 0));
        } finally {
            Harness.free(sd);
        }
    }

    @Test
    void addThatFreesTheDefinitionOrTheElementLeavesEveryNodeWithOneOwner() throws Exception {
        Object[][] cases = {
            {"add frees the ServiceDefinition", (Case) sd -> {
                Hooked<InitializationOperand> ops = hookOperands(sd);
                ops.add = (list, op) -> {
                    sd.free();
                    return list.addPlain(op);
                };
                refused(sd::toJava, "toJava", "freed or replaced");
                assertEquals(1, ops.size(), "the object added before the definition went");
            }},
            {"add frees the operand and does not add it", (Case) sd -> {
                hookOperands(sd).add = (list, op) -> {
                    op.free();
                    return false;
                };
                refused(sd::toJava, "toJava", "add to InitializationOperand list failed");
            }},
            {"add keeps the column definition out of the list", (Case) sd -> {
                List<FieldDefinition> kept = new ArrayList<>();
                hookFields(sd).add = (list, fd) -> kept.add(fd) && false;
                refused(sd::toJava, "toJava", "add to FieldDefinition list failed");
                kept.forEach(FieldDefinition::free);
            }},
        };
        assertAll(onParsedDefinitions(cases));
    }

    /** Each case on a definition just parsed (no toJava yet), freed afterwards. */
    private static List<Executable> onParsedDefinitions(Object[][] cases) {
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : cases) {
            checks.add(() -> {
                ServiceDefinition sd = new ServiceDefinition();
                Harness.ZEMA.parseZEMASyntaxString(PREFIXED, sd);
                try {
                    ((Case) c[1]).run(sd);
                } finally {
                    // Every node is freed once: by its object, or by the definition that kept it.
                    Harness.free(sd);
                }
            });
        }
        return checks;
    }

    /** The list's own failure, told apart from anything the bindings raise. */
    static final class ListsOwn extends RuntimeException {
        private static final long serialVersionUID = 1L;

        ListsOwn() {
            super("the list's own exception");
        }
    }

    private static void throwsTheListsOwn(Executable call, String what) {
        ListsOwn e = assertThrows(ListsOwn.class, call, what);
        assertEquals("the list's own exception", e.getMessage(), what);
    }

    /**
     * An exception that a list's size, get or add raises reaches the caller as it is, and the native makes
     * no further JNI call while it is pending (the JVM's JNI checks, on in these tests, would warn, and the
     * test run counts a warning as a failure). Every node keeps one owner: freeing all afterwards frees
     * each once.
     */
    @Test
    void aListsOwnExceptionReachesTheCaller() throws Exception {
        Object[][] cases = {
            {"ServiceDefinition.toJava, operand add", (Case) sd -> {
                hookOperands(sd).add = (list, op) -> {
                    throw new ListsOwn();
                };
                throwsTheListsOwn(sd::toJava, "toJava");
            }},
            {"ServiceDefinition.toJava, second operand add", (Case) sd -> {
                hookOperands(sd).add = (list, op) -> {
                    if (!list.isEmpty()) {
                        throw new ListsOwn();
                    }
                    return list.addPlain(op);
                };
                throwsTheListsOwn(sd::toJava, "toJava");
            }},
            {"ServiceDefinition.toJava, field definition add", (Case) sd -> {
                hookFields(sd).add = (list, fd) -> {
                    throw new ListsOwn();
                };
                throwsTheListsOwn(sd::toJava, "toJava");
            }},
            {"ServiceDefinition.toJava, size", (Case) sd -> {
                hookFields(sd).beforeSize = () -> {
                    throw new ListsOwn();
                };
                throwsTheListsOwn(sd::toJava, "toJava");
            }},
            {"ServiceDefinition.toC, get", (Case) sd -> {
                sd.toJava();
                hookOperands(sd).beforeGet = i -> {
                    throw new ListsOwn();
                };
                throwsTheListsOwn(sd::toC, "toC");
            }},
            {"initializeProvider0, get", (Case) sd -> {
                sd.toJava();
                hookFields(sd).beforeGet = i -> {
                    throw new ListsOwn();
                };
                throwsTheListsOwn(() -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0),
                        "initializeProvider0");
            }},
        };
        List<Executable> checks = onParsedDefinitions(cases);
        checks.add(() -> {
            ServiceDefinition sd = new ServiceDefinition();
            Hooked<InitializationOperand> ops = hookOperands(sd);
            ops.beforeSize = () -> {
                throw new ListsOwn();
            };
            throwsTheListsOwn(() -> Harness.ZEMA.parseZEMASyntaxString(PREFIXED, sd), "parseZEMASyntaxString");
            ops.beforeSize = () -> { };
            Harness.free(sd);
        });
        checks.add(() -> {
            InitializationOperand op = new InitializationOperand();
            op.parameterId = 4106;
            op.toC();
            FrameworkDefinition fw = new FrameworkDefinition();
            Hooked<InitializationOperand> ops = new Hooked<>(List.of(op));
            ops.beforeGet = i -> {
                throw new ListsOwn();
            };
            fw.initializationOperands = ops;
            try {
                throwsTheListsOwn(fw::toC, "FrameworkDefinition.toC");
            } finally {
                op.free();
                fw.free();
            }
        });
        assertAll(checks);
    }
}
