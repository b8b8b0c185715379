// Helpers for the numeric converter tests: wide texts from literals and back, raw value bytes.
#ifndef ZEMA_DATACONV_TESTS_NUMERIC_TEST_SUPPORT_H
#define ZEMA_DATACONV_TESTS_NUMERIC_TEST_SUPPORT_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zema/cnv_numeric.h"

namespace zema::testing_numeric {

// A NUL-terminated wide text.
inline std::vector<ZEMA_WCHAR> Wide(std::u32string_view text) {
  std::vector<ZEMA_WCHAR> wide(text.begin(), text.end());
  wide.push_back(0);
  return wide;
}

// The wide text up to its terminator, or the first `limit` characters when it has none there.
inline std::u32string Read(const ZEMA_WCHAR *text, size_t limit) {
  std::u32string out;
  for (size_t i = 0; i < limit && text[i] != 0; ++i) out.push_back(static_cast<char32_t>(text[i]));
  return out;
}

// The bytes of a value of any width, for tables that mix widths.
template <typename T>
std::array<uint8_t, 8> Raw(T value) {
  std::array<uint8_t, 8> bytes{};
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// A destination buffer filled with a marker, to see what a converter wrote and what it left.
constexpr ZEMA_WCHAR kUntouched = 0x2A2A2A2A;

inline std::vector<ZEMA_WCHAR> WideBuffer(size_t chars) {
  return std::vector<ZEMA_WCHAR>(chars, kUntouched);
}

}  // namespace zema::testing_numeric

#endif
