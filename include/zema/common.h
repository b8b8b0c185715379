/* The common runtime: structure copiers and external-form converters, the data-type registry and type
 * helpers, digit, text and byte-order helpers, time, random, sort and provider-kind helpers.
 *
 * Every library that carries the runtime exports all of it. None of it traces; only the random
 * generator keeps process-wide state. Allocations come from the general heap (malloc/free).
 * Valid C and C++. */
#ifndef ZEMA_COMMON_H
#define ZEMA_COMMON_H

#include "zema/export.h"
#include "zema/structs.h"

/* Exported data: a C declaration needs its own extern, which C++ forbids inside extern "C". */
#ifdef __cplusplus
#define ZEMA_EXPORT_DATA ZEMA_EXPORT
#else
#define ZEMA_EXPORT_DATA extern __attribute__((visibility("default")))
#endif

/* ---- Structure copiers and external-form converters ------------------------------------------ */

/* One operand from the caller's form into a zero-filled internal node; a multibyte value is also
 * converted to wide text. 0, -1, 78, 82, 89 or a converter status. */
ZEMA_EXPORT int CopyParamsStruct(const MK_INIT_OP_DEF *pIn, MK_OPR_DEF_I *pOut,
                                 int32_t iDefCodePage, char cDefDBMSType);
/* One column definition into a zero-filled internal node; a multibyte name is also converted to
 * wide text. 0, -1, 83, 84, 85 or a converter status. */
ZEMA_EXPORT int CopyFieldStruct(const MK_FIELD_DEF *pIn, MK_FIELD_DEF_I *pOut,
                                int32_t iDefCodePage, char cDefDBMSType);
/* The provider details into the caller's buffers: wide, or multibyte for the form 'M'. */
ZEMA_EXPORT int CopyPrvStruct(ProviderDetailsOut *pOut, const ProviderDetails *pDetails,
                              int32_t iCodePage, char cDBMSType, char cForm);
/* A deep copy with name buffers of its own; the convert block stays shared. */
ZEMA_EXPORT int DuplicateFieldDefI(MK_FIELD_DEF_I *pDest, const MK_FIELD_DEF_I *pSrc);

ZEMA_EXPORT int ZEMACnvCtrlBlkFromIToX(const MK_BLK_DEF_I *pIn, MK_BLK_DEF_X *pOut);
ZEMA_EXPORT int ZEMACnvFieldDefFromIToX(const MK_FIELD_DEF_I *pIn, MK_FIELD_DEF_X *pOut);
ZEMA_EXPORT int ZEMACnvOprDefFromIToX(const MK_OPR_DEF_I *pIn, MK_OPR_DEF_X *pOut);
ZEMA_EXPORT int ZEMACnvSvcDefFromIToX(const MK_BLK_DEF_X *pBlkX, const MK_SVC_DEF_I *pIn,
                                      MK_SVC_DEF_X *pOut);
/* Free the external lists (never the names and values they share) and, for the first two, the
 * block itself. Always 0. */
ZEMA_EXPORT int CleanCtrlBlkX(MK_BLK_DEF_X *pBlkX);
ZEMA_EXPORT int CleanSvcDefX(MK_SVC_DEF_X *pSvcX);
ZEMA_EXPORT int CleanParamsX(MK_OPR_DEF_X *pFirst);

/* ---- Data-type registry and type helpers ----------------------------------------------------- */

typedef struct ZEMA_DATATYPE_ENTRY {
  int64_t llCode;
  const char *pszName;
} ZEMA_DATATYPE_ENTRY;

/* Codes 0 to 28 in code order; 0, 11 and 12 name no data type. */
ZEMA_EXPORT_DATA const ZEMA_DATATYPE_ENTRY gZEMA_DataTypes[29];
ZEMA_EXPORT_DATA const int16_t sZEMA_DataTypesSize;

/* The name of codes 1 to 28, else null. */
ZEMA_EXPORT const char *ZEMAGetDataTypeName(int16_t sDataType);
/* pFieldDef: an MK_FIELD_DEF_I or an MK_FIELD_DEF (both start with the same data type and length). */
ZEMA_EXPORT int GetDataTypeBytes(const void *pFieldDef, int32_t *piBytes);
ZEMA_EXPORT int GetDataTypeLengths(const void *pFieldDef, int32_t *piChars);
ZEMA_EXPORT int16_t GetSrcBufLen(MK_FIELD_DATA_DEF *pFieldData, int16_t sDataType);
ZEMA_EXPORT int ZEMAGetSourceDataLen(const MK_FIELD_DATA_DEF *pFieldData,
                                     const MK_FIELD_DEF_I *pFieldDef, int32_t *piChars);
