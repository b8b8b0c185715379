// Code pages through the ICU wrapper, the library's start and stop, and the small helpers of the
// code-page layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "text_forms.h"
#include "zema/cnv_text.h"
#include "zema/os_testing.h"

namespace {

using zema_test::Bytes;
using zema_test::Column;
using zema_test::Dest;
using zema_test::EnvCounts;
using zema_test::IcuCounts;
using zema_test::Narrow;
using zema_test::StartedLibrary;
using zema_test::Wide;

// ---- Start and stop ----

TEST(Lifecycle, TwoStartsAndTwoStopsStartIcuOnceAndStopItOnce) {
  // The ICU and environment totals keep growing across the tests of the process, so each test
  // takes a snapshot and checks differences; iStarts and iUses are compared as absolute values
  // because they count the starts still outstanding.
  const ZemaIcuCounts icu0 = IcuCounts();
  const ZemaEnvCounts env0 = EnvCounts();
  // The first start initialises the ICU wrapper and creates the environment once each; the second
  // start only raises the count, so both totals stay at snapshot plus one.
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  EXPECT_EQ(IcuCounts().iInits, icu0.iInits + 1);
  EXPECT_EQ(EnvCounts().iCreates, env0.iCreates + 1);
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  EXPECT_EQ(IcuCounts().iInits, icu0.iInits + 1);
  EXPECT_EQ(EnvCounts().iCreates, env0.iCreates + 1);

  // Only the stop that brings the outstanding count to zero terminates ICU and the environment;
  // after the first of two stops, iTerms is unchanged and iStarts is still 1.
  ASSERT_EQ(ZEMATermDataConversion(), 0);
  EXPECT_EQ(IcuCounts().iTerms, icu0.iTerms);
  EXPECT_EQ(IcuCounts().iStarts, 1);
  ASSERT_EQ(ZEMATermDataConversion(), 0);
  EXPECT_EQ(IcuCounts().iTerms, icu0.iTerms + 1);
  EXPECT_EQ(IcuCounts().iStarts, 0);
  EXPECT_EQ(EnvCounts().iTerms, env0.iTerms + 1);
  EXPECT_EQ(EnvCounts().iUses, 0);
}

// A stop with nothing started returns 0 and terminates nothing, even when called twice in a row.
TEST(Lifecycle, StopWithoutStartTouchesNothing) {
  const ZemaIcuCounts icu0 = IcuCounts();
  const ZemaEnvCounts env0 = EnvCounts();
  EXPECT_EQ(ZEMATermDataConversion(), 0);
  EXPECT_EQ(ZEMATermDataConversion(), 0);
  EXPECT_EQ(IcuCounts().iTerms, icu0.iTerms);
  EXPECT_EQ(EnvCounts().iTerms, env0.iTerms);
  // The count did not go below 0: one start is undone by one stop.
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  ASSERT_EQ(ZEMATermDataConversion(), 0);
  EXPECT_EQ(IcuCounts().iStarts, 0);
  EXPECT_EQ(EnvCounts().iUses, 0);
}

TEST(Lifecycle, FailedSecondStartLeavesTheFirstInPlace) {
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  // The injected failure of the next locked increment makes the second start return
  // ZEMA_OS_MUTEX_LOCK_FAILED, while the counts of the first start stay at 1.
  ZEMAOSTest_FailNextLockedIncrement();
  EXPECT_EQ(ZEMAInitDataConversion(), ZEMA_OS_MUTEX_LOCK_FAILED);
  EXPECT_EQ(IcuCounts().iStarts, 1);
  EXPECT_EQ(EnvCounts().iUses, 1);
  // A conversion still succeeds after the failed start, which shows that the environment from the
  // first start is still in use.
  const MK_FIELD_DEF_I latin1 = Column(819, 'C');
  Dest dest(16);
  int32_t chars = 0;
  EXPECT_EQ(ZEMA_MultiByteToWideChar(&latin1, "\xE9", 1, dest.as<ZEMA_WCHAR>(), 16, &chars), 0);
  // One stop is enough, because the failed start added nothing to the count.
  EXPECT_EQ(ZEMATermDataConversion(), 0);  // the one start outstanding
  EXPECT_EQ(IcuCounts().iStarts, 0);
  EXPECT_EQ(EnvCounts().iUses, 0);
}

TEST(Lifecycle, FailedFirstStartUndoesWhatItDid) {
  const ZemaIcuCounts icu0 = IcuCounts();
  // ICU initialisation fails on the next call, so the start returns ZEMA_ICU_FAILED and leaves no
  // environment use behind.
  ZEMAIcuTest_FailNextInit();
  EXPECT_EQ(ZEMAInitDataConversion(), ZEMA_ICU_FAILED);
  EXPECT_EQ(EnvCounts().iUses, 0);
  EXPECT_EQ(IcuCounts().iTerms, icu0.iTerms);  // the wrapper was not started, so not stopped

  // Here the environment creation is the step that fails.
  ZEMAEnvTest_FailNextCreate();
  EXPECT_EQ(ZEMAInitDataConversion(), ZEMA_ENV_ANCHOR_ALLOC_FAILED);

  // A lock failure on a first start leaves both ICU and the environment unstarted, as the next two
  // checks show.
  ZEMAOSTest_FailNextLockedIncrement();
  EXPECT_EQ(ZEMAInitDataConversion(), ZEMA_OS_MUTEX_LOCK_FAILED);
  EXPECT_EQ(IcuCounts().iStarts, 0);
  EXPECT_EQ(EnvCounts().iUses, 0);

  // Each failure left the library stopped, so it starts and stops cleanly.
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  EXPECT_EQ(ZEMATermDataConversion(), 0);
  // The extra stop finds the count already at zero and returns 0 without stopping anything again.
  EXPECT_EQ(ZEMATermDataConversion(), 0);
  EXPECT_EQ(IcuCounts().iStarts, 0);
}

TEST(Lifecycle, CodePagePathNeedsAStart) {
  const MK_FIELD_DEF_I latin1 = Column(819, 'C');
  ZEMA_WCHAR dest[4];
  int32_t chars = 0;
  // Without a start there is no environment, so the code-page path refuses with
  // ZEMA_ENV_NO_ANCHOR. The capacity is a byte count: sizeof dest is 16 for four wide characters.
  EXPECT_EQ(ZEMA_MultiByteToWideChar(&latin1, "a", 1, dest, sizeof dest, &chars), ZEMA_ENV_NO_ANCHOR);
}

// ---- Code pages ----

using CodePages = StartedLibrary;

// One row of the round trip: the narrow bytes in the code page and the same text as code points.
// The DBMS letter decides how the code page number is read, as the Oracle rows show.
struct CodePageCase {
  const char *name;
  int32_t codePage;
  char dbms;
  std::string bytes;
  std::u32string text;
};

const CodePageCase kCodePageCases[] = {
    {"Windows1252", 1252, 'S', "caf\xE9 \x80 \x9C", U"caf\u00E9 \u20AC \u0153"},
    {"Latin1", 819, 'C', "Jos\xE9 M\xFCller", U"Jos\u00E9 M\u00FCller"},
    {"ShiftJis", 943, 'C', "\x93\xFA\x96\x7B a", U"\u65E5\u672C a"},
    {"OracleGbk", 852, 'O', "\xD6\xD0\xCE\xC4", U"\u4E2D\u6587"},
    {"Utf8ByCodePage", 65001, 'S', "\xC3\xA9\xE2\x82\xAC", U"\u00E9\u20AC"},
    {"EbcdicUs", 37, '2', "\xC1\xC2\x40\xF1", U"AB 1"},
};

class CodePageRoundTrip : public CodePages, public ::testing::WithParamInterface<CodePageCase> {};

// Lets gtest print a failing parameter by its name instead of dumping the byte strings.
void PrintTo(const CodePageCase &c, std::ostream *os) { *os << c.name; }

TEST_P(CodePageRoundTrip, ConvertsBothWaysWithExactCounts) {
  const CodePageCase &c = GetParam();
  const MK_FIELD_DEF_I info = Column(c.codePage, c.dbms);
  // Each case must make exactly two ICU conversions, one in each direction, which the last check
  // compares against this snapshot.
  const int32_t conversions = IcuCounts().iConversions;

  Dest wide(64);
  // The length is given in input bytes, while chars receives a count of characters. For ShiftJis,
  // 5 bytes give 3 characters.
  int32_t length = static_cast<int32_t>(c.bytes.size());
  int32_t chars = 0;
  ASSERT_EQ(ZEMACnvCharToWVarcharSz(c.bytes.data(), &length, wide.data(), 64, &chars, &info), 0);
  EXPECT_EQ(chars, static_cast<int32_t>(c.text.size()));
  EXPECT_TRUE(wide.Holds(Wide(c.text)));

  Dest narrow(64);
  int32_t bytes = 0;
  // A null source length makes the converter read the wide source up to its terminator; bytes
  // receives the narrow byte count, which must equal the original input.
  ASSERT_EQ(ZEMACnvWVarcharSzToVarcharSz(wide.data(), nullptr, narrow.data(), 64, &bytes, &info), 0);
  EXPECT_EQ(bytes, static_cast<int32_t>(c.bytes.size()));
  EXPECT_TRUE(narrow.Holds(Narrow(c.bytes)));
  EXPECT_EQ(IcuCounts().iConversions, conversions + 2);
}

// The generator names each instance by its row, for example Table/CodePageRoundTrip.Latin1.
INSTANTIATE_TEST_SUITE_P(Table, CodePageRoundTrip, ::testing::ValuesIn(kCodePageCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CodePages, EncodeOverflowStoresWholeCharactersOnly) {
  const MK_FIELD_DEF_I sjis = Column(932, 'S');
  const Bytes src = Wide(U"\u65E5\u672C");  // two double-byte characters
  Dest narrow(3);
  int32_t bytes = 0;
  // Three bytes hold the first double-byte character and one spare byte. The second character is
  // not split, so the result is 1609 with 2 bytes stored.
  EXPECT_EQ(ZEMACnvWVarcharSzToVarcharSz(src.data(), nullptr, narrow.data(), 3, &bytes, &sjis), 1609);
  EXPECT_EQ(bytes, 2);
  EXPECT_TRUE(narrow.Holds(Narrow("\x93\xFA", false)));

  Dest prefixed(2 + 3);
  int32_t out = 0;
  // In the prefixed form the out length counts the 2-byte prefix as well as the stored character:
  // 2 + 2 = 4.
  EXPECT_EQ(ZEMACnvWVarcharSzToVarchar(src.data(), nullptr, prefixed.data(), 5, &out, &sjis), 1609);
  EXPECT_EQ(out, 2 + 2);
  EXPECT_TRUE(prefixed.Holds(zema_test::Value(zema_test::Form::kVarchar, "\x93\xFA", {}, false)));
}

TEST_F(CodePages, DecodeOverflowKeepsWhatFit) {
  const MK_FIELD_DEF_I windows = Column(1252, 'S');
  Dest wide(8);  // two characters
  int32_t length = 3;
  int32_t chars = 0;
  // An 8-byte destination holds two 4-byte characters. Three input bytes give three characters, so
  // the first two are kept, chars is 2 and the status is 1609.
  EXPECT_EQ(ZEMACnvCharToWVarcharSz("\xE9\x80x", &length, wide.data(), 8, &chars, &windows), 1609);
  EXPECT_EQ(chars, 2);
  EXPECT_TRUE(wide.Holds(Wide(U"\u00E9\u20AC", false)));

  // Exactly two characters: the wide fit rule gives the last place to the terminator.
  Dest exact(8);
  length = 2;
  EXPECT_EQ(ZEMACnvCharToWVarcharSz("\xE9\x80", &length, exact.data(), 8, &chars, &windows), 1609);
  EXPECT_TRUE(exact.Holds(Wide(U"\u00E9")));
}

TEST_F(CodePages, UnknownCodePageHasNoConverterAndWritesNothing) {
  const MK_FIELD_DEF_I unknown = Column(4711, 'C');
  Dest wide(16);
  // The -7 sentinel shows that a failed lookup leaves the out count as it was.
  int32_t chars = -7;
  EXPECT_EQ(ZEMA_MultiByteToWideChar(&unknown, "abc", 3, wide.as<ZEMA_WCHAR>(), 16, &chars), 1610);
  EXPECT_EQ(chars, -7);
  EXPECT_TRUE(wide.Holds({}));
  // Oracle numbers its character sets on its own: 1252 means nothing to it.
  const MK_FIELD_DEF_I oracle = Column(1252, 'O');
  // With the Oracle letter, the same failure status comes back as for the unknown number.
  EXPECT_EQ(ZEMA_MultiByteToWideChar(&oracle, "abc", 3, wide.as<ZEMA_WCHAR>(), 16, &chars), 1610);
}

// The UTF-8 code page of a DBMS takes the library's own engine; the same number under another DBMS
// letter goes to the code-page layer, where Oracle's numbering has no 1208.
TEST_F(CodePages, Utf8CheckChoosesTheOwnEngine) {
  struct {
    int32_t codePage;
    char dbms;
    int status;
    int32_t lookups;
  } const cases[] = {{1208, 'C', 0, 0}, {1208, 'O', 1610, 1}, {65001, 'S', 0, 1}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.dbms);
    const MK_FIELD_DEF_I info = Column(k.codePage, k.dbms);
    const int32_t before = IcuCounts().iLookups;
    Dest wide(32);
    int32_t length = 3;
    int32_t chars = 0;
    EXPECT_EQ(ZEMACnvCharToWVarcharSz("\xC3\xA9x", &length, wide.data(), 32, &chars, &info), k.status);
    // On failure the destination is left untouched.
    EXPECT_TRUE(wide.Holds(k.status == 0 ? Wide(U"\u00E9x") : Bytes{}));
    EXPECT_EQ(IcuCounts().iLookups - before, k.lookups);
  }
}

TEST_F(CodePages, EachThreadConvertsWithItsOwnConverter) {
  const MK_FIELD_DEF_I sjis = Column(943, 'C');
  // Each thread counts into its own slot, so no counter is written by two threads.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        ZEMA_WCHAR wide[8];
        char narrow[8];
        int32_t length = 4, chars = 0, bytes = 0;
        // The wide buffer has 32 bytes and the narrow buffer 8. Each pass must decode 4 bytes to 2
        // characters starting at U+65E5, then encode them back to exactly 4 bytes.
        if (ZEMACnvCharToWVarcharSz("\x93\xFA\x96\x7B", &length, wide, sizeof wide, &chars, &sjis) != 0 ||
            chars != 2 || wide[0] != 0x65E5 ||
            ZEMACnvWVarcharSzToVarcharSz(wide, nullptr, narrow, sizeof narrow, &bytes, &sjis) != 0 || bytes != 4) {
          ++failures[t];
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// ---- Small helpers ----

TEST_F(CodePages, IntToUniFormatsThroughTheDefaultCodePage) {
  struct {
    const char *format;
    int32_t value;
    std::u32string text;
  } const cases[] = {
      {"%d", -42, U"-42"},
      {"%05d", 42, U"00042"},
      {"[%x]", 255, U"[ff]"},
      {"%020d", 7, U"000000000000000"},  // at most 15 bytes
      {"100%%: %+d", 5, U"100%: +5"},
  };
  for (const auto &k : cases) {
    Dest dest(128);
    int32_t chars = 0;
    EXPECT_EQ(ZEMACnvIntToUni(dest.as<ZEMA_WCHAR>(), 128, k.format, k.value, &chars), 0) << k.format;
    EXPECT_EQ(chars, static_cast<int32_t>(k.text.size())) << k.format;
    EXPECT_TRUE(dest.Holds(Wide(k.text))) << k.format;
  }
}

// Each call formats into its own buffer: threads never see each other's digits.
TEST_F(CodePages, IntToUniKeepsNoSharedScratch) {
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // The four values are 11111111 through 44444444, eight distinct digits each and all within
        // int32_t, so a digit taken from another thread would show up.
        const int32_t value = (t + 1) * 11111111;
        ZEMA_WCHAR dest[16];
        int32_t chars = 0;
        const std::string digits = std::to_string(value);
        if (ZEMACnvIntToUni(dest, sizeof dest, "%d", value, &chars) != 0 ||
            chars != static_cast<int32_t>(digits.size()) ||
            !std::equal(digits.begin(), digits.end(), dest, [](char c, ZEMA_WCHAR w) { return ZEMA_WCHAR(c) == w; })) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(IntToUni, RefusesFormatsThatReadOtherArguments) {
  ZEMA_WCHAR dest[16];
  int32_t chars = -7;
  // Any format other than a single int conversion is refused with -1: a string, two conversions, a
  // star width, a length modifier, %n, a float, or an unfinished directive.
  for (const char *format : {"%s", "%d %d", "%*d", "%ld", "%n", "%f", "%", "%5"}) {
    EXPECT_EQ(ZEMACnvIntToUni(dest, sizeof dest, format, 1, &chars), -1) << format;
  }
  EXPECT_EQ(chars, -7);
}

// The result holds 15 bytes at most; a width or precision in the thousands and beyond is refused
// rather than padded out in full and then cut.
TEST_F(CodePages, IntToUniRefusesHugeWidthsAndPrecisions) {
  ZEMA_WCHAR dest[16];
  int32_t chars = -7;
  // Huge precisions and widths are refused whether they come alone or combined with flags.
  for (const char *format : {"%.100000d", "%100000d", "%-8.1844444000i", "%09999999999x", "%.4097u"}) {
    EXPECT_EQ(ZEMACnvIntToUni(dest, sizeof dest, format, 1, &chars), -1) << format;
  }
  EXPECT_EQ(chars, -7);
  // 4096 is the largest precision these cases accept; the padded result is cut to the 15-byte
  // limit.
  EXPECT_EQ(ZEMACnvIntToUni(dest, sizeof dest, "%.4096d", 1, &chars), 0);
  EXPECT_EQ(chars, 15);
}

// Blanks anywhere are skipped (" 1 2" gives 12). Any other non-digit, including a minus sign,
// gives -1 and leaves the value at 99. Empty or all-blank input gives 0.
TEST(CharToInt, ReadsDigitsSkippingBlanks) {
  struct {
    const char *text;
    int32_t bytes;
    int result;
    int32_t value;  // 99: untouched
  } const cases[] = {
      {" 1 2", 4, 0, 12},      {"1A", 2, -1, 99}, {"123", 2, 0, 12},   {"", 0, 0, 0},
      {"   ", 3, 0, 0},        {"12\0" "3", 4, 0, 12},                  {"2147483647", 10, 0, 2147483647},
      {"2147483648", 10, -1, 99}, {"-1", 2, -1, 99},
  };
  for (const auto &k : cases) {
    int32_t value = 99;
    EXPECT_EQ(ZEMACnvCharToInt(k.text, k.bytes, &value), k.result) << k.text;
    EXPECT_EQ(value, k.value) << k.text;
  }
}

TEST(CharBufferWithSpaces, FillsWithTheUtf8BlankWithoutColumn) {
  Dest buffer(6);
  // With no column, the six bytes are filled with 0x20.
  EXPECT_EQ(InitializeCharBufferWithSpaces(buffer.as<char>(), 6, nullptr), 0);
  EXPECT_TRUE(buffer.Holds(Bytes(6, 0x20)));
}

TEST_F(CodePages, CharBufferWithSpacesUsesTheCodePagesBlank) {
  const MK_FIELD_DEF_I ebcdic = Column(37, '2');
  Dest buffer(4);
  // The EBCDIC column fills with its own blank byte, 0x40.
  EXPECT_EQ(InitializeCharBufferWithSpaces(buffer.as<char>(), 4, &ebcdic), 0);
  EXPECT_TRUE(buffer.Holds(Bytes(4, 0x40)));

  const MK_FIELD_DEF_I unknown = Column(4711, 'C');
  Dest untouched(4);
  // A code page with no converter returns 1610 and writes nothing into the buffer.
  EXPECT_EQ(InitializeCharBufferWithSpaces(untouched.as<char>(), 4, &unknown), 1610);
  EXPECT_TRUE(untouched.Holds({}));
}

}  // namespace
