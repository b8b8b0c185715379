/* The converter contract shared by the conversion library and the providers that keep converter
 * pointers per column. Valid C and C++. */
#ifndef ZEMA_CONVERT_H
#define ZEMA_CONVERT_H

#include "zema/structs.h"

/* Every ZEMACnv converter: source, source length (in or out, see the converter), destination, its
 * capacity in bytes, out length, conversion information (the column, or null for UTF-8).
 * Result 0 or a status. */
typedef int (*ZEMAConverter)(const void *pSource, int32_t *piSourceLength, void *pDest,
                             int32_t iDestBytes, int32_t *piOutLength,
                             const MK_FIELD_DEF_I *pConvInfo);

/* The function type behind ZEMAConverter, to declare converters of the common signature:
 *   ZEMA_EXPORT ZEMAConverterFunction ZEMACnvCharToVarcharSz; */
typedef int ZEMAConverterFunction(const void *pSource, int32_t *piSourceLength, void *pDest,
                                  int32_t iDestBytes, int32_t *piOutLength,
                                  const MK_FIELD_DEF_I *pConvInfo);

/* One element of a parsed date/time format; an array ends with an item whose code is 21. */
typedef struct FormatItem {
  ZEMA_WCHAR wcLiteral;
  int32_t iCode;            /* 0 literal, 1-19 a format code, 21 the end item */
  int32_t iLength;          /* characters of the code's text */
  int32_t iPosition;        /* character position of the code's '%' in the format string */
} FormatItem;

/* One per column: the provider's converter pair and the column's parsed date/time format. */
typedef struct ConvertBlock {
  uint8_t ucToInternalCode;
  ZEMAConverter pfnToInternal;
  uint8_t ucFromInternalCode;
  ZEMAConverter pfnFromInternal;
  FormatItem *pFormatItems;
  int32_t iFormatLength;    /* characters of the format string */
} ConvertBlock;

ZEMA_STATIC_ASSERT(sizeof(FormatItem) == 16, "FormatItem size");
ZEMA_STATIC_ASSERT(sizeof(ConvertBlock) == 48, "ConvertBlock size");
ZEMA_STATIC_ASSERT(offsetof(ConvertBlock, pfnToInternal) == 8, "ConvertBlock.pfnToInternal");
ZEMA_STATIC_ASSERT(offsetof(ConvertBlock, ucFromInternalCode) == 16, "ConvertBlock.ucFromInternalCode");
ZEMA_STATIC_ASSERT(offsetof(ConvertBlock, pfnFromInternal) == 24, "ConvertBlock.pfnFromInternal");
ZEMA_STATIC_ASSERT(offsetof(ConvertBlock, pFormatItems) == 32, "ConvertBlock.pFormatItems");
ZEMA_STATIC_ASSERT(offsetof(ConvertBlock, iFormatLength) == 40, "ConvertBlock.iFormatLength");

/* Kinds of a date/time format. */
enum {
  ZEMA_DT_KIND_DATE = 1,
  ZEMA_DT_KIND_TIME = 2,
  ZEMA_DT_KIND_TIMESTAMP = 3,
  ZEMA_DT_KIND_TIMESTAMP_YEAR0 = 4
};

/* Statuses of the conversion library that are no catalogue message ids. */
enum {
  ZEMA_STATUS_INVALID_UNIT = 22,      /* an invalid surrogate or code point */
  ZEMA_STATUS_BLANK_DATETIME = 114    /* a date/time text that does not match and holds only blanks */
};

#endif
