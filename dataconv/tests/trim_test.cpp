// Blank trimming.
#include <gtest/gtest.h>

#include <string>

#include "text_forms.h"
#include "zema/cnv_text.h"

namespace {

using zema_test::Bytes;
using zema_test::Dest;
using zema_test::Narrow;
using zema_test::StartedLibrary;
using zema_test::Wide;

// One expectation shared by TrimSpacesW and TrimSpacesA: the text, the two flags passed through
// unchanged, and the text that should remain.
struct TrimCase {
  const char *text;
  uint8_t leading;
  uint8_t trailing;
  const char *kept;
};

// An all-blank text empties even with only the trailing flag set, since trailing trimming alone
// reaches the start.
const TrimCase kTrimCases[] = {
    {"  ab  ", 1, 1, "ab"},
    {"  ab  ", 1, 0, "ab  "},
    {"  ab  ", 0, 1, "  ab"},
    {"  ab  ", 0, 0, "  ab  "},
    {"  ab  ", 2, 2, "  ab  "},  // flags act only when exactly 1
    {"    ", 1, 1, ""},
    {"    ", 0, 1, ""},
    {"", 1, 1, ""},
};

TEST(TrimSpaces, WideAndNarrowTrimAlike) {
  for (const TrimCase &c : kTrimCases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const std::string text = c.text;
    // Widening a byte at a time is exact because every case text is ASCII.
    const std::u32string wideText(text.begin(), text.end());
    const std::string kept = c.kept;

    Bytes wide = Wide(wideText);
    int32_t wideLength = static_cast<int32_t>(wideText.size());
    EXPECT_EQ(TrimSpacesW(reinterpret_cast<ZEMA_WCHAR *>(wide.data()), &wideLength, c.leading, c.trailing), 0);
    EXPECT_EQ(wideLength, static_cast<int32_t>(kept.size()));
    // The kept characters plus one terminator are compared. For "ab", that is 3 units of 4 bytes,
    // so the trimmed text must sit at the start and be terminated right after it.
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + static_cast<long>(kept.size() + 1) * 4),
              Wide(std::u32string(kept.begin(), kept.end())));

    std::string narrow = text;
    int32_t narrowLength = static_cast<int32_t>(text.size());
    EXPECT_EQ(TrimSpacesA(narrow.data(), &narrowLength, c.leading, c.trailing), 0);
    EXPECT_EQ(narrowLength, static_cast<int32_t>(kept.size()));
    // c_str stops at the first zero, so this also checks that a terminator follows the kept text.
    EXPECT_EQ(std::string(narrow.c_str()), kept);
  }
}

// A length above 0 is the caller's whole buffer: nothing beyond it is read or written, and a
// terminator goes in only where the trimmed text left room.
struct BoundedCase {
  const char *name;
  int32_t codePage;
  char dbms;
  std::string buffer;  // exactly the caller's length, no terminator
  Bytes after;         // the buffer's bytes afterwards
  // The length expected back, which can differ from the bytes in `after`.
  int32_t length;
};

// Code page 0 takes the byte path; 1252 and 1208 take the code-page path. The all-blank cases
// differ: the byte path writes a terminator at the start, while the code-page path reports length
// 0 but leaves every byte.
const BoundedCase kBoundedCases[] = {
    {"BytesTrimmed", 0, 0, "  ab", Narrow("ab"), 2},
    {"BytesNothingToTrim", 0, 0, "abcd", Narrow("abcd", false), 4},
    {"BytesAllBlank", 0, 0, "   ", Narrow("", true), 0},
    {"CodePageTrimmed", 1252, 'S', " caf\xE9  ", Narrow("caf\xE9"), 4},
    {"CodePageNothingToTrim", 1252, 'S', "caf\xE9", Narrow("caf\xE9", false), 4},
    {"CodePageAllBlankLeavesText", 1252, 'S', "   ", Narrow("   ", false), 0},
    {"Utf8EngineTrimmed", 1208, 'C', " \xC3\xA9 ", Narrow("\xC3\xA9"), 2},
};

