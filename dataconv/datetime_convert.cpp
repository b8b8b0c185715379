// Date/time value converters: dates, times and timestamps to date/time text of the column's format,
// in each text form, and back. Date aging runs one converter of each direction per row, so the work
// buffers of ordinary formats live on the stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "datetime_engine.h"
#include "unicode_core.h"
#include "zema/cnv_datetime.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

namespace {

// A buffer of n elements: on the stack up to N, from the general heap beyond.
template <class T, size_t N>
class WorkBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  WorkBuffer() = default;
  WorkBuffer(const WorkBuffer &) = delete;
  WorkBuffer &operator=(const WorkBuffer &) = delete;
  ~WorkBuffer() { std::free(heap_); }

  // Zero-filled; null when the heap has no room.
  T *Zeroed(size_t n) {
    if (n <= N) {
      std::memset(local_, 0, n * sizeof(T));
      return local_;
    }
    heap_ = static_cast<T *>(std::calloc(n, sizeof(T)));
    return heap_;
  }

  // For a writer that terminates what it writes; null when the heap has no room.
  T *Uninitialised(size_t n) {
    if (n <= N) return local_;
    heap_ = static_cast<T *>(std::malloc(n * sizeof(T)));
    return heap_;
  }

 private:
  T local_[N];
  T *heap_ = nullptr;
};

// The column's parsed format, or null when the conversion information does not carry one.
const ConvertBlock *FormatOf(const MK_FIELD_DEF_I *pConvInfo) {
  if (pConvInfo == nullptr || pConvInfo->pConvertBlock == nullptr ||
      pConvInfo->pConvertBlock->pFormatItems == nullptr)
    return nullptr;
  return pConvInfo->pConvertBlock;
}

