// Service, GetInfo, GetDetails, GetErrorMsg and Terminate on the provider's own entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "age_fixture.h"
#include "zema/os_testing.h"

namespace {

using age_testing::AgeService;
using age_testing::DateValue;
using age_testing::NullValue;
using age_testing::Rows;
using age_testing::TextValue;
using age_testing::TimestampValue;
using age_testing::Value;

// Destination capacity given to each row when values are copied to a destination. The longest text
// here is the 26-character default layout. In 4-byte wide characters it needs 104 bytes plus a
// terminator or prefix, so it fits.
constexpr int32_t kDstBytes = 200;

// ---- Dates through Service ----

struct DateCase {
  const char *name;
  int16_t srcType;
  std::optional<std::u32string> srcFormat;  // none: no operand; empty: the default format
  // The single row's value, built with the fixture's value helpers.
  Value source;
  // Applied in this order, so a repeated operand keeps its last value.
  std::vector<std::pair<uint16_t, int32_t>> operands;
  int16_t dstType;           // 0: the source's
  std::u32string dstFormat;  // empty: no operand
  int rc;                    // the field's code
  std::string out;           // the value written, when the code is 0
};

// Built once on first use and returned by reference, so the suite's index range, its name
// generator and each test all see the same vector. Two-digit years use the pivot: with pivot 30,
// "30" widens to 1930 and ages to 1931. With the default 65, "63" ages to "64", but "64" would age
// to 65, which falls on the other side of the pivot. That row fails with 54 unless the pivot check
// is turned off.
const std::vector<DateCase> &DateCases() {
  // A month or year step that lands past the end of a month stops at its last day. So 31/01/2023
  // plus a month is 28/02/2023, and 29 Feb 2024 plus a year is 28 Feb 2025. Year 2023 for
  // 29-Feb-2024 gives 28-Feb-2023. Two weeks minus one day add 13 days and keep the time. A source
  // value that is not a real date fails with 55. An aged value past 9999-12-31 or before year 1
  // fails with 54.
  static const std::vector<DateCase> cases = {
      {"DefaultFormatPlusMonth", DATETIME_SZ, U"", TextValue(DATETIME_SZ, "31/01/2023"),
       {{ZEMA_OPR_AGE_MONTHS, 1}}, 0, U"", 0, "28/02/2023 00:00:00:000000"},
      {"DateToDate", ODBC_DATE, std::nullopt, DateValue(2024, 2, 29), {{ZEMA_OPR_AGE_YEARS, 1}}, 0, U"", 0, "2025-02-28"},
      {"TimestampKeepsTime", ODBC_TIMESTAMP, std::nullopt, TimestampValue({2023, 6, 15, 23, 59, 58, 999999}),
       {{ZEMA_OPR_AGE_WEEKS, 2}, {ZEMA_OPR_AGE_DAYS, -1}}, 0, U"", 0, "2023-06-28 23:59:58.999999"},
      {"TimestampToWideText", ODBC_TIMESTAMP, std::nullopt, TimestampValue({2024, 3, 5, 13, 45, 59, 123456}),
       {{ZEMA_OPR_AGE_DAYS, 1}}, DATETIME_WVARCHAR, U"", 0, "06/03/2024 13:45:59:123456"},
      {"DateToText", ODBC_DATE, std::nullopt, DateValue(2023, 1, 15), {{ZEMA_OPR_AGE_MONTHS, -13}}, DATETIME_CHAR,
       U"%YYYY%MM%DD", 0, "20211215"},
      {"TextToDate", DATETIME_WSZ, U"%YYYY-%MM-%DD", TextValue(DATETIME_WSZ, "2024-01-31"),
       {{ZEMA_OPR_AGE_MONTHS, 1}, {ZEMA_OPR_AGE_DAYS, 1}}, ODBC_DATE, U"", 0, "2024-03-03"},
      {"WideFixedText", DATETIME_WCHAR, U"%DD.%MM.%YYYY", TextValue(DATETIME_WCHAR, "15.01.2023"),
       {{ZEMA_OPR_AGE_MONTHS, 12}}, 0, U"", 0, "15.01.2024"},
      {"NarrowPrefixedText", DATETIME_VARCHAR, U"%DD-%MMM-%YYYY", TextValue(DATETIME_VARCHAR, "29-Feb-2024"),
       {{ZEMA_OPR_AGE_YEAR, 2023}}, 0, U"", 0, "28-Feb-2023"},
      {"OtherDestinationFormat", DATETIME_SZ, U"%DD/%MM/%YYYY", TextValue(DATETIME_SZ, "05/03/2024"),
       {{ZEMA_OPR_AGE_YEARS, -1}}, DATETIME_WSZ, U"%YYYY-%MM-%DD", 0, "2023-03-05"},
      // Two-digit years: widened by the pivot, then kept inside the century the destination shows.
      {"TwoDigitYearInWindow", DATETIME_SZ, U"%DD/%MM/%YY", TextValue(DATETIME_SZ, "01/06/63"),
       {{ZEMA_OPR_AGE_YEARS, 1}}, 0, U"", 0, "01/06/64"},
      {"TwoDigitYearLeavesWindow", DATETIME_SZ, U"%DD/%MM/%YY", TextValue(DATETIME_SZ, "01/06/64"),
       {{ZEMA_OPR_AGE_YEARS, 1}}, 0, U"", 54, ""},
      {"TwoDigitYearNoPivotCheck", DATETIME_SZ, U"%DD/%MM/%YY", TextValue(DATETIME_SZ, "01/06/64"),
       {{ZEMA_OPR_AGE_YEARS, 1}, {ZEMA_OPR_AGE_NOPIVOTCHECK, 1}}, 0, U"", 0, "01/06/65"},
      {"TwoDigitYearOtherPivot", DATETIME_SZ, U"%DD/%MM/%YY", TextValue(DATETIME_SZ, "01/06/30"),
       {{ZEMA_OPR_AGE_YEARS, 1}, {ZEMA_OPR_AGE_PIVOT, 30}}, DATETIME_SZ, U"%YYYY", 0, "1931"},
      {"InvalidSourceText", DATETIME_SZ, U"%DD/%MM/%YYYY", TextValue(DATETIME_SZ, "32/01/2023"),
       {{ZEMA_OPR_AGE_DAYS, 1}}, 0, U"", 55, ""},
      {"AgedBeyondYear9999", ODBC_DATE, std::nullopt, DateValue(9999, 12, 31), {{ZEMA_OPR_AGE_DAYS, 1}}, 0, U"", 54, ""},
      {"AgedBeforeYear1", ODBC_DATE, std::nullopt, DateValue(1, 1, 5), {{ZEMA_OPR_AGE_DAYS, -5}}, 0, U"", 54, ""},
      {"InvalidSourceDate", ODBC_DATE, std::nullopt, DateValue(2023, 2, 29), {{ZEMA_OPR_AGE_DAYS, 1}}, 0, U"", 55, ""},
  };
  return cases;
}

// Parameterised by the index into DateCases() rather than by the case itself.
class Dates : public ::testing::TestWithParam<size_t> {};

TEST_P(Dates, AreAgedAndWritten) {
  const DateCase &c = DateCases()[GetParam()];
  AgeService svc;
  // Copying to a destination gives every row a destination buffer of kDstBytes.
  svc.Column(c.srcType).CopyToDest(true);
  for (const auto &[id, value] : c.operands) svc.Int(id, value);
  if (c.srcFormat) svc.Text(ZEMA_OPR_SRC_FORMAT, *c.srcFormat);
  if (c.dstType != 0) svc.Int(ZEMA_OPR_DST_DATATYPE, c.dstType);
  if (!c.dstFormat.empty()) svc.Text(ZEMA_OPR_DST_FORMAT, c.dstFormat);
  ASSERT_EQ(svc.Init(), 0);

  Rows rows({c.source}, kDstBytes);
  // Service returns 0 when every row passes and -2 when any row ends with a code.
  EXPECT_EQ(svc.Service(rows), c.rc == 0 ? 0 : -2);
  EXPECT_EQ(rows.field(0).iRetCode, c.rc);
  EXPECT_EQ(rows.row(0).bHasError, c.rc == 0 ? 0 : 1);
  if (c.rc == 0) {
    // Read back as the destination type, or as the source's type when the case leaves it at 0.
    EXPECT_EQ(rows.output(0, c.dstType != 0 ? c.dstType : c.srcType), c.out);
    EXPECT_TRUE(svc.errors().empty());
  } else {
    EXPECT_EQ(svc.errorIds(), std::vector<int32_t>{c.rc});
    // Service errors count rows from 1, so the only row is row 1.
    EXPECT_EQ(svc.errors()[0].row, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Dates, ::testing::Range<size_t>(0, DateCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return DateCases()[info.param].name; });

// The place token tells whether the value failed as read ("Source", 55) or after aging ("Aged",
// 54). The timestamp token shows the source text as read, but the aged value in the default
// layout, here one day past 31/12/9999.
TEST(Service, InvalidValuesNameWhereTheyWereFound) {
  struct {
    Value source;
    int32_t days;
    int32_t id;
    const char *where;
    const char *timestamp;
  } cases[] = {
      {TextValue(DATETIME_SZ, "32/01/2023"), 1, 55, "Source", "32/01/2023"},
      {TextValue(DATETIME_SZ, "31/12/9999"), 1, 54, "Aged", "01/01/10000 00:00:00:000000"},
  };
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(DATETIME_SZ).Int(ZEMA_OPR_AGE_DAYS, c.days).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
    ASSERT_EQ(svc.Init(), 0);
    // No destination bytes, since the value is written over the source.
    Rows rows({c.source}, 0);
    EXPECT_EQ(svc.Service(rows), -2);
    const auto errors = svc.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, c.id);
    EXPECT_EQ(errors[0].token(ZEMA_TOKID_SRCDST), c.where);
    EXPECT_EQ(errors[0].token(ZEMA_TOKID_TIMESTAMP), c.timestamp);
  }
}

// The library's own text readers validate what they read; values from any other reader are validated
// by the service.
TEST(Service, ValidatesWhatAnotherSourceReaderGives) {
  AgeService svc;
  svc.Column(DATETIME_SZ).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
  ASSERT_EQ(svc.Init(), 0);
  // Replaces, after Init, the reader Init set with one that yields 32 January and reports success.
  svc.convertBlock().pfnToInternal = [](const void *, int32_t *, void *pDest, int32_t, int32_t *piOutLength,
                                        const MK_FIELD_DEF_I *) {
    ZEMATS ts{};
    ts.ts = {2023, 1, 32, 0, 0, 0, 0};
    std::memcpy(pDest, &ts, sizeof ts);
    *piOutLength = sizeof ts;
    return 0;
  };
  Rows rows({TextValue(DATETIME_SZ, "01/01/2023")}, 0);
  EXPECT_EQ(svc.Service(rows), -2);
  const auto errors = svc.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].id, 55);
  EXPECT_EQ(errors[0].token(ZEMA_TOKID_SRCDST), "Source");
  // The token is the reader's result in the default layout, not the row's own text.
  EXPECT_EQ(errors[0].token(ZEMA_TOKID_TIMESTAMP), "32/01/2023 00:00:00:000000");
}

