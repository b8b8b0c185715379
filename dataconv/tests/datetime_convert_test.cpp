// The date/time value converters: values to each text form by the column's format, and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datetime_test_support.h"
#include "text_forms.h"
#include "zema/msgids.h"

using datetime_test::Column;
using datetime_test::Narrow;
using datetime_test::ParseCase;
using datetime_test::TS;
using datetime_test::W;

namespace {

// This format writes 26 characters, as in "31/01/2024 10:20:30:000000", which the round trip
// checks.
constexpr const char *kDefaultFormat = "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF";

// The values are compared byte by byte, so every byte of the struct must match, including any
// padding.
bool SameTS(const ZEMATS &a, const ZEMATS &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- Date, time and timestamp to wide text ----

TEST(DateTimeToWide, KindDecidesWhatIsWritten) {
  const Column column(kDefaultFormat);
  const ZEMATS ts = TS(2024, 1, 31, 10, 20, 30);
  const s_odbc_date date{2024, 1, 31};
  const s_odbc_time time{10, 20, 30};
  const struct {
    const char *name;
    ZEMAConverter convert;
    const void *value;
    const char *text;
    int32_t unit;  // bytes per unit of the out length
  } cases[] = {
      {"timestamp", ZEMACnvZEMATSToWVarcharSz, &ts, "31/01/2024 10:20:30:000000", 1},
      {"timestamp out", ZEMACnvZEMATSToWVarcharSzOut, &ts, "31/01/2024 10:20:30:000000", 4},
      {"date", ZEMACnvZEMADateToWVarcharSz, &date, "31/01/2024", 1},
      {"date out", ZEMACnvZEMADateToWVarcharSzOut, &date, "31/01/2024", 4},
      {"time", ZEMACnvZEMATimeToWVarcharSz, &time, "// 10:20:30:", 1},
      {"time out", ZEMACnvZEMATimeToWVarcharSzOut, &time, "// 10:20:30:", 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ZEMA_WCHAR text[64];
    int32_t out = -1;
    // The plain converters report the out length in characters; the Out variants report it in
    // bytes, 4 per character.
    ASSERT_EQ(c.convert(c.value, nullptr, text, sizeof text, &out, &column.field), 0);
    EXPECT_EQ(Narrow(text), c.text);
    EXPECT_EQ(out, static_cast<int32_t>(std::strlen(c.text)) * c.unit);
  }
}

TEST(DateTimeToWide, ValidatesBeforeWriting) {
  const Column column("%YYYY-%MM-%DD %HH24:%MI");
  const ZEMATS badMonth = TS(2024, 13, 1);
  const ZEMATS yearZero = TS(0, 1, 1);
  // 2023 is not a leap year, so 29 February fails the day check.
  const s_odbc_date badDay{2023, 2, 29};
  const s_odbc_time badHour{24, 0, 0};
  const struct {
    ZEMAConverter convert;
    const void *value;
    int status;
  } cases[] = {
      {ZEMACnvZEMATSToWVarcharSz, &badMonth, ZEMA_MSG_DT_BAD_MONTH},
      {ZEMACnvZEMATSToWVarcharSzOut, &yearZero, ZEMA_MSG_DT_BAD_YEAR},
      {ZEMACnvZEMADateToWVarcharSz, &badDay, ZEMA_MSG_DT_BAD_DAY},
      {ZEMACnvZEMATimeToWVarcharSz, &badHour, ZEMA_MSG_DT_BAD_HOUR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    ZEMA_WCHAR text[32];
    // The 0x7777 fill shows that a failing validation writes nothing, not even the first
    // character.
    std::fill(text, text + 32, 0x7777);
    int32_t out = 0;
    EXPECT_EQ(c.convert(c.value, nullptr, text, sizeof text, &out, &column.field), c.status);
    EXPECT_EQ(text[0], 0x7777u);
  }
}

TEST(DateTimeToWide, SmallDestinationGives1609) {
  const Column column("%YYYY-%MM-%DD");
  const ZEMATS ts = TS(2024, 1, 31);
  ZEMA_WCHAR text[16];
  int32_t out = 0;
  // "2024-01-31" is 10 characters plus a terminator, so it needs 11 * 4 bytes; 40 bytes are too
  // few.
  EXPECT_EQ(ZEMACnvZEMATSToWVarcharSz(&ts, nullptr, text, 10 * 4, &out, &column.field), ZEMA_MSG_TRUNCATED);
  EXPECT_EQ(ZEMACnvZEMATSToWVarcharSz(&ts, nullptr, text, 11 * 4, &out, &column.field), 0);
  EXPECT_EQ(out, 10);
  // A byte count that is no whole number of characters rounds down.
  EXPECT_EQ(ZEMACnvZEMATSToWVarcharSz(&ts, nullptr, text, 11 * 4 - 1, &out, &column.field), ZEMA_MSG_TRUNCATED);
}

// ---- Every text form, there and back ----

// How a text form lays out its bytes, and its pair of converters.
struct TextForm {
  const char *name;
  ZEMAConverter toText;
  ZEMAConverter toTimestamp;
  bool wide;
  // Fixed forms take their length from the caller, prefixed forms carry a 2-byte length in bytes,
  // and terminated forms end with a zero unit.
  enum Length { kFixed, kPrefixed, kTerminated } length;
};

// The order matters: the source-length test refers to these rows by index.
const TextForm kForms[] = {
    {"Char", ZEMACnvZEMATSToChar, ZEMACnvDateTimeCharToZEMATS, false, TextForm::kFixed},
    {"Varchar", ZEMACnvZEMATSToVarchar, ZEMACnvDateTimeVarcharToZEMATS, false, TextForm::kPrefixed},
    {"VarcharSz", ZEMACnvZEMATSToVarcharSz, ZEMACnvDateTimeSzToZEMATS, false, TextForm::kTerminated},
    {"WChar", ZEMACnvZEMATSToWchar, ZEMACnvDateTimeWcharToZEMATS, true, TextForm::kFixed},
    {"WVarchar", ZEMACnvZEMATSToWVarchar, ZEMACnvDateTimeWVarcharToZEMATS, true, TextForm::kPrefixed},
    {"WVarcharSz", ZEMACnvZEMATSToWVarcharSz, ZEMACnvDateTimeWSzToZEMATS, true, TextForm::kTerminated},
};

// A source value of the form: its bytes and, for the fixed forms, the length to pass.
struct SourceValue {
  std::vector<unsigned char> bytes;
  int32_t length = 0;
};

SourceValue Source(const TextForm &form, const std::string &text) {
  SourceValue value;
  const size_t unit = form.wide ? 4 : 1;
  if (form.length == TextForm::kPrefixed) {
    // The prefix counts bytes, not characters: "2024" as WVarchar gets a prefix of 16, followed by
    // 16 bytes of text.
    const int16_t prefix = static_cast<int16_t>(text.size() * unit);
    value.bytes.resize(2);
    std::memcpy(value.bytes.data(), &prefix, 2);
  }
  for (char c : text) {
    // Each character is widened to a 4-byte ZEMA_WCHAR; only ASCII texts are used.
    const ZEMA_WCHAR wc = static_cast<unsigned char>(c);
    const size_t at = value.bytes.size();
    value.bytes.resize(at + unit);
    if (form.wide) {
      std::memcpy(value.bytes.data() + at, &wc, 4);
    } else {
      value.bytes[at] = static_cast<unsigned char>(c);
    }
  }
  // Terminated forms get one zero unit, 1 byte narrow and 4 bytes wide.
  if (form.length == TextForm::kTerminated) value.bytes.resize(value.bytes.size() + unit, 0);
  // Fixed forms have no marker in their bytes, so their length in bytes goes with the value.
  if (form.length == TextForm::kFixed) value.length = static_cast<int32_t>(text.size() * unit);
  // Room for reading a terminator-free copy as a wide array.
  value.bytes.reserve(value.bytes.size() + 8);
  return value;
}

// The text that a destination of the form holds after a conversion that reported outLength.
std::string TextOf(const TextForm &form, const std::vector<unsigned char> &bytes, int32_t outLength) {
  const size_t unit = form.wide ? 4 : 1;
  size_t start = 0;
  size_t count = 0;
  switch (form.length) {
    // The out length of a fixed form is in bytes, so it is divided by the unit.
    case TextForm::kFixed: count = outLength / unit; break;
    case TextForm::kPrefixed: {
      int16_t prefix;
      std::memcpy(&prefix, bytes.data(), 2);
      start = 2;
      count = prefix / unit;
      break;
    }
    case TextForm::kTerminated:
      // Scans unit by unit for a zero. The 0xEE fill of the destination means the terminator must
      // really have been written.
      while (true) {
        ZEMA_WCHAR c = 0;
        // The character is zeroed first, so a narrow unit copies a single byte into it.
        std::memcpy(&c, bytes.data() + count * unit, unit);
        if (c == 0) break;
        ++count;
      }
      break;
  }
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    ZEMA_WCHAR c = 0;
    std::memcpy(&c, bytes.data() + start + i * unit, unit);
    text.push_back(static_cast<char>(c));
  }
  return text;
}

TEST(DateTimeTextForms, RoundTripEveryForm) {
  const Column column(kDefaultFormat);
  // The values include a leap day with full microseconds and year 1, which checks the zero padding
  // of the year.
  const ZEMATS values[] = {TS(2024, 1, 31, 10, 20, 30), TS(2000, 2, 29, 23, 59, 59, 999999), TS(1, 12, 1)};
  for (const TextForm &form : kForms) {
    for (const ZEMATS &value : values) {
      SCOPED_TRACE(std::string(form.name) + " year " + std::to_string(value.ts.year));
      std::vector<unsigned char> text(256, 0xEE);
      int32_t out = 0;
      ASSERT_EQ(form.toText(&value, nullptr, text.data(), static_cast<int32_t>(text.size()), &out, &column.field), 0);
      const std::string written = TextOf(form, text, out);
      EXPECT_EQ(written.size(), 26u) << written;

      // Fixed forms read back using the length just written. The other forms get 0 and take their
      // length from the prefix or terminator.
      int32_t sourceLength = form.length == TextForm::kFixed ? out : 0;
      ZEMATS back;
      std::memset(&back, 0x55, sizeof back);
      int32_t backOut = 0;
      ASSERT_EQ(form.toTimestamp(text.data(), &sourceLength, &back, sizeof back, &backOut, &column.field), 0);
      EXPECT_TRUE(SameTS(back, value)) << written;
      // The converter reports 24 bytes, the size of the timestamp it fills.
      EXPECT_EQ(backOut, 24);
    }
  }
}

TEST(DateTimeTextForms, TimestampIsValidatedBeforeAnyTextIsWritten) {
  const Column column(kDefaultFormat);
  const ZEMATS badMonth = TS(2024, 13, 1);
  for (const TextForm &form : kForms) {
    SCOPED_TRACE(form.name);
    std::vector<unsigned char> text(256, 0xEE);
    int32_t out = 0;
    EXPECT_EQ(form.toText(&badMonth, nullptr, text.data(), 256, &out, &column.field), ZEMA_MSG_DT_BAD_MONTH);
    // The 0xEE fill stays, so none of the forms writes before validating.
    EXPECT_EQ(text[0], 0xEE);
  }
}

TEST(DateTimeTextForms, PrefixedWideDestinationNeedsRoomForItsPrefix) {
  const Column column(kDefaultFormat);
  const ZEMATS badMonth = TS(2024, 13, 1);
  unsigned char text[2] = {0xEE, 0xEE};
  int32_t out = 0;
  // The size test comes before the validation.
  EXPECT_EQ(ZEMACnvZEMATSToWVarchar(&badMonth, nullptr, text, 1, &out, &column.field), ZEMA_MSG_TRUNCATED);
  EXPECT_EQ(text[0], 0xEE);
}

TEST(DateTimeTextForms, ParseResultsAreTheSameInEveryForm) {
  const ParseCase cases[] = {
      {"%YYYY-%MM-%DD", "2024-01-31", 0, TS(2024, 1, 31)},
      {"%YYYY-%MM-%DD", "2024-02-30", ZEMA_MSG_DT_BAD_DAY, {}},
      {"%YYYY-%MM-%DD", "    ", ZEMA_STATUS_BLANK_DATETIME, {}},
      {"%YYYY-%MM-%DD", "2024-13-01", ZEMA_MSG_DT_BAD_MONTH, {}},
      {"%YYYY-%MM-%DD", "2024/01/31", ZEMA_MSG_DT_MISMATCH, {}},
      {"%YYYY-%MM-%DD", " 2024-01-31", ZEMA_MSG_DT_MISMATCH, {}},
      {"%DD/%MM/%YY", "01/01/00", 0, TS(0, 1, 1)},
      {"%DD/%MM/%YY %YYYY", "01/01/00 0000", 0, TS(0, 1, 1)},
      {"%YYYY %DD/%MM/%YY", "0000 01/01/00", ZEMA_MSG_DT_BAD_YEAR, {}},
      {"%DD/%MM/%YYYY", "01/01/0000", ZEMA_MSG_DT_BAD_YEAR, {}},
      {"%HH24:%MI", "10:20", ZEMA_MSG_DT_BAD_YEAR, {}},
      {"%HH:%MI %PM", "13:00 PM", ZEMA_MSG_DT_HOUR_RANGE, {}},
      {"%HH:%MI %PM %DD/%MM/%YYYY", "07:30 pm 29/02/2024", 0, TS(2024, 2, 29, 19, 30)},
  };
  for (const ParseCase &c : cases) {
    const Column column(c.format);
    for (const TextForm &form : kForms) {
      SCOPED_TRACE(std::string(form.name) + ": " + c.format + " <- '" + c.text + "'");
      SourceValue source = Source(form, c.text);
      ZEMATS ts;
      std::memset(&ts, 0x55, sizeof ts);
      int32_t out = 0;
      ASSERT_EQ(form.toTimestamp(source.bytes.data(), &source.length, &ts, sizeof ts, &out, &column.field), c.status);
      // The out length is 24 whether the parse succeeds or fails.
      EXPECT_EQ(out, 24);
      if (c.status == 0) {
        EXPECT_TRUE(SameTS(ts, c.ts));
      }
    }
  }
}

TEST(DateTimeTextForms, EmptySourceGives30AndLeavesTheOutLength) {
  const Column column("%YYYY");
  for (const TextForm &form : kForms) {
    SCOPED_TRACE(form.name);
    SourceValue source = Source(form, "");
    ZEMATS ts{};
    int32_t out = -7;
    EXPECT_EQ(form.toTimestamp(source.bytes.data(), &source.length, &ts, sizeof ts, &out, &column.field),
              ZEMA_MSG_SRC_EMPTY);
    // An empty source leaves the out length untouched.
    EXPECT_EQ(out, -7);
  }
  // A fixed-form source without a length is empty too.
  const unsigned char bytes[8] = {'2', '0', '2', '4'};
  ZEMATS ts{};
  int32_t out = 0;
  EXPECT_EQ(ZEMACnvDateTimeCharToZEMATS(bytes, nullptr, &ts, sizeof ts, &out, &column.field), ZEMA_MSG_SRC_EMPTY);
  // For the Char form, a null length counts as empty.
  int32_t threeBytes = 3;
  // Three bytes are less than one 4-byte character, so the WChar source holds no text.
  EXPECT_EQ(ZEMACnvDateTimeWcharToZEMATS(bytes, &threeBytes, &ts, sizeof ts, &out, &column.field), ZEMA_MSG_SRC_EMPTY);
}

TEST(DateTimeTextForms, SmallDestinationGives1609WithTheSizeNeeded) {
  const Column column("%YYYY");
  for (const TextForm &form : kForms) {
    SCOPED_TRACE(form.name);
    SourceValue source = Source(form, "2024");
    unsigned char value[24];
    std::memset(value, 0xEE, sizeof value);
    int32_t out = 0;
    // A 16-byte destination is smaller than the 24-byte timestamp. The out length reports the size
    // needed and nothing is written.
    EXPECT_EQ(form.toTimestamp(source.bytes.data(), &source.length, value, 16, &out, &column.field),
              ZEMA_MSG_TRUNCATED);
    EXPECT_EQ(out, 24);
    EXPECT_EQ(value[0], 0xEE);
  }
}

TEST(DateTimeTextForms, SourceLengthIsStoredAsEachFormReadsIt) {
  const Column column("%YYYY-%MM-%DD");
  const struct {
    const TextForm &form;
    int32_t matched;     // stored for a text that parses
    int32_t mismatched;  // stored for a text that does not
  } cases[] = {
      {kForms[0], 0, 0},           // Char: an input only
      {kForms[1], 10, 10},         // Varchar: the prefix, once the text is decoded
      {kForms[2], 10, 10},         // VarcharSz: the bytes, once the text is decoded
      {kForms[3], 0, 0},           // WChar: an input only
      {kForms[4], 40, 40},         // WVarchar: characters * 4 after parsing
      {kForms[5], 40, 40},         // WVarcharSz: characters * 4 after parsing
  };
  for (const auto &c : cases) {
    for (const char *text : {"2024-01-31", "2024x01x31"}) {
      SCOPED_TRACE(std::string(c.form.name) + " " + text);
      SourceValue source = Source(c.form, text);
      const bool fixed = c.form.length == TextForm::kFixed;
      int32_t sourceLength = fixed ? source.length : 0;
      ZEMATS ts{};
      int32_t out = 0;
      c.form.toTimestamp(source.bytes.data(), &sourceLength, &ts, sizeof ts, &out, &column.field);
      // The two texts differ at index 4, which picks the expected column.
      const int32_t expected = text[4] == '-' ? c.matched : c.mismatched;
      EXPECT_EQ(sourceLength, fixed ? source.length : expected);
      // A variable that already holds a length is left alone.
      int32_t given = 7;
      // For the variable forms, the length is written only into a variable that holds 0.
      if (!fixed) {
        c.form.toTimestamp(source.bytes.data(), &given, &ts, sizeof ts, &out, &column.field);
        EXPECT_EQ(given, 7);
      }
    }
  }
}

// Long formats and long texts leave the stack buffers for the heap and still convert.
TEST(DateTimeTextForms, LongFormatsAndTextsConvert) {
  const std::string padding(300, '.');
  // 300 padding characters on each side make the format and its text longer than the stack
  // buffers.
  const Column column(padding + "%YYYY-%MM-%DD" + padding);
  const ZEMATS ts = TS(2024, 1, 31);
  std::vector<char> text(2048);
  int32_t out = 0;
  ASSERT_EQ(ZEMACnvZEMATSToVarcharSz(&ts, nullptr, text.data(), 2048, &out, &column.field), 0);
  EXPECT_EQ(std::string(text.data()), padding + "2024-01-31" + padding);
  ZEMATS back{};
  // A null length makes the terminated source be read up to its NUL.
  ASSERT_EQ(ZEMACnvDateTimeSzToZEMATS(text.data(), nullptr, &back, sizeof back, &out, &column.field), 0);
  EXPECT_TRUE(SameTS(back, ts));
}

// Narrow date/time text in a column's code page goes through the code-page layer both ways.
class DateTimeCodePage : public zema_test::StartedLibrary {};

TEST_F(DateTimeCodePage, EbcdicColumnRoundTrip) {
  const Column column("%DD-%MMM-%YYYY", 37, '2');
  const ZEMATS ts = TS(2024, 1, 31);
  char text[16] = {};
  int32_t out = 0;
  ASSERT_EQ(ZEMACnvZEMATSToChar(&ts, nullptr, text, sizeof text, &out, &column.field), 0);
  // The narrow text is compared exactly in the code page's bytes; out is its byte count.
  EXPECT_EQ(std::string(text, out), "\xF3\xF1\x60\xD1\x81\x95\x60\xF2\xF0\xF2\xF4");

  ZEMATS back{};
  // The fixed form reads back the same number of bytes it wrote.
  int32_t length = out;
  ASSERT_EQ(ZEMACnvDateTimeCharToZEMATS(text, &length, &back, sizeof back, &out, &column.field), 0);
  EXPECT_TRUE(SameTS(back, ts));

  // EBCDIC blanks decode to blanks.
  int32_t four = 4;
  // The blank status here shows that the bytes are decoded before the blank check.
  EXPECT_EQ(ZEMACnvDateTimeCharToZEMATS("\x40\x40\x40\x40", &four, &back, sizeof back, &out, &column.field),
            ZEMA_STATUS_BLANK_DATETIME);
}

// ---- Dates and times of 16 bytes ----

TEST(DateTimeShortValues, DateAndTimeFillSixOfSixteenBytes) {
  const struct {
    ZEMAConverter convert;
    const char *format;
    const char *text;
    int status;
    std::vector<uint16_t> fields;  // the three fields on success
    // The length written back into sourceLength: characters * 4, so "2024-01-31" gives 40 and
    // "2024-01-31 25" gives 52. The time converter leaves it at 0.
    int32_t storedLength;
  } cases[] = {
      {ZEMACnvDateTimeWSzToZEMADate, "%YYYY-%MM-%DD", "2024-01-31", 0, {2024, 1, 31}, 40},
      {ZEMACnvDateTimeWSzToZEMADate, "%YYYY-%MM-%DD", "2023-02-29", ZEMA_MSG_DT_BAD_DAY, {}, 40},
      // A date ignores the time fields, a time the date fields.
      {ZEMACnvDateTimeWSzToZEMADate, "%YYYY-%MM-%DD %HH24", "2024-01-31 25", ZEMA_MSG_DT_HOUR_RANGE, {}, 52},
      {ZEMACnvDateTimeWSzToZEMADate, "%YYYY-%MM-%DD %MI", "2024-01-31 99", 0, {2024, 1, 31}, 52},
      {ZEMACnvDateTimeWSzToZEMATime, "%HH24:%MI", "23:59", 0, {23, 59, 0}, 0},
      {ZEMACnvDateTimeWSzToZEMATime, "%HH24:%MI", "25:00", ZEMA_MSG_DT_HOUR_RANGE, {}, 0},
      {ZEMACnvDateTimeWSzToZEMATime, "%HH24:%MI", "23:60", ZEMA_MSG_DT_BAD_MINUTE, {}, 0},
      {ZEMACnvDateTimeWSzToZEMATime, "%DD %HH24:%MI", "00 23:59", 0, {23, 59, 0}, 0},
      {ZEMACnvDateTimeWSzToZEMATime, "%HH24:%MI", "  ", ZEMA_STATUS_BLANK_DATETIME, {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
    const Column column(c.format);
    const std::vector<ZEMA_WCHAR> text = W(c.text);
    unsigned char value[16];
    std::memset(value, 0xEE, sizeof value);
    int32_t sourceLength = 0;
    int32_t out = 0;
    ASSERT_EQ(c.convert(text.data(), &sourceLength, value, sizeof value, &out, &column.field), c.status);
    // The out length is 16 on success and on failure alike.
    EXPECT_EQ(out, 16);
    EXPECT_EQ(sourceLength, c.storedLength);
    if (c.status == 0) {
      uint16_t fields[3];
      // Year, month and day (or hour, minute and second) are three 16-bit fields; bytes 6 to 15
      // must be zero.
      std::memcpy(fields, value, sizeof fields);
      EXPECT_EQ(std::vector<uint16_t>(fields, fields + 3), c.fields);
      for (size_t i = 6; i < sizeof value; ++i) EXPECT_EQ(value[i], 0) << i;
    }
  }
}

TEST(DateTimeShortValues, SmallDestinationAndEmptyText) {
  const Column column("%HH24:%MI");
  for (ZEMAConverter convert : {ZEMACnvDateTimeWSzToZEMADate, ZEMACnvDateTimeWSzToZEMATime}) {
    const std::vector<ZEMA_WCHAR> text = W("10:20");
    unsigned char value[16];
    int32_t out = 0;
    // 15 bytes are one short of 16, so both converters report truncation and the size they need.
    EXPECT_EQ(convert(text.data(), nullptr, value, 15, &out, &column.field), ZEMA_MSG_TRUNCATED);
    EXPECT_EQ(out, 16);
    const std::vector<ZEMA_WCHAR> empty = W("");
    out = -7;
    // An empty text gives ZEMA_MSG_SRC_EMPTY and leaves the out length at -7.
    EXPECT_EQ(convert(empty.data(), nullptr, value, 16, &out, &column.field), ZEMA_MSG_SRC_EMPTY);
    EXPECT_EQ(out, -7);
  }
}

// ---- Bad arguments ----

TEST(DateTimeConverters, MissingArgumentsOrFormatGiveMinusOne) {
  const ZEMAConverter converters[] = {
      ZEMACnvZEMADateToWVarcharSz,    ZEMACnvZEMADateToWVarcharSzOut,  ZEMACnvZEMATimeToWVarcharSz,
      ZEMACnvZEMATimeToWVarcharSzOut, ZEMACnvZEMATSToWVarcharSz,       ZEMACnvZEMATSToWVarcharSzOut,
      ZEMACnvZEMATSToWchar,           ZEMACnvZEMATSToWVarchar,         ZEMACnvZEMATSToChar,
      ZEMACnvZEMATSToVarchar,         ZEMACnvZEMATSToVarcharSz,        ZEMACnvDateTimeCharToZEMATS,
      ZEMACnvDateTimeVarcharToZEMATS, ZEMACnvDateTimeSzToZEMATS,       ZEMACnvDateTimeWcharToZEMATS,
      ZEMACnvDateTimeWVarcharToZEMATS, ZEMACnvDateTimeWSzToZEMATS,     ZEMACnvDateTimeWSzToZEMADate,
      ZEMACnvDateTimeWSzToZEMATime,
  };
  const Column column("%YYYY");
  // One column has no convert block at all; the other has a block with a format length but no
  // items. Both count as a missing format.
  MK_FIELD_DEF_I noBlock{};
  ConvertBlock noItems{};
  noItems.iFormatLength = 5;
  MK_FIELD_DEF_I withoutItems{};
  withoutItems.pConvertBlock = &noItems;

  // A source that each converter could read: a valid timestamp whose bytes also start a text.
  ZEMATS source = TS(2024, 1, 1);
  unsigned char destination[256];
  for (size_t i = 0; i < std::size(converters); ++i) {
    SCOPED_TRACE(i);
    const ZEMAConverter convert = converters[i];
    int32_t length = 8;
    int32_t out = 0;
    // A null source, null destination, null column, missing block or missing items each give -1
    // from every converter.
    EXPECT_EQ(convert(nullptr, &length, destination, 256, &out, &column.field), -1);
    EXPECT_EQ(convert(&source, &length, nullptr, 256, &out, &column.field), -1);
    EXPECT_EQ(convert(&source, &length, destination, 256, &out, nullptr), -1);
    EXPECT_EQ(convert(&source, &length, destination, 256, &out, &noBlock), -1);
    EXPECT_EQ(convert(&source, &length, destination, 256, &out, &withoutItems), -1);
  }
}

// Every prefix below zero is refused, also those that divided by four would read as no text at all;
// its fixed-length sibling does the same with a negative byte count.
TEST(DateTimeConverters, NegativeWidePrefixIsRejected) {
  const Column column("%YYYY");
  // With integer division, -1 to -3 divided by 4 give 0, which would read as an empty text, yet
  // they are refused like -4 and below.
  for (int16_t prefix : {-1, -2, -3, -4, -5, INT16_MIN}) {
    SCOPED_TRACE(prefix);
    unsigned char source[8] = {0, 0, '2', 0, 0, 0};
    std::memcpy(source, &prefix, sizeof prefix);
    ZEMATS ts{};
    int32_t out = 0;
    int32_t length = 0;
    EXPECT_EQ(ZEMACnvDateTimeWVarcharToZEMATS(source, &length, &ts, sizeof ts, &out, &column.field), -1);
    // A rejected prefix is not stored into the length variable.
    EXPECT_EQ(length, 0);
    // The same negative value, given as a byte count to the fixed wide form, is refused too.
    int32_t bytes = prefix;
    EXPECT_EQ(ZEMACnvDateTimeWcharToZEMATS(source + 2, &bytes, &ts, sizeof ts, &out, &column.field), -1);
  }
}

// ---- Dates read by a format string of their own ----

TEST(DateTimeDirectDate, NarrowAndUtf16) {
  const struct {
    const char *format;
    const char *text;
    int status;
    int16_t year;
    uint16_t month;
    uint16_t day;
  } cases[] = {
      {"%DD.%MM.%YYYY", "05.03.2024", 0, 2024, 3, 5},
      {"%DD.%MM.%YY", "05.03.24", 0, 24, 3, 5},
      {"%YYYY-%Month-%DD", "2024-march-05", 0, 2024, 3, 5},
      {"%DD.%MM.%YYYY", "30.02.2024", ZEMA_MSG_DT_BAD_DAY, 0, 0, 0},
      {"%DD.%MM.%YYYY", "xx", ZEMA_MSG_DT_MISMATCH, 0, 0, 0},
      {"%DD.%MM.%YYYY", "   ", ZEMA_STATUS_BLANK_DATETIME, 0, 0, 0},
      {"%DD.%MM.%YYYY", "", ZEMA_MSG_SRC_EMPTY, 0, 0, 0},
      {"%Q", "05.03.2024", ZEMA_MSG_DT_FORMAT_CODE, 0, 0, 0},
      {"", "05.03.2024", -1, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
    const std::vector<ZEMA_WCHAR> format = W(c.format);
    DateTextRequest narrow{};
    narrow.pwszFormat = format.data();
    EXPECT_EQ(ZEMADateCharToDate(c.text, &narrow), c.status);

    const std::string text = c.text;
    // Each char is widened to one UTF-16 unit; the texts are ASCII.
    std::vector<uint16_t> utf16(text.begin(), text.end());
    utf16.reserve(1);  // a real pointer also for the empty text
    DateTextRequest wide{};
    wide.pwszFormat = format.data();
    EXPECT_EQ(ZEMAUTF16DateCharToDate(utf16.data(), static_cast<int32_t>(utf16.size()), &wide), c.status);

    // Both calls must leave the same fields. Failing rows expect zeros, the values the request was
    // initialised with.
    for (const DateTextRequest &request : {narrow, wide}) {
      EXPECT_EQ(request.sYear, c.year);
      EXPECT_EQ(request.usMonth, c.month);
      EXPECT_EQ(request.usDay, c.day);
    }
  }
}

TEST(DateTimeDirectDate, Utf16ConversionStatusIsReturned) {
  const std::vector<ZEMA_WCHAR> format = W("%DD.%MM.%YYYY");
  DateTextRequest request{};
  request.pwszFormat = format.data();
  const uint16_t loneSurrogate[] = {'0', '5', 0xD800, '.'};
  // A lone high surrogate makes the UTF-16 decoding fail, and its status is returned as it is.
  EXPECT_EQ(ZEMAUTF16DateCharToDate(loneSurrogate, 4, &request), ZEMA_STATUS_INVALID_UNIT);
  // The count bounds the text: what follows it is not read.
  const uint16_t text[] = {'0', '5', '.', '0', '3', '.', '2', '0', '2', '4', '9', '9'};
  // A count of 10 covers "05.03.2024", so the trailing "99" is never read.
  ASSERT_EQ(ZEMAUTF16DateCharToDate(text, 10, &request), 0);
  EXPECT_EQ(request.sYear, 2024);
}

TEST(DateTimeDirectDate, NullArgumentsGiveMinusOne) {
  const std::vector<ZEMA_WCHAR> format = W("%YYYY");
  DateTextRequest request{};
  EXPECT_EQ(ZEMADateCharToDate("2024", &request), -1);  // no format string
  request.pwszFormat = format.data();
  EXPECT_EQ(ZEMADateCharToDate(nullptr, &request), -1);
  EXPECT_EQ(ZEMADateCharToDate("2024", nullptr), -1);
  const uint16_t text[] = {'2', '0', '2', '4'};
  EXPECT_EQ(ZEMAUTF16DateCharToDate(nullptr, 4, &request), -1);
  // A negative count is refused like a null pointer.
  EXPECT_EQ(ZEMAUTF16DateCharToDate(text, -1, &request), -1);
  EXPECT_EQ(ZEMAUTF16DateCharToDate(text, 4, nullptr), -1);
}

}  // namespace
