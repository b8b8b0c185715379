package com.kelt.orv.zema.bench;

import com.kelt.orv.zema.Field;
import com.kelt.orv.zema.NativeProvider;
import com.kelt.orv.zema.Row;
import com.kelt.orv.zema.RowSet;
import com.kelt.orv.zema.ZEMA;
import com.kelt.orv.zema.ZEMAException;
import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import java.util.function.ToDoubleFunction;

/**
 * Rows per second of e-mail masking from Java, one WVARCHAR_SZ column of bench_email's addresses, in
 * four roads run in one process:
 * <ul>
 *   <li>the Java road: per row a new source String set on its Field and Field.toC, one
 *       serviceProvider0 for the set, then Field.toJava per row; the Field, Row and RowSet objects are
 *       built and converted once, outside the timing, as a long-lived service keeps them;</li>
 *   <li>the API floor: the same steps on the same objects through natives that make only the JNI
 *       calls that the API forces on any implementation (ApiFloor, floor.cpp): toC reads the field's
 *       pointer, id, sourceSize and source and copies the string's units into a native buffer; the
 *       service's part reads every row's and field's pointer through RowSet.rows and Row.fields;
 *       toJava reads the pointer, sets a new String of the masked value as source, and errorCode.
 *       Nothing is masked;</li>
 *   <li>the C road: the same definitions and addresses in UTF-32 buffers of the same size, masked in
 *       place by Provider_Service (c_road.cpp), timed around the service call alone as bench_email
 *       times it; handing the rows in again is timed apart and shown beside it;</li>
 *   <li>the pure-Java loop: the same masked addresses computed in Java (javax.crypto for HMAC).</li>
 * </ul>
 * After a warm-up of every case (JIT, caches, buffers at their size) the masked values of the Java
 * road, the C road and the pure-Java loop are compared once for every address; any difference ends the
 * program with status 1. Then the cases run in rounds, each case once a round in an order drawn anew
 * for every round, so that the cases share the machine's good and bad moments; the tables show the
 * medians (with min and max), and each ratio is the median of the ratios within the rounds.
 *
 * <p>The floor is read against the masking. With F the floor's nanoseconds a row, C the C road's and
 * J the Java road's, a Java road that cost nothing beyond the calls the API forces and the masking
 * itself would take F + C a row: the bound. The report gives (F + C) / J, the share of the bound's
 * rate that the Java road reaches (1 would be the bound); C / (F + C), the share of the C road's rate
 * that the bound leaves to any Java road; and P / (F + C), P the pure-Java loop's, above 1 where a road
 * at the bound would outrun the pure-Java loop. J - (F + C) is what the bindings add: converting the
 * text, claiming the objects, linking and settling the rows. The bound assumes the forced calls and
 * the masking do not overlap, as they cannot: each step waits for the one before.
 *
 * <p>Last, the error sets (ErrorSets): row sets whose every value fails, in libzema_jni and in
 * libzema_jnimod, each library in a process of its own. Speeds are reported, never asserted.
 */
public final class JavaRoadBench {
    static final int WVARCHAR_SZ = 6;
    static final int SOURCE_BYTES = 256;  // bench_email's wide column
    static final byte[] EXIT_KEY = "benchmark exit key".getBytes(StandardCharsets.US_ASCII);

    /** A definition in its two forms: the masking syntax of the Java road, the C road's by name. */
    enum Definition {
        HASH_KEEP("hash_keep", "built-in hash", "METHOD=HASH, HASHDOMAIN=KEEP", false, false),
        HMAC_KEEP("hmac_keep", "HMAC-SHA-256", "METHOD=HASH, HASHDOMAIN=KEEP, ALGORITHM=SHA256, SEED=HMAC", true,
                false),
        HMAC_LABEL("hmac_label", "HMAC-SHA-256, label hashed",
                "METHOD=HASH, HASHDOMAIN=HASH, ALGORITHM=SHA256, SEED=HMAC", true, true);

