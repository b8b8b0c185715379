// Bad input at the e-mail provider's entry points: every call ends with -1, an id or a row error,
// and nothing is read or written outside the caller's structures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "eml_harness.h"
#include "eml_rows.h"
#include "zema/msgids.h"

namespace {

using namespace eml_testing;

class EmailBadInputTest : public EmailTest {};

// Each entry point must refuse a null block, rows or length with -1 before touching anything else;
// with a non-null block lacking a provider block, Service and GetInfo answer the id
// ZEMA_MSG_EML_NO_BLOCK instead.
TEST_F(EmailBadInputTest, NullArgumentsAndMissingInstance) {
  const auto &plugin = Plugin::Get();
  MK_BLK_DEF_I bare{};  // no provider block, no error list
  MK_SVC_DEF_I svc{};
  MK_ROWSET_DEF rows{};
  uint32_t length = 16;
  int16_t answer[4] = {};
  EXPECT_EQ(plugin.Init(nullptr, &svc), -1);
  EXPECT_EQ(plugin.Init(&bare, nullptr), -1);
  EXPECT_EQ(plugin.Service(ZEMA_METHOD_DEFAULT, nullptr, &rows), -1);
  EXPECT_EQ(plugin.Service(ZEMA_METHOD_DEFAULT, &bare, nullptr), -1);
  EXPECT_EQ(plugin.Service(ZEMA_METHOD_DEFAULT, &bare, &rows), ZEMA_MSG_EML_NO_BLOCK);
  EXPECT_EQ(plugin.GetInfo(nullptr, ZEMA_INFO_SRC_COLINDEX, answer, &length), -1);
  EXPECT_EQ(plugin.GetInfo(&bare, ZEMA_INFO_SRC_COLINDEX, answer, &length), ZEMA_MSG_EML_NO_BLOCK);
  EXPECT_EQ(plugin.Terminate(nullptr), -1);
  // Terminate on a block that never got a provider block is expected to succeed with 0, while a
  // null block still gives -1.
  EXPECT_EQ(plugin.Terminate(&bare), 0);
  EXPECT_EQ(plugin.GetDetails(nullptr), -1);
  EXPECT_EQ(plugin.GetErrorMsg(5379, 0, nullptr), -1);
}

TEST_F(EmailBadInputTest, InitRefusesAServiceWithoutColumns) {
  DirectInstance noColumns;
  // No Field call was made, so the service has no columns and init must fail with a non-zero
  // result.
  EXPECT_NE(noColumns.init(), 0);
}

TEST_F(EmailBadInputTest, InformationWithoutALengthOrWithAShortOne) {
  DirectInstance inst;
  inst.Field(U"EMAIL");
  ASSERT_EQ(inst.init(), 0);
  const auto &plugin = Plugin::Get();
  int16_t answer[4] = {};
  // Each of the three information requests is checked the same way: a null length is a -1, a zero
  // length is the buffer-short id, and a null answer with the largest length is expected to return
  // 0.
  for (int16_t request : {ZEMA_INFO_SRC_COLLIST, ZEMA_INFO_SRC_COLINDEX, ZEMA_INFO_DST_BUFSIZE}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), request, answer, nullptr), -1);
    uint32_t zero = 0;
    EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), request, answer, &zero), ZEMA_MSG_INFO_BUFFER_SHORT);
    uint32_t huge = 0xFFFFFFFFu;
    EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), request, nullptr, &huge), 0);
  }
}

// A row set that the caller got wrong in one way; the expected result of Service, and the code of
// the first row's service field when it has one.
struct RowSetCase {
  const char *name;
  std::function<void(RowSet &, MK_BLK_DEF_I &)> spoil;
  int result;
  // Sentinels: -7 skips the check on the first row's code, -1 only requires a non-zero code and
  // the row's error flag, any other value must match exactly.
  int32_t firstCode;
};

