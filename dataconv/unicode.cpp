// The library's own engine for UTF-8, UTF-16 and UTF-32.
//
// It is lenient in a fixed way that stored data relies on: old 5- and 6-byte UTF-8 forms and overlong
// forms are accepted, U+FFFD becomes '?', a byte that starts no sequence stands for its Latin-1 code
// point, and a malformed sequence quietly ends the text. Only truncation (1609) and characters that
// the target form cannot hold (22) are reported.
#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "unicode_core.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"

namespace zema::text {
namespace {

constexpr int kTruncated = ZEMA_MSG_TRUNCATED;
constexpr int kInvalid = ZEMA_STATUS_INVALID_UNIT;

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

int32_t Saturate(int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max())); }

// Sources must be counted and present; a destination, when given, needs a capacity of 0 or more.
bool BadArguments(const void *src, int32_t count, const void *dest, int32_t capacity) {
  return count < 0 || (src == nullptr && count > 0) || (dest != nullptr && capacity < 0);
}

void SetCount(int32_t *out, int64_t n) {
  if (out != nullptr) *out = Saturate(n);
}

// ---- UTF-8 decoding ----

enum class Step { kChar, kEnd, kMalformed, kCutOff };

struct Sequence {
  Step step;
  ZEMA_WCHAR value;
  int32_t length;  // bytes of the sequence; -1 for a malformed one
};

// One sequence at p, with `left` (at least 1) bytes from p to the end of the source.
Sequence DecodeOne(const unsigned char *p, int64_t left) {
  const unsigned lead = p[0];
  if (lead == 0) return {Step::kEnd, 0, 0};
  ZEMA_WCHAR value = lead;  // ASCII, and bytes that start no sequence, stand for themselves
  int extra = 0;
  if (lead >= 0xC0 && lead < 0xFE) {
    static constexpr struct { unsigned below; unsigned mask; int extra; } kLeads[] = {
        {0xE0, 0x1F, 1}, {0xF0, 0x0F, 2}, {0xF8, 0x07, 3}, {0xFC, 0x03, 4}, {0xFE, 0x01, 5}};
    for (const auto &l : kLeads) {
      if (lead < l.below) {
        value = lead & l.mask;
        extra = l.extra;
        break;
      }
    }
  }
  if (left - 1 < extra) return {Step::kCutOff, 0, extra + 1};
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return {Step::kMalformed, lead, -1};
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value == 0xFFFD) value = '?';
  if (value == 0) return {Step::kEnd, 0, 0};  // an overlong zero ends the text like a zero byte
  return {Step::kChar, value, extra + 1};
}

// Eight ASCII bytes widened into `Unit`s at unit `at` of dest.
template <typename Unit>
void WidenAscii8(void *dest, int64_t at, const unsigned char *bytes) {
  auto *out = static_cast<unsigned char *>(dest) + at * static_cast<int64_t>(sizeof(Unit));
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i units16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes)), zero);
  if constexpr (sizeof(Unit) == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), units16);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(units16, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi16(units16, zero));
  }
#else
  for (int i = 0; i < 8; ++i) StoreUnit<Unit>(out, i, bytes[i]);
#endif
}

struct Utf16Target {
  static int Units(ZEMA_WCHAR v) { return v <= 0xFFFF ? 1 : (v <= 0x10FFFF ? 2 : 0); }
  static void StoreAscii8(void *dest, int64_t at, const unsigned char *bytes) { WidenAscii8<uint16_t>(dest, at, bytes); }
  static void Store(void *dest, int64_t at, ZEMA_WCHAR v) {
    if (v <= 0xFFFF) {
      StoreUnit<uint16_t>(dest, at, static_cast<uint16_t>(v));
      return;
    }
    const ZEMA_WCHAR offset = v - 0x10000;
    StoreUnit<uint16_t>(dest, at, static_cast<uint16_t>(0xD800 + (offset >> 10)));
    StoreUnit<uint16_t>(dest, at + 1, static_cast<uint16_t>(0xDC00 + (offset & 0x3FF)));
  }
};

