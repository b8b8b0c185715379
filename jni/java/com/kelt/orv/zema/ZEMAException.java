package com.kelt.orv.zema;

/** A failure reported by the masking runtime: a message and the runtime's code (a message id, or -1). */
public class ZEMAException extends Exception {
    private static final long serialVersionUID = 1L;

    private final int code;

    public ZEMAException(String message, int code) {
        super(message);
        this.code = code;
    }

    public int getCode() {
        return code;
    }
}
