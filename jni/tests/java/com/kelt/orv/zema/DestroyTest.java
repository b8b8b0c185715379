package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.FrameworkDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * Between destroy0 and the next init0 the natives have no cached classes or member ids: a call that
 * silently did nothing would look like a masking that ran, so the ones that take or give values raise.
 */
class DestroyTest {
    static final int WVARCHAR_SZ = MaskingTest.WVARCHAR_SZ;
    static final String PREFIXED = Harness.prefixMasking("WVARCHAR_SZ");

    @Test
    void afterDestroyTheNativesRefuseUntilInitRunsAgain() throws ZEMAException {
        // Structures made while the bindings were set up, to be handed to the natives afterwards.
        ServiceDefinition sd = Harness.parse(PREFIXED);
        InitializationOperand op = sd.initializationOperands.get(0);
        FieldDefinition fd = sd.fieldDefinitions.get(0);
        RowSet rs = Harness.rows(WVARCHAR_SZ, 64, "ann@example.com");
        Field field = rs.rows[0].fields[0];
        long fieldPointer = Harness.pointerOf(field);
        long setPointer = Harness.pointerOf(rs);

        Harness.ZEMA.destroy0();
        try {
            Object[][] raising = {
                {"Field.toC", (Executable) () -> new Field(WVARCHAR_SZ, 64, "bob@example.com").toC()},
                {"Row.toC", (Executable) () -> new Row(field).toC()},
                {"RowSet.toC", (Executable) () -> new RowSet(rs.rows).toC()},
                {"serviceProvider0", (Executable) () -> new NativeProvider().serviceProvider0(1, sd, rs)},
                {"parseZEMASyntaxString",
                    (Executable) () -> Harness.ZEMA.parseZEMASyntaxString(PREFIXED, new ServiceDefinition())},
                {"initializeProvider0", (Executable) () -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0)},
                {"ServiceDefinition.toC", (Executable) sd::toC},
                {"Field.toJava", (Executable) field::toJava},
                {"Row.toJava", (Executable) rs.rows[0]::toJava},
                {"InitializationOperand.toJava", (Executable) op::toJava},
                {"FieldDefinition.toJava", (Executable) fd::toJava},
                {"ServiceDefinition.toJava", (Executable) sd::toJava},
            };
            List<Executable> checks = new ArrayList<>();
            for (Object[] c : raising) {
                checks.add(() -> {
                    ZEMAException e = assertThrows(ZEMAException.class, (Executable) c[1], (String) c[0]);
                    assertEquals(-1, e.getCode(), (String) c[0]);
                    assertTrue(e.getMessage().contains("not set up"), c[0] + ": " + e.getMessage());
                });
            }
            Object[][] quiet = {
                {"RowSet.toJava", (Executable) rs::toJava},
                {"FrameworkDefinition.toJava", (Executable) new FrameworkDefinition()::toJava},
                {"the free methods", (Executable) () -> {
                    Harness.free(rs);
                    Harness.free(sd);
                    new FrameworkDefinition().free();
                }},
            };
            for (Object[] c : quiet) {
                checks.add(() -> assertDoesNotThrow((Executable) c[1], (String) c[0]));
            }
            // Freeing needs the cache too: the structures are still there for after init0.
            checks.add(() -> assertEquals(fieldPointer, Harness.pointerOf(field), "Field.free kept its structure"));
            checks.add(() -> assertEquals(setPointer, Harness.pointerOf(rs), "RowSet.free kept its structure"));
            assertAll(checks);
        } finally {
            Harness.ZEMA.init0();
        }

        // Set up again, the structures made before are whole and untouched, and masking works.
        Harness.readBack(rs);
        assertEquals("ann@example.com", field.source, "nothing was masked while the bindings were down");
        try (Harness.Service service = Harness.start(PREFIXED)) {
            service.mask(rs);
            Harness.readBack(rs);
            assertEquals("ab1@example.com", field.source);
        } finally {
            Harness.free(rs);
            Harness.free(sd);
        }
    }

    /**
     * The natives that give values back raise the refusal as the checked exception they declare: each
     * call stands alone in a try that catches ZEMAException, which javac accepts only while the method
     * declares it.
     */
    @Test
    void toJavaRefusesWithTheExceptionItDeclares() throws ZEMAException {
        ServiceDefinition sd = Harness.parse(PREFIXED);
        RowSet rs = Harness.rows(WVARCHAR_SZ, 64, "ann@example.com");
        Row row = rs.rows[0];
        Field field = row.fields[0];
        List<ZEMAException> refusals = new ArrayList<>();
        Harness.ZEMA.destroy0();
        try {
            try {
                field.toJava();
            } catch (ZEMAException e) {
                refusals.add(e);
            }
            try {
                row.toJava();
            } catch (ZEMAException e) {
                refusals.add(e);
            }
            try {
                sd.initializationOperands.get(0).toJava();
            } catch (ZEMAException e) {
                refusals.add(e);
            }
            try {
                sd.fieldDefinitions.get(0).toJava();
            } catch (ZEMAException e) {
                refusals.add(e);
            }
        } finally {
            Harness.ZEMA.init0();
            Harness.free(rs);
            Harness.free(sd);
        }
        String[] natives = {"Field_toJava", "Row_toJava", "InitializationOperand_toJava", "FieldDefinition_toJava"};
        assertEquals(natives.length, refusals.size(), String.valueOf(refusals));
        for (int i = 0; i < natives.length; i++) {
            ZEMAException e = refusals.get(i);
            assertEquals(-1, e.getCode(), natives[i]);
            assertTrue(e.getMessage().startsWith(natives[i] + ": the bindings are not set up"), e.getMessage());
        }
    }
}
