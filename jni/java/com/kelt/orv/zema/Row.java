package com.kelt.orv.zema;

/** One row of a row set. */
public class Row {
    long pointer;
    public boolean hasError;
    public Field[] fields;

    public Row() {
    }

    public Row(Field... fields) {
        this.fields = fields;
    }

    public native void toC() throws ZEMAException;

    public native void toJava();

    public native void free();
}
