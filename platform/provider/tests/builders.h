// Service definitions and row sets of wide text values, built the way the framework's callers
// build them (linked nodes), for the framework and plug-in tests.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "zema/structs.h"

namespace provider_testing {

// Builds a zero-filled buffer of chars + 1 elements and copies at most chars code points, so
// longer text is cut and the last element always stays 0 as the terminator: Wide(U"abc", 2) gives
// {'a', 'b', 0}.
inline std::vector<ZEMA_WCHAR> Wide(const std::u32string &text, size_t chars) {
  std::vector<ZEMA_WCHAR> out(chars + 1, 0);
  for (size_t i = 0; i < text.size() && i < chars; ++i) out[i] = text[i];
  return out;
}

// Reads up to the first 0 element; a null pointer gives an empty string.
inline std::u32string Text(const ZEMA_WCHAR *text) {
  std::u32string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char32_t>(*text));
  return out;
}

// A service definition: integer and wide text operands, and wide-named columns (WVARCHAR_SZ unless
// another type is given).
class Definition {
 public:
  Definition &Int(uint16_t id, int32_t value) {
    MK_INIT_OP_DEF &op = NewOperand(id);
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.value.iValue = value;
    return *this;
  }
  // The text is copied into texts_ and a holder in valueHolders_ points at it, so the operand's
  // pointer chain stays valid for the Definition's lifetime.
  Definition &Text(uint16_t id, const std::u32string &value) {
    MK_INIT_OP_DEF &op = NewOperand(id);
    texts_.push_back(Wide(value, value.size()));
    valueHolders_.push_back(MKPRM_VAL_WC_SS{texts_.back().data()});
    op.iValueSubtype = PARM_VALUE_WIDE;
    // Four bytes per character plus a terminator: U"s3cret" gives 6 * 4 + 4 = 28.
    op.iValueBytes = static_cast<int32_t>(value.size() * 4 + 4);
    op.value.pWcValue = &valueHolders_.back();
    return *this;
  }
  // Each call appends one field definition and links the previous one's pNext to it, keeping the
  // fields in call order.
  Definition &Field(const std::u32string &name, int16_t type = WVARCHAR_SZ, int32_t length = 256) {
    fields_.emplace_back();
    MK_FIELD_DEF &f = fields_.back();
    zema::InitHeader(f.hdr, "FLDA", MK_FIELD_DEF_LEN);
    f.sDataType = type;
    f.iLength = length;
    texts_.push_back(Wide(name, name.size()));
    nameHolders_.push_back(MKFD_WC_SS{texts_.back().data()});
    f.iNameBytes = static_cast<int32_t>(name.size() * 4 + 4);
    f.cNameForm = 'W';
    f.pName = &nameHolders_.back();
    if (fields_.size() > 1) fields_[fields_.size() - 2].pNext = &f;
    return *this;
  }

  // Counts and list heads are taken from the deques at call time, so it belongs after the last
  // Int, Text or Field; the pointer stays valid only while this Definition lives.
  MK_SVC_DEF *get(uint8_t copyToDest = 1) {
    zema::InitHeader(def_.hdr, "SVCA", MK_SVC_DEF_LEN);
    def_.bCopyToDest = copyToDest;
    def_.sOprCount = static_cast<int16_t>(operands_.size());
    def_.sFieldCount = static_cast<int16_t>(fields_.size());
    def_.pOprList = operands_.empty() ? nullptr : &operands_.front();
    def_.pFieldList = fields_.empty() ? nullptr : &fields_.front();
    return &def_;
  }

 private:
  // Appends an operand with its header set and links the previous operand's pNext to it, so
  // operands form a chain in call order.
  MK_INIT_OP_DEF &NewOperand(uint16_t id) {
    operands_.emplace_back();
    MK_INIT_OP_DEF &op = operands_.back();
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = id;
    if (operands_.size() > 1) operands_[operands_.size() - 2].pNext = &op;
    return op;
  }

