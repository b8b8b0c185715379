/* The service structures that cross library boundaries: the caller's forms (_DEF), the framework's
 * internal forms (_I) and the external forms (_X) built for user-written providers.
 *
 * Field order and widths are binding: with natural alignment on x86-64 they reproduce the layout that
 * the framework and every other library use. Every size and offset is asserted below. Valid C and C++. */
#ifndef ZEMA_STRUCTS_H
#define ZEMA_STRUCTS_H

#include "zema/types.h"

#define MK_STRUCT_VERSION 21

typedef struct MK_STRUCT_HDR {
  char cEyeCatcher[4]; /* four ASCII letters, the first at the lowest address */
  int16_t sVersion;
  int16_t sLength;
} MK_STRUCT_HDR;

/* Value subtypes of an operand; any other value marks an opaque pointer passed through untouched. */
typedef enum ParmValueSubtype {
  PARM_VALUE_NONE = 0,
  PARM_VALUE_INTEGER = 1,
  PARM_VALUE_WIDE = 2,
  PARM_VALUE_MULTIBYTE = 3
} ParmValueSubtype;

/* Text forms of names. */
typedef enum TextForm { TEXT_FORM_WIDE = 'W', TEXT_FORM_MULTIBYTE = 'M' } TextForm;

/* A code page of this value in a multibyte holder asks for the default code page and DBMS letter. */
#define MK_CODEPAGE_DEFAULT ((int32_t)0x80000000u)

/* String holders, each allocated separately and reached through a pointer in its owner. */
typedef struct MKPRM_NAME_WC_SS { ZEMA_WCHAR *pwszName; } MKPRM_NAME_WC_SS;
typedef struct MKPRM_VAL_WC_SS { ZEMA_WCHAR *pwszValue; } MKPRM_VAL_WC_SS;
typedef struct MKFD_WC_SS { ZEMA_WCHAR *pwszName; } MKFD_WC_SS;
typedef struct MKPRM_VAL_MC_SS {
  char cDBMSType;
  int32_t iCodePage;
  char *pszValue;
} MKPRM_VAL_MC_SS;
typedef struct MKFD_MC_SS {
  char cDBMSType;
  int32_t iCodePage;
  char *pszName;
} MKFD_MC_SS;

struct MK_INIT_OP_DEF;
struct MK_FIELD_DEF;
struct MK_FIELD_DEF_I;
struct ErrorAnchorBlock;

/* "SVCA": the service definition a caller hands to Provider_Init. */
typedef struct MK_SVC_DEF {
  MK_STRUCT_HDR hdr;
  uint8_t bFlag1;           /* set by no writer of this system; carried to the external form */
  uint8_t bCopyToDest;      /* 1: masked values go to the destination buffers; 0: over the source */
  int16_t sOprCount;
  int16_t sFieldCount;
  uint8_t bFlag2;           /* carried along */
  int32_t iValue;           /* carried along */
  struct MK_INIT_OP_DEF *pOprList;
  struct MK_FIELD_DEF *pFieldList;
} MK_SVC_DEF;

/* "OPRA": one operand (provider parameter). */
typedef struct MK_INIT_OP_DEF {
  struct MK_INIT_OP_DEF *pNext;
  MK_STRUCT_HDR hdr;
  uint16_t usOprId;         /* a ZEMA_OPR_ id */
  char cNameForm;           /* TextForm; writers that give a name put 'W' */
  int32_t iNameBytes;       /* characters * 4 + 4 */
  MKPRM_NAME_WC_SS *pName;  /* null when the operand has no name */
  int32_t iValueSubtype;    /* ParmValueSubtype */
  int32_t iValueBytes;
  union {
    int32_t iValue;            /* subtype 1, in the first four bytes */
    MKPRM_VAL_WC_SS *pWcValue; /* subtype 2 */
    MKPRM_VAL_MC_SS *pMcValue; /* subtype 3 */
    void *pOpaque;             /* any other subtype */
    uint64_t ullRaw;
  } value;
} MK_INIT_OP_DEF;