// The first three cases fail the whole row set with an id; the rest end with the row error -2.
// Cases that spoil row 1 leave row 0 intact, so its field code stays 0.
const RowSetCase kRowSetCases[] = {
    {"NullRowList", [](RowSet &r, MK_BLK_DEF_I &) { r.get()->pRowDefine = nullptr; },
     ZEMA_MSG_EML_EMPTY_ROWSET, -7},
    {"NegativeCount", [](RowSet &r, MK_BLK_DEF_I &) { r.get()->iCount = -5; }, ZEMA_MSG_EML_EMPTY_ROWSET, -7},
    {"FirstRowWithoutTheColumn", [](RowSet &r, MK_BLK_DEF_I &) { r.row(0).sFieldCount = 0; },
     ZEMA_MSG_EML_SOURCE_INDEX, -7},
    {"LaterRowWithoutTheColumn", [](RowSet &r, MK_BLK_DEF_I &) { r.row(1).sFieldCount = 0; }, -2, 0},
    {"NegativeFieldCount", [](RowSet &r, MK_BLK_DEF_I &) { r.row(1).sFieldCount = -3; }, -2, 0},
    {"RowWithoutAFieldList", [](RowSet &r, MK_BLK_DEF_I &) { r.row(1).pFieldData = nullptr; }, -2, 0},
    {"NegativeColumnIndex", [](RowSet &, MK_BLK_DEF_I &c) { c.firstCol.sColIndex = -1; }, -2,
     -7},
    {"NullDestination", [](RowSet &r, MK_BLK_DEF_I &) { r.field(0, 0).pDstBuf = nullptr; }, -2,
     ZEMA_MSG_EML_DEST_NULL},
    {"ZeroCapacityDestination", [](RowSet &r, MK_BLK_DEF_I &) { r.field(0, 0).iDstBufLen = 0; }, -2, -1},
    {"NegativeCapacityDestination", [](RowSet &r, MK_BLK_DEF_I &) { r.field(0, 0).iDstBufLen = -40; }, -2, -1},
    {"NullSourceBuffer", [](RowSet &r, MK_BLK_DEF_I &) { r.field(0, 0).pSrcBuf = nullptr; }, -2,
     ZEMA_MSG_EML_SOURCE_NULL},
};

class EmailBadRowSetTest : public EmailTest, public ::testing::WithParamInterface<RowSetCase> {};

TEST_P(EmailBadRowSetTest, EndsWithAnIdOrARowError) {
  const RowSetCase &c = GetParam();
  DirectInstance inst;
  inst.Field(U"EMAIL");
  ASSERT_EQ(inst.init(), 0);
  // Two rows, so a spoiled second row can be told apart from the first one.
  RowSet rows({{WVARCHAR_SZ, 256}}, {{U"ann@x.example"}, {U"bob@y.example"}}, true);
  // The spoil runs after init succeeded, so init saw a good instance even when the case then
  // breaks the first column's index.
  c.spoil(rows, inst.ctrl());
  EXPECT_EQ(Plugin::Get().Service(ZEMA_METHOD_DEFAULT, &inst.ctrl(), rows.get()), c.result);
  // Branches follow the firstCode sentinels described on the case struct.
  if (c.firstCode == -1) {
    EXPECT_NE(rows.field(0, 0).iRetCode, 0);
    EXPECT_EQ(rows.row(0).bHasError, 1);
  } else if (c.firstCode != -7) {
    EXPECT_EQ(rows.field(0, 0).iRetCode, c.firstCode);
  }
}

