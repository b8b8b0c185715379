#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "zema/os.h"
#include "zema/os_testing.h"

namespace {

uint32_t CreateHeap() {
  KNL_HeapCreateRequest req{};
  req.uiCode = KNL_HEAP_CREATE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 7;
  EXPECT_EQ(0, KNL_Heap_Create(&req));
  EXPECT_NE(0u, req.uiHeapToken);
  return req.uiHeapToken;
}

void *Acquire(uint32_t heap, uint32_t size, int expect = 0) {
  KNL_HeapAcquireRequest req{};
  req.uiCode = KNL_HEAP_ACQUIRE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 7;
  req.uiSize = size;
  req.uiHeapToken = heap;
  EXPECT_EQ(expect, KNL_Heap_Acquire(&req));
  return req.pBlock;
}

int Discard(uint32_t heap) {
  KNL_HeapDiscardRequest req{};
  req.uiCode = KNL_HEAP_DISCARD_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 3;
  req.uiHeapToken = heap;
  return KNL_Heap_Discard(&req);
}

TEST(OsHeap, BlocksAreZeroFilledAndDiscardedWithTheHeap) {
  const int heapsBefore = ZEMAOSTest_LiveHeaps();
  const uint32_t heap = CreateHeap();
  auto *a = static_cast<unsigned char *>(Acquire(heap, 64));
  ASSERT_NE(nullptr, a);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(0, a[i]);
  Acquire(heap, 16);
  EXPECT_EQ(heapsBefore + 1, ZEMAOSTest_LiveHeaps());
  EXPECT_EQ(0, Discard(heap));
  EXPECT_EQ(heapsBefore, ZEMAOSTest_LiveHeaps());
  EXPECT_NE(0, Discard(heap)) << "a discarded heap is gone";
}

TEST(OsHeap, ReallocateKeepsContentAndZeroesGrowth) {
  const uint32_t heap = CreateHeap();
  auto *a = static_cast<unsigned char *>(Acquire(heap, 8));
  std::memset(a, 0xAB, 8);
  KNL_HeapReallocateRequest req{};
  req.uiCode = KNL_HEAP_REALLOCATE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 0x3d;
  req.uiOldSize = 8;
  req.uiNewSize = 32;
  req.uiHeapToken = heap;
  req.pOldBlock = a;
  ASSERT_EQ(0, KNL_Heap_Reallocate(&req));
  auto *b = static_cast<unsigned char *>(req.pNewBlock);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0xAB, b[i]);
  for (int i = 8; i < 32; ++i) EXPECT_EQ(0, b[i]);
  EXPECT_EQ(0, Discard(heap));
}

TEST(OsHeap, InjectedFailuresAreOneShot) {
  const uint32_t heap = CreateHeap();
  ZEMAOSTest_FailNextHeapAcquire();
  EXPECT_EQ(nullptr, Acquire(heap, 8, ZEMA_OS_HEAP_ACQUIRE_FAILED));
  EXPECT_NE(nullptr, Acquire(heap, 8));
  EXPECT_EQ(nullptr, Acquire(heap + 1000, 8, ZEMA_OS_HEAP_TOKEN_INVALID)) << "unknown heap";
  EXPECT_EQ(0, Discard(heap));
}

TEST(OsMutex, LockedIncrementCountsUnderContention) {
  static MutexObject mutex;  // zero at load, as callers keep it
  ASSERT_EQ(0, MutexCreate(&mutex));
  int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) LockedIncrement(&counter, &mutex);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(4000, counter);
  ZEMAOSTest_FailNextLockedIncrement();
  EXPECT_NE(0, LockedIncrement(&counter, &mutex));
  EXPECT_EQ(4000, counter);
  EXPECT_EQ(0, LockedIncrement(&counter, &mutex));
  EXPECT_EQ(0, MutexDestroy(&mutex));
}

}  // namespace
