// The date/time format engine: format items, formatting, parsing, validation and the fixed text.
#include <gtest/gtest.h>

#include <cstring>

#include "datetime_test_support.h"
#include "zema/msgids.h"

using datetime_test::Column;
using datetime_test::Narrow;
using datetime_test::ParseCase;
using datetime_test::TS;
using datetime_test::W;

namespace {

// ---- Format items ----

struct ItemCase {
  // Narrow format text from which Column builds the items, kind and status checked below.
  const char *format;
  std::vector<FormatItem> items;  // without the end item
  // Expected kind after the whole format is read: 1 for date codes, 2 for time codes, 3 for both,
  // and 0 when only %PM or literals occur.
  int32_t kind;
};

// Each code becomes one item holding its code, the count of letters after '%' as its length and
// the offset of that '%' as its position. Each literal character becomes its own item with code,
// length and position 0. Codes match in any case and the longest fitting code wins, so "%FFFFFFF"
// is %FFFFFF plus a literal F, and "%Mon" is %M followed by the literals o and n.
TEST(DateTimeFormatCodes, ItemsOfAFormat) {
  const ItemCase cases[] = {
      {"%DD/%MM/%YYYY",
       {{0, ZEMA_FMT_DD, 2, 0}, {'/', 0, 0, 0}, {0, ZEMA_FMT_MM, 2, 4}, {'/', 0, 0, 0}, {0, ZEMA_FMT_YYYY, 4, 8}},
       ZEMA_DT_KIND_DATE},
      // "Mon" is no code: its M is %M and "on" stays literal.
      {"%dd-%Mon-%yy",
       {{0, ZEMA_FMT_DD, 2, 0},
        {'-', 0, 0, 0},
        {0, ZEMA_FMT_M, 1, 4},
        {'o', 0, 0, 0},
        {'n', 0, 0, 0},
        {'-', 0, 0, 0},
        {0, ZEMA_FMT_YY, 2, 9}},
       ZEMA_DT_KIND_DATE},
      {"%hh24:%mi", {{0, ZEMA_FMT_HH24, 4, 0}, {':', 0, 0, 0}, {0, ZEMA_FMT_MI, 2, 6}}, ZEMA_DT_KIND_TIME},
      {"%FFFFFFF", {{0, ZEMA_FMT_FFFFFF, 6, 0}, {'F', 0, 0, 0}}, ZEMA_DT_KIND_TIMESTAMP},
      {"%Month%MMM%D", {{0, ZEMA_FMT_MONTH, 5, 0}, {0, ZEMA_FMT_MMM, 3, 6}, {0, ZEMA_FMT_D, 1, 10}}, ZEMA_DT_KIND_DATE},
      {"%PM", {{0, ZEMA_FMT_PM, 2, 0}}, 0},
      {"", {}, 0},
  };
  for (const ItemCase &c : cases) {
    SCOPED_TRACE(c.format);
    const Column column(c.format);
    ASSERT_EQ(column.status, 0);
    EXPECT_EQ(column.kind, c.kind);
    // There must be at least one slot beyond the expected items, because the slot right after them
    // has to hold the end item checked below.
    ASSERT_GE(column.items.size(), c.items.size() + 1);
    for (size_t i = 0; i < c.items.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(column.items[i].wcLiteral, c.items[i].wcLiteral);
      EXPECT_EQ(column.items[i].iCode, c.items[i].iCode);
      EXPECT_EQ(column.items[i].iLength, c.items[i].iLength);
      EXPECT_EQ(column.items[i].iPosition, c.items[i].iPosition);
    }
    // The list closes with an end item even for the empty format, which has no other items.
    EXPECT_EQ(column.items[c.items.size()].iCode, ZEMA_FMT_END);
  }
}

// The kind passed in is a starting value that codes only add to. Date codes add 1 and hour codes
// add 2, so "%YYYY" turns 2 into 3. A fraction code gives 3 from 0. %PM, the single-letter %M and
// %D, and literals add nothing, so "%M/%D" leaves 2 as it is.
TEST(DateTimeFormatCodes, KindFollowsTheCodeClasses) {
  const struct {
    const char *format;
    int32_t kindIn;
    int32_t kindOut;
  } cases[] = {
      {"%YYYY", 0, 1}, {"%YYYY", 2, 3}, {"%HH", 0, 2}, {"%HH", 1, 3}, {"%SS%DD", 0, 3},
      {"%FF", 0, 3},   {"%FF", 1, 3},   {"%PM", 2, 2}, {"%M/%D", 2, 2}, {"x", 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    const std::vector<ZEMA_WCHAR> format = W(c.format);
    // W's vector ends with a terminator, so this gives one item slot per format character plus one
    // for the end item.
    std::vector<FormatItem> items(format.size());
    int32_t kind = c.kindIn;
    ASSERT_EQ(ZEMAGetFormatCodes(format.data(), items.data(), &kind), 0);
    EXPECT_EQ(kind, c.kindOut);
  }
}

// A '%' followed by no known code fails with the format-code message. This includes a trailing '%'
// and "%%", which is no escape. The item array still holds an end item somewhere, so a caller
// walking the items stops.
TEST(DateTimeFormatCodes, CodeOutsideTheTableGives67AndEndsTheItems) {
  for (const char *format : {"%X", "%DD/%Q", "%YYYY%", "%", "%%DD"}) {
    SCOPED_TRACE(format);
    const std::vector<ZEMA_WCHAR> wide = W(format);
    std::vector<FormatItem> items(wide.size());
    int32_t kind = 0;
    EXPECT_EQ(ZEMAGetFormatCodes(wide.data(), items.data(), &kind), ZEMA_MSG_DT_FORMAT_CODE);
    bool ended = false;
    for (const FormatItem &item : items) ended = ended || item.iCode == ZEMA_FMT_END;
    EXPECT_TRUE(ended);
  }
}

// A null format, item array or kind pointer each give -1 on its own.
TEST(DateTimeFormatCodes, NullArgumentsGiveMinusOne) {
  const std::vector<ZEMA_WCHAR> format = W("%DD");
  FormatItem items[4]{};
  int32_t kind = 0;
  EXPECT_EQ(ZEMAGetFormatCodes(nullptr, items, &kind), -1);
  EXPECT_EQ(ZEMAGetFormatCodes(format.data(), nullptr, &kind), -1);
  EXPECT_EQ(ZEMAGetFormatCodes(format.data(), items, nullptr), -1);
}

// ---- Formatting ----

struct FormatCase {
  const char *format;
  // Timestamp to format, built by TS as year, month, day, hour, minute, second and fraction.
  ZEMATS ts;
  // Kind passed to the formatter; it decides which codes are written, not the kind the format
  // itself has.
  int32_t kind;
  const char *text;
};

// %HH writes a 12-hour clock: hour 0 becomes 12 AM, 12 stays 12 PM, and 23 becomes 11 PM. Fraction
// codes zero-pad the stored integer to their length without scaling: 5 under %FFF is 005, and
// 123456 under %FFF is written whole. %YY writes the last two year digits, so 2024 gives 24. %YYYY
// pads 7 to 0007. Codes outside the kind are skipped while literals are kept.
TEST(DateTimeFormatter, WritesTheFieldsThatTheKindHolds) {
  const ZEMATS afternoon = TS(2024, 3, 5, 14, 7, 9, 123);
  const ZEMATS morning = TS(2024, 1, 31, 10, 20, 30);
  const FormatCase cases[] = {
      {"%DD-%MMM-%YYYY %HH:%MI:%SS %PM", afternoon, 3, "05-Mar-2024 02:07:09 PM"},
      {"%DD-%MMM-%YYYY %HH:%MI:%SS %PM", afternoon, 1, "05-Mar-2024"},
      {"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF", morning, 3, "31/01/2024 10:20:30:000000"},
      {"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF", morning, 1, "31/01/2024"},
      // A time skips the date codes but not the literals between them.
      {"%DD/%MM/%YYYY %HH24:%MI:%SS", morning, 2, "// 10:20:30"},
      {"%HH24:%MI:%SS", afternoon, 2, "14:07:09"},
      {"%HH:%MI %PM", TS(2024, 1, 1, 0, 5), 3, "12:05 AM"},
      {"%HH:%MI %PM", TS(2024, 1, 1, 12, 5), 3, "12:05 PM"},
      {"%HH:%MI %PM", TS(2024, 1, 1, 23, 5), 3, "11:05 PM"},
      {"%PM %HH:%MI", TS(2024, 1, 1, 23, 5), 3, "PM 11:05"},
      {"%PM %HH:%MI", TS(2024, 1, 1, 9, 5), 2, "AM 09:05"},
      // Without %HH the marker is two blanks.
      {"%HH24:%MI %PM|", afternoon, 3, "14:07   |"},
      {"%Month %D, %YYYY", afternoon, 1, "March 5, 2024"},
      {"%MONTH/%M/%MM", TS(2024, 12, 1), 1, "December/12/12"},
      {"%MM/%YY", afternoon, 1, "03/24"},
      {"%YYYY", TS(7, 1, 1), 1, "0007"},
      {"%SS.%FFF|%F|%FF|%FFFF|%FFFFF", TS(2024, 1, 1, 0, 0, 1, 5), 3, "01.005|5|05|0005|00005"},
      {"%SS.%FFF", TS(2024, 1, 1, 0, 0, 1, 123456), 3, "01.123456"},
      // Once every part of the kind is written, later items are not.
      {"%YYYY-%MM-%DD!", afternoon, 1, "2024-03-05"},
      {"%YYYY-%MM-%DD!", afternoon, 3, "2024-03-05!"},
      {"at %HH24h", afternoon, 1, "at h"},
  };
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " kind " + std::to_string(c.kind));
    const Column column(c.format);
    ASSERT_EQ(column.status, 0);
    ZEMA_WCHAR text[64];
    int32_t count = -1;
    // Capacity 64 includes the terminator. The count receives the characters written without it,
    // which the test compares with strlen of the expected text.
    ASSERT_EQ(ZEMATSToWVarcharSz(text, 64, column.items.data(), &c.ts, c.kind, &count), 0);
    EXPECT_EQ(Narrow(text), c.text);
    EXPECT_EQ(count, static_cast<int32_t>(std::strlen(c.text)));
  }
}

