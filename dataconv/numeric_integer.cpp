// Integers of every width to decimal text and back.
#include <charconv>
#include <concepts>
#include <cstring>
#include <limits>
#include <type_traits>

#include "numeric_support.h"

namespace zema::numeric {
namespace {

// Characters of the longest decimal text of T, its sign included.
template <std::integral T>
constexpr size_t kMaxChars = std::numeric_limits<T>::digits10 + 1 + std::is_signed_v<T>;

// Zero writes no digits at all: callers take the empty text and 75 as an empty value.
template <std::integral T>
int IntegerToWide(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                  int32_t *outLength, const MK_FIELD_DEF_I *) {
  // memcpy reads the value, so the source need not be aligned for T.
  if (source == nullptr || dest == nullptr || outLength == nullptr) return kBadArgument;
  T value;
  std::memcpy(&value, source, sizeof value);
  char text[kMaxChars<T>];
  size_t count = 0;
  // kMaxChars<T> fits any value, so to_chars cannot fail. For int8_t it is 2 + 1 + 1 = 4, enough
  // for "-128". Zero skips to_chars and keeps count at 0.
  if (value != 0) count = static_cast<size_t>(std::to_chars(text, std::end(text), value).ptr - text);
  *outLength = static_cast<int32_t>(count);
  // Called before StoreWide, so it runs whatever StoreWide returns.
  ReportSourceSize(sourceLength, sizeof(T));
  const int rc = StoreWide({text, count}, dest, destBytes);
  // outLength counts characters, so -45 gives 3. A successful zero turns into ZEMA_MSG_ZERO_VALUE,
  // and a StoreWide failure passes through unchanged.
  return rc == 0 && count == 0 ? ZEMA_MSG_ZERO_VALUE : rc;
}

// Digits after an optional '-' (signed types only), up to the terminator. A value outside the
// type is refused like a bad character, but always with 1612; the destination is then untouched.
template <std::integral T, int kBadText = ZEMA_MSG_NUMERIC_TEXT>
int WideToInteger(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                  int32_t *outLength, const MK_FIELD_DEF_I *) {
  if (source == nullptr || dest == nullptr || outLength == nullptr) return kBadArgument;
  // The size check comes before any parsing. A small destination gets truncation and the needed
  // size even when the text is bad.
  if (destBytes < static_cast<int32_t>(sizeof(T))) {
    *outLength = sizeof(T);
    return ZEMA_MSG_TRUNCATED;
  }
  using U = std::make_unsigned_t<T>;
  const zema::WideText text(source);
  // Only signed types take a leading '-'. For unsigned types it fails the digit test below.
  const bool negative = std::is_signed_v<T> && text[0] == '-';
  // limit is the largest magnitude allowed. For int8_t it is 127, or 128 after '-'. Unsigned types
  // get their maximum.
  const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1U : 0U);
  U magnitude = 0;
  bool outOfRange = false;
  size_t i = negative ? 1 : 0;
  // The scan always reaches the terminator, so a bad character after an overflow still returns
  // kBadText. Empty text or a lone '-' yields 0.
  for (; text[i] != 0; ++i) {
    if (!IsDigit(text[i])) return kBadText;
    const auto digit = static_cast<U>(text[i] - '0');
    // This is magnitude * 10 + digit > limit, rearranged so it cannot wrap. For limit 127 with
    // magnitude 12, digit 8 gives 119 / 10 = 11 < 12 (out of range), while digit 7 gives 120 / 10
    // = 12 (fits as 127).
    if (magnitude > (limit - digit) / 10U) outOfRange = true;
    // Once out of range, the product may wrap in U. This is defined for unsigned types, and the
    // value is discarded anyway.
    magnitude = static_cast<U>(magnitude * 10U + digit);
  }
  // Overflow ignores kBadText, so the SmallInt variant's kBadArgument applies only to bad
  // characters.
  if (outOfRange) return ZEMA_MSG_NUMERIC_TEXT;
  // Negation is done in U and the result cast to T. For int8_t, magnitude 128 becomes 128 as
  // uint8_t, which casts to -128.
  const T value = static_cast<T>(negative ? static_cast<U>(0U - magnitude) : magnitude);
  std::memcpy(dest, &value, sizeof value);
  *outLength = sizeof(T);
  // i counts the characters read, '-' included and terminator excluded, at four bytes each. "-12"
  // reports 12.
  ReportSourceSize(sourceLength, static_cast<int32_t>(i * 4));
  return 0;
}

// Wide work buffer of the narrow variants: room for the longest text of T and its terminator
// (22 characters for 64 bits, 12 for 32).
template <std::integral T>
constexpr size_t kWorkChars = sizeof(T) == 8 ? 22 : 12;

// Formats through IntegerToWide into a local wide buffer, then narrows that text with
// ZEMACnvWVarcharSzToVarcharSz under the caller's conversion information.
template <std::integral T>
int IntegerToNarrow(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                    int32_t *outLength, const MK_FIELD_DEF_I *info) {
  // source is not checked here; IntegerToWide checks it.
  if (dest == nullptr || outLength == nullptr) return kBadArgument;
  // Zero-filled, so the buffer reads as empty text wherever nothing was written.
  ZEMA_WCHAR wide[kWorkChars<T>] = {};
  int32_t chars = 0;
  int rc = IntegerToWide<T>(source, sourceLength, wide, sizeof wide, &chars, nullptr);
  // The zero-value code is not a failure here: the empty text still goes through narrowing.
  if (rc != 0 && rc != ZEMA_MSG_ZERO_VALUE) {
    *outLength = 0;
    return rc;
  }
  int32_t bytes = 0;
  rc = ZEMACnvWVarcharSzToVarcharSz(wide, nullptr, dest, destBytes, &bytes, info);
  *outLength = bytes;
  if (rc != 0 && rc != ZEMA_MSG_ZERO_VALUE) return rc;
  // A terminator is added only when bytes leave room. A result that fills destBytes exactly stays
  // unterminated.
  if (bytes < destBytes) static_cast<char *>(dest)[bytes] = '\0';
  // An empty result reports ZEMA_MSG_ZERO_VALUE, just as the wide converters do for zero.
  return bytes > 0 ? 0 : ZEMA_MSG_ZERO_VALUE;
}

// Only the 32-bit variant looks at the destination's size before the text.
template <std::integral T, bool kCheckDestFirst>
int NarrowToInteger(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                    int32_t *outLength, const MK_FIELD_DEF_I *info) {
  if (outLength == nullptr) return kBadArgument;
  // With kCheckDestFirst false, nothing about the destination is checked before the text is
  // handled.
  if (kCheckDestFirst && destBytes < static_cast<int32_t>(sizeof(T))) {
    *outLength = sizeof(T);
    return ZEMA_MSG_TRUNCATED;
  }
  *outLength = 0;
  // The wide work buffer holds kWorkChars<T> characters: 22 for 64 bits, 12 for 32.
  return FromNarrowText<kWorkChars<T>, WideToInteger<T>>(source, sourceLength, dest, destBytes,
                                                         outLength, info);
}

// Conversion information that names only a code page and a DBMS type letter.
MK_FIELD_DEF_I CodePageInfo(int32_t codePage, char dbmsType) {
  // Value-initialized, so every field other than the two set here is zero.
  MK_FIELD_DEF_I info{};
  info.iCodePage = codePage;
  info.cDBMSType = dbmsType;
  return info;
}

// A signed 32-bit number in at most maxChars characters from start, ending early at a
// terminator; the first '-' anywhere gives the sign. On a bad character, a second '-' or a value
// beyond 32 bits, -1 with the value of the digits read so far.
int ReadInt(const ZEMA_WCHAR *text, int32_t *end, int32_t *value, int32_t start, int32_t maxChars) {
  if (text == nullptr || value == nullptr || start < 0) return kBadArgument;
  // kLimit is 2147483648, the magnitude of the most negative int32_t. int64_t arithmetic keeps the
  // check below from overflowing.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  bool negative = false;
  // On failure the partial value is clamped to the int32_t maximum, and kBadArgument is returned.
  const auto failed = [&] {
    *value = static_cast<int32_t>(std::min<int64_t>(magnitude, kLimit - 1));
    return kBadArgument;
  };
  int32_t pos = start;
  // Reading stops after maxChars characters or at a terminator. A maxChars of zero or less reads
  // nothing and yields 0.
  for (; pos - start < maxChars && text[pos] != 0; ++pos) {
    const ZEMA_WCHAR c = text[pos];
    // The sign may come anywhere: "1-2" reads 1, then the sign, then 2, giving -12.
    if (c == '-' && !negative) {
      negative = true;
      continue;
    }
    // A magnitude equal to kLimit is let through here so that "-2147483648" parses.
    if (!IsDigit(c) || magnitude * 10 + (c - '0') > kLimit) return failed();
    magnitude = magnitude * 10 + (c - '0');
  }
  // Without a sign, 2147483648 does not fit and is refused.
  if (!negative && magnitude == kLimit) return failed();
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  // end receives the absolute index where reading stopped, not a count.
  if (end != nullptr) *end = pos;
  return 0;
}

}  // namespace
}  // namespace zema::numeric

