// Service: masks the address field of every row of a row set.
#include <climits>
#include <cstring>

#include "eml_provider.h"
#include "zema/wide_access.h"

namespace zema::eml {

using zema::plugin::RowEnd;
using zema::trace::Record;
using zema::trace::Scope;

namespace {

constexpr uint16_t kOptionCopySource = 0x2;
constexpr char32_t kNull[] = U"NULL";
constexpr char32_t kNotNull[] = U"NOT NULL";
constexpr char kProviderNameNarrow[] = "EML";

// Row errors that the copy-source option turns into a copy of the source value.
bool CopiesSource(int id) {
  switch (id) {
    case ZEMA_MSG_EML_NO_AT:
    case ZEMA_MSG_EML_SOURCE_CONVERSION:
    case ZEMA_MSG_EML_SOURCE_DOMAIN_LENGTH:
    case ZEMA_MSG_EML_NO_DOT:
    case ZEMA_MSG_EML_MANY_AT:
      return true;
    default:
      return false;
  }
}

MK_FIELD_DATA_DEF *FieldAt(MK_ROW_DEF &row, int index) {
  return NodeAt(row.pFieldData, static_cast<int>(row.sFieldCount), index);
}

// Grows `*buf` to hold `chars` characters and a terminator, or clears that much of it; 0 or 106.
// Only the part the value takes is cleared: a buffer sized by one long value would otherwise cost
// every later row a clear of its whole size.
int Fit(EmlCtrlBlk &blk, ZEMA_WCHAR **buf, int32_t *size, int32_t chars, Scope &trc) {
  if (chars < 0) chars = 0;
  if (*buf != nullptr && chars <= *size / 4 - 1) {
    std::memset(*buf, 0, (static_cast<size_t>(chars) + 1) * sizeof(ZEMA_WCHAR));
    return 0;
  }
  const int64_t bytes = static_cast<int64_t>(chars) * 4 + 4;
  if (bytes > INT32_MAX || HeapGrow(blk, buf, size, static_cast<int32_t>(bytes)) != 0) return ZEMA_MSG_BUFFER_ALLOC;
  TraceAt(trc, KNL_TRC_HEAP, __LINE__, [&](zema::trace::Record &r) {
    r.i32("iSize", *size).addr("pBuffer", *buf);
  });
  return 0;
}

// Grows the save area of writes over the source to `bytes`; 0 or 106.
int GrowSaveArea(EmlCtrlBlk &blk, void *&area, int32_t &size, int32_t bytes, Scope &trc) {
  if (HeapGrowBlock(blk, area, size, bytes) != 0) return ZEMA_MSG_BUFFER_ALLOC;
  TraceAt(trc, KNL_TRC_HEAP, __LINE__, [&](zema::trace::Record &r) { r.i32("iSize", size).addr("pBuffer", area); });
  return 0;
}

// Converts a text value into a wide buffer of the instance: 0 with its length, or an id.
int ToWide(MK_FIELD_DATA_DEF *field, MK_FIELD_DEF_I *def, ZEMAConverter conv, EmlCtrlBlk &blk, ZEMA_WCHAR **buf,
           int32_t *size, int32_t *length, Scope &trc) {
  if (!zema::plugin::WithinStatedLength(*field, def->sDataType)) return ZEMA_MSG_EML_SOURCE_CONVERSION;
  int32_t chars = 0;
  ZEMAGetSourceDataLen(field, def, &chars);
  int rc = Fit(blk, buf, size, chars, trc);
  if (rc != 0) return rc;
  int32_t outLen = 0;
  rc = conv(field->pSrcBuf, &field->iSrcLen, *buf, *size, &outLen, def);
  if (rc == ZEMA_MSG_SRC_EMPTY || rc == ZEMA_MSG_ZERO_VALUE) {
    outLen = 0;
  } else if (rc == -1) {
    return ZEMA_MSG_EML_SOURCE_CONVERSION;
  } else if (rc != 0) {
    return rc;
  }
  *length = outLen;
  return 0;
}

// One Service call's view of the instance: the call's flags, the source column's converters and
// the output area of each masked address.
class RowMasker {
 public:
  RowMasker(MK_BLK_DEF_I *ctrl, EmlCtrlBlk &blk, int method, Scope &trc)
      : ctrl_(ctrl), blk_(blk), method_(method), trc_(trc), flags_(blk.uiFlags) {
    srcDef_ = ctrl->firstCol.pSrcFldDef;
    toInternal_ = srcDef_->pConvertBlock->pfnToInternal;
    fromInternal_ = srcDef_->pConvertBlock->pfnFromInternal;
  }

