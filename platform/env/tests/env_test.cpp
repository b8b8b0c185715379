// The environment stand-in: the counted anchor and the per-thread blocks.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "zema/env.h"

namespace {

ZemaEnvCounts Counts() {
  ZemaEnvCounts c{};
  ZEMAEnvTest_GetCounts(&c);
  return c;
}

TEST(Anchor, LivesFromTheFirstCreationToTheLastEnd) {
  const ZemaEnvCounts before = Counts();
  EnvAnchorBlock *anchor = nullptr;
  EXPECT_EQ(ZEMAGetAncBlk(&anchor), ZEMA_ENV_NO_ANCHOR);
  ASSERT_EQ(ZEMACreateEnvAncBlk(), 0);  // one library
  ASSERT_EQ(ZEMACreateEnvAncBlk(), 0);  // another, pairing its own
  ASSERT_EQ(ZEMAGetAncBlk(&anchor), 0);
  EnvAnchorBlock *same = nullptr;
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);
  ASSERT_EQ(ZEMAGetAncBlk(&same), 0);
  EXPECT_EQ(same, anchor);
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);
  EXPECT_EQ(ZEMAGetAncBlk(&anchor), ZEMA_ENV_NO_ANCHOR);
  EXPECT_EQ(ZEMATermEnvAncBlk(), ZEMA_ENV_NO_ANCHOR);  // no use outstanding
  const ZemaEnvCounts c = Counts();
  EXPECT_EQ(c.iCreates - before.iCreates, 2);
  EXPECT_EQ(c.iTerms - before.iTerms, 2);
  EXPECT_EQ(c.iUses, 0);
}

TEST(Anchor, InjectedFailureTakesNoUse) {
  ZEMAEnvTest_FailNextCreate();
  EXPECT_EQ(ZEMACreateEnvAncBlk(), ZEMA_ENV_ANCHOR_ALLOC_FAILED);
  EXPECT_EQ(Counts().iUses, 0);
  EXPECT_EQ(ZEMACreateEnvAncBlk(), 0);
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);
}

TEST(ThreadBlock, OnePerThreadAndStablePerThread) {
  ASSERT_EQ(ZEMACreateEnvAncBlk(), 0);
  ThreadBlock *mine = nullptr, *again = nullptr, *other = nullptr;
  ASSERT_EQ(ZEMAGetThreadBlock(&mine), 0);
  ASSERT_EQ(ZEMAGetThreadBlock(&again), 0);
  EXPECT_EQ(mine, again);
  EXPECT_EQ(mine->pErrorAnchor, nullptr);
  std::thread([&] { ZEMAGetThreadBlock(&other); }).join();
  EXPECT_NE(other, mine);
  // The other thread ended with nothing hanging on its block, so the block went with it.
  EXPECT_EQ(Counts().iThreadBlocks, 1);
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);
  EXPECT_EQ(Counts().iThreadBlocks, 0);
}

// The clean-up walk reaches the blocks of ended threads that still carry something, and afterwards
// releases those the callback emptied.
TEST(ThreadBlock, CleanWalkReachesEndedThreads) {
  static int cleaned;
  static auto *marker = reinterpret_cast<ErrorAnchorBlock *>(&cleaned);
  cleaned = 0;
  ASSERT_EQ(ZEMACreateEnvAncBlk(), 0);
  std::thread([] {
    ThreadBlock *block = nullptr;
    ASSERT_EQ(ZEMAGetThreadBlock(&block), 0);
    block->pErrorAnchor = marker;
  }).join();
  EXPECT_EQ(Counts().iThreadBlocks, 1);
  auto callback = [](int16_t reason, void *anchor, ThreadBlock *block) -> int {
    EXPECT_EQ(reason, ZEMA_CLEAN_REASON_TERM);
    EXPECT_NE(anchor, nullptr);
    if (block->pErrorAnchor == marker) {
      block->pErrorAnchor = nullptr;
      ++cleaned;
    }
    return 0;
  };
  EXPECT_EQ(ZEMACleanThreadBlock(callback), 0);
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(Counts().iThreadBlocks, 0);
  EXPECT_EQ(ZEMACleanThreadBlock(nullptr), -1);
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);
}