/* "FLDA": one column definition. */
typedef struct MK_FIELD_DEF {
  struct MK_FIELD_DEF *pNext;
  MK_STRUCT_HDR hdr;
  int16_t sDataType;
  int32_t iLength;
  int32_t iPrecision;
  int16_t sScale;
  int32_t iCodePage;
  char cDBMSType;
  int32_t iNameBytes;       /* wide: bytes of the text; multibyte: bytes without terminator */
  char cNameForm;           /* 'M' multibyte; any other letter wide */
  void *pName;              /* MKFD_WC_SS or MKFD_MC_SS by the name form, or null */
} MK_FIELD_DEF;

/* "FRPA": the framework's start-up operands. */
typedef struct MK_FRMW_PARAMS_DEF {
  MK_STRUCT_HDR hdr;
  int16_t sOprCount;
  MK_INIT_OP_DEF *pOprList;
} MK_FRMW_PARAMS_DEF;

struct MK_ROW_DEF;
struct MK_FIELD_DATA_DEF;

/* "RWST": the rows of one service call. */
typedef struct MK_ROWSET_DEF {
  MK_STRUCT_HDR hdr;
  int32_t iCount;
  int32_t iCurrentRow;      /* 0-based, written by the provider as it goes */
  struct MK_ROW_DEF *pRowDefine;
} MK_ROWSET_DEF;

/* "ROWD": one row. */
typedef struct MK_ROW_DEF {
  struct MK_ROW_DEF *pNext;
  MK_STRUCT_HDR hdr;
  uint8_t bProcessed;
  uint8_t bHasError;
  int16_t sFieldCount;
  struct MK_FIELD_DATA_DEF *pFieldData;
} MK_ROW_DEF;

/* "DATA": one field value of a row. */
typedef struct MK_FIELD_DATA_DEF {
  struct MK_FIELD_DATA_DEF *pNext;
  MK_STRUCT_HDR hdr;
  uint8_t bSrcNull;
  uint8_t bDstNull;
  int32_t iSrcLen;          /* 0 or less: computed from the value */
  int32_t iDstBufLen;       /* capacity of the destination buffer */
  int32_t iOutLen;
  int32_t iRetCode;
  void *pSrcBuf;
  void *pDstBuf;
} MK_FIELD_DATA_DEF;

/* One column of the control block; the first is embedded in MK_BLK_DEF_I. */
typedef struct MK_COL_DEF_I {
  struct MK_COL_DEF_I *pNext;
  int16_t sColIndex;
  struct MK_FIELD_DEF_I *pSrcFldDef;
} MK_COL_DEF_I;

/* The framework's control block of one initialised service. */
typedef struct MK_BLK_DEF_I {
  MK_STRUCT_HDR hdr;
  uint8_t bCopyToDest;
  uint16_t usOptions;       /* the providers test single bits */
  uint16_t usSvcMethod;     /* ZEMA_METHOD_MASK or ZEMA_METHOD_RANDOM */
  uint16_t usValue1;        /* carried along */
  uint16_t usValue2;        /* carried along */
  int16_t sErrorLimit;      /* above 0: stop once the error list holds that many records */
  uint8_t bValue;           /* carried along */
  int32_t iValue1;          /* carried along */
  int32_t iValue2;          /* carried along */
  struct MK_FIELD_DEF_I *pFieldDefs;
  void *pUnread;            /* the framework's; not read by this system */
  void *pProvBlk;           /* the provider's private block, stored by its Init */
  void *pCarried;           /* carried along */
  struct ErrorAnchorBlock *pErrorAnchor;
  uint8_t frameworkArea1[56];
  MK_COL_DEF_I firstCol;
  uint8_t frameworkArea2[8];
} MK_BLK_DEF_I;

/* The service definition in internal form: MK_SVC_DEF's fields over internal lists. */
typedef struct MK_SVC_DEF_I {
  MK_STRUCT_HDR hdr;
  uint8_t bFlag1;
  uint8_t bCopyToDest;
  int16_t sOprCount;
  int16_t sFieldCount;
  uint8_t bFlag2;
  int32_t iValue;
  struct MK_OPR_DEF_I *pOprList;
  struct MK_FIELD_DEF_I *pFieldList;
} MK_SVC_DEF_I;

