// Where a reader of the Java bindings starts: the choices that they make, below, and the headers of
// what their sources share, one per concern, each of which points back here.
//
// The same sources are built twice. libzema_jni traces through the OS layer and raises exceptions with
// catalogue texts; libzema_jnimod (ZEMA_JNI_MOD) prints debug lines to standard output instead,
// keeps a message text per failed field after a service call that reports field errors (-2), and
// raises its exceptions with fixed texts. Every difference is behind reporting.h.
//
// Choices where the Java side can hand over more than the structures expect:
//   - A null Java string is taken as empty, a null list or array as empty, a null object as one
//     without a structure (pointer 0).
//   - A list or array element whose structure does not exist yet (its toC has not run, or it was
//     freed), an element of another class than the list is of, or a list longer than its 16-bit
//     count can hold, raises ZEMAException(-1) and leaves the structure as it was: linking around
//     the gap would leave a chain shorter than its count.
//   - Lists are linked again from the Java arrays and lists right before the framework reads them
//     (serviceProvider0, initializeProvider0): a row, field or operand that was freed since its
//     list's toC, or that stands twice in one row set, is refused there before anything reads it, and
//     an object shared by two row sets belongs to whichever set is serviced.
//   - Objects used on two threads at once: a call on a row object that another call holds is
//     refused (-1), and a free waits for the holder (claims.h); the definition objects share one
//     lock, never held across the framework, a provider or Java code: a start runs without it, and
//     only what would change or free the structures that it reads waits for it (starts.h).
//     ServiceDefinition.toJava holds its definition for the whole call, its lists' code included:
//     another toJava on it, its toC and initializeProvider0 are refused meanwhile (hand_out.h).
//   - Rows that the service left unprocessed (its error limit) come back failed (7230), never with
//     the caller's text under code 0.
//   - A wide value takes the whole characters of its buffer: the bytes after the last one stay out
//     of the service.
//   - The lists are ArrayList fields, so a subclass's size, get or add can run any Java code, even
//     free an element or the definition that holds the list. Every call into Java that a list needs
//     comes first; the native pointers are read only after the last of them, so that an element
//     freed by the list's own code is refused like any other; a definition freed or replaced while
//     its lists were read or filled is refused too. An exception that the list's code raises reaches
//     the caller as it is, and no JNI call but those the JNI allows then follows it.
//   - Two first toC calls at once on an object without a block give it one block (claims.h); first
//     calls on different objects do not wait for one another.
//   - A field's errorMessage is the text of its current code, in both libraries: never an earlier
//     failure's, and null only with code 0 or a code that the catalogue lacks.
//   - The codes that the bindings give a value themselves (7226, 7230, 7237, 7240, 7242, 7243), which
//     toJava writes into errorCode, are never taken by toC as the caller's, whether the structure was
//     kept or freed and made anew; any other code that the caller leaves there goes with the value.
//   - A Field whose toC raised is kept out of the service until a toC succeeds: the service gives it
//     the code of that failure (7226, or 7237 for a type or source it refused) and toJava leaves the
//     caller's source, never an earlier value's mask or a part of the new one under code 0.
//   - A ServiceDefinition holds one parse: a successful parse into an object that already holds a
//     definition (a structure, or objects in its lists) is refused (-1), and the object is left as it
//     was. The parsed nodes that toJava has not handed to Java objects stay the definition's, and its
//     free releases them: a node whose object could not be made or added goes back to the definition,
//     and the same toJava hands it out again, into the field-definition list too when it began to
//     fill that list (which it fills only when it finds it empty). copyToDestination is set once
//     every node is handed out. Until one toJava has handed out every node and returned, a definition
//     is linked only with its whole parse, whatever the caller did with its lists (hand_out.h).
//   - Before init0 and after destroy0, the natives that take or give values raise
//     ZEMAException(-1) instead of doing nothing: a service call that masks nothing must not look
//     done. The free methods do nothing then.
//   - Java text that native text cannot carry (an unpaired surrogate, or a U+0000 that would end the
//     native text early) is refused: in a masking definition by the parser, at its position; in an
//     operand or column name by toC (7242); in a field value by a field error (7242) that keeps the
//     value unmasked and out of the service. A field value too long for its buffer is kept out the
//     same way (7240) rather than cut: the service would mask the part as if it were the value.
//   - A Field's id is one of the six text types, and its source a String or null; anything else is
//     refused by toC (7237). Values of all six come back in `source`, CHAR and WCHAR padded with
//     blanks as such columns are.
//   - A failed allocation raises ZEMAException with the catalogue's id for that structure (7223 to
//     7226) or -1, or leaves the virtual machine's own error pending: a Java text that could not be
//     made is never reported as done (java_text.h). A native that raises leaves the Java fields as
//     they were (Field.toJava makes its source and message before it sets any of them), and nothing
//     that changes a later call: a service call takes every error that it captured off the instance
//     whatever fails, and a call refused on an element frees no text that an earlier call left. A
//     native that has changed what the caller sees no longer raises: a service call that has masked
//     its values reports what it could not keep through the fields' codes (libzema_jnimod: a text it
//     could not keep becomes the catalogue's text of the code at toJava; libzema_jni: a -2 whose
//     exception cannot be made, for lack of Java heap or of stack, is not raised).
//   - The bindings keep no thread_local: the JVM loads them with dlopen, and glibc ends the process
//     when it cannot allocate a thread's block of a loaded library's thread data. A failure's text is
//     composed on the stack of the native that raises it (MessageRoom, reporting.h).
//   - Masking definitions and the operands that carry a secret (lookup passwords, connection
//     strings, hash seeds and keys) are never traced or printed: only that a value is present and
//     its length.
#ifndef ZEMA_JNI_INTERNAL_H
#define ZEMA_JNI_INTERNAL_H

// Each source includes the headers that it uses; this one only names them all.
#include "blocks.h"        // the one maker of a block with its header
#include "cache.h"         // the classes and member ids that init0 caches
#include "claims.h"        // one native call at a time on a row object's block
#include "definitions.h"   // the blocks behind the definition objects
#include "error_records.h" // the draining of captured error records
#include "field_values.h"  // the forms of a value in a Field's buffers
#include "hand_out.h"      // a parse's nodes, their hand-out to Java objects, and when lists may be linked
#include "holders.h"       // the holders of the definition nodes' names and values
#include "java_text.h"     // text that crosses, and the text makers
#include "jni_helpers.h"   // local references, Java strings' units, work buffers, native pointers
#include "lists.h"         // ArrayList calls and list linking
#include "messages.h"      // a message composed from a record, libzema_jni's texts
#include "parse.h"         // the parse of a masking definition
#include "reporting.h"     // trace frames, debug lines, exceptions: the seam between the two libraries
#include "rows.h"          // the blocks behind the row objects, and the claims of their elements
#include "served_rows.h"   // the row set as serviceProvider0 hands it over
#include "starts.h"        // the framework's starts, run without the definitions' lock

#endif
