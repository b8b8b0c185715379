// Local time as text and as a timestamp, whole days between timestamps, day numbers counted from
// 1900-01-01 and the February 29 fix-up. Local time goes through localtime_r only.
#include <ctime>

#include "zema/common.h"

namespace {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Seconds since the epoch of a timestamp read as local time with daylight saving time off; a null
// timestamp stands for the current local time.
std::time_t LocalSeconds(const s_odbc_timestamp *ts) {
  std::tm t = ts == nullptr ? LocalNow() : std::tm{};
  if (ts != nullptr) {
    t.tm_year = ts->year - 1900;
    t.tm_mon = ts->month - 1;
    t.tm_mday = ts->day;
    t.tm_hour = ts->hour;
    t.tm_min = ts->minute;
    t.tm_sec = ts->second;
  }
  t.tm_isdst = 0;
  return std::mktime(&t);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days between 0000-03-01 of the calendar's counting and 1900-01-01.
constexpr int64_t kEpochOffset = 693902;

}  // namespace

ZEMA_EXPORT char *ZEMAGetLocalTime(char *pszBuffer, int32_t iSize) {
  if (pszBuffer == nullptr || iSize <= 0) return pszBuffer;
  const std::tm local = LocalNow();
  if (std::strftime(pszBuffer, static_cast<size_t>(iSize), "%d/%b/%Y %H:%M:%S", &local) == 0)
    pszBuffer[0] = 0;
  return pszBuffer;
}

ZEMA_EXPORT s_odbc_timestamp *ZEMAGetCurLocalTimeTS(s_odbc_timestamp *pTS, uint8_t bDateOnly) {
  if (pTS == nullptr) return pTS;
  const std::tm local = LocalNow();
  const bool withTime = bDateOnly == 0;
  pTS->year = static_cast<int16_t>(local.tm_year + 1900);
  pTS->month = static_cast<uint16_t>(local.tm_mon + 1);
  pTS->day = static_cast<uint16_t>(local.tm_mday);
  pTS->hour = withTime ? static_cast<uint16_t>(local.tm_hour) : 0;
  pTS->minute = withTime ? static_cast<uint16_t>(local.tm_min) : 0;
  pTS->second = withTime ? static_cast<uint16_t>(local.tm_sec) : 0;
  pTS->fraction = 0;
  return pTS;
}

ZEMA_EXPORT int ZEMAGetDiffDays(const s_odbc_timestamp *pFirst, const s_odbc_timestamp *pSecond) {
  if (pFirst == nullptr && pSecond == nullptr) return 0;
  constexpr double kSecondsPerDay = 86400.0;
  return static_cast<int>(std::difftime(LocalSeconds(pSecond), LocalSeconds(pFirst)) / kSecondsPerDay);
}

namespace {

// The civil date of a day number, by one formula in the integer type T. Every intermediate stays
// within a few times the day number, so 64 bits hold any day number of the kNarrowDays range exactly
// and give the same date as the 128-bit form.
template <typename T>
void CivilFromDays(int64_t dayNumber, s_odbc_date *pDate) {
  const T a = static_cast<T>(dayNumber) + kEpochOffset;
  T b = 4 * a - 1;
  const T c = b / 146097;
  b -= 146097 * c;
  const T d = b / 4;
  b = 4 * d + 3;
  const T e = b / 1461;
  const T f = (b - 1461 * e + 4) / 4;
  const T g = 5 * f - 3;
  const T m = g / 153;
  T year = 100 * c + e;
  T month = m + 3;
  if (m > 9) {
    month = m - 9;
    year += 1;
  }
  pDate->year = static_cast<int16_t>(year);
  pDate->month = static_cast<uint16_t>(month);
  pDate->day = static_cast<uint16_t>((g - 153 * m + 5) / 5);
}

// Far beyond any calendar date, far below where 4 * a - 1 could leave 64 bits.
constexpr int64_t kNarrowDays = int64_t{1} << 56;

}  // namespace

ZEMA_EXPORT void ZEMAIntSYBToODBC(const int64_t *pllDayNumber, s_odbc_date *pDate) {
  if (pllDayNumber == nullptr || pDate == nullptr) return;
  const int64_t dayNumber = *pllDayNumber;
  // Ageing converts a day number per row: 64-bit division by constants is a multiply, 128-bit
  // division a library call. Day numbers no calendar reaches keep 128-bit intermediates.
  if (dayNumber > -kNarrowDays && dayNumber < kNarrowDays) {
    CivilFromDays<int64_t>(dayNumber, pDate);
  } else {
    CivilFromDays<__int128>(dayNumber, pDate);
  }
}

ZEMA_EXPORT void ZEMAIntODBCToSYB(const s_odbc_date *pDate, int64_t *pllDayNumber) {
  if (pDate == nullptr || pllDayNumber == nullptr) return;
  const bool earlyMonth = pDate->month <= 2;
  const int64_t month = earlyMonth ? pDate->month + 9 : pDate->month - 3;
  const int64_t year = earlyMonth ? pDate->year - 1 : pDate->year;
  const int64_t c = year / 100;
  const int64_t y = year % 100;
  *pllDayNumber = 146097 * c / 4 + 1461 * y / 4 + (153 * month + 2) / 5 + pDate->day - kEpochOffset;
}

ZEMA_EXPORT void FixLeapYearDay(s_odbc_date *pDate) {
  if (pDate != nullptr && pDate->month == 2 && pDate->day >= 29 && !IsLeapYear(pDate->year))
    pDate->day = 28;
}
