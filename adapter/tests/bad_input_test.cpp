// The adapter's entry points against requests that no parser should hand over: negative counts and
// sizes, texts that are missing or unterminated, and clean-ups of definitions in every state. Each
// gives -1 or a message id and touches nothing outside the caller's buffers.
#include <climits>
#include <cstring>

#include "adapter_test_support.h"

using namespace adapter_test;

namespace {

using BadInputTest = AdapterTest;

// Each case spoils one field of a request that the EML provider otherwise builds. The service call
// must return -1 before building anything, so both lists stay null and the service-id length reads
// -1. Counts are in bytes of four-byte characters, so a count of 5 ends inside the second
// character, and INT_MAX runs past any buffer.
TEST_F(BadInputTest, ServiceRefusesCountsAndSizesOutsideTheirBuffers) {
  const struct {
    const char *name;
    void (*spoil)(Definition &);
  } cases[] = {
      {"negative pair count", [](Definition &d) { d.Params().iPairsFound = -1; }},
      {"lowest pair count", [](Definition &d) { d.Params().iPairsFound = INT_MIN; }},
      {"negative entry count", [](Definition &d) { d.Params().iEntries = -2; }},
      {"negative service-id buffer", [](Definition &d) { d.Request().iSvcIdBytes = -10; }},
      {"no key text", [](Definition &d) { d.Pairs()[1].pKey = nullptr; }},
      {"negative key buffer", [](Definition &d) { d.Pairs()[1].iKeyBufBytes = -4; }},
      {"negative key count", [](Definition &d) { d.Pairs()[1].iKeyOutBytes = -4; }},
      {"negative value buffer", [](Definition &d) { d.Pairs()[1].iValueBufBytes = -8; }},
      {"lowest value count", [](Definition &d) { d.Pairs()[1].iValueOutBytes = INT_MIN; }},
      {"highest value count", [](Definition &d) { d.Pairs()[1].iValueOutBytes = INT_MAX; }},
      {"count within a character", [](Definition &d) { d.Pairs()[1].iValueOutBytes = 5; }},
      {"first pair without key", [](Definition &d) { d.Pairs()[0].pKey = nullptr; }},
      {"first pair without value", [](Definition &d) { d.Pairs()[0].pValue = nullptr; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Definition def({Provider(ZEMA_VAL_PRV_EML), {33, 0, U"x"}});
    c.spoil(def);
    EXPECT_EQ(def.Service(), -1);
    EXPECT_EQ(def.svc.pOprList, nullptr);
    EXPECT_EQ(def.svc.pFieldList, nullptr);
    EXPECT_EQ(def.svcIdLength, -1);
  }
}

// Column keys are read within their text, however short or odd the text.
TEST_F(BadInputTest, ColumnKeysOfAnyShapeAreReadWithinTheirText) {
  // Each key is read only as far as its own text goes. These keys are refused as no integer: the
  // empty key, one letter, the prefix alone, the prefix with a bare colon, and a prefix followed
  // by a character that is no digit. "COLDEF1" and "COLDEF-1:NAME" both build.
  const struct {
    std::u32string key;
    int expected;
  } cases[] = {
      {U"", ZEMA_MSG_ADP_NOT_INTEGER},           {U"C", ZEMA_MSG_ADP_NOT_INTEGER},
      {U"COLDEF", ZEMA_MSG_ADP_NOT_INTEGER},     {U"COLDEF1", 0},
      {U"COLDEF:", ZEMA_MSG_ADP_NOT_INTEGER},    {U"COLDEF-1:NAME", 0},
      {U"COLDEF\U0010FFFF1", ZEMA_MSG_ADP_NOT_INTEGER},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Printable(c.key));
    Definition def({Provider(ZEMA_VAL_PRV_EML), {ZEMA_KEY_COLDEF_NAME, 0, U"a", c.key}});
    EXPECT_EQ(def.Service(), c.expected);
    // Takes the records each refused key leaves, so no case's errors remain pending when the next
    // one runs.
    TakeErrors();
  }
}

TEST_F(BadInputTest, CleanOfDefinitionsInEveryState) {
  // Clean takes a null pointer and an all-zero definition, the latter twice over, and returns 0
  // each time.
  EXPECT_EQ(ParmGen_Clean(nullptr), 0);
  MK_SVC_DEF zeroed{};
  EXPECT_EQ(ParmGen_Clean(&zeroed), 0);
  EXPECT_EQ(ParmGen_Clean(&zeroed), 0);

  Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"a")});
  ASSERT_EQ(def.Service(), 0);
  ASSERT_NE(def.svc.pOprList, nullptr);
  ASSERT_NE(def.svc.pFieldList, nullptr);
  // Kept to show that clean frees the two lists but leaves the operand count as the service call
  // set it.
  const int16_t operands = def.svc.sOprCount;
  EXPECT_EQ(ParmGen_Clean(&def.svc), 0);
  EXPECT_EQ(def.svc.pOprList, nullptr);
  EXPECT_EQ(def.svc.pFieldList, nullptr);
  EXPECT_EQ(def.svc.sOprCount, operands) << "the counts stay the caller's";
  EXPECT_EQ(ParmGen_Clean(&def.svc), 0) << "a second clean finds nothing to free";
}

TEST_F(BadInputTest, ErrorRetrievalRefusesNullArguments) {
  // An integer value that reads "x" fails the service call, which leaves exactly one error pending
  // for the retrieval calls below.
  Definition bad({Provider(ZEMA_VAL_PRV_EML), {58, ZEMA_VAL_INTEGER, U"x"}});
  ASSERT_NE(bad.Service(), 0);
  int16_t count = 0;
  int32_t largest = 0;
  EXPECT_EQ(ParmGen_GetErrorCount(nullptr, &largest), -1);
  EXPECT_EQ(ParmGen_GetErrorCount(&count, nullptr), -1);
  EXPECT_EQ(ParmGen_GetError(nullptr), -1);
  EXPECT_EQ(ParmGen_GetFormattedErrorMsg(nullptr), -1);
  EXPECT_EQ(PendingErrors(), 1) << "a refused call takes nothing off the list";
}

}  // namespace
