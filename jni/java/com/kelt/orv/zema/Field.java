package com.kelt.orv.zema;

/**
 * One value of a row. {@code id} is the value's data-type code; {@code sourceSize} the size in bytes of
 * the native source buffer, which the masked value overwrites. Masked values of the wide text types
 * (4, 5 and 6) come back into {@code source}; every field gets its return code and message back.
 */
public class Field {
    long pointer;
    public int id;
    public int sourceSize;
    public Object source;
    public int destinationSize;
    public Object destination;
    public int errorCode;
    public String errorMessage;

    public Field() {
    }

    public Field(int id, int sourceSize, Object source) {
        this.id = id;
        this.sourceSize = sourceSize;
        this.source = source;
    }

    public native void toC() throws ZEMAException;

    public native void toJava();

    public native void free();
}
