/*
 * Tests the OS layer's private heaps and its mutex-guarded increment through the request helpers.
 * Blocks come zero-filled, and they go away when their heap is discarded. Reallocation keeps the
 * old bytes and zeroes the added ones. An injected failure hits exactly one request. Four threads
 * incrementing under one mutex lose no count. The ZEMAOSTest_ counters show how many heaps are
 * live, and the fail switches make the layer's next request fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "heap_requests.h"
#include "zema/os.h"
#include "zema/os_testing.h"

namespace {

// Failures are reported through EXPECT rather than ASSERT, so the test goes on. A zero token
// counts as a failed create.
uint32_t CreateHeap() {
  uint32_t heap = 0;
  EXPECT_EQ(0, heap_requests::Create(&heap));
  EXPECT_NE(0u, heap);
  return heap;
}

void *Acquire(uint32_t heap, uint32_t size, int expect = 0) {
  void *block = nullptr;
  EXPECT_EQ(expect, heap_requests::Acquire(heap, size, &block));
  return block;
}

using heap_requests::Discard;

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
  void *grown = nullptr;
  ASSERT_EQ(0, heap_requests::Reallocate(heap, a, 8, 32, &grown));
  auto *b = static_cast<unsigned char *>(grown);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0xAB, b[i]);
  for (int i = 8; i < 32; ++i) EXPECT_EQ(0, b[i]);
  EXPECT_EQ(0, Discard(heap));
}

TEST(OsHeap, InjectedFailuresAreOneShot) {
  const uint32_t heap = CreateHeap();
  ZEMAOSTest_FailNextHeapAcquire();
  EXPECT_EQ(nullptr, Acquire(heap, 8, ZEMA_OS_HEAP_ACQUIRE_FAILED));
  EXPECT_NE(nullptr, Acquire(heap, 8));
  // The offset token names no live heap here, so the layer answers with its token error rather
  // than an acquire failure.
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
  // The injected failure must leave the counter at 4000, and the increment right after it must
  // succeed again.
  ZEMAOSTest_FailNextLockedIncrement();
  EXPECT_NE(0, LockedIncrement(&counter, &mutex));
  EXPECT_EQ(4000, counter);
  EXPECT_EQ(0, LockedIncrement(&counter, &mutex));
  EXPECT_EQ(0, MutexDestroy(&mutex));
}

}  // namespace
