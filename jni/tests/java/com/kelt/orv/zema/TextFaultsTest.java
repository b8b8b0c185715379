package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * Java strings that native text cannot carry: an unpaired surrogate, or a U+0000 that would end a
 * native text early. Converted anyway, they would reach the parser or a provider cut short or changed.
 */
class TextFaultsTest {
    static final String[] BAD_VALUES = {"ja\uD800ne@example.com", "\uDC00x@example.com", "ja\u0000ne@example.com"};

    @BeforeAll
    static void load() {
        Harness.isMod();  // the natives of the operand test are those of the library Harness loads
    }

    private static String definitionWith(String prefix) {
        return "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=E, PREFIX=" + prefix
                + ", METHOD=HASH, HASHDOMAIN=HASH";
    }

    /** Java's escapes of a text, so that a failure message shows what was handed in. */
    private static String escaped(String s) {
        StringBuilder b = new StringBuilder();
        for (char c : s.toCharArray()) {
            b.append(c >= 0x20 && c < 0x7F ? String.valueOf(c) : String.format("\\u%04X", (int) c));
        }
        return b.toString();
    }

    @Test
    void aDefinitionWithTextNativeTextCannotCarryIsASyntaxErrorAtItsCharacter() {
        String[] prefixes = {"ab\uDC00cd", "ab\uD800cd", "ab\u0000cd", "\uD83D\uDE00ab\uDC00cd"};
        List<Executable> checks = new ArrayList<>();
        for (String prefix : prefixes) {
            String definition = definitionWith(prefix);
            int bad = definition.indexOf(prefix) + prefix.indexOf("ab") + 2;
            int position = definition.codePointCount(0, bad) + 1;
            String what = escaped(prefix);
            checks.add(() -> {
                ServiceDefinition sd = new ServiceDefinition();
                ZEMAException e = assertThrows(ZEMAException.class,
                        () -> Harness.ZEMA.parseZEMASyntaxString(definition, sd), what);
                assertEquals(7095, e.getCode(), what + ": " + e.getMessage());
                if (Harness.isMod()) {
                    assertEquals("parseZEMASyntaxString ZEMAParseParameters failed", e.getMessage(), what);
                } else {
                    assertTrue(Pattern.compile("\\bposition " + position + "\\b").matcher(e.getMessage()).find(),
                            what + ": position " + position + " in " + e.getMessage());
                }
                assertNull(sd.serviceId, what);
            });
        }
        assertAll(checks);
    }

    private static final String GOOD = "good@example.com";
    private static final String PADDED = "pad@example.com\u0000\u0000";

    /** The rows of one column type: good addresses around the values it must refuse. */
    private static String[] valuesFor(int type) {
        List<String> values = new ArrayList<>();
        values.add(GOOD);
        values.addAll(List.of(BAD_VALUES));
        if (type == 1 || type == 4) {
            values.add(PADDED);  // the zeros a fixed-length value pads with are not text
        }
        values.add(GOOD);
        return values.toArray(new String[0]);
    }

    private static boolean refused(String value) {
        return List.of(BAD_VALUES).contains(value);
    }

    private interface FieldCheck {
        void check(int type, RowSet rs, ZEMAException raised);
    }

    /** Each column type masks a set of its values; the check sees the set read back. */
    private static void maskEachType(FieldCheck check) throws ZEMAException {
        for (int type = 1; type <= 6; type++) {
            String[] values = valuesFor(type);
            try (Harness.Service service = Harness.start(Harness.prefixMasking(Harness.typeName(type)))) {
                RowSet rs = Harness.rows(type, type >= 4 ? 256 : 64, (Object[]) values);
                try {
                    ZEMAException raised = service.tryMask(rs);
                    Harness.readBack(rs);
                    check.check(type, rs, raised);
                } finally {
                    Harness.free(rs);
                }
            }
        }
    }

