// Provider_Service and the error calls on malformed row sets and tokens: every call ends with an id
// or a row error, and the instance serves well-formed rows afterwards.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "zema/msgids.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"

namespace {

using zema_testing::Definition;
using RowSet = zema_testing::WideRows;

constexpr int32_t kEmptyRowSet = 5380;      // the test plug-in's ids
constexpr int32_t kColumnBeyondRow = 5393;

// Each test starts the framework and an instance of the test provider over fields A and B, with
// column index 1. TearDown then requires that instance to still mask a well-formed row, so every
// test must leave token_ valid.
class ServiceBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
    def_.Field(U"A").Field(U"B").Int(ZEMA_OPR_SRC_COLINDEX, 1);
    // 13 is the length of "zema_testprov"; the service id is passed with an explicit length.
    ASSERT_EQ(Provider_Init(&token_, "zema_testprov", 13, def_.get(0), 0), 0);
  }
  void TearDown() override {
    // Still serves well-formed rows.
    RowSet good({{U"a", U"bc"}}, false);
    EXPECT_EQ(Provider_Service(token_, ZEMA_METHOD_DEFAULT, nullptr, good.get()), 0);
    // Column 1 is masked in place: the two characters of "bc" become two asterisks.
    EXPECT_EQ(good.source(0, 1), U"**");
    EXPECT_EQ(Provider_Term(token_), 0);
    EXPECT_EQ(Provider_FrmwTerm(), 0);
  }

  Definition def_;
  int32_t token_ = 0;
};

