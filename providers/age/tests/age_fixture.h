// Drives the age provider's entry points directly, on internal forms built the way the framework
// builds them: one date column, operands in array form, an error list of its own.
//
// The library is loaded as the framework loads it, into a scope of its own: its entry points share
// names with functions of other libraries (GetErrorMsg), which a program that links it would let it
// take over.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "age.h"
#include "zema/errors.h"
#include "zema/plugin.h"
#include "zema/tokens.h"
#include "zema_testing/caller_form.h"
#include "zema_testing/provider_exports.h"

namespace age_testing {

// The library's exports.
struct AgeLibrary : zema_testing::ProviderExports {
  int (*MaskAge)(const AgeCtrlBlk *, const ZEMATS *, ZEMATS *);
};

inline const AgeLibrary &Age() {
  static const AgeLibrary lib = [] {
    void *library = dlopen(ZEMA_AGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    AgeLibrary age{zema_testing::BindProviderExports(library, "libzema_age"), nullptr};
    age.MaskAge = reinterpret_cast<decltype(age.MaskAge)>(dlsym(library, "MaskAge"));
    if (age.MaskAge == nullptr) throw std::runtime_error("libzema_age has no MaskAge");
    return age;
  }();
  return lib;
}

using zema_testing::WideZ;

inline std::string Narrow(const std::u32string &text) { return std::string(text.begin(), text.end()); }

// One value in the bytes of its data type, and the source length a caller would state for it.
struct Value {
  std::vector<uint8_t> bytes;
  int32_t length = 0;
  bool null = false;
};

template <typename T>
void Append(std::vector<uint8_t> &out, const T &v) {
  const size_t at = out.size();
  out.resize(at + sizeof v);
  std::memcpy(out.data() + at, &v, sizeof v);
}

// A date/time text in the form of `type` (ASCII text).
inline Value TextValue(int16_t type, const std::string &text) {
  Value v;
  const bool wide = type == DATETIME_WSZ || type == DATETIME_WCHAR || type == DATETIME_WVARCHAR;
  if (type == DATETIME_VARCHAR) Append(v.bytes, static_cast<int16_t>(text.size()));
  if (type == DATETIME_WVARCHAR) Append(v.bytes, static_cast<int16_t>(text.size() * 4));
  for (char ch : text) {
    if (wide) {
      Append(v.bytes, static_cast<ZEMA_WCHAR>(static_cast<unsigned char>(ch)));
    } else {
      v.bytes.push_back(static_cast<uint8_t>(ch));
    }
  }
  if (type == DATETIME_SZ) v.bytes.push_back(0);
  if (type == DATETIME_WSZ) Append(v.bytes, ZEMA_WCHAR{0});
  if (type == DATETIME_CHAR || type == DATETIME_WCHAR) v.length = static_cast<int32_t>(v.bytes.size());
  return v;
}

inline Value DateValue(int16_t y, uint16_t m, uint16_t d) {
  Value v;
  Append(v.bytes, s_odbc_date{y, m, d});
  return v;
}

inline Value TimestampValue(const s_odbc_timestamp &ts) {
  Value v;
  Append(v.bytes, ts);
  return v;
}

inline Value NullValue() {
  Value v;
  v.null = true;
  return v;
}

// A value read back from a buffer of `type` as text: dates as YYYY-MM-DD, timestamps as
// YYYY-MM-DD hh:mm:ss.ffffff, date/time texts as they stand (ASCII).
inline std::string Decode(int16_t type, const void *buffer, int32_t outLen) {
  const auto *b = static_cast<const uint8_t *>(buffer);
  char out[64];
  switch (type) {
    case ODBC_DATE: {
      s_odbc_date d;
      std::memcpy(&d, b, sizeof d);
      std::snprintf(out, sizeof out, "%04d-%02u-%02u", d.year, d.month, d.day);
      return out;
    }
    case ODBC_TIMESTAMP: {
      s_odbc_timestamp t;
      std::memcpy(&t, b, sizeof t);
      std::snprintf(out, sizeof out, "%04d-%02u-%02u %02u:%02u:%02u.%06u", t.year, t.month, t.day, t.hour, t.minute,
                    t.second, t.fraction);
      return out;
    }
    case DATETIME_SZ:
      return reinterpret_cast<const char *>(b);
    case DATETIME_CHAR:
      return std::string(reinterpret_cast<const char *>(b), static_cast<size_t>(outLen));
    case DATETIME_VARCHAR: {
      int16_t n;
      std::memcpy(&n, b, sizeof n);
      return std::string(reinterpret_cast<const char *>(b + 2), static_cast<size_t>(n));
    }
    default: {  // the wide forms
      size_t skip = 0;
      size_t chars = 0;
      if (type == DATETIME_WVARCHAR) {
        int16_t n;
        std::memcpy(&n, b, sizeof n);
        skip = 2;
        chars = static_cast<size_t>(n) / 4;
      } else if (type == DATETIME_WCHAR) {
        chars = static_cast<size_t>(outLen) / 4;
      } else {
        ZEMA_WCHAR c;
        while (std::memcpy(&c, b + chars * 4, 4), c != 0) ++chars;
      }
      std::string text;
      for (size_t i = 0; i < chars; ++i) {
        ZEMA_WCHAR c;
        std::memcpy(&c, b + skip + i * 4, 4);
        text.push_back(static_cast<char>(c));
      }
      return text;
    }
  }
}

// One captured error, its tokens by token id.
struct Captured {
  int32_t id;
  int32_t row;
  std::vector<std::pair<int32_t, std::u32string>> tokens;

  std::string token(int32_t tokenId) const {
    for (const auto &t : tokens) {
      if (t.first == tokenId) return Narrow(t.second);
    }
    return "<none>";
  }
};

// The rows of one Service call: the service's field at `column` of each row (the fields before it
// empty), with a destination buffer of `dstBytes` filled with 0xEE when asked (0: none). Rows are
// linked, the fields of a row side by side.
class Rows : public zema_testing::RowSet {
 public:
  Rows(const std::vector<Value> &values, int32_t dstBytes, int16_t column = 0)
      : RowSet(Fields(values, dstBytes, column), zema_testing::ListForm::kLinked, zema_testing::ListForm::kArray),
        column_(static_cast<size_t>(column)) {}

  MK_FIELD_DATA_DEF &field(size_t i) { return RowSet::field(i, column_); }
  std::vector<uint8_t> destination(size_t i) {
    const std::span<uint8_t> buffer = destinationBuffer(i, column_);
    return std::vector<uint8_t>(buffer.begin(), buffer.end());
  }

  std::string output(size_t i, int16_t type, bool copyToDest = true) {
    MK_FIELD_DATA_DEF &f = field(i);
    return Decode(type, copyToDest ? f.pDstBuf : f.pSrcBuf, f.iOutLen);
  }
  std::vector<int32_t> codes() { return RowSet::codes(column_); }

 private:
  static std::vector<std::vector<zema_testing::FieldValue>> Fields(const std::vector<Value> &values, int32_t dstBytes,
                                                                   int16_t column) {
    std::vector<std::vector<zema_testing::FieldValue>> rows;
    for (const Value &v : values) {
      std::vector<zema_testing::FieldValue> &fields = rows.emplace_back(static_cast<size_t>(column + 1));
      zema_testing::FieldValue &f = fields.back();
      if (!v.null) {
        f.source = v.bytes;
        f.source.resize(f.source.size() + 8, 0);  // room a converter may not touch
      }
      f.sourceLength = v.length;
      f.null = v.null;
      f.destination.assign(static_cast<size_t>(dstBytes > 0 ? dstBytes : 0), 0xEE);
    }
    return rows;
  }

  size_t column_;
};

// One service of the age provider on a column of `type`.
class AgeService {
 public:
  AgeService() {
    anchor_ = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
    zema::InitHeader(field_.hdr, "FLDA", 72);
    field_.pConvertBlock = &cb_;
    blk_.pErrorAnchor = anchor_;
    blk_.usSvcMethod = ZEMA_METHOD_MASK;
    blk_.firstCol.pSrcFldDef = &field_;
  }
  ~AgeService() {
    if (blk_.pProvBlk != nullptr) Age().Terminate(&blk_);
    TermErrors(anchor_);
  }
  AgeService(const AgeService &) = delete;
  AgeService &operator=(const AgeService &) = delete;

  AgeService &Column(int16_t type, int16_t index = 0) {
    field_.sDataType = type;
    blk_.firstCol.sColIndex = index;
    return *this;
  }
  AgeService &Int(uint16_t id, int32_t value) {
    MK_OPR_DEF_I &op = NewOperand(id);
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.iIntValue = value;
    return *this;
  }
  AgeService &Text(uint16_t id, const std::u32string &text) {
    MK_OPR_DEF_I &op = NewOperand(id);
    texts_.push_back(WideZ(text));
    op.iValueSubtype = PARM_VALUE_WIDE;
    op.pwszValue = texts_.back().data();
    op.iWideValueBytes = static_cast<int32_t>(texts_.back().size() * 4);
    return *this;
  }
  AgeService &CopyToDest(bool on) {
    blk_.bCopyToDest = on ? 1 : 0;
    return *this;
  }
  AgeService &ErrorLimit(int16_t limit) {
    blk_.sErrorLimit = limit;
    return *this;
  }

  int Init() {
    svc_.sOprCount = static_cast<int16_t>(operands_.size());
    svc_.pOprList = operands_.empty() ? nullptr : operands_.data();  // array form: next pointers null
    svc_.sFieldCount = 1;
    svc_.pFieldList = &field_;
    blk_.pFieldDefs = &field_;
    return Age().Init(&blk_, &svc_);
  }
  int Service(Rows &rows, int16_t method = ZEMA_METHOD_DEFAULT) { return Age().Service(method, &blk_, rows.get()); }
  int Terminate() { return Age().Terminate(&blk_); }
  int Info(int16_t request, void *buffer, uint32_t *length) { return Age().GetInfo(&blk_, request, buffer, length); }

  MK_BLK_DEF_I &block() { return blk_; }
  const AgeCtrlBlk *age() const { return static_cast<const AgeCtrlBlk *>(blk_.pProvBlk); }
  ConvertBlock &convertBlock() { return cb_; }
  MK_FIELD_DEF_I &field() { return field_; }

  // The records on the error list, oldest first.
  std::vector<Captured> errors() const {
    std::vector<Captured> out;
    for (const ErrorRecord *r = anchor_->pFirst; r != nullptr; r = r->pNext) {
      Captured c{r->iMsgId, r->iRowNum, {}};
      for (int i = 0; i < r->sTokenCount; ++i) {
        c.tokens.emplace_back(r->tokens[i].iTokenId, zema_testing::FromWideZ(r->tokens[i].pwszText));
      }
      out.push_back(c);
    }
    return out;
  }
  std::vector<int32_t> errorIds() const {
    std::vector<int32_t> out;
    for (const Captured &c : errors()) out.push_back(c.id);
    return out;
  }

 private:
  MK_OPR_DEF_I &NewOperand(uint16_t id) {
    operands_.emplace_back();
    MK_OPR_DEF_I &op = operands_.back();
    op.usOprId = id;
    return op;
  }

  ErrorAnchorBlock *anchor_;
  ConvertBlock cb_{};
  MK_FIELD_DEF_I field_{};
  MK_BLK_DEF_I blk_{};
  MK_SVC_DEF_I svc_{};
  std::vector<MK_OPR_DEF_I> operands_;
  std::deque<std::vector<ZEMA_WCHAR>> texts_;
};

}  // namespace age_testing