    @Test
    void aFieldValueNativeTextCannotCarryFailsItsFieldUnmaskedAndOnlyIt() throws ZEMAException {
        List<Executable> checks = new ArrayList<>();
        maskEachType((type, rs, raised) -> {
            String[] values = valuesFor(type);
            for (int i = 0; i < values.length; i++) {
                String what = Harness.typeName(type) + " " + escaped(values[i]);
                String value = values[i];
                Field f = rs.rows[i].fields[0];
                boolean hasError = rs.rows[i].hasError;
                if (refused(value)) {
                    checks.add(() -> assertEquals(7242, f.errorCode, what));
                    checks.add(() -> assertSame(value, f.source, what + ": the caller's string stays"));
                    checks.add(() -> assertTrue(hasError, what));
                } else {
                    String masked = String.valueOf(f.source).stripTrailing();
                    checks.add(() -> assertEquals(0, f.errorCode, what));
                    checks.add(() -> assertTrue(masked.matches("ab\\d+@example\\.com"), what + " masked as " + masked));
                    checks.add(() -> assertFalse(hasError, what));
                }
            }
            if (Harness.isMod()) {
                checks.add(() -> assertNull(raised, Harness.typeName(type)));
                checks.add(() -> assertTrue(rs.rowSetHasInfo, Harness.typeName(type)));
            } else {
                checks.add(() -> assertEquals(-2, raised == null ? 0 : raised.getCode(), Harness.typeName(type)));
            }
        });
        assertAll(checks);
    }

    @Test
    @Tag("jnimod")
    void jnimodTextsARefusedValueWithTheConversionMessage() throws ZEMAException {
        List<Executable> checks = new ArrayList<>();
        maskEachType((type, rs, raised) -> {
            String[] values = valuesFor(type);
            for (int i = 0; i < values.length; i++) {
                String what = Harness.typeName(type) + " " + escaped(values[i]);
                String message = rs.rows[i].fields[0].errorMessage;
                if (refused(values[i])) {
                    checks.add(() -> assertEquals("KYVMK3157E: Failed to convert the source value.", message, what));
                } else {
                    checks.add(() -> assertNull(message, what));
                }
            }
        });
        assertAll(checks);
    }

    @Test
    void anOperandOrColumnNameNativeTextCannotCarryIsRefusedAndKeepsItsValue() throws ZEMAException {
        // An sValue may be a password: the cases are named by their fault, never by their text.
        String[][] texts = {
            {"an unpaired high surrogate", "hunter\uD800xyzzy"},
            {"an unpaired low surrogate", "hunter\uDC00xyzzy"},
            {"a U+0000", "hunter\u0000xyzzy"},
        };
        List<Executable> checks = new ArrayList<>();
        for (String[] fault : texts) {
            String text = fault[1];
            for (String member : new String[] {"parameterName", "sValue", "columnName"}) {
                String what = member + " with " + fault[0];
                InitializationOperand op = new InitializationOperand();
                op.parameterId = 6756;
                op.parameterName = "NAME";
                op.sValue = "value";
                op.toC();
                FieldDefinition fd = new FieldDefinition();
                fd.id = 6;
                fd.columnName = "born";
                fd.toC();
                try {
                    Executable toC;
                    switch (member) {
                        case "parameterName":
                            op.parameterName = text;
                            toC = op::toC;
                            break;
                        case "sValue":
                            op.sValue = text;
                            toC = op::toC;
                            break;
                        default:
                            fd.columnName = text;
                            toC = fd::toC;
                    }
                    ZEMAException e = assertThrows(ZEMAException.class, toC, what);
                    op.parameterName = "other";
                    op.sValue = "other";
                    fd.columnName = "other";
                    op.toJava();
                    fd.toJava();
                    String message = e.getMessage();
                    checks.add(() -> assertEquals(7242, e.getCode(), what));
                    boolean shown = message.contains("hunter") || message.contains("xyzzy");
                    checks.add(() -> assertFalse(shown, what + ": the text is not shown"));
                    checks.add(() -> assertTrue(message.contains(member), what + (shown ? "" : ": " + message)));
                    // Compared without printing: a failure would show the refused text.
                    boolean kept = "NAME".equals(op.parameterName) && "value".equals(op.sValue)
                            && "born".equals(fd.columnName);
                    checks.add(() -> assertTrue(kept, what + ": toJava gives back the earlier values"));
                } finally {
                    op.free();
                    fd.free();
                }
            }
        }
        assertAll(checks);
    }
}