        final String id;
        final String title;
        final String operands;
        final boolean hmac;
        final boolean hashLabel;

        Definition(String id, String title, String operands, boolean hmac, boolean hashLabel) {
            this.id = id;
            this.title = title;
            this.operands = operands;
            this.hmac = hmac;
            this.hashLabel = hashLabel;
        }

        String syntax() {
            return "PROVIDER=EML, COLDEF1:NAME=EMAIL, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=EMAIL, " + operands;
        }

        static Definition byId(String id) {
            for (Definition d : values()) {
                if (d.id.equals(id)) {
                    return d;
                }
            }
            throw new IllegalArgumentException("no definition " + id + " (hash_keep, hmac_keep, hmac_label)");
        }
    }

    enum Road {
        JAVA("Java road"), FLOOR("API floor"), C("C road"), PURE("pure-Java loop");

        final String title;

        Road(String title) {
            this.title = title;
        }
    }

    // ---- Options ----

    static final class Options {
        int repetitions = 21;
        int sampleMillis = 150;
        int warmupMillis = 250;
        long seed = 1;
        String library = "zema_jni";
        List<Definition> definitions = List.of(Definition.HASH_KEEP, Definition.HMAC_KEEP);
        List<Integer> sizes = List.of(1000, 100000);
        boolean roads = true;
        boolean errorSets = true;
        boolean objects = true;
        List<Integer> errorSizes = List.of(20000, 40000, 80000, 160000, 320000);
        int errorRounds = 11;
        int errorBudgetSeconds = 6;
        String errorChild;  // set in the process of one library's error sets

        static Options parse(String[] args) {
            Options o = new Options();
            for (int i = 0; i < args.length; i++) {
                String a = args[i];
                String v = i + 1 < args.length ? args[i + 1] : null;
                if (a.equals("--help") || v == null) {
                    usage(a.equals("--help") ? null : "missing value after " + a);
                }
                i++;
                switch (a) {
                    case "--repetitions" -> o.repetitions = positive(a, v);
                    case "--sample-ms" -> o.sampleMillis = positive(a, v);
                    case "--warmup-ms" -> o.warmupMillis = positive(a, v);
                    case "--seed" -> o.seed = Long.parseLong(v);
                    case "--library" -> o.library = v;
                    case "--definitions" -> o.definitions =
                            Arrays.stream(v.split(",")).map(String::trim).map(Definition::byId).distinct().toList();
                    case "--sizes" -> o.sizes = sizes(a, v);
                    case "--parts" -> {
                        List<String> parts = Arrays.stream(v.split(",")).map(String::trim).toList();
                        for (String p : parts) {
                            if (!p.equals("roads") && !p.equals("errors") && !p.equals("objects")) {
                                usage("--parts takes roads, errors, objects or several of them");
                            }
                        }
                        o.roads = parts.contains("roads");
                        o.errorSets = parts.contains("errors");
                        o.objects = parts.contains("objects");
                    }
                    case "--error-sizes" -> o.errorSizes = sizes(a, v);
                    case "--error-rounds" -> o.errorRounds = positive(a, v);
                    case "--error-budget-s" -> o.errorBudgetSeconds = positive(a, v);
                    case "--error-child" -> o.errorChild = v;
                    default -> usage("unknown option " + a);
                }
            }
            return o;
        }

        static List<Integer> sizes(String option, String value) {
            return Arrays.stream(value.split(",")).map(s -> positive(option, s.trim())).distinct().sorted().toList();
        }

        static int positive(String option, String value) {
            int n = Integer.parseInt(value);
            if (n < 1) {
                usage(option + " takes a number above 0");
            }
            return n;
        }