// The library is started because the code-page cases need it.
class BoundedTrim : public StartedLibrary, public ::testing::WithParamInterface<BoundedCase> {};

// gtest prints the case name instead of the buffer's bytes.
void PrintTo(const BoundedCase &c, std::ostream *os) { *os << c.name; }

TEST_P(BoundedTrim, StaysWithinTheCallersLength) {
  const BoundedCase &c = GetParam();
  const auto size = static_cast<int32_t>(c.buffer.size());
  Dest buffer(size);
  std::memcpy(buffer.data(), c.buffer.data(), c.buffer.size());
  int32_t length = size;
  EXPECT_EQ(TrimSpaces(buffer.as<char>(), &length, 1, 1, c.codePage, c.dbms), 0);
  EXPECT_EQ(length, c.length);
  const Bytes original(c.buffer.begin(), c.buffer.end());
  Bytes expected = c.after;  // then the rest of the buffer as it was
  // The expected bytes are the untouched original past `after`. For "  ab", `after` is 'a','b',0,
  // and byte 3 keeps its original 'b'.
  expected.insert(expected.end(), original.begin() + static_cast<long>(expected.size()), original.end());
  EXPECT_TRUE(buffer.Holds(expected));  // the guard behind the buffer is untouched
}

INSTANTIATE_TEST_SUITE_P(Table, BoundedTrim, ::testing::ValuesIn(kBoundedCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TrimSpaces, TerminatedTextWithoutLength) {
  char text[] = "  ab  ";
  int32_t length = 0;
  // A length of 0 means the text is NUL-terminated and its length is measured.
  EXPECT_EQ(TrimSpaces(text, &length, 1, 1, 0, 0), 0);
  EXPECT_EQ(length, 2);
  EXPECT_STREQ(text, "ab");
}

TEST_F(StartedLibrary, TrimSpacesReportsAConversionFailure) {
  char text[] = " ab ";
  int32_t length = 4;
  // Code page 4711 is expected to fail with 1610, and neither the length nor the text may change.
  EXPECT_EQ(TrimSpaces(text, &length, 1, 1, 4711, 'C'), 1610);
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(text, " ab ");
}

TEST(TrimAllSpacesTabsW, RemovesEveryBlankAndTab) {
  struct {
    std::u32string text;
    int32_t length;
    std::u32string kept;
  } const cases[] = {
      {U" a\tb c", 6, U"abc"},
      {U" a\tb c", 3, U"a"},                        // only the first `length` characters
      {std::u32string(U"a \0 b", 5), 5, U"a"},      // stops at a zero character
      {U"\t \t", 3, U""},
  };
  for (const auto &k : cases) {
    Bytes text = Wide(k.text);
    int32_t length = k.length;
    // The length counts characters, and the text is compacted in place to its first `length`
    // characters or up to a zero.
    EXPECT_EQ(TrimAllSpacesTabsW(reinterpret_cast<ZEMA_WCHAR *>(text.data()), &length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(k.kept.size()));
    EXPECT_EQ(Bytes(text.begin(), text.begin() + static_cast<long>(k.kept.size() + 1) * 4), Wide(k.kept));
  }
}

TEST(Trim, RefusesNullAndNegativeLengths) {
  ZEMA_WCHAR wide[2] = {' ', 0};
  int32_t negative = -1;
  // A negative length, or a null text, is refused with -1 before anything is read.
  EXPECT_EQ(TrimSpacesW(wide, &negative, 1, 1), -1);
  EXPECT_EQ(TrimSpacesW(nullptr, &negative, 1, 1), -1);
  EXPECT_EQ(TrimAllSpacesTabsW(wide, &negative), -1);
  EXPECT_EQ(TrimSpaces(nullptr, &negative, 1, 1, 0, 0), -1);
}

}  // namespace