using namespace zema::numeric;

// Each entry exports a converter under its own name and forwards it to the template instance named
// with it.
ZEMA_FORWARD_CONVERTER(ZEMACnvULONGLONGToWVarcharSz, IntegerToWide<uint64_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvLongLongToWVarcharSz, IntegerToWide<int64_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvUIntToWVarcharSz, IntegerToWide<uint32_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvIntToWVarcharSz1, IntegerToWide<int32_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvSmallIntToWVarcharSz, IntegerToWide<int16_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvSmallUIntToWVarcharSz, IntegerToWide<uint16_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvTinyIntToWVarcharSz, IntegerToWide<int8_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvTinyUIntToWVarcharSz, IntegerToWide<uint8_t>)

ZEMA_FORWARD_CONVERTER(ZEMACnvULONGLONGToWVarcharSzOut, ReportBytes<ZEMACnvULONGLONGToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvLongLongToWVarcharSzOut, ReportBytes<ZEMACnvLongLongToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvUIntToWVarcharSzOut, ReportBytes<ZEMACnvUIntToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvIntToWVarcharSz1Out, ReportBytes<ZEMACnvIntToWVarcharSz1, true>)
ZEMA_FORWARD_CONVERTER(ZEMACnvSmallIntToWVarcharSzOut, ReportBytes<ZEMACnvSmallIntToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvSmallUIntToWVarcharSzOut, ReportBytes<ZEMACnvSmallUIntToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvTinyIntToWVarcharSzOut, ReportBytes<ZEMACnvTinyIntToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvTinyUIntToWVarcharSzOut, ReportBytes<ZEMACnvTinyUIntToWVarcharSz>)

ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToULONGLONG, WideToInteger<uint64_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToLongLong, WideToInteger<int64_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToUInt, WideToInteger<uint32_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToInt1, WideToInteger<int32_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToSmallInt, WideToInteger<int16_t, kBadArgument>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToSmallUInt, WideToInteger<uint16_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToTinyInt, WideToInteger<int8_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToTinyUInt, WideToInteger<uint8_t>)

