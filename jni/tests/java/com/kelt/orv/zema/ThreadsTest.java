package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import org.junit.jupiter.api.Test;

/**
 * Objects used by two threads at once, against the threading rules: the native heap must stay whole,
 * a call on an object that another call holds is refused, and a freed object goes only when the call
 * that holds it ends.
 */
class ThreadsTest {
    static final String HASHED = RowSetScaleTest.HASHED;
    static final int ROWS = 2000;
    static final int ROUNDS = 60;

    interface Step {
        void run(int round) throws Exception;
    }

    /** Runs the steps on their own threads, round after round, each round started together. */
    static List<Throwable> together(Step... steps) throws InterruptedException {
        CyclicBarrier barrier = new CyclicBarrier(steps.length);
        ConcurrentLinkedQueue<Throwable> outcomes = new ConcurrentLinkedQueue<>();
        List<Thread> threads = new ArrayList<>();
        for (Step step : steps) {
            Thread t = new Thread(() -> {
                for (int round = 0; round < ROUNDS; round++) {
                    try {
                        barrier.await();
                        step.run(round);
                    } catch (ZEMAException e) {
                        outcomes.add(e);
                    } catch (Throwable e) {
                        outcomes.add(e);
                        return;
                    }
                }
            });
            threads.add(t);
            t.start();
        }
        for (Thread t : threads) {
            t.join();
        }
        return new ArrayList<>(outcomes);
    }

    static RowSet addresses(int rows) throws ZEMAException {
        Object[] values = new Object[rows];
        for (int i = 0; i < rows; i++) {
            values[i] = RowSetScaleTest.address(i);
        }
        return Harness.rows(6, 256, values);
    }

    /** Every failure is a refusal of the bindings that names one of the allowed reasons. */
    static void onlyRefusals(List<Throwable> outcomes, String... reasons) {
        for (Throwable t : outcomes) {
            assertTrue(t instanceof ZEMAException, String.valueOf(t));
            ZEMAException e = (ZEMAException) t;
            boolean named = false;
            for (String reason : reasons) {
                named |= e.getMessage().contains(reason);
            }
            assertTrue(e.getCode() == -1 && named, e.getCode() + " " + e.getMessage());
        }
    }

    @Test
    void oneRowSetServedOnTwoThreadsIsRefusedToTheSecond() throws Exception {
        try (Harness.Service a = Harness.start(HASHED); Harness.Service b = Harness.start(HASHED)) {
            RowSet rs = addresses(ROWS);
            try {
                List<Throwable> outcomes = together(round -> a.mask(rs), round -> b.mask(rs));
                onlyRefusals(outcomes, "in use by another call");
                // Whatever ran, the set is whole: a last call masks every row.
                a.mask(rs);
                Harness.readBack(rs);
                for (Row r : rs.rows) {
                    assertEquals(0, r.fields[0].errorCode);
                }
            } finally {
                Harness.free(rs);
            }
        }
    }

    @Test
    void aFieldInTwoSetsServedOnTwoThreadsIsRefusedToTheSecond() throws Exception {
        try (Harness.Service a = Harness.start(HASHED); Harness.Service b = Harness.start(HASHED)) {
            RowSet first = addresses(ROWS);
            RowSet second = addresses(ROWS);
            Field shared = first.rows[ROWS - 1].fields[0];
            Field own = second.rows[ROWS - 1].fields[0];
            second.rows[ROWS - 1].fields[0] = shared;
            try {
                List<Throwable> outcomes = together(round -> a.mask(first), round -> b.mask(second));
                onlyRefusals(outcomes, "in use by another call");
            } finally {
                Harness.free(first);
                second.rows[ROWS - 1].fields[0] = own;
                Harness.free(second);
            }
        }
    }

    @Test
    void fieldsFreedWhileTheirSetIsServedGoWhenTheServiceEnds() throws Exception {
        try (Harness.Service service = Harness.start(HASHED)) {
            List<RowSet> sets = new ArrayList<>();
            for (int round = 0; round < ROUNDS; round++) {
                sets.add(addresses(ROWS));
            }
            try {
                List<Throwable> outcomes = together(round -> service.mask(sets.get(round)), round -> {
                    // From the end, so that the service has begun on the rows by then.
                    Row[] rows = sets.get(round).rows;
                    for (int i = rows.length - 1; i >= rows.length / 2; i--) {
                        rows[i].fields[0].free();
                    }
                });
                onlyRefusals(outcomes, "has no native structure");
            } finally {
                for (RowSet rs : sets) {
                    Harness.free(rs);
                }
            }
        }
    }

    @Test
    void aFieldConvertedWhileItsSetIsServedIsRefusedOrConvertedWhole() throws Exception {
        try (Harness.Service service = Harness.start(HASHED)) {
            RowSet rs = addresses(ROWS);
            try {
                List<Throwable> outcomes = together(round -> service.mask(rs), round -> {
                    for (int i = 0; i < ROWS; i += 97) {
                        Field f = rs.rows[i].fields[0];
                        f.source = "x" + "y".repeat((round + i) % 40) + "@example.com";
                        f.toC();
                        f.toJava();
                    }
                });
                onlyRefusals(outcomes, "in use by another call");
            } finally {
                Harness.free(rs);
            }
        }
    }

