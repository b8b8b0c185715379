package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.kelt.orv.zema.internal.ServiceDefinition;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Test;

/**
 * The parser keeps the errors of a failing parse on a list of the calling thread until they are
 * taken off: a parse that leaves them there grows the list of every thread that parses, for good.
 */
class ParserErrorsTest {
    @Test
    void failingParsesLeaveNoParserErrorPendingForTheThread() throws Throwable {
        Harness.isMod();  // the bindings load their parser before the probe, which then shares it
        String[] failing = {"PROVIDER=AGE, BOGUS=1", "PROVIDER=AGE, YEARS=1, NOSUCHKEY=2", "PROVIDER=AGE, YEARS=(1"};
        AtomicInteger before = new AtomicInteger(-2);
        AtomicInteger after = new AtomicInteger(-2);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        // A thread of its own: its list starts empty whatever other tests did on theirs.
        Thread parser = new Thread(() -> {
            try {
                before.set(TraceProbe.parserErrorCount());
                for (int i = 0; i < 1000; i++) {
                    String definition = failing[i % failing.length];
                    assertThrows(ZEMAException.class,
                            () -> Harness.ZEMA.parseZEMASyntaxString(definition, new ServiceDefinition()));
                }
                after.set(TraceProbe.parserErrorCount());
            } catch (Throwable e) {
                failure.set(e);
            }
        });
        parser.start();
        parser.join();
        if (failure.get() != null) {
            throw failure.get();
        }
        assertEquals(0, before.get(), "a new thread has no errors pending");
        assertEquals(0, after.get(), "errors pending after 1000 failing parses");
    }
}