// UTF-32 text on its way to UTF-16 must hold Unicode scalar values.
struct StrictUtf16Target : Utf16Target {
  static int Units(ZEMA_WCHAR v) { return v >= 0xD800 && v <= 0xDFFF ? 0 : Utf16Target::Units(v); }
};

struct Utf32Target {
  static int Units(ZEMA_WCHAR) { return 1; }
  static void StoreAscii8(void *dest, int64_t at, const unsigned char *bytes) { WidenAscii8<ZEMA_WCHAR>(dest, at, bytes); }
  static void Store(void *dest, int64_t at, ZEMA_WCHAR v) { StoreWide(dest, at, v); }
};

// Decodes until the source ends, or a zero, a malformed, cut-off or unrepresentable character. Once a
// character does not fit, nothing more is stored, so the destination never holds a gap; the text is
// still counted to its end so the caller learns the size it needs. Eight bytes are read at a time
// wherever eight remain before `length`, so the `length` bytes must be the text's own, with no zero
// byte among them: the text that a count bounds is measured first (Utf8TextBytes), and a block is
// then never read past its end. `endsAtZero` tells that a zero byte follows them, which is what ends
// the text: a sequence it cuts off is malformed (its next byte is no continuation byte), where one
// that the count cuts off is truncated (1609).
template <typename Target>
Moved DecodeUtf8(void *dest, int32_t capacity, const char *src, int32_t length, bool endsAtZero) {
  Moved m{0, 0, 0};
  int64_t stored = 0, counted = 0;
  bool full = false;
  const auto *p = reinterpret_cast<const unsigned char *>(src);
  int64_t left = length;
  while (left > 0) {
    if (left >= 8 && dest != nullptr && !full && capacity - stored >= 8) {
      // Eight bytes at once while they are ASCII and none ends the text.
      uint64_t block;
      std::memcpy(&block, p, sizeof block);
      constexpr uint64_t kOnes = 0x0101010101010101u;
      constexpr uint64_t kHighs = 0x8080808080808080u;
      const uint64_t stops = (block | ((block - kOnes) & ~block)) & kHighs;
      if (stops == 0) {
        Target::StoreAscii8(dest, stored, p);
        stored += 8;
        counted += 8;
        p += 8;
        left -= 8;
        continue;
      }
      // The lowest flag marks the first byte that is not ASCII or is 0 (the flags above a zero byte
      // may be false, that one never is): the bytes before it are characters of their own.
      const int ascii = __builtin_ctzll(stops) / 8;
      for (int i = 0; i < ascii; ++i) Target::Store(dest, stored + i, p[i]);
      stored += ascii;
      counted += ascii;
      p += ascii;
      left -= ascii;
    }
    if (*p != 0 && *p < 0x80) {
      // ASCII, by far the most common, is its own character: no sequence to decode.
      if (dest != nullptr && !full) {
        if (stored < capacity) {
          Target::Store(dest, stored++, *p);
        } else {
          full = true;
          m.status = kTruncated;
        }
      }
      ++counted;
      ++p;
      --left;
      continue;
    }
    if (*p >= 0xC0 && *p < 0xE0 && left >= 2 && (p[1] & 0xC0) == 0x80 && (*p & 0x1F) != 0) {
      // A two-byte sequence (most letters of Latin, Greek and Cyrillic scripts) decoded in place; the
      // overlong zero (C0 80), which ends the text, is left to DecodeOne.
      const ZEMA_WCHAR value = (static_cast<ZEMA_WCHAR>(*p & 0x1F) << 6) | (p[1] & 0x3F);
      if (dest != nullptr && !full) {
        if (stored < capacity) {
          Target::Store(dest, stored++, value);
        } else {
          full = true;
          m.status = kTruncated;
        }
      }
      ++counted;
      p += 2;
      left -= 2;
      continue;
    }
    const Sequence s = DecodeOne(p, left);
    if (s.step == Step::kEnd || s.step == Step::kMalformed) break;
    if (s.step == Step::kCutOff) {
      if (!endsAtZero) m.status = kTruncated;
      break;
    }
    const int units = Target::Units(s.value);
    if (units == 0) {
      m.status = kInvalid;
      break;
    }
    if (dest != nullptr && !full) {
      if (units <= capacity - stored) {
        Target::Store(dest, stored, s.value);
        stored += units;
      } else {
        full = true;
        m.status = kTruncated;
      }
    }
    counted += units;
    p += s.length;
    left -= s.length;
  }
  m.stored = Saturate(stored);
  m.reported = Saturate(counted);
  return m;
}

