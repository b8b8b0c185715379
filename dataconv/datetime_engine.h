// The date/time engine's entries for narrow text, shared by the value converters of this library.
// A narrow column whose code page is UTF-8 and whose text is ASCII holds the characters themselves,
// so its values are parsed and formatted without going through wide text.
#ifndef ZEMA_DATACONV_DATETIME_ENGINE_H
#define ZEMA_DATACONV_DATETIME_ENGINE_H

#include <cstdint>

#include "zema/cnv_datetime.h"

namespace zema::datetime {

// Whether every literal of the items is ASCII: then so is every text formatted by them.
bool AsciiLiterals(const FormatItem *pItems);

// ZEMATSToWVarcharSz into bytes; the items must have ASCII literals only.
int FormatNarrow(char *pszDest, int32_t iDestBytes, const FormatItem *pItems, const ZEMATS *pTS, int32_t iKind,
                 int32_t *piOutBytes);

// ZEMAWVarcharSzToTS of ASCII bytes.
int ParseNarrow(const char *pszSource, int32_t iSourceBytes, const FormatItem *pItems, int32_t iFormatChars,
                ZEMATS *pTS);

}  // namespace zema::datetime

#endif
