package com.kelt.orv.zema.bench;

import com.kelt.orv.zema.Field;
import com.kelt.orv.zema.ZEMA;
import com.kelt.orv.zema.ZEMAException;
import com.kelt.orv.zema.bench.JavaRoadBench.Case;
import com.kelt.orv.zema.bench.JavaRoadBench.Definition;
import com.kelt.orv.zema.bench.JavaRoadBench.JavaRoadCase;
import com.kelt.orv.zema.bench.JavaRoadBench.JavaRows;
import com.kelt.orv.zema.bench.JavaRoadBench.JavaService;
import com.kelt.orv.zema.bench.JavaRoadBench.Options;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.io.Writer;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Random;
import java.util.Set;
import java.util.TreeMap;

/**
 * Row sets whose every value fails: one WVARCHAR_SZ column of the e-mail cases' definition, every
 * source null, so that the service gives every field a code (5417) and returns -2. An application
 * does for such a set what it does for any: Field.toC on each field, serviceProvider0, Field.toJava on
 * each field; libzema_jni raises ZEMAException -2 from serviceProvider0 (caught, as the application
 * catches it), libzema_jnimod returns with rowSetHasInfo and keeps each failed field's own error text,
 * which it looks up among the records that the service captured, one per field.
 *
 * <p>Both libraries export the same natives and a process binds only one, so each runs in a process
 * of its own, started with this process's java, class path and options. The processes set up and warm
 * up one after the other; then this process runs the rounds, asking each (library, size) for one
 * sample per round, in an order drawn anew for every round, so that both libraries meet the machine's
 * good and bad moments alike. A size whose sample takes longer than the budget allows in one library
 * runs fewer rounds in both (3 at least), so that the slow sets of a quadratic library stay within
 * minutes. The growth of a size is the median over the rounds of its ns per row against the first
 * size's in the same round; jnimod / jni is the median of the rounds' ratios.
 *
 * <p>The processes talk in lines: a child says "@calibrated SIZE NANOS_PER_SAMPLE" for each size and
 * then "@ready"; to "sample SIZE" it answers "@sample SIZE NS_PER_ROW"; "quit" ends it.
 */
final class ErrorSets {
    static final List<String> LIBRARIES = List.of("zema_jni", "zema_jnimod");
    static final int MIN_ROUNDS = 3;

    private ErrorSets() {
    }

    /** The Java road over a set of failing values; checks each call's outcome against the library's. */
    static final class ErrorCase extends JavaRoadCase {
        final boolean raises;

        ErrorCase(JavaService service, JavaRows rows, boolean raises) {
            super(Definition.HASH_KEEP, service, rows);
            this.raises = raises;
        }

        @Override
        void serve() throws ZEMAException {
            rows.set.rowSetHasInfo = false;  // the application resets it
            boolean raised = false;
            try {
                super.serve();
            } catch (ZEMAException e) {
                if (e.getCode() != -2) {
                    throw e;
                }
                raised = true;
            }
            if (raised != raises || (!raises && !rows.set.rowSetHasInfo)) {
                throw new IllegalStateException(String.format(Locale.ROOT,
                        "%,d failing rows: serviceProvider0 %s", size,
                        raised ? "raised -2" : rows.set.rowSetHasInfo ? "set rowSetHasInfo" : "reported nothing"));
            }
        }

        /**
         * One set with every code and message cleared first: each field must come back with a code
         * and a message of its own, rows past 32,767 too. Returns the count of fields by code.
         */
        Map<Integer, Integer> check() throws ZEMAException {
            for (Field f : rows.fields) {
                f.errorCode = 0;
                f.errorMessage = null;
            }
            run(1, new long[phaseCount()]);
            Set<String> messages = Collections.newSetFromMap(new IdentityHashMap<>());
            Map<Integer, Integer> codes = new TreeMap<>();
            for (int i = 0; i < size; i++) {
                Field f = rows.fields[i];
                if (f.errorCode == 0 || f.errorMessage == null || !messages.add(f.errorMessage)) {
                    throw new IllegalStateException(String.format(Locale.ROOT,
                            "%,d failing rows: row %,d came back with code %d and %s", size, i, f.errorCode,
                            f.errorMessage == null ? "no message" : "another field's message"));
                }
                codes.merge(f.errorCode, 1, Integer::sum);
            }
            return codes;
        }
    }

    // ---- The process of one library ----

