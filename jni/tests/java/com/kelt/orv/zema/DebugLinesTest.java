package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/** libzema_jnimod's debug lines, read from the standard output of a JVM of their own. */
@Tag("jnimod")
class DebugLinesTest {
    private static String run(String scenario) throws IOException, InterruptedException {
        String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        Process p = new ProcessBuilder(java, "-Xcheck:jni",
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-Dzema.library=zema_jnimod",
                "-cp", System.getProperty("zema.test.classpath"),
                "com.kelt.orv.zema.DebugProgram", scenario)
                .redirectError(ProcessBuilder.Redirect.INHERIT)
                .start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), out);
        return out;
    }

    @Test
    void startingTheFrameworkWithItsDefaultsPrintsFiveLines() throws Exception {
        assertEquals("initializeFramework0: Initializing framework...\n"
                + "initializeFramework0: A 'FrameworkDefinition' not not been supplied - using defaults...\n"
                + "initializeFramework0: Invoking 'Provider_FrmwInit'...\n"
                + "initializeFramework0: Result is 0\n"
                + "initializeFramework0: Framework initialized.\n", run("framework"));
    }

    @Test
    void aRowSetWithoutStructurePrintsItsProblemWithoutLineFeed() throws Exception {
        assertEquals("serviceProvider0: Servicing provider...\n"
                + "serviceProvider0: pMkRowsetDef is NULL. Problem.", run("norows"));
    }

    @Test
    void addressesPrintAsSixteenHexDigits() throws Exception {
        assertEquals("RowSet_free : Freeing 'Rowset'...\n"
                + "RowSet_free: Freeing 'MK_ROWSET_DEF'.0x0000000000000000\n"
                + "RowSet_free: Done.\n", run("freenothing"));
    }

    @Test
    void theDefinitionIsNeverPrinted() throws Exception {
        String out = run("secret");
        assertEquals(-1, out.indexOf("hunter2"), out);
        assertEquals(true, out.contains("parseZEMASyntaxString: 8 bit parse string is "), out);
    }

    @Test
    void withDebugOffNothingIsPrinted() throws Exception {
        assertEquals("", run("quiet"));
    }
}
