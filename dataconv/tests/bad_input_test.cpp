// Every export of the conversion library against bad arguments: null pointers, zero, negative and
// maximal lengths and capacities. Each call must give the family's error result and leave the
// destination as it was; the sanitizer build catches reads and writes out of bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datetime_test_support.h"
#include "zema/cnv_datetime.h"
#include "zema/cnv_numeric.h"
#include "zema/cnv_text.h"

namespace {

using datetime_test::Column;

// Every byte of a fresh destination holds this value, so Untouched sees any write that stores
// something else; a write that happens to store this same value goes unseen.
constexpr unsigned char kCanary = 0xA5;
// Capacity of every destination the tests hand out. The valid samples convert into far less than
// this, so the roomy baseline never fails with 1609 for want of space.
constexpr size_t kDestBytes = 4096;

// A destination that records whether anything touched it.
struct Dest {
  // Fills the whole buffer on construction, so each test starts from a destination holding only
  // canary bytes.
  Dest() { bytes.assign(kDestBytes, kCanary); }
  // The pointer handed to converters as their destination. It stays fixed for the object's life
  // because the vector is never resized after the constructor.
  void *data() { return bytes.data(); }
  // Scans all kDestBytes bytes, not just the prefix a converter would use, so a stray write
  // anywhere in the buffer fails the check.
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != kCanary) return false;
    return true;
  }
  alignas(8) std::vector<unsigned char> bytes;
};

// ---- The converters of the common signature ----

enum class Src {
  // Fixed texts carry no prefix and no terminator, counted texts an int16 prefix, terminated texts
  // a zero at the end; each comes in narrow and wide form.
  kChar, kVarchar, kVarcharSz, kWChar, kWVarchar, kWVarcharSz,  // text
  kWDigits, kNarrowDigits, kWFloat,                            // numbers as text
  kU64, kI64, kU32, kI32, kI16, kU16, kI8, kU8, kDbl, kFlt,     // binary numbers
  kPacked, kVarnum,                                            // decimal encodings
  kDate, kTime, kTS,                                           // date/time values
  kDtChar, kDtVarchar, kDtSz, kDtWChar, kDtWVarchar, kDtWSz      // date/time texts
};

// The column format given to the date/time converters. kDateText matches it field for field, so
// parsing the sample with it succeeds.
constexpr const char *kFormat = "%YYYY-%MM-%DD %HH24:%MI:%SS";
// Nineteen characters: the fixed length 19 of the narrow fixed sample and, at four bytes a
// character, the 76 of the wide one.
constexpr const char *kDateText = "2024-02-29 13:45:10";

