/* The provider plug-in contract: what the framework calls in a masking provider and what both sides
 * read and write.
 *
 * A provider is a library that the framework loads at run time and binds by name; it exports the six
 * entry points declared below under these plain names. Call order per control block: one Init; after
 * a successful Init any number of Service and GetInfo calls; then one Terminate. GetDetails needs no
 * Init. The provider stores its private block in the control block's provider block only when Init
 * succeeds, and clears it in Terminate before discarding its heap (zema::plugin::EndInstance), so
 * that a call that comes after Terminate finds no block and returns the provider's "control block
 * could not be found" id instead of reaching freed memory.
 *
 * Results: 0; -2 from Service when at least one field of the row set carries a non-zero return code;
 * -1 for a null argument; any other value is a message id.
 *
 * The structures are those of zema/structs.h; ProviderDetails is the buffer that GetDetails fills.
 * For C++ the header also holds the parts of the contract that both providers share: the row walk of
 * Service, the size protocol of GetInfo, and GetDetails. Valid C and C++. */
#ifndef ZEMA_PLUGIN_H
#define ZEMA_PLUGIN_H

/* A provider library defines ZEMA_PROVIDER_PLUGIN before it includes this header (and before
 * zema/errors.h): it then sees its six exports declared, and of the error functions only the capture
 * ones, since the retrieval's GetErrorMsg shares its name with a provider entry point. */
#ifdef ZEMA_PROVIDER_PLUGIN
#define ZEMA_ERRORS_CAPTURE_ONLY
#endif
#include "zema/errors.h"
#include "zema/export.h"
#include "zema/msgids.h"
#include "zema/structs.h"

/* Information requests of GetInfo. */
#define ZEMA_INFO_SRC_COLLIST 0xE01  /* 16-bit indexes of the fields read, the source field first */
#define ZEMA_INFO_SRC_COLINDEX 0xE02 /* 16-bit index of the source field */
#define ZEMA_INFO_DST_DATATYPE 0xE03 /* 16-bit data-type code of the destination value */
#define ZEMA_INFO_DST_BUFSIZE 0xE05  /* unsigned 32-bit byte size a destination buffer needs */

/* The six entry points, as the framework binds them. */
typedef int (*ZEMAProviderInit)(MK_BLK_DEF_I *pCtrlBlk, MK_SVC_DEF_I *pSvcDef);
typedef int (*ZEMAProviderService)(int16_t sMethod, MK_BLK_DEF_I *pCtrlBlk, MK_ROWSET_DEF *pRowSet);
typedef int (*ZEMAProviderTerminate)(MK_BLK_DEF_I *pCtrlBlk);
typedef int (*ZEMAProviderGetDetails)(ProviderDetails *pPrvDetails);
typedef int (*ZEMAProviderGetErrorMsg)(int32_t ErrorCode, int32_t iLanguage, ZEMA_WCHAR *pErrMsg);
typedef int (*ZEMAProviderGetInfo)(MK_BLK_DEF_I *pCtrlBlk, int16_t sRequest, void *ptr,
                                   uint32_t *pBufLen);

/* The six entry points of one provider, bound by name in this order. */
typedef struct ProviderEntryPoints {
  ZEMAProviderInit pfnInit;
  ZEMAProviderService pfnService;
  ZEMAProviderTerminate pfnTerminate;
  ZEMAProviderGetDetails pfnGetDetails;
  ZEMAProviderGetInfo pfnGetInfo;
  ZEMAProviderGetErrorMsg pfnGetErrorMsg;
} ProviderEntryPoints;

#define ZEMA_PROVIDER_ENTRY_NAMES \
  { "Init", "Service", "Terminate", "GetDetails", "GetInfo", "GetErrorMsg" }

