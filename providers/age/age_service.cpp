// Service: every unprocessed row of the row set has its date read, aged and written in the destination
// type and format. Formats were parsed at Init and the work values live on the stack, so a row costs
// two conversions and no allocation.
#include <algorithm>
#include <cstring>

#include "age_internal.h"
#include "zema/wide_access.h"

namespace zema::age {
namespace {

using zema::plugin::RowEnd;
using zema::trace::Scope;

constexpr char kProviderName[] = "AGE";

// What one call needs for every row.
struct Call {
  Scope &trc;
  MK_BLK_DEF_I *blk;
  AgeCtrlBlk *age;
  const MK_FIELD_DEF_I *srcFld;
  int16_t srcType;
  int16_t colIndex;
  int32_t validateKind;  // the source's: year 0 is valid where two-digit years are read
  bool sourceValidated;  // the source's converter has validated each value as strictly (ReadsValidatedValues)
  bool window;           // the destination writes two-digit years: the aged year must fit the century
  int32_t low;
  int32_t high;
  zema::plugin::TextExtent widest;  // of an aged value in the destination format
};

// A row that failed: the id goes on the error list for the row, with its tokens.
RowEnd RowError(Call &c, int32_t rowNo, int32_t id, std::initializer_list<Token> tokens = {}) {
  Capture(c.blk, rowNo, id, tokens);
  Trace(c.trc, KNL_TRC_DATAERR, id, __LINE__, [&](auto &r) { r.i32("RowNum", rowNo).i16("sColIndex", c.colIndex); });
  return RowEnd::Error(id);
}

// A row that is not masked but did not fail either.
RowEnd Informational(Call &c, const MK_FIELD_DATA_DEF &fld, int32_t rowNo, int32_t id) {
  Capture(c.blk, rowNo, id);
  Trace(c.trc, KNL_TRC_INFO, 0, __LINE__, [&](auto &r) {
    r.i32("InfoCode", id).i32("RowNum", rowNo).addr("pSrcBuf", fld.pSrcBuf).flags("bSrcNull", fld.bSrcNull);
  });
  return RowEnd::Informational(id);
}

bool IsInvalidTextStatus(int rc) {
  return (rc >= ZEMA_MSG_DT_BAD_YEAR && rc <= ZEMA_MSG_DT_BAD_SECOND) || rc == ZEMA_MSG_DT_HOUR_RANGE;
}

// Bytes of a date/time text value: its own length, and what a copy of it takes (with a terminator).
struct TextSpan {
  int32_t valueBytes;
  int32_t copyBytes;
};

TextSpan SpanOf(int16_t dataType, const MK_FIELD_DATA_DEF &fld) {
  switch (dataType) {
    case DATETIME_SZ: {
      const auto n = static_cast<int32_t>(std::strlen(static_cast<const char *>(fld.pSrcBuf)));
      return {n, n + 1};
    }
    case DATETIME_WSZ: {
      const auto n = static_cast<int32_t>(ZEMA_WideLength(fld.pSrcBuf));
      return {n * 4, n * 4 + 4};
    }
    case DATETIME_VARCHAR: {  // the prefix counts the bytes after it
      uint16_t prefix = 0;
      std::memcpy(&prefix, fld.pSrcBuf, sizeof prefix);
      return {prefix + 2, prefix + 2};
    }
    case DATETIME_WVARCHAR: {
      int16_t prefix = 0;
      std::memcpy(&prefix, fld.pSrcBuf, sizeof prefix);
      const int32_t n = std::max<int32_t>(prefix, 0) + 2;
      return {n, n};
    }
    default:  // the fixed forms: the caller's length
      return {fld.iSrcLen, fld.iSrcLen};
  }
}

// A source of only blanks written to its own type stays what it is. The output length tells what the
// destination really holds.
RowEnd BlankCopy(Call &c, MK_FIELD_DATA_DEF &fld, int32_t rowNo) {
  const TextSpan span = SpanOf(c.srcType, fld);
  if (c.blk->bCopyToDest) {
    if (fld.pDstBuf == nullptr) return RowError(c, rowNo, ZEMA_MSG_AGE_DST_NULL);
    const int32_t copied = std::clamp(span.copyBytes, 0, std::max(fld.iDstBufLen, 0));
    std::memcpy(fld.pDstBuf, fld.pSrcBuf, static_cast<size_t>(copied));
    fld.iOutLen = std::min(copied, span.valueBytes);
  } else {
    fld.iOutLen = span.valueBytes;
  }
  return Informational(c, fld, rowNo, ZEMA_MSG_AGE_SRC_BLANK);
}

// Reads the source value into the work timestamp and the bytes its buffer is known to hold (the
// capacity for writing back over it); false, with `end` set, when the row ends here. Results go
// through the arguments: a returned aggregate costs the row a store-forwarding stall.
//
// An ODBC value has `size` bytes. A stated length below the value's size means the buffer does not
// hold it; no stated length means the value's own size.
bool ReadOdbcValue(Call &c, const MK_FIELD_DATA_DEF &fld, int32_t rowNo, int32_t size, ZEMATS &ts, int32_t &capacity,
                   RowEnd &end) {
  if (fld.iSrcLen != 0 && fld.iSrcLen < size) {
    end = RowError(c, rowNo, ZEMA_MSG_AGE_SRC_CONVERT);
    return false;
  }
  std::memcpy(&ts.ts, fld.pSrcBuf, static_cast<size_t>(size));  // a date is a timestamp's first six bytes
  capacity = fld.iSrcLen != 0 ? fld.iSrcLen : size;
  return true;
}

bool ReadSource(Call &c, MK_ROW_DEF &row, MK_FIELD_DATA_DEF &fld, int32_t rowNo, ZEMATS &ts, int32_t &capacity,
                RowEnd &end) {
  if (c.srcType == ODBC_DATE) return ReadOdbcValue(c, fld, rowNo, sizeof(s_odbc_date), ts, capacity, end);
  if (c.srcType == ODBC_TIMESTAMP) return ReadOdbcValue(c, fld, rowNo, sizeof(s_odbc_timestamp), ts, capacity, end);

  // The converter and the blank copy find a text's end by its terminator or prefix alone.
  if (!zema::plugin::WithinStatedLength(fld, c.srcType)) {
    end = RowError(c, rowNo, ZEMA_MSG_AGE_SRC_CONVERT);
    return false;
  }
  const int32_t stated = fld.iSrcLen;
  int32_t outLen = 0;
  const int rc = c.srcFld->pConvertBlock->pfnToInternal(fld.pSrcBuf, &fld.iSrcLen, &ts, sizeof ts, &outLen, c.srcFld);
  if (rc == 0) {
    // Without a stated length the converter reports the text alone; the value's buffer also holds its
    // terminator or prefix, which a value written over it needs as well.
    capacity = stated > 0 ? stated : SpanOf(c.srcType, fld).copyBytes;
    return true;
  }
  if (rc == ZEMA_MSG_SRC_EMPTY || rc == ZEMA_MSG_ZERO_VALUE) {
    // The empty value is copied as it is; a destination that is not there cannot take it.
    end = c.blk->bCopyToDest && fld.pDstBuf == nullptr
              ? RowError(c, rowNo, ZEMA_MSG_AGE_DST_NULL)
              : Informational(c, fld, rowNo, ZEMA_IsZeroOrZeroLength(c.blk, &fld, &row));
  } else if (rc == ZEMA_STATUS_BLANK_DATETIME && c.age->sDstDataType == c.srcType) {
    end = BlankCopy(c, fld, rowNo);
  } else if (rc == ZEMA_STATUS_BLANK_DATETIME || rc == -1) {
    end = RowError(c, rowNo, ZEMA_MSG_AGE_SRC_CONVERT);
  } else if (IsInvalidTextStatus(rc)) {
    end = RowError(c, rowNo, rc,
                   {{Location_SourceValue.data(), WVARCHAR_SZ, ZEMA_TOKID_SRCDST},
                    {fld.pSrcBuf, c.srcType, ZEMA_TOKID_TIMESTAMP, fld.iSrcLen}});
  } else {
    end = RowError(c, rowNo, rc);
  }
  return false;
}

RowEnd WriteAged(Call &c, MK_FIELD_DATA_DEF &fld, int32_t rowNo, const ZEMATS &aged, int32_t srcCapacity) {
  void *target = c.blk->bCopyToDest ? fld.pDstBuf : fld.pSrcBuf;
  const int32_t capacity = c.blk->bCopyToDest ? fld.iDstBufLen : srcCapacity;
  const int16_t dstType = c.age->sDstDataType;
  int rc = 0;
  if (dstType == ODBC_DATE || dstType == ODBC_TIMESTAMP) {
    // A buffer that cannot hold the whole value gets nothing: a cut date reads as another date.
    const int32_t size = dstType == ODBC_DATE ? sizeof(s_odbc_date) : sizeof(s_odbc_timestamp);
    if (capacity < size) {
      rc = ZEMA_MSG_TRUNCATED;
    } else {
      std::memcpy(target, &aged.ts, static_cast<size_t>(size));  // a date is a timestamp's first six bytes
      fld.iOutLen = size;
    }
  } else {
    // Written over the source, a failing conversion must leave the value as it was: the bytes that the
    // aged date's text can take (the value is valid, so no wider than the format's widest) are saved
    // first and put back.
    const int32_t span =
        c.blk->bCopyToDest ? 0 : zema::plugin::TextWriteSpan(dstType, c.widest, capacity, &c.age->dstFieldDef);
    rc = zema::plugin::RestoredOnFailure(
        target, span, c.age->pSaveArea, c.age->iSaveAreaSize,
        [&](void *&area, int32_t &size, int32_t bytes) {
          return Grow(c.trc, *c.age, area, size, bytes) == 0 ? 0 : static_cast<int>(ZEMA_MSG_BUFFER_ALLOC);
        },
        [&] {
          const int status =
              c.age->pfnDstConverter(&aged, nullptr, target, capacity, &fld.iOutLen, &c.age->dstFieldDef);
          return status == -1 ? static_cast<int>(ZEMA_MSG_AGE_DST_CONVERT) : status;
        });
  }
  if (rc == ZEMA_MSG_BUFFER_ALLOC) return RowError(c, rowNo, rc, {{kProviderName, VARCHAR_SZ, ZEMA_TOKID_PROVIDER}});
  if (rc != 0) return RowError(c, rowNo, rc, {{&c.age->sDstDataType, SMALLINT, ZEMA_TOKID_DST_DATATYPE}});
  return RowEnd::Masked();
}

// Ages the service's field of one row.
RowEnd AgeRow(Call &c, MK_ROW_DEF &row, MK_FIELD_DATA_DEF *fld, int32_t rowNo) {
  if (fld == nullptr) {
    return RowError(
        c, rowNo, ZEMA_MSG_AGE_NO_FIELD,
        {{&c.colIndex, SMALLINT, ZEMA_TOKID_COLINDEX}, {c.srcFld->pwszName, WVARCHAR_SZ, ZEMA_TOKID_COLNAME}});
  }
  if (fld->bSrcNull || fld->pSrcBuf == nullptr) {
    if (c.blk->bCopyToDest) fld->bDstNull = 1;
    return Informational(c, *fld, rowNo, ZEMA_MSG_AGE_SRC_NULL);
  }

  ZEMATS source{};  // cleared for every row: nothing of one row reaches the next
  ZEMATS aged{};
  int32_t srcCapacity = 0;
  RowEnd end = RowEnd::Masked();
  if (!ReadSource(c, row, *fld, rowNo, source, srcCapacity, end)) return end;
  if (c.blk->bCopyToDest && (fld->pDstBuf == nullptr || fld->bDstNull == 1)) {
    return RowError(c, rowNo, ZEMA_MSG_AGE_DST_NULL);
  }

  int rc = c.sourceValidated ? 0 : ZEMAValidateDateTime(&source, c.validateKind);
  if (rc != 0) {
    return RowError(c, rowNo, rc,
                    {{Location_SourceValue.data(), WVARCHAR_SZ, ZEMA_TOKID_SRCDST},
                     {&source, ODBC_TIMESTAMP, ZEMA_TOKID_TIMESTAMP}});
  }
  rc = MaskAge(c.age, &source, &aged);
  if (rc != 0 && rc != ZEMA_MSG_DT_BAD_YEAR) return RowError(c, rowNo, rc);
  if (rc == 0) rc = ZEMAValidateDateTime(&aged, ZEMA_DT_KIND_TIMESTAMP);
  if (rc == 0 && c.window && !c.age->bNoPivotCheck && (aged.ts.year < c.low || aged.ts.year > c.high)) {
    rc = ZEMA_MSG_DT_BAD_YEAR;
  }
  if (rc != 0) {
    return RowError(
        c, rowNo, rc,
        {{Location_AgedValue.data(), WVARCHAR_SZ, ZEMA_TOKID_SRCDST}, {&aged, ODBC_TIMESTAMP, ZEMA_TOKID_TIMESTAMP}});
  }
  return WriteAged(c, *fld, rowNo, aged, srcCapacity);
}

// Brings the rows ahead of the walk in from memory before their turn: a large row set waits on memory
// far longer than its dates take to age. The field of the row kFieldsAhead rows on is fetched first,
// and kBuffersAhead rows on, once that field is in, the buffers it points at. Only hints: nothing
// is read beyond the row count, and a prefetch of a bad address does not fault.
class Lookahead {
 public:
  static constexpr int kFieldsAhead = 16;
  static constexpr int kBuffersAhead = 8;

