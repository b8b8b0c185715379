package com.kelt.orv.zema;

/** The rows of one service call. */
public class RowSet {
    long pointer;
    public Row[] rows;
    /** Set by libzema_jnimod when a service call reported per-field errors; the application resets it. */
    public boolean rowSetHasInfo;

    public RowSet() {
    }

    public RowSet(Row... rows) {
        this.rows = rows;
    }

    public native void toC() throws ZEMAException;

    /**
     * Reads nothing back (the rows and fields carry the results); libzema_jni raises ZEMAException when
     * the trace of the call cannot begin.
     */
    public native void toJava() throws ZEMAException;

    public native void free();
}
