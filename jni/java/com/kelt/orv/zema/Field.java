package com.kelt.orv.zema;

/**
 * One value of a row. {@code id} is the form of its text: 1 CHAR, 2 VARCHAR, 3 VARCHAR_SZ (UTF-8), 4 WCHAR,
 * 5 WVARCHAR, 6 WVARCHAR_SZ (UTF-32); {@code source} is a String or null. {@code sourceSize} is the size in
 * bytes of the native source buffer, which must hold the value and which the masked value overwrites.
 * Masked values come back into {@code source}, CHAR and WCHAR ones padded with blanks to the buffer's
 * end; every field gets its return code and message back. A value that is not valid text or does not
 * fit its buffer is not masked: it keeps its text, with a non-zero code.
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

    /**
     * Refused (ZEMAException -1) before init0 and after destroy0, and while a call on another thread
     * holds the field: a value read back then could be one that was never masked.
     */
    public native void toJava() throws ZEMAException;

    public native void free();
}