TEST(Service, WritesOverTheSourceWithoutCopyToDestination) {
  AgeService svc;
  svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_YEARS, 1);
  ASSERT_EQ(svc.Init(), 0);
  Rows rows({DateValue(2024, 2, 29)}, 0);
  EXPECT_EQ(svc.Service(rows), 0);
  EXPECT_EQ(rows.output(0, ODBC_DATE, false), "2025-02-28");
  // An ODBC date written in place reports 6 bytes, the same size GetInfo gives for that type.
  EXPECT_EQ(rows.field(0).iOutLen, 6);
}

// Written over the source, a text value without a stated length has its own length plus its
// terminator or prefix to be written in; a row that fails leaves the value as it was.
TEST(Service, TextsWithoutStatedLengthAreAgedInPlace) {
  struct Case {
    int16_t type;
    std::u32string dstFormat;  // empty: the source's
    int32_t rc;
    std::string value;  // the value the source buffer holds afterwards
  };
  // Each text type that can be written in place gets two cases. One is a same-length result that
  // fits. The other uses a destination format longer than the ten-character value, which fails
  // with ZEMA_MSG_TRUNCATED and leaves the original text.
  std::vector<Case> cases;
  for (int16_t type : {DATETIME_SZ, DATETIME_WSZ, DATETIME_VARCHAR, DATETIME_WVARCHAR}) {
    cases.push_back({type, U"", 0, "2023-02-01"});
    cases.push_back({type, U"%YYYY-%MM-%DD %HH24", ZEMA_MSG_TRUNCATED, "2023-01-01"});  // longer than the value
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << (c.dstFormat.empty() ? "" : ", longer format"));
    AgeService svc;
    svc.Column(c.type).Int(ZEMA_OPR_AGE_MONTHS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%YYYY-%MM-%DD");
    if (!c.dstFormat.empty()) svc.Text(ZEMA_OPR_DST_FORMAT, c.dstFormat);
    ASSERT_EQ(svc.Init(), 0);
    Rows rows({TextValue(c.type, "2023-01-01")}, 0);
    // An iSrcLen of 0 means no stated length, so the value's own terminator or prefix bounds it.
    ASSERT_EQ(rows.field(0).iSrcLen, 0);
    EXPECT_EQ(svc.Service(rows), c.rc == 0 ? 0 : -2);
    EXPECT_EQ(rows.field(0).iRetCode, c.rc);
    EXPECT_EQ(rows.output(0, c.type, false), c.value);
  }
}

