// Builders for the lookup tests: operand lists, column records and destination rows over buffers the
// test owns, a control block with an error list, and a stand-in database made by the test.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "test_database.h"
#include "zema/errors.h"
#include "zema/lds.h"

namespace lds_testing {

// Views a UTF-32 string's characters as ZEMA_WCHAR; the pointer stays valid only while that string
// lives unchanged.
inline const ZEMA_WCHAR *W(const std::u32string &s) { return reinterpret_cast<const ZEMA_WCHAR *>(s.c_str()); }

// Operand records in internal form, linked by their next pointers.
class Operands {
 public:
  // Texts are kept in a deque, whose push_back never moves earlier elements, so the pointers of
  // earlier operands stay valid. The byte count includes the terminator at four bytes per
  // character: U"ab" gives 12.
  Operands &text(uint16_t id, const std::u32string &value) {
    texts_.push_back(value);
    MK_OPR_DEF_I op{};
    op.usOprId = id;
    op.iValueSubtype = 2;
    op.pwszValue = const_cast<ZEMA_WCHAR *>(W(texts_.back()));
    op.iWideValueBytes = static_cast<int32_t>((value.size() + 1) * 4);
    ops_.push_back(op);
    return *this;
  }
  Operands &integer(uint16_t id, int32_t value) {
    MK_OPR_DEF_I op{};
    op.usOprId = id;
    op.iValueSubtype = 1;
    op.iIntValue = value;
    ops_.push_back(op);
    return *this;
  }
  // Links the records only here, because ops_ may reallocate while operands are added; call it
  // after the last add, and again after adding more. Returns null for an empty list.
  MK_OPR_DEF_I *first() {
    for (size_t i = 0; i < ops_.size(); ++i) ops_[i].pNext = i + 1 < ops_.size() ? &ops_[i + 1] : nullptr;
    return ops_.empty() ? nullptr : ops_.data();
  }
  int16_t count() const { return static_cast<int16_t>(ops_.size()); }

 private:
  std::deque<std::u32string> texts_;
  std::vector<MK_OPR_DEF_I> ops_;
};

// One column record with its lookup column, its target field and a value buffer of its own.
struct Column {
  // The record points into this object's own members, so a Column must not move once built, and
  // Columns keeps each one behind a unique_ptr. The buffer holds eight zero bytes past the
  // capacity: capacity 64 gives 72 bytes.
  Column(const std::u32string &name, int16_t targetType, int32_t capacity) : wname(name), buffer(capacity + 8, 0) {
    lookup.pwszName = const_cast<ZEMA_WCHAR *>(W(wname));
    lookup.iWideNameBytes = static_cast<int32_t>((name.size() + 1) * 4);
    target.sDataType = targetType;
    def.pTargetField = &target;
    def.pLookupCol = &lookup;
    def.pValue = buffer.data();
    def.iValueCapacity = capacity;
  }
  // Copies the narrow bytes with no terminator and without clearing the buffer first; the length
  // is in bytes.
  void setText(const std::string &narrow) {
    std::memcpy(buffer.data(), narrow.data(), narrow.size());
    def.iValueLength = static_cast<int32_t>(narrow.size());
  }
  // Clears the whole buffer first, so no bytes of an earlier, longer value remain. The length is
  // four bytes per character: U"abc" sets 12.
  void setWide(const std::u32string &wide) {
    std::fill(buffer.begin(), buffer.end(), 0);
    std::memcpy(buffer.data(), wide.data(), wide.size() * 4);
    def.iValueLength = static_cast<int32_t>(wide.size() * 4);
  }
  template <typename T>
  void setValue(const T &v) {
    std::memcpy(buffer.data(), &v, sizeof v);
    def.iValueLength = sizeof v;
  }
  // Reads back exactly iValueLength bytes; wide() takes that length divided by four as its
  // character count.
  std::string text() const { return std::string(reinterpret_cast<const char *>(buffer.data()), def.iValueLength); }
  std::u32string wide() const {
    return std::u32string(reinterpret_cast<const char32_t *>(buffer.data()), def.iValueLength / 4);
  }
  // Reads sizeof(T) bytes from the start of the buffer, whatever iValueLength holds.
  template <typename T>
  T value() const {
    T v;
    std::memcpy(&v, buffer.data(), sizeof v);
    return v;
  }