        static void usage(String error) {
            if (error != null) {
                System.err.println("bench_java: " + error);
            }
            System.err.println("options: --repetitions N (21) --sample-ms MS (150) --warmup-ms MS (250) --seed S (1)"
                    + " --library zema_jni|zema_jnimod --definitions hash_keep,hmac_keep[,hmac_label]"
                    + " --sizes 1000,100000 --parts roads,errors,objects"
                    + " --error-sizes 20000,40000,80000,160000,320000 (the first is the base of the growth)"
                    + " --error-rounds N (11) --error-budget-s S (6: a size whose samples would take longer"
                    + " in one library runs fewer rounds, 3 at least); --error-child LIB is the process of one"
                    + " library's error sets, which the program starts itself");
            System.exit(error == null ? 0 : 2);
        }
    }

    // ---- The objects each road works on ----

    /** One set of rows as a Java application keeps it: the inputs and the converted row objects. */
    static final class JavaRows {
        final String[] inputs;
        final Field[] fields;
        final Row[] rows;
        final RowSet set;

        JavaRows(String[] inputs) throws ZEMAException {
            this.inputs = inputs;
            fields = new Field[inputs.length];
            rows = new Row[inputs.length];
            for (int i = 0; i < inputs.length; i++) {
                fields[i] = new Field(WVARCHAR_SZ, SOURCE_BYTES, inputs[i]);
                fields[i].toC();
                rows[i] = new Row(fields[i]);
                rows[i].toC();
            }
            set = new RowSet(rows);
            set.toC();
        }

        void free() {
            for (int i = 0; i < rows.length; i++) {
                fields[i].free();
                rows[i].free();
            }
            set.free();
        }
    }

    /** A provider instance started from Java over a parsed definition that masks in place. */
    static final class JavaService {
        final ServiceDefinition definition = new ServiceDefinition();
        final NativeProvider provider = new NativeProvider();
        final int token;

        JavaService(ZEMA zema, Definition d) throws ZEMAException {
            zema.parseZEMASyntaxString(d.syntax(), definition);
            definition.toJava();
            for (InitializationOperand op : definition.initializationOperands) {
                op.toJava();
            }
            for (FieldDefinition fd : definition.fieldDefinitions) {
                fd.toJava();
            }
            definition.copyToDestination = false;
            definition.toC();
            token = provider.initializeProvider0(definition.serviceId, definition, (byte) 0);
        }

        void close() throws ZEMAException {
            provider.terminateProvider0(token);
            for (InitializationOperand op : definition.initializationOperands) {
                op.free();
            }
            for (FieldDefinition fd : definition.fieldDefinitions) {
                fd.free();
            }
            definition.free();
        }
    }

    /** One case: a road, a definition and a set size, with the samples it took. */
    abstract static class Case {
        final Definition definition;
        final int size;
        final Road road;
        int sets = 1;  // per sample, set by the warm-up
        double setNanos;  // one set's time in the warm-up's second round
        final List<double[]> samples = new ArrayList<>();  // ns per row: the timed total, then the phases

        Case(Definition definition, int size, Road road) {
            this.definition = definition;
            this.size = size;
            this.road = road;
        }

        /** Runs the set `sets` times; returns the timed nanoseconds and fills the phases' nanoseconds. */
        abstract long run(int sets, long[] phases) throws ZEMAException;

        /** The masked values of the last run, row for row. */
        abstract String[] results();

        int phaseCount() {
            return switch (road) {
                case JAVA, FLOOR -> 3;
                case C -> 2;
                case PURE -> 0;
            };
        }

        void sample() throws ZEMAException {
            long[] phases = new long[phaseCount()];
            long nanos = run(sets, phases);
            double rows = (double) size * sets;
            double[] s = new double[1 + phases.length];
            s[0] = nanos / rows;
            for (int p = 0; p < phases.length; p++) {
                s[1 + p] = phases[p] / rows;
            }
            samples.add(s);
        }

        /** The median, smallest and largest ns per row of a column of the samples. */
        double[] stats(int column) {
            return spread(samples.stream().mapToDouble(s -> s[column]).toArray());
        }
    }

