package com.kelt.orv.zema;

import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;

/** The scenarios of DebugLinesTest, each in a JVM of its own so that its standard output is its own. */
public final class DebugProgram {
    private DebugProgram() {
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary(System.getProperty("zema.library"));
        String scenario = args[0];
        ZEMA zema = new ZEMA(!scenario.equals("quiet"));
        zema.init0();
        switch (scenario) {
            case "framework":
                zema.initializeFramework0(null);
                break;
            case "norows":
                try {
                    new NativeProvider().serviceProvider0(1, new ServiceDefinition(), new RowSet());
                } catch (ZEMAException expected) {
                    // the line is what the test reads
                }
                break;
            case "freenothing":
                new RowSet().free();
                break;
            case "secret":
                try {
                    zema.parseZEMASyntaxString("PROVIDER=LKP, PASSWORD=hunter2, BOGUS=1", new ServiceDefinition());
                } catch (ZEMAException expected) {
                    // printed lines only
                }
                break;
            case "operand":
                InitializationOperand op = new InitializationOperand();
                op.parameterId = 6756;
                op.parameterName = "NAME";
                op.sValue = "ab";
                op.toC();
                op.free();
                break;
            case "fielddef":
                FieldDefinition fd = new FieldDefinition();
                fd.id = 6;
                fd.length = 64;
                fd.columnName = "born";
                fd.toC();
                fd.columnName = "died";
                fd.toC();
                fd.free();
                break;
            case "quiet":
                zema.initializeFramework0(null);
                ServiceDefinition sd = Harness.parse(MaskingTest.AGE_BY_ONE_YEAR);
                NativeProvider provider = new NativeProvider();
                int token = provider.initializeProvider0("AGE", sd, (byte) 0);
                RowSet rs = Harness.rows(MaskingTest.WVARCHAR_SZ, 64, "2024-02-29");
                provider.serviceProvider0(token, sd, rs);
                Harness.readBack(rs);
                provider.terminateProvider0(token);
                Harness.free(rs);
                Harness.free(sd);
                zema.terminateFramework0();
                break;
            default:
                throw new IllegalArgumentException(scenario);
        }
        System.out.flush();
    }
}
