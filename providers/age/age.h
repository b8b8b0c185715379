/* The age provider's private block and the pieces its sources share. Not installed: the framework
 * only ever sees the block through the control block's provider pointer. */
#ifndef ZEMA_PROVIDERS_AGE_H
#define ZEMA_PROVIDERS_AGE_H

#include "zema/convert.h"
#include "zema/export.h"
#include "zema/structs.h"
#include "zema/types.h"

/* Operands the age provider reads. */
enum {
  ZEMA_OPR_SRC_FORMAT = 4119,
  ZEMA_OPR_DST_FORMAT = 4120,
  ZEMA_OPR_DST_DATATYPE = 4121,
  ZEMA_OPR_AGE_YEARS = 6756,
  ZEMA_OPR_AGE_MONTHS = 6757,
  ZEMA_OPR_AGE_WEEKS = 6758,
  ZEMA_OPR_AGE_DAYS = 6759,
  ZEMA_OPR_AGE_YEAR = 6760,
  ZEMA_OPR_AGE_PIVOT = 6761,
  ZEMA_OPR_AGE_NOPIVOTCHECK = 6762
};

/* Option flags: which aging operands were given. */
enum {
  AGE_OPT_YEARS = 0x01,
  AGE_OPT_MONTHS = 0x02,
  AGE_OPT_DAYS = 0x04,
  AGE_OPT_WEEKS = 0x08,
  AGE_OPT_YEAR = 0x10
};

/* One per initialised service, taken zero-filled from the service's private heap. */
typedef struct AgeCtrlBlk {
  int32_t iSrcFormatKind;
  int32_t iDstFormatKind;
  uint8_t bTwoDigitYear;      /* the source format holds %YY */
  int16_t sDstDataType;
  uint32_t uiOptions;         /* AGE_OPT_ bits */
  int32_t iSrcFormatLen;      /* characters */
  int32_t iDstFormatLen;
  int32_t iDstItemLen;
  int32_t iSrcItemLen;
  int32_t iYearIncr;
  int32_t iMonthIncr;
  int32_t iWeekIncr;
  int32_t iDayIncr;
  int32_t iYear;
  int32_t iCenturyPivot;      /* two-digit years below it belong to the 2000s */
  uint8_t bNoPivotCheck;
  MK_FIELD_DEF_I dstFieldDef; /* code page, DBMS letter and ConvertBlock of the destination only */
  FormatItem *pDstFormatItems;
  FormatItem *pSrcFormatItems;
  const ZEMA_WCHAR *pwszSrcFormat; /* the framework's text (or DefDateFrmt); read only during Init */
  const ZEMA_WCHAR *pwszDstFormat;
  ZEMAConverter pfnDstConverter;   /* null for the ODBC value types */
  uint32_t uiHeapToken;
  int64_t HeapMinAlloc;
  int64_t HeapMaxAlloc;
  int64_t SeviceCallCtr;
} AgeCtrlBlk;

/* Ages one date by the options of the block; 0, or 54 when it would fall before 0001-01-01. */
ZEMA_EXPORT int MaskAge(const AgeCtrlBlk *pAgeCtrlBlk, const ZEMATS *pInTS, ZEMATS *pOutTS);

#ifdef __cplusplus

#include <array>
#include <initializer_list>

#include "zema/trace.h"

namespace zema::age {

/* Function numbers of the component. */
enum : uint32_t {
  kFnInit = 1,
  kFnService = 2,
  kFnTerminate = 3,
  kFnGetDetails = 4,
  kFnGetErrorMsg = 5,
  kFnCheckColumn = 6,
  kFnGetInfo = 7,
  kFnMaskAge = 8
};

constexpr uint32_t FunctionId(uint32_t number) { return ZEMA_FUNCTION_ID(ZEMA_FC_AGE, number); }

/* The private block in a trace dump: (component + 8) * 256 + 1. */
constexpr uint32_t kTrcAgeCtrlBlk = (ZEMA_FC_AGE + 8u) * 256u + 1u;

constexpr int32_t kDefaultPivot = 65;
constexpr int32_t kPivotNotGiven = -1;
constexpr int32_t kFormatEndCode = 21;
constexpr int32_t kTwoDigitYearCode = 2;

/* Wide text of this system (UTF-32 code units) from a char32_t literal. */
template <size_t N>
constexpr std::array<ZEMA_WCHAR, N> Wide(const char32_t (&text)[N]) {
  std::array<ZEMA_WCHAR, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = text[i];
  return out;
}

inline constexpr auto DefDateFrmt = Wide(U"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF");
constexpr int32_t kDefDateFrmtLen = 35;
static_assert(DefDateFrmt.size() == kDefDateFrmtLen + 1);

/* Days of each month, February as 29. */
inline constexpr int16_t DaysPerMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

/* The wide token texts of the messages. */
inline constexpr auto Location_SourceValue = Wide(U"Source");
inline constexpr auto Location_AgedValue = Wide(U"Aged");
inline constexpr auto OutBufIsNULL = Wide(U"NULL");
inline constexpr auto OutBufNotNULL = Wide(U"NOT NULL");

/* Whether a data type is one of the six date/time text types, which carry a format. */
bool IsDateTimeText(int16_t dataType);

/* Whether a parsed format holds the two-digit year code before its end item. */
bool HasTwoDigitYear(const FormatItem *items);

/* One message token: value, its data type, token id and (for CHAR and WCHAR values) its length. */
struct Token {
  const void *value;
  int16_t dataType;
  uint32_t id;
  int32_t length = 0;
};

/* Captures `id` for `row` with its tokens on the control block's error list and returns `id`. */
int Capture(MK_BLK_DEF_I *blk, int32_t row, int32_t id, std::initializer_list<Token> tokens = {});

/* The service's private heap. Create and discard return 0 or the OS layer's id; Acquire returns a
 * zero-filled block or null and keeps the block's request statistics. */
int CreateHeap(uint32_t functionId, uint32_t *token);
int DiscardHeap(uint32_t token);
void *HeapAcquire(uint32_t token, size_t size);
void *Acquire(AgeCtrlBlk &blk, size_t size);

/* The private block of an initialised service, or null. */
inline AgeCtrlBlk *BlockOf(const MK_BLK_DEF_I *blk) {
  return blk != nullptr ? static_cast<AgeCtrlBlk *>(blk->pProvBlk) : nullptr;
}

}  // namespace zema::age

#endif

#endif