// A thread that ends with something on its block hands it to the thread-end callback, on its own way
// out, and its block goes when the callback emptied it; without a callback the block waits for a walk.
TEST(ThreadBlock, ThreadEndCallbackReleasesWhatAnEndedThreadLeaves) {
  static int marker;
  static int ended;
  static ThreadBlock *seen;
  ended = 0;
  auto callback = [](int16_t reason, void *anchor, ThreadBlock *block) -> int {
    EXPECT_EQ(reason, ZEMA_CLEAN_REASON_TERM);
    EXPECT_NE(anchor, nullptr);
    EXPECT_EQ(block, seen);
    block->pErrorAnchor = nullptr;
    ++ended;
    return 0;
  };
  auto leaveSomething = [] {
    ASSERT_EQ(ZEMAGetThreadBlock(&seen), 0);
    seen->pErrorAnchor = reinterpret_cast<ErrorAnchorBlock *>(&marker);
  };
  ASSERT_EQ(ZEMACreateEnvAncBlk(), 0);
  const int32_t blocks = Counts().iThreadBlocks;
  ZEMASetThreadEndCallback(callback);
  std::thread([] {
    ThreadBlock *empty = nullptr;
    ASSERT_EQ(ZEMAGetThreadBlock(&empty), 0);
  }).join();
  EXPECT_EQ(ended, 0) << "an empty block has nothing to release";
  std::thread(leaveSomething).join();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Counts().iThreadBlocks, blocks);

  ZEMASetThreadEndCallback(nullptr);
  std::thread(leaveSomething).join();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Counts().iThreadBlocks, blocks + 1);
  EXPECT_EQ(ZEMACleanThreadBlock(callback), 0);
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(Counts().iThreadBlocks, blocks);
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);
}

// A thread still holding a block when the anchor's last use ends, that ends itself only after a new
// start has handed out blocks again: its block went with the anchor, so its end hands nothing to the
// callback and leaves the new blocks alone. The new block is taken on the thread that ended the anchor,
// where the allocator hands the ended thread's memory straight back, so that a stale entry would be
// the live one.
TEST(ThreadBlock, AThreadThatEndsAfterTheLastEndLeavesTheNewBlocksAlone) {
  static int marker;
  static int calls;
  calls = 0;
  auto *const carried = reinterpret_cast<ErrorAnchorBlock *>(&marker);
  ASSERT_EQ(ZEMACreateEnvAncBlk(), 0);
  ZEMASetThreadEndCallback([](int16_t, void *, ThreadBlock *block) -> int {
    ++calls;
    block->pErrorAnchor = nullptr;
    return 0;
  });
  std::latch taken(1), restarted(1);
  std::thread first([&] {
    ThreadBlock *block = nullptr;
    EXPECT_EQ(ZEMAGetThreadBlock(&block), 0);
    if (block != nullptr) block->pErrorAnchor = carried;
    taken.count_down();
    restarted.wait();
  });
  taken.wait();
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);  // the last use: every block goes
  EXPECT_EQ(Counts().iUses, 0);
  EXPECT_EQ(Counts().iThreadBlocks, 0);
  EXPECT_EQ(ZEMACreateEnvAncBlk(), 0);
  ThreadBlock *fresh = nullptr;
  EXPECT_EQ(ZEMAGetThreadBlock(&fresh), 0);
  if (fresh != nullptr) fresh->pErrorAnchor = carried;
  restarted.count_down();  // the first thread ends
  first.join();
  ZEMASetThreadEndCallback(nullptr);
  ASSERT_NE(fresh, nullptr);

  EXPECT_EQ(calls, 0) << "the callback was handed a block of the ended anchor";
  EXPECT_EQ(Counts().iThreadBlocks, 1);
  ThreadBlock *again = nullptr;
  ASSERT_EQ(ZEMAGetThreadBlock(&again), 0);
  EXPECT_EQ(again, fresh);
  EXPECT_EQ(fresh->pErrorAnchor, carried);
  fresh->pErrorAnchor = nullptr;
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);
}

TEST(ThreadBlock, NewBlockAfterTheAnchorsLastEnd) {
  ASSERT_EQ(ZEMACreateEnvAncBlk(), 0);
  ThreadBlock *block = nullptr;
  ASSERT_EQ(ZEMAGetThreadBlock(&block), 0);
  ASSERT_EQ(ZEMATermEnvAncBlk(), 0);  // every block goes with the anchor
  ASSERT_EQ(ZEMACreateEnvAncBlk(), 0);
  ThreadBlock *fresh = nullptr;
  ASSERT_EQ(ZEMAGetThreadBlock(&fresh), 0);
  EXPECT_EQ(fresh->pErrorAnchor, nullptr);
  EXPECT_EQ(Counts().iThreadBlocks, 1);
  EXPECT_EQ(ZEMATermEnvAncBlk(), 0);
  EXPECT_EQ(ZEMAGetThreadBlock(nullptr), -1);
  EXPECT_EQ(ZEMAGetAncBlk(nullptr), -1);
}

}  // namespace