// The bytes of the UTF-8 text at src before its zero byte, or `count` when none of the first `count`
// bytes is zero. strnlen reads no byte past the zero or the count, as far as its caller and
// AddressSanitizer (which intercepts it) can tell: the C library's steps read whole aligned blocks,
// which never reach into another page.
int32_t Utf8TextBytes(const char *src, int32_t count) {
  return count > 0 ? static_cast<int32_t>(strnlen(src, static_cast<size_t>(count))) : 0;
}

// The characters of the UTF-32 text at src before its zero character, or `count`; none past them is
// read either.
int32_t WideTextChars(const void *src, int32_t count) {
  return count > 0 ? static_cast<int32_t>(ZEMA_WideLengthWithin(src, static_cast<size_t>(count))) : 0;
}

// ---- Code-point readers of UTF-16 and UTF-32 sources ----

enum class Read { kValue, kEnd, kInvalid };

class Utf16Reader {
 public:
  Utf16Reader(const void *src, int64_t count) : src_(src), count_(count) {}
  Read Next(ZEMA_WCHAR &v) {
    if (at_ >= count_) return Read::kEnd;
    const uint32_t u = LoadUnit<uint16_t>(src_, at_);
    if (u == 0) return Read::kEnd;
    if (IsLowSurrogate(u)) return Read::kInvalid;
    if (!IsHighSurrogate(u)) {
      v = u;
      ++at_;
      return Read::kValue;
    }
    if (at_ + 1 >= count_) return Read::kInvalid;
    const uint32_t low = LoadUnit<uint16_t>(src_, at_ + 1);
    if (!IsLowSurrogate(low)) return Read::kInvalid;
    v = ((u - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
    at_ += 2;
    return Read::kValue;
  }

 private:
  const void *src_;
  int64_t count_;
  int64_t at_ = 0;
};

class Utf32Reader {
 public:
  Utf32Reader(const void *src, int64_t count) : src_(src), count_(count) {}
  Read Next(ZEMA_WCHAR &v) {
    if (at_ >= count_) return Read::kEnd;
    v = LoadWide(src_, at_++);
    return v == 0 ? Read::kEnd : Read::kValue;
  }

 private:
  const void *src_;
  int64_t count_;
  int64_t at_ = 0;
};

// ---- UTF-8 encoding ----

// Bytes of the sequence of v, or 0 when no sequence can hold it.
int Utf8Length(ZEMA_WCHAR v) {
  static constexpr ZEMA_WCHAR kLimits[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000};
  for (int i = 0; i < 6; ++i) {
    if (v < kLimits[i]) return i + 1;
  }
  return 0;
}

void WriteUtf8(unsigned char *out, ZEMA_WCHAR v, int length) {
  static constexpr unsigned char kLeadBits[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = length - 1; i > 0; --i) {
    out[i] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    v >>= 6;
  }
  out[0] = static_cast<unsigned char>(kLeadBits[length] | v);
}

// Encodes every value the reader yields. A sequence without room is counted but not written; since
// the count then exceeds the capacity, every later sequence fails too and the destination keeps a
// clean prefix. A value too large for UTF-8 sets 22 and is skipped; an invalid UTF-16 unit stops.
template <typename Reader>
Moved EncodeUtf8(char *dest, int32_t capacity, Reader reader) {
  Moved m{0, 0, 0};
  int64_t counted = 0, stored = 0;
  ZEMA_WCHAR v = 0;
  Read r;
  while ((r = reader.Next(v)) == Read::kValue) {
    const int length = Utf8Length(v);
    if (length == 0) {
      m.status = kInvalid;
      continue;
    }
    if (dest == nullptr) continue;
    if (length <= capacity - counted) {
      WriteUtf8(reinterpret_cast<unsigned char *>(dest) + counted, v, length);
      stored = counted + length;
    } else {
      m.status = kTruncated;
    }
    counted += length;
  }
  if (r == Read::kInvalid) m.status = kInvalid;
  m.stored = Saturate(stored);
  m.reported = Saturate(counted);
  return m;
}

// UTF-16 to UTF-32 and back: stops at the first character without room (1609) or that the target
// form cannot hold (22); a zero follows the stored units when room remains. A null destination only
// counts.
template <typename Target, typename Reader>
int Recode(Reader reader, void *dest, int32_t capacity, int32_t *out) {
  int status = 0;
  int64_t count = 0;
  ZEMA_WCHAR v = 0;
  Read r;
  while ((r = reader.Next(v)) == Read::kValue) {
    const int units = Target::Units(v);
    if (units == 0) {
      status = kInvalid;
      break;
    }
    if (dest != nullptr) {
      if (units > capacity - count) {
        status = kTruncated;
        break;
      }
      Target::Store(dest, count, v);
    }
    count += units;
  }
  if (r == Read::kInvalid) status = kInvalid;
  if (dest != nullptr && count < capacity) Target::Store(dest, count, 0);
  SetCount(out, count);
  return status;
}

// The frame of the transforms to and from UTF-8: check the arguments, move, report the count.
template <typename Move>
int Transform(const void *src, int32_t count, const void *dest, int32_t capacity, int32_t *out, Move move) {
  if (BadArguments(src, count, dest, capacity)) return kBadArgument;
  const Moved m = move();
  SetCount(out, m.reported);
  return m.status;
}

}  // namespace

Moved DecodeUtf8ToWide(void *dest, int32_t capacity, const char *src, int32_t length) {
  return DecodeUtf8<Utf32Target>(dest, capacity, src, length, false);
}

Moved DecodeUtf8ToWideWithin(void *dest, int32_t capacity, const char *src, int32_t count) {
  const int32_t bytes = Utf8TextBytes(src, count);
  return DecodeUtf8<Utf32Target>(dest, capacity, src, bytes, bytes < count);
}

Moved EncodeWideToUtf8Within(char *dest, int32_t capacity, const void *src, int32_t count) {
  return EncodeWideToUtf8(dest, capacity, src, WideTextChars(src, count));
}

Moved EncodeWideToUtf8(char *dest, int32_t capacity, const void *src, int32_t length) {
  if (dest == nullptr) return EncodeUtf8(dest, capacity, Utf32Reader(src, length));
  // EncodeUtf8 over a Utf32Reader, with runs of ASCII copied as bytes while nothing has failed to fit
  // (after that the count is beyond the capacity).
  int status = 0;
  int64_t counted = 0, stored = 0;
  for (int64_t i = 0; i < length;) {
    if (counted <= capacity) {
      const auto run = static_cast<int64_t>(ZEMA_NarrowAscii(dest + counted, static_cast<size_t>(capacity - counted),
                                                             static_cast<const unsigned char *>(src) + i * 4,
                                                             static_cast<size_t>(length - i)));
      counted += run;
      stored = counted;
      i += run;
      if (i == length) break;
    }
    const ZEMA_WCHAR v = LoadWide(src, i++);
    if (v == 0) break;
    const int bytes = v < 0x80 ? 1 : Utf8Length(v);
    if (bytes == 0) {
      status = kInvalid;
      continue;
    }
    if (bytes <= capacity - counted) {
      WriteUtf8(reinterpret_cast<unsigned char *>(dest) + counted, v, bytes);
      stored = counted + bytes;
    } else {
      status = kTruncated;
    }
    counted += bytes;
  }
  return Moved{status, Saturate(stored), Saturate(counted)};
}

}  // namespace zema::text

