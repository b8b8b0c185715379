/*
 * Checks the integer text converters: integers of each width are written as wide or narrow decimal
 * text, and wide or narrow text is read into integers, including field readers that take a start
 * position and a character count. Table rows fix the status, the stored text or bytes, and the
 * reported lengths for each converter. Zero is reported as ZEMA_MSG_ZERO_VALUE with an empty text.
 * The wide writers follow the same fit rule as the float writers, while the narrow writers accept
 * an exact fit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>

#include "numeric_test_support.h"
#include "zema/cnv_numeric.h"
#include "zema/msgids.h"

namespace {

using namespace zema::testing_numeric;

// One writing row. source holds the value's raw bytes as made by Raw, and destChars is the
// capacity in wide characters. outLength is the character count of the full text, which is
// reported even when the text is truncated.
struct ToWideCase {
  const char *name;
  ZEMAConverter convert;
  std::array<uint8_t, 8> source;
  int32_t destChars;
  std::u32string stored;  // characters up to the terminator, or all when none was written
  bool terminated;
  int status;
  int32_t outLength;
};

class IntegerToWide : public ::testing::TestWithParam<ToWideCase> {};

TEST_P(IntegerToWide, StoresDigitsByTheWideFitRule) {
  const ToWideCase &c = GetParam();
  auto dest = WideBuffer(static_cast<size_t>(c.destChars) + 1);
  int32_t outLength = -5;
  EXPECT_EQ(c.convert(c.source.data(), nullptr, dest.data(), c.destChars * 4, &outLength, nullptr),
            c.status);
  EXPECT_EQ(outLength, c.outLength);
  const std::u32string text = Read(dest.data(), static_cast<size_t>(c.destChars));
  EXPECT_EQ(text, c.stored);
  // A terminated row must have its terminator right after the stored text; an unterminated row
  // must have filled every slot.
  if (c.terminated) {
    EXPECT_EQ(dest[text.size()], 0U);
  } else {
    EXPECT_EQ(text.size(), static_cast<size_t>(c.destChars));
  }
  // dest has destChars + 1 slots, so this extra slot shows whether anything was written beyond the
  // stated capacity.
  EXPECT_EQ(dest[static_cast<size_t>(c.destChars)], kUntouched) << "wrote past the capacity";
}

// The SmallInt rows trace the wide fit rule for 12345. Six characters hold the five digits and a
// terminator. Exactly five is truncation: the last slot goes to the terminator, leaving 1234. With
// four, every slot is filled with 1234 and no terminator. With no room at all, zero is reported as
// truncation rather than ZERO_VALUE.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerToWide,
    ::testing::Values(
        ToWideCase{"IntMin", ZEMACnvIntToWVarcharSz1, Raw(INT32_MIN), 12, U"-2147483648", true, 0, 11},
        ToWideCase{"IntZero", ZEMACnvIntToWVarcharSz1, Raw(0), 12, U"", true, ZEMA_MSG_ZERO_VALUE, 0},
        ToWideCase{"LongLongMin", ZEMACnvLongLongToWVarcharSz, Raw(INT64_MIN), 22,
                   U"-9223372036854775808", true, 0, 20},
        ToWideCase{"ULongLongMax", ZEMACnvULONGLONGToWVarcharSz, Raw(UINT64_MAX), 22,
                   U"18446744073709551615", true, 0, 20},
        ToWideCase{"UIntMax", ZEMACnvUIntToWVarcharSz, Raw(UINT32_MAX), 12, U"4294967295", true, 0, 10},
        ToWideCase{"TinyIntMin", ZEMACnvTinyIntToWVarcharSz, Raw(int8_t{-128}), 5, U"-128", true, 0, 4},
        ToWideCase{"TinyUIntMax", ZEMACnvTinyUIntToWVarcharSz, Raw(uint8_t{255}), 5, U"255", true, 0, 3},
        ToWideCase{"SmallUIntMax", ZEMACnvSmallUIntToWVarcharSz, Raw(uint16_t{65535}), 7, U"65535", true, 0, 5},
        ToWideCase{"SmallIntShorter", ZEMACnvSmallIntToWVarcharSz, Raw(int16_t{12345}), 6, U"12345", true, 0, 5},
        ToWideCase{"SmallIntExact", ZEMACnvSmallIntToWVarcharSz, Raw(int16_t{12345}), 5, U"1234", true,
                   ZEMA_MSG_TRUNCATED, 5},
        ToWideCase{"SmallIntLonger", ZEMACnvSmallIntToWVarcharSz, Raw(int16_t{12345}), 4, U"1234", false,
                   ZEMA_MSG_TRUNCATED, 5},
        ToWideCase{"NoRoom", ZEMACnvSmallIntToWVarcharSz, Raw(int16_t{-7}), 0, U"", false,
                   ZEMA_MSG_TRUNCATED, 2},
        ToWideCase{"ZeroNoRoom", ZEMACnvTinyIntToWVarcharSz, Raw(int8_t{0}), 0, U"", false,
                   ZEMA_MSG_TRUNCATED, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct OutCase {
  const char *name;
  ZEMAConverter convert;
  std::array<uint8_t, 8> source;
  int status;
  int32_t outLength;  // -5: left alone
};

class IntegerToWideOut : public ::testing::TestWithParam<OutCase> {};

TEST_P(IntegerToWideOut, ReportsBytes) {
  const OutCase &c = GetParam();
  auto dest = WideBuffer(22);
  int32_t outLength = -5;
  EXPECT_EQ(c.convert(c.source.data(), nullptr, dest.data(), 88, &outLength, nullptr), c.status);
  EXPECT_EQ(outLength, c.outLength);
}

// The Out variants report the text length in bytes, four per character: 123 gives 12 and -1 gives
// 8. For zero, the Int variant leaves outLength alone while the SmallInt variant stores 0.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerToWideOut,
    ::testing::Values(
        OutCase{"ULongLong", ZEMACnvULONGLONGToWVarcharSzOut, Raw(uint64_t{123}), 0, 12},
        OutCase{"LongLong", ZEMACnvLongLongToWVarcharSzOut, Raw(int64_t{-1}), 0, 8},
        OutCase{"UInt", ZEMACnvUIntToWVarcharSzOut, Raw(uint32_t{10}), 0, 8},
        OutCase{"Int", ZEMACnvIntToWVarcharSz1Out, Raw(int32_t{-42}), 0, 12},
        OutCase{"IntZeroLeavesLength", ZEMACnvIntToWVarcharSz1Out, Raw(int32_t{0}), ZEMA_MSG_ZERO_VALUE, -5},
        OutCase{"SmallIntZero", ZEMACnvSmallIntToWVarcharSzOut, Raw(int16_t{0}), ZEMA_MSG_ZERO_VALUE, 0},
        OutCase{"SmallUInt", ZEMACnvSmallUIntToWVarcharSzOut, Raw(uint16_t{7}), 0, 4},
        OutCase{"TinyInt", ZEMACnvTinyIntToWVarcharSzOut, Raw(int8_t{-1}), 0, 8},
        OutCase{"TinyUInt", ZEMACnvTinyUIntToWVarcharSzOut, Raw(uint8_t{200}), 0, 12}),
    [](const auto &info) { return std::string(info.param.name); });

// A source length passed as 0 comes back as 8, the size of the int64_t, while a caller's 7 is kept
// as given.
TEST(IntegerToWide, SourceLengthIsStoredOnlyWhenZero) {
  const int64_t value = 5;
  ZEMA_WCHAR dest[22];
  int32_t outLength = 0;
  int32_t sourceLength = 0;
  ZEMACnvLongLongToWVarcharSz(&value, &sourceLength, dest, sizeof dest, &outLength, nullptr);
  EXPECT_EQ(sourceLength, 8);
  sourceLength = 7;
  ZEMACnvLongLongToWVarcharSz(&value, &sourceLength, dest, sizeof dest, &outLength, nullptr);
  EXPECT_EQ(sourceLength, 7);
}

// A null source, destination or outLength pointer each gives -1, in both the plain and the Out
// form.
TEST(IntegerToWide, NullArgumentsAreRefused) {
  const int32_t value = 1;
  ZEMA_WCHAR dest[12];
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvIntToWVarcharSz1(nullptr, nullptr, dest, sizeof dest, &outLength, nullptr), -1);
  EXPECT_EQ(ZEMACnvIntToWVarcharSz1(&value, nullptr, nullptr, sizeof dest, &outLength, nullptr), -1);
  EXPECT_EQ(ZEMACnvIntToWVarcharSz1(&value, nullptr, dest, sizeof dest, nullptr, nullptr), -1);
  EXPECT_EQ(ZEMACnvIntToWVarcharSz1Out(&value, nullptr, dest, sizeof dest, nullptr, nullptr), -1);
}

// sourceLength is the text's length in bytes, four per character: "255" gives 12 and "-" gives 4.
// It stays 0 whenever the text is refused.
struct FromWideCase {
  const char *name;
  ZEMAConverter convert;
  std::u32string text;
  int32_t destBytes;
  int status;
  std::array<uint8_t, 8> value;  // what the destination holds afterwards (it starts all 0xEE)
  int32_t outLength;             // -5: left alone
  int32_t sourceLength;          // as stored from 0
};

constexpr std::array<uint8_t, 8> kUntouchedValue = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

// Raw bytes of a value stored into a destination that held kUntouchedValue.
template <typename T>
std::array<uint8_t, 8> Stored(T value) {
  // Only the first sizeof(T) bytes change, so a row also catches a converter that writes more than
  // its type's size.
  std::array<uint8_t, 8> bytes = kUntouchedValue;
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

class WideToInteger : public ::testing::TestWithParam<FromWideCase> {};

TEST_P(WideToInteger, ParsesOrRefuses) {
  const FromWideCase &c = GetParam();
  const auto text = Wide(c.text);
  std::array<uint8_t, 8> dest = kUntouchedValue;
  int32_t outLength = -5;
  int32_t sourceLength = 0;
  EXPECT_EQ(c.convert(text.data(), &sourceLength, dest.data(), c.destBytes, &outLength, nullptr),
            c.status);
  // Comparing all eight bytes checks the value and also that nothing beyond the destination width
  // was written. Refused rows require all eight bytes to still be 0xEE.
  EXPECT_EQ(dest, c.value);
  EXPECT_EQ(outLength, c.outLength);
  EXPECT_EQ(sourceLength, c.sourceLength);
}

// Limits are exact for each width: -128 and 255 fit a byte, but -129, 128 and 300 do not. Leading
// zeros don't count toward overflow, so the 13-character -000000000007 reads as -7. Empty text and
// a lone minus both read as 0. A bad character gives -1 from the SmallInt reader but
// ZEMA_MSG_NUMERIC_TEXT from the Int one. A destination narrower than the type is truncation, with
// outLength 8.
INSTANTIATE_TEST_SUITE_P(
    Table, WideToInteger,
    ::testing::Values(
        FromWideCase{"TinyUIntMax", ZEMACnvWVarcharSzToTinyUInt, U"255", 1, 0, Stored(uint8_t{255}), 1, 12},
        FromWideCase{"TinyUIntOverflow", ZEMACnvWVarcharSzToTinyUInt, U"300", 1, ZEMA_MSG_NUMERIC_TEXT,
                     kUntouchedValue, -5, 0},
        FromWideCase{"TinyIntMin", ZEMACnvWVarcharSzToTinyInt, U"-128", 1, 0, Stored(int8_t{-128}), 1, 16},
        FromWideCase{"TinyIntBelowMin", ZEMACnvWVarcharSzToTinyInt, U"-129", 1, ZEMA_MSG_NUMERIC_TEXT,
                     kUntouchedValue, -5, 0},
        FromWideCase{"TinyIntAboveMax", ZEMACnvWVarcharSzToTinyInt, U"128", 1, ZEMA_MSG_NUMERIC_TEXT,
                     kUntouchedValue, -5, 0},
        FromWideCase{"SmallIntMin", ZEMACnvWVarcharSzToSmallInt, U"-32768", 2, 0, Stored(int16_t{-32768}), 2, 24},
        FromWideCase{"SmallIntBadCharacter", ZEMACnvWVarcharSzToSmallInt, U"1x", 2, -1, kUntouchedValue, -5, 0},
        FromWideCase{"SmallIntOverflow", ZEMACnvWVarcharSzToSmallInt, U"40000", 2, ZEMA_MSG_NUMERIC_TEXT,
                     kUntouchedValue, -5, 0},
        FromWideCase{"SmallUIntMax", ZEMACnvWVarcharSzToSmallUInt, U"65535", 2, 0, Stored(uint16_t{65535}), 2, 20},
        FromWideCase{"IntBadCharacter", ZEMACnvWVarcharSzToInt1, U"1x", 4, ZEMA_MSG_NUMERIC_TEXT,
                     kUntouchedValue, -5, 0},
        FromWideCase{"IntMin", ZEMACnvWVarcharSzToInt1, U"-2147483648", 4, 0, Stored(INT32_MIN), 4, 44},
        FromWideCase{"IntLeadingZeros", ZEMACnvWVarcharSzToInt1, U"-000000000007", 4, 0, Stored(-7), 4, 52},
        FromWideCase{"UIntMax", ZEMACnvWVarcharSzToUInt, U"4294967295", 4, 0, Stored(UINT32_MAX), 4, 40},
        FromWideCase{"UIntOverflow", ZEMACnvWVarcharSzToUInt, U"4294967296", 4, ZEMA_MSG_NUMERIC_TEXT,
                     kUntouchedValue, -5, 0},
        FromWideCase{"UIntMinusSign", ZEMACnvWVarcharSzToUInt, U"-1", 4, ZEMA_MSG_NUMERIC_TEXT,
                     kUntouchedValue, -5, 0},
        FromWideCase{"LongLongMin", ZEMACnvWVarcharSzToLongLong, U"-9223372036854775808", 8, 0,
                     Stored(INT64_MIN), 8, 80},
        FromWideCase{"LongLongOverflow", ZEMACnvWVarcharSzToLongLong, U"9223372036854775808", 8,
                     ZEMA_MSG_NUMERIC_TEXT, kUntouchedValue, -5, 0},
        FromWideCase{"LongLongShortDestination", ZEMACnvWVarcharSzToLongLong, U"1", 4, ZEMA_MSG_TRUNCATED,
                     kUntouchedValue, 8, 0},
        FromWideCase{"ULongLongMax", ZEMACnvWVarcharSzToULONGLONG, U"18446744073709551615", 8, 0,
                     Stored(UINT64_MAX), 8, 80},
        FromWideCase{"ULongLongOverflow", ZEMACnvWVarcharSzToULONGLONG, U"18446744073709551616", 8,
                     ZEMA_MSG_NUMERIC_TEXT, kUntouchedValue, -5, 0},
        FromWideCase{"EmptyIsZero", ZEMACnvWVarcharSzToInt1, U"", 4, 0, Stored(0), 4, 0},
        FromWideCase{"LoneMinusIsZero", ZEMACnvWVarcharSzToInt1, U"-", 4, 0, Stored(0), 4, 4}),
    [](const auto &info) { return std::string(info.param.name); });

// start is the first character read and maxChars the most characters to read. A successful end is
// start plus the characters consumed, as in 5 + 2 = 7 for "03".
struct ReadIntCase {
  const char *name;
  std::u32string text;
  int32_t start;
  int32_t maxChars;
  int status;
  int32_t value;
  int32_t end;  // ZEMACnvWVarcharSzToInt2's end position; -5: left alone
};

class ReadInt : public ::testing::TestWithParam<ReadIntCase> {};

// Both readers must give the same status and value; only the second reports where reading stopped.
// value is reset to -5 between the calls, so the second result cannot be carried over from the
// first.
TEST_P(ReadInt, BothFormsAgree) {
  const ReadIntCase &c = GetParam();
  const auto text = Wide(c.text);
  int32_t value = -5;
  EXPECT_EQ(ZEMACnvWVarcharSzToInt(text.data(), &value, c.start, c.maxChars), c.status);
  EXPECT_EQ(value, c.value);
  int32_t end = -5;
  value = -5;
  EXPECT_EQ(ZEMACnvWVarcharSzToInt2(text.data(), &end, &value, c.start, c.maxChars), c.status);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(end, c.end);
}

// A single minus anywhere negates the number, so 12-3 reads as -123. A second minus or a bad
// character fails with -1 and leaves the digits read so far, 12, unsigned in value. On overflow,
// value holds INT32_MAX for 2147483648 but the first nine digits for the eleven-digit text. end
// stays untouched on every failure.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadInt,
    ::testing::Values(ReadIntCase{"SignInTheMiddle", U"12-3", 0, 10, 0, -123, 4},
                      ReadIntCase{"SecondMinus", U"1-2-3", 0, 10, -1, 12, -5},
                      ReadIntCase{"BadCharacter", U"12a4", 0, 10, -1, 12, -5},
                      ReadIntCase{"StartAndMaximum", U"2024-03-15", 5, 2, 0, 3, 7},
                      ReadIntCase{"StopsAtTerminator", U"77", 0, 10, 0, 77, 2},
                      ReadIntCase{"Min", U"-2147483648", 0, 20, 0, INT32_MIN, 11},
                      ReadIntCase{"Max", U"2147483647", 0, 20, 0, INT32_MAX, 10},
                      ReadIntCase{"PositiveOverflow", U"2147483648", 0, 20, -1, INT32_MAX, -5},
                      ReadIntCase{"LongOverflow", U"99999999999", 0, 20, -1, 999999999, -5}),
    [](const auto &info) { return std::string(info.param.name); });

// The minimum is spelled -2147483647 - 1 because the literal 2147483648 does not fit an int, so
// negating it would give a wider type.
TEST(IntToWVarcharSz, WritesDigitsAndTerminator) {
  ZEMA_WCHAR dest[12];
  int32_t chars = -5;
  EXPECT_EQ(ZEMACnvIntToWVarcharSz(-2147483647 - 1, dest, &chars), 0);
  EXPECT_EQ(Read(dest, 12), U"-2147483648");
  EXPECT_EQ(chars, 11);
  EXPECT_EQ(ZEMACnvIntToWVarcharSz(0, dest, &chars), ZEMA_MSG_ZERO_VALUE);
  EXPECT_EQ(dest[0], 0U);
  EXPECT_EQ(chars, 0);
}

// The narrow variants pass through the UTF-8 text path (no conversion information).
TEST(IntegerToNarrow, ZeroIsAnEmptyText) {
  const uint64_t zero = 0;
  char dest[10] = "xxxxxxxxx";
  int32_t outLength = -5;
  EXPECT_EQ(ZEMACnvULONGLONGToVarcharSz(&zero, nullptr, dest, sizeof dest, &outLength, nullptr),
            ZEMA_MSG_ZERO_VALUE);
  EXPECT_EQ(dest[0], '\0');
  EXPECT_EQ(outLength, 0);
}

struct NarrowCase {
  const char *name;
  uint64_t value;
  int32_t destBytes;
  std::string stored;
  bool terminated;
  int status;
  int32_t outLength;
};

class IntegerToNarrow : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(IntegerToNarrow, FitsTheDestination) {
  const NarrowCase &c = GetParam();
  // The buffer holds destBytes + 1 bytes of '#', so the check can read one byte past the stored
  // text even on an exact fit.
  std::string dest(static_cast<size_t>(c.destBytes) + 1, '#');
  int32_t outLength = -5;
  EXPECT_EQ(ZEMACnvULONGLONGToVarcharSz(&c.value, nullptr, dest.data(), c.destBytes, &outLength, nullptr),
            c.status);
  EXPECT_EQ(outLength, c.outLength);
  EXPECT_EQ(dest.substr(0, c.stored.size()), c.stored);
  EXPECT_EQ(dest[c.stored.size()], c.terminated ? '\0' : '#');
}

// Unlike the wide rule, an exact fit succeeds here: 123 in 3 bytes is stored whole with status 0
// and no terminator, so the '#' after it remains.
INSTANTIATE_TEST_SUITE_P(Table, IntegerToNarrow,
                         ::testing::Values(NarrowCase{"Shorter", 123, 4, "123", true, 0, 3},
                                           NarrowCase{"Exact", 123, 3, "123", false, 0, 3},
                                           NarrowCase{"Max", UINT64_MAX, 21, "18446744073709551615", true, 0, 20}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(IntegerToNarrow, LongerIsTruncation) {
  const uint32_t value = 12345;
  char dest[8] = {};
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvUIntToVarcharSz(&value, nullptr, dest, 3, &outLength, nullptr), ZEMA_MSG_TRUNCATED);
}

// The source length counts narrow bytes, 10 for the ten-digit text, whereas the wide readers count
// four bytes per character.
TEST(NarrowToInteger, ParsesThroughWideText) {
  uint32_t value = 0;
  int32_t outLength = -5;
  int32_t sourceLength = 0;
  EXPECT_EQ(ZEMACnvVarcharSzToUInt("4294967295", &sourceLength, &value, 4, &outLength, nullptr), 0);
  EXPECT_EQ(value, UINT32_MAX);
  EXPECT_EQ(outLength, 4);
  EXPECT_EQ(sourceLength, 10);

  uint64_t big = 0;
  EXPECT_EQ(ZEMACnvVarcharSzToULONGLONG("18446744073709551615", nullptr, &big, 8, &outLength, nullptr), 0);
  EXPECT_EQ(big, UINT64_MAX);
}

// A destination smaller than the type reports the 4 bytes it needed, and an overflow leaves the
// value at 7. Empty text is ZEMA_MSG_SRC_EMPTY here, whereas the wide reader reads empty text as
// 0.
TEST(NarrowToInteger, Refusals) {
  uint32_t value = 7;
  int32_t outLength = -5;
  EXPECT_EQ(ZEMACnvVarcharSzToUInt("1", nullptr, &value, 2, &outLength, nullptr), ZEMA_MSG_TRUNCATED);
  EXPECT_EQ(outLength, 4);
  EXPECT_EQ(ZEMACnvVarcharSzToUInt("4294967296", nullptr, &value, 4, &outLength, nullptr),
            ZEMA_MSG_NUMERIC_TEXT);
  EXPECT_EQ(value, 7U);
  // Longer than the 12-character work buffer less its terminator.
  EXPECT_EQ(ZEMACnvVarcharSzToUInt("000000000001", nullptr, &value, 4, &outLength, nullptr),
            ZEMA_MSG_TRUNCATED);
  EXPECT_EQ(outLength, 0);
  EXPECT_EQ(ZEMACnvVarcharSzToUInt("", nullptr, &value, 4, &outLength, nullptr), ZEMA_MSG_SRC_EMPTY);
}

// length carries the destination capacity in and the written byte count out, without the
// terminator: 11 for the minimum.
TEST(IntToVarcharSz, LengthGivesCapacityAndReceivesBytes) {
  char dest[12] = {};
  int32_t length = sizeof dest;
  EXPECT_EQ(ZEMACnvIntToVarcharSz(-2147483647 - 1, dest, &length, 0, 0), 0);
  EXPECT_STREQ(dest, "-2147483648");
  EXPECT_EQ(length, 11);
  length = sizeof dest;
  EXPECT_EQ(ZEMACnvIntToVarcharSz(0, dest, &length, 0, 0), ZEMA_MSG_ZERO_VALUE);
  EXPECT_EQ(length, 0);
  length = 2;
  EXPECT_EQ(ZEMACnvIntToVarcharSz(123, dest, &length, 0, 0), ZEMA_MSG_TRUNCATED);
}

// The arguments after the value are the start position and the character count: start 2 and count
// 3 select "-42" from "ab-42cd". A count of 0 gives ZEMA_MSG_SRC_EMPTY, and twelve digits give
// ZEMA_MSG_NUMERIC_TEXT.
TEST(VarcharSzToInt, ReadsAFieldOfTheText) {
  int32_t value = -5;
  EXPECT_EQ(ZEMACnvVarcharSzToInt("ab-42cd", &value, 2, 3, 0, 0), 0);
  EXPECT_EQ(value, -42);
  EXPECT_EQ(ZEMACnvVarcharSzToInt("-2147483648", &value, 0, 11, 0, 0), 0);
  EXPECT_EQ(value, INT32_MIN);
  EXPECT_EQ(ZEMACnvVarcharSzToInt("4x", &value, 0, 2, 0, 0), ZEMA_MSG_NUMERIC_TEXT);
  EXPECT_EQ(ZEMACnvVarcharSzToInt("123456789012", &value, 0, 12, 0, 0), ZEMA_MSG_NUMERIC_TEXT);
  EXPECT_EQ(ZEMACnvVarcharSzToInt("12", &value, 0, 0, 0, 0), ZEMA_MSG_SRC_EMPTY);
  // A count beyond the text's terminator reads no further than the terminator.
  EXPECT_EQ(ZEMACnvVarcharSzToInt("9", &value, 0, 11, 0, 0), 0);
  EXPECT_EQ(value, 9);
}

}  // namespace
