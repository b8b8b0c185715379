// Packed decimal (two digits a byte, the sign in the low nibble of the last byte) to decimal
// text and back.
#include <cstring>

#include "numeric_support.h"

namespace zema::numeric {
namespace {

constexpr int32_t kMaxPackedBytes = 44;
constexpr uint8_t kNegative = 0xD;
constexpr uint8_t kPositive = 0xC;

bool IsSignNibble(uint8_t nibble) { return nibble == 0xC || nibble == 0xD || nibble == 0xF; }

// A number whose length the caller leaves open starts at its first non-zero byte and ends with
// the first byte that carries a sign nibble, within 44 bytes.
bool FindPacked(const uint8_t *&bytes, int32_t &length) {
  int32_t first = 0;
  while (first < kMaxPackedBytes && bytes[first] == 0) ++first;
  for (int32_t last = first; last < kMaxPackedBytes; ++last) {
    if (IsSignNibble(bytes[last] & 0x0F)) {
      bytes += first;
      length = last - first + 1;
      return true;
    }
  }
  return false;
}

// Leading zero digits are not written, so a positive zero gives no text at all (75). A digit
// nibble above 9 ends the text with -1, also when it is the first significant one.
int PackedToWide(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                 int32_t *outLength, const MK_FIELD_DEF_I *) {
  if (source == nullptr || sourceLength == nullptr || dest == nullptr || outLength == nullptr ||
      *sourceLength < 0) {
    return kBadArgument;
  }
  const auto *bytes = static_cast<const uint8_t *>(source);
  int32_t length = *sourceLength;
  if (length == 0 && !FindPacked(bytes, length)) return kBadArgument;

  const auto nibble = [bytes](int64_t k) -> uint8_t {
    return k % 2 == 0 ? bytes[k / 2] >> 4 : bytes[k / 2] & 0x0F;
  };
  const int64_t digits = 2 * int64_t{length} - 1;
  int64_t first = 0;
  while (first < digits && nibble(first) == 0) ++first;
  int64_t end = first;
  while (end < digits && nibble(end) <= 9) ++end;
  const bool badNibble = end < digits;
  const bool negative = (bytes[length - 1] & 0x0F) == kNegative;

  const int64_t chars = (negative ? 1 : 0) + (end - first);
  if (chars == 0 && !badNibble) {
    *outLength = 0;
    return ZEMA_MSG_ZERO_VALUE;
  }
  *outLength = static_cast<int32_t>(chars);
  if (chars >= destBytes / 4) return ZEMA_MSG_TRUNCATED;
  size_t at = 0;
  if (negative) ZEMA_StoreWide(dest, at++, '-');
  for (int64_t k = first; k < end; ++k) ZEMA_StoreWide(dest, at++, static_cast<ZEMA_WCHAR>('0' + nibble(k)));
  ZEMA_StoreWide(dest, at, 0);
  ReportSourceSize(sourceLength, length);
  return badNibble ? kBadArgument : 0;
}

// Right-aligns the digits in the whole destination, zero digits on the left. Only digits after an
// optional '-' are taken; nothing is written unless the text is valid and fits.
int WideToPacked(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                 int32_t *outLength, const MK_FIELD_DEF_I *) {
  if (source == nullptr || dest == nullptr || outLength == nullptr) return kBadArgument;
  const zema::WideText text(source);
  const bool negative = text[0] == '-';
  const zema::WideText digits = text + (negative ? 1 : 0);
  int64_t count = 0;
  for (; digits[count] != 0; ++count) {
    if (!IsDigit(digits[count])) return ZEMA_MSG_NUMERIC_TEXT;
  }
  if (destBytes <= 0 || count > 2 * int64_t{destBytes} - 1) return ZEMA_MSG_TRUNCATED;

  auto *out = static_cast<uint8_t *>(dest);
  std::memset(out, 0, static_cast<size_t>(destBytes));
  out[destBytes - 1] = negative ? kNegative : kPositive;
  // Nibble 0 from the right holds the sign; nibble k lies in byte (last - k / 2), high when odd.
  for (int64_t k = 1; k <= count; ++k) {
    const auto digit = static_cast<uint8_t>(digits[count - k] - '0');
    out[destBytes - 1 - k / 2] |= k % 2 != 0 ? static_cast<uint8_t>(digit << 4) : digit;
  }
  *outLength = destBytes;
  ReportSourceSize(sourceLength, static_cast<int32_t>(count * 4));
  return 0;
}

}  // namespace
}  // namespace zema::numeric

using namespace zema::numeric;

ZEMA_FORWARD_CONVERTER(ZEMACnvDecPKDToWVarcharSz, PackedToWide)
ZEMA_FORWARD_CONVERTER(ZEMACnvDecPKDToWVarcharSzOut, ReportBytes<ZEMACnvDecPKDToWVarcharSz>)
// The narrow variants pass through a wide work buffer of 41 characters.
ZEMA_FORWARD_CONVERTER(ZEMACnvDecPKDToVarcharSz, ToNarrowText<41, ZEMACnvDecPKDToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToDecPKD, WideToPacked)
ZEMA_FORWARD_CONVERTER(ZEMACnvVarcharSzToDecPKD, FromNarrowText<41, ZEMACnvWVarcharSzToDecPKD>)
