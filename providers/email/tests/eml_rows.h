// Service definitions and row sets for driving the e-mail provider: operands, columns of any text
// type, and rows whose values are written in their column's form (narrow text as UTF-8).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "builders.h"
#include "zema/structs.h"

namespace eml_testing {

// Operand ids the framework reads.
constexpr uint16_t kOprOptions = 4106;
constexpr uint16_t kOprMethod = 4107;
constexpr uint16_t kOprErrorLimit = 4115;

// Operand ids of the e-mail provider.
constexpr uint16_t kOprAlgo = 4128;
constexpr uint16_t kOprSeedHmac = 4129;
constexpr uint16_t kOprFlags = 6534;
constexpr uint16_t kOprDomain = 6535;
constexpr uint16_t kOprName1Index = 6536;
constexpr uint16_t kOprName2Index = 6537;
constexpr uint16_t kOprPrefix = 6538;
constexpr uint16_t kOprSeparator = 6539;
constexpr uint16_t kOprSeed = 6540;
constexpr uint16_t kOprHashDomain = 6541;
constexpr uint16_t kOprName1Name = 6542;
constexpr uint16_t kOprName2Name = 6543;

constexpr int32_t kFlagInitial = 1, kFlagLower = 2, kFlagUpper = 4, kFlagHash = 8;
constexpr int32_t kSepDot = 4, kSepUnderscore = 32;
constexpr int32_t kKeepDomain = 6566, kTableDomain = 6567, kHashDomain = 6568;
constexpr int32_t kSha256 = 5151;

// Appends a zero-filled node to a list kept in a deque (which never moves its elements) and links
// the node before it to it.
template <typename Node>
Node &Append(std::deque<Node> &list) {
  Node &node = list.emplace_back();
  if (list.size() > 1) list[list.size() - 2].pNext = &node;
  return node;
}

std::string Utf8(const std::u32string &text);
std::u32string FromUtf8(const std::string &text);

// Service definitions as the framework's callers build them.
using provider_testing::Definition;

using Value = std::optional<std::u32string>;  // nullopt: a NULL value

// One column of a row set: its type, and the bytes of each value's buffer (a fixed-length column
// is padded with blanks to its width in characters instead).
struct Column {
  int16_t type = WVARCHAR_SZ;
  int32_t bytes = 4096;
  int32_t width = 0;  // characters of a CHAR or WCHAR value
};

class RowSet {
 public:
  RowSet(const std::vector<Column> &columns, const std::vector<std::vector<Value>> &rows, bool destinations);
  RowSet(const RowSet &) = delete;
  RowSet &operator=(const RowSet &) = delete;

  MK_ROWSET_DEF *get() { return &set_; }
  size_t size() const { return rows_.size(); }
  MK_ROW_DEF &row(size_t i) { return rows_[i]; }
  MK_FIELD_DATA_DEF &field(size_t row, size_t column) { return fields_[row][column]; }
  // The value written for a row: the destination's, or the source's when there is no destination.
  std::u32string result(size_t row, size_t column);
  std::u32string source(size_t row, size_t column);
  std::vector<uint8_t> sourceBytes(size_t row, size_t column);
  std::vector<uint8_t> destinationBytes(size_t row, size_t column);
  // Clears the processed flags, for handing the same rows again.
  void reset();

 private:
  std::u32string decode(size_t column, const void *buffer, int32_t outLen) const;

  std::vector<Column> columns_;
  std::deque<MK_ROW_DEF> rows_;
  std::deque<std::deque<MK_FIELD_DATA_DEF>> fields_;
  std::deque<std::vector<uint8_t>> buffers_;
  MK_ROWSET_DEF set_{};
};

}  // namespace eml_testing
