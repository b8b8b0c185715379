// Init: operands, their ranges, the column check, the converters and the formats.
#include <gtest/gtest.h>

#include "age_fixture.h"
#include "zema/os_testing.h"

namespace {

using age_testing::AgeService;

// One row of the range table: the operand and the value given to it, the code Init must return
// (also the id of the one captured error), and the token that must then carry the value as decimal
// text.
struct RangeCase {
  const char *name;
  uint16_t operand;
  int32_t value;
  int rc;  // 0, or the message that shows the value
  // Read only when rc is nonzero; it is 0 in every accepted row.
  uint32_t token;
};

// Each operand is tried at both accepted limits and one step past each: years -2500..1581, a
// specific year 1582..3999, months and weeks -30000..30000, days -99999..99999, pivot 0..99. Every
// operand refuses with its own id and token. The Days rows override the days operand the test
// always sets first, so 100000 replaces 1 and is the value Init checks.
const RangeCase kRanges[] = {
    {"YearsHigh", ZEMA_OPR_AGE_YEARS, 1581, 0, 0},
    {"YearsLow", ZEMA_OPR_AGE_YEARS, -2500, 0, 0},
    {"YearsAbove", ZEMA_OPR_AGE_YEARS, 1582, 6659, ZEMA_TOKID_YEAR},
    {"YearsBelow", ZEMA_OPR_AGE_YEARS, -2501, 6659, ZEMA_TOKID_YEAR},
    {"SpecificYearLow", ZEMA_OPR_AGE_YEAR, 1582, 0, 0},
    {"SpecificYearHigh", ZEMA_OPR_AGE_YEAR, 3999, 0, 0},
    {"SpecificYearBelow", ZEMA_OPR_AGE_YEAR, 1581, 6663, ZEMA_TOKID_YEAR},
    {"SpecificYearAbove", ZEMA_OPR_AGE_YEAR, 4000, 6663, ZEMA_TOKID_YEAR},
    {"MonthsHigh", ZEMA_OPR_AGE_MONTHS, 30000, 0, 0},
    {"MonthsLow", ZEMA_OPR_AGE_MONTHS, -30000, 0, 0},
    {"MonthsAbove", ZEMA_OPR_AGE_MONTHS, 30001, 6660, ZEMA_TOKID_MONTH},
    {"MonthsBelow", ZEMA_OPR_AGE_MONTHS, -30001, 6660, ZEMA_TOKID_MONTH},
    {"WeeksHigh", ZEMA_OPR_AGE_WEEKS, 30000, 0, 0},
    {"WeeksLow", ZEMA_OPR_AGE_WEEKS, -30000, 0, 0},
    {"WeeksAbove", ZEMA_OPR_AGE_WEEKS, 30001, 6662, ZEMA_TOKID_WEEK},
    {"WeeksBelow", ZEMA_OPR_AGE_WEEKS, -30001, 6662, ZEMA_TOKID_WEEK},
    {"DaysHigh", ZEMA_OPR_AGE_DAYS, 99999, 0, 0},
    {"DaysLow", ZEMA_OPR_AGE_DAYS, -99999, 0, 0},
    {"DaysAbove", ZEMA_OPR_AGE_DAYS, 100000, 6661, ZEMA_TOKID_DAY},
    {"DaysBelow", ZEMA_OPR_AGE_DAYS, -100000, 6661, ZEMA_TOKID_DAY},
    {"PivotLow", ZEMA_OPR_AGE_PIVOT, 0, 0, 0},
    {"PivotHigh", ZEMA_OPR_AGE_PIVOT, 99, 0, 0},
    {"PivotBelow", ZEMA_OPR_AGE_PIVOT, -1, 6664, ZEMA_TOKID_CENTURY},
    {"PivotAbove", ZEMA_OPR_AGE_PIVOT, 100, 6664, ZEMA_TOKID_CENTURY},
};

// Stateless fixture; each instance receives one RangeCase from kRanges.
class InitRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(InitRanges, AcceptsTheLimitsAndRefusesBeyond) {
  const RangeCase &c = GetParam();
  AgeService svc;
  // Days give every case an aging option of its own, so that only the range decides.
  svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1).Int(c.operand, c.value);
  // Init returns the code itself; 0 means the age record was built.
  EXPECT_EQ(svc.Init(), c.rc);
  if (c.rc == 0) {
    ASSERT_NE(svc.age(), nullptr);
    EXPECT_TRUE(svc.errors().empty());
    return;
  }
  // A refused Init leaves neither an age record nor a provider block behind.
  EXPECT_EQ(svc.age(), nullptr);
  EXPECT_EQ(svc.block().pProvBlk, nullptr);
  const auto errors = svc.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].id, c.rc);
  // Errors captured by Init carry row 0, while Service records rows counting from 1.
  EXPECT_EQ(errors[0].row, 0);
  // For example, YearsBelow expects the year token to read "-2501".
  EXPECT_EQ(errors[0].token(static_cast<int32_t>(c.token)), std::to_string(c.value));
}

