package com.kelt.orv.zema.internal;

import java.util.ArrayList;

/** The framework's start-up operands. */
public class FrameworkDefinition {
    long pointer;
    public ArrayList<InitializationOperand> initializationOperands = new ArrayList<>();

    public native void toC() throws com.kelt.orv.zema.ZEMAException;

    public native void toJava();

    public native void free();
}
