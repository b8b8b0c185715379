// Values as the stand-in passes them between the client's buffers and SQLite: Oracle's NUMBER
// encoding, numbers as text, and date-time text.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "oci_internal.h"

namespace zema_oci {
namespace {

constexpr size_t kMaxPairs = 20;  // a NUMBER holds at most 20 base-100 digits

// Gregorian rule, so 1900 is not a leap year and 2000 is.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be between 1 and 12; CheckDateTime tests the month before it calls this.
int DaysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Takes exactly count digits with no sign. pos only advances on success, though value may already
// be partly written.
bool Digits(std::string_view s, size_t &pos, size_t count, int &value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view s, size_t &pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Takes an optional sign, digits with at most one point, an exponent within ±1000 and surrounding
// spaces. The digits are pair-aligned to the decimal point. A positive number writes 193+e, then
// each pair+1. A negative one writes 62-e, then 101-pair, then 102 when under 20 pairs. E.g.
// "123.45" becomes "012345", pairs 1,23,45, e=1, so C2 02 18 2E; "-5" gives 3E 60 66.
bool EncodeNumber(std::string_view text, std::string &out) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  long point = -1;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
    } else if (c == '.' && point < 0) {
      point = static_cast<long>(digits.size());
    } else {
      break;
    }
  }
  if (!any) return false;
  long integerDigits = point < 0 ? static_cast<long>(digits.size()) : point;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    long exponent = 0;
    const char *first = text.data() + i + 1;
    if (first < text.data() + text.size() && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), exponent);
    if (ec != std::errc() || exponent > 1000 || exponent < -1000) return false;
    integerDigits += exponent;
    i = static_cast<size_t>(end - text.data());
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return false;

  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  integerDigits -= static_cast<long>(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  out.clear();
  // Zero in any form, e.g. "0.000", encodes as the single byte 0x80.
  if (digits.empty()) {
    out.push_back(static_cast<char>(0x80));
    return true;
  }
  if (integerDigits % 2 != 0) {
    digits.insert(digits.begin(), '0');
    ++integerDigits;
  }
  if (digits.size() % 2 != 0) digits += '0';
  std::vector<int> pairs;
  // Digits beyond 20 pairs are dropped, not rounded.
  for (size_t k = 0; k + 1 < digits.size() && pairs.size() < kMaxPairs; k += 2)
    pairs.push_back((digits[k] - '0') * 10 + (digits[k + 1] - '0'));
  while (!pairs.empty() && pairs.back() == 0) pairs.pop_back();
  const long e = integerDigits / 2 - 1;
  // Exponents above 62 fail, while those below -65 encode as zero.
  if (e > 62) return false;
  if (e < -65) {
    out.push_back(static_cast<char>(0x80));
    return true;
  }
  if (!negative) {
    out.push_back(static_cast<char>(193 + e));
    for (int p : pairs) out.push_back(static_cast<char>(p + 1));
  } else {
    out.push_back(static_cast<char>(62 - e));
    for (int p : pairs) out.push_back(static_cast<char>(101 - p));
    if (pairs.size() < kMaxPairs) out.push_back(static_cast<char>(102));
  }
  return true;
}

// At most 22 bytes: the exponent byte, 20 pairs and a terminator. A clear high bit in the first
// byte means negative. E.g. C2 02 18 2E gives the digits "012345" with 4 integer digits, so
// "0123.45" and finally "123.45"; C0 33 gives ".5".
bool DecodeNumber(const ub1 *bytes, size_t n, std::string &out) {
  out.clear();
  if (bytes == nullptr || n == 0 || n > kMaxPairs + 2) return false;
  if (n == 1 && bytes[0] == 0x80) {
    out = "0";
    return true;
  }
  const bool negative = (bytes[0] & 0x80) == 0;
  const long e = negative ? 62 - static_cast<long>(bytes[0]) : static_cast<long>(bytes[0]) - 193;
  size_t count = n - 1;
  if (negative && count > 0 && bytes[n - 1] == 102) --count;
  if (count == 0) return false;
  std::string digits;
  for (size_t k = 1; k <= count; ++k) {
    const int p = negative ? 101 - bytes[k] : bytes[k] - 1;
    if (p < 0 || p > 99) return false;
    digits += static_cast<char>('0' + p / 10);
    digits += static_cast<char>('0' + p % 10);
  }
  long integerDigits = (e + 1) * 2;
  std::string text;
  if (integerDigits <= 0) {
    text = "." + std::string(static_cast<size_t>(-integerDigits), '0') + digits;
  } else if (static_cast<size_t>(integerDigits) >= digits.size()) {
    text = digits + std::string(static_cast<size_t>(integerDigits) - digits.size(), '0');
  } else {
    text = digits.substr(0, static_cast<size_t>(integerDigits)) + "." + digits.substr(static_cast<size_t>(integerDigits));
  }
  size_t lead = 0;
  while (lead + 1 < text.size() && text[lead] == '0' && text[lead + 1] != '.') ++lead;
  text.erase(0, lead);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  out = negative ? "-" + text : text;
  return true;
}

