/*
 * Tests the common helpers: a bounded random value, buffer allocation that zeroes the whole buffer
 * or, with the flag, keeps the old bytes, digit counts added to a running total, and provider-id
 * lookup by short name. The BufferFixture keeps the pointer and size that each allocator call
 * updates through its out-parameters. TearDown frees only what is left at the end of a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "zema/common.h"
#include "zema/msgids.h"

namespace {

TEST(RandomValue, StaysWithinTheBound) {
  // A bound of 1 leaves only 0. Zero, negative and minimum bounds are also expected to give 0, not
  // a failure or a negative value.
  EXPECT_EQ(ZEMARandomValue(1, 1), 0);
  for (int32_t bound : {0, -1, std::numeric_limits<int32_t>::min()}) EXPECT_EQ(ZEMARandomValue(bound, 0), 0) << bound;
  // A thousand draws must stay in the range 0 to 9. ASSERT stops at the first value out of range.
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = ZEMARandomValue(10, 0);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
  }
}

// The buffer starts as nullptr, so TearDown's free is harmless in tests where every allocation is
// rejected.
struct BufferFixture : ::testing::Test {
  void *buffer = nullptr;
  int32_t size = 0;
  void TearDown() override { std::free(buffer); }
  const unsigned char *Bytes() const { return static_cast<const unsigned char *>(buffer); }
  // Writes `size` bytes, so it must only run after an allocation has succeeded and set size.
  void Fill(unsigned char value) { std::memset(buffer, value, static_cast<size_t>(size)); }
};

TEST_F(BufferFixture, SizeMustBePositive) {
  // Zero and negative sizes are rejected with ZEMA_MSG_BUFFER_LENGTH and the buffer stays null. A
  // null buffer pointer gives -1 instead.
  EXPECT_EQ(ZEMAAllocateBuffer(&buffer, &size, 0), ZEMA_MSG_BUFFER_LENGTH);
  EXPECT_EQ(ZEMAAllocateBuffer1(&buffer, &size, -4, 1), ZEMA_MSG_BUFFER_LENGTH);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(ZEMAAllocateBuffer(nullptr, &size, 8), -1);
}

TEST_F(BufferFixture, WholeBufferZeroed) {
  ASSERT_EQ(ZEMAAllocateBuffer(&buffer, &size, 10), 0);
  EXPECT_EQ(size, 10);
  // Without the flag, growing from 10 to 20 bytes must zero all 20 bytes, so none of this 0xAB
  // survives.
  Fill(0xAB);
  ASSERT_EQ(ZEMAAllocateBuffer(&buffer, &size, 20), 0);
  EXPECT_EQ(size, 20);
  EXPECT_EQ(std::vector<unsigned char>(Bytes(), Bytes() + 20), std::vector<unsigned char>(20, 0));
}

TEST_F(BufferFixture, GrowingKeepsTheOldBytesWithTheFlag) {
  ASSERT_EQ(ZEMAAllocateBuffer1(&buffer, &size, 10, 1), 0);
  EXPECT_EQ(std::vector<unsigned char>(Bytes(), Bytes() + 10), std::vector<unsigned char>(10, 0));
  Fill(0xAB);
  ASSERT_EQ(ZEMAAllocateBuffer1(&buffer, &size, 20, 1), 0);
  EXPECT_EQ(size, 20);
  // Expected after growing with the flag: bytes 0 to 9 keep 0xAB and bytes 10 to 19 are zero.
  std::vector<unsigned char> expected(10, 0xAB);
  expected.resize(20, 0);
  EXPECT_EQ(std::vector<unsigned char>(Bytes(), Bytes() + 20), expected);
}

TEST_F(BufferFixture, ShrinkingWithTheFlagZeroesNothing) {
  ASSERT_EQ(ZEMAAllocateBuffer1(&buffer, &size, 20, 0), 0);
  Fill(0xAB);
  // Shrinking from 20 to 8 bytes with the flag leaves all 8 remaining bytes at 0xAB.
  ASSERT_EQ(ZEMAAllocateBuffer1(&buffer, &size, 8, 1), 0);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(std::vector<unsigned char>(Bytes(), Bytes() + 8), std::vector<unsigned char>(8, 0xAB));
}

// The digit count is added to *count, not stored. For example, {9, 1, 2} gives 1 + 1 = 2. The sign
// is ignored, and the int64 minimum, whose magnitude does not fit in int64, still counts 19
// digits.
TEST(DigitCount, AddsTheDigitsOfTheMagnitude) {
  struct Case {
    int64_t value;
    int32_t start, result;
  } cases[] = {
      {-12345, 0, 5}, {0, 4, 4}, {9, 1, 2}, {10, 0, 2},
      {std::numeric_limits<int64_t>::min(), 0, 19}, {std::numeric_limits<int64_t>::max(), 0, 19},
  };
  for (const Case &c : cases) {
    int32_t count = c.start;
    EXPECT_EQ(ZEMAGetLongLongDigitCount(c.value, &count), 0);
    EXPECT_EQ(count, c.result) << c.value;
  }
  int32_t count = 0;
  EXPECT_EQ(ZEMAGetIntDigitCount(std::numeric_limits<int32_t>::min(), &count), 0);
  EXPECT_EQ(count, 10);
  // count still holds 10 from INT32_MIN, so the one digit of -7 makes 11.
  EXPECT_EQ(ZEMAGetIntDigitCount(-7, &count), 0);
  EXPECT_EQ(count, 11);
}

// Case is ignored, but whole names must match. "EMLX", "EM", the empty name and an unknown name
// all give 11, while "eml" gives 3. "CoL" and "AFF" share 4.
TEST(ProviderId, ByShortNameWithoutRegardToCase) {
  struct Case {
    const char *name;
    int kind;
  } cases[] = {
      {"eml", 3},    {"CoL", 4}, {"AFF", 4},   {"ccn", 1},   {"NID", 2},  {"Age", 6},  {"hash", 5},
      {"LKP", 7},    {"dswap", 8}, {"DDSWAP", 9}, {"CDSwap", 10}, {"EMLX", 11}, {"EM", 11}, {"", 11},
      {"mylib", 11},
  };
  for (const Case &c : cases) EXPECT_EQ(GetProviderID(c.name), c.kind) << c.name;
}

}  // namespace
