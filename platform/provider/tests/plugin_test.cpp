// The plug-in contract, exercised on the test plug-in directly with a control block built here:
// GetInfo's size protocol, GetDetails, the whole-call checks of Service and the end of an instance.
#include "zema/plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "zema/convert.h"
#include "zema_testing/caller_form.h"

namespace {

using zema_testing::WideRows;

// Each test gets a freshly loaded test plug-in, its entry points bound through dlsym, and a
// one-field service definition. The control block points at that field and holds a zero-filled
// error anchor, which Errors() and NewestError() read and TearDown hands to TermErrors.
class PluginContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here in SetUp
    // rather than inside a later entry-point call.
    library_ = dlopen(ZEMA_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    // Adapts dlsym to the 0 or -1 result that BindEntryPoints is given; a nonzero result from
    // binding fails setup.
    auto lookUp = [&](const char *name, void *&address) {
      address = dlsym(library_, name);
      return address != nullptr ? 0 : -1;
    };
    ASSERT_EQ(zema::plugin::BindEntryPoints(entry_, lookUp), 0);

    // The same field_ serves as svc_'s field list, ctrl_'s field definitions and the first
    // column's source, so every view of the service describes one field.
    zema::InitHeader(field_.hdr, "FLDI", sizeof field_);
    field_.sDataType = WVARCHAR_SZ;
    field_.pConvertBlock = &convert_;
    svc_.sFieldCount = 1;
    svc_.pFieldList = &field_;
    ctrl_.usSvcMethod = ZEMA_METHOD_MASK;
    ctrl_.pFieldDefs = &field_;
    ctrl_.firstCol.pSrcFldDef = &field_;
    // calloc makes the anchor start with all-zero bytes: no count and no last record until a call
    // records an error.
    ctrl_.pErrorAnchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  }
  void TearDown() override {
    // Terminate runs only while Init has left a provider block. A test that terminates the
    // instance itself leaves pProvBlk null, so TearDown does not end it a second time.
    if (ctrl_.pProvBlk != nullptr && entry_.pfnTerminate != nullptr) entry_.pfnTerminate(&ctrl_);
    TermErrors(ctrl_.pErrorAnchor);
    if (library_ != nullptr) dlclose(library_);
  }

  int32_t Errors() const { return ctrl_.pErrorAnchor->iCount; }
  // Dereferences pLast, so call it only after at least one error has been recorded.
  int32_t NewestError() const { return ctrl_.pErrorAnchor->pLast->iMsgId; }

  void *library_ = nullptr;
  ProviderEntryPoints entry_{};
  ConvertBlock convert_{};
  MK_FIELD_DEF_I field_{};
  MK_SVC_DEF_I svc_{};
  MK_BLK_DEF_I ctrl_{};
};

TEST_F(PluginContractTest, GetInfoFollowsTheSizeProtocol) {
  ASSERT_EQ(entry_.pfnInit(&ctrl_, &svc_), 0);
  // Set after Init and read back as 3 at the end, so GetInfo reads the column index from the
  // control block at call time.
  ctrl_.firstCol.sColIndex = 3;
  const struct {
    int16_t request;
    bool withBuffer;
    uint32_t length;
    int expected;
    uint32_t lengthAfter;
    bool written;
  } cases[] = {
      {ZEMA_INFO_SRC_COLINDEX, false, 0, 0, 2, false},
      {ZEMA_INFO_SRC_COLINDEX, true, 1, ZEMA_MSG_INFO_BUFFER_SHORT, 1, false},
      {ZEMA_INFO_SRC_COLINDEX, true, 8, 0, 2, true},
      {ZEMA_INFO_DST_BUFSIZE, false, 0, 0, 4, false},
      {ZEMA_INFO_DST_BUFSIZE, true, 3, ZEMA_MSG_INFO_BUFFER_SHORT, 3, false},
      {ZEMA_INFO_DST_BUFSIZE, true, 4, 0, 4, true},
  };
  // Without a buffer, the call returns 0 and reports the needed length (2 for the column index, 4
  // for the buffer size). A shorter buffer gets the short-buffer id, with length and bytes left as
  // given. A buffer that is long enough is written, and length becomes the needed size: 8 in, 2
  // out.
  for (const auto &c : cases) {
    unsigned char buffer[8];
    // The 0xAB fill marks untouched bytes, so a changed first byte shows that the call wrote.
    std::memset(buffer, 0xAB, sizeof buffer);
    uint32_t length = c.length;
    EXPECT_EQ(entry_.pfnGetInfo(&ctrl_, c.request, c.withBuffer ? buffer : nullptr, &length),
              c.expected);
    EXPECT_EQ(length, c.lengthAfter);
    EXPECT_EQ(buffer[0] != 0xAB, c.written) << c.request << " " << c.length;
  }
  int16_t index = 0;
  uint32_t length = sizeof index;
  ASSERT_EQ(entry_.pfnGetInfo(&ctrl_, ZEMA_INFO_SRC_COLINDEX, &index, &length), 0);
  EXPECT_EQ(index, 3);
  // The short-buffer returns record no error in the anchor.
  EXPECT_EQ(Errors(), 0);
}

