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
const FormatCode *CodeRow(int32_t code) {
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

template <class CharT>
class TextWriter {
 public:
  // The capacity counts the terminator and must be at least 1: every write keeps room for it.
  TextWriter(CharT *buffer, int32_t capacity) : buffer_(buffer), capacity_(capacity) {}

  bool Put(ZEMA_WCHAR c) { return PutText(&c, 1); }

  template <class SrcT>
  bool PutText(const SrcT *text, int32_t n) {
    if (n >= Room()) return false;
    for (int32_t i = 0; i < n; ++i) buffer_[length_ + i] = static_cast<CharT>(text[i]);
    length_ += n;
    return true;
  }

  // At least minDigits digits after the sign, as printf's "%.Nd" writes them, straight into place.
  bool PutNumber(int64_t value, int32_t minDigits) {
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int32_t digits = 1;
    for (uint64_t rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
    const int32_t sign = value < 0 ? 1 : 0;
    const int32_t width = sign + (digits > minDigits ? digits : minDigits);
    if (width >= Room()) return false;
    CharT *start = buffer_ + length_;
    CharT *p = start + width;
    for (int32_t i = 0; i < digits; ++i, magnitude /= 10) *--p = static_cast<CharT>('0' + magnitude % 10);
    while (p > start + sign) *--p = static_cast<CharT>('0');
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
  int32_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Finds the literal characters of the items [first, last) in the source and moves just past them;
// an empty run matches where the source stands.
template <class CharT>
bool SkipPast(SourceText<CharT> &source, const FormatItem *first, const FormatItem *last) {
  const int32_t n = static_cast<int32_t>(last - first);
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
  value = 0;
  int32_t n = 0;
  while (n < maxDigits && n < source.left && source.text[n] >= '0' && source.text[n] <= '9')
    value = value * 10 + (source.text[n++] - '0');
  source.Skip(n);
  return n;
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
      if (ReadDigits(source, 2, value) == 0) return ZEMA_MSG_DT_MISMATCH;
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
      status = out.Put(item.wcLiteral) ? 0 : ZEMA_MSG_TRUNCATED;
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
  const unsigned parts = PartsOfKind(iKind);
  if (pTS == nullptr || parts == kNoPart) return -1;
  const s_odbc_timestamp &ts = pTS->ts;
  if (parts & kYear) {
    const int minYear = iKind == ZEMA_DT_KIND_TIMESTAMP_YEAR0 ? 0 : 1;
    if (ts.year < minYear || ts.year > 9999) return ZEMA_MSG_DT_BAD_YEAR;
    if (ts.month == 0 || ts.month > 12) return ZEMA_MSG_DT_BAD_MONTH;
    const bool leap = (ts.year % 4 == 0 && ts.year % 100 != 0) || ts.year % 400 == 0;
    static constexpr uint16_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const uint16_t lastDay = kDaysInMonth[ts.month - 1] + (ts.month == 2 && leap ? 1 : 0);
    if (ts.day == 0 || ts.day > lastDay) return ZEMA_MSG_DT_BAD_DAY;
  }
  if (parts & kHour) {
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

namespace zema::datetime {

bool AsciiLiterals(const FormatItem *pItems) {
  for (const FormatItem *item = pItems; item->iCode != ZEMA_FMT_END; ++item)
    if (item->iCode == ZEMA_FMT_LITERAL && item->wcLiteral >= 0x80) return false;
  return true;
}

int FormatNarrow(char *pszDest, int32_t iDestBytes, const FormatItem *pItems, const ZEMATS *pTS, int32_t iKind,
                 int32_t *piOutBytes) {
  return FormatTimestamp(pszDest, iDestBytes, pItems, pTS, iKind, piOutBytes);
}

int ParseNarrow(const char *pszSource, int32_t iSourceBytes, const FormatItem *pItems, int32_t iFormatChars,
                ZEMATS *pTS) {
  return ParseTimestamp(pszSource, iSourceBytes, pItems, iFormatChars, pTS);
}

}  // namespace zema::datetime
