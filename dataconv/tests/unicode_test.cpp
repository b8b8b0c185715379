// The Unicode transforms: one table of cases over the six routines, and the two single-character
// functions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "text_forms.h"
#include "zema/cnv_text.h"

namespace {

using zema_test::Bytes;
using zema_test::Dest;

enum class Routine { k8To16, k8To32, k16To8, k32To8, k16To32, k32To16 };

// Bytes per source unit, which Pack uses to lay out the case's units; the default arm covers the
// two routines that read 4-byte units.
int SourceUnitBytes(Routine r) {
  switch (r) {
    case Routine::k8To16:
    case Routine::k8To32: return 1;
    case Routine::k16To8:
    case Routine::k16To32: return 2;
    default: return 4;
  }
}

// Bytes per destination unit. The buffer is capacity times this, so capacity 4 for k8To16 gives 8
// bytes, and the expected units are packed at this width.
int DestUnitBytes(Routine r) {
  switch (r) {
    case Routine::k16To8:
    case Routine::k32To8: return 1;
    case Routine::k8To16:
    case Routine::k32To16: return 2;
    default: return 4;
  }
}

// A capacity marker only: such a case passes a null destination with capacity 0, never -1.
constexpr int32_t kNoDest = -1;

struct TransformCase {
  const char *name;
  Routine routine;
  std::vector<uint32_t> source;  // units of the source form
  int32_t capacity;              // destination units, or kNoDest for a null destination
  // The table uses 0, 1609 where room ran out or a sequence was cut off, and 22 in the rows named
  // for out-of-range values and unpaired surrogates.
  int status;
  std::vector<uint32_t> written; // every destination unit written, terminator included
  // The 8-bit decoders, Convert16To8 and Convert32To8 keep counting past an overflow, while
  // Convert16To32 and Convert32To16 stop at the last unit stored.
  int32_t outCount;
};

// Keeps each unit's low unitBytes bytes, so 0xD83D at width 2 becomes 3D D8, the layout of a
// uint16_t on a little-endian host.
Bytes Pack(const std::vector<uint32_t> &units, int unitBytes) {
  Bytes out;
  for (uint32_t u : units) {
    unsigned char raw[4];
    std::memcpy(raw, &u, 4);  // little-endian: the low bytes come first
    out.insert(out.end(), raw, raw + unitBytes);
  }
  return out;
}

// The two wide-to-wide routines take the source first and the destination after; the other four
// take the destination first.
int RunRoutine(Routine r, const Bytes &src, int32_t count, void *dest, int32_t capacity, int32_t *out) {
  switch (r) {
    case Routine::k8To16:
      return Convert8To16(static_cast<uint16_t *>(dest), capacity, reinterpret_cast<const char *>(src.data()), count, out);
    case Routine::k8To32:
      return Convert8To32(static_cast<ZEMA_WCHAR *>(dest), capacity, reinterpret_cast<const char *>(src.data()), count, out);
    case Routine::k16To8:
      return Convert16To8(static_cast<char *>(dest), capacity, reinterpret_cast<const uint16_t *>(src.data()), count, out);
    case Routine::k32To8:
      return Convert32To8(static_cast<char *>(dest), capacity, reinterpret_cast<const ZEMA_WCHAR *>(src.data()), count, out);
    case Routine::k16To32:
      return Convert16To32(reinterpret_cast<const uint16_t *>(src.data()), count, static_cast<ZEMA_WCHAR *>(dest), capacity, out);
    case Routine::k32To16:
      return Convert32To16(reinterpret_cast<const ZEMA_WCHAR *>(src.data()), count, static_cast<uint16_t *>(dest), capacity, out);
  }
  return -99;
}

// C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. 0x1F600 - 0x10000 = 0xF600, whose high ten bits 0x3D and
// low ten bits 0x200 give D83D DE00. A lone byte from 0x80 up reads as its Latin-1 value. A
// malformed sequence, an overlong zero or a zero byte ends the text with 0, and only a sequence
// cut off by the count gives 1609. Without a destination Convert32To8 counts nothing, while the
// decoder rows count every unit.
const TransformCase kTransformCases[] = {
    {"Utf8TwoByteForm", Routine::k8To32, {0xC3, 0xA9}, 4, 0, {0xE9}, 1},
    {"ReplacementCharBecomesQuestionMark", Routine::k8To32, {0xEF, 0xBF, 0xBD}, 4, 0, {0x3F}, 1},
    {"StrayContinuationIsLatin1", Routine::k8To32, {0x80}, 4, 0, {0x80}, 1},
    {"ByteFFIsLatin1", Routine::k8To32, {0xFF}, 4, 0, {0xFF}, 1},
    {"MalformedSequenceEndsText", Routine::k8To32, {0x41, 0xC3, 0x41}, 4, 0, {0x41}, 1},
    {"CutOffSequenceIsTruncation", Routine::k8To32, {0x41, 0xC3}, 4, 1609, {0x41}, 1},
    {"AboveUnicodeRangeToUtf16", Routine::k8To16, {0xF4, 0x90, 0x80, 0x80}, 4, 22, {}, 0},
    {"AboveUnicodeRangeToUtf32", Routine::k8To32, {0xF4, 0x90, 0x80, 0x80}, 4, 0, {0x110000}, 1},
    {"SixByteForm", Routine::k8To32, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 4, 0, {0x4000000}, 1},
    {"OverlongZeroEndsText", Routine::k8To32, {0x41, 0xC0, 0x80, 0x42}, 4, 0, {0x41}, 1},
    {"ZeroByteEndsText", Routine::k8To32, {0x41, 0x00, 0x42}, 4, 0, {0x41}, 1},
    {"Utf8ToUtf16Pair", Routine::k8To16, {0xF0, 0x9F, 0x98, 0x80}, 4, 0, {0xD83D, 0xDE00}, 2},
    {"Utf8ToUtf32Overflow", Routine::k8To32, {'a', 'b', 'c'}, 2, 1609, {'a', 'b'}, 3},
    {"Utf8NullDestinationCounts", Routine::k8To16, {'x', 0xF0, 0x9F, 0x98, 0x80}, kNoDest, 0, {}, 3},
    // After a character that does not fit nothing more is stored, though a later one would fit.
    {"Utf8ToUtf16OverflowLeavesNoGap", Routine::k8To16, {'x', 0xF0, 0x9F, 0x98, 0x80, 'a'}, 2, 1609, {'x'}, 4},
    {"EncodeFFFF", Routine::k32To8, {0xFFFF}, 8, 0, {0xEF, 0xBF, 0xBF}, 3},
    {"Encode10000", Routine::k32To8, {0x10000}, 8, 0, {0xF0, 0x90, 0x80, 0x80}, 4},
    {"EncodeSixByteForm", Routine::k32To8, {0x4000000}, 8, 0, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6},
    {"EncodeSkipsValueTooLarge", Routine::k32To8, {0x41, 0x80000000, 0x42}, 8, 22, {0x41, 0x42}, 2},
    {"EncodeStatusIsTheLastSet", Routine::k32To8, {0x80000000, 0x41, 0x42}, 1, 1609, {0x41}, 2},
    {"EncodeNullDestinationCountsNothing", Routine::k32To8, {0x41, 0xE9}, kNoDest, 0, {}, 0},
    {"Utf16ToUtf8OverflowCountsWholeText", Routine::k16To8, {0x41, 0xE9, 0x42}, 2, 1609, {0x41}, 4},
    {"Utf16ToUtf8Pair", Routine::k16To8, {0xD83D, 0xDE00}, 8, 0, {0xF0, 0x9F, 0x98, 0x80}, 4},
    {"Utf16ToUtf8LoneLow", Routine::k16To8, {0x41, 0xDE00, 0x42}, 8, 22, {0x41}, 1},
    {"Utf32ToUtf16Pair", Routine::k32To16, {0x1F600}, 4, 0, {0xD83D, 0xDE00, 0}, 2},
    {"Utf32ToUtf16PairCountedWithoutDestination", Routine::k32To16, {0x1F600}, kNoDest, 0, {}, 2},
    {"Utf32ToUtf16PairWithoutRoom", Routine::k32To16, {0x41, 0x1F600}, 2, 1609, {0x41, 0}, 1},
    {"Utf32ToUtf16Surrogate", Routine::k32To16, {0x41, 0xD800}, 4, 22, {0x41, 0}, 1},
    {"Utf32ToUtf16AboveRange", Routine::k32To16, {0x110000}, 4, 22, {0}, 0},
    {"Utf32ToUtf16ExactFitHasNoTerminator", Routine::k32To16, {0x41, 0x42}, 2, 0, {0x41, 0x42}, 2},
    {"Utf16ToUtf32HighThenLetter", Routine::k16To32, {0xD83D, 0x0041}, 4, 22, {0}, 0},
    {"Utf16ToUtf32LoneLow", Routine::k16To32, {0xDE00}, 4, 22, {0}, 0},
    {"Utf16ToUtf32HighAtEnd", Routine::k16To32, {0x41, 0xD83D}, 4, 22, {0x41, 0}, 1},
    {"Utf16ToUtf32Pair", Routine::k16To32, {0xD83D, 0xDE00, 0x41}, 4, 0, {0x1F600, 0x41, 0}, 2},
    {"Utf16ToUtf32StopsWithoutRoom", Routine::k16To32, {0x41, 0x42, 0x43}, 2, 1609, {0x41, 0x42}, 2},
    {"Utf16ToUtf32CountsWithoutDestination", Routine::k16To32, {0x41, 0x42, 0x43}, kNoDest, 0, {}, 3},
    {"EmptySource8To16", Routine::k8To16, {}, 4, 0, {}, 0},
    {"EmptySource32To8", Routine::k32To8, {}, 4, 0, {}, 0},
    {"EmptySource16To32", Routine::k16To32, {}, 4, 0, {0}, 0},
};

class TransformTest : public ::testing::TestWithParam<TransformCase> {};

void PrintTo(const TransformCase &c, std::ostream *os) { *os << c.name; }

// out starts at -7 so that a routine that never writes it fails the count check; the count passed
// is in source units, not bytes.
TEST_P(TransformTest, WritesCleanPrefixAndCounts) {
  const TransformCase &c = GetParam();
  const Bytes src = Pack(c.source, SourceUnitBytes(c.routine));
  const int destUnit = DestUnitBytes(c.routine);
  Dest dest(c.capacity == kNoDest ? 0 : c.capacity * destUnit);
  int32_t out = -7;
  const int status = RunRoutine(c.routine, src, static_cast<int32_t>(c.source.size()),
                         c.capacity == kNoDest ? nullptr : dest.data(), c.capacity == kNoDest ? 0 : c.capacity, &out);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(out, c.outCount);
  EXPECT_TRUE(dest.Holds(Pack(c.written, destUnit)));
}

// Each row runs as its own test named after it, so names must stay letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TransformTest, ::testing::ValuesIn(kTransformCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Refused calls return -1 before writing out, which keeps its -7; a null out pointer still
// converts and returns 0.
TEST(TransformArguments, RefuseNegativeCountsAndMissingSources) {
  int32_t out = -7;
  ZEMA_WCHAR wide[4];
  EXPECT_EQ(Convert8To32(wide, 4, nullptr, 3, &out), -1);
  EXPECT_EQ(Convert8To32(wide, 4, "abc", -1, &out), -1);
  EXPECT_EQ(Convert8To32(wide, -1, "abc", 3, &out), -1);
  EXPECT_EQ(out, -7);
  EXPECT_EQ(Convert8To32(wide, 4, "abc", 3, nullptr), 0);  // the out count is optional
}

// C3 A9 decodes to 0xE9, so 2 bytes are consumed and the cursor stops on the 'z'.
TEST(ConvertFrom8, DecodesOneSequenceAndAdvances) {
  const char text[] = "\xC3\xA9z";
  const char *cursor = text;
  ZEMA_WCHAR cp = 0;
  int status = 0;
  int32_t consumed = 0;
  EXPECT_EQ(ConvertFrom8(&cp, &cursor, 3, &status, &consumed), 1);
  EXPECT_EQ(cp, 0xE9u);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(cursor, text + 2);
  EXPECT_EQ(status, 0);
}

TEST(ConvertFrom8, ReportsEndMalformedAndCutOff) {
  // The malformed row splits its literal so that the hex escape ends at C3 rather than swallowing
  // the A.
  struct {
    const char *bytes;
    int32_t left;
    int result;
    ZEMA_WCHAR codePoint;
    int32_t consumed;
    int32_t advance;
    int status;
  } const cases[] = {
      {"\0", 1, 1, 0, 0, 0, 0},          // end of text
      {"\xC3" "A", 2, 1, 0xC3, -1, 1, 0}, // malformed: the lead byte, cursor just after it
      {"\xE2\x82", 2, 0, 0x7777, 3, 0, 1609},  // cut off: code point untouched
  };
  // At a zero byte the result is 1, code point 0 and the cursor unmoved. A lead byte followed by a
  // non-continuation gives 1, the lead byte's own value and consumed -1. With too few bytes left
  // the result is 0 with 1609, the code point and cursor untouched, and consumed 3 as E2
  // announces.
  for (const auto &c : cases) {
    const char *cursor = c.bytes;
    ZEMA_WCHAR cp = 0x7777;
    int status = 0;
    int32_t consumed = 99;
    EXPECT_EQ(ConvertFrom8(&cp, &cursor, c.left, &status, &consumed), c.result) << c.left;
    EXPECT_EQ(cp, c.codePoint);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(cursor, c.bytes + c.advance);
    EXPECT_EQ(status, c.status);
  }
}

// count runs across calls. The euro sign fills 3 of 4 bytes. 0xE9 needs 2 bytes with 1 left, so it
// returns 0 with 1609 and adds 2 to reach 5, but writes nothing and leaves the cursor. 0x80000000
// sets 22 and adds nothing.
TEST(ConvertTo8, CountsWhatDoesNotFitAndWritesNothing) {
  char buffer[4] = {'.', '.', '.', '.'};
  char *cursor = buffer;
  int status = 0;
  int32_t count = 0;
  EXPECT_EQ(ConvertTo8(&cursor, 4, 0x20AC, &status, &count), 1);  // euro sign: 3 bytes
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ConvertTo8(&cursor, 1, 0xE9, &status, &count), 0);
  EXPECT_EQ(status, 1609);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(cursor, buffer + 3);
  EXPECT_EQ(buffer[3], '.');
  EXPECT_EQ(ConvertTo8(&cursor, 1, 0x80000000u, &status, &count), 0);
  EXPECT_EQ(status, 22);
  EXPECT_EQ(count, 5);

  char *none = nullptr;  // a null cursor writes and counts nothing
  EXPECT_EQ(ConvertTo8(&none, 0, 0x41, &status, &count), 1);
  EXPECT_EQ(count, 5);
}

}  // namespace
