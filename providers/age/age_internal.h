// What the age provider's sources share beyond the private block. Provider sources only: it declares
// the plug-in's own GetErrorMsg, which a program that also formats messages cannot see.
#pragma once

#define ZEMA_PROVIDER_PLUGIN
#include <array>
#include <cstddef>
#include <initializer_list>

#include "age.h"
#include "zema/cnv_datetime.h"
#include "zema/common.h"
#include "zema/msgids.h"
#include "zema/plugin.h"
#include "zema/tokens.h"
#include "zema/trace.h"

namespace zema::age {

/* Function numbers of the component. */
enum : uint32_t {
  kFnInit = 1,
  kFnService = 2,
  kFnTerminate = 3,
  kFnGetDetails = 4,
  kFnGetErrorMsg = 5,
  kFnCheckColumn = 6,
  kFnGetInfo = 7,
  kFnMaskAge = 8
};

constexpr uint32_t FunctionId(uint32_t number) { return ZEMA_FUNCTION_ID(ZEMA_FC_AGE, number); }

/* The private block in a trace dump: (component + 8) * 256 + 1. */
constexpr uint32_t kTrcAgeCtrlBlk = (ZEMA_FC_AGE + 8u) * 256u + 1u;

constexpr int32_t kDefaultPivot = 65;
constexpr int32_t kPivotNotGiven = -1;

/* Wide text of this system (UTF-32 code units) from a char32_t literal. */
template <size_t N>
constexpr std::array<ZEMA_WCHAR, N> Wide(const char32_t (&text)[N]) {
  std::array<ZEMA_WCHAR, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = text[i];
  return out;
}

inline constexpr auto DefDateFrmt = Wide(U"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF");
constexpr int32_t kDefDateFrmtLen = 35;
static_assert(DefDateFrmt.size() == kDefDateFrmtLen + 1);

/* Days of each month, February as 29. */
inline constexpr int16_t DaysPerMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

/* The wide token texts of the messages. */
inline constexpr auto Location_SourceValue = Wide(U"Source");
inline constexpr auto Location_AgedValue = Wide(U"Aged");
inline constexpr auto OutBufIsNULL = Wide(U"NULL");
inline constexpr auto OutBufNotNULL = Wide(U"NOT NULL");

/* Whether a data type is one of the six date/time text types, which carry a format. */
bool IsDateTimeText(int16_t dataType);

/* Whether `toInternal` is the text reader that Init chooses for a source of `dataType`: such a reader
 * validates each value by the column's format, with year 0 allowed only where a two-digit year comes
 * before any four-digit one, so never more loosely than Service would (year 0 wherever the format
 * holds a two-digit year). */
bool ReadsValidatedValues(int16_t dataType, ZEMAConverter toInternal);

/* Whether a parsed format holds the two-digit year code before its end item. */
bool HasTwoDigitYear(const FormatItem *items);

/* The most characters, and UTF-8 bytes, that a parsed format writes for a valid timestamp (years 1 to
 * 9999); no known size for a format with a code this provider does not know. */
zema::plugin::TextExtent WidestText(const FormatItem *items);

/* One message token: value, its data type, token id and (for CHAR and WCHAR values) its length. */
struct Token {
  const void *value;
  int16_t dataType;
  uint32_t id;
  int32_t length = 0;
};

/* Captures `id` for `row` with its tokens on the control block's error list and returns `id`. */
int Capture(MK_BLK_DEF_I *blk, int32_t row, int32_t id, std::initializer_list<Token> tokens = {});

/* Writes one trace record of `level` and `event` when the frame has that level on; `fill` adds the
 * record's slots. Nothing is built for a level that is off. */
template <typename Fill>
void Trace(zema::trace::Scope &trc, uint32_t level, int32_t event, uint32_t line, Fill &&fill) {
  if (!trc.on(level)) return;
  zema::trace::Record r = trc.record(event, level, line);
  fill(r);
  trc.write(r);
}

/* The service's private heap, each request traced at the heap level of the caller's frame. Create
 * (for the caller's function) and discard return 0 or the OS layer's id; the acquires return a
 * zero-filled block or null, and Acquire also keeps the block's request statistics. */
int CreateHeap(zema::trace::Scope &trc, uint32_t *token);
int DiscardHeap(zema::trace::Scope &trc, uint32_t token);
void *HeapAcquire(zema::trace::Scope &trc, uint32_t token, size_t size);
void *Acquire(zema::trace::Scope &trc, AgeCtrlBlk &blk, size_t size);
/* Grows `block` of `size` bytes (null and 0 before its first growth) to `newSize` bytes, its content
 * kept, and keeps the request statistics; 0, or the OS layer's id with the old block kept. */
int Grow(zema::trace::Scope &trc, AgeCtrlBlk &blk, void *&block, int32_t &size, int32_t newSize);

/* The private block of an initialised service, or null. */
inline AgeCtrlBlk *BlockOf(const MK_BLK_DEF_I *blk) {
  return blk != nullptr ? zema::plugin::ProviderBlock<AgeCtrlBlk>(*blk) : nullptr;
}

}  // namespace zema::age
