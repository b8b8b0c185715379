package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.ArrayList;
import java.util.List;
import java.util.function.LongSupplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * Java objects that share, lose or never had their native structure: the native lists are linked
 * through the structures themselves, so a shared or freed one would cut, loop or dangle a chain.
 */
class SharedObjectsTest {
    static final int WVARCHAR_SZ = MaskingTest.WVARCHAR_SZ;
    static final String PREFIXED = Harness.prefixMasking("WVARCHAR_SZ");

    /** What a case made, freed together at its end whatever the case did to it. */
    private static final class Made {
        final List<Field> fields = new ArrayList<>();
        final List<Row> rows = new ArrayList<>();
        final List<RowSet> sets = new ArrayList<>();

        Field field(String value) throws ZEMAException {
            Field f = Harness.field(WVARCHAR_SZ, 256, value);
            fields.add(f);
            return f;
        }

        Row row(Field... fs) throws ZEMAException {
            Row r = Harness.row(fs);
            rows.add(r);
            return r;
        }

        RowSet set(Row... rs) throws ZEMAException {
            RowSet s = new RowSet(rs);
            sets.add(s);
            s.toC();
            return s;
        }

        void free() {
            sets.forEach(RowSet::free);
            rows.forEach(Row::free);
            fields.forEach(Field::free);
        }
    }

    private static void refusal(ZEMAException e, String what, String fragment) {
        assertEquals(-1, e.getCode(), what);
        assertTrue(e.getMessage().contains(fragment), what + ": " + e.getMessage());
    }

    @Test
    void anObjectTwiceInOneListIsRefusedAtToC() throws ZEMAException {
        Made made = new Made();
        Row row = made.row(made.field("ann@example.com"));
        Field field = made.field("bob@example.com");
        RowSet twoRows = new RowSet(row, row);
        Row twoFields = new Row(field, field);
        record ToC(String what, Executable toC, LongSupplier pointer) {
        }
        ToC[] cases = {
            new ToC("one row twice in a row set", twoRows::toC, () -> Harness.pointerOf(twoRows)),
            new ToC("one field twice in a row", twoFields::toC, () -> Harness.pointerOf(twoFields)),
        };
        try {
            for (ToC c : cases) {
                refusal(assertThrows(ZEMAException.class, c.toC(), c.what()), c.what(),
                        "element 1 is the same object as element 0");
                assertEquals(0L, c.pointer().getAsLong(), c.what() + ": no structure was made");
            }
        } finally {
            twoRows.free();
            twoFields.free();
            made.free();
        }
    }

    private interface Arrange {
        /** A row set to be refused; `originals` gets each field that can still be read back, with its value. */
        RowSet arrange(Made made, List<Object[]> originals) throws ZEMAException;
    }

    @Test
    void aSetThatWouldReachAFieldTwiceOrAGoneStructureMasksNothing() throws ZEMAException {
        Object[][] cases = {
            {"a field in two rows", "field 0 of row 1 is the same object as field 0 of row 0", (Arrange) (m, o) -> {
                Field a = m.field("ann@example.com");
                o.add(new Object[] {a, "ann@example.com"});
                return m.set(m.row(a), m.row(a));
            }},
            {"rows changed to hold one row twice", "element 1 is the same object as element 0", (Arrange) (m, o) -> {
                Field a = m.field("ann@example.com");
                Field b = m.field("bob@example.com");
                Row r = m.row(a);
                RowSet s = m.set(r, m.row(b));
                s.rows = new Row[] {r, r};
                o.add(new Object[] {a, "ann@example.com"});
                o.add(new Object[] {b, "bob@example.com"});
                return s;
            }},
            {"a row freed after the set's toC", "has no native structure", (Arrange) (m, o) -> {
                Field a = m.field("ann@example.com");
                Field b = m.field("bob@example.com");
                Row gone = m.row(b);
                RowSet s = m.set(m.row(a), gone);
                gone.free();
                o.add(new Object[] {a, "ann@example.com"});
                o.add(new Object[] {b, "bob@example.com"});
                return s;
            }},
            {"a field freed after the set's toC", "has no native structure", (Arrange) (m, o) -> {
                Field a = m.field("ann@example.com");
                Field gone = m.field("bob@example.com");
                RowSet s = m.set(m.row(a), m.row(gone));
                gone.free();
                o.add(new Object[] {a, "ann@example.com"});
                return s;
            }},
            {"a row that was never converted", "has no native structure", (Arrange) (m, o) -> {
                Field a = m.field("ann@example.com");
                Field b = m.field("bob@example.com");
                Row r = m.row(a);
                RowSet s = m.set(r);
                s.rows = new Row[] {r, new Row(b)};
                o.add(new Object[] {a, "ann@example.com"});
                o.add(new Object[] {b, "bob@example.com"});
                return s;
            }},
        };
        for (Object[] c : cases) {
            String what = (String) c[0];
            Made made = new Made();
            try (Harness.Service service = Harness.start(PREFIXED)) {
                List<Object[]> originals = new ArrayList<>();
                RowSet rs = ((Arrange) c[2]).arrange(made, originals);
                refusal(assertThrows(ZEMAException.class, () -> service.mask(rs), what), what, (String) c[1]);
                for (Object[] o : originals) {
                    Field f = (Field) o[0];
                    f.toJava();
                    assertEquals(o[1], f.source, what + ": the value is not masked");
                }
                // The provider never ran: its first address still has sequence number 1.
                RowSet good = made.set(made.row(made.field("cy@example.com")));
                service.mask(good);
                good.rows[0].fields[0].toJava();
                assertEquals("ab1@example.com", good.rows[0].fields[0].source, what);
            } finally {
                made.free();
            }
        }
    }

