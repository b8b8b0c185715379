package com.kelt.orv.zema.internal;

import java.util.ArrayList;

/** The framework's start-up operands. */
public class FrameworkDefinition {
    long pointer;
    public ArrayList<InitializationOperand> initializationOperands = new ArrayList<>();

    public native void toC() throws com.kelt.orv.zema.ZEMAException;

    /**
     * Reads nothing back; libzema_jni raises ZEMAException when the trace of the call cannot begin.
     */
    public native void toJava() throws com.kelt.orv.zema.ZEMAException;

    public native void free();
}
