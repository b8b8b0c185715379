// Reading captured errors back: counts, moving records out, and the round trip into formatted text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "error_test_support.h"
#include "zema/errors.h"

namespace {

using zema::test::FormatRecord;
using zema::test::Text;

// Each test gets its own anchor block from calloc, so every field starts at zero, which the tests
// read as an empty list; the destructor hands the block to TermErrors whatever the test left on
// it.
class ErrorList : public testing::Test {
 protected:
  ErrorList() : anchor(static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)))) {}
  ~ErrorList() override { TermErrors(anchor); }

  // A buffer of exactly the size GetErrorCount reports, as callers allocate it.
  std::unique_ptr<unsigned char[]> ReportedBuffer() {
    // The count is thrown away: only the largest record size decides the buffer, as a caller
    // sizing one buffer for every record would. EXPECT rather than ASSERT because gtest's ASSERT
    // cannot be used in a function that returns a value.
    int16_t count = 0;
    int32_t largest = 0;
    EXPECT_EQ(0, GetErrorCount(anchor, &count, &largest));
    return std::make_unique<unsigned char[]>(static_cast<std::size_t>(largest));
  }

  ErrorAnchorBlock *anchor;
};

TEST_F(ErrorList, CountAndLargestSizeSurviveReading) {
  // Three records are captured; the token follows the second capture, so it belongs to that record
  // (the one declared with 3 slots).
  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 0, 96, 0));
  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 1, 5393, 3));
  ASSERT_EQ(0, TokenCaptureEAB(anchor, "abc", VARCHAR_SZ, ZEMA_TOKID_COLINDEX, 0));
  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 2, 30, 1));
  int16_t count = 0;
  int32_t largest = 0;
  ASSERT_EQ(0, GetErrorCount(anchor, &count, &largest));
  EXPECT_EQ(3, count);
  EXPECT_EQ(120, largest);

  auto buffer = ReportedBuffer();
  // The same buffer is reused for all three reads; each successful GetError takes the first record
  // off the list.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, GetError(anchor, reinterpret_cast<ErrorRecord *>(buffer.get())));
  ASSERT_EQ(0, GetErrorCount(anchor, &count, &largest));
  EXPECT_EQ(0, count);
  // Taking records off does not lower the largest size: it stays at 120 after the list is empty.
  EXPECT_EQ(120, largest);
  EXPECT_EQ(nullptr, anchor->pFirst);
  EXPECT_EQ(nullptr, anchor->pLast);
}

TEST_F(ErrorList, CountBeyondSixteenBitsIsReportedAsItsLargestValue) {
  // 40000 does not fit an int16_t, so GetErrorCount must clamp to 32767 instead of wrapping to a
  // negative count.
  anchor->iCount = 40000;
  int16_t count = 0;
  int32_t largest = 0;
  ASSERT_EQ(0, GetErrorCount(anchor, &count, &largest));
  EXPECT_EQ(32767, count);
  // Puts the count back to match the still empty list before the destructor passes the anchor to
  // TermErrors.
  anchor->iCount = 0;
}

TEST_F(ErrorList, RecordIsCopiedWithItsTextsBehindTheSlots) {
  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 4, 5393, 2));
  ASSERT_EQ(0, TokenCaptureEAB(anchor, "ab", VARCHAR_SZ, ZEMA_TOKID_COLINDEX, 0));
  ASSERT_EQ(0, TokenCaptureEAB(anchor, "c", VARCHAR_SZ, ZEMA_TOKID_ROWDEFINE_COUNT, 0));
  auto buffer = ReportedBuffer();
  auto *copy = reinterpret_cast<ErrorRecord *>(buffer.get());
  ASSERT_EQ(0, GetError(anchor, copy));

  // The copy is cut loose from the list: its next pointer is null even though it came from a
  // linked record.
  EXPECT_EQ(nullptr, copy->pNext);
  EXPECT_EQ(0, std::memcmp(copy->hdr.cEyeCatcher, "ECBD", 4));
  EXPECT_EQ(5393, copy->iMsgId);
  EXPECT_EQ(4, copy->iRowNum);
  const ErrorTokenSlot *slots = copy->tokens;
  // 64 bytes of record, then "ab" and its terminator (12 bytes), then "c" and its terminator.
  EXPECT_EQ(reinterpret_cast<ZEMA_WCHAR *>(buffer.get() + 64), slots[0].pwszText);
  EXPECT_EQ(reinterpret_cast<ZEMA_WCHAR *>(buffer.get() + 76), slots[1].pwszText);
  EXPECT_EQ("ab", Text(slots[0].pwszText));
  EXPECT_EQ("c", Text(slots[1].pwszText));
  // Reading the only record leaves the list count at zero.
  EXPECT_EQ(0, anchor->iCount);
}

