// The text converters: for every converter the three fit outcomes (shorter, exact, longer), the empty
// source, the source-length variable, and the rules that protect the destination.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "text_forms.h"
#include "zema/cnv_text.h"

namespace {

using zema_test::Ascii;
using zema_test::Bytes;
using zema_test::Column;
using zema_test::Dest;
using zema_test::Form;
using zema_test::IsPrefixed;
using zema_test::IsWide;
using zema_test::Narrow;
using zema_test::UnitBytes;
using zema_test::Wide;

// Pairs a converter with its source and destination forms. These decide how the helpers lay out
// the source text, size the destination and build the expected bytes.
struct Converter {
  ZEMAConverter fn;
  Form source;
  Form dest;
};

// Keyed by the converter's name without its prefix. The tables look converters up with at(), so a
// misspelled name throws instead of being skipped.
const std::map<std::string, Converter> &Converters() {
  static const std::map<std::string, Converter> kAll = {
      {"CharToVarcharSz", {ZEMACnvCharToVarcharSz, Form::kChar, Form::kVarcharSz}},
      {"CharToWVarcharSz", {ZEMACnvCharToWVarcharSz, Form::kChar, Form::kWVarcharSz}},
      {"WCharToVarcharSz", {ZEMACnvWCharToVarcharSz, Form::kWChar, Form::kVarcharSz}},
      {"WCharToWVarcharSz", {ZEMACnvWCharToWVarcharSz, Form::kWChar, Form::kWVarcharSz}},
      {"VarcharToVarcharSz", {ZEMACnvVarcharToVarcharSz, Form::kVarchar, Form::kVarcharSz}},
      {"VarcharToWVarcharSz", {ZEMACnvVarcharToWVarcharSz, Form::kVarchar, Form::kWVarcharSz}},
      {"WVarcharToVarcharSz", {ZEMACnvWVarcharToVarcharSz, Form::kWVarchar, Form::kVarcharSz}},
      {"WVarcharToWVarcharSz", {ZEMACnvWVarcharToWVarcharSz, Form::kWVarchar, Form::kWVarcharSz}},
      {"VarcharSzToVarcharSz", {ZEMACnvVarcharSzToVarcharSz, Form::kVarcharSz, Form::kVarcharSz}},
      {"VarcharSzToWVarcharSz", {ZEMACnvVarcharSzToWVarcharSz, Form::kVarcharSz, Form::kWVarcharSz}},
      {"WVarcharSzToWVarcharSz", {ZEMACnvWVarcharSzToWVarcharSz, Form::kWVarcharSz, Form::kWVarcharSz}},
      {"WVarcharSzToWVarcharSzOut", {ZEMACnvWVarcharSzToWVarcharSzOut, Form::kWVarcharSz, Form::kWVarcharSz}},
      {"VarcharSzToChar", {ZEMACnvVarcharSzToChar, Form::kVarcharSz, Form::kChar}},
      {"WVarcharSzToChar", {ZEMACnvWVarcharSzToChar, Form::kWVarcharSz, Form::kChar}},
      {"VarcharSzToWChar", {ZEMACnvVarcharSzToWChar, Form::kVarcharSz, Form::kWChar}},
      {"WVarcharSzToWChar", {ZEMACnvWVarcharSzToWChar, Form::kWVarcharSz, Form::kWChar}},
      {"VarcharSzToVarchar", {ZEMACnvVarcharSzToVarchar, Form::kVarcharSz, Form::kVarchar}},
      {"WVarcharSzToVarchar", {ZEMACnvWVarcharSzToVarchar, Form::kWVarcharSz, Form::kVarchar}},
      {"VarcharSzToWVarchar", {ZEMACnvVarcharSzToWVarchar, Form::kVarcharSz, Form::kWVarchar}},
      {"WVarcharSzToWVarchar", {ZEMACnvWVarcharSzToWVarchar, Form::kWVarcharSz, Form::kWVarchar}},
      {"WVarcharSzToVarcharSz", {ZEMACnvWVarcharSzToVarcharSz, Form::kWVarcharSz, Form::kVarcharSz}},
  };
  return kAll;
}

// The source length argument: the byte size for the fixed forms, else 0 (an output).
int32_t InitialSourceLength(Form f, const std::string &text) {
  // Char "abc" passes 3 and WChar "abc" passes 3 times the wide unit's bytes. Every other form
  // passes 0, which the SourceLength test shows the converter replaces with the size it read.
  return f == Form::kChar || f == Form::kWChar ? static_cast<int32_t>(text.size()) * UnitBytes(f) : 0;
}

// Destination bytes for `room` units of data: after the prefix for the prefixed forms.
int32_t DestBytesFor(Form f, int32_t room) { return (IsPrefixed(f) ? 2 : 0) + room * UnitBytes(f); }

// What one call gave back. The lengths start at the values Convert sets, so a converter that
// leaves them alone shows -7 and the initial source length.
struct Call {
  int status;
  int32_t outLength;
  int32_t sourceLength;
};

Call Convert(const Converter &c, const std::string &text, Dest &dest, const MK_FIELD_DEF_I *info = nullptr) {
  const Bytes src = Ascii(c.source, text);
  Call call{0, -7, InitialSourceLength(c.source, text)};
  // An empty byte vector may give a null data(), which converters refuse with -1 (see the
  // Arguments test). An empty literal keeps the pointer non-null.
  const void *value = src.empty() ? static_cast<const void *>("") : src.data();  // an empty Char value
  call.status = c.fn(value, &call.sourceLength, dest.data(), dest.capacity(), &call.outLength, info);
  return call;
}

// ---- The three fit outcomes of every converter, with the source "abc" ----

struct FitCase {
  // Every converter listed shares the expectations of this row.
  std::vector<const char *> converters;
  int32_t room;      // destination units for data
  // 0, or 1609, the status these tests name truncation.
  int status;
  const char *stored;
  bool terminated;   // a terminator follows what is stored
  // The expected out length, which differs by group: 5 for a narrow prefixed destination (2-byte
  // prefix plus 3 bytes), and 14 for a wide one (2 plus 3 units of 4 bytes).
  int32_t outLength;
};

// Each group has rows for 2, 3 and 4 units of room against the three-character source: shorter,
// exact and longer. At room 3 a wide NUL-terminated destination stores ab plus the terminator and
// reports 1609. The narrow Char and VarcharSz group stores all of abc, with no terminator, and
// still reports 1609.
const FitCase kFitCases[] = {
    // Wide NUL-terminated destinations: the wide fit rule.
    {{"CharToWVarcharSz", "WCharToWVarcharSz", "VarcharToWVarcharSz", "WVarcharToWVarcharSz", "VarcharSzToWVarcharSz",
      "WVarcharSzToWVarcharSz"}, 2, 1609, "ab", false, 3},
    {{"CharToWVarcharSz", "WCharToWVarcharSz", "VarcharToWVarcharSz", "WVarcharToWVarcharSz", "VarcharSzToWVarcharSz",
      "WVarcharSzToWVarcharSz"}, 3, 1609, "ab", true, 3},
    {{"CharToWVarcharSz", "WCharToWVarcharSz", "VarcharToWVarcharSz", "WVarcharToWVarcharSz", "VarcharSzToWVarcharSz",
      "WVarcharSzToWVarcharSz"}, 4, 0, "abc", true, 3},
    {{"WVarcharSzToWVarcharSzOut"}, 2, 1609, "ab", false, 12},
    {{"WVarcharSzToWVarcharSzOut"}, 3, 1609, "ab", true, 12},
    {{"WVarcharSzToWVarcharSzOut"}, 4, 0, "abc", true, 12},
    // Narrow NUL-terminated from Char and VarcharSz: an exact fill is truncation.
    {{"CharToVarcharSz", "VarcharSzToVarcharSz"}, 2, 1609, "ab", false, 2},
    {{"CharToVarcharSz", "VarcharSzToVarcharSz"}, 3, 1609, "abc", false, 3},
    {{"CharToVarcharSz", "VarcharSzToVarcharSz"}, 4, 0, "abc", true, 3},
    // From Varchar and the encoders: an exact fill is 0 without terminator.
    {{"VarcharToVarcharSz", "WCharToVarcharSz", "WVarcharToVarcharSz", "WVarcharSzToVarcharSz"}, 2, 1609, "ab", false, 3},
    {{"VarcharToVarcharSz", "WCharToVarcharSz", "WVarcharToVarcharSz", "WVarcharSzToVarcharSz"}, 3, 0, "abc", false, 3},
    {{"VarcharToVarcharSz", "WCharToVarcharSz", "WVarcharToVarcharSz", "WVarcharSzToVarcharSz"}, 4, 0, "abc", true, 3},
    // Fixed destinations: no terminator, no filling.
    {{"VarcharSzToChar"}, 2, 1609, "ab", false, 2},
    {{"WVarcharSzToChar"}, 2, 1609, "ab", false, 3},
    {{"VarcharSzToChar", "WVarcharSzToChar"}, 3, 0, "abc", false, 3},
    {{"VarcharSzToChar", "WVarcharSzToChar"}, 4, 0, "abc", false, 3},
    {{"VarcharSzToWChar", "WVarcharSzToWChar"}, 2, 1609, "ab", false, 12},
    {{"VarcharSzToWChar", "WVarcharSzToWChar"}, 3, 0, "abc", false, 12},
    {{"VarcharSzToWChar", "WVarcharSzToWChar"}, 4, 0, "abc", false, 12},
    // Prefixed destinations: the prefix counts what is stored, the out length what the text needs.
    {{"VarcharSzToVarchar", "WVarcharSzToVarchar"}, 2, 1609, "ab", false, 5},
    {{"VarcharSzToVarchar", "WVarcharSzToVarchar"}, 3, 0, "abc", false, 5},
    {{"VarcharSzToVarchar", "WVarcharSzToVarchar"}, 4, 0, "abc", false, 5},
    {{"VarcharSzToWVarchar", "WVarcharSzToWVarchar"}, 2, 1609, "ab", false, 14},
    {{"VarcharSzToWVarchar", "WVarcharSzToWVarchar"}, 3, 0, "abc", false, 14},
    {{"VarcharSzToWVarchar", "WVarcharSzToWVarchar"}, 4, 0, "abc", false, 14},
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

// Prints the first name and the room, so gtest labels each row readably instead of dumping the
// struct's bytes.
void PrintTo(const FitCase &f, std::ostream *os) { *os << f.converters.front() << " and others, room " << f.room; }

TEST_P(FitTest, StoresWhatFitsAndNothingBeyond) {
  const FitCase &f = GetParam();
  for (const char *name : f.converters) {
    SCOPED_TRACE(name);
    const Converter &c = Converters().at(name);
    // Exactly room data units, plus the 2-byte prefix for prefixed forms.
    Dest dest(DestBytesFor(c.dest, f.room));
    const Call call = Convert(c, "abc", dest);
    EXPECT_EQ(call.status, f.status);
    EXPECT_EQ(call.outLength, f.outLength);
    // Ascii builds the bytes expected in the destination's form, with a terminator only when the
    // row says one follows.
    EXPECT_TRUE(dest.Holds(Ascii(c.dest, f.stored, f.terminated)));
  }
}

INSTANTIATE_TEST_SUITE_P(AllConverters, FitTest, ::testing::ValuesIn(kFitCases));

// Checks the table itself: every converter in the map must appear in exactly three rows, at rooms
// 2, 3 and 4 in that order. A converter added to the map without fit rows fails here, because
// operator[] gives it an empty vector.
TEST(FitCases, CoverEveryConverterAtEveryRoom) {
  std::map<std::string, std::vector<int32_t>> rooms;
  for (const FitCase &f : kFitCases) {
    for (const char *name : f.converters) rooms[name].push_back(f.room);
  }
  for (const auto &[name, converter] : Converters()) {
    EXPECT_EQ(rooms[name], (std::vector<int32_t>{2, 3, 4})) << name;
  }
}

// ---- Empty sources ----

struct EmptyCase {
  const char *converter;
  int status;
  // The exact bytes the destination must hold: {} means nothing was written, {0} a lone
  // terminator, and {0, 0} a zero prefix.
  Bytes written;
  int32_t outLength;  // -7: untouched
};

// Converters answer an empty source in different ways. Some return 30 and leave the out length at
// -7, the WChar and WVarchar encoders return 30 but set it to 0, and the rest succeed with a
// terminator, nothing, or a zero prefix and out length 2.
const EmptyCase kEmptyCases[] = {
    {"CharToVarcharSz", 30, {}, -7},
    {"VarcharToWVarcharSz", 30, {}, -7},
    {"WVarcharToWVarcharSz", 30, {}, -7},
    {"VarcharSzToWVarcharSz", 30, {}, -7},
    {"WVarcharSzToWVarcharSz", 30, {}, -7},
    {"WCharToVarcharSz", 30, {}, 0},
    {"WVarcharToVarcharSz", 30, {}, 0},
    {"VarcharSzToVarcharSz", 0, {0}, 0},
    {"WVarcharSzToVarcharSz", 0, {0}, 0},
    {"VarcharSzToChar", 0, {}, 0},
    {"WVarcharSzToChar", 0, {}, 0},
    {"VarcharSzToWChar", 30, {}, -7},
    {"WVarcharSzToWChar", 30, {}, -7},
    {"VarcharSzToVarchar", 0, {0, 0}, 2},
    {"WVarcharSzToVarchar", 0, {0, 0}, 2},
    {"VarcharSzToWVarchar", 0, {0, 0}, 2},
    {"WVarcharSzToWVarchar", 30, {}, -7},
};

TEST(EmptySource, GivesTheStatusOfItsConverter) {
  for (const EmptyCase &e : kEmptyCases) {
    SCOPED_TRACE(e.converter);
    const Converter &c = Converters().at(e.converter);
    // Room for 4 data units, so every outcome here comes from the empty source and not from the
    // fit.
    Dest dest(DestBytesFor(c.dest, 4));
    const Call call = Convert(c, "", dest);
    EXPECT_EQ(call.status, e.status);
    EXPECT_EQ(call.outLength, e.outLength);
    EXPECT_TRUE(dest.Holds(e.written));
  }
}

// A WChar length of 3 bytes is less than one wide unit, and a null length gives no length at all.
// Both answer 30, as an empty source does in the table above.
TEST(EmptySource, FixedFormsNeedALength) {
  const Bytes wide = Wide(U"abc", false);
  ZEMA_WCHAR dest[8];
  int32_t out = -7;
  int32_t threeBytes = 3;
  EXPECT_EQ(ZEMACnvWCharToWVarcharSz(wide.data(), &threeBytes, dest, sizeof dest, &out, nullptr), 30);
  EXPECT_EQ(ZEMACnvCharToWVarcharSz("abc", nullptr, dest, sizeof dest, &out, nullptr), 30);
}

// ---- The source-length variable ----

TEST(SourceLength, ZeroReceivesTheSizeReadOtherValuesAreKept) {
  // sizeRead is what the converter stores when the variable starts at 0. Varchar abc is 5 bytes
  // (2-byte prefix plus 3), WVarchar abc 14, and a wide NUL-terminated abc 12, its terminator not
  // counted.
  struct {
    const char *converter;
    int32_t room;
    int32_t sizeRead;
  } const cases[] = {
      {"VarcharToVarcharSz", 4, 5},      {"VarcharToWVarcharSz", 4, 5},   {"WVarcharToVarcharSz", 4, 14},
      {"WVarcharToWVarcharSz", 4, 14},   {"VarcharSzToWVarcharSz", 4, 3}, {"WVarcharSzToWVarcharSz", 4, 12},
      {"WVarcharSzToChar", 4, 12},       {"VarcharSzToWVarchar", 4, 3},   {"WVarcharSzToVarcharSz", 4, 12},
      {"VarcharSzToVarcharSz", 2, 2},    {"VarcharSzToChar", 2, 2},  // these count the bytes copied
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.converter);
    const Converter &c = Converters().at(k.converter);
    const Bytes src = Ascii(c.source, "abc");
    // 7 is not the size of abc in any form, so finding it afterwards proves the converter kept the
    // caller's nonzero value.
    for (int32_t initial : {0, 7}) {
      Dest dest(DestBytesFor(c.dest, k.room));
      int32_t sourceLength = initial;
      int32_t out = 0;
      c.fn(src.data(), &sourceLength, dest.data(), dest.capacity(), &out, nullptr);
      EXPECT_EQ(sourceLength, initial == 0 ? k.sizeRead : 7);
    }
  }
}

// ---- Faults the converters guard against ----

TEST(Prefix, NegativeSourcePrefixIsRefused) {
  // The source's 2-byte prefix is set to 0xFFFF, which a signed 16-bit length reads as -1. The
  // call must return -1 and leave the out length, the source length and the destination as they
  // were.
  for (const char *name : {"VarcharToVarcharSz", "VarcharToWVarcharSz", "WVarcharToVarcharSz", "WVarcharToWVarcharSz"}) {
    SCOPED_TRACE(name);
    const Converter &c = Converters().at(name);
    Bytes src = Ascii(c.source, "abc");
    src[0] = 0xFF;
    src[1] = 0xFF;  // -1
    Dest dest(16);
    int32_t sourceLength = 0;
    int32_t out = -7;
    EXPECT_EQ(c.fn(src.data(), &sourceLength, dest.data(), dest.capacity(), &out, nullptr), -1);
    EXPECT_EQ(out, -7);
    EXPECT_EQ(sourceLength, 0);
    EXPECT_TRUE(dest.Holds({}));
  }
}

// One byte cannot hold the 2-byte prefix, so nothing is written and the out length keeps -7.
TEST(Prefix, OneByteDestinationIsTruncationWithoutTouchingTheOutLength) {
  Dest dest(1);
  int32_t out = -7;
  EXPECT_EQ(ZEMACnvVarcharSzToWVarchar("abc", nullptr, dest.data(), 1, &out, nullptr), 1609);
  EXPECT_EQ(out, -7);
  EXPECT_TRUE(dest.Holds({}));
}

// The prefix of an overflowing encode or decode is what was stored, not what the text needs.
TEST(Prefix, CountsOnlyTheStoredBytesOnOverflow) {
  {
    const Bytes src = Wide(U"a\u00E9b");
    Dest dest(2 + 2);  // room for 'a' and one byte: the two bytes of U+00E9 do not fit
    int32_t out = 0;
    EXPECT_EQ(ZEMACnvWVarcharSzToVarchar(src.data(), nullptr, dest.data(), dest.capacity(), &out, nullptr), 1609);
    // 6 is the 2-byte prefix plus the 4 bytes that a, é (two bytes) and b need. The stored prefix
    // counts only the one byte of a.
    EXPECT_EQ(out, 4 + 2);
    EXPECT_TRUE(dest.Holds(zema_test::Value(Form::kVarchar, "a", {}, false)));
  }
  {
    // Room for two 4-byte units, so a and b are stored and c is not. The out length is still 3 * 4
    // + 2 = 14.
    Dest dest(2 + 8);
    int32_t out = 0;
    EXPECT_EQ(ZEMACnvVarcharSzToWVarchar("abc", nullptr, dest.data(), dest.capacity(), &out, nullptr), 1609);
    EXPECT_EQ(out, 3 * 4 + 2);
    EXPECT_TRUE(dest.Holds(zema_test::Value(Form::kWVarchar, {}, U"ab", false)));
  }
}

// A 16-bit prefix cannot count more than 32767 bytes, whatever the destination's capacity.
TEST(Prefix, NeverCountsBeyondSixteenBits) {
  const std::string text(40000, 'x');
  std::vector<unsigned char> dest(50000, 0xAA);
  int32_t out = 0;
  // 50000 bytes of room would take the whole text, yet the status is 1609 because the prefix stops
  // at 32767.
  EXPECT_EQ(ZEMACnvVarcharSzToVarchar(text.c_str(), nullptr, dest.data(), 50000, &out, nullptr), 1609);
  int16_t prefix = 0;
  std::memcpy(&prefix, dest.data(), 2);
  EXPECT_EQ(prefix, 32767);
  EXPECT_EQ(out, 40002);
  // The byte right after the 32767 stored data bytes keeps its 0xAA fill.
  EXPECT_EQ(dest[2 + 32767], 0xAA);
}

TEST(WideFit, NoRoomAtAllWritesNothing) {
  Dest dest(3);  // less than one character
  int32_t out = -7;
  // Three bytes are less than one wide unit, so nothing may be written, even though the text opens
  // with a cut-off sequence before A.
  EXPECT_EQ(ZEMACnvVarcharSzToWVarcharSz("\xC3" "A", nullptr, dest.data(), 3, &out, nullptr), 1609);
  EXPECT_TRUE(dest.Holds({}));
}

TEST(WideFit, CutOffUtf8IsTruncationWithoutTerminator) {
  Dest dest(16);
  int32_t out = 0;
  int32_t length = 2;
  // The stated length of 2 ends the source right after the lead byte 0xC3. Only a is decoded: out
  // is 1 and no terminator follows it.
  EXPECT_EQ(ZEMACnvCharToWVarcharSz("a\xC3", &length, dest.data(), 16, &out, nullptr), 1609);
  EXPECT_EQ(out, 1);
  EXPECT_TRUE(dest.Holds(Wide(U"a", false)));
}

TEST(FixedWide, CopyStopsAtZeroAndFillsItsSpan) {
  // 16 bytes, four wide units, with a zero in the third. The converter stops there and writes zero
  // for the rest of the span instead of copying d. It then adds a terminator and reports 4.
  const Bytes src = Wide(std::u32string(U"ab\0d", 4), false);
  Dest dest(32);
  int32_t length = 16;
  int32_t out = 0;
  EXPECT_EQ(ZEMACnvWCharToWVarcharSz(src.data(), &length, dest.data(), 32, &out, nullptr), 0);
  EXPECT_EQ(out, 4);
  EXPECT_TRUE(dest.Holds(Wide(std::u32string(U"ab\0\0", 4), true)));
}

// With a valid length, every converter in the map must return -1 for a null source and for a null
// destination, and leave the out length at -7.
TEST(Arguments, NullSourceOrDestinationIsRefused) {
  for (const auto &[name, c] : Converters()) {
    SCOPED_TRACE(name);
    const Bytes src = Ascii(c.source, "abc");
    Dest dest(32);
    int32_t length = 3 * UnitBytes(c.source);
    int32_t out = -7;
    EXPECT_EQ(c.fn(nullptr, &length, dest.data(), 32, &out, nullptr), -1);
    EXPECT_EQ(c.fn(src.data(), &length, nullptr, 32, &out, nullptr), -1);
    EXPECT_EQ(out, -7);
  }
}

// ---- Non-ASCII text on the UTF-8 path ----

TEST(Utf8Path, RoundTripsNonAsciiText) {
  // The text mixes 2, 3 and 4-byte UTF-8 sequences: 14 bytes but 8 characters. So the decoder's
  // count is in characters and the encoder's in bytes.
  const std::string utf8 = "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::u32string wide = U"Jos\u00E9 \u20AC \U0001F600";
  Dest inner(64);
  int32_t chars = 0;
  ASSERT_EQ(ZEMACnvVarcharSzToWVarcharSz(utf8.c_str(), nullptr, inner.data(), 64, &chars, nullptr), 0);
  EXPECT_EQ(chars, static_cast<int32_t>(wide.size()));
  EXPECT_TRUE(inner.Holds(Wide(wide)));
  Dest back(64);
  int32_t bytes = 0;
  ASSERT_EQ(ZEMACnvWVarcharSzToVarcharSz(inner.data(), nullptr, back.data(), 64, &bytes, nullptr), 0);
  EXPECT_EQ(bytes, static_cast<int32_t>(utf8.size()));
  EXPECT_TRUE(back.Holds(Narrow(utf8)));
}

// An encoder overflow leaves whole characters only; the out length is what the whole text needs.
TEST(Utf8Path, OverflowKeepsWholeCharacters) {
  // Two é need 2 bytes each, 4 in all, which is the out length. With 3 bytes only the first é is
  // stored, and no terminator follows.
  const Bytes src = Wide(U"\u00E9\u00E9");
  Dest dest(3);
  int32_t out = 0;
  EXPECT_EQ(ZEMACnvWVarcharSzToVarcharSz(src.data(), nullptr, dest.data(), 3, &out, nullptr), 1609);
  EXPECT_EQ(out, 4);
  EXPECT_TRUE(dest.Holds(Narrow("\xC3\xA9", false)));
}

// The call returns 0 every time. For the pairs marked utf8 it sets both the code page and the DBMS
// character to 0, and leaves both alone otherwise. The same page can count for one DBMS and not
// another: 1208 is cleared with 2 and C but kept with O, S and a zero character.
TEST(VerifyCodePageInfo, ClearsOnlyTheUtf8CodePageOfEachDbms) {
  struct {
    int32_t codePage;
    char dbms;
    bool utf8;
  } const cases[] = {
      {1208, '2', true}, {1208, 'C', true},  {57372, 'I', true}, {870, 'O', true},  {873, 'O', true},
      {874, 'O', false}, {869, 'O', false},  {190, 'S', true},   {63, 'T', true},   {2, 'Z', true},
      {1208, 'O', false}, {1208, 'S', false}, {65001, 'C', false}, {1208, 0, false}, {1252, 'C', false},
  };
  for (const auto &k : cases) {
    int32_t codePage = k.codePage;
    char dbms = k.dbms;
    EXPECT_EQ(VerifyCodePageInfo(&codePage, &dbms), 0);
    // Streams the pair so a failing row can be told apart in the loop's output.
    EXPECT_EQ(codePage, k.utf8 ? 0 : k.codePage) << k.codePage << " " << k.dbms;
    EXPECT_EQ(dbms, k.utf8 ? 0 : k.dbms) << k.codePage << " " << k.dbms;
  }
}

}  // namespace
