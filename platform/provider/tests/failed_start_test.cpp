// What a failed Provider_Init keeps for the calling thread, read with the token 0: the records that
// the provider's Init captured and the framework's own failure, each with the tokens its text names.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kept_records.h"
#include "zema/msgids.h"
#include "zema/operands.h"
#include "zema/os.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"
#include "zema_testing/child_process.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/keys_taken.h"

namespace {

using zema_testing::Definition;

constexpr uint16_t kOprFailInit = 9001;     // the test plug-in's Init fails with this operand's value
constexpr uint16_t kOprStopFramework = 9002;  // the test plug-in's Init stops the framework
constexpr uint16_t kOprRefuseValue = 9003;  // the test plug-in's Init refuses this operand's text
constexpr int32_t kBadOperandValue = 4148;  // "Invalid operand value %ZEMA_TOKID_PARMVALUE% specified"
const char kTestService[] = "zema_testprov";

using zema_testing::Kept;

std::vector<Kept> TakeFailedStart() {
  return zema_testing::TakeFailedStartThrough(Provider_GetErrorCount, Provider_GetError);
}

int16_t PendingFailedStart() {
  int16_t count = -1;
  int32_t largest = -1;
  EXPECT_EQ(Provider_GetErrorCount(0, &count, &largest), 0);
  return count;
}

int Start(const char *service, Definition &def, int32_t *token = nullptr) {
  int32_t own = -1;
  int32_t *out = token != nullptr ? token : &own;
  const int rc = Provider_Init(out, service, static_cast<int32_t>(std::strlen(service)), def.get(0), 0);
  if (rc != 0) {
    EXPECT_EQ(*out, 0);
  }
  return rc;
}

class FrameworkFailedStart : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Provider_FrmwInit(nullptr), 0); }
  void TearDown() override { EXPECT_EQ(Provider_FrmwTerm(), 0); }
};

