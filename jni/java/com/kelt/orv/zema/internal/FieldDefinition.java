package com.kelt.orv.zema.internal;

/** One column definition: data-type code, length, precision, scale and column name. */
public class FieldDefinition {
    long pointer;
    public int id;
    public int length;
    public int precision;
    public int scale;
    public String columnName;

    public FieldDefinition() {
    }

    public native void toC() throws com.kelt.orv.zema.ZEMAException;

    /** Refused (ZEMAException -1) before init0 and after destroy0. */
    public native void toJava() throws com.kelt.orv.zema.ZEMAException;

    public native void free();
}
