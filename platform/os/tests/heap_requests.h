// The heap requests as the libraries fill them: each returns the OS layer's result and hands back what
// the request produced.
#pragma once

#include <cstdint>

#include "zema/os.h"

namespace heap_requests {

// The request starts value-initialized, so every field not set here is zero. The token is copied
// out even when rc is nonzero, so *heap means something only once rc is 0.
inline int Create(uint32_t *heap) {
  KNL_HeapCreateRequest req{};
  req.uiCode = KNL_HEAP_CREATE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 7;
  const int rc = KNL_Heap_Create(&req);
  *heap = req.uiHeapToken;
  return rc;
}

inline int Acquire(uint32_t heap, uint32_t size, void **block) {
  KNL_HeapAcquireRequest req{};
  req.uiCode = KNL_HEAP_ACQUIRE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 7;
  req.uiSize = size;
  req.uiHeapToken = heap;
  const int rc = KNL_Heap_Acquire(&req);
  *block = req.pBlock;
  return rc;
}

// The old block and both sizes travel in one request. The new block is copied out whatever the
// result, so callers check rc before using *block.
inline int Reallocate(uint32_t heap, void *old, uint32_t oldSize, uint32_t newSize, void **block) {
  KNL_HeapReallocateRequest req{};
  req.uiCode = KNL_HEAP_REALLOCATE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 0x3d;
  req.uiHeapToken = heap;
  req.pOldBlock = old;
  req.uiOldSize = oldSize;
  req.uiNewSize = newSize;
  const int rc = KNL_Heap_Reallocate(&req);
  *block = req.pNewBlock;
  return rc;
}

// Nothing is handed back here, so the OS layer's result is returned as it is.
inline int Discard(uint32_t heap) {
  KNL_HeapDiscardRequest req{};
  req.uiCode = KNL_HEAP_DISCARD_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 3;
  req.uiHeapToken = heap;
  return KNL_Heap_Discard(&req);
}

}  // namespace heap_requests