// Wide date texts sit at any address of the caller's buffers: read and written at odd addresses,
// into a destination of each wide type or over the source, also when a value is invalid (its text is
// then captured as a token).
TEST(Service, WideTextsAtOddAddresses) {
  const int16_t wide[] = {DATETIME_WSZ, DATETIME_WCHAR, DATETIME_WVARCHAR};
  for (int16_t srcType : wide) {
    for (int16_t dstType : wide) {
      for (bool copyToDest : {true, false}) {
        // Writing in place only exists when the destination type is the source type.
        if (!copyToDest && dstType != srcType) continue;
        SCOPED_TRACE(::testing::Message() << srcType << " to " << dstType << (copyToDest ? "" : " in place"));
        AgeService svc;
        svc.Column(srcType).CopyToDest(copyToDest).Int(ZEMA_OPR_AGE_DAYS, 1);
        svc.Text(ZEMA_OPR_SRC_FORMAT, U"%YYYY-%MM-%DD").Int(ZEMA_OPR_DST_DATATYPE, dstType);
        ASSERT_EQ(svc.Init(), 0);
        // The second row, 30 February, makes the call return -2 and is the only captured error.
        Rows rows({TextValue(srcType, "2024-02-28"), TextValue(srcType, "2024-02-30")}, copyToDest ? kDstBytes : 0);
        // Owns the odd-address copies, so the pointers put into the fields stay valid through
        // Service.
        std::deque<std::vector<uint8_t>> keep;
        for (size_t i = 0; i < 2; ++i) {
          MK_FIELD_DATA_DEF &f = rows.field(i);
          f.pSrcBuf = zema_testing::OddCopy(rows.sourceBuffer(i, 0), keep);
          // Only rows that have a destination buffer get it moved.
          if (f.pDstBuf != nullptr) f.pDstBuf = zema_testing::OddCopy(rows.destinationBuffer(i, 0), keep);
        }
        EXPECT_EQ(svc.Service(rows), -2);
        // The text reader's own bad-day code reaches the field rather than 55.
        EXPECT_EQ(rows.codes(), (std::vector<int32_t>{0, ZEMA_MSG_DT_BAD_DAY}));
        EXPECT_EQ(rows.output(0, dstType, copyToDest), "2024-02-29");
        const auto errors = svc.errors();
        ASSERT_EQ(errors.size(), 1u);
        // The token carries the rejected text as it stood in the row.
        EXPECT_EQ(errors[0].token(ZEMA_TOKID_TIMESTAMP), "2024-02-30");
      }
    }
  }
}

