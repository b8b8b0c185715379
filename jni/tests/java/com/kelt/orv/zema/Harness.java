package com.kelt.orv.zema;

import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;

/**
 * The runtime as the tests drive it: the library named by the system property zema.library
 * ("zema_jni" or "zema_jnimod") is loaded once per JVM, init0 runs once and the framework is started
 * with its defaults. The helpers build and release service definitions and rows as an application does.
 */
public final class Harness {
    public static final String LIBRARY = System.getProperty("zema.library", "zema_jni");
    public static final boolean MOD = LIBRARY.equals("zema_jnimod");
    public static final ZEMA ZEMA;

    static {
        System.loadLibrary(LIBRARY);
        ZEMA = new ZEMA(false);
        ZEMA.init0();
        try {
            ZEMA.initializeFramework0(null);
        } catch (ZEMAException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private Harness() {
    }

    public static boolean isMod() {
        return MOD;
    }

    /** A parsed definition, wrapped and made ready to service rows in place (copy-to-destination off). */
    public static ServiceDefinition parse(String definition) throws ZEMAException {
        ServiceDefinition sd = new ServiceDefinition();
        ZEMA.parseZEMASyntaxString(definition, sd);
        sd.toJava();
        for (InitializationOperand op : sd.initializationOperands) {
            op.toJava();
        }
        for (FieldDefinition fd : sd.fieldDefinitions) {
            fd.toJava();
        }
        sd.copyToDestination = false;
        sd.toC();
        return sd;
    }

    public static void free(ServiceDefinition sd) {
        for (InitializationOperand op : sd.initializationOperands) {
            op.free();
        }
        for (FieldDefinition fd : sd.fieldDefinitions) {
            fd.free();
        }
        sd.free();
    }

    /** One row per value, each with one field of the given type and buffer size. */
    public static RowSet rows(int type, int size, Object... values) throws ZEMAException {
        Row[] rows = new Row[values.length];
        for (int i = 0; i < values.length; i++) {
            Field f = new Field(type, size, values[i]);
            f.toC();
            rows[i] = new Row(f);
            rows[i].toC();
        }
        RowSet rs = new RowSet(rows);
        rs.toC();
        return rs;
    }

    public static void readBack(RowSet rs) throws ZEMAException {
        for (Row r : rs.rows) {
            for (Field f : r.fields) {
                f.toJava();
            }
            r.toJava();
        }
    }

    public static void free(RowSet rs) {
        for (Row r : rs.rows) {
            for (Field f : r.fields) {
                f.free();
            }
            r.free();
        }
        rs.free();
    }

    /** A field with its native structure. */
    public static Field field(int type, int size, Object value) throws ZEMAException {
        Field f = new Field(type, size, value);
        f.toC();
        return f;
    }

    /** A row of the fields, with its native structure. */
    public static Row row(Field... fields) throws ZEMAException {
        Row r = new Row(fields);
        r.toC();
        return r;
    }

    /** The column type name of a Field id from 1 to 6. */
    public static String typeName(int id) {
        return new String[] {"CHAR", "VARCHAR", "VARCHAR_SZ", "WCHAR", "WVARCHAR", "WVARCHAR_SZ"}[id - 1];
    }

    /** E-mail addresses of one column of the type: "ab", a sequence number from 1, "@" and the domain kept. */
    public static String prefixMasking(String columnType) {
        return "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=" + columnType + ", COLNAME=E, PREFIX=ab";
    }

    /** A provider started over a parsed definition; close stops it and frees the definition. */
    public static final class Service implements AutoCloseable {
        public final ServiceDefinition definition;
        public final NativeProvider provider = new NativeProvider();
        public final int token;

        Service(String definition) throws ZEMAException {
            this.definition = parse(definition);
            this.token = provider.initializeProvider0(this.definition.serviceId, this.definition, (byte) 0);
        }

        public void mask(RowSet rs) throws ZEMAException {
            provider.serviceProvider0(token, definition, rs);
        }

        /** What masking the set raised, or null: the variants differ there, the fields read back alike. */
        public ZEMAException tryMask(RowSet rs) {
            try {
                mask(rs);
                return null;
            } catch (ZEMAException e) {
                return e;
            }
        }

        @Override
        public void close() throws ZEMAException {
            try {
                provider.terminateProvider0(token);
            } finally {
                free(definition);
            }
        }
    }

    public static Service start(String definition) throws ZEMAException {
        return new Service(definition);
    }

    public static long pointerOf(Field f) {
        return f.pointer;
    }

    public static long pointerOf(Row r) {
        return r.pointer;
    }

    public static long pointerOf(RowSet rs) {
        return rs.pointer;
    }
}
