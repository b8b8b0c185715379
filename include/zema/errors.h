/* Error lists and messages: the list head and records that the capture functions fill, the request
 * that the formatter serves, and the capture and retrieval functions. The capture functions belong
 * to the common runtime (every library that carries it exports them); the retrieval functions are
 * libzema_errors'. Valid C and C++. */
#ifndef ZEMA_ERRORS_H
#define ZEMA_ERRORS_H

#include "zema/export.h"
#include "zema/structs.h"
#include "zema/tokens.h"

/* One token of a captured error: its ZEMA_TOKID_ id (0 = free) and its wide, NUL-terminated text
 * (owned by the record, or, in a copy handed out by GetError, placed behind the copy's slots). */
typedef struct ErrorTokenSlot {
  int32_t iTokenId;
  ZEMA_WCHAR *pwszText;
} ErrorTokenSlot;

/* "ECBD": one captured error. A record holds max(sTokenCount, 1) slots, so it occupies
 * ErrorRecordBytes(sTokenCount) bytes; the header's length value is always 48. */
typedef struct ErrorRecord {
  struct ErrorRecord *pNext;  /* the next, newer record */
  MK_STRUCT_HDR hdr;
  int16_t sTokenCount;        /* slots the capturer declared */
  int32_t iMsgId;
  int32_t iRowNum;            /* 1-based row of the row set; 0 when the error concerns no row */
  ErrorTokenSlot tokens[1];   /* max(sTokenCount, 1) slots follow */
} ErrorRecord;

#define ERROR_RECORD_LEN 48
#define ERROR_RECORD_HEAD_BYTES 32  /* next pointer, header and record fields: the slots follow */

/* The list of captured errors of one control block or one thread. */
typedef struct ErrorAnchorBlock {
  ErrorRecord *pFirst;        /* oldest record, null when empty */
  ErrorRecord *pLast;         /* newest record: the one tokens attach to */
  int32_t iCount;
  uint32_t uiLargest;         /* the buffer size GetError needs for any record of this list */
  uint32_t uiLatest;          /* the bytes the newest record needs when GetError copies it out */
} ErrorAnchorBlock;

/* The caller's wide output buffers of GetFormattedErrorMsg (capacities in bytes). */
typedef struct ErrMsgBuffersW {
  int32_t iSrcBytes;
  int32_t iTextBytes;
  int32_t iBodyBytes;
  ZEMA_WCHAR *pwszSrc;        /* component name */
  ZEMA_WCHAR *pwszText;       /* message line */
  ZEMA_WCHAR *pwszBody;       /* explanation, system action and user response */
} ErrMsgBuffersW;

/* The caller's narrow output buffers; the code page and DBMS type letter name their character set. */
typedef struct ErrMsgBuffersM {
  char cDBMSType;
  int32_t iCodePage;
  int32_t iSrcBytes;
  int32_t iTextBytes;
  int32_t iBodyBytes;
  char *pszSrc;
  char *pszText;
  char *pszBody;
} ErrMsgBuffersM;

/* "EMSG": a request to format a message, by record or, without one, by message id. */
typedef struct ErrorMessageRequest {
  MK_STRUCT_HDR hdr;
  int32_t iMsgId;             /* used when pRecord is null */
  int32_t iPassThrough;       /* handed on to GetErrorMsg, which ignores it; senders put 0 */
  const ErrorRecord *pRecord;
  char cOutputForm;           /* 'M' multibyte; any other letter wide */
  void *pBuffers;             /* ErrMsgBuffersM for 'M', else ErrMsgBuffersW */
} ErrorMessageRequest;

#define ERROR_MESSAGE_REQUEST_LEN 40

/* Sizes of the formatter's own work buffers, which senders also use for theirs. */
#define ZEMA_ERRMSG_SRC_BYTES 2092
#define ZEMA_ERRMSG_TEXT_BYTES 4300
#define ZEMA_ERRMSG_BODY_BYTES 6348