    @Test
    void definitionsFreedWhileAProviderStartsOnThemAreNeverReadFreed() throws Exception {
        List<com.kelt.orv.zema.internal.ServiceDefinition> definitions = new ArrayList<>();
        for (int round = 0; round < ROUNDS; round++) {
            definitions.add(Harness.parse(HASHED));
        }
        NativeProvider provider = new NativeProvider();
        try {
            List<Throwable> outcomes = together(round -> {
                com.kelt.orv.zema.internal.ServiceDefinition sd = definitions.get(round);
                sd.toC();
                int token = provider.initializeProvider0(sd.serviceId, sd, (byte) 0);
                provider.terminateProvider0(token);
            }, round -> {
                com.kelt.orv.zema.internal.ServiceDefinition sd = definitions.get(round);
                for (com.kelt.orv.zema.internal.InitializationOperand op : sd.initializationOperands) {
                    op.free();
                }
                sd.fieldDefinitions.get(0).free();
            });
            // A start that came after the frees is refused, or fails in the framework without the
            // operands; one that came before runs whole.
            for (Throwable t : outcomes) {
                assertTrue(t instanceof ZEMAException, String.valueOf(t));
            }
        } finally {
            for (com.kelt.orv.zema.internal.ServiceDefinition sd : definitions) {
                Harness.free(sd);
            }
        }
    }

    interface Call {
        void run() throws ZEMAException;
    }

    interface Held {
        void run() throws Exception;
    }

    /**
     * Serves the set on a thread of its own, held by the framework's test hook once the bindings have
     * claimed the whole set, and runs `whileHeld` on this thread meanwhile; the service itself must
     * succeed once it is let go.
     */
    static void whileServiceHeld(Harness.Service service, RowSet rs, Held whileHeld) throws Exception {
        ConcurrentLinkedQueue<Throwable> served = new ConcurrentLinkedQueue<>();
        TraceProbe.holdNextService();
        Thread t = new Thread(() -> {
            try {
                service.mask(rs);
            } catch (Throwable e) {
                served.add(e);
            } finally {
                TraceProbe.releaseService();
            }
        });
        t.start();
        try {
            assertTrue(TraceProbe.awaitHeldService(), "the service did not reach the framework");
            whileHeld.run();
        } finally {
            TraceProbe.releaseService();
            t.join();
        }
        assertEquals(null, served.peek());
    }

    static void refusedInUse(Call call) {
        ZEMAException e = assertThrows(ZEMAException.class, call::run);
        assertTrue(e.getCode() == -1 && e.getMessage().contains("in use by another call"), e.getMessage());
    }

    @Test
    void whileAServiceHoldsItsSetOtherCallsOnItAreRefusedAndAFreeWaits() throws Exception {
        try (Harness.Service service = Harness.start(HASHED)) {
            RowSet rs = addresses(100_000);
            Row lastRow = rs.rows[rs.rows.length - 1];
            Field last = lastRow.fields[0];
            Field freed = rs.rows[rs.rows.length - 2].fields[0];
            try {
                // While the framework holds the service's call, the service holds the whole set: calls on
                // its last row and field are refused, and a free takes the field from its object at once;
                // its block goes when the service ends.
                Thread[] freer = {null};
                whileServiceHeld(service, rs, () -> {
                    refusedInUse(last::toJava);
                    refusedInUse(lastRow::toJava);
                    freer[0] = new Thread(freed::free);
                    freer[0].start();
                    while (Harness.pointerOf(freed) != 0L) {
                        Thread.onSpinWait();
                    }
                });
                freer[0].join();
                assertEquals(0L, Harness.pointerOf(freed));
                last.toJava();
                assertEquals(0, last.errorCode);
                assertTrue(String.valueOf(last.source).endsWith(".example.com"), String.valueOf(last.source));
            } finally {
                Harness.free(rs);
            }
        }
    }

    @Test
    void aSetOrAFieldThatAServiceHoldsIsRefusedToAServiceOnAnotherThread() throws Exception {
        try (Harness.Service a = Harness.start(HASHED); Harness.Service b = Harness.start(HASHED)) {
            RowSet rs = addresses(100_000);
            RowSet other = addresses(3);
            Field own = other.rows[1].fields[0];
            other.rows[1].fields[0] = rs.rows[rs.rows.length - 1].fields[0];
            Field last = rs.rows[rs.rows.length - 1].fields[0];
            try {
                // While the framework holds the first service's call, that service holds the whole set,
                // its last field too: a service on another thread of the same set, or of a set that
                // shares a field with it, is refused.
                for (RowSet second : new RowSet[] {rs, other}) {
                    ZEMAException[] refusal = {null};
                    whileServiceHeld(a, rs, () -> {
                        refusedInUse(last::toJava);
                        refusal[0] = b.tryMask(second);
                    });
                    assertTrue(refusal[0] != null && refusal[0].getMessage().contains("in use by another call"),
                            refusal[0] == null ? "served" : refusal[0].getMessage());
                }
            } finally {
                Harness.free(rs);
                other.rows[1].fields[0] = own;
                Harness.free(other);
            }
        }
    }
}
