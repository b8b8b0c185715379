/*
 * Drives the packed decimal converters in both directions and checks the status, the written bytes
 * and both length outputs. Decode rows run ZEMACnvDecPKDToWVarcharSz into a destination filled
 * with kUntouched one unit past its stated room. They then compare the text up to the terminator,
 * or check that the first unit kept the marker. Encode rows do the same against a 0xEE fill.
 * Separate tests cover sources with no sign nibble, the Out and narrow variants, and a round trip
 * of an 87-digit number that fills 44 bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "numeric_test_support.h"
#include "zema/cnv_numeric.h"
#include "zema/msgids.h"

namespace {

using namespace zema::testing_numeric;
using Bytes = std::vector<uint8_t>;

// One row of the decode table: the packed bytes, the source length to pass, the destination room
// in characters, and what the call must give back.
struct DecodeCase {
  const char *name;
  Bytes packed;
  int32_t length;  // 0: found from the bytes
  int32_t destChars;
  int status;
  std::u32string text;
  bool terminated;  // else nothing is written
  int32_t outLength;
  int32_t sourceLength;  // afterwards
};

class PackedToWide : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PackedToWide, Decodes) {
  const DecodeCase &c = GetParam();
  // One unit more than destChars, so the kUntouched marker past the allowed room exposes any
  // overrun. The capacity passed below is destChars * 4 bytes.
  auto dest = WideBuffer(static_cast<size_t>(c.destChars) + 1);
  int32_t sourceLength = c.length;
  // -5 is never a real length, so every row that expects another value proves the converter wrote
  // the out length.
  int32_t outLength = -5;
  EXPECT_EQ(ZEMACnvDecPKDToWVarcharSz(c.packed.data(), &sourceLength, dest.data(), c.destChars * 4,
                                      &outLength, nullptr),
            c.status);
  if (c.terminated) {
    // Read stops at the first zero, so an extra character after the expected text fails the
    // compare. The next check pins where the terminator lies.
    EXPECT_EQ(Read(dest.data(), static_cast<size_t>(c.destChars)), c.text);
    EXPECT_EQ(dest[c.text.size()], 0U);
  } else {
    EXPECT_EQ(dest[0], kUntouched) << "wrote into the destination";
  }
  EXPECT_EQ(outLength, c.outLength);
  EXPECT_EQ(sourceLength, c.sourceLength);
}

// Each byte holds two nibbles. {0x12, 0x3D} is digits 1, 2, 3 with sign nibble D, giving -123 in
// four characters. ExactFit gives five units, so the terminator fits. TooLong gives four, so the
// call reports truncation and writes nothing, but still sets the out length to 4. BadNibble keeps
// the 1 read before the A nibble.
INSTANTIATE_TEST_SUITE_P(
    Table, PackedToWide,
    ::testing::Values(
        DecodeCase{"Positive", {0x12, 0x3C}, 2, 10, 0, U"123", true, 3, 2},
        DecodeCase{"Negative", {0x12, 0x3D}, 2, 10, 0, U"-123", true, 4, 2},
        DecodeCase{"SignF", {0x12, 0x3F}, 2, 10, 0, U"123", true, 3, 2},
        DecodeCase{"LeadingZeroDigits", {0x00, 0x01, 0x0C}, 3, 10, 0, U"10", true, 2, 3},
        DecodeCase{"Zero", {0x00, 0x0C}, 2, 10, ZEMA_MSG_ZERO_VALUE, U"", false, 0, 2},
        DecodeCase{"NegativeZero", {0x00, 0x0D}, 2, 10, 0, U"-", true, 1, 2},
        DecodeCase{"FoundLength", {0x00, 0x00, 0x12, 0x3D, 0x99}, 0, 10, 0, U"-123", true, 4, 2},
        DecodeCase{"FoundZero", {0x00, 0x0C, 0x45}, 0, 10, ZEMA_MSG_ZERO_VALUE, U"", false, 0, 0},
        DecodeCase{"ExactFit", {0x12, 0x3D}, 2, 5, 0, U"-123", true, 4, 2},
        DecodeCase{"TooLong", {0x12, 0x3D}, 2, 4, ZEMA_MSG_TRUNCATED, U"", false, 4, 2},
        DecodeCase{"BadNibble", {0x1A, 0x3C}, 2, 10, -1, U"1", true, 1, 2},
        DecodeCase{"BadFirstNibble", {0x0B, 0x1C}, 2, 10, -1, U"", true, 0, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// With the source length at 0 the converter must find the sign nibble itself. 60 bytes of 0x11
// never contain one, and 44 zero bytes hold only 0 nibbles. Both calls fail with -1, and so does a
// null source-length pointer.
TEST(PackedToWide, NoSignWithinTheLongestNumber) {
  const Bytes packed(60, 0x11);
  ZEMA_WCHAR dest[100];
  int32_t sourceLength = 0;
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvDecPKDToWVarcharSz(packed.data(), &sourceLength, dest, sizeof dest, &outLength, nullptr), -1);
  const Bytes zeros(44, 0);
  EXPECT_EQ(ZEMACnvDecPKDToWVarcharSz(zeros.data(), &sourceLength, dest, sizeof dest, &outLength, nullptr), -1);
  EXPECT_EQ(ZEMACnvDecPKDToWVarcharSz(zeros.data(), nullptr, dest, sizeof dest, &outLength, nullptr), -1);
}

// The Out twin reports bytes: -98765 is six characters, 24 bytes. The narrow variant reports 6 and
// writes a NUL-terminated string over the # fill.
TEST(PackedToWide, OutTwinAndNarrowVariant) {
  const Bytes packed = {0x98, 0x76, 0x5D};
  ZEMA_WCHAR wide[10];
  int32_t sourceLength = 3;
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvDecPKDToWVarcharSzOut(packed.data(), &sourceLength, wide, sizeof wide, &outLength, nullptr), 0);
  EXPECT_EQ(outLength, 24);

  char narrow[8] = "#######";
  EXPECT_EQ(ZEMACnvDecPKDToVarcharSz(packed.data(), &sourceLength, narrow, sizeof narrow, &outLength, nullptr), 0);
  EXPECT_STREQ(narrow, "-98765");
  EXPECT_EQ(outLength, 6);

  const Bytes zero = {0x00, 0x0C};
  sourceLength = 2;
  outLength = -5;
  EXPECT_EQ(ZEMACnvDecPKDToVarcharSz(zero.data(), &sourceLength, narrow, sizeof narrow, &outLength, nullptr),
            ZEMA_MSG_ZERO_VALUE);
  // Unlike the wide converter, whose zero rows in the table set 0, the narrow variant leaves the
  // out length at -5 for a zero value.
  EXPECT_EQ(outLength, -5);
  // 21 bytes are 41 digits: more than the narrow variant's work buffer holds.
  Bytes wideNumber(21, 0x11);
  // The last byte carries digit 1 and sign C, so the number is valid and the truncation comes only
  // from its digit count.
  wideNumber.back() = 0x1C;
  sourceLength = 21;
  char big[64];
  EXPECT_EQ(ZEMACnvDecPKDToVarcharSz(wideNumber.data(), &sourceLength, big, sizeof big, &outLength, nullptr),
            ZEMA_MSG_TRUNCATED);
}

// One row of the encode table: the wide text, the destination size in bytes, the expected status
// and bytes, and the source length afterwards.
struct EncodeCase {
  const char *name;
  std::u32string text;
  int32_t destBytes;
  int status;
  Bytes packed;  // empty: the destination is untouched
  int32_t sourceLength;
};

class WideToPacked : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(WideToPacked, Encodes) {
  const EncodeCase &c = GetParam();
  const auto text = Wide(c.text);
  // One 0xEE byte past destBytes catches a write beyond the stated size. For refused rows the
  // whole destination must still be 0xEE.
  Bytes dest(static_cast<size_t>(c.destBytes) + 1, 0xEE);
  int32_t sourceLength = 0;
  int32_t outLength = -5;
  EXPECT_EQ(ZEMACnvWVarcharSzToDecPKD(text.data(), &sourceLength, dest.data(), c.destBytes, &outLength, nullptr),
            c.status);
  Bytes expected = c.packed.empty() ? Bytes(static_cast<size_t>(c.destBytes), 0xEE) : c.packed;
  expected.push_back(0xEE);
  EXPECT_EQ(dest, expected);
  // A successful encode reports the whole destination as written, because the number is
  // right-aligned and padded with zero digits: -45 into 3 bytes gives 00 04 5D.
  EXPECT_EQ(outLength, c.status == 0 ? c.destBytes : -5);
  EXPECT_EQ(sourceLength, c.sourceLength);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WideToPacked,
    ::testing::Values(EncodeCase{"Negative", U"-45", 3, 0, {0x00, 0x04, 0x5D}, 8},
                      EncodeCase{"Exact", U"12345", 3, 0, {0x12, 0x34, 0x5C}, 20},
                      EncodeCase{"TooLong", U"12345", 2, ZEMA_MSG_TRUNCATED, {}, 0},
                      EncodeCase{"Empty", U"", 2, 0, {0x00, 0x0C}, 0},
                      EncodeCase{"NonDigit", U"1a", 2, ZEMA_MSG_NUMERIC_TEXT, {}, 0},
                      EncodeCase{"Blank", U"1 2", 2, ZEMA_MSG_NUMERIC_TEXT, {}, 0},
                      EncodeCase{"NoRoomForTheSign", U"", 0, ZEMA_MSG_TRUNCATED, {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// -1234567 is seven digits plus the sign nibble, eight nibbles that fill the four bytes exactly. A
// null source length is accepted here, and a non-digit leaves the out length at -5.
TEST(NarrowToPacked, EncodesThroughWideText) {
  uint8_t dest[4] = {};
  int32_t outLength = 0;
  EXPECT_EQ(ZEMACnvVarcharSzToDecPKD("-1234567", nullptr, dest, sizeof dest, &outLength, nullptr), 0);
  const uint8_t expected[] = {0x12, 0x34, 0x56, 0x7D};
  EXPECT_EQ(0, std::memcmp(dest, expected, sizeof dest));
  EXPECT_EQ(outLength, 4);
  outLength = -5;
  EXPECT_EQ(ZEMACnvVarcharSzToDecPKD("7x", nullptr, dest, sizeof dest, &outLength, nullptr), ZEMA_MSG_NUMERIC_TEXT);
  EXPECT_EQ(outLength, -5);
}

// 87 digits cycling 1 to 9 plus the sign take 88 nibbles, exactly 44 bytes. The decode buffer of
// 89 holds the minus sign, the digits and the terminator. A source length of 0 comes back as the
// 44 bytes found.
TEST(PackedDecimal, RoundTripsTheLongestNumber) {
  std::u32string digits = U"-";
  for (int i = 0; i < 87; ++i) digits.push_back(static_cast<char32_t>(U'1' + i % 9));
  const auto text = Wide(digits);
  uint8_t packed[44];
  int32_t outLength = 0;
  ASSERT_EQ(ZEMACnvWVarcharSzToDecPKD(text.data(), nullptr, packed, sizeof packed, &outLength, nullptr), 0);
  ZEMA_WCHAR back[89];
  int32_t sourceLength = 0;
  ASSERT_EQ(ZEMACnvDecPKDToWVarcharSz(packed, &sourceLength, back, sizeof back, &outLength, nullptr), 0);
  EXPECT_EQ(Read(back, 89), digits);
  EXPECT_EQ(sourceLength, 44);
}

}  // namespace