ZEMA_FORWARD_CONVERTER(ZEMACnvULONGLONGToVarcharSz, IntegerToNarrow<uint64_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvUIntToVarcharSz, IntegerToNarrow<uint32_t>)
ZEMA_FORWARD_CONVERTER(ZEMACnvVarcharSzToULONGLONG, NarrowToInteger<uint64_t, false>)
ZEMA_FORWARD_CONVERTER(ZEMACnvVarcharSzToUInt, NarrowToInteger<uint32_t, true>)

ZEMA_EXPORT int ZEMACnvIntToWVarcharSz(int32_t iValue, ZEMA_WCHAR *pDest, int32_t *piOutChars) {
  // The caller's buffer holds at least 12 characters: any value and its terminator.
  return IntegerToWide<int32_t>(&iValue, nullptr, pDest, 12 * sizeof(ZEMA_WCHAR), piOutChars,
                                nullptr);
}

// *piLength is the destination size on entry and the byte count on success. It is left as passed
// when narrowing fails.
ZEMA_EXPORT int ZEMACnvIntToVarcharSz(int32_t iValue, char *pDest, int32_t *piLength,
                                      int32_t iCodePage, char cDBMSType) {
  if (pDest == nullptr || piLength == nullptr) return kBadArgument;
  // Twelve characters hold "-2147483648" and a terminator, so formatting any int32_t cannot be
  // truncated.
  ZEMA_WCHAR wide[12];
  int32_t chars = 0;
  IntegerToWide<int32_t>(&iValue, nullptr, wide, sizeof wide, &chars, nullptr);  // 0 or 75
  const MK_FIELD_DEF_I info = CodePageInfo(iCodePage, cDBMSType);
  int32_t bytes = 0;
  const int rc = ZEMACnvWVarcharSzToVarcharSz(wide, nullptr, pDest, *piLength, &bytes, &info);
  if (rc != 0 && rc != ZEMA_MSG_ZERO_VALUE) return rc;
  *piLength = bytes;
  return bytes > 0 ? 0 : ZEMA_MSG_ZERO_VALUE;
}

