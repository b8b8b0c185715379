// Small pieces that several files of the common runtime share. Not exported.
#ifndef ZEMA_COMMON_INTERNAL_H
#define ZEMA_COMMON_INTERNAL_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zema/types.h"

namespace zema::common {

// Characters before the terminator of a NUL-terminated text of any character type.
template <typename Char>
inline size_t TextLength(const Char *text) {
  size_t n = 0;
  while (text[n] != Char{0}) ++n;
  return n;
}

// The signed 16-bit length prefix at the start of a value; the value need not be aligned.
inline int16_t ReadPrefix(const void *value) {
  int16_t prefix;
  std::memcpy(&prefix, value, sizeof prefix);
  return prefix;
}

// The magnitude of a signed value as unsigned, defined for the minimum value too.
template <typename Signed>
inline auto Magnitude(Signed value) {
  using Unsigned = std::make_unsigned_t<Signed>;
  return value < 0 ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
}

// The remainder of value / divisor in 0 .. divisor-1, whatever the sign of value.
template <typename Int>
inline Int NonNegativeMod(Int value, Int divisor) {
  Int r = value % divisor;
  return r < 0 ? r + divisor : r;
}

}  // namespace zema::common

#endif
