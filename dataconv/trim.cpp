// Blank trimming of narrow and wide text.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "unicode_core.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"

namespace zema::text {
namespace {

constexpr ZEMA_WCHAR kBlank = ' ';
constexpr ZEMA_WCHAR kTab = '\t';

// Bytes are read through unsigned char, so a byte above 0x7F compares as its positive value and
// never as a negative one.
struct NarrowText {
  char *text;
  ZEMA_WCHAR Get(int32_t i) const { return static_cast<unsigned char>(text[i]); }
  void Set(int32_t i, ZEMA_WCHAR v) const { text[i] = static_cast<char>(v); }
  void MoveToStart(int32_t from, int32_t count) const { std::memmove(text, text + from, static_cast<size_t>(count)); }
};

struct WideText {
  void *text;
  ZEMA_WCHAR Get(int32_t i) const { return LoadWide(text, i); }
  void Set(int32_t i, ZEMA_WCHAR v) const { StoreWide(text, i, v); }
  void MoveToStart(int32_t from, int32_t count) const {
    // Each wide unit is 4 bytes, so both the offset and the count are scaled by 4.
    std::memmove(text, static_cast<char *>(text) + static_cast<size_t>(from) * 4, static_cast<size_t>(count) * 4);
  }
};

// Trims the first `length` units in place and returns the units kept; writes no terminator. The
// leading scan stops at a zero unit as well.
template <typename Text>
int32_t Trim(const Text &t, int32_t length, uint8_t leading, uint8_t trailing) {
  // Only the value 1 turns on a trim; any other nonzero flag leaves that side as it is.
  if (leading == 1) {
    int32_t blanks = 0;
    while (blanks < length && t.Get(blanks) == kBlank) ++blanks;
    length -= blanks;
    // All units were blanks: nothing is moved, and 0 units are kept.
    if (length == 0) return 0;
    // For example, " ab " with length 4 has 1 leading blank, so "ab " moves to the start; the
    // trailing scan then keeps 2.
    if (blanks > 0) t.MoveToStart(blanks, length);
  }
  if (trailing == 1) {
    while (length > 0 && t.Get(length - 1) == kBlank) --length;
  }
  return length;
}

template <typename Text>
int TrimTerminated(const Text &t, int32_t *length, uint8_t leading, uint8_t trailing) {
  if (t.text == nullptr || length == nullptr || *length < 0) return kBadArgument;
  *length = Trim(t, *length, leading, trailing);
  // The terminator goes at the kept count, which is at most the given length, so the buffer needs
  // a unit at index *length.
  t.Set(*length, 0);
  return 0;
}

}  // namespace
}  // namespace zema::text

using namespace zema::text;

ZEMA_EXPORT int TrimSpacesW(ZEMA_WCHAR *pText, int32_t *piLength, uint8_t bLeading, uint8_t bTrailing) {
  return TrimTerminated(WideText{pText}, piLength, bLeading, bTrailing);
}

ZEMA_EXPORT int TrimSpacesA(char *pText, int32_t *piLength, uint8_t bLeading, uint8_t bTrailing) {
  return TrimTerminated(NarrowText{pText}, piLength, bLeading, bTrailing);
}

// A length above 0 is the whole of the caller's buffer, which may have no terminator: nothing is read
// or written beyond it, and a terminator is written only when the trimmed text leaves room for one.
ZEMA_EXPORT int TrimSpaces(char *pText, int32_t *piLength, uint8_t bLeading, uint8_t bTrailing, int32_t iCodePage,
                           char cDBMSType) {
  if (pText == nullptr || piLength == nullptr) return kBadArgument;
  // A length of 0 or less means the text is measured up to its zero byte.
  const bool bounded = *piLength > 0;
  const size_t textLength = bounded ? static_cast<size_t>(*piLength) : std::strlen(pText);
  // This bound keeps (n + 1) * 4 within int32 for the wide buffer below.
  if (textLength > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4 - 1)) return kBadArgument;
  int32_t n = static_cast<int32_t>(textLength);

  if (iCodePage == 0) {
    const int32_t kept = Trim(NarrowText{pText}, n, bLeading, bTrailing);
    // The terminator is written only when it falls inside the n bytes that were given.
    if (kept < n) pText[kept] = 0;
    *piLength = kept;
    return 0;
  }
  if (n == 0) {
    *piLength = 0;
    return 0;
  }

  // There are n + 1 zeroed units, so the wide text is always terminated and TrimSpacesW has room
  // at index kept.
  auto *wide = static_cast<ZEMA_WCHAR *>(std::calloc(static_cast<size_t>(n) + 1, sizeof(ZEMA_WCHAR)));
  if (wide == nullptr) return ZEMA_MSG_TEMP_BUFFER;
  MK_FIELD_DEF_I info{};
  info.iCodePage = iCodePage;
  info.cDBMSType = cDBMSType;
  const int32_t wideBytes = (n + 1) * 4;
  int32_t sourceLength = n;
  int32_t chars = 0;
  // Bounded text is converted as fixed characters; measured text is converted as zero-terminated
  // text.
  int rc = bounded ? ZEMACnvCharToWVarcharSz(pText, &sourceLength, wide, wideBytes, &chars, &info)
                   : ZEMACnvVarcharSzToWVarcharSz(pText, &sourceLength, wide, wideBytes, &chars, &info);
  int32_t kept = 0;
  if (rc == 0) {
    kept = chars;
    TrimSpacesW(wide, &kept, bLeading, bTrailing);
    // Bounded text gets back only its n bytes; measured text also gets room for its terminator.
    if (kept > 0) rc = ZEMACnvWVarcharSzToVarcharSz(wide, nullptr, pText, bounded ? n : n + 1, &kept, &info);
  }
  // The temporary buffer is freed before any error is returned.
  std::free(wide);
  if (rc != 0) return rc;
  *piLength = kept;
  return 0;
}

// Every blank and tab is removed wherever it appears, and the rest are packed forward. The scan
// stops at the first zero unit.
ZEMA_EXPORT int TrimAllSpacesTabsW(ZEMA_WCHAR *pText, int32_t *piLength) {
  if (pText == nullptr || piLength == nullptr || *piLength < 0) return kBadArgument;
  const WideText t{pText};
  int32_t kept = 0;
  for (int32_t i = 0; i < *piLength; ++i) {
    const ZEMA_WCHAR v = t.Get(i);
    if (v == 0) break;
    if (v != kBlank && v != kTab) t.Set(kept++, v);
  }
  t.Set(kept, 0);
  *piLength = kept;
  return 0;
}
