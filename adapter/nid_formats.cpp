// National-identifier formats: each country's table of the format strings it knows, and what each
// one means for the national-identifier service (masked parts, separator code, flags). The decoders
// parse nothing: a format is known only when it equals a table entry, ignoring case. The position of
// an entry in its table is what callers agreed on, so the tables keep their order.
#include <array>
#include <string_view>

#include "adapter_internal.h"

using zema::trace::Record;
using zema::trace::Scope;

namespace zema::adapter {
namespace {

struct NidFormat {
  std::u32string_view text;
  int32_t parts;
  int32_t sep;
  int32_t flags;
};

// A layout written in three forms, without separator and with two different ones.
struct Layout {
  std::u32string_view forms[3];
  int32_t parts;
};

// The table of N layouts in their three forms: each layout's forms one after the other
// (kByLayout: layout k at 3k, 3k + 1, 3k + 2), or every layout in one form before the next form
// (kByForm: layout k at k, k + N, k + 2N).
enum class Order { kByLayout, kByForm };
template <std::size_t N>
constexpr std::array<NidFormat, 3 * N> Expand(const Layout (&layouts)[N], const int32_t (&seps)[3], Order order) {
  std::array<NidFormat, 3 * N> t{};
  for (std::size_t k = 0; k < N; ++k) {
    for (std::size_t j = 0; j < 3; ++j) {
      t[order == Order::kByLayout ? 3 * k + j : k + N * j] = {layouts[k].forms[j], layouts[k].parts, seps[j], 0};
    }
  }
  return t;
}

// France (15 characters): 23 layouts, each also written with its last masked group shortened by two
// characters and followed by "-2X" or " 2X". Parts bits: 1 character 1, 2 characters 2-3, 4
// characters 4-5, 8 characters 6-7, 16 characters 8-10, set when masked.
constexpr Layout kFrLayouts[] = {
    {{U"5X2C8X", U"5X2C6X-2X", U"5X2C6X 2X"}, 0x17},
    {{U"1X9C5X", U"1X9C3X-2X", U"1X9C3X 2X"}, 0x01},
    {{U"3X7C5X", U"3X7C3X-2X", U"3X7C3X 2X"}, 0x03},
    {{U"1X2C2X5C5X", U"1X2C2X5C3X-2X", U"1X2C2X5C3X 2X"}, 0x05},
    {{U"1X6C8X", U"1X6C6X-2X", U"1X6C6X 2X"}, 0x11},
    {{U"1X4C10X", U"1X4C8X-2X", U"1X4C8X 2X"}, 0x19},
    {{U"5X5C5X", U"5X5C3X-2X", U"5X5C3X 2X"}, 0x07},
    {{U"3X4C8X", U"3X4C6X-2X", U"3X4C6X 2X"}, 0x13},
    {{U"3X2C10X", U"3X2C8X-2X", U"3X2C8X 2X"}, 0x1b},
    {{U"1X2C2X2C8X", U"1X2C2X2C6X-2X", U"1X2C2X2C6X 2X"}, 0x15},
    {{U"1X2C12X", U"1X2C10X-2X", U"1X2C10X 2X"}, 0x1d},
    {{U"15X", U"13X-2X", U"13X 2X"}, 0x1f},
    {{U"1C2X7C5X", U"1C2X7C3X-2X", U"1C2X7C3X 2X"}, 0x02},
    {{U"1C4X5C5X", U"1C4X5C3X-2X", U"1C4X5C3X 2X"}, 0x06},
    {{U"1C2X4C8X", U"1C2X4C6X-2X", U"1C2X4C6X 2X"}, 0x12},
    {{U"1C2X2C10X", U"1C2X2C8X-2X", U"1C2X2C8X 2X"}, 0x1a},
    {{U"1C4X2C8X", U"1C4X2C6X-2X", U"1C4X2C6X 2X"}, 0x16},
    {{U"1C14X", U"1C12X-2X", U"1C12X 2X"}, 0x1e},
    {{U"3C2X5C5X", U"3C2X5C3X-2X", U"3C2X5C3X 2X"}, 0x04},
    {{U"3C2X2C8X", U"3C2X2C6X-2X", U"3C2X2C6X 2X"}, 0x14},
    {{U"3C12X", U"3C10X-2X", U"3C10X 2X"}, 0x1c},
    {{U"7C8X", U"7C6X-2X", U"7C6X 2X"}, 0x10},
    {{U"5C10X", U"5C8X-2X", U"5C8X 2X"}, 0x18},
};
constexpr int16_t sFrValidFormatsCount = 69;
constexpr auto pValidFormatsFr = Expand(kFrLayouts, {ZEMA_SEP_NONE, ZEMA_SEP_DASH, ZEMA_SEP_SPACE}, Order::kByLayout);
static_assert(pValidFormatsFr.size() == sFrValidFormatsCount);

constexpr int16_t sESValidFormatsCount = 3;
constexpr NidFormat pValidFormatsES[sESValidFormatsCount] = {
    {U"8X", 0, ZEMA_SEP_NONE, 0},
    {U"7X-1X", 0, ZEMA_SEP_DASH, 0},
    {U"7X 1X", 0, ZEMA_SEP_SPACE, 0},
};

// Italy (16 characters): 7 layouts, written without separator, in groups separated by " ", and by
// "-". Parts bits: 1 characters 1-6, 2 characters 7-11, 4 characters 12-15.
constexpr Layout kItLayouts[] = {
    {{U"16X", U"3X 3X 5X 5X", U"3X-3X-5X-5X"}, 7},
    {{U"6C10X", U"3C 3C 5X 5X", U"3C-3C-5X-5X"}, 6},
    {{U"6X5C5X", U"3X 3X 5C 5X", U"3X-3X-5C-5X"}, 5},
    {{U"11X4C1X", U"3X 3X 5X 4C1X", U"3X-3X-5X-4C1X"}, 3},
    {{U"6X9C1X", U"3X 3X 5C 4C1X", U"3X-3X-5C-4C1X"}, 1},
    {{U"6C5X4C1X", U"3C 3C 5X 4C1X", U"3C-3C-5X-4C1X"}, 2},
    {{U"11C5X", U"3C 3C 5C 5X", U"3C-3C-5C-5X"}, 4},
};
constexpr int16_t sITValidFormatsCount = 21;
constexpr auto pValidFormatsIT = Expand(kItLayouts, {ZEMA_SEP_NONE, ZEMA_SEP_SPACE, ZEMA_SEP_DASH}, Order::kByForm);
static_assert(pValidFormatsIT.size() == sITValidFormatsCount);

// United Kingdom (9 characters). Parts 1: the two leading characters are masked. Flags: 4 the last
// character unmasked, 8 masked; plus 1 for the grouping 2-6-1 and 2 for 2-2-2-2-1 with separators.
constexpr int16_t sUKValidFormatsCount = 21;
constexpr NidFormat pValidFormatsUK[sUKValidFormatsCount] = {
    {U"8X1C", 1, ZEMA_SEP_NONE, 4},
    {U"2C6X1C", 0, ZEMA_SEP_NONE, 4},
    {U"2C-6X-1C", 0, ZEMA_SEP_DASH, 5},
    {U"2X-6X-1C", 1, ZEMA_SEP_DASH, 5},
    {U"2C.6X.1C", 0, ZEMA_SEP_DOT, 5},
    {U"2X.6X.1C", 1, ZEMA_SEP_DOT, 5},
    {U"2C 6X 1C", 0, ZEMA_SEP_SPACE, 5},
    {U"2X 6X 1C", 1, ZEMA_SEP_SPACE, 5},
    {U"2C-2X-2X-2X-1C", 0, ZEMA_SEP_DASH, 6},
    {U"2X-2X-2X-2X-1C", 1, ZEMA_SEP_DASH, 6},
    {U"2C.2X.2X.2X.1C", 0, ZEMA_SEP_DOT, 6},
    {U"2X.2X.2X.2X.1C", 1, ZEMA_SEP_DOT, 6},
    {U"2C 2X 2X 2X 1C", 0, ZEMA_SEP_SPACE, 6},
    {U"2X 2X 2X 2X 1C", 1, ZEMA_SEP_SPACE, 6},
    {U"9X", 0, ZEMA_SEP_NONE, 8},
    {U"2X-6X-1X", 0, ZEMA_SEP_DASH, 9},
    {U"2X.6X.1X", 0, ZEMA_SEP_DOT, 9},
    {U"2X 6X 1X", 0, ZEMA_SEP_SPACE, 9},
    {U"2X-2X-2X-2X-1X", 0, ZEMA_SEP_DASH, 10},
    {U"2X.2X.2X.2X.1X", 0, ZEMA_SEP_DOT, 10},
    {U"2X 2X 2X 2X 1X", 0, ZEMA_SEP_SPACE, 10},
};

// Canada and the United States (9 characters): the first group of three masked (1) or not (0);
// Canada reports it in the parts, the United States in the flags.
constexpr int16_t sCAValidFormatsCount = 8;
constexpr NidFormat pValidFormatsCA[sCAValidFormatsCount] = {
    {U"9X", 1, ZEMA_SEP_NONE, 0},       {U"3X-3X-3X", 1, ZEMA_SEP_DASH, 0},
    {U"3X 3X 3X", 1, ZEMA_SEP_SPACE, 0}, {U"3X.3X.3X", 1, ZEMA_SEP_DOT, 0},
    {U"3C6X", 0, ZEMA_SEP_NONE, 0},     {U"3C-3X-3X", 0, ZEMA_SEP_DASH, 0},
    {U"3C 3X 3X", 0, ZEMA_SEP_SPACE, 0}, {U"3C.3X.3X", 0, ZEMA_SEP_DOT, 0},
};
constexpr int16_t sUSValidFormatsCount = 8;
constexpr NidFormat pValidFormatsUS[sUSValidFormatsCount] = {
    {U"9X", 0, ZEMA_SEP_NONE, 1},       {U"3X-2X-4X", 0, ZEMA_SEP_DASH, 1},
    {U"3X 2X 4X", 0, ZEMA_SEP_SPACE, 1}, {U"3X.2X.4X", 0, ZEMA_SEP_DOT, 1},
    {U"3C6X", 0, ZEMA_SEP_NONE, 0},     {U"3C-2X-4X", 0, ZEMA_SEP_DASH, 0},
    {U"3C 2X 4X", 0, ZEMA_SEP_SPACE, 0}, {U"3C.2X.4X", 0, ZEMA_SEP_DOT, 0},
};

struct Country {
  FunctionNumber function;
  TraceFunctionDescriptor *descriptor;  // one per decoder
  const NidFormat *table;
  int16_t count;
};

// The index of the first entry equal to the format ignoring case, or -1.
int NIDFindFormat(const ZEMA_WCHAR *format, const NidFormat *table, int16_t count) {
  if (format == nullptr) return -1;
  for (int16_t i = 0; i < count; ++i) {
    if (EqualsIgnoringCase(format, table[i].text)) return i;
  }
  return -1;
}

int Decode(const Country &country, const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags) {
  Scope trc(FunctionId(country.function), *country.descriptor);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.wtext("pFormat", pFormat).addr("pParts", pParts).addr("pSep", pSep).addr("pFlags", pFlags);
    trc.write(r);
  }
  if (trc.on(KNL_TRC_DUMP)) {
    Record r = trc.dump(__LINE__);
    r.wtext("pFormat", pFormat);
    trc.write(r);
  }
  if (pParts == nullptr || pSep == nullptr || pFlags == nullptr) return trc.end(-1, __LINE__);
  const int i = NIDFindFormat(pFormat, country.table, country.count);
  const NidFormat known = i >= 0 ? country.table[i] : NidFormat{};
  *pParts = known.parts;
  *pSep = known.sep;
  *pFlags = known.flags;
  return trc.end(0, __LINE__);
}

TraceFunctionDescriptor gLfnFR, gLfnES, gLfnIT, gLfnUK, gLfnCA, gLfnUS;

}  // namespace

