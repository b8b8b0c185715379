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

    public static void readBack(RowSet rs) {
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

    public static long pointerOf(Field f) {
        return f.pointer;
    }

    public static long pointerOf(RowSet rs) {
        return rs.pointer;
    }
}
