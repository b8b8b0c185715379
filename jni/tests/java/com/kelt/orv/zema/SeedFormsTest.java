package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Every SEED that a masking definition writes keys the e-mail provider's hash, or the definition is
 * refused with a message that names the keyword and the provider and never the seed.
 */
class SeedFormsTest {
    static final int VARCHAR_SZ = 3;
    static final String ADDRESS = "jane.doe@example.com";
    static final String HASHING = "PROVIDER=EML, METHOD=HASH, COLDEF1:NAME=E, COLDEF1:TYPE=VARCHAR_SZ, COLNAME=E";
    static final int FORM_NOT_FOR_PROVIDER = 7113;
    static final int SHA256_SEED = 5434;

    /** The masked address, or the code of the exception that refused the definition or its start. */
    record Outcome(String masked, int code, String message) {
    }

    static Outcome hash(String definition) throws ZEMAException {
        ServiceDefinition sd;
        try {
            sd = Harness.parse(definition);
        } catch (ZEMAException e) {
            return new Outcome(null, e.getCode(), e.getMessage());
        }
        NativeProvider provider = new NativeProvider();
        try {
            int token;
            try {
                token = provider.initializeProvider0(sd.serviceId, sd, (byte) 0);
            } catch (ZEMAException e) {
                return new Outcome(null, e.getCode(), e.getMessage());
            }
            RowSet rs = Harness.rows(VARCHAR_SZ, 256, ADDRESS);
            try {
                provider.serviceProvider0(token, sd, rs);
                Harness.readBack(rs);
                return new Outcome((String) rs.rows[0].fields[0].source, 0, null);
            } finally {
                Harness.free(rs);
                provider.terminateProvider0(token);
            }
        } finally {
            Harness.free(sd);
        }
    }

    @Test
    void everySeedKeysTheHashOrIsRefused() throws ZEMAException {
        String unseeded = hash(HASHING).masked();
        String unseededSha = hash(HASHING + ", ALGORITHM=SHA256").masked();
        assertEquals("cckilirrsotoje92@example.com", unseeded);
        // {algorithm, seed, expected code}: code 0 means hashed under a key.
        Object[][] cases = {
            {"", "SEED=SEED-CANARY-7f3a", 0},
            {"", "SEED='NONE'", 0},
            {"", "SEED=@SEED-CANARY-7f3a", FORM_NOT_FOR_PROVIDER},
            {"", "SEED=$SEED-CANARY-7f3a", FORM_NOT_FOR_PROVIDER},
            {"", "SEED='@SEED-CANARY-7f3a'", FORM_NOT_FOR_PROVIDER},
            {"", "SEED='$SEED-CANARY-7f3a'", FORM_NOT_FOR_PROVIDER},
            {"", "SEED=''", FORM_NOT_FOR_PROVIDER},
            {", ALGORITHM=SHA256", "SEED=1782341233", 0},
            {", ALGORITHM=SHA256", "SEED=@1782341233", FORM_NOT_FOR_PROVIDER},
            {", ALGORITHM=SHA256", "SEED=$1782341233", FORM_NOT_FOR_PROVIDER},
            {", ALGORITHM=SHA256", "SEED='@1782341233'", FORM_NOT_FOR_PROVIDER},
            {", ALGORITHM=SHA256", "SEED='$1782341233'", FORM_NOT_FOR_PROVIDER},
            {", ALGORITHM=SHA256", "SEED='NONE'", SHA256_SEED},
            {", ALGORITHM=SHA256", "SEED=0", SHA256_SEED},
        };
        List<String> failures = new ArrayList<>();
        for (Object[] c : cases) {
            String algorithm = (String) c[0];
            String definition = HASHING + algorithm + ", " + c[1];
            int expected = (Integer) c[2];
            Outcome o = hash(definition);
            if (o.code() != expected) {
                failures.add(definition + ": code " + o.code() + " (" + o.message() + "), expected " + expected);
                continue;
            }
            if (expected == 0) {
                assertNotEquals(algorithm.isEmpty() ? unseeded : unseededSha, o.masked(), definition);
                assertTrue(o.masked().endsWith("@example.com"), definition);
            } else {
                assertFalse(o.message().contains("CANARY") || o.message().contains("1782341233"), o.message());
            }
        }
        assertEquals(List.of(), failures);
    }

    @Test
    void seedNoneUnquotedAsksForNoSeed() throws ZEMAException {
        assertEquals(hash(HASHING).masked(), hash(HASHING + ", SEED=NONE").masked());
    }
}
