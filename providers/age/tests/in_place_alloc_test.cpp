// Aging in place, counted in the process's allocator (this program links the failing general heap):
// the bytes that writing an aged date over its source can change are saved in an area of the service
// that grows to the largest span seen, so the rows of a call allocate nothing once it has grown,
// however large their buffers are. A growth that finds no memory is a row error of its own that leaves
// the source as the caller gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "age_fixture.h"
#include "zema/msgids.h"
#include "zema/os_testing.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

namespace {

using age_testing::AgeService;
using age_testing::Rows;
using age_testing::TextValue;
using age_testing::Value;
using zema_testing::Failing;
using zema_testing::WithFailingAllocation;

constexpr size_t kRows = 2000;
constexpr size_t kBufferBytes = 1024;

bool IsWide(int16_t type) { return type == DATETIME_WSZ || type == DATETIME_WCHAR || type == DATETIME_WVARCHAR; }

std::string Date(size_t row, int monthsLater = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "2023-%02d-%02d", static_cast<int>(1 + row % 10) + monthsLater,
                static_cast<int>(1 + row % 28));
  return text;
}

// A date in a buffer of `bytes` bytes, all of them stated as the value's length: a fixed form is the
// date padded with blanks, the others end where their terminator or prefix says.
Value InBuffer(int16_t type, const std::string &date, size_t bytes) {
  std::string text = date;
  if (type == DATETIME_CHAR || type == DATETIME_WCHAR) text.resize(IsWide(type) ? bytes / 4 : bytes, ' ');
  Value v = TextValue(type, text);
  v.bytes.resize(bytes, 0);
  v.length = static_cast<int32_t>(bytes);
  return v;
}

std::vector<Value> Dates(int16_t type, size_t count, size_t bytes) {
  std::vector<Value> values;
  for (size_t i = 0; i < count; ++i) values.push_back(InBuffer(type, Date(i), bytes));
  return values;
}

// Serves the rows once more (the sources hold what the last call wrote) and returns the allocations
// the call made.
int CountedServe(AgeService &svc, Rows &rows, int expectedResult) {
  rows.reset();
  int rc = -1;
  const int allocations = WithFailingAllocation(0, [&] { rc = svc.Service(rows); });
  EXPECT_EQ(rc, expectedResult);
  return allocations;
}

class AgeInPlaceAllocTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = ZEMAOSTest_LiveHeapBlocks(); }
  // Every service has ended: whatever it grew went with its heap.
  void TearDown() override { EXPECT_EQ(ZEMAOSTest_LiveHeapBlocks(), blocks_); }

  int blocks_ = 0;
};

// Thousands of dates in buffers far larger than their text: the first call takes the area once, and a
// call after it allocates nothing. (The fixed forms are left out: the conversion library reads a fixed
// value of more than 256 characters through a work buffer of its own.)
TEST_F(AgeInPlaceAllocTest, RowsInLargeBuffersCostNoAllocationEach) {
  for (int16_t type : {DATETIME_SZ, DATETIME_WSZ, DATETIME_VARCHAR, DATETIME_WVARCHAR}) {
    SCOPED_TRACE(::testing::Message() << "type " << type);
    AgeService svc;
    svc.Column(type).Int(ZEMA_OPR_AGE_MONTHS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%YYYY-%MM-%DD");
    ASSERT_EQ(svc.Init(), 0);
    Rows rows(Dates(type, kRows, kBufferBytes), 0);
    const int first = CountedServe(svc, rows, 0);
    const int second = CountedServe(svc, rows, 0);
    EXPECT_LE(first, 5) << "the area is taken once";
    EXPECT_EQ(second, 0);
    for (size_t i = 0; i < kRows; i += 199) EXPECT_EQ(rows.output(i, type, false), Date(i, 2)) << "row " << i;
  }
}

// A row that needs more of its buffer saved than any before it grows the area once, and later calls
// find it large enough. Every date here fails after part of its text has been written (the destination
// format holds a character no UTF-8 can hold), in the large buffers far short of their end: every byte
// is as the caller gave it, though only what the text can take was saved.
TEST_F(AgeInPlaceAllocTest, ValueLargerThanAnyBeforeGrowsTheAreaOnce) {
  AgeService svc;
  svc.Column(DATETIME_SZ).Int(ZEMA_OPR_AGE_MONTHS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%YYYY-%MM-%DD");
  svc.Text(ZEMA_OPR_DST_FORMAT, U"%YYYY-%MM-%DD" + std::u32string(1, static_cast<char32_t>(0x80000000)) + U" %HH24:%MI");
  ASSERT_EQ(svc.Init(), 0);
  auto bytesOf = [](Rows &rows) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < rows.size(); ++i) out.emplace_back(rows.sourceBuffer(i, 0).begin(), rows.sourceBuffer(i, 0).end());
    return out;
  };

  Rows small({TextValue(DATETIME_SZ, "2023-01-01")}, 0);  // no stated length: its own 11 bytes
  const auto smallBefore = bytesOf(small);
  CountedServe(svc, small, -2);
  EXPECT_NE(small.field(0).iRetCode, 0);
  EXPECT_EQ(bytesOf(small), smallBefore);

  Rows rows(Dates(DATETIME_SZ, kRows, kBufferBytes), 0);
  const auto before = bytesOf(rows);
  const int grown = CountedServe(svc, rows, -2);
  const int again = CountedServe(svc, rows, -2);
  EXPECT_GT(grown, again) << "the area grows in the first call of the larger rows only";
  EXPECT_LE(grown - again, 5);
  EXPECT_EQ(rows.codes(), std::vector<int32_t>(kRows, 22));
  EXPECT_EQ(bytesOf(rows), before);
}

