// Fixed-width decimal digits to and from numbers, the blank strings the parsers compare against,
// the keyed digit scrambler and its permutation builder.
#include <algorithm>
#include <array>
#include <limits>

#include "common_internal.h"
#include "zema/common.h"

using zema::common::Magnitude;
using zema::common::NonNegativeMod;

#define ZEMA_BLANKS_4 0x20, 0x20, 0x20, 0x20
#define ZEMA_BLANKS_16 ZEMA_BLANKS_4, ZEMA_BLANKS_4, ZEMA_BLANKS_4, ZEMA_BLANKS_4
#define ZEMA_BLANKS_64 ZEMA_BLANKS_16, ZEMA_BLANKS_16, ZEMA_BLANKS_16, ZEMA_BLANKS_16
#define ZEMA_BLANKS_256 ZEMA_BLANKS_64, ZEMA_BLANKS_64, ZEMA_BLANKS_64, ZEMA_BLANKS_64

ZEMA_EXPORT const char PXSpaces[257] = {ZEMA_BLANKS_256, 0};
ZEMA_EXPORT const ZEMA_WCHAR PXSpacesW[257] = {ZEMA_BLANKS_256, 0};

namespace {

constexpr int kMaxBlanks = 256;

template <typename Char> const Char *Blanks();
template <> const char *Blanks<char>() { return PXSpaces; }
template <> const ZEMA_WCHAR *Blanks<ZEMA_WCHAR>() { return PXSpacesW; }

// Writes the low-order `width` digits of the value's magnitude, most significant first, and a
// terminator when asked; -1 when the value needs more digits than that (or the width is negative).
template <typename Char, typename Value>
int ValueToDigits(Value value, int16_t width, Char *out, bool terminate) {
  if (out == nullptr || width < 0) return -1;
  auto rest = Magnitude(value);
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<Char>('0' + rest % 10);
    rest /= 10;
  }
  if (terminate) out[width] = Char{0};
  return rest == 0 ? 0 : -1;
}