/* One operand in internal form, filled by CopyParamsStruct. */
typedef struct MK_OPR_DEF_I {
  struct MK_OPR_DEF_I *pNext;
  MK_STRUCT_HDR hdr;
  uint16_t usOprId;
  ZEMA_WCHAR *pwszName;
  void *pCarried;
  uint8_t bValue;
  int32_t iValue;
  int32_t iNameBytes;
  int32_t iValueSubtype;
  char cValueDBMSType;
  int32_t iValueCodePage;
  int32_t iNarrowValueBytes;  /* terminator included */
  int32_t iWideValueBytes;    /* terminator included */
  int32_t iIntValue;
  ZEMA_WCHAR *pwszValue;
  char *pszValue;
  void *pOpaqueValue;
} MK_OPR_DEF_I;

/* One column definition in internal form, filled by CopyFieldStruct; a pointer to it is also the
 * conversion information of every converter. */
typedef struct MK_FIELD_DEF_I {
  struct MK_FIELD_DEF_I *pNext;
  MK_STRUCT_HDR hdr;
  int16_t sDataType;
  int32_t iLength;
  int32_t iPrecision;
  int16_t sScale;
  int32_t iCodePage;
  char cDBMSType;
  struct ConvertBlock *pConvertBlock;
  ZEMA_WCHAR *pwszName;
  char *pszName;
  int32_t iWideNameBytes;
  int32_t iNarrowNameBytes;   /* terminator included */
} MK_FIELD_DEF_I;

/* External forms. Names and values are shared with the internal form, never duplicated. */
struct MK_FIELD_DEF_X;

typedef struct MK_COL_DEF_X {
  struct MK_COL_DEF_X *pNext;
  int16_t sColIndex;
  struct MK_FIELD_DEF_X *pFldDef;
} MK_COL_DEF_X;

typedef struct MK_BLK_DEF_X {
  MK_STRUCT_HDR hdr;
  uint8_t bCopyToDest;
  uint16_t usOptions;
  uint16_t usSvcMethod;
  uint16_t usValue1;
  uint16_t usValue2;
  int16_t sErrorLimit;
  uint8_t bValue;
  int32_t iValue1;
  int32_t iValue2;
  struct MK_FIELD_DEF_X *pFieldDefs;
  void *pCallerPtr;         /* left as the caller set it */
  void *pCarried;           /* from the internal block's carried pointer */
  MK_COL_DEF_X firstCol;
} MK_BLK_DEF_X;

typedef struct MK_SVC_DEF_X {
  MK_STRUCT_HDR hdr;
  uint8_t bFlag1;
  uint8_t bCopyToDest;
  int16_t sOprCount;
  int16_t sFieldCount;
  uint8_t bFlag2;
  int32_t iValue;
  struct MK_OPR_DEF_X *pOprList;
  struct MK_FIELD_DEF_X *pFieldList;
} MK_SVC_DEF_X;

typedef struct MK_OPR_DEF_X {
  struct MK_OPR_DEF_X *pNext;
  MK_STRUCT_HDR hdr;
  uint16_t usOprId;
  ZEMA_WCHAR *pwszName;
  void *pCarried;
  uint8_t bValue;
  int32_t iValue;
  int32_t iNameBytes;
  int32_t iValueSubtype;
  char cValueDBMSType;
  int32_t iValueCodePage;
  int32_t iNarrowValueBytes;
  int32_t iWideValueBytes;
  int32_t iIntValue;
  ZEMA_WCHAR *pwszValue;
  char *pszValue;
  void *pOpaqueValue;
} MK_OPR_DEF_X;

