/* The provider framework (libzema_provider): starts and stops the framework, turns a service
 * definition into the internal control block of one instance, loads the instance's provider plug-in
 * (zema/plugin.h) and hands it row sets. Each call returns 0 or a message id (ZEMA_MSG_FRMW_ and
 * the OS layer's 1282 and 1293); Provider_Service also returns the provider's -2, and a null
 * pointer for a result (the token, the error count, the record, the request) gives -1.
 *
 * How this framework settles what is left to it:
 *
 *   Start and stop. Provider_FrmwInit starts the conversion library (ZEMAInitDataConversion) and
 *     counts the start; its operands are accepted and not read. Provider_FrmwTerm undoes one start;
 *     the last one first ends every instance still open (Terminate, then its memory and library),
 *     then stops the conversion library. Instances are started only while the framework is: an
 *     instance whose Init is still running when the last stop comes is ended again, and
 *     Provider_Init returns ZEMA_MSG_FRMW_NOT_STARTED.
 *   Service ids. "EML" names libzema_email.so and "AGE" libzema_age.so. Any other id of 1 to 64
 *     letters, digits, '_' and '-' names the library lib<id>.so (a user-written provider); any
 *     other id is refused (ZEMA_MSG_FRMW_BAD_PROVIDER), so outside input never chooses a path.
 *     Libraries are loaded from the directory that holds libzema_provider itself. The id length
 *     must equal the id's byte count (service ids are ASCII, so UTF-16 units and bytes agree).
 *   Control block, from the service definition and its operands (a later operand of the same id
 *     wins; the integer ones must have the integer subtype, and the method must fit 16 bits, else
 *     ZEMA_MSG_FRMW_BAD_OPERAND):
 *       bCopyToDest    the definition's copy-to-destination flag;
 *       option flags   ZEMA_OPR_FLAGS (4106), low 16 bits; 0 when not given;
 *       method         ZEMA_OPR_METHOD (4107), passed on as given; ZEMA_METHOD_MASK when not given;
 *       error limit    ZEMA_OPR_ERROR_LIMIT (4115), held to -32768..32767; 0 (none) when not given;
 *       first column   ZEMA_OPR_SRC_COLNAME (4097, wide text: the field of exactly that name) or
 *                      else ZEMA_OPR_SRC_COLINDEX (4101, 0-based); index 0 when neither is given.
 *                      A column that is not among the field definitions is refused
 *                      (ZEMA_MSG_FRMW_BAD_OPERAND): every provider reads it. Its record names the
 *                      column after the operand's id: "4097 (field MAIL not found)", "4101 (field
 *                      index 5 not found)".
 *     Operands and fields are copied with CopyParamsStruct and CopyFieldStruct (default code page 0,
 *     i.e. UTF-8, and no default DBMS letter); each field gets an empty ConvertBlock.
 *   The byte passed to Provider_Init is not read.
 *   Tokens are positive: a slot of the instance table (at most 1024 instances) with a generation
 *     count above it, so a token that was ended, or never handed out, is refused
 *     (ZEMA_MSG_FRMW_BAD_TOKEN) and never reaches memory.
 *   Destination buffers. When copy-to-destination is set but no row of a Service call has a
 *     destination buffer for the service's field (the Java road), the call runs in place: the
 *     provider sees copy-to-destination 0 for that call and writes over the source buffers. With
 *     at least one destination buffer the flag stands as defined.
 *   A failed Provider_Init starts no instance: its memory and library are released and the id is
 *     returned; load and bind failures (1282, 1293) and the provider's Init result are also written
 *     as error records of the trace, with the library path and entry name.
 *   Errors captured on an instance's list are read with Provider_GetErrorCount and
 *     Provider_GetError (oldest first) until Provider_Term releases the list.
 *   Records of a failed start. A failed Provider_Init keeps, for the calling thread, the error
 *     records of that start: first those that the provider's Init captured on its instance's list
 *     (moved off before the instance is released), then the framework's own failure with the tokens
 *     that its text names: the service id, shown as at most 64 printable ASCII characters, for 7
 *     (ZEMA_MSG_FRMW_BAD_PROVIDER, "<NULL>" for a null id) and 8 (ZEMA_MSG_FRMW_NOT_STARTED); the
 *     library path for 1282; the entry name and library path for 1293; the operand's id, as
 *     digits, for 20 (ZEMA_MSG_FRMW_BAD_OPERAND), never its value, which may be a secret (only a
 *     source column that is not there is named after it). Every failure with a message id leaves at least one record of that id (without tokens when its text
 *     names none, or when the provider returned an id it did not capture), so the newest record of
 *     the returned id explains it; -1 (no token pointer) leaves none. These records replace the
 *     thread's earlier failed-start records; a successful start leaves them alone. They are read,
 *     oldest first and each once, with Provider_GetErrorCount and Provider_GetError given the token
 *     0: tokens of started instances are positive, so 0 never names an instance. A thread sees only
 *     its own; they are released when read, replaced or when the thread ends. Provider_Service and
 *     Provider_Term refuse the token 0 (ZEMA_MSG_FRMW_BAD_TOKEN).
 *   Threads: any thread may call; calls on one instance are serialised, calls on different
 *     instances run in parallel. Starts and stops are serialised with one another (and wait for
 *     the instances that a last stop ends), so the conversion library starts and stops in step.
 *
 * Valid C and C++. */
#ifndef ZEMA_PROVIDER_H
#define ZEMA_PROVIDER_H

#include "zema/errors.h"
#include "zema/export.h"
#include "zema/operands.h"
#include "zema/structs.h"

ZEMA_EXPORT int Provider_FrmwInit(MK_FRMW_PARAMS_DEF *pParams);
ZEMA_EXPORT int Provider_FrmwTerm(void);
ZEMA_EXPORT int Provider_Init(int32_t *piToken, const char *pszServiceId, int32_t iIdLength,
                              MK_SVC_DEF *pSvcDef, int8_t cFlag);
ZEMA_EXPORT int Provider_Service(int32_t iToken, int16_t sMethod, MK_SVC_DEF *pSvcDef,
                                 MK_ROWSET_DEF *pRowSet);
ZEMA_EXPORT int Provider_Term(int32_t iToken);
ZEMA_EXPORT int Provider_GetErrorCount(int32_t iToken, int16_t *psCount, int32_t *piMaxBytes);
ZEMA_EXPORT int Provider_GetError(int32_t iToken, ErrorRecord *pRecord);
ZEMA_EXPORT int Provider_GetFormattedErrorMsg(ErrorMessageRequest *pRequest);

#endif
