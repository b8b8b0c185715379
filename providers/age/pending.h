/* TEMPORARY: declarations of pieces being built on other branches, removed as each lands. */
#ifndef ZEMA_PROVIDERS_AGE_PENDING_H
#define ZEMA_PROVIDERS_AGE_PENDING_H

#include "zema/convert.h"
#include "zema/export.h"
#include "zema/structs.h"

/* tokens.h */
enum {
  /* Token ids passed as uiTokenId to TokenCapture, naming each value attached to a captured error. */
  ZEMA_TOKID_METHOD = 3,
  ZEMA_TOKID_COLNAME = 4,
  ZEMA_TOKID_ROW_COUNT = 6,
  ZEMA_TOKID_ROWS_LIST = 7,
  ZEMA_TOKID_COLINDEX = 8,
  ZEMA_TOKID_ROWDEFINE_COUNT = 9,
  ZEMA_TOKID_YEAR = 11,
  ZEMA_TOKID_MONTH = 12,
  ZEMA_TOKID_DAY = 13,
  ZEMA_TOKID_WEEK = 14,
  ZEMA_TOKID_CENTURY = 15,
  ZEMA_TOKID_SRC_DATATYPE = 17,
  ZEMA_TOKID_DST_DATATYPE = 18,
  ZEMA_TOKID_INFO_REQUEST = 27,
  ZEMA_TOKID_BUFFER_SIZE = 28,
  ZEMA_TOKID_TIMESTAMP = 44,
  ZEMA_TOKID_SRCDST = 45
};

/* msgids.h */
enum {
  /* Message ids given to ErrorCapture; the framework test sees 54 as the field code of an aged
     value with an invalid year. */
  ZEMA_MSG_NULL_CONVERT_BLOCK = 26,
  ZEMA_MSG_INVALID_YEAR = 54,
  ZEMA_MSG_INVALID_SECOND = 59,
  ZEMA_MSG_INFO_NOT_SUPPORTED = 63,
  ZEMA_MSG_INFO_BUFFER_SHORT = 64,
  ZEMA_MSG_INVALID_HOUR = 1614
};

/* errors.h */
typedef struct ErrorRecord ErrorRecord;
/* Anchor of an error list that runs from pFirst to pLast. The test fixture walks it from pFirst
   along each record's pNext, oldest first. */
typedef struct ErrorAnchorBlock {
  ErrorRecord *pFirst;
  ErrorRecord *pLast;
  int32_t iCount;
  uint32_t uiLargest;
  uint32_t uiLatest;
} ErrorAnchorBlock;
/* Takes the number of tokens that the following TokenCapture calls attach; Capture in
   age_support.cpp calls it first, then each token. */
ZEMA_EXPORT int ErrorCapture(MK_BLK_DEF_I *pCtrlBlk, int32_t iRow, int32_t iMsgId, int16_t sTokens);
ZEMA_EXPORT int TokenCapture(MK_BLK_DEF_I *pCtrlBlk, const void *pValue, int16_t sDataType, uint32_t uiTokenId,
                             int32_t iLength);

/* common.h */
ZEMA_EXPORT void ZEMAIntODBCToSYB(const s_odbc_date *pDate, int64_t *pDayNumber);
ZEMA_EXPORT void ZEMAIntSYBToODBC(const int64_t *pDayNumber, s_odbc_date *pDate);
ZEMA_EXPORT void FixLeapYearDay(s_odbc_date *pDate);
ZEMA_EXPORT int ZEMA_IsZeroOrZeroLength(MK_BLK_DEF_I *pCtrlBlk, MK_FIELD_DATA_DEF *pField, MK_ROW_DEF *pRow);

/* cnv_datetime.h */
ZEMA_EXPORT int ZEMAGetFormatCodes(const ZEMA_WCHAR *pwszFormat, FormatItem *pItems, int32_t *piKind);
ZEMA_EXPORT int ZEMAValidateDateTime(const ZEMATS *pTS, int32_t iKind);
/* Every converter shares one signature: the source with a pointer to its length, the destination
   with its size in bytes, a pointer for the output length, and the field's conversion info. */
#define ZEMA_DECLARE_CNV(name)                                                                            \
  ZEMA_EXPORT int name(const void *pSource, int32_t *piSourceLength, void *pDest, int32_t iDestBytes, \
                       int32_t *piOutLength, const MK_FIELD_DEF_I *pConvInfo)
ZEMA_DECLARE_CNV(ZEMACnvDateTimeSzToZEMATS);
ZEMA_DECLARE_CNV(ZEMACnvDateTimeWSzToZEMATS);
ZEMA_DECLARE_CNV(ZEMACnvDateTimeCharToZEMATS);
ZEMA_DECLARE_CNV(ZEMACnvDateTimeVarcharToZEMATS);
ZEMA_DECLARE_CNV(ZEMACnvDateTimeWcharToZEMATS);
ZEMA_DECLARE_CNV(ZEMACnvDateTimeWVarcharToZEMATS);
ZEMA_DECLARE_CNV(ZEMACnvZEMATSToVarcharSz);
ZEMA_DECLARE_CNV(ZEMACnvZEMATSToWVarcharSzOut);
ZEMA_DECLARE_CNV(ZEMACnvZEMATSToChar);
ZEMA_DECLARE_CNV(ZEMACnvZEMATSToVarchar);
ZEMA_DECLARE_CNV(ZEMACnvZEMATSToWchar);
ZEMA_DECLARE_CNV(ZEMACnvZEMATSToWVarchar);

/* plugin.h */
enum {
  /* Info request codes, kept apart from the token and message ids by their 0xE00 range. */
  ZEMA_INFO_SRC_COLLIST = 0xE01,
  ZEMA_INFO_SRC_COLINDEX = 0xE02,
  ZEMA_INFO_DST_DATATYPE = 0xE03,
  ZEMA_INFO_DST_BUFSIZE = 0xE05
};
/* Records chain through pNext; the reserved bytes put the flags and counts at fixed offsets. */
typedef struct ProviderDetails {
  struct ProviderDetails *pNext;
  uint8_t reserved[8];
  uint8_t bFlag1;
  uint8_t bFlag2;
  uint16_t usNumber1;
  uint16_t usNumber2;
  int32_t iNameLength;
  int32_t iDescLength;
  ZEMA_WCHAR *pwszName;
  ZEMA_WCHAR *pwszDesc;
} ProviderDetails;

#endif