// A wide date text whose stated length or prefix ends inside a character is not read: a row error,
// and the value stays as it was.
TEST(Service, WideTextCutInsideACharacterIsARowError) {
  // Wide characters take four bytes each here, so 1 or 41 stated bytes and prefixes of 41 or 3 all
  // stop partway through a character.
  struct Case {
    int16_t type;
    int32_t sourceLength;  // DATETIME_WCHAR: the stated bytes
    int16_t prefix;        // DATETIME_WVARCHAR: written over the value's
  } cases[] = {{DATETIME_WCHAR, 1, 0}, {DATETIME_WCHAR, 41, 0}, {DATETIME_WVARCHAR, 0, 41}, {DATETIME_WVARCHAR, 0, 3}};
  for (const Case &c : cases) {
    for (bool copyToDest : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.type << " length " << c.sourceLength << " prefix " << c.prefix
                                        << (copyToDest ? "" : " in place"));
      AgeService svc;
      svc.Column(c.type).CopyToDest(copyToDest).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%YYYY-%MM-%DD");
      ASSERT_EQ(svc.Init(), 0);
      Rows rows({TextValue(c.type, "2024-02-28")}, copyToDest ? kDstBytes : 0);
      MK_FIELD_DATA_DEF &f = rows.field(0);
      if (c.type == DATETIME_WCHAR) f.iSrcLen = c.sourceLength;
      // The prefix is overwritten in the buffer itself after the row was built.
      if (c.type == DATETIME_WVARCHAR) std::memcpy(f.pSrcBuf, &c.prefix, sizeof c.prefix);
      // Snapshot taken before Service, to show the source bytes are left exactly as they were.
      const std::vector<uint8_t> before(rows.sourceBuffer(0, 0).begin(), rows.sourceBuffer(0, 0).end());
      EXPECT_EQ(svc.Service(rows), -2);
      EXPECT_EQ(rows.codes(), std::vector<int32_t>{ZEMA_MSG_AGE_SRC_CONVERT});
      EXPECT_EQ(rows.row(0).bHasError, 1);
      EXPECT_EQ(std::vector<uint8_t>(rows.sourceBuffer(0, 0).begin(), rows.sourceBuffer(0, 0).end()), before);
      if (copyToDest) {
        const std::vector<uint8_t> dest = rows.destination(0);
        // The destination still holds only the 0xEE fill, so nothing was written to it.
        EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](uint8_t b) { return b == 0xEE; }));
      }
    }
  }
}

TEST(Service, ProcessesEachDateOnItsOwn) {
  // A date column written with the time of day: every row shows midnight, whatever came before.
  AgeService svc;
  svc.Column(ODBC_DATE).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1).Int(ZEMA_OPR_DST_DATATYPE, DATETIME_SZ);
  ASSERT_EQ(svc.Init(), 0);
  // The middle row, 30 February, fails with 55 without disturbing its neighbours; 31 December 2024
  // plus a day is 01/01/2025.
  Rows rows({DateValue(2023, 1, 1), DateValue(2023, 2, 30), DateValue(2024, 12, 31)}, kDstBytes);
  EXPECT_EQ(svc.Service(rows), -2);
  EXPECT_EQ(rows.codes(), (std::vector<int32_t>{0, 55, 0}));
  EXPECT_EQ(rows.output(0, DATETIME_SZ), "02/01/2023 00:00:00:000000");
  EXPECT_EQ(rows.output(2, DATETIME_SZ), "01/01/2025 00:00:00:000000");
}

// ---- Row codes ----

