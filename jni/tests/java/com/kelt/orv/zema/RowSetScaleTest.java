package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** Row sets of the sizes users serve, and results that must never look masked when they are not. */
class RowSetScaleTest {
    static final String HASHED = "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=E, METHOD=HASH";
    static final int DISTINCT = 1000;

    static String address(int i) {
        return "user" + i + ".name@host" + (i % 7) + ".example.com";
    }

    /** What the service makes of each address alone in a set of one row. */
    static String[] maskedAlone(Harness.Service service, int count) throws ZEMAException {
        String[] masked = new String[count];
        for (int i = 0; i < count; i++) {
            RowSet rs = Harness.rows(6, 256, address(i));
            try {
                service.mask(rs);
                Harness.readBack(rs);
                masked[i] = (String) rs.rows[0].fields[0].source;
            } finally {
                Harness.free(rs);
            }
        }
        return masked;
    }

    @Test
    void rowSetsOfAnySizeAreMaskedWholeAsEachRowAlone() throws ZEMAException {
        try (Harness.Service service = Harness.start(HASHED)) {
            String[] alone = maskedAlone(service, DISTINCT);
            for (int size : new int[] {1, 33, 1000, 100_000}) {
                Object[] values = new Object[size];
                for (int i = 0; i < size; i++) {
                    values[i] = address(i % DISTINCT);
                }
                RowSet rs = Harness.rows(6, 256, values);
                try {
                    // Twice: the second call serves the same objects again after new values.
                    for (int round = 0; round < 2; round++) {
                        if (round == 1) {
                            for (int i = 0; i < size; i++) {
                                Field f = rs.rows[i].fields[0];
                                f.source = values[i];
                                f.toC();
                            }
                        }
                        service.mask(rs);
                        Harness.readBack(rs);
                        for (int i = 0; i < size; i++) {
                            Field f = rs.rows[i].fields[0];
                            if (f.errorCode != 0 || !alone[i % DISTINCT].equals(f.source)) {
                                assertEquals(alone[i % DISTINCT] + " 0", f.source + " " + f.errorCode,
                                        "row " + i + " of " + size + ", round " + round);
                            }
                        }
                    }
                } finally {
                    Harness.free(rs);
                }
            }
        }
    }

    /**
     * A set in which every value fails, past row 32,767: each field gets its own code and the text of its
     * own failure, as it would alone.
     */
    @Test
    void aSetWhereEveryValueFailsGivesEachFieldItsOwnText() throws ZEMAException {
        Object[] kinds = {null, "nobody", "a@b@c", "bad\uD800@example.com"};
        try (Harness.Service service = Harness.start(Harness.prefixMasking("WVARCHAR_SZ"))) {
            String[] alone = new String[kinds.length];
            RowSet few = Harness.rows(6, 256, kinds);
            try {
                service.tryMask(few);
                Harness.readBack(few);
                for (int k = 0; k < kinds.length; k++) {
                    Field f = few.rows[k].fields[0];
                    alone[k] = f.errorCode + " " + f.errorMessage;
                    assertNotEquals(0, f.errorCode, "kind " + k);
                    assertNotNull(f.errorMessage, "kind " + k);
                }
            } finally {
                Harness.free(few);
            }
            int size = 40_000;
            Object[] values = new Object[size];
            for (int i = 0; i < size; i++) {
                values[i] = kinds[i % kinds.length];
            }
            RowSet rs = Harness.rows(6, 256, values);
            try {
                ZEMAException e = service.tryMask(rs);
                assertEquals(Harness.isMod(), e == null);
                Harness.readBack(rs);
                for (int i = 0; i < size; i++) {
                    Field f = rs.rows[i].fields[0];
                    String got = f.errorCode + " " + f.errorMessage;
                    if (!alone[i % kinds.length].equals(got)) {
                        assertEquals(alone[i % kinds.length], got, "row " + i);
                    }
                }
            } finally {
                Harness.free(rs);
            }
        }
    }

