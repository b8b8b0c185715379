package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.ServiceDefinition;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * A provider that does not start: the framework keeps what went wrong, with its tokens, for the
 * calling thread. libzema_jni shows those tokens in the exception; both libraries take the records
 * off, so that failing starts leave nothing behind on the thread.
 */
class StartFailureTest {
    static final String AGE = MaskingTest.AGE_BY_ONE_YEAR;

    /** A definition, the service id it is started under, the code and what the text must name. */
    record Case(String what, String definition, String serviceId, int code, String... named) {
    }

    static final Case[] CASES = {
        new Case("a library that does not load", AGE, "no_such_provider", 1282,
                "Failed to load library /", "/libno_such_provider.so\n"),
        new Case("a service id that names no library", AGE, "../evil", 7, "Invalid provider ../evil specified"),
        new Case("a source column the framework refuses",
                "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=NOPE, PREFIX=ab", "EML", 20,
                "Invalid operand 4097 (field NOPE not found) supplied"),
        new Case("an operand value the provider refuses",
                "PROVIDER=AGE, COLDEF1:TYPE=DATETIME_WSZ, COLDEF1:NAME=born, SRCFORMAT='%YYYY-%MM-%DD', YEARS=5000",
                "AGE", 6659, "Aging value 5000 for Year(s) is out of range"),
    };

    /** Starts the case's provider, which must fail, and returns what it raised. */
    private static ZEMAException failedStart(Case c) throws ZEMAException {
        ServiceDefinition sd = Harness.parse(c.definition);
        try {
            return assertThrows(ZEMAException.class,
                    () -> new NativeProvider().initializeProvider0(c.serviceId, sd, (byte) 0), c.what);
        } finally {
            Harness.free(sd);
        }
    }

    @Test
    @Tag("jni")
    void theExceptionNamesTheTokensOfTheFailure() throws ZEMAException {
        List<Executable> checks = new ArrayList<>();
        for (Case c : CASES) {
            ZEMAException e = failedStart(c);
            String text = e.getMessage();
            checks.add(() -> assertEquals(c.code, e.getCode(), c.what));
            for (String named : c.named) {
                checks.add(() -> assertTrue(text.contains(named), c.what + ": " + text));
            }
            checks.add(() -> assertFalse(text.contains("[UNKNOWN TOKEN]"), c.what + ": " + text));
        }
        assertAll(checks);
    }

    static final String KEY_FILE = "ZEMA_HASH_KEY_FILE";
    static final String KEYED = "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, METHOD=HASH, "
            + "ALGORITHM=SHA256, SEED=HMAC";

    /**
     * The exit key that fails the start: the exception names the key file's size, or the variable and
     * why its file gave no key, and never a byte of the key.
     */
    @Test
    @Tag("jni")
    void theExceptionNamesWhatWasWrongWithTheExitKey() throws Exception {
        Harness.isMod();  // the bindings load the framework before the probe
        Path dir = Files.createTempDirectory("zema_key_file");
        Path file = dir.resolve("key");
        String canary = "KEY-CANARY-7f3a";
        String missing = dir.resolve("missing").toString();
        Object[][] cases = {
            // what, the variable's value (null: unset), the file's bytes (null: none written), code, text
            {"no variable", null, null, 8141,
                "The hash exit failed to supply a key: ZEMA_HASH_KEY_FILE is not set."},
            {"a file that is not there", missing, null, 8141, "The hash exit failed to supply a key: "
                + "ZEMA_HASH_KEY_FILE names " + missing + ", which cannot be opened (No such file or directory)."},
            {"a directory", dir.toString(), null, 8141, "The hash exit failed to supply a key: "
                + "ZEMA_HASH_KEY_FILE names " + dir + ", which is not a regular file."},
            {"an empty file", file.toString(), "", 8138, "Supplied key size 0 is not valid."},
            {"a file of 4097 bytes", file.toString(), canary.repeat(300).substring(0, 4097), 8138,
                "Supplied key size 4097 is not valid."},
        };
        List<Executable> checks = new ArrayList<>();
        ServiceDefinition sd = Harness.parse(KEYED);
        try {
            for (Object[] c : cases) {
                if (c[2] != null) {
                    Files.writeString(file, (String) c[2]);
                }
                TraceProbe.setEnv(KEY_FILE, (String) c[1]);
                ZEMAException e = assertThrows(ZEMAException.class,
                        () -> new NativeProvider().initializeProvider0(sd.serviceId, sd, (byte) 0), (String) c[0]);
                String text = e.getMessage();
                checks.add(() -> assertEquals((int) c[3], e.getCode(), (String) c[0]));
                checks.add(() -> assertTrue(text.contains((String) c[4]), c[0] + ": " + text));
                checks.add(() -> assertFalse(text.contains("KEY-CANARY") || text.contains("[UNKNOWN TOKEN]"),
                        c[0] + ": " + text));
            }
        } finally {
            TraceProbe.setEnv(KEY_FILE, System.getenv(KEY_FILE));
            Harness.free(sd);
            Files.deleteIfExists(file);
            Files.deleteIfExists(dir);
        }
        assertAll(checks);
    }

    @Test
    void failingStartsLeaveNoRecordPendingForTheThread() throws Throwable {
        Harness.isMod();  // the bindings load the framework before the probe, which then shares it
        List<ServiceDefinition> definitions = new ArrayList<>();
        for (Case c : CASES) {
            definitions.add(Harness.parse(c.definition));
        }
        AtomicReference<Throwable> failure = new AtomicReference<>();
        int[] pending = {-2, -2};
        // A thread of its own: nothing another test did is left on its records.
        Thread starter = new Thread(() -> {
            try {
                pending[0] = TraceProbe.providerErrorCount(0);
                NativeProvider provider = new NativeProvider();
                for (int i = 0; i < 2000; i++) {
                    Case c = CASES[i % CASES.length];
                    ServiceDefinition sd = definitions.get(i % CASES.length);
                    ZEMAException e = assertThrows(ZEMAException.class,
                            () -> provider.initializeProvider0(c.serviceId, sd, (byte) 0), c.what);
                    assertEquals(c.code, e.getCode(), c.what);
                    int left = TraceProbe.providerErrorCount(0);
                    if (left != 0) {
                        assertEquals(0, left, c.what + ": records pending after start " + i);
                    }
                }
                pending[1] = TraceProbe.providerErrorCount(0);
            } catch (Throwable e) {
                failure.set(e);
            }
        });
        starter.start();
        starter.join();
        for (ServiceDefinition sd : definitions) {
            Harness.free(sd);
        }
        if (failure.get() != null) {
            throw failure.get();
        }
        assertEquals(0, pending[0], "a new thread has no failed start on record");
        assertEquals(0, pending[1], "records pending after 2000 failing starts");
    }
}
