// Stand-in declarations of the text converters until their header lands.
#ifndef ZEMA_DATACONV_DATETIME_TEXT_DEPS_H
#define ZEMA_DATACONV_DATETIME_TEXT_DEPS_H

#include "zema/convert.h"
#include "zema/export.h"

// Gives every text converter one signature: a source, a pointer for its length, a destination with
// its size in bytes, a pointer for the written length, and conversion information.
#define ZEMA_TEXT_CONVERTER(name)                                                                   \
  ZEMA_EXPORT int name(const void *pSource, int32_t *piSourceLength, void *pDest, int32_t iDestBytes, \
                       int32_t *piOutLength, const MK_FIELD_DEF_I *pConvInfo)
// Each line below expands the macro into one exported declaration, and the macro is undefined
// right after them.
ZEMA_TEXT_CONVERTER(ZEMACnvCharToWVarcharSz);
ZEMA_TEXT_CONVERTER(ZEMACnvVarcharToWVarcharSz);
ZEMA_TEXT_CONVERTER(ZEMACnvVarcharSzToWVarcharSz);
ZEMA_TEXT_CONVERTER(ZEMACnvWVarcharSzToChar);
ZEMA_TEXT_CONVERTER(ZEMACnvWVarcharSzToWChar);
ZEMA_TEXT_CONVERTER(ZEMACnvWVarcharSzToVarchar);
ZEMA_TEXT_CONVERTER(ZEMACnvWVarcharSzToWVarchar);
ZEMA_TEXT_CONVERTER(ZEMACnvWVarcharSzToVarcharSz);
#undef ZEMA_TEXT_CONVERTER
// Unlike the converters above, it takes typed 16-bit and ZEMA_WCHAR buffers, counted in units and
// characters rather than bytes.
ZEMA_EXPORT int Convert16To32(const uint16_t *pSrc, int32_t iSrcUnits, ZEMA_WCHAR *pDest, int32_t iDestChars,
                              int32_t *piOutChars);

#endif
