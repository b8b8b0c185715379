// The data-type registry and the per-code answers: bytes of a value, display length, source length,
// characters of a source value, the code of an empty or zero source, narrow or wide text.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "common_internal.h"
#include "zema/common.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

using zema::common::ReadPrefix;
using zema::common::TextLength;

// ZEMAGetDataTypeName reads the entry whose index equals the code, so entries must stay in code
// order; entries 0, 11 and 12 are placeholders named by their numbers.
ZEMA_EXPORT const ZEMA_DATATYPE_ENTRY gZEMA_DataTypes[29] = {
    {0, "0"},
    {CHAR, "CHAR"},
    {VARCHAR, "VARCHAR"},
    {VARCHAR_SZ, "VARCHAR_SZ"},
    {WCHAR, "WCHAR"},
    {WVARCHAR, "WVARCHAR"},
    {WVARCHAR_SZ, "WVARCHAR_SZ"},
    {LONG_LONG, "LONG_LONG"},
    {U_LONG_LONG, "U_LONG_LONG"},
    {INTEGER, "INTEGER"},
    {U_INTEGER, "U_INTEGER"},
    {11, "11"},
    {12, "12"},
    {DECIMAL_PKD, "DECIMAL_PKD"},
    {ODBC_DATE, "ODBC_DATE"},
    {ODBC_TIME, "ODBC_TIME"},
    {ODBC_TIMESTAMP, "ODBC_TIMESTAMP"},
    {DATETIME_SZ, "DATETIME_SZ"},
    {DATETIME_WSZ, "DATETIME_WSZ"},
    {DOUBLE, "DOUBLE"},
    {FLOAT, "FLOAT"},
    {SMALLINT, "SMALLINT"},
    {USMALLINT, "USMALLINT"},
    {TINYINT, "TINYINT"},
    {UTINYINT, "UTINYINT"},
    {DATETIME_CHAR, "DATETIME_CHAR"},
    {DATETIME_VARCHAR, "DATETIME_VARCHAR"},
    {DATETIME_WCHAR, "DATETIME_WCHAR"},
    {DATETIME_WVARCHAR, "DATETIME_WVARCHAR"},
};

// The bound ZEMAGetDataTypeName checks against; it must equal the array's 29 entries.
ZEMA_EXPORT const int16_t sZEMA_DataTypesSize = 29;

