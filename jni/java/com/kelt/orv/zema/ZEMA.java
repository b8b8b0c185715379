package com.kelt.orv.zema;

import com.kelt.orv.zema.internal.FrameworkDefinition;
import com.kelt.orv.zema.internal.ServiceDefinition;

/**
 * Entry to the masking runtime. The application loads one of the two native libraries first
 * ({@code System.loadLibrary("zema_jni")}, or {@code "zema_jnimod"} for the variant that prints debug
 * lines), then calls {@link #init0()} once, before any other native method, and {@link #destroy0()} last.
 */
public class ZEMA {
    /** Read by {@link #init0()}: whether libzema_jnimod prints its debug lines to standard output. */
    public boolean debug;

    public ZEMA() {
    }

    public ZEMA(boolean debug) {
        this.debug = debug;
    }

    /** Caches the classes, fields and methods that the native methods use, and the debug setting. */
    public native void init0();

    /** Parses a masking definition into a new service definition and its service id. */
    public native void parseZEMASyntaxString(String maskingDefinition, ServiceDefinition definition)
            throws ZEMAException;

    /** Starts the framework with the operands of the definition, or with its defaults when it is null. */
    public native void initializeFramework0(FrameworkDefinition definition) throws ZEMAException;

    public native void terminateFramework0() throws ZEMAException;

    /**
     * Releases the cached classes; no native method may run afterwards. libzema_jni raises ZEMAException,
     * and releases nothing, when the trace of the call cannot begin.
     */
    public native void destroy0() throws ZEMAException;
}