    /** The median, smallest and largest of the values. */
    static double[] spread(double[] values) {
        double[] v = values.clone();
        Arrays.sort(v);
        int n = v.length;
        double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        return new double[] {median, v[0], v[n - 1]};
    }

    /** The spread over the rounds of a's ns per row divided by b's in the same round. */
    static double[] ratio(Case a, Case b) {
        return perRound(v -> v[0] / v[1], a, b);
    }

    /** The spread over the rounds of what f makes of the cases' ns per row in each round, in their order. */
    static double[] perRound(ToDoubleFunction<double[]> f, Case... cases) {
        double[] r = new double[cases[0].samples.size()];
        double[] round = new double[cases.length];
        for (int i = 0; i < r.length; i++) {
            for (int k = 0; k < cases.length; k++) {
                round[k] = cases[k].samples.get(i)[0];
            }
            r[i] = f.applyAsDouble(round);
        }
        return spread(r);
    }

    /**
     * A case that does what an application does for a set of Field objects: per row the source set
     * and toC, one call for the set, then toJava per row; the subclasses make the calls.
     */
    abstract static class RowsCase extends Case {
        final JavaRows rows;

        RowsCase(Definition d, JavaRows rows, Road road) {
            super(d, rows.inputs.length, road);
            this.rows = rows;
        }

        abstract void toC(int index, Field f) throws ZEMAException;

        abstract void serve() throws ZEMAException;

        abstract void toJava(int index, Field f) throws ZEMAException;

        @Override
        final long run(int sets, long[] phases) throws ZEMAException {
            Field[] fields = rows.fields;
            String[] inputs = rows.inputs;
            long toC = 0;
            long served = 0;
            long toJava = 0;
            for (int s = 0; s < sets; s++) {
                long t0 = System.nanoTime();
                for (int i = 0; i < fields.length; i++) {
                    Field f = fields[i];
                    f.source = inputs[i];
                    toC(i, f);
                }
                long t1 = System.nanoTime();
                serve();
                long t2 = System.nanoTime();
                for (int i = 0; i < fields.length; i++) {
                    toJava(i, fields[i]);
                }
                long t3 = System.nanoTime();
                toC += t1 - t0;
                served += t2 - t1;
                toJava += t3 - t2;
            }
            phases[0] = toC;
            phases[1] = served;
            phases[2] = toJava;
            return toC + served + toJava;
        }

        @Override
        String[] results() {
            String[] out = new String[size];
            for (int i = 0; i < size; i++) {
                Field f = rows.fields[i];
                out[i] = f.errorCode == 0 && f.source instanceof String s ? s : null;
            }
            return out;
        }
    }

    static class JavaRoadCase extends RowsCase {
        final JavaService service;

        JavaRoadCase(Definition d, JavaService service, JavaRows rows) {
            super(d, rows, Road.JAVA);
            this.service = service;
        }

        @Override
        final void toC(int index, Field f) throws ZEMAException {
            f.toC();
        }

        @Override
        void serve() throws ZEMAException {
            service.provider.serviceProvider0(service.token, service.definition, rows.set);
        }

        @Override
        final void toJava(int index, Field f) throws ZEMAException {
            f.toJava();
        }
    }

    /** The Java road's steps with only the JNI calls the API forces, on the same objects (ApiFloor). */
    static final class FloorCase extends RowsCase {
        final long store;

        FloorCase(Definition d, JavaRows rows, long store) {
            super(d, rows, Road.FLOOR);
            this.store = store;
        }

        @Override
        void toC(int index, Field f) {
            ApiFloor.toC(store, index, f);
        }

        @Override
        void serve() {
            ApiFloor.walk(store, rows.set);
        }

        @Override
        void toJava(int index, Field f) {
            ApiFloor.toJava(store, index, f);
        }
    }

    static final class CRoadCase extends Case {
        final long service;
        final long rows;
        final long[] nanos = new long[2];

        CRoadCase(Definition d, int size, long service, long rows) {
            super(d, size, Road.C);
            this.service = service;
            this.rows = rows;
        }

