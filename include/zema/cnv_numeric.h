/* Converters between decimal text and the integer, floating-point, packed-decimal and Oracle
 * VARNUM data types, exported by libzema_dataconv. Valid C and C++. */
#ifndef ZEMA_CNV_NUMERIC_H
#define ZEMA_CNV_NUMERIC_H

#include "zema/convert.h"
#include "zema/export.h"
#include "zema/types.h"

/* Integers to wide text. Zero writes no digits: an empty text and 75. The Out twins report the
 * length in bytes. */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvULONGLONGToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvLongLongToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvUIntToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvIntToWVarcharSz1;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvSmallIntToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvSmallUIntToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvTinyIntToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvTinyUIntToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvULONGLONGToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvLongLongToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvUIntToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvIntToWVarcharSz1Out; /* out length only on success */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvSmallIntToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvSmallUIntToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvTinyIntToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvTinyUIntToWVarcharSzOut;

/* Wide text to integers: digits after an optional '-' (signed types only); 1612 for any other
 * character or a value outside the type (ZEMACnvWVarcharSzToSmallInt: -1 for a bad character). */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToULONGLONG;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToLongLong;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToUInt;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToInt1;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToSmallInt;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToSmallUInt;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToTinyInt;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToTinyUInt;

/* Narrow text in the column's code page, through wide text. */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvULONGLONGToVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvUIntToVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToULONGLONG;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToUInt;

/* Floating point: scientific text with 16 (double) or 7 (float) digits after the point; text
 * back to a value, 1617 (double) or 1613 (float) for a bad text or a value out of range. */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDblToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvFltToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDblToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvFltToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToDbl;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToFlt;

/* Integer helpers outside the common signature. */
ZEMA_EXPORT int ZEMACnvIntToWVarcharSz(int32_t iValue, ZEMA_WCHAR *pDest, int32_t *piOutChars);
ZEMA_EXPORT int ZEMACnvIntToVarcharSz(int32_t iValue, char *pDest, int32_t *piLength,
                                      int32_t iCodePage, char cDBMSType);
ZEMA_EXPORT int ZEMACnvWVarcharSzToInt(const ZEMA_WCHAR *pText, int32_t *piValue,
                                       int32_t iStart, int32_t iMaxChars);
ZEMA_EXPORT int ZEMACnvWVarcharSzToInt2(const ZEMA_WCHAR *pText, int32_t *piEnd,
                                        int32_t *piValue, int32_t iStart, int32_t iMaxChars);
ZEMA_EXPORT int ZEMACnvVarcharSzToInt(const char *pText, int32_t *piValue, int32_t iStart,
                                      int32_t iBytes, int32_t iCodePage, char cDBMSType);
/* Scientific text of a double into iSize wide characters, iDigits digits after the point. */
ZEMA_EXPORT int FloatToString(ZEMA_WCHAR *pDest, int32_t iSize, int32_t iDigits, double dValue);

/* Packed decimal (DECIMAL_PKD). */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDecPKDToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDecPKDToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvDecPKDToVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToDecPKD;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToDecPKD;

/* Oracle VARNUM (ORA_VARNUM), non-negative values on the text side. */
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvOraVarnumToWVarcharSz_Unsigned;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvOraVarnumToVarcharSz_Unsigned;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSz_UnsignedToOraVarnum;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSz_UnsignedToOraVarnum;
/* Base-100 digit pairs (each 0-99) to a VARNUM of at most 22 bytes; cSign '+' or '-'. */
ZEMA_EXPORT int ConvertBCDToOraVarNum(uint8_t *pVarnum, const uint8_t *pPairs, int16_t sPairs,
                                      int16_t sFractionDigits, char cSign);

#endif
