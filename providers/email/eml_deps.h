// What the provider calls in the conversion library, the common runtime and the hash-library client.
#pragma once

#include "zema/convert.h"
#include "zema/structs.h"

// PENDING: replaced by the shared headers as they land on main.
extern "C" {
// Each converter from here to ZEMACnvWVarcharSzToUInt has the same signature: source, a length
// pointer, destination, its capacity, an output length and the field definition. That shared
// signature lets eml_init.cpp hold them as ZEMAConverter values in one table. checkHashing passes
// null for both the source length and the field definition.
int ZEMACnvCharToWVarcharSz(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvVarcharToWVarcharSz(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvVarcharSzToWVarcharSz(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWCharToWVarcharSz(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharToWVarcharSz(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharSzToWVarcharSz(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharSzToChar(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharSzToVarchar(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharSzToVarcharSz(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharSzToWChar(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharSzToWVarchar(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharSzToWVarcharSzOut(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvUIntToWVarcharSz(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
int ZEMACnvWVarcharSzToUInt(const void *, int32_t *, void *, int32_t, int32_t *, const MK_FIELD_DEF_I *);
// Unlike the table converters, this one takes the number by value, writes wide characters and
// reports their count in outChars.
int ZEMACnvIntToWVarcharSz(int32_t value, ZEMA_WCHAR *dest, int32_t *outChars);
int TrimSpacesW(ZEMA_WCHAR *text, int32_t *length, uint8_t leading, uint8_t trailing);
int InitializeCharBufferWithSpaces(char *buffer, int32_t bytes, const MK_FIELD_DEF_I *info);
int Convert32To8(unsigned char *dest, int32_t capacity, const ZEMA_WCHAR *src, int32_t chars, int32_t *outBytes);

int PXIntToNumW(int32_t value, int16_t width, ZEMA_WCHAR *out);
ZEMA_WCHAR *ZEMA_StrToWLower(ZEMA_WCHAR *text);
ZEMA_WCHAR *ZEMA_StrToWUpper(ZEMA_WCHAR *text);
int NormalizeColName(ZEMA_WCHAR *name, int32_t maxChars);
int ZEMAGetSourceDataLen(MK_FIELD_DATA_DEF *field, const MK_FIELD_DEF_I *def, int32_t *chars);
int16_t GetSrcBufLen(MK_FIELD_DATA_DEF *field, int16_t dataType);
int ZEMA_IsZeroOrZeroLength(MK_BLK_DEF_I *ctrl, MK_FIELD_DATA_DEF *field, MK_ROW_DEF *row);
// Every caller in the provider passes row 0. Its token count always equals the number of
// TokenCapture calls that follow, as in the flag conflict's two.
int ErrorCapture(MK_BLK_DEF_I *ctrl, int32_t row, int32_t id, int16_t tokens);
// The token id is one of the ZEMA_TOKID values below. Every shown caller passes a length of 0, for
// terminated texts and fixed-size numbers alike.
int TokenCapture(MK_BLK_DEF_I *ctrl, const void *value, int16_t dataType, uint32_t tokenId, int32_t length);

// Declared ahead so the C prototypes below can take a pointer to it; its members follow the extern
// block.
struct HashLibApi;
// Init takes the HashLibApi from the instance heap before this call and keeps it in the block even
// when loading fails. Cleanup therefore tests pLibHandle separately.
int ZEMALoadHashLibrary(MK_BLK_DEF_I *pCtrlBlk, HashLibApi *pHashLibApi);
int ZEMAHashInit(HashLibApi *pHashLibApi, uint32_t uiHashAlgo, uint32_t uiSeedVal, uint8_t bSeedHMAC,
                 uint32_t *puiHashSvcToken);
int ZEMAHashAlgorithm(HashLibApi *pHashLibApi, uint32_t uiSvcToken, const void *pData, int32_t iDataLenBytes,
                      uint32_t uiSeed, uint32_t uiMaxHashValue, uint32_t *puiHashValue);
// Terminate and Abandon end the service with the token set by init before unloading by pLibHandle,
// in that order.
int ZEMAHashTerm(HashLibApi *pHashLibApi, uint32_t uiSvcToken);
int ZEMAUnloadHashLibrary(void *pHandle);
}

// pLibHandle is what ZEMAUnloadHashLibrary takes; the other members are untyped pointers.
struct HashLibApi {
  void *mod_hash_init;
  void *mod_hash_digest;
  void *mod_hash_algorithm;
  void *mod_hash_term;
  void *mod_get_message;
  void *pLibHandle;
};

// Ids given to TokenCapture to say what each captured token is; the values are not contiguous.
enum {
  ZEMA_TOKID_PROVIDER = 2, ZEMA_TOKID_METHOD = 3, ZEMA_TOKID_COLNAME = 4, ZEMA_TOKID_SRCDATA = 5,
  ZEMA_TOKID_ROW_COUNT = 6, ZEMA_TOKID_ROWS_LIST = 7, ZEMA_TOKID_COLINDEX = 8, ZEMA_TOKID_ROWDEFINE_COUNT = 9,
  ZEMA_TOKID_SRC_DATATYPE = 17, ZEMA_TOKID_COL_COUNT = 23, ZEMA_TOKID_FLAG = 26, ZEMA_TOKID_INFO_REQUEST = 27,
  ZEMA_TOKID_NAME1_COLINDEX = 39, ZEMA_TOKID_NAME2_COLINDEX = 40, ZEMA_TOKID_USERPRFX_LEN = 41,
  ZEMA_TOKID_DOMAIN_LEN = 42, ZEMA_TOKID_HASHSEED_LEN = 43,
};

struct ErrorAnchorBlock {
  void *pFirst;
  void *pLast;
  int32_t iCount;
  uint32_t uiLargest;
  uint32_t uiLatest;
};

// GetInfo has cases for COLLIST, COLINDEX and DST_BUFSIZE only. Any other request,
// ZEMA_INFO_DST_DATATYPE included, is refused as not supported.
enum {
  ZEMA_INFO_SRC_COLLIST = 0xE01, ZEMA_INFO_SRC_COLINDEX = 0xE02, ZEMA_INFO_DST_DATATYPE = 0xE03,
  ZEMA_INFO_DST_BUFSIZE = 0xE05,
};

// GetDetails has FillDetails write into this struct. When the dump level is on, it then dumps
// sizeof(ProviderDetails) bytes of it.
struct ProviderDetails {
  ProviderDetails *pNext;
  uint8_t reserved[8];
  uint8_t bFlag1;
  uint8_t bFlag2;
  uint16_t usNumber1;
  uint16_t usNumber2;
  int32_t iNameLength;
  int32_t iDescLength;
  ZEMA_WCHAR *pwszName;
  ZEMA_WCHAR *pwszDesc;
};
