/* The Oracle client calls that the Oracle lookup source makes, as this project's stand-in library
 * (libclntsh) provides them: the handle and descriptor types, the attributes, the external data types
 * and the results that the lookup source relies on. The stand-in runs the statements on SQLite; see
 * platform/oci/README.md for how a database file is laid out. Valid C and C++. */
#ifndef ZEMA_OCI_H
#define ZEMA_OCI_H

#include <stddef.h>
#include <stdint.h>

#include "zema/export.h"

#define OCI_API ZEMA_EXPORT

typedef uint8_t ub1;
typedef int8_t sb1;
typedef uint16_t ub2;
typedef int16_t sb2;
typedef uint32_t ub4;
typedef int32_t sb4;
typedef int32_t sword;
typedef unsigned char OraText;

/* Opaque handles and descriptors. */
typedef struct OCIEnv OCIEnv;
typedef struct OCIError OCIError;
typedef struct OCIServer OCIServer;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCISession OCISession;
typedef struct OCIStmt OCIStmt;
typedef struct OCIBind OCIBind;
typedef struct OCIDefine OCIDefine;
typedef struct OCIDescribe OCIDescribe;
typedef struct OCIParam OCIParam;
typedef struct OCIDateTime OCIDateTime;
typedef struct OCISnapshot OCISnapshot;

/* Results. */
#define OCI_SUCCESS 0
#define OCI_SUCCESS_WITH_INFO 1
#define OCI_NO_DATA 100
#define OCI_ERROR (-1)
#define OCI_INVALID_HANDLE (-2)

/* Modes. */
#define OCI_DEFAULT 0u
#define OCI_THREADED 1u
#define OCI_NTV_SYNTAX 1u
#define OCI_CRED_RDBMS 1u
#define OCI_FETCH_NEXT 2u

/* Handle types. */
#define OCI_HTYPE_ENV 1u
#define OCI_HTYPE_ERROR 2u
#define OCI_HTYPE_SVCCTX 3u
#define OCI_HTYPE_STMT 4u
#define OCI_HTYPE_BIND 5u
#define OCI_HTYPE_DEFINE 6u
#define OCI_HTYPE_DESCRIBE 7u
#define OCI_HTYPE_SERVER 8u
#define OCI_HTYPE_SESSION 9u

/* Descriptor types. */
#define OCI_DTYPE_PARAM 53u
#define OCI_DTYPE_TIMESTAMP 68u
#define OCI_DTYPE_TIMESTAMP_TZ 69u
#define OCI_DTYPE_TIMESTAMP_LTZ 70u

/* Attributes. */
#define OCI_ATTR_DATA_SIZE 1u
#define OCI_ATTR_DATA_TYPE 2u
#define OCI_ATTR_NAME 4u
#define OCI_ATTR_PRECISION 5u
#define OCI_ATTR_SCALE 6u
#define OCI_ATTR_IS_NULL 7u
#define OCI_ATTR_SERVER 6u
#define OCI_ATTR_SESSION 7u
#define OCI_ATTR_USERNAME 22u
#define OCI_ATTR_PASSWORD 23u
#define OCI_ATTR_CHARSET_ID 31u
#define OCI_ATTR_CHARSET_FORM 32u
#define OCI_ATTR_NUM_COLS 102u
#define OCI_ATTR_LIST_COLUMNS 103u
#define OCI_ATTR_PARAM 124u
#define OCI_ATTR_CHAR_USED 285u
#define OCI_ATTR_CHAR_SIZE 286u

/* Character-set forms and ids. */
#define SQLCS_IMPLICIT 1u
#define SQLCS_NCHAR 2u
#define OCI_UTF16ID 1000u
#define OCI_AL16UTF16ID 2000u

/* Describe. */
#define OCI_OTYPE_NAME 1u
#define OCI_PTYPE_TABLE 1u

