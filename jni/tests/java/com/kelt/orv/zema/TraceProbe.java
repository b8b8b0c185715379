package com.kelt.orv.zema;

/**
 * The OS layer's trace capture and failure hooks, for the tests of libzema_jni, the parser's
 * pending errors, and a service call held in the framework. Load the bindings first (any use of
 * Harness does): the probe then shares their parser and framework.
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

    /** Arms the framework to hold the next service call, on any thread, until releaseService. */
    static native void holdNextService();

    /**
     * Waits until the armed service call is held: true then, while it holds what it was handed; false
     * when the hold was released before a call came.
     */
    static native boolean awaitHeldService();

    /** Lets a held service call go on, or disarms a hold that no call has reached. */
    static native void releaseService();

    /** Sets an environment variable of the process, or unsets it when the value is null. */
    static native void setEnv(String name, String value);
}
