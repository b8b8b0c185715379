/*
 * GoogleTest cases for fixed-width decimal conversion, digit transposition and key-driven
 * permutation from zema/common.h. The number-to-text writers come in narrow and wide, 32-bit and
 * 64-bit forms, and each case runs through all four. Likewise, each parser and transposer case
 * runs through both its narrow and wide forms, so every pair must agree. Wide and Narrow convert
 * between std::string and ZEMA_WCHAR arrays unit by unit, which holds for the ASCII characters
 * used here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "zema/common.h"

namespace {

// Widens each byte into one ZEMA_WCHAR and appends a 0 terminator.
std::vector<ZEMA_WCHAR> Wide(const std::string &s) {
  std::vector<ZEMA_WCHAR> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

// Truncates each wide unit to char, which only round-trips ASCII.
std::string Narrow(const ZEMA_WCHAR *w, size_t n) { return std::string(w, w + n); }

// Digits fill exactly width places, right-aligned with leading zeros. A value needing more places
// keeps its low digits and returns -1 (123456 in 3 places -> "456"). Width 0 writes no digits and
// succeeds only for 0.
TEST(DigitsOut, RightAlignedWithLeadingZeros) {
  struct Case {
    int64_t value;
    int16_t width;
    const char *digits;
    int result;
  } cases[] = {
      {42, 5, "00042", 0},
      {123456, 3, "456", -1},
      {0, 1, "0", 0},
      {0, 0, "", 0},
      {9, 0, "", -1},
      {-42, 4, "0042", 0},  // values are taken by their magnitude
  };
  for (const Case &c : cases) {
    char narrow[32];
    // The '#' fill shows exactly which positions each call writes.
    std::fill(std::begin(narrow), std::end(narrow), '#');
    ZEMA_WCHAR wide[32];
    std::fill(std::begin(wide), std::end(wide), ZEMA_WCHAR('#'));
    const auto w = static_cast<size_t>(c.width);

    EXPECT_EQ(PXIntToNum(static_cast<int32_t>(c.value), c.width, narrow), c.result) << c.value;
    EXPECT_EQ(std::string(narrow, w), c.digits);
    EXPECT_EQ(narrow[w], 0);

    EXPECT_EQ(PXIntToNumW(static_cast<int32_t>(c.value), c.width, wide), c.result) << c.value;
    EXPECT_EQ(Narrow(wide, w), c.digits);
    EXPECT_EQ(wide[w], 0u);

    // Refilled so a terminator left by PXIntToNumW cannot mask a missing one from PXLongToNumW.
    std::fill(std::begin(wide), std::end(wide), ZEMA_WCHAR('#'));
    EXPECT_EQ(PXLongToNumW(c.value, c.width, wide), c.result);
    EXPECT_EQ(Narrow(wide, w), c.digits);
    EXPECT_EQ(wide[w], 0u);

    // The narrow 64-bit form writes no terminator.
    std::fill(std::begin(narrow), std::end(narrow), '#');
    EXPECT_EQ(PXLongToNum(c.value, c.width, narrow), c.result);
    // Position w must still hold '#', showing this form stops right after the digits.
    EXPECT_EQ(std::string(narrow, w + 1), std::string(c.digits) + "#");
  }
}

// The most negative values have no positive counterpart in their own type, yet their full
// magnitude is written: 19 digits for int64 and 10 for int32.
TEST(DigitsOut, MinimumValuesStayInBounds) {
  char out[24] = {};
  EXPECT_EQ(PXLongToNum(std::numeric_limits<int64_t>::min(), 19, out), 0);
  EXPECT_EQ(std::string(out, 19), "9223372036854775808");
  EXPECT_EQ(PXIntToNum(std::numeric_limits<int32_t>::min(), 10, out), 0);
  EXPECT_STREQ(out, "2147483648");
  // A negative width is refused with -1.
  EXPECT_EQ(PXIntToNum(5, -1, out), -1);
}

// Parsing reads exactly 'digits' digits, then needs blanks up to 'width'; anything past width is
// ignored ("12 x" at width 3 -> 12). A non-digit within the digits, a non-blank before width, or a
// value above the int64 maximum fails, and the output keeps its -5 sentinel.
TEST(DigitsIn, DigitsThenBlanksToTheFieldWidth) {
  struct Case {
    const char *text;
    int16_t digits;
    int16_t width;
    int result;
    int64_t value;
  } cases[] = {
      {"12  ", 2, 4, 0, 12},    {"12a ", 2, 4, -1, 0},    {"1   ", 2, 4, -1, 0},
      {"0042", 4, 4, 0, 42},    {"123456", 3, 3, 0, 123}, {"12 x", 2, 3, 0, 12},
      {"9223372036854775807", 19, 19, 0, std::numeric_limits<int64_t>::max()},
      {"9999999999999999999", 19, 19, -1, 0},
  };
  for (const Case &c : cases) {
    int64_t narrow = -5;
    EXPECT_EQ(PXNumToLong(c.text, c.digits, c.width, &narrow), c.result) << c.text;
    int64_t wide = -5;
    EXPECT_EQ(PXNumToLongW(Wide(c.text).data(), c.digits, c.width, &wide), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(narrow, c.value);
      EXPECT_EQ(wide, c.value);
    } else {
      EXPECT_EQ(narrow, -5);
      EXPECT_EQ(wide, -5);
    }
  }
}

// The 32-bit parser fails on 2147483648, one past the int32 maximum, instead of wrapping.
TEST(DigitsIn, ThirtyTwoBitValueMustFit) {
  int32_t value = 0;
  EXPECT_EQ(ZEMACharNumToInt("2147483647", 10, 10, &value), 0);
  EXPECT_EQ(value, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ZEMACharNumToInt("2147483648", 10, 10, &value), -1);
  EXPECT_EQ(ZEMACharNumToInt("07 ", 2, 3, &value), 0);
  EXPECT_EQ(value, 7);
}

// One digit followed by 256 blanks at width 257 parses, while 257 blanks at width 258 fails in
// both forms.
TEST(DigitsIn, AtMost256TrailingBlanksAreCompared) {
  const std::string fits = "5" + std::string(256, ' ');
  const std::string tooWide = "5" + std::string(257, ' ');
  int64_t value = 0;
  EXPECT_EQ(PXNumToLong(fits.c_str(), 1, 257, &value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(PXNumToLong(tooWide.c_str(), 1, 258, &value), -1);
  EXPECT_EQ(PXNumToLongW(Wide(tooWide).data(), 1, 258, &value), -1);
}

// A length above 12 or below 0 returns -1 and leaves the old text in the buffer.
TEST(Transpose, LengthAboveTwelveWritesNothing) {
  char out[16] = "untouched";
  EXPECT_EQ(PXTransposeNum("1234567890123", out, 13, 1, 0), -1);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(PXTransposeNum("1", out, -1, 1, 0), -1);
  EXPECT_STREQ(out, "untouched");
}

// For keys 0..22 the output must be a rearrangement of the 12 source positions that keeps each
// character in its group of four. Each key must give a different arrangement, and the wide form
// must match the narrow one.
TEST(Transpose, EveryKeyPermutesWithinGroupsOfFour) {
  std::set<std::vector<int>> rows;
  for (int64_t key = 0; key < 23; ++key) {
    // Each position's character is unique in this source, so the output names the positions.
    const char src[13] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 0};
    char out[12];
    ASSERT_EQ(PXTransposeNum(src, out, 12, key, 0), 0);
    std::vector<int> row;
    for (int k = 0; k < 12; ++k) {
      const int from = out[k] - 'a';
      EXPECT_EQ(from / 4, k / 4) << "key " << key << " position " << k;
      row.push_back(from);
    }
    std::vector<int> sorted = row;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(12);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all);
    rows.insert(row);

    std::vector<ZEMA_WCHAR> wsrc(src, src + 13);
    ZEMA_WCHAR wout[12];
    ASSERT_EQ(PXTransposeNumW(wsrc.data(), wout, 12, key, 0), 0);
    EXPECT_EQ(Narrow(wout, 12), std::string(out, 12));
  }
  // Twenty-three distinct rows mean each key from 0 to 22 selects its own arrangement.
  EXPECT_EQ(rows.size(), 23u);
}

// Keys wrap modulo 23, negatives included, so 22 + 23 * 1000 and -1 both pick the same arrangement
// as 22.
TEST(Transpose, KeysOutsideTheTableWrapIntoIt) {
  const char src[] = "123456789012";
  char expected[12], same[12], negative[12];
  ASSERT_EQ(PXTransposeNum(src, expected, 12, 22, 0), 0);
  ASSERT_EQ(PXTransposeNum(src, same, 12, 22 + 23 * 1000, 0), 0);
  ASSERT_EQ(PXTransposeNum(src, negative, 12, -1, 0), 0);
  EXPECT_EQ(std::string(same, 12), std::string(expected, 12));
  EXPECT_EQ(std::string(negative, 12), std::string(expected, 12));
}

TEST(Transpose, RotationByShiftAndPosition) {
  struct Case {
    const char *src;
    int16_t length;
    int16_t shift;
    const char *out;  // key 11 keeps the first two positions of each group in place
  } cases[] = {
      {"0000", 4, 1, "1243"},   // (0 + 1 + k) mod 10
      {"9876", 4, 1, "1243"},   // all zero after one pass: rotated again
      {"0", 1, 10, "0"},        // a pass that changes nothing ends the rotation
      {"1234", 4, 0, "1243"},   // no shift, no rotation
      {"5555", 4, -1, "4576"},  // (5 - 1 + k) mod 10, kept in 0-9
  };
  for (const Case &c : cases) {
    char out[13] = {};
    // Key 11 swaps the last two positions of each group; e.g. "0000" shifted by 1 becomes 1234 and
    // comes out as "1243".
    ASSERT_EQ(PXTransposeNum(c.src, out, c.length, 11, c.shift), 0) << c.src;
    EXPECT_EQ(std::string(out, static_cast<size_t>(c.length)), c.out) << c.src << " shift " << c.shift;
  }
}

// With key 5, the three picks from 1..3 come out as 3, 2, 1.
TEST(Permutation, PicksByKeyFromTheShrinkingPool) {
  int16_t out[3] = {};
  PXGetPermutation(5, 3, out);
  EXPECT_EQ(std::vector<int16_t>(out, out + 3), (std::vector<int16_t>{3, 2, 1}));
}

// Sorting and comparing with 1..n shows that every listed key, including 0, negatives and both
// int32 extremes, yields each of 1..n exactly once for n from 1 to 16.
TEST(Permutation, AlwaysAPermutationOfOneToN) {
  for (int32_t n = 1; n <= 16; ++n) {
    for (int32_t key : {0, 1, 7, 1000003, std::numeric_limits<int32_t>::max(), -1, -12345,
                        std::numeric_limits<int32_t>::min()}) {
      std::vector<int16_t> out(static_cast<size_t>(n), 0);
      PXGetPermutation(key, n, out.data());
      std::sort(out.begin(), out.end());
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], i + 1) << "n " << n << " key " << key;
    }
  }
}

// Counts outside 1..16 must leave the -9 fill intact across the whole 20-element buffer.
TEST(Permutation, CountOutsideOneToSixteenWritesNothing) {
  for (int32_t n : {0, -1, 17, 1000}) {
    int16_t out[20];
    std::fill(std::begin(out), std::end(out), int16_t{-9});
    PXGetPermutation(3, n, out);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](int16_t v) { return v == -9; })) << n;
  }
}

}  // namespace
