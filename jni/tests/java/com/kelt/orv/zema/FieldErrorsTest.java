package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.ServiceDefinition;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/** A service call whose fields fail: libzema_jni raises -2, libzema_jnimod keeps a text per field. */
class FieldErrorsTest {
    static final String DEFINITION =
            "PROVIDER=AGE, COLDEF1:TYPE=DATETIME_WSZ, COLDEF1:NAME=born, SRCFORMAT='%YYYY-%MM-%DD', DAYS=1";

    interface Check {
        void run(RowSet rs, ZEMAException raised);
    }

    private static void withFailedRows(Check check) throws ZEMAException {
        ServiceDefinition sd = Harness.parse(DEFINITION);
        NativeProvider provider = new NativeProvider();
        int token = provider.initializeProvider0("AGE", sd, (byte) 0);
        RowSet rs = Harness.rows(MaskingTest.WVARCHAR_SZ, 64, "2024-01-31", "not a date", "2024-13-45");
        ZEMAException raised = null;
        try {
            provider.serviceProvider0(token, sd, rs);
        } catch (ZEMAException e) {
            raised = e;
        }
        Harness.readBack(rs);
        check.run(rs, raised);
        provider.terminateProvider0(token);
        Harness.free(rs);
        Harness.free(sd);
    }

    @Test
    @Tag("jni")
    void jniRaisesMinusTwoAndGivesEachFieldItsCatalogueText() throws ZEMAException {
        withFailedRows((rs, raised) -> {
            assertEquals(-2, raised.getCode());
            assertEquals("Provider_Service failed", raised.getMessage());
            assertEquals("2024-02-01", rs.rows[0].fields[0].source);
            for (int i = 1; i < 3; i++) {
                Field f = rs.rows[i].fields[0];
                assertNotEquals(0, f.errorCode);
                assertTrue(f.errorMessage.startsWith("ZEMA "), f.errorMessage);
                assertTrue(rs.rows[i].hasError);
            }
            assertFalse(rs.rowSetHasInfo);
        });
    }

    @Test
    @Tag("jnimod")
    void jnimodMarksTheRowSetAndTextsEachFailedField() throws ZEMAException {
        withFailedRows((rs, raised) -> {
            assertNull(raised);
            assertTrue(rs.rowSetHasInfo);
            assertEquals("2024-02-01", rs.rows[0].fields[0].source);
            assertNull(rs.rows[0].fields[0].errorMessage);
            Field first = rs.rows[1].fields[0];
            Field second = rs.rows[2].fields[0];
            assertNotEquals(0, first.errorCode);
            assertNotEquals(0, second.errorCode);
            assertTrue(first.errorMessage != null && !first.errorMessage.isEmpty(), "first");
            assertTrue(second.errorMessage != null && !second.errorMessage.isEmpty(), "second");
            // The two values fail for different reasons (no date at all, a month of 13).
            assertNotEquals(first.errorMessage, second.errorMessage);
            assertNull(first.destination);
        });
    }

    @Test
    @Tag("jnimod")
    void jnimodGivesEachFailedAddressTheTextOfItsOwnError() throws ZEMAException {
        // Two rows fail alike, one otherwise: each text must come from its own row's error.
        String[] values = {"nobody", "good@example.com", "a@b@c", "nobody.else"};
        try (Harness.Service service = Harness.start(Harness.prefixMasking("WVARCHAR_SZ"))) {
            RowSet rs = Harness.rows(MaskingTest.WVARCHAR_SZ, 256, (Object[]) values);
            try {
                assertNull(service.tryMask(rs));
                Harness.readBack(rs);
                String[] texts = new String[values.length];
                for (int i = 0; i < values.length; i++) {
                    texts[i] = rs.rows[i].fields[0].errorMessage;
                }
                assertTrue(rs.rowSetHasInfo);
                assertAll(() -> assertTrue(texts[0] != null && texts[0].contains("did not contain @"), texts[0]),
                        () -> assertNull(texts[1], "the good address"),
                        () -> assertTrue(texts[2] != null && !texts[2].isEmpty(), "a@b@c has a text"),
                        () -> assertFalse(texts[2] == null || texts[2].contains("did not contain @"), texts[2]),
                        () -> assertEquals(texts[0], texts[3], "the second address without @"));
            } finally {
                Harness.free(rs);
            }
        }
    }

    /**
     * A field that failed and then masks a value comes back with code 0 and no message: a message left
     * from the earlier failure would report one that did not happen. The same Field object is reused, as a
     * long-lived service reuses its objects, with its structure kept or freed and made anew.
     */
    @Test
    void aFieldThatMasksAfterAFailureHasNoMessage() throws ZEMAException {
        Object[][] failures = {
            {"no @", "nobody"},
            {"null", null},
            {"an unpaired surrogate", "bad\uD800@example.com"},
            {"too long for its buffer", "x".repeat(300) + "@example.com"},
        };
        try (Harness.Service service = Harness.start(Harness.prefixMasking("WVARCHAR_SZ"))) {
            for (int k = 0; k < 2 * failures.length; k++) {
                Object[] c = failures[k / 2];
                boolean anew = k % 2 == 1;
                String what = c[0] + (anew ? ", the structure freed and made anew" : "");
                Field f = Harness.field(MaskingTest.WVARCHAR_SZ, 256, c[1]);
                RowSet rs = new RowSet(Harness.row(f));
                rs.toC();
                try {
                    service.tryMask(rs);
                    Harness.readBack(rs);
                    assertNotEquals(0, f.errorCode, what);
                    assertTrue(f.errorMessage != null && !f.errorMessage.isEmpty(), what + ": the failure's text");

                    if (anew) {
                        f.free();
                    }
                    f.source = "good@example.com";
                    f.toC();
                    assertNull(service.tryMask(rs), what);
                    Harness.readBack(rs);
                    assertEquals(0, f.errorCode, what);
                    assertNull(f.errorMessage, what + ": " + f.errorMessage);
                    assertTrue(((String) f.source).endsWith("@example.com"), what + ": " + f.source);
                    assertFalse(rs.rows[0].hasError, what);
                } finally {
                    Harness.free(rs);
                }
            }
        }
    }
}