// Capacity counts the terminator, so n characters need n + 1 slots. An item that doesn't fit is
// left out whole, and the text ends after the last item that did. With 8 slots, "05/" plus "March"
// is 8 characters, so the result is "05/" with the truncation status.
TEST(DateTimeFormatter, KeepsRoomForTheTerminator) {
  const ZEMATS ts = TS(2024, 3, 5);
  const struct {
    const char *format;
    int32_t capacity;
    int status;
    const char *text;
  } cases[] = {
      {"%YYYY", 5, 0, "2024"},
      // A number exactly as wide as the room is a truncation like any other.
      {"%YYYY", 4, ZEMA_MSG_TRUNCATED, ""},
      {"%YYYY", 2, ZEMA_MSG_TRUNCATED, ""},
      {"%DD/", 4, 0, "05/"},
      {"%DD/", 3, ZEMA_MSG_TRUNCATED, "05"},
      {"%DD/%Month", 8, ZEMA_MSG_TRUNCATED, "05/"},
      {"%DD/%Month", 9, 0, "05/March"},
      {"%DD", 1, ZEMA_MSG_TRUNCATED, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " in " + std::to_string(c.capacity));
    const Column column(c.format);
    // One guard slot past the capacity, filled with a sentinel, shows whether the formatter wrote
    // beyond it.
    std::vector<ZEMA_WCHAR> text(c.capacity + 1, 0x7777);
    int32_t count = -1;
    EXPECT_EQ(ZEMATSToWVarcharSz(text.data(), c.capacity, column.items.data(), &ts, 1, &count), c.status);
    // A truncated result is still terminated inside the capacity, so it reads back as exactly what
    // fit, possibly empty.
    EXPECT_EQ(Narrow(text.data()), c.text);
    EXPECT_EQ(text[c.capacity], 0x7777u) << "written past the capacity";
  }
  // With capacity 0 not even the terminator is written. A null count pointer is accepted here.
  const Column column("%DD");
  ZEMA_WCHAR untouched = 0x7777;
  EXPECT_EQ(ZEMATSToWVarcharSz(&untouched, 0, column.items.data(), &ts, 1, nullptr), ZEMA_MSG_TRUNCATED);
  EXPECT_EQ(untouched, 0x7777u);
}

