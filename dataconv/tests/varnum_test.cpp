/*
 * Checks the conversions between varnum bytes and digit text, mostly through tables of cases. As
 * the tables show, the first byte counts the bytes after it, and 0x80 alone is zero. For a
 * positive value the exponent byte is 193 plus the power of 100 of its first base-100 pair, and
 * each pair follows stored plus 1, with trailing zero pairs dropped. A negative value takes 255
 * minus that exponent, stores 101 minus each pair, and ends with 102 when it fits. Decoding goes
 * to wide or narrow NUL-terminated text, and encoding comes from either text width or from pairs
 * with a fraction-digit count and a sign.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numeric_test_support.h"
#include "zema/cnv_numeric.h"
#include "zema/msgids.h"

namespace {

using namespace zema::testing_numeric;
using Bytes = std::vector<uint8_t>;

struct DecodeCase {
  const char *name;
  Bytes varnum;
  int status;
  std::u32string text;
  int32_t sourceLength;  // afterwards; it starts at 0
};

class VarnumToWide : public ::testing::TestWithParam<DecodeCase> {};

// On success the text and its length in characters, without the terminator, must come back; on
// failure the first character must stay kUntouched and the out length goes from -5 to 0. The
// capacity is passed in bytes, 4 per character.
TEST_P(VarnumToWide, Decodes) {
  const DecodeCase &c = GetParam();
  auto dest = WideBuffer(200);
  int32_t sourceLength = 0;
  int32_t outLength = -5;
  EXPECT_EQ(ZEMACnvOraVarnumToWVarcharSz_Unsigned(c.varnum.data(), &sourceLength, dest.data(), 200 * 4,
                                                  &outLength, nullptr),
            c.status);
  EXPECT_EQ(sourceLength, c.sourceLength);
  if (c.status == 0) {
    EXPECT_EQ(Read(dest.data(), 200), c.text);
    EXPECT_EQ(outLength, static_cast<int32_t>(c.text.size()));
  } else {
    EXPECT_EQ(dest[0], kUntouched);
    EXPECT_EQ(outLength, 0);
  }
}

// Hundred puts pair 01 at 100^1 with its zero pair dropped, giving 100; Half has 51 - 1 = 50 in
// the first fraction pair, giving .50 with the trailing 0 kept. Zero leaves sourceLength at 0,
// while every other row, failures included, sets it to the length byte plus 1.
INSTANTIATE_TEST_SUITE_P(
    Table, VarnumToWide,
    ::testing::Values(DecodeCase{"Hundred", {2, 0xC2, 2}, 0, U"100", 3},
                      DecodeCase{"Integer", {3, 0xC2, 2, 24}, 0, U"123", 4},
                      DecodeCase{"Half", {2, 0xC0, 51}, 0, U".50", 3},
                      DecodeCase{"OneAndAHalf", {3, 0xC1, 2, 51}, 0, U"1.50", 4},
                      DecodeCase{"FiveHundredths", {2, 0xC0, 6}, 0, U".05", 3},
                      DecodeCase{"Tiny", {2, 0xBF, 2}, 0, U".0001", 3},
                      DecodeCase{"Zero", {1, 0x80}, 0, U"0", 0},
                      DecodeCase{"Negative", {4, 0x3D, 100, 78, 102}, -1, U"", 5},
                      DecodeCase{"MantissaByteZero", {2, 0xC1, 0}, -1, U"", 3},
                      DecodeCase{"MantissaByteAbove100", {2, 0xC1, 101}, -1, U"", 3},
                      DecodeCase{"NoMantissa", {1, 0xC1}, -1, U"", 2},
                      DecodeCase{"LengthZero", {0}, -1, U"", 1},
                      DecodeCase{"TooLong", {22, 0xC1, 2}, -1, U"", 23}),
    [](const auto &info) { return std::string(info.param.name); });

// Capacity 4 holds 123 and its terminator. Capacity 3 is an exact fill, so the last digit gives
// way to the terminator. Capacity 2 keeps 12 with no terminator. The out length is 3, the whole
// text, each time.
TEST(VarnumToWide, FitsTheDestination) {
  const Bytes varnum = {3, 0xC2, 2, 24};  // 123
  struct {
    int32_t chars;
    int status;
    std::u32string stored;
    bool terminated;
  } const cases[] = {{4, 0, U"123", true}, {3, ZEMA_MSG_TRUNCATED, U"12", true}, {2, ZEMA_MSG_TRUNCATED, U"12", false}};
  for (const auto &c : cases) {
    auto dest = WideBuffer(static_cast<size_t>(c.chars) + 1);
    int32_t sourceLength = 0;
    int32_t outLength = 0;
    EXPECT_EQ(ZEMACnvOraVarnumToWVarcharSz_Unsigned(varnum.data(), &sourceLength, dest.data(), c.chars * 4,
                                                    &outLength, nullptr),
              c.status);
    EXPECT_EQ(Read(dest.data(), static_cast<size_t>(c.chars)), c.stored);
    EXPECT_EQ(dest[c.stored.size()], c.terminated ? 0U : kUntouched) << c.chars;
    EXPECT_EQ(outLength, 3);
  }
}

TEST(VarnumToNarrow, DecodesThroughWideText) {
  const Bytes varnum = {3, 0xC1, 2, 51};
  char dest[8] = "#######";
  int32_t sourceLength = 0;
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvOraVarnumToVarcharSz_Unsigned(varnum.data(), &sourceLength, dest, sizeof dest, &outLength, nullptr), 0);
  EXPECT_STREQ(dest, "1.50");
  EXPECT_EQ(outLength, 4);
  EXPECT_EQ(sourceLength, 4);
  // 10^60: 61 characters, more than the 50-character work buffer.
  const Bytes big = {2, 0xC1 + 30, 2};
  // Exponent 0xC1 + 30 puts pair 01 at 100^30; 80 bytes would hold the text, so the truncation
  // comes from the work buffer.
  char large[80];
  EXPECT_EQ(ZEMACnvOraVarnumToVarcharSz_Unsigned(big.data(), &sourceLength, large, sizeof large, &outLength, nullptr),
            ZEMA_MSG_TRUNCATED);
}

struct EncodeCase {
  const char *name;
  std::string text;
  int status;
  Bytes varnum;  // the bytes written; empty when nothing is
};

class TextToVarnum : public ::testing::TestWithParam<EncodeCase> {};

// Both text forms give the same result.
TEST_P(TextToVarnum, Encodes) {
  const EncodeCase &c = GetParam();
  const std::u32string wideText(c.text.begin(), c.text.end());
  const auto wide = Wide(wideText);
  // Each case runs through the narrow and the wide encoder, which must agree byte for byte.
  for (const bool narrow : {true, false}) {
    // There are 23 filler bytes but only 22 are declared, and the expected bytes are padded with
    // the same filler, so any write past the encoded length fails the comparison.
    Bytes dest(23, 0xEE);
    int32_t sourceLength = -5;
    int32_t outLength = -5;
    const int rc = narrow ? ZEMACnvVarcharSz_UnsignedToOraVarnum(c.text.c_str(), &sourceLength, dest.data(), 22,
                                                                 &outLength, nullptr)
                          : ZEMACnvWVarcharSz_UnsignedToOraVarnum(wide.data(), &sourceLength, dest.data(), 22,
                                                                  &outLength, nullptr);
    EXPECT_EQ(rc, c.status) << narrow;
    Bytes expected = c.varnum;
    expected.resize(23, 0xEE);
    EXPECT_EQ(dest, expected) << narrow;
    // Empty text writes the zero bytes but leaves both lengths as they were, as a failed call
    // does. Otherwise the source length is the bytes read, 4 per wide character.
    const bool zeroShortcut = c.text.empty();
    EXPECT_EQ(outLength, c.status != 0 || zeroShortcut ? -5 : static_cast<int32_t>(c.varnum.size())) << narrow;
    if (c.status == 0 && !zeroShortcut) {
      EXPECT_EQ(sourceLength, static_cast<int32_t>(c.text.size() * (narrow ? 1 : 4))) << narrow;
    }
  }
}

const std::string k46Digits = "1234567890123456789012345678901234567890123456";

// 20 mantissa bytes of the first 40 digits of k46Digits: pairs 12, 34, ... each stored + 1.
Bytes First40Digits() {
  // 46 digits are 23 integer pairs, hence 193 + 22. Only 20 pairs fit, and the last three are
  // dropped, not rounded, so the length byte is 21.
  Bytes varnum = {21, 193 + 22};
  for (size_t i = 0; i < 40; i += 2) {
    varnum.push_back(static_cast<uint8_t>((k46Digits[i] - '0') * 10 + (k46Digits[i + 1] - '0') + 1));
  }
  return varnum;
}

// 126 nines: the largest integer with an exponent byte, cut to 20 pairs of 99.
Bytes First40Nines() {
  // 63 integer pairs give 193 + 62 = 0xFF, and each kept pair of 99 is stored as 100.
  Bytes varnum = {21, 0xFF};
  varnum.resize(22, 100);
  return varnum;
}

Bytes NegativeTwentyPairs() {
  // 20 pairs of 11 give the positive exponent 193 + 19 = 212, and 255 - 212 = 43. Each pair is
  // stored as 101 - 11 = 90, and no 102 fits after 21 bytes.
  Bytes varnum = {21, 62 - 19};
  varnum.resize(22, 101 - 11);
  return varnum;
}

// 12.5 pairs as 12 50, but 1.5 pairs as 01 50; 1000 is 10 00 with the zero pair dropped. One digit
// more than Largest needs an exponent past 0xFF and is truncated. BelowRange has its only 1 in the
// 66th fraction pair and encodes as zero.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToVarnum,
    ::testing::Values(EncodeCase{"Integer", "123", 0, {3, 0xC2, 2, 24}},
                      EncodeCase{"OddFractionSmallFirstPair", "12.5", 0, {3, 0xC1, 13, 51}},
                      EncodeCase{"OddFractionLargeFirstPair", "1.5", 0, {3, 0xC1, 2, 51}},
                      EncodeCase{"Half", "0.5", 0, {2, 0xC0, 51}},
                      EncodeCase{"TrailingZeroPairs", "1000", 0, {2, 0xC2, 11}},
                      EncodeCase{"Zero", "0", 0, {1, 0x80}},
                      EncodeCase{"ZeroWithFraction", "0.00", 0, {1, 0x80}},
                      EncodeCase{"Empty", "", 0, {1, 0x80}},
                      EncodeCase{"LeadingZeros", "000.0500", 0, {2, 0xC0, 6}},
                      EncodeCase{"FortySixDigits", k46Digits, 0, First40Digits()},
                      // The cut to 20 pairs leaves zeros at the end, which are not stored.
                      EncodeCase{"CutLeavesZeros", "1" + std::string(39, '0') + "1", 0, {2, 193 + 20, 2}},
                      EncodeCase{"Largest", std::string(126, '9'), 0, First40Nines()},
                      EncodeCase{"TooLarge", "1" + std::string(126, '0'), ZEMA_MSG_TRUNCATED, {}},
                      EncodeCase{"BelowRange", "0." + std::string(131, '0') + "1", 0, {1, 0x80}},
                      EncodeCase{"NonDigit", "1a", ZEMA_MSG_NUMERIC_TEXT, {}},
                      EncodeCase{"Minus", "-1", ZEMA_MSG_NUMERIC_TEXT, {}},
                      EncodeCase{"TwoPoints", "1.2.3", ZEMA_MSG_NUMERIC_TEXT, {}},
                      EncodeCase{"LonePoint", ".", ZEMA_MSG_NUMERIC_TEXT, {}},
                      EncodeCase{"LongerThanTheWorkArea", std::string(289, '1'), ZEMA_MSG_TRUNCATED, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Three bytes would hold 5, yet a 21-byte destination is refused.
TEST(TextToVarnum, DestinationMustHoldTheLongestNumber) {
  uint8_t dest[21];
  int32_t sourceLength = 0;
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvVarcharSz_UnsignedToOraVarnum("5", &sourceLength, dest, sizeof dest, &outLength, nullptr),
            ZEMA_MSG_TRUNCATED);
}

struct BcdCase {
  const char *name;
  Bytes pairs;
  int16_t fraction;
  char sign;
  int status;
  Bytes varnum;
};

class BcdToVarnum : public ::testing::TestWithParam<BcdCase> {};

TEST_P(BcdToVarnum, Encodes) {
  const BcdCase &c = GetParam();
  Bytes out(23, 0xEE);
  EXPECT_EQ(ConvertBCDToOraVarNum(out.data(), c.pairs.data(), static_cast<int16_t>(c.pairs.size()), c.fraction,
                                  c.sign),
            c.status);
  if (c.status == 0) {
    EXPECT_EQ(Bytes(out.begin(), out.begin() + out[0] + 1), c.varnum);
  }
  EXPECT_EQ(out[22], 0xEE) << "wrote past 22 bytes";
}

// OddFractionShift reads 0125 with one fraction digit as 12.5, the bytes the text encoder gives.
// NegativeFraction reads 0105 as 10.5, stored as 255 - 193 = 0x3E, 101 - 10 = 91, 101 - 50 = 51
// and then 102.
INSTANTIATE_TEST_SUITE_P(
    Table, BcdToVarnum,
    ::testing::Values(BcdCase{"Negative", {1, 23}, 0, '-', 0, {4, 0x3D, 100, 78, 102}},
                      BcdCase{"NegativeFraction", {1, 5}, 1, '-', 0, {4, 0x3E, 91, 51, 102}},
                      BcdCase{"NegativeTwentyPairs", Bytes(20, 11), 0, '-', 0, NegativeTwentyPairs()},
                      BcdCase{"OddFractionShift", {1, 25}, 1, '+', 0, {3, 0xC1, 13, 51}},
                      BcdCase{"NoPairs", {}, 0, '+', 0, {1, 0x80}},
                      BcdCase{"PairAbove99", {100}, 0, '+', ZEMA_MSG_NUMERIC_TEXT, {}},
                      BcdCase{"BadSign", {1}, 0, '*', ZEMA_MSG_NUMERIC_TEXT, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BcdToVarnum, ManyPairsWithAnOddFraction) {
  // 12, 34 and 298 zero pairs with 597 fraction digits: 123.4. Every pair is re-split; no count
  // of pairs overruns a work area.
  Bytes pairs(300, 0);
  pairs[0] = 12;
  pairs[1] = 34;
  uint8_t out[22];
  EXPECT_EQ(ConvertBCDToOraVarNum(out, pairs.data(), 300, 597, '+'), 0);
  // Digits 1234 then zeros, 597 of them after the point, leave 123.4, paired as 01 23 40 under
  // exponent 0xC2.
  EXPECT_EQ(Bytes(out, out + out[0] + 1), Bytes({4, 0xC2, 2, 24, 41}));
}

// Each text is encoded, decoded to wide text and compared; 12345.678 comes back as 12345.6780.
TEST(Varnum, TextRoundTrips) {
  for (const char *text : {"1", "99", "100", "12345.678", ".0001", "98765432109876543210987654321098765432"}) {
    uint8_t varnum[22];
    int32_t sourceLength = 0;
    int32_t outLength = 0;
    ASSERT_EQ(ZEMACnvVarcharSz_UnsignedToOraVarnum(text, &sourceLength, varnum, sizeof varnum, &outLength, nullptr), 0);
    ZEMA_WCHAR back[64];
    ASSERT_EQ(ZEMACnvOraVarnumToWVarcharSz_Unsigned(varnum, &sourceLength, back, sizeof back, &outLength, nullptr), 0);
    // The decoder writes whole pairs: an odd fraction gains a trailing 0.
    std::u32string got = Read(back, 64);
    const std::string original = text;
    const std::u32string want(original.begin(), original.end());
    EXPECT_TRUE(got == want || got == want + U"0") << text;
  }
}

}  // namespace
