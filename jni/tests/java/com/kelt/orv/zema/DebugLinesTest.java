package com.kelt.orv.zema;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import java.util.List;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/** libzema_jnimod's debug lines, read from the standard output of a JVM of their own. */
@Tag("jnimod")
class DebugLinesTest {
    private static String run(String scenario) throws IOException, InterruptedException {
        String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        // The JVM's own output, the reports of its JNI checks among them, goes to standard error, which
        // reaches the output of this run and its gate; standard output carries the debug lines alone.
        Process p = new ProcessBuilder(java, "-Xcheck:jni", "-XX:+DisplayVMOutputToStderr",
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

    /** The lines of a run, each address other than 0 shown as 0x<address>, so that runs compare line by line. */
    private static List<String> lines(String out) {
        return out.replaceAll("0x(?!0{16})[0-9A-F]{16}", "0x<address>").lines().toList();
    }

    @Test
    void anOperandPrintsEachHolderBeforeItsText() throws Exception {
        assertEquals("""
                InitializationOperand_toC: Populating 'MK_INIT_OP_DEF' structure from 'InitializationOperand'...
                InitializationOperand_toC: The pointer is 0x0000000000000000
                InitializationOperand_toC: Allocating 'InitializationOperand'...
                InitializationOperand_toC: Allocation of 'InitializationOperand' done. Pointer is 0x<address>
                InitializationOperand_toC: The parameter id is 6756
                InitializationOperand_toC: Parameter name specified...
                InitializationOperand_toC: Parameter name is 4 characters...
                InitializationOperand_toC: Allocating 'MKPRM_NAME_WC_SS'...
                InitializationOperand_toC: Allocated 'MKPRM_NAME_WC_SS'...0x<address>
                InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for parameter name...
                InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for parameter name...0x<address>
                InitializationOperand_toC: Parameter name is 'NAME'
                InitializationOperand_toC: Parameter name handled...
                InitializationOperand_toC: The string value is not null, so handling string...
                InitializationOperand_toC: String value is 2 characters...
                InitializationOperand_toC: Allocating 'MKPRM_VAL_WC_SS'...
                InitializationOperand_toC: Allocated 'MKPRM_VAL_WC_SS'...0x<address>
                InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for string value...
                InitializationOperand_toC: Allocatied 'ZEMA_WCHAR' for string value...0x<address>
                InitializationOperand_toC: String value is 'ab'
                InitializationOperand_toC: String value handled...
                InitializationOperand_toC: Done
                InitializationOperand_free: Freeing 'InitializationOperand'...
                InitializationOperand_free: The pointer is 0x<address>
                InitializationOperand_free: Freeing 'ZEMA_WCHAR' for parameter name: 0x<address>
                InitializationOperand_free: Freeing 'MKPRM_NAME_WC_SS'...0x<address>
                InitializationOperand_free: Freeing 'ZEMA_WCHAR' for string value...0x<address>
                InitializationOperand_free: Freeing 'MKPRM_VAL_WC_SS'...0x<address>
                InitializationOperand_free: Freeing 'MK_INIT_OP_DEF'...0x<address>
                InitializationOperand_free: Free of 'InitializationOperand' done.
                InitializationOperand_free: Done.
                """.lines().toList(), lines(run("operand")));
    }

    @Test
    void aColumnNameIsFreedBeforeItsSuccessorIsAllocated() throws Exception {
        assertEquals("""
                FieldDefinition_toC: Populating 'MK_FIELD_DEF' from 'FieldDefinition'...
                FieldDefinition_toC: The pointer is 0x0000000000000000
                FieldDefinition_toC: Allocating 'FieldDefinition'...
                FieldDefinition_toC: Allocating 'MK_FIELD_DEF'...
                FieldDefinition_toC: Allocating 'MKFD_WC_SS'...
                FieldDefinition_toC: Allocated 'MKFD_WC_SS'...0x<address>
                FieldDefinition_toC: Allocation of 'FieldDefinition' done. Pointer is 0x<address>
                FieldDefinition_toC: Data type is 6.
                FieldDefinition_toC: Length is 64.
                FieldDefinition_toC: Precision is 0.
                FieldDefinition_toC: Scale is 0.
                FieldDefinition_toC: Allocating column name...
                FieldDefinition_toC: Allocated column name...0x<address>
                FieldDefinition_toC: Column name is 'born'.
                FieldDefinition_toC: Done.
                FieldDefinition_toC: Populating 'MK_FIELD_DEF' from 'FieldDefinition'...
                FieldDefinition_toC: The pointer is 0x<address>
                FieldDefinition_toC: Data type is 6.
                FieldDefinition_toC: Length is 64.
                FieldDefinition_toC: Precision is 0.
                FieldDefinition_toC: Scale is 0.
                FieldDefinition_toC: Freeing column name...0x<address>
                FieldDefinition_toC: Allocating column name...
                FieldDefinition_toC: Allocated column name...0x<address>
                FieldDefinition_toC: Column name is 'died'.
                FieldDefinition_toC: Done.
                FieldDefinition_free: Freeing 'FieldDefinition'...
                FieldDefinition_free: The pointer is 0x<address>
                FieldDefinition_free: Freeing column name ...0x<address>
                FieldDefinition_free: Freeing 'MKFD_WC_SS'...0x<address>
                FieldDefinition_free: Freeing 'MK_FIELD_DEF'...
                FieldDefinition_free: Free of 'FieldDefinition' done.
                FieldDefinition_free: Done.
                """.lines().toList(), lines(run("fielddef")));
    }

    @Test
    void withDebugOffNothingIsPrinted() throws Exception {
        assertEquals("", run("quiet"));
    }
}
