package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;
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

    /** What one service call on its own thread met while this thread called on its last row and field. */
    static final class Probe {
        int refused;
        boolean freed;
        Throwable served;
    }

    static Probe probeWhileServed(Harness.Service service, RowSet rs, Field toFree) throws InterruptedException {
        Row lastRow = rs.rows[rs.rows.length - 1];
        Field last = lastRow.fields[0];
        Probe probe = new Probe();
        ConcurrentLinkedQueue<Throwable> served = new ConcurrentLinkedQueue<>();
        Thread t = new Thread(() -> {
            try {
                service.mask(rs);
            } catch (Throwable e) {
                served.add(e);
            }
        });
        t.start();
        while (t.isAlive()) {
            for (Runnable call : new Runnable[] {last::toJava, lastRow::toJava}) {
                try {
                    call.run();
                } catch (Exception e) {
                    assertTrue(e instanceof ZEMAException && e.getMessage().contains("in use by another call"),
                            String.valueOf(e));
                    probe.refused++;
                    if (!probe.freed && e.getMessage().startsWith("Field_toJava")) {
                        // The last field is the service's last claim: it holds the whole set now. The
                        // free takes the field from its object, and the block goes when the service ends.
                        toFree.free();
                        probe.freed = true;
                    }
                }
            }
        }
        t.join();
        probe.served = served.peek();
        return probe;
    }

    @Test
    void whileAServiceHoldsItsSetOtherCallsOnItAreRefusedAndAFreeWaits() throws Exception {
        try (Harness.Service service = Harness.start(HASHED)) {
            RowSet rs = addresses(100_000);
            Field freed = rs.rows[rs.rows.length - 2].fields[0];
            try {
                // The probe may take the last row first, and the service is refused instead: it is
                // tried again.
                Probe probe = null;
                for (int attempt = 0; attempt < 5 && (probe == null || probe.served != null); attempt++) {
                    probe = probeWhileServed(service, rs, freed);
                    if (probe.served != null) {
                        assertTrue(probe.served.getMessage().contains("in use by another call"),
                                String.valueOf(probe.served));
                    }
                }
                assertEquals(null, probe.served);
                assertTrue(probe.refused > 0, "no call was refused while the service held the set");
                assertTrue(probe.freed);
                assertEquals(0L, Harness.pointerOf(freed));
                Field last = rs.rows[rs.rows.length - 1].fields[0];
                last.toJava();
                assertEquals(0, last.errorCode);
                assertTrue(String.valueOf(last.source).endsWith(".example.com"), String.valueOf(last.source));
            } finally {
                Harness.free(rs);
            }
        }
    }
}
