// What the platform libraries keep for each calling thread (the environment's thread block, the ICU
// wrapper's converters, the parser's error list), made by the thread's first call: that call fails
// like any other when the heap is exhausted, the C library's own allocations for the thread included,
// or when no POSIX key is left, and leaves nothing behind. The sanitizer build finds any leak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zema/env.h"
#include "zema/icu.h"
#include "zema/msgids.h"
#include "zema/parser.h"
#include "zema_testing/child_process.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/first_call_sweep.h"
#include "zema_testing/keys_taken.h"
#include "zema_testing/parsed_definition.h"

namespace {

constexpr int kNoConverter = -2;  // the converter lookup gave none

ZemaEnvCounts EnvCounts() {
  ZemaEnvCounts c{};
  ZEMAEnvTest_GetCounts(&c);
  return c;
}

// The ids of the thread's parser errors, taken off its list.
std::vector<int32_t> TakeParserErrors() {
  std::vector<int32_t> ids;
  int16_t count = 0;
  int32_t largest = 0;
  if (Parser_GetErrorCount(&count, &largest) != 0) return ids;
  for (int i = 0; i < count; ++i) {
    std::vector<uint64_t> buffer((static_cast<size_t>(largest) + sizeof(ErrorRecord)) / 8 + 1);
    auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
    zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
    if (Parser_GetError(record) != 0) break;
    ids.push_back(record->iMsgId);
  }
  return ids;
}

// What one thread's first call gave; made before the thread starts, so that the test itself takes
// nothing from the failing heap.
struct Seen {
  int rc = -1;
  ThreadBlock *block = nullptr;
  char bytes[16] = {};
  int32_t written = 0;
};

// One export that keeps state for its calling thread, started as its callers start it.
struct Export {
  const char *name;
  std::function<void()> start, stop;
  std::function<int(Seen &)> call;  // 0 or an id
  int normalRc;                     // its result with nothing failing
  // Read on the thread after its first call, with nothing failing: calls again and tells what that gave,
  // checking that a first call that returned `normalRc` gave the same.
  std::function<std::string(const Seen &)> outcome;
  std::set<int> failureIds;  // what the first call may return when it lacks memory or a key
};

// Stand in for the anchor and thread block that the ICU wrapper is handed; their inside is not its.
int gAnchorStorage = 0;
ThreadBlock gThreadBlock{};
EnvAnchorBlock *Anchor() { return reinterpret_cast<EnvAnchorBlock *>(&gAnchorStorage); }

// "café €" to Windows-1252 on the calling thread's converter.
int ToCp1252(Seen &seen) {
  ZemaIcuConverter *converter = ZEMA_GetICUConverterInfo(Anchor(), &gThreadBlock, 1252, 'S');
  if (converter == nullptr) return kNoConverter;
  const ZEMA_WCHAR wide[] = {'c', 'a', 'f', 0xE9, ' ', 0x20AC};
  return ZEMA_IcuWideToMultibyte(converter, wide, 6, seen.bytes, sizeof seen.bytes, &seen.written);
}

std::string Bytes(const Seen &s) { return std::string(s.bytes, static_cast<size_t>(s.written)); }

zema_testing::ParsedDefinition &BadDefinition() {
  static zema_testing::ParsedDefinition definition("PROVIDER=EML,,");
  return definition;
}

std::vector<Export> Exports() {
  return {
      {"ZEMAGetThreadBlock",
       [] { ASSERT_EQ(ZEMACreateEnvAncBlk(), 0); },
       [] { EXPECT_EQ(ZEMATermEnvAncBlk(), 0); },
       [](Seen &s) { return ZEMAGetThreadBlock(&s.block); },
       0,
       [](const Seen &s) {
         ThreadBlock *again = nullptr;
         EXPECT_EQ(ZEMAGetThreadBlock(&again), 0);
         if (s.rc == 0) {
           EXPECT_EQ(again, s.block) << "one block a thread";
         }
         return std::string(again != nullptr && again->pErrorAnchor == nullptr ? "an empty block" : "no block");
       },
       {ZEMA_ENV_THREAD_BLOCK_FAILED}},
      {"ZEMA_GetICUConverterInfo",
       [] { ASSERT_EQ(ZEMA_ICU_Init(Anchor(), &gThreadBlock), 0); },
       [] { EXPECT_EQ(ZEMA_ICU_Term(Anchor(), &gThreadBlock), 0); },
       ToCp1252,
       0,
       [](const Seen &s) {
         Seen again;
         EXPECT_EQ(ToCp1252(again), 0);
         if (s.rc == 0) {
           EXPECT_EQ(Bytes(s), Bytes(again));
         }
         return Bytes(again);
       },
       {kNoConverter}},
      // A failed parse keeps its errors on the thread's own list; a record it could not keep leaves the
      // list as it was.
      {"Parser_Service",
       [] { ASSERT_EQ(Parser_Init(), 0); },
       [] {},
       [](Seen &) { return Parser_Service(&BadDefinition().params()); },
       ZEMA_MSG_PARSER_SYNTAX,
       [](const Seen &s) {
         const std::vector<int32_t> kept = TakeParserErrors();
         EXPECT_LE(kept.size(), 1u);
         if (!kept.empty()) {
           EXPECT_EQ(kept[0], s.rc) << "the record of the result";
         }
         EXPECT_EQ(Parser_Service(&BadDefinition().params()), ZEMA_MSG_PARSER_SYNTAX);
         const std::vector<int32_t> again = TakeParserErrors();
         return std::string(again == std::vector<int32_t>{ZEMA_MSG_PARSER_SYNTAX} ? "one syntax error" : "other");
       },
       {ZEMA_MSG_PARSER_SYNTAX, ZEMA_MSG_PARSER_NO_MEMORY}},
  };
}

// What a first call gives with nothing failing, on a thread of its own.
std::string Normal(const Export &e) {
  std::string normal;
  std::thread([&] {
    Seen seen;
    seen.rc = e.call(seen);
    EXPECT_EQ(seen.rc, e.normalRc);
    normal = e.outcome(seen);
  }).join();
  return normal;
}

void ExpectFailureOrNormal(const Export &e, int rc) {
  if (rc != e.normalRc) {
    EXPECT_EQ(e.failureIds.count(rc), 1u) << rc;
  }
}

// A thread's first call with each of its allocations failed in turn gives an id or the normal result;
// afterwards that thread works as if nothing had failed, and so does the next one. Every thread's
// block goes with it.
TEST(ThreadState, AThreadsFirstCallFailsCleanlyWhenTheHeapIsExhausted) {
  for (const Export &e : Exports()) {
    SCOPED_TRACE(e.name);
    e.start();
    const int blocks = EnvCounts().iThreadBlocks;
    const std::string normal = Normal(e);
    for (const zema_testing::Failing how : zema_testing::kFailings) {
      SCOPED_TRACE(zema_testing::NameOf(how));
      Seen seen;
      int rounds = 0;
      zema_testing::SweepFirstCall([&] { seen.rc = e.call(seen); },
                                   [&](int k) {
                                     ++rounds;
                                     SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
                                     ExpectFailureOrNormal(e, seen.rc);
                                     EXPECT_EQ(e.outcome(seen), normal);
                                     seen = Seen{};
                                   },
                                   how);
      EXPECT_GT(rounds, 1) << "the first call allocates";
      EXPECT_EQ(EnvCounts().iThreadBlocks, blocks);
    }
    e.stop();
  }
}

// With every POSIX key of the process taken, a thread's first call fails with an id (or needs no key);
// once a key is free, a later call makes the one it could not. In a process of its own, where no call
// has made the keys yet.
TEST(ThreadState, AThreadsFirstCallFailsWhileNoKeyIsLeftAndWorksOnceOneIs) {
  if (!zema_testing::InChildProcess()) {
    const char *path = std::getenv("LD_LIBRARY_PATH");
    EXPECT_TRUE(zema_testing::RunTestInChild("ThreadState.AThreadsFirstCallFailsWhileNoKeyIsLeftAndWorksOnceOneIs", ".",
                                             path != nullptr ? path : ""));
    return;
  }
  for (const Export &e : Exports()) {
    SCOPED_TRACE(e.name);
    e.start();
    std::string normal;
    std::thread([&] {
      Seen seen;
      {
        zema_testing::KeysTaken keys;
        seen.rc = e.call(seen);
      }
      ExpectFailureOrNormal(e, seen.rc);
      normal = e.outcome(seen);
    }).join();
    EXPECT_EQ(Normal(e), normal);
    e.stop();
  }
  zema_testing::EndChild();
}

}  // namespace
