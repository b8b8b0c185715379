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

    public native void toJava();

    public native void free();
}
