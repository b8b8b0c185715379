// The converters between the six text forms.
//
// Each converter reads its source form, moves the text into the destination (a byte or character copy
// between forms of one width, a decode or encode between narrow and wide), and finishes by the rules
// of its destination form. The forms differ only in those three steps, so the converters are four
// templates, one per kind of destination: wide NUL-terminated, narrow NUL-terminated, fixed and
// length-prefixed.
#include <algorithm>
#include <cstring>
#include <limits>

#include "unicode_core.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"

namespace zema::text {
namespace {

constexpr int kEmpty = ZEMA_MSG_SRC_EMPTY;
constexpr int kTruncated = ZEMA_MSG_TRUNCATED;
constexpr int32_t kPrefixBytes = 2;
// The most bytes a signed 16-bit length prefix can count.
constexpr int32_t kMaxPrefixed = std::numeric_limits<int16_t>::max();

// kAsciiSz is wide NUL-terminated text whose characters are all ASCII, held as its bytes: it follows
// the rules of a wide source, and its bytes are already the UTF-8 of its characters.
enum class Form { kChar, kVarchar, kVarcharSz, kWChar, kWVarchar, kWVarcharSz, kAsciiSz };

template <Form F>
constexpr bool kWide = F == Form::kWChar || F == Form::kWVarchar || F == Form::kWVarcharSz || F == Form::kAsciiSz;
template <Form F>
constexpr int32_t kUnitBytes = kWide<F> ? 4 : 1;
template <Form F>
constexpr bool kFixed = F == Form::kChar || F == Form::kWChar;
template <Form F>
constexpr bool kPrefixed = F == Form::kVarchar || F == Form::kWVarchar;

// A source value's text.
struct Text {
  const void *data = nullptr;
  int32_t length = 0;    // units of the form: bytes or characters
  int32_t sizeRead = -1; // what a length variable holding 0 receives; -1 when the length was an input
};

// Reads a source of form F: 0, 30 for a fixed form without length or a prefixed form without text, or
// -1 for a negative length or prefix.
template <Form F>
int ReadSource(const void *src, const int32_t *sourceLength, Text &text) {
  if constexpr (kFixed<F>) {
    if (sourceLength == nullptr || *sourceLength == 0) return kEmpty;
    if (*sourceLength < 0) return kBadArgument;
    text = {src, *sourceLength / kUnitBytes<F>, -1};
  } else if constexpr (kPrefixed<F>) {
    int16_t prefix;
    std::memcpy(&prefix, src, sizeof prefix);
    if (prefix < 0) return kBadArgument;
    const int32_t length = prefix / kUnitBytes<F>;
    text = {static_cast<const char *>(src) + kPrefixBytes, length, length * kUnitBytes<F> + kPrefixBytes};
  } else {
    const int64_t length = kWide<F> && F != Form::kAsciiSz
                               ? WideLength(src)
                               : static_cast<int64_t>(std::strlen(static_cast<const char *>(src)));
    if (length > std::numeric_limits<int32_t>::max() / 4) return kBadArgument;
    text = {src, static_cast<int32_t>(length), static_cast<int32_t>(length) * kUnitBytes<F>};
    return 0;
  }
  return text.length == 0 ? kEmpty : 0;
}

void StoreSizeRead(int32_t *sourceLength, int64_t size) {
  if (sourceLength != nullptr && *sourceLength == 0 && size >= 0) *sourceLength = static_cast<int32_t>(size);
}

void SetOut(int32_t *out, int64_t value) {
  if (out != nullptr) *out = static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

int32_t Capacity(int32_t bytes) { return std::max(bytes, 0); }

// ---- Moving text ----

Moved CopyNarrow(const Text &t, void *dest, int32_t capacity) {
  const int32_t n = std::min(t.length, capacity);
  std::memmove(dest, t.data, static_cast<size_t>(n));
  return {t.length > capacity ? kTruncated : 0, n, t.length};
}

// A fixed wide source stops at a zero character and zero-fills the rest of the span it copies.
Moved CopyWide(const Text &t, void *dest, int32_t capacity, bool stopAtZero) {
  const int32_t n = std::min(t.length, capacity);
  int32_t copied = n;
  if (stopAtZero) {
    copied = 0;
    while (copied < n && LoadWide(t.data, copied) != 0) ++copied;
  }
  std::memmove(dest, t.data, static_cast<size_t>(copied) * 4);
  std::memset(static_cast<char *>(dest) + static_cast<size_t>(copied) * 4, 0, static_cast<size_t>(n - copied) * 4);
  return {t.length > capacity ? kTruncated : 0, n, t.length};
}

// The code page and DBMS letter of the column after the UTF-8 check; code page 0 is UTF-8, which the
// library's own engine converts.
bool IsUtf8(const MK_FIELD_DEF_I *info) {
  int32_t codePage = info != nullptr ? info->iCodePage : 0;
  if (codePage == 0) return true;  // no code page stands for UTF-8, and no check turns 0 into another
  char dbmsType = info->cDBMSType;
  VerifyCodePageInfo(&codePage, &dbmsType);
  return codePage == 0;
}

// A NUL-terminated source was measured to its terminator (kMeasured); a fixed or prefixed one may
// hold a zero unit, at which decoding and encoding stop without reading past it.
template <bool kMeasured>
Moved Decode(const MK_FIELD_DEF_I *info, const Text &t, void *dest, int32_t capacity) {
  if (IsUtf8(info)) {
    const auto *bytes = static_cast<const char *>(t.data);
    return kMeasured ? DecodeUtf8ToWide(dest, capacity, bytes, t.length)
                     : DecodeUtf8ToWideWithin(dest, capacity, bytes, t.length);
  }
  int32_t chars = 0;
  const int status = ZEMA_MultiByteToWideChar(info, static_cast<const char *>(t.data), t.length,
                                              static_cast<ZEMA_WCHAR *>(dest), capacity * 4, &chars);
  return {status, chars, chars};
}

// Encoding ends at a zero character on both paths.
template <bool kMeasured>
Moved Encode(const MK_FIELD_DEF_I *info, const Text &t, void *dest, int32_t capacity) {
  if (IsUtf8(info)) {
    auto *bytes = static_cast<char *>(dest);
    return kMeasured ? EncodeWideToUtf8(bytes, capacity, t.data, t.length)
                     : EncodeWideToUtf8Within(bytes, capacity, t.data, t.length);
  }
  int32_t bytes = 0;
  const int status = ZEMA_WideCharToMultiByte(info, static_cast<const ZEMA_WCHAR *>(t.data), t.length * 4,
                                              static_cast<char *>(dest), capacity, &bytes);
  return {status, bytes, bytes};
}

template <Form S, bool WideDest>
Moved Transfer(const MK_FIELD_DEF_I *info, const Text &t, void *dest, int32_t capacity) {
  if constexpr (S == Form::kAsciiSz) {
    static_assert(!WideDest, "ASCII text goes to narrow UTF-8 destinations only");
    return CopyNarrow(t, dest, capacity);  // what encoding it would write, and report
  } else if constexpr (kWide<S> == WideDest) {
    if constexpr (WideDest) return CopyWide(t, dest, capacity, S == Form::kWChar);
    else return CopyNarrow(t, dest, capacity);
  } else if constexpr (WideDest) {
    return Decode<S == Form::kVarcharSz>(info, t, dest, capacity);
  } else {
    return Encode<S == Form::kWVarcharSz>(info, t, dest, capacity);
  }
}

// ---- Destinations ----

// Wide NUL-terminated text, by the wide fit rule: a shorter text is terminated; one that fills the
// destination exactly loses its last character to the terminator (1609); a longer one, or a decoder
// status, leaves what fit without a terminator.
template <Form S, bool OutInBytes = false>
int ToWideSz(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
             const MK_FIELD_DEF_I *info) {
  if (src == nullptr || dest == nullptr) return kBadArgument;
  Text t;
  const int rc = ReadSource<S>(src, sourceLength, t);
  if (rc == kBadArgument) return rc;
  StoreSizeRead(sourceLength, t.sizeRead);
  if (rc == kEmpty || t.length == 0) return kEmpty;
  const int32_t capacity = Capacity(destBytes) / 4;
  const Moved m = Transfer<S, true>(info, t, dest, capacity);
  SetOut(outLength, OutInBytes ? int64_t{m.reported} * 4 : m.reported);
  if (m.status != 0) return m.status;
  if (m.stored < capacity) {
    StoreWide(dest, m.stored, 0);
    return 0;
  }
  if (capacity > 0) StoreWide(dest, capacity - 1, 0);
  return kTruncated;
}

// Narrow NUL-terminated text. A byte copy from Char or VarcharSz reports the bytes it copied and takes
// an exact fill as truncation; from Varchar, and every encoding, an exact fill is a result of 0 without
// terminator (callers use the out length). A wide source that is empty sets the out length to 0.
template <Form S>
int ToVarcharSz(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
                const MK_FIELD_DEF_I *info) {
  constexpr bool kCountsCopied = S == Form::kChar || S == Form::kVarcharSz;
  constexpr bool kEmptyAllowed = S == Form::kVarcharSz || S == Form::kWVarcharSz;
  if (src == nullptr || dest == nullptr) return kBadArgument;
  Text t;
  const int rc = ReadSource<S>(src, sourceLength, t);
  if (rc == kBadArgument) return rc;
  if (!kCountsCopied) StoreSizeRead(sourceLength, t.sizeRead);
  if (rc == kEmpty || (t.length == 0 && !kEmptyAllowed)) {
    if (kWide<S>) SetOut(outLength, 0);
    return kEmpty;
  }
  const int32_t capacity = Capacity(destBytes);
  const Moved m = Transfer<S, false>(info, t, dest, capacity);
  if (kCountsCopied) StoreSizeRead(sourceLength, m.stored);
  SetOut(outLength, kCountsCopied ? m.stored : m.reported);
  if (m.status != 0) return m.status;
  if (m.stored < capacity) {
    static_cast<char *>(dest)[m.stored] = 0;
    return 0;
  }
  return kCountsCopied ? kTruncated : 0;
}

// Fixed text (Char, WChar): no terminator, no filling. An empty source is 30 only for a wide
// destination; a narrow one takes it as an empty value of length 0.
template <Form S, Form D>
int ToFixed(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
            const MK_FIELD_DEF_I *info) {
  constexpr bool kCountsCopied = !kWide<S> && !kWide<D>;
  if (src == nullptr || dest == nullptr) return kBadArgument;
  Text t;
  const int rc = ReadSource<S>(src, sourceLength, t);
  if (rc != 0) return rc;
  if (!kCountsCopied) StoreSizeRead(sourceLength, t.sizeRead);
  if (kWide<D> && t.length == 0) return kEmpty;
  const Moved m = Transfer<S, kWide<D>>(info, t, dest, Capacity(destBytes) / kUnitBytes<D>);
  if (kCountsCopied) StoreSizeRead(sourceLength, m.stored);
  SetOut(outLength, kCountsCopied ? m.stored : int64_t{m.reported} * kUnitBytes<D>);
  return m.status;
}

// Length-prefixed text (Varchar, WVarchar). The prefix counts the bytes actually stored after it, so
// the room is bounded by what 16 bits can count; the out length is the size the whole text needs.
template <Form S, Form D>
int ToPrefixed(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
               const MK_FIELD_DEF_I *info) {
  if (src == nullptr || dest == nullptr) return kBadArgument;
  if (destBytes <= 1) return kTruncated;
  Text t;
  const int rc = ReadSource<S>(src, sourceLength, t);
  if (rc != 0) return rc;
  StoreSizeRead(sourceLength, t.sizeRead);
  if (kWide<S> && kWide<D> && t.length == 0) return kEmpty;
  const int32_t room = std::min(destBytes - kPrefixBytes, kMaxPrefixed) / kUnitBytes<D>;
  char *data = static_cast<char *>(dest) + kPrefixBytes;
  const Moved m = Transfer<S, kWide<D>>(info, t, data, room);
  const auto prefix = static_cast<int16_t>(m.stored * kUnitBytes<D>);
  std::memcpy(dest, &prefix, sizeof prefix);
  SetOut(outLength, int64_t{m.reported} * kUnitBytes<D> + kPrefixBytes);
  return m.status;
}

}  // namespace

int AsciiSzToVarcharSz(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
                       const MK_FIELD_DEF_I *info) {
  return ToVarcharSz<Form::kAsciiSz>(src, sourceLength, dest, destBytes, outLength, info);
}

int AsciiSzToChar(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
                  const MK_FIELD_DEF_I *info) {
  return ToFixed<Form::kAsciiSz, Form::kChar>(src, sourceLength, dest, destBytes, outLength, info);
}

int AsciiSzToVarchar(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
                     const MK_FIELD_DEF_I *info) {
  return ToPrefixed<Form::kAsciiSz, Form::kVarchar>(src, sourceLength, dest, destBytes, outLength, info);
}

bool IsUtf8Column(const MK_FIELD_DEF_I *info) { return IsUtf8(info); }

}  // namespace zema::text

using namespace zema::text;

ZEMA_EXPORT int VerifyCodePageInfo(int32_t *piCodePage, char *pcDBMSType) {
  if (piCodePage == nullptr || pcDBMSType == nullptr) return kBadArgument;
  static constexpr struct {
    const char *letters;
    int32_t first, last;  // the UTF-8 code page, or Oracle's range of UTF-8 character sets
  } kUtf8CodePages[] = {{"2C", 1208, 1208}, {"I", 57372, 57372}, {"O", 870, 873},
                        {"S", 190, 190},    {"T", 63, 63},       {"Z", 2, 2}};
  for (const auto &row : kUtf8CodePages) {
    if (*pcDBMSType != 0 && std::strchr(row.letters, *pcDBMSType) != nullptr && *piCodePage >= row.first &&
        *piCodePage <= row.last) {
      *piCodePage = 0;
      *pcDBMSType = 0;
      break;
    }
  }
  return 0;
}

#define ZEMA_DEFINE_TEXT_CONVERTER(name, ...)                                                        \
  ZEMA_EXPORT int name(const void *pSource, int32_t *piSourceLength, void *pDest, int32_t iDestBytes, \
                       int32_t *piOutLength, const MK_FIELD_DEF_I *pConvInfo) {                     \
    return __VA_ARGS__(pSource, piSourceLength, pDest, iDestBytes, piOutLength, pConvInfo);          \
  }

ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvCharToWVarcharSz, ToWideSz<Form::kChar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWCharToWVarcharSz, ToWideSz<Form::kWChar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvVarcharToWVarcharSz, ToWideSz<Form::kVarchar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharToWVarcharSz, ToWideSz<Form::kWVarchar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvVarcharSzToWVarcharSz, ToWideSz<Form::kVarcharSz>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharSzToWVarcharSz, ToWideSz<Form::kWVarcharSz>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharSzToWVarcharSzOut, ToWideSz<Form::kWVarcharSz, true>)

ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvCharToVarcharSz, ToVarcharSz<Form::kChar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWCharToVarcharSz, ToVarcharSz<Form::kWChar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvVarcharToVarcharSz, ToVarcharSz<Form::kVarchar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharToVarcharSz, ToVarcharSz<Form::kWVarchar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvVarcharSzToVarcharSz, ToVarcharSz<Form::kVarcharSz>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharSzToVarcharSz, ToVarcharSz<Form::kWVarcharSz>)

ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvVarcharSzToChar, ToFixed<Form::kVarcharSz, Form::kChar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharSzToChar, ToFixed<Form::kWVarcharSz, Form::kChar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvVarcharSzToWChar, ToFixed<Form::kVarcharSz, Form::kWChar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharSzToWChar, ToFixed<Form::kWVarcharSz, Form::kWChar>)

ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvVarcharSzToVarchar, ToPrefixed<Form::kVarcharSz, Form::kVarchar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharSzToVarchar, ToPrefixed<Form::kWVarcharSz, Form::kVarchar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvVarcharSzToWVarchar, ToPrefixed<Form::kVarcharSz, Form::kWVarchar>)
ZEMA_DEFINE_TEXT_CONVERTER(ZEMACnvWVarcharSzToWVarchar, ToPrefixed<Form::kWVarcharSz, Form::kWVarchar>)
