package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.FrameworkDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * toJava on an object that has no native structure, never converted or already freed, raises nothing and
 * changes none of its fields: there is nothing to read back.
 */
class ReadBackWithoutStructureTest {
    interface Call {
        void run() throws ZEMAException;
    }

    /** The object's public fields, as text. */
    private static String fields(Object o) {
        StringBuilder text = new StringBuilder();
        for (java.lang.reflect.Field f : o.getClass().getFields()) {
            try {
                Object v = f.get(o);
                text.append(f.getName()).append('=').append(v instanceof List<?> l ? "list" + l.size() : v).append(' ');
            } catch (IllegalAccessException e) {
                throw new AssertionError(e);
            }
        }
        return text.toString();
    }

    private static void unchanged(List<Executable> checks, String what, Object o, Call toJava) throws ZEMAException {
        String before = fields(o);
        toJava.run();
        String after = fields(o);
        checks.add(() -> assertEquals(before, after, what));
    }

    private static Field field() {
        Field f = new Field(3, 64, "ann@example.com");
        f.errorCode = 5419;
        f.errorMessage = "the caller's";
        f.destination = "d";
        return f;
    }

    private static InitializationOperand operand() {
        InitializationOperand op = new InitializationOperand();
        op.parameterId = 4106;
        op.parameterName = "NAME";
        op.iValue = 3;
        op.sValue = "value";
        return op;
    }

    private static FieldDefinition fieldDefinition() {
        FieldDefinition fd = new FieldDefinition();
        fd.id = 3;
        fd.length = 8;
        fd.columnName = "E";
        return fd;
    }

    @Test
    void toJavaOfAnObjectNeverConvertedChangesNothing() throws ZEMAException {
        List<Executable> checks = new ArrayList<>();
        Field f = field();
        unchanged(checks, "Field", f, f::toJava);
        Row row = new Row(f);
        row.hasError = true;
        unchanged(checks, "Row", row, row::toJava);
        RowSet rs = new RowSet(row);
        rs.rowSetHasInfo = true;
        unchanged(checks, "RowSet", rs, rs::toJava);
        ServiceDefinition sd = new ServiceDefinition();
        sd.serviceId = "EML";
        sd.copyToDestination = true;
        unchanged(checks, "ServiceDefinition", sd, sd::toJava);
        InitializationOperand op = operand();
        unchanged(checks, "InitializationOperand", op, op::toJava);
        FieldDefinition fd = fieldDefinition();
        unchanged(checks, "FieldDefinition", fd, fd::toJava);
        FrameworkDefinition fw = new FrameworkDefinition();
        fw.initializationOperands.add(op);
        unchanged(checks, "FrameworkDefinition", fw, fw::toJava);
        assertAll(checks);
    }

    @Test
    void toJavaOfAFreedObjectChangesNothing() throws ZEMAException {
        List<Executable> checks = new ArrayList<>();
        try (Harness.Service service = Harness.start(Harness.prefixMasking("VARCHAR_SZ"))) {
            // Served, then freed before any toJava: what the service wrote is gone with the structure.
            RowSet rs = Harness.rows(3, 64, "no-at-sign");
            service.tryMask(rs);
            Row row = rs.rows[0];
            Field f = row.fields[0];
            Harness.free(rs);
            rs.rowSetHasInfo = false;
            unchanged(checks, "Field", f, f::toJava);
            unchanged(checks, "Row", row, row::toJava);
            unchanged(checks, "RowSet", rs, rs::toJava);
        }
        Supplier<ServiceDefinition> parsed = () -> {
            ServiceDefinition sd = new ServiceDefinition();
            try {
                Harness.ZEMA.parseZEMASyntaxString(Harness.prefixMasking("VARCHAR_SZ"), sd);
            } catch (ZEMAException e) {
                throw new AssertionError(e);
            }
            return sd;
        };
        // Freed before its toJava: the parse's operands and column definitions go with it.
        ServiceDefinition sd = parsed.get();
        sd.free();
        unchanged(checks, "ServiceDefinition freed before its toJava", sd, sd::toJava);
        // Freed after it: its lists stay as toJava filled them.
        ServiceDefinition read = Harness.parse(Harness.prefixMasking("VARCHAR_SZ"));
        Harness.free(read);
        read.copyToDestination = true;
        unchanged(checks, "ServiceDefinition freed after its toJava", read, read::toJava);
        InitializationOperand op = operand();
        op.toC();
        op.free();
        op.iValue = 9;
        unchanged(checks, "InitializationOperand", op, op::toJava);
        FieldDefinition fd = fieldDefinition();
        fd.toC();
        fd.free();
        fd.length = 99;
        unchanged(checks, "FieldDefinition", fd, fd::toJava);
        FrameworkDefinition fw = new FrameworkDefinition();
        fw.toC();
        fw.free();
        unchanged(checks, "FrameworkDefinition", fw, fw::toJava);
        assertAll(checks);
    }
}
