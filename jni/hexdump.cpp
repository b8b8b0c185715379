/*
 * Prints `count` bytes as hex to standard output, eight a line; a null pointer or nonpositive
 * count prints only a line feed.
 */
#include "hexdump.h"

#include <cstdio>

namespace zema::jni {

void HexDump(const void *p, int count) {
  const auto *bytes = static_cast<const unsigned char *>(p);
  for (int i = 0; bytes != nullptr && i < count; ++i) {
    if (i > 0 && i % 8 == 0) std::fputc('\n', stdout);
    std::printf("0x%2.2X ", bytes[i]);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace zema::jni
