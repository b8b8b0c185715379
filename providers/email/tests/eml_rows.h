// Service definitions and row sets for driving the e-mail provider: operands, columns of any text
// type, and rows whose values are written in their column's form (narrow text as UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zema/structs.h"
#include "zema_testing/caller_form.h"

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

using zema_testing::Append;
using zema_testing::Definition;
using zema_testing::Value;

std::string Utf8(const std::u32string &text);
std::u32string FromUtf8(const std::string &text);

// One column of a row set: its type, and the bytes of each value's buffer (a fixed-length column
// is padded with blanks to its width in characters instead).
struct Column {
  int16_t type = WVARCHAR_SZ;
  int32_t bytes = 4096;
  int32_t width = 0;  // characters of a CHAR or WCHAR value
};

// Rows whose values are written in their columns' forms; a row longer than the columns repeats the
// last column.
class RowSet : public zema_testing::RowSet {
 public:
  RowSet(const std::vector<Column> &columns, const std::vector<std::vector<Value>> &rows, bool destinations);

  // The value written for a row: the destination's, or the source's when there is no destination.
  std::u32string result(size_t row, size_t column);
  std::u32string source(size_t row, size_t column);
  std::vector<uint8_t> sourceBytes(size_t row, size_t column);
  std::vector<uint8_t> destinationBytes(size_t row, size_t column);

 private:
  std::u32string decode(size_t column, const void *buffer, int32_t outLen) const;

  std::vector<Column> columns_;
};

}  // namespace eml_testing
