/* Dates, times and timestamps as text: the date/time format engine and the value converters built on
 * it (libzema_dataconv). Valid C and C++. */
#ifndef ZEMA_CNV_DATETIME_H
#define ZEMA_CNV_DATETIME_H

#include "zema/convert.h"
#include "zema/export.h"
#include "zema/types.h"

/* Codes of a FormatItem. */
enum {
  ZEMA_FMT_LITERAL = 0,
  ZEMA_FMT_YYYY = 1,
  ZEMA_FMT_YY = 2,
  ZEMA_FMT_MONTH = 3,
  ZEMA_FMT_MMM = 4,
  ZEMA_FMT_MM = 5,
  ZEMA_FMT_M = 6,
  ZEMA_FMT_DD = 7,
  ZEMA_FMT_D = 8,
  ZEMA_FMT_HH24 = 9,
  ZEMA_FMT_HH = 10,
  ZEMA_FMT_MI = 11,
  ZEMA_FMT_SS = 12,
  ZEMA_FMT_FFFFFF = 13,
  ZEMA_FMT_FFFFF = 14,
  ZEMA_FMT_FFFF = 15,
  ZEMA_FMT_FFF = 16,
  ZEMA_FMT_FF = 17,
  ZEMA_FMT_F = 18,
  ZEMA_FMT_PM = 19,
  ZEMA_FMT_END = 21
};

/* ZEMAGetNextCodePosInSourceW reached the end item; the engine's callers never see it. */
#define ZEMA_DT_END_OF_ITEMS 6444

/* The request of ZEMADateCharToDate and ZEMAUTF16DateCharToDate. */
typedef struct DateTextRequest {
  int16_t sYear;                  /* out */
  uint16_t usMonth;               /* out */
  uint16_t usDay;                 /* out */
  const ZEMA_WCHAR *pwszFormat;   /* in: NUL-terminated date/time format string */
} DateTextRequest;

ZEMA_STATIC_ASSERT(sizeof(DateTextRequest) == 16, "DateTextRequest size");
ZEMA_STATIC_ASSERT(offsetof(DateTextRequest, usMonth) == 2, "DateTextRequest.usMonth");
ZEMA_STATIC_ASSERT(offsetof(DateTextRequest, usDay) == 4, "DateTextRequest.usDay");
ZEMA_STATIC_ASSERT(offsetof(DateTextRequest, pwszFormat) == 8, "DateTextRequest.pwszFormat");

/* ---- The format engine ---- */

/* Parses a format string into items (the caller zeroes room for one item per format character plus
 * the end item) and updates *piKind with the kind the format describes. 0, 67 or -1. */
ZEMA_EXPORT int ZEMAGetFormatCodes(const ZEMA_WCHAR *pwszFormat, FormatItem *pItems, int32_t *piKind);

/* Formats a timestamp by the items; kind 1 date, 2 time, 3 timestamp. The capacity and the out count
 * (may be null) are in characters. 0, 1609 or -1. */
ZEMA_EXPORT int ZEMATSToWVarcharSz(ZEMA_WCHAR *pwszDest, int32_t iDestChars, const FormatItem *pItems,
                                   const ZEMATS *pTS, int32_t iKind, int32_t *piOutChars);

/* Parses at most iSourceChars characters of wide text (less when a terminator comes first) by the
 * items into *pTS. The kind is not used. 0, 1614, 1615 or -1. */
ZEMA_EXPORT int ZEMAWVarcharSzToTS(const ZEMA_WCHAR *pwszSource, int32_t iSourceChars,
                                   const FormatItem *pItems, int32_t iFormatChars, ZEMATS *pTS,
                                   int32_t iKind);

/* Tests the fields that the kind (1-4) holds. 0 or 54-59. */
ZEMA_EXPORT int ZEMAValidateDateTime(const ZEMATS *pTS, int32_t iKind);

/* Copies the literals before the next code into the pattern buffer and moves the item cursor to that
 * code; then moves the source cursor just after the pattern's first occurrence. 0,
 * ZEMA_DT_END_OF_ITEMS at the end item, or -1 (the source cursor is then null). */
ZEMA_EXPORT int ZEMAGetNextCodePosInSourceW(const FormatItem **ppItem, const ZEMA_WCHAR **ppSource,
                                            ZEMA_WCHAR *pwszPattern);

/* The fixed text DD/MM/YYYY HH:MI:SS:FFFFFF of a timestamp, for messages. The buffer must hold the
 * text and its terminator. 0 or -1. */
ZEMA_EXPORT int ZEMAGetStringFromTS(const ZEMATS *pTS, ZEMA_WCHAR *pwszBuf, int32_t iBufChars,
                                    int32_t *piOutChars);
ZEMA_EXPORT int ZEMAGetStringAFromTS(const ZEMATS *pTS, char *pszBuf, int32_t iBufBytes,
                                     int32_t *piOutBytes);

/* ---- Value converters: the common signature of zema/convert.h. The conversion information must
 * carry the column's ConvertBlock with its parsed format. ---- */

/* Date (s_odbc_date), time (s_odbc_time) and timestamp (ZEMATS) to wide NUL-terminated text; the out
 * length counts characters, or bytes in the Out variants. */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMADateToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMADateToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATimeToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATimeToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATSToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATSToWVarcharSzOut;

/* Timestamp to the other text forms, through a wide work buffer and the text converters. */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATSToWchar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATSToWVarchar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATSToChar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATSToVarchar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvZEMATSToVarcharSz;

/* Date/time text in the six text forms to a timestamp (ZEMATS, 24 bytes). A text that does not match
 * the format and holds only blanks gives ZEMA_STATUS_BLANK_DATETIME. */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDateTimeCharToZEMATS;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDateTimeVarcharToZEMATS;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDateTimeSzToZEMATS;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDateTimeWcharToZEMATS;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDateTimeWVarcharToZEMATS;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDateTimeWSzToZEMATS;

/* Wide NUL-terminated date/time text to a date or a time: the s_odbc_date or s_odbc_time value in
 * the first six bytes of a 16-byte result whose other bytes are zero. */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDateTimeWSzToZEMADate;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDateTimeWSzToZEMATime;


/* A date from UTF-8 NUL-terminated text, or from UTF-16 text of iUnits units, by the request's own
 * format string. 0 or a status. */
ZEMA_EXPORT int ZEMADateCharToDate(const char *pszText, DateTextRequest *pRequest);
ZEMA_EXPORT int ZEMAUTF16DateCharToDate(const uint16_t *pText, int32_t iUnits, DateTextRequest *pRequest);

#endif
