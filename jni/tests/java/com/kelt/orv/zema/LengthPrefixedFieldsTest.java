package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import com.kelt.orv.zema.internal.ServiceDefinition;
import org.junit.jupiter.api.Test;

/**
 * VARCHAR and WVARCHAR values carry a 16-bit byte count in front of their text: a masked WVARCHAR value
 * must match the same value masked as WVARCHAR_SZ, and a VARCHAR value must mask without a row error.
 */
class LengthPrefixedFieldsTest {
    static final int VARCHAR = 2;
    static final int WVARCHAR = 5;

    /** A service over one column of the given type, with the value type that the row carries. */
    private record Case(String definition, String value) {
        String with(String columnType) {
            return String.format(definition, columnType);
        }
    }

    private static final Case HASHED_ADDRESS = new Case(
            "PROVIDER=EML, COLDEF1:TYPE=%s, COLDEF1:NAME=MAIL, METHOD=HASH, SEED=pepper", "jane.doe@example.com");
    private static final Case PREFIXED_ADDRESS =
            new Case("PROVIDER=EML, COLDEF1:TYPE=%s, COLDEF1:NAME=MAIL", "jane.doe@example.com");
    private static final Case AGED_DATE = new Case(
            "PROVIDER=AGE, COLDEF1:TYPE=%s, COLDEF1:NAME=born, SRCFORMAT='%%YYYY-%%MM-%%DD', YEARS=1", "2024-02-29");

    /** The field after one service call over one row. */
    private static Field mask(String definition, int fieldType, int size, String value) throws ZEMAException {
        ServiceDefinition sd = Harness.parse(definition);
        NativeProvider provider = new NativeProvider();
        int token = provider.initializeProvider0(sd.serviceId, sd, (byte) 0);
        RowSet rs = Harness.rows(fieldType, size, value);
        try {
            provider.serviceProvider0(token, sd, rs);
            Harness.readBack(rs);
            assertFalse(rs.rowSetHasInfo, definition);
            return rs.rows[0].fields[0];
        } finally {
            provider.terminateProvider0(token);
            Harness.free(rs);
            Harness.free(sd);
        }
    }

    @Test
    void wideLengthPrefixedValuesMaskAsTheirTerminatedForm() throws ZEMAException {
        Object[][] cases = {
            {HASHED_ADDRESS, "WVARCHAR", "WVARCHAR_SZ"},
            {PREFIXED_ADDRESS, "WVARCHAR", "WVARCHAR_SZ"},
            {AGED_DATE, "DATETIME_WVARCHAR", "DATETIME_WSZ"},
        };
        for (Object[] c : cases) {
            Case service = (Case) c[0];
            Field prefixed = mask(service.with((String) c[1]), WVARCHAR, 256, service.value());
            Field terminated = mask(service.with((String) c[2]), MaskingTest.WVARCHAR_SZ, 256, service.value());
            assertEquals(0, prefixed.errorCode, service.with((String) c[1]));
            assertEquals(0, terminated.errorCode, service.with((String) c[2]));
            assertNotEquals(service.value(), terminated.source, "the value was masked");
            assertEquals(terminated.source, prefixed.source, service.with((String) c[1]));
        }
    }

    @Test
    void narrowLengthPrefixedValuesMask() throws ZEMAException {
        Object[][] cases = {
            {HASHED_ADDRESS, "VARCHAR"},
            {PREFIXED_ADDRESS, "VARCHAR"},
            {AGED_DATE, "DATETIME_VARCHAR"},
        };
        for (Object[] c : cases) {
            Case service = (Case) c[0];
            Field f = mask(service.with((String) c[1]), VARCHAR, 256, service.value());
            assertEquals(0, f.errorCode, service.with((String) c[1]));
            assertNotEquals(service.value(), f.source, "the masked value comes back");
        }
    }

    @Test
    void aWideLengthPrefixedValueComesBackByItsPrefix() throws ZEMAException {
        Object[][] cases = {
            // type, buffer bytes, value set, value read back, code: a value that does not fit is kept
            // out of the service whole (7240) instead of cut, and the caller's text stays
            {WVARCHAR, 40, "ab", "ab", 0},
            {WVARCHAR, 14, "abc", "abc", 0},  // room for 3 characters after the prefix
            {WVARCHAR, 14, "abcd", "changed", 7240},
            {WVARCHAR, 2, "", "", 0},  // the prefix alone
            {WVARCHAR, 2, "ab", "changed", 7240},
            {WVARCHAR, 1, "ab", "changed", 7240},  // not even the prefix
            {WVARCHAR, 16, "a\uD83D\uDE00b", "a\uD83D\uDE00b", 0},
            {WVARCHAR, 16, "", "", 0},
        };
        for (Object[] c : cases) {
            Field f = new Field((Integer) c[0], (Integer) c[1], c[2]);
            f.toC();
            f.source = "changed";
            f.toJava();
            assertEquals(c[3], f.source, c[1] + " bytes, " + c[2]);
            assertEquals(c[4], f.errorCode, c[1] + " bytes, " + c[2]);
            f.free();
        }
    }
}