    @Test
    void aDefinitionListElementFreedSinceToCIsRefusedAtProviderStart() throws ZEMAException {
        String[] lists = {"initializationOperands", "fieldDefinitions"};
        for (String list : lists) {
            ServiceDefinition sd = Harness.parse(PREFIXED);
            try {
                InitializationOperand op = sd.initializationOperands.get(0);
                FieldDefinition fd = sd.fieldDefinitions.get(0);
                if (list.equals("initializationOperands")) {
                    op.free();
                } else {
                    fd.free();
                }
                ZEMAException e = assertThrows(ZEMAException.class,
                        () -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0), list);
                refusal(e, list, "has no native structure");
            } finally {
                Harness.free(sd);
            }
        }
    }

    @Test
    void theNodesOfAParsedDefinitionAreHandedOutOnceAndNeverReadAfterTheirFree() throws ZEMAException {
        // Parsed, wrapped, then the first operand and field definition freed: a second toJava must not
        // follow the parsed chain through them, nor give any node a second owner.
        ServiceDefinition sd = new ServiceDefinition();
        Harness.ZEMA.parseZEMASyntaxString(PREFIXED, sd);
        sd.toJava();
        int operands = sd.initializationOperands.size();
        int fields = sd.fieldDefinitions.size();
        sd.initializationOperands.get(0).free();
        sd.fieldDefinitions.get(0).free();
        sd.toJava();
        assertEquals(operands, sd.initializationOperands.size(), "no operand handed out twice");
        assertEquals(fields, sd.fieldDefinitions.size(), "no field definition handed out twice");

        // With their objects gone from the lists as well, the framework is given none of them: the
        // definition now lacks the column to mask, which the framework refuses.
        sd.initializationOperands.remove(0);
        sd.fieldDefinitions.remove(0);
        ZEMAException e = assertThrows(ZEMAException.class,
                () -> new NativeProvider().initializeProvider0("EML", sd, (byte) 0));
        assertTrue(e.getCode() > 0, "the framework's own refusal: " + e.getCode() + " " + e.getMessage());
        Harness.free(sd);
    }

    @Test
    @SuppressWarnings({"rawtypes", "unchecked"})
    void aListElementOfAnotherClassIsRefusedAndNamed() throws ZEMAException {
        String[] lists = {"initializationOperands", "fieldDefinitions"};
        for (String list : lists) {
            ServiceDefinition sd = Harness.parse(PREFIXED);
            ArrayList raw = list.equals("initializationOperands") ? sd.initializationOperands : sd.fieldDefinitions;
            try {
                raw.add("not an element");
                refusal(assertThrows(ZEMAException.class, sd::toC, list), list, "java.lang.String");
                // Refused before anything was linked: without the stranger the definition starts a provider.
                raw.remove(raw.size() - 1);
                sd.toC();
                NativeProvider provider = new NativeProvider();
                provider.terminateProvider0(provider.initializeProvider0("EML", sd, (byte) 0));
            } finally {
                Harness.free(sd);
            }
        }
    }

    @Test
    void rowsSharedByTwoSetsAreMaskedWithWhicheverSetIsServiced() throws ZEMAException {
        Made made = new Made();
        try (Harness.Service service = Harness.start(PREFIXED)) {
            Field a = made.field("ann@example.com");
            Field b = made.field("bob@example.com");
            Row r1 = made.row(a);
            Row r2 = made.row(b);
            RowSet both = made.set(r1, r2);
            RowSet first = made.set(r1);

            service.mask(both);
            a.toJava();
            b.toJava();
            assertAll(() -> assertEquals("ab1@example.com", a.source),
                    () -> assertEquals("ab2@example.com", b.source, "the later set's toC did not cut the row off"));

            a.source = "cy@example.org";
            a.toC();
            service.mask(first);
            a.toJava();
            b.toJava();
            assertAll(() -> assertEquals("ab3@example.org", a.source),
                    () -> assertEquals("ab2@example.com", b.source, "the second set holds only its own row"));
        } finally {
            made.free();
        }
    }

    @Test
    void aRowConvertedWithPartOfAnotherRowsFieldsLeavesThatRowWhole() throws ZEMAException {
        // The address is built from the name column, so the name field has to be reached from the row.
        Made made = new Made();
        try (Harness.Service service = Harness.start("PROVIDER=EML, COLDEF1:TYPE=WVARCHAR_SZ, COLDEF1:NAME=MAIL,"
                + " COLDEF2:TYPE=WVARCHAR_SZ, COLDEF2:NAME=LAST, NAMECOLS=(LAST)")) {
            Field mail = made.field("x@corp.example");
            Field name = made.field("Lee");
            Row whole = made.row(mail, name);
            made.row(mail);
            RowSet rs = made.set(whole);
            ZEMAException raised = service.tryMask(rs);
            mail.toJava();
            name.toJava();
            whole.toJava();
            assertAll(() -> assertNull(raised),
                    () -> assertEquals("Lee1@corp.example", mail.source),
                    () -> assertEquals(0, mail.errorCode),
                    () -> assertEquals("Lee", name.source),
                    () -> assertFalse(whole.hasError));
        } finally {
            made.free();
        }
    }
}