    static void child(Options o) throws Exception {
        String library = o.errorChild;
        if (!LIBRARIES.contains(library)) {
            Options.usage("--error-child takes zema_jni or zema_jnimod");
        }
        // Standard output carries the answers alone; anything else goes to standard error.
        PrintStream answers = System.out;
        System.setOut(System.err);
        BufferedReader commands = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));

        ZEMA zema = JavaRoadBench.start(library);
        JavaService service = null;
        List<JavaRows> sets = new ArrayList<>();
        try {
            service = new JavaService(zema, Definition.HASH_KEEP);
            List<ErrorCase> cases = new ArrayList<>();
            for (int size : o.errorSizes) {
                JavaRows rows = new JavaRows(new String[size]);
                sets.add(rows);
                cases.add(new ErrorCase(service, rows, library.equals("zema_jni")));
            }
            System.err.printf(Locale.ROOT, "bench_java: lib%s: warming up %d sets of failing rows%n", library,
                    cases.size());
            JavaRoadBench.warmUp(cases, o);
            for (ErrorCase c : cases) {
                Map<Integer, Integer> codes = c.check();
                System.err.printf(Locale.ROOT,
                        "bench_java: lib%s, %,d failing rows: every field has its code and message (%s)%n", library,
                        c.size, codes.toString().replaceAll("[{}]", "").replace("=", ": "));
                answers.printf(Locale.ROOT, "@calibrated %d %d%n", c.size, (long) (c.sets * c.setNanos));
            }
            answers.println("@ready");
            answers.flush();
            for (String line; (line = commands.readLine()) != null && !line.equals("quit"); ) {
                String[] words = line.split(" ");
                int size = Integer.parseInt(words[1]);
                Case c = cases.get(o.errorSizes.indexOf(size));
                c.sample();
                answers.printf(Locale.ROOT, "@sample %d %.3f%n", size, c.samples.get(c.samples.size() - 1)[0]);
                answers.flush();
            }
        } finally {
            if (service != null) {
                service.close();
            }
            for (JavaRows rows : sets) {
                rows.free();
            }
            JavaRoadBench.stop(zema);
        }
    }

    // ---- The driving process ----

    /** One library's process, as this side sees it. */
    static final class Child implements AutoCloseable {
        final String library;
        final Process process;
        final BufferedReader answers;
        final Writer commands;
        final Map<Integer, Long> sampleNanos = new TreeMap<>();
        final Map<Integer, List<Double>> samples = new TreeMap<>();

        Child(String library, Options o) throws IOException {
            this.library = library;
            List<String> command = new ArrayList<>();
            command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
            command.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
            command.add("-cp");
            command.add(System.getProperty("java.class.path"));
            command.add(JavaRoadBench.class.getName());
            command.addAll(List.of("--error-child", library, "--error-sizes", join(o.errorSizes), "--sample-ms",
                    Integer.toString(o.sampleMillis), "--warmup-ms", Integer.toString(o.warmupMillis)));
            process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            answers = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
        }

        /** Waits until the process has set up, warmed up and checked its sets. */
        void awaitReady() throws IOException {
            for (String[] a; !(a = answer())[0].equals("@ready"); ) {
                if (!a[0].equals("@calibrated")) {
                    throw new IOException("lib" + library + "'s process said " + String.join(" ", a));
                }
                sampleNanos.put(Integer.parseInt(a[1]), Long.parseLong(a[2]));
            }
        }

        void sample(int size) throws IOException {
            commands.write("sample " + size + "\n");
            commands.flush();
            String[] a = answer();
            if (!a[0].equals("@sample") || Integer.parseInt(a[1]) != size) {
                throw new IOException("lib" + library + "'s process said " + String.join(" ", a));
            }
            samples.computeIfAbsent(size, k -> new ArrayList<>()).add(Double.parseDouble(a[2]));
        }

        /** The next answer; any other line the process printed goes on to standard error. */
        String[] answer() throws IOException {
            for (;;) {
                String line = answers.readLine();
                if (line == null) {
                    throw new IOException("lib" + library + "'s process ended (status " + waitFor() + ")");
                }
                if (line.startsWith("@")) {
                    return line.split(" ");
                }
                System.err.println(line);
            }
        }

        int waitFor() {
            try {
                return process.waitFor();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return -1;
            }
        }

        @Override
        public void close() throws IOException {
            if (process.isAlive()) {
                try {
                    commands.write("quit\n");
                    commands.flush();
                } catch (IOException e) {
                    // it has gone meanwhile: its status says how
                }
            }
            int status = waitFor();
            if (status != 0) {
                throw new IOException("lib" + library + "'s process ended with status " + status);
            }
        }

        double[] stats(int size) {
            return JavaRoadBench.spread(samples.get(size).stream().mapToDouble(Double::doubleValue).toArray());
        }

        double at(int size, int round) {
            return samples.get(size).get(round);
        }
    }

    /** One sample of a round. */
    record Step(Child child, int size) {
    }

    /** Runs both libraries' processes and returns the table; a failed process ends this one with status 1. */
    static String measure(Options o) throws IOException {
        long started = System.nanoTime();
        String loadBefore = JavaRoadBench.loadAverage();
        List<Child> children = new ArrayList<>();
        try {
            for (String library : LIBRARIES) {
                Child c = new Child(library, o);
                children.add(c);
                c.awaitReady();
            }
            Map<Integer, Integer> rounds = new TreeMap<>();
            for (int size : o.errorSizes) {
                long slowest = 1;
                for (Child c : children) {
                    slowest = Math.max(slowest, c.sampleNanos.get(size));
                }
                long fit = o.errorBudgetSeconds * 1_000_000_000L / slowest;
                rounds.put(size, (int) Math.max(Math.min(o.errorRounds, fit), Math.min(MIN_ROUNDS, o.errorRounds)));
            }
            int most = Collections.max(rounds.values());
            System.err.printf(Locale.ROOT, "bench_java: up to %d rounds of the failing sets in random order (%s)%n",
                    most, rounds.toString().replaceAll("[{}]", "").replace("=", " rows: "));
            Random random = new Random(o.seed);
            for (int r = 0; r < most; r++) {
                List<Step> order = new ArrayList<>();
                for (int size : o.errorSizes) {
                    if (rounds.get(size) > r) {
                        for (Child c : children) {
                            order.add(new Step(c, size));
                        }
                    }
                }
                Collections.shuffle(order, random);
                for (Step step : order) {
                    step.child().sample(step.size());
                }
            }
            for (Child c : children) {
                c.close();
            }
            double seconds = (System.nanoTime() - started) / 1e9;
            return table(o, children, rounds, loadBefore, JavaRoadBench.loadAverage(), seconds);
        } catch (IOException | RuntimeException e) {
            for (Child c : children) {
                c.process.destroy();
            }
            System.err.println("bench_java: the failing sets: " + e.getMessage());
            System.exit(1);
            throw e;
        }
    }

    static String table(Options o, List<Child> children, Map<Integer, Integer> rounds, String loadBefore,
            String loadAfter, double seconds) {
        Child jni = children.get(0);
        Child mod = children.get(1);
        int base = o.errorSizes.get(0);
        StringBuilder out = new StringBuilder();
        out.append(String.format(Locale.ROOT,
                "%nRow sets whose every value fails: one WVARCHAR_SZ column of %d-byte buffers, every source null"
                        + " (each field gets 5417 and the service returns -2). Per set: Field.toC on each field,"
                        + " serviceProvider0 (libzema_jni raises ZEMAException -2, caught; libzema_jnimod sets"
                        + " rowSetHasInfo and gives each field the text of its own error record), Field.toJava on"
                        + " each field. Each library in a process of its own; rounds in random order (seed %d),"
                        + " samples of at least %d ms, fewer rounds where a library's samples of a size would take"
                        + " more than %d s; load average %s before, %s after; %.0f s in all. Nanoseconds per row,"
                        + " median (min–max); \"vs %,d\" is the ratio of a size's cost per row to the %,d-row set's"
                        + " and jnimod / jni the ratio of the libraries' costs, each the median (min–max) of the"
                        + " rounds' ratios:%n%n",
                JavaRoadBench.SOURCE_BYTES, o.seed, o.sampleMillis, o.errorBudgetSeconds, loadBefore, loadAfter,
                seconds, base, base));
        out.append(String.format(Locale.ROOT,
                "| Rows per set | Rounds | libzema_jni | vs %,d | libzema_jnimod | vs %,d | jnimod / jni |%n", base,
                base));
        out.append("|--:|--:|--:|--:|--:|--:|--:|\n");
        for (int size : o.errorSizes) {
            // The base runs at least as many rounds as any size, being the quickest.
            int n = Math.min(rounds.get(size), rounds.get(base));
            double[] growthJni = new double[n];
            double[] growthMod = new double[n];
            for (int r = 0; r < n; r++) {
                growthJni[r] = jni.at(size, r) / jni.at(base, r);
                growthMod[r] = mod.at(size, r) / mod.at(base, r);
            }
            double[] ratio = new double[rounds.get(size)];
            for (int r = 0; r < ratio.length; r++) {
                ratio[r] = mod.at(size, r) / jni.at(size, r);
            }
            out.append(String.format(Locale.ROOT, "| %,d | %d | %s | %s | %s | %s | %s |%n", size, rounds.get(size),
                    nanos(jni.stats(size)), JavaRoadBench.spreadText(JavaRoadBench.spread(growthJni)),
                    nanos(mod.stats(size)), JavaRoadBench.spreadText(JavaRoadBench.spread(growthMod)),
                    JavaRoadBench.spreadText(JavaRoadBench.spread(ratio))));
        }
        return out.toString();
    }

    /** "612 (598–640)". */
    static String nanos(double[] s) {
        return String.format(Locale.ROOT, "%.0f (%.0f–%.0f)", s[0], s[1], s[2]);
    }

    static String join(List<Integer> sizes) {
        StringBuilder b = new StringBuilder();
        for (int s : sizes) {
            b.append(b.length() == 0 ? "" : ",").append(s);
        }
        return b.toString();
    }
}
