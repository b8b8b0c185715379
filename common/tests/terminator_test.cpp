// The common runtime's routines that stop at a zero unit, the copiers among them, read nothing past
// it: each runs on texts of 0 to 17 units whose zero is the last readable unit before a page that
// cannot be read (a read past it faults, in every build), and on texts that end where their heap
// block ends (a read past it is reported in the sanitizer build), with counts far past the zero
// (INT_MAX and 100) where the routine takes one, and gives there what it gives where the memory past
// the zero can be read. Texts sit at odd addresses too, for the routines that take them at any. The wide-buffer helpers of zema/wide_access.h that read a counted text are
// held to their count on texts without any zero.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zema/cnv_text.h"
#include "zema/common.h"
#include "zema/wide_access.h"
#include "zema_testing/guarded_page.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zema_testing::ExactBlock;
using zema_testing::GuardedPage;

constexpr int kMaxUnits = 17;

// n units of `unit` bytes (ASCII letters, with a few others among the wide ones), and a zero unit when
// `terminated`.
Bytes Text(size_t unit, int n, bool terminated = true) {
  static const uint32_t kWide[] = {'J', 'a', 0xF6, 'n', '.', 'E', 0x20AC, 'x', '@', 'b', 'c', '.', 'd'};
  Bytes out;
  for (int i = 0; i <= n; ++i) {
    if (i == n && !terminated) break;
    uint32_t u = i == n ? 0 : unit == 1 ? 'A' + static_cast<uint32_t>(i % 26) : kWide[i % 13];
    unsigned char raw[4];
    std::memcpy(raw, &u, 4);
    out.insert(out.end(), raw, raw + unit);
  }
  return out;
}

