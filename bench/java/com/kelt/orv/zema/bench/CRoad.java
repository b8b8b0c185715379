package com.kelt.orv.zema.bench;

/**
 * The C road in the benchmark's own process (c_road.cpp): the same addresses in UTF-32 WVARCHAR_SZ
 * buffers, masked in place through the framework's Provider_Service with the definitions of
 * bench_email. Load libzema_jni and start the framework first: the library joins that framework.
 */
final class CRoad {
    private CRoad() {
    }

    /** Names the file of the exit key that HMAC hashing reads, for this process. */
    static native void useExitKeyFile(String path);

    /** A provider instance of a definition named as in c_road.cpp (hash_keep, hmac_keep, hmac_label). */
    static native long openService(String definition);

    static native void closeService(long service);

    /** One row of one WVARCHAR_SZ field per address, each in a source buffer of the given size. */
    static native long openRows(String[] addresses, int sourceBytes);

    static native void closeRows(long rows);

    /**
     * Masks the rows `sets` times, handing them in again before each call; nanos[0] receives the time
     * in Provider_Service, nanos[1] the time handing the rows in (untimed in the C road's rate).
     */
    static native void serve(long service, long rows, int sets, long[] nanos);

    /** The values that the last call left in the rows; null where a field failed. */
    static native String[] maskedValues(long rows);
}