// Values and prefixes sit at any address in the caller's buffers.
template <class T>
T Load(const void *p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Wide text in a caller's buffer is used in place only where it is aligned for direct access; the
// format engine reads and writes characters as such.
bool WideAligned(const void *p) { return reinterpret_cast<uintptr_t>(p) % alignof(ZEMA_WCHAR) == 0; }

void SetOut(int32_t *p, int32_t value) {
  if (p != nullptr) *p = value;
}

void StoreIfZero(int32_t *p, int32_t value) {
  if (p != nullptr && *p == 0) *p = value;
}

ZEMATS AsTimestamp(const s_odbc_date &date) {
  ZEMATS ts{};
  ts.ts.year = date.year;
  ts.ts.month = date.month;
  ts.ts.day = date.day;
  return ts;
}

ZEMATS AsTimestamp(const s_odbc_time &time) {
  ZEMATS ts{};
  ts.ts.hour = time.hour;
  ts.ts.minute = time.minute;
  ts.ts.second = time.second;
  return ts;
}

ZEMATS AsTimestamp(const ZEMATS &ts) { return ts; }

// ---- Values to text ----

template <class Value, int32_t kKind>
int ValueToWVarcharSz(const void *pSource, int32_t *, void *pDest, int32_t iDestBytes, int32_t *piOutLength,
                      const MK_FIELD_DEF_I *pConvInfo) {
  const ConvertBlock *format = FormatOf(pConvInfo);
  if (pSource == nullptr || pDest == nullptr || format == nullptr) return -1;
  const ZEMATS ts = AsTimestamp(Load<Value>(pSource));
  if (const int status = ZEMAValidateDateTime(&ts, kKind)) return status;
  const int32_t chars = iDestBytes / 4;
  if (WideAligned(pDest) || chars < 1) {
    return ZEMATSToWVarcharSz(static_cast<ZEMA_WCHAR *>(pDest), chars, format->pFormatItems, &ts, kKind,
                              piOutLength);
  }
  // An unaligned destination is written through an aligned copy of itself, so that every byte the
  // formatter leaves alone stays as it was.
  WorkBuffer<ZEMA_WCHAR, 256> buffer;
  ZEMA_WCHAR *work = buffer.Zeroed(static_cast<size_t>(chars));
  if (work == nullptr) return -1;
  const size_t bytes = static_cast<size_t>(chars) * sizeof(ZEMA_WCHAR);
  std::memcpy(work, pDest, bytes);
  const int status = ZEMATSToWVarcharSz(work, chars, format->pFormatItems, &ts, kKind, piOutLength);
  std::memcpy(pDest, work, bytes);
  return status;
}

// The same with the out length in bytes.
template <class Value, int32_t kKind>
int ValueToWVarcharSzOut(const void *pSource, int32_t *piSourceLength, void *pDest, int32_t iDestBytes,
                         int32_t *piOutLength, const MK_FIELD_DEF_I *pConvInfo) {
  int32_t chars = 0;
  const int status = ValueToWVarcharSz<Value, kKind>(pSource, piSourceLength, pDest, iDestBytes, &chars, pConvInfo);
  SetOut(piOutLength, chars * 4);
  return status;
}

// Formats into a work buffer and hands that to the text converter of the destination's form. A narrow
// UTF-8 destination of a format with ASCII literals takes the text formatted as bytes, through the
// same destination rules (kAsciiConvert, when kNarrow), when the work buffer fits the stack.
template <ZEMAConverter kConvert, bool kNarrow, ZEMAConverter kAsciiConvert, int kBufferFailure, bool kPrefixed>
int TimestampToText(const void *pSource, int32_t *, void *pDest, int32_t iDestBytes, int32_t *piOutLength,
                    const MK_FIELD_DEF_I *pConvInfo) {
  constexpr size_t kNarrowWorkBytes = 1024;
  const ConvertBlock *format = FormatOf(pConvInfo);
  if (pSource == nullptr || pDest == nullptr || format == nullptr || format->iFormatLength < 0) return -1;
  if (kPrefixed && iDestBytes <= 1) return ZEMA_MSG_TRUNCATED;
  const int64_t chars = int64_t{format->iFormatLength} * 16 + 1;
  if (chars > INT32_MAX) return kBufferFailure;
  const ZEMATS ts = Load<ZEMATS>(pSource);
  if constexpr (kNarrow) {
    if (static_cast<size_t>(chars) <= kNarrowWorkBytes && zema::text::IsUtf8Column(pConvInfo)) {
      if (const int status = ZEMAValidateDateTime(&ts, ZEMA_DT_KIND_TIMESTAMP)) return status;
      char text[kNarrowWorkBytes];
      int32_t count = 0;
      int status = 0;
      if (zema::datetime::FormatNarrow(text, static_cast<int32_t>(chars), format->pFormatItems, &ts,
                                       ZEMA_DT_KIND_TIMESTAMP, &count, status)) {
        if (status != 0) return status;
        return kAsciiConvert(text, nullptr, pDest, iDestBytes, piOutLength, pConvInfo);
      }
    }
  }
  WorkBuffer<ZEMA_WCHAR, 1024> buffer;
  ZEMA_WCHAR *work = buffer.Uninitialised(static_cast<size_t>(chars));
  if (work == nullptr) return kBufferFailure;
  if (const int status = ZEMAValidateDateTime(&ts, ZEMA_DT_KIND_TIMESTAMP)) return status;
  int32_t count = 0;
  if (const int status = ZEMATSToWVarcharSz(work, static_cast<int32_t>(chars), format->pFormatItems, &ts,
                                            ZEMA_DT_KIND_TIMESTAMP, &count))
    return status;
  return kConvert(work, nullptr, pDest, iDestBytes, piOutLength, pConvInfo);
}

// ---- Text to values ----

enum class Form { kChar, kVarchar, kSz, kWChar, kWVarchar, kWSz };

constexpr bool IsNarrow(Form form) { return form == Form::kChar || form == Form::kVarchar || form == Form::kSz; }

// When a source-length variable holding 0 receives the size read.
enum class Store { kNever, kAfterText, kAfterParse };

// The length of the source text: bytes for the narrow forms, characters for the wide ones; -1 for a
// length prefix below zero.
template <Form kForm>
int32_t SourceLength(const void *pSource, const int32_t *piSourceLength) {
  switch (kForm) {
    case Form::kChar: return piSourceLength == nullptr ? 0 : *piSourceLength;
    case Form::kVarchar: return Load<uint16_t>(pSource);
    case Form::kSz: return static_cast<int32_t>(std::strlen(static_cast<const char *>(pSource)));
    // A byte count below 0 stays negative: -1 to -3 divided by 4 would read as an empty text.
    case Form::kWChar: return piSourceLength == nullptr ? 0 : *piSourceLength < 0 ? -1 : *piSourceLength / 4;
    case Form::kWVarchar: {
      const int16_t prefix = Load<int16_t>(pSource);
      return prefix < 0 ? -1 : prefix / 4;
    }
    case Form::kWSz: {
      const size_t n = ZEMA_WideLength(pSource);
      return n <= INT32_MAX ? static_cast<int32_t>(n) : -1;
    }
  }
  return -1;
}

// Narrow text comes in through the code page of the column.
template <Form kForm>
constexpr ZEMAConverter kDecoder = kForm == Form::kChar      ? ZEMACnvCharToWVarcharSz
                                   : kForm == Form::kVarchar ? ZEMACnvVarcharToWVarcharSz
                                                             : ZEMACnvVarcharSzToWVarcharSz;

template <class CharT>
bool AllBlanks(const CharT *text, int32_t n) {
  for (int32_t i = 0; i < n && text[i] != 0; ++i)
    if (text[i] != ' ') return false;
  return true;
}

// Eight bytes a step: every row of a narrow column is tested.
bool IsAscii(const char *text, int32_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  uint64_t seen = 0;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) seen |= Load<uint64_t>(text + i);
  for (; i < n; ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & kHighBits) == 0;
}