        @Override
        long run(int sets, long[] phases) {
            CRoad.serve(service, rows, sets, nanos);
            phases[0] = nanos[0];
            phases[1] = nanos[1];
            return nanos[0];
        }

        @Override
        String[] results() {
            return CRoad.maskedValues(rows);
        }
    }

    static final class PureCase extends Case {
        final PureJavaMasker masker;
        final String[] inputs;
        final String[] outputs;  // kept, as the Java road's fields keep theirs

        PureCase(Definition d, PureJavaMasker masker, String[] inputs) {
            super(d, inputs.length, Road.PURE);
            this.masker = masker;
            this.inputs = inputs;
            this.outputs = new String[inputs.length];
        }

        @Override
        long run(int sets, long[] phases) {
            long t0 = System.nanoTime();
            for (int s = 0; s < sets; s++) {
                for (int i = 0; i < inputs.length; i++) {
                    outputs[i] = masker.mask(inputs[i]);
                }
            }
            return System.nanoTime() - t0;
        }

        @Override
        String[] results() {
            return outputs.clone();
        }
    }

    // ---- The run ----

    public static void main(String[] args) throws Exception {
        Options o = Options.parse(args);
        if (o.errorChild != null) {
            ErrorSets.child(o);
            return;
        }
        if (o.roads) {
            roads(o);
        }
        if (o.objects) {
            String table = ObjectsBench.measure(o);
            System.out.print(table);
            System.out.flush();
        }
        if (o.errorSets) {
            // Printed last, after the roads' tables, whatever the error sets' processes wrote meanwhile.
            String table = ErrorSets.measure(o);
            System.out.print(table);
            System.out.flush();
        }
    }

    /** Loads the library, sets up its bindings and starts the framework with its defaults. */
    static ZEMA start(String library) throws ZEMAException {
        System.loadLibrary(library);
        ZEMA zema = new ZEMA(false);
        zema.init0();
        zema.initializeFramework0(null);
        return zema;
    }

    static void stop(ZEMA zema) throws ZEMAException {
        zema.terminateFramework0();
        zema.destroy0();
    }

    static String libraryProperty(String property, String what) {
        String path = System.getProperty(property);
        if (path == null) {
            Options.usage("the system property " + property + " must name " + what);
        }
        return path;
    }

