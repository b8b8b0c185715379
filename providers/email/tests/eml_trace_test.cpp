// What the provider hands to the trace: its records, and never a hash seed.
#include <string>

#include "eml_harness.h"
#include "zema/msgids.h"
#include "zema/trace.h"
#include "zema_testing/trace_capture.h"

namespace {

using namespace eml_testing;
using zema_testing::TraceCapture;
using zema_testing::TraceRecord;

// Mask that enables every trace level.
constexpr uint32_t kAllLevels = 0xFFFFFFFFu;

// Builds the e-mail component's function id. The tests use 1 for init and 2 for serve, whose
// records carry pSvcDef and sMethod/pRowSet.
uint32_t Fid(uint32_t number) { return ZEMA_FUNCTION_ID(ZEMA_FC_EMAIL, number); }

// True if any slot of any record holds exactly value. This catches a seed that is traced as a
// number rather than as text.
bool AnySlotHolds(const std::vector<TraceRecord> &records, uint32_t value) {
  for (const TraceRecord &r : records) {
    for (const auto &slot : r.slots) {
      if (slot.value == value) return true;
    }
  }
  return false;
}

// Each case captures every level across init, serve and teardown. Errors returned to the caller
// and the trace must then hold neither the seed text, the value DerivedSeed gives for it, nor, for
// SHA-256, the numeric seed's integer value.
TEST_F(EmailTest, HashSeedsNeverReachTheTrace) {
  const std::u32string textSeed = U"S3cretSeedText";
  const std::u32string numericSeed = U"1234567891";
  struct Case {
    const char *name;
    std::u32string seed;
    int32_t algo;
    std::u32string secondSeed;  // a second seed operand, refused
    // The message id init must return; 0 means the instance serves rows.
    int32_t expectedInit;
  } cases[] = {
      {"built-in hash", textSeed, 0, U"", 0},
      {"SHA-256", numericSeed, kSha256, U"", 0},
      {"seed too long", U"Z" + textSeed + U"0123456789abcdefgh", 0, U"", ZEMA_MSG_EML_SEED_LENGTH},
      {"SHA-256 seed refused", textSeed, kSha256, U"", ZEMA_MSG_EML_SHA256_SEED},
      {"second seed", textSeed, 0, textSeed, ZEMA_MSG_EML_MULTIPLE_SEEDS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture capture(true, kAllLevels);
    {
      Definition def;
      def.Field(U"EMAIL").Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Text(kOprSeed, c.seed);
      if (c.algo != 0) def.Int(kOprAlgo, c.algo);
      if (!c.secondSeed.empty()) def.Text(kOprSeed, c.secondSeed);
      Instance inst(def);
      ASSERT_EQ(inst.init(), c.expectedInit);
      if (inst.init() == 0) {
        // Two of the three rows fail, one with no '@' and one with no dot in the domain, so serve
        // returns -2 and error tokens exist to search.
        RowSet all({{WVARCHAR_SZ, 256}}, {{U"someone@corp.example"}, {U"no-at-sign"}, {U"a@nodot"}}, true);
        EXPECT_EQ(inst.serve(all), -2);
        for (const Captured &e : inst.errors()) {
          for (const std::u32string &t : e.tokens) EXPECT_EQ(t.find(c.seed), std::u32string::npos);
        }
      }
    }
    // More than ten records show the search ran over a real trace and not an empty one.
    EXPECT_GT(capture.records().size(), 10u);
    EXPECT_FALSE(capture.contains(Utf8(c.seed)));
    EXPECT_FALSE(AnySlotHolds(capture.records(), DerivedSeed(c.seed)));
    if (c.algo == kSha256) {
      // The SHA-256 case uses a numeric seed, so its integer value must also be absent.
      EXPECT_FALSE(AnySlotHolds(capture.records(), 1234567891u));
    }
  }
}

// With only entry/exit tracing, serve writes exactly one entry and one exit. The entry names the
// method, control block and row set.
TEST_F(EmailTest, EntryPointsRecordEntryParametersAndExit) {
  Definition def;
  def.Field(U"EMAIL");
  TraceCapture capture(true, KNL_TRC_ENTRYEXIT);
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows({{WVARCHAR_SZ, 256}}, {{U"a@corp.example"}}, true);
  EXPECT_EQ(inst.serve(rows), 0);
  const auto service = capture.ofFunction(Fid(2));
  ASSERT_EQ(service.size(), 2u);
  EXPECT_EQ(service[0].event, KNL_EVT_ENTRY);
  ASSERT_NE(service[0].slot("sMethod"), nullptr);
  EXPECT_EQ(static_cast<int16_t>(service[0].slot("sMethod")->value), ZEMA_METHOD_DEFAULT);
  EXPECT_NE(service[0].slot("pCtrlBlk"), nullptr);
  EXPECT_NE(service[0].slot("pRowSet"), nullptr);
  EXPECT_EQ(service[1].event, KNL_EVT_EXIT);
  const auto init = capture.ofFunction(Fid(1));
  ASSERT_FALSE(init.empty());
  EXPECT_NE(init[0].slot("pSvcDef"), nullptr);
}

// Tracing is off, yet the first failing row still yields one level-0 record whose event is its
// message id. The second failure, "a@b@c", adds none, so there is one record with iRowCount 1.
TEST_F(EmailTest, FirstFailedRowIsAnErrorRecordEvenUntraced) {
  Definition def;
  def.Field(U"EMAIL");
  TraceCapture capture(false, 0);
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows({{WVARCHAR_SZ, 256}}, {{U"no-at"}, {U"a@b@c"}}, true);
  EXPECT_EQ(inst.serve(rows), -2);
  const auto records = capture.ofFunction(Fid(2));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].event, ZEMA_MSG_EML_NO_AT);
  EXPECT_EQ(records[0].level, 0u);
  ASSERT_NE(records[0].slot("iRowCount"), nullptr);
  EXPECT_EQ(records[0].slot("iRowCount")->value, 1u);
}

// The capture starts after init, so only serve's hashing is seen. Exit records of function 9 that
// carry a Hash slot are collected in call order.
TEST_F(EmailTest, HashRoutinesReportTheirResults) {
  Definition def;
  def.Field(U"EMAIL").Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain);
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows({{WVARCHAR_SZ, 256}}, {{U"abc@xyz.com"}}, true);
  TraceCapture capture(true, KNL_TRC_ENTRYEXIT);
  EXPECT_EQ(inst.serve(rows), 0);
  std::vector<uint64_t> hashes;
  for (const TraceRecord &r : capture.ofFunction(Fid(9))) {
    if (r.event == KNL_EVT_EXIT && r.slot("Hash") != nullptr) hashes.push_back(r.slot("Hash")->value);
  }
  // abc, cba, xyz, zyx
  ASSERT_EQ(hashes.size(), 4u);
  EXPECT_EQ(hashes[0], 193485963u);
  EXPECT_EQ(hashes[1], 193488139u);
  EXPECT_EQ(hashes[2], 193511792u);
  // The last record of function 10 must report retVal 0.
  const auto value = capture.ofFunction(Fid(10));
  ASSERT_FALSE(value.empty());
  ASSERT_NE(value.back().slot("retVal"), nullptr);
  EXPECT_EQ(value.back().slot("retVal")->value, 0u);
}

}  // namespace