// Parses the text, tells a text of blanks from a mismatch, validates and writes the value.
template <class Result, class CharT>
int ReadValue(const CharT *text, int32_t length, const ConvertBlock &format, void *pDest) {
  ZEMATS ts;
  int status;
  if constexpr (sizeof(CharT) == 1) {
    status = zema::datetime::ParseNarrow(text, length, format.pFormatItems, format.iFormatLength, &ts);
  } else {
    status = ZEMAWVarcharSzToTS(text, length, format.pFormatItems, format.iFormatLength, &ts, ZEMA_DT_KIND_TIMESTAMP);
  }
  if (status != 0) return AllBlanks(text, length) ? ZEMA_STATUS_BLANK_DATETIME : status;
  status = ZEMAValidateDateTime(&ts, Result::Kind(format.pFormatItems));
  if (status == 0) Result::Write(pDest, ts);
  return status;
}

struct TimestampResult {
  static constexpr int32_t kBytes = sizeof(ZEMATS);
  // A two-digit year before any four-digit one lets year 0 through.
  static int32_t Kind(const FormatItem *item) {
    for (; item->iCode != ZEMA_FMT_END; ++item) {
      if (item->iCode == ZEMA_FMT_YYYY) break;
      if (item->iCode == ZEMA_FMT_YY) return ZEMA_DT_KIND_TIMESTAMP_YEAR0;
    }
    return ZEMA_DT_KIND_TIMESTAMP;
  }
  static void Write(void *pDest, const ZEMATS &ts) { std::memcpy(pDest, &ts, sizeof ts); }
};

// A date or a time in the first six bytes of a zeroed 16-byte result.
template <class Value, int32_t kKind>
struct ShortResult {
  static constexpr int32_t kBytes = 16;
  static int32_t Kind(const FormatItem *) { return kKind; }
  static void Write(void *pDest, const ZEMATS &ts) {
    unsigned char result[kBytes] = {};
    Value value;
    if constexpr (kKind == ZEMA_DT_KIND_DATE) {
      value = Value{ts.ts.year, ts.ts.month, ts.ts.day};
    } else {
      value = Value{ts.ts.hour, ts.ts.minute, ts.ts.second};
    }
    std::memcpy(result, &value, sizeof value);
    std::memcpy(pDest, result, sizeof result);
  }
};
using DateResult = ShortResult<s_odbc_date, ZEMA_DT_KIND_DATE>;
using TimeResult = ShortResult<s_odbc_time, ZEMA_DT_KIND_TIME>;

