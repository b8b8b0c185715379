// Narrow UTF-8 date/time text of ASCII characters is parsed and formatted as bytes. These tests hold
// that path to the wide one on random values across the calendar and random texts: the same statuses,
// values, lengths and destination bytes, truncation included.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "datetime_test_support.h"
#include "zema/cnv_datetime.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"

namespace {

using datetime_test::Column;
using datetime_test::TS;
using datetime_test::W;

const char *const kFormats[] = {
    "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF", "%YYYY-%MM-%DD",       "%DD-%MMM-%YY %HH:%MI:%SS %PM",
    "%MONTH %D, %YYYY",                    "%PM %HH:%MI:%SS.%FFF", "%M/%D/%YY",
    "%YYYY%MM%DD%HH24%MI%SS%FF",           "T%HH24h%MIm",          "%yyyy.%mm.%dd %hh24:%mi:%ss.%f",
};

// A timestamp anywhere in years 1 to 9999, now and then with a field out of range.
ZEMATS RandomTimestamp(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ZEMATS ts = TS(pick(1, 9999), pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59),
                 static_cast<unsigned>(pick(0, 999999)));
  switch (pick(0, 15)) {
    case 0: ts.ts.month = static_cast<uint16_t>(pick(0, 1) == 0 ? 0 : 13); break;
    case 1: ts.ts.day = static_cast<uint16_t>(pick(29, 32)); break;
    case 2: ts.ts.hour = 24; break;
    case 3: ts.ts.year = static_cast<int16_t>(pick(-5, 0)); break;
    default: break;
  }
  return ts;
}

// What a converter left: its status, out length and every byte of the destination.
struct Outcome {
  int status;
  int32_t outLength;
  std::vector<unsigned char> dest;
  bool operator==(const Outcome &) const = default;
};

std::string Show(const Outcome &o) {
  std::string text = "status " + std::to_string(o.status) + " out " + std::to_string(o.outLength) + " [";
  for (unsigned char c : o.dest) text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  return text + "]";
}

// The narrow converters of timestamps, and the wide-text converter each formats through.
struct NarrowDestination {
  const char *name;
  ZEMAConverter fromTimestamp;
  ZEMAConverter fromWide;
};
const NarrowDestination kDestinations[] = {
    {"VarcharSz", ZEMACnvZEMATSToVarcharSz, ZEMACnvWVarcharSzToVarcharSz},
    {"Char", ZEMACnvZEMATSToChar, ZEMACnvWVarcharSzToChar},
    {"Varchar", ZEMACnvZEMATSToVarchar, ZEMACnvWVarcharSzToVarchar},
};

// Formats the value into each narrow destination of the given capacity, and the same through wide
// text and the destination's text converter; both must leave the same status, length and bytes.
void ExpectFormattedAsWideText(const Column &column, const ZEMATS &ts, int32_t capacity, const char *format) {
  for (const NarrowDestination &d : kDestinations) {
    Outcome fast{0, -7, std::vector<unsigned char>(64, 0xAB)};
    fast.status = d.fromTimestamp(&ts, nullptr, fast.dest.data(), capacity, &fast.outLength, &column.field);

    // The general way: the whole text in wide form, then the destination's text converter.
    Outcome general{0, -7, std::vector<unsigned char>(64, 0xAB)};
    std::vector<ZEMA_WCHAR> wide(static_cast<size_t>(column.block.iFormatLength) * 16 + 1);
    int32_t chars = 0;
    general.status = ZEMACnvZEMATSToWVarcharSz(&ts, nullptr, wide.data(), static_cast<int32_t>(wide.size() * 4),
                                               &chars, &column.field);
    if (general.status == 0) {
      general.status =
          d.fromWide(wide.data(), nullptr, general.dest.data(), capacity, &general.outLength, &column.field);
    }
    ASSERT_EQ(fast, general) << d.name << " " << format << " capacity " << capacity << ": " << Show(fast)
                             << " against " << Show(general);
  }
}

