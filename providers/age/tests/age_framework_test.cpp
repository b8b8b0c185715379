// The age provider as the framework loads and drives it: from a caller's service definition and row
// set to aged values, field codes and formatted messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "age.h"
#include "zema/errors.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"

namespace {

using zema_testing::Definition;

// Rows of one NUL-terminated narrow date text each (null: a NULL value), with destinations, handed
// as an array.
class TextRows : public zema_testing::RowSet {
 public:
  // Each row's single field gets 64-byte buffers, and at most 63 bytes of a text are copied into
  // the source.
  explicit TextRows(const std::vector<const char *> &values)
      : RowSet(zema_testing::BlankColumn(values.size(), 64, 64), zema_testing::ListForm::kArray) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] == nullptr) {
        // A null entry only sets bSrcNull, and its source buffer stays as BlankColumn left it.
        field(i, 0).bSrcNull = 1;
      } else {
        std::strncpy(reinterpret_cast<char *>(sourceBuffer(i, 0).data()), values[i], 63);
      }
    }
  }
  std::string destinationText(size_t i) { return reinterpret_cast<const char *>(destinationBuffer(i, 0).data()); }
  int32_t code(size_t i) { return field(i, 0).iRetCode; }
};

class Framework : public ::testing::Test {
 protected:
  // Each test runs inside its own framework initialization, which TearDown ends.
  void SetUp() override { ASSERT_EQ(Provider_FrmwInit(nullptr), 0); }
  void TearDown() override { Provider_FrmwTerm(); }

  // The message lines of the errors the instance holds, oldest first.
  static std::vector<std::string> Messages(int32_t token) {
    std::vector<std::string> out;
    int16_t count = 0;
    int32_t largest = 0;
    if (Provider_GetErrorCount(token, &count, &largest) != 0) return out;
    for (int i = 0; i < count; ++i) {
      // A buffer of 64-bit words, rounded up to hold largest bytes, keeps the record 8-byte
      // aligned. For example, a largest of 100 gives 13 words, or 104 bytes.
      std::vector<uint64_t> buffer((static_cast<size_t>(largest) + 7) / 8, 0);
      auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
      zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
      if (Provider_GetError(token, record) != 0) break;
      std::vector<ZEMA_WCHAR> src(ZEMA_ERRMSG_SRC_BYTES / 4), text(ZEMA_ERRMSG_TEXT_BYTES / 4),
          body(ZEMA_ERRMSG_BODY_BYTES / 4);
      ErrMsgBuffersW buffers{
          ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES, src.data(), text.data(), body.data()};
      ErrorMessageRequest request{};
      zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
      request.pRecord = record;
      // 'W' matches the ZEMA_WCHAR buffers. The text is then narrowed one character per code unit,
      // which works for the ASCII messages checked.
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
  Definition def;
  def.Field(U"DATE_COL", DATETIME_SZ);
  def.Int(ZEMA_OPR_AGE_YEARS, 1).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YY");
  int32_t token = 0;
  ASSERT_EQ(Provider_Init(&token, "AGE", 3, def.get(), 0), 0);

  // The second row is NULL. The two-digit years read as 2023, 2064 and 1999, as the aged outputs
  // and the message show.
  TextRows rows({"28/02/23", nullptr, "31/12/64", "15/07/99"});
  EXPECT_EQ(Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows.get()), -2);
  // 2023-02-28 plus one year is 2024-02-28, a leap year, so the added day gives 29/02/24.
  EXPECT_EQ(rows.destinationText(0), "29/02/24");
  EXPECT_EQ(rows.code(1), 6672);
  EXPECT_EQ(rows.code(2), 54);  // 2065 is beyond the century that two digits show
  EXPECT_EQ(rows.destinationText(3), "16/07/00");
  // 31/12/2064 plus one year and one day is 01/01/2066, the year named in the second message.
  EXPECT_EQ(Messages(token), (std::vector<std::string>{
                                 "KYVMK0281E: Row Skipped. NULL Source data",
                                 "KYVMK0027E: Aged timestamp value 01/01/2066 00:00:00:000000 contains an invalid Year",
                             }));
  EXPECT_EQ(Provider_Term(token), 0);
}

// A NULL is handed in with bSrcNull set, with or without a buffer: the service passes it over with
// 6672 and touches neither buffer nor iOutLen; into a destination it sets bDstNull.
TEST_F(Framework, ANullIsHandedInWithBSrcNull) {
  // Each handing puts a NULL on row 0, with or without a destination buffer, while row 1 is an
  // ordinary value aged alongside it.
  for (const zema_testing::NullHanding &c : zema_testing::kNullHandings) {
    SCOPED_TRACE(c.name);
    Definition def;
    def.Field(U"BORN", DATETIME_SZ);
    def.Int(ZEMA_OPR_AGE_YEARS, -2).Text(ZEMA_OPR_SRC_FORMAT, U"%DD.%MM.%YYYY");
    int32_t token = 0;
    ASSERT_EQ(Provider_Init(&token, "AGE", 3, def.get(c.destination ? 1 : 0), 0), 0);
    TextRows rows({"29.02.1980", "29.02.1980"});
    for (size_t i = 0; i < 2; ++i) {
      MK_FIELD_DATA_DEF &f = rows.field(i, 0);
      f.iSrcLen = 64;
      if (c.destination) {
        // 0xAA marks the destination, so the test can check that the NULL row left it untouched.
        std::fill(rows.destinationBuffer(i, 0).begin(), rows.destinationBuffer(i, 0).end(), 0xAA);
      } else {
        f.pDstBuf = nullptr;
        f.iDstBufLen = 0;
      }
    }
    MK_FIELD_DATA_DEF &f = rows.field(0, 0);
    zema_testing::HandInNull(f, c);
    // 77 is a marker: on a NULL row the service must leave iOutLen as it finds it.
    f.iOutLen = 77;
    EXPECT_EQ(Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows.get()), -2);
    EXPECT_EQ(rows.code(0), 6672);
    EXPECT_EQ(rows.row(0).bHasError, 0);
    EXPECT_EQ(f.bDstNull, c.destination ? 1 : 0);
    EXPECT_EQ(f.iOutLen, 77);
    EXPECT_STREQ(reinterpret_cast<const char *>(rows.sourceBuffer(0, 0).data()), "29.02.1980");
    if (c.destination) {
      for (uint8_t b : rows.destinationBuffer(0, 0)) ASSERT_EQ(b, 0xAA);
    }
    EXPECT_EQ(rows.code(1), 0);
    const void *aged = c.destination ? rows.field(1, 0).pDstBuf : rows.field(1, 0).pSrcBuf;
    // 29.02.1980 minus two years falls in 1978, which has no 29 February, so the day becomes 28.
    EXPECT_EQ(std::string(static_cast<const char *>(aged), 10), "28.02.1978");
    // A NULL yields a message and code 6672 but not bHasError, and the aged row adds no message.
    EXPECT_EQ(Messages(token), (std::vector<std::string>{"KYVMK0281E: Row Skipped. NULL Source data"}));
    EXPECT_EQ(Provider_Term(token), 0);
  }
}

// A pivot operand on an ODBC_DATE column fails Init with 6678, and Provider_Term refuses the token
// it leaves.
TEST_F(Framework, FailedInitStartsNoInstance) {
  Definition def;
  def.Field(U"DATE_COL", ODBC_DATE).Int(ZEMA_OPR_AGE_PIVOT, 30);
  int32_t token = 0;
  EXPECT_EQ(Provider_Init(&token, "AGE", 3, def.get(), 0), 6678);
  EXPECT_NE(Provider_Term(token), 0);
}

}  // namespace
