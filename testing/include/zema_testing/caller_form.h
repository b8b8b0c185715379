// The caller's side of a service, built the way an application builds it for the framework: a
// service definition (operands and columns) and row sets of field values. Header-only, so that the
// demos and benchmarks can use it without the rest of the test support.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zema/errors.h"
#include "zema/structs.h"

namespace zema_testing {

// A wide text and its terminator; cut or zero-padded to `chars` characters when they are given.
inline std::vector<ZEMA_WCHAR> WideZ(const std::u32string &text, size_t chars = std::u32string::npos) {
  if (chars == std::u32string::npos) chars = text.size();
  std::vector<ZEMA_WCHAR> out(chars + 1, 0);
  std::copy_n(text.begin(), std::min(chars, text.size()), out.begin());
  return out;
}

// The characters of a terminated wide text (none for a null pointer).
inline std::u32string FromWideZ(const void *text) {
  std::u32string out;
  for (auto *p = static_cast<const ZEMA_WCHAR *>(text); p != nullptr && *p != 0; ++p) {
    out.push_back(static_cast<char32_t>(*p));
  }
  return out;
}

// The message line of a record as `format` (a library's GetFormattedErrorMsg) gives it in wide form;
// `rc` is what `format` returned.
template <typename Format>
std::u32string FormattedLine(ErrorRecord *record, Format &&format, int &rc) {
  std::vector<ZEMA_WCHAR> source(ZEMA_ERRMSG_SRC_BYTES / 4), text(ZEMA_ERRMSG_TEXT_BYTES / 4),
      body(ZEMA_ERRMSG_BODY_BYTES / 4);
  ErrMsgBuffersW out{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES,
                     source.data(),         text.data(),            body.data()};
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.pRecord = record;
  request.cOutputForm = 'W';
  request.pBuffers = &out;
  rc = format(&request);
  return FromWideZ(text.data());
}

// Appends a zero-filled node to a list kept in a deque (which never moves its elements) and links
// the node before it to it.
template <typename Node>
Node &Append(std::deque<Node> &list) {
  Node &node = list.emplace_back();
  if (list.size() > 1) list[list.size() - 2].pNext = &node;
  return node;
}

// A service definition: integer and wide text operands, and wide-named columns declared 256 long.
// Moving keeps every node where it is; copying would leave the links pointing into the original.
class Definition {
 public:
  Definition() = default;
  Definition(Definition &&) = default;
  Definition &operator=(Definition &&) = default;
  Definition(const Definition &) = delete;
  Definition &operator=(const Definition &) = delete;

  Definition &Int(uint16_t id, int32_t value) {
    MK_INIT_OP_DEF &op = NewOperand(id);
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.iValueBytes = sizeof value;
    op.value.iValue = value;
    return *this;
  }
  Definition &Text(uint16_t id, const std::u32string &value) {
    MK_INIT_OP_DEF &op = NewOperand(id);
    const std::vector<ZEMA_WCHAR> &text = texts_.emplace_back(WideZ(value));
    op.iValueSubtype = PARM_VALUE_WIDE;
    op.iValueBytes = static_cast<int32_t>(text.size() * 4);
    op.value.pWcValue = &valueHolders_.emplace_back(MKPRM_VAL_WC_SS{texts_.back().data()});
    return *this;
  }
  Definition &Field(const std::u32string &name, int16_t type = WVARCHAR_SZ) {
    MK_FIELD_DEF &f = Append(fields_);
    zema::InitHeader(f.hdr, "FLDA", MK_FIELD_DEF_LEN);
    f.sDataType = type;
    f.iLength = 256;
    const std::vector<ZEMA_WCHAR> &text = texts_.emplace_back(WideZ(name));
    f.iNameBytes = static_cast<int32_t>(text.size() * 4);
    f.cNameForm = 'W';
    f.pName = &nameHolders_.emplace_back(MKFD_WC_SS{texts_.back().data()});
    return *this;
  }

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
  MK_INIT_OP_DEF &NewOperand(uint16_t id) {
    MK_INIT_OP_DEF &op = Append(operands_);
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = id;
    return op;
  }

