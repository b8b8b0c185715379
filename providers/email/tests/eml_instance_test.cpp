// The entry points on control blocks built by hand: exports, details, information requests, the
// instance's end, and the states that the framework alone never produces.
#include <dlfcn.h>

#include <climits>

#include "eml_harness.h"
#include "eml_provider.h"
#include "zema/msgids.h"
#include "zema/os_testing.h"

namespace {

using namespace eml_testing;

// Six names must resolve in the loaded library and six others must not.
TEST(EmailPlugin, ExportsTheSixEntryPointsAndNoRoutine) {
  void *h = Plugin::Handle();
  ASSERT_NE(h, nullptr) << dlerror();
  for (const char *name : {"Init", "Service", "Terminate", "GetDetails", "GetInfo", "GetErrorMsg"}) {
    EXPECT_NE(dlsym(h, name), nullptr) << name;
  }
  for (const char *name : {"MaskEML", "RandomEML", "GetHashValue", "GetHash", "CheckColumn", "DomainTable"}) {
    EXPECT_EQ(dlsym(h, name), nullptr) << name;
  }
}

// GetDetails is called with no Init before it and writes into the caller's buffers of 32 and 64
// wide characters. GetErrorMsg returns -1 for the id 5379.
TEST(EmailPlugin, DetailsNeedNoInstance) {
  ZEMA_WCHAR name[32] = {};
  ZEMA_WCHAR desc[64] = {};
  ProviderDetails details{};
  details.pwszName = name;
  details.pwszDesc = desc;
  EXPECT_EQ(Plugin::Get().GetDetails(&details), 0);
  EXPECT_EQ(std::u32string(reinterpret_cast<char32_t *>(name)), U"Email Address");
  EXPECT_EQ(std::u32string(reinterpret_cast<char32_t *>(desc)), U"Masking library for email addresses");
  EXPECT_EQ(details.bFlag1, 0);
  EXPECT_EQ(details.bFlag2, 1);
  EXPECT_EQ(details.usValue1, 0);
  EXPECT_EQ(details.usValue2, 1);
  EXPECT_EQ(Plugin::Get().GetErrorMsg(5379, 0, name), -1);
}

class EmailDirectTest : public EmailTest {};

// The anchor is read directly and return codes are not checked. Only the id and the row are kept,
// so the expected entries carry empty token lists.
std::vector<Captured> Errors(ErrorAnchorBlock &anchor) {
  std::vector<Captured> out;
  int16_t count = 0;
  int32_t largest = 0;
  GetErrorCount(&anchor, &count, &largest);
  std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
  for (int i = 0; i < count; ++i) {
    std::fill(buffer.begin(), buffer.end(), 0);
    auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
    zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
    GetError(&anchor, record);
    out.push_back({record->iMsgId, record->iRowNum, {}});
  }
  return out;
}

TEST_F(EmailDirectTest, InformationRequests) {
  DirectInstance inst;
  inst.Field(U"EMAIL", WVARCHAR).Field(U"X").Field(U"FIRST").Field(U"LAST");
  inst.Int(kOprName1Index, 2).Int(kOprName2Index, 3);
  ASSERT_EQ(inst.init(), 0);
  const auto &plugin = Plugin::Get();

  uint32_t len = 0;
  // With a null buffer, only the size is reported: the email column and names at 2 and 3 make
  // three int16_t entries, or 6 bytes. A length of 5 is refused, and both len and the list are
  // left untouched.
  EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), ZEMA_INFO_SRC_COLLIST, nullptr, &len), 0);
  EXPECT_EQ(len, 6u);
  int16_t list[4] = {-7, -7, -7, -7};
  len = 5;
  EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), ZEMA_INFO_SRC_COLLIST, list, &len), ZEMA_MSG_INFO_BUFFER_SHORT);
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(list[0], -7);
  len = 0xFFFFFFFFu;  // compared as a signed number: -1
  EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), ZEMA_INFO_SRC_COLLIST, list, &len), ZEMA_MSG_INFO_BUFFER_SHORT);
  len = 8;
  // A length of 8 is enough. The list {0, 2, 3} is written and len is set back to the 6 bytes
  // used.
  EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), ZEMA_INFO_SRC_COLLIST, list, &len), 0);
  EXPECT_EQ(len, 6u);
  EXPECT_EQ((std::vector<int16_t>(list, list + 3)), (std::vector<int16_t>{0, 2, 3}));

  int16_t index = -1;
  len = 2;
  EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), ZEMA_INFO_SRC_COLINDEX, &index, &len), 0);
  EXPECT_EQ(index, 0);

  uint32_t bytes = 0;
  len = 4;
  // Four bytes receive the destination size of the WVARCHAR email column.
  EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), ZEMA_INFO_DST_BUFSIZE, &bytes, &len), 0);
  EXPECT_EQ(bytes, 3098u);

  // An unsupported request is refused and also recorded as a captured error with row 0.
  EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), ZEMA_INFO_DST_DATATYPE, &index, &len), ZEMA_MSG_INFO_NOT_SUPPORTED);
  EXPECT_EQ(Errors(inst.anchor()), (std::vector<Captured>{{ZEMA_MSG_INFO_NOT_SUPPORTED, 0, {}}}));
}