// What a call gave: a value and the bytes it wrote (or the text it changed in place).
struct Result {
  int64_t value = 0;
  Bytes bytes;
  bool operator==(const Result &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Result &r) {
  os << "value " << r.value << ", bytes";
  for (unsigned char b : r.bytes) os << ' ' << static_cast<int>(b);
  return os;
}

// A routine under test: it reads (or changes in place) the text at `text`, `bytes` bytes long with
// its zero unit, given `count` where it takes a count.
struct Routine {
  const char *name;
  size_t unit;
  bool terminated;  // false: the text has no zero unit, and the routine is given its length
  bool counted;     // runs with each of the counts past the zero
  bool anyAddress;  // takes its text at any address (else at an address its unit type allows)
  std::function<Result(void *text, size_t bytes, int32_t count)> run;
};

Bytes Copy(const void *p, size_t n) {
  const auto *b = static_cast<const unsigned char *>(p);
  return Bytes(b, b + n);
}

Result Details(void *text, char form) {
  ProviderDetails details{};
  details.pwszName = static_cast<ZEMA_WCHAR *>(text);
  details.pwszDesc = static_cast<ZEMA_WCHAR *>(text);
  unsigned char name[96], desc[96];
  std::memset(name, 0xAA, sizeof name);
  std::memset(desc, 0xAA, sizeof desc);
  void *buffers[2] = {name, desc};
  ProviderDetailsOut out{};
  out.iNameBufBytes = sizeof name;
  out.iDescBufBytes = 12;  // cut short
  out.ppBuffers = buffers;
  Result r{CopyPrvStruct(&out, &details, 0, 0, form), Copy(name, sizeof name)};
  r.bytes.insert(r.bytes.end(), desc, desc + sizeof desc);
  return r;
}

Result SourceLengths(void *text, int16_t type) {
  MK_FIELD_DATA_DEF field{};
  field.pSrcBuf = text;
  MK_FIELD_DEF_I def{};
  def.sDataType = type;
  int32_t chars = 0;
  const int rc = ZEMAGetSourceDataLen(&field, &def, &chars);
  const int16_t bytes = GetSrcBufLen(&field, type);
  return {rc * 1000000 + chars * 1000 + bytes + field.iSrcLen, {}};
}

const std::vector<Routine> &Routines() {
  static const std::vector<Routine> routines = {
      {"ZEMA_WideLength", 4, true, false, true,
       [](void *t, size_t, int32_t) { return Result{static_cast<int64_t>(ZEMA_WideLength(t)), {}}; }},
      {"ZEMA_WideLengthWithin", 4, true, true, true,
       [](void *t, size_t, int32_t n) {
         return Result{static_cast<int64_t>(ZEMA_WideLengthWithin(t, static_cast<size_t>(n))), {}};
       }},
      {"ZEMA_FindWide", 4, false, false, true,
       [](void *t, size_t bytes, int32_t) { return Result{static_cast<int64_t>(ZEMA_FindWide(t, bytes / 4, '@')), {}}; }},
      {"ZEMA_NarrowAscii", 4, false, false, true,
       [](void *t, size_t bytes, int32_t) {
         char dest[64];
         std::memset(dest, 0xAA, sizeof dest);
         const size_t n = ZEMA_NarrowAscii(dest, sizeof dest, t, bytes / 4);
         return Result{static_cast<int64_t>(n), Copy(dest, sizeof dest)};
       }},
      {"CopyPrvStruct wide", 4, true, false, false, [](void *t, size_t, int32_t) { return Details(t, 'W'); }},
      {"CopyPrvStruct multibyte", 4, true, false, false, [](void *t, size_t, int32_t) { return Details(t, 'M'); }},
      {"ZEMAGetSourceDataLen VARCHAR_SZ", 1, true, false, true,
       [](void *t, size_t, int32_t) { return SourceLengths(t, VARCHAR_SZ); }},
      {"ZEMAGetSourceDataLen WVARCHAR_SZ", 4, true, false, true,
       [](void *t, size_t, int32_t) { return SourceLengths(t, WVARCHAR_SZ); }},
      {"ZEMA_StrToWLower", 4, true, false, false,
       [](void *t, size_t bytes, int32_t) {
         ZEMA_StrToWLower(static_cast<ZEMA_WCHAR *>(t));
         return Result{0, Copy(t, bytes)};
       }},
      {"ZEMA_StrToUpper", 1, true, false, true,
       [](void *t, size_t bytes, int32_t) {
         ZEMA_StrToUpper(static_cast<char *>(t));
         return Result{0, Copy(t, bytes)};
       }},
      {"StringWNCaseCompare", 4, true, true, false,
       [](void *t, size_t, int32_t n) {
         const ZEMA_WCHAR other[] = {'j', 'A', 0xF6, 'N', '.', 'e', 0x20AC, 'X', '@', 'B', 'C', '.', 'D', 'z', 0};
         return Result{StringWNCaseCompare(static_cast<ZEMA_WCHAR *>(t), other, n), {}};
       }},
      {"SwapBytes_4", 4, true, false, false,
       [](void *t, size_t bytes, int32_t) {
         SwapBytes_4(static_cast<uint32_t *>(t));
         return Result{0, Copy(t, bytes)};
       }},
      {"SwapBytes_2", 2, true, false, false,
       [](void *t, size_t bytes, int32_t) {
         SwapBytes_2(static_cast<uint16_t *>(t));
         return Result{0, Copy(t, bytes)};
       }},
      {"ZEMA_Utf16ToUtf32", 2, true, true, false,
       [](void *t, size_t, int32_t n) {
         ZEMA_WCHAR dest[32];
         std::memset(dest, 0xAA, sizeof dest);
         int32_t chars = -1;
         const int rc = ZEMA_Utf16ToUtf32(static_cast<const uint16_t *>(t), n, dest, sizeof dest, &chars);
         return Result{rc * 1000 + chars, Copy(dest, sizeof dest)};
       }},
      {"ZEMA_Utf32ToUtf16", 4, true, true, false,
       [](void *t, size_t, int32_t n) {
         uint16_t dest[48];
         std::memset(dest, 0xAA, sizeof dest);
         int32_t units = -1;
         const int rc = ZEMA_Utf32ToUtf16(static_cast<const ZEMA_WCHAR *>(t), n, dest, sizeof dest, &units);
         return Result{rc * 1000 + units, Copy(dest, sizeof dest)};
       }},
      {"ZEMARevStringW", 4, true, false, false,
       [](void *t, size_t bytes, int32_t) {
         ZEMARevStringW(static_cast<ZEMA_WCHAR *>(t));
         return Result{0, Copy(t, bytes)};
       }},
  };
  return routines;
}

class RoutineAtPageEnd : public ::testing::TestWithParam<size_t> {};

TEST_P(RoutineAtPageEnd, ReadsNothingPastTheZeroUnit) {
  const Routine &r = Routines()[GetParam()];
  GuardedPage page;
  const std::vector<int32_t> counts = r.counted ? std::vector<int32_t>{INT_MAX, 100} : std::vector<int32_t>{0};
  for (int units = 0; units <= kMaxUnits; ++units) {
    const Bytes text = Text(r.unit, units, r.terminated);
    for (size_t step = 0; step < 4; ++step) {
      const size_t shift = r.anyAddress ? step : step * r.unit;
      for (int32_t count : counts) {
        SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(units) + " units, shift " + std::to_string(shift) +
                     ", count " + std::to_string(count));
        Bytes roomy = text;
        roomy.insert(roomy.end(), 256, GuardedPage::kFill);
        const Result expected = r.run(roomy.data(), text.size(), count);
        EXPECT_EQ(r.run(page.AtEnd(text.data(), text.size(), shift), text.size(), count), expected)
            << "before the unreadable page";
        const ExactBlock block(text.data(), text.size(), shift);
        EXPECT_EQ(r.run(block.get(), text.size(), count), expected) << "at the end of a heap block";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, RoutineAtPageEnd, ::testing::Range<size_t>(0, Routines().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string name = Routines()[info.param].name;
                           for (char &c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
