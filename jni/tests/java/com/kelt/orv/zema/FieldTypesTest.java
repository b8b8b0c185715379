package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** What each Field type carries to the service and back. */
class FieldTypesTest {
    static final String ADDRESS = "jane.doe@example.com";
    static final String PREFIXED = Harness.prefixMasking("%s");
    static final String HASHED = PREFIXED + ", METHOD=HASH, HASHDOMAIN=HASH";

    /** One row of one field masked by a new provider, read back. */
    static Field masked(String definition, int type, int size, String value) throws ZEMAException {
        try (Harness.Service service = Harness.start(definition)) {
            RowSet rs = Harness.rows(type, size, value);
            try {
                service.tryMask(rs);
                Harness.readBack(rs);
                return rs.rows[0].fields[0];
            } finally {
                Harness.free(rs);
            }
        }
    }

    @Test
    void aNarrowFieldReadsBackLikeTheSameValueInItsWideType() throws ZEMAException {
        // A CHAR of n bytes and a WCHAR of 4n bytes hold as many characters, so both pad alike.
        int n = 64;
        List<Executable> checks = new ArrayList<>();
        for (String service : new String[] {PREFIXED, HASHED}) {
            for (int narrow = 1; narrow <= 3; narrow++) {
                int wide = narrow + 3;
                Field a = masked(String.format(service, Harness.typeName(narrow)), narrow, n, ADDRESS);
                Field b = masked(String.format(service, Harness.typeName(wide)), wide, 4 * n, ADDRESS);
                String what = String.format(service, Harness.typeName(narrow));
                checks.add(() -> assertEquals(0, a.errorCode, what));
                checks.add(() -> assertEquals(0, b.errorCode, what));
                checks.add(() -> assertNotEquals(ADDRESS, String.valueOf(b.source).stripTrailing(), what));
                checks.add(() -> assertEquals(b.source, a.source, what));
            }
        }
        assertAll(checks);
    }

    @Test
    void aNarrowDateReadsBackAged() throws ZEMAException {
        Object[][] cases = {
            // column type, Field id, buffer bytes
            {"DATETIME_SZ", 3, 64},
            {"DATETIME_VARCHAR", 2, 64},
            {"DATETIME_CHAR", 1, 10},
        };
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : cases) {
            Field f = masked(String.format("PROVIDER=AGE, COLDEF1:TYPE=%s, COLDEF1:NAME=born,"
                    + " SRCFORMAT='%%YYYY-%%MM-%%DD', YEARS=1", c[0]), (Integer) c[1], (Integer) c[2], "2024-02-29");
            checks.add(() -> assertEquals(0, f.errorCode, (String) c[0]));
            checks.add(() -> assertEquals("2025-02-28", f.source, (String) c[0]));
        }
        assertAll(checks);
    }

    @Test
    void aFieldOfAnUnsupportedIdOrSourceClassIsRefusedWithoutAStructure() {
        Object[][] cases = {
            // id, source, what the message names
            {-1, ADDRESS, "-1"},
            {0, ADDRESS, "0"},
            {7, ADDRESS, "7"},
            {28, ADDRESS, "28"},
            {6, 42, "java.lang.Integer"},
            {6, new byte[] {'a', '@', 'b'}, "[B"},
        };
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : cases) {
            Field f = new Field((Integer) c[0], 64, c[1]);
            String what = "id " + c[0] + ", " + c[1].getClass().getName();
            ZEMAException e = assertThrows(ZEMAException.class, f::toC, what);
            // The name stands alone, so that "28" is not found inside another number.
            Pattern named = Pattern.compile("(?<![\\w.\\[-])" + Pattern.quote((String) c[2]) + "(?![\\w.])");
            checks.add(() -> assertEquals(7237, e.getCode(), what));
            checks.add(() -> assertTrue(named.matcher(e.getMessage()).find(), what + ": " + e.getMessage()));
            checks.add(() -> assertEquals(0L, Harness.pointerOf(f), what));
            f.free();
        }
        assertAll(checks);
    }

    @Test
    void aMaskedValueThatDoesNotFitLeavesTheOriginal() throws ZEMAException {
        // A buffer just big enough for the address, and a prefix far longer than the address.
        String address = "a@b.org";
        String definition = "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=%s, COLNAME=E, PREFIX=" + "p".repeat(40);
        Object[][] cases = {
            {6, 4 * (address.length() + 1)},
            {3, address.length() + 1},
        };
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : cases) {
            int type = (Integer) c[0];
            String what = Harness.typeName(type);
            Field f = masked(String.format(definition, what), type, (Integer) c[1], address);
            checks.add(() -> assertEquals(1609, f.errorCode, what));
            checks.add(() -> assertEquals(address, f.source, what + ": not half-written"));
        }
        assertAll(checks);
    }

    @Test
    void hashingTakesAUserPartOf772CharactersWhateverTheirBytes() throws ZEMAException {
        // 772 characters of two UTF-8 bytes before "@example.com" are hashed, 773 refused, in every
        // text type: the limit counts characters. A refused value comes back as it went.
        String hashed = "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=%s, COLNAME=E, METHOD=HASH%s";
        Object[][] cases = {
            // user part characters, algorithm, code
            {772, "", 0},
            {773, "", 1609},
            {772, ", ALGORITHM=SHA256", 0},
            {773, ", ALGORITHM=SHA256", 1609},
        };
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : cases) {
            String address = "\u00e9".repeat((Integer) c[0]) + "@example.com";
            for (int type = 1; type <= 6; type++) {
                String what = Harness.typeName(type) + c[1] + ", " + c[0];
                int size = type <= 3 ? 2048 : 4 * 2048;
                Field f = masked(String.format(hashed, Harness.typeName(type), c[1]), type, size, address);
                int code = (Integer) c[2];
                String back = String.valueOf(f.source).stripTrailing();
                checks.add(() -> assertEquals(code, f.errorCode, what));
                if (code == 0) {
                    checks.add(() -> assertTrue(back.matches("[a-y]+[0-9]+@example\\.com"), what + ": " + back));
                } else {
                    checks.add(() -> assertEquals(address, back, what));
                }
            }
        }
        assertAll(checks);
    }
}
