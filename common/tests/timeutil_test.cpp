/*
 * Checks the conversion between a signed 64-bit day number and a year/month/day date, in both
 * directions. It uses known days, a day-by-day calendar walk from 1600 to 2400, and a 128-bit
 * reference formula over years 1 to 9999, around ±2^56 and near the int64 limits. It then covers
 * clamping of February ends, whole-day differences in which null stands for now, and the
 * local-time helpers. The cases place day 0 at 1900-01-01.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "zema/common.h"

namespace {

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Months are 1-based. February takes 29 days only in leap years.
  return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

s_odbc_date Date(int y, int m, int d) {
  return s_odbc_date{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d)};
}

std::string Text(const s_odbc_date &d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
  return buf;
}

TEST(DayNumbers, KnownDays) {
  struct Case {
    int64_t day;
    s_odbc_date date;
  } cases[] = {
      {0, Date(1900, 1, 1)},  {59, Date(1900, 3, 1)},      {36524, Date(2000, 1, 1)},
      {-1, Date(1899, 12, 31)}, {-693595, Date(1, 1, 1)}, {60, Date(1900, 3, 2)},
  };
  for (const Case &c : cases) {
    s_odbc_date got{};
    ZEMAIntSYBToODBC(&c.day, &got);
    EXPECT_EQ(Text(got), Text(c.date)) << c.day;
    // Prefilled so that an unwritten result fails the comparison.
    int64_t back = 12345;
    ZEMAIntODBCToSYB(&c.date, &back);
    EXPECT_EQ(back, c.day) << Text(c.date);
  }
}

// Every day from 1600-01-01 to 2400-12-31 against a plain calendar walk, both ways.
TEST(DayNumbers, RoundTripFrom1600To2400) {
  s_odbc_date first = Date(1600, 1, 1);
  int64_t day = 0;
  // The walk starts from whatever day number 1600-01-01 maps to and advances day together with the
  // calendar, so any skipped or repeated day shows up as a mismatch from then on.
  ZEMAIntODBCToSYB(&first, &day);
  int mismatches = 0;
  for (int y = 1600; y <= 2400; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= DaysIn(y, m); ++d, ++day) {
        const s_odbc_date expected = Date(y, m, d);
        s_odbc_date got{};
        ZEMAIntSYBToODBC(&day, &got);
        int64_t back = 0;
        ZEMAIntODBCToSYB(&expected, &back);
        if (Text(got) != Text(expected) || back != day) {
          // Only the first four mismatches are reported, to keep the output short. The total is
          // still checked at the end.
          if (++mismatches < 5) ADD_FAILURE() << Text(expected) << " day " << day << " gave " << Text(got) << " / " << back;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The day-number formula with 128-bit intermediates throughout, as it was before day numbers of
// calendar dates took 64-bit arithmetic.
s_odbc_date WideFormula(int64_t dayNumber) {
  using Wide = __int128;
  // All intermediates are __int128, so products such as 4 * a and 146097 * c cannot overflow even
  // for INT64_MAX.
  const Wide a = static_cast<Wide>(dayNumber) + 693902;
  Wide b = 4 * a - 1;
  const Wide c = b / 146097;
  b -= 146097 * c;
  const Wide d = b / 4;
  b = 4 * d + 3;
  const Wide e = b / 1461;
  const Wide f = (b - 1461 * e + 4) / 4;
  const Wide g = 5 * f - 3;
  const Wide m = g / 153;
  Wide year = 100 * c + e;
  Wide month = m + 3;
  // m runs from 0 to 11. Values up to 9 give months 3 to 12, and 10 and 11 give months 1 and 2 of
  // the next year, so the formula counts months from March.
  if (m > 9) {
    month = m - 9;
    year += 1;
  }
  // The casts to 16 and 32 bits truncate far-off years. ZEMAIntSYBToODBC must reproduce exactly
  // these truncated values.
  return s_odbc_date{static_cast<int16_t>(year), static_cast<uint16_t>(month),
                     static_cast<uint16_t>((g - 153 * m + 5) / 5)};
}

bool Same(const s_odbc_date &a, const s_odbc_date &b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Every day of years 1 to 9999 (and a margin on both sides), and day numbers on both sides of where
// the 64-bit arithmetic gives way to the 128-bit one, give the date of the 128-bit formula.
TEST(DayNumbers, AgreeWithTheWideFormula) {
  const s_odbc_date first = Date(1, 1, 1);
  const s_odbc_date last = Date(9999, 12, 31);
  int64_t from = 0;
  int64_t to = 0;
  ZEMAIntODBCToSYB(&first, &from);
  ZEMAIntODBCToSYB(&last, &to);
  std::vector<int64_t> days;
  // Every day of years 1 to 9999, plus 1000 days of margin on each side.
  for (int64_t day = from - 1000; day <= to + 1000; ++day) days.push_back(day);
  for (int64_t edge : {int64_t{1} << 56, -(int64_t{1} << 56)}) {
    // Seven day numbers centred on each of +2^56 and -2^56.
    for (int64_t delta = -3; delta <= 3; ++delta) days.push_back(edge + delta);
  }
  for (int64_t day : {INT64_MAX, INT64_MIN + 1, int64_t{1} << 62, -(int64_t{1} << 62)}) days.push_back(day);
  int mismatches = 0;
  for (const int64_t day : days) {
    s_odbc_date got{};
    ZEMAIntSYBToODBC(&day, &got);
    const s_odbc_date expected = WideFormula(day);
    if (!Same(got, expected) && ++mismatches < 5) {
      ADD_FAILURE() << "day " << day << " gave " << Text(got) << ", the wide formula " << Text(expected);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Far outside any 16-bit year, yet the arithmetic stays defined (the sanitizer build checks it).
TEST(DayNumbers, ExtremeDayNumbersStayDefined) {
  for (int64_t day : {INT64_MAX, int64_t{1} << 62, INT64_MIN}) {
    s_odbc_date got{};
    ZEMAIntSYBToODBC(&day, &got);
    // For positive extremes the month must still land between 1 and 12. Negative extremes are only
    // run.
    if (day > 0) {
      EXPECT_GE(got.month, 1);
      EXPECT_LE(got.month, 12);
    }
  }
}

TEST(LeapDay, OnlyNonLeapFebruaryEndsMove) {
  struct Case {
    s_odbc_date in, out;
  } cases[] = {
      {Date(1900, 2, 29), Date(1900, 2, 28)}, {Date(2000, 2, 29), Date(2000, 2, 29)},
      {Date(2004, 2, 29), Date(2004, 2, 29)}, {Date(2004, 2, 30), Date(2004, 2, 30)},
      {Date(2023, 2, 31), Date(2023, 2, 28)}, {Date(2023, 3, 31), Date(2023, 3, 31)},
      {Date(2100, 2, 29), Date(2100, 2, 28)}, {Date(2023, 2, 28), Date(2023, 2, 28)},
  };
  for (const Case &c : cases) {
    s_odbc_date d = c.in;
    // Only February days past 28 in non-leap years drop to 28. 1900 and 2100 are not leap years,
    // and 2023-02-31 becomes 28. Leap-year February 30 and March 31 stay as they are.
    FixLeapYearDay(&d);
    EXPECT_EQ(Text(d), Text(c.out)) << Text(c.in);
  }
}

s_odbc_timestamp Stamp(int y, int mo, int d, int h) {
  s_odbc_timestamp ts{};
  ts.year = static_cast<int16_t>(y);
  ts.month = static_cast<uint16_t>(mo);
  ts.day = static_cast<uint16_t>(d);
  ts.hour = static_cast<uint16_t>(h);
  return ts;
}

TEST(DiffDays, WholeDaysTruncatedTowardZero) {
  const s_odbc_timestamp early = Stamp(2023, 6, 15, 6);
  const s_odbc_timestamp later = Stamp(2023, 6, 16, 18);
  // 06:00 to 18:00 the next day is a day and a half, truncated to 1, or -1 in reverse. June 2023
  // to June 2024 spans February 29, 2024, giving 366. Both null gives 0.
  EXPECT_EQ(ZEMAGetDiffDays(&early, &later), 1);
  EXPECT_EQ(ZEMAGetDiffDays(&later, &early), -1);
  const s_odbc_timestamp yearOn = Stamp(2024, 6, 15, 6);
  EXPECT_EQ(ZEMAGetDiffDays(&early, &yearOn), 366);
  EXPECT_EQ(ZEMAGetDiffDays(nullptr, nullptr), 0);
}

TEST(DiffDays, NullStandsForNow) {
  s_odbc_timestamp now{};
  ZEMAGetCurLocalTimeTS(&now, 0);
  EXPECT_EQ(ZEMAGetDiffDays(&now, nullptr), 0);
  s_odbc_timestamp weekAgo = now;
  int64_t day = 0;
  s_odbc_date date = Date(now.year, now.month, now.day);
  // A week back is taken through the day number, so month and year boundaries fall out of the
  // conversion. The time of day stays that of now.
  ZEMAIntODBCToSYB(&date, &day);
  day -= 7;
  ZEMAIntSYBToODBC(&day, &date);
  weekAgo.year = date.year;
  weekAgo.month = date.month;
  weekAgo.day = date.day;
  // A null second argument stands for now, so the difference is +7. A null first argument gives
  // -7.
  EXPECT_EQ(ZEMAGetDiffDays(&weekAgo, nullptr), 7);
  EXPECT_EQ(ZEMAGetDiffDays(nullptr, &weekAgo), -7);
}

TEST(LocalTime, TimestampOfToday) {
  const std::time_t before = std::time(nullptr);
  std::tm local{};
  localtime_r(&before, &local);
  s_odbc_timestamp ts{};
  ts.fraction = 99;
  // Flag 1 yields midnight of today: hour, minute, second and fraction are zeroed, and the preset
  // 99 fraction proves it is written. The call returns its argument.
  ASSERT_EQ(ZEMAGetCurLocalTimeTS(&ts, 1), &ts);
  EXPECT_EQ(ts.year, local.tm_year + 1900);
  EXPECT_EQ(ts.month, local.tm_mon + 1);
  EXPECT_EQ(ts.hour, 0);
  EXPECT_EQ(ts.minute, 0);
  EXPECT_EQ(ts.second, 0);
  EXPECT_EQ(ts.fraction, 0u);
}

TEST(LocalTime, FormattedText) {
  char buffer[64];
  ASSERT_EQ(ZEMAGetLocalTime(buffer, sizeof buffer), buffer);
  // Expected format: two-digit day, a three-letter capitalised month name, a four-digit year, then
  // hh:mm:ss, 20 characters plus the terminator.
  EXPECT_TRUE(std::regex_match(buffer, std::regex(R"(\d\d/[A-Z][a-z]{2}/\d{4} \d\d:\d\d:\d\d)"))) << buffer;
  char small[8] = "xxxxxxx";
  // An 8-byte buffer cannot hold the text, so the call is expected to return an empty string.
  EXPECT_STREQ(ZEMAGetLocalTime(small, sizeof small), "");
}

}  // namespace