// Months outside 1 to 12 make the name codes %MONTH and %MMM fail with -1 rather than write a
// name.
TEST(DateTimeFormatter, MonthOutsideTheNameTableGivesMinusOne) {
  for (const char *format : {"%MONTH", "%MMM"}) {
    const Column column(format);
    for (int month : {0, 13, 65535}) {
      SCOPED_TRACE(std::string(format) + " month " + std::to_string(month));
      const ZEMATS ts = TS(2024, month, 1);
      ZEMA_WCHAR text[32];
      EXPECT_EQ(ZEMATSToWVarcharSz(text, 32, column.items.data(), &ts, 1, nullptr), -1);
    }
  }
}

// Each bad argument fails alone with -1: a null text, item array or timestamp, or the kinds 0, 5
// and -1.
TEST(DateTimeFormatter, BadArgumentsGiveMinusOne) {
  const Column column("%DD");
  const ZEMATS ts = TS(2024, 3, 5);
  ZEMA_WCHAR text[16];
  EXPECT_EQ(ZEMATSToWVarcharSz(nullptr, 16, column.items.data(), &ts, 1, nullptr), -1);
  EXPECT_EQ(ZEMATSToWVarcharSz(text, 16, nullptr, &ts, 1, nullptr), -1);
  EXPECT_EQ(ZEMATSToWVarcharSz(text, 16, column.items.data(), nullptr, 1, nullptr), -1);
  for (int32_t kind : {0, 5, -1}) EXPECT_EQ(ZEMATSToWVarcharSz(text, 16, column.items.data(), &ts, kind, nullptr), -1);
  // An item whose code the formatter doesn't handle, followed by the end item, also gives -1.
  const FormatItem unknown[] = {{0, 20, 2, 0}, {0, ZEMA_FMT_END, 0, 0}};
  EXPECT_EQ(ZEMATSToWVarcharSz(text, 16, unknown, &ts, 1, nullptr), -1);
}