#ifdef ZEMA_PROVIDER_PLUGIN
/* What a provider exports. */
ZEMA_EXPORT int Init(MK_BLK_DEF_I *pCtrlBlk, MK_SVC_DEF_I *pSvcDef);
ZEMA_EXPORT int Service(int16_t sMethod, MK_BLK_DEF_I *pCtrlBlk, MK_ROWSET_DEF *pRowSet);
ZEMA_EXPORT int Terminate(MK_BLK_DEF_I *pCtrlBlk);
ZEMA_EXPORT int GetDetails(ProviderDetails *pPrvDetails);
ZEMA_EXPORT int GetInfo(MK_BLK_DEF_I *pCtrlBlk, int16_t sRequest, void *ptr, uint32_t *pBufLen);
ZEMA_EXPORT int GetErrorMsg(int32_t ErrorCode, int32_t iLanguage, ZEMA_WCHAR *pErrMsg);
#endif

#ifdef __cplusplus
#include <cstddef>
#include <cstring>
#include <vector>

#include "zema/boundary.h"
#include "zema/cnv_text.h"
#include "zema/operands.h"
#include "zema/os.h"
#include "zema/trace.h"
#include "zema/wide_access.h"

namespace zema::plugin {

/* ---- Dumps ---- */

/* Dumps list nodes, twelve to a record; `walk(show)` calls show(node) for each node to be shown. */
template <typename Walk>
void DumpNodes(zema::trace::Scope &trc, uint32_t line, const char *name, uint32_t structId, uint32_t size,
               Walk &&walk) {
  if (!trc.on(KNL_TRC_DUMP)) return;
  zema::trace::Record r = trc.message(KNL_TRC_DUMP, line);
  walk([&](const void *node) {
    r.structure(name, structId, node, size);
    if (r.full()) {
      trc.write(r);
      r = trc.message(KNL_TRC_DUMP, line);
    }
  });
  if (r.used() > 0) trc.write(r);
}

/* Dumps an operand list. An operand that may carry a secret (the provider's own seed, and the seeds,
 * keys and passwords of other services that a definition carries along, an integer one in the
 * operand's own bytes) is shown as a copy without its value: its presence and lengths only. A dump
 * that finds no memory for its copies is left out; it never fails the initialisation. */
inline void DumpOperands(zema::trace::Scope &trc, uint32_t line, MK_OPR_DEF_I *first, int count) {
  if (!trc.on(KNL_TRC_DUMP)) return;
  zema::Boundary([&] {
    std::vector<MK_OPR_DEF_I> copies;  // reserved whole: the record points at its copies until written
    copies.reserve(static_cast<size_t>(count > 0 ? count : 0));
    DumpNodes(trc, line, "pOperands", ZEMA_TRC_S_OPR_DEF_I, sizeof(MK_OPR_DEF_I), [&](auto &&show) {
      WalkList(first, count, [&](MK_OPR_DEF_I *op, int) {
        if (!ZEMA_IsSecretOperand(op->usOprId)) {
          show(op);
          return true;
        }
        MK_OPR_DEF_I &copy = copies.emplace_back(*op);
        copy.iValue = 0;
        copy.iIntValue = 0;
        copy.pwszValue = nullptr;
        copy.pszValue = nullptr;
        copy.pOpaqueValue = nullptr;
        show(&copy);
        return true;
      });
    });
  });
}

/* ---- Binding ---- */

/* Binds the six entry points in their order: `lookUp(name, address)` stores the address of the
 * entry of that name and returns 0, or returns an id, which ends the binding and is returned. */
template <typename LookUp>
inline int BindEntryPoints(ProviderEntryPoints &entry, LookUp &&lookUp) {
  static const char *const names[] = ZEMA_PROVIDER_ENTRY_NAMES;
  void *address[6] = {};
  for (int i = 0; i < 6; ++i) {
    const int rc = lookUp(names[i], address[i]);
    if (rc != 0) return rc;
  }
  entry.pfnInit = reinterpret_cast<ZEMAProviderInit>(address[0]);
  entry.pfnService = reinterpret_cast<ZEMAProviderService>(address[1]);
  entry.pfnTerminate = reinterpret_cast<ZEMAProviderTerminate>(address[2]);
  entry.pfnGetDetails = reinterpret_cast<ZEMAProviderGetDetails>(address[3]);
  entry.pfnGetInfo = reinterpret_cast<ZEMAProviderGetInfo>(address[4]);
  entry.pfnGetErrorMsg = reinterpret_cast<ZEMAProviderGetErrorMsg>(address[5]);
  return 0;
}

/* ---- The private block ---- */

/* The provider's private block of an instance, or null before a successful Init and after
 * Terminate. */
template <typename Block>
inline Block *ProviderBlock(const MK_BLK_DEF_I &ctrl) {
  return static_cast<Block *>(ctrl.pProvBlk);
}

/* Ends an instance: clears the provider block first, then hands the block to `discard` (which
 * discards the private heap that holds it) and returns its result. Without a block it returns
 * `noBlockResult` and calls nothing. */
template <typename Block, typename Discard>
inline int EndInstance(MK_BLK_DEF_I &ctrl, int noBlockResult, Discard &&discard) {
  Block *block = ProviderBlock<Block>(ctrl);
  if (block == nullptr) return noBlockResult;
  ctrl.pProvBlk = nullptr;
  return discard(*block);
}

/* ---- Service ---- */

/* The method a Service call serves: ZEMA_METHOD_DEFAULT stands for the method chosen at
 * initialisation; any other value is the caller's, for the provider to accept or refuse. */
inline int ServiceMethod(int16_t sMethod, const MK_BLK_DEF_I &ctrl) {
  return static_cast<uint16_t>(sMethod) == ZEMA_METHOD_DEFAULT ? ctrl.usSvcMethod
                                                               : static_cast<uint16_t>(sMethod);
}

/* The whole-call checks of the row set, in the contract's order. */
enum class RowSetCheck {
  kOk,
  kEmpty,           /* row count below 1, or no first row */
  kColumnBeyondRow  /* the source field index is not below the first row's field count */
};

inline RowSetCheck CheckRowSet(const MK_BLK_DEF_I &ctrl, const MK_ROWSET_DEF &rows) {
  if (rows.iCount < 1 || rows.pRowDefine == nullptr) return RowSetCheck::kEmpty;
  if (ctrl.firstCol.sColIndex >= rows.pRowDefine->sFieldCount) return RowSetCheck::kColumnBeyondRow;
  return RowSetCheck::kOk;
}

/* How one row ended. The provider has captured the id on the control block's error list (with the
 * row number and tokens its own rules give) before it returns anything but kMasked. */
struct RowEnd {
  enum Kind {
    kMasked,        /* the value was masked: field code 0 */
    kInformational, /* not masked, not failed: field code `id`, has-error 0 */
    kRowError,      /* failed: field code `id` (when there is a field), has-error 1 */
    kCopiedSource   /* failed, source copied as the value: field code `id`, has-error 0, and the
                       walk goes on without the error-limit test */
  };
  Kind kind;
  int32_t id;

