// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The composition of a message from an error record (or a message id) through the catalogue: both
// libraries format into a MessageRoom; libzema_jni composes the parts into one text, and raises it.
// messages.cpp also defines libzema_jni's side of the reporting seam (reporting.h).
#ifndef ZEMA_JNI_MESSAGES_H
#define ZEMA_JNI_MESSAGES_H

#include <cstdint>

#include "reporting.h"
#include "zema/errors.h"

namespace zema::jni {

// The text of a failed parse that no message says more of (libzema_jnimod's always).
inline constexpr char kParseFailed[] = "parseZEMASyntaxString ZEMAParseParameters failed";

// Formats a message id, or a record with its tokens, through `format` (the framework's or the
// parser's formatter) straight into the three parts of `room`; the formatter's result. Each part of
// a formatted room ends within its own room, at the latest in its last place; a formatter that fails
// leaves the room as it was.
int FormatInto(MessageRoom &room, int32_t msgId, const ErrorRecord *record, int (*format)(ErrorMessageRequest *));

}  // namespace zema::jni

#endif