  // Deques keep every element where it is while more are added, so the links stay valid.
  std::deque<MK_INIT_OP_DEF> operands_;
  std::deque<MK_FIELD_DEF> fields_;
  // Owns the wide copies of operand values and field names that the holders point into.
  std::deque<std::vector<ZEMA_WCHAR>> texts_;
  std::deque<MKPRM_VAL_WC_SS> valueHolders_;
  std::deque<MKFD_WC_SS> nameHolders_;
  MK_SVC_DEF def_{};
};

using Value = std::optional<std::u32string>;  // nullopt: a NULL value

// Rows of wide text fields; each value sits in a source buffer of kChars characters and a
// terminator, and, when asked, each field has a destination buffer of the same size.
class RowSet {
 public:
  // Every source and destination buffer holds 16 characters plus a terminator; longer values are
  // cut to 16.
  static constexpr size_t kChars = 16;

  // Each row gets its own deque of field data, linked through pNext, and rows are linked the same
  // way; set_ points at the first row.
  RowSet(const std::vector<std::vector<Value>> &rows, bool destinations) {
    for (const auto &values : rows) {
      rows_.emplace_back();
      MK_ROW_DEF &row = rows_.back();
      zema::InitHeader(row.hdr, "ROWD", MK_ROW_DEF_LEN);
      row.sFieldCount = static_cast<int16_t>(values.size());
      fields_.emplace_back();
      std::deque<MK_FIELD_DATA_DEF> &fields = fields_.back();
      for (const Value &value : values) {
        fields.emplace_back();
        MK_FIELD_DATA_DEF &f = fields.back();
        zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
        // A NULL value still gets a buffer, left empty, and is marked only by bSrcNull.
        buffers_.push_back(Wide(value.value_or(U""), kChars));
        f.pSrcBuf = buffers_.back().data();
        // The full buffer size, not the text's length: (16 + 1) * 4 = 68 for every field.
        f.iSrcLen = static_cast<int32_t>((kChars + 1) * 4);
        f.bSrcNull = value ? 0 : 1;
        if (destinations) {
          buffers_.push_back(Wide(U"", kChars));
          f.pDstBuf = buffers_.back().data();
          f.iDstBufLen = f.iSrcLen;
        }
        if (fields.size() > 1) fields[fields.size() - 2].pNext = &f;
      }
      // A row given no values has no field list.
      row.pFieldData = fields.empty() ? nullptr : &fields.front();
      if (rows_.size() > 1) rows_[rows_.size() - 2].pNext = &row;
    }
    zema::InitHeader(set_.hdr, "RWST", MK_ROWSET_DEF_LEN);
    set_.iCount = static_cast<int32_t>(rows_.size());
    set_.pRowDefine = rows_.empty() ? nullptr : &rows_.front();
  }

  MK_ROWSET_DEF *get() { return &set_; }
  MK_ROW_DEF &row(size_t i) { return rows_[i]; }
  MK_FIELD_DATA_DEF &field(size_t row, size_t column) { return fields_[row][column]; }
  // Reads the field's buffer back up to its terminator.
  std::u32string source(size_t row, size_t column) {
    return Text(static_cast<const ZEMA_WCHAR *>(field(row, column).pSrcBuf));
  }
  std::u32string destination(size_t row, size_t column) {
    return Text(static_cast<const ZEMA_WCHAR *>(field(row, column).pDstBuf));
  }
  // One column's iRetCode for every row, in row order.
  std::vector<int32_t> codes(size_t column) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < rows_.size(); ++i) out.push_back(field(i, column).iRetCode);
    return out;
  }
  // One bProcessed flag per row, in row order, for checking which rows were handled.
  std::vector<int> processed() {
    std::vector<int> out;
    for (const MK_ROW_DEF &row : rows_) out.push_back(row.bProcessed);
    return out;
  }
  std::vector<int> hasError() {
    std::vector<int> out;
    for (const MK_ROW_DEF &row : rows_) out.push_back(row.bHasError);
    return out;
  }

 private:
  std::deque<MK_ROW_DEF> rows_;
  std::deque<std::deque<MK_FIELD_DATA_DEF>> fields_;
  std::deque<std::vector<ZEMA_WCHAR>> buffers_;
  MK_ROWSET_DEF set_{};
};

}  // namespace provider_testing