// Reads exactly `digits` digits, then requires blanks up to `width` characters (at most the 256 of
// the blank strings); -1 on fewer digits, other trailing characters or a value that does not fit.
template <typename Char, typename Value>
int DigitsToValue(const Char *text, int16_t digits, int16_t width, Value *out) {
  if (text == nullptr || out == nullptr || digits < 0) return -1;
  Value value = 0;
  for (int i = 0; i < digits; ++i) {
    const Char c = text[i];
    if (c < Char('0') || c > Char('9')) return -1;
    const int digit = static_cast<int>(c - Char('0'));
    if (value > (std::numeric_limits<Value>::max() - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  if (digits < width) {
    const int blanks = width - digits;
    if (blanks > kMaxBlanks) return -1;
    if (!std::equal(text + digits, text + width, Blanks<Char>())) return -1;
  }
  *out = value;
  return 0;
}

// 23 distinct rows; each permutes the 1-based positions within the groups 1-4, 5-8 and 9-12.
// The values are fixed for good: scrambled values must come out the same in every release.
constexpr int kRows = 23;
constexpr int kMaxTransposeLength = 12;
constexpr int16_t kTransposeTable[kRows][kMaxTransposeLength] = {
    {2, 4, 1, 3, 7, 5, 8, 6, 12, 10, 9, 11},  {3, 1, 4, 2, 6, 8, 5, 7, 11, 9, 12, 10},
    {4, 3, 2, 1, 8, 6, 7, 5, 10, 12, 11, 9},  {1, 3, 4, 2, 5, 7, 8, 6, 9, 12, 10, 11},
    {2, 1, 3, 4, 6, 5, 8, 7, 12, 9, 11, 10},  {3, 4, 1, 2, 7, 8, 5, 6, 11, 12, 9, 10},
    {4, 1, 2, 3, 8, 5, 6, 7, 10, 11, 12, 9},  {1, 4, 3, 2, 5, 8, 7, 6, 9, 11, 10, 12},
    {2, 3, 4, 1, 6, 7, 8, 5, 12, 11, 10, 9},  {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12},
    {4, 2, 3, 1, 8, 7, 6, 5, 10, 9, 12, 11},  {1, 2, 4, 3, 5, 6, 8, 7, 9, 10, 12, 11},
    {2, 4, 3, 1, 6, 8, 7, 5, 12, 10, 11, 9},  {3, 1, 2, 4, 7, 5, 6, 8, 11, 9, 10, 12},
    {4, 3, 1, 2, 8, 6, 5, 7, 10, 12, 9, 11},  {1, 3, 2, 4, 5, 7, 6, 8, 9, 12, 11, 10},
    {2, 1, 4, 3, 6, 5, 7, 8, 12, 9, 10, 11},  {3, 4, 2, 1, 7, 8, 6, 5, 11, 12, 10, 9},
    {4, 1, 3, 2, 8, 5, 7, 6, 10, 11, 9, 12},  {1, 4, 2, 3, 5, 8, 6, 7, 9, 11, 12, 10},
    {2, 3, 1, 4, 6, 7, 5, 8, 12, 11, 9, 10},  {3, 2, 4, 1, 7, 6, 8, 5, 11, 10, 12, 9},
    {4, 2, 1, 3, 8, 7, 5, 6, 10, 9, 11, 12},
};

// Rotates each digit by the shift and its position; an all-zero result is rotated again until
// some digit is not zero or a pass changes nothing (a single 0 with a shift that is a multiple of
// 10), so the loop always ends. Any character is brought into 0-9 first, whatever the signs.
template <typename Char>
void RotateDigits(Char *work, int length, int shift) {
  bool changed = true;
  bool allZero = true;
  do {
    changed = false;
    allZero = true;
    for (int k = 0; k < length; ++k) {
      const int digit = NonNegativeMod(static_cast<int>(work[k]) - '0', 10);
      const Char rotated = static_cast<Char>('0' + NonNegativeMod(digit + shift + k, 10));
      changed = changed || rotated != work[k];
      allZero = allZero && rotated == Char('0');
      work[k] = rotated;
    }
  } while (allZero && changed);
}

template <typename Char>
int TransposeDigits(const Char *src, Char *out, int16_t length, int64_t key, int16_t shift) {
  if (src == nullptr || out == nullptr || length < 0 || length > kMaxTransposeLength) return -1;
  // Positions past a short value read the terminator or the zeroed rest of the work copy.
  std::array<Char, kMaxTransposeLength + 1> work{};
  std::copy(src, src + length, work.begin());
  if (shift != 0) RotateDigits(work.data(), length, shift);
  const int16_t *row = kTransposeTable[NonNegativeMod<int64_t>(key, kRows)];
  for (int k = 0; k < length; ++k) out[k] = work[row[k] - 1];
  return 0;
}

}  // namespace

ZEMA_EXPORT int PXLongToNum(int64_t llValue, int16_t sWidth, char *pszOut) {
  return ValueToDigits(llValue, sWidth, pszOut, false);
}

ZEMA_EXPORT int PXLongToNumW(int64_t llValue, int16_t sWidth, ZEMA_WCHAR *pwszOut) {
  return ValueToDigits(llValue, sWidth, pwszOut, true);
}

ZEMA_EXPORT int PXIntToNum(int32_t iValue, int16_t sWidth, char *pszOut) {
  return ValueToDigits(iValue, sWidth, pszOut, true);
}

ZEMA_EXPORT int PXIntToNumW(int32_t iValue, int16_t sWidth, ZEMA_WCHAR *pwszOut) {
  return ValueToDigits(iValue, sWidth, pwszOut, true);
}

ZEMA_EXPORT int PXNumToLong(const char *pszText, int16_t sDigits, int16_t sWidth, int64_t *pllValue) {
  return DigitsToValue(pszText, sDigits, sWidth, pllValue);
}

ZEMA_EXPORT int PXNumToLongW(const ZEMA_WCHAR *pwszText, int16_t sDigits, int16_t sWidth,
                             int64_t *pllValue) {
  return DigitsToValue(pwszText, sDigits, sWidth, pllValue);
}

ZEMA_EXPORT int ZEMACharNumToInt(const char *pszText, int16_t sDigits, int16_t sWidth,
                                 int32_t *piValue) {
  return DigitsToValue(pszText, sDigits, sWidth, piValue);
}

ZEMA_EXPORT int PXTransposeNum(const char *pszSrc, char *pszOut, int16_t sLength, int64_t llKey,
                               int16_t sShift) {
  return TransposeDigits(pszSrc, pszOut, sLength, llKey, sShift);
}

ZEMA_EXPORT int PXTransposeNumW(const ZEMA_WCHAR *pwszSrc, ZEMA_WCHAR *pwszOut, int16_t sLength,
                                int64_t llKey, int16_t sShift) {
  return TransposeDigits(pwszSrc, pwszOut, sLength, llKey, sShift);
}

ZEMA_EXPORT void PXGetPermutation(int32_t iKey, int32_t iCount, int16_t *psOut) {
  constexpr int32_t kMaxCount = 16;
  if (psOut == nullptr || iCount < 1 || iCount > kMaxCount) return;
  std::array<int16_t, kMaxCount> pool{};
  for (int32_t i = 0; i < iCount; ++i) pool[i] = static_cast<int16_t>(i + 1);
  int32_t left = iCount;
  for (int32_t i = 0; i < iCount; ++i, --left) {
    const int32_t pick = NonNegativeMod(iKey, left);
    psOut[i] = pool[pick];
    std::copy(pool.begin() + pick + 1, pool.begin() + left, pool.begin() + pick);
  }
}