TEST(Service, NullMiddleRowIsInformational) {
  // A null value gets code 6672 and is captured once, at row 2. It is not flagged as a row error,
  // though the call still returns -2.
  for (bool copy : {true, false}) {
    AgeService svc;
    svc.Column(ODBC_DATE).CopyToDest(copy).Int(ZEMA_OPR_AGE_DAYS, 1);
    ASSERT_EQ(svc.Init(), 0);
    Rows rows({DateValue(2023, 1, 1), NullValue(), DateValue(2023, 1, 3)}, copy ? kDstBytes : 0);
    EXPECT_EQ(svc.Service(rows), -2);
    EXPECT_EQ(rows.codes(), (std::vector<int32_t>{0, 6672, 0}));
    EXPECT_EQ(rows.hasError(), (std::vector<int>{0, 0, 0}));
    // The destination is marked null only when there is a destination.
    EXPECT_EQ(rows.field(1).bDstNull, copy ? 1 : 0);
    const auto errors = svc.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, 6672);
    EXPECT_EQ(errors[0].row, 2);
  }
}

// A blank text going to a destination of its own type is copied unchanged with 6683, not flagged
// as an error. Going to an ODBC date, it fails as a row error with 6671.
TEST(Service, BlankSourceIsCopiedToItsOwnTypeOnly) {
  struct {
    int16_t dstType;
    int32_t code;
    int hasError;
  } cases[] = {{DATETIME_CHAR, 6683, 0}, {ODBC_DATE, 6671, 1}};
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(DATETIME_CHAR).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1).Int(ZEMA_OPR_DST_DATATYPE, c.dstType);
    svc.Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
    ASSERT_EQ(svc.Init(), 0);
    Rows rows({TextValue(DATETIME_CHAR, "          ")}, kDstBytes);
    EXPECT_EQ(svc.Service(rows), -2);
    EXPECT_EQ(rows.field(0).iRetCode, c.code);
    EXPECT_EQ(rows.row(0).bHasError, c.hasError);
    if (c.code == 6683) {
      EXPECT_EQ(rows.output(0, DATETIME_CHAR), "          ");
      EXPECT_EQ(rows.field(0).iOutLen, 10);
    }
  }
}

// The reported length is the bytes copied, cut at the capacity. Ten blanks take 10 bytes narrow,
// 40 bytes wide and 12 with a VARCHAR's 2-byte prefix. Capacities of 6, 12 and 5 cut them to
// exactly those numbers.
TEST(Service, BlankCopyReportsTheBytesItCopied) {
  struct {
    int16_t type;
    int32_t capacity;
    int32_t outLen;
  } cases[] = {
      {DATETIME_SZ, 64, 10}, {DATETIME_SZ, 6, 6},      {DATETIME_WSZ, 64, 40},
      {DATETIME_WSZ, 12, 12}, {DATETIME_VARCHAR, 64, 12}, {DATETIME_VARCHAR, 5, 5},
  };
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(c.type).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
    ASSERT_EQ(svc.Init(), 0);
    Rows rows({TextValue(c.type, "          ")}, c.capacity);
    EXPECT_EQ(svc.Service(rows), -2);
    EXPECT_EQ(rows.field(0).iRetCode, 6683);
    EXPECT_EQ(rows.field(0).iOutLen, c.outLen) << c.type << " into " << c.capacity;
  }
}

// A VARCHAR whose stated length of 2 covers only its zero prefix gets code 74, which is not a row
// error. The prefix is copied only when a destination exists.
TEST(Service, EmptySourceIsCopiedOnlyToADestination) {
  for (bool copy : {true, false}) {
    AgeService svc;
    svc.Column(DATETIME_VARCHAR).CopyToDest(copy).Int(ZEMA_OPR_AGE_DAYS, 1);
    svc.Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
    ASSERT_EQ(svc.Init(), 0);
    Rows rows({TextValue(DATETIME_VARCHAR, "")}, copy ? kDstBytes : 0);
    rows.field(0).iSrcLen = 2;
    EXPECT_EQ(svc.Service(rows), -2);
    EXPECT_EQ(rows.field(0).iRetCode, 74);
    EXPECT_EQ(rows.row(0).bHasError, 0);
    if (copy) {
      EXPECT_EQ(rows.destination(0)[0], 0);  // the zero prefix, copied
    }
  }
}

TEST(Service, MissingDestinationIsARowError) {
  // A dated, a blank and an empty value: none has anywhere to go.
  AgeService svc;
  svc.Column(DATETIME_VARCHAR).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1);
  svc.Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
  ASSERT_EQ(svc.Init(), 0);
  Rows rows({TextValue(DATETIME_VARCHAR, "01/01/2023"), TextValue(DATETIME_VARCHAR, "   "),
             TextValue(DATETIME_VARCHAR, "")},
            0);
  EXPECT_EQ(svc.Service(rows), -2);
  // Every row gets 6673 and is flagged, whatever its value, because copying to a destination was
  // asked for with zero destination bytes.
  EXPECT_EQ(rows.codes(), (std::vector<int32_t>{6673, 6673, 6673}));
  EXPECT_EQ(rows.hasError(), (std::vector<int>{1, 1, 1}));
}

