// Routines that stop at a zero unit read nothing past it, whatever count they are given. Each runs on
// texts of 0 to 17 units whose zero is the last readable unit before a page that cannot be read (a
// read past it faults, in every build), and on texts that end where their heap block ends (a read
// past it is reported in the sanitizer build), with counts far past the zero (INT_MAX and 100), into
// a roomy destination, a small one and none; and each gives there what it gives when the memory past
// the zero can be read.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datetime_test_support.h"
#include "zema/cnv_datetime.h"
#include "zema/cnv_text.h"
#include "zema/wide_access.h"
#include "zema_testing/guarded_page.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zema_testing::ExactBlock;
using zema_testing::FaultReport;
using zema_testing::GuardedPage;

constexpr int kMaxUnits = 17;
constexpr int32_t kCounts[] = {INT_MAX, 100};

// The units of a text, each `unit` bytes, in the machine's order.
Bytes Units(const std::vector<uint32_t> &units, size_t unit) {
  Bytes out;
  for (uint32_t u : units) {
    unsigned char raw[4];
    std::memcpy(raw, &u, 4);  // little-endian: the low bytes first
    out.insert(out.end(), raw, raw + unit);
  }
  return out;
}

// `n` units of text in units of `unit` bytes and its zero unit: ASCII, or a mix of ASCII with longer
// characters (cut off where the length ends, so that some texts end inside a sequence or a pair).
Bytes Text(size_t unit, int n, bool mixed) {
  std::vector<uint32_t> pattern;
  if (!mixed) {
    pattern = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'};
  } else if (unit == 1) {
    pattern = {'a', 0xC3, 0xA9, 'b', 0xE2, 0x82, 0xAC, '.', 0xF0, 0x9F, 0x98, 0x80, 'c'};
  } else if (unit == 2) {
    pattern = {'a', 0xE9, 0xD83D, 0xDE00, 'b', 0x20AC, '.'};
  } else {
    pattern = {'a', 0xE9, 0x1F600, 'b', 0x20AC, '.', 0x7FFFFFFF};
  }
  std::vector<uint32_t> units;
  for (int i = 0; i < n; ++i) units.push_back(pattern[static_cast<size_t>(i) % pattern.size()]);
  units.push_back(0);
  return Units(units, unit);
}

