/*
 * Checks the floating-point text converters in both directions: doubles and floats are written as
 * wide scientific text, or as INF, -INF and NAN, and wide text is read back into a double or
 * float. Each parameterized test runs one table row through a converter and compares the status,
 * the stored text or value, and the reported lengths. The plain tests cover how text fits the
 * destination, the Out variants that report bytes, null arguments, FloatToString's digit count,
 * and a write-then-read round trip.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "numeric_test_support.h"
#include "zema/cnv_numeric.h"
#include "zema/msgids.h"

namespace {

using namespace zema::testing_numeric;

// One formatting row. When asFloat is set, the value is narrowed to float and sent through the
// float converter instead of the double one. The text is the whole expected output, without its
// terminator.
struct FormatCase {
  const char *name;
  double value;
  bool asFloat;
  std::u32string text;
};

class FloatToWide : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FloatToWide, WritesScientificText) {
  const FormatCase &c = GetParam();
  auto dest = WideBuffer(33);
  // Both are sentinels. outLength must be overwritten with the character count. sourceLength is
  // passed as 0 and must come back as the source size: 4 for a float, 8 for a double.
  int32_t outLength = -5;
  int32_t sourceLength = 0;
  const auto single = static_cast<float>(c.value);
  // Capacity is given in bytes, four per wide character. So 33 * 4 has room for the 23-character
  // longest row plus its terminator.
  const int rc = c.asFloat
                     ? ZEMACnvFltToWVarcharSz(&single, &sourceLength, dest.data(), 33 * 4, &outLength, nullptr)
                     : ZEMACnvDblToWVarcharSz(&c.value, &sourceLength, dest.data(), 33 * 4, &outLength, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Read(dest.data(), 33), c.text);
  EXPECT_EQ(outLength, static_cast<int32_t>(c.text.size()));
  EXPECT_EQ(sourceLength, c.asFloat ? 4 : 8);
}

// The double rows show the layout: one digit, the point, 16 digits, E, a sign and at least two
// exponent digits, so 1.5 takes 22 characters and DBL_MAX takes 23. The float rows keep 7 digits
// after the point, so 1.5 takes 13 characters. The smallest subnormal still prints with 17
// significant digits.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatToWide,
    ::testing::Values(FormatCase{"OneAndAHalf", 1.5, false, U"1.5000000000000000E+00"},
                      FormatCase{"SmallNegative", -0.00125, false, U"-1.2500000000000000E-03"},
                      FormatCase{"Zero", 0.0, false, U"0.0000000000000000E+00"},
                      FormatCase{"Max", DBL_MAX, false, U"1.7976931348623157E+308"},
                      FormatCase{"Subnormal", 4.9406564584124654e-324, false, U"4.9406564584124654E-324"},
                      FormatCase{"FloatOneAndAHalf", 1.5, true, U"1.5000000E+00"},
                      FormatCase{"FloatMax", FLT_MAX, true, U"3.4028235E+38"},
                      FormatCase{"Infinity", HUGE_VAL, false, U"INF"},
                      FormatCase{"NegativeInfinity", -HUGE_VAL, false, U"-INF"},
                      FormatCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), false, U"NAN"}),
    [](const auto &info) { return std::string(info.param.name); });

// Traces the wide fit rule on the 22-character text. A capacity of 23 holds the text and its
// terminator. Exactly 22 is truncation: the last slot goes to the terminator and 21 characters are
// kept. With 10, every slot is filled and no terminator is written. In all three cases outLength
// reports the full 22.
TEST(FloatToWide, FitsTheDestination) {
  const double value = 1.5;  // 22 characters
  struct {
    int32_t chars;
    int status;
    size_t stored;
    bool terminated;
  } const cases[] = {{23, 0, 22, true}, {22, ZEMA_MSG_TRUNCATED, 21, true}, {10, ZEMA_MSG_TRUNCATED, 10, false}};
  for (const auto &c : cases) {
    // One slot beyond the capacity is allocated, so dest[c.stored] can be read even when the whole
    // capacity was filled.
    auto dest = WideBuffer(static_cast<size_t>(c.chars) + 1);
    int32_t outLength = 0;
    EXPECT_EQ(ZEMACnvDblToWVarcharSz(&value, nullptr, dest.data(), c.chars * 4, &outLength, nullptr), c.status);
    EXPECT_EQ(outLength, 22);
    EXPECT_EQ(Read(dest.data(), static_cast<size_t>(c.chars)).size(), c.stored);
    EXPECT_EQ(dest[c.stored], c.terminated ? 0U : kUntouched) << c.chars;
  }
}

// The Out variants report outLength in bytes, not characters: 22 * 4 = 88 for the double text and
// 13 * 4 = 52 for the float.
TEST(FloatToWide, OutTwinsReportBytes) {
  const double value = 1.5;
  const float single = 1.5F;
  ZEMA_WCHAR dest[33];
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvDblToWVarcharSzOut(&value, nullptr, dest, sizeof dest, &outLength, nullptr), 0);
  EXPECT_EQ(outLength, 22 * 4);
  EXPECT_EQ(ZEMACnvFltToWVarcharSzOut(&single, nullptr, dest, sizeof dest, &outLength, nullptr), 0);
  EXPECT_EQ(outLength, 13 * 4);
}

TEST(FloatToWide, NullArgumentsAreRefused) {
  const double value = 1;
  ZEMA_WCHAR dest[33];
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvDblToWVarcharSz(nullptr, nullptr, dest, sizeof dest, &outLength, nullptr), -1);
  EXPECT_EQ(ZEMACnvDblToWVarcharSz(&value, nullptr, nullptr, sizeof dest, &outLength, nullptr), -1);
  EXPECT_EQ(FloatToString(nullptr, 33, 16, 1.0), -1);
}

// FloatToString takes its capacity in characters, terminator included, plus the number of digits
// after the point. At three digits, 123456 rounds to 1.235, and a negative digit count is refused
// as truncation.
TEST(FloatToString, DigitsAfterThePoint) {
  ZEMA_WCHAR dest[40];
  EXPECT_EQ(FloatToString(dest, 40, 3, 123456.0), 0);
  EXPECT_EQ(Read(dest, 40), U"1.235E+05");
  // With no digit after the point the point still follows the first digit.
  EXPECT_EQ(FloatToString(dest, 40, 0, 7.0), 0);
  EXPECT_EQ(Read(dest, 40), U"7.E+00");
  EXPECT_EQ(FloatToString(dest, 40, -1, 7.0), ZEMA_MSG_TRUNCATED);
  // "1.235E+05" and its terminator need 10 characters.
  EXPECT_EQ(FloatToString(dest, 10, 3, 123456.0), 0);
  EXPECT_EQ(FloatToString(dest, 9, 3, 123456.0), ZEMA_MSG_TRUNCATED);
}

struct ParseCase {
  const char *name;
  std::u32string text;
  bool asFloat;
  int status;
  double value;  // compared when the status is 0
};

class WideToFloat : public ::testing::TestWithParam<ParseCase> {};

// On a refusal neither the value nor outLength may change, so both start at sentinels (99 and -5).
// On success, outLength is the destination size, 4 or 8.
TEST_P(WideToFloat, ParsesOrRefuses) {
  const ParseCase &c = GetParam();
  const auto text = Wide(c.text);
  int32_t outLength = -5;
  if (c.asFloat) {
    float value = 99.0F;
    EXPECT_EQ(ZEMACnvWVarcharSzToFlt(text.data(), nullptr, &value, 4, &outLength, nullptr), c.status);
    EXPECT_EQ(value, c.status == 0 ? static_cast<float>(c.value) : 99.0F);
    EXPECT_EQ(outLength, c.status == 0 ? 4 : -5);
  } else {
    double value = 99.0;
    EXPECT_EQ(ZEMACnvWVarcharSzToDbl(text.data(), nullptr, &value, 8, &outLength, nullptr), c.status);
    EXPECT_EQ(value, c.status == 0 ? c.value : 99.0);
    EXPECT_EQ(outLength, c.status == 0 ? 8 : -5);
  }
}

constexpr int kBadDouble = ZEMA_MSG_NUMERIC_TEXT3;
constexpr int kBadFloat = ZEMA_MSG_NUMERIC_TEXT2;

// Empty text reads as 0, but a lone sign is refused. Out-of-range values are refused instead of
// being rounded to zero or infinity. "inf" is refused even though the writer produces INF.
INSTANTIATE_TEST_SUITE_P(
    Table, WideToFloat,
    ::testing::Values(ParseCase{"Zero", U"0.000", false, 0, 0.0},
                      ParseCase{"ZeroWithExponent", U"0E5", false, 0, 0.0},
                      ParseCase{"Empty", U"", false, 0, 0.0},
                      ParseCase{"Negative", U"-5", false, 0, -5.0},
                      ParseCase{"PlusSign", U"+2.5e-1", false, 0, 0.25},
                      ParseCase{"Scientific", U"1.5000000000000000E+00", false, 0, 1.5},
                      ParseCase{"Max", U"1.7976931348623157E+308", false, 0, DBL_MAX},
                      ParseCase{"Underflow", U"1e-400", false, kBadDouble, 0},
                      ParseCase{"Overflow", U"1e309", false, kBadDouble, 0},
                      ParseCase{"NegativeOverflow", U"-1e309", false, kBadDouble, 0},
                      ParseCase{"BadCharacter", U"12a", false, kBadDouble, 0},
                      ParseCase{"TwoPoints", U"1.2.3", false, kBadDouble, 0},
                      ParseCase{"ExponentWithoutDigits", U"1e", false, kBadDouble, 0},
                      ParseCase{"SignInside", U"1-2", false, kBadDouble, 0},
                      ParseCase{"LoneSign", U"-", false, kBadDouble, 0},
                      ParseCase{"Infinity", U"inf", false, kBadDouble, 0},
                      ParseCase{"FloatValue", U"-0.5", true, 0, -0.5},
                      ParseCase{"FloatMax", U"3.4028235E+38", true, 0, FLT_MAX},
                      ParseCase{"FloatOverflow", U"3.5e38", true, kBadFloat, 0},
                      ParseCase{"FloatNegativeOverflow", U"-3.5e38", true, kBadFloat, 0},
                      ParseCase{"FloatUnderflow", U"1e-50", true, kBadFloat, 0},
                      ParseCase{"FloatBadCharacter", U"1,5", true, kBadFloat, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A destination smaller than the type is truncation, and outLength reports the size that was
// needed: 8 for a double, 4 for a float.
TEST(WideToFloat, ShortDestination) {
  const auto text = Wide(U"1");
  double value = 0;
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvWVarcharSzToDbl(text.data(), nullptr, &value, 4, &outLength, nullptr), ZEMA_MSG_TRUNCATED);
  EXPECT_EQ(outLength, 8);
  EXPECT_EQ(ZEMACnvWVarcharSzToFlt(text.data(), nullptr, &value, 3, &outLength, nullptr), ZEMA_MSG_TRUNCATED);
  EXPECT_EQ(outLength, 4);
}

// Seventeen significant digits are enough to identify any double, so every value, DBL_MIN
// included, must read back equal.
TEST(WideToFloat, TextRoundTrips) {
  for (const double value : {1.0 / 3, -2.5e-300, 6.02214076e23, DBL_MIN}) {
    ZEMA_WCHAR text[33];
    int32_t outLength = 0;
    ASSERT_EQ(ZEMACnvDblToWVarcharSz(&value, nullptr, text, sizeof text, &outLength, nullptr), 0);
    double back = 0;
    ASSERT_EQ(ZEMACnvWVarcharSzToDbl(text, nullptr, &back, 8, &outLength, nullptr), 0);
    EXPECT_EQ(back, value);
  }
}

}  // namespace
