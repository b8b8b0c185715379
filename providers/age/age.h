/* The age provider's private block and its aging operands. Not installed: the framework only ever
 * sees the block through the control block's provider pointer. */
#ifndef ZEMA_PROVIDERS_AGE_H
#define ZEMA_PROVIDERS_AGE_H

#include "zema/convert.h"
#include "zema/export.h"
#include "zema/operands.h"
#include "zema/structs.h"

/* The operands the age provider reads are in zema/operands.h. */

/* Option flags: which aging operands were given. */
enum { AGE_OPT_YEARS = 0x01, AGE_OPT_MONTHS = 0x02, AGE_OPT_DAYS = 0x04, AGE_OPT_WEEKS = 0x08, AGE_OPT_YEAR = 0x10 };

/* One per initialised service, taken zero-filled from the service's private heap. */
typedef struct AgeCtrlBlk {
  int32_t iSrcFormatKind;
  int32_t iDstFormatKind;
  uint8_t bTwoDigitYear; /* the source format holds %YY */
  int16_t sDstDataType;
  uint32_t uiOptions;    /* AGE_OPT_ bits */
  int32_t iSrcFormatLen; /* characters */
  int32_t iDstFormatLen;
  int32_t iDstItemLen;
  int32_t iSrcItemLen;
  int32_t iYearIncr;
  int32_t iMonthIncr;
  int32_t iWeekIncr;
  int32_t iDayIncr;
  int32_t iYear;
  int32_t iCenturyPivot; /* two-digit years below it belong to the 2000s */
  uint8_t bNoPivotCheck;
  MK_FIELD_DEF_I dstFieldDef; /* code page, DBMS letter and ConvertBlock of the destination only */
  FormatItem *pDstFormatItems;
  FormatItem *pSrcFormatItems;
  const ZEMA_WCHAR *pwszSrcFormat; /* the framework's text (or DefDateFrmt); read only during Init */
  const ZEMA_WCHAR *pwszDstFormat;
  ZEMAConverter pfnDstConverter; /* null for the ODBC value types */
  uint32_t uiHeapToken;
  int64_t HeapMinAlloc;
  int64_t HeapMaxAlloc;
  int64_t SeviceCallCtr;
  void *pSaveArea; /* the bytes of a source that an aged value written over it may change, saved before
                      the write; it grows to the largest span seen and is reused */
  int32_t iSaveAreaSize;
} AgeCtrlBlk;

/* Ages one date by the options of the block; 0, or 54 when it would fall before 0001-01-01. */
ZEMA_EXPORT int MaskAge(const AgeCtrlBlk *pAgeCtrlBlk, const ZEMATS *pInTS, ZEMATS *pOutTS);

#endif