// With a limit of two errors, the walk stops after the second failing row, month 13 with code 56.
// The fourth row is left unprocessed, and iCurrentRow stays at 2, the index of the last row
// processed.
TEST(Service, ErrorLimitStopsAndALaterCallResumes) {
  AgeService svc;
  svc.Column(ODBC_DATE).CopyToDest(true).ErrorLimit(2).Int(ZEMA_OPR_AGE_DAYS, 1);
  ASSERT_EQ(svc.Init(), 0);
  Rows rows({DateValue(2023, 2, 30), DateValue(2023, 1, 1), DateValue(2023, 13, 1), DateValue(2023, 4, 31)},
            kDstBytes);
  EXPECT_EQ(svc.Service(rows), -2);
  EXPECT_EQ(rows.processed(), (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(rows.codes(), (std::vector<int32_t>{55, 0, 56, 0}));
  EXPECT_EQ(rows.get()->iCurrentRow, 2);

  // The records still count towards the limit: the next failing row stops the walk again.
  EXPECT_EQ(svc.Service(rows), -2);
  EXPECT_EQ(rows.processed(), (std::vector<int>{1, 1, 1, 1}));
  // The second call picks up the unprocessed row, 31 April, which fails with 55.
  EXPECT_EQ(rows.codes(), (std::vector<int32_t>{55, 0, 56, 55}));
  EXPECT_EQ(svc.errorIds(), (std::vector<int32_t>{55, 56, 55}));
  // Each Service call is counted once, whether or not it stopped early.
  EXPECT_EQ(svc.age()->SeviceCallCtr, 2);
}

// ---- Faults the provider does not repeat ----

TEST(Service, OdbcDestinationTooSmallIsARowError) {
  struct {
    int16_t type;
    int32_t capacity;
    const char *token;
  } cases[] = {{ODBC_DATE, 5, "14"}, {ODBC_TIMESTAMP, 15, "16"}};
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(ODBC_DATE).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1).Int(ZEMA_OPR_DST_DATATYPE, c.type);
    ASSERT_EQ(svc.Init(), 0);
    Rows rows({DateValue(2023, 1, 1)}, c.capacity);
    EXPECT_EQ(svc.Service(rows), -2);
    EXPECT_EQ(rows.field(0).iRetCode, 1609);
    EXPECT_EQ(rows.row(0).bHasError, 1);
    EXPECT_EQ(rows.destination(0), std::vector<uint8_t>(static_cast<size_t>(c.capacity), 0xEE));
    const auto errors = svc.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].token(ZEMA_TOKID_DST_DATATYPE), c.token);
  }
}

// Written in place, a timestamp does not fit in the 6-byte date source, so the source keeps its
// original date.
TEST(Service, OdbcDateWrittenOverASourceTooSmallForATimestamp) {
  AgeService svc;
  svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1).Int(ZEMA_OPR_DST_DATATYPE, ODBC_TIMESTAMP);
  ASSERT_EQ(svc.Init(), 0);
  Rows rows({DateValue(2023, 1, 1)}, 0);
  EXPECT_EQ(svc.Service(rows), -2);
  EXPECT_EQ(rows.field(0).iRetCode, 1609);
  EXPECT_EQ(rows.output(0, ODBC_DATE, false), "2023-01-01");
}

// A stated length below the value's size, 5 for a date or 12 for a timestamp, is not read and
// fails with 6671.
TEST(Service, OdbcSourceShorterThanItsValueIsNotRead) {
  struct {
    int16_t type;
    Value value;
    int32_t length;
  } cases[] = {
      {ODBC_DATE, DateValue(2023, 1, 1), 5},
      {ODBC_TIMESTAMP, TimestampValue({2023, 1, 1, 0, 0, 0, 0}), 12},
  };
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(c.type).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1);
    ASSERT_EQ(svc.Init(), 0);
    Value v = c.value;
    v.length = c.length;
    Rows rows({v}, kDstBytes);
    EXPECT_EQ(svc.Service(rows), -2);
    EXPECT_EQ(rows.field(0).iRetCode, 6671);
    EXPECT_EQ(rows.row(0).bHasError, 1);
  }
}

TEST(Service, EveryRowMustReachTheSourceField) {
  AgeService svc;
  std::vector<ZEMA_WCHAR> name = age_testing::WideZ(U"DOB");
  svc.field().pwszName = name.data();
  // Source column index 1, so every row must hold at least two fields.
  svc.Column(ODBC_DATE, 1).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1);
  ASSERT_EQ(svc.Init(), 0);
  Rows rows({DateValue(2023, 1, 1), DateValue(2023, 1, 2), DateValue(2023, 1, 3)}, kDstBytes, 1);
  rows.row(1).sFieldCount = 1;  // a short row: field 1 is not its own
  EXPECT_EQ(svc.Service(rows), -2);
  EXPECT_EQ(rows.codes(), (std::vector<int32_t>{0, 0, 0}));  // the short row's field is never touched
  EXPECT_EQ(rows.hasError(), (std::vector<int>{0, 1, 0}));
  const auto errors = svc.errors();
  ASSERT_EQ(errors.size(), 1u);
  // The error gives the row counted from 1, the column index and the field's name.
  EXPECT_EQ(errors[0].id, 6670);
  EXPECT_EQ(errors[0].row, 2);
  EXPECT_EQ(errors[0].token(ZEMA_TOKID_COLINDEX), "1");
  EXPECT_EQ(errors[0].token(ZEMA_TOKID_COLNAME), "DOB");
  // The rows after the short one are still aged.
  EXPECT_EQ(rows.output(2, ODBC_DATE), "2023-01-04");
}