using namespace zema::text;

ZEMA_EXPORT int Convert8To16(uint16_t *pDest, int32_t iDestUnits, const char *pSrc, int32_t iSrcBytes,
                             int32_t *piOutUnits) {
  return Transform(pSrc, iSrcBytes, pDest, iDestUnits, piOutUnits, [&] {
    const int32_t bytes = Utf8TextBytes(pSrc, iSrcBytes);
    return DecodeUtf8<Utf16Target>(pDest, iDestUnits, pSrc, bytes, bytes < iSrcBytes);
  });
}

ZEMA_EXPORT int Convert8To32(ZEMA_WCHAR *pDest, int32_t iDestChars, const char *pSrc, int32_t iSrcBytes,
                             int32_t *piOutChars) {
  return Transform(pSrc, iSrcBytes, pDest, iDestChars, piOutChars,
                   [&] { return DecodeUtf8ToWideWithin(pDest, iDestChars, pSrc, iSrcBytes); });
}

ZEMA_EXPORT int Convert16To8(char *pDest, int32_t iDestBytes, const uint16_t *pSrc, int32_t iSrcUnits,
                             int32_t *piOutBytes) {
  return Transform(pSrc, iSrcUnits, pDest, iDestBytes, piOutBytes,
                   [&] { return EncodeUtf8(pDest, iDestBytes, Utf16Reader(pSrc, iSrcUnits)); });
}