/* External data types. */
#define SQLT_CHR 1
#define SQLT_NUM 2
#define SQLT_INT 3
#define SQLT_VNU 6
#define SQLT_DAT 12
#define SQLT_BFLOAT 21
#define SQLT_BDOUBLE 22
#define SQLT_AFC 96
#define SQLT_IBFLOAT 100
#define SQLT_IBDOUBLE 101
#define SQLT_ODT 156
#define SQLT_TIMESTAMP 187
#define SQLT_TIMESTAMP_TZ 188
#define SQLT_INTERVAL_YM 189
#define SQLT_INTERVAL_DS 190
#define SQLT_TIMESTAMP_LTZ 232

/* Environment, handles and descriptors. */
OCI_API sword OCIEnvNlsCreate(OCIEnv **envhpp, ub4 mode, void *ctxp, void *(*malocfp)(void *, size_t),
                              void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *),
                              size_t xtramemsz, void **usrmempp, ub2 charset, ub2 ncharset);
OCI_API sword OCIHandleAlloc(const void *parenth, void **hndlpp, ub4 type, size_t xtramem_sz, void **usrmempp);
OCI_API sword OCIHandleFree(void *hndlp, ub4 type);
OCI_API sword OCIDescriptorAlloc(const void *parenth, void **descpp, ub4 type, size_t xtramem_sz, void **usrmempp);
OCI_API sword OCIDescriptorFree(void *descp, ub4 type);
OCI_API sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, ub4 attrtype,
                         OCIError *errhp);
OCI_API sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                         OCIError *errhp);
OCI_API sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, ub4 pos);
/* Record `recordno` (from 1) of an error handle: the code and the text "ORA-nnnnn: ..." in the
 * environment's character set, NUL-terminated, cut to bufsiz bytes. OCI_NO_DATA when there is none. */
OCI_API sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep, OraText *bufp, ub4 bufsiz,
                          ub4 type);
OCI_API sword OCINlsCharSetIdToName(void *envhp, OraText *buf, size_t buflen, ub2 id);

/* Connection and session. */
OCI_API sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink, sb4 dblink_len, ub4 mode);
OCI_API sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, ub4 mode);
OCI_API sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 mode);

/* Describe. */
OCI_API sword OCIDescribeAny(OCISvcCtx *svchp, OCIError *errhp, void *objptr, ub4 objnm_len, ub1 objptr_typ,
                             ub1 info_level, ub1 objtyp, OCIDescribe *dschp);

/* Statements. */
OCI_API sword OCIStmtPrepare2(OCISvcCtx *svchp, OCIStmt **stmthp, OCIError *errhp, const OraText *stmttext,
                              ub4 stmt_len, const OraText *key, ub4 keylen, ub4 language, ub4 mode);
OCI_API sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, ub4 position, void *valuep,
                           sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep, ub4 maxarr_len,
                           ub4 *curelep, ub4 mode);
OCI_API sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, void *valuep,
                             sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep, ub4 mode);
OCI_API sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                             const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode);
OCI_API sword OCIStmtFetch2(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, sb4 scrollOffset,
                            ub4 mode);

/* Date-time descriptors. */
OCI_API sword OCIDateTimeConstruct(void *hndl, OCIError *err, OCIDateTime *datetime, sb2 year, ub1 month, ub1 day,
                                   ub1 hour, ub1 min, ub1 sec, ub4 fsec, OraText *timezone,
                                   size_t timezone_length);
OCI_API sword OCIDateTimeGetDate(void *hndl, OCIError *err, const OCIDateTime *date, sb2 *yr, ub1 *mnth, ub1 *dy);
OCI_API sword OCIDateTimeGetTime(void *hndl, OCIError *err, OCIDateTime *datetime, ub1 *hr, ub1 *mm, ub1 *ss,
                                 ub4 *fsec);

/* Test hook of the stand-in: handles and descriptors currently allocated in the whole process. */
OCI_API int ZEMAOCITest_LiveHandles(void);

#endif
