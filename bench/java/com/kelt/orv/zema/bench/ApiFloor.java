package com.kelt.orv.zema.bench;

import com.kelt.orv.zema.Field;
import com.kelt.orv.zema.RowSet;

/**
 * The JNI calls that the Java API forces on any implementation of it, made on the Java road's own
 * objects (floor.cpp): what Field.toC must read, what serviceProvider0 must walk, what Field.toJava
 * must write. Nothing is masked. Static natives taking the objects, since the real natives' names are
 * libzema_jni's in the same process; the transition into the native costs the same. Load the library
 * and call {@link #bind()} first.
 */
final class ApiFloor {
    private ApiFloor() {
    }

    /** Looks up the fields of Field, Row and RowSet that the natives read and write. */
    static native void bind();

    /** A store for a set whose fields' masked values are these, in source buffers of the given size. */
    static native long open(String[] masked, int sourceBytes);

    static native void close(long store);

    /** Reads the field's pointer, id, sourceSize and source, and copies the source's units. */
    static native void toC(long store, int index, Field field);

    /** Reads every row's and field's pointer through the set's arrays, as serviceProvider0 must. */
    static native void walk(long store, RowSet set);

    /** Reads the field's pointer, sets a new String of its masked value as source, and errorCode. */
    static native void toJava(long store, int index, Field field);
}
