/*
 * Checks the hex dump's printed layout by capturing what it writes to standard output and
 * comparing it with the exact expected text.
 */
#include "hexdump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Dump(const void *p, int count) {
  testing::internal::CaptureStdout();
  zema::jni::HexDump(p, count);
  return testing::internal::GetCapturedStdout();
}

TEST(HexDump, EightBytesToALineInTwoUpperCaseDigits) {
  const unsigned char bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xAB, 0xFF, 0x10, 0x0A, 0xC3, 0xA9};
  EXPECT_EQ(Dump(bytes, 10),
            "0x00 0x01 0x7F 0x80 0xAB 0xFF 0x10 0x0A \n"
            "0xC3 0xA9 \n");
  EXPECT_EQ(Dump(bytes, 8), "0x00 0x01 0x7F 0x80 0xAB 0xFF 0x10 0x0A \n");
  // A count of zero still prints one line end.
  EXPECT_EQ(Dump(bytes, 0), "\n");
}

}  // namespace