ZEMA_EXPORT int Convert32To8(char *pDest, int32_t iDestBytes, const ZEMA_WCHAR *pSrc, int32_t iSrcChars,
                             int32_t *piOutBytes) {
  return Transform(pSrc, iSrcChars, pDest, iDestBytes, piOutBytes,
                   [&] { return EncodeWideToUtf8Within(pDest, iDestBytes, pSrc, iSrcChars); });
}

ZEMA_EXPORT int Convert16To32(const uint16_t *pSrc, int32_t iSrcUnits, ZEMA_WCHAR *pDest, int32_t iDestChars,
                              int32_t *piOutChars) {
  if (BadArguments(pSrc, iSrcUnits, pDest, iDestChars)) return kBadArgument;
  return Recode<Utf32Target>(Utf16Reader(pSrc, iSrcUnits), pDest, iDestChars, piOutChars);
}

ZEMA_EXPORT int Convert32To16(const ZEMA_WCHAR *pSrc, int32_t iSrcChars, uint16_t *pDest, int32_t iDestUnits,
                              int32_t *piOutUnits) {
  if (BadArguments(pSrc, iSrcChars, pDest, iDestUnits)) return kBadArgument;
  return Recode<StrictUtf16Target>(Utf32Reader(pSrc, iSrcChars), pDest, iDestUnits, piOutUnits);
}

ZEMA_EXPORT int ConvertFrom8(ZEMA_WCHAR *pCodePoint, const char **ppCursor, int32_t iBytesLeft, int *piStatus,
                             int32_t *piConsumed) {
  if (pCodePoint == nullptr || ppCursor == nullptr || *ppCursor == nullptr || piStatus == nullptr ||
      piConsumed == nullptr) {
    if (piStatus != nullptr) *piStatus = kBadArgument;
    return 0;
  }
  if (iBytesLeft <= 0) {  // nothing left to read is the end of the text
    *pCodePoint = 0;
    *piConsumed = 0;
    return 1;
  }
  const Sequence s = DecodeOne(reinterpret_cast<const unsigned char *>(*ppCursor), iBytesLeft);
  *piConsumed = s.length;
  switch (s.step) {
    case Step::kCutOff:
      *piStatus = kTruncated;
      return 0;
    case Step::kEnd:
      *pCodePoint = 0;
      return 1;
    case Step::kMalformed:
      *pCodePoint = s.value;
      *ppCursor += 1;
      return 1;
    case Step::kChar:
      break;
  }
  *pCodePoint = s.value;
  *ppCursor += s.length;
  return 1;
}

ZEMA_EXPORT int ConvertTo8(char **ppCursor, int32_t iRoomLeft, ZEMA_WCHAR uiCodePoint, int *piStatus,
                           int32_t *piByteCount) {
  if (piStatus == nullptr || piByteCount == nullptr) {
    if (piStatus != nullptr) *piStatus = kBadArgument;
    return 0;
  }
  const int length = Utf8Length(uiCodePoint);
  if (length == 0) {
    *piStatus = kInvalid;
    return 0;
  }
  if (ppCursor == nullptr || *ppCursor == nullptr) return 1;
  *piByteCount += length;
  if (iRoomLeft < length) {
    *piStatus = kTruncated;
    return 0;
  }
  WriteUtf8(reinterpret_cast<unsigned char *>(*ppCursor), uiCodePoint, length);
  *ppCursor += length;
  return 1;
}