    @Test
    void aMaskedValueThatFillsItsTerminatedBufferComesBackWhole() throws ZEMAException {
        String prefix = "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=%s, COLNAME=E, PREFIX=user";
        String aged = "PROVIDER=AGE, COLDEF1:TYPE=%s, COLDEF1:NAME=born, SRCFORMAT='%%DD.%%MM.%%YY',"
                + " DSTFORMAT='%%DD.%%MM.%%YYYY', DAYS=1";
        Object[][] cases = {
            // definition, column type, Field id, buffer bytes, value, what comes back: the whole
            // masked value, or, where the wide converter wants room for its terminator, the value
            // as it was with 1609
            {prefix, "VARCHAR_SZ", 3, 9, "a@b.c", "user1@b.c 0"},
            {prefix, "VARCHAR_SZ", 3, 10, "a@b.c", "user1@b.c 0"},
            {prefix, "WVARCHAR_SZ", 6, 36, "a@b.c", "a@b.c 1609"},
            {prefix, "WVARCHAR_SZ", 6, 40, "a@b.c", "user1@b.c 0"},
            {aged, "DATETIME_SZ", 3, 10, "28.02.80", "29.02.1980 0"},
            {aged, "DATETIME_WSZ", 6, 40, "28.02.80", "28.02.80 1609"},
            {aged, "DATETIME_WSZ", 6, 44, "28.02.80", "29.02.1980 0"},
        };
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : cases) {
            Field f = FieldTypesTest.masked(String.format((String) c[0], c[1]), (Integer) c[2], (Integer) c[3], (String) c[4]);
            String what = c[1] + " in " + c[3] + " bytes";
            checks.add(() -> assertEquals(c[5], f.source + " " + f.errorCode, what));
        }
        assertAll(checks);
    }

    @Test
    void wideBuffersThatEndInsideACharacterUseTheWholeCharacters() throws ZEMAException {
        String definition = "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=%s, COLNAME=E, PREFIX=user";
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : new Object[][] {{"WCHAR", 4}, {"WVARCHAR_SZ", 6}, {"WVARCHAR", 5}}) {
            // Ten whole characters at most, enough for the nine of the masked value and a terminator.
            for (int size = 41; size <= 45; size++) {
                Field f = FieldTypesTest.masked(String.format(definition, c[0]), (Integer) c[1], size, "a@b.c");
                String what = c[0] + " of " + size + " bytes";
                checks.add(() -> assertEquals(0, f.errorCode, what + ": " + f.errorMessage));
                checks.add(() -> assertEquals("user1@b.c", String.valueOf(f.source).stripTrailing(), what));
            }
        }
        assertAll(checks);
    }

    @Test
    void rowsLeftByTheErrorLimitComeBackFailed() throws ZEMAException {
        String definition = "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=E, PREFIX=user, ERRORLIMIT=2";
        try (Harness.Service service = Harness.start(definition)) {
            RowSet rs = Harness.rows(6, 256, null, "a@example.com", "no-at-sign", "b@example.com", "c@example.com");
            try {
                ZEMAException e = service.tryMask(rs);
                Harness.readBack(rs);
                if (Harness.isMod()) {
                    assertTrue(rs.rowSetHasInfo);
                } else {
                    assertNotNull(e);
                    assertEquals(-2, e.getCode());
                }
                assertEquals("user1@example.com", rs.rows[1].fields[0].source);
                assertNotEquals(0, rs.rows[2].fields[0].errorCode);
                for (int i = 3; i < 5; i++) {
                    Field f = rs.rows[i].fields[0];
                    assertEquals(7230, f.errorCode, "row " + i);
                    assertTrue(rs.rows[i].hasError, "row " + i);
                    assertNotNull(f.errorMessage, "row " + i);
                    assertTrue(f.errorMessage.contains("Failed to mask the value"), f.errorMessage);
                }
            } finally {
                Harness.free(rs);
            }
        }
    }

    @Test
    void aCorrectedValueLosesItsOwnEarlierRefusal() throws ZEMAException {
        // The second column is not masked: only toC sets its code.
        String definition = "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ,"
                + " COLDEF2:NAME=N, COLDEF2:TYPE=WVARCHAR_SZ, COLNAME=E, PREFIX=user";
        List<Executable> checks = new ArrayList<>();
        for (Object[] c : new Object[][] {{"bad\uD800", 7242}, {"x".repeat(40), 7240}}) {
            try (Harness.Service service = Harness.start(definition)) {
                Field mail = Harness.field(6, 256, "a@example.com");
                Field other = Harness.field(6, 64, c[0]);
                RowSet rs = new RowSet(Harness.row(mail, other));
                rs.toC();
                try {
                    service.tryMask(rs);
                    Harness.readBack(rs);
                    int refused = other.errorCode;
                    other.source = "fine";
                    other.toC();
                    mail.source = "b@example.com";
                    mail.toC();
                    ZEMAException e = service.tryMask(rs);
                    Harness.readBack(rs);
                    checks.add(() -> assertEquals(c[1], refused));
                    checks.add(() -> assertEquals(0, other.errorCode, c[1] + " after correction"));
                    checks.add(() -> assertEquals("fine", other.source));
                    checks.add(() -> assertFalse(rs.rows[0].hasError));
                    checks.add(() -> assertEquals(null, e));
                } finally {
                    Harness.free(rs);
                }
            }
        }
        assertAll(checks);
    }

    /**
     * A row's field count is 16-bit: a row of 32,767 fields is served, and the 32,768th is refused with -1,
     * by Row.toC and by a service call whose row grew after its toC, without masking anything (the prefix's
     * number does not move on).
     */
    @Test
    void aRowOf32767FieldsIsServedAndOneFieldMoreIsRefused() throws ZEMAException {
        try (Harness.Service service = Harness.start(Harness.prefixMasking("VARCHAR_SZ"))) {
            Field[] fields = new Field[32_768];
            for (int i = 0; i < fields.length; i++) {
                fields[i] = Harness.field(3, 32, i == 0 ? "a@example.com" : "v" + i);
            }
            Field[] widest = Arrays.copyOf(fields, 32_767);
            Row row = new Row(widest);
            RowSet rs = new RowSet(row);
            try {
                row.toC();
                rs.toC();
                service.mask(rs);
                fields[0].toJava();
                fields[32_766].toJava();
                assertEquals("ab1@example.com", fields[0].source);
                assertEquals("v32766", fields[32_766].source);
                assertEquals(0, fields[32_766].errorCode);

                row.fields = fields;
                ZEMAException e = assertThrows(ZEMAException.class, row::toC);
                assertEquals(-1, e.getCode());
                assertTrue(e.getMessage().contains("too many elements (32768)"), e.getMessage());
                assertSame(fields, row.fields);
                assertFalse(row.hasError);

                fields[0].source = "b@example.com";
                fields[0].toC();
                e = assertThrows(ZEMAException.class, () -> service.mask(rs));
                assertEquals(-1, e.getCode());
                assertTrue(e.getMessage().contains("too many elements (32768)"), e.getMessage());
                fields[0].toJava();
                row.toJava();
                assertEquals("b@example.com", fields[0].source);
                assertEquals(0, fields[0].errorCode);
                assertFalse(row.hasError);
                assertFalse(rs.rowSetHasInfo);

                row.fields = widest;
                service.mask(rs);
                fields[0].toJava();
                assertEquals("ab2@example.com", fields[0].source, "the refused call masked nothing");
            } finally {
                rs.free();
                row.free();
                for (Field f : fields) {
                    f.free();
                }
            }
        }
    }

    @Test
    void anEmptyFixedValueInAnEmptyBufferIsEmpty() throws ZEMAException {
        for (int type : new int[] {1, 4}) {
            Field f = Harness.field(type, 0, "");
            try {
                f.toJava();
                assertEquals("", f.source);
            } finally {
                f.free();
            }
        }
    }
}
