// Byte-order and bit-order swaps. The platform is little-endian.
#include <bit>
#include <cstddef>

#include "zema/common.h"

static_assert(std::endian::native == std::endian::little, "the runtime assumes a little-endian host");

namespace {

inline uint16_t ByteSwap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t ByteSwap(uint32_t v) { return __builtin_bswap32(v); }

// Swaps the bytes of each unit in place up to the first zero unit, and within `maxUnits` units.
template <typename Unit>
Unit *SwapUnits(Unit *units, size_t maxUnits) {
  if (units == nullptr) return units;
  for (size_t i = 0; i < maxUnits && units[i] != 0; ++i) units[i] = ByteSwap(units[i]);
  return units;
}

template <typename Unit>
size_t UnitsIn(int32_t bytes) {
  return bytes > 0 ? static_cast<size_t>(bytes) / sizeof(Unit) : 0;
}

constexpr size_t kUnbounded = static_cast<size_t>(-1);

}  // namespace

ZEMA_EXPORT uint32_t RTENDIAN_SWAP_UINT(uint32_t uiValue) { return ByteSwap(uiValue); }

ZEMA_EXPORT uint16_t RTENDIAN_SWAP_USHORT(uint16_t usValue) { return ByteSwap(usValue); }

ZEMA_EXPORT uint16_t *SwapBytes_2(uint16_t *pUnits) { return SwapUnits(pUnits, kUnbounded); }

ZEMA_EXPORT uint16_t *SwapnBytes_2(uint16_t *pUnits, int32_t iBytes) {
  return SwapUnits(pUnits, UnitsIn<uint16_t>(iBytes));
}

ZEMA_EXPORT uint32_t *SwapBytes_4(uint32_t *pUnits) { return SwapUnits(pUnits, kUnbounded); }

ZEMA_EXPORT uint32_t *SwapnBytes_4(uint32_t *pUnits, int32_t iBytes) {
  return SwapUnits(pUnits, UnitsIn<uint32_t>(iBytes));
}

ZEMA_EXPORT void RTBITFIELD_FLIP(uint8_t *pOut, const uint8_t *pIn, int32_t iLength) {
  if (pOut == nullptr || pIn == nullptr) return;
  for (int32_t i = 0; i < iLength; ++i) {
    uint8_t b = pIn[i];
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    pOut[i] = b;
  }
}

ZEMA_EXPORT int ZEMA_IsPlatformBigEndian(void) { return 0; }