template <Form kForm, class Result, Store kStore, int kBufferFailure>
int TextToValue(const void *pSource, int32_t *piSourceLength, void *pDest, int32_t iDestBytes, int32_t *piOutLength,
                const MK_FIELD_DEF_I *pConvInfo) {
  const ConvertBlock *format = FormatOf(pConvInfo);
  if (pSource == nullptr || pDest == nullptr || format == nullptr) return -1;
  if (iDestBytes < Result::kBytes) {
    SetOut(piOutLength, Result::kBytes);
    return ZEMA_MSG_TRUNCATED;
  }
  const int32_t length = SourceLength<kForm>(pSource, piSourceLength);
  if (length < 0) return -1;
  if (length == 0) return ZEMA_MSG_SRC_EMPTY;

  if constexpr (IsNarrow(kForm)) {
    // ASCII text of a UTF-8 column is its own characters: it is read where it lies.
    constexpr int32_t kNarrowInPlace = 256;
    const char *bytes = static_cast<const char *>(pSource) + (kForm == Form::kVarchar ? sizeof(uint16_t) : 0);
    // The parse stops at a zero byte within a fixed or prefixed value, and so does the ASCII test,
    // which reads eight bytes at a time: it is given the bytes before that zero.
    const auto textBytes = [&] {
      return kForm == Form::kSz ? length : static_cast<int32_t>(strnlen(bytes, static_cast<size_t>(length)));
    };
    if (length <= kNarrowInPlace && zema::text::IsUtf8Column(pConvInfo) && IsAscii(bytes, textBytes())) {
      SetOut(piOutLength, Result::kBytes);
      if (kStore == Store::kAfterText) StoreIfZero(piSourceLength, length);
      return ReadValue<Result>(bytes, length, *format, pDest);
    }
  }

  // The wide text to parse: the source itself when it is wide, terminated and aligned, else a
  // terminated copy in the work buffer.
  const bool inPlace = kForm == Form::kWSz && WideAligned(pSource);
  const ZEMA_WCHAR *text = inPlace ? static_cast<const ZEMA_WCHAR *>(pSource) : nullptr;
  WorkBuffer<ZEMA_WCHAR, 256> buffer;
  ZEMA_WCHAR *work = nullptr;
  if (!inPlace) {
    work = length < INT32_MAX / 4 ? buffer.Zeroed(static_cast<size_t>(length) + 1) : nullptr;
    if (work == nullptr) return kBufferFailure;
    text = work;
  }
  SetOut(piOutLength, Result::kBytes);
  if constexpr (IsNarrow(kForm)) {
    int32_t sourceLength = kForm == Form::kChar ? length : 0;
    int32_t chars = 0;
    if (const int status = kDecoder<kForm>(pSource, &sourceLength, work, (length + 1) * 4, &chars, pConvInfo))
      return status;
    if (kStore == Store::kAfterText) StoreIfZero(piSourceLength, length);
  } else if (!inPlace) {
    // The parse stops at a zero character within a fixed or prefixed value: nothing past it is
    // copied (the work buffer is zeroed).
    const unsigned char *chars = static_cast<const unsigned char *>(pSource) + (kForm == Form::kWVarchar ? 2 : 0);
    const size_t n = kForm == Form::kWSz ? static_cast<size_t>(length)
                                         : ZEMA_WideLengthWithin(chars, static_cast<size_t>(length));
    std::memcpy(work, chars, n * 4);
  }

  const int status = ReadValue<Result>(text, length, *format, pDest);
  if (kStore == Store::kAfterParse) StoreIfZero(piSourceLength, length * 4);
  return status;
}

// ---- Dates read by a format string of their own ----

// Parses the request's format and reads the date with the given reader and a field definition that
// carries the format (code page 0: UTF-8).
template <class Reader>
int ReadDate(DateTextRequest *pRequest, Reader &&read) {
  if (pRequest == nullptr || pRequest->pwszFormat == nullptr) return -1;
  size_t n = 0;
  while (pRequest->pwszFormat[n] != 0) ++n;
  if (n >= INT32_MAX) return -1;
  WorkBuffer<FormatItem, 64> buffer;
  FormatItem *items = buffer.Zeroed(n + 1);
  if (items == nullptr) return -1;
  int32_t kind = ZEMA_DT_KIND_DATE;
  if (const int status = ZEMAGetFormatCodes(pRequest->pwszFormat, items, &kind)) return status;
  ConvertBlock block{};
  block.pFormatItems = items;
  block.iFormatLength = static_cast<int32_t>(n);
  MK_FIELD_DEF_I field{};
  field.pConvertBlock = &block;
  ZEMATS ts{};
  int32_t outLength = 0;
  const int status = read(&ts, &outLength, &field);
  if (status == 0) {
    pRequest->sYear = ts.ts.year;
    pRequest->usMonth = ts.ts.month;
    pRequest->usDay = ts.ts.day;
  }
  return status;
}

}  // namespace

#define ZEMA_DATETIME_CONVERTER(name, impl)                                                         \
  ZEMA_EXPORT int name(const void *pSource, int32_t *piSourceLength, void *pDest, int32_t iDestBytes, \
                       int32_t *piOutLength, const MK_FIELD_DEF_I *pConvInfo) {                      \
    return impl(pSource, piSourceLength, pDest, iDestBytes, piOutLength, pConvInfo);                 \
  }