// Copies the object representation, so multi-byte values come out in the host's byte order and
// structs include any padding they carry.
template <class T>
std::vector<unsigned char> Bytes(const T &value) {
  std::vector<unsigned char> b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// Builds narrow text in three shapes: prefix without terminator (counted), neither (fixed), or
// terminator without prefix. For "abc" with a prefix the result is the two bytes of int16 3, then
// a, b, c.
std::vector<unsigned char> Narrow(const std::string &s, bool prefix, bool terminate) {
  std::vector<unsigned char> b;
  if (prefix) {
    // The prefix counts characters as an int16; the samples are at most 19 characters, far within
    // its range.
    const auto n = static_cast<int16_t>(s.size());
    b = Bytes(n);
  }
  b.insert(b.end(), s.begin(), s.end());
  if (terminate) b.push_back(0);
  return b;
}

// The wide counterpart: each character widened to a ZEMA_WCHAR. The int16 prefix counts bytes at
// four a character, so "abc" gets 12 and the 19-character date text gets 76.
std::vector<unsigned char> Wide(const std::string &s, bool prefix, bool terminate) {
  std::vector<unsigned char> b;
  if (prefix) {
    const auto n = static_cast<int16_t>(s.size() * 4);
    b = Bytes(n);
  }
  for (char c : s) {
    const auto w = static_cast<ZEMA_WCHAR>(c);
    const auto wb = Bytes(w);
    b.insert(b.end(), wb.begin(), wb.end());
  }
  // A wide terminator is four zero bytes, one whole character.
  if (terminate) b.insert(b.end(), 4, 0);
  return b;
}

// A valid source of each kind and the length variable it goes with (0: the converter reads it).
struct Sample {
  // The source exactly as the converter reads it, prefix and terminator included.
  std::vector<unsigned char> bytes;
  // Value put in the converter's length variable. 0 leaves the length for the converter to find,
  // and a converter using ReportSourceSize may store the size it read back into that variable.
  int32_t length = 0;
  bool lengthIsInput = false;  // a fixed form: the length variable is the source's size
};

// Returns a fresh Sample on each call, so nothing one case does to its copy reaches another case.
Sample Make(Src kind) {
  switch (kind) {
    // Aggregate initialization leaves unlisted members at their defaults, so entries giving only
    // bytes have length 0 and lengthIsInput false.
    case Src::kChar: return {Narrow("abc", false, false), 3, true};
    case Src::kVarchar: return {Narrow("abc", true, false)};
    case Src::kVarcharSz: return {Narrow("abc", false, true)};
    case Src::kWChar: return {Wide("abc", false, false), 12, true};
    case Src::kWVarchar: return {Wide("abc", true, false)};
    case Src::kWVarcharSz: return {Wide("abc", false, true)};
    case Src::kWDigits: return {Wide("123", false, true)};
    case Src::kNarrowDigits: return {Narrow("123", false, true)};
    case Src::kWFloat: return {Wide("1.5E+00", false, true)};
    // The binary numbers pass their size but are not flagged as inputs, so they stay out of
    // LengthInputConverter although their length is nonzero.
    case Src::kU64: return {Bytes(uint64_t{123}), 8};
    case Src::kI64: return {Bytes(int64_t{-123}), 8};
    case Src::kU32: return {Bytes(uint32_t{123}), 4};
    case Src::kI32: return {Bytes(int32_t{-123}), 4};
    case Src::kI16: return {Bytes(int16_t{-123}), 2};
    case Src::kU16: return {Bytes(uint16_t{123}), 2};
    case Src::kI8: return {Bytes(int8_t{-12}), 1};
    case Src::kU8: return {Bytes(uint8_t{12}), 1};
    case Src::kDbl: return {Bytes(1.5), 8};
    case Src::kFlt: return {Bytes(1.5f), 4};
    // Traced through PackedToWide: two bytes give the digit nibbles 1, 2, 3 and the sign nibble C,
    // which is not kNegative, so the text is "123" with no sign. The flag puts the packed decoders
    // under the negative-length check, where PackedToWide returns -1 for any length below 0.
    case Src::kPacked: return {{0x12, 0x3C}, 2, true};
    case Src::kVarnum: return {{2, 0xC1, 13}, 3};  // 12
    // The lengths passed are 6 for the date and time structs and 24 for the timestamp; none is
    // flagged as an input.
    case Src::kDate: return {Bytes(s_odbc_date{2024, 2, 29}), 6};
    case Src::kTime: return {Bytes(s_odbc_time{13, 45, 10}), 6};
    case Src::kTS: return {Bytes(datetime_test::TS(2024, 2, 29, 13, 45, 10)), 24};
    case Src::kDtChar: return {Narrow(kDateText, false, false), 19, true};
    case Src::kDtVarchar: return {Narrow(kDateText, true, false)};
    case Src::kDtSz: return {Narrow(kDateText, false, true)};
    case Src::kDtWChar: return {Wide(kDateText, false, false), 76, true};
    case Src::kDtWVarchar: return {Wide(kDateText, true, false)};
    case Src::kDtWSz: return {Wide(kDateText, false, true)};
  }
  // Reached only for a value outside the enumerators, and gives an empty sample.
  return {};
}

// One export under test, the sample kind it accepts, and the flags that choose which fixtures it
// joins.
struct ConverterCase {
  const char *name;
  // Every export in this table has the common converter signature, so one pointer type holds them
  // all.
  ZEMAConverter fn;
  Src src;
  bool needsFormat;           // the conversion information must carry a parsed date/time format
  // WideToPacked clears destBytes bytes before it writes, so a declared capacity of INT32_MAX
  // would reach past Dest's buffer. This flag keeps such converters out of RoomyConverter.
  bool fillsCapacity = false;  // writes the whole destination it is given (a packed-decimal field)
};

// Lets gtest print a case by its export name instead of dumping the struct's bytes.
void PrintTo(const ConverterCase &c, std::ostream *os) { *os << c.name; }

// The stringized name becomes each instantiation's test name. CNV passes no format; DTC makes the
// fixture pass the column's field as conversion information.
#define CNV(name, src) ConverterCase{#name, name, Src::src, false}
#define DTC(name, src) ConverterCase{#name, name, Src::src, true}

// Each export paired with a sample kind whose bytes it should accept. The two packed-decimal
// encoders are written out in full only to set fillsCapacity, which both macros leave false.
const ConverterCase kConverters[] = {
    CNV(ZEMACnvCharToVarcharSz, kChar), CNV(ZEMACnvCharToWVarcharSz, kChar),
    CNV(ZEMACnvWCharToVarcharSz, kWChar), CNV(ZEMACnvWCharToWVarcharSz, kWChar),
    CNV(ZEMACnvVarcharToVarcharSz, kVarchar), CNV(ZEMACnvVarcharToWVarcharSz, kVarchar),
    CNV(ZEMACnvWVarcharToVarcharSz, kWVarchar), CNV(ZEMACnvWVarcharToWVarcharSz, kWVarchar),
    CNV(ZEMACnvVarcharSzToVarcharSz, kVarcharSz), CNV(ZEMACnvVarcharSzToWVarcharSz, kVarcharSz),
    CNV(ZEMACnvWVarcharSzToWVarcharSz, kWVarcharSz), CNV(ZEMACnvWVarcharSzToWVarcharSzOut, kWVarcharSz),
    CNV(ZEMACnvVarcharSzToChar, kVarcharSz), CNV(ZEMACnvWVarcharSzToChar, kWVarcharSz),
    CNV(ZEMACnvVarcharSzToWChar, kVarcharSz), CNV(ZEMACnvWVarcharSzToWChar, kWVarcharSz),
    CNV(ZEMACnvVarcharSzToVarchar, kVarcharSz), CNV(ZEMACnvWVarcharSzToVarchar, kWVarcharSz),
    CNV(ZEMACnvVarcharSzToWVarchar, kVarcharSz), CNV(ZEMACnvWVarcharSzToWVarchar, kWVarcharSz),
    CNV(ZEMACnvWVarcharSzToVarcharSz, kWVarcharSz),
    CNV(ZEMACnvULONGLONGToWVarcharSz, kU64), CNV(ZEMACnvLongLongToWVarcharSz, kI64),
    CNV(ZEMACnvUIntToWVarcharSz, kU32), CNV(ZEMACnvIntToWVarcharSz1, kI32),
    CNV(ZEMACnvSmallIntToWVarcharSz, kI16), CNV(ZEMACnvSmallUIntToWVarcharSz, kU16),
    CNV(ZEMACnvTinyIntToWVarcharSz, kI8), CNV(ZEMACnvTinyUIntToWVarcharSz, kU8),
    CNV(ZEMACnvULONGLONGToWVarcharSzOut, kU64), CNV(ZEMACnvLongLongToWVarcharSzOut, kI64),
    CNV(ZEMACnvUIntToWVarcharSzOut, kU32), CNV(ZEMACnvIntToWVarcharSz1Out, kI32),
    CNV(ZEMACnvSmallIntToWVarcharSzOut, kI16), CNV(ZEMACnvSmallUIntToWVarcharSzOut, kU16),
    CNV(ZEMACnvTinyIntToWVarcharSzOut, kI8), CNV(ZEMACnvTinyUIntToWVarcharSzOut, kU8),
    CNV(ZEMACnvWVarcharSzToULONGLONG, kWDigits), CNV(ZEMACnvWVarcharSzToLongLong, kWDigits),
    CNV(ZEMACnvWVarcharSzToUInt, kWDigits), CNV(ZEMACnvWVarcharSzToInt1, kWDigits),
    CNV(ZEMACnvWVarcharSzToSmallInt, kWDigits), CNV(ZEMACnvWVarcharSzToSmallUInt, kWDigits),
    CNV(ZEMACnvWVarcharSzToTinyInt, kWDigits), CNV(ZEMACnvWVarcharSzToTinyUInt, kWDigits),
    CNV(ZEMACnvULONGLONGToVarcharSz, kU64), CNV(ZEMACnvUIntToVarcharSz, kU32),
    CNV(ZEMACnvVarcharSzToULONGLONG, kNarrowDigits), CNV(ZEMACnvVarcharSzToUInt, kNarrowDigits),
    CNV(ZEMACnvDblToWVarcharSz, kDbl), CNV(ZEMACnvFltToWVarcharSz, kFlt),
    CNV(ZEMACnvDblToWVarcharSzOut, kDbl), CNV(ZEMACnvFltToWVarcharSzOut, kFlt),
    CNV(ZEMACnvWVarcharSzToDbl, kWFloat), CNV(ZEMACnvWVarcharSzToFlt, kWFloat),
    CNV(ZEMACnvDecPKDToWVarcharSz, kPacked), CNV(ZEMACnvDecPKDToWVarcharSzOut, kPacked),
    CNV(ZEMACnvDecPKDToVarcharSz, kPacked),
    ConverterCase{"ZEMACnvWVarcharSzToDecPKD", ZEMACnvWVarcharSzToDecPKD, Src::kWDigits, false, true},
    ConverterCase{"ZEMACnvVarcharSzToDecPKD", ZEMACnvVarcharSzToDecPKD, Src::kNarrowDigits, false, true},
    CNV(ZEMACnvOraVarnumToWVarcharSz_Unsigned, kVarnum), CNV(ZEMACnvOraVarnumToVarcharSz_Unsigned, kVarnum),
    CNV(ZEMACnvVarcharSz_UnsignedToOraVarnum, kNarrowDigits),
    CNV(ZEMACnvWVarcharSz_UnsignedToOraVarnum, kWDigits),
    DTC(ZEMACnvZEMADateToWVarcharSz, kDate), DTC(ZEMACnvZEMADateToWVarcharSzOut, kDate),
    DTC(ZEMACnvZEMATimeToWVarcharSz, kTime), DTC(ZEMACnvZEMATimeToWVarcharSzOut, kTime),
    DTC(ZEMACnvZEMATSToWVarcharSz, kTS), DTC(ZEMACnvZEMATSToWVarcharSzOut, kTS),
    DTC(ZEMACnvZEMATSToWchar, kTS), DTC(ZEMACnvZEMATSToWVarchar, kTS), DTC(ZEMACnvZEMATSToChar, kTS),
    DTC(ZEMACnvZEMATSToVarchar, kTS), DTC(ZEMACnvZEMATSToVarcharSz, kTS),
    DTC(ZEMACnvDateTimeCharToZEMATS, kDtChar), DTC(ZEMACnvDateTimeVarcharToZEMATS, kDtVarchar),
    DTC(ZEMACnvDateTimeSzToZEMATS, kDtSz), DTC(ZEMACnvDateTimeWcharToZEMATS, kDtWChar),
    DTC(ZEMACnvDateTimeWVarcharToZEMATS, kDtWVarchar), DTC(ZEMACnvDateTimeWSzToZEMATS, kDtWSz),
    DTC(ZEMACnvDateTimeWSzToZEMADate, kDtWSz), DTC(ZEMACnvDateTimeWSzToZEMATime, kDtWSz),
};

#undef CNV
#undef DTC

// Fixture for every export in kConverters. Each test gets its own column, sample and canary-filled
// destination, built in the order the members are declared.
class ConverterBadInput : public ::testing::TestWithParam<ConverterCase> {
 protected:
  // Calls the converter on a fresh copy of the sample; the destination's capacity and the length
  // variable's value are the test's.
  int Call(const void *source, bool withLength, int32_t length, bool withDest, int32_t destBytes,
           const MK_FIELD_DEF_I *info) {
    // A sentinel the converter may overwrite. The tests never read it; they only need a valid out
    // pointer, so that any failure comes from the argument under test.
    int32_t out = -7;
    // length is a by-value copy, so a converter storing the size it read changes only this call's
    // variable, never sample.length. With withDest false a null destination is passed and dest
    // stays unwritten for Untouched.
    return GetParam().fn(source, withLength ? &length : nullptr, withDest ? dest.data() : nullptr, destBytes, &out,
                         info);
  }
  // Only the DTC cases get the parsed format. The others receive null, which they must accept in
  // the baseline.
  const MK_FIELD_DEF_I *Info() const { return GetParam().needsFormat ? &column.field : nullptr; }

  // Built from kFormat. It lives as long as the fixture because Info hands out a pointer to its
  // field.
  Column column{kFormat};
  // GetParam is usable in member initializers of a TestWithParam fixture, so the sample matches
  // the case's kind.
  Sample sample = Make(GetParam().src);
  Dest dest;
};

// If this fails, the other tests for the same export prove nothing, since their expected errors
// could come from the sample or info rather than from the bad argument.
TEST_P(ConverterBadInput, ValidInputConverts) {
  // The baseline the other cases depart from: the sample is good and the destination roomy.
  const int rc = Call(sample.bytes.data(), true, sample.length, true, kDestBytes, Info());
  EXPECT_EQ(rc, 0);
}

TEST_P(ConverterBadInput, NullSourceOrDestination) {
  // The destination is checked first, with a good source. The converter must reject the call
  // before writing, and dest cannot be inspected because it was never passed.
  EXPECT_EQ(Call(sample.bytes.data(), true, sample.length, false, kDestBytes, Info()), -1);
  // Only the digit-text samples feed the VARNUM encoders, so the name check runs just for them.
  if (GetParam().src == Src::kNarrowDigits || GetParam().src == Src::kWDigits) {
    if (std::strstr(GetParam().name, "Varnum") != nullptr) {
      // The VARNUM encoders take a missing text as the number zero.
      EXPECT_EQ(Call(nullptr, true, sample.length, true, kDestBytes, Info()), 0);
      // These two bytes are pinned as the encoded zero. The test then returns early, because the
      // destination was written and Untouched would fail.
      EXPECT_EQ(dest.bytes[0], 1);
      EXPECT_EQ(dest.bytes[1], 0x80);
      return;
    }
  }
  // Every other export must refuse a null source with -1 and leave all canary bytes in place.
  EXPECT_EQ(Call(nullptr, true, sample.length, true, kDestBytes, Info()), -1);
  EXPECT_TRUE(dest.Untouched());
}

TEST_P(ConverterBadInput, NoCapacityWritesNothing) {
  // 0 leaves no room, -1 is less than one wide character, -4 is exactly one, and INT32_MIN is the
  // extreme that would become a huge size if converted to an unsigned type before being rejected.
  for (int32_t capacity : {0, -1, -4, INT32_MIN}) {
    SCOPED_TRACE(capacity);
    const int rc = Call(sample.bytes.data(), true, sample.length, true, capacity, Info());
    // Any failure status passes here. The only rule tested is that nothing reaches the
    // destination.
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(dest.Untouched());
  }
}

// The converters each check applies to: those that write only what the value needs, those whose source
// length is an input, those that read a date/time format.
class RoomyConverter : public ConverterBadInput {};
// Gets only the kinds Make flags with lengthIsInput: the fixed narrow and wide texts, packed
// decimal and the fixed date/time texts.
class LengthInputConverter : public ConverterBadInput {};
// Gets the DTC cases, those with needsFormat set.
class FormattedConverter : public ConverterBadInput {};

// The first call, against a genuine kDestBytes capacity, sets the expected status and out length.
// The second uses the fixture's buffer of the same size, declared as INT32_MAX, and must match
// both.
TEST_P(RoomyConverter, MaximalCapacityConvertsAsARoomyOne) {
  // A capacity far beyond the text must not overflow any size the converter derives from it.
  int32_t roomyOut = 0, maximalOut = 0;
  // Refilled because the first call may have stored the size it read into a length of 0, and the
  // second call must start from the same input.
  int32_t length = sample.length;
  Dest roomy;
  const int expected =
      GetParam().fn(sample.bytes.data(), &length, roomy.data(), kDestBytes, &roomyOut, Info());
  length = sample.length;
  // The buffer behind dest is still kDestBytes long, so the call passes only if the converter
  // writes no more than the value needs.
  EXPECT_EQ(GetParam().fn(sample.bytes.data(), &length, dest.data(), INT32_MAX, &maximalOut, Info()), expected);
  EXPECT_EQ(maximalOut, roomyOut);
}

TEST_P(LengthInputConverter, NegativeSourceLength) {
  // Only fixed forms take their length as given. For them every negative value, down to INT32_MIN,
  // must give -1 with nothing written.
  for (int32_t length : {-1, -4, INT32_MIN}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(Call(sample.bytes.data(), true, length, true, kDestBytes, Info()), -1);
    EXPECT_TRUE(dest.Untouched());
  }
}

TEST_P(FormattedConverter, DateTimeFormatMissing) {
  // Value-initialized, so this field carries no convert block.
  MK_FIELD_DEF_I noBlock{};
  // A block with no format items, linked into the next field, so the converter finds a block but
  // nothing to format by.
  ConvertBlock noItems{};
  MK_FIELD_DEF_I withoutItems{};
  withoutItems.pConvertBlock = &noItems;
  // Three ways the format can be missing, from no information at all to an empty block. Each must
  // give -1 and leave dest untouched.
  const MK_FIELD_DEF_I *const infos[] = {nullptr, &noBlock, &withoutItems};
  for (const MK_FIELD_DEF_I *info : infos) {
    EXPECT_EQ(Call(sample.bytes.data(), true, sample.length, true, kDestBytes, info), -1);
    EXPECT_TRUE(dest.Untouched());
  }
}

// The test name suffix is the export name. gtest accepts only letters, digits and underscores
// there, and the export identifiers qualify.
std::string CaseName(const ::testing::TestParamInfo<ConverterCase> &info) { return info.param.name; }

// Copies the cases the predicate accepts, in kConverters order, into a vector that ValuesIn can
// take.
template <typename Pred>
std::vector<ConverterCase> Where(Pred pred) {
  std::vector<ConverterCase> out;
  for (const ConverterCase &c : kConverters) {
    if (pred(c)) out.push_back(c);
  }
  return out;
}

// Each export runs the base fixture's tests. The derived fixtures below run only their own TEST_P
// cases over their subsets, because TEST_P registers a test under the one fixture it names.
INSTANTIATE_TEST_SUITE_P(Exports, ConverterBadInput, ::testing::ValuesIn(kConverters), CaseName);
// Leaves out the fillsCapacity cases, whose full-capacity clear makes an INT32_MAX capacity
// unusable.
INSTANTIATE_TEST_SUITE_P(Exports, RoomyConverter,
                         ::testing::ValuesIn(Where([](const ConverterCase &c) { return !c.fillsCapacity; })), CaseName);
// Make is called here only to read the kind's lengthIsInput flag.
INSTANTIATE_TEST_SUITE_P(Exports, LengthInputConverter,
                         ::testing::ValuesIn(Where([](const ConverterCase &c) { return Make(c.src).lengthIsInput; })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Exports, FormattedConverter,
                         ::testing::ValuesIn(Where([](const ConverterCase &c) { return c.needsFormat; })), CaseName);

// ---- The exports outside the common signature ----

// One call with bad arguments: it must give `expected` and leave both destinations as they were.
struct OtherCase {
  const char *name;
  // Receives two canary destinations. Most calls use the first; the second serves exports with
  // another out pointer, such as a kind or a second integer. A lambda may ignore either.
  std::function<int(Dest &, Dest &)> call;
  // The exact status expected. Some lambdas return rc * 10000 + status, so when the call returns 0
  // the sum is the status alone: 0 * 10000 + 1609 gives 1609.
  int expected;
};

// Lets gtest print a case by its name; a std::function member could not be printed usefully.
void PrintTo(const OtherCase &c, std::ostream *os) { *os << c.name; }

template <class T>
T *As(Dest &d) {
  return static_cast<T *>(d.data());
}

// Wide "abc" with its terminator. It is passed as 3 characters to the counted transforms and as 12
// bytes to ZEMA_WideCharToMultiByte.
const ZEMA_WCHAR kWideAbc[] = {'a', 'b', 'c', 0};
// The same text in 16-bit units, for the UTF-16 transforms.
const uint16_t kUtf16Abc[] = {'a', 'b', 'c', 0};
// "12" for the integer-parsing helpers, read from start 0 over length 2.
const ZEMA_WCHAR kWide12[] = {'1', '2', 0};
// A short format holding only the year code, used by the format engine and the date requests.
const ZEMA_WCHAR kFormatYmd[] = {'%', 'Y', 'Y', 'Y', 'Y', 0};

// Each entry makes one argument bad and keeps the others valid. -1 marks a refusal and 1609 a text
// that does not fit. The one-character steps and the stop call are expected to return 0 even for
// null pointers, and must still write nothing.
const OtherCase kOthers[] = {
    // Unicode transforms: a counted source that is missing, negative counts and capacities.
    {"Convert8To16NullSource", [](Dest &d, Dest &) { int32_t o; return Convert8To16(As<uint16_t>(d), 8, nullptr, 3, &o); }, -1},
    {"Convert8To16NegativeCount", [](Dest &d, Dest &) { int32_t o; return Convert8To16(As<uint16_t>(d), 8, "abc", -1, &o); }, -1},
    {"Convert8To16NegativeCapacity", [](Dest &d, Dest &) { int32_t o; return Convert8To16(As<uint16_t>(d), -1, "abc", 3, &o); }, -1},
    {"Convert8To32NullSource", [](Dest &d, Dest &) { int32_t o; return Convert8To32(As<ZEMA_WCHAR>(d), 8, nullptr, 3, &o); }, -1},
    {"Convert8To32NegativeCount", [](Dest &d, Dest &) { int32_t o; return Convert8To32(As<ZEMA_WCHAR>(d), 8, "abc", INT32_MIN, &o); }, -1},
    {"Convert8To32NegativeCapacity", [](Dest &d, Dest &) { int32_t o; return Convert8To32(As<ZEMA_WCHAR>(d), -4, "abc", 3, &o); }, -1},
    {"Convert16To8NullSource", [](Dest &d, Dest &) { int32_t o; return Convert16To8(As<char>(d), 8, nullptr, 3, &o); }, -1},
    {"Convert16To8NegativeCount", [](Dest &d, Dest &) { int32_t o; return Convert16To8(As<char>(d), 8, kUtf16Abc, -1, &o); }, -1},
    {"Convert16To8NegativeCapacity", [](Dest &d, Dest &) { int32_t o; return Convert16To8(As<char>(d), -1, kUtf16Abc, 3, &o); }, -1},
    {"Convert32To8NullSource", [](Dest &d, Dest &) { int32_t o; return Convert32To8(As<char>(d), 8, nullptr, 3, &o); }, -1},
    {"Convert32To8NegativeCount", [](Dest &d, Dest &) { int32_t o; return Convert32To8(As<char>(d), 8, kWideAbc, -1, &o); }, -1},
    {"Convert32To8NegativeCapacity", [](Dest &d, Dest &) { int32_t o; return Convert32To8(As<char>(d), INT32_MIN, kWideAbc, 3, &o); }, -1},
    {"Convert16To32NullSource", [](Dest &d, Dest &) { int32_t o; return Convert16To32(nullptr, 3, As<ZEMA_WCHAR>(d), 8, &o); }, -1},
    {"Convert16To32NegativeCount", [](Dest &d, Dest &) { int32_t o; return Convert16To32(kUtf16Abc, -1, As<ZEMA_WCHAR>(d), 8, &o); }, -1},
    {"Convert16To32NegativeCapacity", [](Dest &d, Dest &) { int32_t o; return Convert16To32(kUtf16Abc, 3, As<ZEMA_WCHAR>(d), -1, &o); }, -1},
    {"Convert32To16NullSource", [](Dest &d, Dest &) { int32_t o; return Convert32To16(nullptr, 3, As<uint16_t>(d), 8, &o); }, -1},
    {"Convert32To16NegativeCount", [](Dest &d, Dest &) { int32_t o; return Convert32To16(kWideAbc, -1, As<uint16_t>(d), 8, &o); }, -1},
    {"Convert32To16NegativeCapacity", [](Dest &d, Dest &) { int32_t o; return Convert32To16(kWideAbc, 3, As<uint16_t>(d), -1, &o); }, -1},
    // A zero capacity stores nothing; the text does not fit.
    {"Convert8To16NoRoom", [](Dest &d, Dest &) { int32_t o; return Convert8To16(As<uint16_t>(d), 0, "abc", 3, &o); }, 1609},
    {"Convert16To32NoRoom", [](Dest &d, Dest &) { int32_t o; return Convert16To32(kUtf16Abc, 3, As<ZEMA_WCHAR>(d), 0, &o); }, 1609},
    {"Convert32To8NoRoom", [](Dest &d, Dest &) { int32_t o; return Convert32To8(As<char>(d), 0, kWideAbc, 3, &o); }, 1609},
    // One-character steps.
    {"ConvertFrom8NullCodePoint", [](Dest &, Dest &) { const char *c = "a"; int st; int32_t n; return ConvertFrom8(nullptr, &c, 1, &st, &n); }, 0},
    {"ConvertFrom8NullCursor", [](Dest &d, Dest &) { int st; int32_t n; return ConvertFrom8(As<ZEMA_WCHAR>(d), nullptr, 1, &st, &n); }, 0},
    {"ConvertFrom8NullText", [](Dest &d, Dest &) { const char *c = nullptr; int st; int32_t n; return ConvertFrom8(As<ZEMA_WCHAR>(d), &c, 1, &st, &n); }, 0},
    {"ConvertFrom8NullStatus", [](Dest &d, Dest &) { const char *c = "a"; int32_t n; return ConvertFrom8(As<ZEMA_WCHAR>(d), &c, 1, nullptr, &n); }, 0},
    {"ConvertFrom8NullConsumed", [](Dest &d, Dest &) { const char *c = "a"; int st; return ConvertFrom8(As<ZEMA_WCHAR>(d), &c, 1, &st, nullptr); }, 0},
    {"ConvertFrom8CutOff", [](Dest &d, Dest &) { const char *c = "\xE2\x82"; int st; int32_t n; return ConvertFrom8(As<ZEMA_WCHAR>(d), &c, 2, &st, &n) * 10000 + st; }, 1609},
    {"ConvertTo8NullStatus", [](Dest &d, Dest &) { char *c = As<char>(d); int32_t n = 0; return ConvertTo8(&c, 4, 'a', nullptr, &n); }, 0},
    {"ConvertTo8NullCount", [](Dest &d, Dest &) { char *c = As<char>(d); int st; return ConvertTo8(&c, 4, 'a', &st, nullptr); }, 0},
    {"ConvertTo8NoRoom", [](Dest &d, Dest &) { char *c = As<char>(d); int st; int32_t n = 0; return ConvertTo8(&c, 0, 'a', &st, &n) * 10000 + st; }, 1609},
    {"ConvertTo8NegativeRoom", [](Dest &d, Dest &) { char *c = As<char>(d); int st; int32_t n = 0; return ConvertTo8(&c, -1, 0x20AC, &st, &n) * 10000 + st; }, 1609},
    // Code pages.
    {"VerifyCodePageInfoNullCodePage", [](Dest &, Dest &) { char t = 'O'; return VerifyCodePageInfo(nullptr, &t); }, -1},
    {"VerifyCodePageInfoNullLetter", [](Dest &, Dest &) { int32_t cp = 871; return VerifyCodePageInfo(&cp, nullptr); }, -1},
    {"MultiByteToWideCharNullInfo", [](Dest &d, Dest &) { int32_t o; return ZEMA_MultiByteToWideChar(nullptr, "abc", 3, As<ZEMA_WCHAR>(d), 64, &o); }, -1},
    {"WideCharToMultiByteNullInfo", [](Dest &d, Dest &) { int32_t o; return ZEMA_WideCharToMultiByte(nullptr, kWideAbc, 12, As<char>(d), 64, &o); }, -1},
    {"IntToUniNullDest", [](Dest &, Dest &) { int32_t o; return ZEMACnvIntToUni(nullptr, 64, "%d", 5, &o); }, -1},
    {"IntToUniNullFormat", [](Dest &d, Dest &) { int32_t o; return ZEMACnvIntToUni(As<ZEMA_WCHAR>(d), 64, nullptr, 5, &o); }, -1},
    {"IntToUniStarWidth", [](Dest &d, Dest &) { int32_t o; return ZEMACnvIntToUni(As<ZEMA_WCHAR>(d), 64, "%*d", 5, &o); }, -1},
    {"IntToUniStringFormat", [](Dest &d, Dest &) { int32_t o; return ZEMACnvIntToUni(As<ZEMA_WCHAR>(d), 64, "%s", 5, &o); }, -1},
    {"IntToUniTwoConversions", [](Dest &d, Dest &) { int32_t o; return ZEMACnvIntToUni(As<ZEMA_WCHAR>(d), 64, "%d%n", 5, &o); }, -1},
    {"CharToIntNullText", [](Dest &d, Dest &) { return ZEMACnvCharToInt(nullptr, 3, As<int32_t>(d)); }, -1},
    {"CharToIntNullValue", [](Dest &, Dest &) { return ZEMACnvCharToInt("123", 3, nullptr); }, -1},
    {"CharToIntTooLarge", [](Dest &d, Dest &) { return ZEMACnvCharToInt("99999999999999999999", 20, As<int32_t>(d)); }, -1},
    {"InitializeCharBufferNullBuffer", [](Dest &, Dest &) { return InitializeCharBufferWithSpaces(nullptr, 4, nullptr); }, -1},
    {"InitializeCharBufferNegativeSize", [](Dest &d, Dest &) { return InitializeCharBufferWithSpaces(As<char>(d), -1, nullptr); }, -1},
    // Trims.
    {"TrimSpacesWNullText", [](Dest &, Dest &) { int32_t n = 3; return TrimSpacesW(nullptr, &n, 1, 1); }, -1},
    {"TrimSpacesWNullLength", [](Dest &d, Dest &) { return TrimSpacesW(As<ZEMA_WCHAR>(d), nullptr, 1, 1); }, -1},
    {"TrimSpacesWNegativeLength", [](Dest &d, Dest &) { int32_t n = -1; return TrimSpacesW(As<ZEMA_WCHAR>(d), &n, 1, 1); }, -1},
    {"TrimSpacesANullText", [](Dest &, Dest &) { int32_t n = 3; return TrimSpacesA(nullptr, &n, 1, 1); }, -1},
    {"TrimSpacesANullLength", [](Dest &d, Dest &) { return TrimSpacesA(As<char>(d), nullptr, 1, 1); }, -1},
    {"TrimSpacesANegativeLength", [](Dest &d, Dest &) { int32_t n = INT32_MIN; return TrimSpacesA(As<char>(d), &n, 1, 1); }, -1},
    {"TrimSpacesNullText", [](Dest &, Dest &) { int32_t n = 3; return TrimSpaces(nullptr, &n, 1, 1, 0, 0); }, -1},
    {"TrimSpacesNullLength", [](Dest &d, Dest &) { return TrimSpaces(As<char>(d), nullptr, 1, 1, 0, 0); }, -1},
    {"TrimAllSpacesTabsWNullText", [](Dest &, Dest &) { int32_t n = 3; return TrimAllSpacesTabsW(nullptr, &n); }, -1},
    {"TrimAllSpacesTabsWNullLength", [](Dest &d, Dest &) { return TrimAllSpacesTabsW(As<ZEMA_WCHAR>(d), nullptr); }, -1},
    {"TrimAllSpacesTabsWNegativeLength", [](Dest &d, Dest &) { int32_t n = -1; return TrimAllSpacesTabsW(As<ZEMA_WCHAR>(d), &n); }, -1},
    // Integer helpers.
    {"IntToWVarcharSzNullDest", [](Dest &, Dest &) { int32_t o; return ZEMACnvIntToWVarcharSz(5, nullptr, &o); }, -1},
    {"IntToWVarcharSzNullOut", [](Dest &d, Dest &) { return ZEMACnvIntToWVarcharSz(5, As<ZEMA_WCHAR>(d), nullptr); }, -1},
    {"IntToVarcharSzNullDest", [](Dest &, Dest &) { int32_t n = 12; return ZEMACnvIntToVarcharSz(5, nullptr, &n, 0, 0); }, -1},
    {"IntToVarcharSzNullLength", [](Dest &d, Dest &) { return ZEMACnvIntToVarcharSz(5, As<char>(d), nullptr, 0, 0); }, -1},
    {"IntToVarcharSzNoRoom", [](Dest &d, Dest &) { int32_t n = 0; return ZEMACnvIntToVarcharSz(5, As<char>(d), &n, 0, 0); }, 1609},
    {"IntToVarcharSzNegativeRoom", [](Dest &d, Dest &) { int32_t n = -1; return ZEMACnvIntToVarcharSz(5, As<char>(d), &n, 0, 0); }, 1609},
    {"WVarcharSzToIntNullText", [](Dest &d, Dest &) { return ZEMACnvWVarcharSzToInt(nullptr, As<int32_t>(d), 0, 2); }, -1},
    {"WVarcharSzToIntNullValue", [](Dest &, Dest &) { return ZEMACnvWVarcharSzToInt(kWide12, nullptr, 0, 2); }, -1},
    {"WVarcharSzToIntNegativeStart", [](Dest &d, Dest &) { return ZEMACnvWVarcharSzToInt(kWide12, As<int32_t>(d), -1, 2); }, -1},
    {"WVarcharSzToInt2NullText", [](Dest &d, Dest &e) { return ZEMACnvWVarcharSzToInt2(nullptr, As<int32_t>(e), As<int32_t>(d), 0, 2); }, -1},
    {"WVarcharSzToInt2NullValue", [](Dest &, Dest &e) { return ZEMACnvWVarcharSzToInt2(kWide12, As<int32_t>(e), nullptr, 0, 2); }, -1},
    {"WVarcharSzToInt2NegativeStart", [](Dest &d, Dest &e) { return ZEMACnvWVarcharSzToInt2(kWide12, As<int32_t>(e), As<int32_t>(d), INT32_MIN, 2); }, -1},
    {"VarcharSzToIntNullText", [](Dest &d, Dest &) { return ZEMACnvVarcharSzToInt(nullptr, As<int32_t>(d), 0, 2, 0, 0); }, -1},
    {"VarcharSzToIntNullValue", [](Dest &, Dest &) { return ZEMACnvVarcharSzToInt("12", nullptr, 0, 2, 0, 0); }, -1},
    {"VarcharSzToIntNegativeStart", [](Dest &d, Dest &) { return ZEMACnvVarcharSzToInt("12", As<int32_t>(d), -1, 2, 0, 0); }, -1},
    {"VarcharSzToIntNegativeLength", [](Dest &d, Dest &) { return ZEMACnvVarcharSzToInt("12", As<int32_t>(d), 0, -1, 0, 0); }, 1612},
    {"VarcharSzToIntMaximalLength", [](Dest &d, Dest &) { return ZEMACnvVarcharSzToInt("12", As<int32_t>(d), 0, INT32_MAX, 0, 0); }, 1612},
    {"FloatToStringNullDest", [](Dest &, Dest &) { return FloatToString(nullptr, 32, 16, 1.5); }, -1},
    {"FloatToStringNoRoom", [](Dest &d, Dest &) { return FloatToString(As<ZEMA_WCHAR>(d), 0, 16, 1.5); }, 1609},
    {"FloatToStringNegativeSize", [](Dest &d, Dest &) { return FloatToString(As<ZEMA_WCHAR>(d), -1, 16, 1.5); }, 1609},
    {"FloatToStringNegativeDigits", [](Dest &d, Dest &) { return FloatToString(As<ZEMA_WCHAR>(d), 32, -1, 1.5); }, 1609},
    {"FloatToStringMaximalDigits", [](Dest &d, Dest &) { return FloatToString(As<ZEMA_WCHAR>(d), 32, INT32_MAX, 1.5); }, -1},
    {"BCDToOraVarNumNullVarnum", [](Dest &, Dest &) { const uint8_t p[] = {12}; return ConvertBCDToOraVarNum(nullptr, p, 1, 0, '+'); }, -1},
    {"BCDToOraVarNumNullPairs", [](Dest &d, Dest &) { return ConvertBCDToOraVarNum(As<uint8_t>(d), nullptr, 1, 0, '+'); }, -1},
    {"BCDToOraVarNumBadSign", [](Dest &d, Dest &) { const uint8_t p[] = {12}; return ConvertBCDToOraVarNum(As<uint8_t>(d), p, 1, 0, 'x'); }, 1612},
    {"BCDToOraVarNumBadPair", [](Dest &d, Dest &) { const uint8_t p[] = {100}; return ConvertBCDToOraVarNum(As<uint8_t>(d), p, 1, 0, '+'); }, 1612},
    // The date/time format engine.
    {"GetFormatCodesNullFormat", [](Dest &d, Dest &e) { return ZEMAGetFormatCodes(nullptr, As<FormatItem>(d), As<int32_t>(e)); }, -1},
    {"GetFormatCodesNullItems", [](Dest &, Dest &e) { return ZEMAGetFormatCodes(kFormatYmd, nullptr, As<int32_t>(e)); }, -1},
    {"GetFormatCodesNullKind", [](Dest &d, Dest &) { return ZEMAGetFormatCodes(kFormatYmd, As<FormatItem>(d), nullptr); }, -1},
    {"TSToWVarcharSzNullDest", [](Dest &, Dest &) { const Column c(kFormat); const ZEMATS ts = datetime_test::TS(2024, 1, 1); return ZEMATSToWVarcharSz(nullptr, 64, c.items.data(), &ts, 3, nullptr); }, -1},
    {"TSToWVarcharSzNullItems", [](Dest &d, Dest &) { const ZEMATS ts = datetime_test::TS(2024, 1, 1); return ZEMATSToWVarcharSz(As<ZEMA_WCHAR>(d), 64, nullptr, &ts, 3, nullptr); }, -1},
    {"TSToWVarcharSzNullTimestamp", [](Dest &d, Dest &) { const Column c(kFormat); return ZEMATSToWVarcharSz(As<ZEMA_WCHAR>(d), 64, c.items.data(), nullptr, 3, nullptr); }, -1},
    {"TSToWVarcharSzBadKind", [](Dest &d, Dest &) { const Column c(kFormat); const ZEMATS ts = datetime_test::TS(2024, 1, 1); return ZEMATSToWVarcharSz(As<ZEMA_WCHAR>(d), 64, c.items.data(), &ts, 99, nullptr); }, -1},
    {"TSToWVarcharSzNoRoom", [](Dest &d, Dest &) { const Column c(kFormat); const ZEMATS ts = datetime_test::TS(2024, 1, 1); return ZEMATSToWVarcharSz(As<ZEMA_WCHAR>(d), 0, c.items.data(), &ts, 3, nullptr); }, 1609},
    {"TSToWVarcharSzNegativeRoom", [](Dest &d, Dest &) { const Column c(kFormat); const ZEMATS ts = datetime_test::TS(2024, 1, 1); return ZEMATSToWVarcharSz(As<ZEMA_WCHAR>(d), INT32_MIN, c.items.data(), &ts, 3, nullptr); }, 1609},
    {"WVarcharSzToTSNullSource", [](Dest &d, Dest &) { const Column c(kFormat); return ZEMAWVarcharSzToTS(nullptr, 19, c.items.data(), c.block.iFormatLength, As<ZEMATS>(d), 3); }, -1},
    {"WVarcharSzToTSNullItems", [](Dest &d, Dest &) { return ZEMAWVarcharSzToTS(kWideAbc, 3, nullptr, 5, As<ZEMATS>(d), 3); }, -1},
    {"WVarcharSzToTSNullTimestamp", [](Dest &, Dest &) { const Column c(kFormat); return ZEMAWVarcharSzToTS(kWideAbc, 3, c.items.data(), c.block.iFormatLength, nullptr, 3); }, -1},
    {"WVarcharSzToTSNoFormatLength", [](Dest &d, Dest &) { const Column c(kFormat); return ZEMAWVarcharSzToTS(kWideAbc, 3, c.items.data(), 0, As<ZEMATS>(d), 3); }, -1},
    {"WVarcharSzToTSNegativeSourceLength", [](Dest &d, Dest &) { const Column c(kFormat); return ZEMAWVarcharSzToTS(kWideAbc, -1, c.items.data(), c.block.iFormatLength, As<ZEMATS>(d), 3); }, -1},
    {"ValidateDateTimeNull", [](Dest &, Dest &) { return ZEMAValidateDateTime(nullptr, 3); }, -1},
    {"ValidateDateTimeBadKind", [](Dest &, Dest &) { const ZEMATS ts = datetime_test::TS(2024, 1, 1); return ZEMAValidateDateTime(&ts, 0); }, -1},
    {"NextCodePosNullItem", [](Dest &d, Dest &) { const ZEMA_WCHAR *s = kWideAbc; return ZEMAGetNextCodePosInSourceW(nullptr, &s, As<ZEMA_WCHAR>(d)); }, -1},
    {"NextCodePosNullSource", [](Dest &d, Dest &) { const Column c(kFormat); const FormatItem *i = c.items.data(); return ZEMAGetNextCodePosInSourceW(&i, nullptr, As<ZEMA_WCHAR>(d)); }, -1},
    {"NextCodePosNullPattern", [](Dest &, Dest &) { const Column c(kFormat); const FormatItem *i = c.items.data(); const ZEMA_WCHAR *s = kWideAbc; return ZEMAGetNextCodePosInSourceW(&i, &s, nullptr); }, -1},
    {"GetStringFromTSNullTimestamp", [](Dest &d, Dest &) { int32_t o; return ZEMAGetStringFromTS(nullptr, As<ZEMA_WCHAR>(d), 64, &o); }, -1},
    {"GetStringFromTSNullBuffer", [](Dest &, Dest &) { const ZEMATS ts = datetime_test::TS(2024, 1, 1); int32_t o; return ZEMAGetStringFromTS(&ts, nullptr, 64, &o); }, -1},
    {"GetStringFromTSNoRoom", [](Dest &d, Dest &) { const ZEMATS ts = datetime_test::TS(2024, 1, 1); int32_t o; return ZEMAGetStringFromTS(&ts, As<ZEMA_WCHAR>(d), 0, &o); }, -1},
    {"GetStringFromTSNegativeRoom", [](Dest &d, Dest &) { const ZEMATS ts = datetime_test::TS(2024, 1, 1); int32_t o; return ZEMAGetStringFromTS(&ts, As<ZEMA_WCHAR>(d), -1, &o); }, -1},
    {"GetStringAFromTSNullTimestamp", [](Dest &d, Dest &) { int32_t o; return ZEMAGetStringAFromTS(nullptr, As<char>(d), 64, &o); }, -1},
    {"GetStringAFromTSNullBuffer", [](Dest &, Dest &) { const ZEMATS ts = datetime_test::TS(2024, 1, 1); int32_t o; return ZEMAGetStringAFromTS(&ts, nullptr, 64, &o); }, -1},
    {"GetStringAFromTSNoRoom", [](Dest &d, Dest &) { const ZEMATS ts = datetime_test::TS(2024, 1, 1); int32_t o; return ZEMAGetStringAFromTS(&ts, As<char>(d), 0, &o); }, -1},
    {"DateCharToDateNullRequest", [](Dest &, Dest &) { return ZEMADateCharToDate("2024", nullptr); }, -1},
    {"DateCharToDateNullFormat", [](Dest &d, Dest &) { auto *r = As<DateTextRequest>(d); DateTextRequest q{}; return ZEMADateCharToDate("2024", r == nullptr ? &q : &q); }, -1},
    {"DateCharToDateNullText", [](Dest &, Dest &) { DateTextRequest q{}; q.pwszFormat = kFormatYmd; return ZEMADateCharToDate(nullptr, &q); }, -1},
    {"UTF16DateCharToDateNullText", [](Dest &, Dest &) { DateTextRequest q{}; q.pwszFormat = kFormatYmd; return ZEMAUTF16DateCharToDate(nullptr, 4, &q); }, -1},
    {"UTF16DateCharToDateNullRequest", [](Dest &, Dest &) { const uint16_t t[] = {'2', '0', '2', '4'}; return ZEMAUTF16DateCharToDate(t, 4, nullptr); }, -1},
    {"UTF16DateCharToDateNegativeUnits", [](Dest &, Dest &) { const uint16_t t[] = {'2'}; DateTextRequest q{}; q.pwszFormat = kFormatYmd; return ZEMAUTF16DateCharToDate(t, -1, &q); }, -1},
    {"UTF16DateCharToDateMaximalUnits", [](Dest &, Dest &) { const uint16_t t[] = {'2'}; DateTextRequest q{}; q.pwszFormat = kFormatYmd; return ZEMAUTF16DateCharToDate(t, INT32_MAX, &q); }, -1},
    // Start and stop: a stop without a start changes nothing.
    {"TermDataConversionWithoutInit", [](Dest &, Dest &) { return ZEMATermDataConversion(); }, 0},
};

// Fixture for the table of exports outside the common signature; a case carries its own call, so
// the fixture needs no state.
class OtherBadInput : public ::testing::TestWithParam<OtherCase> {};

TEST_P(OtherBadInput, GivesTheErrorResultAndWritesNothing) {
  // Fresh destinations for each case, so one entry's writes cannot affect another. Both are
  // checked because either may be the one an export receives.
  Dest first, second;
  EXPECT_EQ(GetParam().call(first, second), GetParam().expected);
  EXPECT_TRUE(first.Untouched());
  EXPECT_TRUE(second.Untouched());
}

// Names each instantiation after its entry, so a failure points at the export and the argument
// made bad.
std::string OtherName(const ::testing::TestParamInfo<OtherCase> &info) { return info.param.name; }

// Runs every kOthers entry once under the same Exports prefix as the converter suites.
INSTANTIATE_TEST_SUITE_P(Exports, OtherBadInput, ::testing::ValuesIn(kOthers), OtherName);

}  // namespace
