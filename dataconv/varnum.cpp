// Oracle VARNUM numbers: a length byte, an exponent byte and up to 20 base-100 mantissa digits.
#include <array>
#include <cstring>
#include <string_view>

#include "numeric_support.h"

namespace zema::numeric {
namespace {

constexpr int32_t kVarnumBytes = 22;
constexpr int32_t kMaxMantissa = 20;
constexpr int32_t kPositiveBias = 193;   // exponent byte of a positive number: 193 + e
constexpr int32_t kNegativeBias = 62;    // of a negative number: 62 - e
constexpr int32_t kMaxExponent = 62;     // 255 - 193: 10^126 and above have no exponent byte
constexpr int32_t kMinExponent = -65;    // below it the value is stored as zero
constexpr uint8_t kNegativeEnd = 102;
constexpr uint8_t kZero[] = {1, 0x80};
// Text-to-VARNUM work area, in digit pairs.
constexpr int32_t kMaxTextPairs = 144;
// Longest decoded text: 40 mantissa digits, or a point and 168 places after it.
constexpr size_t kMaxTextChars = 2 * kMaxMantissa + 2 * (kMaxExponent + 1) + 2 * (-kMinExponent);

// Mantissa digits first, then as many zeros as the exponent asks for; or a point placed before
// the digits of the fraction, with no 0 in front of it.
int VarnumToWide(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                 int32_t *outLength, const MK_FIELD_DEF_I *) {
  if (source == nullptr || sourceLength == nullptr || dest == nullptr || outLength == nullptr) {
    return kBadArgument;
  }
  const auto *varnum = static_cast<const uint8_t *>(source);
  *outLength = 0;
  if (varnum[0] == kZero[0] && varnum[1] == kZero[1]) {
    *outLength = 1;
    return StoreWide("0", dest, destBytes);
  }
  const int32_t length = varnum[0];
  *sourceLength = length + 1;
  // A stated length of 0 holds not even the exponent byte: read nothing beyond it.
  if (length == 0) return kBadArgument;
  if ((varnum[1] & 0x80) == 0) return kBadArgument;  // negative: not for the unsigned decoders
  const int32_t mantissa = length - 1;
  if (mantissa < 1 || mantissa > kMaxMantissa) return kBadArgument;

  char digits[2 * kMaxMantissa];
  size_t count = 0;
  for (int32_t i = 0; i < mantissa; ++i) {
    const int pair = varnum[2 + i] - 1;
    if (pair < 0 || pair > 99) return kBadArgument;
    if (i > 0 || pair >= 10) digits[count++] = static_cast<char>('0' + pair / 10);
    digits[count++] = static_cast<char>('0' + pair % 10);
  }
  const std::string_view digitText(digits, count);

  const int32_t exponent = varnum[1] - kPositiveBias;
  const int32_t fraction = 2 * (mantissa - 1) - 2 * exponent;
  std::array<char, kMaxTextChars> text;
  std::string_view result;
  if (fraction <= 0) {
    auto end = std::copy(digitText.begin(), digitText.end(), text.begin());
    end = std::fill_n(end, -fraction, '0');
    result = {text.data(), static_cast<size_t>(end - text.begin())};
  } else {
    const auto places = static_cast<size_t>(fraction);
    const size_t whole = count > places ? count - places : 0;
    auto end = std::copy_n(digitText.begin(), whole, text.begin());
    *end++ = '.';
    end = std::fill_n(end, places - (count - whole), '0');
    end = std::copy(digitText.begin() + static_cast<ptrdiff_t>(whole), digitText.end(), end);
    result = {text.data(), static_cast<size_t>(end - text.begin())};
  }
  *outLength = static_cast<int32_t>(result.size());
  return StoreWide(result, dest, destBytes);
}

// Digits with at most one point, paired from the left (a 0 in front of an odd count).
template <typename CharT>
int TextToVarnum(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                 int32_t *outLength, const MK_FIELD_DEF_I *) {
  const auto *text = static_cast<const CharT *>(source);
  if (dest == nullptr) return kBadArgument;
  if (text == nullptr || text[0] == 0) {
    if (destBytes < static_cast<int32_t>(sizeof kZero)) return ZEMA_MSG_TRUNCATED;
    std::memcpy(dest, kZero, sizeof kZero);
    return 0;
  }
  if (sourceLength == nullptr || outLength == nullptr) return kBadArgument;
  if (destBytes < kVarnumBytes) return ZEMA_MSG_TRUNCATED;

  int32_t length = 0;
  int32_t point = -1;
  for (; text[length] != 0; ++length) {
    if (text[length] == '.' && point < 0) {
      point = length;
    } else if (!IsDigit(static_cast<ZEMA_WCHAR>(text[length]))) {
      return ZEMA_MSG_NUMERIC_TEXT;
    }
  }
  *sourceLength = length * static_cast<int32_t>(sizeof(CharT));
  const int32_t digitCount = length - (point < 0 ? 0 : 1);
  if (digitCount == 0) return ZEMA_MSG_NUMERIC_TEXT;
  if (digitCount > 2 * kMaxTextPairs) return ZEMA_MSG_TRUNCATED;

  uint8_t pairs[kMaxTextPairs] = {};
  int32_t position = digitCount % 2;  // an odd count starts with a 0 digit
  for (int32_t i = 0; i < length; ++i) {
    if (i == point) continue;
    uint8_t &pair = pairs[position / 2];
    pair = static_cast<uint8_t>(pair * 10 + (text[i] - '0'));
    ++position;
  }
  const int32_t fraction = point < 0 ? 0 : length - point - 1;
  uint8_t varnum[kVarnumBytes];
  const int rc = ConvertBCDToOraVarNum(varnum, pairs, static_cast<int16_t>(position / 2),
                                       static_cast<int16_t>(fraction), '+');
  if (rc != 0) return rc;
  std::memcpy(dest, varnum, varnum[0] + 1U);
  *outLength = varnum[0] + 1;
  return 0;
}

}  // namespace
}  // namespace zema::numeric

