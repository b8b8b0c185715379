// Error capture: appending error records and their token values to an error list.
//
// Every record reserves room in the anchor's size bookkeeping for what GetError will write when it
// copies the record out (its slots and each token text with its terminator), so a caller that sizes
// its buffer from GetErrorCount never receives more than it allocated.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "zema/cnv_datetime.h"
#include "zema/cnv_numeric.h"
#include "zema/cnv_text.h"
#include "zema/errors.h"
#include "zema/wide_access.h"

namespace {

constexpr std::u32string_view kNullText = U"<NULL>";

// The room a record takes: the head and max(count, 1) slots.
std::size_t RecordBytes(int16_t sTokenCount) {
  return ERROR_RECORD_HEAD_BYTES + sizeof(ErrorTokenSlot) * static_cast<std::size_t>(std::max<int16_t>(sTokenCount, 1));
}

// Size bookkeeping saturates rather than wraps: a list too large to describe is never handed out.
void AddToLatest(ErrorAnchorBlock &anchor, std::size_t bytes) {
  const std::size_t room = std::numeric_limits<uint32_t>::max() - anchor.uiLatest;
  anchor.uiLatest += static_cast<uint32_t>(std::min(bytes, room));
  anchor.uiLargest = std::max(anchor.uiLargest, anchor.uiLatest);
}

bool IsTokenId(uint32_t uiTokenId) { return uiTokenId >= ZEMA_TOKID_FIRST && uiTokenId <= ZEMA_TOKID_LAST; }

bool IsTextType(int16_t sDataType) {
  switch (sDataType) {
    case CHAR: case VARCHAR: case VARCHAR_SZ: case WCHAR: case WVARCHAR: case WVARCHAR_SZ:
    case DATETIME_SZ: case DATETIME_WSZ:
    case DATETIME_CHAR: case DATETIME_VARCHAR: case DATETIME_WCHAR: case DATETIME_WVARCHAR:
      return true;
    default:
      return false;
  }
}

// A token's text: a zeroed heap buffer of `chars` characters and a terminator.
class TokenText {
 public:
  explicit TokenText(std::size_t chars)
      : chars_(chars), text_(static_cast<ZEMA_WCHAR *>(std::calloc(chars + 1, sizeof(ZEMA_WCHAR)))) {}
  TokenText(const TokenText &) = delete;
  TokenText &operator=(const TokenText &) = delete;
  ~TokenText() { std::free(text_); }

  bool ok() const { return text_ != nullptr; }
  ZEMA_WCHAR *data() { return text_; }
  int32_t bytes() const { return static_cast<int32_t>((chars_ + 1) * sizeof(ZEMA_WCHAR)); }

  // Hands the buffer over. Its length is taken from what was written, not from what a converter
  // reported, and the last character is forced to a terminator.
  ZEMA_WCHAR *Release(std::size_t *pChars) {
    text_[chars_] = 0;
    *pChars = std::find(text_, text_ + chars_, ZEMA_WCHAR{0}) - text_;
    return std::exchange(text_, nullptr);
  }

