// Constants and small helpers shared by the age provider's entry points.
#include <cstdint>

#include "age_internal.h"
#include "zema/os.h"

namespace zema::age {

// Accepts the six text forms of a date/time, namely terminated, fixed and length-prefixed, each
// narrow and wide; every other data type yields false.
bool IsDateTimeText(int16_t dataType) {
  switch (dataType) {
    case DATETIME_SZ:
    case DATETIME_WSZ:
    case DATETIME_CHAR:
    case DATETIME_VARCHAR:
    case DATETIME_WCHAR:
    case DATETIME_WVARCHAR:
      return true;
    default:
      return false;
  }
}

// Scans the items up to the ZEMA_FMT_END sentinel, which the list must carry. A null list counts
// as having no two-digit year, and a single ZEMA_FMT_YY item is enough.
bool HasTwoDigitYear(const FormatItem *items) {
  if (items == nullptr) return false;
  for (const FormatItem *item = items; item->iCode != ZEMA_FMT_END; ++item) {
    if (item->iCode == ZEMA_FMT_YY) return true;
  }
  return false;
}

// Sums the widest text each item can produce, in characters and in UTF-8 bytes; a null list, or
// any code without a width here, gives {-1, -1}. For example, %DD/%MM/%YYYY gives 2+1+2+1+4 = 10
// characters, and 10 bytes, since each slash is one UTF-8 byte.
zema::plugin::TextExtent WidestText(const FormatItem *items) {
  constexpr zema::plugin::TextExtent kUnknown{-1, -1};
  if (items == nullptr) return kUnknown;
  zema::plugin::TextExtent widest{0, 0};
  for (const FormatItem *item = items; item->iCode != ZEMA_FMT_END; ++item) {
    int64_t chars = 0;  // the codes write ASCII only: a byte a character
    switch (item->iCode) {
      // A literal is one character whose byte count depends on its code point, so it is added here
      // and skips the ASCII sums below.
      case ZEMA_FMT_LITERAL: {
        widest.chars += 1;
        widest.utf8Bytes += zema::plugin::Utf8BytesOf(item->wcLiteral);
        continue;
      }
      case ZEMA_FMT_YYYY:
        chars = 4;
        break;
      case ZEMA_FMT_MONTH:
        chars = 9;  // September
        break;
      case ZEMA_FMT_MMM:
        chars = 3;
        break;
      case ZEMA_FMT_YY:
      case ZEMA_FMT_MM:
      case ZEMA_FMT_M:
      case ZEMA_FMT_DD:
      case ZEMA_FMT_D:
      case ZEMA_FMT_HH24:
      case ZEMA_FMT_HH:
      case ZEMA_FMT_MI:
      case ZEMA_FMT_SS:
      case ZEMA_FMT_PM:
        chars = 2;
        break;
      case ZEMA_FMT_FFFFFF:
      case ZEMA_FMT_FFFFF:
      case ZEMA_FMT_FFFF:
      case ZEMA_FMT_FFF:
      case ZEMA_FMT_FF:
      case ZEMA_FMT_F:
        chars = 10;  // the whole 32-bit fraction
        break;
      default:
        return kUnknown;
    }
    widest.chars += chars;
    widest.utf8Bytes += chars;
  }
  return widest;
}

namespace {

// A size of zero leaves iSize out of the trace record, as the create and discard traces need.
void TraceHeap(zema::trace::Scope &trc, uint32_t line, const char *what, uint32_t token, size_t size) {
  Trace(trc, KNL_TRC_HEAP, 0, line, [&](auto &r) {
    r.text("InfoMsg", what).u32("uiHeapToken", token);
    if (size != 0) r.i64("iSize", static_cast<int64_t>(size));
  });
}

}  // namespace

// On failure *token is set to 0 and nothing is traced; only a successful create is logged.
int CreateHeap(zema::trace::Scope &trc, uint32_t *token) {
  KNL_HeapCreateRequest req{};
  req.uiCode = KNL_HEAP_CREATE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 7;
  req.uiHeapKind = 1;
  req.uiFunctionId = trc.functionId();
  const int rc = KNL_Heap_Create(&req);
  *token = rc == 0 ? req.uiHeapToken : 0;
  if (rc == 0) TraceHeap(trc, __LINE__, "Heap created", *token, 0);
  return rc;
}

int DiscardHeap(zema::trace::Scope &trc, uint32_t token) {
  KNL_HeapDiscardRequest req{};
  req.uiCode = KNL_HEAP_DISCARD_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 3;
  req.uiHeapToken = token;
  const int rc = KNL_Heap_Discard(&req);
  if (rc == 0) TraceHeap(trc, __LINE__, "Heap discarded", token, 0);
  return rc;
}

void *HeapAcquire(zema::trace::Scope &trc, uint32_t token, size_t size) {
  // Zero, and sizes that do not fit the 32-bit length the heap call takes, get nullptr before any
  // call.
  if (size == 0 || size > UINT32_MAX) return nullptr;
  void *block = nullptr;
  if (zema::plugin::AcquireHeapBlock(token, static_cast<uint32_t>(size), block) != 0) return nullptr;
  TraceHeap(trc, __LINE__, "Heap block acquired", token, size);
  return block;
}

namespace {

// Keeps the smallest and largest sizes seen; a size is compared with the maximum only when it is
// not a new minimum.
void CountRequest(AgeCtrlBlk &blk, size_t size) {
  const auto n = static_cast<int64_t>(size);
  if (n < blk.HeapMinAlloc) {
    blk.HeapMinAlloc = n;
  } else if (n > blk.HeapMaxAlloc) {
    blk.HeapMaxAlloc = n;
  }
}

}  // namespace

void *Acquire(zema::trace::Scope &trc, AgeCtrlBlk &blk, size_t size) {
  void *block = HeapAcquire(trc, blk.uiHeapToken, size);
  if (block == nullptr) return nullptr;
  CountRequest(blk, size);
  return block;
}

// GrowHeapBlock receives block and size by reference; tracing and size statistics follow only when
// it returns 0.
int Grow(zema::trace::Scope &trc, AgeCtrlBlk &blk, void *&block, int32_t &size, int32_t newSize) {
  const int rc = zema::plugin::GrowHeapBlock(blk.uiHeapToken, block, size, newSize);
  if (rc != 0) return rc;
  TraceHeap(trc, __LINE__, "Heap block grown", blk.uiHeapToken, static_cast<size_t>(newSize));
  CountRequest(blk, static_cast<size_t>(newSize));
  return 0;
}

// Returns the message id so a caller can capture the error and return its code in one statement.
int Capture(MK_BLK_DEF_I *blk, int32_t row, int32_t id, std::initializer_list<Token> tokens) {
  // The outcome of the call never depends on whether the record could be kept.
  ErrorCapture(blk, row, id, static_cast<int16_t>(tokens.size()));
  for (const Token &t : tokens) TokenCapture(blk, t.value, t.dataType, t.id, t.length);
  return id;
}

}  // namespace zema::age
