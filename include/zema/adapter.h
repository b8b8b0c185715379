/* The parameter adapter (libzema_adapter): turns the parser's key/value pairs of one masking definition
 * into a service id and a service definition (operands and column definitions), with an error list per
 * calling thread. Every function returns 0 or a message id unless said otherwise; -1 reports a null or
 * malformed argument. Valid C and C++. */
#ifndef ZEMA_ADAPTER_H
#define ZEMA_ADAPTER_H

#include "zema/env.h"
#include "zema/errors.h"
#include "zema/export.h"
#include "zema/parser_exchange.h"
#include "zema/structs.h"

/* ---- Start, stop and the calling thread's error list. ---- */

/* Takes one start of the adapter (a process-wide count; the first start takes a use of the
 * environment anchor). Starts and stops may come from any thread: they are serialised. */
ZEMA_EXPORT int ParmGen_Init(void);
/* Gives one start back; the last one frees every thread's error list and gives the anchor use back.
 * A stop without a start outstanding returns 0. No thread may be inside the adapter then. */
ZEMA_EXPORT int ParmGen_Term(void);
/* The number of records on the calling thread's list and the buffer size ParmGen_GetError needs for
 * any of them; 72 when the thread has run no ParmGen_Service. */
ZEMA_EXPORT int ParmGen_GetErrorCount(int16_t *psCount, int32_t *piLargest);
/* Moves the oldest record of the calling thread's list into the caller's buffer; 72 as above. */
ZEMA_EXPORT int ParmGen_GetError(ErrorRecord *pECB);
/* Formats a message by id, or the record that ParmGen_GetError handed out. */
ZEMA_EXPORT int ParmGen_GetFormattedErrorMsg(ErrorMessageRequest *pErrMsg);
/* The clean-up callback handed to ZEMACleanThreadBlock at the last stop: with reason
 * ZEMA_CLEAN_REASON_TERM it frees the thread's error list. Its result is 0. */
ZEMA_EXPORT int AdpCleanCallBack(int16_t sReason, void *pAnchor, ThreadBlock *pBlock);

/* ---- The service definition. ---- */

/* Builds the service id and the operand and column-definition lists of the request's MK_SVC_DEF from
 * the parser's pairs. On failure both lists are released and the calling thread's error list holds
 * what went wrong. Needs a started adapter. */
ZEMA_EXPORT int ParmGen_Service(ParmGenDef *pParmGen);
/* Releases the operand and column-definition lists of a service definition that the adapter built
 * (the block itself, its header and counts stay). Always 0. */
ZEMA_EXPORT int ParmGen_Clean(MK_SVC_DEF *pSvcDef);

/* ---- Operand value builders. Errors are recorded on the given list. ---- */

/* Appends a zero-filled operand node behind the last node reachable from the slot and counts it;
 * returns the slot that now holds the new node, or null when it could not be allocated. */
ZEMA_EXPORT MK_INIT_OP_DEF **AllocateNewParam(MK_INIT_OP_DEF **ppSlot, int32_t *piCount);
/* Gives the operand a copy of the wide text (the caller sets subtype 2); value bytes
 * (characters + 1) * 4. 7041 or 7042. */
ZEMA_EXPORT int CreateParamValW(MK_INIT_OP_DEF *pOpDef, const ZEMA_WCHAR *pVal, ErrorAnchorBlock *pEAB);
/* Gives the operand an empty zero-filled wide buffer of iBytes bytes (the caller fills it); pVal only
 * names the value in an error token and may be null. 7041 or 7042. */
ZEMA_EXPORT int CreateParamValWBytes(MK_INIT_OP_DEF *pOpDef, int32_t iBytes, ErrorAnchorBlock *pEAB,
                                     const ZEMA_WCHAR *pVal);
/* Gives the operand the text converted to 8-bit text in the code page (the caller sets subtype 3).
 * 7056, 7057, or the converter's status (not recorded). */
ZEMA_EXPORT int CreateParamVal(MK_INIT_OP_DEF *pOpDef, const ZEMA_WCHAR *pVal, char DBMSType, int32_t codepage,
                               ErrorAnchorBlock *pEAB);

#endif
