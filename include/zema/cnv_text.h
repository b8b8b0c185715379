/* Text conversion of libzema_dataconv: the Unicode transforms, the code-page calls, the converters
 * between the six text forms, the blank trims, and the library's start and stop.
 *
 * Narrow text is UTF-8 unless the conversion information names another code page; wide text is
 * ZEMA_WCHAR (UTF-32). Wide buffers need no particular alignment: the library reads and writes them
 * byte-wise where they may sit at an odd address (the data after a 16-bit length prefix).
 *
 * Statuses: 0; 30 empty source; 1609 the destination is too small (what fit stays); 1610 no code-page
 * converter; 1611 a temporary buffer; 22 an invalid UTF-16/UTF-32 unit (no catalogue id); -1 a null or
 * malformed argument; any other value comes from the environment or code-page layer unchanged.
 * Valid C and C++. */
#ifndef ZEMA_CNV_TEXT_H
#define ZEMA_CNV_TEXT_H

#include "zema/convert.h"
#include "zema/export.h"
#include "zema/structs.h"

/* ---- Unicode transforms. Counts are in units of the array they describe; each routine stops at the
 * end of the source count or at a zero unit, whichever comes first. ---- */

/* UTF-8 to UTF-16. A null destination only counts. After the first character that does not fit,
 * nothing more is stored: the destination holds a clean prefix, the status is 1609 and the out count
 * is the units that the whole text needs. No terminator. */
ZEMA_EXPORT int Convert8To16(uint16_t *pDest, int32_t iDestUnits, const char *pSrc, int32_t iSrcBytes,
                             int32_t *piOutUnits);
/* UTF-8 to UTF-32, no range check (5- and 6-byte forms stored as decoded); same fit rule. */
ZEMA_EXPORT int Convert8To32(ZEMA_WCHAR *pDest, int32_t iDestChars, const char *pSrc, int32_t iSrcBytes,
                             int32_t *piOutChars);
/* UTF-16 to UTF-8. A null destination writes and counts nothing. On overflow the destination holds a
 * clean prefix and the out count is the bytes that the whole text needs. No terminator. */
ZEMA_EXPORT int Convert16To8(char *pDest, int32_t iDestBytes, const uint16_t *pSrc, int32_t iSrcUnits,
                             int32_t *piOutBytes);
/* UTF-32 to UTF-8; a value of 0x80000000 or more sets 22 and is skipped. */
ZEMA_EXPORT int Convert32To8(char *pDest, int32_t iDestBytes, const ZEMA_WCHAR *pSrc, int32_t iSrcChars,
                             int32_t *piOutBytes);
/* UTF-16 to UTF-32 (source first). Stops at the first character without room (1609); a zero follows
 * the stored characters when room remains (not counted). A null destination only counts. */
ZEMA_EXPORT int Convert16To32(const uint16_t *pSrc, int32_t iSrcUnits, ZEMA_WCHAR *pDest,
                              int32_t iDestChars, int32_t *piOutChars);
/* UTF-32 to UTF-16 (source first); surrogates and values above 0x10FFFF give 22. */
ZEMA_EXPORT int Convert32To16(const ZEMA_WCHAR *pSrc, int32_t iSrcChars, uint16_t *pDest,
                              int32_t iDestUnits, int32_t *piOutUnits);

/* Decodes one UTF-8 sequence at *ppCursor (iBytesLeft bytes from there). Returns 1 with *piConsumed
 * 0 for the end of the text (a zero byte or an overlong zero; cursor unchanged), the sequence length
 * for a good sequence (cursor advanced), or -1 for a malformed one (code point = the lead byte, cursor
 * just after it); returns 0 when the sequence is cut off by the end of the source (*piStatus 1609,
 * *piConsumed the sequence length) or an argument is null (*piStatus -1 where it can be written). */
ZEMA_EXPORT int ConvertFrom8(ZEMA_WCHAR *pCodePoint, const char **ppCursor, int32_t iBytesLeft, int *piStatus,
                             int32_t *piConsumed);
/* Encodes one code point at *ppCursor with iRoomLeft bytes of room, adds its length to *piByteCount and
 * advances the cursor. Returns 1 when written (or when the cursor is null: nothing written or counted);
 * 0 when it does not fit (*piStatus 1609, the length still counted) or the value is 0x80000000 or more
 * (*piStatus 22, nothing counted). */
ZEMA_EXPORT int ConvertTo8(char **ppCursor, int32_t iRoomLeft, ZEMA_WCHAR uiCodePoint, int *piStatus,
                           int32_t *piByteCount);

/* ---- Code pages. ---- */

