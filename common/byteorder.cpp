// Byte-order and bit-order swaps, and UTF-16/UTF-32 conversion by byte sizes. The platform is
// little-endian.
#include <bit>
#include <cstddef>

#include "zema/cnv_text.h"
#include "zema/common.h"

// ZEMA_IsPlatformBigEndian answers 0 unconditionally and the swaps below turn host order into the
// other order only on that basis, so a big-endian build stops here instead.
static_assert(std::endian::native == std::endian::little, "the runtime assumes a little-endian host");

namespace {

inline uint16_t ByteSwap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t ByteSwap(uint32_t v) { return __builtin_bswap32(v); }

// Swaps the bytes of each unit in place up to the first zero unit, and within `maxUnits` units.
template <typename Unit>
Unit *SwapUnits(Unit *units, size_t maxUnits) {
  if (units == nullptr) return units;
  // The zero test comes before the swap, so the terminating unit is left as it is and ends the
  // walk; with kUnbounded the walk ends only at a zero unit, so SwapBytes_2 and SwapBytes_4 need a
  // terminated array.
  for (size_t i = 0; i < maxUnits && units[i] != 0; ++i) units[i] = ByteSwap(units[i]);
  return units;
}

template <typename Unit>
size_t UnitsIn(int32_t bytes) {
  // Negative or zero byte counts give no units, and a trailing partial unit is dropped: 7 bytes of
  // uint16_t are 3 units.
  return bytes > 0 ? static_cast<size_t>(bytes) / sizeof(Unit) : 0;
}

constexpr size_t kUnbounded = static_cast<size_t>(-1);

// A Unicode transform whose source comes first, driven by sizes in bytes; nothing is stored on a
// failure.
template <typename Src, typename Dest>
using Transform = int (*)(const Src *, int32_t, Dest *, int32_t, int32_t *);

template <typename Src, typename Dest>
int TransformBytes(Transform<Src, Dest> transform, const Src *src, int32_t srcBytes, Dest *dest,
                   int32_t destBytes, int32_t *outUnits) {
  // Sizes are cut to whole units before the transform sees them, so 10 source bytes of uint32_t
  // pass as 2 units; the count is stored only on success, so a failed call leaves *outUnits as it
  // was.
  if (srcBytes < 0 || destBytes < 0) return -1;
  int32_t units = 0;
  const int rc = transform(src, srcBytes / static_cast<int32_t>(sizeof(Src)), dest,
                           destBytes / static_cast<int32_t>(sizeof(Dest)), &units);
  if (rc != 0) return rc;
  if (outUnits != nullptr) *outUnits = units;
  return 0;
}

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

// Reverses each byte's bit order by swapping nibbles, then bit pairs, then single bits: 0x01
// becomes 0x10, then 0x40, then 0x80. A length of zero or less writes nothing.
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

ZEMA_EXPORT int ZEMA_Utf16ToUtf32(const uint16_t *pSrc, int32_t iSrcBytes, ZEMA_WCHAR *pDest,
                                  int32_t iDestBytes, int32_t *piChars) {
  return TransformBytes<uint16_t, ZEMA_WCHAR>(Convert16To32, pSrc, iSrcBytes, pDest, iDestBytes, piChars);
}

ZEMA_EXPORT int ZEMA_Utf32ToUtf16(const ZEMA_WCHAR *pSrc, int32_t iSrcBytes, uint16_t *pDest,
                                  int32_t iDestBytes, int32_t *piUnits) {
  return TransformBytes<ZEMA_WCHAR, uint16_t>(Convert32To16, pSrc, iSrcBytes, pDest, iDestBytes, piUnits);
}
