// The aging arithmetic, one date at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "age_fixture.h"
#include "zema/common.h"

namespace {

// One aging request as a case states it; a zero increment or year means that part is not asked
// for.
struct Aging {
  int32_t years = 0;
  int32_t months = 0;
  int32_t weeks = 0;
  int32_t days = 0;
  int32_t year = 0;  // a specific year; 0: none
  bool twoDigitYear = false;
  // Two-digit years below the pivot go to the 2000s, the rest to the 1900s: with 65, year 64
  // becomes 2064 and 65 becomes 1965.
  int32_t pivot = 65;
  // Lets a case set an option bit whose increment is 0, as YearsOptionWithZero does to show that
  // such a bit changes nothing.
  uint32_t extraOptions = 0;  // option bits given with a value of 0
};

struct Case {
  const char *name;
  s_odbc_date in;
  Aging aging;
  int rc;
  const char *out;  // YYYY-MM-DD
};

// Each option bit is set only when its increment or year is nonzero, so an Aging of all zeros asks
// for nothing beyond extraOptions.
AgeCtrlBlk Block(const Aging &a) {
  AgeCtrlBlk blk{};
  blk.iYearIncr = a.years;
  blk.iMonthIncr = a.months;
  blk.iWeekIncr = a.weeks;
  blk.iDayIncr = a.days;
  blk.iYear = a.year;
  blk.uiOptions = a.extraOptions | (a.years ? AGE_OPT_YEARS : 0) | (a.months ? AGE_OPT_MONTHS : 0) |
                  (a.weeks ? AGE_OPT_WEEKS : 0) | (a.days ? AGE_OPT_DAYS : 0) | (a.year ? AGE_OPT_YEAR : 0);
  blk.bTwoDigitYear = a.twoDigitYear ? 1 : 0;
  blk.iCenturyPivot = a.pivot;
  return blk;
}

// The year is printed in four digits, so a date left with year 0 reads as 0000-MM-DD.
std::string Text(const ZEMATS &ts) {
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", ts.ts.year, ts.ts.month, ts.ts.day);
  return out;
}

// A month step keeps the day unless the new month is shorter, then the day falls to that month's
// end (January 31 plus a month is February 28 in 2023); a refusal, 54 here, leaves year 0 with the
// source's month and day.
const Case kCases[] = {
    {"LeapDayPlusOneYear", {2024, 2, 29}, {.years = 1}, 0, "2025-02-28"},
    {"LeapDayPlusFourYears", {2024, 2, 29}, {.years = 4}, 0, "2028-02-29"},
    {"LeapDayToCommonYear", {2024, 2, 29}, {.year = 2023}, 0, "2023-02-28"},
    {"EndOfJanuaryPlusMonth", {2023, 1, 31}, {.months = 1}, 0, "2023-02-28"},
    {"EndOfJanuaryPlusMonthLeap", {2024, 1, 31}, {.months = 1}, 0, "2024-02-29"},
    {"EndOfMarchPlusMonth", {2023, 3, 31}, {.months = 1}, 0, "2023-04-30"},
    // February 31 counts on into March before the day is added.
    {"MonthAndDayLeap", {2024, 1, 31}, {.months = 1, .days = 1}, 0, "2024-03-03"},
    {"MonthAndDayCommon", {2023, 1, 31}, {.months = 1, .days = 1}, 0, "2023-03-01"},
    {"MonthsMinusOne", {2023, 1, 15}, {.months = -1}, 0, "2022-12-15"},
    {"MonthsMinusTwelve", {2023, 1, 15}, {.months = -12}, 0, "2022-01-15"},
    {"MonthsMinusThirteen", {2023, 1, 15}, {.months = -13}, 0, "2021-12-15"},
    {"MonthsPlusEleven", {2023, 1, 15}, {.months = 11}, 0, "2023-12-15"},
    {"MonthsPlusTwelve", {2023, 1, 15}, {.months = 12}, 0, "2024-01-15"},
    {"WeeksWithDays", {2023, 6, 15}, {.weeks = 2, .days = -1}, 0, "2023-06-28"},
    {"WeeksBackOverYearEnd", {2023, 1, 3}, {.weeks = -1}, 0, "2022-12-27"},
    {"DaysToFirstDay", {1, 1, 5}, {.days = -4}, 0, "0001-01-01"},
    {"DaysBeforeFirstDay", {1, 1, 5}, {.days = -5}, 54, "0000-01-05"},
    {"TwoDigitYearBelowPivot", {64, 3, 1}, {.years = 1, .twoDigitYear = true}, 0, "2065-03-01"},
    {"TwoDigitYearAtPivot", {65, 3, 1}, {.years = 1, .twoDigitYear = true}, 0, "1966-03-01"},
    {"TwoDigitYearZero", {0, 3, 1}, {.days = 1, .twoDigitYear = true, .pivot = 0}, 0, "1900-03-02"},
    {"FourDigitYearNotWidened", {64, 3, 1}, {.years = 1}, 0, "0065-03-01"},
    {"YearsOptionWithZero", {2023, 5, 6}, {.days = 1, .extraOptions = AGE_OPT_YEARS}, 0, "2023-05-07"},
    {"SpecificYearAfterDays", {2023, 12, 31}, {.days = 1, .year = 2030}, 0, "2030-01-01"},
    // Days taken back from a day beyond the month's end, or from February 29, count from the day number.
    {"MonthThenDaysBackCommon", {2023, 1, 31}, {.months = 1, .days = -3}, 0, "2023-02-25"},
    {"MonthThenDaysBackLeap", {2024, 1, 31}, {.months = 1, .days = -3}, 0, "2024-02-28"},
    {"LeapDayThenDaysBack", {2024, 1, 29}, {.months = 1, .days = -3}, 0, "2024-02-26"},
    {"LeapDayPlusDay", {2024, 2, 29}, {.days = 1}, 0, "2024-03-01"},
    {"DaysWithinMonth", {2023, 4, 3}, {.days = 27}, 0, "2023-04-30"},
    {"DaysPastMonthEnd", {2023, 4, 3}, {.days = 28}, 0, "2023-05-01"},
};

class MaskAgeCases : public ::testing::TestWithParam<Case> {};

// The output is compared even when MaskAge refuses, so what it leaves on a refusal is part of each
// case.
TEST_P(MaskAgeCases, AgesTheDate) {
  const Case &c = GetParam();
  const AgeCtrlBlk blk = Block(c.aging);
  ZEMATS in{};
  in.ts.year = c.in.year;
  in.ts.month = c.in.month;
  in.ts.day = c.in.day;
  ZEMATS out{};
  EXPECT_EQ(age_testing::Age().MaskAge(&blk, &in, &out), c.rc);
  EXPECT_EQ(Text(out), c.out);
}

// Each instance is named by its case's name, so a failure reports, for example,
// LeapDayPlusOneYear.
INSTANTIATE_TEST_SUITE_P(Table, MaskAgeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(MaskAge, KeepsTheTimeOfDayAndTheTrailingBytes) {
  // Worked through: 2024-03-05 plus a year is 2025-03-05, plus two months 2025-05-05, plus three
  // weeks and four days (25 days) 2025-05-30.
  const AgeCtrlBlk blk = Block({.years = 1, .months = 2, .weeks = 3, .days = 4});
  ZEMATS in{};
  in.ts = {2024, 3, 5, 13, 45, 59, 123456};
  // The trailing bytes get a pattern that a zeroed output does not hold, so the check below shows
  // MaskAge copies them.
  std::memset(in.reserved, 0x5A, sizeof in.reserved);
  ZEMATS out{};
  ASSERT_EQ(age_testing::Age().MaskAge(&blk, &in, &out), 0);
  EXPECT_EQ(Text(out), "2025-05-30");
  EXPECT_EQ(out.ts.hour, 13);
  EXPECT_EQ(out.ts.minute, 45);
  EXPECT_EQ(out.ts.second, 59);
  EXPECT_EQ(out.ts.fraction, 123456u);
  EXPECT_EQ(std::memcmp(out.reserved, in.reserved, sizeof in.reserved), 0);
}

// Days and weeks over every day of years where the calendar turns (the first year, leap rules of 4, 100
// and 400, the last year) give the date of the day numbers, as the common runtime counts them.
TEST(MaskAge, DaysAgreeWithTheDayNumbers) {
  // Years 1 and 9999 are the ends of the range; 4, 2000 and 2024 are leap years, while 100, 1900
  // and 2023 are not.
  const int years[] = {1, 2, 4, 100, 1900, 2000, 2023, 2024, 9999};
  const Aging steps[] = {{.days = -1},  {.days = 1},   {.days = -27}, {.days = 27},  {.days = 28},
                         {.days = -30}, {.days = 31},  {.days = -366}, {.days = 400}, {.weeks = 1, .days = -3},
                         {.weeks = -4}, {.weeks = 5, .days = 2}};
  for (const Aging &step : steps) {
    const AgeCtrlBlk blk = Block(step);
    for (int year : years) {
      s_odbc_date d{static_cast<int16_t>(year), 1, 1};
      int64_t day = 0;
      // The day number of January 1 of the year; the loop below walks day numbers forward and
      // stops at the first one whose date lies in another year.
      ZEMAIntODBCToSYB(&d, &day);
      for (;; ++day) {
        ZEMAIntSYBToODBC(&day, &d);
        if (d.year != year) break;
        ZEMATS in{};
        in.ts.year = d.year;
        in.ts.month = d.month;
        in.ts.day = d.day;
        // Widened to 64 bits before adding; this sum is the reference that the provider's date
        // must match.
        int64_t agedDay = day + 7 * int64_t{step.weeks} + step.days;
        // Year 0 with the source's month and day is what MaskAge leaves when it refuses a date
        // before the first day, as DaysBeforeFirstDay shows.
        s_odbc_date expected{0, d.month, d.day};
        // The refusal expected unless the aged day number is on or after the first day.
        int rc = 54;
        if (agedDay >= -693595) {  // the day number of 0001-01-01
          ZEMAIntSYBToODBC(&agedDay, &expected);
          rc = 0;
        }
        ZEMATS out{};
        // ASSERT, not EXPECT, so the first wrong day ends the test instead of reporting thousands
        // of failures.
        ASSERT_EQ(age_testing::Age().MaskAge(&blk, &in, &out), rc) << Text(in);
        ZEMATS want{};
        want.ts = {expected.year, expected.month, expected.day, 0, 0, 0, 0};
        ASSERT_EQ(Text(out), Text(want)) << Text(in) << " weeks " << step.weeks << " days " << step.days;
      }
    }
  }
}

// Any one of the three pointers being null makes MaskAge return -1.
TEST(MaskAge, RefusesNullArguments) {
  const AgeCtrlBlk blk = Block({.years = 1});
  ZEMATS ts{};
  EXPECT_EQ(age_testing::Age().MaskAge(nullptr, &ts, &ts), -1);
  EXPECT_EQ(age_testing::Age().MaskAge(&blk, nullptr, &ts), -1);
  EXPECT_EQ(age_testing::Age().MaskAge(&blk, &ts, nullptr), -1);
}

}  // namespace
