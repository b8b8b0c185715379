// Masking in place, counted in the process's allocator (this program links the failing general heap):
// the bytes that writing a masked value over its source can change are saved in an area of the
// instance that grows to the largest span seen, so a call allocates only when a value needs more than
// any before it, however many rows it masks and however large their buffers are. A growth that finds
// no memory is a row error of its own that leaves the source as the caller gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "eml_harness.h"
#include "zema/msgids.h"
#include "zema/os_testing.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

namespace {

using namespace eml_testing;
using zema_testing::Failing;
using zema_testing::WithFailingAllocation;

constexpr size_t kRows = 2000;

std::u32string Number(size_t n) {
  const std::string digits = std::to_string(n);
  return std::u32string(digits.begin(), digits.end());
}

// Addresses of a few lengths, each short beside its buffer.
std::u32string Domain(size_t i) { return i % 3 == 0 ? U"corp.example.org" : U"corp.example"; }
std::vector<std::vector<Value>> Addresses(size_t count) {
  std::vector<std::vector<Value>> rows;
  for (size_t i = 0; i < count; ++i) rows.push_back({U"user" + Number(i) + U"@" + Domain(i)});
  return rows;
}

std::u32string TrimRight(std::u32string text) {
  text.erase(text.find_last_not_of(U' ') + 1);
  return text;
}

// Serves the rows once more (the sources hold what the last call wrote) and returns the allocations
// the call made.
int CountedServe(Instance &inst, RowSet &rows, int expectedResult) {
  rows.reset();
  int rc = -1;
  const int allocations = WithFailingAllocation(0, [&] { rc = inst.serve(rows); });
  EXPECT_EQ(rc, expectedResult);
  return allocations;
}

class EmailInPlaceAllocTest : public EmailTest {
 protected:
  void SetUp() override {
    EmailTest::SetUp();
    blocks_ = ZEMAOSTest_LiveHeapBlocks();
  }
  void TearDown() override {
    // Every instance has ended: whatever it grew went with its heap.
    EXPECT_EQ(ZEMAOSTest_LiveHeapBlocks(), blocks_);
    EmailTest::TearDown();
  }

  static Definition Make(int16_t type) {
    Definition def;
    def.Field(U"EMAIL", type);
    return def;
  }

  int blocks_ = 0;
};

// Thousands of rows in buffers far larger than their values: the first call grows the area a few times,
// at a value longer than any before it; a call after it allocates nothing.
TEST_F(EmailInPlaceAllocTest, RowsInLargeBuffersCostNoAllocationEach) {
  const Column columns[] = {{VARCHAR_SZ, 65536}, {WVARCHAR_SZ, 65536}, {VARCHAR, 8192},
                            {WVARCHAR, 8192},    {CHAR, 0, 8192},      {WCHAR, 0, 2048}};
  for (const Column &col : columns) {
    SCOPED_TRACE(::testing::Message() << "type " << col.type);
    Definition def = Make(col.type);
    Instance inst(def, 0);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows({col}, Addresses(kRows), false);
    const int first = CountedServe(inst, rows, 0);
    const int second = CountedServe(inst, rows, 0);
    EXPECT_LE(first, 20) << "the area grows only for a value longer than any before it";
    EXPECT_EQ(second, 0);
    for (size_t i = 0; i < kRows; i += 199) {
      EXPECT_EQ(TrimRight(rows.source(i, 0)), U"email" + Number(kRows + i + 1) + U"@" + Domain(i));
    }
  }
}

// A value that needs more of its buffer saved than any before it grows the area once, and later calls
// find it large enough. The value fails after part of it has been written, far short of its buffer's
// end (its first name holds a character no UTF-8 can hold): every byte of the buffer is as the caller
// gave it, the bytes after its terminator included, though only what the value can take was saved.
TEST_F(EmailInPlaceAllocTest, ValueLargerThanAnyBeforeGrowsTheAreaOnce) {
  Definition def;
  def.Field(U"EMAIL", VARCHAR_SZ).Field(U"FIRST").Field(U"LAST");
  def.Int(kOprName1Index, 1).Int(kOprName2Index, 2).Int(kOprSeparator, kSepDot);
  Instance inst(def, 0);
  ASSERT_EQ(inst.init(), 0);
  std::vector<std::vector<Value>> values;
  for (size_t i = 0; i < kRows; ++i) values.push_back({U"someone@" + Domain(i), U"Ann", U"Lee" + Number(i % 10)});
  constexpr size_t kLong = 1000;
  values[kLong][1] = U"Ann" + std::u32string(200, U'n') + static_cast<char32_t>(0x80000000) + U"e";
  RowSet rows({{VARCHAR_SZ, 65536}, {WVARCHAR_SZ, 1024}}, values, false);
  MK_FIELD_DATA_DEF &f = rows.field(kLong, 0);
  auto *bytes = static_cast<uint8_t *>(f.pSrcBuf);
  const std::string address = "someone@" + Utf8(Domain(kLong));
  std::fill(bytes, bytes + 65536, uint8_t{0xA5});
  std::copy(address.begin(), address.end(), bytes);
  bytes[address.size()] = 0;
  const std::vector<uint8_t> before(bytes, bytes + 65536);

  const int grown = CountedServe(inst, rows, -2);
  (void)inst.errors();  // the captured 22, read off the list
  const int again = CountedServe(inst, rows, -2);
  EXPECT_GT(grown, again);
  EXPECT_LT(again, 10) << "capturing the row's error is all a call then allocates";
  EXPECT_EQ(f.iRetCode, 22);
  EXPECT_EQ(rows.row(kLong).bHasError, 1);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 65536), before);
  EXPECT_EQ(rows.source(kLong + 1, 0), U"Ann.Lee" + Number((kLong + 1) % 10) + U"@" + Domain(kLong + 1));
}

