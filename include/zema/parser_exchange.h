/* The exchange between the Java bindings, the outside masking-syntax parser (libzema_parser) and the
 * parameter adapter: the parser request ParserParams, the key/value pairs MK_KVPAIR_DEF that the parser
 * fills, the adapter request ParmGenDef, and the parser's key ids and value ids that the adapter maps.
 *
 * The parser is an outside library, so both parser structures are fixed byte by byte (little-endian);
 * every size and offset is asserted below. Valid C and C++. */
#ifndef ZEMA_PARSER_EXCHANGE_H
#define ZEMA_PARSER_EXCHANGE_H

#include "zema/structs.h"

/* Pass codes of ParserParams. */
#define ZEMA_PARSER_PASS_COUNT 0
#define ZEMA_PARSER_PASS_FILL 'A'

/* "KVPA": one parsed key/value pair. The caller allocates an array of them for the fill pass (next
 * pointers null: the array form of the list walk), the parser fills them, the adapter reads them.
 *
 * Texts are NUL-terminated ZEMA_WCHAR text. An out byte count is what the text took in its buffer,
 * terminator included ((characters + 1) * 4), or, when the buffer was too small, what it needs. */
typedef struct MK_KVPAIR_DEF {
  struct MK_KVPAIR_DEF *pNext;
  MK_STRUCT_HDR hdr;          /* "KVPA", 21, 64 */
  ZEMA_WCHAR *pKey;           /* the caller's key buffer */
  uint32_t uiKeyID;           /* the parser's key id */
  int32_t iKeyBufBytes;       /* size of the key buffer */
  int32_t iKeyOutBytes;
  int32_t iReserved1;         /* zero when allocated */
  ZEMA_WCHAR *pValue;         /* the caller's value buffer */
  uint32_t uiValueID;         /* the parser's value id: a keyword, or the class of a free text */
  int32_t iValueBufBytes;     /* size of the value buffer */
  int32_t iValueOutBytes;
  int32_t iReserved2;         /* zero when allocated */
} MK_KVPAIR_DEF;

/* "PRMA": the parser request. The caller builds it zeroed; the parser reads and writes it. */
typedef struct ParserParams {
  MK_STRUCT_HDR hdr;          /* "PRMA", 21, 56 */
  MK_KVPAIR_DEF *pKeyValueArr;  /* first element of the array; null in the count pass */
  int32_t iEntries;           /* elements in the array */
  int32_t iPairsFound;        /* parser: pairs in the definition; the adapter walks this many */
  int32_t iLargestKeyBytes;   /* parser (count pass): the buffer the largest key text needs */
  int32_t iLargestValueBytes; /* parser (count pass): the buffer the largest value text needs */
  char cPass;                 /* ZEMA_PARSER_PASS_COUNT or ZEMA_PARSER_PASS_FILL */
  uint8_t bHasError;          /* parser: set when the fill pass found an error in some pair */
  uint8_t reserved1[4];
  char cStringForm;           /* TEXT_FORM_MULTIBYTE: the parameter string is 8-bit text in PS.pMC */
  uint8_t reserved2;
  int32_t iStringBytes;       /* length of the parameter string in bytes, terminator excluded */
  int32_t iReserved3;
  union {
    MKFD_MC_SS *pMC;          /* the parameter string: DBMS type letter, code page, 8-bit text */
  } PS;
} ParserParams;

/* "PGDA": the request of ParmGen_Service; the caller owns it. */
typedef struct ParmGenDef {
  MK_STRUCT_HDR hdr;          /* "PGDA", 21, 48 */
  ParserParams *pParserParams;
  MK_SVC_DEF *pSvcDef;        /* to fill; the caller passes it zero-filled */
  char *pSvcId;               /* the caller's service-id buffer */
  int32_t iSvcIdBytes;        /* its size in bytes */
  int32_t *piSvcIdLength;     /* receives the length of the service id in bytes */
} ParmGenDef;

enum {
  MK_KVPAIR_DEF_LEN = 64,
  PARSER_PARAMS_LEN = 56,
  PARM_GEN_DEF_LEN = 48
};

/* ---- Parser key ids that the adapter treats by their role. Every other key id is mapped to operands
 * by its number, as the key-to-operand table of the adapter gives it. ---- */