  std::deque<MK_INIT_OP_DEF> operands_;
  std::deque<MK_FIELD_DEF> fields_;
  std::deque<std::vector<ZEMA_WCHAR>> texts_;
  std::deque<MKPRM_VAL_WC_SS> valueHolders_;
  std::deque<MKFD_WC_SS> nameHolders_;
  MK_SVC_DEF def_{};
};

// One field of a row as the caller hands it. An empty buffer is handed as a null pointer; a
// destination's capacity is its size.
struct FieldValue {
  std::vector<uint8_t> source;
  int32_t sourceLength = 0;
  bool null = false;
  std::vector<uint8_t> destination;
};

// How a list is handed: each node linked to the next, or the nodes side by side with null links.
enum class ListForm { kLinked, kArray };

// Rows of field values. The nodes and buffers live on the heap, so moving the set keeps them valid.
class RowSet {
 public:
  explicit RowSet(std::vector<std::vector<FieldValue>> rows, ListForm rowForm = ListForm::kLinked,
                  ListForm fieldForm = ListForm::kLinked)
      : values_(std::move(rows)), rows_(values_.size()), fields_(values_.size()) {
    for (size_t r = 0; r < values_.size(); ++r) {
      std::vector<MK_FIELD_DATA_DEF> &fields = fields_[r];
      fields.resize(values_[r].size());
      for (size_t c = 0; c < fields.size(); ++c) {
        FieldValue &v = values_[r][c];
        MK_FIELD_DATA_DEF &f = fields[c];
        zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
        f.bSrcNull = v.null ? 1 : 0;
        f.pSrcBuf = v.source.empty() ? nullptr : v.source.data();
        f.iSrcLen = v.sourceLength;
        f.pDstBuf = v.destination.empty() ? nullptr : v.destination.data();
        f.iDstBufLen = static_cast<int32_t>(v.destination.size());
        if (fieldForm == ListForm::kLinked && c > 0) fields[c - 1].pNext = &f;
      }
      MK_ROW_DEF &row = rows_[r];
      zema::InitHeader(row.hdr, "ROWD", MK_ROW_DEF_LEN);
      row.sFieldCount = static_cast<int16_t>(fields.size());
      row.pFieldData = fields.empty() ? nullptr : fields.data();
      if (rowForm == ListForm::kLinked && r > 0) rows_[r - 1].pNext = &row;
    }
    zema::InitHeader(set_.hdr, "RWST", MK_ROWSET_DEF_LEN);
    set_.iCount = static_cast<int32_t>(rows_.size());
    set_.pRowDefine = rows_.empty() ? nullptr : rows_.data();
  }
  RowSet(RowSet &&) = default;
  RowSet &operator=(RowSet &&) = default;
  RowSet(const RowSet &) = delete;
  RowSet &operator=(const RowSet &) = delete;

  MK_ROWSET_DEF *get() { return &set_; }
  size_t size() const { return rows_.size(); }
  MK_ROW_DEF &row(size_t i) { return rows_[i]; }
  MK_FIELD_DATA_DEF &field(size_t row, size_t column) { return fields_[row][column]; }
  // The buffers a field points to, to fill or to read; they keep their size.
  std::span<uint8_t> sourceBuffer(size_t row, size_t column) { return values_[row][column].source; }
  std::span<uint8_t> destinationBuffer(size_t row, size_t column) { return values_[row][column].destination; }

