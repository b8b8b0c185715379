/* Wide characters and 16-bit length prefixes in callers' buffers. Those buffers need no alignment
 * (a wide text may follow a 2-byte prefix, or sit at any address the caller chose), so every access
 * is a byte copy, which the compiler turns into a plain move. Valid C and C++. */
#ifndef ZEMA_WIDE_ACCESS_H
#define ZEMA_WIDE_ACCESS_H

#include <string.h>

#include "zema/types.h"

/* The character at `index` of the wide text at `base`. */
static inline ZEMA_WCHAR ZEMA_LoadWide(const void *base, size_t index) {
  ZEMA_WCHAR value;
  memcpy(&value, (const unsigned char *)base + index * sizeof value, sizeof value);
  return value;
}

/* Writes `value` as the character at `index` of the wide buffer at `base`. */
static inline void ZEMA_StoreWide(void *base, size_t index, ZEMA_WCHAR value) {
  memcpy((unsigned char *)base + index * sizeof value, &value, sizeof value);
}

/* The characters of a wide NUL-terminated text before its terminator. */
static inline size_t ZEMA_WideLength(const void *text) {
  size_t n = 0;
  while (ZEMA_LoadWide(text, n) != 0) ++n;
  return n;
}

/* The signed 16-bit length prefix at the start of a VARCHAR or WVARCHAR value. */
static inline int16_t ZEMA_LoadPrefix(const void *value) {
  int16_t prefix;
  memcpy(&prefix, value, sizeof prefix);
  return prefix;
}

#ifdef __cplusplus
namespace zema {

/* Indexed reads of a wide text in a caller's buffer, for code written against a character array. */
class WideText {
 public:
  explicit WideText(const void *base) : base_(static_cast<const unsigned char *>(base)) {}
  ZEMA_WCHAR operator[](size_t index) const { return ZEMA_LoadWide(base_, index); }
  WideText operator+(size_t chars) const { return WideText(base_ + chars * sizeof(ZEMA_WCHAR)); }

 private:
  const unsigned char *base_;
};

}  // namespace zema
#endif

#endif