// The case name becomes the test name suffix, so the names must stay unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(Table, InitRanges, ::testing::ValuesIn(kRanges),
                         [](const ::testing::TestParamInfo<RangeCase> &info) { return info.param.name; });

// Years is given 5 and then 0, and the record keeps the 0, while uiOptions still shows the years
// bit next to months. Without a pivot operand the pivot is 65, and without a destination type the
// destination takes the column's type.
TEST(Init, PivotDefaultsTo65AndOperandsKeepTheirLastValue) {
  AgeService svc;
  svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_YEARS, 5).Int(ZEMA_OPR_AGE_YEARS, 0).Int(ZEMA_OPR_AGE_MONTHS, 2);
  ASSERT_EQ(svc.Init(), 0);
  EXPECT_EQ(svc.age()->iCenturyPivot, 65);
  EXPECT_EQ(svc.age()->iYearIncr, 0);
  EXPECT_EQ(svc.age()->uiOptions, static_cast<uint32_t>(AGE_OPT_YEARS | AGE_OPT_MONTHS));
  EXPECT_EQ(svc.age()->sDstDataType, ODBC_DATE);
}

// Pivot, no-pivot-check and a years value of 0 age nothing on their own and are refused with 6678;
// a specific year alone is enough.
TEST(Init, NeedsAnAgingOption) {
  struct {
    const char *name;
    uint16_t operand;
    int32_t value;
    int rc;
  } cases[] = {
      {"pivot alone", ZEMA_OPR_AGE_PIVOT, 50, 6678},
      {"no pivot check alone", ZEMA_OPR_AGE_NOPIVOTCHECK, 1, 6678},
      {"years of 0", ZEMA_OPR_AGE_YEARS, 0, 6678},
      {"a specific year alone", ZEMA_OPR_AGE_YEAR, 2000, 0},
  };
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(ODBC_DATE).Int(c.operand, c.value);
    EXPECT_EQ(svc.Init(), c.rc) << c.name;
    if (c.rc != 0) {
      // Exactly one error, carrying the refusal's id.
      EXPECT_EQ(svc.errorIds(), std::vector<int32_t>{c.rc}) << c.name;
    }
  }
}

// A text column cannot be read without a source format, so Init stops with 6679 and the column's
// ConvertBlock gets no reader.
TEST(Init, TextColumnNeedsASourceFormat) {
  AgeService svc;
  svc.Column(DATETIME_SZ).Int(ZEMA_OPR_AGE_YEARS, 1);
  EXPECT_EQ(svc.Init(), 6679);
  const auto errors = svc.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].token(ZEMA_TOKID_SRC_DATATYPE), "17");
  EXPECT_EQ(svc.convertBlock().pfnToInternal, nullptr);
}