// Terminate releases the provider's heap and clears the block. Each later Service, GetInfo or
// Terminate call returns 6665, captures it once and touches no row.
TEST(Service, NoCallReachesTheBlockAfterTerminate) {
  AgeService svc;
  svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1);
  ASSERT_EQ(svc.Init(), 0);
  const int heaps = ZEMAOSTest_LiveHeaps();
  EXPECT_EQ(svc.Terminate(), 0);
  EXPECT_EQ(ZEMAOSTest_LiveHeaps(), heaps - 1);
  EXPECT_EQ(svc.block().pProvBlk, nullptr);

  Rows rows({DateValue(2023, 1, 1)}, 0);
  uint32_t length = 4;
  uint32_t size = 0;
  EXPECT_EQ(svc.Service(rows), 6665);
  EXPECT_EQ(svc.Info(ZEMA_INFO_DST_BUFSIZE, &size, &length), 6665);
  EXPECT_EQ(svc.Terminate(), 6665);
  EXPECT_EQ(svc.errorIds(), (std::vector<int32_t>{6665, 6665, 6665}));
  EXPECT_EQ(rows.processed(), (std::vector<int>{0}));
}

// ---- Whole-call checks ----

TEST(Service, RefusesEmptyRowSets) {
  AgeService svc;
  svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1);
  ASSERT_EQ(svc.Init(), 0);
  Rows rows({DateValue(2023, 1, 1)}, 0);
  // A zero count with a row list present, and a missing row list, both return 6666. The tokens
  // tell the two apart, and both calls count towards SeviceCallCtr.
  rows.get()->iCount = 0;
  EXPECT_EQ(svc.Service(rows), 6666);
  rows.get()->pRowDefine = nullptr;
  EXPECT_EQ(svc.Service(rows), 6666);
  const auto errors = svc.errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].token(ZEMA_TOKID_ROWS_LIST), "NOT NULL");
  EXPECT_EQ(errors[0].token(ZEMA_TOKID_ROW_COUNT), "0");
  EXPECT_EQ(errors[1].token(ZEMA_TOKID_ROWS_LIST), "NULL");
  EXPECT_EQ(svc.age()->SeviceCallCtr, 2);
}

// The source index 1 must be below the first row's field count. A count of 1 fails the whole call
// with 6667 before any row is processed, while 2 passes.
TEST(Service, SourceIndexMustBeBelowTheFirstRowsFieldCount) {
  for (int16_t fields : {1, 2}) {
    AgeService svc;
    svc.Column(ODBC_DATE, 1).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1);
    ASSERT_EQ(svc.Init(), 0);
    Rows rows({DateValue(2023, 1, 1)}, kDstBytes, 1);
    rows.row(0).sFieldCount = fields;
    if (fields == 1) {
      EXPECT_EQ(svc.Service(rows), 6667);
      EXPECT_EQ(rows.row(0).bProcessed, 0);
      ASSERT_EQ(svc.errors().size(), 1u);
      EXPECT_EQ(svc.errors()[0].token(ZEMA_TOKID_COLINDEX), "1");
      EXPECT_EQ(svc.errors()[0].token(ZEMA_TOKID_ROWDEFINE_COUNT), "1");
    } else {
      EXPECT_EQ(svc.Service(rows), 0);
    }
  }
}

// Service accepts the method the block holds and the default method. Any other, including an
// unknown value, returns 6669 with the called method as decimal text in its token.
TEST(Service, ServesTheMaskMethodOnly) {
  struct {
    uint16_t initMethod;
    int16_t method;
    int rc;
  } cases[] = {
      {ZEMA_METHOD_MASK, ZEMA_METHOD_MASK, 0},
      {ZEMA_METHOD_MASK, ZEMA_METHOD_RANDOM, 6669},
      {ZEMA_METHOD_RANDOM, ZEMA_METHOD_DEFAULT, 0},
      {ZEMA_METHOD_MASK, 0x1409, 6669},
  };
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1);
    ASSERT_EQ(svc.Init(), 0);
    // Set after Init, so Service sees this method when it is called.
    svc.block().usSvcMethod = c.initMethod;
    Rows rows({DateValue(2023, 1, 1)}, 0);
    EXPECT_EQ(svc.Service(rows, c.method), c.rc) << c.method;
    if (c.rc != 0) {
      EXPECT_EQ(svc.errors()[0].token(ZEMA_TOKID_METHOD), std::to_string(c.method));
    }
  }
}

// ---- GetInfo, GetDetails, GetErrorMsg ----

