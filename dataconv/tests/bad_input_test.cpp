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

constexpr unsigned char kCanary = 0xA5;
constexpr size_t kDestBytes = 4096;

// A destination that records whether anything touched it.
struct Dest {
  Dest() { bytes.assign(kDestBytes, kCanary); }
  void *data() { return bytes.data(); }
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != kCanary) return false;
    return true;
  }
  alignas(8) std::vector<unsigned char> bytes;
};

// ---- The converters of the common signature ----

enum class Src {
  kChar, kVarchar, kVarcharSz, kWChar, kWVarchar, kWVarcharSz,  // text
  kWDigits, kNarrowDigits, kWFloat,                            // numbers as text
  kU64, kI64, kU32, kI32, kI16, kU16, kI8, kU8, kDbl, kFlt,     // binary numbers
  kPacked, kVarnum,                                            // decimal encodings
  kDate, kTime, kTS,                                           // date/time values
  kDtChar, kDtVarchar, kDtSz, kDtWChar, kDtWVarchar, kDtWSz      // date/time texts
};

constexpr const char *kFormat = "%YYYY-%MM-%DD %HH24:%MI:%SS";
constexpr const char *kDateText = "2024-02-29 13:45:10";

template <class T>
std::vector<unsigned char> Bytes(const T &value) {
  std::vector<unsigned char> b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

std::vector<unsigned char> Narrow(const std::string &s, bool prefix, bool terminate) {
  std::vector<unsigned char> b;
  if (prefix) {
    const auto n = static_cast<int16_t>(s.size());
    b = Bytes(n);
  }
  b.insert(b.end(), s.begin(), s.end());
  if (terminate) b.push_back(0);
  return b;
}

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
  if (terminate) b.insert(b.end(), 4, 0);
  return b;
}

// A valid source of each kind and the length variable it goes with (0: the converter reads it).
struct Sample {
  std::vector<unsigned char> bytes;
  int32_t length = 0;
  bool lengthIsInput = false;  // a fixed form: the length variable is the source's size
};

Sample Make(Src kind) {
  switch (kind) {
    case Src::kChar: return {Narrow("abc", false, false), 3, true};
    case Src::kVarchar: return {Narrow("abc", true, false)};
    case Src::kVarcharSz: return {Narrow("abc", false, true)};
    case Src::kWChar: return {Wide("abc", false, false), 12, true};
    case Src::kWVarchar: return {Wide("abc", true, false)};
    case Src::kWVarcharSz: return {Wide("abc", false, true)};
    case Src::kWDigits: return {Wide("123", false, true)};
    case Src::kNarrowDigits: return {Narrow("123", false, true)};
    case Src::kWFloat: return {Wide("1.5E+00", false, true)};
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
    case Src::kPacked: return {{0x12, 0x3C}, 2, true};
    case Src::kVarnum: return {{2, 0xC1, 13}, 3};  // 12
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
  return {};
}

struct ConverterCase {
  const char *name;
  ZEMAConverter fn;
  Src src;
  bool needsFormat;           // the conversion information must carry a parsed date/time format
  bool fillsCapacity = false;  // writes the whole destination it is given (a packed-decimal field)
};

void PrintTo(const ConverterCase &c, std::ostream *os) { *os << c.name; }

#define CNV(name, src) ConverterCase{#name, name, Src::src, false}
#define DTC(name, src) ConverterCase{#name, name, Src::src, true}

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

class ConverterBadInput : public ::testing::TestWithParam<ConverterCase> {
 protected:
  // Calls the converter on a fresh copy of the sample; the destination's capacity and the length
  // variable's value are the test's.
  int Call(const void *source, bool withLength, int32_t length, bool withDest, int32_t destBytes,
           const MK_FIELD_DEF_I *info) {
    int32_t out = -7;
    return GetParam().fn(source, withLength ? &length : nullptr, withDest ? dest.data() : nullptr, destBytes, &out,
                         info);
  }
  const MK_FIELD_DEF_I *Info() const { return GetParam().needsFormat ? &column.field : nullptr; }

  Column column{kFormat};
  Sample sample = Make(GetParam().src);
  Dest dest;
};

TEST_P(ConverterBadInput, ValidInputConverts) {
  // The baseline the other cases depart from: the sample is good and the destination roomy.
  const int rc = Call(sample.bytes.data(), true, sample.length, true, kDestBytes, Info());
  EXPECT_EQ(rc, 0);
}

TEST_P(ConverterBadInput, NullSourceOrDestination) {
  EXPECT_EQ(Call(sample.bytes.data(), true, sample.length, false, kDestBytes, Info()), -1);
  if (GetParam().src == Src::kNarrowDigits || GetParam().src == Src::kWDigits) {
    if (std::strstr(GetParam().name, "Varnum") != nullptr) {
      // The VARNUM encoders take a missing text as the number zero.
      EXPECT_EQ(Call(nullptr, true, sample.length, true, kDestBytes, Info()), 0);
      EXPECT_EQ(dest.bytes[0], 1);
      EXPECT_EQ(dest.bytes[1], 0x80);
      return;
    }
  }
  EXPECT_EQ(Call(nullptr, true, sample.length, true, kDestBytes, Info()), -1);
  EXPECT_TRUE(dest.Untouched());
}

TEST_P(ConverterBadInput, NoCapacityWritesNothing) {
  for (int32_t capacity : {0, -1, -4, INT32_MIN}) {
    SCOPED_TRACE(capacity);
    const int rc = Call(sample.bytes.data(), true, sample.length, true, capacity, Info());
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(dest.Untouched());
  }
}

TEST_P(ConverterBadInput, MaximalCapacityConvertsAsARoomyOne) {
  // A capacity far beyond the text must not overflow any size the converter derives from it.
  if (GetParam().fillsCapacity) GTEST_SKIP() << "the capacity is the size of the value written";
  int32_t roomyOut = 0, maximalOut = 0;
  int32_t length = sample.length;
  Dest roomy;
  const int expected =
      GetParam().fn(sample.bytes.data(), &length, roomy.data(), kDestBytes, &roomyOut, Info());
  length = sample.length;
  EXPECT_EQ(GetParam().fn(sample.bytes.data(), &length, dest.data(), INT32_MAX, &maximalOut, Info()), expected);
  EXPECT_EQ(maximalOut, roomyOut);
}

TEST_P(ConverterBadInput, NegativeSourceLength) {
  if (!sample.lengthIsInput) GTEST_SKIP() << "the converter reads the length from the source";
  for (int32_t length : {-1, -4, INT32_MIN}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(Call(sample.bytes.data(), true, length, true, kDestBytes, Info()), -1);
    EXPECT_TRUE(dest.Untouched());
  }
}

TEST_P(ConverterBadInput, DateTimeFormatMissing) {
  if (!GetParam().needsFormat) GTEST_SKIP() << "no format needed";
  MK_FIELD_DEF_I noBlock{};
  ConvertBlock noItems{};
  MK_FIELD_DEF_I withoutItems{};
  withoutItems.pConvertBlock = &noItems;
  const MK_FIELD_DEF_I *const infos[] = {nullptr, &noBlock, &withoutItems};
  for (const MK_FIELD_DEF_I *info : infos) {
    EXPECT_EQ(Call(sample.bytes.data(), true, sample.length, true, kDestBytes, info), -1);
    EXPECT_TRUE(dest.Untouched());
  }
}

std::string CaseName(const ::testing::TestParamInfo<ConverterCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Exports, ConverterBadInput, ::testing::ValuesIn(kConverters), CaseName);

}  // namespace