  std::u32string wname;
  MK_FIELD_DEF_I lookup{};
  MK_FIELD_DEF_I target{};
  LDS_COL_DEF def{};
  std::vector<unsigned char> buffer;
};

// A list of columns linked by their next pointers.
class Columns {
 public:
  // Links the previous record to the new one as it is added. Each unique_ptr keeps its Column's
  // address fixed while the vector grows, so earlier links stay valid.
  Column &add(const std::u32string &name, int16_t targetType = WVARCHAR_SZ, int32_t capacity = 64) {
    cols_.push_back(std::make_unique<Column>(name, targetType, capacity));
    if (cols_.size() > 1) cols_[cols_.size() - 2]->def.pNext = &cols_.back()->def;
    return *cols_.back();
  }
  LDS_COL_DEF *first() { return cols_.empty() ? nullptr : &cols_.front()->def; }
  Column &operator[](size_t i) { return *cols_[i]; }
  size_t size() const { return cols_.size(); }
  // Copies the column records described by `described` (position and lookup definition).
  void copyDescription(Columns &described) {
    // Matches columns by name. The lookup definition is copied whole but keeps this column's own
    // name pointer into its own wname. Unmatched columns keep their values, and when several
    // described columns share a name, the last one wins.
    for (size_t i = 0; i < cols_.size(); ++i) {
      for (size_t j = 0; j < described.size(); ++j) {
        if (described[j].wname != cols_[i]->wname) continue;
        cols_[i]->def.iColPosition = described[j].def.iColPosition;
        cols_[i]->def.iFetchLength = described[j].def.iFetchLength;
        MK_FIELD_DEF_I lookup = described[j].lookup;
        lookup.pwszName = cols_[i]->lookup.pwszName;
        cols_[i]->lookup = lookup;
      }
    }
  }

 private:
  std::vector<std::unique_ptr<Column>> cols_;
};

// Destination rows: each with its own copies of the output columns.
class Rows {
 public:
  // Each row gets a zeroed record linked after the previous one, plus its own Columns, filled
  // through the returned reference.
  Columns &add() {
    cols_.push_back(std::make_unique<Columns>());
    rows_.push_back(std::make_unique<LDS_ROW_DEF>());
    *rows_.back() = LDS_ROW_DEF{};
    if (rows_.size() > 1) rows_[rows_.size() - 2]->pNext = rows_.back().get();
    return *cols_.back();
  }
  // Sets each row's first-column pointer here, since columns are added after add returns; call it
  // after filling every row. At least one row must exist.
  LDS_ROW_DEF *first() {
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->pFirstCol = cols_[i]->first();
    return rows_.front().get();
  }
  LDS_ROW_DEF &row(size_t i) { return *rows_[i]; }
  Columns &operator[](size_t i) { return *cols_[i]; }

 private:
  std::vector<std::unique_ptr<Columns>> cols_;
  std::vector<std::unique_ptr<LDS_ROW_DEF>> rows_;
};

// A control block with an empty error list.
struct ControlBlock {
  // Calloc zeroes the anchor, so the error list starts empty; the destructor hands the anchor to
  // TermErrors.
  ControlBlock() { blk.pErrorAnchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock))); }
  ~ControlBlock() { TermErrors(blk.pErrorAnchor); }
  std::vector<int32_t> ids() const {
    std::vector<int32_t> out;
    // Collects the message ids in list order.
    for (const ErrorRecord *r = blk.pErrorAnchor->pFirst; r != nullptr; r = r->pNext) out.push_back(r->iMsgId);
    return out;
  }
  // Walks to the zero-based record and returns an empty string when the list is shorter than that
  // or the slot has no text.
  std::u32string token(size_t record, int slot = 0) const {
    const ErrorRecord *r = blk.pErrorAnchor->pFirst;
    for (size_t i = 0; i < record && r != nullptr; ++i) r = r->pNext;
    if (r == nullptr || r->tokens[slot].pwszText == nullptr) return U"";
    return reinterpret_cast<const char32_t *>(r->tokens[slot].pwszText);
  }
  MK_BLK_DEF_I blk{};
};

}  // namespace lds_testing