  Lookahead(MK_ROW_DEF *first, int count, int16_t column)
      : fields_{first, 0}, buffers_{first, 0}, count_(count), column_(column) {}

  void At(int row) {
    if (Reach(fields_, row + kFieldsAhead)) {
      __builtin_prefetch(fields_.row);
      if (MK_FIELD_DATA_DEF *field = FieldOf(fields_.row)) __builtin_prefetch(field, 1);
    }
    if (Reach(buffers_, row + kBuffersAhead)) {
      if (const MK_FIELD_DATA_DEF *field = FieldOf(buffers_.row)) {
        __builtin_prefetch(field->pSrcBuf, 1);
        __builtin_prefetch(field->pDstBuf, 1);
      }
    }
  }

 private:
  struct Cursor {
    MK_ROW_DEF *row;
    int index;
  };

  // Moves the cursor on to `target`, or as far as the rows go; true when it reached it.
  bool Reach(Cursor &c, int target) const {
    while (c.index < target && c.index + 1 < count_ && c.row != nullptr) {
      c.row = zema::NextNode(c.row);
      ++c.index;
    }
    return c.index == target && c.row != nullptr;
  }

  MK_FIELD_DATA_DEF *FieldOf(MK_ROW_DEF *row) const {
    return zema::NodeAt(row->pFieldData, static_cast<int>(row->sFieldCount), static_cast<int>(column_));
  }