// ---- Parsing ----

TEST(DateTimeParser, ReadsTheFieldsOfTheFormat) {
  // Literals are searched for ahead of the cursor rather than matched at it, so "The Date 2024"
  // fits "Date %YYYY". A number must start at the cursor with a digit and may have fewer digits
  // than its code. Names match in any case, and %M and %D can't be read. Text that ends before a
  // literal leaves the later fields 0, but text ending right after a literal, as "2024-", is a
  // mismatch.
  const ParseCase cases[] = {
      {"%DD/%MM/%YYYY", "5/3/2024", 0, TS(2024, 3, 5)},
      {"%DD/%MM/%YY", "05/03/24", 0, TS(24, 3, 5)},
      {"%DD-%MM-%YYYY", "5-3-2024", 0, TS(2024, 3, 5)},
      {"%YYYY-%MM-%DD", "2024-01-31 and more", 0, TS(2024, 1, 31)},
      {"%YYYY", "24", 0, TS(24, 0, 0)},
      {"%dd-%mmm-%yyyy", "05-mar-2024", 0, TS(2024, 3, 5)},
      {"%DD %MONTH %YYYY", "05 SEPTEMBER 2024", 0, TS(2024, 9, 5)},
      {"%DD %MMM %YYYY", "05 Sept 2024", 0, TS(2024, 9, 5)},
      {"Date %YYYY", "The Date 2024", 0, TS(2024, 0, 0)},
      {"%HH24:%MI:%SS", "23:59:58", 0, TS(0, 0, 0, 23, 59, 58)},
      {"%HH:%MI %PM", "07:30 PM", 0, TS(0, 0, 0, 19, 30)},
      {"%PM %HH:%MI", "PM 07:30", 0, TS(0, 0, 0, 19, 30)},
      {"%HH:%MI %PM", "12:00 AM", 0, TS(0, 0, 0, 0, 0)},
      {"%HH:%MI %PM", "12:15 pm", 0, TS(0, 0, 0, 12, 15)},
      {"%PM %HH:%MI", "am 12:15", 0, TS(0, 0, 0, 0, 15)},
      {"%HH:%MI %PM", "07:30 XX", 0, TS(0, 0, 0, 7, 30)},
      {"%HH:%MI", "11:30", 0, TS(0, 0, 0, 11, 30)},
      {"%SS.%FFF", "10.5", 0, TS(0, 0, 0, 0, 0, 10, 500)},
      {"%SS.%FFFFFF", "10.123456", 0, TS(0, 0, 0, 0, 0, 10, 123456)},
      {"%SS.%FFFFFF", "10.12x", 0, TS(0, 0, 0, 0, 0, 10, 120000)},
      {"%SS.%F", "10.98", 0, TS(0, 0, 0, 0, 0, 10, 9)},
      {"%HH:%MI %PM", "13:00 PM", ZEMA_MSG_DT_HOUR_RANGE, {}},
      {"%PM %HH:%MI", "PM 13:00", ZEMA_MSG_DT_HOUR_RANGE, {}},
      {"%HH:%MI %PM", "00:30 AM", ZEMA_MSG_DT_HOUR_RANGE, {}},
      {"%HH24:%MI", "24:00", ZEMA_MSG_DT_HOUR_RANGE, {}},
      {"%YYYY-%MM", "2024x03", ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY", "xx2024", ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY", "-024", ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY-%MM", "2024-", ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY-%MM", "2024", 0, TS(2024, 0, 0)},
      {"%DD/%MM", "05/x3", ZEMA_MSG_DT_MISMATCH, {}},
      {"%DD %MONTH", "05 Marc", ZEMA_MSG_DT_MISMATCH, {}},
      {"%DD %MMM", "05 Xyz", ZEMA_MSG_DT_MISMATCH, {}},
      {"%SS.%FFF", "10.x", ZEMA_MSG_DT_MISMATCH, {}},
      {"%M/%YYYY", "3/2024", ZEMA_MSG_DT_MISMATCH, {}},
      {"%D/%YYYY", "3/2024", ZEMA_MSG_DT_MISMATCH, {}},
  };
  // Fraction digits are read as leading decimals up to the code's length: "5" under %FFF is 500,
  // and %F reads one digit, so "98" gives 9. %HH accepts 1 to 12. %PM turns 12 AM into 0 and 7 PM
  // into 19, and an unknown marker leaves the hour as read.
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
    const Column column(c.format);
    ASSERT_EQ(column.status, 0);
    const std::vector<ZEMA_WCHAR> text = W(c.text);
    ZEMATS ts;
    // Filling the result with 0x55 shows that the parser sets every field, including zeroing those
    // the format doesn't read.
    std::memset(&ts, 0x55, sizeof ts);
    // The count leaves out the terminator W appends. The format length comes from the column's
    // block.
    const int status = ZEMAWVarcharSzToTS(text.data(), static_cast<int32_t>(text.size() - 1), column.items.data(),
                                          column.block.iFormatLength, &ts, column.kind);
    ASSERT_EQ(status, c.status);
    if (status == 0) {
      // Comparing whole structs checks the fields the format doesn't name as well.
      EXPECT_EQ(std::memcmp(&ts, &c.ts, sizeof ts), 0);
    }
  }
}