TEST_F(EmailDirectTest, DestinationSizeFollowsTheColumnType) {
  // Each size is 774 characters in the column's form. The narrow types add nothing for CHAR, a
  // 2-byte count for VARCHAR (776) and a 1-byte terminator for VARCHAR_SZ (775). Wide types take
  // four bytes a character, 3096, plus 2 for the count (3098) or 4 for the terminator (3100).
  const std::pair<int16_t, uint32_t> cases[] = {{CHAR, 774},     {VARCHAR, 776},  {VARCHAR_SZ, 775},
                                                {WCHAR, 3096},   {WVARCHAR, 3098}, {WVARCHAR_SZ, 3100}};
  for (const auto &[type, expected] : cases) {
    DirectInstance inst;
    inst.Field(U"EMAIL", type);
    ASSERT_EQ(inst.init(), 0);
    uint32_t bytes = 0;
    uint32_t len = 4;
    EXPECT_EQ(Plugin::Get().GetInfo(&inst.ctrl(), ZEMA_INFO_DST_BUFSIZE, &bytes, &len), 0);
    EXPECT_EQ(bytes, expected) << type;
  }
}

// Terminate clears pProvBlk and releases every heap the instance made. After that, Service and
// GetInfo find no block, a second Terminate still returns 0, and the row is never marked
// processed.
TEST_F(EmailDirectTest, CallsAfterTerminateFindNoInstance) {
  const int liveHeaps = ZEMAOSTest_LiveHeaps();
  DirectInstance inst;
  inst.Field(U"EMAIL");
  ASSERT_EQ(inst.init(), 0);
  const auto &plugin = Plugin::Get();
  ASSERT_EQ(plugin.Terminate(&inst.ctrl()), 0);
  EXPECT_EQ(inst.ctrl().pProvBlk, nullptr);
  EXPECT_EQ(ZEMAOSTest_LiveHeaps(), liveHeaps);
  RowSet rows({{WVARCHAR_SZ, 256}}, {{U"a@corp.example"}}, true);
  EXPECT_EQ(plugin.Service(ZEMA_METHOD_DEFAULT, &inst.ctrl(), rows.get()), ZEMA_MSG_EML_NO_BLOCK);
  uint32_t len = 0;
  EXPECT_EQ(plugin.GetInfo(&inst.ctrl(), ZEMA_INFO_SRC_COLINDEX, nullptr, &len), ZEMA_MSG_EML_NO_BLOCK);
  EXPECT_EQ(plugin.Terminate(&inst.ctrl()), 0);
  EXPECT_EQ(rows.row(0).bProcessed, 0);
}

TEST_F(EmailDirectTest, FailedInitLeavesNothingBehind) {
  const int liveHeaps = ZEMAOSTest_LiveHeaps();
  struct Case {
    const char *name;
    void (*inject)();
    int32_t expected;
  } cases[] = {
      {"operand refused", nullptr, ZEMA_MSG_EML_FLAGS_CONFLICT},
      {"no heap", ZEMAOSTest_FailNextHeapCreate, ZEMA_MSG_EML_HEAP_CREATE},
      {"no block", ZEMAOSTest_FailNextHeapAcquire, ZEMA_MSG_EML_BLOCK_ALLOC},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DirectInstance inst;
    inst.Field(U"EMAIL");
    if (c.inject == nullptr) inst.Int(kOprFlags, kFlagLower | kFlagUpper);
    // Each fault is armed just before init. Every failing start must leave no block, no extra heap
    // and exactly one captured error, and Terminate must still succeed afterwards.
    if (c.inject != nullptr) c.inject();
    EXPECT_EQ(inst.init(), c.expected);
    EXPECT_EQ(inst.ctrl().pProvBlk, nullptr);
    EXPECT_EQ(ZEMAOSTest_LiveHeaps(), liveHeaps);
    EXPECT_EQ(Errors(inst.anchor()), (std::vector<Captured>{{c.expected, 0, {}}}));
    EXPECT_EQ(Plugin::Get().Terminate(&inst.ctrl()), 0);
  }
}

