package com.kelt.orv.zema.internal;

/** One operand of a service or framework definition: an integer value, or a text when sValue is set. */
public class InitializationOperand {
    long pointer;
    public int parameterId;
    public String parameterName;
    public int iValue;
    public String sValue;

    public InitializationOperand() {
    }

    public native void toC() throws com.kelt.orv.zema.ZEMAException;

    /** Refused (ZEMAException -1) before init0 and after destroy0. */
    public native void toJava() throws com.kelt.orv.zema.ZEMAException;

    public native void free();
}