using namespace zema::numeric;

ZEMA_FORWARD_CONVERTER(ZEMACnvOraVarnumToWVarcharSz_Unsigned, VarnumToWide)
ZEMA_FORWARD_CONVERTER(ZEMACnvOraVarnumToVarcharSz_Unsigned,
                       ToNarrowText<50, ZEMACnvOraVarnumToWVarcharSz_Unsigned>)
ZEMA_FORWARD_CONVERTER(ZEMACnvVarcharSz_UnsignedToOraVarnum, TextToVarnum<char>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSz_UnsignedToOraVarnum, TextToVarnum<ZEMA_WCHAR>)

ZEMA_EXPORT int ConvertBCDToOraVarNum(uint8_t *pVarnum, const uint8_t *pPairs, int16_t sPairs,
                                      int16_t sFractionDigits, char cSign) {
  const int32_t count = sPairs;
  if (pVarnum == nullptr || (count > 0 && pPairs == nullptr)) return kBadArgument;
  if (cSign != '+' && cSign != '-') return ZEMA_MSG_NUMERIC_TEXT;
  for (int32_t i = 0; i < count; ++i) {
    if (pPairs[i] > 99) return ZEMA_MSG_NUMERIC_TEXT;
  }
  // A fraction of odd length ends inside a pair: the digits move one place to the right, behind
  // a new leading pair, so that the fraction ends on a pair boundary. The pairs are read through
  // pairAt rather than copied, so no count of pairs can overrun a work area.
  const bool shift = sFractionDigits % 2 != 0;
  int32_t fraction = sFractionDigits + (shift ? 1 : 0);
  int32_t end = count > 0 ? count + (shift ? 1 : 0) : 0;
  const auto pairAt = [&](int32_t i) -> int32_t {
    if (!shift) return pPairs[i];
    const int32_t high = i > 0 ? pPairs[i - 1] % 10 : 0;
    const int32_t low = i < count ? pPairs[i] / 10 : 0;
    return high * 10 + low;
  };
  const auto dropTrailingZeros = [&](int32_t first) {
    while (end > first && pairAt(end - 1) == 0) {
      --end;
      fraction -= 2;
    }
  };
  dropTrailingZeros(0);
  int32_t first = 0;
  while (first < end && pairAt(first) == 0) ++first;

  const int32_t exponent = (end - first) - fraction / 2 - 1;
  if (first == end || exponent < kMinExponent) {
    std::memcpy(pVarnum, kZero, sizeof kZero);
    return 0;
  }
  if (exponent > kMaxExponent) return ZEMA_MSG_TRUNCATED;
  // The value is cut to 20 pairs, not rounded; zeros that the cut leaves at the end are never
  // stored. Neither changes the exponent.
  if (end - first > kMaxMantissa) {
    fraction -= 2 * (end - first - kMaxMantissa);
    end = first + kMaxMantissa;
    dropTrailingZeros(first);
  }
  const int32_t stored = end - first;
  const bool positive = cSign == '+';
  for (int32_t i = 0; i < stored; ++i) {
    const int32_t pair = pairAt(first + i);
    pVarnum[2 + i] = static_cast<uint8_t>(positive ? pair + 1 : 101 - pair);
  }
  pVarnum[1] = static_cast<uint8_t>(positive ? kPositiveBias + exponent : kNegativeBias - exponent);
  const bool endMarker = !positive && stored < kMaxMantissa;
  if (endMarker) pVarnum[2 + stored] = kNegativeEnd;
  pVarnum[0] = static_cast<uint8_t>(stored + 1 + (endMarker ? 1 : 0));
  return 0;
}