// Test names come from the case names, so each name must be unique and made only of characters
// gtest accepts.
INSTANTIATE_TEST_SUITE_P(Cases, EmailBadRowSetTest, ::testing::ValuesIn(kRowSetCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Source values whose stated length does not agree with the buffer: each row ends masked or with
// a row error, and the buffers are read only within what the length or the terminator allows.
struct SourceCase {
  const char *name;
  int16_t type;
  std::function<void(MK_FIELD_DATA_DEF &)> spoil;
};

// Each case replaces only the source length or buffer of the single row's field.
const SourceCase kSourceCases[] = {
    {"CharNegativeLength", CHAR, [](MK_FIELD_DATA_DEF &f) { f.iSrcLen = -1; }},
    {"CharHugeNegativeLength", CHAR, [](MK_FIELD_DATA_DEF &f) { f.iSrcLen = INT32_MIN; }},
    {"WcharNegativeLength", WCHAR, [](MK_FIELD_DATA_DEF &f) { f.iSrcLen = -4; }},
    {"WcharPartCharacter", WCHAR, [](MK_FIELD_DATA_DEF &f) { f.iSrcLen = 3; }},
    {"VarcharPrefixNegative", VARCHAR, [](MK_FIELD_DATA_DEF &f) { f.iSrcLen = -9; }},
    {"WvarcharSzNegativeLength", WVARCHAR_SZ, [](MK_FIELD_DATA_DEF &f) { f.iSrcLen = -4; }},
    {"VarcharSzNegativeLength", VARCHAR_SZ, [](MK_FIELD_DATA_DEF &f) { f.iSrcLen = -1; }},
    {"WvarcharSzUnterminated", WVARCHAR_SZ,
     [](MK_FIELD_DATA_DEF &f) {
       // The vector is static so its buffer is still alive when Service reads it after the lambda
       // returns; assign restores the contents on every run.
       static std::vector<ZEMA_WCHAR> text;
       text.assign({'a', '@', 'x', '.', 'e', 'x'});
       f.pSrcBuf = text.data();
       // The length is text.size() times 4, 24 for these six characters, which covers the
       // characters but no terminator.
       f.iSrcLen = static_cast<int32_t>(text.size() * 4);
     }},
    {"VarcharSzUnterminated", VARCHAR_SZ,
     [](MK_FIELD_DATA_DEF &f) {
       static std::vector<char> text;
       text.assign({'a', '@', 'x', '.', 'e', 'x'});
       f.pSrcBuf = text.data();
       f.iSrcLen = static_cast<int32_t>(text.size());
     }},
    {"VarcharPrefixBeyondLength", VARCHAR,
     [](MK_FIELD_DATA_DEF &f) {
       static std::vector<char> text;
       // The two leading bytes act as a length prefix that, as the case name says, claims more
       // than the six bytes after it.
       text.assign({0x7F, 0x7F, 'a', '@', 'x', '.', 'e', 'x'});
       f.pSrcBuf = text.data();
       f.iSrcLen = static_cast<int32_t>(text.size());
     }},
    {"WvarcharPrefixBeyondLength", WVARCHAR,
     [](MK_FIELD_DATA_DEF &f) {
       static std::vector<char> text;
       // A two-byte prefix followed by a single wide 'a'; the prefix claims more than the bytes
       // that follow.
       text.assign({0x10, 0x00, 'a', 0, 0, 0});
       f.pSrcBuf = text.data();
       f.iSrcLen = static_cast<int32_t>(text.size());
     }},
};

class EmailBadSourceTest : public EmailTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(EmailBadSourceTest, EndsMaskedOrWithARowError) {
  const SourceCase &c = GetParam();
  DirectInstance inst;
  inst.Field(U"EMAIL", c.type);
  ASSERT_EQ(inst.init(), 0);
  // CHAR and WCHAR are the fixed types and get 20 as the third Column value; the variable types
  // get 0.
  const bool fixed = c.type == CHAR || c.type == WCHAR;
  Column column{c.type, 256, fixed ? 20 : 0};
  RowSet rows({column}, {{U"ann@x.example"}}, true);
  c.spoil(rows.field(0, 0));
  const int rc = Plugin::Get().Service(ZEMA_METHOD_DEFAULT, &inst.ctrl(), rows.get());
  // A bad source must never fail the whole set with an id: either the value is masked (0) or the
  // row carries an error (-2) with a non-zero field code.
  EXPECT_TRUE(rc == 0 || rc == -2) << rc;
  if (rc == -2) {
    EXPECT_NE(rows.field(0, 0).iRetCode, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EmailBadSourceTest, ::testing::ValuesIn(kSourceCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
