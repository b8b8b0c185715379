/* The masking-syntax parser (libzema_parser): turns a masking definition into the key/value pairs of
 * zema/parser_exchange.h, in a count pass and a fill pass, and keeps the errors it finds on a list of
 * the calling thread. The syntax is described in platform/parser/parser.cpp. Each call returns 0 or a
 * message id of the catalogue's "ZEMA Parser" block. Valid C and C++. */
#ifndef ZEMA_PARSER_H
#define ZEMA_PARSER_H

#include "zema/errors.h"
#include "zema/export.h"
#include "zema/parser_exchange.h"

/* Readies the parser; calling it again is harmless. */
ZEMA_EXPORT int Parser_Init(void);
/* Pass 0 (count): sets the pairs found and the largest key and value buffer sizes (bytes of the
 * NUL-terminated wide texts). Pass 'A' (fill): fills the caller's array of `entries` pairs; a pair
 * whose buffer is too small gets the size it needs in its out byte count and sets bHasError. */
ZEMA_EXPORT int Parser_Service(ParserParams *pParams);
/* The errors pending for the calling thread and the buffer size Parser_GetError needs for any. */
ZEMA_EXPORT int Parser_GetErrorCount(int16_t *psCount, int32_t *piMaxBytes);
/* Moves the oldest pending error of the calling thread into the caller's buffer. */
ZEMA_EXPORT int Parser_GetError(ErrorRecord *pRecord);
/* Formats an error record or a message id (zema/errors.h). */
ZEMA_EXPORT int Parser_GetFormattedErrorMsg(ErrorMessageRequest *pRequest);

#endif
