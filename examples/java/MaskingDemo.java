import com.kelt.orv.zema.Field;
import com.kelt.orv.zema.NativeProvider;
import com.kelt.orv.zema.Row;
import com.kelt.orv.zema.RowSet;
import com.kelt.orv.zema.ZEMA;
import com.kelt.orv.zema.ZEMAException;
import com.kelt.orv.zema.internal.FieldDefinition;
import com.kelt.orv.zema.internal.InitializationOperand;
import com.kelt.orv.zema.internal.ServiceDefinition;

/**
 * Masks a small table from Java: two e-mail columns are hashed with a seed, the dates aged by two
 * years, and a third e-mail column, of UTF-8 text, is rebuilt from the person's names. Every Java
 * caller takes this road: load the bindings, init0, start the framework, parse one masking definition
 * per service, start its provider, hand it the rows, read the masked values back, then stop and
 * release everything.
 */
public final class MaskingDemo {
    // Data-type codes of the values that the rows carry (Field.id).
    private static final int VARCHAR_SZ = 3;   // NUL-terminated UTF-8
    private static final int WVARCHAR = 5;     // a 16-bit byte count, then UTF-32 characters
    private static final int WVARCHAR_SZ = 6;  // NUL-terminated UTF-32 characters

    // Values are masked in place, so each buffer must also hold the masked value.
    private static final int BUFFER_BYTES = 1024;

    /** A column of the table: its name, its data type in masking definitions, and its values' type. */
    private record Column(String name, String type, int valueType) {
    }

    private static final Column[] COLUMNS = {
        new Column("EMAIL", "WVARCHAR_SZ", WVARCHAR_SZ),
        new Column("BACKUP_EMAIL", "WVARCHAR", WVARCHAR),
        new Column("BORN", "DATETIME_WVARCHAR", WVARCHAR),
        new Column("HIRED", "DATETIME_WSZ", WVARCHAR_SZ),
        new Column("WORK_EMAIL", "VARCHAR_SZ", VARCHAR_SZ),
        new Column("FIRST_NAME", "VARCHAR_SZ", VARCHAR_SZ),
        new Column("LAST_NAME", "VARCHAR_SZ", VARCHAR_SZ),
    };

    private static final String[][] TABLE = {
        {"jane.doe@example.com", "jane@mail.example", "29.02.1980", "01.09.2015", "jdoe@corp.example", "Jane", "Doe"},
        {"li.wei@example.net", null, "31.12.1999", "15.01.2021", "wei@corp.example", "Li", null},
        {"jane.doe@example.com", "not-an-address", "01.01.2000", "30.06.2019", "ann.lee@corp.example", "Ann", "Lee"},
    };

    /** A masking service: what it does, and its masking definition without the columns. */
    private record Service(String title, String definition) {
    }

    // The seed makes hashing repeatable: equal addresses get equal masked addresses, also across runs.
    // This one is a demo value; a real seed is a secret, kept out of source code and logs.
    private static final Service HASHED_EMAIL =
            new Service("hashed with a seed", "PROVIDER=EML, METHOD=HASH, SEED=demo-seed-2024");
    // The name before the @ is built from the row's name columns (a NULL second name gives way to a
    // sequence number), the domain is fixed.
    private static final Service NAMED_EMAIL = new Service("built from the names",
            "PROVIDER=EML, NAMECOLS=(FIRST_NAME, LAST_NAME), SEPARATOR=DOT, DOMAIN=mail.test");
    // The date format tells the provider how to read the dates' text (and write it back).
    private static final Service AGED_DATE =
            new Service("aged by two years", "PROVIDER=AGE, SRCFORMAT='%DD.%MM.%YYYY', YEARS=-2");

    public static void main(String[] args) throws ZEMAException {
        System.loadLibrary("zema_jni");
        ZEMA zema = new ZEMA(false);
        zema.init0();  // once, before any other native method
        zema.initializeFramework0(null);  // null: the framework's defaults
        RowSet table = rowSet();
        try {
            mask(zema, HASHED_EMAIL, 0, table);
            mask(zema, HASHED_EMAIL, 1, table);
            mask(zema, AGED_DATE, 2, table);
            mask(zema, AGED_DATE, 3, table);
            mask(zema, NAMED_EMAIL, 4, table);
        } finally {
            release(table);
            zema.terminateFramework0();
            zema.destroy0();  // last: no native method may run after it
        }
    }

