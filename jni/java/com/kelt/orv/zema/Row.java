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

    /** Refused as {@link Field#toJava()} is: before init0, after destroy0, or while another call holds the row. */
    public native void toJava() throws ZEMAException;

    public native void free();
}