// Same parse as ZEMACnvWVarcharSzToInt2, without reporting where reading stopped.
ZEMA_EXPORT int ZEMACnvWVarcharSzToInt(const ZEMA_WCHAR *pText, int32_t *piValue, int32_t iStart,
                                       int32_t iMaxChars) {
  return ReadInt(pText, nullptr, piValue, iStart, iMaxChars);
}

ZEMA_EXPORT int ZEMACnvWVarcharSzToInt2(const ZEMA_WCHAR *pText, int32_t *piEnd, int32_t *piValue,
                                        int32_t iStart, int32_t iMaxChars) {
  return ReadInt(pText, piEnd, piValue, iStart, iMaxChars);
}

ZEMA_EXPORT int ZEMACnvVarcharSzToInt(const char *pText, int32_t *piValue, int32_t iStart,
                                      int32_t iBytes, int32_t iCodePage, char cDBMSType) {
  if (pText == nullptr || piValue == nullptr || iStart < 0) return kBadArgument;
  // No 32-bit number needs more than 11 bytes of text.
  constexpr int32_t kMaxBytes = 11;
  // Counts above 11 are refused before anything is read, even when the text itself is shorter.
  if (iBytes < 0 || iBytes > kMaxBytes) return ZEMA_MSG_NUMERIC_TEXT;
  // One byte beyond kMaxBytes, zero-filled, so the copied text is always terminated.
  char narrow[kMaxBytes + 1] = {};
  // strnlen stops at the first terminator within iBytes, counted from iStart.
  std::memcpy(narrow, pText + iStart, strnlen(pText + iStart, static_cast<size_t>(iBytes)));
  const MK_FIELD_DEF_I info = CodePageInfo(iCodePage, cDBMSType);
  ZEMA_WCHAR wide[kMaxBytes + 1];
  int32_t chars = 0;
  const int rc = ZEMACnvVarcharSzToWVarcharSz(narrow, nullptr, wide, sizeof wide, &chars, &info);
  // Any non-zero result of the code-page conversion is returned before parsing.
  if (rc != 0) return rc;
  int32_t valueBytes = 0;
  // piValue always has room for an int32_t, so the size check cannot fail. valueBytes is
  // discarded, and an empty text stores 0.
  return WideToInteger<int32_t>(wide, nullptr, piValue, sizeof *piValue, &valueBytes, nullptr);
}
