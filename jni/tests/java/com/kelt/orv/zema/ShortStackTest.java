package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.EnumMap;
import java.util.Map;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * serviceProvider0 on a row set of which a field fails, called at every depth near the end of a short
 * thread stack. Once the service has masked the set, libzema_jni does not raise a -2 whose
 * ZEMAException cannot be made (too little stack left to run its constructor): the call returns, and
 * the fields' codes tell what failed. In either library, whatever escapes the call must be the overflow
 * on its way in, with nothing masked: a caller who took an error raised after the masking for a refusal
 * would mask the set twice.
 */
class ShortStackTest {
    static final String DEFINITION =
            "PROVIDER=AGE, COLDEF1:TYPE=DATETIME_WSZ, COLDEF1:NAME=born, SRCFORMAT='%YYYY-%MM-%DD', DAYS=1";
    static final String VALID = "2024-01-31";
    static final String MASKED = "2024-02-01";
    static final String NO_SUCH_DAY = "2024-02-30";
    static final int INVALID_DAY = 55;
    /** Stacks as short as the JVM allows and a little longer. */
    static final int[] STACK_KB = {136, 160};
    /** The scan ends after this many depths in a row that overflow before the call. */
    static final int OVERFLOWS_TO_END = 64;

    enum Outcome { OVERFLOWED, RAISED_MINUS_TWO, RETURNED }

    /** The service call, made `depth` frames down. */
    static final class Dive {
        final NativeProvider provider;
        final int token;
        final ServiceDefinition sd;
        final RowSet rs;

        Dive(NativeProvider provider, int token, ServiceDefinition sd, RowSet rs) {
            this.provider = provider;
            this.token = token;
            this.sd = sd;
            this.rs = rs;
        }

        void at(int depth) throws ZEMAException {
            if (depth > 0) {
                at(depth - 1);
                return;
            }
            provider.serviceProvider0(token, sd, rs);
        }
    }

    /** About how deep a frame like Dive.at's can go on this thread. */
    static int limit() {
        int[] reached = {0};
        class Probe {
            void down(int n) {
                reached[0] = n;
                down(n + 1);
            }
        }
        try {
            new Probe().down(0);
        } catch (StackOverflowError e) {
            // the depth is what it reached
        }
        return reached[0];
    }

    /** One call at the depth, the set given new values first; what came of it, the set read back. */
    static Outcome callAt(Dive dive, int depth) throws ZEMAException {
        Field valid = dive.rs.rows[0].fields[0];
        valid.source = VALID;
        valid.toC();
        dive.rs.rowSetHasInfo = false;
        Outcome outcome;
        try {
            dive.at(depth);
            outcome = Outcome.RETURNED;
        } catch (ZEMAException e) {
            assertEquals(-2, e.getCode(), e.getMessage());
            assertFalse(Harness.MOD, "libzema_jnimod raised -2");
            outcome = Outcome.RAISED_MINUS_TWO;
        } catch (StackOverflowError e) {
            outcome = Outcome.OVERFLOWED;
        }
        Harness.readBack(dive.rs);
        Field failed = dive.rs.rows[1].fields[0];
        String where = outcome + " at depth " + depth;
        if (outcome == Outcome.OVERFLOWED) {
            assertEquals(VALID, valid.source, where + ": the set was masked, and the overflow escaped the call");
        } else {
            assertEquals(MASKED, valid.source, where);
            assertEquals(0, valid.errorCode, where);
            assertEquals(INVALID_DAY, failed.errorCode, where);
            assertTrue(failed.errorMessage != null && !failed.errorMessage.isEmpty(), where);
            assertTrue(dive.rs.rows[1].hasError, where);
            assertEquals(Harness.MOD, dive.rs.rowSetHasInfo, where);
        }
        return outcome;
    }

    /** The outcomes of the calls from well inside the stack to past its end, on a thread of its own. */
    static Map<Outcome, Integer> scan(int stackKb) throws Throwable {
        Map<Outcome, Integer> seen = new EnumMap<>(Outcome.class);
        Throwable[] failure = {null};
        Runnable body = () -> {
            try (Harness.Service service = Harness.start(DEFINITION)) {
                RowSet rs = Harness.rows(MaskingTest.WVARCHAR_SZ, 64, VALID, NO_SUCH_DAY);
                try {
                    Dive dive = new Dive(service.provider, service.token, service.definition, rs);
                    seen.merge(callAt(dive, 0), 1, Integer::sum);
                    int depth = Math.max(0, limit() - 400);
                    for (int overflows = 0; overflows < OVERFLOWS_TO_END; depth++) {
                        Outcome o = callAt(dive, depth);
                        seen.merge(o, 1, Integer::sum);
                        overflows = o == Outcome.OVERFLOWED ? overflows + 1 : 0;
                    }
                } finally {
                    Harness.free(rs);
                }
            } catch (Throwable t) {
                failure[0] = t;
            }
        };
        Thread thread = new Thread(null, body, "short stack", stackKb * 1024L);
        thread.start();
        thread.join();
        if (failure[0] != null) {
            throw failure[0];
        }
        return seen;
    }

    @Test
    @Tag("jni")
    void jniDoesNotRaiseAMinusTwoThatCannotBeMadeOnceTheSetIsMasked() throws Throwable {
        for (int kb : STACK_KB) {
            Map<Outcome, Integer> seen = scan(kb);
            String what = kb + " KB: " + seen;
            assertNotNull(seen.get(Outcome.RAISED_MINUS_TWO), what + ": never raised -2 with room for it");
            assertNotNull(seen.get(Outcome.RETURNED), what + ": the stack never ran short in the exception");
            assertNotNull(seen.get(Outcome.OVERFLOWED), what + ": the scan did not reach the end");
        }
    }

    @Test
    @Tag("jnimod")
    void jnimodMarksTheSetAtEveryDepthThatItServes() throws Throwable {
        for (int kb : STACK_KB) {
            Map<Outcome, Integer> seen = scan(kb);
            String what = kb + " KB: " + seen;
            assertNotNull(seen.get(Outcome.RETURNED), what);
            assertNotNull(seen.get(Outcome.OVERFLOWED), what + ": the scan did not reach the end");
        }
    }
}