namespace {

// How a value's size in bytes follows from its column.
enum class Bytes : uint8_t { Length, LengthTimes4, Fixed };
// What GetSrcBufLen stores.
enum class SourceBytes : uint8_t { Keep, Fixed, Prefix, NarrowText, WideText };
// What ZEMAGetSourceDataLen counts.
enum class SourceChars : uint8_t { Display, SourceLength, SourceLengthBy4, Prefix, PrefixBy4,
                                   NarrowText, WideText };
// Which character-type query answers 0 for a code: Narrow for ZEMA_IsCharacterDatatype, Wide for
// ZEMA_IsWideCharacterDatatype; None makes both answer -1.
enum class TextClass : uint8_t { None, Narrow, Wide };

// In a rule's display column it marks the text types, for which GetDataTypeLengths leaves *piChars
// untouched and ZEMAGetSourceDataLen counts characters from the value instead.
constexpr int32_t kNotWritten = -1;

// One row per supported code; every query below finds the row with RuleOf and reads only its own
// columns, so a new type needs one row in kRules and, for a name, an entry in gZEMA_DataTypes.
struct TypeRule {
  int16_t code;
  Bytes bytes;
  int32_t fixedBytes;      // the value's size for Bytes::Fixed and SourceBytes::Fixed
  int lengthsResult;       // 0, 50 or 65
  int32_t display;         // written by GetDataTypeLengths, or kNotWritten
  SourceBytes sourceBytes;
  // Display reuses the display column; the others count from the source length, the prefix or a
  // terminator, the By4 kinds dividing bytes by four.
  SourceChars sourceChars;
  int emptyCode;           // 74, 75 or -1
  TextClass text;
};

// kTextLen is what GetDataTypeLengths returns for the six plain text types and kDateText for the
// six date-time text types; kEmpty and kZero are what ZEMA_IsZeroOrZeroLength returns.
constexpr int kTextLen = ZEMA_MSG_LENGTH_NOT_APPLICABLE;
constexpr int kDateText = ZEMA_MSG_EXTRA_BYTES;
constexpr int kEmpty = ZEMA_MSG_ZERO_LENGTH;
constexpr int kZero = ZEMA_MSG_ZERO_VALUE;

// clang-format off
constexpr TypeRule kRules[] = {
  {CHAR,              Bytes::Length,       0,   kTextLen,  kNotWritten, SourceBytes::Keep,       SourceChars::SourceLength,    kEmpty, TextClass::Narrow},
  {VARCHAR,           Bytes::Length,       0,   kTextLen,  kNotWritten, SourceBytes::Prefix,     SourceChars::Prefix,          kEmpty, TextClass::Narrow},
  {VARCHAR_SZ,        Bytes::Length,       0,   kTextLen,  kNotWritten, SourceBytes::NarrowText, SourceChars::NarrowText,      kEmpty, TextClass::Narrow},
  {WCHAR,             Bytes::LengthTimes4, 0,   kTextLen,  kNotWritten, SourceBytes::Keep,       SourceChars::SourceLengthBy4, kEmpty, TextClass::Wide},
  {WVARCHAR,          Bytes::LengthTimes4, 0,   kTextLen,  kNotWritten, SourceBytes::Prefix,     SourceChars::PrefixBy4,       kEmpty, TextClass::Wide},
  {WVARCHAR_SZ,       Bytes::LengthTimes4, 0,   kTextLen,  kNotWritten, SourceBytes::WideText,   SourceChars::WideText,        kEmpty, TextClass::Wide},
  {LONG_LONG,         Bytes::Fixed,        8,   0,         21,          SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {U_LONG_LONG,       Bytes::Fixed,        8,   0,         21,          SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {INTEGER,           Bytes::Fixed,        4,   0,         11,          SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {U_INTEGER,         Bytes::Fixed,        4,   0,         11,          SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {DECIMAL_PKD,       Bytes::Fixed,        16,  0,         42,          SourceBytes::Keep,       SourceChars::Display,         kZero,  TextClass::None},
  {ODBC_DATE,         Bytes::Fixed,        16,  0,         50,          SourceBytes::Fixed,      SourceChars::Display,         -1,     TextClass::None},
  {ODBC_TIME,         Bytes::Fixed,        16,  0,         50,          SourceBytes::Fixed,      SourceChars::Display,         -1,     TextClass::None},
  {ODBC_TIMESTAMP,    Bytes::Fixed,        24,  0,         50,          SourceBytes::Fixed,      SourceChars::Display,         -1,     TextClass::None},
  {DATETIME_SZ,       Bytes::Fixed,        50,  kDateText, 50,          SourceBytes::NarrowText, SourceChars::NarrowText,      kEmpty, TextClass::Narrow},
  {DATETIME_WSZ,      Bytes::Fixed,        200, kDateText, 50,          SourceBytes::WideText,   SourceChars::WideText,        kEmpty, TextClass::Wide},
  {DOUBLE,            Bytes::Fixed,        8,   0,         32,          SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {FLOAT,             Bytes::Fixed,        4,   0,         32,          SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {SMALLINT,          Bytes::Fixed,        2,   0,         6,           SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {USMALLINT,         Bytes::Fixed,        2,   0,         6,           SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {TINYINT,           Bytes::Fixed,        1,   0,         4,           SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {UTINYINT,          Bytes::Fixed,        1,   0,         4,           SourceBytes::Fixed,      SourceChars::Display,         kZero,  TextClass::None},
  {DATETIME_CHAR,     Bytes::Fixed,        50,  kDateText, 50,          SourceBytes::Keep,       SourceChars::SourceLength,    kEmpty, TextClass::Narrow},
  {DATETIME_VARCHAR,  Bytes::Fixed,        50,  kDateText, 50,          SourceBytes::Prefix,     SourceChars::Prefix,          kEmpty, TextClass::Narrow},
  {DATETIME_WCHAR,    Bytes::Fixed,        200, kDateText, 50,          SourceBytes::Keep,       SourceChars::SourceLengthBy4, kEmpty, TextClass::Wide},
  {DATETIME_WVARCHAR, Bytes::Fixed,        200, kDateText, 50,          SourceBytes::Prefix,     SourceChars::PrefixBy4,       kEmpty, TextClass::Wide},
  {ORA_VARNUM,        Bytes::Fixed,        50,  0,         51,          SourceBytes::Keep,       SourceChars::Display,         kZero,  TextClass::None},
};
// clang-format on

// The rule of a supported code, else null (0, 11, 12, 29 to 100, above 101, negative).
const TypeRule *RuleOf(int code) {
  // A linear search over the 27 rows, returning the first whose code matches; a code absent from
  // kRules yields null, which each caller checks.
  auto it = std::find_if(std::begin(kRules), std::end(kRules),
                         [code](const TypeRule &r) { return r.code == code; });
  return it == std::end(kRules) ? nullptr : it;
}

// The data type and length at the head of an MK_FIELD_DEF_I or an MK_FIELD_DEF, whose layouts
// agree there; read as bytes so that either structure may be passed.
struct FieldHead {
  int16_t dataType;
  int32_t length;
};

// Copies the two fields out with memcpy at the MK_FIELD_DEF_I offsets instead of casting, so the
// pointer needs no particular alignment or type.
FieldHead ReadFieldHead(const void *fieldDef) {
  FieldHead head;
  const auto *bytes = static_cast<const unsigned char *>(fieldDef);
  std::memcpy(&head.dataType, bytes + offsetof(MK_FIELD_DEF_I, sDataType), sizeof head.dataType);
  std::memcpy(&head.length, bytes + offsetof(MK_FIELD_DEF_I, iLength), sizeof head.length);
  return head;
}

// The characters GetDataTypeLengths writes for a code, or kNotWritten.
int32_t DisplayLength(const TypeRule *rule) { return rule == nullptr ? kNotWritten : rule->display; }

}  // namespace

// Only 1 to 28 index the table; 0, negatives and any code from 29 up give null, and 11 and 12 give
// their placeholder names.
ZEMA_EXPORT const char *ZEMAGetDataTypeName(int16_t sDataType) {
  if (sDataType < 1 || sDataType >= sZEMA_DataTypesSize) return nullptr;
  return gZEMA_DataTypes[sDataType].pszName;
}

// Failures come in order: a null field, then an unsupported code, and only then a null piBytes.
// Example: WCHAR declared with length 10 gives 40 bytes, while DATETIME_WSZ gives 200 whatever its
// length.
ZEMA_EXPORT int GetDataTypeBytes(const void *pFieldDef, int32_t *piBytes) {
  if (pFieldDef == nullptr) return ZEMA_MSG_NULL_FIELD;
  const FieldHead head = ReadFieldHead(pFieldDef);
  const TypeRule *rule = RuleOf(head.dataType);
  if (rule == nullptr) return ZEMA_MSG_TYPE_NOT_SUPPORTED;
  if (piBytes == nullptr) return -1;
  switch (rule->bytes) {
    case Bytes::Length: *piBytes = head.length; break;
    // Wrapping keeps an absurd declared length from overflowing; no real column comes near it.
    case Bytes::LengthTimes4: *piBytes = static_cast<int32_t>(static_cast<uint32_t>(head.length) * 4u); break;
    case Bytes::Fixed: *piBytes = rule->fixedBytes; break;
  }
  return 0;
}

ZEMA_EXPORT int GetDataTypeLengths(const void *pFieldDef, int32_t *piChars) {
  if (pFieldDef == nullptr) return ZEMA_MSG_NULL_FIELD;
  const TypeRule *rule = RuleOf(ReadFieldHead(pFieldDef).dataType);
  if (rule == nullptr) return ZEMA_MSG_TYPE_NOT_SUPPORTED;
  // Only non-text codes write a display length, so for text codes a null piChars is accepted.
  // INTEGER writes 11 and returns 0; DATETIME_SZ writes 50 and returns kDateText; VARCHAR writes
  // nothing and returns kTextLen.
  if (rule->display != kNotWritten) {
    if (piChars == nullptr) return -1;
    *piChars = rule->display;
  }
  return rule->lengthsResult;
}

// Keep leaves iSrcLen as the caller set it; Fixed overwrites it every time; the other kinds
// compute it only when it is 0 or less, so a positive length already given wins and pSrcBuf is
// then not read.
ZEMA_EXPORT int16_t GetSrcBufLen(MK_FIELD_DATA_DEF *pFieldData, int16_t sDataType) {
  const TypeRule *rule = RuleOf(sDataType);
  if (rule == nullptr || pFieldData == nullptr) return -1;
  if (rule->sourceBytes == SourceBytes::Keep) return 0;
  if (rule->sourceBytes == SourceBytes::Fixed) {
    pFieldData->iSrcLen = rule->fixedBytes;
    return 0;
  }
  if (pFieldData->iSrcLen > 0) return 0;
  const void *src = pFieldData->pSrcBuf;
  if (src == nullptr) return -1;
  switch (rule->sourceBytes) {
    case SourceBytes::Prefix:
      // The value's bytes after its 2-byte prefix, plus the prefix itself: a prefix of 5 gives 7.
      pFieldData->iSrcLen = ReadPrefix(src) + 2;
      break;
    case SourceBytes::NarrowText:
      // The full length, not its low 16 bits: a long text must never come back short or negative.
      pFieldData->iSrcLen = static_cast<int32_t>(TextLength(static_cast<const char *>(src)) + 1);
      break;
    case SourceBytes::WideText:
      // Four bytes per character plus a four-byte terminator: a two-character text gives 12.
      pFieldData->iSrcLen = static_cast<int32_t>(ZEMA_WideLength(src) * 4 + 4);
      break;
    default:
      break;
  }
  return 0;
}

ZEMA_EXPORT int ZEMAGetSourceDataLen(const MK_FIELD_DATA_DEF *pFieldData,
                                     const MK_FIELD_DEF_I *pFieldDef, int32_t *piChars) {
  if (pFieldData == nullptr || pFieldDef == nullptr || piChars == nullptr) return -1;
  // A value marked null, or with no buffer, is not a failure: it reports -1 characters and returns
  // 0.
  if (pFieldData->bSrcNull == 1 || pFieldData->pSrcBuf == nullptr) {
    *piChars = -1;
    return 0;
  }
  const TypeRule *rule = RuleOf(pFieldDef->sDataType);
  // An unsupported code takes the Display branch with no rule, leaving *piChars untouched while
  // still returning 0.
  const SourceChars kind = rule == nullptr ? SourceChars::Display : rule->sourceChars;
  const void *src = pFieldData->pSrcBuf;
  switch (kind) {
    case SourceChars::Display:
      if (const int32_t display = DisplayLength(rule); display != kNotWritten) *piChars = display;
      break;
    case SourceChars::SourceLength: *piChars = pFieldData->iSrcLen; break;
    // Source lengths and prefixes are in bytes, so wide codes divide by four: an iSrcLen of 40 is
    // 10 characters.
    case SourceChars::SourceLengthBy4: *piChars = pFieldData->iSrcLen / 4; break;
    case SourceChars::Prefix: *piChars = ReadPrefix(src); break;
    case SourceChars::PrefixBy4: *piChars = ReadPrefix(src) / 4; break;
    case SourceChars::NarrowText:
      *piChars = static_cast<int32_t>(TextLength(static_cast<const char *>(src)));
      break;
    case SourceChars::WideText:
      *piChars = static_cast<int32_t>(ZEMA_WideLength(src));
      break;
  }
  return 0;
}

ZEMA_EXPORT int ZEMA_IsZeroOrZeroLength(const MK_BLK_DEF_I *pCtrlBlk, MK_FIELD_DATA_DEF *pFieldData,
                                        MK_ROW_DEF *pRow) {
  if (pCtrlBlk == nullptr || pFieldData == nullptr) return -1;
  const MK_FIELD_DEF_I *column = pCtrlBlk->firstCol.pSrcFldDef;
  const TypeRule *rule = column == nullptr ? nullptr : RuleOf(column->sDataType);
  // The answer depends only on the type of the block's first source column, not on the value:
  // kZero for numeric types, kEmpty for text types, and -1 for the ODBC date types, unknown codes
  // or a missing column.
  const int code = rule == nullptr ? -1 : rule->emptyCode;

  if (pCtrlBlk->bCopyToDest) {
    // A source length still to be computed (0 or less) copies nothing.
    const int32_t n = std::max(0, std::min(pFieldData->iDstBufLen, pFieldData->iSrcLen));
    // memmove lets source and destination overlap. With iDstBufLen 8 and iSrcLen 20, 8 bytes are
    // copied and iOutLen becomes 8; a missing buffer copies nothing and sets iOutLen to 0.
    const bool canCopy = n > 0 && pFieldData->pSrcBuf != nullptr && pFieldData->pDstBuf != nullptr;
    if (canCopy) std::memmove(pFieldData->pDstBuf, pFieldData->pSrcBuf, static_cast<size_t>(n));
    pFieldData->iOutLen = canCopy ? n : 0;
  }
  // The code is stored in the field data and returned, and the row's error flag is cleared
  // whatever the code.
  pFieldData->iRetCode = code;
  if (pRow != nullptr) pRow->bHasError = 0;
  return code;
}

// 0 means yes and -1 means no, the reverse of a boolean; unsupported codes give -1. The wide codes
// are WCHAR, WVARCHAR, WVARCHAR_SZ and the three wide date-time text types.
ZEMA_EXPORT int ZEMA_IsWideCharacterDatatype(uint16_t usDataType) {
  const TypeRule *rule = RuleOf(usDataType);
  return rule != nullptr && rule->text == TextClass::Wide ? 0 : -1;
}

// Narrow covers CHAR, VARCHAR, VARCHAR_SZ and the narrow date-time text types DATETIME_SZ,
// DATETIME_CHAR and DATETIME_VARCHAR.
ZEMA_EXPORT int ZEMA_IsCharacterDatatype(uint16_t usDataType) {
  const TypeRule *rule = RuleOf(usDataType);
  return rule != nullptr && rule->text == TextClass::Narrow ? 0 : -1;
}