    /** The four roads over the definitions and sizes, and their tables. */
    static void roads(Options o) throws Exception {
        long started = System.nanoTime();
        String loadBefore = loadAverage();

        ZEMA zema = start(o.library);
        System.load(libraryProperty("zema.bench.croad", "the C road's library"));
        System.load(libraryProperty("zema.bench.floor", "the API floor's library"));
        ApiFloor.bind();
        Path key = Files.createTempFile("bench_java_key", null);
        key.toFile().deleteOnExit();
        Files.write(key, EXIT_KEY);
        CRoad.useExitKeyFile(key.toString());

        List<JavaRows> javaRows = new ArrayList<>();
        List<Long> cRows = new ArrayList<>();
        List<JavaService> javaServices = new ArrayList<>();
        List<Long> cServices = new ArrayList<>();
        List<Long> floorStores = new ArrayList<>();
        List<Case> cases = new ArrayList<>();
        try {
            for (int size : o.sizes) {
                String[] inputs = Addresses.sample(size);
                javaRows.add(new JavaRows(inputs));
                cRows.add(CRoad.openRows(inputs, SOURCE_BYTES));
            }
            for (Definition d : o.definitions) {
                JavaService js = new JavaService(zema, d);
                javaServices.add(js);
                long cs = CRoad.openService(d.id);
                cServices.add(cs);
                PureJavaMasker masker =
                        d.hmac ? PureJavaMasker.hmac(EXIT_KEY, d.hashLabel) : PureJavaMasker.builtIn(d.hashLabel);
                for (int k = 0; k < o.sizes.size(); k++) {
                    JavaRows jr = javaRows.get(k);
                    // The floor's toJava makes the Strings that the roads give: the C road's, checked below.
                    CRoad.serve(cs, cRows.get(k), 1, new long[2]);
                    String[] masked = CRoad.maskedValues(cRows.get(k));
                    if (Arrays.asList(masked).contains(null)) {
                        throw new IllegalStateException("the C road did not mask every address of " + d.id);
                    }
                    long store = ApiFloor.open(masked, SOURCE_BYTES);
                    floorStores.add(store);
                    cases.add(new JavaRoadCase(d, js, jr));
                    cases.add(new FloorCase(d, jr, store));
                    cases.add(new CRoadCase(d, jr.inputs.length, cs, cRows.get(k)));
                    cases.add(new PureCase(d, masker, jr.inputs));
                }
            }

            System.err.printf(Locale.ROOT, "bench_java: warming up %d cases%n", cases.size());
            warmUp(cases, o);
            check(cases);

            System.err.printf(Locale.ROOT, "bench_java: %d rounds of the cases in random order%n", o.repetitions);
            Random random = new Random(o.seed);
            List<Case> order = new ArrayList<>(cases);
            for (int r = 0; r < o.repetitions; r++) {
                Collections.shuffle(order, random);
                for (Case c : order) {
                    c.sample();
                }
            }

            double seconds = (System.nanoTime() - started) / 1e9;
            report(o, cases, loadBefore, loadAverage(), seconds);
        } finally {
            for (JavaService js : javaServices) {
                js.close();
            }
            for (long cs : cServices) {
                CRoad.closeService(cs);
            }
            for (JavaRows jr : javaRows) {
                jr.free();
            }
            for (long cr : cRows) {
                CRoad.closeRows(cr);
            }
            for (long store : floorStores) {
                ApiFloor.close(store);
            }
            stop(zema);
        }
    }

    /** Two rounds of warm-up of every case in turn; the second sets each case's sets per sample. */
    static void warmUp(List<? extends Case> cases, Options o) throws ZEMAException {
        for (int round = 0; round < 2; round++) {
            for (Case c : cases) {
                warmUp(c, o, round == 1);
            }
        }
    }

    /**
     * Runs a case for the warm-up time, one set at a time; the second round sets how many sets a
     * sample takes, so that every sample lasts about the sample time (at least one set).
     */
    static void warmUp(Case c, Options o, boolean calibrate) throws ZEMAException {
        long[] phases = new long[c.phaseCount()];
        long budget = o.warmupMillis * 1_000_000L;
        long start = System.nanoTime();
        int sets = 0;
        long elapsed;
        do {
            c.run(1, phases);
            sets++;
            elapsed = System.nanoTime() - start;
        } while (elapsed < budget);
        if (calibrate) {
            c.setNanos = (double) elapsed / sets;
            c.sets = (int) Math.max(1, Math.round(o.sampleMillis * 1e6 / c.setNanos));
        }
    }

    /**
     * The Java road, the C road and the pure-Java loop must give the same masked value for every address
     * of every set (the floor's Strings are the C road's). The roads of both definitions share the rows
     * of a size, so each case runs once more right before it is read.
     */
    static void check(List<Case> cases) throws ZEMAException {
        for (Case c : cases) {
            if (c.road != Road.C) {
                continue;
            }
            c.run(1, new long[c.phaseCount()]);
            String[] expected = c.results();
            String[] inputs = Addresses.sample(c.size);
            for (Case other : cases) {
                if (other.definition != c.definition || other.size != c.size || other == c
                        || other.road == Road.FLOOR) {
                    continue;
                }
                other.run(1, new long[other.phaseCount()]);
                String[] got = other.results();
                for (int i = 0; i < c.size; i++) {
                    boolean masked = expected[i] != null && !expected[i].equals(inputs[i]);
                    if (!masked || !expected[i].equals(got[i])) {
                        System.err.printf(Locale.ROOT,
                                "bench_java: %s, %d rows, row %d (%s): the C road gives %s, the %s %s%n",
                                c.definition.id, c.size, i, inputs[i], expected[i], other.road.title, got[i]);
                        System.exit(1);
                    }
                }
            }
        }
        System.err.println("bench_java: the three roads give the same masked values");
    }

