package com.kelt.orv.zema;

/**
 * Makes a native break one rule of the JNI, named by the argument (jni_check_probe.cpp), for the JVM's
 * JNI checks to report; "none" makes the same calls within the rules. CTest runs it under -Xcheck:jni
 * with the gate of the Java runs, which must catch every kind but "none". It ends normally whatever
 * happens, so that only the gate, not an exit code, can fail a run.
 */
public final class JniCheckProgram {
    private JniCheckProgram() {
    }

    static native void misuse(String kind);

    public static void main(String[] args) {
        try {
            System.loadLibrary("zema_jnitest_jnicheck");
            misuse(args[0]);
            System.out.println("JniCheckProgram: " + args[0] + " ran");
        } catch (Throwable t) {
            t.printStackTrace(System.out);
        }
    }
}
