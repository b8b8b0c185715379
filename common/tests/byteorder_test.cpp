/*
 * Checks the byte-order and bit-order helpers and the UTF-16/UTF-32 converters, and expects a
 * little-endian platform. Arrays are swapped in place, and swapping stops at the first zero unit
 * or at the last whole unit within a byte count. The converters take sizes in bytes, and the
 * results 22 and 1609 stand apart from -1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zema/common.h"

namespace {

TEST(ByteOrder, SwapsSingleValues) {
  EXPECT_EQ(RTENDIAN_SWAP_UINT(0x11223344u), 0x44332211u);
  EXPECT_EQ(RTENDIAN_SWAP_USHORT(0x1122), 0x2211);
  EXPECT_EQ(ZEMA_IsPlatformBigEndian(), 0);
}

TEST(ByteOrder, ArraysStopAtTheFirstZeroUnitOrTheByteCount) {
  struct Case {
    int32_t bytes;  // -1: only the zero unit stops
    std::vector<uint16_t> out;
  } cases[] = {
      {-1, {0x0201, 0x0403, 0, 0x0506}},
      {2, {0x0201, 0x0304, 0, 0x0506}},
      {3, {0x0201, 0x0304, 0, 0x0506}},  // a partial unit is left alone
      {0, {0x0102, 0x0304, 0, 0x0506}},
  };
  // With 2 or 3 bytes only the first unit is swapped. The odd third byte is not a whole unit. With
  // -1, swapping stops at the zero, so 0x0506 after it stays as it was.
  for (const Case &c : cases) {
    std::vector<uint16_t> units = {0x0102, 0x0304, 0, 0x0506};
    uint16_t *got = c.bytes < 0 ? SwapBytes_2(units.data()) : SwapnBytes_2(units.data(), c.bytes);
    EXPECT_EQ(got, units.data());
    EXPECT_EQ(units, c.out) << c.bytes;
  }

  std::vector<uint32_t> wide = {0x01020304, 0x05060708, 0, 0x0A0B0C0D};
  EXPECT_EQ(SwapBytes_4(wide.data()), wide.data());
  EXPECT_EQ(wide, (std::vector<uint32_t>{0x04030201, 0x08070605, 0, 0x0A0B0C0D}));
  wide = {0x01020304, 0x05060708};
  // 7 bytes cover one whole 4-byte value plus three bytes, so only the first value is swapped.
  SwapnBytes_4(wide.data(), 7);
  EXPECT_EQ(wide, (std::vector<uint32_t>{0x04030201, 0x05060708}));
}

TEST(BitOrder, ReversesTheBitsOfEachByte) {
  const uint8_t in[] = {0x01, 0xF0, 0x12, 0xA5, 0x00, 0xFF};
  const uint8_t expected[] = {0x80, 0x0F, 0x48, 0xA5, 0x00, 0xFF};
  uint8_t out[sizeof in] = {};
  RTBITFIELD_FLIP(out, in, sizeof in);
  EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof out), std::vector<uint8_t>(expected, expected + sizeof expected));
}

TEST(Utf, SixteenToThirtyTwoBySizes) {
  // 0xD83D with 0xDE00 forms one surrogate pair for 0x1F600. Three units give two characters, and
  // a terminator is written after them.
  const uint16_t src[] = {0x41, 0xD83D, 0xDE00};
  ZEMA_WCHAR dest[4] = {9, 9, 9, 9};
  int32_t chars = -1;
  ASSERT_EQ(ZEMA_Utf16ToUtf32(src, sizeof src, dest, sizeof dest, &chars), 0);
  EXPECT_EQ(chars, 2);
  EXPECT_EQ(std::vector<ZEMA_WCHAR>(dest, dest + 3), (std::vector<ZEMA_WCHAR>{0x41, 0x1F600, 0}));

  const uint16_t unpaired[] = {0xD83D, 0x41};
  chars = -1;
  // A high surrogate followed by 'A' gives 22 and leaves chars at -1. Four bytes of room hold only
  // one character, which gives 1609.
  EXPECT_EQ(ZEMA_Utf16ToUtf32(unpaired, sizeof unpaired, dest, sizeof dest, &chars), 22);
  EXPECT_EQ(chars, -1);
  EXPECT_EQ(ZEMA_Utf16ToUtf32(src, sizeof src, dest, 4, &chars), 1609);
  EXPECT_EQ(ZEMA_Utf16ToUtf32(src, -2, dest, sizeof dest, &chars), -1);
}

TEST(Utf, ThirtyTwoToSixteenBySizes) {
  const ZEMA_WCHAR src[] = {0x1F600, 0x42};
  uint16_t dest[4] = {9, 9, 9, 9};
  int32_t units = -1;
  // 0x1F600 becomes the two units D83D DE00 and 'B' adds one, so 3 units are counted. A terminator
  // is also written as the fourth unit.
  ASSERT_EQ(ZEMA_Utf32ToUtf16(src, sizeof src, dest, sizeof dest, &units), 0);
  EXPECT_EQ(units, 3);
  EXPECT_EQ(std::vector<uint16_t>(dest, dest + 4), (std::vector<uint16_t>{0xD83D, 0xDE00, 0x42, 0}));
  units = -1;
  EXPECT_EQ(ZEMA_Utf32ToUtf16(src, sizeof src, dest, 2, &units), 1609);
  EXPECT_EQ(units, -1);
  // 0xD800 alone is a surrogate value, not a character, so the conversion gives 22.
  const ZEMA_WCHAR surrogate[] = {0xD800};
  EXPECT_EQ(ZEMA_Utf32ToUtf16(surrogate, sizeof surrogate, dest, sizeof dest, &units), 22);
}

}  // namespace