typedef struct MK_FIELD_DEF_X {
  struct MK_FIELD_DEF_X *pNext;
  MK_STRUCT_HDR hdr;
  int16_t sDataType;
  int32_t iLength;
  int32_t iPrecision;
  int16_t sScale;
  int32_t iCodePage;
  char cDBMSType;
  ZEMA_WCHAR *pwszName;
  char *pszName;
  int32_t iWideNameBytes;
  int32_t iNarrowNameBytes;
} MK_FIELD_DEF_X;

/* What a provider's GetDetails fills, in a buffer of the caller. */
typedef struct ProviderDetails {
  struct ProviderDetails *pNext; /* the caller's list link; not written */
  uint8_t reserved[8];           /* the caller's; not written */
  uint8_t bFlag1;
  uint8_t bFlag2;
  uint16_t usValue1;
  uint16_t usValue2;
  int32_t iNameLength;           /* the caller's; a source length for a multibyte copy, 0: computed */
  int32_t iDescLength;
  ZEMA_WCHAR *pwszName;          /* caller's wide buffers */
  ZEMA_WCHAR *pwszDesc;
} ProviderDetails;

/* The caller's form of the provider details that CopyPrvStruct fills. */
typedef struct ProviderDetailsOut {
  uint64_t ullReserved;          /* not written */
  uint8_t bFlag1;
  uint8_t bFlag2;
  int16_t sValue1;
  int16_t sValue2;
  int32_t iNameBufBytes;
  int32_t iDescBufBytes;
  void **ppBuffers;              /* the name buffer, then the description buffer */
} ProviderDetailsOut;

/* Lengths as the writers store them in the headers. */
enum {
  MK_SVC_DEF_LEN = 40,
  MK_INIT_OP_DEF_LEN = 48,
  MK_FIELD_DEF_LEN = 56,
  MK_FRMW_PARAMS_DEF_LEN = 24,
  MK_ROWSET_DEF_LEN = 24,
  MK_ROW_DEF_LEN = 32,
  MK_FIELD_DATA_DEF_LEN = 56,
  MK_BLK_DEF_X_LEN = 80,
  MK_SVC_DEF_X_LEN = 40,
  MK_OPR_DEF_X_LEN = 104,
  MK_FIELD_DEF_X_LEN = 64
};

#define ZEMA_ASSERT_SIZE(T, n) ZEMA_STATIC_ASSERT(sizeof(T) == (n), #T " size")
#define ZEMA_ASSERT_AT(T, f, n) ZEMA_STATIC_ASSERT(offsetof(T, f) == (n), #T "." #f " offset")

ZEMA_ASSERT_SIZE(MK_STRUCT_HDR, 8);
ZEMA_ASSERT_AT(MK_STRUCT_HDR, sVersion, 4);
ZEMA_ASSERT_AT(MK_STRUCT_HDR, sLength, 6);

ZEMA_ASSERT_SIZE(MKPRM_VAL_MC_SS, 16);
ZEMA_ASSERT_AT(MKPRM_VAL_MC_SS, iCodePage, 4);
ZEMA_ASSERT_AT(MKPRM_VAL_MC_SS, pszValue, 8);
ZEMA_ASSERT_SIZE(MKFD_MC_SS, 16);
ZEMA_ASSERT_AT(MKFD_MC_SS, pszName, 8);

/* The caller's, internal and external service definitions share one layout. */
#define ZEMA_ASSERT_SVC(T)                 \
  ZEMA_ASSERT_SIZE(T, 40);                 \
  ZEMA_ASSERT_AT(T, bFlag1, 8);            \
  ZEMA_ASSERT_AT(T, bCopyToDest, 9);       \
  ZEMA_ASSERT_AT(T, sOprCount, 10);        \
  ZEMA_ASSERT_AT(T, sFieldCount, 12);      \
  ZEMA_ASSERT_AT(T, bFlag2, 14);           \
  ZEMA_ASSERT_AT(T, iValue, 16);           \
  ZEMA_ASSERT_AT(T, pOprList, 24);         \
  ZEMA_ASSERT_AT(T, pFieldList, 32)
ZEMA_ASSERT_SVC(MK_SVC_DEF);
ZEMA_ASSERT_SVC(MK_SVC_DEF_I);
ZEMA_ASSERT_SVC(MK_SVC_DEF_X);

