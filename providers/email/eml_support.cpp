// The instance's private heap and its statistics, and what several entry points trace alike.
#include <cstring>

#include "eml_provider.h"
#include "zema/errors.h"
#include "zema/os.h"

namespace zema::eml {

namespace {

void Count(EmlCtrlBlk &blk, uint64_t size) {
  if (size < blk.HeapMinAlloc) {
    blk.HeapMinAlloc = size;
  } else if (size > blk.HeapMaxAlloc) {
    blk.HeapMaxAlloc = size;
  }
}

}  // namespace

int HeapAcquire(EmlCtrlBlk &blk, uint32_t size, void **ppBlock) {
  const int rc = zema::plugin::AcquireHeapBlock(blk.uiHeapToken, size, *ppBlock);
  Count(blk, size);
  return rc;
}

int HeapGrowBlock(EmlCtrlBlk &blk, void *&block, int32_t &size, int32_t newSize) {
  const int rc = zema::plugin::GrowHeapBlock(blk.uiHeapToken, block, size, newSize);
  Count(blk, static_cast<uint32_t>(newSize));
  return rc;
}

int HeapGrow(EmlCtrlBlk &blk, ZEMA_WCHAR **ppBuf, int32_t *piSize, int32_t newSize) {
  void *block = *ppBuf;
  const bool moved = block != nullptr;
  const int rc = HeapGrowBlock(blk, block, *piSize, newSize);
  if (rc != 0) return rc;
  *ppBuf = static_cast<ZEMA_WCHAR *>(block);
  // The buffer is cleared for each value, so its old content need not survive the move.
  if (moved) std::memset(*ppBuf, 0, static_cast<size_t>(newSize));
  return 0;
}

int DiscardInstance(EmlCtrlBlk *pBlk) {
  if (pBlk == nullptr || pBlk->uiHeapToken == 0) return 0;
  explicit_bzero(pBlk->wszSeed, sizeof pBlk->wszSeed);
  pBlk->iSeedLength = 0;
  KNL_HeapDiscardRequest req{};
  req.uiCode = KNL_HEAP_DISCARD_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 3;
  req.uiHeapToken = pBlk->uiHeapToken;
  return KNL_Heap_Discard(&req);
}

void DumpPrivateBlock(zema::trace::Scope &trc, uint32_t line, const char *name, const EmlCtrlBlk *pBlk) {
  if (!trc.on(KNL_TRC_DUMP) || pBlk == nullptr) return;
  // The dump shows a copy in which the seed text is blank; its length stays.
  EmlCtrlBlk copy;
  std::memcpy(&copy, pBlk, sizeof copy);
  std::memset(copy.wszSeed, 0, sizeof copy.wszSeed);
  TraceAt(trc, KNL_TRC_DUMP, line,
          [&](zema::trace::Record &r) { r.structure(name, kTraceEmlCtrlBlk, &copy, sizeof copy); });
}

int NoBlock(zema::trace::Scope &trc, MK_BLK_DEF_I *pCtrlBlk, uint32_t line, bool capture) {
  TraceError(trc, ZEMA_MSG_EML_NO_BLOCK, line, [&](zema::trace::Record &r) { r.addr("pCtrlBlk", pCtrlBlk); });
  if (capture && pCtrlBlk != nullptr) ErrorCapture(pCtrlBlk, 0, ZEMA_MSG_EML_NO_BLOCK, 0);
  return trc.end(ZEMA_MSG_EML_NO_BLOCK, line);
}

}  // namespace zema::eml
