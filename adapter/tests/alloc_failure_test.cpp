// Every allocation of a service call failing in turn: the call reports it, releases all it built and
// leaks nothing (the sanitizer build checks the last part).
#include <set>

#include "adapter_test_support.h"
#include "failing_heap.h"
#include "zema_testing/failing_mode.h"

using namespace adapter_test;

namespace {

// A definition that reaches every kind of block the builder allocates.
std::vector<Pair> RichDefinition(uint32_t prv) {
  std::vector<Pair> pairs = {Provider(prv),
          ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"FIRST"),
          ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, VARCHAR_SZ),
          ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U"SECOND"),
          {176, 0, U"Hunter2Pw"},
          {174, 0, U"SCHEMA.TABLE"},
          {ZEMA_KEY_NAMED_OPERAND, 0, U"value", U"NAME"},
          {72, 0, U"mod"},
          {53, 51, U"UPPER"},
          {92, 315, U"TRIM"},
          // The e-mail provider takes no seed of the $ form: its own seed text instead.
          {76, prv == ZEMA_VAL_PRV_EML ? 237u : 235u, U"#second"},
          {98, ZEMA_VAL_INTEGER, U"4"},
          {ZEMA_KEY_NID_FORMAT_UK, 0, U"2X-6X-1C"}};
  if (prv == ZEMA_VAL_PRV_EML) pairs.push_back({65, 0, U"(1, Last)"});
  return pairs;
}

const std::set<int32_t> kAllocationIds = {
    ZEMA_MSG_ADP_FIELD_ALLOC,          ZEMA_MSG_ADP_NAME_HOLDER_ALLOC,     ZEMA_MSG_ADP_VALUE_HOLDER_ALLOC,
    ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC,   ZEMA_MSG_ADP_OPERAND_ALLOC,         ZEMA_MSG_ADP_NAME_BUFFER_ALLOC,
    ZEMA_MSG_ADP_MB_NAME_HOLDER_ALLOC, ZEMA_MSG_ADP_MB_NAME_BUFFER_ALLOC,  ZEMA_MSG_ADP_MB_VALUE_HOLDER_ALLOC,
    ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC};

using zema_testing::Failing;

class AllocFailureTest : public AdapterTest,
                         public ::testing::WithParamInterface<std::tuple<uint32_t, bool, Failing, std::size_t>> {
 protected:
  void TearDown() override {
    FailAllocation(0);
    AdapterTest::TearDown();
  }
};

TEST_P(AllocFailureTest, EveryAllocationMayFail) {
  // Texts that sit off their alignment are read from a copy, one allocation more.
  const auto [prv, multibyte, how, offset] = GetParam();
  FailAllocation(0);
  {
    Definition def(RichDefinition(prv));
    if (multibyte) def.Multibyte();
    def.TextsAt(offset);
    ASSERT_EQ(def.Service(), 0) << ::testing::PrintToString(TakeErrorIds());
  }
  const int allocations = Allocations();
  ASSERT_GT(allocations, 20);

  std::set<int32_t> seen;
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    Definition def(RichDefinition(prv));
    if (multibyte) def.Multibyte();
    def.TextsAt(offset);
    adapter_test::FailAllocation(n, how);  // named in full: the Failing argument brings the failing heap's in too
    const int rc = def.Service();
    FailAllocation(0);
    seen.insert(rc);
    EXPECT_EQ(def.svc.pOprList, nullptr);
    EXPECT_EQ(def.svc.pFieldList, nullptr);
    if (rc == ZEMA_MSG_ADP_ANCHOR_ALLOC) {
      EXPECT_EQ(TakeErrors().size(), 0u);  // there is no list to record on
      continue;
    }
    EXPECT_EQ(kAllocationIds.count(rc), 1u) << rc;
    const std::vector<Captured> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msgId, rc);
    EXPECT_EQ(errors[0].line.find("Hunter2Pw"), std::string::npos) << errors[0].line;
    for (const std::string &token : errors[0].tokens) EXPECT_EQ(token.find("Hunter2Pw"), std::string::npos);
  }
  EXPECT_EQ(seen.count(ZEMA_MSG_ADP_ANCHOR_ALLOC), 1u);
  EXPECT_EQ(seen.count(ZEMA_MSG_ADP_OPERAND_ALLOC), 1u);
  EXPECT_EQ(seen.count(ZEMA_MSG_ADP_FIELD_ALLOC), 1u);
  EXPECT_EQ(seen.count(multibyte ? ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC : ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC), 1u);
}

INSTANTIATE_TEST_SUITE_P(Providers, AllocFailureTest,
                         ::testing::Combine(::testing::Values(ZEMA_VAL_PRV_COL, ZEMA_VAL_PRV_HASH,
                                                              ZEMA_VAL_PRV_EML),
                                            ::testing::Bool(), ::testing::ValuesIn(zema_testing::kFailings),
                                            ::testing::Values(std::size_t{0}, std::size_t{1})));

TEST_F(AdapterTest, ASecretValueThatCannotBeStoredIsNamedByItsLength) {
  for (bool multibyte : {false, true}) {
    SCOPED_TRACE(multibyte ? "8-bit" : "wide");
    // Allocations: the error list, the fresh node, then the password's value holder.
    Definition def({Provider(ZEMA_VAL_PRV_LKP), {176, 0, U"Hunter2Pw"}});
    if (multibyte) def.Multibyte();
    FailAllocation(3);
    const int rc = def.Service();
    FailAllocation(0);
    EXPECT_EQ(rc, multibyte ? ZEMA_MSG_ADP_MB_VALUE_HOLDER_ALLOC : ZEMA_MSG_ADP_VALUE_HOLDER_ALLOC);
    const std::vector<Captured> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].tokens, std::vector<std::string>{"<secret of 9 characters>"});
  }
}

}  // namespace
