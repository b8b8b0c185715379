/* The code-page wrapper (libzema_icu), on ICU: converters for (code page, DBMS type letter) pairs and
 * exact, bounded conversion between a code page and wide text (ZEMA_WCHAR, UTF-32).
 *
 * Code pages it knows (any other pair has no converter):
 *
 *   DBMS letter   code page   ICU converter            what it is
 *   any but 'O'   1208        UTF-8                    IBM CCSID of UTF-8
 *   any but 'O'   65001       UTF-8                    Windows code page of UTF-8
 *   any but 'O'   819         ISO-8859-1               IBM CCSID of Latin-1
 *   any but 'O'   28591       ISO-8859-1               Windows code page of Latin-1
 *   any but 'O'   1252        windows-1252             Windows Western European
 *   any but 'O'   37          ibm-37                   EBCDIC US/Canada (blank 0x40)
 *   any but 'O'   932         ibm-943_P15A-2003        Windows Japanese (Shift-JIS)
 *   any but 'O'   943         ibm-943_P15A-2003        IBM Japanese (Shift-JIS)
 *   any but 'O'   936, 1386   windows-936-2000         Simplified Chinese (GBK)
 *   'O'           1           US-ASCII                 Oracle US7ASCII
 *   'O'           31          ISO-8859-1               Oracle WE8ISO8859P1
 *   'O'           178         windows-1252             Oracle WE8MSWIN1252
 *   'O'           832         ibm-943_P15A-2003        Oracle JA16SJIS
 *   'O'           852         windows-936-2000         Oracle ZHS16GBK
 *   'O'           871, 873    UTF-8                    Oracle UTF8, AL32UTF8
 *   any           -1          UTF-8                    the process default narrow form
 *
 * Oracle numbers its character sets on its own, so letter 'O' reads only the Oracle rows; every other
 * letter reads the IBM and Windows numbering, which agree where they overlap.
 *
 * A converter handle belongs to the calling thread (ICU converters are not thread-safe): each thread
 * gets its own, kept until the thread ends or the wrapper's last stop. Conversions stop at a zero
 * character, store only whole characters, and count exactly what they wrote; bytes that the code page
 * cannot decode and characters it cannot encode take the code page's substitute. Valid C and C++. */
#ifndef ZEMA_ICU_H
#define ZEMA_ICU_H

#include "zema/env.h"
#include "zema/export.h"
#include "zema/types.h"

typedef struct ZemaIcuConverter ZemaIcuConverter;

/* Ids of the catalogue's ICU block, and the shared truncation id. */
enum {
  ZEMA_ICU_FAILED = 7014,   /* ICU refused a converter or a conversion */
  ZEMA_ICU_TRUNCATED = 1609 /* the destination is too small; what fit stays */
};

/* Counted start and stop. A stop with no start outstanding returns 0 and does nothing. 0, or -1 on a
 * null argument. */
ZEMA_EXPORT int ZEMA_ICU_Init(EnvAnchorBlock *pAnchor, ThreadBlock *pThread);
ZEMA_EXPORT int ZEMA_ICU_Term(EnvAnchorBlock *pAnchor, ThreadBlock *pThread);

/* The calling thread's converter for the pair, or null when the wrapper is stopped, an argument is null
 * or the pair is not in the table. The handle is good for conversions on this thread until the
 * wrapper's last stop. */
ZEMA_EXPORT ZemaIcuConverter *ZEMA_GetICUConverterInfo(EnvAnchorBlock *pAnchor, ThreadBlock *pThread,
                                                       int32_t iCodePage, char cDBMSType);

/* Code page to wide text: at most iDestChars characters; *piOutChars the characters written.
 * 0, 1609 (what fit stays), 7014, or -1 on a bad argument. */
ZEMA_EXPORT int ZEMA_IcuMultibyteToWide(ZemaIcuConverter *pConverter, const char *pSrc, int32_t iSrcBytes,
                                        ZEMA_WCHAR *pDest, int32_t iDestChars, int32_t *piOutChars);
/* Wide text to the code page: at most iDestBytes bytes, whole characters only; *piOutBytes the bytes
 * written. 0, 1609, 22 (a surrogate or a value above 0x10FFFF), 7014, or -1 on a bad argument. */
ZEMA_EXPORT int ZEMA_IcuWideToMultibyte(ZemaIcuConverter *pConverter, const ZEMA_WCHAR *pSrc,
                                        int32_t iSrcChars, char *pDest, int32_t iDestBytes,
                                        int32_t *piOutBytes);

/* ---- Test hooks. ---- */

typedef struct ZemaIcuCounts {
  int32_t iInits;       /* ZEMA_ICU_Init calls that succeeded */
  int32_t iTerms;       /* ZEMA_ICU_Term calls that ended a start */
  int32_t iStarts;      /* starts outstanding */
  int32_t iLookups;     /* ZEMA_GetICUConverterInfo calls */
  int32_t iConversions; /* ZEMA_IcuMultibyteToWide and ZEMA_IcuWideToMultibyte calls */
} ZemaIcuCounts;

ZEMA_EXPORT void ZEMAIcuTest_GetCounts(ZemaIcuCounts *pCounts);
/* The next ZEMA_ICU_Init fails with ZEMA_ICU_FAILED. */
ZEMA_EXPORT void ZEMAIcuTest_FailNextInit(void);

#endif