ZEMA_DATETIME_CONVERTER(ZEMACnvZEMADateToWVarcharSz, (ValueToWVarcharSz<s_odbc_date, ZEMA_DT_KIND_DATE>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMADateToWVarcharSzOut, (ValueToWVarcharSzOut<s_odbc_date, ZEMA_DT_KIND_DATE>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATimeToWVarcharSz, (ValueToWVarcharSz<s_odbc_time, ZEMA_DT_KIND_TIME>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATimeToWVarcharSzOut, (ValueToWVarcharSzOut<s_odbc_time, ZEMA_DT_KIND_TIME>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATSToWVarcharSz, (ValueToWVarcharSz<ZEMATS, ZEMA_DT_KIND_TIMESTAMP>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATSToWVarcharSzOut, (ValueToWVarcharSzOut<ZEMATS, ZEMA_DT_KIND_TIMESTAMP>))

ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATSToWchar,
                        (TimestampToText<ZEMACnvWVarcharSzToWChar, false, nullptr, ZEMA_MSG_TEMP_BUFFER, false>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATSToWVarchar,
                        (TimestampToText<ZEMACnvWVarcharSzToWVarchar, false, nullptr, ZEMA_MSG_TEMP_BUFFER, true>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATSToChar,
                        (TimestampToText<ZEMACnvWVarcharSzToChar, true, zema::text::AsciiSzToChar, -1, false>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATSToVarchar,
                        (TimestampToText<ZEMACnvWVarcharSzToVarchar, true, zema::text::AsciiSzToVarchar, -1, false>))
ZEMA_DATETIME_CONVERTER(ZEMACnvZEMATSToVarcharSz,
                        (TimestampToText<ZEMACnvWVarcharSzToVarcharSz, true, zema::text::AsciiSzToVarcharSz, -1, false>))

ZEMA_DATETIME_CONVERTER(ZEMACnvDateTimeCharToZEMATS,
                        (TextToValue<Form::kChar, TimestampResult, Store::kNever, ZEMA_MSG_TEMP_BUFFER>))
ZEMA_DATETIME_CONVERTER(ZEMACnvDateTimeVarcharToZEMATS,
                        (TextToValue<Form::kVarchar, TimestampResult, Store::kAfterText, ZEMA_MSG_TEMP_BUFFER>))
ZEMA_DATETIME_CONVERTER(ZEMACnvDateTimeSzToZEMATS,
                        (TextToValue<Form::kSz, TimestampResult, Store::kAfterText, -1>))
ZEMA_DATETIME_CONVERTER(ZEMACnvDateTimeWcharToZEMATS,
                        (TextToValue<Form::kWChar, TimestampResult, Store::kNever, -1>))
ZEMA_DATETIME_CONVERTER(ZEMACnvDateTimeWVarcharToZEMATS,
                        (TextToValue<Form::kWVarchar, TimestampResult, Store::kAfterParse, ZEMA_MSG_TEMP_BUFFER>))
ZEMA_DATETIME_CONVERTER(ZEMACnvDateTimeWSzToZEMATS,
                        (TextToValue<Form::kWSz, TimestampResult, Store::kAfterParse, -1>))
ZEMA_DATETIME_CONVERTER(ZEMACnvDateTimeWSzToZEMADate,
                        (TextToValue<Form::kWSz, DateResult, Store::kAfterParse, -1>))
ZEMA_DATETIME_CONVERTER(ZEMACnvDateTimeWSzToZEMATime, (TextToValue<Form::kWSz, TimeResult, Store::kNever, -1>))

#undef ZEMA_DATETIME_CONVERTER

ZEMA_EXPORT int ZEMADateCharToDate(const char *pszText, DateTextRequest *pRequest) {
  return ReadDate(pRequest, [&](ZEMATS *pTS, int32_t *piOutLength, const MK_FIELD_DEF_I *pField) {
    return ZEMACnvDateTimeSzToZEMATS(pszText, nullptr, pTS, sizeof *pTS, piOutLength, pField);
  });
}

ZEMA_EXPORT int ZEMAUTF16DateCharToDate(const uint16_t *pText, int32_t iUnits, DateTextRequest *pRequest) {
  if (pText == nullptr || iUnits < 0 || iUnits == INT32_MAX) return -1;
  WorkBuffer<ZEMA_WCHAR, 256> buffer;
  ZEMA_WCHAR *wide = buffer.Zeroed(static_cast<size_t>(iUnits) + 1);
  if (wide == nullptr) return ZEMA_MSG_TEMP_BUFFER;
  if (const int status = Convert16To32(pText, iUnits, wide, iUnits + 1, nullptr)) return status;
  return ReadDate(pRequest, [&](ZEMATS *pTS, int32_t *piOutLength, const MK_FIELD_DEF_I *pField) {
    return ZEMACnvDateTimeWSzToZEMATS(wide, nullptr, pTS, sizeof *pTS, piOutLength, pField);
  });
}