ZEMA_STATIC_ASSERT(sizeof(ErrorTokenSlot) == 16, "ErrorTokenSlot size");
ZEMA_STATIC_ASSERT(offsetof(ErrorTokenSlot, pwszText) == 8, "ErrorTokenSlot.pwszText");
ZEMA_STATIC_ASSERT(sizeof(ErrorRecord) == ERROR_RECORD_LEN, "ErrorRecord size");
ZEMA_STATIC_ASSERT(offsetof(ErrorRecord, hdr) == 8, "ErrorRecord.hdr");
ZEMA_STATIC_ASSERT(offsetof(ErrorRecord, sTokenCount) == 16, "ErrorRecord.sTokenCount");
ZEMA_STATIC_ASSERT(offsetof(ErrorRecord, iMsgId) == 20, "ErrorRecord.iMsgId");
ZEMA_STATIC_ASSERT(offsetof(ErrorRecord, iRowNum) == 24, "ErrorRecord.iRowNum");
ZEMA_STATIC_ASSERT(offsetof(ErrorRecord, tokens) == ERROR_RECORD_HEAD_BYTES, "ErrorRecord.tokens");
ZEMA_STATIC_ASSERT(sizeof(ErrorAnchorBlock) == 32, "ErrorAnchorBlock size");
ZEMA_STATIC_ASSERT(offsetof(ErrorAnchorBlock, pLast) == 8, "ErrorAnchorBlock.pLast");
ZEMA_STATIC_ASSERT(offsetof(ErrorAnchorBlock, iCount) == 16, "ErrorAnchorBlock.iCount");
ZEMA_STATIC_ASSERT(offsetof(ErrorAnchorBlock, uiLargest) == 20, "ErrorAnchorBlock.uiLargest");
ZEMA_STATIC_ASSERT(offsetof(ErrorAnchorBlock, uiLatest) == 24, "ErrorAnchorBlock.uiLatest");
ZEMA_STATIC_ASSERT(sizeof(ErrMsgBuffersW) == 40, "ErrMsgBuffersW size");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersW, iBodyBytes) == 8, "ErrMsgBuffersW.iBodyBytes");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersW, pwszSrc) == 16, "ErrMsgBuffersW.pwszSrc");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersW, pwszText) == 24, "ErrMsgBuffersW.pwszText");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersW, pwszBody) == 32, "ErrMsgBuffersW.pwszBody");
ZEMA_STATIC_ASSERT(sizeof(ErrMsgBuffersM) == 48, "ErrMsgBuffersM size");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersM, iCodePage) == 4, "ErrMsgBuffersM.iCodePage");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersM, iSrcBytes) == 8, "ErrMsgBuffersM.iSrcBytes");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersM, iTextBytes) == 12, "ErrMsgBuffersM.iTextBytes");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersM, iBodyBytes) == 16, "ErrMsgBuffersM.iBodyBytes");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersM, pszSrc) == 24, "ErrMsgBuffersM.pszSrc");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersM, pszText) == 32, "ErrMsgBuffersM.pszText");
ZEMA_STATIC_ASSERT(offsetof(ErrMsgBuffersM, pszBody) == 40, "ErrMsgBuffersM.pszBody");
ZEMA_STATIC_ASSERT(sizeof(ErrorMessageRequest) == ERROR_MESSAGE_REQUEST_LEN, "ErrorMessageRequest size");
ZEMA_STATIC_ASSERT(offsetof(ErrorMessageRequest, iMsgId) == 8, "ErrorMessageRequest.iMsgId");
ZEMA_STATIC_ASSERT(offsetof(ErrorMessageRequest, iPassThrough) == 12, "ErrorMessageRequest.iPassThrough");
ZEMA_STATIC_ASSERT(offsetof(ErrorMessageRequest, pRecord) == 16, "ErrorMessageRequest.pRecord");
ZEMA_STATIC_ASSERT(offsetof(ErrorMessageRequest, cOutputForm) == 24, "ErrorMessageRequest.cOutputForm");
ZEMA_STATIC_ASSERT(offsetof(ErrorMessageRequest, pBuffers) == 32, "ErrorMessageRequest.pBuffers");

/* ---- Capture (common runtime). ---- */

/* Appends a record to the control block's error list: ErrorCaptureEAB on its anchor. */
ZEMA_EXPORT int ErrorCapture(MK_BLK_DEF_I *pCtrlBlk, int32_t iRowNum, int32_t iMsgId, int16_t sTokenCount);
/* 0, or -1 (null anchor, a negative token count, no memory). */
ZEMA_EXPORT int ErrorCaptureEAB(ErrorAnchorBlock *pAnchor, int32_t iRowNum, int32_t iMsgId, int16_t sTokenCount);
/* Attaches a token to the newest record of the control block's list: TokenCaptureEAB on its anchor
 * (1 for a token id outside 1 to 90 before anything else is looked at). */
ZEMA_EXPORT int TokenCapture(MK_BLK_DEF_I *pCtrlBlk, const void *pValue, int16_t sDataType, uint32_t uiTokenId,
                             int32_t iLength);
/* 0; -1 (null anchor, no record, no memory, a null value of a type without a null text); 1 (token
 * id outside 1 to 90); 2 (no free slot); 3 (a data type without a text form). iLength is the byte
 * length of a CHAR or WCHAR value. */
ZEMA_EXPORT int TokenCaptureEAB(ErrorAnchorBlock *pAnchor, const void *pValue, int16_t sDataType,
                                uint32_t uiTokenId, int32_t iLength);
/* Frees every record, its token texts and the anchor itself. Always 0. */
ZEMA_EXPORT int TermErrors(ErrorAnchorBlock *pAnchor);

/* ---- Retrieval and formatting (libzema_errors). ----
 * A provider plug-in exports an entry point of its own named GetErrorMsg: it defines
 * ZEMA_ERRORS_CAPTURE_ONLY before including this header and sees the capture functions alone. */
#ifndef ZEMA_ERRORS_CAPTURE_ONLY

/* The number of records (cut to 16 bits) and the buffer size GetError needs for any of them. */
ZEMA_EXPORT int GetErrorCount(ErrorAnchorBlock *pAnchor, int16_t *psCount, int32_t *piLargest);
/* Moves the oldest record into pBuffer (at least the size GetErrorCount reported), its token texts
 * packed behind its slots; 0, or -1 when the list is empty. */
ZEMA_EXPORT int GetError(ErrorAnchorBlock *pAnchor, ErrorRecord *pBuffer);
/* Formats a record into the component name, the message line and the body; byte capacities.
 * 0, or 7189 when the message id has no catalogue record (the buffers are then untouched). */
ZEMA_EXPORT int GetErrorMsg(const ErrorRecord *pRecord, int32_t iPassThrough, ZEMA_WCHAR *pwszSrc,
                            int32_t iSrcBytes, ZEMA_WCHAR *pwszText, int32_t iTextBytes, ZEMA_WCHAR *pwszBody,
                            int32_t iBodyBytes);
/* Serves a request in wide or multibyte form: 0, 96 (request version 20 or below), 7189, or the
 * status of the multibyte conversion. */
ZEMA_EXPORT int GetFormattedErrorMsg(ErrorMessageRequest *pRequest);
/* 0 when the catalogue's ids ascend strictly, else the first id out of order. */
ZEMA_EXPORT int ValidateErrorArrayOrder(void);
#endif

#endif