  static RowEnd Masked() { return {kMasked, 0}; }
  static RowEnd Informational(int32_t id) { return {kInformational, id}; }
  static RowEnd Error(int32_t id) { return {kRowError, id}; }
  static RowEnd CopiedSource(int32_t id) { return {kCopiedSource, id}; }
};

/* Whether the control block's error limit is reached: the limit is above 0 and the error list holds
 * at least that many records, informational ones and those left from earlier calls included. */
inline bool ErrorLimitReached(const MK_BLK_DEF_I &ctrl) {
  return ctrl.sErrorLimit > 0 && ctrl.pErrorAnchor != nullptr &&
         ctrl.pErrorAnchor->iCount >= ctrl.sErrorLimit;
}

/* The row walk of Service, after the whole-call checks. For each row i from 0 while i is below the
 * row count (rows by the list-walk rule): writes i into the row set's current-row index; passes a
 * processed row over untouched, else sets its processed flag; finds the service's field, which a
 * row whose own field count does not reach the source index does not have; and calls
 *
 *     RowEnd maskRow(MK_ROW_DEF &row, MK_FIELD_DATA_DEF *field, int32_t rowIndex)
 *
 * with a null field when there is none (the provider ends such a row with its row error). The walk
 * then sets the field's return code and the row's has-error flag by the row's end, and after a row
 * that was not masked stops once the error limit is reached; the rows after it keep processed
 * flag 0. Returns -2 when any row of this call was not masked, else 0. */
template <typename MaskRow>
inline int WalkRows(MK_BLK_DEF_I &ctrl, MK_ROWSET_DEF &rows, MaskRow &&maskRow) {
  const int16_t column = ctrl.firstCol.sColIndex;
  int result = 0;
  bool stop = false;
  zema::WalkList(rows.pRowDefine, rows.iCount, [&](MK_ROW_DEF *row, int i) {
    rows.iCurrentRow = i;
    if (row->bProcessed == 1) return true;
    row->bProcessed = 1;
    MK_FIELD_DATA_DEF *field =
        zema::NodeAt(row->pFieldData, static_cast<int>(row->sFieldCount), static_cast<int>(column));
    const RowEnd end = maskRow(*row, field, i);
    if (end.kind == RowEnd::kMasked) {
      if (field != nullptr) field->iRetCode = 0;
      row->bHasError = 0;
      return true;
    }
    result = -2;
    if (field != nullptr) field->iRetCode = end.id;
    row->bHasError = end.kind == RowEnd::kRowError ? 1 : 0;
    if (end.kind == RowEnd::kCopiedSource) return true;
    stop = ErrorLimitReached(ctrl);
    return !stop;
  });
  return result;
}

/* ---- The instance's private heap ---- */

/* Acquires a zero-filled block of `size` bytes from the private heap `heapToken`: 0 with the block, or
 * the OS layer's id with a null block. */
inline int AcquireHeapBlock(uint32_t heapToken, uint32_t size, void *&block) {
  KNL_HeapAcquireRequest req{};
  req.uiCode = KNL_HEAP_ACQUIRE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 7;
  req.uiSize = size;
  req.uiHeapToken = heapToken;
  const int rc = KNL_Heap_Acquire(&req);
  block = rc == 0 ? req.pBlock : nullptr;
  return rc != 0 ? rc : (block == nullptr ? ZEMA_OS_HEAP_ACQUIRE_FAILED : 0);
}

/* Grows `block`, `size` bytes of the private heap `heapToken` (null and 0 before its first growth), to
 * `newSize` bytes with its content kept: a null block is acquired zero-filled, any other reallocated.
 * 0 with both updated, or the OS layer's id with the old block and size as they were. */
inline int GrowHeapBlock(uint32_t heapToken, void *&block, int32_t &size, int32_t newSize) {
  void *grown = nullptr;
  int rc = 0;
  if (block == nullptr) {
    rc = newSize > 0 ? AcquireHeapBlock(heapToken, static_cast<uint32_t>(newSize), grown)
                     : static_cast<int>(ZEMA_OS_HEAP_ACQUIRE_FAILED);
  } else {
    KNL_HeapReallocateRequest req{};
    req.uiCode = KNL_HEAP_REALLOCATE_CODE;
    req.uiLength = sizeof req;
    req.uiFlags = 0x3d;
    req.uiOldSize = static_cast<uint32_t>(size);
    req.uiNewSize = static_cast<uint32_t>(newSize);
    req.uiHeapToken = heapToken;
    req.pOldBlock = block;
    rc = newSize > 0 ? KNL_Heap_Reallocate(&req) : static_cast<int>(ZEMA_OS_HEAP_REALLOCATE_FAILED);
    grown = req.pNewBlock;
    if (rc == 0 && grown == nullptr) rc = ZEMA_OS_HEAP_REALLOCATE_FAILED;
  }
  if (rc != 0) return rc;
  block = grown;
  size = newSize;
  return 0;
}

/* ---- Writing over the source ---- */

/* Whether narrow text of a column goes through the conversion library's own UTF-8 engine: without
 * conversion information, with code page 0, or with the UTF-8 code page of the column's DBMS. Any
 * other code page goes through the code-page wrapper. */
inline bool WritesUtf8(const MK_FIELD_DEF_I *info) {
  if (info == nullptr || info->iCodePage == 0) return true;
  int32_t codePage = info->iCodePage;
  char dbmsType = info->cDBMSType;
  VerifyCodePageInfo(&codePage, &dbmsType);
  return codePage == 0;
}

/* The most bytes the conversion library's UTF-8 encoder writes for one character (it writes none for a
 * value that no sequence can hold). */
constexpr int Utf8BytesOf(ZEMA_WCHAR c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
}

/* The size of a text to be written: its characters, and the bytes they take in UTF-8. A count below
 * 0 means no bound is known. */
struct TextExtent {
  int64_t chars;
  int64_t utf8Bytes;