    /** Runs one service over one column of the table and prints each value beside its masked value. */
    private static void mask(ZEMA zema, Service service, int column, RowSet table) throws ZEMAException {
        // Every service sees the whole row; COLNAME names the column that it masks.
        String definition = service.definition() + ", " + columnDefinitions() + ", COLNAME=" + COLUMNS[column].name();
        ServiceDefinition sd = parse(zema, definition);
        NativeProvider provider = new NativeProvider();
        int token = provider.initializeProvider0(sd.serviceId, sd, (byte) 0);
        try {
            try {
                provider.serviceProvider0(token, sd, table);
            } catch (ZEMAException e) {
                // -2: every row was served, but some values were not masked (refused, or NULL); their fields
                // tell which and why.
                if (e.getCode() != -2) {
                    throw e;
                }
            }
            System.out.printf("%n%s (%s), %s:%n", COLUMNS[column].name(), COLUMNS[column].type(), service.title());
            for (int r = 0; r < TABLE.length; r++) {
                Field field = table.rows[r].fields[column];
                field.toJava();
                // A NULL stays NULL, with a code that says so; any other non-zero code refused the value.
                String masked = field.errorCode == 0 ? show(field.source)
                        : (field.source == null ? "(null), " : "refused: ") + messageLine(field);
                System.out.printf("  %-22s -> %s%n", show(TABLE[r][column]), masked);
            }
        } finally {
            provider.terminateProvider0(token);
            release(sd);
        }
    }

    /** A masking definition parsed into a service definition that masks in place. */
    private static ServiceDefinition parse(ZEMA zema, String definition) throws ZEMAException {
        ServiceDefinition sd = new ServiceDefinition();
        zema.parseZEMASyntaxString(definition, sd);
        // The parse built native operands and column definitions; toJava gives each a Java object, whose
        // free releases it.
        sd.toJava();
        // The bindings hand over no destination buffers: masked values come back in the source buffers.
        sd.copyToDestination = false;
        sd.toC();
        return sd;
    }

    /** The table as a row set: a native structure under every field, then every row, then the set. */
    private static RowSet rowSet() throws ZEMAException {
        Row[] rows = new Row[TABLE.length];
        for (int r = 0; r < TABLE.length; r++) {
            Field[] fields = new Field[COLUMNS.length];
            for (int c = 0; c < COLUMNS.length; c++) {
                fields[c] = new Field(COLUMNS[c].valueType(), BUFFER_BYTES, TABLE[r][c]);
                fields[c].toC();
            }
            rows[r] = new Row(fields);
            rows[r].toC();
        }
        RowSet rs = new RowSet(rows);
        rs.toC();
        return rs;
    }

    private static String columnDefinitions() {
        StringBuilder text = new StringBuilder();
        for (int c = 0; c < COLUMNS.length; c++) {
            int n = c + 1;
            text.append(c == 0 ? "" : ", ").append("COLDEF").append(n).append(":NAME=").append(COLUMNS[c].name())
                    .append(", COLDEF").append(n).append(":TYPE=").append(COLUMNS[c].type());
        }
        return text.toString();
    }

    /** The message line ("KYVMK..."): libzema_jni puts the component's name before it and details after. */
    private static String messageLine(Field field) {
        if (field.errorMessage == null) {
            return "code " + field.errorCode;
        }
        return field.errorMessage.lines().filter(line -> line.startsWith("KYVMK")).findFirst()
                .orElse(field.errorMessage.strip());
    }

    private static String show(Object value) {
        return value == null ? "(null)" : value.toString();
    }

    private static void release(ServiceDefinition sd) {
        for (InitializationOperand op : sd.initializationOperands) {
            op.free();
        }
        for (FieldDefinition fd : sd.fieldDefinitions) {
            fd.free();
        }
        sd.free();
    }

    private static void release(RowSet rs) {
        for (Row row : rs.rows) {
            for (Field field : row.fields) {
                field.free();
            }
            row.free();
        }
        rs.free();
    }
}