ZEMA_ASSERT_SIZE(MK_INIT_OP_DEF, 48);
ZEMA_ASSERT_AT(MK_INIT_OP_DEF, hdr, 8);
ZEMA_ASSERT_AT(MK_INIT_OP_DEF, usOprId, 16);
ZEMA_ASSERT_AT(MK_INIT_OP_DEF, cNameForm, 18);
ZEMA_ASSERT_AT(MK_INIT_OP_DEF, iNameBytes, 20);
ZEMA_ASSERT_AT(MK_INIT_OP_DEF, pName, 24);
ZEMA_ASSERT_AT(MK_INIT_OP_DEF, iValueSubtype, 32);
ZEMA_ASSERT_AT(MK_INIT_OP_DEF, iValueBytes, 36);
ZEMA_ASSERT_AT(MK_INIT_OP_DEF, value, 40);

/* Column definitions: the caller's, internal and external forms agree up to the DBMS letter. */
#define ZEMA_ASSERT_FIELD_HEAD(T)          \
  ZEMA_ASSERT_AT(T, hdr, 8);               \
  ZEMA_ASSERT_AT(T, sDataType, 16);        \
  ZEMA_ASSERT_AT(T, iLength, 20);          \
  ZEMA_ASSERT_AT(T, iPrecision, 24);       \
  ZEMA_ASSERT_AT(T, sScale, 28);           \
  ZEMA_ASSERT_AT(T, iCodePage, 32);        \
  ZEMA_ASSERT_AT(T, cDBMSType, 36)
ZEMA_ASSERT_FIELD_HEAD(MK_FIELD_DEF);
ZEMA_ASSERT_FIELD_HEAD(MK_FIELD_DEF_I);
ZEMA_ASSERT_FIELD_HEAD(MK_FIELD_DEF_X);
ZEMA_ASSERT_SIZE(MK_FIELD_DEF, 56);
ZEMA_ASSERT_AT(MK_FIELD_DEF, iNameBytes, 40);
ZEMA_ASSERT_AT(MK_FIELD_DEF, cNameForm, 44);
ZEMA_ASSERT_AT(MK_FIELD_DEF, pName, 48);
ZEMA_ASSERT_SIZE(MK_FIELD_DEF_I, 72);
ZEMA_ASSERT_AT(MK_FIELD_DEF_I, pConvertBlock, 40);
ZEMA_ASSERT_AT(MK_FIELD_DEF_I, pwszName, 48);
ZEMA_ASSERT_AT(MK_FIELD_DEF_I, pszName, 56);
ZEMA_ASSERT_AT(MK_FIELD_DEF_I, iWideNameBytes, 64);
ZEMA_ASSERT_AT(MK_FIELD_DEF_I, iNarrowNameBytes, 68);
ZEMA_ASSERT_SIZE(MK_FIELD_DEF_X, 64);
ZEMA_ASSERT_AT(MK_FIELD_DEF_X, pwszName, 40);
ZEMA_ASSERT_AT(MK_FIELD_DEF_X, pszName, 48);
ZEMA_ASSERT_AT(MK_FIELD_DEF_X, iWideNameBytes, 56);
ZEMA_ASSERT_AT(MK_FIELD_DEF_X, iNarrowNameBytes, 60);

ZEMA_ASSERT_SIZE(MK_FRMW_PARAMS_DEF, 24);
ZEMA_ASSERT_AT(MK_FRMW_PARAMS_DEF, sOprCount, 8);
ZEMA_ASSERT_AT(MK_FRMW_PARAMS_DEF, pOprList, 16);

ZEMA_ASSERT_SIZE(MK_ROWSET_DEF, 24);
ZEMA_ASSERT_AT(MK_ROWSET_DEF, iCount, 8);
ZEMA_ASSERT_AT(MK_ROWSET_DEF, iCurrentRow, 12);
ZEMA_ASSERT_AT(MK_ROWSET_DEF, pRowDefine, 16);