TEST_F(PluginContractTest, UnansweredRequestIsCapturedWithItsToken) {
  ASSERT_EQ(entry_.pfnInit(&ctrl_, &svc_), 0);
  uint32_t length = 2;
  int16_t answer = 0;
  EXPECT_EQ(entry_.pfnGetInfo(&ctrl_, ZEMA_INFO_DST_DATATYPE, &answer, &length),
            ZEMA_MSG_INFO_NOT_SUPPORTED);
  ASSERT_EQ(Errors(), 1);
  // With a count of one, the newest record is the only one.
  const ErrorRecord *record = ctrl_.pErrorAnchor->pLast;
  EXPECT_EQ(record->iMsgId, ZEMA_MSG_INFO_NOT_SUPPORTED);
  EXPECT_EQ(record->tokens[0].iTokenId, ZEMA_TOKID_INFO_REQUEST);
  EXPECT_EQ(zema_testing::FromWideZ(record->tokens[0].pwszText), U"3587");
}

TEST_F(PluginContractTest, CallsAfterTerminateFindNoBlock) {
  ASSERT_EQ(entry_.pfnInit(&ctrl_, &svc_), 0);
  ASSERT_NE(ctrl_.pProvBlk, nullptr);
  // Terminate clears pProvBlk, and that null pointer is what the calls below find.
  EXPECT_EQ(entry_.pfnTerminate(&ctrl_), 0);
  EXPECT_EQ(ctrl_.pProvBlk, nullptr);

  // Each of these would reach freed memory if Terminate left the pointer in place.
  WideRows rows({{U"ab"}}, false);
  uint32_t length = 0;
  // Service, GetInfo and a second Terminate each return the same id, and the row is left
  // unprocessed.
  EXPECT_EQ(entry_.pfnService(ZEMA_METHOD_DEFAULT, &ctrl_, rows.get()), 5379);
  EXPECT_EQ(entry_.pfnGetInfo(&ctrl_, ZEMA_INFO_SRC_COLINDEX, nullptr, &length), 5379);
  EXPECT_EQ(entry_.pfnTerminate(&ctrl_), 5379);
  EXPECT_EQ(rows.processed(), (std::vector<int>{0}));
}

TEST_F(PluginContractTest, WholeCallFailuresLeaveEveryRowUntouched) {
  ASSERT_EQ(entry_.pfnInit(&ctrl_, &svc_), 0);
  WideRows rows({{U"ab"}, {U"cd"}}, false);
  WideRows none({}, false);
  // The cases are an empty row set, a column index one past the single-field rows, and an unknown
  // method. Each returns its id and also records that id as the newest error.
  const struct {
    MK_ROWSET_DEF *rows;
    int16_t column;
    int16_t method;
    int expected;
  } cases[] = {
      {none.get(), 0, ZEMA_METHOD_DEFAULT, 5380},
      {rows.get(), 1, ZEMA_METHOD_DEFAULT, 5393},
      {rows.get(), 0, 7777, 5391},
  };
  for (const auto &c : cases) {
    ctrl_.firstCol.sColIndex = c.column;
    EXPECT_EQ(entry_.pfnService(c.method, &ctrl_, c.rows), c.expected);
    EXPECT_EQ(NewestError(), c.expected);
  }
  // No case touched any row: none was processed, the current row stays 0, and the source is
  // unchanged.
  EXPECT_EQ(rows.processed(), (std::vector<int>{0, 0}));
  EXPECT_EQ(rows.get()->iCurrentRow, 0);
  EXPECT_EQ(rows.source(0, 0), U"ab");
}

TEST_F(PluginContractTest, ProcessedRowsArePassedOver) {
  ASSERT_EQ(entry_.pfnInit(&ctrl_, &svc_), 0);
  WideRows rows({{U"!a"}, {U"b"}, {U"c"}}, false);
  // Every row is marked processed beforehand. Service still returns 0 and records nothing, and the
  // current row ends at 2, the last index.
  for (size_t i = 0; i < 3; ++i) rows.row(i).bProcessed = 1;
  EXPECT_EQ(entry_.pfnService(ZEMA_METHOD_DEFAULT, &ctrl_, rows.get()), 0);
  EXPECT_EQ(rows.get()->iCurrentRow, 2);
  EXPECT_EQ(rows.source(0, 0), U"!a");
  EXPECT_EQ(rows.source(2, 0), U"c");
  EXPECT_EQ(Errors(), 0);
}

TEST_F(PluginContractTest, DetailsNeedNoInit) {
  ZEMA_WCHAR name[16], desc[32];
  ProviderDetails details{};
  // The 0x5A fill and the name length of 7 both check that GetDetails leaves the caller's reserved
  // bytes and given length as they were.
  std::memset(details.reserved, 0x5A, sizeof details.reserved);
  details.iNameLength = 7;
  details.pwszName = name;
  details.pwszDesc = desc;
  EXPECT_EQ(entry_.pfnGetDetails(&details), 0);
  EXPECT_EQ(details.bFlag1, 0);
  EXPECT_EQ(details.bFlag2, 1);
  EXPECT_EQ(details.usValue1, 0);
  EXPECT_EQ(details.usValue2, 1);
  EXPECT_EQ(details.iNameLength, 7);
  EXPECT_EQ(details.reserved[7], 0x5A);
  EXPECT_EQ(zema_testing::FromWideZ(name), U"Test");
  EXPECT_EQ(zema_testing::FromWideZ(desc), U"Test provider");
  // With no instance started, asking for a message returns -1.
  EXPECT_EQ(entry_.pfnGetErrorMsg(5379, 0, name), -1);
}

}  // namespace