TEST_F(EmailDirectTest, SecondNameBeyondTheFieldListIsLeftOut) {
  // Four fields declared, three linked: the second name's index lies beyond the list.
  DirectInstance inst;
  inst.Field(U"EMAIL").Field(U"FIRST").Field(U"MIDDLE");
  inst.Int(kOprName1Index, 1).Int(kOprName2Index, 3).Int(kOprSeparator, kSepDot);
  // With four fields declared and three linked, the second name at index 3 is dropped from the
  // column list, which then holds two entries in 4 bytes. The address is built like one with an
  // empty second name: the first name and sequence number 1.
  ASSERT_EQ(inst.init(4), 0);
  uint32_t len = 0;
  EXPECT_EQ(Plugin::Get().GetInfo(&inst.ctrl(), ZEMA_INFO_SRC_COLLIST, nullptr, &len), 0);
  EXPECT_EQ(len, 4u);
  RowSet rows({{WVARCHAR_SZ, 256}}, {{U"x@corp.example", U"Ann", U"M", U"Lee"}}, true);
  EXPECT_EQ(Plugin::Get().Service(ZEMA_METHOD_DEFAULT, &inst.ctrl(), rows.get()), 0);
  EXPECT_EQ(rows.result(0, 0), U"Ann1@corp.example");
}

TEST_F(EmailDirectTest, SequenceNumberEndsInsteadOfOverflowing) {
  DirectInstance inst;
  inst.Field(U"EMAIL");
  ASSERT_EQ(inst.init(), 0);
  // The counter is set from outside. The first row takes INT_MAX-1 as it stands and the second
  // takes INT_MAX. Every later row is refused with a row error instead of wrapping, and the call
  // returns -2.
  static_cast<zema::eml::EmlCtrlBlk *>(inst.ctrl().pProvBlk)->iSequenceNumber = INT_MAX - 1;
  RowSet rows({{WVARCHAR_SZ, 256}}, {{U"a@x.example"}, {U"b@x.example"}, {U"c@x.example"}, {U"d@x.example"}}, true);
  EXPECT_EQ(Plugin::Get().Service(ZEMA_METHOD_DEFAULT, &inst.ctrl(), rows.get()), -2);
  EXPECT_EQ(rows.result(0, 0), U"email2147483646@x.example");
  EXPECT_EQ(rows.result(1, 0), U"email2147483647@x.example");
  EXPECT_EQ(rows.field(2, 0).iRetCode, ZEMA_MSG_EML_SEQUENCE);
  EXPECT_EQ(rows.field(3, 0).iRetCode, ZEMA_MSG_EML_SEQUENCE);
}

TEST_F(EmailDirectTest, WholeCallRefusalsTouchNoRow) {
  DirectInstance inst;
  inst.Field(U"EMAIL");
  ASSERT_EQ(inst.init(), 0);
  const auto &plugin = Plugin::Get();
  RowSet rows({{WVARCHAR_SZ, 256}}, {{U"a@x.example"}}, true);
  // Each of these three refusals covers the whole call. The source index is put back to 0
  // afterwards so the instance stays usable.
  EXPECT_EQ(plugin.Service(1234, &inst.ctrl(), rows.get()), ZEMA_MSG_EML_INVALID_METHOD);
  MK_ROWSET_DEF empty{};
  EXPECT_EQ(plugin.Service(ZEMA_METHOD_DEFAULT, &inst.ctrl(), &empty), ZEMA_MSG_EML_EMPTY_ROWSET);
  inst.ctrl().firstCol.sColIndex = 1;
  EXPECT_EQ(plugin.Service(ZEMA_METHOD_DEFAULT, &inst.ctrl(), rows.get()), ZEMA_MSG_EML_SOURCE_INDEX);
  inst.ctrl().firstCol.sColIndex = 0;
  EXPECT_EQ(rows.row(0).bProcessed, 0);
  // None of them marks the row processed. Each is captured with row 0, in the order the calls were
  // made.
  EXPECT_EQ(Errors(inst.anchor()), (std::vector<Captured>{{ZEMA_MSG_EML_INVALID_METHOD, 0, {}},
                                                           {ZEMA_MSG_EML_EMPTY_ROWSET, 0, {}},
                                                           {ZEMA_MSG_EML_SOURCE_INDEX, 0, {}}}));
}

}  // namespace