ZEMA_ASSERT_SIZE(MK_ROW_DEF, 32);
ZEMA_ASSERT_AT(MK_ROW_DEF, hdr, 8);
ZEMA_ASSERT_AT(MK_ROW_DEF, bProcessed, 16);
ZEMA_ASSERT_AT(MK_ROW_DEF, bHasError, 17);
ZEMA_ASSERT_AT(MK_ROW_DEF, sFieldCount, 18);
ZEMA_ASSERT_AT(MK_ROW_DEF, pFieldData, 24);

ZEMA_ASSERT_SIZE(MK_FIELD_DATA_DEF, 56);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, hdr, 8);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, bSrcNull, 16);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, bDstNull, 17);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, iSrcLen, 20);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, iDstBufLen, 24);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, iOutLen, 28);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, iRetCode, 32);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, pSrcBuf, 40);
ZEMA_ASSERT_AT(MK_FIELD_DATA_DEF, pDstBuf, 48);

ZEMA_ASSERT_SIZE(MK_COL_DEF_I, 24);
ZEMA_ASSERT_AT(MK_COL_DEF_I, sColIndex, 8);
ZEMA_ASSERT_AT(MK_COL_DEF_I, pSrcFldDef, 16);
ZEMA_ASSERT_SIZE(MK_COL_DEF_X, 24);
ZEMA_ASSERT_AT(MK_COL_DEF_X, sColIndex, 8);
ZEMA_ASSERT_AT(MK_COL_DEF_X, pFldDef, 16);

/* The internal and external control blocks agree up to the field definitions. */
#define ZEMA_ASSERT_BLK_HEAD(T)            \
  ZEMA_ASSERT_AT(T, bCopyToDest, 8);       \
  ZEMA_ASSERT_AT(T, usOptions, 10);        \
  ZEMA_ASSERT_AT(T, usSvcMethod, 12);      \
  ZEMA_ASSERT_AT(T, usValue1, 14);         \
  ZEMA_ASSERT_AT(T, usValue2, 16);         \
  ZEMA_ASSERT_AT(T, sErrorLimit, 18);      \
  ZEMA_ASSERT_AT(T, bValue, 20);           \
  ZEMA_ASSERT_AT(T, iValue1, 24);          \
  ZEMA_ASSERT_AT(T, iValue2, 28);          \
  ZEMA_ASSERT_AT(T, pFieldDefs, 32)
ZEMA_ASSERT_BLK_HEAD(MK_BLK_DEF_I);
ZEMA_ASSERT_BLK_HEAD(MK_BLK_DEF_X);
ZEMA_ASSERT_SIZE(MK_BLK_DEF_I, 160);
ZEMA_ASSERT_AT(MK_BLK_DEF_I, pUnread, 40);
ZEMA_ASSERT_AT(MK_BLK_DEF_I, pProvBlk, 48);
ZEMA_ASSERT_AT(MK_BLK_DEF_I, pCarried, 56);
ZEMA_ASSERT_AT(MK_BLK_DEF_I, pErrorAnchor, 64);
ZEMA_ASSERT_AT(MK_BLK_DEF_I, frameworkArea1, 72);
ZEMA_ASSERT_AT(MK_BLK_DEF_I, firstCol, 128);
ZEMA_ASSERT_SIZE(MK_BLK_DEF_X, 80);
ZEMA_ASSERT_AT(MK_BLK_DEF_X, pCallerPtr, 40);
ZEMA_ASSERT_AT(MK_BLK_DEF_X, pCarried, 48);
ZEMA_ASSERT_AT(MK_BLK_DEF_X, firstCol, 56);

