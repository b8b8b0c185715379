// The adapter on a thread's first call, whose thread block (and error list behind it) is made then:
// with each allocation of that call failed in turn, the C library's own for the thread included, the
// call gives a failure id with its lists released or the normal result, and afterwards the thread and
// the next one are served as if nothing had failed (the sanitizer build finds any leak).
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapter_test_support.h"
#include "zema/env.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/first_call_sweep.h"

using namespace adapter_test;

namespace {

int ThreadBlocks() {
  ZemaEnvCounts counts{};
  ZEMAEnvTest_GetCounts(&counts);
  return counts.iThreadBlocks;
}

// Two definitions: one the adapter builds, one it refuses with an error on the thread's list.
struct Case {
  const char *name;
  int rc;  // of the unfailed call
  std::vector<Pair> pairs;
};

const std::set<int32_t> kFailureIds = {
    ZEMA_ENV_THREAD_BLOCK_FAILED,      ZEMA_MSG_ADP_FIELD_ALLOC,           ZEMA_MSG_ADP_NAME_HOLDER_ALLOC,
    ZEMA_MSG_ADP_VALUE_HOLDER_ALLOC,   ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC,    ZEMA_MSG_ADP_OPERAND_ALLOC,
    ZEMA_MSG_ADP_NAME_BUFFER_ALLOC,    ZEMA_MSG_ADP_ANCHOR_ALLOC,          ZEMA_MSG_ADP_MB_NAME_HOLDER_ALLOC,
    ZEMA_MSG_ADP_MB_NAME_BUFFER_ALLOC, ZEMA_MSG_ADP_MB_VALUE_HOLDER_ALLOC, ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC};

// What a service call gave: its operands, or the ids on the thread's list.
std::string Outcome(int rc, const Definition &def) {
  std::string out = std::to_string(rc) + ":";
  if (rc == 0) {
    for (const std::string &op : Operands(def.svc)) out += " " + op;
  } else {
    EXPECT_EQ(def.svc.pOprList, nullptr) << "a failed call releases its lists";
    EXPECT_EQ(def.svc.pFieldList, nullptr);
  }
  for (int32_t id : TakeErrorIds()) out += " error " + std::to_string(id);
  return out;
}

class AdapterFreshThread : public ::testing::TestWithParam<zema_testing::Failing> {};

TEST_P(AdapterFreshThread, AThreadsFirstServiceFailsCleanlyWhenTheHeapIsExhausted) {
  const Case cases[] = {
      {"built", 0, {Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"EMAIL")}},
      {"refused", ZEMA_MSG_ADP_NOT_INTEGER, {Provider(ZEMA_VAL_PRV_EML), {58, ZEMA_VAL_INTEGER, U"x"}}},
  };
  ASSERT_EQ(ParmGen_Init(), 0);
  const int blocks = ThreadBlocks();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string normal;
    std::thread([&] {
      Definition def(c.pairs);
      const int rc = def.Service();
      EXPECT_EQ(rc, c.rc);
      normal = Outcome(rc, def);
    }).join();

    auto def = std::make_unique<Definition>(c.pairs);  // made before each round: the test takes no memory
    int rc = -1;
    zema_testing::SweepFirstCall([&] { rc = def->Service(); },
                                 [&](int k) {
                                   SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
                                   if (rc != c.rc) {
                                     EXPECT_EQ(kFailureIds.count(rc), 1u) << rc;
                                     Outcome(rc, *def);
                                   } else if (rc == 0) {
                                     EXPECT_EQ(Outcome(rc, *def), normal);
                                   } else {
                                     // The refusal stands; its record may be lost for lack of memory.
                                     const std::string out = Outcome(rc, *def);
                                     EXPECT_TRUE(out == normal || out == std::to_string(rc) + ":") << out;
                                   }
                                   Definition again(c.pairs);
                                   EXPECT_EQ(Outcome(again.Service(), again), normal);
                                   def = std::make_unique<Definition>(c.pairs);
                                 },
                                 GetParam());
  }
  ASSERT_EQ(ParmGen_Term(), 0);
  EXPECT_LE(ThreadBlocks(), blocks) << "the blocks of ended threads go with the last stop";
}

INSTANTIATE_TEST_SUITE_P(Failing, AdapterFreshThread, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<zema_testing::Failing>>);

}  // namespace