class AgeInPlaceAllocSweep : public AgeInPlaceAllocTest, public ::testing::WithParamInterface<Failing> {};

// Each allocation of a call failing in turn: a growth of the area that fails is a row error 106 with
// the provider's name, and leaves that row's source as it was; every other row is aged as without the
// failure. With every allocation from then on failing, each later row that needs a larger area fails
// the same way, and a row's error record may find no memory of its own.
TEST_P(AgeInPlaceAllocSweep, FailedGrowthIsARowErrorThatKeepsTheSource) {
  constexpr size_t kCount = 40;
  auto start = [](AgeService &svc) {
    svc.Column(DATETIME_WSZ).Int(ZEMA_OPR_AGE_MONTHS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%YYYY-%MM-%DD");
    return svc.Init();
  };
  int allocations = 0;
  {
    AgeService svc;
    ASSERT_EQ(start(svc), 0);
    Rows rows(Dates(DATETIME_WSZ, kCount, kBufferBytes), 0);
    allocations = WithFailingAllocation(0, [&] { svc.Service(rows); });
  }
  ASSERT_GT(allocations, 0);
  int refused = 0;
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    AgeService svc;
    ASSERT_EQ(start(svc), 0);
    Rows rows(Dates(DATETIME_WSZ, kCount, kBufferBytes), 0);
    Rows original(Dates(DATETIME_WSZ, kCount, kBufferBytes), 0);
    int rc = -1;
    WithFailingAllocation(n, [&] { rc = svc.Service(rows); }, GetParam());
    const bool one = GetParam() == Failing::kOne;
    std::vector<int32_t> failedRows;
    size_t failed = kCount;
    for (size_t i = 0; i < kCount; ++i) {
      if (rows.field(i).iRetCode == 0) {
        EXPECT_EQ(rows.output(i, DATETIME_WSZ, false), Date(i, 1)) << "row " << i;
        continue;
      }
      if (one) {
        EXPECT_EQ(failed, kCount) << "a second row failed: " << i;
      }
      if (failed == kCount) failed = i;
      failedRows.push_back(static_cast<int32_t>(i + 1));
      EXPECT_EQ(rows.field(i).iRetCode, ZEMA_MSG_BUFFER_ALLOC) << "row " << i;
      EXPECT_EQ(rows.row(i).bHasError, 1);
      const auto kept = rows.sourceBuffer(i, 0);
      const auto given = original.sourceBuffer(i, 0);
      EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), std::vector<uint8_t>(given.begin(), given.end()));
    }
    if (failed == kCount) continue;
    ++refused;
    EXPECT_EQ(rc, -2);
    const auto errors = svc.errors();
    if (one) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].row, static_cast<int32_t>(failed + 1));
    }
    EXPECT_LE(errors.size(), failedRows.size());
    for (const auto &error : errors) {
      EXPECT_EQ(error.id, ZEMA_MSG_BUFFER_ALLOC);
      EXPECT_EQ(std::count(failedRows.begin(), failedRows.end(), error.row), 1) << "row " << error.row;
      EXPECT_EQ(error.token(ZEMA_TOKID_PROVIDER), "AGE");
    }
  }
  EXPECT_GE(refused, 1);
}

INSTANTIATE_TEST_SUITE_P(Failing, AgeInPlaceAllocSweep, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<Failing>>);

}  // namespace
