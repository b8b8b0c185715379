// Wide values sit at any address of the caller's buffers: every converter with a wide side gives at
// an odd address exactly what it gives at an aligned one (the sanitizer build stops on any access
// that assumes alignment).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datetime_test_support.h"
#include "text_forms.h"
#include "zema/cnv_datetime.h"
#include "zema/cnv_numeric.h"
#include "zema/cnv_text.h"

namespace {

using datetime_test::Column;
using datetime_test::TS;
using zema_test::Ascii;
using zema_test::Bytes;
using zema_test::Form;

template <typename T>
Bytes Raw(const T &value) {
  Bytes out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

struct Case {
  const char *name;
  ZEMAConverter convert;
  Bytes source;
  int32_t sourceLength;  // in, for the fixed forms; 0 asks for the size read
  int32_t destBytes;
  bool withFormat;  // the date/time converters read the column's format
};

// What one conversion did: its result, both lengths and every byte of the destination.
struct Outcome {
  int rc;
  int32_t sourceLength;
  int32_t outLength;
  Bytes dest;
  bool operator==(const Outcome &) const = default;
};

// Runs the case with source and destination `offset` bytes into buffers that start aligned.
Outcome Convert(const Case &c, const MK_FIELD_DEF_I *info, size_t offset) {
  std::vector<unsigned char> source(c.source.size() + 16, 0);
  std::memcpy(source.data() + offset, c.source.data(), c.source.size());
  std::vector<unsigned char> dest(static_cast<size_t>(c.destBytes) + 16, 0xAA);
  Outcome out{0, c.sourceLength, -7, {}};
  out.rc = c.convert(source.data() + offset, &out.sourceLength, dest.data() + offset, c.destBytes, &out.outLength,
                     c.withFormat ? info : nullptr);
  out.dest.assign(dest.begin() + static_cast<std::ptrdiff_t>(offset),
                  dest.begin() + static_cast<std::ptrdiff_t>(offset) + c.destBytes);
  return out;
}

TEST(UnalignedWideValues, ConvertAsAtAnAlignedAddress) {
  const Column column("%YYYY-%MM-%DD %HH24:%MI");
  const Column dateOnly("%YYYY-%MM-%DD");
  const std::string stamp = "2024-02-29 13:45";
  const Case cases[] = {
      // Text between the wide forms, and wide to and from narrow.
      {"WCharToWVarcharSz", ZEMACnvWCharToWVarcharSz, Ascii(Form::kWChar, "wide"), 16, 64, false},
      {"WVarcharToWVarcharSz", ZEMACnvWVarcharToWVarcharSz, Ascii(Form::kWVarchar, "wide"), 0, 64, false},
      {"WVarcharSzToWVarcharSz", ZEMACnvWVarcharSzToWVarcharSz, Ascii(Form::kWVarcharSz, "wide"), 0, 64, false},
      {"WVarcharSzToWVarcharSzCut", ZEMACnvWVarcharSzToWVarcharSz, Ascii(Form::kWVarcharSz, "wide"), 0, 12, false},
      {"WVarcharSzToWChar", ZEMACnvWVarcharSzToWChar, Ascii(Form::kWVarcharSz, "wide"), 0, 64, false},
      {"WVarcharSzToWVarchar", ZEMACnvWVarcharSzToWVarchar, Ascii(Form::kWVarcharSz, "wide"), 0, 64, false},
      {"WVarcharSzToVarcharSz", ZEMACnvWVarcharSzToVarcharSz, Ascii(Form::kWVarcharSz, "wide"), 0, 64, false},
      {"WCharToVarcharSz", ZEMACnvWCharToVarcharSz, Ascii(Form::kWChar, "wide"), 16, 64, false},
      {"WVarcharToVarcharSz", ZEMACnvWVarcharToVarcharSz, Ascii(Form::kWVarchar, "wide"), 0, 64, false},
      {"VarcharSzToWVarcharSz", ZEMACnvVarcharSzToWVarcharSz, Ascii(Form::kVarcharSz, "narrow"), 0, 64, false},
      {"VarcharSzToWChar", ZEMACnvVarcharSzToWChar, Ascii(Form::kVarcharSz, "narrow"), 0, 64, false},
      {"VarcharSzToWVarchar", ZEMACnvVarcharSzToWVarchar, Ascii(Form::kVarcharSz, "narrow"), 0, 64, false},
      // Numbers to and from wide text.
      {"WVarcharSzToInt1", ZEMACnvWVarcharSzToInt1, Ascii(Form::kWVarcharSz, "-12345"), 0, 16, false},
      {"WVarcharSzToULONGLONG", ZEMACnvWVarcharSzToULONGLONG, Ascii(Form::kWVarcharSz, "1234567890123"), 0, 16,
       false},
      {"WVarcharSzToDbl", ZEMACnvWVarcharSzToDbl, Ascii(Form::kWVarcharSz, "-1.5E3"), 0, 16, false},
      {"WVarcharSzToDecPKD", ZEMACnvWVarcharSzToDecPKD, Ascii(Form::kWVarcharSz, "-1234"), 0, 4, false},
      {"IntToWVarcharSz1", ZEMACnvIntToWVarcharSz1, Raw(int32_t{-4711}), 0, 64, false},
      {"DblToWVarcharSz", ZEMACnvDblToWVarcharSz, Raw(2.5), 0, 128, false},
      {"DecPKDToWVarcharSz", ZEMACnvDecPKDToWVarcharSz, Bytes{0x01, 0x23, 0x4D}, 3, 64, false},
      // Date/time text to values and values to text.
      {"DateTimeWSzToZEMATS", ZEMACnvDateTimeWSzToZEMATS, Ascii(Form::kWVarcharSz, stamp), 0, 24, true},
      {"DateTimeWcharToZEMATS", ZEMACnvDateTimeWcharToZEMATS, Ascii(Form::kWChar, stamp),
       static_cast<int32_t>(stamp.size() * 4), 24, true},
      {"DateTimeWVarcharToZEMATS", ZEMACnvDateTimeWVarcharToZEMATS, Ascii(Form::kWVarchar, stamp), 0, 24, true},
      {"DateTimeWSzToZEMADate", ZEMACnvDateTimeWSzToZEMADate, Ascii(Form::kWVarcharSz, stamp), 0, 16, true},
      {"DateTimeWSzToZEMATime", ZEMACnvDateTimeWSzToZEMATime, Ascii(Form::kWVarcharSz, stamp), 0, 16, true},
      {"ZEMATSToWVarcharSz", ZEMACnvZEMATSToWVarcharSz, Raw(TS(2024, 2, 29, 13, 45)), 0, 128, true},
      {"ZEMATSToWVarcharSzCut", ZEMACnvZEMATSToWVarcharSz, Raw(TS(2024, 2, 29, 13, 45)), 0, 20, true},
      {"ZEMATSToWchar", ZEMACnvZEMATSToWchar, Raw(TS(2024, 2, 29, 13, 45)), 0, 128, true},
      {"ZEMATSToWVarchar", ZEMACnvZEMATSToWVarchar, Raw(TS(2024, 2, 29, 13, 45)), 0, 128, true},
      {"ZEMADateToWVarcharSz", ZEMACnvZEMADateToWVarcharSz, Raw(s_odbc_date{2024, 2, 29}), 0, 128, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome aligned = Convert(c, &column.field, 0);
    if (std::string(c.name).find("Cut") == std::string::npos) {
      EXPECT_EQ(aligned.rc, 0);
    }
    const Outcome odd = Convert(c, &column.field, 1);
    EXPECT_EQ(odd, aligned);
  }
  // The date converter writes a date-only format as well.
  const Case date{"ZEMADateToWVarcharSz", ZEMACnvZEMADateToWVarcharSz, Raw(s_odbc_date{2024, 2, 29}), 0, 64, true};
  EXPECT_EQ(Convert(date, &dateOnly.field, 3), Convert(date, &dateOnly.field, 0));
}

}  // namespace
