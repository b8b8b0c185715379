// The date/time engine's entries for narrow text, shared by the value converters of this library.
// A narrow column whose code page is UTF-8 and whose text is ASCII holds the characters themselves,
// so its values are parsed and formatted without going through wide text.
#ifndef ZEMA_DATACONV_DATETIME_ENGINE_H
#define ZEMA_DATACONV_DATETIME_ENGINE_H

#include <cstdint>

#include "zema/cnv_datetime.h"

namespace zema::datetime {

// ZEMATSToWVarcharSz into bytes, with its result in `status`; false when a literal that the text
// would hold is not ASCII: only wide text can hold that text, and the bytes written are of no use.
bool FormatNarrow(char *pszDest, int32_t iDestBytes, const FormatItem *pItems, const ZEMATS *pTS, int32_t iKind,
                  int32_t *piOutBytes, int &status);

// ZEMAWVarcharSzToTS of ASCII bytes.
int ParseNarrow(const char *pszSource, int32_t iSourceBytes, const FormatItem *pItems, int32_t iFormatChars,
                ZEMATS *pTS);

}  // namespace zema::datetime

#endif