TEST_F(ServiceBadInput, MalformedRowSetsEndWithAnIdOrRowErrors) {
  const struct {
    const char *name;
    std::function<void(RowSet &)> spoil;
    int expected;
    std::vector<int> hasError;
  } cases[] = {
      {"negative row count", [](RowSet &r) { r.get()->iCount = -1; }, kEmptyRowSet, {0, 0}},
      {"lowest row count", [](RowSet &r) { r.get()->iCount = INT_MIN; }, kEmptyRowSet, {0, 0}},
      {"no row list", [](RowSet &r) { r.get()->pRowDefine = nullptr; }, kEmptyRowSet, {0, 0}},
      {"first row shorter than the column", [](RowSet &r) { r.row(0).sFieldCount = 1; },
       kColumnBeyondRow, {0, 0}},
      {"first row with a negative field count", [](RowSet &r) { r.row(0).sFieldCount = -4; },
       kColumnBeyondRow, {0, 0}},
      {"later row without fields", [](RowSet &r) { r.row(1).pFieldData = nullptr; }, -2, {0, 1}},
      {"later row with a negative field count", [](RowSet &r) { r.row(1).sFieldCount = SHRT_MIN; },
       -2, {0, 1}},
      {"negative source length", [](RowSet &r) { r.field(1, 1).iSrcLen = -8; }, -2, {0, 0}},
      {"lowest source length", [](RowSet &r) { r.field(0, 1).iSrcLen = INT_MIN; }, -2,
       {0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh two-row set for each case, so one case's damage never carries into the next.
    RowSet rows({{U"a", U"bc"}, {U"d", U"ef"}}, false);
    c.spoil(rows);
    EXPECT_EQ(Provider_Service(token_, ZEMA_METHOD_DEFAULT, nullptr, rows.get()), c.expected);
    EXPECT_EQ(rows.hasError(), c.hasError);
  }
}

TEST_F(ServiceBadInput, ErrorCallsRefuseForgedTokensAndMissingArguments) {
  int16_t count = 0;
  int32_t largest = 0;
  std::vector<uint64_t> record(64);
  auto *rec = reinterpret_cast<ErrorRecord *>(record.data());
  // The forged tokens are zero, the extremes, and values just past the real token. Each is refused
  // by Service, with rows or without, and by Term, and the row is left unmasked.
  for (int32_t forged : {0, -1, INT_MIN, INT_MAX, token_ + 1, token_ + (1 << 10)}) {
    RowSet rows({{U"a", U"bc"}}, false);
    EXPECT_EQ(Provider_Service(forged, ZEMA_METHOD_DEFAULT, nullptr, rows.get()), ZEMA_MSG_FRMW_BAD_TOKEN);
    EXPECT_EQ(Provider_Service(forged, ZEMA_METHOD_DEFAULT, nullptr, nullptr), ZEMA_MSG_FRMW_BAD_TOKEN);
    EXPECT_EQ(Provider_Term(forged), ZEMA_MSG_FRMW_BAD_TOKEN);
    EXPECT_EQ(rows.source(0, 1), U"bc");
    if (forged == 0) continue;  // the error calls read the thread's failed-start records under 0
    EXPECT_EQ(Provider_GetErrorCount(forged, &count, &largest), ZEMA_MSG_FRMW_BAD_TOKEN);
    EXPECT_EQ(Provider_GetError(forged, rec), ZEMA_MSG_FRMW_BAD_TOKEN);
  }
  // For a valid token, a missing output pointer makes the error calls return -1.
  EXPECT_EQ(Provider_GetErrorCount(token_, &count, nullptr), -1);
  EXPECT_EQ(Provider_GetErrorCount(token_, nullptr, &largest), -1);
  EXPECT_EQ(Provider_GetError(token_, nullptr), -1);
}

// Operands that name the source column wrongly, or carry the wrong subtype, start no instance.
TEST_F(ServiceBadInput, InitRefusesOperandsOfTheWrongShape) {
  const struct {
    const char *name;
    std::function<void(Definition &)> add;
  } cases[] = {
      {"index beyond the fields", [](Definition &d) { d.Int(ZEMA_OPR_SRC_COLINDEX, 2); }},
      {"negative index", [](Definition &d) { d.Int(ZEMA_OPR_SRC_COLINDEX, -1); }},
      {"lowest index", [](Definition &d) { d.Int(ZEMA_OPR_SRC_COLINDEX, INT_MIN); }},
      {"index as text", [](Definition &d) { d.Text(ZEMA_OPR_SRC_COLINDEX, U"1"); }},
      {"name as an integer", [](Definition &d) { d.Int(ZEMA_OPR_SRC_COLNAME, 1); }},
      {"name of no field", [](Definition &d) { d.Text(ZEMA_OPR_SRC_COLNAME, U"C"); }},
      {"flags as text", [](Definition &d) { d.Text(ZEMA_OPR_FLAGS, U"1"); }},
      {"method beyond 16 bits", [](Definition &d) { d.Int(ZEMA_OPR_METHOD, 70000); }},
      {"negative method", [](Definition &d) { d.Int(ZEMA_OPR_METHOD, -1); }},
      {"error limit as text", [](Definition &d) { d.Text(ZEMA_OPR_ERROR_LIMIT, U"3"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Definition def;
    def.Field(U"A").Field(U"B");
    c.add(def);
    // Preset to -1, so the later check for 0 shows that a failed Init clears the token.
    int32_t token = -1;
    EXPECT_EQ(Provider_Init(&token, "zema_testprov", 13, def.get(), 0), ZEMA_MSG_FRMW_BAD_OPERAND);
    EXPECT_EQ(token, 0);
  }
  // Counts that are negative, or a list that is missing.
  Definition def;
  def.Field(U"A").Int(ZEMA_OPR_FLAGS, 0);
  const struct {
    int16_t oprCount, fieldCount;
    bool dropOperands;
    int expected;
  } counts[] = {
      {SHRT_MIN, 1, false, ZEMA_MSG_FRMW_BAD_OPERAND_COUNT},
      {1, SHRT_MIN, false, ZEMA_MSG_FRMW_BAD_FIELD_COUNT},
      {SHRT_MAX, 1, true, ZEMA_MSG_FRMW_NULL_OPERANDS},
  };
  // Each case writes both counts, so an earlier case's values never carry over, and only the last
  // case drops the operand list.
  for (const auto &c : counts) {
    MK_SVC_DEF *raw = def.get();
    raw->sOprCount = c.oprCount;
    raw->sFieldCount = c.fieldCount;
    if (c.dropOperands) raw->pOprList = nullptr;
    int32_t token = -1;
    EXPECT_EQ(Provider_Init(&token, "zema_testprov", 13, raw, 0), c.expected);
    EXPECT_EQ(token, 0);
  }
  int32_t token = -1;
  // A valid name given with either extreme length is refused as a bad provider.
  EXPECT_EQ(Provider_Init(&token, "zema_testprov", INT_MIN, def.get(), 0), ZEMA_MSG_FRMW_BAD_PROVIDER);
  EXPECT_EQ(Provider_Init(&token, "zema_testprov", INT_MAX, def.get(), 0), ZEMA_MSG_FRMW_BAD_PROVIDER);
}

}  // namespace