  std::vector<int32_t> codes(size_t column) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < rows_.size(); ++i) out.push_back(field(i, column).iRetCode);
    return out;
  }
  std::vector<int> processed() const { return flags(&MK_ROW_DEF::bProcessed); }
  std::vector<int> hasError() const { return flags(&MK_ROW_DEF::bHasError); }

  // Clears the processed flags, for handing the same rows again.
  void reset() {
    for (MK_ROW_DEF &row : rows_) row.bProcessed = 0;
  }

 private:
  std::vector<int> flags(uint8_t MK_ROW_DEF::*flag) const {
    std::vector<int> out;
    for (const MK_ROW_DEF &row : rows_) out.push_back(row.*flag);
    return out;
  }

  std::vector<std::vector<FieldValue>> values_;
  std::vector<MK_ROW_DEF> rows_;
  std::vector<std::vector<MK_FIELD_DATA_DEF>> fields_;
  MK_ROWSET_DEF set_{};
};

// The ways a C caller hands in a NULL: bSrcNull set, with or without a buffer behind it, in a
// service that masks in place or into destinations.
struct NullHanding {
  const char *name;
  bool destination;
  bool buffer;
};
inline constexpr NullHanding kNullHandings[] = {
    {"in place, no buffer", false, false},
    {"in place, a buffer", false, true},
    {"into a destination, no buffer", true, false},
    {"into a destination, a buffer", true, true},
};
inline void HandInNull(MK_FIELD_DATA_DEF &field, const NullHanding &how) {
  field.bSrcNull = 1;
  if (!how.buffer) field.pSrcBuf = nullptr;
}

// `count` rows of one field each, with zero-filled buffers for the caller to fill: the source of
// `sourceBytes` (its length left 0, for the provider to take from the value) and the destination of
// `destinationBytes`.
inline std::vector<std::vector<FieldValue>> BlankColumn(size_t count, size_t sourceBytes, size_t destinationBytes) {
  std::vector<std::vector<FieldValue>> rows(count);
  for (auto &row : rows) {
    FieldValue &f = row.emplace_back();
    f.source.assign(sourceBytes, 0);
    f.destination.assign(destinationBytes, 0);
  }
  return rows;
}

// A copy of `bytes` at an odd address, kept alive in `keep`: callers' buffers need no alignment,
// and a field pointed at such a copy shows any access that assumes it.
inline uint8_t *OddCopy(std::span<const uint8_t> bytes, std::deque<std::vector<uint8_t>> &keep) {
  std::vector<uint8_t> &buffer = keep.emplace_back(bytes.size() + 2, 0);
  std::copy(bytes.begin(), bytes.end(), buffer.begin() + 1);
  return buffer.data() + 1;
}

using Value = std::optional<std::u32string>;  // nullopt: a NULL value

// Rows of wide text fields; each value sits in a source buffer of kChars characters and a
// terminator, and, when asked, each field has a destination buffer of the same size.
class WideRows : public RowSet {
 public:
  static constexpr size_t kChars = 16;

  WideRows(const std::vector<std::vector<Value>> &rows, bool destinations) : RowSet(Fields(rows, destinations)) {}

  std::u32string source(size_t row, size_t column) { return FromWideZ(field(row, column).pSrcBuf); }
  std::u32string destination(size_t row, size_t column) { return FromWideZ(field(row, column).pDstBuf); }

 private:
  static std::vector<uint8_t> Bytes(const std::u32string &text) {
    const std::vector<ZEMA_WCHAR> wide = WideZ(text, kChars);
    const auto *bytes = reinterpret_cast<const uint8_t *>(wide.data());
    return std::vector<uint8_t>(bytes, bytes + wide.size() * sizeof(ZEMA_WCHAR));
  }
  static std::vector<std::vector<FieldValue>> Fields(const std::vector<std::vector<Value>> &rows, bool destinations) {
    std::vector<std::vector<FieldValue>> out;
    for (const auto &values : rows) {
      std::vector<FieldValue> &fields = out.emplace_back();
      for (const Value &value : values) {
        FieldValue &f = fields.emplace_back();
        f.source = Bytes(value.value_or(U""));
        f.sourceLength = static_cast<int32_t>(f.source.size());
        f.null = !value;
        if (destinations) f.destination = Bytes(U"");
      }
    }
    return out;
  }
};

}  // namespace zema_testing