ZEMA_ASSERT_SIZE(ProviderDetails, 48);
ZEMA_ASSERT_AT(ProviderDetails, bFlag1, 16);
ZEMA_ASSERT_AT(ProviderDetails, usValue1, 18);
ZEMA_ASSERT_AT(ProviderDetails, usValue2, 20);
ZEMA_ASSERT_AT(ProviderDetails, iNameLength, 24);
ZEMA_ASSERT_AT(ProviderDetails, iDescLength, 28);
ZEMA_ASSERT_AT(ProviderDetails, pwszName, 32);
ZEMA_ASSERT_AT(ProviderDetails, pwszDesc, 40);
ZEMA_ASSERT_SIZE(ProviderDetailsOut, 32);
ZEMA_ASSERT_AT(ProviderDetailsOut, bFlag1, 8);
ZEMA_ASSERT_AT(ProviderDetailsOut, bFlag2, 9);
ZEMA_ASSERT_AT(ProviderDetailsOut, sValue1, 10);
ZEMA_ASSERT_AT(ProviderDetailsOut, sValue2, 12);
ZEMA_ASSERT_AT(ProviderDetailsOut, iNameBufBytes, 16);
ZEMA_ASSERT_AT(ProviderDetailsOut, iDescBufBytes, 20);
ZEMA_ASSERT_AT(ProviderDetailsOut, ppBuffers, 24);

/* Internal and external operands share one layout. */
#define ZEMA_ASSERT_OPR(T)                     \
  ZEMA_ASSERT_SIZE(T, 104);                    \
  ZEMA_ASSERT_AT(T, hdr, 8);                   \
  ZEMA_ASSERT_AT(T, usOprId, 16);              \
  ZEMA_ASSERT_AT(T, pwszName, 24);             \
  ZEMA_ASSERT_AT(T, pCarried, 32);             \
  ZEMA_ASSERT_AT(T, bValue, 40);               \
  ZEMA_ASSERT_AT(T, iValue, 44);               \
  ZEMA_ASSERT_AT(T, iNameBytes, 48);           \
  ZEMA_ASSERT_AT(T, iValueSubtype, 52);        \
  ZEMA_ASSERT_AT(T, cValueDBMSType, 56);       \
  ZEMA_ASSERT_AT(T, iValueCodePage, 60);       \
  ZEMA_ASSERT_AT(T, iNarrowValueBytes, 64);    \
  ZEMA_ASSERT_AT(T, iWideValueBytes, 68);      \
  ZEMA_ASSERT_AT(T, iIntValue, 72);            \
  ZEMA_ASSERT_AT(T, pwszValue, 80);            \
  ZEMA_ASSERT_AT(T, pszValue, 88);             \
  ZEMA_ASSERT_AT(T, pOpaqueValue, 96)
ZEMA_ASSERT_OPR(MK_OPR_DEF_I);
ZEMA_ASSERT_OPR(MK_OPR_DEF_X);

#ifdef __cplusplus
#include <cstring>

namespace zema {

/* Writes a header: eye-catcher, version 21 and the length value. */
inline void InitHeader(MK_STRUCT_HDR &hdr, const char (&eye)[5], int16_t length) {
  std::memcpy(hdr.cEyeCatcher, eye, 4);
  hdr.sVersion = MK_STRUCT_VERSION;
  hdr.sLength = length;
}

/* The node that follows `node` in a list: the next pointer, or, when it is null, the node that
 * follows in memory (a list handed over as a contiguous array). */
template <typename Node>
inline Node *NextNode(Node *node) {
  return node->pNext != nullptr ? node->pNext : node + 1;
}

/* Visits at most `count` nodes from `first`; moves no more often than the count allows. `fn` takes
 * the node and its 0-based index and returns false to stop early. */
template <typename Node, typename Fn>
inline void WalkList(Node *first, int count, Fn &&fn) {
  Node *node = first;
  for (int i = 0; i < count && node != nullptr; ++i) {
    if (!fn(node, i)) return;
    if (i + 1 < count) node = NextNode(node);
  }
}

/* The node at `index` (0-based) of a list of `count` nodes, or null when the index is outside. */
template <typename Node>
inline Node *NodeAt(Node *first, int count, int index) {
  if (first == nullptr || index < 0 || index >= count) return nullptr;
  Node *node = first;
  for (int i = 0; i < index; ++i) node = NextNode(node);
  return node;
}

}  // namespace zema
#endif

#endif
