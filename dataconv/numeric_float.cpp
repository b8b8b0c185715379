// Floating point to scientific text and back. std::to_chars and std::from_chars keep both
// directions independent of the process locale, which a JVM may change.
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstring>
#include <limits>
#include <string>

#include "numeric_support.h"
#include "zema/boundary.h"

namespace zema::numeric {
namespace {

// Longest text FloatToString writes: sign, digits, point, 'E', exponent sign and three digits.
constexpr int32_t kMaxFormatDigits = 100;
constexpr size_t kFormatChars = kMaxFormatDigits + 10;

// "d.dddE+xx": the digits after the point as asked, the exponent signed and at least two digits
// long. Infinite and not-a-number values read "INF", "-INF" and "NAN".
int FormatScientific(double value, int32_t digits, char (&text)[kFormatChars], size_t &length) {
  if (digits < 0) return ZEMA_MSG_TRUNCATED;  // no digits at all
  if (digits > kMaxFormatDigits) return kBadArgument;
  if (!std::isfinite(value)) {
    const std::string_view word = std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
    length = word.copy(text, word.size());
    return 0;
  }
  // One character spare for a point that to_chars leaves out when no digit follows it.
  const auto [end, ec] =
      std::to_chars(text, text + kFormatChars - 1, value, std::chars_format::scientific, digits);
  if (ec != std::errc{}) return kBadArgument;
  char *exponent = std::find(text, end, 'e');
  if (digits == 0) {
    std::memmove(exponent + 1, exponent, static_cast<size_t>(end - exponent));
    *exponent++ = '.';
  }
  *exponent = 'E';
  length = static_cast<size_t>(end - text) + (digits == 0 ? 1 : 0);
  return 0;
}

template <std::floating_point T>
struct FloatTraits;
template <>
struct FloatTraits<double> {
  static constexpr int32_t kDigits = 16;
  static constexpr int kBadText = ZEMA_MSG_NUMERIC_TEXT3;
};
template <>
struct FloatTraits<float> {
  static constexpr int32_t kDigits = 7;
  static constexpr int kBadText = ZEMA_MSG_NUMERIC_TEXT2;
};

template <std::floating_point T>
int FloatToWide(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                int32_t *outLength, const MK_FIELD_DEF_I *) {
  if (source == nullptr || dest == nullptr || outLength == nullptr) return kBadArgument;
  T value;
  std::memcpy(&value, source, sizeof value);
  char text[kFormatChars];
  size_t length = 0;
  const int rc = FormatScientific(value, FloatTraits<T>::kDigits, text, length);
  if (rc != 0) return rc;
  *outLength = static_cast<int32_t>(length);
  ReportSourceSize(sourceLength, sizeof(T));
  return StoreWide({text, length}, dest, destBytes);
}

// A decimal number: optional sign, digits with an optional point, optional exponent. The whole
// text must be the number; a value beyond the type's range either way, or a non-zero value that
// underflows to zero, is refused. An empty text is zero.
template <std::floating_point T>
int WideToFloat(const void *source, int32_t *, void *dest, int32_t destBytes, int32_t *outLength,
                const MK_FIELD_DEF_I *) {
  constexpr int kBad = FloatTraits<T>::kBadText;
  if (source == nullptr || dest == nullptr || outLength == nullptr) return kBadArgument;
  if (destBytes < static_cast<int32_t>(sizeof(T))) {
    *outLength = sizeof(T);
    return ZEMA_MSG_TRUNCATED;
  }
  const zema::WideText wide(source);
  size_t start = wide[0] == '+' ? 1 : 0;  // from_chars takes no '+'
  size_t length = start;
  bool nonZeroMantissa = false;
  bool inExponent = false;
  for (; wide[length] != 0; ++length) {
    const ZEMA_WCHAR c = wide[length];
    const ZEMA_WCHAR before = length > 0 ? wide[length - 1] : 0;
    const bool sign = (c == '-' || c == '+') && (length == 0 || before == 'E' || before == 'e');
    if (!IsDigit(c) && c != '.' && c != 'E' && c != 'e' && !sign) return kBad;
    if (c == 'E' || c == 'e') inExponent = true;
    if (!inExponent && c >= '1' && c <= '9') nonZeroMantissa = true;
  }
  T value = 0;
  if (length > 0) {
    // The scan above leaves only ASCII characters. No memory for their narrow copy is the temporary
    // buffer's failure, reported rather than thrown out of the converter.
    const int parsed = zema::Boundary(static_cast<int>(ZEMA_MSG_TEMP_BUFFER), [&] {
      std::string narrow;
      for (size_t i = start; i < length; ++i) narrow.push_back(static_cast<char>(wide[i]));
      const char *first = narrow.data();
      const char *last = first + narrow.size();
      const auto [end, ec] = std::from_chars(first, last, value);
      return ec != std::errc{} || end != last || !std::isfinite(value) ? kBad : 0;
    });
    if (parsed != 0) return parsed;
    if (nonZeroMantissa && value == 0) return kBad;
    if (!nonZeroMantissa) value = 0;
  }
  std::memcpy(dest, &value, sizeof value);
  *outLength = sizeof(T);
  return 0;
}

}  // namespace
}  // namespace zema::numeric

using namespace zema::numeric;

ZEMA_FORWARD_CONVERTER(ZEMACnvDblToWVarcharSz, FloatToWide<double>)
ZEMA_FORWARD_CONVERTER(ZEMACnvFltToWVarcharSz, FloatToWide<float>)
ZEMA_FORWARD_CONVERTER(ZEMACnvDblToWVarcharSzOut, ReportBytes<ZEMACnvDblToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvFltToWVarcharSzOut, ReportBytes<ZEMACnvFltToWVarcharSz>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToDbl, WideToFloat<double>)
ZEMA_FORWARD_CONVERTER(ZEMACnvWVarcharSzToFlt, WideToFloat<float>)

ZEMA_EXPORT int FloatToString(ZEMA_WCHAR *pDest, int32_t iSize, int32_t iDigits, double dValue) {
  if (pDest == nullptr) return kBadArgument;
  char text[kFormatChars];
  size_t length = 0;
  const int rc = FormatScientific(dValue, iDigits, text, length);
  if (rc != 0) return rc;
  if (iSize < 0 || length >= static_cast<size_t>(iSize)) return ZEMA_MSG_TRUNCATED;
  std::copy_n(reinterpret_cast<const unsigned char *>(text), length, pDest);
  pDest[length] = 0;
  return 0;
}