TEST_F(ErrorList, EmptyListAndMissingArgumentsGiveMinusOne) {
  // The 64-byte buffer is never filled; the empty list alone makes the first call fail.
  auto buffer = std::make_unique<unsigned char[]>(64);
  auto *copy = reinterpret_cast<ErrorRecord *>(buffer.get());
  EXPECT_EQ(-1, GetError(anchor, copy));
  EXPECT_EQ(-1, GetError(nullptr, copy));
  int16_t count;
  int32_t largest;
  EXPECT_EQ(-1, GetErrorCount(nullptr, &count, &largest));
  EXPECT_EQ(-1, GetErrorCount(anchor, nullptr, &largest));

  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 0, 96, 0));
  // A null destination fails even when a record is waiting, and the record stays on the list.
  EXPECT_EQ(-1, GetError(anchor, nullptr));
  EXPECT_EQ(1, anchor->iCount);  // nothing was taken off
}

TEST_F(ErrorList, RoundTripIntoExactlyTheReportedSize) {
  // Captured as a provider does, read back into a buffer of exactly the reported size (the sanitizer
  // build stops on any write past it), then formatted from the copy.
  int32_t colIndex = 7;
  int16_t fieldCount = 0;
  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 2, 5393, 2));
  // Tokens are captured from binary values (an INTEGER 7 and a SMALLINT 0) and must come back as
  // the texts "7" and "0" in the formatted line.
  ASSERT_EQ(0, TokenCaptureEAB(anchor, &colIndex, INTEGER, ZEMA_TOKID_COLINDEX, 0));
  ASSERT_EQ(0, TokenCaptureEAB(anchor, &fieldCount, SMALLINT, ZEMA_TOKID_ROWDEFINE_COUNT, 0));
  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 0, 5378, 2));
  ASSERT_EQ(0, TokenCaptureEAB(anchor, "ZEMA_EML_FLAG_LOWER", VARCHAR_SZ, ZEMA_TOKID_FLAG, 0));
  ASSERT_EQ(0, TokenCaptureEAB(anchor, "ZEMA_EML_FLAG_UPPER", VARCHAR_SZ, ZEMA_TOKID_FLAG, 0));

  const char *expected[] = {
      "KYVMK0123E: Source field index=7 exceeds the data field count 0",
      "KYVMK0112E: Incompatible flags ZEMA_EML_FLAG_LOWER and ZEMA_EML_FLAG_UPPER specified together."};
  // Records come back in capture order: the 5393 record first, then the 5378 one.
  for (const char *line : expected) {
    auto buffer = ReportedBuffer();
    auto *copy = reinterpret_cast<ErrorRecord *>(buffer.get());
    ASSERT_EQ(0, GetError(anchor, copy));
    EXPECT_EQ(line, FormatRecord(*copy).text);
  }
}

TEST_F(ErrorList, ManyTokensAreCopiedWithoutSixteenBitOverflow) {
  // 3000 slots take 48032 bytes: past what 16-bit arithmetic can describe.
  constexpr int16_t kTokens = 3000;
  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 0, 5393, kTokens));
  for (int i = 0; i < kTokens; ++i) {
    ASSERT_EQ(0, TokenCaptureEAB(anchor, "x", VARCHAR_SZ, ZEMA_TOKID_COLINDEX, 0));
  }
  auto buffer = ReportedBuffer();
  auto *copy = reinterpret_cast<ErrorRecord *>(buffer.get());
  ASSERT_EQ(0, GetError(anchor, copy));
  const ErrorTokenSlot *slots = copy->tokens;
  EXPECT_EQ("x", Text(slots[kTokens - 1].pwszText));
  // Worked numbers: 32 bytes of head plus 16 per slot is 32 + 48000 = 48032; each earlier "x" with
  // its terminator takes 8 bytes, so the last text starts at 48032 + 8 * 2999 = 72024.
  EXPECT_EQ(reinterpret_cast<ZEMA_WCHAR *>(buffer.get() + 32 + 16 * kTokens + 8 * (kTokens - 1)),
            slots[kTokens - 1].pwszText);
}

TEST_F(ErrorList, RecordLargerThanTheReportedSizeStaysOnTheList) {
  ASSERT_EQ(0, ErrorCaptureEAB(anchor, 0, 5393, 1));
  ASSERT_EQ(0, TokenCaptureEAB(anchor, "abc", VARCHAR_SZ, ZEMA_TOKID_COLINDEX, 0));
  // The record needs 32 + 16 bytes for its head and one slot plus 16 for "abc" and its terminator,
  // 64 in all, more than the 48 claimed here.
  anchor->uiLargest = 48;  // a list whose bookkeeping no longer covers its records
  auto buffer = std::make_unique<unsigned char[]>(48);
  // GetError refuses a record larger than the recorded largest size rather than copying past a
  // buffer of that size, and the record stays queued.
  EXPECT_EQ(-1, GetError(anchor, reinterpret_cast<ErrorRecord *>(buffer.get())));
  EXPECT_EQ(1, anchor->iCount);
}

}  // namespace
