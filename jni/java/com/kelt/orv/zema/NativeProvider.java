package com.kelt.orv.zema;

import com.kelt.orv.zema.internal.ServiceDefinition;

/** One masking provider instance of the framework, named by the token that initialization returns. */
public class NativeProvider {
    /** Starts a provider instance for a service definition; returns its token. */
    public native int initializeProvider0(String serviceId, ServiceDefinition definition, byte flag)
            throws ZEMAException;

    /** Masks every row of the row set; the masked values come back through {@link Field#toJava()}. */
    public native void serviceProvider0(int token, ServiceDefinition definition, RowSet rowSet)
            throws ZEMAException;

    public native void terminateProvider0(int token) throws ZEMAException;
}