// An empty source format stands for the 35-character default: the source, the destination, the
// column's ConvertBlock and the destination field's own ConvertBlock all record that length. The
// column's block gets a reader into the internal form but no writer.
TEST(Init, EmptySourceFormatMeansTheDefault) {
  AgeService svc;
  svc.Column(DATETIME_SZ).Int(ZEMA_OPR_AGE_YEARS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"");
  ASSERT_EQ(svc.Init(), 0);
  EXPECT_EQ(svc.age()->iSrcFormatLen, 35);
  EXPECT_EQ(svc.age()->iDstFormatLen, 35);
  EXPECT_EQ(svc.convertBlock().iFormatLength, 35);
  EXPECT_NE(svc.convertBlock().pfnToInternal, nullptr);
  EXPECT_EQ(svc.convertBlock().pfnFromInternal, nullptr);
  ASSERT_NE(svc.age()->dstFieldDef.pConvertBlock, nullptr);
  EXPECT_EQ(svc.age()->dstFieldDef.pConvertBlock->iFormatLength, 35);
}

// For a text destination with no destination format, the format is the source format when one is
// given and the 35-character default otherwise; the item length follows it, so "%YYYY-%MM-%DD"
// gives 13 and "%DD.%MM.%YY" gives 11.
TEST(Init, DestinationFormatFallsBackToTheSourceFormatThenTheDefault) {
  struct {
    const char *name;
    int16_t column;
    std::u32string srcFormat;  // empty: no operand
    int32_t dstFormatLen;
  } cases[] = {
      {"date column, no formats", ODBC_DATE, U"", 35},
      {"date column, source format only", ODBC_DATE, U"%YYYY-%MM-%DD", 13},
      {"text column, source format only", DATETIME_WSZ, U"%DD.%MM.%YY", 11},
  };
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(c.column).Int(ZEMA_OPR_AGE_YEARS, 1).Int(ZEMA_OPR_DST_DATATYPE, DATETIME_SZ);
    if (!c.srcFormat.empty()) svc.Text(ZEMA_OPR_SRC_FORMAT, c.srcFormat);
    ASSERT_EQ(svc.Init(), 0) << c.name;
    EXPECT_EQ(svc.age()->sDstDataType, DATETIME_SZ) << c.name;
    EXPECT_EQ(svc.age()->iDstFormatLen, c.dstFormatLen) << c.name;
    EXPECT_EQ(svc.age()->iDstItemLen, c.dstFormatLen) << c.name;
  }
}

// The flag is set when any year code in the format is the two-digit %YY, even beside a %YYYY, and
// clear when the only year code is %YYYY.
TEST(Init, TwoDigitYearFlagFollowsTheSourceFormat) {
  struct {
    std::u32string format;
    uint8_t flag;
  } cases[] = {{U"%DD/%MM/%YY", 1}, {U"%DD/%MM/%YYYY", 0}, {U"on %DD %MMM, year %YYYY or %YY", 1}};
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(DATETIME_VARCHAR).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, c.format);
    ASSERT_EQ(svc.Init(), 0);
    EXPECT_EQ(svc.age()->bTwoDigitYear, c.flag) << age_testing::Narrow(c.format);
  }
}

// Text holding no codes at all is still accepted as a format.
TEST(Init, AcceptsAFormatOfLiteralsOnly) {
  AgeService svc;
  svc.Column(DATETIME_WCHAR).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"no codes here");
  EXPECT_EQ(svc.Init(), 0);
}

