package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import org.junit.jupiter.api.Test;

/** From Java through the real libraries: parse, initialise a provider, mask rows, read them back. */
class MaskingTest {
    static final int WVARCHAR_SZ = 6;
    static final String AGE_BY_ONE_YEAR =
            "PROVIDER=AGE, COLDEF1:TYPE=DATETIME_WSZ, COLDEF1:NAME=born, SRCFORMAT='%YYYY-%MM-%DD', YEARS=1";

    @Test
    void agesDatesOfARowSet() throws ZEMAException {
        ServiceDefinition sd = Harness.parse(AGE_BY_ONE_YEAR);
        assertEquals("AGE", sd.serviceId);
        NativeProvider provider = new NativeProvider();
        int token = provider.initializeProvider0(sd.serviceId, sd, (byte) 0);
        assertNotEquals(0, token);
        RowSet rs = Harness.rows(WVARCHAR_SZ, 64, "2024-02-29", "1999-12-31");
        provider.serviceProvider0(token, sd, rs);
        Harness.readBack(rs);
        assertEquals("2025-02-28", rs.rows[0].fields[0].source);
        assertEquals("2000-12-31", rs.rows[1].fields[0].source);
        assertEquals(0, rs.rows[0].fields[0].errorCode);
        assertFalse(rs.rows[0].hasError);

        // The same row set serviced again after new values: every row is masked again.
        rs.rows[0].fields[0].source = "2001-01-01";
        rs.rows[0].fields[0].toC();
        provider.serviceProvider0(token, sd, rs);
        Harness.readBack(rs);
        assertEquals("2002-01-01", rs.rows[0].fields[0].source);

        provider.terminateProvider0(token);
        Harness.free(rs);
        Harness.free(sd);
    }

    @Test
    void masksEmailAddressesFromTheNamesOfTheirRow() throws ZEMAException {
        ServiceDefinition sd = Harness.parse("PROVIDER=EML, COLDEF1:TYPE=WVARCHAR_SZ, COLDEF1:NAME=MAIL,"
                + " COLDEF2:TYPE=WVARCHAR_SZ, COLDEF2:NAME=FIRST, COLDEF3:TYPE=WVARCHAR_SZ, COLDEF3:NAME=LAST,"
                + " NAMECOLS=(2,LAST), SEPARATOR=DOT");
        assertEquals("EML", sd.serviceId);
        assertEquals(3, sd.fieldDefinitions.size());
        assertEquals("FIRST", sd.fieldDefinitions.get(1).columnName);
        NativeProvider provider = new NativeProvider();
        int token = provider.initializeProvider0(sd.serviceId, sd, (byte) 0);
        Field[] fields = {new Field(WVARCHAR_SZ, 256, "x@corp.example"), new Field(WVARCHAR_SZ, 64, "Ann"),
            new Field(WVARCHAR_SZ, 64, "Lee")};
        for (Field f : fields) {
            f.toC();
        }
        Row row = new Row(fields);
        row.toC();
        RowSet rs = new RowSet(row);
        rs.toC();
        provider.serviceProvider0(token, sd, rs);
        Harness.readBack(rs);
        assertEquals("Ann.Lee@corp.example", fields[0].source);
        assertEquals("Ann", fields[1].source);
        provider.terminateProvider0(token);
        Harness.free(rs);
        Harness.free(sd);
    }

    @Test
    void aSecondParseReplacesTheDefinitionAndItsServiceId() throws ZEMAException {
        ServiceDefinition sd = new ServiceDefinition();
        Harness.ZEMA.parseZEMASyntaxString(AGE_BY_ONE_YEAR, sd);
        ZEMAException e = assertThrows(ZEMAException.class,
                () -> Harness.ZEMA.parseZEMASyntaxString("PROVIDER=AGE, NOSUCHKEY=1", sd));
        assertEquals(7097, e.getCode());
        assertEquals("AGE", sd.serviceId, "a failed parse leaves the definition as it was");
        sd.toJava();
        int operands = sd.initializationOperands.size();
        assertTrue(operands > 0);
        sd.toJava();
        assertEquals(operands, sd.initializationOperands.size(), "no operand gets a second owner");
        Harness.free(sd);
    }

    @Test
    void aBadDefinitionRaisesTheParserCode() {
        ServiceDefinition sd = new ServiceDefinition();
        ZEMAException e = assertThrows(ZEMAException.class,
                () -> Harness.ZEMA.parseZEMASyntaxString("PROVIDER=AGE, YEARS=1, BOGUS=2", sd));
        assertEquals(7097, e.getCode());
        if (Harness.isMod()) {
            assertEquals("parseZEMASyntaxString ZEMAParseParameters failed", e.getMessage());
        } else {
            assertTrue(e.getMessage().startsWith("ZEMA Parser:\n"), e.getMessage());
            assertTrue(e.getMessage().contains("Unknown keyword BOGUS\n"), e.getMessage());
        }
        assertNull(sd.serviceId);
    }

