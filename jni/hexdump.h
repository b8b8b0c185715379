// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// A diagnostic kept in both Java bindings libraries for a debugger's hands: no native calls it and
// nothing exports it.
#ifndef ZEMA_JNI_HEXDUMP_H
#define ZEMA_JNI_HEXDUMP_H

namespace zema::jni {

// `count` bytes at `p` to standard output, each as "0x%2.2X ", eight to a line, a line feed last.
void HexDump(const void *p, int count);

}  // namespace zema::jni

#endif
