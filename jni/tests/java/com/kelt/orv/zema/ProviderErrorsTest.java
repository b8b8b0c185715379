package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * A provider records an error on its instance for every value it does not mask. A long-lived provider
 * is serviced again and again: what one call recorded must not outlive the call, or it holds memory
 * until terminateProvider0 and counts towards the error limit of every later call.
 */
class ProviderErrorsTest {
    static final int WVARCHAR_SZ = MaskingTest.WVARCHAR_SZ;
    static final String PREFIXED = Harness.prefixMasking("WVARCHAR_SZ");

    /** A row set of one row per value, each a single field (no field at all for a null array). */
    private static RowSet rowsOf(Object... values) throws ZEMAException {
        Row[] rows = new Row[values.length];
        for (int i = 0; i < values.length; i++) {
            rows[i] = values[i] instanceof Field[] fs ? Harness.row(fs) : Harness.row(Harness.field(WVARCHAR_SZ, 256,
                    values[i]));
        }
        RowSet rs = new RowSet(rows);
        rs.toC();
        return rs;
    }

    @Test
    void aProviderServicedManyTimesKeepsNoErrorOfItsCallsPending() throws ZEMAException {
        // Values that are not masked (null, empty, no '@'), which fail their fields, and a row without
        // the service's column, which fails the whole call.
        Object[][] cases = {
            {"unmasked values", new Object[] {null, "", "nobody", "ann@example.com"}, 20_000},
            {"a row without the service's column", new Object[] {new Field[0]}, 2_000},
        };
        try (Harness.Service service = Harness.start(PREFIXED)) {
            for (Object[] c : cases) {
                String what = (String) c[0];
                RowSet rs = rowsOf((Object[]) c[1]);
                try {
                    for (int call = 1; call <= (int) c[2]; call++) {
                        service.tryMask(rs);
                        int pending = TraceProbe.providerErrorCount(service.token);
                        if (pending != 0) {
                            assertEquals(0, pending, what + ": errors pending after call " + call);
                        }
                    }
                } finally {
                    Harness.free(rs);
                }
            }
        }
    }

    @Test
    void withAnErrorLimitACallAfterManyFailingOnesMasksEveryGoodRow() throws ZEMAException {
        try (Harness.Service service = Harness.start(PREFIXED + ", ERRORLIMIT=2")) {
            RowSet failing = rowsOf((Object) null);
            RowSet noColumn = rowsOf((Object) new Field[0]);
            RowSet mixed = rowsOf("nobody", "ann@example.com", "bob@example.com");
            try {
                for (int call = 0; call < 50; call++) {
                    service.tryMask(failing);
                    service.tryMask(noColumn);
                }
                // One failed row of its own is below the limit: the rows after it are masked.
                service.tryMask(mixed);
                Harness.readBack(mixed);
                Field bad = mixed.rows[0].fields[0];
                Field ann = mixed.rows[1].fields[0];
                Field bob = mixed.rows[2].fields[0];
                assertAll(() -> assertEquals("nobody", bad.source),
                        () -> assertTrue(bad.errorCode != 0, "the address without '@' fails"),
                        () -> assertTrue(((String) ann.source).matches("ab\\d+@example\\.com"), (String) ann.source),
                        () -> assertTrue(((String) bob.source).matches("ab\\d+@example\\.com"), (String) bob.source),
                        () -> assertEquals(0, ann.errorCode),
                        () -> assertEquals(0, bob.errorCode),
                        () -> assertFalse(mixed.rows[2].hasError));
            } finally {
                Harness.free(failing);
                Harness.free(noColumn);
                Harness.free(mixed);
            }
        }
    }

    @Test
    @Tag("jni")
    void aFailedServiceCallShowsTheTokensThatTheProviderCaptured() throws ZEMAException {
        try (Harness.Service service = Harness.start(PREFIXED)) {
            RowSet rs = rowsOf((Object) new Field[0]);
            try {
                ZEMAException e = service.tryMask(rs);
                assertNotNull(e);
                assertAll(() -> assertTrue(e.getCode() > 0, "the provider's own id: " + e.getCode()),
                        () -> assertTrue(e.getMessage().contains("Source field index=0 exceeds the data field count 0"),
                                e.getMessage()),
                        () -> assertFalse(e.getMessage().contains("[UNKNOWN TOKEN]"), e.getMessage()));
            } finally {
                Harness.free(rs);
            }
        }
    }
}