TEST_F(FrameworkFailedStart, KeepsTheRecordsOfTheFailureWithTheirTokens) {
  const std::string longId(70, 'a');
  const struct {
    const char *name;
    std::function<int(Definition &)> start;
    std::function<void(Definition &)> define;
    int expected;
    std::vector<Kept> kept;
  } cases[] = {
      {"a library that does not load", [](Definition &d) { return Start("no_such_provider", d); }, {},
       ZEMA_OS_LOAD_LIBRARY_FAILED, {{1282, {{ZEMA_TOKID_LIB_NAME, U"libno_such_provider.so"}}}}},
      {"a library without an entry point", [](Definition &d) { return Start("zema_testprov_noinfo", d); }, {},
       ZEMA_OS_PROC_NOT_FOUND,
       {{1293, {{ZEMA_TOKID_PROC_NAME, U"GetInfo"}, {ZEMA_TOKID_LIB_NAME, U"libzema_testprov_noinfo.so"}}}}},
      {"a service id that names no library", [](Definition &d) { return Start("../x", d); }, {},
       ZEMA_MSG_FRMW_BAD_PROVIDER, {{7, {{ZEMA_TOKID_PROVIDER, U"../x"}}}}},
      {"a service id of other bytes than printable ASCII", [](Definition &d) { return Start("a\x01\xff", d); }, {},
       ZEMA_MSG_FRMW_BAD_PROVIDER, {{7, {{ZEMA_TOKID_PROVIDER, U"a??"}}}}},
      {"a service id longer than any", [&](Definition &d) { return Start(longId.c_str(), d); }, {},
       ZEMA_MSG_FRMW_BAD_PROVIDER,
       {{7, {{ZEMA_TOKID_PROVIDER, std::u32string(64, U'a') + U"..."}}}}},
      {"a null service id",
       [](Definition &d) {
         int32_t token = -1;
         return Provider_Init(&token, nullptr, 13, d.get(), 0);
       },
       {}, ZEMA_MSG_FRMW_BAD_PROVIDER, {{7, {{ZEMA_TOKID_PROVIDER, U"<NULL>"}}}}},
      // The operand by its id, with the column that is not there: no other operand's value shows.
      {"a source column name of no field",
       [](Definition &d) { return Start(kTestService, d); },
       [](Definition &d) { d.Text(ZEMA_OPR_LDS_PASSWORD, U"s3cret").Text(ZEMA_OPR_SRC_COLNAME, U"MAIL"); },
       ZEMA_MSG_FRMW_BAD_OPERAND,
       {{20, {{ZEMA_TOKID_PARMKEY, U"4097 (field MAIL not found)"}}}}},
      {"a method as text", [](Definition &d) { return Start(kTestService, d); },
       [](Definition &d) { d.Text(ZEMA_OPR_METHOD, U"MASK"); }, ZEMA_MSG_FRMW_BAD_OPERAND,
       {{20, {{ZEMA_TOKID_PARMKEY, U"4107"}}}}},
      {"a source index beyond the fields", [](Definition &d) { return Start(kTestService, d); },
       [](Definition &d) { d.Int(ZEMA_OPR_SRC_COLINDEX, 5); }, ZEMA_MSG_FRMW_BAD_OPERAND,
       {{20, {{ZEMA_TOKID_PARMKEY, U"4101 (field index 5 not found)"}}}}},
      {"an operand value that the provider's Init refuses", [](Definition &d) { return Start(kTestService, d); },
       [](Definition &d) { d.Text(kOprRefuseValue, U"bogus"); }, kBadOperandValue,
       {{kBadOperandValue, {{ZEMA_TOKID_PARMVALUE, U"bogus"}}}}},
      {"two records of the provider's Init, oldest first", [](Definition &d) { return Start(kTestService, d); },
       [](Definition &d) { d.Text(kOprRefuseValue, U"bogus").Int(kOprFailInit, 5442); }, 5442,
       {{kBadOperandValue, {{ZEMA_TOKID_PARMVALUE, U"bogus"}}}, {5442, {}}}},
      // A failure whose text names no token still leaves a record of its id.
      {"a null service definition",
       [](Definition &) {
         int32_t token = -1;
         return Provider_Init(&token, kTestService, 13, nullptr, 0);
       },
       {}, ZEMA_MSG_FRMW_NULL_SVCDEF, {{12, {}}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Definition def;
    def.Field(U"A");
    if (c.define) c.define(def);
    EXPECT_EQ(c.start(def), c.expected);
    EXPECT_EQ(TakeFailedStart(), c.kept);
  }
}

TEST_F(FrameworkFailedStart, ReadOldestFirstWithTheTokenZeroAndEachOnce) {
  Definition def;
  def.Field(U"A").Text(kOprRefuseValue, U"bogus").Int(kOprFailInit, 5442);
  ASSERT_EQ(Start(kTestService, def), 5442);
  int16_t count = 0;
  int32_t largest = 0;
  ASSERT_EQ(Provider_GetErrorCount(0, &count, &largest), 0);
  EXPECT_EQ(count, 2);
  std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
  ASSERT_EQ(Provider_GetError(0, record), 0);
  EXPECT_EQ(record->iMsgId, kBadOperandValue);
  ASSERT_EQ(Provider_GetErrorCount(0, &count, &largest), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(Provider_GetError(0, record), 0);
  EXPECT_EQ(record->iMsgId, 5442);
  EXPECT_EQ(PendingFailedStart(), 0);
  EXPECT_EQ(Provider_GetError(0, record), -1);  // none left
  EXPECT_EQ(Provider_GetErrorCount(0, nullptr, &largest), -1);
  EXPECT_EQ(Provider_GetError(0, nullptr), -1);
  // 0 names no instance for anything else.
  EXPECT_EQ(Provider_Service(0, ZEMA_METHOD_DEFAULT, nullptr, nullptr), ZEMA_MSG_FRMW_BAD_TOKEN);
  EXPECT_EQ(Provider_Term(0), ZEMA_MSG_FRMW_BAD_TOKEN);
}

TEST_F(FrameworkFailedStart, TheNextFailedStartReplacesTheRecordsAndASuccessfulOneLeavesThem) {
  Definition noLibrary;
  noLibrary.Field(U"A");
  ASSERT_EQ(Start("no_such_provider", noLibrary), ZEMA_OS_LOAD_LIBRARY_FAILED);

  Definition good;
  good.Field(U"A");
  int32_t token = 0;
  ASSERT_EQ(Start(kTestService, good, &token), 0);
  EXPECT_GT(token, 0);
  EXPECT_EQ(Provider_Term(token), 0);
  EXPECT_EQ(PendingFailedStart(), 1);

  Definition refused;
  refused.Field(U"A").Text(kOprRefuseValue, U"bogus").Int(kOprFailInit, 5442);
  ASSERT_EQ(Start(kTestService, refused), 5442);
  Definition badOperand;
  badOperand.Field(U"A").Int(ZEMA_OPR_SRC_COLINDEX, 1);
  ASSERT_EQ(Start(kTestService, badOperand), ZEMA_MSG_FRMW_BAD_OPERAND);
  EXPECT_EQ(TakeFailedStart(),
            (std::vector<Kept>{{20, {{ZEMA_TOKID_PARMKEY, U"4101 (field index 1 not found)"}}}}));

  // Failing starts never pile up.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Start(kTestService, refused), 5442);
    ASSERT_EQ(PendingFailedStart(), 2);
  }
  ASSERT_EQ(Start("no_such_provider", noLibrary), ZEMA_OS_LOAD_LIBRARY_FAILED);
  EXPECT_EQ(PendingFailedStart(), 1);
}

TEST_F(FrameworkFailedStart, EachThreadKeepsOnlyItsOwn) {
  Definition noLibrary;
  noLibrary.Field(U"A");
  ASSERT_EQ(Start("no_such_provider", noLibrary), ZEMA_OS_LOAD_LIBRARY_FAILED);

  std::vector<Kept> seenBefore, seenAfter;
  std::thread other([&] {
    seenBefore = TakeFailedStart();
    Definition badId;
    badId.Field(U"A");
    EXPECT_EQ(Start("../x", badId), ZEMA_MSG_FRMW_BAD_PROVIDER);
    seenAfter = TakeFailedStart();
  });
  other.join();
  EXPECT_EQ(seenBefore, std::vector<Kept>{});
  EXPECT_EQ(seenAfter, (std::vector<Kept>{{7, {{ZEMA_TOKID_PROVIDER, U"../x"}}}}));
  EXPECT_EQ(TakeFailedStart(),
            (std::vector<Kept>{{1282, {{ZEMA_TOKID_LIB_NAME, U"libno_such_provider.so"}}}}));

  // A thread that ends with records on hand releases them (the sanitizer build finds a leak).
  std::thread leaving([] {
    Definition badId;
    badId.Field(U"A");
    EXPECT_EQ(Start("../x", badId), ZEMA_MSG_FRMW_BAD_PROVIDER);
  });
  leaving.join();
}

// A caller's thread_local object whose destructor starts a provider. The framework's clean-up of the
// thread's records is a POSIX key destructor: it runs after every thread_local destructor.
struct StartsWhenTheThreadEnds {
  int result = -1;
  int16_t kept = -1;
  int *seen = nullptr;
  int16_t *seenKept = nullptr;
  ~StartsWhenTheThreadEnds() {
    Definition badId;
    badId.Field(U"A");
    int32_t token = -1;
    result = Provider_Init(&token, "../x", 4, badId.get(0), 0);
    int32_t largest = -1;
    if (Provider_GetErrorCount(0, &kept, &largest) != 0) kept = -1;
    if (seen != nullptr) *seen = result;
    if (seenKept != nullptr) *seenKept = kept;
  }
};
thread_local StartsWhenTheThreadEnds tStartsWhenTheThreadEnds;

// A start that fails in a thread's last moments fails as any other, and only its records may be lost.
TEST_F(FrameworkFailedStart, AStartThatFailsWhileTheThreadEndsKeepsNothing) {
  for (const bool failedBefore : {true, false}) {
    int seen = 0;
    int16_t seenKept = -1;
    std::thread ending([&] {
      tStartsWhenTheThreadEnds.seen = &seen;
      tStartsWhenTheThreadEnds.seenKept = &seenKept;
      if (failedBefore) {
        Definition noLibrary;
        noLibrary.Field(U"A");
        EXPECT_EQ(Start("no_such_provider", noLibrary), ZEMA_OS_LOAD_LIBRARY_FAILED);
      }
    });
    ending.join();
    EXPECT_EQ(seen, ZEMA_MSG_FRMW_BAD_PROVIDER) << failedBefore;
    // The thread's clean-up is still to come, whether or not the thread failed a start before: the
    // records are kept until it runs (the sanitizer build finds them if it does not).
    EXPECT_EQ(seenKept, 1) << failedBefore;
  }
}

// ---- Starts that fail in a thread's POSIX key destructors ----
// glibc ends a thread with its thread_local destructors, then with its key destructors, in rounds:
// a destructor that sets a key's value again gets a further round, up to
// PTHREAD_DESTRUCTOR_ITERATIONS. A start failing there must keep nothing past the thread's end.

// What one thread saw of the starts it failed.
struct EndSeen {
  pthread_key_t key{};
  int rounds = 0;  // rounds in which the key destructor starts a provider
  int body = 0;
  int threadLocalEnd = 0;
  int keyEnd[PTHREAD_DESTRUCTOR_ITERATIONS] = {};
  int keyEndCalls = 0;
  int16_t mostKept = 0;  // the most records the thread held after a start that failed while it ended
};

// A failing start (a service id that names no library); the count of records then kept, unread so
// that the sanitizer build finds what is never released.
int FailAndCount(EndSeen &seen) {
  Definition badId;
  badId.Field(U"A");
  int32_t token = -1;
  const int rc = Provider_Init(&token, "../x", 4, badId.get(0), 0);
  int16_t kept = -1;
  int32_t largest = -1;
  if (Provider_GetErrorCount(0, &kept, &largest) != 0) kept = -1;
  seen.mostKept = std::max(seen.mostKept, kept);
  return rc;
}

// The key's value is the thread's EndSeen, which outlives the thread.
void FailsAtKeyEnd(void *value) {
  auto &seen = *static_cast<EndSeen *>(value);
  const int round = seen.keyEndCalls++;
  if (round >= seen.rounds) return;
  seen.keyEnd[round] = FailAndCount(seen);
  if (round + 1 < seen.rounds) pthread_setspecific(seen.key, &seen);
}

pthread_key_t MakeFailingKey() {
  pthread_key_t key{};
  if (pthread_key_create(&key, FailsAtKeyEnd) != 0) std::abort();
  return key;
}

// Made as the program starts, before any failed start: numbered before a key that the framework
// makes on its first failed start (glibc hands out the lowest free number), so that its destructor
// runs before the framework's in a round.
const pthread_key_t kKeyBeforeTheFramework = MakeFailingKey();

struct FailsAtThreadLocalEnd {
  EndSeen *seen = nullptr;
  ~FailsAtThreadLocalEnd() {
    if (seen != nullptr) seen->threadLocalEnd = FailAndCount(*seen);
  }
};
thread_local FailsAtThreadLocalEnd tFailsAtThreadLocalEnd;

TEST_F(FrameworkFailedStart, AStartThatFailsInAKeyDestructorKeepsNothingPastTheThread) {
  // A failed start on this thread first, so that a key made now is numbered after any of the
  // framework's.
  Definition noLibrary;
  noLibrary.Field(U"A");
  ASSERT_EQ(Start("no_such_provider", noLibrary), ZEMA_OS_LOAD_LIBRARY_FAILED);
  const pthread_key_t keyAfterTheFramework = MakeFailingKey();

  struct Case {
    const char *name;
    bool inBody;            // a failed start in the thread's body
    bool inThreadLocalEnd;  // and one in a thread_local destructor
    int rounds;             // rounds of the key destructor that start a provider
    pthread_key_t key;
  };
  std::vector<Case> cases;
  for (const pthread_key_t key : {kKeyBeforeTheFramework, keyAfterTheFramework}) {
    for (const int rounds : {1, PTHREAD_DESTRUCTOR_ITERATIONS}) {
      cases.push_back({"first in the key destructor", false, false, rounds, key});
      cases.push_back({"after one in the body", true, false, rounds, key});
      cases.push_back({"after one in a thread_local destructor", false, true, rounds, key});
      cases.push_back({"after one in the body and one in a thread_local destructor", true, true, rounds, key});
    }
  }

  // Rounds of threads that end together, each case on several of them.
  constexpr size_t kThreadsPerCase = 4;
  for (int round = 0; round < 10; ++round) {
    std::vector<EndSeen> seen(cases.size() * kThreadsPerCase);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
      const Case &c = cases[i % cases.size()];
      EndSeen &s = seen[i];
      s.key = c.key;
      s.rounds = c.rounds;
      threads.emplace_back([&s, &c] {
        pthread_setspecific(s.key, &s);
        if (c.inThreadLocalEnd) tFailsAtThreadLocalEnd.seen = &s;
        if (c.inBody) {
          Definition badId;
          badId.Field(U"A");
          s.body = Start("../x", badId);
        }
      });
    }
    for (std::thread &t : threads) t.join();
    for (size_t i = 0; i < seen.size(); ++i) {
      const Case &c = cases[i % cases.size()];
      const EndSeen &s = seen[i];
      SCOPED_TRACE(std::string(c.name) + ", rounds " + std::to_string(c.rounds) + ", key " +
                   (c.key == kKeyBeforeTheFramework ? "before" : "after") + " the framework's");
      // Every start fails as it would at any other time; at most its own records are kept.
      EXPECT_EQ(s.body, c.inBody ? ZEMA_MSG_FRMW_BAD_PROVIDER : 0);
      EXPECT_EQ(s.threadLocalEnd, c.inThreadLocalEnd ? ZEMA_MSG_FRMW_BAD_PROVIDER : 0);
      ASSERT_EQ(s.keyEndCalls, c.rounds);
      for (int r = 0; r < c.rounds; ++r) EXPECT_EQ(s.keyEnd[r], ZEMA_MSG_FRMW_BAD_PROVIDER) << r;
      EXPECT_LE(s.mostKept, 1);
    }
  }
  pthread_key_delete(keyAfterTheFramework);
}

// The key that keeps a thread's records is made by the first failed start that needs it. While every
// key of the process is taken, a failed start keeps nothing; once one is free, a later failed start
// makes the key and keeps its records, which go with its thread. Threads whose first failed starts
// meet make one key between them. In a process of its own, where no failed start has made the key.
TEST_F(FrameworkFailedStart, AKeyThatCouldNotBeMadeIsMadeByALaterFailedStart) {
  if (!zema_testing::InChildProcess()) {
    const char *path = std::getenv("LD_LIBRARY_PATH");
    EXPECT_TRUE(zema_testing::RunTestInChild("FrameworkFailedStart.AKeyThatCouldNotBeMadeIsMadeByALaterFailedStart",
                                             ".", path != nullptr ? path : ""));
    return;
  }
  const std::vector<Kept> expected{{7, {{ZEMA_TOKID_PROVIDER, U"../x"}}}};
  auto failStart = [] {
    Definition badId;
    badId.Field(U"A");
    EXPECT_EQ(Start("../x", badId), ZEMA_MSG_FRMW_BAD_PROVIDER);
  };
  // The OS layer keeps each thread's trace record buffer under a key of its own, made by the first
  // traced call: made here, so that the count below sees only the framework's.
  TraceFrame frame{};
  TraceFunctionDescriptor descriptor{};
  ASSERT_EQ(KNL_FuncPro(&frame, &descriptor), 0);
  size_t free = 0;
  {
    zema_testing::KeysTaken keys;
    free = keys.Count();
    failStart();
    EXPECT_EQ(PendingFailedStart(), 0) << "no key to keep them under";
  }
  // Several threads at once, each with its records on hand when it ends (the sanitizer build finds
  // any that stay).
  std::vector<std::thread> threads;
  std::vector<std::vector<Kept>> seen(8);
  for (std::vector<Kept> &s : seen) {
    threads.emplace_back([&] {
      failStart();
      failStart();
      s = TakeFailedStart();
      failStart();
    });
  }
  for (std::thread &t : threads) t.join();
  for (const std::vector<Kept> &s : seen) EXPECT_EQ(s, expected);
  EXPECT_EQ(zema_testing::KeysTaken().Count(), free - 1) << "one key made";
  failStart();
  EXPECT_EQ(TakeFailedStart(), expected);
  zema_testing::EndChild();
}

// A start while the framework is not started, or stopped during the provider's Init, names the
// provider.
TEST(FrameworkFailedStartLifecycle, AStartWithoutTheFrameworkNamesTheProvider) {
  Definition def;
  def.Field(U"A");
  EXPECT_EQ(Start(kTestService, def), ZEMA_MSG_FRMW_NOT_STARTED);
  EXPECT_EQ(TakeFailedStart(), (std::vector<Kept>{{8, {{ZEMA_TOKID_PROVIDER, U"zema_testprov"}}}}));

  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  Definition stopping;
  stopping.Field(U"A").Int(kOprStopFramework, 1);
  EXPECT_EQ(Start(kTestService, stopping), ZEMA_MSG_FRMW_NOT_STARTED);
  EXPECT_EQ(TakeFailedStart(), (std::vector<Kept>{{8, {{ZEMA_TOKID_PROVIDER, U"zema_testprov"}}}}));
}

}  // namespace