  RowEnd mask(MK_ROW_DEF &row, MK_FIELD_DATA_DEF *field, int32_t rowIndex);

 private:
  int readNames(MK_ROW_DEF &row);
  int readName(MK_FIELD_DATA_DEF *field, MK_FIELD_DEF_I *def, ZEMAConverter conv, ZEMA_WCHAR **buf, int32_t *size,
               int32_t *length);
  int maskAddress(int32_t length, int *outLen);
  int writeTarget(MK_FIELD_DATA_DEF *field, int outLen);
  int writeValue(MK_FIELD_DATA_DEF *field, void *target, int32_t capacity, int outLen);
  void copySource(MK_FIELD_DATA_DEF *field);

  // Ends that the caller's walk turns into field codes and row flags; each is captured here.
  RowEnd informational(int id);
  // `tokens()` captures the `tokenCount` tokens of the id.
  template <typename Tokens>
  RowEnd rowError(int id, MK_FIELD_DATA_DEF *field, int16_t tokenCount, Tokens &&tokens);
  RowEnd rowError(int id, MK_FIELD_DATA_DEF *field) {
    return rowError(id, field, 0, [] {});
  }

  MK_BLK_DEF_I *ctrl_;
  EmlCtrlBlk &blk_;
  int method_;
  Scope &trc_;
  uint32_t flags_;
  MK_FIELD_DEF_I *srcDef_;
  ZEMAConverter toInternal_;
  ZEMAConverter fromInternal_;
  int32_t rowNumber_ = 0;  // 1-based, for captured errors
  int32_t name1Len_ = 0;
  int32_t name2Len_ = 0;
  ZEMA_WCHAR out_[kOutputAreaChars];
};

RowEnd RowMasker::informational(int id) {
  ErrorCapture(ctrl_, rowNumber_, id, 0);
  return RowEnd::Informational(id);
}

template <typename Tokens>
RowEnd RowMasker::rowError(int id, MK_FIELD_DATA_DEF *field, int16_t tokenCount, Tokens &&tokens) {
  if (id == ZEMA_MSG_BUFFER_ALLOC) {
    ErrorCapture(ctrl_, 0, id, 1);
    TokenCapture(ctrl_, kProviderNameNarrow, VARCHAR_SZ, ZEMA_TOKID_PROVIDER, 0);
  } else if (id != ZEMA_MSG_EML_INVALID_METHOD_VALUE) {
    ErrorCapture(ctrl_, rowNumber_, id, tokenCount);
    tokens();
  }
  // The first failure of an instance is an error record; later ones are data-error messages.
  const bool copyOption = (ctrl_->usOptions & kOptionCopySource) != 0;
  const bool first = blk_.FailedRowsCount == 0 && !copyOption;
  if (first || trc_.on(KNL_TRC_DATAERR)) {
    Record r = first ? trc_.error(id, __LINE__) : trc_.message(KNL_TRC_DATAERR, __LINE__);
    r.i32("iRowCount", rowNumber_).i32("iRetCode", id).i16("sColIndex", ctrl_->firstCol.sColIndex);
    if (field != nullptr) r.i32("iSrcLen", field->iSrcLen).flags("bSrcNull", field->bSrcNull);
    trc_.write(r);
  }
  ++blk_.FailedRowsCount;
  if (CopiesSource(id) && copyOption && field != nullptr) {
    copySource(field);
    return RowEnd::CopiedSource(id);
  }
  return RowEnd::Error(id);
}

// The source stays the value: its bytes go to the destination, or the output length covers it.
void RowMasker::copySource(MK_FIELD_DATA_DEF *field) {
  if (field->pSrcBuf != nullptr) GetSrcBufLen(field, srcDef_->sDataType);
  if (!ctrl_->bCopyToDest) {
    field->iOutLen = field->iSrcLen;
    return;
  }
  // A wide value cut inside a character is no value to pass on.
  const bool whole = zema::plugin::WholeWideCharacters(*field, srcDef_->sDataType);
  const int32_t srcLen = field->pSrcBuf != nullptr && field->iSrcLen > 0 && whole ? field->iSrcLen : 0;
  int32_t n = field->iDstBufLen < srcLen ? field->iDstBufLen : srcLen;
  if (n < 0 || field->pDstBuf == nullptr) n = 0;
  if (n > 0) std::memcpy(field->pDstBuf, field->pSrcBuf, static_cast<size_t>(n));
  field->iOutLen = n;
}

int RowMasker::readName(MK_FIELD_DATA_DEF *field, MK_FIELD_DEF_I *def, ZEMAConverter conv, ZEMA_WCHAR **buf,
                        int32_t *size, int32_t *length) {
  *length = 0;
  if (field->bSrcNull || field->pSrcBuf == nullptr) return 0;
  const int rc = ToWide(field, def, conv, blk_, buf, size, length, trc_);
  if (rc != 0) return rc;
  TrimSpacesW(*buf, length, 1, 1);
  return 0;
}

int RowMasker::readNames(MK_ROW_DEF &row) {
  MK_FIELD_DATA_DEF *name1 = FieldAt(row, blk_.sName1ColIndex);
  if (name1 == nullptr) return ZEMA_MSG_EML_NAME1_DATA;
  MK_FIELD_DATA_DEF *name2 = nullptr;
  if (blk_.sName2ColIndex >= 0) {
    name2 = FieldAt(row, blk_.sName2ColIndex);
    if (name2 == nullptr) return ZEMA_MSG_EML_NAME2_DATA;
  }
  if (name1->bSrcNull || name1->pSrcBuf == nullptr) {
    flags_ |= EML_FLAG_NO_NAME1_DATA;
  } else {
    flags_ &= ~EML_FLAG_NO_NAME1_DATA;
  }
  int rc = readName(name1, blk_.pName1FldDef, blk_.pfnName1ToInternal, &blk_.pName1Buf, &blk_.iName1BufSize,
                    &name1Len_);
  if (rc == 0 && name2 != nullptr) {
    rc = readName(name2, blk_.pName2FldDef, blk_.pfnName2ToInternal, &blk_.pName2Buf, &blk_.iName2BufSize,
                  &name2Len_);
  }
  return rc;
}

int RowMasker::maskAddress(int32_t length, int *outLen) {
  const ZEMA_WCHAR *addr = blk_.pWorkBuf;
  const auto at = static_cast<int>(ZEMA_FindWide(addr, static_cast<size_t>(length), '@'));
  if (at == length) return ZEMA_MSG_EML_NO_AT;
  const auto after = static_cast<size_t>(length - at - 1);
  if (ZEMA_FindWide(addr + at + 1, after, '@') < after) return ZEMA_MSG_EML_MANY_AT;

  if (flags_ & EML_FLAG_HASH) {
    *outLen = kMaxMaskedChars;
    return GetHashValue(blk_.pWorkBuf, out_, outLen, &blk_, ctrl_);
  }
  if (!(flags_ & EML_FLAG_DOMAIN)) {
    const int domainLen = length - at - 1;
    if (domainLen > kMaxDomainChars) return ZEMA_MSG_EML_SOURCE_DOMAIN_LENGTH;
    std::memcpy(blk_.wszDomain, addr + at + 1, static_cast<size_t>(domainLen) * sizeof(ZEMA_WCHAR));
    blk_.wszDomain[domainLen] = 0;
    blk_.iDomainLength = domainLen;
  }
  return MaskEML(blk_.wszDomain, blk_.pName1Buf, blk_.pName2Buf, blk_.iDomainLength, name1Len_, name2Len_, out_,
                 outLen, ctrl_, flags_);
}

int RowMasker::writeTarget(MK_FIELD_DATA_DEF *field, int outLen) {
  if (ctrl_->bCopyToDest) return writeValue(field, field->pDstBuf, field->iDstBufLen, outLen);
  // Over the source, a value that does not fit or does not convert would leave the caller neither
  // the value it handed in nor a masked one: the bytes the write can change are saved first and put
  // back. A fixed-length value is blanked to its end; the other forms change no more than the masked
  // address takes, which the converter reads up to its terminator.
  const int16_t type = srcDef_->sDataType;
  const int32_t capacity = field->iSrcLen;
  const int32_t span =
      type == CHAR || type == WCHAR
          ? capacity
          : zema::plugin::TextWriteSpan(type, zema::plugin::TextExtent::Of(out_, kOutputAreaChars), capacity, srcDef_);
  return zema::plugin::RestoredOnFailure(
      field->pSrcBuf, span, blk_.pSaveArea, blk_.iSaveAreaSize,
      [&](void *&area, int32_t &size, int32_t bytes) { return GrowSaveArea(blk_, area, size, bytes, trc_); },
      [&] { return writeValue(field, field->pSrcBuf, capacity, outLen); });
}

int RowMasker::writeValue(MK_FIELD_DATA_DEF *field, void *target, int32_t capacity, int outLen) {
  // A NULL source masked in place (random method) has no buffer to take the value.
  if (target == nullptr) return ZEMA_MSG_EML_DEST_NULL;
  if (capacity < 0) capacity = 0;
  const int16_t type = srcDef_->sDataType;
  if (type == CHAR) {
    // The rest of a fixed-length value must not keep the bytes it held before.
    const int rc = InitializeCharBufferWithSpaces(static_cast<char *>(target), capacity, srcDef_);
    if (rc != 0) return rc;
  } else if (type == WCHAR) {
    for (int32_t i = 0; i < capacity / 4; ++i) ZEMA_StoreWide(target, static_cast<size_t>(i), ' ');
  }
  int32_t length = outLen;
  const int rc = fromInternal_(out_, &length, target, capacity, &field->iOutLen, srcDef_);
  if (rc == -1) return ZEMA_MSG_EML_DEST_CONVERSION;
  if (rc != 0) return rc;
  if (type == CHAR || type == WCHAR) field->iOutLen = capacity;
  return 0;
}

RowEnd RowMasker::mask(MK_ROW_DEF &row, MK_FIELD_DATA_DEF *field, int32_t rowIndex) {
  rowNumber_ = rowIndex + 1;
  if (field == nullptr) {
    const int16_t colIndex = ctrl_->firstCol.sColIndex;
    return rowError(ZEMA_MSG_EML_NO_SOURCE_FIELD, nullptr, 1,
                    [&] { TokenCapture(ctrl_, &colIndex, SMALLINT, ZEMA_TOKID_COLINDEX, 0); });
  }
  name1Len_ = 0;
  name2Len_ = 0;
  if (flags_ & EML_FLAG_NAMES) {
    const int rc = readNames(row);
    if (rc != 0) return rowError(rc, field);
  }

  const bool srcNull = field->bSrcNull || field->pSrcBuf == nullptr;
  if (srcNull && method_ != ZEMA_METHOD_RANDOM) {
    if (ctrl_->bCopyToDest) field->bDstNull = 1;
    TraceAt(trc_, KNL_TRC_INFO, __LINE__, [&](zema::trace::Record &r) {
      r.text("InfoMsg", "Source NULL, Dest set to NULL")
          .i32("InfoCode", ZEMA_MSG_EML_SOURCE_NULL)
          .i32("RowNum", rowNumber_)
          .addr("pSrcBuf", field->pSrcBuf)
          .flags("bSrcNull", field->bSrcNull);
    });
    return informational(ZEMA_MSG_EML_SOURCE_NULL);
  }
  if (ctrl_->bCopyToDest && field->pDstBuf == nullptr) return rowError(ZEMA_MSG_EML_DEST_NULL, field);

  int outLen = 0;
  int rc = 0;
  if (method_ == ZEMA_METHOD_RANDOM) {
    rc = RandomEML(blk_.pName1Buf, blk_.pName2Buf, name1Len_, name2Len_, out_, &outLen, ctrl_, flags_);
  } else if (method_ == ZEMA_METHOD_MASK) {
    int32_t length = 0;
    rc = ToWide(field, srcDef_, toInternal_, blk_, &blk_.pWorkBuf, &blk_.iWorkBufSize, &length, trc_);
    if (rc != 0) return rowError(rc, field);
    if (length == 0) return informational(ZEMA_IsZeroOrZeroLength(ctrl_, field, &row));
    TrimSpacesW(blk_.pWorkBuf, &length, 1, 1);
    if (length == 0) {
      copySource(field);
      return informational(ZEMA_MSG_EML_ALL_SPACES);
    }
    rc = maskAddress(length, &outLen);
    if (rc == ZEMA_MSG_EML_SOURCE_DOMAIN_LENGTH) {
      return rowError(rc, field, 1,
                      [&] { TokenCapture(ctrl_, blk_.pWorkBuf, WVARCHAR_SZ, ZEMA_TOKID_SRCDATA, 0); });
    }
  } else {
    rc = ZEMA_MSG_EML_INVALID_METHOD_VALUE;
  }
  if (rc == 0) rc = writeTarget(field, outLen);
  return rc == 0 ? RowEnd::Masked() : rowError(rc, field);
}

// Captures a whole-call failure with row number 0 and its tokens; returns the id.
template <typename Tokens>
int CallError(MK_BLK_DEF_I *ctrl, int id, int16_t tokenCount, Tokens &&tokens) {
  ErrorCapture(ctrl, 0, id, tokenCount);
  tokens();
  return id;
}

}  // namespace

}  // namespace zema::eml

