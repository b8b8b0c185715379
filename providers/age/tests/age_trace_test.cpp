// What the provider tells the OS layer's trace.
#include <gtest/gtest.h>

#include <algorithm>

#include "age_fixture.h"
#include "zema/os_testing.h"
#include "zema_testing/canary.h"
#include "zema_testing/trace_capture.h"

namespace {

using age_testing::AgeService;
using age_testing::DateValue;
using age_testing::Rows;
using zema_testing::TraceRecord;

// Function ids of the trace records are a fixed base plus a number, so Fn(2) is 0x30802; the tests
// pick entry points only by these numbers.
constexpr uint32_t Fn(uint32_t number) { return 0x30800u + number; }

// True only when one record matches the function id, the event and the level together, not each on
// a different record.
bool Has(const std::vector<TraceRecord> &records, uint32_t fn, int32_t event, uint32_t level) {
  return std::any_of(records.begin(), records.end(),
                     [&](const TraceRecord &r) { return r.functionId == fn && r.event == event && r.level == level; });
}

TEST(Trace, EntryPointsBracketTheirWork) {
  // A level mask with every bit set, so the entry/exit, data-error and statistics records checked
  // below are all captured.
  zema_testing::TraceCapture capture(true, 0xFFFFFFFFu);
  {
    AgeService svc;
    svc.Column(ODBC_DATE).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1);
    ASSERT_EQ(svc.Init(), 0);
    // The second date, February 30, is no calendar day: row 2 fails and the call returns -2.
    Rows rows({DateValue(2023, 1, 1), DateValue(2023, 2, 30)}, 16);
    EXPECT_EQ(svc.Service(rows), -2);
    EXPECT_EQ(svc.Terminate(), 0);
  }
  // Read after the service's scope has closed, so the records of Terminate are among them.
  const auto records = capture.records();
  for (uint32_t fn : {Fn(1), Fn(2), Fn(3), Fn(6), Fn(8)}) {
    EXPECT_TRUE(Has(records, fn, KNL_EVT_ENTRY, KNL_TRC_ENTRYEXIT)) << std::hex << fn;
    EXPECT_TRUE(Has(records, fn, KNL_EVT_EXIT, KNL_TRC_ENTRYEXIT)) << std::hex << fn;
  }
  // The failing row, with its code and row number; no return-code record for -2.
  const auto row = std::find_if(records.begin(), records.end(), [](const TraceRecord &r) {
    return r.functionId == Fn(2) && r.level == KNL_TRC_DATAERR;
  });
  ASSERT_NE(row, records.end());
  EXPECT_EQ(row->event, 55);
  ASSERT_NE(row->slot("RowNum"), nullptr);
  EXPECT_EQ(row->slot("RowNum")->value, 2u);
  // A -2 is not written as a return-code record at level 0, unlike the 6678 of the next test.
  EXPECT_FALSE(Has(records, Fn(2), -2, 0));
  // The heap statistics at the end.
  const auto stats = std::find_if(records.begin(), records.end(), [](const TraceRecord &r) {
    return r.functionId == Fn(3) && r.level == KNL_TRC_STATS;
  });
  ASSERT_NE(stats, records.end());
  ASSERT_NE(stats->slot("SeviceCallCtr"), nullptr);
  // Service was called once, so the call counter of the statistics record is 1; the slot name is
  // matched as spelled.
  EXPECT_EQ(stats->slot("SeviceCallCtr")->value, 1u);
}

TEST(Trace, ResultsOtherThanZeroAndMinusTwoAreRecorded) {
  // Only the entry/exit level is asked for, yet the return-code record at level 0 is still
  // captured.
  zema_testing::TraceCapture capture(true, KNL_TRC_ENTRYEXIT);
  AgeService svc;
  svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_PIVOT, 10);
  EXPECT_EQ(svc.Init(), 6678);
  EXPECT_TRUE(Has(capture.records(), Fn(1), 6678, 0));
}

// A definition may carry seeds, keys and passwords of other services along; the operand dump shows
// that they are there, never their values.
TEST(Trace, OperandDumpShowsNoSeedOrKeyItCarries) {
  constexpr uint32_t kSeed = 1592911777u;
  const std::string key = "AGEKEY_CANARY_29";
  zema_testing::CanarySearch search({zema_testing::Canary::Seed(kSeed), zema_testing::Canary::Text(key)});
  zema_testing::TraceCapture capture(true, 0xFFFFFFFFu);
  {
    AgeService svc;
    const auto seed = static_cast<int32_t>(kSeed);
    svc.Column(ODBC_DATE).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1).Int(0, seed).Int(6825, seed).Int(6717, seed);
    svc.Text(6718, std::u32string(key.begin(), key.end())).Text(ZEMA_OPR_LDS_PASSWORD, std::u32string(key.begin(), key.end()));
    ASSERT_EQ(svc.Init(), 0);
    Rows rows({DateValue(2023, 1, 1)}, 16);
    EXPECT_EQ(svc.Service(rows), 0);
    EXPECT_EQ(svc.Terminate(), 0);
  }
  search.Trace();
  // More than five records searched shows the search had a trace to look through, so a clean
  // result means something.
  EXPECT_GT(search.traceRecordsSearched(), 5u);
  EXPECT_TRUE(search.clean()) << search.report();
}

TEST(Trace, RefusedPrologueEndsTheCallAtOnce) {
  AgeService svc;
  svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1);
  ASSERT_EQ(svc.Init(), 0);
  Rows rows({DateValue(2023, 1, 1)}, 0);
  // Makes the prologue of Fn(2) return 1299, which Service passes back as it is; the (0, 0) call
  // undoes this before anything else runs.
  ZEMAOSTest_FailFuncPro(Fn(2), 1299);
  EXPECT_EQ(svc.Service(rows), 1299);
  ZEMAOSTest_FailFuncPro(0, 0);
  // The refusal comes before any row is touched or the call counter is raised.
  EXPECT_EQ(rows.row(0).bProcessed, 0);
  EXPECT_EQ(svc.age()->SeviceCallCtr, 0);
}

}  // namespace
