// What both lookup-source fuzz targets build for one input: column records whose value buffers have
// exactly the capacity the record gives (so that AddressSanitizer sees a byte read or written past
// it), filled with fuzzed bytes, and the lists that link them.
#ifndef ZEMA_FUZZ_LDS_RECORDS_FUZZ_H
#define ZEMA_FUZZ_LDS_RECORDS_FUZZ_H

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "zema/lds.h"

namespace zema_fuzz {

struct LdsRecords {
  std::deque<LDS_COL_DEF> cols;
  std::deque<MK_FIELD_DEF_I> fields;
  std::deque<std::vector<ZEMA_WCHAR>> names;
  std::deque<std::unique_ptr<uint8_t[]>> buffers;

  // A lookup column definition named by `name` (as its wide name).
  template <typename Text>
  MK_FIELD_DEF_I &Lookup(const Text &name) {
    std::vector<ZEMA_WCHAR> &wide = names.emplace_back(name.begin(), name.end());
    wide.push_back(0);
    MK_FIELD_DEF_I &field = fields.emplace_back();
    field.pwszName = wide.data();
    field.iWideNameBytes = static_cast<int32_t>(wide.size() * 4);
    return field;
  }

  // A record of the lookup column `lookup` with a value buffer of exactly `capacity` bytes (none
  // when `nullBuffer`).
  LDS_COL_DEF &Add(FuzzedDataProvider &in, MK_FIELD_DEF_I *lookup, int32_t capacity, bool nullBuffer,
                   MK_FIELD_DEF_I *target = nullptr) {
    LDS_COL_DEF &col = cols.emplace_back();
    col.pLookupCol = lookup;
    col.pTargetField = target;
    col.iValueCapacity = capacity;
    if (!nullBuffer) {
      std::vector<uint8_t> full(static_cast<size_t>(std::max(capacity, 0)), 0);
      const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(full.size());
      std::copy(bytes.begin(), bytes.end(), full.begin());
      buffers.push_back(Exact(full.data(), full.size()));
      col.pValue = buffers.back().get();
    }
    return col;
  }
};

// Connection operands in internal form, as an array (no next pointers).
struct LdsOperands {
  std::deque<std::vector<ZEMA_WCHAR>> texts;
  std::vector<MK_OPR_DEF_I> list;

  template <typename Text>
  void Wide(uint16_t id, const Text &value) {
    std::vector<ZEMA_WCHAR> &t = texts.emplace_back(value.begin(), value.end());
    t.push_back(0);
    MK_OPR_DEF_I &op = list.emplace_back();
    op.usOprId = id;
    op.iValueSubtype = PARM_VALUE_WIDE;
    op.pwszValue = t.data();
    op.iWideValueBytes = static_cast<int32_t>(t.size() * 4);
  }
  void Integer(uint16_t id, int32_t value) {
    MK_OPR_DEF_I &op = list.emplace_back();
    op.usOprId = id;
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.iIntValue = value;
  }
  MK_OPR_DEF_I *first() { return list.data(); }
  int16_t count() const { return static_cast<int16_t>(list.size()); }
};

// Links the records by their next pointers; the first, or null for none.
inline LDS_COL_DEF *Link(std::vector<LDS_COL_DEF *> &list) {
  for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->pNext = list[i + 1];
  return list.empty() ? nullptr : list.front();
}

// Destination rows linked in order, each with its own output records.
struct LdsRows {
  std::deque<LDS_ROW_DEF> rows;
  void Add(std::vector<LDS_COL_DEF *> &cols) {
    LDS_ROW_DEF &row = rows.emplace_back();
    row.pFirstCol = Link(cols);
    if (rows.size() > 1) rows[rows.size() - 2].pNext = &row;
  }
};

// One to three lookups with fuzzed row limits and cursor flags, the statement closed now and then;
// then the lookup and the connection end.
inline void RunLookups(FuzzedDataProvider &in, ZEMA_LDS_TOKEN token, LDS_COL_DEF *search, LdsRows &rows) {
  for (int calls = in.ConsumeIntegralInRange<int>(1, 3); calls > 0; --calls) {
    int32_t fetched = 0;
    ZEMALDSGetData(token, search, &rows.rows.front(), nullptr, 0, in.ConsumeIntegralInRange<int32_t>(-1, 4),
                   in.ConsumeIntegral<uint8_t>() & 1, &fetched);
    if (in.ConsumeBool()) ZEMALDSCloseFetch(token);
  }
  ZEMALDSCloseFetch(token);
  ZEMALDSDisconnect(token);
}

}  // namespace zema_fuzz

#endif
