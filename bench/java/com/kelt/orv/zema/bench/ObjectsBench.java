package com.kelt.orv.zema.bench;

import com.kelt.orv.zema.Field;
import com.kelt.orv.zema.ZEMA;
import com.kelt.orv.zema.ZEMAException;
import com.kelt.orv.zema.bench.JavaRoadBench.Options;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicReference;

/**
 * What an application pays for objects that it builds per batch instead of keeping them: a new Field's
 * first toC makes its native structure and source buffer, a kept one's only refreshes them. Two
 * tables: the first toC of a new Field against the toC of a kept one, on one thread; and new Field +
 * toC + free on 1 to 8 threads at once, each on its own objects, which shows whether the first toC of
 * one thread waits for another's.
 */
final class ObjectsBench {
    private ObjectsBench() {
    }

    static final int VARCHAR_SZ = 3;
    static final int BUFFER_BYTES = 1024;
    static final String VALUE = "li.wei@example.net";
    static final int[] THREADS = {1, 2, 4, 8};
    /** Calls between two looks at the clock. */
    static final int BATCH = 256;

    /** The operations of one thread in one sample. */
    interface Work {
        long run(long deadline) throws ZEMAException;
    }

    static long newFields(long deadline) throws ZEMAException {
        long n = 0;
        do {
            for (int i = 0; i < BATCH; i++) {
                Field f = new Field(VARCHAR_SZ, BUFFER_BYTES, VALUE);
                f.toC();
                f.free();
            }
            n += BATCH;
        } while (System.nanoTime() < deadline);
        return n;
    }

    static Work keptField() {
        Field f = new Field(VARCHAR_SZ, BUFFER_BYTES, VALUE);
        return deadline -> {
            long n = 0;
            do {
                for (int i = 0; i < BATCH; i++) {
                    f.toC();
                }
                n += BATCH;
            } while (System.nanoTime() < deadline);
            return n;
        };
    }

    /** Operations per second of `threads` threads that run `work` at once for one sample. */
    static double sample(int threads, Work[] work, long millis) throws Exception {
        CyclicBarrier start = new CyclicBarrier(threads + 1);
        long[] counts = new long[threads];
        AtomicReference<Throwable> failed = new AtomicReference<>();
        long[] deadline = new long[1];
        List<Thread> running = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            int index = t;
            Thread thread = new Thread(() -> {
                try {
                    start.await();
                    counts[index] = work[index].run(deadline[0]);
                } catch (Throwable e) {
                    failed.compareAndSet(null, e);
                }
            });
            thread.start();
            running.add(thread);
        }
        long began = System.nanoTime();
        deadline[0] = began + millis * 1_000_000L;
        start.await();  // publishes the deadline to the threads
        for (Thread thread : running) {
            thread.join();
        }
        long elapsed = System.nanoTime() - began;
        if (failed.get() != null) {
            throw new IllegalStateException("a thread of the objects benchmark failed", failed.get());
        }
        return Arrays.stream(counts).sum() * 1e9 / elapsed;
    }

    static double median(double[] values) {
        double[] v = values.clone();
        Arrays.sort(v);
        return v[v.length / 2];
    }

    static String measure(Options o) throws Exception {
        String loadBefore = JavaRoadBench.loadAverage();
        ZEMA zema = JavaRoadBench.start(o.library);
        try {
            Work newOnes = ObjectsBench::newFields;
            Work[] single = {newOnes};
            Work[] kept = {keptField()};
            // Warm both paths, then take the samples in turns so that both meet the machine's phases.
            sample(1, single, o.warmupMillis);
            sample(1, kept, o.warmupMillis);
            double[] firstNs = new double[o.repetitions];
            double[] keptNs = new double[o.repetitions];
            double[][] rates = new double[THREADS.length][o.repetitions];
            for (int r = 0; r < o.repetitions; r++) {
                firstNs[r] = 1e9 / sample(1, single, o.sampleMillis);
                keptNs[r] = 1e9 / sample(1, kept, o.sampleMillis);
                for (int k = 0; k < THREADS.length; k++) {
                    Work[] each = new Work[THREADS[k]];
                    Arrays.fill(each, newOnes);
                    rates[k][r] = sample(THREADS[k], each, o.sampleMillis);
                }
            }
            StringBuilder out = new StringBuilder();
            out.append(String.format(Locale.ROOT,
                    "%nObjects built per batch against objects kept (%s, VARCHAR_SZ, %,d-byte buffers),"
                            + " median of %d samples of %d ms; load %s before, %s after:%n%n",
                    o.library, BUFFER_BYTES, o.repetitions, o.sampleMillis, loadBefore, JavaRoadBench.loadAverage()));
            out.append("| Field | ns per field |\n|---|--:|\n");
            out.append(String.format(Locale.ROOT, "| new: constructor + first toC + free | %.0f |%n", median(firstNs)));
            out.append(String.format(Locale.ROOT, "| kept: toC | %.0f |%n%n", median(keptNs)));
            out.append("| threads | new Field + toC + free, M per second | against 1 thread |\n|--:|--:|--:|\n");
            double one = median(rates[0]);
            for (int k = 0; k < THREADS.length; k++) {
                double rate = median(rates[k]);
                out.append(String.format(Locale.ROOT, "| %d | %.2f | %.2fx |%n", THREADS[k], rate / 1e6, rate / one));
            }
            return out.toString();
        } finally {
            JavaRoadBench.stop(zema);
        }
    }
}
