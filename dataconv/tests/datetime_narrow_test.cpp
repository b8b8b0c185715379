// Narrow UTF-8 date/time text of ASCII characters is parsed and formatted as bytes. These tests hold
// that path to the wide one on random values across the calendar and random texts: the same statuses,
// values, lengths and destination bytes, truncation included.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "datetime_test_support.h"
#include "zema/cnv_datetime.h"
#include "zema/cnv_text.h"

namespace {

using datetime_test::Column;
using datetime_test::TS;
using datetime_test::W;

const char *const kFormats[] = {
    "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF", "%YYYY-%MM-%DD",       "%DD-%MMM-%YY %HH:%MI:%SS %PM",
    "%MONTH %D, %YYYY",                    "%PM %HH:%MI:%SS.%FFF", "%M/%D/%YY",
    "%YYYY%MM%DD%HH24%MI%SS%FF",           "T%HH24h%MIm",          "%yyyy.%mm.%dd %hh24:%mi:%ss.%f",
};

// A timestamp anywhere in years 1 to 9999, now and then with a field out of range.
ZEMATS RandomTimestamp(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ZEMATS ts = TS(pick(1, 9999), pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59),
                 static_cast<unsigned>(pick(0, 999999)));
  switch (pick(0, 15)) {
    case 0: ts.ts.month = static_cast<uint16_t>(pick(0, 1) == 0 ? 0 : 13); break;
    case 1: ts.ts.day = static_cast<uint16_t>(pick(29, 32)); break;
    case 2: ts.ts.hour = 24; break;
    case 3: ts.ts.year = static_cast<int16_t>(pick(-5, 0)); break;
    default: break;
  }
  return ts;
}

// What a converter left: its status, out length and every byte of the destination.
struct Outcome {
  int status;
  int32_t outLength;
  std::vector<unsigned char> dest;
  bool operator==(const Outcome &) const = default;
};

std::string Show(const Outcome &o) {
  std::string text = "status " + std::to_string(o.status) + " out " + std::to_string(o.outLength) + " [";
  for (unsigned char c : o.dest) text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  return text + "]";
}

// The narrow converters of timestamps, and the wide-text converter each formats through.
struct NarrowDestination {
  const char *name;
  ZEMAConverter fromTimestamp;
  ZEMAConverter fromWide;
};
const NarrowDestination kDestinations[] = {
    {"VarcharSz", ZEMACnvZEMATSToVarcharSz, ZEMACnvWVarcharSzToVarcharSz},
    {"Char", ZEMACnvZEMATSToChar, ZEMACnvWVarcharSzToChar},
    {"Varchar", ZEMACnvZEMATSToVarchar, ZEMACnvWVarcharSzToVarchar},
};

TEST(NarrowDateTimeText, FormattedAsTheWideTextConverted) {
  std::mt19937 rng(20241214);
  for (const char *format : kFormats) {
    const Column column(format);
    ASSERT_EQ(column.status, 0) << format;
    for (int i = 0; i < 3000; ++i) {
      const ZEMATS ts = RandomTimestamp(rng);
      const int32_t capacity = std::uniform_int_distribution<int32_t>(0, 48)(rng);
      for (const NarrowDestination &d : kDestinations) {
        Outcome fast{0, -7, std::vector<unsigned char>(64, 0xAB)};
        fast.status = d.fromTimestamp(&ts, nullptr, fast.dest.data(), capacity, &fast.outLength, &column.field);

        // The general way: the whole text in wide form, then the destination's text converter.
        Outcome general{0, -7, std::vector<unsigned char>(64, 0xAB)};
        std::vector<ZEMA_WCHAR> wide(static_cast<size_t>(column.block.iFormatLength) * 16 + 1);
        int32_t chars = 0;
        general.status = ZEMACnvZEMATSToWVarcharSz(&ts, nullptr, wide.data(), static_cast<int32_t>(wide.size() * 4),
                                                   &chars, &column.field);
        if (general.status == 0) {
          general.status =
              d.fromWide(wide.data(), nullptr, general.dest.data(), capacity, &general.outLength, &column.field);
        }
        ASSERT_EQ(fast, general) << d.name << " " << format << " capacity " << capacity << ": " << Show(fast)
                                 << " against " << Show(general);
      }
    }
  }
}

// A text of the format with now and then a character replaced, the text cut short, or blanks only.
std::string RandomText(std::mt19937 &rng, const Column &column) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ZEMATS ts = RandomTimestamp(rng);
  std::vector<ZEMA_WCHAR> wide(256);
  int32_t chars = 0;
  if (ZEMATSToWVarcharSz(wide.data(), 256, column.items.data(), &ts, ZEMA_DT_KIND_TIMESTAMP, &chars) != 0) chars = 0;
  std::string text(wide.begin(), wide.begin() + chars);
  static const char kNoise[] = "0123456789 /-:.APMapmJanFebxyz%\t";
  switch (pick(0, 7)) {
    case 0:
      if (!text.empty()) text[static_cast<size_t>(pick(0, static_cast<int>(text.size()) - 1))] = kNoise[pick(0, 31)];
      break;
    case 1:
      text.resize(static_cast<size_t>(pick(0, static_cast<int>(text.size()))));
      break;
    case 2: text.assign(static_cast<size_t>(pick(1, 12)), ' '); break;
    case 3: text = std::to_string(pick(1, 31)) + text; break;
    default: break;
  }
  return text;
}

TEST(NarrowDateTimeText, ReadAsTheWideText) {
  std::mt19937 rng(1214);
  for (const char *format : kFormats) {
    const Column column(format);
    for (int i = 0; i < 3000; ++i) {
      const std::string text = RandomText(rng, column);
      const std::vector<ZEMA_WCHAR> wide = W(text);
      Outcome general{0, -7, std::vector<unsigned char>(24, 0xAB)};
      general.status = ZEMACnvDateTimeWSzToZEMATS(wide.data(), nullptr, general.dest.data(), 24, &general.outLength,
                                                  &column.field);

      // The same text as each narrow form: NUL-terminated, fixed and length-prefixed.
      std::vector<unsigned char> prefixed(text.size() + 2);
      const auto prefix = static_cast<uint16_t>(text.size());
      std::memcpy(prefixed.data(), &prefix, sizeof prefix);
      std::memcpy(prefixed.data() + 2, text.data(), text.size());
      struct Form {
        const char *name;
        ZEMAConverter convert;
        const void *source;
        int32_t sourceLength;
      } forms[] = {
          {"Sz", ZEMACnvDateTimeSzToZEMATS, text.c_str(), 0},
          {"Char", ZEMACnvDateTimeCharToZEMATS, text.data(), static_cast<int32_t>(text.size())},
          {"Varchar", ZEMACnvDateTimeVarcharToZEMATS, prefixed.data(), 0},
      };
      for (Form &f : forms) {
        if (text.empty() && f.convert == ZEMACnvDateTimeCharToZEMATS) continue;  // no length is no text
        Outcome narrow{0, -7, std::vector<unsigned char>(24, 0xAB)};
        narrow.status = f.convert(f.source, &f.sourceLength, narrow.dest.data(), 24, &narrow.outLength, &column.field);
        ASSERT_EQ(narrow, general) << f.name << " " << format << " '" << text << "': " << Show(narrow) << " against "
                                   << Show(general);
        if (narrow.status == 0 && f.convert != ZEMACnvDateTimeCharToZEMATS) {
          EXPECT_EQ(f.sourceLength, static_cast<int32_t>(text.size())) << f.name << " '" << text << "'";
        }
      }
    }
  }
}

}  // namespace