    // ---- The report ----

    static void report(Options o, List<Case> cases, String loadBefore, String loadAfter, double seconds)
            throws IOException {
        int small = o.sizes.get(0);
        int large = o.sizes.get(o.sizes.size() - 1);
        StringBuilder out = new StringBuilder();
        out.append(String.format(Locale.ROOT,
                "Java road against the API floor, the C road and a pure-Java loop: one WVARCHAR_SZ column of"
                        + " %d-byte buffers, bench_email's addresses; lib%s, %s; %s (%s CPUs allowed: %s); load"
                        + " average %s before, %s after; %d rounds of the cases, each in its own random order (seed"
                        + " %d), samples of about %d ms after a warm-up; %.0f s in all.%n%n",
                SOURCE_BYTES, o.library, System.getProperty("java.vm.name") + " "
                        + System.getProperty("java.vm.version"),
                cpuModel(), Runtime.getRuntime().availableProcessors(), cpusAllowed(), loadBefore, loadAfter,
                o.repetitions, o.seed, o.sampleMillis, seconds));

        out.append("Rows per second, median of the rounds (min–max); the ratios are the medians of the rounds' ratios:\n\n");
        out.append("| Definition | Rows per set | Java road | C road | Pure-Java loop | Java / C | Java / pure Java |\n");
        out.append("|---|--:|--:|--:|--:|--:|--:|\n");
        for (Definition d : o.definitions) {
            for (int size : o.sizes) {
                Case j = find(cases, d, size, Road.JAVA);
                Case c = find(cases, d, size, Road.C);
                Case p = find(cases, d, size, Road.PURE);
                out.append(String.format(Locale.ROOT, "| %s | %,d | %s | %s | %s | %.2f | %.2f |%n", d.title, size,
                        rate(j), rate(c), rate(p), ratio(c, j)[0], ratio(p, j)[0]));
            }
        }

        out.append(String.format(Locale.ROOT, "%nNanoseconds per row, median, at %,d and at %,d rows per set; the growth is the median of the rounds':%n%n",
                small, large));
        out.append(String.format(Locale.ROOT, "| Definition | Road | %,d rows | %,d rows | %,d / %,d |%n", small, large,
                large, small));
        out.append("|---|---|--:|--:|--:|\n");
        for (Definition d : o.definitions) {
            for (Road r : Road.values()) {
                Case a = find(cases, d, small, r);
                Case b = find(cases, d, large, r);
                out.append(String.format(Locale.ROOT, "| %s | %s | %.0f | %.0f | %.2f |%n", d.title, r.title,
                        a.stats(0)[0], b.stats(0)[0], ratio(b, a)[0]));
            }
        }

        out.append("\nWhere the time goes, nanoseconds per row, median. Java road: source and Field.toC,"
                + " serviceProvider0, Field.toJava, each beside the API floor's part (the JNI calls it forces);"
                + " C road: Provider_Service, and handing the rows in again (the buffers copied back and the"
                + " processed flags cleared; outside the C road's rate):\n\n");
        out.append("| Definition | Rows per set | Field.toC | floor | serviceProvider0 | floor (the walk)"
                + " | Field.toJava | floor | Provider_Service | Handing in (C) |\n");
        out.append("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
        for (Definition d : o.definitions) {
            for (int size : o.sizes) {
                Case j = find(cases, d, size, Road.JAVA);
                Case f = find(cases, d, size, Road.FLOOR);
                Case c = find(cases, d, size, Road.C);
                out.append(String.format(Locale.ROOT,
                        "| %s | %,d | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f |%n", d.title, size,
                        j.stats(1)[0], f.stats(1)[0], j.stats(2)[0], f.stats(2)[0], j.stats(3)[0], f.stats(3)[0],
                        c.stats(1)[0], c.stats(2)[0]));
            }
        }

        out.append("\nThe Java road against the floor of the API, nanoseconds per row, median: J the Java road,"
                + " F the API floor (only the JNI calls that one toC and one toJava per field and the rows read from"
                + " their arrays force), C the C road (the masking alone), P the pure-Java loop. F + C is what a"
                + " Java road through this API would cost if it added nothing to the forced calls and the masking;"
                + " J - (F + C) is what the bindings add. (F + C) / J is the share of that bound's rate the Java"
                + " road reaches, C / (F + C) the share of the C road's rate the bound leaves to any Java road,"
                + " P / (F + C) how the bound compares with the pure-Java loop (above 1: faster). Each difference"
                + " and ratio is the median (min–max) of the rounds' own:\n\n");
        out.append("| Definition | Rows per set | J | F | C | F + C | J - (F + C) | (F + C) / J | C / (F + C)"
                + " | P / (F + C) |\n");
        out.append("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
        for (Definition d : o.definitions) {
            for (int size : o.sizes) {
                Case j = find(cases, d, size, Road.JAVA);
                Case f = find(cases, d, size, Road.FLOOR);
                Case c = find(cases, d, size, Road.C);
                Case p = find(cases, d, size, Road.PURE);
                double[] added = perRound(v -> v[0] - (v[1] + v[2]), j, f, c);
                out.append(String.format(Locale.ROOT,
                        "| %s | %,d | %.0f | %.0f | %.0f | %.0f | %.0f (%.0f–%.0f) | %s | %s | %s |%n", d.title, size,
                        j.stats(0)[0], f.stats(0)[0], c.stats(0)[0], perRound(v -> v[0] + v[1], f, c)[0], added[0],
                        added[1], added[2],
                        spreadText(perRound(v -> (v[1] + v[2]) / v[0], j, f, c)),
                        spreadText(perRound(v -> v[1] / (v[0] + v[1]), f, c)),
                        spreadText(perRound(v -> v[0] / (v[1] + v[2]), p, f, c))));
            }
        }
        System.out.print(out);
        System.out.flush();
    }

    /** "0.80 (0.72–0.86)": a median and its min–max. */
    static String spreadText(double[] s) {
        return String.format(Locale.ROOT, "%.2f (%.2f–%.2f)", s[0], s[1], s[2]);
    }

    static Case find(List<Case> cases, Definition d, int size, Road road) {
        for (Case c : cases) {
            if (c.definition == d && c.size == size && c.road == road) {
                return c;
            }
        }
        throw new IllegalStateException("no case " + d.id + "/" + size + "/" + road);
    }

    /** "1.27 M (1.20–1.31)": rows per second of the median, the slowest and the fastest sample. */
    static String rate(Case c) {
        double[] s = c.stats(0);
        return String.format(Locale.ROOT, "%.2f M (%.2f–%.2f)", 1e3 / s[0], 1e3 / s[2], 1e3 / s[1]);
    }

    static String loadAverage() {
        try {
            String[] f = Files.readString(Paths.get("/proc/loadavg")).trim().split("\\s+");
            return f[0] + " " + f[1] + " " + f[2];
        } catch (IOException | RuntimeException e) {
            return "not known";
        }
    }

    static String cpuModel() {
        return procLine("/proc/cpuinfo", "model name");
    }

    static String cpusAllowed() {
        return procLine("/proc/self/status", "Cpus_allowed_list");
    }

    static String procLine(String file, String key) {
        try {
            for (String line : Files.readAllLines(Paths.get(file))) {
                if (line.startsWith(key)) {
                    return line.substring(line.indexOf(':') + 1).trim();
                }
            }
        } catch (IOException | RuntimeException e) {
            // not on Linux: the report says so
        }
        return "not known";
    }
}
