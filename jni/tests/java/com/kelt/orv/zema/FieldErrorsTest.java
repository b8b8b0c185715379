package com.kelt.orv.zema;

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
    void jnimodMarksTheRowSetAndTextsTheFirstFailedField() throws ZEMAException {
        withFailedRows((rs, raised) -> {
            assertNull(raised);
            assertTrue(rs.rowSetHasInfo);
            assertEquals("2024-02-01", rs.rows[0].fields[0].source);
            Field first = rs.rows[1].fields[0];
            Field second = rs.rows[2].fields[0];
            assertNotEquals(0, first.errorCode);
            assertNotEquals(0, second.errorCode);
            assertTrue(first.errorMessage != null && !first.errorMessage.isEmpty());
            assertNull(second.errorMessage, "the first failed field drained the instance's errors");
            assertNull(first.destination);
        });
    }
}