TEST(GetInfo, AnswersBySizeProtocol) {
  struct {
    const char *name;
    int16_t request;
    uint32_t length;  // UINT32_MAX: no buffer, ask for the size
    int rc;
    uint32_t answer;
    uint32_t lengthAfter;
    bool captured;
  } cases[] = {
      {"size of the buffer size", ZEMA_INFO_DST_BUFSIZE, UINT32_MAX, 0, 0, 4, false},
      {"buffer size", ZEMA_INFO_DST_BUFSIZE, 4, 0, 4 * 45 + 2, 4, false},
      {"buffer size, short buffer", ZEMA_INFO_DST_BUFSIZE, 3, 64, 0, 3, false},
      {"column list", ZEMA_INFO_SRC_COLLIST, 8, 0, 2, 2, false},
      {"column index", ZEMA_INFO_SRC_COLINDEX, 2, 0, 2, 2, false},
      {"column index, short buffer", ZEMA_INFO_SRC_COLINDEX, 1, 64, 0, 1, true},
      {"destination type", ZEMA_INFO_DST_DATATYPE, 2, 0, DATETIME_WVARCHAR, 2, false},
      {"size of the destination type", ZEMA_INFO_DST_DATATYPE, UINT32_MAX, 0, 0, 2, false},
      {"unknown request", 0xE04, 4, 63, 0, 4, true},
  };
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(DATETIME_WSZ, 2).Int(ZEMA_OPR_AGE_DAYS, 1).Int(ZEMA_OPR_DST_DATATYPE, DATETIME_WVARCHAR);
    svc.Text(ZEMA_OPR_SRC_FORMAT, U"");
    ASSERT_EQ(svc.Init(), 0);
    uint32_t answer = 0;
    // A zero length goes with the null buffer.
    uint32_t length = c.length == UINT32_MAX ? 0 : c.length;
    EXPECT_EQ(svc.Info(c.request, c.length == UINT32_MAX ? nullptr : &answer, &length), c.rc) << c.name;
    EXPECT_EQ(length, c.lengthAfter) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(svc.errors().size(), c.captured ? 1u : 0u) << c.name;
  }
}

// A 13-character format leaves room for 23 characters. Narrow text takes 24 bytes with a
// terminator, 23 fixed and 25 with a 2-byte prefix. Wide text takes four bytes a character: 96, 92
// and 94. ODBC dates and timestamps need 6 and 16 bytes.
TEST(GetInfo, SizesTheDestinationByItsTypeAndFormat) {
  struct {
    int16_t type;
    uint32_t bytes;
  } cases[] = {
      {ODBC_DATE, 6},           {ODBC_TIMESTAMP, 16},     {DATETIME_SZ, 24},   {DATETIME_WSZ, 96},
      {DATETIME_CHAR, 23},      {DATETIME_VARCHAR, 25},   {DATETIME_WCHAR, 92}, {DATETIME_WVARCHAR, 94},
  };
  for (const auto &c : cases) {
    AgeService svc;
    svc.Column(ODBC_DATE).Int(ZEMA_OPR_AGE_DAYS, 1).Int(ZEMA_OPR_DST_DATATYPE, c.type);
    svc.Text(ZEMA_OPR_DST_FORMAT, U"%YYYY-%MM-%DD");  // 13 characters: room for 23
    ASSERT_EQ(svc.Init(), 0);
    uint32_t bytes = 0;
    uint32_t length = sizeof bytes;
    EXPECT_EQ(svc.Info(ZEMA_INFO_DST_BUFSIZE, &bytes, &length), 0);
    EXPECT_EQ(bytes, c.bytes) << c.type;
  }
}

// GetDetails works without an instance. The buffers are just large enough for "Age" and the
// 42-character description, whose terminator is checked.
TEST(GetDetails, NeedsNoInit) {
  ZEMA_WCHAR name[4] = {};
  ZEMA_WCHAR desc[43] = {};
  ProviderDetails details{};
  details.pwszName = name;
  details.pwszDesc = desc;
  EXPECT_EQ(age_testing::Age().GetDetails(&details), 0);
  EXPECT_EQ(details.bFlag1, 0);
  EXPECT_EQ(details.bFlag2, 1);
  EXPECT_EQ(details.usValue1, 0);
  EXPECT_EQ(details.usValue2, 1);
  EXPECT_EQ(std::u32string(name, name + 3), U"Age");
  EXPECT_EQ(std::u32string(desc, desc + 42), U"Age service provider for Aging date values");
  EXPECT_EQ(desc[42], 0u);
  EXPECT_EQ(age_testing::Age().GetDetails(nullptr), -1);
}

// The provider returns -1 for any message id and leaves the caller's buffer untouched.
TEST(GetErrorMsg, HasNoTextsOfItsOwn) {
  ZEMA_WCHAR buffer[8] = {7};
  EXPECT_EQ(age_testing::Age().GetErrorMsg(6665, 0, buffer), -1);
  EXPECT_EQ(age_testing::Age().GetErrorMsg(0, 0, nullptr), -1);
  EXPECT_EQ(buffer[0], 7u);
}

}  // namespace
