package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.ServiceDefinition;
import org.junit.jupiter.api.Test;

/**
 * What a field reads back belongs to the call at hand: a code that the bindings gave an earlier value
 * never returns as the caller's, and a failure never carries an earlier failure's text. Each case runs
 * with the field's structure kept and with it freed and made anew between the calls, since a new
 * structure remembers nothing of the old one.
 */
class EarlierOutcomesTest {
    static final int VARCHAR_SZ = 3;
    static final int WVARCHAR_SZ = MaskingTest.WVARCHAR_SZ;

    /** Column A is carried along unmasked; B holds the addresses that the service masks. */
    static final String A_CARRIED_B_MASKED = "PROVIDER=EML, COLDEF1:NAME=A, COLDEF1:TYPE=VARCHAR_SZ,"
            + " COLDEF2:NAME=B, COLDEF2:TYPE=WVARCHAR_SZ, COLNAME=B, PREFIX=zz";

    /** Values that toC keeps out of the service, with the code that says so. */
    static final Object[][] REFUSED = {
        {"too long for its buffer", "toolongvalue", 7240},
        {"an unpaired surrogate", "ok\uD800", 7242},
    };

    @Test
    void aCodeThatTheBindingsGaveNeverReturnsAsTheCallers() throws ZEMAException {
        try (Harness.Service service = Harness.start(A_CARRIED_B_MASKED)) {
            for (int k = 0; k < 2 * REFUSED.length; k++) {
                Object[] c = REFUSED[k / 2];
                boolean anew = k % 2 == 1;
                String what = c[0] + (anew ? ", the structure freed and made anew" : ", the structure kept");
                Field a = Harness.field(VARCHAR_SZ, 8, c[1]);
                Field b = Harness.field(WVARCHAR_SZ, 256, "jane@example.com");
                RowSet rs = new RowSet(Harness.row(a, b));
                rs.toC();
                try {
                    service.tryMask(rs);
                    Harness.readBack(rs);
                    assertEquals((int) c[2], a.errorCode, what + ": the refusal");

                    for (int call = 1; call <= 2; call++) {
                        if (anew) {
                            a.free();
                        }
                        a.source = "ok";
                        a.toC();
                        rs.rowSetHasInfo = false;
                        assertNull(service.tryMask(rs), what + ", call " + call + ": nothing failed");
                        Harness.readBack(rs);
                        assertEquals(0, a.errorCode, what + ", call " + call);
                        assertNull(a.errorMessage, what + ", call " + call + ": " + a.errorMessage);
                        assertEquals("ok", a.source, what);
                        assertEquals(0, b.errorCode, what);
                        assertFalse(rs.rows[0].hasError, what);
                        assertFalse(rs.rowSetHasInfo, what);
                    }

                    // A code that the caller sets goes with the value, and a column that the service
                    // does not mask keeps it.
                    if (anew) {
                        a.free();
                    }
                    a.errorCode = 4711;
                    a.toC();
                    service.tryMask(rs);
                    Harness.readBack(rs);
                    assertEquals(4711, a.errorCode, what + ": the caller's own code");
                } finally {
                    Harness.free(rs);
                }
            }
        }
    }

    /** A field that fails with a text of its own, as the first call of each case leaves it. */
    private static String failWithAText(Harness.Service service, RowSet rs, Field f) throws ZEMAException {
        f.source = "nobody";
        f.toC();
        service.tryMask(rs);
        Harness.readBack(rs);
        assertNotEquals(0, f.errorCode);
        assertNotNull(f.errorMessage, "the first failure has a text");
        return f.errorMessage;
    }

    /** The second failure's text is its own code's, or none: never the first one's. */
    private static void assertNotTheEarlierText(String earlier, Field f, int code, String what) {
        assertEquals(code, f.errorCode, what);
        assertTrue(f.errorMessage == null || !f.errorMessage.equals(earlier),
                what + ": the earlier failure's text came back: " + f.errorMessage);
        if (!Harness.isMod()) {
            assertNotNull(f.errorMessage, what + ": libzema_jni formats every code it can");
        }
    }

    @Test
    void aFailureWithoutATextOfItsOwnShowsNoEarlierText() throws ZEMAException {
        for (boolean anew : new boolean[] {false, true}) {
            String how = anew ? ", the structure freed and made anew" : ", the structure kept";

            // A service call on a provider that has ended fails every row it holds.
            Harness.Service service = Harness.start(Harness.prefixMasking("WVARCHAR_SZ"));
            Field f = Harness.field(WVARCHAR_SZ, 256, "x");
            Field other = Harness.field(WVARCHAR_SZ, 256, "jane@example.com");
            RowSet rs = new RowSet(Harness.row(f, other));
            rs.toC();
            try {
                String earlier = failWithAText(service, rs, f);
                service.provider.terminateProvider0(service.token);
                if (anew) {
                    f.free();
                }
                f.source = "jane@example.com";
                f.toC();
                assertNotNull(service.tryMask(rs), "an ended token" + how);
                Harness.readBack(rs);
                assertNotTheEarlierText(earlier, f, 7230, "an ended token" + how);
                assertNotEquals(0, other.errorCode, "an ended token" + how);
            } finally {
                Harness.free(rs);
                Harness.free(service.definition);
            }

            // A value that toC refuses, then a call that is refused before the service runs.
            try (Harness.Service live = Harness.start(Harness.prefixMasking("WVARCHAR_SZ"))) {
                Field g = Harness.field(WVARCHAR_SZ, 256, "x");
                Field gone = Harness.field(WVARCHAR_SZ, 256, "jane@example.com");
                RowSet set = new RowSet(Harness.row(g), Harness.row(gone));
                set.toC();
                try {
                    String earlier = failWithAText(live, set, g);
                    if (anew) {
                        g.free();
                    }
                    g.source = "y".repeat(100) + "@example.com";
                    g.sourceSize = 16;
                    g.toC();
                    gone.free();
                    ZEMAException refused = live.tryMask(set);
                    assertNotNull(refused, "a freed field of another row" + how);
                    assertEquals(-1, refused.getCode(), "a freed field of another row" + how);
                    g.toJava();
                    assertNotTheEarlierText(earlier, g, 7240, "a refused value, then a refused call" + how);
                } finally {
                    Harness.free(set);
                }
            }
        }
    }
}
