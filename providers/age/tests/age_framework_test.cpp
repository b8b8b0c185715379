// The age provider as the framework loads and drives it: from a caller's service definition and row
// set to aged values, field codes and formatted messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "zema/errors.h"
#include "zema/provider.h"

namespace {

constexpr uint16_t kOprYears = 6756;
constexpr uint16_t kOprDays = 6759;
constexpr uint16_t kOprPivot = 6761;
constexpr uint16_t kOprSrcFormat = 4119;

// A service definition of one wide-named column and integer or wide text operands.
class Definition {
 public:
  explicit Definition(int16_t columnType) {
    zema::InitHeader(field_.hdr, "FLDA", MK_FIELD_DEF_LEN);
    field_.sDataType = columnType;
    field_.cNameForm = 'W';
    name_ = Wide(U"HIRED");
    nameHolder_.pwszName = name_.data();
    field_.iNameBytes = static_cast<int32_t>(name_.size() * 4);
    field_.pName = &nameHolder_;
  }
  Definition &Int(uint16_t id, int32_t value) {
    MK_INIT_OP_DEF &op = NewOperand(id);
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.value.iValue = value;
    return *this;
  }
  Definition &Text(uint16_t id, const std::u32string &value) {
    MK_INIT_OP_DEF &op = NewOperand(id);
    texts_.push_back(Wide(value));
    holders_.push_back(MKPRM_VAL_WC_SS{texts_.back().data()});
    op.iValueSubtype = PARM_VALUE_WIDE;
    op.iValueBytes = static_cast<int32_t>(texts_.back().size() * 4);
    op.value.pWcValue = &holders_.back();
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
  static std::vector<ZEMA_WCHAR> Wide(const std::u32string &text) {
    std::vector<ZEMA_WCHAR> out(text.begin(), text.end());
    out.push_back(0);
    return out;
  }
  MK_INIT_OP_DEF &NewOperand(uint16_t id) {
    operands_.emplace_back();
    MK_INIT_OP_DEF &op = operands_.back();
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = id;
    if (operands_.size() > 1) operands_[operands_.size() - 2].pNext = &op;
    return op;
  }

  MK_FIELD_DEF field_{};
  MKFD_WC_SS nameHolder_{};
  std::vector<ZEMA_WCHAR> name_;
  std::deque<MK_INIT_OP_DEF> operands_;
  std::deque<std::vector<ZEMA_WCHAR>> texts_;
  std::deque<MKPRM_VAL_WC_SS> holders_;
  MK_SVC_DEF def_{};
};

// Rows of one NUL-terminated narrow date text each (an empty optional: NULL), with destinations.
class TextRows {
 public:
  explicit TextRows(const std::vector<const char *> &values) {
    for (const char *v : values) {
      sources_.emplace_back(64, '\0');
      destinations_.emplace_back(64, '\0');
      if (v != nullptr) sources_.back().assign(v).resize(64, '\0');
      fields_.emplace_back();
      MK_FIELD_DATA_DEF &f = fields_.back();
      zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
      f.bSrcNull = v == nullptr ? 1 : 0;
      f.pSrcBuf = sources_.back().data();
      f.pDstBuf = destinations_.back().data();
      f.iDstBufLen = 64;
      rows_.emplace_back();
      MK_ROW_DEF &row = rows_.back();
      zema::InitHeader(row.hdr, "ROWD", MK_ROW_DEF_LEN);
      row.sFieldCount = 1;
      row.pFieldData = &f;
      if (rows_.size() > 1) rows_[rows_.size() - 2].pNext = &row;
    }
    zema::InitHeader(set_.hdr, "RWST", MK_ROWSET_DEF_LEN);
    set_.iCount = static_cast<int32_t>(rows_.size());
    set_.pRowDefine = &rows_.front();
  }
  MK_ROWSET_DEF *get() { return &set_; }
  std::string destination(size_t i) const { return destinations_[i].c_str(); }
  int32_t code(size_t i) const { return fields_[i].iRetCode; }

 private:
  std::deque<std::string> sources_;
  std::deque<std::string> destinations_;
  std::deque<MK_FIELD_DATA_DEF> fields_;
  std::deque<MK_ROW_DEF> rows_;
  MK_ROWSET_DEF set_{};
};

class Framework : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Provider_FrmwInit(nullptr), 0); }
  void TearDown() override { Provider_FrmwTerm(); }

  // The message lines of the errors the instance holds, oldest first.
  static std::vector<std::string> Messages(int32_t token) {
    std::vector<std::string> out;
    int16_t count = 0;
    int32_t largest = 0;
    if (Provider_GetErrorCount(token, &count, &largest) != 0) return out;
    for (int i = 0; i < count; ++i) {
      std::vector<uint64_t> buffer((static_cast<size_t>(largest) + 7) / 8, 0);
      auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
      zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
      if (Provider_GetError(token, record) != 0) break;
      std::vector<ZEMA_WCHAR> src(ZEMA_ERRMSG_SRC_BYTES / 4), text(ZEMA_ERRMSG_TEXT_BYTES / 4),
          body(ZEMA_ERRMSG_BODY_BYTES / 4);
      ErrMsgBuffersW buffers{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES,
                             src.data(),            text.data(),            body.data()};
      ErrorMessageRequest request{};
      zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
      request.pRecord = record;
      request.cOutputForm = 'W';
      request.pBuffers = &buffers;
      if (Provider_GetFormattedErrorMsg(&request) != 0) break;
      std::string line;
      for (const ZEMA_WCHAR *p = text.data(); *p != 0; ++p) line.push_back(static_cast<char>(*p));
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(Framework, LoadsTheProviderAndAgesDates) {
  Definition def(DATETIME_SZ);
  def.Int(kOprYears, 1).Int(kOprDays, 1).Text(kOprSrcFormat, U"%DD/%MM/%YY");
  int32_t token = 0;
  ASSERT_EQ(Provider_Init(&token, "AGE", 3, def.get(), 0), 0);

  TextRows rows({"28/02/23", nullptr, "31/12/64", "15/07/99"});
  EXPECT_EQ(Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows.get()), -2);
  EXPECT_EQ(rows.destination(0), "29/02/24");
  EXPECT_EQ(rows.code(1), 6672);
  EXPECT_EQ(rows.code(2), 54);  // 2065 is beyond the century that two digits show
  EXPECT_EQ(rows.destination(3), "16/07/00");
  EXPECT_EQ(Messages(token), (std::vector<std::string>{
                                 "KYVMK0281E: Row Skipped. NULL Source data",
                                 "KYVMK0027E: Aged timestamp value 01/01/2066 00:00:00:000000 contains an invalid Year",
                             }));
  EXPECT_EQ(Provider_Term(token), 0);
}

TEST_F(Framework, FailedInitStartsNoInstance) {
  Definition def(ODBC_DATE);
  def.Int(kOprPivot, 30);
  int32_t token = 0;
  EXPECT_EQ(Provider_Init(&token, "AGE", 3, def.get(), 0), 6678);
  EXPECT_NE(Provider_Term(token), 0);
}

}  // namespace