  Cursor fields_;
  Cursor buffers_;
  int count_;
  int16_t column_;
};

}  // namespace
}  // namespace zema::age

ZEMA_EXPORT int Service(int16_t sMethod, MK_BLK_DEF_I *pCtrlBlk, MK_ROWSET_DEF *pRowSet) {
  using namespace zema::age;
  namespace plugin = zema::plugin;
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnService), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Trace(trc, KNL_TRC_ENTRYEXIT, KNL_EVT_ENTRY, __LINE__,
        [&](auto &r) { r.i16("sMethod", sMethod).addr("pCtrlBlk", pCtrlBlk).addr("pRowSet", pRowSet); });
  Trace(trc, KNL_TRC_DUMP, KNL_EVT_DUMP, __LINE__, [&](auto &r) {
    r.structure("pCtrlBlk", ZEMA_TRC_S_BLK_DEF_I, pCtrlBlk, sizeof(MK_BLK_DEF_I));
    r.structure("pRowSet", ZEMA_TRC_S_ROWSET_DEF, pRowSet, sizeof(MK_ROWSET_DEF));
  });
  if (pCtrlBlk == nullptr || pRowSet == nullptr) return trc.end(-1, __LINE__);
  AgeCtrlBlk *age = BlockOf(pCtrlBlk);
  if (age == nullptr) return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_NO_CTRLBLK), __LINE__);
  ++age->SeviceCallCtr;

  Call c{trc, pCtrlBlk, age, pCtrlBlk->firstCol.pSrcFldDef, 0, pCtrlBlk->firstCol.sColIndex, 0, false, false, 0, 0,
         WidestText(age->pDstFormatItems)};
  c.srcType = c.srcFld->sDataType;
  c.sourceValidated = IsDateTimeText(c.srcType) && c.srcFld->pConvertBlock != nullptr &&
                      ReadsValidatedValues(c.srcType, c.srcFld->pConvertBlock->pfnToInternal);
  if (HasTwoDigitYear(age->pDstFormatItems)) {
    c.window = true;
    c.low = age->iCenturyPivot + 1900;
    c.high = age->iCenturyPivot + 1999;
  }

  switch (plugin::CheckRowSet(*pCtrlBlk, *pRowSet)) {
    case plugin::RowSetCheck::kEmpty:
      return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_EMPTY_ROWSET,
                             {{&pRowSet->iCount, INTEGER, ZEMA_TOKID_ROW_COUNT},
                              {pRowSet->pRowDefine == nullptr ? OutBufIsNULL.data() : OutBufNotNULL.data(), WVARCHAR_SZ,
                               ZEMA_TOKID_ROWS_LIST}}),
                     __LINE__);
    case plugin::RowSetCheck::kColumnBeyondRow: {
      const int32_t colIndex = c.colIndex;
      return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_COLINDEX,
                             {{&colIndex, INTEGER, ZEMA_TOKID_COLINDEX},
                              {&pRowSet->pRowDefine->sFieldCount, SMALLINT, ZEMA_TOKID_ROWDEFINE_COUNT}}),
                     __LINE__);
    }
    case plugin::RowSetCheck::kOk:
      break;
  }
  // Both methods age the same way: the one served is only traced.
  if (sMethod != ZEMA_METHOD_MASK && sMethod != ZEMA_METHOD_DEFAULT) {
    return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_METHOD, {{&sMethod, SMALLINT, ZEMA_TOKID_METHOD}}), __LINE__);
  }
  Trace(trc, KNL_TRC_INFO, 0, __LINE__, [&](auto &r) { r.i32("sMethod", plugin::ServiceMethod(sMethod, *pCtrlBlk)); });
  c.validateKind = age->bTwoDigitYear ? ZEMA_DT_KIND_TIMESTAMP_YEAR0 : ZEMA_DT_KIND_TIMESTAMP;

  Lookahead ahead(pRowSet->pRowDefine, pRowSet->iCount, c.colIndex);
  const int result = plugin::WalkRows(*pCtrlBlk, *pRowSet, [&](MK_ROW_DEF &row, MK_FIELD_DATA_DEF *fld, int32_t i) {
    ahead.At(i);
    return AgeRow(c, row, fld, i + 1);
  });
  return trc.end(result, __LINE__);
}
