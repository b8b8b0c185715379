// The date/time format engine: parses a format string such as "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF"
// into items once per column, then formats and parses values by those items once per row. The row
// paths allocate nothing and never read past the text they are given.
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "datetime_engine.h"
#include "zema/cnv_datetime.h"
#include "zema/msgids.h"

namespace {

// The fields of a timestamp, one bit each, so a kind's required fields are a mask.
enum Part : unsigned {
  kNoPart = 0,
  kYear = 1u << 0,
  kMonth = 1u << 1,
  kDay = 1u << 2,
  kHour = 1u << 3,
  kMinute = 1u << 4,
  kSecond = 1u << 5,
  kMarker = 1u << 6,
  kFraction = 1u << 7,
};
constexpr unsigned kDateParts = kYear | kMonth | kDay;
constexpr unsigned kTimeParts = kHour | kMinute | kSecond | kMarker;

// How a code moves the kind that ZEMAGetFormatCodes reports.
enum class KindClass { kNone, kDate, kTime, kFraction };

struct FormatCode {
  const char *text;  // upper case
  int32_t code;
  int32_t length;
  KindClass kindClass;
  unsigned part;
};

// Matched in this order, so a longer code wins over its prefixes.
constexpr FormatCode fmtCodes[] = {
    {"FFFFFF", ZEMA_FMT_FFFFFF, 6, KindClass::kFraction, kFraction},
    {"FFFFF", ZEMA_FMT_FFFFF, 5, KindClass::kFraction, kFraction},
    {"MONTH", ZEMA_FMT_MONTH, 5, KindClass::kDate, kMonth},
    {"YYYY", ZEMA_FMT_YYYY, 4, KindClass::kDate, kYear},
    {"HH24", ZEMA_FMT_HH24, 4, KindClass::kTime, kHour},
    {"FFFF", ZEMA_FMT_FFFF, 4, KindClass::kFraction, kFraction},
    {"FFF", ZEMA_FMT_FFF, 3, KindClass::kFraction, kFraction},
    {"MMM", ZEMA_FMT_MMM, 3, KindClass::kDate, kMonth},
    {"FF", ZEMA_FMT_FF, 2, KindClass::kFraction, kFraction},
    {"MM", ZEMA_FMT_MM, 2, KindClass::kDate, kMonth},
    {"YY", ZEMA_FMT_YY, 2, KindClass::kDate, kYear},
    {"DD", ZEMA_FMT_DD, 2, KindClass::kDate, kDay},
    {"HH", ZEMA_FMT_HH, 2, KindClass::kTime, kHour},
    {"MI", ZEMA_FMT_MI, 2, KindClass::kTime, kMinute},
    {"SS", ZEMA_FMT_SS, 2, KindClass::kTime, kSecond},
    {"PM", ZEMA_FMT_PM, 2, KindClass::kNone, kMarker},
    {"M", ZEMA_FMT_M, 1, KindClass::kNone, kMonth},
    {"D", ZEMA_FMT_D, 1, KindClass::kNone, kDay},
    {"F", ZEMA_FMT_F, 1, KindClass::kFraction, kFraction},
};

// The table row of each code, for the per-row paths.
constexpr std::array<const FormatCode *, ZEMA_FMT_END + 1> kRowOfCode = [] {
  std::array<const FormatCode *, ZEMA_FMT_END + 1> rows{};
  for (const FormatCode &row : fmtCodes) rows[row.code] = &row;
  return rows;
}();

// Null for a code that no row has.
constexpr const FormatCode *CodeRow(int32_t code) {
  return code >= 0 && code < static_cast<int32_t>(kRowOfCode.size()) ? kRowOfCode[code] : nullptr;
}

struct MonthName {
  uint16_t usLength;
  ZEMA_WCHAR wszName[10];
};

template <size_t N>
constexpr MonthName Month(const char (&name)[N]) {
  MonthName month{};
  month.usLength = N - 1;
  for (size_t i = 0; i + 1 < N; ++i) month.wszName[i] = static_cast<unsigned char>(name[i]);
  return month;
}

constexpr MonthName ZEMA_FullMonths[12] = {
    Month("January"), Month("February"), Month("March"),     Month("April"),
    Month("May"),     Month("June"),     Month("July"),      Month("August"),
    Month("September"), Month("October"), Month("November"), Month("December"),
};

constexpr ZEMA_WCHAR Upper(ZEMA_WCHAR c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Case-insensitive match of n characters; a terminator in the text ends the match as a mismatch.
template <class A, class B>
bool SameLetters(const A *text, const B *expected, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (Upper(static_cast<ZEMA_WCHAR>(text[i])) != Upper(static_cast<ZEMA_WCHAR>(expected[i]))) return false;
  return true;
}

// ---- Writing ----

// The digits of 0 to 99, two characters each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^0 to 10^19: an unsigned 64-bit number has at most kMaxDigits digits.
constexpr int32_t kMaxDigits = 20;
constexpr std::array<uint64_t, kMaxDigits> kPowersOfTen = [] {
  std::array<uint64_t, kMaxDigits> powers{};
  uint64_t power = 1;
  for (uint64_t &p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

template <class CharT>
class TextWriter {
 public:
  // The last `digits` digits of the number, ending just before `end`.
  template <class Unsigned>
  static void PutDigits(CharT *end, Unsigned number, int32_t digits) {
    for (; digits >= 2; digits -= 2, number /= 100) {
      const char *pair = kDigitPairs + 2 * (number % 100);
      *--end = static_cast<CharT>(pair[1]);
      *--end = static_cast<CharT>(pair[0]);
    }
    if (digits == 1) *--end = static_cast<CharT>('0' + number % 10);
  }

  // The capacity counts the terminator and must be at least 1: every write keeps room for it.
  TextWriter(CharT *buffer, int32_t capacity) : buffer_(buffer), capacity_(capacity) {}

  bool Put(ZEMA_WCHAR c) {
    if (1 >= Room()) return false;
    buffer_[length_++] = static_cast<CharT>(c);
    return true;
  }

  template <class SrcT>
  bool PutText(const SrcT *text, int32_t n) {
    if (n >= Room()) return false;
    for (int32_t i = 0; i < n; ++i) buffer_[length_ + i] = static_cast<CharT>(text[i]);
    length_ += n;
    return true;
  }

  // At least minDigits digits after the sign, as printf's "%.Nd" writes them, straight into place. Two
  // digits a step, and the padding zeros come out of the same loop: every row writes seven numbers.
  bool PutNumber(int64_t value, int32_t minDigits) {
    if (minDigits == 2 && value >= 0 && value < 100) {  // month, day, hour, minute, second
      if (2 >= Room()) return false;
      const char *pair = kDigitPairs + 2 * value;
      buffer_[length_] = static_cast<CharT>(pair[0]);
      buffer_[length_ + 1] = static_cast<CharT>(pair[1]);
      length_ += 2;
      return true;
    }
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int32_t digits = minDigits > 1 ? minDigits : 1;
    while (digits < kMaxDigits && magnitude >= kPowersOfTen[digits]) ++digits;
    const int32_t sign = value < 0 ? 1 : 0;
    const int32_t width = sign + digits;
    if (width >= Room()) return false;
    CharT *start = buffer_ + length_;
    // Division in 32 bits is the cheaper where the number allows it.
    if (magnitude <= UINT32_MAX) {
      PutDigits(start + width, static_cast<uint32_t>(magnitude), digits);
    } else {
      PutDigits(start + width, magnitude, digits);
    }
    if (sign != 0) *start = static_cast<CharT>('-');
    length_ += width;
    return true;
  }

  void Terminate() { buffer_[length_] = 0; }
  int32_t Length() const { return length_; }

 private:
  int32_t Room() const { return capacity_ - length_; }

  CharT *buffer_;
  int32_t capacity_;
  int32_t length_ = 0;
};

unsigned PartsOfKind(int32_t kind) {
  switch (kind) {
    case ZEMA_DT_KIND_DATE: return kDateParts;
    case ZEMA_DT_KIND_TIME: return kTimeParts;
    case ZEMA_DT_KIND_TIMESTAMP:
    case ZEMA_DT_KIND_TIMESTAMP_YEAR0: return kDateParts | kTimeParts | kFraction;
    default: return kNoPart;
  }
}

// Walks the items that the formatter writes for a kind. The visitor sees each literal and each code
// whose part the kind requires, and returns false to stop; the walk also stops once every required
// part has been written.
template <class Visit>
void WalkFormatted(const FormatItem *item, unsigned required, unsigned &written, Visit &&visit) {
  for (; item->iCode != ZEMA_FMT_END; ++item) {
    if (item->iCode == ZEMA_FMT_LITERAL) {
      if (!visit(*item, nullptr)) return;
      continue;
    }
    const FormatCode *row = CodeRow(item->iCode);
    if (row != nullptr && (row->part & required) == 0) continue;
    if (!visit(*item, row)) return;
    if (row == nullptr) continue;
    written |= row->part;
    if ((written & required) == required) return;
  }
}

// Whether an %HH item is formatted from this item on, which decides what an %PM item shows.
bool TwelveHourClockAhead(const FormatItem *item, unsigned required, unsigned written) {
  bool found = false;
  WalkFormatted(item, required, written, [&](const FormatItem &it, const FormatCode *) {
    found = it.iCode == ZEMA_FMT_HH;
    return !found;
  });
  return found;
}

// Writes one code's field. 0, ZEMA_MSG_TRUNCATED or -1.
template <class CharT>
int WriteField(TextWriter<CharT> &out, const FormatItem &item, const FormatCode &row,
               const s_odbc_timestamp &ts, ZEMA_WCHAR marker) {
  bool fits = true;
  switch (item.iCode) {
    case ZEMA_FMT_YYYY: fits = out.PutNumber(ts.year, 4); break;
    case ZEMA_FMT_YY: fits = out.PutNumber(ts.year % 100, 2); break;
    case ZEMA_FMT_MONTH:
    case ZEMA_FMT_MMM: {
      if (ts.month < 1 || ts.month > 12) return -1;
      const MonthName &name = ZEMA_FullMonths[ts.month - 1];
      fits = out.PutText(name.wszName, item.iCode == ZEMA_FMT_MMM ? 3 : name.usLength);
      break;
    }
    case ZEMA_FMT_MM: fits = out.PutNumber(ts.month, 2); break;
    case ZEMA_FMT_M: fits = out.PutNumber(ts.month, 1); break;
    case ZEMA_FMT_DD: fits = out.PutNumber(ts.day, 2); break;
    case ZEMA_FMT_D: fits = out.PutNumber(ts.day, 1); break;
    case ZEMA_FMT_HH24: fits = out.PutNumber(ts.hour, 2); break;
    case ZEMA_FMT_HH: fits = out.PutNumber(ts.hour == 0 ? 12 : ts.hour > 12 ? ts.hour - 12 : ts.hour, 2); break;
    case ZEMA_FMT_MI: fits = out.PutNumber(ts.minute, 2); break;
    case ZEMA_FMT_SS: fits = out.PutNumber(ts.second, 2); break;
    case ZEMA_FMT_PM: {
      const ZEMA_WCHAR text[2] = {marker, marker == ' ' ? ZEMA_WCHAR{' '} : ZEMA_WCHAR{'M'}};
      fits = out.PutText(text, 2);
      break;
    }
    default:  // the fraction codes: as many digits at least as the code has F's
      fits = out.PutNumber(ts.fraction, row.length);
      break;
  }
  return fits ? 0 : ZEMA_MSG_TRUNCATED;
}

// ---- Reading ----

// The character value of a text unit: narrow units are bytes.
template <class CharT>
constexpr ZEMA_WCHAR CharOf(CharT c) {
  return static_cast<ZEMA_WCHAR>(static_cast<std::make_unsigned_t<CharT>>(c));
}

// The unread rest of a source text: never longer than the caller's count nor past a terminator.
template <class CharT>
struct SourceText {
  const CharT *text;
  int32_t left;

  void Skip(int32_t n) {
    n = n < left ? n : left;
    text += n;
    left -= n;
  }
};

template <class CharT>
int32_t BoundedLength(const CharT *text, int32_t limit) {
  if constexpr (sizeof(CharT) == 1) {
    return static_cast<int32_t>(strnlen(text, static_cast<size_t>(limit)));
  } else {
    int32_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
  }
}

// Finds the literal characters of the items [first, last) in the source and moves just past them;
// an empty run matches where the source stands.
template <class CharT>
bool SkipPast(SourceText<CharT> &source, const FormatItem *first, const FormatItem *last) {
  const int32_t n = static_cast<int32_t>(last - first);
  // Mostly a single separator, right where the source stands.
  if (n == 1 && source.left >= 1 && CharOf(source.text[0]) == first->wcLiteral) {
    source.Skip(1);
    return true;
  }
  for (int32_t at = 0; at + n <= source.left; ++at) {
    int32_t i = 0;
    while (i < n && CharOf(source.text[at + i]) == first[i].wcLiteral) ++i;
    if (i == n) {
      source.Skip(at + n);
      return true;
    }
  }
  return false;
}

const FormatItem *NextCode(const FormatItem *item) {
  while (item->iCode == ZEMA_FMT_LITERAL) ++item;
  return item;
}

// Reads up to maxDigits decimal digits where the source stands. Returns how many were read.
template <class CharT>
int32_t ReadDigits(SourceText<CharT> &source, int32_t maxDigits, uint32_t &value) {
  const int32_t limit = maxDigits < source.left ? maxDigits : source.left;
  uint32_t number = 0;
  int32_t n = 0;
  for (; n < limit; ++n) {
    const uint32_t digit = CharOf(source.text[n]) - uint32_t{'0'};
    if (digit > 9) break;
    number = number * 10 + digit;
  }
  value = number;
  source.text += n;
  source.left -= n;
  return n;
}

// Two digits where the source stands, else one; false when not even one is there.
template <class CharT>
bool ReadUpToTwoDigits(SourceText<CharT> &source, uint32_t &value) {
  if (source.left >= 2) {  // the usual field, without the loop
    const uint32_t tens = CharOf(source.text[0]) - uint32_t{'0'};
    const uint32_t units = CharOf(source.text[1]) - uint32_t{'0'};
    if (tens <= 9 && units <= 9) {
      value = tens * 10 + units;
      source.text += 2;
      source.left -= 2;
      return true;
    }
  }
  return ReadDigits(source, 2, value) != 0;
}

enum class Marker { kNone, kAM, kPM };

// What the parser knows of the 12-hour clock: an %HH value waiting for its marker, and the marker.
struct TwelveHourClock {
  int32_t pending = -1;
  Marker marker = Marker::kNone;
};

// Reads one code's field. 0, ZEMA_MSG_DT_HOUR_RANGE or ZEMA_MSG_DT_MISMATCH.
template <class CharT>
int ReadField(SourceText<CharT> &source, const FormatItem &item, s_odbc_timestamp &ts, TwelveHourClock &clock) {
  uint32_t value = 0;
  switch (item.iCode) {
    case ZEMA_FMT_YYYY:
    case ZEMA_FMT_YY: {
      const int32_t want = item.iLength < source.left ? item.iLength : source.left;
      if (ReadDigits(source, want, value) != want) return ZEMA_MSG_DT_MISMATCH;
      ts.year = static_cast<int16_t>(value);
      return 0;
    }
    case ZEMA_FMT_MONTH:
    case ZEMA_FMT_MMM:
      for (uint16_t m = 0; m < 12; ++m) {
        const MonthName &name = ZEMA_FullMonths[m];
        const int32_t n = item.iCode == ZEMA_FMT_MMM ? 3 : name.usLength;
        if (n <= source.left && SameLetters(source.text, name.wszName, n)) {
          ts.month = m + 1;
          source.Skip(n);
          return 0;
        }
      }
      return ZEMA_MSG_DT_MISMATCH;
    case ZEMA_FMT_MM:
    case ZEMA_FMT_DD:
    case ZEMA_FMT_MI:
    case ZEMA_FMT_SS:
    case ZEMA_FMT_HH24:
    case ZEMA_FMT_HH:
      if (!ReadUpToTwoDigits(source, value)) return ZEMA_MSG_DT_MISMATCH;
      break;
    case ZEMA_FMT_FFFFFF:
    case ZEMA_FMT_FFFFF:
    case ZEMA_FMT_FFFF:
    case ZEMA_FMT_FFF:
    case ZEMA_FMT_FF:
    case ZEMA_FMT_F: {
      // Scaled to the code's digits: "5" read by %FFF is 500 thousandths.
      int32_t n = ReadDigits(source, item.iLength, value);
      if (n == 0) return ZEMA_MSG_DT_MISMATCH;
      for (; n < item.iLength; ++n) value *= 10;
      ts.fraction = value;
      return 0;
    }
    case ZEMA_FMT_PM: {
      const bool pm = source.left >= 2 && SameLetters(source.text, "PM", 2);
      const bool am = source.left >= 2 && SameLetters(source.text, "AM", 2);
      source.Skip(2);
      clock.marker = pm ? Marker::kPM : am ? Marker::kAM : Marker::kNone;
      if (clock.marker == Marker::kNone || clock.pending < 0) return 0;
      if (clock.pending > 12) return ZEMA_MSG_DT_HOUR_RANGE;
      ts.hour = static_cast<uint16_t>(clock.pending % 12 + (pm ? 12 : 0));
      clock.pending = -1;
      return 0;
    }
    default:  // %M, %D and any code outside the table cannot be read
      return ZEMA_MSG_DT_MISMATCH;
  }

  switch (item.iCode) {
    case ZEMA_FMT_MM: ts.month = static_cast<uint16_t>(value); break;
    case ZEMA_FMT_DD: ts.day = static_cast<uint16_t>(value); break;
    case ZEMA_FMT_MI: ts.minute = static_cast<uint16_t>(value); break;
    case ZEMA_FMT_SS: ts.second = static_cast<uint16_t>(value); break;
    case ZEMA_FMT_HH24:
      if (value > 23) return ZEMA_MSG_DT_HOUR_RANGE;
      ts.hour = static_cast<uint16_t>(value);
      break;
    case ZEMA_FMT_HH:
      if (value == 0 || value > 12) return ZEMA_MSG_DT_HOUR_RANGE;
      if (clock.marker == Marker::kNone) {
        clock.pending = static_cast<int32_t>(value);
      } else {
        ts.hour = static_cast<uint16_t>(value % 12 + (clock.marker == Marker::kPM ? 12 : 0));
      }
      break;
  }
  return 0;
}

// ---- Fixed text of a timestamp ----

template <class CharT>
int FixedText(const ZEMATS *pTS, CharT *buffer, int32_t capacity, int32_t *outCount) {
  if (pTS == nullptr || buffer == nullptr || capacity < 1) return -1;
  const s_odbc_timestamp &ts = pTS->ts;
  struct Piece {
    int64_t value;
    int32_t digits;
    char separator;
  };
  const Piece pieces[] = {
      {ts.day, 2, '/'},    {ts.month, 2, '/'},  {ts.year, 4, ' '},     {ts.hour, 2, ':'},
      {ts.minute, 2, ':'}, {ts.second, 2, ':'}, {ts.fraction, 6, '\0'},
  };
  TextWriter<CharT> out(buffer, capacity);
  for (const Piece &piece : pieces) {
    if (!out.PutNumber(piece.value, piece.digits)) return -1;
    if (piece.separator != '\0' && !out.Put(static_cast<unsigned char>(piece.separator))) return -1;
  }
  out.Terminate();
  if (outCount != nullptr) *outCount = out.Length();
  return 0;
}

// The formatter and the parser work on wide text and, for the narrow columns whose text is ASCII,
// on the bytes themselves, which spares a conversion each way.

// A literal outside ASCII met while formatting bytes: only wide text can hold the text.
constexpr int kNeedsWideText = INT32_MIN;

template <class CharT>
int FormatTimestamp(CharT *pDest, int32_t iDestUnits, const FormatItem *pItems, const ZEMATS *pTS, int32_t iKind,
                    int32_t *piOutUnits) {
  const unsigned required = PartsOfKind(iKind);
  if (pDest == nullptr || pItems == nullptr || pTS == nullptr || required == kNoPart) return -1;
  if (iDestUnits < 1) return ZEMA_MSG_TRUNCATED;

  const s_odbc_timestamp &ts = pTS->ts;
  TextWriter<CharT> out(pDest, iDestUnits);
  const ZEMA_WCHAR hourMarker = ts.hour < 12 ? 'A' : 'P';
  bool twelveHourClock = false;
  unsigned written = kNoPart;
  int status = 0;
  WalkFormatted(pItems, required, written, [&](const FormatItem &item, const FormatCode *row) {
    if (row == nullptr && item.iCode != ZEMA_FMT_LITERAL) {
      status = -1;
    } else if (row == nullptr) {
      status = sizeof(CharT) == 1 && item.wcLiteral >= 0x80 ? kNeedsWideText
               : out.Put(item.wcLiteral)                    ? 0
                                                            : ZEMA_MSG_TRUNCATED;
    } else {
      ZEMA_WCHAR marker = ' ';
      if (item.iCode == ZEMA_FMT_HH) twelveHourClock = true;
      // The marker shows AM or PM when an %HH item is formatted, before it or after it.
      if (item.iCode == ZEMA_FMT_PM &&
          (twelveHourClock || (((written | kMarker) & required) != required &&
                               TwelveHourClockAhead(&item + 1, required, written | kMarker))))
        marker = hourMarker;
      status = WriteField(out, item, *row, ts, marker);
    }
    return status == 0;
  });
  if (status == kNeedsWideText) return status;
  if (status == -1) return -1;
  out.Terminate();
  if (piOutUnits != nullptr) *piOutUnits = out.Length();
  return status;
}

template <class CharT>
int ParseTimestamp(const CharT *pSource, int32_t iSourceUnits, const FormatItem *pItems, int32_t iFormatChars,
                   ZEMATS *pTS) {
  if (pSource == nullptr || pItems == nullptr || pTS == nullptr || iFormatChars < 1 || iSourceUnits < 0)
    return -1;
  std::memset(pTS, 0, sizeof *pTS);
  s_odbc_timestamp &ts = pTS->ts;
  SourceText<CharT> source{pSource, BoundedLength(pSource, iSourceUnits)};
  TwelveHourClock clock;
  const FormatItem *item = pItems;
  while (source.left > 0) {
    const FormatItem *code = NextCode(item);
    if (code->iCode == ZEMA_FMT_END) break;  // trailing literals and text are not looked at
    if (!SkipPast(source, item, code) || source.left == 0) return ZEMA_MSG_DT_MISMATCH;
    const int status = ReadField(source, *code, ts, clock);
    if (status != 0) return status;
    item = code + 1;
  }
  if (clock.pending >= 0) ts.hour = static_cast<uint16_t>(clock.pending);
  return 0;
}

}  // namespace

ZEMA_EXPORT int ZEMAGetFormatCodes(const ZEMA_WCHAR *pwszFormat, FormatItem *pItems, int32_t *piKind) {
  if (pwszFormat == nullptr || pItems == nullptr || piKind == nullptr) return -1;
  FormatItem *item = pItems;
  int32_t position = 0;
  while (pwszFormat[position] != 0) {
    if (pwszFormat[position] != '%') {
      *item++ = FormatItem{pwszFormat[position++], ZEMA_FMT_LITERAL, 0, 0};
      continue;
    }
    const ZEMA_WCHAR *codeText = pwszFormat + position + 1;
    const FormatCode *match = nullptr;
    for (const FormatCode &row : fmtCodes) {
      if (SameLetters(codeText, row.text, row.length)) {
        match = &row;
        break;
      }
    }
    if (match == nullptr) {
      // Ends the array all the same, so items parsed this far are never walked past their end.
      *item = FormatItem{0, ZEMA_FMT_END, 0, 0};
      return ZEMA_MSG_DT_FORMAT_CODE;
    }
    *item++ = FormatItem{0, match->code, match->length, position};
    int32_t &kind = *piKind;
    switch (match->kindClass) {
      case KindClass::kDate: kind = kind == ZEMA_DT_KIND_TIME || kind == ZEMA_DT_KIND_TIMESTAMP ? 3 : 1; break;
      case KindClass::kTime: kind = kind == ZEMA_DT_KIND_DATE || kind == ZEMA_DT_KIND_TIMESTAMP ? 3 : 2; break;
      case KindClass::kFraction: kind = ZEMA_DT_KIND_TIMESTAMP; break;
      case KindClass::kNone: break;
    }
    position += 1 + match->length;
  }
  *item = FormatItem{0, ZEMA_FMT_END, 0, 0};
  return 0;
}

ZEMA_EXPORT int ZEMATSToWVarcharSz(ZEMA_WCHAR *pwszDest, int32_t iDestChars, const FormatItem *pItems,
                                   const ZEMATS *pTS, int32_t iKind, int32_t *piOutChars) {
  return FormatTimestamp(pwszDest, iDestChars, pItems, pTS, iKind, piOutChars);
}

ZEMA_EXPORT int ZEMAWVarcharSzToTS(const ZEMA_WCHAR *pwszSource, int32_t iSourceChars,
                                   const FormatItem *pItems, int32_t iFormatChars, ZEMATS *pTS,
                                   int32_t /*iKind*/) {
  return ParseTimestamp(pwszSource, iSourceChars, pItems, iFormatChars, pTS);
}

ZEMA_EXPORT int ZEMAGetNextCodePosInSourceW(const FormatItem **ppItem, const ZEMA_WCHAR **ppSource,
                                            ZEMA_WCHAR *pwszPattern) {
  if (ppItem == nullptr || *ppItem == nullptr || ppSource == nullptr || *ppSource == nullptr ||
      pwszPattern == nullptr)
    return -1;
  const FormatItem *first = *ppItem;
  const FormatItem *code = NextCode(first);
  for (const FormatItem *item = first; item != code; ++item) *pwszPattern++ = item->wcLiteral;
  *pwszPattern = 0;
  *ppItem = code;
  if (code->iCode == ZEMA_FMT_END) return ZEMA_DT_END_OF_ITEMS;
  SourceText<ZEMA_WCHAR> source{*ppSource, BoundedLength(*ppSource, INT32_MAX)};
  if (!SkipPast(source, first, code)) {
    *ppSource = nullptr;
    return -1;
  }
  *ppSource = source.text;
  return 0;
}

ZEMA_EXPORT int ZEMAValidateDateTime(const ZEMATS *pTS, int32_t iKind) {
  if (pTS == nullptr || iKind < ZEMA_DT_KIND_DATE || iKind > ZEMA_DT_KIND_TIMESTAMP_YEAR0) return -1;
  // Every row is validated several times: each range is one unsigned comparison, and the year is
  // looked at again only for February 29.
  static constexpr uint16_t kLongestMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const s_odbc_timestamp &ts = pTS->ts;
  if (iKind != ZEMA_DT_KIND_TIME) {
    const int32_t minYear = iKind == ZEMA_DT_KIND_TIMESTAMP_YEAR0 ? 0 : 1;
    if (static_cast<uint32_t>(ts.year - minYear) > static_cast<uint32_t>(9999 - minYear)) return ZEMA_MSG_DT_BAD_YEAR;
    if (ts.month - 1u > 11u) return ZEMA_MSG_DT_BAD_MONTH;
    if (ts.day - 1u >= kLongestMonth[ts.month - 1]) return ZEMA_MSG_DT_BAD_DAY;
    if (ts.day == 29 && ts.month == 2 && !((ts.year % 4 == 0 && ts.year % 100 != 0) || ts.year % 400 == 0))
      return ZEMA_MSG_DT_BAD_DAY;
  }
  if (iKind != ZEMA_DT_KIND_DATE) {
    if (ts.hour > 23) return ZEMA_MSG_DT_BAD_HOUR;
    if (ts.minute > 59) return ZEMA_MSG_DT_BAD_MINUTE;
    if (ts.second > 59) return ZEMA_MSG_DT_BAD_SECOND;
  }
  return 0;
}

ZEMA_EXPORT int ZEMAGetStringFromTS(const ZEMATS *pTS, ZEMA_WCHAR *pwszBuf, int32_t iBufChars,
                                    int32_t *piOutChars) {
  return FixedText(pTS, pwszBuf, iBufChars, piOutChars);
}

ZEMA_EXPORT int ZEMAGetStringAFromTS(const ZEMATS *pTS, char *pszBuf, int32_t iBufBytes, int32_t *piOutBytes) {
  return FixedText(pTS, pszBuf, iBufBytes, piOutBytes);
}

namespace {

// ---- The byte path's straight line ----
//
// Rows of a narrow column mostly hold every field at its full width, right where the format puts it.
// Such a text is read, and such a value written, in one pass without the general walk's searching
// and bookkeeping. Whatever the straight line does not take (a field of fewer digits, a separator
// elsewhere, the 12-hour clock, month names, a value wider than its field) goes the general way from
// the start, so the result is always the general walk's.

// What the straight line reads and writes of a code: the field of the timestamp, the width it takes in
// the text and the largest value it holds there. Codes without a width go the general way.
struct StraightField {
  int32_t width;
  uint16_t s_odbc_timestamp::*field;  // null for the fraction
  uint32_t max;
};

constexpr std::array<StraightField, ZEMA_FMT_END> kStraightFields = [] {
  std::array<StraightField, ZEMA_FMT_END> fields{};
  fields[ZEMA_FMT_MM] = {2, &s_odbc_timestamp::month, 99};
  fields[ZEMA_FMT_DD] = {2, &s_odbc_timestamp::day, 99};
  fields[ZEMA_FMT_HH24] = {2, &s_odbc_timestamp::hour, 23};
  fields[ZEMA_FMT_MI] = {2, &s_odbc_timestamp::minute, 99};
  fields[ZEMA_FMT_SS] = {2, &s_odbc_timestamp::second, 99};
  for (int32_t code : {ZEMA_FMT_FFFFFF, ZEMA_FMT_FFFFF, ZEMA_FMT_FFFF, ZEMA_FMT_FFF, ZEMA_FMT_FF, ZEMA_FMT_F})
    fields[code] = {CodeRow(code)->length, nullptr, 999999};
  return fields;
}();

// Null for a code the straight line does not take; the years are taken apart (a signed field).
const StraightField *StraightFieldOf(int32_t code) {
  if (code < 0 || code >= ZEMA_FMT_END || kStraightFields[code].width == 0) return nullptr;
  return &kStraightFields[code];
}

// Exactly `width` digits at `p`.
bool FixedDigits(const char *p, int32_t width, uint32_t &value) {
  uint32_t number = 0;
  for (int32_t i = 0; i < width; ++i) {
    const uint32_t digit = static_cast<unsigned char>(p[i]) - uint32_t{'0'};
    if (digit > 9) return false;
    number = number * 10 + digit;
  }
  value = number;
  return true;
}

bool TwoDigits(const char *p, uint32_t &value) {
  const uint32_t tens = static_cast<unsigned char>(p[0]) - uint32_t{'0'};
  const uint32_t units = static_cast<unsigned char>(p[1]) - uint32_t{'0'};
  value = tens * 10 + units;
  return tens <= 9 && units <= 9;
}

// Reads the text when it holds every field at full width; false when the general walk must.
bool ParseStraight(const char *text, int32_t length, const FormatItem *items, s_odbc_timestamp &ts) {
  const char *p = text;
  const char *const end = text + length;
  for (const FormatItem *item = items;; ++item) {
    const int32_t code = item->iCode;
    if (code == ZEMA_FMT_LITERAL) {
      if (p == end || static_cast<unsigned char>(*p) != item->wcLiteral) return false;
      ++p;
      continue;
    }
    if (code == ZEMA_FMT_END) return true;
    uint32_t value = 0;
    if (code == ZEMA_FMT_YYYY || code == ZEMA_FMT_YY) {
      const int32_t width = code == ZEMA_FMT_YYYY ? 4 : 2;
      if (item->iLength != width || end - p < width || !FixedDigits(p, width, value)) return false;
      ts.year = static_cast<int16_t>(value);
      p += width;
      continue;
    }
    const StraightField *field = StraightFieldOf(code);
    if (field == nullptr) return false;
    if (field->field != nullptr) {  // two digits, whatever the item's length
      if (end - p < 2 || !TwoDigits(p, value) || value > field->max) return false;
      ts.*(field->field) = static_cast<uint16_t>(value);
      p += 2;
      continue;
    }
    // A fraction of fewer digits is scaled to the code's: "5" read by %FFF is 500 thousandths.
    if (item->iLength != field->width) return false;
    int32_t n = 0;
    for (; n < field->width && p + n < end; ++n) {
      const uint32_t digit = static_cast<unsigned char>(p[n]) - uint32_t{'0'};
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (n == 0) return false;
    p += n;
    for (; n < field->width; ++n) value *= 10;
    ts.fraction = value;
  }
}

// Exactly `width` (1 to 6) digits of a value below 10^width, a pair at a time.
void PutFixed(char *dest, uint32_t value, int32_t width) {
  char *p = dest + width;
  auto pair = [&](uint32_t twoDigits) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * twoDigits, 2);
  };
  switch (width) {
    case 6: pair(value % 100); value /= 100; [[fallthrough]];
    case 4: pair(value % 100); value /= 100; [[fallthrough]];
    case 2: pair(value); return;
    case 5: pair(value % 100); value /= 100; [[fallthrough]];
    case 3: pair(value % 100); value /= 100; [[fallthrough]];
    case 1: *dest = static_cast<char>('0' + value); return;
    default: return;
  }
}

// Writes a timestamp of a kind that requires every part, when each field fits its width and the room;
// false when the general walk must.
bool FormatStraight(char *dest, int32_t capacity, const FormatItem *items, const s_odbc_timestamp &ts,
                    int32_t &count) {
  int32_t n = 0;
  for (const FormatItem *item = items;; ++item) {
    const int32_t code = item->iCode;
    if (code == ZEMA_FMT_LITERAL) {
      if (item->wcLiteral >= 0x80 || n + 1 >= capacity) return false;
      dest[n++] = static_cast<char>(item->wcLiteral);
      continue;
    }
    if (code == ZEMA_FMT_END) break;
    uint32_t value = 0;
    int32_t width = 0;
    if (code == ZEMA_FMT_YYYY || code == ZEMA_FMT_YY) {
      if (ts.year < 0) return false;
      width = code == ZEMA_FMT_YYYY ? 4 : 2;
      value = static_cast<uint32_t>(code == ZEMA_FMT_YYYY ? ts.year : ts.year % 100);
    } else if (const StraightField *field = StraightFieldOf(code)) {
      width = field->width;
      value = field->field != nullptr ? ts.*(field->field) : ts.fraction;
    } else {
      return false;
    }
    if (value >= kPowersOfTen[width] || n + width >= capacity) return false;
    PutFixed(dest + n, value, width);
    n += width;
  }
  dest[n] = 0;
  count = n;
  return true;
}

}  // namespace

namespace zema::datetime {

bool FormatNarrow(char *pszDest, int32_t iDestBytes, const FormatItem *pItems, const ZEMATS *pTS, int32_t iKind,
                  int32_t *piOutBytes, int &status) {
  int32_t count = 0;
  if (pszDest != nullptr && pItems != nullptr && pTS != nullptr && iDestBytes >= 1 &&
      PartsOfKind(iKind) == PartsOfKind(ZEMA_DT_KIND_TIMESTAMP) &&
      FormatStraight(pszDest, iDestBytes, pItems, pTS->ts, count)) {
    if (piOutBytes != nullptr) *piOutBytes = count;
    status = 0;
    return true;
  }
  status = FormatTimestamp(pszDest, iDestBytes, pItems, pTS, iKind, piOutBytes);
  return status != kNeedsWideText;
}

int ParseNarrow(const char *pszSource, int32_t iSourceBytes, const FormatItem *pItems, int32_t iFormatChars,
                ZEMATS *pTS) {
  if (pszSource != nullptr && pItems != nullptr && pTS != nullptr && iFormatChars >= 1 && iSourceBytes >= 0) {
    ZEMATS ts{};
    if (ParseStraight(pszSource, BoundedLength(pszSource, iSourceBytes), pItems, ts.ts)) {
      *pTS = ts;
      return 0;
    }
  }
  return ParseTimestamp(pszSource, iSourceBytes, pItems, iFormatChars, pTS);
}

}  // namespace zema::datetime
