package com.kelt.orv.zema.internal;

import java.util.ArrayList;

/** A service definition: its operands, its column definitions and the service id parsing gave it. */
public class ServiceDefinition {
    long pointer;
    public boolean copyToDestination;
    public ArrayList<InitializationOperand> initializationOperands = new ArrayList<>();
    public ArrayList<FieldDefinition> fieldDefinitions = new ArrayList<>();
    public String serviceId;

    public native void toC() throws com.kelt.orv.zema.ZEMAException;

    public native void toJava() throws com.kelt.orv.zema.ZEMAException;

    public native void free();
}
