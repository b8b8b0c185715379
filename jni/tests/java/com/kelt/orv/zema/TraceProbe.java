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

    /** The errors a provider instance keeps pending, or -1 when the framework cannot say. */
    static native int providerErrorCount(int token);

    /** The bytes of the C heap in use. */
    static native long heapInUse();

    /** The JNI global references the virtual machine holds, or -1 when it cannot say. */
    static native long jniGlobalRefs();
}
