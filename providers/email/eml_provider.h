// The e-mail masking provider's private block, its constants and the routines shared by its sources.
#pragma once

#include <cstddef>
#include <cstdint>

// The provider's six exports are declared by the plug-in contract.
#define ZEMA_PROVIDER_PLUGIN
#include "zema/cnv_numeric.h"
#include "zema/cnv_text.h"
#include "zema/common.h"
#include "zema/convert.h"
#include "zema/hash.h"
#include "zema/msgids.h"
#include "zema/operands.h"
#include "zema/plugin.h"
#include "zema/structs.h"
#include "zema/tokens.h"
#include "zema/trace.h"

namespace zema::eml {

// The operands the provider reads, and their values, are in zema/operands.h.

// Bits of EmlCtrlBlk::uiFlags.
enum : uint32_t {
  EML_FLAG_NAME1_INITIAL = 0x01,
  EML_FLAG_UPPER = 0x02,
  EML_FLAG_LOWER = 0x04,
  EML_FLAG_DOMAIN = 0x08,
  EML_FLAG_PREFIX = 0x10,
  EML_FLAG_NAMES = 0x20,
  EML_FLAG_HASH = 0x40,
  EML_FLAG_NO_NAME1_DATA = 0x80,  // per row, in Service's own copy of the flags only
};

// Seed kinds.
enum : uint8_t {
  EML_SEED_NONE = 0,
  EML_SEED_TEXT = 1,
  EML_SEED_HMAC = 16,
};

// Limits of the operands and work areas, in characters.
constexpr int kMaxSeedChars = 31;
constexpr int kMaxPrefixChars = 512;
constexpr int kMaxDomainChars = 256;
constexpr int kOutputAreaChars = 776;       // Service's area for one masked address
constexpr int kMaxMaskedChars = 774;        // what destination buffers are sized for
constexpr int kMaxReversedChars = 772;      // user part or domain label that hashing reverses
constexpr int kUtf8AreaBytes = 4645;        // kMaxReversedChars characters of up to 6 bytes fit
constexpr int kWorkBufferBytes = 3100;      // 775 characters
constexpr int kNameBufferBytes = 1028;      // 257 characters
constexpr uint32_t kMaxSha256Seed = 2000000000u;
constexpr uint32_t kHeapKind = 6;

// Function numbers for tracing (component ZEMA_FC_EMAIL).
enum : uint32_t {
  FN_INIT = 1,
  FN_SERVICE = 2,
  FN_TERMINATE = 3,
  FN_GETDETAILS = 4,
  FN_GETERRORMSG = 5,
  FN_CHECKCOLUMN = 6,
  FN_GETINFO = 7,
  FN_GETALPHANUMERIC = 8,
  FN_GETHASH = 9,
  FN_GETHASHVALUE = 10,
  FN_GETSUFFIXVALUE = 11,
  FN_MASKEML = 12,
  FN_RANDOMEML = 13,
};
constexpr uint32_t Fid(uint32_t number) { return ZEMA_FUNCTION_ID(ZEMA_FC_EMAIL, number); }

// Structure id of EmlCtrlBlk in trace dumps.
constexpr uint32_t kTraceEmlCtrlBlk = 0x39001u;

// The private block of one instance, taken zero-filled from the instance's heap.
struct EmlCtrlBlk {
  ZEMA_WCHAR separator;
  int16_t sName1ColIndex;
  int16_t sName2ColIndex;
  int32_t HashDomainMode;
  int32_t iPrefixLength;
  int32_t iSequenceNumber;
  int32_t iSeedLength;
  uint32_t uiFlags;
  int32_t iDomainLength;
  MK_FIELD_DEF_I *pName1FldDef;
  MK_FIELD_DEF_I *pName2FldDef;
  ZEMAConverter pfnName1ToInternal;
  ZEMAConverter pfnName2ToInternal;
  ZEMA_WCHAR wszSeed[kMaxSeedChars + 1];
  ZEMA_WCHAR wszPrefix[kMaxPrefixChars + 1];
  ZEMA_WCHAR wszDomain[kMaxDomainChars + 1];
  ZEMA_WCHAR *pWorkBuf;
  int32_t iWorkBufSize;
  ZEMA_WCHAR *pName1Buf;
  int32_t iName1BufSize;
  ZEMA_WCHAR *pName2Buf;
  int32_t iName2BufSize;
  uint8_t bSeedKind;
  int32_t uiHashAlgo;
  uint32_t uiHashSvcToken;
  HashLibApi *pHashLibApi;
  int32_t FailedRowsCount;
  uint32_t uiHeapToken;
  uint64_t HeapMinAlloc;
  uint64_t HeapMaxAlloc;
  uint64_t SeviceCallCtr;
  // The bytes of a source that a masked value written over it may change, saved before the write;
  // it grows to the largest span seen and is reused.
  void *pSaveArea;
  int32_t iSaveAreaSize;
};
static_assert(sizeof(EmlCtrlBlk) == 3384, "EmlCtrlBlk size");
static_assert(offsetof(EmlCtrlBlk, wszSeed) == 64, "EmlCtrlBlk.wszSeed");
static_assert(offsetof(EmlCtrlBlk, wszPrefix) == 192, "EmlCtrlBlk.wszPrefix");
static_assert(offsetof(EmlCtrlBlk, wszDomain) == 2244, "EmlCtrlBlk.wszDomain");
static_assert(offsetof(EmlCtrlBlk, pWorkBuf) == 3272, "EmlCtrlBlk.pWorkBuf");
static_assert(offsetof(EmlCtrlBlk, bSeedKind) == 3316, "EmlCtrlBlk.bSeedKind");
static_assert(offsetof(EmlCtrlBlk, uiHeapToken) == 3340, "EmlCtrlBlk.uiHeapToken");
static_assert(offsetof(EmlCtrlBlk, SeviceCallCtr) == 3360, "EmlCtrlBlk.SeviceCallCtr");
static_assert(offsetof(EmlCtrlBlk, pSaveArea) == 3368, "EmlCtrlBlk.pSaveArea");

// Writes a record of `level` (entry, dump or message), filled by `fill`, when the level is traced.
template <typename Fill>
void TraceAt(zema::trace::Scope &trc, uint32_t level, uint32_t line, Fill &&fill) {
  if (!trc.on(level)) return;
  zema::trace::Record r = level == KNL_TRC_ENTRYEXIT ? trc.entry(line)
                          : level == KNL_TRC_DUMP    ? trc.dump(line)
                                                     : trc.message(level, line);
  fill(r);
  trc.write(r);
}

// Writes an error record of `id`, filled by `fill`; error records are written traced or not.
template <typename Fill>
void TraceError(zema::trace::Scope &trc, int32_t id, uint32_t line, Fill &&fill) {
  zema::trace::Record r = trc.error(id, line);
  fill(r);
  trc.write(r);
}

inline EmlCtrlBlk *Block(const MK_BLK_DEF_I *pCtrlBlk) {
  return pCtrlBlk != nullptr ? zema::plugin::ProviderBlock<EmlCtrlBlk>(*pCtrlBlk) : nullptr;
}

// Writes the converters of a text column into its ConvertBlock; 0, 26 or 5392 (captured).
int CheckColumn(MK_BLK_DEF_I *pCtrlBlk, MK_FIELD_DEF_I *pFldDef, EmlCtrlBlk *pEmlCtrlBlk);

// ---- Private heap and shared trace records (eml_support.cpp). Every heap request is counted in the
// block's statistics. ----

// A zero-filled block of `size` bytes; 0, or the OS layer's id.
int HeapAcquire(EmlCtrlBlk &blk, uint32_t size, void **ppBlock);
// Replaces the buffer `*ppBuf` of `*piSize` bytes (may be null and 0) by one of `newSize` bytes,
// zero-filled; 0, or the OS layer's id with the old buffer kept.
int HeapGrow(EmlCtrlBlk &blk, ZEMA_WCHAR **ppBuf, int32_t *piSize, int32_t newSize);
// Grows `block` of `size` bytes (may be null and 0) to `newSize` bytes with its content kept; 0, or the
// OS layer's id with the old block kept.
int HeapGrowBlock(EmlCtrlBlk &blk, void *&block, int32_t &size, int32_t newSize);
// Wipes the seed and discards the heap with everything in it; 0 or the OS layer's id.
int DiscardInstance(EmlCtrlBlk *pBlk);

// Ends a call that finds no private block with 5379, captured (row 0) when `capture` is set.
int NoBlock(zema::trace::Scope &trc, MK_BLK_DEF_I *pCtrlBlk, uint32_t line, bool capture);

// Dumps the private block under `name` with the seed text removed.
void DumpPrivateBlock(zema::trace::Scope &trc, uint32_t line, const char *name, const EmlCtrlBlk *pBlk);

// ---- Masking routines (eml_algo.cpp). Output areas hold kOutputAreaChars characters. ----

int MaskEML(const ZEMA_WCHAR *pDomain, const ZEMA_WCHAR *pN1Data, const ZEMA_WCHAR *pN2Data,
            int iDomainLength, int iN1Len, int iN2Len, ZEMA_WCHAR *pOutBuf, int *pDstBufLen,
            MK_BLK_DEF_I *pCtrlBlk, uint32_t iFlags);
int RandomEML(const ZEMA_WCHAR *pN1Data, const ZEMA_WCHAR *pN2Data, int iN1Len, int iN2Len,
              ZEMA_WCHAR *pOutBuf, int *pDstBufLen, MK_BLK_DEF_I *pCtrlBlk, uint32_t iFlags);
int GetHashValue(ZEMA_WCHAR *pInBuf, ZEMA_WCHAR *pOutBuf, int *pOutLen, EmlCtrlBlk *pEmlCtrlBlk,
                 MK_BLK_DEF_I *pCtrlBlk);

// DJB2 over 32-bit characters. `bKeyed` marks a seed derived from the hash seed, which is never traced.
uint32_t GetHash(const ZEMA_WCHAR *str, int16_t len, uint32_t Seed, bool bKeyed);
int GetSuffixValue(const ZEMA_WCHAR *pDataIn, int16_t *Len);
// Writes at most kMaxTokenChars characters and a terminator.
int GetAlphaNumeric(uint32_t HashVal1, uint32_t HashVal2, ZEMA_WCHAR *pDataOut, int16_t *HLen);
void ReverseStr(ZEMA_WCHAR *str, int16_t len);
constexpr int kMaxTokenChars = 17;

// Index into the domain table for a value of rand(): the low 16 bits as a signed magnitude, mod 7.
int RandomDomainIndex(int randValue);

struct DomainEntry {
  ZEMA_WCHAR name[20];
  int32_t length;
};
constexpr int kDomainTableSize = 7;
extern const DomainEntry DomainTable[kDomainTableSize];

}  // namespace zema::eml
