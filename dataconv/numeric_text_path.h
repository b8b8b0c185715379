// The narrow-text steps the numeric converters pass through. They belong to the text converters;
// declared here until their header is on main.
#ifndef ZEMA_DATACONV_NUMERIC_TEXT_PATH_H
#define ZEMA_DATACONV_NUMERIC_TEXT_PATH_H

#include "zema/cnv_numeric.h"

ZEMA_EXPORT ZEMAConverterFunction ZEMACnvVarcharSzToWVarcharSz;
ZEMA_EXPORT ZEMAConverterFunction ZEMACnvWVarcharSzToVarcharSz;

#endif
