// Private heaps of the OS layer stand-in: each heap remembers its blocks, so that discarding the heap
// frees them all. Heaps are few and blocks are taken at initialisation, so a mutex-guarded map is
// plenty.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "zema/boundary.h"
#include "zema/os.h"
#include "zema/os_testing.h"

namespace {

// The set lets Discard free every block the heap still holds, and lets Reallocate refuse an old
// pointer that this heap never handed out.
struct Heap {
  std::unordered_set<void *> blocks;
};

// `lock` guards both nextToken and heaps. Create, Acquire, Reallocate, Discard and the two
// counting hooks take it before touching either.
struct Heaps {
  std::mutex lock;
  uint32_t nextToken = 1;
  std::unordered_map<uint32_t, Heap> heaps;
};

// A function-local static is built on its first call, so any exported function can use it whatever
// the order of static initialisation.
Heaps &All() {
  static Heaps heaps;
  return heaps;
}

// A block not yet recorded in its heap: freed if recording it fails.
struct FreeBlock {
  void operator()(void *block) const { std::free(block); }
};
using PendingBlock = std::unique_ptr<void, FreeBlock>;

// calloc zeroes the block. A size of 0 becomes 1, so even an empty request yields a non-null block
// that can be recorded and freed.
PendingBlock NewBlock(uint32_t size) { return PendingBlock(std::calloc(1, size == 0 ? 1 : size)); }

// These are one-shot failure switches: exchange(false) clears each one, so only the next call
// fails.
std::atomic<bool> gFailNextAcquire{false};
std::atomic<bool> gFailNextCreate{false};

}  // namespace

ZEMA_EXPORT int KNL_Heap_Create(KNL_HeapCreateRequest *pRequest) {
  if (pRequest == nullptr || pRequest->uiCode != KNL_HEAP_CREATE_CODE) return ZEMA_OS_HEAP_CREATE_FAILED;
  if (gFailNextCreate.exchange(false)) return ZEMA_OS_HEAP_CREATE_FAILED;
  return zema::Boundary(static_cast<int>(ZEMA_OS_HEAP_CREATE_FAILED), [&] {
    Heaps &all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    uint32_t token = all.nextToken++;
    // Skips 0 when nextToken wraps around after 4294967295 heaps.
    if (token == 0) token = all.nextToken++;  // 0 never names a heap
    all.heaps.emplace(token, Heap{});
    pRequest->uiHeapToken = token;
    return 0;
  });
}

ZEMA_EXPORT int KNL_Heap_Acquire(KNL_HeapAcquireRequest *pRequest) {
  if (pRequest == nullptr || pRequest->uiCode != KNL_HEAP_ACQUIRE_CODE) return ZEMA_OS_HEAP_ACQUIRE_FAILED;
  // pBlock is cleared first, so every failure path leaves it null.
  pRequest->pBlock = nullptr;
  if (gFailNextAcquire.exchange(false)) return ZEMA_OS_HEAP_ACQUIRE_FAILED;
  return zema::Boundary(static_cast<int>(ZEMA_OS_HEAP_ACQUIRE_FAILED), [&] {
    Heaps &all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.heaps.find(pRequest->uiHeapToken);
    if (it == all.heaps.end()) return static_cast<int>(ZEMA_OS_HEAP_TOKEN_INVALID);
    PendingBlock block = NewBlock(pRequest->uiSize);
    if (!block) return static_cast<int>(ZEMA_OS_HEAP_ACQUIRE_FAILED);
    // The block is recorded before it is released. If the insert throws, PendingBlock still owns
    // the block and frees it, and pBlock stays null.
    it->second.blocks.insert(block.get());
    pRequest->pBlock = block.release();
    return 0;
  });
}

ZEMA_EXPORT int KNL_Heap_Reallocate(KNL_HeapReallocateRequest *pRequest) {
  if (pRequest == nullptr || pRequest->uiCode != KNL_HEAP_REALLOCATE_CODE) return ZEMA_OS_HEAP_REALLOCATE_FAILED;
  pRequest->pNewBlock = nullptr;
  return zema::Boundary(static_cast<int>(ZEMA_OS_HEAP_REALLOCATE_FAILED), [&] {
    Heaps &all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.heaps.find(pRequest->uiHeapToken);
    if (it == all.heaps.end()) return static_cast<int>(ZEMA_OS_HEAP_TOKEN_INVALID);
    Heap &heap = it->second;
    void *old = pRequest->pOldBlock;
    // An old block that belongs to another heap or was already freed is refused, and it stays
    // untouched.
    if (old != nullptr && heap.blocks.count(old) == 0) return static_cast<int>(ZEMA_OS_HEAP_REALLOCATE_FAILED);
    const uint32_t newSize = pRequest->uiNewSize == 0 ? 1 : pRequest->uiNewSize;
    PendingBlock block = NewBlock(newSize);
    if (!block) return static_cast<int>(ZEMA_OS_HEAP_REALLOCATE_FAILED);
    // The new block is recorded before the old one goes, so a failure leaves the old block in place.
    heap.blocks.insert(block.get());
    if (old != nullptr) {
      // Copies the smaller of the two sizes. Shrinking 16 to 8 copies 8 bytes; growing 8 to 16
      // copies 8 and leaves the rest zero from calloc. The old size is the one the caller gives.
      const uint32_t keep = pRequest->uiOldSize < newSize ? pRequest->uiOldSize : newSize;
      std::memcpy(block.get(), old, keep);
      heap.blocks.erase(old);
      std::free(old);
    }
    pRequest->pNewBlock = block.release();
    return 0;
  });
}

ZEMA_EXPORT int KNL_Heap_Discard(KNL_HeapDiscardRequest *pRequest) {
  if (pRequest == nullptr || pRequest->uiCode != KNL_HEAP_DISCARD_CODE) return ZEMA_OS_HEAP_DISCARD_FAILED;
  Heaps &all = All();
  std::lock_guard<std::mutex> guard(all.lock);
  auto it = all.heaps.find(pRequest->uiHeapToken);
  if (it == all.heaps.end()) return ZEMA_OS_HEAP_TOKEN_INVALID;
  // Every block still recorded is freed before the heap goes, and its pointers are invalid
  // afterwards. Its token comes back only if nextToken wraps.
  for (void *block : it->second.blocks) std::free(block);
  all.heaps.erase(it);
  return 0;
}

ZEMA_EXPORT void ZEMAOSTest_FailNextHeapAcquire(void) { gFailNextAcquire.store(true); }
ZEMA_EXPORT void ZEMAOSTest_FailNextHeapCreate(void) { gFailNextCreate.store(true); }

ZEMA_EXPORT int ZEMAOSTest_LiveHeaps(void) {
  Heaps &all = All();
  std::lock_guard<std::mutex> guard(all.lock);
  return static_cast<int>(all.heaps.size());
}

ZEMA_EXPORT int ZEMAOSTest_LiveHeapBlocks(void) {
  Heaps &all = All();
  std::lock_guard<std::mutex> guard(all.lock);
  size_t n = 0;
  for (auto &entry : all.heaps) n += entry.second.blocks.size();
  return static_cast<int>(n);
}