 private:
  std::size_t chars_;
  ZEMA_WCHAR *text_;
};

// Converts a text value of `chars` characters at most with a converter of the common signature (null
// conversion information: narrow text is UTF-8). The converter's status is not a failure of the
// capture: whatever it wrote is the token.
ZEMA_WCHAR *ConvertText(ZEMAConverter convert, const void *pValue, int32_t iSourceLength, std::size_t chars,
                        std::size_t *pChars) {
  TokenText text(chars);
  if (!text.ok()) return nullptr;
  if (chars > 0) {
    int32_t iOutLength = 0;
    convert(pValue, &iSourceLength, text.data(), text.bytes(), &iOutLength, nullptr);
  }
  return text.Release(pChars);
}

ZEMA_WCHAR *CopyText(std::u32string_view source, std::size_t *pChars) {
  TokenText text(source.size());
  if (!text.ok()) return nullptr;
  std::copy(source.begin(), source.end(), text.data());
  return text.Release(pChars);
}

// Integers: the converters write no digits for zero, so zero is spelled out here.
template <typename T>
ZEMA_WCHAR *IntegerText(ZEMAConverter convert, const void *pValue, std::size_t chars, std::size_t *pChars) {
  T value;
  std::memcpy(&value, pValue, sizeof value);
  if (value == 0) return CopyText(U"0", pChars);
  return ConvertText(convert, &value, 0, chars, pChars);
}

// Dates and times are widened into a zeroed timestamp, so the formatter never reads past the value.
ZEMA_WCHAR *TimestampText(int16_t sDataType, const void *pValue, std::size_t *pChars) {
  constexpr std::size_t kChars = 49;  // 200 bytes with the terminator
  ZEMATS ts{};
  if (sDataType == ODBC_DATE) {
    s_odbc_date date;
    std::memcpy(&date, pValue, sizeof date);
    ts.ts.year = date.year;
    ts.ts.month = date.month;
    ts.ts.day = date.day;
  } else if (sDataType == ODBC_TIME) {
    s_odbc_time time;
    std::memcpy(&time, pValue, sizeof time);
    ts.ts.hour = time.hour;
    ts.ts.minute = time.minute;
    ts.ts.second = time.second;
  } else {
    std::memcpy(&ts.ts, pValue, sizeof ts.ts);
  }
  TokenText text(kChars);
  if (!text.ok()) return nullptr;
  int32_t iOutChars = 0;
  ZEMAGetStringFromTS(&ts, text.data(), static_cast<int32_t>(kChars + 1), &iOutChars);
  return text.Release(pChars);
}

template <typename T>
std::size_t NonNegative(T value) {
  return value > 0 ? static_cast<std::size_t>(value) : 0;
}

int16_t LengthPrefix(const void *pValue) {
  int16_t prefix;
  std::memcpy(&prefix, pValue, sizeof prefix);
  return prefix;
}

// The wide text of a non-null value, or null with *pStatus set: -1 no memory, 3 no text form.
ZEMA_WCHAR *ValueText(const void *pValue, int16_t sDataType, int32_t iLength, std::size_t *pChars, int *pStatus) {
  *pStatus = -1;
  switch (sDataType) {
    case CHAR:
    case DATETIME_CHAR:
      return ConvertText(ZEMACnvCharToWVarcharSz, pValue, iLength, NonNegative(iLength), pChars);
    case VARCHAR:
    case DATETIME_VARCHAR:
      return ConvertText(ZEMACnvVarcharToWVarcharSz, pValue, 0, NonNegative(LengthPrefix(pValue)), pChars);
    case VARCHAR_SZ:
    case DATETIME_SZ:
      return ConvertText(ZEMACnvVarcharSzToWVarcharSz, pValue, 0, std::strlen(static_cast<const char *>(pValue)),
                         pChars);
    case WCHAR:
    case DATETIME_WCHAR:
      return ConvertText(ZEMACnvWCharToWVarcharSz, pValue, iLength, NonNegative(iLength) / sizeof(ZEMA_WCHAR),
                         pChars);
    case WVARCHAR:
    case DATETIME_WVARCHAR:
      return ConvertText(ZEMACnvWVarcharToWVarcharSz, pValue, 0,
                         NonNegative(LengthPrefix(pValue)) / sizeof(ZEMA_WCHAR), pChars);
    case WVARCHAR_SZ:
    case DATETIME_WSZ: {
      // The value may sit anywhere in the caller's buffer: its length is read byte-wise.
      const std::size_t n = ZEMA_WideLength(pValue);
      TokenText text(n);
      if (!text.ok()) return nullptr;
      std::memcpy(text.data(), pValue, n * sizeof(ZEMA_WCHAR));
      return text.Release(pChars);
    }
    case INTEGER:
      return IntegerText<int32_t>(ZEMACnvIntToWVarcharSz1, pValue, 11, pChars);
    case U_INTEGER:
      return IntegerText<uint32_t>(ZEMACnvUIntToWVarcharSz, pValue, 11, pChars);
    case SMALLINT:
      return IntegerText<int16_t>(ZEMACnvSmallIntToWVarcharSz, pValue, 6, pChars);
    case USMALLINT:
      return IntegerText<uint16_t>(ZEMACnvSmallUIntToWVarcharSz, pValue, 6, pChars);
    case ODBC_DATE:
    case ODBC_TIME:
    case ODBC_TIMESTAMP:
      return TimestampText(sDataType, pValue, pChars);
    default:
      *pStatus = 3;
      return nullptr;
  }
}

// A negative token count still records the error, in a record of one slot that takes no token: the
// error is counted and shown, only its tokens are lost.
int CaptureError(ErrorAnchorBlock *pAnchor, int32_t iRowNum, int32_t iMsgId, int16_t sTokenCount) {
  if (pAnchor == nullptr) return -1;
  const std::size_t bytes = RecordBytes(sTokenCount);
  auto *record = static_cast<ErrorRecord *>(std::calloc(1, bytes));
  if (record == nullptr) return -1;
  zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
  record->sTokenCount = sTokenCount;
  record->iMsgId = iMsgId;
  record->iRowNum = iRowNum;

  if (pAnchor->pLast != nullptr) {
    pAnchor->pLast->pNext = record;
  } else {
    pAnchor->pFirst = record;
  }
  pAnchor->pLast = record;
  ++pAnchor->iCount;
  pAnchor->uiLatest = 0;
  AddToLatest(*pAnchor, bytes + 8 * NonNegative(sTokenCount));
  return 0;
}

int CaptureToken(ErrorAnchorBlock *pAnchor, const void *pValue, int16_t sDataType, uint32_t uiTokenId,
                 int32_t iLength) {
  if (pAnchor == nullptr || pAnchor->pLast == nullptr) return -1;
  if (!IsTokenId(uiTokenId)) return 1;

  ErrorRecord &record = *pAnchor->pLast;
  ErrorTokenSlot *slots = record.tokens;
  ErrorTokenSlot *slot = std::find_if(slots, slots + std::max<int16_t>(record.sTokenCount, 0),
                                      [](const ErrorTokenSlot &s) { return s.iTokenId == 0; });
  if (slot == slots + std::max<int16_t>(record.sTokenCount, 0)) return 2;

  slot->iTokenId = static_cast<int32_t>(uiTokenId);
  std::free(std::exchange(slot->pwszText, nullptr));

  std::size_t chars = 0;
  int status = -1;
  if (pValue == nullptr) {
    slot->pwszText = IsTextType(sDataType) ? CopyText(kNullText, &chars) : nullptr;
  } else {
    slot->pwszText = ValueText(pValue, sDataType, iLength, &chars, &status);
  }
  if (slot->pwszText == nullptr) return status;
  AddToLatest(*pAnchor, (chars + 1) * sizeof(ZEMA_WCHAR));
  return 0;
}

ErrorAnchorBlock *AnchorOf(MK_BLK_DEF_I *pCtrlBlk) { return pCtrlBlk != nullptr ? pCtrlBlk->pErrorAnchor : nullptr; }

}  // namespace