    @Test
    void anEmptyDefinitionRaisesMinusOne() {
        for (String definition : new String[] {"", null}) {
            ZEMAException e = assertThrows(ZEMAException.class,
                    () -> Harness.ZEMA.parseZEMASyntaxString(definition, new ServiceDefinition()));
            assertEquals(-1, e.getCode());
            assertEquals("parseZEMASyntaxString ZEMAParseParameters failed", e.getMessage());
        }
    }

    @Test
    void aServiceIdThatNamesNoProviderIsRefused() throws ZEMAException {
        ServiceDefinition sd = Harness.parse(AGE_BY_ONE_YEAR);
        NativeProvider provider = new NativeProvider();
        String[] ids = {"../evil", "x".repeat(300), ""};
        for (String id : ids) {
            ZEMAException e = assertThrows(ZEMAException.class, () -> provider.initializeProvider0(id, sd, (byte) 0));
            assertEquals(7, e.getCode());
        }
        Harness.free(sd);
    }

    @Test
    void rowSetChecksRaiseMinusOne() throws ZEMAException {
        ServiceDefinition sd = Harness.parse(AGE_BY_ONE_YEAR);
        NativeProvider provider = new NativeProvider();
        int token = provider.initializeProvider0("AGE", sd, (byte) 0);
        ZEMAException e = assertThrows(ZEMAException.class, () -> provider.serviceProvider0(token, sd, new RowSet()));
        assertEquals(-1, e.getCode());
        assertEquals("pMkRowSetDef is NULL", e.getMessage());
        RowSet empty = new RowSet(new Row[0]);
        empty.toC();
        e = assertThrows(ZEMAException.class, () -> provider.serviceProvider0(token, sd, empty));
        assertEquals("pMkRowDefine is NULL", e.getMessage());
        empty.free();
        provider.terminateProvider0(token);
        e = assertThrows(ZEMAException.class, () -> provider.terminateProvider0(token));
        assertEquals("Provider_Term failed", e.getMessage());
        Harness.free(sd);
    }

    @Test
    void aRowWhoseFieldHasNoStructureIsRefused() throws ZEMAException {
        Row row = new Row(new Field(WVARCHAR_SZ, 16, "x"));
        ZEMAException e = assertThrows(ZEMAException.class, row::toC);
        assertEquals(-1, e.getCode());
        row.free();
    }

    @Test
    void fieldsComeBackByType() throws ZEMAException {
        Field fixed = new Field(4, 40, "ab");
        Field fixedNarrow = new Field(1, 10, "ab");
        Field terminated = new Field(WVARCHAR_SZ, 40, "ab");
        Field narrow = new Field(3, 3, "ab");
        Field tooLong = new Field(3, 3, "abc");  // no room for the terminator
        Field tiny = new Field(WVARCHAR_SZ, 2, "ab");
        Field supplementary = new Field(WVARCHAR_SZ, 16, "a\uD83D\uDE00b");
        Field absent = new Field(WVARCHAR_SZ, 16, null);
        Field[] all = {fixed, fixedNarrow, terminated, narrow, tooLong, tiny, supplementary, absent};
        for (Field f : all) {
            f.toC();
            f.source = "changed";
            f.toJava();
        }
        // Fixed-length values are padded with blanks, as such columns are.
        assertEquals("ab        ", fixed.source);
        assertEquals("ab        ", fixedNarrow.source);
        assertEquals("ab", terminated.source);
        assertEquals("ab", narrow.source);
        // A value that does not fit is kept out of the service whole, never cut.
        assertEquals("changed", tooLong.source);
        assertEquals(7240, tooLong.errorCode);
        assertEquals("changed", tiny.source);
        assertEquals(7240, tiny.errorCode);
        assertEquals("a\uD83D\uDE00b", supplementary.source);
        assertNull(absent.source);
        for (Field f : all) {
            f.free();
            assertEquals(0, Harness.pointerOf(f));
            f.free();
        }
    }

    @Test
    void aSmallerSourceSizeKeepsTheLargerBuffer() throws ZEMAException {
        Field f = new Field(WVARCHAR_SZ, 40, "abcdefgh");
        f.toC();
        f.sourceSize = 8;
        f.source = "xyz";
        f.toC();
        f.toJava();
        assertEquals("xyz", f.source, "the buffer kept its 40 bytes, so the whole text fits");
        f.free();
    }

    @Test
    void operandsRoundTrip() throws ZEMAException {
        InitializationOperand op = new InitializationOperand();
        op.parameterId = 6756;
        op.iValue = 42;
        op.toC();
        op.parameterName = "\uD83D\uDE00 name";
        op.sValue = "ab";
        op.toC();
        op.parameterId = 0;
        op.parameterName = "other";
        op.sValue = "zz";
        op.toJava();
        assertEquals(6756, op.parameterId);
        assertEquals("ab", op.sValue);
        assertEquals("\uD83D\uDE00 name", op.parameterName);
        op.sValue = null;
        op.iValue = -7;
        op.toC();
        op.iValue = 0;
        op.toJava();
        assertEquals(-7, op.iValue);
        op.free();
        op.free();
    }
}
