/* Wide characters and 16-bit length prefixes in callers' buffers. Those buffers need no alignment
 * (a wide text may follow a 2-byte prefix, or sit at any address the caller chose), so every access
 * is a byte copy, which the compiler turns into a plain move. Valid C and C++. */
#ifndef ZEMA_WIDE_ACCESS_H
#define ZEMA_WIDE_ACCESS_H

#include <stdint.h>
#include <string.h>
#include <wchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zema/types.h"

/* 1 when AddressSanitizer checks this code (gcc says so by __SANITIZE_ADDRESS__, clang by
 * __has_feature), else 0. */
#if defined(__SANITIZE_ADDRESS__)
#define ZEMA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEMA_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZEMA_ADDRESS_SANITIZER
#define ZEMA_ADDRESS_SANITIZER 0
#endif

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

/* The characters of a wide NUL-terminated text before its terminator. A text on a 4-byte boundary is
 * measured by the C library's wcslen, whose wide steps cost far less than a character at a time (a
 * wchar_t is a ZEMA_WCHAR here); one at any other address, a character at a time. AddressSanitizer
 * intercepts wcslen and checks what it read, so the sanitizer builds keep it. */
static inline size_t ZEMA_WideLength(const void *text) {
  size_t n = 0;
  if (sizeof(wchar_t) == sizeof(ZEMA_WCHAR) && ((uintptr_t)text & (sizeof(ZEMA_WCHAR) - 1)) == 0) {
    return wcslen((const wchar_t *)text);
  }
  while (ZEMA_LoadWide(text, n) != 0) ++n;
  return n;
}

/* The characters before the first zero among the first `count` characters of the wide text at
 * `text`, or `count` when none of them is zero: the length of a text that ends at its terminator or
 * at `count`, whichever comes first. No character past either is read, so `count` may run beyond the
 * caller's buffer as long as a terminator lies within it. A text on a 4-byte boundary is measured by
 * the C library's wcsnlen, whose wide steps read whole aligned blocks, which never reach into another
 * page, and which AddressSanitizer intercepts, checking the characters up to the terminator or the
 * count; one at any other address (or where the C library does not declare wcsnlen), a character at
 * a time. */
static inline size_t ZEMA_WideLengthWithin(const void *text, size_t count) {
  size_t n = 0;
#if defined(_POSIX_C_SOURCE) && _POSIX_C_SOURCE >= 200809L /* wcsnlen is POSIX 2008; strict C lacks it */
  if (sizeof(wchar_t) == sizeof(ZEMA_WCHAR) && ((uintptr_t)text & (sizeof(ZEMA_WCHAR) - 1)) == 0) {
    return wcsnlen((const wchar_t *)text, count);
  }
#endif
  while (n < count && ZEMA_LoadWide(text, n) != 0) ++n;
  return n;
}

/* The index of the first character `c` among the first `count` characters of the wide text at
 * `text`, or `count` when none is; wmemchr searches a text on a 4-byte boundary. AddressSanitizer
 * does not intercept wmemchr, so a search past the caller's buffer would go unseen: the sanitizer
 * builds take the loop, whose loads it checks. */
static inline size_t ZEMA_FindWide(const void *text, size_t count, ZEMA_WCHAR c) {
  size_t n;
#if !ZEMA_ADDRESS_SANITIZER
  if (sizeof(wchar_t) == sizeof(ZEMA_WCHAR) && ((uintptr_t)text & (sizeof(ZEMA_WCHAR) - 1)) == 0) {
    const wchar_t *found = wmemchr((const wchar_t *)text, (wchar_t)c, count);
    return found != NULL ? (size_t)(found - (const wchar_t *)text) : count;
  }
#endif
  for (n = 0; n < count; ++n) {
    if (ZEMA_LoadWide(text, n) == c) return n;
  }
  return count;
}

/* Copies the run of ASCII characters (1 to 127) at the start of the `length` characters at `src` as
 * bytes to `dest`, which has room for `room`; returns how many it copied. It stops at the first other
 * character, a zero included, so a result below both bounds names the character that ended the run.
 * Eight characters are read at a time wherever eight remain before min(length, room), so `length`
 * must be characters the caller gave: a text's measured length, never a bound past its terminator
 * (ZEMA_WideLengthWithin measures a text given only such a bound); a zero inside them would not
 * keep the block that holds it from being read whole. c is ASCII when c | (c - 1) is below 0x80. */
static inline size_t ZEMA_NarrowAscii(char *dest, size_t room, const void *src, size_t length) {
  const unsigned char *from = (const unsigned char *)src;
  const size_t bound = length < room ? length : room;
  size_t i = 0;
  for (; bound - i >= 8; i += 8) {
#if defined(__SSE2__)
    const __m128i low = _mm_loadu_si128((const __m128i *)(const void *)(from + i * 4));
    const __m128i high = _mm_loadu_si128((const __m128i *)(const void *)(from + i * 4 + 16));
    const __m128i ones = _mm_set1_epi32(1);
    const __m128i tested = _mm_or_si128(_mm_or_si128(low, _mm_sub_epi32(low, ones)),
                                        _mm_or_si128(high, _mm_sub_epi32(high, ones)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(tested, _mm_set1_epi32(~0x7F)), _mm_setzero_si128())) !=
        0xFFFF) {
      break;
    }
    /* Every lane is below 0x80, so both narrowing packs keep it as it is. */
    _mm_storel_epi64((__m128i *)(void *)(dest + i), _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128()));
#else
    ZEMA_WCHAR v[8];
    ZEMA_WCHAR outside = 0;
    int k;
    memcpy(v, from + i * 4, sizeof v);
    for (k = 0; k < 8; ++k) outside |= v[k] | (v[k] - 1);
    if (outside >= 0x80) break;
    for (k = 0; k < 8; ++k) dest[i + k] = (char)v[k];
#endif
  }
  for (; i < bound; ++i) {
    const ZEMA_WCHAR c = ZEMA_LoadWide(from, i);
    if (c - 1 >= 0x7F) break;
    dest[i] = (char)c;
  }
  return i;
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
