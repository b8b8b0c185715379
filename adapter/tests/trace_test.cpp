// What the adapter hands to the trace, and what it never hands to the trace or to an error token.
#include <algorithm>

#include "adapter_test_support.h"
#include "zema/os_testing.h"
#include "zema_testing/canary.h"
#include "zema_testing/trace_capture.h"

using namespace adapter_test;
using zema_testing::TraceCapture;
using zema_testing::TraceRecord;

namespace {

constexpr uint32_t kAllLevels = 0xFFFFFFFFu;
constexpr uint32_t Fn(uint32_t number) { return ZEMA_FUNCTION_ID(ZEMA_FC_ADAPTER, number); }

using TraceTest = AdapterTest;

TEST_F(TraceTest, SecretsNeverReachTheTraceOrAnErrorToken) {
  const char *secrets[] = {"Hunter2Pw", "Srv=db;Pwd=Xyzzy99", "S3cr3tSeed", "K3yedSeedText"};
  TraceCapture capture(true, kAllLevels);
  std::vector<std::string> lines;
  for (bool multibyte : {false, true}) {
    Definition lookup({Provider(ZEMA_VAL_PRV_LKP_ALT), {176, 0, U"Hunter2Pw"}, {173, 0, U"Srv=db;Pwd=Xyzzy99"},
                       {177, 0, U"scott"}});
    if (multibyte) lookup.Multibyte();
    ASSERT_EQ(lookup.Service(), 0);
    Definition email({Provider(ZEMA_VAL_PRV_EML), {76, 237, U"S3cr3tSeed"}});
    if (multibyte) email.Multibyte();
    ASSERT_EQ(email.Service(), 0);
  }
  // A seed that is to be a number but is not: the error names only its length.
  Definition hash({Provider(ZEMA_VAL_PRV_HASH), {76, 237, U"K3yedSeedText"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")});
  ASSERT_EQ(hash.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
  const std::vector<Captured> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, "KYVMK2965E: Failed to convert parameter value <secret of 13 characters> to integer format");

  for (const char *secret : secrets) EXPECT_FALSE(capture.contains(secret)) << secret;
  // The trace was on: the texts that are no secret are there.
  EXPECT_TRUE(capture.contains("scott"));
  EXPECT_TRUE(capture.contains("KEY176"));
  // The secret slots say that a value is there and how long it is.
  const std::vector<TraceRecord> records = capture.ofFunction(Fn(13));
  const bool lengthRecorded = std::any_of(records.begin(), records.end(), [](const TraceRecord &r) {
    const zema_testing::TraceSlot *s = r.slot("pVal");
    return s != nullptr && s->type == ZEMA_TRC_T_I32 && s->value == 9;
  });
  EXPECT_TRUE(lengthRecorded);
}

// An integer seed lies in the operand's own bytes: the operand is never dumped.
TEST_F(TraceTest, AnIntegerSeedIsNotDumpedWithItsOperand) {
  constexpr int32_t kSeed = 1592911777;
  Definition def({Provider(ZEMA_VAL_PRV_HASH), {76, 237, U"1592911777"}, {33, 0, U"other"},
                  ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")});
  TraceCapture capture(true, kAllLevels);
  ASSERT_EQ(def.Service(), 0);
  ASSERT_EQ(FindOperand(def.svc, 6717)->value.iValue, kSeed);
  ASSERT_EQ(ParmGen_Clean(&def.svc), 0);
  EXPECT_FALSE(capture.contains(std::string_view(reinterpret_cast<const char *>(&kSeed), sizeof kSeed)));
  EXPECT_FALSE(capture.contains("1592911777"));
  size_t operandsDumped = 0;
  for (const TraceRecord &r : capture.ofFunction(Fn(20))) {
    for (const zema_testing::TraceSlot &s : r.slots) operandsDumped += s.name == "pParams" && s.hasData;
  }
  EXPECT_EQ(operandsDumped, 4u);  // every counted operand but the seed
}

// An integer seed is secret whatever operand it lands in: 6825 for the swapping providers, the seed
// text of the e-mail provider, an operand without id for the others. Neither the dumps of the clean-up
// nor any other record or error carries it.
TEST_F(TraceTest, AnIntegerSeedIsSecretWhateverItsOperand) {
  constexpr uint32_t kSeed = 1592911777u;
  struct Case {
    uint32_t prv;
    std::string operand;
  } cases[] = {{ZEMA_VAL_PRV_DSWAP, "6825=1592911777"},
               {ZEMA_VAL_PRV_CDSWAP, "6825=1592911777"},
               {ZEMA_VAL_PRV_EML, "6540='1592911777'"},
               {ZEMA_VAL_PRV_AGE, "0=1592911777"},
               {ZEMA_VAL_PRV_HASH, "0=1592911777"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prv);
    zema_testing::CanarySearch search({zema_testing::Canary::Seed(kSeed)});
    {
      TraceCapture capture(true, kAllLevels);
      Definition def(
          {Provider(c.prv), {76, ZEMA_VAL_INTEGER, U"1592911777"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")});
      ASSERT_EQ(def.Service(), 0);
      const std::vector<std::string> operands = Operands(def.svc);
      ASSERT_NE(std::find(operands.begin(), operands.end(), c.operand), operands.end());
      ASSERT_EQ(ParmGen_Clean(&def.svc), 0);
      search.Trace();
    }
    search.Errors("adapter", ParmGen_GetErrorCount, ParmGen_GetError, ParmGen_GetFormattedErrorMsg);
    EXPECT_GT(search.traceRecordsSearched(), 10u);
    EXPECT_TRUE(search.clean()) << search.report();
  }
}

TEST_F(TraceTest, ServiceCallIsBracketedAndAFailureReported) {
  TraceCapture capture(true, KNL_TRC_ENTRYEXIT);
  Definition good({Provider(ZEMA_VAL_PRV_EML)});
  ASSERT_EQ(good.Service(), 0);
  std::vector<TraceRecord> records = capture.ofFunction(Fn(12));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].event, KNL_EVT_ENTRY);
  ASSERT_NE(records[0].slot("pParmGen"), nullptr);
  EXPECT_EQ(records[0].slot("pParmGen")->value, reinterpret_cast<uintptr_t>(&good.Request()));
  EXPECT_EQ(records[1].event, KNL_EVT_EXIT);

  Definition bad({Provider(ZEMA_VAL_PRV_HASH)});
  ASSERT_EQ(bad.Service(), ZEMA_MSG_ADP_NO_HASH_FIELDS);
  records = capture.ofFunction(Fn(12));
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[3].event, ZEMA_MSG_ADP_NO_HASH_FIELDS);  // the return-code record
  EXPECT_EQ(records[3].level, 0u);
  EXPECT_EQ(records[4].event, KNL_EVT_EXIT);
}

TEST_F(TraceTest, PairsAreDumpedTwelveToARecord) {
  std::vector<Pair> pairs = {Provider(ZEMA_VAL_PRV_AGE)};
  for (int i = 0; i < 12; ++i) pairs.push_back({33, 0, U"x"});
  Definition def(pairs);
  TraceCapture capture(true, KNL_TRC_DUMP);
  ASSERT_EQ(def.Service(), 0);
  std::vector<size_t> pairSlots;
  for (const TraceRecord &r : capture.ofFunction(Fn(12))) {
    if (r.slot("pKeyValueArr") != nullptr) pairSlots.push_back(r.slots.size());
    if (r.slot("pParmGen") != nullptr) {
      EXPECT_EQ(r.slot("pParmGen")->type, ZEMA_TRC_T_STRUCT(0x21004u));
    }
  }
  EXPECT_EQ(pairSlots, (std::vector<size_t>{12, 1}));
}

TEST_F(TraceTest, AFailingPrologueIsReturnedAtOnce) {
  constexpr int kTraceFailure = 1290;
  ZEMAOSTest_FailFuncPro(Fn(11), kTraceFailure);
  EXPECT_EQ(ParmGen_Init(), kTraceFailure);
  ZEMAOSTest_FailFuncPro(Fn(11), 0);
  ZEMAOSTest_FailFuncPro(Fn(12), kTraceFailure);
  Definition def({Provider(ZEMA_VAL_PRV_EML)});
  EXPECT_EQ(def.Service(), kTraceFailure);
  ZEMAOSTest_FailFuncPro(Fn(12), 0);
  EXPECT_EQ(def.svc.pOprList, nullptr);
  // The failed start counted nothing: the fixture's one stop ends the adapter.
}

}  // namespace
