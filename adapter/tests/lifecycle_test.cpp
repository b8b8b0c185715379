// Start and stop of the adapter, and the per-thread error lists.
#include <cstddef>
#include <latch>
#include <thread>

#include "adapter_test_support.h"
#include "zema/env.h"
#include "zema/os_testing.h"
#include "zema_testing/heap_in_use.h"

using namespace adapter_test;
using zema_testing::HeapInUse;

namespace {

ZemaEnvCounts EnvCounts() {
  ZemaEnvCounts counts{};
  ZEMAEnvTest_GetCounts(&counts);
  return counts;
}

TEST(Lifecycle, LaterStartsAndStopsOnlyCount) {
  const ZemaEnvCounts before = EnvCounts();
  ASSERT_EQ(ParmGen_Init(), 0);
  ASSERT_EQ(ParmGen_Init(), 0);
  EXPECT_EQ(EnvCounts().iCreates, before.iCreates + 1);  // one anchor use for both starts
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(EnvCounts().iUses, before.iUses + 1);  // still held
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(EnvCounts().iUses, before.iUses);
  EXPECT_EQ(EnvCounts().iTerms, before.iTerms + 1);
}

TEST(Lifecycle, AStopWithoutAStartChangesNothing) {
  const ZemaEnvCounts before = EnvCounts();
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(EnvCounts().iTerms, before.iTerms);
}

// The last stop destroys the mutex: a further stop must not need it.
TEST(Lifecycle, AStopAfterTheLastStopChangesNothing) {
  ASSERT_EQ(ParmGen_Init(), 0);
  ASSERT_EQ(ParmGen_Term(), 0);
  const ZemaEnvCounts before = EnvCounts();
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(EnvCounts().iTerms, before.iTerms);
  // The count stayed at 0: the next start is a first start again, and one stop ends it.
  ASSERT_EQ(ParmGen_Init(), 0);
  EXPECT_EQ(EnvCounts().iCreates, before.iCreates + 1);
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(EnvCounts().iUses, before.iUses);
}

TEST(Lifecycle, AFailedFirstStartLeavesTheAdapterStopped) {
  const ZemaEnvCounts before = EnvCounts();
  ZEMAEnvTest_FailNextCreate();
  EXPECT_EQ(ParmGen_Init(), ZEMA_ENV_ANCHOR_ALLOC_FAILED);
  ZEMAOSTest_FailNextLockedIncrement();
  EXPECT_EQ(ParmGen_Init(), ZEMA_OS_MUTEX_LOCK_FAILED);
  EXPECT_EQ(EnvCounts().iUses, before.iUses);  // the anchor use was given back
  ASSERT_EQ(ParmGen_Init(), 0);
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(EnvCounts().iUses, before.iUses);
}

TEST(Lifecycle, AFailedLaterStartLeavesTheAdapterRunning) {
  ASSERT_EQ(ParmGen_Init(), 0);
  ZEMAOSTest_FailNextLockedIncrement();
  EXPECT_EQ(ParmGen_Init(), ZEMA_OS_MUTEX_LOCK_FAILED);
  const ZemaEnvCounts running = EnvCounts();
  EXPECT_EQ(ParmGen_Term(), 0);  // the one start that counted
  EXPECT_EQ(EnvCounts().iUses, running.iUses - 1);
}

using ErrorListTest = AdapterTest;

TEST_F(ErrorListTest, AThreadWithoutServiceCallHasNoList) {
  std::thread([] {
    int16_t count = -1;
    int32_t largest = -1;
    EXPECT_EQ(ParmGen_GetErrorCount(&count, &largest), ZEMA_MSG_ADP_NO_ERROR_LIST);
    std::vector<uint64_t> buffer(16);
    EXPECT_EQ(ParmGen_GetError(reinterpret_cast<ErrorRecord *>(buffer.data())), ZEMA_MSG_ADP_NO_ERROR_LIST);

    Definition def({Provider(ZEMA_VAL_PRV_EML)});
    ASSERT_EQ(def.Service(), 0);
    EXPECT_EQ(PendingErrors(), 0);
  }).join();
}

// A failing definition records what failed; the caller takes the record off the list.
TEST_F(ErrorListTest, AFailureLeavesItsRecordForTheCaller) {
  Definition def({Provider(ZEMA_VAL_PRV_EML), {58, ZEMA_VAL_INTEGER, U"x"}});
  ASSERT_EQ(def.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
  int16_t count = 0;
  int32_t largest = 0;
  ASSERT_EQ(ParmGen_GetErrorCount(&count, &largest), 0);
  ASSERT_EQ(count, 1);
  std::vector<uint64_t> buffer(static_cast<std::size_t>(largest) / 8 + 1);
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
  ASSERT_EQ(ParmGen_GetError(record), 0);
  EXPECT_EQ(record->iMsgId, ZEMA_MSG_ADP_NOT_INTEGER);
  EXPECT_EQ(record->iRowNum, 0);
  ASSERT_EQ(record->sTokenCount, 1);
  EXPECT_EQ(record->tokens[0].iTokenId, ZEMA_TOKID_PARMVALUE);
  EXPECT_EQ(FromWide(record->tokens[0].pwszText), U"x");
  EXPECT_EQ(PendingErrors(), 0);
}

TEST_F(ErrorListTest, FormattingByIdNeedsNoList) {
  std::vector<ZEMA_WCHAR> source(523), text(1075), body(1587);
  ErrMsgBuffersW buffers{523 * 4, 1075 * 4, 1587 * 4, source.data(), text.data(), body.data()};
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.iMsgId = ZEMA_MSG_ADP_NO_HASH_FIELDS;
  request.cOutputForm = 'W';
  request.pBuffers = &buffers;
  std::thread([&] { EXPECT_EQ(ParmGen_GetFormattedErrorMsg(&request), 0); }).join();
  EXPECT_EQ(FromWide(text.data()), U"KYVMK2964E: Could not find any fields to perform hashing");
  request.iMsgId = ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC;  // no catalogue record
  EXPECT_EQ(ParmGen_GetFormattedErrorMsg(&request), ZEMA_MSG_ERRH_NOT_FOUND);
}

TEST_F(ErrorListTest, ThreadsKeepSeparateLists) {
  std::vector<int32_t> firstIds, secondIds;
  std::thread first([&] {
    Definition def({Provider(ZEMA_VAL_PRV_EML), {65, 0, U"no parenthesis"}});
    EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NO_OPENING);
    firstIds = TakeErrorIds();
  });
  first.join();
  std::thread second([&] {
    Definition def({Provider(ZEMA_VAL_PRV_HASH)});
    EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NO_HASH_FIELDS);
    secondIds = TakeErrorIds();
  });
  second.join();
  EXPECT_EQ(firstIds, Ids({ZEMA_MSG_ADP_NO_OPENING}));
  EXPECT_EQ(secondIds, Ids({ZEMA_MSG_ADP_NO_HASH_FIELDS}));
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ErrorListTest, ThreadsFailingAtOnceKeepTheirOwnRecords) {
  auto run = [](std::u32string value, int id, std::vector<int32_t> *ids) {
    for (int i = 0; i < 50; ++i) {
      Definition def({Provider(ZEMA_VAL_PRV_EML), {65, 0, value}});
      EXPECT_EQ(def.Service(), id);
    }
    *ids = TakeErrorIds();
  };
  std::vector<int32_t> a, b;
  std::thread ta(run, U"none", ZEMA_MSG_ADP_NO_OPENING, &a);
  std::thread tb(run, U"(2", ZEMA_MSG_ADP_NO_CLOSING, &b);
  ta.join();
  tb.join();
  EXPECT_EQ(a, Ids({ZEMA_MSG_ADP_NO_OPENING}));
  EXPECT_EQ(b, Ids({ZEMA_MSG_ADP_NO_CLOSING}));
}

