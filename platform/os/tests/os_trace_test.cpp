/*
 * Tests the records left by a function written in the traced-library shape. That shape runs the
 * prologue check, the entry record, the list dump, the error record and the end. Each TraceCapture
 * sets the trace on or off at a level and gathers only the records written while it lives. The
 * cases cover an untraced function, how a list is split across dump records, entry, exit and
 * return-code records, a failing prologue, descriptor resolution, and a secret slot.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zema/os_testing.h"
#include "zema/trace.h"
#include "zema_testing/trace_capture.h"

using zema_testing::TraceCapture;
using zema_testing::TraceRecord;

namespace {

constexpr uint32_t kFunction = ZEMA_FUNCTION_ID(ZEMA_FC_EMAIL, 99);

// A traced function of the shape every traced library follows.
int TracedFunction(int result, int listLength) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(kFunction, Lfn);
  // A nonzero prologue result ends the function before it writes any record, and that result
  // becomes the return value.
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    auto r = trc.entry(__LINE__);
    r.i32("result", result).i32("aVeryLongParameterName", listLength);
    trc.write(r);
  }
  std::vector<MK_INIT_OP_DEF> list(static_cast<size_t>(listLength));
  // With the dump level on, a list of 13 elements comes out as two records holding 12 slots and 1
  // slot.
  trc.dumpList(__LINE__, "pOprList", ZEMA_TRC_S_INIT_OP_DEF, MK_INIT_OP_DEF_LEN, list.data(), listLength);
  if (result > 0) {
    auto r = trc.error(result, __LINE__);
    r.text("InfoMsg", "failed");
    trc.write(r);
  }
  return trc.end(result, __LINE__);
}

TEST(OsTrace, UntracedFunctionWritesOnlyItsErrorRecords) {
  TraceCapture capture(false, 0);
  EXPECT_EQ(5388, TracedFunction(5388, 3));
  const auto records = capture.records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(5388, records[0].event);
  EXPECT_EQ(0u, records[0].level);
  EXPECT_EQ(kFunction, records[0].functionId);
  EXPECT_EQ("failed", records[0].slot("InfoMsg")->text());
  // The error record carries code, event, line and function id even though tracing is off, but it
  // has no level.
  const uint32_t always = ZEMA_TRC_HAS_CODE | ZEMA_TRC_HAS_EVENT | ZEMA_TRC_HAS_LINE | ZEMA_TRC_HAS_FUNCTION;
  EXPECT_EQ(always, records[0].presence & always);
  EXPECT_EQ(0u, records[0].presence & ZEMA_TRC_HAS_LEVEL);
}

TEST(OsTrace, ListOfThirteenIsDumpedAsTwelveAndOne) {
  TraceCapture capture(true, KNL_TRC_DUMP);
  TracedFunction(0, 13);
  const auto records = capture.records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(12u, records[0].slots.size());
  EXPECT_EQ(1u, records[1].slots.size());
  for (const TraceRecord &r : records) {
    EXPECT_EQ(0, r.event);
    EXPECT_EQ(KNL_TRC_DUMP, r.level);
    EXPECT_EQ(ZEMA_TRC_T_STRUCT(ZEMA_TRC_S_INIT_OP_DEF), r.slots[0].type);
    // Each slot carries one element of 48 bytes, typed as the struct code of the list.
    EXPECT_EQ(48u, r.slots[0].size);
  }
}

TEST(OsTrace, EntryExitAndReturnCodeRecords) {
  struct Case {
    int result;
    bool returnRecord;
  } cases[] = {{0, false}, {-2, false}, {-1, true}};
  for (const Case &c : cases) {
    TraceCapture capture(true, KNL_TRC_ENTRYEXIT);
    TracedFunction(c.result, 0);
    const auto records = capture.records();
    ASSERT_EQ(c.returnRecord ? 3u : 2u, records.size()) << c.result;
    EXPECT_EQ(KNL_EVT_ENTRY, records.front().event);
    EXPECT_EQ(KNL_EVT_EXIT, records.back().event);
    if (c.returnRecord) {
      EXPECT_EQ(c.result, records[1].event);
      EXPECT_EQ(0u, records[1].level);
    }
    // A name of more than sixteen characters is kept as its first sixteen.
    ASSERT_NE(nullptr, records.front().slot("aVeryLongParamet"));
    EXPECT_EQ(ZEMA_TRC_T_I32, records.front().slot("aVeryLongParamet")->type);
  }
}

TEST(OsTrace, FailingPrologueEndsTheFunctionAtOnce) {
  TraceCapture capture(true, 0xFFFFFFFFu);
  // The prologue failure is set for kFunction only and cleared right after the call, so later
  // tests get a working prologue.
  ZEMAOSTest_FailFuncPro(kFunction, 1299);
  EXPECT_EQ(1299, TracedFunction(5388, 2));
  ZEMAOSTest_FailFuncPro(0, 0);
  EXPECT_TRUE(capture.records().empty());
}

TEST(OsTrace, DescriptorIsResolvedOnce) {
  TraceFunctionDescriptor d{};
  // Resolving the descriptor directly by function id must leave it in the resolved state.
  EXPECT_EQ(0, KYV_TRC_ResFmid(kFunction, &d, 0));
  EXPECT_EQ(ZEMA_TRC_RESOLVED, d.uiState);
}

TEST(OsTrace, SecretsAreRecordedAsPresenceAndLength) {
  TraceCapture capture(true, KNL_TRC_ENTRYEXIT);
  const char seed[] = "s3cret-seed";
  {
    static TraceFunctionDescriptor Lfn;
    zema::trace::Scope trc(kFunction, Lfn);
    auto r = trc.entry(__LINE__);
    r.secret("pSeed", seed, 11);
    trc.write(r);
    trc.end(0, __LINE__);
  }
  // The seed's text must appear nowhere in the capture. Its slot keeps only the length, 11.
  EXPECT_FALSE(capture.contains("s3cret"));
  const auto records = capture.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(11u, records[0].slot("pSeed")->value);
}

}  // namespace
