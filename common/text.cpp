// Case changes, the list tokenizer, delimiter removal, column-name normalisation, case-insensitive
// comparison, key values, reversal and shuffling. Nothing here keeps state between calls.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <limits>

#include "common_internal.h"
#include "zema/common.h"

using zema::common::TextLength;

namespace {

// The tokenizer's special characters, compared as wide values.
constexpr ZEMA_WCHAR kBlank = 0x20;
constexpr ZEMA_WCHAR kQuote = 0x22;
constexpr ZEMA_WCHAR kBackslash = 0x5C;

// Rewrites each character before the terminator through map and leaves the terminator alone; a
// null text is returned as it is.
template <typename Char, typename Map>
Char *MapInPlace(Char *text, Map map) {
  if (text == nullptr) return text;
  for (Char *p = text; *p != Char{0}; ++p) *p = map(*p);
  return text;
}

// The locale's mapping, except for the ASCII characters that are not letters of the other case,
// which no mapping changes: texts are mostly such characters, and the locale's lookup costs more than
// the rest of building a masked address.
ZEMA_WCHAR WideUpper(ZEMA_WCHAR c) {
  // For example, '1' and '@' come back at once, while 'q' and 0xE9 go through the locale.
  if (c < 0x80 && !(c >= 'a' && c <= 'z')) return c;
  return static_cast<ZEMA_WCHAR>(std::towupper(c));
}
ZEMA_WCHAR WideLower(ZEMA_WCHAR c) {
  if (c < 0x80 && !(c >= 'A' && c <= 'Z')) return c;
  return static_cast<ZEMA_WCHAR>(std::towlower(c));
}

// Compares at most `limit` characters without regard to case; the lowered characters live on the
// stack, so concurrent callers cannot disturb each other.
int CaseCompare(const ZEMA_WCHAR *a, const ZEMA_WCHAR *b, int64_t limit) {
  // A null text reads as empty, so it equals "" and sorts before "a".
  static constexpr ZEMA_WCHAR kEmpty[1] = {0};
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  for (int64_t i = 0; i < limit; ++i) {
    const int64_t la = WideLower(a[i]);
    const int64_t lb = WideLower(b[i]);
    if (la != lb) {
      // The difference of two lowered values can leave the int range (0xFFFFFFFF - 0), so it is
      // clamped, which keeps its sign.
      return static_cast<int>(std::clamp<int64_t>(la - lb, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
    }
    // Equal here and zero means both texts ended together.
    if (la == 0) break;
  }
  return 0;
}

// True when no terminator lies before `start`, so that the position is inside the text.
bool PositionInText(const ZEMA_WCHAR *text, int32_t start) {
  // Reads at most start characters, so the text must be terminated somewhere.
  for (int32_t i = 0; i < start; ++i)
    if (text[i] == 0) return false;
  return true;
}

}  // namespace

ZEMA_EXPORT char *ZEMA_StrToUpper(char *pszText) {
  return MapInPlace(pszText, [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
}

ZEMA_EXPORT char *ZEMA_StrToLower(char *pszText) {
  return MapInPlace(pszText, [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
}

ZEMA_EXPORT ZEMA_WCHAR *ZEMA_StrToWUpper(ZEMA_WCHAR *pwszText) { return MapInPlace(pwszText, WideUpper); }

ZEMA_EXPORT ZEMA_WCHAR *ZEMA_StrToWLower(ZEMA_WCHAR *pwszText) { return MapInPlace(pwszText, WideLower); }

// Only ASCII letters change, by clearing bit 0x20 ('a' 0x61 to 'A' 0x41), with no locale lookup.
ZEMA_EXPORT ZEMA_WCHAR tohnxwupper(ZEMA_WCHAR wc) { return wc >= 'a' && wc <= 'z' ? wc & ~0x20u : wc; }

ZEMA_EXPORT ZEMA_WCHAR tohnxwlower(ZEMA_WCHAR wc) { return wc >= 'A' && wc <= 'Z' ? wc | 0x20u : wc; }

// Returns the position after the separator that ended the element, -1 when the text ended instead,
// -2 for a bad argument or only blanks, and -3 for a stray quote. pwszOut must hold the element
// plus a terminator, because no size is passed.
ZEMA_EXPORT int32_t ZEMA_GetNextElement(const ZEMA_WCHAR *pwszText, ZEMA_WCHAR *pwszOut,
                                        int32_t *piLength, ZEMA_WCHAR wcSeparator, void * /*pUnused*/,
                                        int32_t iStart) {
  constexpr int32_t kTextEnded = -1;
  constexpr int32_t kOnlyBlanks = -2;
  constexpr int32_t kMisplacedQuote = -3;
  if (pwszText == nullptr || pwszOut == nullptr || piLength == nullptr || iStart < 0 ||
      !PositionInText(pwszText, iStart)) {
    return kOnlyBlanks;
  }

  int32_t pos = iStart;
  int32_t n = 0;
  *piLength = 0;
  pwszOut[0] = 0;
  while (pwszText[pos] == kBlank) ++pos;
  if (pwszText[pos] == 0) return kOnlyBlanks;

  const bool quoted = pwszText[pos] == kQuote;
  bool inQuotes = quoted;
  bool closed = false;
  if (quoted) pwszOut[n++] = pwszText[pos++];

  bool escaped = false;
  // Inside quotes a separator does not end the element.
  for (; pwszText[pos] != 0 && (inQuotes || pwszText[pos] != wcSeparator); ++pos) {
    const ZEMA_WCHAR c = pwszText[pos];
    // The character after a backslash is kept as is, even a quote, and the backslash is dropped.
    // An unquoted separator still ends the element, because the loop condition tests it first.
    if (escaped) {
      escaped = false;
    } else if (c == kBackslash) {
      escaped = true;
      continue;
    } else if (c == kQuote) {
      // A quote within an unquoted element, or a second quote after the closing one, is refused.
      if (!inQuotes) return kMisplacedQuote;
      inQuotes = false;
      closed = true;
      pwszOut[n++] = c;
      continue;
    }
    // After the closing quote, characters up to the separator are dropped.
    if (!closed) pwszOut[n++] = c;
  }

  // Trailing blanks are trimmed only without a closing quote, and an opening quote is never
  // trimmed.
  if (!closed) {
    const int32_t keep = quoted ? 1 : 0;
    while (n > keep && pwszOut[n - 1] == kBlank) --n;
  }
  pwszOut[n] = 0;
  *piLength = n;
  if (!quoted) ZEMA_StrToWUpper(pwszOut);
  // With a , "b c" from 0, "a " trims to "A" and 3 is returned. From 3, "b c" keeps its quotes and
  // case, and the text ends, giving -1.
  return pwszText[pos] == 0 ? kTextEnded : pos + 1;
}

// Each character not in pwszDelims goes to pwszWork, which needs the text's length plus one. The
// text is also cut at its first delimiter whether or not it is copied back.
ZEMA_EXPORT int TrimSourceW(ZEMA_WCHAR *pwszText, int32_t *piLength, const ZEMA_WCHAR *pwszDelims,
                            ZEMA_WCHAR *pwszWork, uint8_t bCopyBack) {
  if (pwszText == nullptr || pwszDelims == nullptr || pwszWork == nullptr) return -1;
  const ZEMA_WCHAR *delimsEnd = pwszDelims + TextLength(pwszDelims);
  const auto isDelim = [&](ZEMA_WCHAR c) { return std::find(pwszDelims, delimsEnd, c) != delimsEnd; };

  ZEMA_WCHAR *firstDelim = nullptr;
  int32_t n = 0;
  for (ZEMA_WCHAR *p = pwszText; *p != 0; ++p) {
    if (!isDelim(*p)) {
      pwszWork[n++] = *p;
    } else if (firstDelim == nullptr) {
      firstDelim = p;
    }
  }
  pwszWork[n] = 0;
  if (firstDelim != nullptr) *firstDelim = 0;
  // For "a-b-c" with "-", work holds "abc". The text becomes "a" without a copy back, or "abc"
  // with length 3 after one; piLength is written only then.
  if (bCopyBack == 1) {
    std::copy(pwszWork, pwszWork + n + 1, pwszText);
    if (piLength != nullptr) *piLength = n;
  }
  return 0;
}

ZEMA_EXPORT int NormalizeColName(ZEMA_WCHAR *pwszName, int32_t iMaxChars) {
  if (pwszName == nullptr) return -1;
  // A name that opens with a quote and closes one within the first iMaxChars characters is left as
  // it is. Otherwise the whole name is upper-cased, an unclosed quote included.
  if (pwszName[0] == kQuote) {
    for (int32_t i = 1; i < iMaxChars && pwszName[i] != 0; ++i)
      if (pwszName[i] == kQuote) return 0;
  }
  ZEMA_StrToWUpper(pwszName);
  return 0;
}

ZEMA_EXPORT int StringWCaseCompare(const ZEMA_WCHAR *pwsz1, const ZEMA_WCHAR *pwsz2) {
  // No limit: the comparison ends at the first difference or terminator.
  return CaseCompare(pwsz1, pwsz2, std::numeric_limits<int64_t>::max());
}

ZEMA_EXPORT int StringWNCaseCompare(const ZEMA_WCHAR *pwsz1, const ZEMA_WCHAR *pwsz2, int32_t iCount) {
  return CaseCompare(pwsz1, pwsz2, iCount);
}

// Returns -1 without a separator or when only spaces follow it. pszOut needs iMaxChars + 1 bytes
// for the terminator.
ZEMA_EXPORT int GetKeyValue(const char *pszText, char *pszOut, int32_t iMaxChars, int32_t *piCount,
                            char cSeparator) {
  if (pszText == nullptr || pszOut == nullptr || iMaxChars < 1 || cSeparator == 0) return -1;
  const char *sep = std::strchr(pszText, cSeparator);
  if (sep == nullptr) return -1;
  const char *value = sep + 1;
  while (*value == ' ') ++value;
  if (*value == 0) return -1;

  int32_t taken = 0;
  while (taken < iMaxChars && value[taken] != 0) {
    pszOut[taken] = value[taken];
    ++taken;
  }
  int32_t kept = taken;
  while (kept > 0 && pszOut[kept - 1] == ' ') --kept;
  pszOut[kept] = 0;
  // The count is of bytes copied before trimming: for "name = Bob  " it is 5 while the output is
  // "Bob".
  if (piCount != nullptr) *piCount = taken;
  return 0;
}

ZEMA_EXPORT char *ZEMARevString(char *pszText, int32_t iLength) {
  // Exactly iLength bytes are reversed; a terminator among them moves too.
  if (pszText != nullptr && iLength > 0) std::reverse(pszText, pszText + iLength);
  return pszText;
}

ZEMA_EXPORT int ZEMARevStringW(ZEMA_WCHAR *pwszText) {
  if (pwszText == nullptr) return -1;
  std::reverse(pwszText, pwszText + TextLength(pwszText));
  return 0;
}

ZEMA_EXPORT int ZEMAReverseNum(uint64_t *pullValue) {
  if (pullValue == nullptr) return -1;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t rest = *pullValue;
  uint64_t reversed = 0;
  // 1200 becomes 21: the trailing zeros vanish.
  for (; rest != 0; rest /= 10) {
    const uint64_t digit = rest % 10;
    // A 20-digit value whose reversal exceeds 64 bits is left as it is.
    if (reversed > (kMax - digit) / 10) return -1;
    reversed = reversed * 10 + digit;
  }
  *pullValue = reversed;
  return 0;
}

ZEMA_EXPORT int ZEMAShuffle(ZEMA_WCHAR *pwszText) {
  if (pwszText == nullptr) return -1;
  const size_t half = TextLength(pwszText) / 2;
  // Swaps the first half with the next half; an odd length's last character stays, so "abcde"
  // becomes "cdabe".
  std::swap_ranges(pwszText, pwszText + half, pwszText + half);
  return 0;
}