/* Sets both copies to 0 when the code page is the UTF-8 code page of that DBMS type letter
 * ('2' and 'C' 1208, 'I' 57372, 'O' 870-873, 'S' 190, 'T' 63, 'Z' 2). Returns 0, or -1 on a null
 * argument. */
ZEMA_EXPORT int VerifyCodePageInfo(int32_t *piCodePage, char *pcDBMSType);

/* Narrow text in the column's code page (as stored, no UTF-8 check) to wide text through the
 * code-page layer. The capacity is in BYTES; the out count in characters. Needs a started library. */
ZEMA_EXPORT int ZEMA_MultiByteToWideChar(const MK_FIELD_DEF_I *pConvInfo, const char *pSrc, int32_t iSrcBytes,
                                         ZEMA_WCHAR *pDest, int32_t iDestBytes, int32_t *piOutChars);
/* Wide text (its size in BYTES) to the column's code page; the out count in bytes. */
ZEMA_EXPORT int ZEMA_WideCharToMultiByte(const MK_FIELD_DEF_I *pConvInfo, const ZEMA_WCHAR *pSrc,
                                         int32_t iSrcBytes, char *pDest, int32_t iDestBytes,
                                         int32_t *piOutBytes);

/* Reference-counted start and stop of the code-page machinery. Starts and stops may come from any
 * thread at any time: they are serialised, so a first start and a last stop never overlap.
 * Conversions through a code page need a start outstanding: the last stop must come after every
 * other thread has finished converting. A stop without a matching start returns 0 and changes
 * nothing. */
ZEMA_EXPORT int ZEMAInitDataConversion(void);
ZEMA_EXPORT int ZEMATermDataConversion(void);

/* Formats one integer with a printf-style format (one integer conversion of d, i, o, u, x, X or c with
 * flags, width and precision; no '*', no length modifier but h and hh) into at most 15 bytes, and
 * converts them with ZEMACnvCharToWVarcharSz through the code-page layer's code page -1. Returns as
 * that converter, or -1 for a null argument or a format outside that set. */
ZEMA_EXPORT int ZEMACnvIntToUni(ZEMA_WCHAR *pDest, int32_t iDestBytes, const char *pszFormat, int32_t iValue,
                                int32_t *piOutChars);
/* Reads the digits of at most iBytes bytes (stopping at a zero byte), skipping every blank. Returns 0,
 * or -1 (the out value untouched) on any other byte or a value beyond 2147483647. */
ZEMA_EXPORT int ZEMACnvCharToInt(const char *pText, int32_t iBytes, int32_t *piValue);
/* Fills the whole buffer with the column's one-byte blank. Returns 0, or the status of converting the
 * blank (the buffer untouched). */
ZEMA_EXPORT int InitializeCharBufferWithSpaces(char *pBuffer, int32_t iBytes, const MK_FIELD_DEF_I *pConvInfo);

/* ---- Text converters: the common signature of zema/convert.h. Char and WChar sources need their
 * length in bytes; for the other sources a length variable holding 0 receives the size read. ---- */

ZEMA_EXPORT ZEMAConverterFunction ZEMACnvCharToVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvCharToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWCharToVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWCharToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharToVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharToVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToWVarcharSzOut;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToChar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToChar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToWChar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToWChar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToVarchar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToVarchar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToWVarchar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToWVarchar;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToVarcharSz;


/* ---- Blank trims. The flags act only when exactly 1. ---- */

/* Wide text, length in characters; a terminator follows the kept characters. Returns 0 (-1 on a null
 * argument or a negative length). */
ZEMA_EXPORT int TrimSpacesW(ZEMA_WCHAR *pText, int32_t *piLength, uint8_t bLeading, uint8_t bTrailing);
/* The same, byte for byte (blank 0x20). */
ZEMA_EXPORT int TrimSpacesA(char *pText, int32_t *piLength, uint8_t bLeading, uint8_t bTrailing);
/* Narrow text in the given code page, trimmed in place. A length above 0 bounds every read and write
 * (the text needs no terminator; one is written only inside that length); 0 or less means the text is
 * NUL-terminated. Returns 0, 1611 or a conversion status. */
ZEMA_EXPORT int TrimSpaces(char *pText, int32_t *piLength, uint8_t bLeading, uint8_t bTrailing, int32_t iCodePage,
                           char cDBMSType);
/* Removes every blank and tab from the first *piLength characters (stopping at a zero character),
 * writes a terminator after the kept ones and stores their number. Returns 0. */
ZEMA_EXPORT int TrimAllSpacesTabsW(ZEMA_WCHAR *pText, int32_t *piLength);

#endif
