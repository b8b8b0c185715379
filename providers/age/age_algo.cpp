// The date arithmetic of the age provider. Steps run in a fixed order and each ends with the leap-day
// fix, so that a February 29 produced by one step in a common year never reaches the next one.
#include <cstring>

#include "age_internal.h"

namespace zema::age {

namespace {

// Day number of 0001-01-01, counted from 1900-01-01.
constexpr int64_t kFirstDayNumber = -693595;

// Two-digit years below the pivot belong to the 2000s, the others to the 1900s.
void WidenTwoDigitYear(s_odbc_date &d, int32_t pivot) {
  if (d.year <= 99) d.year = static_cast<int16_t>(d.year + (d.year < pivot ? 2000 : 1900));
}

void AddMonths(s_odbc_date &d, int32_t months) {
  const int32_t m = static_cast<int32_t>(d.month) + months;
  if (m >= 13) {
    d.year = static_cast<int16_t>(d.year + (m - 1) / 12);
    d.month = static_cast<uint16_t>((m - 1) % 12 + 1);
  } else if (m <= 0) {
    const int32_t c = -m / 12 + 1;
    d.year = static_cast<int16_t>(d.year - c);
    d.month = static_cast<uint16_t>(12 * c + m);
  } else {
    d.month = static_cast<uint16_t>(m);
  }
}

// The leap-day fix changes only the ends of February: the other dates of a row need no call.
void FixLeapDay(s_odbc_date &d) {
  if (d.month == 2 && d.day >= 29) FixLeapYearDay(&d);
}

// A day of month beyond the month's end counts on into the next month through the day number. A day
// that starts and ends within its month keeps the month and year, so it needs no day number (February
// is taken as 28 days, leaving its 29th to the day number).
bool AddDays(s_odbc_date &d, int64_t days) {
  if (d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12) {
    const int64_t last = d.month == 2 ? 28 : DaysPerMonth[d.month - 1];
    const int64_t day = d.day + days;
    if (d.day >= 1 && d.day <= last && day >= 1 && day <= last) {
      d.day = static_cast<uint16_t>(day);
      return true;
    }
  }
  int64_t dayNumber = 0;
  ZEMAIntODBCToSYB(&d, &dayNumber);
  dayNumber += days;
  if (dayNumber < kFirstDayNumber) {
    d.year = 0;
    return false;
  }
  ZEMAIntSYBToODBC(&dayNumber, &d);
  return true;
}

void ClampDay(s_odbc_date &d) {
  if (d.month >= 1 && d.month <= 12 && d.day > DaysPerMonth[d.month - 1]) {
    d.day = static_cast<uint16_t>(DaysPerMonth[d.month - 1]);
  }
}

int Age(const AgeCtrlBlk &blk, s_odbc_date &d) {
  if (blk.bTwoDigitYear) WidenTwoDigitYear(d, blk.iCenturyPivot);
  FixLeapDay(d);
  if ((blk.uiOptions & AGE_OPT_YEARS) && blk.iYearIncr != 0) {
    d.year = static_cast<int16_t>(d.year + blk.iYearIncr);
  }
  FixLeapDay(d);
  if ((blk.uiOptions & AGE_OPT_MONTHS) && blk.iMonthIncr != 0) AddMonths(d, blk.iMonthIncr);
  FixLeapDay(d);
  const bool days = (blk.uiOptions & AGE_OPT_DAYS) && blk.iDayIncr != 0;
  const bool weeks = (blk.uiOptions & AGE_OPT_WEEKS) && blk.iWeekIncr != 0;
  if (days || weeks) {
    if (!AddDays(d, 7 * static_cast<int64_t>(blk.iWeekIncr) + blk.iDayIncr)) return ZEMA_MSG_DT_BAD_YEAR;
  }
  FixLeapDay(d);
  if (blk.uiOptions & AGE_OPT_YEAR) d.year = static_cast<int16_t>(blk.iYear);
  FixLeapDay(d);
  ClampDay(d);
  FixLeapDay(d);
  return 0;
}

}  // namespace
}  // namespace zema::age

ZEMA_EXPORT int MaskAge(const AgeCtrlBlk *pAgeCtrlBlk, const ZEMATS *pInTS, ZEMATS *pOutTS) {
  using namespace zema::age;
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnMaskAge), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Trace(trc, KNL_TRC_ENTRYEXIT, KNL_EVT_ENTRY, __LINE__, [&](auto &r) {
    r.addr("pAgeCtrlBlk", pAgeCtrlBlk).addr("pInTS", pInTS).addr("pOutTS", pOutTS);
    // The last 8 bytes of a timestamp may carry the address of a format text. They come with the data,
    // so they are recorded as an address and never followed.
    const void *format = nullptr;
    if (pInTS != nullptr) std::memcpy(&format, pInTS->reserved, sizeof format);
    if (format != nullptr) r.addr("pFormat", format);
  });
  Trace(trc, KNL_TRC_DUMP, KNL_EVT_DUMP, __LINE__, [&](auto &r) {
    r.structure("pAgeCtrlBlk", kTrcAgeCtrlBlk, pAgeCtrlBlk, sizeof(AgeCtrlBlk));
    r.structure("pInTS", ZEMA_TRC_S_ZEMATS, pInTS, sizeof(ZEMATS));
  });
  if (pAgeCtrlBlk == nullptr || pInTS == nullptr || pOutTS == nullptr) return trc.end(-1, __LINE__);

  // Field by field: the caller has just written the timestamp a field at a time, and one wide load of
  // it would wait for those stores to drain.
  const s_odbc_timestamp in = {pInTS->ts.year,   pInTS->ts.month,  pInTS->ts.day,     pInTS->ts.hour,
                               pInTS->ts.minute, pInTS->ts.second, pInTS->ts.fraction};
  uint8_t reserved[sizeof pInTS->reserved];
  std::memcpy(reserved, pInTS->reserved, sizeof reserved);
  s_odbc_date d{in.year, in.month, in.day};
  const int rc = Age(*pAgeCtrlBlk, d);
  pOutTS->ts = s_odbc_timestamp{d.year, d.month, d.day, in.hour, in.minute, in.second, in.fraction};
  std::memcpy(pOutTS->reserved, reserved, sizeof reserved);
  return trc.end(rc, __LINE__);
}