int GetZEMAFormatNidFR(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags) {
  return Decode({kFnNidFR, &gLfnFR, pValidFormatsFr.data(), sFrValidFormatsCount}, pFormat, pParts, pSep, pFlags);
}
int GetZEMAFormatNidES(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags) {
  return Decode({kFnNidES, &gLfnES, pValidFormatsES, sESValidFormatsCount}, pFormat, pParts, pSep, pFlags);
}
int GetZEMAFormatNidIT(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags) {
  return Decode({kFnNidIT, &gLfnIT, pValidFormatsIT.data(), sITValidFormatsCount}, pFormat, pParts, pSep, pFlags);
}
int GetZEMAFormatNidUK(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags) {
  return Decode({kFnNidUK, &gLfnUK, pValidFormatsUK, sUKValidFormatsCount}, pFormat, pParts, pSep, pFlags);
}
int GetZEMAFormatNidCA(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags) {
  return Decode({kFnNidCA, &gLfnCA, pValidFormatsCA, sCAValidFormatsCount}, pFormat, pParts, pSep, pFlags);
}
int GetZEMAFormatNidUS(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags) {
  return Decode({kFnNidUS, &gLfnUS, pValidFormatsUS, sUSValidFormatsCount}, pFormat, pParts, pSep, pFlags);
}

}  // namespace zema::adapter
