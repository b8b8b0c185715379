package com.kelt.orv.zema;

/**
 * The OS layer's trace capture and failure hooks, for the tests of libzema_jni, and the parser's
 * pending errors. Load the bindings first (any use of Harness does): the probe then shares their parser.
 */
final class TraceProbe {
    static final int ALL_LEVELS = 0xFFFFFFFF;

    static {
        System.loadLibrary("zema_jnitest_probe");
    }

    private TraceProbe() {
    }

    static int functionId(int number) {
        return 0xC08 * 256 + number;
    }

    static native void start(boolean traced, int levels);

    static native void stop();

    static native void failPrologue(int functionId, int result);

    static native boolean contains(String needle);

    static native int[] errorEvents(int functionId);

    /** The errors the parser keeps pending for the calling thread, or -1 when it cannot say. */
    static native int parserErrorCount();
}