  /* A wide text up to its terminator, or its first `limit` characters. */
  static TextExtent Of(const ZEMA_WCHAR *text, size_t limit) {
    TextExtent extent{0, 0};
    for (; static_cast<size_t>(extent.chars) < limit && text[extent.chars] != 0; ++extent.chars) {
      extent.utf8Bytes += Utf8BytesOf(text[extent.chars]);
    }
    return extent;
  }
};

/* The bytes at the start of a buffer of `capacity` bytes that the conversion library's converters may
 * change when they write a text of `text`'s size in the form of `type` (a text or date/time text
 * type): its characters (four bytes each in the wide forms, their UTF-8 bytes in the narrow ones) and
 * the form's length prefix or terminator; they fill nothing beyond. Narrow text in a code page other
 * than UTF-8 goes through the code-page wrapper, which promises nothing short of the capacity: then,
 * and for any other type or a text of no known size, the whole buffer. */
inline int32_t TextWriteSpan(int16_t type, TextExtent text, int32_t capacity, const MK_FIELD_DEF_I *info) {
  if (capacity <= 0) return 0;
  if (text.chars < 0 || text.utf8Bytes < 0) return capacity;
  int64_t bytes = 0;
  bool narrow = false;
  switch (type) {
    case WCHAR:
    case DATETIME_WCHAR:
      bytes = text.chars * 4;
      break;
    case WVARCHAR:
    case DATETIME_WVARCHAR:
      bytes = 2 + text.chars * 4;
      break;
    case WVARCHAR_SZ:
    case DATETIME_WSZ:
      bytes = text.chars * 4 + 4;
      break;
    case CHAR:
    case DATETIME_CHAR:
      bytes = text.utf8Bytes;
      narrow = true;
      break;
    case VARCHAR:
    case DATETIME_VARCHAR:
      bytes = 2 + text.utf8Bytes;
      narrow = true;
      break;
    case VARCHAR_SZ:
    case DATETIME_SZ:
      bytes = text.utf8Bytes + 1;
      narrow = true;
      break;
    default:
      return capacity;
  }
  if (narrow && !WritesUtf8(info)) return capacity;
  return bytes < capacity ? static_cast<int32_t>(bytes) : capacity;
}

/* Runs `write()`, which returns 0 or an id, after saving the first `span` bytes of the caller's buffer
 * `source` (all that the write can change), and puts them back when it fails: a value written in place
 * that does not fit, or does not convert, leaves the caller's source as it was, not cut or blanked.
 * The bytes go to the instance's save area `area` of `areaSize` bytes, which
 * `grow(area, areaSize, span)` (0 or the provider's id) enlarges in the instance's heap only for a
 * span larger than any before it: once it has grown, a row costs the copy of its span and no
 * allocation. A growth that fails returns its id, and nothing is written. A null source, or nothing to
 * save, costs no copy. */
template <typename Grow, typename Write>
inline int RestoredOnFailure(void *source, int32_t span, void *&area, int32_t &areaSize, Grow &&grow,
                             Write &&write) {
  if (source == nullptr || span <= 0) return write();
  if (area == nullptr || areaSize < span) {
    const int rc = grow(area, areaSize, span);
    if (rc != 0) return rc;
    if (area == nullptr || areaSize < span) return ZEMA_MSG_BUFFER_ALLOC;
  }
  std::memcpy(area, source, static_cast<size_t>(span));
  const int rc = write();
  if (rc != 0) std::memcpy(source, area, static_cast<size_t>(span));
  return rc;
}

/* ---- Source values ---- */

/* Whether a wide value holds whole characters: a stated length (fixed form) or a prefix that is not
 * a whole number of 4-byte characters cuts a character in two, and no part of such a value is a
 * text. A prefix is only read when the stated length leaves room for it. */
inline bool WholeWideCharacters(const MK_FIELD_DATA_DEF &field, int16_t type) {
  if (field.pSrcBuf == nullptr) return true;
  const int32_t bytes = field.iSrcLen;
  switch (type) {
    case WCHAR:
    case DATETIME_WCHAR:
      return bytes % 4 == 0;
    case WVARCHAR:
    case DATETIME_WVARCHAR:
      return (bytes > 0 && bytes < 2) || static_cast<uint16_t>(ZEMA_LoadPrefix(field.pSrcBuf)) % 4 == 0;
    default:
      return true;
  }
}

/* Whether a terminated or length-prefixed text value lies within the bytes that its field states,
 * and a wide value holds whole characters.
 * The converters find such a value's end by its terminator or its prefix alone, so a stated length
 * that ends before it would let them read past the caller's buffer. A positive length counts the
 * terminator, as GetSrcBufLen computes it, and a wide terminator counts only when all of it lies
 * inside; a length of 0 or less states nothing, and the value's own end is all there is to go by.
 * A prefix is taken as unsigned: some converters read it so, and those that read it signed refuse
 * a negative one without reading past it. The other types are read by their stated length. */
inline bool WithinStatedLength(const MK_FIELD_DATA_DEF &field, int16_t type) {
  if (field.pSrcBuf == nullptr) return true;
  if (!WholeWideCharacters(field, type)) return false;
  const auto *data = static_cast<const unsigned char *>(field.pSrcBuf);
  const int32_t bytes = field.iSrcLen;
  if (bytes <= 0) return true;
  switch (type) {
    case VARCHAR_SZ:
    case DATETIME_SZ:
      return std::memchr(data, 0, static_cast<size_t>(bytes)) != nullptr;
    case WVARCHAR_SZ:
    case DATETIME_WSZ:
      return ZEMA_FindWide(data, static_cast<size_t>(bytes) / 4, 0) < static_cast<size_t>(bytes) / 4;
    case VARCHAR:
    case WVARCHAR:
    case DATETIME_VARCHAR:
    case DATETIME_WVARCHAR: {
      if (bytes < 2) return false;
      const auto prefix = static_cast<uint16_t>(ZEMA_LoadPrefix(data));
      return prefix <= bytes - 2;
    }
    default:
      return true;
  }
}

/* ---- GetInfo ---- */

/* Answers one request by the size protocol: without a buffer, stores the answer's size in the
 * length; with a length below that size, returns 64 and writes nothing; else writes the answer and
 * its size. A null length gives -1. */
inline int AnswerInfo(void *ptr, uint32_t *pBufLen, const void *answer, uint32_t size) {
  if (pBufLen == nullptr) return -1;
  if (ptr == nullptr) {
    *pBufLen = size;
    return 0;
  }
  if (*pBufLen < size) return ZEMA_MSG_INFO_BUFFER_SHORT;
  std::memcpy(ptr, answer, size);
  *pBufLen = size;
  return 0;
}

/* ---- GetDetails ---- */

/* Writes the four constant fields and copies the short name and description, with their
 * terminators, into the caller's buffers (a null buffer is left out). A null argument gives -1. */
inline int FillDetails(ProviderDetails *details, const ZEMA_WCHAR *name, const ZEMA_WCHAR *desc) {
  if (details == nullptr) return -1;
  details->bFlag1 = 0;
  details->bFlag2 = 1;
  details->usValue1 = 0;
  details->usValue2 = 1;
  auto copy = [](ZEMA_WCHAR *out, const ZEMA_WCHAR *text) {
    if (out == nullptr) return;
    size_t i = 0;
    for (; text[i] != 0; ++i) out[i] = text[i];
    out[i] = 0;
  };
  copy(details->pwszName, name);
  copy(details->pwszDesc, desc);
  return 0;
}

}  // namespace zema::plugin
#endif

#endif