// Uses fixed notation, which fits in 400 bytes for any finite double. A leading zero is dropped
// before the point, as in DecodeNumber: 0.25 gives ".25" and -0.25 gives "-.25".
std::string NumberText(double v) {
  if (std::isnan(v)) return "Nan";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "Inf";
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  return s;
}

std::string DateTimeText(const DateTime &dt) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", dt.year, dt.month, dt.day, dt.hour,
                        dt.minute, dt.second);
  std::string s(buf, static_cast<size_t>(n));
  // The nine-digit fraction loses its trailing zeros, e.g. 500000000 gives ".5". A zero fraction
  // is left out.
  if (dt.fraction != 0) {
    n = std::snprintf(buf, sizeof buf, ".%09u", dt.fraction);
    std::string f(buf, static_cast<size_t>(n));
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return s;
}

// Accepts "YYYY-MM-DD", optionally followed by ' ' or 'T' and "HH:MM", then ":SS", then '.' with 1
// to 9 digits, and nothing after that. dt is written only on success. Each fraction digit is
// scaled to nanoseconds, so ".5" becomes 500000000.
bool ParseDateTime(std::string_view s, DateTime &dt) {
  size_t pos = 0;
  int y, mo, d, h = 0, mi = 0, sec = 0;
  ub4 fraction = 0;
  if (!Digits(s, pos, 4, y) || !Expect(s, pos, '-') || !Digits(s, pos, 2, mo) || !Expect(s, pos, '-') ||
      !Digits(s, pos, 2, d))
    return false;
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') return false;
    ++pos;
    if (!Digits(s, pos, 2, h) || !Expect(s, pos, ':') || !Digits(s, pos, 2, mi)) return false;
    if (pos < s.size()) {
      if (!Expect(s, pos, ':') || !Digits(s, pos, 2, sec)) return false;
      if (pos < s.size()) {
        if (!Expect(s, pos, '.')) return false;
        size_t count = 0;
        ub4 scale = 100000000;
        for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++count) {
          if (count >= 9) return false;
          fraction += static_cast<ub4>(s[pos] - '0') * scale;
          scale /= 10;
        }
        if (count == 0 || pos != s.size()) return false;
      }
    }
  }
  if (CheckDateTime(y, mo, d, h, mi, sec, fraction) != 0) return false;
  dt.year = static_cast<sb2>(y);
  dt.month = static_cast<ub1>(mo);
  dt.day = static_cast<ub1>(d);
  dt.hour = static_cast<ub1>(h);
  dt.minute = static_cast<ub1>(mi);
  dt.second = static_cast<ub1>(sec);
  dt.fraction = fraction;
  dt.valid = true;
  return true;
}

// Returns the code of the first field that fails, in the order shown, or 0 when all fields pass.
// Hour, minute and second are bounded only from above; the shown callers pass values that cannot
// be negative.
int CheckDateTime(int year, int month, int day, int hour, int minute, int second, ub4 fraction) {
  if (year < -4712 || year > 9999 || year == 0) return 1841;
  if (month < 1 || month > 12) return 1843;
  if (day < 1 || day > DaysIn(year, month)) return 1847;
  if (hour > 23) return 1850;
  if (minute > 59) return 1851;
  if (second > 59) return 1852;
  if (fraction > 999999999u) return 1880;
  return 0;
}

}  // namespace zema_oci