TEST(NarrowDateTimeText, FormattedAsTheWideTextConverted) {
  std::mt19937 rng(20241214);
  for (const char *format : kFormats) {
    const Column column(format);
    ASSERT_EQ(column.status, 0) << format;
    for (int i = 0; i < 3000; ++i) {
      const ZEMATS ts = RandomTimestamp(rng);
      const int32_t capacity = std::uniform_int_distribution<int32_t>(0, 48)(rng);
      ASSERT_NO_FATAL_FAILURE(ExpectFormattedAsWideText(column, ts, capacity, format));
    }
  }
}

// A text of the format with now and then a character replaced, the text cut short, or blanks only.
std::string RandomText(std::mt19937 &rng, const Column &column) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ZEMATS ts = RandomTimestamp(rng);
  std::vector<ZEMA_WCHAR> wide(256);
  int32_t chars = 0;
  if (ZEMATSToWVarcharSz(wide.data(), 256, column.items.data(), &ts, ZEMA_DT_KIND_TIMESTAMP, &chars) != 0) chars = 0;
  std::string text(wide.begin(), wide.begin() + chars);
  static const char kNoise[] = "0123456789 /-:.APMapmJanFebxyz%\t";
  switch (pick(0, 7)) {
    case 0:
      if (!text.empty()) text[static_cast<size_t>(pick(0, static_cast<int>(text.size()) - 1))] = kNoise[pick(0, 31)];
      break;
    case 1:
      text.resize(static_cast<size_t>(pick(0, static_cast<int>(text.size()))));
      break;
    case 2: text.assign(static_cast<size_t>(pick(1, 12)), ' '); break;
    case 3: text = std::to_string(pick(1, 31)) + text; break;
    default: break;
  }
  return text;
}

// Reads the text in each narrow form and as wide text; each must give the same status, value and
// length, and store the length read.
void ExpectReadAsWideText(const Column &column, const std::string &text, const char *format) {
  const std::vector<ZEMA_WCHAR> wide = W(text);
  Outcome general{0, -7, std::vector<unsigned char>(24, 0xAB)};
  general.status =
      ZEMACnvDateTimeWSzToZEMATS(wide.data(), nullptr, general.dest.data(), 24, &general.outLength, &column.field);

  // The same text as each narrow form: NUL-terminated, fixed and length-prefixed.
  std::vector<unsigned char> prefixed(text.size() + 2);
  const auto prefix = static_cast<uint16_t>(text.size());
  std::memcpy(prefixed.data(), &prefix, sizeof prefix);
  std::memcpy(prefixed.data() + 2, text.data(), text.size());
  struct Form {
    const char *name;
    ZEMAConverter convert;
    const void *source;
    int32_t sourceLength;
  } forms[] = {
      {"Sz", ZEMACnvDateTimeSzToZEMATS, text.c_str(), 0},
      {"Char", ZEMACnvDateTimeCharToZEMATS, text.data(), static_cast<int32_t>(text.size())},
      {"Varchar", ZEMACnvDateTimeVarcharToZEMATS, prefixed.data(), 0},
  };
  for (Form &f : forms) {
    if (text.empty() && f.convert == ZEMACnvDateTimeCharToZEMATS) continue;  // no length is no text
    Outcome narrow{0, -7, std::vector<unsigned char>(24, 0xAB)};
    narrow.status = f.convert(f.source, &f.sourceLength, narrow.dest.data(), 24, &narrow.outLength, &column.field);
    ASSERT_EQ(narrow, general) << f.name << " " << format << " '" << text << "': " << Show(narrow) << " against "
                               << Show(general);
    if (narrow.status == 0 && f.convert != ZEMACnvDateTimeCharToZEMATS) {
      EXPECT_EQ(f.sourceLength, static_cast<int32_t>(text.size())) << f.name << " '" << text << "'";
    }
  }
}