// The text is given with guard characters behind its count: what lies there must not count.
TEST(DateTimeParser, NeverReadsBeyondTheCount) {
  // Worked cuts: count 7 of "07:30 PM" leaves "07:30 P", a marker that is not PM, so the hour
  // stays 7. Count 9 of "2024-03-05" leaves the day "0", read as 0. Count 5 of "2024 /03" ends
  // before any '/' is found, which is a mismatch.
  const struct {
    const char *format;
    const char *text;
    int32_t count;
    int status;
    ZEMATS ts;
  } cases[] = {
      {"%HH:%MI %PM", "07:30 PM", 7, 0, TS(0, 0, 0, 7, 30)},
      {"%HH:%MI %PM", "07:30 PM", 6, ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY-%MM-%DD", "2024-03-05", 9, 0, TS(2024, 3, 0)},
      {"%YYYY-%MM-%DD", "2024-03-05", 8, ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY-%MM-%DD", "2024-03-05", 7, 0, TS(2024, 3, 0)},
      {"%YYYY", "2024", 2, 0, TS(20, 0, 0)},
      {"%SS.%FFF", "10.555", 4, 0, TS(0, 0, 0, 0, 0, 10, 500)},
      {"%DD %MONTH", "05 March", 7, ZEMA_MSG_DT_MISMATCH, {}},
      {"%DD %MMM", "05 March", 5, ZEMA_MSG_DT_MISMATCH, {}},
      {"%DD-%MM", "05-03", 3, ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY/%MM", "2024 /03", 5, ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY/%MM", "2024 /03", 7, 0, TS(2024, 0, 0)},
      {"%YYYY", "2024", 0, 0, TS(0, 0, 0)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " <- " + std::string(c.text, c.count));
    const Column column(c.format);
    std::vector<ZEMA_WCHAR> text = W(c.text);
    text.pop_back();  // no terminator: only the count bounds the text
    ZEMATS ts{};
    // Kind 3 is passed for every case, whatever the format's own kind.
    ASSERT_EQ(ZEMAWVarcharSzToTS(text.data(), c.count, column.items.data(), column.block.iFormatLength, &ts, 3),
              c.status);
    if (c.status == 0) {
      EXPECT_EQ(std::memcmp(&ts, &c.ts, sizeof ts), 0);
    }
  }
}

// A NUL inside the count ends the text early. Only "07:30 P" is read, so the M's behind it never
// form PM and the hour stays 7.
TEST(DateTimeParser, StopsAtTheTerminatorWithinTheCount) {
  const Column column("%HH:%MI %PM");
  const ZEMA_WCHAR text[] = {'0', '7', ':', '3', '0', ' ', 'P', 0, 'M', 'M'};
  ZEMATS ts{};
  ASSERT_EQ(ZEMAWVarcharSzToTS(text, 10, column.items.data(), column.block.iFormatLength, &ts, 3), 0);
  EXPECT_EQ(ts.ts.hour, 7);
}

// A zero format length fails with -1 just as a null text, item array or timestamp does.
TEST(DateTimeParser, BadArgumentsGiveMinusOne) {
  const Column column("%YYYY");
  const std::vector<ZEMA_WCHAR> text = W("2024");
  ZEMATS ts{};
  EXPECT_EQ(ZEMAWVarcharSzToTS(nullptr, 4, column.items.data(), 5, &ts, 3), -1);
  EXPECT_EQ(ZEMAWVarcharSzToTS(text.data(), 4, nullptr, 5, &ts, 3), -1);
  EXPECT_EQ(ZEMAWVarcharSzToTS(text.data(), 4, column.items.data(), 5, nullptr, 3), -1);
  EXPECT_EQ(ZEMAWVarcharSzToTS(text.data(), 4, column.items.data(), 0, &ts, 3), -1);
}

// Each value is formatted with kind 3 and read back with the same items, and must return byte for
// byte. Fractions 1 and 999999 fit %FFFFFF exactly. Hours 0 and 12 exercise the %HH and %PM pair
// in both directions.
TEST(DateTimeParser, ReadsWhatTheFormatterWrote) {
  const ZEMATS values[] = {TS(2024, 2, 29, 0, 0, 0, 1), TS(1999, 12, 31, 23, 59, 59, 999999),
                           TS(1, 1, 1, 12, 30, 0, 0)};
  for (const char *format : {"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF", "%YYYY%MM%DD%HH24%MI%SS%FFFFFF",
                             "%MONTH %DD %YYYY %HH:%MI:%SS.%FFFFFF %PM", "%PM %HH %MI %SS %FFFFFF %Mmm %DD %YYYY"}) {
    const Column column(format);
    for (const ZEMATS &value : values) {
      SCOPED_TRACE(std::string(format) + " year " + std::to_string(value.ts.year));
      ZEMA_WCHAR text[64];
      int32_t count = 0;
      ASSERT_EQ(ZEMATSToWVarcharSz(text, 64, column.items.data(), &value, 3, &count), 0);
      ZEMATS back{};
      // The count the formatter reported bounds the read, so only the written characters are
      // parsed.
      ASSERT_EQ(ZEMAWVarcharSzToTS(text, count, column.items.data(), column.block.iFormatLength, &back, 3), 0);
      EXPECT_EQ(std::memcmp(&back, &value, sizeof back), 0) << Narrow(text);
    }
  }
}

// ---- The pattern search ----

TEST(DateTimeNextCode, MovesBothCursors) {
  // The items here are YYYY, '-', MM, '.' and the end item.
  const Column column("%YYYY-%MM.");
  const std::vector<ZEMA_WCHAR> text = W("2024--03");
  ZEMA_WCHAR pattern[16];
  const FormatItem *item = column.items.data();
  const ZEMA_WCHAR *source = text.data();

  // Starting at a code item, the call gathers an empty pattern and moves neither cursor.
  ASSERT_EQ(ZEMAGetNextCodePosInSourceW(&item, &source, pattern), 0);
  EXPECT_EQ(item, column.items.data());
  EXPECT_EQ(source, text.data());
  EXPECT_EQ(Narrow(pattern), "");

  item += 1;
  source += 4;
  // From the '-' item, the literals up to the next code form the pattern. The item cursor lands on
  // MM, and the source cursor lands just past the first match, at index 5 of "2024--03", so the
  // second '-' is left in front of the MM field.
  ASSERT_EQ(ZEMAGetNextCodePosInSourceW(&item, &source, pattern), 0);
  EXPECT_EQ(item->iCode, ZEMA_FMT_MM);
  EXPECT_EQ(Narrow(pattern), "-");
  EXPECT_EQ(source, text.data() + 5);

  item += 1;
  // Literals followed by the end item give the end-of-items status, with the pattern still filled
  // and the item cursor on the end item.
  EXPECT_EQ(ZEMAGetNextCodePosInSourceW(&item, &source, pattern), ZEMA_DT_END_OF_ITEMS);
  EXPECT_EQ(Narrow(pattern), ".");
  EXPECT_EQ(item->iCode, ZEMA_FMT_END);
}

// A pattern not found in the rest of the source fails with -1 and sets the source cursor to null.
// A later call with that null cursor fails again, and so does a call with a null item cursor.
TEST(DateTimeNextCode, NoMatchClearsTheSourceCursor) {
  const Column column("%YYYY/%MM");
  const std::vector<ZEMA_WCHAR> text = W("2024-03");
  ZEMA_WCHAR pattern[16];
  const FormatItem *item = column.items.data() + 1;
  const ZEMA_WCHAR *source = text.data() + 4;
  EXPECT_EQ(ZEMAGetNextCodePosInSourceW(&item, &source, pattern), -1);
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(ZEMAGetNextCodePosInSourceW(&item, &source, pattern), -1);
  EXPECT_EQ(ZEMAGetNextCodePosInSourceW(nullptr, &source, pattern), -1);
}

// ---- Validation ----

TEST(DateTimeValidation, TestsTheFieldsOfTheKind) {
  // Only the fields the kind covers are checked: kind 1 passes hour 99, and kind 2 passes a zero
  // date. Days follow the Gregorian leap rule, so 2024 and 2000 have February 29 while 1900 and
  // 2023 don't. Kinds 1 and 3 take years 1 to 9999, and kind 4 accepts year 0 but not -1. A
  // fraction of 999999999 passes. Year is checked before month and hour, and day before hour.
  const struct {
    ZEMATS ts;
    int32_t kind;
    int status;
  } cases[] = {
      {TS(2024, 2, 29), 3, 0},
      {TS(2023, 2, 29), 3, ZEMA_MSG_DT_BAD_DAY},
      {TS(1900, 2, 29), 3, ZEMA_MSG_DT_BAD_DAY},
      {TS(2000, 2, 29), 3, 0},
      {TS(2023, 2, 28), 1, 0},
      {TS(2024, 4, 31), 1, ZEMA_MSG_DT_BAD_DAY},
      {TS(2024, 12, 31), 1, 0},
      {TS(2024, 1, 0), 1, ZEMA_MSG_DT_BAD_DAY},
      {TS(0, 1, 1), 3, ZEMA_MSG_DT_BAD_YEAR},
      {TS(0, 1, 1), 1, ZEMA_MSG_DT_BAD_YEAR},
      {TS(0, 1, 1), 4, 0},
      {TS(-1, 1, 1), 4, ZEMA_MSG_DT_BAD_YEAR},
      {TS(10000, 1, 1), 3, ZEMA_MSG_DT_BAD_YEAR},
      {TS(9999, 12, 31, 23, 59, 59, 999999999), 3, 0},
      {TS(2024, 0, 1), 3, ZEMA_MSG_DT_BAD_MONTH},
      {TS(2024, 13, 1), 1, ZEMA_MSG_DT_BAD_MONTH},
      {TS(2024, 1, 1, 24), 3, ZEMA_MSG_DT_BAD_HOUR},
      {TS(2024, 1, 1, 0, 60), 4, ZEMA_MSG_DT_BAD_MINUTE},
      {TS(2024, 1, 1, 0, 0, 60), 3, ZEMA_MSG_DT_BAD_SECOND},
      {TS(2024, 1, 1, 99, 99, 99), 1, 0},
      {TS(0, 0, 0, 23, 59, 59), 2, 0},
      {TS(0, 0, 0, 23, 60, 59), 2, ZEMA_MSG_DT_BAD_MINUTE},
      // The first bad field in the order of the tests decides.
      {TS(0, 13, 0, 24), 3, ZEMA_MSG_DT_BAD_YEAR},
      {TS(2024, 2, 30, 24), 3, ZEMA_MSG_DT_BAD_DAY},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.ts.ts.year << "-" << c.ts.ts.month << "-" << c.ts.ts.day << " "
                                    << c.ts.ts.hour << ":" << c.ts.ts.minute << ":" << c.ts.ts.second
                                    << " kind " << c.kind);
    EXPECT_EQ(ZEMAValidateDateTime(&c.ts, c.kind), c.status);
  }
  const ZEMATS ts = TS(2024, 1, 1);
  // A null timestamp or kind 0 gives -1.
  EXPECT_EQ(ZEMAValidateDateTime(nullptr, 3), -1);
  EXPECT_EQ(ZEMAValidateDateTime(&ts, 0), -1);
}

// ---- The fixed text of messages ----

TEST(DateTimeFixedText, WideAndNarrow) {
  // The fixed text is day/month/year, 24-hour time and a six-digit zero-padded fraction: 26
  // characters for this value, so size 27 leaves room for the terminator.
  const ZEMATS ts = TS(2024, 1, 31, 10, 20, 30, 123);
  ZEMA_WCHAR wide[32];
  int32_t count = 0;
  ASSERT_EQ(ZEMAGetStringFromTS(&ts, wide, 32, &count), 0);
  EXPECT_EQ(Narrow(wide), "31/01/2024 10:20:30:000123");
  EXPECT_EQ(count, 26);
  EXPECT_EQ(ZEMAGetStringFromTS(&ts, wide, 27, nullptr), 0);

  char narrow[32];
  ASSERT_EQ(ZEMAGetStringAFromTS(&ts, narrow, 27, &count), 0);
  EXPECT_STREQ(narrow, "31/01/2024 10:20:30:000123");
  EXPECT_EQ(count, 26);
}

// Sizes up to 26 can't hold the 26 characters plus the terminator. Both forms fail with -1 and
// leave the buffer untouched from the given size onward.
TEST(DateTimeFixedText, ShortBufferGivesMinusOneWithoutWritingPastIt) {
  const ZEMATS ts = TS(2024, 1, 31, 10, 20, 30, 123);
  for (int32_t size : {0, 1, 10, 26}) {
    SCOPED_TRACE(size);
    char narrow[32];
    std::memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(ZEMAGetStringAFromTS(&ts, narrow, size, nullptr), -1);
    for (int32_t i = size; i < 32; ++i) ASSERT_EQ(narrow[i], '#');
    ZEMA_WCHAR wide[32];
    std::fill(wide, wide + 32, 0x7777);
    EXPECT_EQ(ZEMAGetStringFromTS(&ts, wide, size, nullptr), -1);
    for (int32_t i = size; i < 32; ++i) ASSERT_EQ(wide[i], 0x7777u);
  }
  char narrow[32];
  // A null timestamp or buffer for the narrow form gives -1.
  EXPECT_EQ(ZEMAGetStringAFromTS(nullptr, narrow, 32, nullptr), -1);
  EXPECT_EQ(ZEMAGetStringAFromTS(&ts, nullptr, 32, nullptr), -1);
}

}  // namespace