ZEMA_EXPORT int ZEMA_IsZeroOrZeroLength(const MK_BLK_DEF_I *pCtrlBlk, MK_FIELD_DATA_DEF *pFieldData,
                                        MK_ROW_DEF *pRow);
ZEMA_EXPORT int ZEMA_IsWideCharacterDatatype(uint16_t usDataType);
ZEMA_EXPORT int ZEMA_IsCharacterDatatype(uint16_t usDataType);

/* ---- Digit, text and byte-order helpers ------------------------------------------------------ */

/* 256 blanks and a terminator. */
ZEMA_EXPORT_DATA const char PXSpaces[257];
ZEMA_EXPORT_DATA const ZEMA_WCHAR PXSpacesW[257];

ZEMA_EXPORT int PXLongToNum(int64_t llValue, int16_t sWidth, char *pszOut);
ZEMA_EXPORT int PXLongToNumW(int64_t llValue, int16_t sWidth, ZEMA_WCHAR *pwszOut);
ZEMA_EXPORT int PXIntToNum(int32_t iValue, int16_t sWidth, char *pszOut);
ZEMA_EXPORT int PXIntToNumW(int32_t iValue, int16_t sWidth, ZEMA_WCHAR *pwszOut);
ZEMA_EXPORT int PXNumToLong(const char *pszText, int16_t sDigits, int16_t sWidth, int64_t *pllValue);
ZEMA_EXPORT int PXNumToLongW(const ZEMA_WCHAR *pwszText, int16_t sDigits, int16_t sWidth,
                             int64_t *pllValue);
ZEMA_EXPORT int ZEMACharNumToInt(const char *pszText, int16_t sDigits, int16_t sWidth,
                                 int32_t *piValue);

ZEMA_EXPORT int PXTransposeNum(const char *pszSrc, char *pszOut, int16_t sLength, int64_t llKey,
                               int16_t sShift);
ZEMA_EXPORT int PXTransposeNumW(const ZEMA_WCHAR *pwszSrc, ZEMA_WCHAR *pwszOut, int16_t sLength,
                                int64_t llKey, int16_t sShift);
ZEMA_EXPORT void PXGetPermutation(int32_t iKey, int32_t iCount, int16_t *psOut);

ZEMA_EXPORT char *ZEMA_StrToUpper(char *pszText);
ZEMA_EXPORT char *ZEMA_StrToLower(char *pszText);
ZEMA_EXPORT ZEMA_WCHAR *ZEMA_StrToWUpper(ZEMA_WCHAR *pwszText);
ZEMA_EXPORT ZEMA_WCHAR *ZEMA_StrToWLower(ZEMA_WCHAR *pwszText);
ZEMA_EXPORT ZEMA_WCHAR tohnxwupper(ZEMA_WCHAR wc);
ZEMA_EXPORT ZEMA_WCHAR tohnxwlower(ZEMA_WCHAR wc);

/* The next element of a separator-delimited list from iStart: the position after its separator,
 * -1 when the text ended with it, -2 when only blanks remain, -3 for a misplaced quote. */
ZEMA_EXPORT int32_t ZEMA_GetNextElement(const ZEMA_WCHAR *pwszText, ZEMA_WCHAR *pwszOut,
                                        int32_t *piLength, ZEMA_WCHAR wcSeparator, void *pUnused,
                                        int32_t iStart);
ZEMA_EXPORT int TrimSourceW(ZEMA_WCHAR *pwszText, int32_t *piLength, const ZEMA_WCHAR *pwszDelims,
                            ZEMA_WCHAR *pwszWork, uint8_t bCopyBack);
ZEMA_EXPORT int NormalizeColName(ZEMA_WCHAR *pwszName, int32_t iMaxChars);
ZEMA_EXPORT int StringWCaseCompare(const ZEMA_WCHAR *pwsz1, const ZEMA_WCHAR *pwsz2);
ZEMA_EXPORT int StringWNCaseCompare(const ZEMA_WCHAR *pwsz1, const ZEMA_WCHAR *pwsz2, int32_t iCount);
ZEMA_EXPORT int GetKeyValue(const char *pszText, char *pszOut, int32_t iMaxChars, int32_t *piCount,
                            char cSeparator);
