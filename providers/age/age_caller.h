// The caller's side of an age service, as an application builds it for the framework: a service
// definition of one date column with integer and wide text operands, and rows of values of that
// column. Header-only; used by the framework tests, the benchmark and the demo.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "age.h"

namespace age_caller {

inline std::vector<ZEMA_WCHAR> WideZ(const std::u32string &text) {
  std::vector<ZEMA_WCHAR> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// A service definition over one column; copy-to-destination is set.
class Definition {
 public:
  explicit Definition(int16_t columnType, const std::u32string &columnName = U"DATE_COL") {
    zema::InitHeader(field_.hdr, "FLDA", MK_FIELD_DEF_LEN);
    field_.sDataType = columnType;
    texts_.push_back(WideZ(columnName));
    nameHolder_.pwszName = texts_.back().data();
    field_.iNameBytes = static_cast<int32_t>(texts_.back().size() * 4);
    field_.cNameForm = 'W';
    field_.pName = &nameHolder_;
  }
  Definition(const Definition &) = delete;
  Definition &operator=(const Definition &) = delete;

  Definition &Int(uint16_t id, int32_t value) {
    MK_INIT_OP_DEF &op = NewOperand(id);
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.value.iValue = value;
    return *this;
  }
  Definition &Text(uint16_t id, const std::u32string &value) {
    MK_INIT_OP_DEF &op = NewOperand(id);
    texts_.push_back(WideZ(value));
    valueHolders_.push_back(MKPRM_VAL_WC_SS{texts_.back().data()});
    op.iValueSubtype = PARM_VALUE_WIDE;
    op.iValueBytes = static_cast<int32_t>(texts_.back().size() * 4);
    op.value.pWcValue = &valueHolders_.back();
    return *this;
  }

  MK_SVC_DEF *get() {
    zema::InitHeader(def_.hdr, "SVCA", MK_SVC_DEF_LEN);
    def_.bCopyToDest = 1;
    def_.sOprCount = static_cast<int16_t>(operands_.size());
    def_.pOprList = operands_.empty() ? nullptr : &operands_.front();
    def_.sFieldCount = 1;
    def_.pFieldList = &field_;
    return &def_;
  }

 private:
  MK_INIT_OP_DEF &NewOperand(uint16_t id) {
    operands_.emplace_back();
    MK_INIT_OP_DEF &op = operands_.back();
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = id;
    if (operands_.size() > 1) operands_[operands_.size() - 2].pNext = &op;
    return op;
  }

  // Deques keep every element where it is while more are added, so the links stay valid.
  MK_FIELD_DEF field_{};
  MKFD_WC_SS nameHolder_{};
  std::deque<MK_INIT_OP_DEF> operands_;
  std::deque<std::vector<ZEMA_WCHAR>> texts_;
  std::deque<MKPRM_VAL_WC_SS> valueHolders_;
  MK_SVC_DEF def_{};
};

// Rows of one field each: a source buffer of `sourceBytes` per row, filled by the caller (`source`),
// and a destination buffer of `destinationBytes`. The rows are contiguous, as an array-form list.
class Rows {
 public:
  Rows(size_t count, size_t sourceBytes, int32_t destinationBytes)
      : sourceBytes_(sourceBytes),
        destinationBytes_(static_cast<size_t>(destinationBytes)),
        sources_(count * sourceBytes, 0),
        destinations_(count * static_cast<size_t>(destinationBytes), 0),
        fields_(count),
        rows_(count) {
    for (size_t i = 0; i < count; ++i) {
      MK_FIELD_DATA_DEF &f = fields_[i];
      zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
      f.pSrcBuf = source(i);
      f.pDstBuf = destination(i);
      f.iDstBufLen = destinationBytes;
      MK_ROW_DEF &r = rows_[i];
      zema::InitHeader(r.hdr, "ROWD", MK_ROW_DEF_LEN);
      r.sFieldCount = 1;
      r.pFieldData = &f;
    }
    zema::InitHeader(set_.hdr, "RWST", MK_ROWSET_DEF_LEN);
    set_.iCount = static_cast<int32_t>(count);
    set_.pRowDefine = rows_.empty() ? nullptr : rows_.data();
  }

  uint8_t *source(size_t i) { return &sources_[i * sourceBytes_]; }
  uint8_t *destination(size_t i) { return &destinations_[i * destinationBytes_]; }
  MK_FIELD_DATA_DEF &field(size_t i) { return fields_[i]; }

  // The row set for a new call: every row unprocessed again, as the framework's callers hand it.
  MK_ROWSET_DEF *get() {
    for (MK_ROW_DEF &r : rows_) r.bProcessed = 0;
    return &set_;
  }

 private:
  size_t sourceBytes_;
  size_t destinationBytes_;
  std::vector<uint8_t> sources_;
  std::vector<uint8_t> destinations_;
  std::vector<MK_FIELD_DATA_DEF> fields_;
  std::vector<MK_ROW_DEF> rows_;
  MK_ROWSET_DEF set_{};
};

}  // namespace age_caller