TEST_F(ErrorListTest, CleanUpCallbackFreesOnlyOnTermination) {
  Definition def({Provider(ZEMA_VAL_PRV_HASH)});
  ASSERT_EQ(def.Service(), ZEMA_MSG_ADP_NO_HASH_FIELDS);
  ThreadBlock *block = nullptr;
  ASSERT_EQ(ZEMAGetThreadBlock(&block), 0);
  ASSERT_NE(block->pErrorAnchor, nullptr);
  EXPECT_EQ(AdpCleanCallBack(2, nullptr, block), 0);
  EXPECT_NE(block->pErrorAnchor, nullptr);
  EXPECT_EQ(AdpCleanCallBack(ZEMA_CLEAN_REASON_TERM, nullptr, block), 0);
  EXPECT_EQ(block->pErrorAnchor, nullptr);
  EXPECT_EQ(AdpCleanCallBack(ZEMA_CLEAN_REASON_TERM, nullptr, nullptr), 0);
}

// A pool's threads come and go, each failing one definition: a thread reads its own records until it
// ends, and an ended thread leaves neither its block nor its list behind. Eight at a time, as a pool
// replaces its threads, so that threads end while others call.
TEST_F(ErrorListTest, ThreadsThatComeAndGoLeaveNothing) {
  constexpr int kThreads = 20000, kAtOnce = 8;
  auto serve = [] {
    Definition def({Provider(ZEMA_VAL_PRV_EML), {58, ZEMA_VAL_INTEGER, U"x"}});
    EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
    EXPECT_EQ(PendingErrors(), 1);  // its own record, until it ends
  };
  auto batch = [&] {
    std::latch together(kAtOnce);
    std::vector<std::thread> pool;
    for (int i = 0; i < kAtOnce; ++i) {
      pool.emplace_back([&] {
        together.arrive_and_wait();
        serve();
      });
    }
    for (std::thread &t : pool) t.join();
  };
  batch();  // what the first threads make once for the process (the C library's arenas among it)
  const int32_t blocks = EnvCounts().iThreadBlocks;
  const std::ptrdiff_t heap = HeapInUse();
  for (int made = 0; made < kThreads; made += kAtOnce) batch();
  EXPECT_EQ(EnvCounts().iThreadBlocks, blocks);
  // A list with its one record alone is about 80 bytes, 1.6 MB if each thread left one; what the C
  // library's arenas keep as threads meet in them differently is some kilobytes, whatever their number.
  EXPECT_LT(HeapInUse() - heap, 2 * kThreads) << "bytes kept by " << kThreads << " ended threads";
}

// The last stop frees the lists of every thread, also of threads that are still alive.
TEST(Lifecycle, LastStopFreesEveryThreadsList) {
  constexpr int kAlive = 3;
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  ASSERT_EQ(ParmGen_Init(), 0);
  const int32_t before = EnvCounts().iThreadBlocks;
  std::latch served(kAlive), stopped(1);
  std::vector<std::thread> alive;
  for (int i = 0; i < kAlive; ++i) {
    alive.emplace_back([&] {
      Definition def({Provider(ZEMA_VAL_PRV_EML), {58, ZEMA_VAL_INTEGER, U"x"}});
      EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
      served.count_down();
      stopped.wait();  // alive, outside the adapter, while it stops
    });
  }
  served.wait();
  EXPECT_EQ(EnvCounts().iThreadBlocks, before + kAlive);  // each carrying its list
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(ZEMATermDataConversion(), 0);
  EXPECT_EQ(EnvCounts().iThreadBlocks, 0);
  stopped.count_down();
  for (std::thread &t : alive) t.join();
  EXPECT_EQ(EnvCounts().iThreadBlocks, 0);
}

}  // namespace