// What a call gave: its status, its out count and the bytes of its destination.
struct Result {
  int status = 0;
  int32_t count = -7;
  Bytes dest;
  bool operator==(const Result &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Result &r) {
  os << "status " << r.status << ", count " << r.count << ", destination";
  for (unsigned char b : r.dest) os << ' ' << static_cast<int>(b);
  return os;
}

// A routine under test: it reads a source of units of `unit` bytes, with a count in those units, into
// a destination of units of `destUnit` bytes.
struct Routine {
  const char *name;
  size_t unit;
  size_t destUnit;
  std::function<int(const void *src, int32_t count, void *dest, int32_t capacity, int32_t *out)> run;
};

// ConvertFrom8 a sequence after another, as a reader of UTF-8 text would call it.
int DecodeBySequence(const void *src, int32_t count, void *dest, int32_t capacity, int32_t *out) {
  const char *cursor = static_cast<const char *>(src);
  int32_t n = 0;
  int status = 0;
  for (;;) {
    ZEMA_WCHAR v = 0;
    int32_t consumed = 0;
    const int32_t left = count - static_cast<int32_t>(cursor - static_cast<const char *>(src));
    if (ConvertFrom8(&v, &cursor, left, &status, &consumed) == 0 || consumed <= 0) break;
    if (dest != nullptr && n < capacity) ZEMA_StoreWide(dest, static_cast<size_t>(n), v);
    ++n;
  }
  *out = n;
  return status;
}

const std::vector<Routine> &Transforms() {
  static const std::vector<Routine> routines = {
      {"Convert8To16", 1, 2,
       [](const void *s, int32_t n, void *d, int32_t c, int32_t *o) {
         return Convert8To16(static_cast<uint16_t *>(d), c, static_cast<const char *>(s), n, o);
       }},
      {"Convert8To32", 1, 4,
       [](const void *s, int32_t n, void *d, int32_t c, int32_t *o) {
         return Convert8To32(static_cast<ZEMA_WCHAR *>(d), c, static_cast<const char *>(s), n, o);
       }},
      {"Convert16To8", 2, 1,
       [](const void *s, int32_t n, void *d, int32_t c, int32_t *o) {
         return Convert16To8(static_cast<char *>(d), c, static_cast<const uint16_t *>(s), n, o);
       }},
      {"Convert32To8", 4, 1,
       [](const void *s, int32_t n, void *d, int32_t c, int32_t *o) {
         return Convert32To8(static_cast<char *>(d), c, static_cast<const ZEMA_WCHAR *>(s), n, o);
       }},
      {"Convert16To32", 2, 4,
       [](const void *s, int32_t n, void *d, int32_t c, int32_t *o) {
         return Convert16To32(static_cast<const uint16_t *>(s), n, static_cast<ZEMA_WCHAR *>(d), c, o);
       }},
      {"Convert32To16", 4, 2,
       [](const void *s, int32_t n, void *d, int32_t c, int32_t *o) {
         return Convert32To16(static_cast<const ZEMA_WCHAR *>(s), n, static_cast<uint16_t *>(d), c, o);
       }},
      {"ConvertFrom8", 1, 4, DecodeBySequence},
      {"ZEMACnvCharToInt", 1, 4,
       [](const void *s, int32_t n, void *d, int32_t, int32_t *o) {
         int32_t value = 0;
         const int rc = ZEMACnvCharToInt(static_cast<const char *>(s), n, &value);
         if (d != nullptr) std::memcpy(d, &value, sizeof value);
         *o = value;
         return rc;
       }},
  };
  return routines;
}

Result Call(const Routine &r, const void *src, int32_t count, int32_t capacity) {
  Result result;
  if (capacity >= 0) result.dest.assign(static_cast<size_t>(capacity) * r.destUnit + 8, 0xAA);
  result.status = r.run(src, count, capacity >= 0 ? result.dest.data() : nullptr, capacity, &result.count);
  return result;
}

// What the routine gives for the text when every byte past its zero can be read.
Result Reference(const Routine &r, const Bytes &text, int32_t count, int32_t capacity) {
  Bytes roomy = text;
  roomy.insert(roomy.end(), 256, GuardedPage::kFill);
  return Call(r, roomy.data(), count, capacity);
}

std::string Describe(const char *routine, int units, bool mixed, const char *where, size_t shift, int32_t count,
                     int32_t capacity) {
  return std::string(routine) + ", " + std::to_string(units) + (mixed ? " mixed" : " ASCII") + " units, " + where +
         " " + std::to_string(shift) + ", count " + std::to_string(count) + ", capacity " +
         (capacity < 0 ? std::string("none") : std::to_string(capacity));
}

// Every case of a routine: `check(description, text, call)` gets the text and a call that runs the
// routine on it at the place under test. Texts sit right before the unreadable page with 0 to 3
// bytes between their zero and the page (a wide text then starts at an odd address), and in heap
// blocks that end with them, at offsets 0 to 3.
template <typename Check>
void ForEachCase(const Routine &r, Check check) {
  GuardedPage page;
  for (bool mixed : {false, true}) {
    for (int units = 0; units <= kMaxUnits; ++units) {
      const Bytes text = Text(r.unit, units, mixed);
      for (size_t shift = 0; shift < 4; ++shift) {
        for (int32_t count : kCounts) {
          for (int32_t capacity : {64, 3, -1}) {
            const void *guarded = page.AtEnd(text.data(), text.size(), shift);
            check(Describe(r.name, units, mixed, "before the unreadable page, gap", shift, count, capacity), text,
                  count, capacity, guarded);
            const ExactBlock block(text.data(), text.size(), shift);
            check(Describe(r.name, units, mixed, "at the end of a heap block, offset", shift, count, capacity), text,
                  count, capacity, block.get());
          }
        }
      }
    }
  }
}

class TransformAtPageEnd : public ::testing::TestWithParam<size_t> {};

TEST_P(TransformAtPageEnd, ReadsNothingPastTheZeroUnit) {
  const Routine &r = Transforms()[GetParam()];
  // No fault, and (in the sanitizer build) no read past a heap block, in a child of its own.
  EXPECT_EXIT(
      {
        FaultReport report;
        ForEachCase(r, [&](const std::string &what, const Bytes &, int32_t count, int32_t capacity, const void *src) {
          FaultReport::Name(what);
          (void)Call(r, src, count, capacity);
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  if (HasFailure()) return;
  // The same results as where the memory past the zero can be read.
  ForEachCase(r, [&](const std::string &what, const Bytes &text, int32_t count, int32_t capacity, const void *src) {
    SCOPED_TRACE(what);
    ASSERT_EQ(Call(r, src, count, capacity), Reference(r, text, count, capacity));
  });
}

INSTANTIATE_TEST_SUITE_P(Routines, TransformAtPageEnd, ::testing::Range<size_t>(0, Transforms().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           return std::string(Transforms()[info.param].name);
                         });

// ---- The converters between text forms, and the date/time converters of narrow text ----

// A converter's source: the text's bytes as the form lays them out, and the source length to give.
enum class Layout { kSz, kFixed, kPrefixed };

struct Converter {
  const char *name;
  ZEMAConverter convert;
  size_t unit;  // bytes of a source unit
  Layout layout;
  bool dateTime;  // reads a date/time value (into a ZEMATS) by the column's format
};

#define ZEMA_CONVERTER(name, unit, layout) {#name, name, unit, Layout::layout, false}
#define ZEMA_DATETIME(name, unit, layout) {#name, name, unit, Layout::layout, true}

// Every converter of a NUL-terminated source, and those of a fixed or prefixed source that stop at a
// zero unit within the stated length (the others copy the stated length, which is then the caller's).
const std::vector<Converter> &Converters() {
  static const std::vector<Converter> converters = {
      ZEMA_CONVERTER(ZEMACnvVarcharSzToVarcharSz, 1, kSz),
      ZEMA_CONVERTER(ZEMACnvVarcharSzToWVarcharSz, 1, kSz),
      ZEMA_CONVERTER(ZEMACnvVarcharSzToChar, 1, kSz),
      ZEMA_CONVERTER(ZEMACnvVarcharSzToWChar, 1, kSz),
      ZEMA_CONVERTER(ZEMACnvVarcharSzToVarchar, 1, kSz),
      ZEMA_CONVERTER(ZEMACnvVarcharSzToWVarchar, 1, kSz),
      ZEMA_CONVERTER(ZEMACnvWVarcharSzToWVarcharSz, 4, kSz),
      ZEMA_CONVERTER(ZEMACnvWVarcharSzToWVarcharSzOut, 4, kSz),
      ZEMA_CONVERTER(ZEMACnvWVarcharSzToVarcharSz, 4, kSz),
      ZEMA_CONVERTER(ZEMACnvWVarcharSzToChar, 4, kSz),
      ZEMA_CONVERTER(ZEMACnvWVarcharSzToWChar, 4, kSz),
      ZEMA_CONVERTER(ZEMACnvWVarcharSzToVarchar, 4, kSz),
      ZEMA_CONVERTER(ZEMACnvWVarcharSzToWVarchar, 4, kSz),
      ZEMA_CONVERTER(ZEMACnvCharToWVarcharSz, 1, kFixed),
      ZEMA_CONVERTER(ZEMACnvVarcharToWVarcharSz, 1, kPrefixed),
      ZEMA_CONVERTER(ZEMACnvWCharToWVarcharSz, 4, kFixed),
      ZEMA_CONVERTER(ZEMACnvWCharToVarcharSz, 4, kFixed),
      ZEMA_CONVERTER(ZEMACnvWVarcharToVarcharSz, 4, kPrefixed),
      ZEMA_DATETIME(ZEMACnvDateTimeSzToZEMATS, 1, kSz),
      ZEMA_DATETIME(ZEMACnvDateTimeCharToZEMATS, 1, kFixed),
      ZEMA_DATETIME(ZEMACnvDateTimeVarcharToZEMATS, 1, kPrefixed),
      ZEMA_DATETIME(ZEMACnvDateTimeWSzToZEMATS, 4, kSz),
      ZEMA_DATETIME(ZEMACnvDateTimeWcharToZEMATS, 4, kFixed),
      ZEMA_DATETIME(ZEMACnvDateTimeWVarcharToZEMATS, 4, kPrefixed),
  };
  return converters;
}

// The value of a converter's source: a prefix with the stated length in bytes when the form has
// one, then the text and its zero unit.
Bytes SourceValue(const Converter &c, const Bytes &text, int32_t stated) {
  Bytes value;
  if (c.layout == Layout::kPrefixed) {
    const auto prefix = static_cast<int16_t>(stated);
    unsigned char raw[2];
    std::memcpy(raw, &prefix, 2);
    value.insert(value.end(), raw, raw + 2);
  }
  value.insert(value.end(), text.begin(), text.end());
  return value;
}

// Date/time texts of 0 to 17 characters (the column's format reads a date and may read a time).
Bytes DateText(size_t unit, int n) {
  static const char kFull[] = "2024-02-29 13:45:07";
  std::vector<uint32_t> units(kFull, kFull + n);
  units.push_back(0);
  return Units(units, unit);
}

Result Convert(const Converter &c, const datetime_test::Column &column, const void *src, int32_t stated,
               int32_t destBytes) {
  Result result;
  result.dest.assign(static_cast<size_t>(destBytes) + 8, 0xAA);
  int32_t sourceLength = c.layout == Layout::kFixed ? stated : 0;
  result.status = c.convert(src, &sourceLength, result.dest.data(), destBytes, &result.count,
                            c.dateTime ? &column.field : nullptr);
  return result;
}

class ConverterAtPageEnd : public ::testing::TestWithParam<size_t> {};

TEST_P(ConverterAtPageEnd, ReadsNothingPastTheZeroUnit) {
  const Converter &c = Converters()[GetParam()];
  const datetime_test::Column column("%YYYY-%MM-%DD %HH24:%MI:%SS");
  // A NUL-terminated source has no stated length; a fixed one states bytes, a prefixed one bytes
  // that a signed 16-bit prefix holds.
  const std::vector<int32_t> stated = c.layout == Layout::kSz      ? std::vector<int32_t>{0}
                                      : c.layout == Layout::kFixed ? std::vector<int32_t>{INT_MAX - 3, 100}
                                                                   : std::vector<int32_t>{32764, 100};
  const std::vector<int32_t> destinations = c.dateTime ? std::vector<int32_t>{sizeof(ZEMATS)}
                                                        : std::vector<int32_t>{256, 12, 3};
  auto forEachCase = [&](auto check) {
    GuardedPage page;
    for (bool mixed : {false, true}) {
      if (c.dateTime && mixed) continue;
      for (int units = 0; units <= kMaxUnits; ++units) {
        const Bytes text = c.dateTime ? DateText(c.unit, units) : Text(c.unit, units, mixed);
        for (int32_t length : stated) {
          const Bytes value = SourceValue(c, text, length);
          for (size_t shift = 0; shift < 4; ++shift) {
            for (int32_t destBytes : destinations) {
              const std::string what = Describe(c.name, units, mixed, "shift", shift, length, destBytes);
              check(what + ", before the unreadable page", value, length, destBytes,
                    page.AtEnd(value.data(), value.size(), shift));
              const ExactBlock block(value.data(), value.size(), shift);
              check(what + ", at the end of a heap block", value, length, destBytes, block.get());
            }
          }
        }
      }
    }
  };
  EXPECT_EXIT(
      {
        FaultReport report;
        forEachCase([&](const std::string &what, const Bytes &, int32_t length, int32_t destBytes, const void *src) {
          FaultReport::Name(what);
          (void)Convert(c, column, src, length, destBytes);
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  if (HasFailure()) return;
  forEachCase([&](const std::string &what, const Bytes &value, int32_t length, int32_t destBytes, const void *src) {
    SCOPED_TRACE(what);
    Bytes roomy = value;
    roomy.insert(roomy.end(), 256, GuardedPage::kFill);
    ASSERT_EQ(Convert(c, column, src, length, destBytes), Convert(c, column, roomy.data(), length, destBytes));
  });
}

INSTANTIATE_TEST_SUITE_P(Converters, ConverterAtPageEnd, ::testing::Range<size_t>(0, Converters().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           return std::string(Converters()[info.param].name);
                         });

}  // namespace