using namespace zema::eml;

ZEMA_EXPORT int Service(int16_t sMethod, MK_BLK_DEF_I *pCtrlBlk, MK_ROWSET_DEF *pRowSet) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_SERVICE), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.i16("sMethod", sMethod).addr("pCtrlBlk", pCtrlBlk).addr("pRowSet", pRowSet);
  });
  if (pCtrlBlk == nullptr || pRowSet == nullptr) return trc.end(-1, __LINE__);
  TraceAt(trc, KNL_TRC_DUMP, __LINE__, [&](zema::trace::Record &r) {
    r.structure("pCtrlBlk", ZEMA_TRC_S_BLK_DEF_I, pCtrlBlk, sizeof(MK_BLK_DEF_I))
        .structure("pRowSet", ZEMA_TRC_S_ROWSET_DEF, pRowSet, sizeof(MK_ROWSET_DEF));
  });

  EmlCtrlBlk *blk = Block(pCtrlBlk);
  if (blk == nullptr) {
    return NoBlock(trc, pCtrlBlk, __LINE__, true);
  }
  ++blk->SeviceCallCtr;

  switch (zema::plugin::CheckRowSet(*pCtrlBlk, *pRowSet)) {
    case zema::plugin::RowSetCheck::kEmpty: {
      const int32_t rowCount = pRowSet->iCount;
      const bool noRows = pRowSet->pRowDefine == nullptr;
      TraceError(trc, ZEMA_MSG_EML_EMPTY_ROWSET, __LINE__, [&](zema::trace::Record &r) {
        r.i32("iCount", rowCount).addr("pRowDefine", pRowSet->pRowDefine);
      });
      return trc.end(CallError(pCtrlBlk, ZEMA_MSG_EML_EMPTY_ROWSET, 2,
                               [&] {
                                 TokenCapture(pCtrlBlk, &rowCount, INTEGER, ZEMA_TOKID_ROW_COUNT, 0);
                                 TokenCapture(pCtrlBlk, noRows ? kNull : kNotNull, WVARCHAR_SZ,
                                              ZEMA_TOKID_ROWS_LIST, 0);
                               }),
                     __LINE__);
    }
    case zema::plugin::RowSetCheck::kColumnBeyondRow: {
      const int16_t colIndex = pCtrlBlk->firstCol.sColIndex;
      const int16_t fieldCount = pRowSet->pRowDefine->sFieldCount;
      TraceError(trc, ZEMA_MSG_EML_SOURCE_INDEX, __LINE__, [&](zema::trace::Record &r) {
        r.i16("sColIndex", colIndex).i16("sFieldCount", fieldCount);
      });
      return trc.end(CallError(pCtrlBlk, ZEMA_MSG_EML_SOURCE_INDEX, 2,
                               [&] {
                                 TokenCapture(pCtrlBlk, &colIndex, SMALLINT, ZEMA_TOKID_COLINDEX, 0);
                                 TokenCapture(pCtrlBlk, &fieldCount, SMALLINT, ZEMA_TOKID_ROWDEFINE_COUNT, 0);
                               }),
                     __LINE__);
    }
    case zema::plugin::RowSetCheck::kOk:
      break;
  }
  if (sMethod != ZEMA_METHOD_DEFAULT && sMethod != ZEMA_METHOD_MASK && sMethod != ZEMA_METHOD_RANDOM) {
    TraceError(trc, ZEMA_MSG_EML_INVALID_METHOD, __LINE__, [&](zema::trace::Record &r) {
      r.i16("sMethod", sMethod);
    });
    return trc.end(CallError(pCtrlBlk, ZEMA_MSG_EML_INVALID_METHOD, 1,
                             [&] { TokenCapture(pCtrlBlk, &sMethod, SMALLINT, ZEMA_TOKID_METHOD, 0); }),
                   __LINE__);
  }

  RowMasker masker(pCtrlBlk, *blk, zema::plugin::ServiceMethod(sMethod, *pCtrlBlk), trc);
  const int result =
      zema::plugin::WalkRows(*pCtrlBlk, *pRowSet, [&](MK_ROW_DEF &row, MK_FIELD_DATA_DEF *field, int32_t i) {
        return masker.mask(row, field, i);
      });
  return trc.end(result, __LINE__);
}
