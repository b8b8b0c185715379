// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The forms that a value takes in a Field's buffers: how toC writes it for the service and toJava
// reads it back. Inline: they are the per-row path of Field.toC and Field.toJava, compiled into those
// natives.
#ifndef ZEMA_JNI_FIELD_VALUES_H
#define ZEMA_JNI_FIELD_VALUES_H

#include <jni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cache.h"
#include "java_text.h"
#include "jni_helpers.h"
#include "reporting.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"
#include "zema/structs.h"
#include "zema/types.h"
#include "zema/wide_access.h"

namespace zema::jni {

inline bool IsNarrowText(jint type) { return type == CHAR || type == VARCHAR || type == VARCHAR_SZ; }
inline bool IsWideText(jint type) { return type == WCHAR || type == WVARCHAR || type == WVARCHAR_SZ; }

// VARCHAR and WVARCHAR values begin with a signed 16-bit count of the bytes that follow, as everywhere
// else in the system. The text after the count sits two bytes in, off any 4-byte boundary, so the
// count and the wide characters are copied in and out bytewise.
inline constexpr int32_t kPrefixBytes = 2;

inline void StorePrefix(void *buffer, int32_t bytes) {
  const auto prefix = static_cast<int16_t>(bytes);
  std::memcpy(buffer, &prefix, sizeof prefix);
}

inline int32_t LoadPrefix(const void *buffer) {
  int16_t prefix = 0;
  std::memcpy(&prefix, buffer, sizeof prefix);
  return prefix;
}

// The bytes of a buffer of `size` bytes that a value of the type can use: a wide value takes whole
// 4-byte characters (after the count of a WVARCHAR), and the bytes after the last whole one stay
// out of the service, which would refuse a size that ends inside a character.
inline int32_t UsableBytes(jint type, int32_t size) {
  if (size <= 0) return 0;
  switch (type) {
    case WCHAR:
    case WVARCHAR_SZ:
      return size & ~3;
    case WVARCHAR:
      return size < kPrefixBytes ? size : kPrefixBytes + ((size - kPrefixBytes) & ~3);
    default:
      return size;
  }
}

// What storing a value came to.
enum class Stored { kDone, kTooLong, kNotText };

// The room for a value's text in a buffer of `size` bytes of a type: bytes of UTF-8 or wide
// characters, after a length prefix and before a terminator; below 0 when not even those fit.
inline int32_t TextRoom(jint type, int32_t size) {
  switch (type) {
    case CHAR:
      return size;
    case VARCHAR:
      return std::min<int32_t>(size - kPrefixBytes, INT16_MAX);
    case VARCHAR_SZ:
      return size - 1;
    case WCHAR:
      return size / 4;
    case WVARCHAR:
      return size < kPrefixBytes ? -1 : std::min<int32_t>((size - kPrefixBytes) / 4, INT16_MAX / 4);
    default:  // WVARCHAR_SZ
      return size / 4 - 1;
  }
}

// Clears the start of a buffer that holds no value for the service (a null or refused one).
inline void ClearValue(MK_FIELD_DATA_DEF *field) {
  if (field->pSrcBuf != nullptr && field->iSrcLen > 0) {
    std::memset(field->pSrcBuf, 0, static_cast<size_t>(std::min(field->iSrcLen, 8)));
  }
}

// Writes a value, whole, into the source buffer in the form of its type: CHAR and WCHAR padded with
// blanks to the end as such columns are, VARCHAR and WVARCHAR after their byte count, the _SZ types
// with a terminator. A value that is not text that native text can carry (FindTextFault) or that does
// not fit is not stored as a value: the service would mask a part of it as if it were the value.
inline Stored StoreValue(MK_FIELD_DATA_DEF *field, jint type, const uint16_t *units, jsize n) {
  if (IsNarrowText(type) && FindTextFault(units, n)) return Stored::kNotText;
  char *buffer = static_cast<char *>(field->pSrcBuf);
  const int32_t size = buffer == nullptr ? 0 : field->iSrcLen;
  const int32_t room = TextRoom(type, size);
  if (n == 0 && room < 0) return Stored::kDone;  // no buffer: an empty value has nothing to write
  if (room < 0 || (n > 0 && room == 0)) return FindTextFault(units, n) ? Stored::kNotText : Stored::kTooLong;
  char *text = type == VARCHAR || type == WVARCHAR ? buffer + kPrefixBytes : buffer;
  int32_t stored = 0;
  if (IsNarrowText(type)) {
    if (n > 0 && Convert16To8(text, room, units, n, &stored) != 0) return Stored::kTooLong;
    if (type == VARCHAR) StorePrefix(buffer, stored);
    if (type == VARCHAR_SZ) text[stored] = 0;
    if (type == CHAR && stored < room) std::memset(text + stored, ' ', static_cast<size_t>(room - stored));
    return Stored::kDone;
  }
  // Wide text is checked as it is stored, in one pass. Characters after a WVARCHAR's count sit off
  // the 4-byte boundary: they are stored bytewise.
  int32_t at = 0;
  for (jsize i = 0; i < n; ++i) {
    if (at == room) return FindTextFault(units + i, n - i) ? Stored::kNotText : Stored::kTooLong;
    uint32_t c = units[i];
    if (c == 0 || c - 0xD800u < 0x800u) {
      if (c == 0 || c >= 0xDC00 || i + 1 == n || units[i + 1] - 0xDC00u >= 0x400u) return Stored::kNotText;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    ZEMA_StoreWide(text, static_cast<size_t>(at++), c);
  }
  if (type == WVARCHAR) StorePrefix(buffer, at * 4);
  if (type == WVARCHAR_SZ) ZEMA_StoreWide(text, static_cast<size_t>(at), 0);
  if (type == WCHAR) {
    for (int32_t i = at; i < room; ++i) ZEMA_StoreWide(text, static_cast<size_t>(i), ' ');
  }
  return Stored::kDone;
}

// The Java string of the value in a field's source buffer, read the way StoreValue wrote it: fixed
// values whole (with their padding), length-prefixed ones by their count, terminated ones to their
// terminator, or to the buffer's end where the masked value filled it whole. False, with nothing
// raised, when the buffer holds no well-formed text; else true, and `out` as a text maker's result.
inline bool LoadValue(JNIEnv *env, MK_FIELD_DATA_DEF *field, jint type, jstring &out) {
  auto *buffer = static_cast<char *>(field->pSrcBuf);
  const int32_t size = std::max(field->iSrcLen, 0);
  const bool wide = IsWideText(type);
  size_t count = wide ? static_cast<size_t>(size / 4) : static_cast<size_t>(size);
  const char *text = buffer;
  if (type == VARCHAR || type == WVARCHAR) {
    const int32_t room = size < kPrefixBytes ? 0 : size - kPrefixBytes;
    const int32_t stated = size < kPrefixBytes ? 0 : std::clamp(LoadPrefix(buffer), 0, room);
    text = buffer + kPrefixBytes;
    count = wide ? static_cast<size_t>(stated / 4) : static_cast<size_t>(stated);
  } else if (type == VARCHAR_SZ) {
    count = strnlen(buffer, count);
  } else if (type == WVARCHAR_SZ) {
    count = ZEMA_FindWide(buffer, count, 0);
  }
  if (wide) {
    debugf("Field_toJava: Source string length is %d chars. SrcBufLen is %d bytes\n", static_cast<int>(count),
           static_cast<int>(field->iSrcLen));
  }
  if (wide) return StringOfWide(env, text, count, out, "Field_toJava");
  return StringOfUtf8(env, text, count, out, "Field_toJava");
}

// The codes that the bindings give a value themselves: kept out of the service (its toC failed, or
// the value does not fit or is not text), left unprocessed by it, or masked into no text. toJava
// writes them into errorCode like any other, so the next toC finds them there; they are an earlier
// call's outcome, never the caller's. The test is by the code, not by what the block remembers,
// because the caller may free the structure in between and a new block remembers nothing.
inline bool IsBindingsOwnCode(jint code) {
  switch (code) {
    case ZEMA_MSG_JNI_NO_FIELD_DATA:
    case ZEMA_MSG_JNI_DATATYPE:
    case ZEMA_MSG_JNI_NOT_MASKED:
    case ZEMA_MSG_JNI_SOURCE_TOO_LONG:
    case ZEMA_MSG_JNI_SOURCE_CONVERSION:
    case ZEMA_MSG_JNI_MASKED_CONVERSION:
      return true;
    default:
      return false;
  }
}

// Refuses, before anything is allocated, a field that no value of the bindings can be written for.
inline bool AcceptField(JNIEnv *env, jint type, jobject value) {
  char text[192];
  if (!IsNarrowText(type) && !IsWideText(type)) {
    std::snprintf(text, sizeof text,
                  "Field_toC: data type id %d is not supported: a Field's id is 1 to 6 (CHAR, VARCHAR, VARCHAR_SZ, "
                  "WCHAR, WVARCHAR, WVARCHAR_SZ)",
                  static_cast<int>(type));
    throwZEMAException(env, text, ZEMA_MSG_JNI_DATATYPE);
    return false;
  }
  if (value != nullptr && !env->IsInstanceOf(value, jStringClass)) {
    char name[96];
    ClassNameOf(env, value, name, sizeof name);
    std::snprintf(text, sizeof text,
                  "Field_toC: a source of class %s is not supported: a Field's source is a String or null", name);
    throwZEMAException(env, text, ZEMA_MSG_JNI_DATATYPE);
    return false;
  }
  return true;
}

}  // namespace zema::jni

#endif