TEST(NarrowDateTimeText, ReadAsTheWideText) {
  std::mt19937 rng(1214);
  for (const char *format : kFormats) {
    const Column column(format);
    for (int i = 0; i < 3000; ++i) {
      ASSERT_NO_FATAL_FAILURE(ExpectReadAsWideText(column, RandomText(rng, column), format));
    }
  }
}

// The text of a value by the format, through the general (wide) formatter.
std::string WideFormatted(const Column &column, const ZEMATS &ts) {
  std::vector<ZEMA_WCHAR> wide(256);
  int32_t chars = 0;
  if (ZEMATSToWVarcharSz(wide.data(), 256, column.items.data(), &ts, ZEMA_DT_KIND_TIMESTAMP, &chars) != 0) return "";
  return std::string(wide.begin(), wide.begin() + chars);
}

int DaysIn(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The last day of each February of every year from 1 to 9999 and of every month by turns, and the day
// after each (February 29 of common years among them), with time fields at their ends: narrow text is
// formatted and read as wide text is, valid dates and invalid ones alike.
TEST(NarrowDateTimeText, WholeCalendarAsTheWideText) {
  const char *const formats[] = {"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF", "%YYYY%MM%DD%HH24%MI%SS%FF", "%DD.%MM.%YY"};
  for (const char *format : formats) {
    const Column column(format);
    ASSERT_EQ(column.status, 0) << format;
    for (int year = 1; year <= 9999; ++year) {
      const int months[] = {year % 12 + 1, 2};  // every month's end over the years, and each February
      for (int month : months) {
        const int days[] = {DaysIn(year, month), DaysIn(year, month) + 1};
        for (int day : days) {
          const ZEMATS ts = TS(year, month, day, year % 24, 59, year % 61, static_cast<unsigned>(year) * 100 + 99);
          const int valid = day > DaysIn(year, month) ? ZEMA_MSG_DT_BAD_DAY : year % 61 > 59 ? ZEMA_MSG_DT_BAD_SECOND : 0;
          ASSERT_EQ(ZEMAValidateDateTime(&ts, ZEMA_DT_KIND_TIMESTAMP), valid) << year << "-" << month << "-" << day;
          ASSERT_NO_FATAL_FAILURE(ExpectFormattedAsWideText(column, ts, 40, format));
          ASSERT_NO_FATAL_FAILURE(ExpectReadAsWideText(column, WideFormatted(column, ts), format));
        }
      }
    }
  }
}

// Texts next to the ones read straight through: fields of fewer digits, separators elsewhere, text
// that ends early or goes on, values beyond their fields.
TEST(NarrowDateTimeText, TextsBesideTheUsualLayoutAsTheWideText) {
  const char *const format = "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF";
  const Column column(format);
  const char *const texts[] = {
      "31/12/9999 23:59:59:999999", "01/01/0001 00:00:00:000000", "29/02/2024 12:00:00:000000",
      "29/02/1900 12:00:00:000000", "29/02/2000 12:00:00:000000", "31/04/2023 12:00:00:000000",
      "00/01/2023 12:00:00:000000", "01/13/2023 12:00:00:000000", "01/00/2023 12:00:00:000000",
      "01/01/0000 12:00:00:000000", "01/01/2023 24:00:00:000000", "01/01/2023 23:60:00:000000",
      "01/01/2023 23:59:60:000000", "1/2/2023 3:4:5:6",           "01/02/2023 03:04:05:6",
      "01/02/2023 03:04:05:1234567", "01/02/2023",                "01/02/2023 ",
      "01/02/",                     "01/02/23 03:04:05:000000",   "01-02-2023 03:04:05:000000",
      " 01/02/2023 03:04:05:000000", "x01/02/2023 03:04:05:000000", "01/02/2023  03:04:05:000000",
      "01/02/2023 03:04:05:000000 and more", "01/02/2O23 03:04:05:000000", "01/02/-023 03:04:05:000000",
      "  ",                          "",                            "01/02/2023 03:04:05:",
  };
  for (const char *text : texts) ASSERT_NO_FATAL_FAILURE(ExpectReadAsWideText(column, text, format));
}

}  // namespace