class EmailInPlaceAllocSweep : public EmailInPlaceAllocTest, public ::testing::WithParamInterface<Failing> {};

// Each allocation of a call failing in turn: a growth of the area that fails is a row error 106, captured
// with row 0 and the provider's name, and leaves that row's source as it was; every other row is masked
// as without the failure, and nothing of the instance outlives it. With every allocation from then on
// failing, each later row that needs a larger area fails the same way, and the error's record may find
// no memory of its own.
TEST_P(EmailInPlaceAllocSweep, FailedGrowthIsARowErrorThatKeepsTheSource) {
  constexpr size_t kCount = 40;
  constexpr size_t kLong = 20;
  auto addresses = [] {
    std::vector<std::vector<Value>> rows = Addresses(kCount);
    rows[kLong][0] = U"someone.with.a.long.name@" + std::u32string(200, U'd') + U".example";  // a larger span
    return rows;
  };
  const Column column{VARCHAR_SZ, 65536};
  std::vector<std::u32string> expected;
  {
    Definition def = Make(VARCHAR_SZ);
    Instance inst(def, 0);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows({column}, addresses(), false);
    ASSERT_EQ(inst.serve(rows), 0);
    for (size_t i = 0; i < kCount; ++i) expected.push_back(rows.source(i, 0));
  }
  int allocations = 0;
  {
    Definition def = Make(VARCHAR_SZ);
    Instance inst(def, 0);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows({column}, addresses(), false);
    allocations = WithFailingAllocation(0, [&] { inst.serve(rows); });
  }
  ASSERT_GT(allocations, 0);
  int refused = 0;
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    Definition def = Make(VARCHAR_SZ);
    Instance inst(def, 0);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows({column}, addresses(), false);
    RowSet original({column}, addresses(), false);
    int rc = -1;
    WithFailingAllocation(n, [&] { rc = inst.serve(rows); }, GetParam());
    std::vector<size_t> failed;
    for (size_t i = 0; i < kCount; ++i) {
      if (rows.field(i, 0).iRetCode == 0) {
        EXPECT_EQ(rows.source(i, 0), expected[i]) << "row " << i;
        continue;
      }
      failed.push_back(i);
      EXPECT_EQ(rows.field(i, 0).iRetCode, ZEMA_MSG_BUFFER_ALLOC) << "row " << i;
      EXPECT_EQ(rows.row(i).bHasError, 1);
      EXPECT_EQ(rows.sourceBytes(i, 0), original.sourceBytes(i, 0)) << "row " << i;
    }
    const bool one = GetParam() == Failing::kOne;
    if (one) {
      EXPECT_LE(failed.size(), 1u);
    }
    if (failed.empty()) continue;
    ++refused;
    EXPECT_EQ(rc, -2);
    const std::vector<Captured> errors = inst.errors();
    if (one) {
      EXPECT_EQ(errors, (std::vector<Captured>{{ZEMA_MSG_BUFFER_ALLOC, 0, {U"EML"}}}));
    }
    EXPECT_LE(errors.size(), failed.size());
    for (const Captured &error : errors) EXPECT_EQ(error, (Captured{ZEMA_MSG_BUFFER_ALLOC, 0, {U"EML"}}));
  }
  // The first row's and the long row's growth each failed once.
  EXPECT_GE(refused, 2);
}

INSTANTIATE_TEST_SUITE_P(Failing, EmailInPlaceAllocSweep, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<Failing>>);

}  // namespace