// An unknown code, %X, fails with 67 in either format: no error is captured, no provider block is
// set, and the live heap count returns to its starting value. In the source case the second Text
// call replaces the valid source format set first.
TEST(Init, UnknownFormatCodeIsReturnedWithoutARecordOrABlock) {
  const int heaps = ZEMAOSTest_LiveHeaps();
  for (uint16_t operand : {ZEMA_OPR_SRC_FORMAT, ZEMA_OPR_DST_FORMAT}) {
    AgeService svc;
    svc.Column(DATETIME_SZ).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
    svc.Text(operand, U"%DD %X");
    EXPECT_EQ(svc.Init(), 67);
    EXPECT_TRUE(svc.errors().empty());
    EXPECT_EQ(svc.block().pProvBlk, nullptr);
    EXPECT_EQ(ZEMAOSTest_LiveHeaps(), heaps);
  }
}

// Time columns fail with 6676 and integer destinations with 6677; each error names the type and
// the column, taken from the field definition's name.
TEST(Init, UnsupportedColumnTypesNameTheTypeAndTheColumn) {
  struct {
    const char *name;
    int16_t column;
    int32_t dstType;
    int rc;
    const char *typeToken;
  } cases[] = {
      {"time column", ODBC_TIME, 0, 6676, "15"},
      {"integer destination", ODBC_DATE, INTEGER, 6677, "9"},
  };
  // The name buffer outlives every service in the loop, because each field definition only points
  // into it.
  const std::vector<ZEMA_WCHAR> name = age_testing::WideZ(U"BIRTH_DATE");
  for (const auto &c : cases) {
    AgeService svc;
    svc.field().pwszName = const_cast<ZEMA_WCHAR *>(name.data());
    svc.Column(c.column).Int(ZEMA_OPR_AGE_DAYS, 1).Int(ZEMA_OPR_DST_DATATYPE, c.dstType);
    EXPECT_EQ(svc.Init(), c.rc) << c.name;
    const auto errors = svc.errors();
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].token(ZEMA_TOKID_SRC_DATATYPE), c.typeToken) << c.name;
    EXPECT_EQ(errors[0].token(ZEMA_TOKID_COLNAME), "BIRTH_DATE") << c.name;
  }
}

// Without a source field definition Init returns 6675; with a definition that has no ConvertBlock
// it returns 26.
TEST(Init, ColumnWithoutDefinitionOrConvertBlock) {
  {
    AgeService svc;
    svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1);
    svc.block().firstCol.pSrcFldDef = nullptr;
    EXPECT_EQ(svc.Init(), 6675);
  }
  {
    AgeService svc;
    svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1);
    svc.field().pConvertBlock = nullptr;
    EXPECT_EQ(svc.Init(), 26);
  }
}

// A failed heap creation ends Init with 6681 and a failed acquisition with 6656; either is
// captured once, no block is left, and the live heap count returns to its value before the loop.
TEST(Init, HeapFailuresLeaveNothingBehind) {
  const int heaps = ZEMAOSTest_LiveHeaps();
  struct {
    void (*inject)();
    int rc;
  } cases[] = {{ZEMAOSTest_FailNextHeapCreate, 6681}, {ZEMAOSTest_FailNextHeapAcquire, 6656}};
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1);
    // Armed just before Init, so the failure hits one of Init's own requests.
    c.inject();
    EXPECT_EQ(svc.Init(), c.rc);
    EXPECT_EQ(svc.errorIds(), std::vector<int32_t>{c.rc});
    EXPECT_EQ(svc.block().pProvBlk, nullptr);
    EXPECT_EQ(ZEMAOSTest_LiveHeaps(), heaps);
  }
}

TEST(Init, HeapStatisticsCountEveryRequest) {
  AgeService svc;
  svc.Column(DATETIME_SZ).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%YY");
  ASSERT_EQ(svc.Init(), 0);
  // The block, four items of each format (three characters and the end) and the destination's
  // ConvertBlock, the smallest request.
  EXPECT_EQ(svc.age()->HeapMinAlloc, static_cast<int64_t>(sizeof(ConvertBlock)));
  // The largest request is the age control block itself.
  EXPECT_EQ(svc.age()->HeapMaxAlloc, static_cast<int64_t>(sizeof(AgeCtrlBlk)));
}

}  // namespace
