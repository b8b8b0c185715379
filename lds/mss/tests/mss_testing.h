// What the SQL Server lookup tests share: the library loaded and bound by name as the framework binds
// it, the PostgreSQL server behind the ODBC data source, and builders of operands, column records and
// destination rows laid out as the framework lays them out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "zema/lds.h"
#include "zema/structs.h"
#include "zema/trace.h"
#include "zema_testing/postgres_server.h"

namespace mss_testing {

// The eight entry points, bound by name after loading the library.
struct Lds {
  ZEMALDSEnvInitFn EnvInit;
  ZEMALDSConnectFn Connect;
  ZEMALDSGetColInfoFn GetColInfo;
  ZEMALDSGetDataFn GetData;
  ZEMALDSCloseFetchFn CloseFetch;
  ZEMALDSDisconnectFn Disconnect;
  ZEMALDSEnvTermFn EnvTerm;
  ZEMALDSGetInfoFn GetInfo;
};

// The library (null pointers when it cannot be loaded) and the server (null when it did not start,
// with the reason in ServerError()).
const Lds &Library();
const zema_testing::PostgresServer *Server();
const std::string &ServerError();

inline constexpr int32_t kFirstToken = ZEMA_LDS_FIRST_TOKEN;

inline std::vector<ZEMA_WCHAR> Wide(const std::u32string &text) {
  std::vector<ZEMA_WCHAR> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

inline std::u32string U32(const std::string &ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// UTF-16 text up to its NUL unit, as the library leaves fetched wide values.
inline std::u16string Utf16At(const void *buffer, size_t bytes) {
  std::u16string out;
  const auto *units = static_cast<const char16_t *>(buffer);
  for (size_t i = 0; i < bytes / 2 && units[i] != 0; ++i) out.push_back(units[i]);
  return out;
}

// Lookup operands in internal form, linked in order.
class Operands {
 public:
  Operands() = default;
  // The records link to each other: a copy would link to the original's.
  Operands(const Operands &) = delete;
  Operands &operator=(const Operands &) = delete;
  Operands(Operands &&) = default;
  Operands &Text(uint16_t id, const std::u32string &value) {
    MK_OPR_DEF_I &op = Add(id);
    texts_.push_back(Wide(value));
    op.iValueSubtype = PARM_VALUE_WIDE;
    op.iWideValueBytes = static_cast<int32_t>(value.size() * 4 + 4);
    op.pwszValue = texts_.back().data();
    return *this;
  }
  Operands &Int(uint16_t id, int32_t value) {
    MK_OPR_DEF_I &op = Add(id);
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.iIntValue = value;
    return *this;
  }
  // The standard operands of the test data source, for the table `table` in `schema`.
  static Operands For(const std::string &schema, const std::string &table, const std::string &password = "");

  MK_OPR_DEF_I *first() { return ops_.empty() ? nullptr : &ops_.front(); }
  int16_t count() const { return static_cast<int16_t>(ops_.size()); }

 private:
  MK_OPR_DEF_I &Add(uint16_t id) {
    ops_.emplace_back();
    MK_OPR_DEF_I &op = ops_.back();
    zema::InitHeader(op.hdr, "OPRI", 104);
    op.usOprId = id;
    if (ops_.size() > 1) ops_[ops_.size() - 2].pNext = &op;
    return op;
  }
  std::deque<MK_OPR_DEF_I> ops_;
  std::deque<std::vector<ZEMA_WCHAR>> texts_;
};

// A list of column records, each with its lookup column definition (wide name) and a value buffer.
// Records of several lists may share one lookup column definition, as the framework's do.
class Columns {
 public:
  Columns() = default;
  Columns(const Columns &) = delete;
  Columns &operator=(const Columns &) = delete;
  Columns(Columns &&) = default;
  // A record of a new lookup column named `name`, with a value buffer of `capacity` bytes.
  LDS_COL_DEF &Add(const std::u32string &name, int32_t capacity = 64) {
    fields_.emplace_back();
    MK_FIELD_DEF_I &field = fields_.back();
    zema::InitHeader(field.hdr, "FLDI", 72);
    names_.push_back(Wide(name));
    field.pwszName = names_.back().data();
    field.iWideNameBytes = static_cast<int32_t>(name.size() * 4 + 4);
    return AddFor(field, capacity);
  }
  // A record of an existing lookup column.
  LDS_COL_DEF &AddFor(MK_FIELD_DEF_I &field, int32_t capacity = 64) {
    buffers_.emplace_back(static_cast<size_t>(capacity > 0 ? capacity : 0), 0);
    cols_.emplace_back();
    LDS_COL_DEF &col = cols_.back();
    col.pLookupCol = &field;
    col.iValueCapacity = capacity;
    col.pValue = capacity > 0 ? buffers_.back().data() : nullptr;
    if (cols_.size() > 1) cols_[cols_.size() - 2].pNext = &col;
    return col;
  }
  LDS_COL_DEF *first() { return cols_.empty() ? nullptr : &cols_.front(); }
  LDS_COL_DEF &at(size_t i) { return cols_[i]; }
  size_t size() const { return cols_.size(); }

 private:
  std::deque<MK_FIELD_DEF_I> fields_;
  std::deque<std::vector<ZEMA_WCHAR>> names_;
  std::deque<std::vector<uint8_t>> buffers_;
  std::deque<LDS_COL_DEF> cols_;
};

// Sets a search value: wide text (UTF-32 with its terminator) or the bytes of a fixed-size value.
inline void SetWide(LDS_COL_DEF &col, const std::u32string &text) {
  const std::vector<ZEMA_WCHAR> w = Wide(text);
  std::memset(col.pValue, 0, static_cast<size_t>(col.iValueCapacity));
  std::memcpy(col.pValue, w.data(), std::min(w.size() * 4, static_cast<size_t>(col.iValueCapacity)));
}
template <typename T>
void SetValue(LDS_COL_DEF &col, const T &value) {
  std::memcpy(col.pValue, &value, sizeof value);
}
template <typename T>
T ValueOf(const LDS_COL_DEF &col) {
  T out;
  std::memcpy(&out, col.pValue, sizeof out);
  return out;
}
inline std::u16string WideOf(const LDS_COL_DEF &col) {
  return Utf16At(col.pValue, static_cast<size_t>(col.iValueCapacity));
}

// Destination rows, each with records of the same lookup columns.
class Rows {
 public:
  Rows(size_t count, const std::vector<MK_FIELD_DEF_I *> &fields, int32_t capacity = 64) {
    for (size_t r = 0; r < count; ++r) {
      cols_.emplace_back();
      for (MK_FIELD_DEF_I *f : fields) cols_.back().AddFor(*f, capacity);
      rows_.emplace_back();
      rows_.back().pFirstCol = cols_.back().first();
      if (r > 0) rows_[r - 1].pNext = &rows_.back();
    }
  }
  LDS_ROW_DEF *first() { return &rows_.front(); }
  LDS_ROW_DEF &row(size_t r) { return rows_[r]; }
  LDS_COL_DEF &col(size_t r, size_t c) { return cols_[r].at(c); }

 private:
  std::deque<Columns> cols_;
  std::deque<LDS_ROW_DEF> rows_;
};

// Each test starts the library and connects as it needs; it ends every connection it opened.
class MssTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const Lds &lds() const { return Library(); }
  // Connects with the standard operands for the table; the token, or 0 after a failure.
  int32_t Connect(Operands &ops);
  int32_t Connect(const std::string &schema, const std::string &table);
  // Describes every record of the list; fails the test on a result other than 0.
  void Describe(int32_t token, Columns &cols);
  // Connects and describes the named columns into `cols`; the token.
  int32_t Open(Operands &ops, Columns &cols, std::initializer_list<const char32_t *> names);
  int32_t Open(const std::string &schema, const std::string &table, Columns &cols,
               std::initializer_list<const char32_t *> names);
  void Sql(const std::string &sql);

  std::vector<int32_t> open_;
};

}  // namespace mss_testing