enum {
  ZEMA_KEY_COLDEF_CODEPAGE = 208,   /* column definition sub-keys; key text "COLDEF<index>..." */
  ZEMA_KEY_COLDEF_DATATYPE = 209,
  ZEMA_KEY_COLDEF_DBMSTYPE = 210,
  ZEMA_KEY_COLDEF_LENGTH = 211,
  ZEMA_KEY_COLDEF_NAME = 212,
  ZEMA_KEY_COLDEF_PRECISION = 213,
  ZEMA_KEY_COLDEF_SCALE = 214,
  ZEMA_KEY_NID_FORMAT_CA = 215,     /* national-identifier formats by country */
  ZEMA_KEY_NID_FORMAT_ES = 216,
  ZEMA_KEY_NID_FORMAT_FR = 217,
  ZEMA_KEY_NID_FORMAT_IT = 218,
  ZEMA_KEY_NID_FORMAT_UK = 219,
  ZEMA_KEY_NID_FORMAT_US = 220,
  ZEMA_KEY_PROVIDER = 221,          /* first pair: the provider, by its value id */
  ZEMA_KEY_NAMED_OPERAND = 316,     /* an operand named by its key text */
  ZEMA_KEY_LIBRARY = 317            /* first pair: a user-written provider library, by name */
};

/* ---- Parser value ids. ---- */
enum {
  ZEMA_VAL_INTEGER = 22,            /* a free text that reads as an integer */
  ZEMA_VAL_DBMS_FIRST = 138,        /* DBMS type letters: 138 to 148 */
  ZEMA_VAL_DBMS_LAST = 148,
  ZEMA_VAL_PRV_AGE = 222,           /* providers named by the provider key */
  ZEMA_VAL_PRV_CCN = 223,
  ZEMA_VAL_PRV_CDSWAP = 224,
  ZEMA_VAL_PRV_COL = 225,
  ZEMA_VAL_PRV_DDSWAP = 226,
  ZEMA_VAL_PRV_DSWAP = 227,
  ZEMA_VAL_PRV_EML = 228,
  ZEMA_VAL_PRV_HASH = 229,
  ZEMA_VAL_PRV_LKP = 230,           /* 230, 231 and 233 all select the lookup service */
  ZEMA_VAL_PRV_LKP_ALT = 231,
  ZEMA_VAL_PRV_NID = 232,
  ZEMA_VAL_PRV_LKP_RANDOM = 233
};

ZEMA_ASSERT_SIZE(MK_KVPAIR_DEF, 64);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, pNext, 0);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, hdr, 8);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, pKey, 16);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, uiKeyID, 24);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, iKeyBufBytes, 28);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, iKeyOutBytes, 32);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, iReserved1, 36);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, pValue, 40);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, uiValueID, 48);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, iValueBufBytes, 52);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, iValueOutBytes, 56);
ZEMA_ASSERT_AT(MK_KVPAIR_DEF, iReserved2, 60);

ZEMA_ASSERT_SIZE(ParserParams, 56);
ZEMA_ASSERT_AT(ParserParams, hdr, 0);
ZEMA_ASSERT_AT(ParserParams, pKeyValueArr, 8);
ZEMA_ASSERT_AT(ParserParams, iEntries, 16);
ZEMA_ASSERT_AT(ParserParams, iPairsFound, 20);
ZEMA_ASSERT_AT(ParserParams, iLargestKeyBytes, 24);
ZEMA_ASSERT_AT(ParserParams, iLargestValueBytes, 28);
ZEMA_ASSERT_AT(ParserParams, cPass, 32);
ZEMA_ASSERT_AT(ParserParams, bHasError, 33);
ZEMA_ASSERT_AT(ParserParams, reserved1, 34);
ZEMA_ASSERT_AT(ParserParams, cStringForm, 38);
ZEMA_ASSERT_AT(ParserParams, reserved2, 39);
ZEMA_ASSERT_AT(ParserParams, iStringBytes, 40);
ZEMA_ASSERT_AT(ParserParams, iReserved3, 44);
ZEMA_ASSERT_AT(ParserParams, PS, 48);

ZEMA_ASSERT_SIZE(ParmGenDef, 48);
ZEMA_ASSERT_AT(ParmGenDef, hdr, 0);
ZEMA_ASSERT_AT(ParmGenDef, pParserParams, 8);
ZEMA_ASSERT_AT(ParmGenDef, pSvcDef, 16);
ZEMA_ASSERT_AT(ParmGenDef, pSvcId, 24);
ZEMA_ASSERT_AT(ParmGenDef, iSvcIdBytes, 32);
ZEMA_ASSERT_AT(ParmGenDef, piSvcIdLength, 40);

ZEMA_ASSERT_AT(MKFD_MC_SS, cDBMSType, 0);
ZEMA_ASSERT_AT(MKFD_MC_SS, iCodePage, 4);

#endif