ZEMA_EXPORT char *ZEMARevString(char *pszText, int32_t iLength);
ZEMA_EXPORT int ZEMARevStringW(ZEMA_WCHAR *pwszText);
ZEMA_EXPORT int ZEMAReverseNum(uint64_t *pullValue);
ZEMA_EXPORT int ZEMAShuffle(ZEMA_WCHAR *pwszText);

ZEMA_EXPORT uint32_t RTENDIAN_SWAP_UINT(uint32_t uiValue);
ZEMA_EXPORT uint16_t RTENDIAN_SWAP_USHORT(uint16_t usValue);
ZEMA_EXPORT uint16_t *SwapBytes_2(uint16_t *pUnits);
ZEMA_EXPORT uint16_t *SwapnBytes_2(uint16_t *pUnits, int32_t iBytes);
ZEMA_EXPORT uint32_t *SwapBytes_4(uint32_t *pUnits);
ZEMA_EXPORT uint32_t *SwapnBytes_4(uint32_t *pUnits, int32_t iBytes);
ZEMA_EXPORT void RTBITFIELD_FLIP(uint8_t *pOut, const uint8_t *pIn, int32_t iLength);
ZEMA_EXPORT int ZEMA_IsPlatformBigEndian(void);
ZEMA_EXPORT int ZEMA_Utf16ToUtf32(const uint16_t *pSrc, int32_t iSrcBytes, ZEMA_WCHAR *pDest,
                                  int32_t iDestBytes, int32_t *piChars);
ZEMA_EXPORT int ZEMA_Utf32ToUtf16(const ZEMA_WCHAR *pSrc, int32_t iSrcBytes, uint16_t *pDest,
                                  int32_t iDestBytes, int32_t *piUnits);

/* ---- Time, random, sort and provider-kind helpers -------------------------------------------- */

ZEMA_EXPORT char *ZEMAGetLocalTime(char *pszBuffer, int32_t iSize);
ZEMA_EXPORT s_odbc_timestamp *ZEMAGetCurLocalTimeTS(s_odbc_timestamp *pTS, uint8_t bDateOnly);
ZEMA_EXPORT int ZEMAGetDiffDays(const s_odbc_timestamp *pFirst, const s_odbc_timestamp *pSecond);
/* Day numbers count from 1900-01-01 (day 0) on the proleptic Gregorian calendar. */
ZEMA_EXPORT void ZEMAIntSYBToODBC(const int64_t *pllDayNumber, s_odbc_date *pDate);
ZEMA_EXPORT void ZEMAIntODBCToSYB(const s_odbc_date *pDate, int64_t *pllDayNumber);
ZEMA_EXPORT void FixLeapYearDay(s_odbc_date *pDate);

ZEMA_EXPORT int32_t ZEMARandomValue(int32_t iBound, uint8_t bReseed);
ZEMA_EXPORT int ZEMAAllocateBuffer(void **ppBuffer, int32_t *piSize, int32_t iNewSize);
ZEMA_EXPORT int ZEMAAllocateBuffer1(void **ppBuffer, int32_t *piSize, int32_t iNewSize,
                                    uint8_t bZeroNewOnly);
ZEMA_EXPORT int ZEMAGetLongLongDigitCount(int64_t llValue, int32_t *piCount);
ZEMA_EXPORT int ZEMAGetIntDigitCount(int32_t iValue, int32_t *piCount);
ZEMA_EXPORT int GetProviderID(const char *pszShortName);

typedef int (*ZEMACompareFn)(const void *pFirst, const void *pSecond, void *pContext);
/* Sorts ascending by the comparison with bAscending set, descending with it 0. */
ZEMA_EXPORT void ZemaQSort(void *pBase, uint32_t uiCount, size_t width, ZEMACompareFn pfnCompare,
                           void *pContext, uint8_t bAscending);
ZEMA_EXPORT void shortsort(char *pFirst, char *pLast, size_t width, ZEMACompareFn pfnCompare,
                           void *pContext, uint8_t bAscending);
ZEMA_EXPORT void swap(char *pFirst, char *pSecond, size_t width);

#endif