ZEMA_EXPORT int ErrorCaptureEAB(ErrorAnchorBlock *pAnchor, int32_t iRowNum, int32_t iMsgId, int16_t sTokenCount) {
  return CaptureError(pAnchor, iRowNum, iMsgId, sTokenCount);
}

ZEMA_EXPORT int ErrorCapture(MK_BLK_DEF_I *pCtrlBlk, int32_t iRowNum, int32_t iMsgId, int16_t sTokenCount) {
  return CaptureError(AnchorOf(pCtrlBlk), iRowNum, iMsgId, sTokenCount);
}

ZEMA_EXPORT int TokenCaptureEAB(ErrorAnchorBlock *pAnchor, const void *pValue, int16_t sDataType, uint32_t uiTokenId,
                                int32_t iLength) {
  return CaptureToken(pAnchor, pValue, sDataType, uiTokenId, iLength);
}

ZEMA_EXPORT int TokenCapture(MK_BLK_DEF_I *pCtrlBlk, const void *pValue, int16_t sDataType, uint32_t uiTokenId,
                             int32_t iLength) {
  if (!IsTokenId(uiTokenId)) return 1;
  return CaptureToken(AnchorOf(pCtrlBlk), pValue, sDataType, uiTokenId, iLength);
}

ZEMA_EXPORT int TermErrors(ErrorAnchorBlock *pAnchor) {
  if (pAnchor == nullptr) return 0;
  for (ErrorRecord *record = pAnchor->pFirst; record != nullptr;) {
    ErrorRecord *next = record->pNext;
    ErrorTokenSlot *slots = record->tokens;
    std::for_each(slots, slots + std::max<int16_t>(record->sTokenCount, 0),
                  [](ErrorTokenSlot &s) { std::free(s.pwszText); });
    std::free(record);
    record = next;
  }
  std::free(pAnchor);
  return 0;
}
