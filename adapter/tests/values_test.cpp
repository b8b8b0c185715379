// The operand value builders, AllocateNewParam and ParmGen_Clean.
#include <cstring>

#include "zema_testing/freed_blocks.h"

#include "adapter_test_support.h"

using namespace adapter_test;

namespace {

// An operand list owned by the test, released with ParmGen_Clean.
struct OwnedList {
  MK_SVC_DEF svc{};
  int32_t nodes = 0;
  ~OwnedList() { ParmGen_Clean(&svc); }
  MK_INIT_OP_DEF *Add() {
    MK_INIT_OP_DEF **slot = AllocateNewParam(&svc.pOprList, &nodes);
    return slot != nullptr ? *slot : nullptr;
  }
};

class ValuesTest : public AdapterTest {
 protected:
  ErrorAnchorBlock *eab = nullptr;
  void SetUp() override {
    AdapterTest::SetUp();
    eab = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  }
  void TearDown() override {
    TermErrors(eab);
    AdapterTest::TearDown();
  }
};

TEST_F(ValuesTest, AllocateNewParamAppendsBehindTheLastNode) {
  OwnedList list;
  MK_INIT_OP_DEF *first = list.Add();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(list.nodes, 1);
  EXPECT_EQ(std::memcmp(first->hdr.cEyeCatcher, "OPRA", 4), 0);
  EXPECT_EQ(first->hdr.sVersion, 21);
  EXPECT_EQ(first->hdr.sLength, 48);
  MK_INIT_OP_DEF *second = list.Add();  // from the head: walks to the end
  MK_INIT_OP_DEF **slot = AllocateNewParam(&first->pNext, &list.nodes);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot, &second->pNext);
  EXPECT_EQ(first->pNext, second);
  EXPECT_EQ(list.nodes, 3);
  EXPECT_EQ(AllocateNewParam(nullptr, &list.nodes), nullptr);
  EXPECT_EQ(AllocateNewParam(&list.svc.pOprList, nullptr), nullptr);
}

TEST_F(ValuesTest, WideValueIsACopyWithItsTerminator) {
  OwnedList list;
  const struct {
    std::u32string text;
    int32_t bytes;
  } cases[] = {{U"", 4}, {U"abc", 16}, {U"\u00e9t\u00e9", 16}};
  for (const auto &c : cases) {
    MK_INIT_OP_DEF *op = list.Add();
    op->iValueSubtype = PARM_VALUE_WIDE;
    const std::vector<ZEMA_WCHAR> text = Wide(c.text);
    ASSERT_EQ(CreateParamValW(op, text.data(), eab), 0);
    EXPECT_EQ(op->iValueBytes, c.bytes);
    EXPECT_EQ(FromWide(op->value.pWcValue->pwszValue), c.text);
    EXPECT_NE(op->value.pWcValue->pwszValue, text.data());
  }
  EXPECT_EQ(CreateParamValW(nullptr, Wide(U"x").data(), eab), -1);
  EXPECT_EQ(eab->iCount, 0);
}

TEST_F(ValuesTest, WideBufferIsZeroFilled) {
  OwnedList list;
  MK_INIT_OP_DEF *op = list.Add();
  op->iValueSubtype = PARM_VALUE_WIDE;
  ASSERT_EQ(CreateParamValWBytes(op, 12, eab, nullptr), 0);
  EXPECT_EQ(op->iValueBytes, 12);
  const ZEMA_WCHAR *text = op->value.pWcValue->pwszValue;
  EXPECT_EQ(text[0] | text[1] | text[2], 0u);
  EXPECT_EQ(CreateParamValWBytes(list.Add(), -4, eab, nullptr), -1);
}

TEST_F(ValuesTest, EightBitValueTakesTheCodePageAndLetter) {
  OwnedList list;
  MK_INIT_OP_DEF *op = list.Add();
  op->iValueSubtype = PARM_VALUE_MULTIBYTE;
  ASSERT_EQ(CreateParamVal(op, Wide(U"abc").data(), 'N', 65001, eab), 0);
  EXPECT_EQ(op->iValueBytes, 3);
  EXPECT_STREQ(op->value.pMcValue->pszValue, "abc");
  EXPECT_EQ(op->value.pMcValue->cDBMSType, 'N');
  EXPECT_EQ(op->value.pMcValue->iCodePage, 65001);

  MK_INIT_OP_DEF *latin = list.Add();
  latin->iValueSubtype = PARM_VALUE_MULTIBYTE;
  ASSERT_EQ(CreateParamVal(latin, Wide(U"\u00e9\u00e8").data(), 'N', 819, eab), 0);
  EXPECT_EQ(latin->iValueBytes, 2);
  EXPECT_STREQ(latin->value.pMcValue->pszValue, "\xe9\xe8");

  MK_INIT_OP_DEF *empty = list.Add();
  empty->iValueSubtype = PARM_VALUE_MULTIBYTE;
  ASSERT_EQ(CreateParamVal(empty, Wide(U"").data(), 0, 0, eab), 0);
  EXPECT_EQ(empty->iValueBytes, 0);
  EXPECT_STREQ(empty->value.pMcValue->pszValue, "");
}

// A conversion that fails leaves the operand without value and records nothing.
TEST_F(ValuesTest, EightBitValueThatCannotBeConvertedLeavesNoValue) {
  OwnedList list;
  MK_INIT_OP_DEF *op = list.Add();
  op->iValueSubtype = PARM_VALUE_MULTIBYTE;
  EXPECT_NE(CreateParamVal(op, Wide(U"abc").data(), 'N', 4242, eab), 0);
  EXPECT_EQ(op->value.pMcValue, nullptr);
  EXPECT_EQ(eab->iCount, 0);
}

TEST_F(ValuesTest, CleanReleasesBothListsAndKeepsTheBlock) {
  Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"A"),
                  {ZEMA_KEY_NAMED_OPERAND, 0, U"v", U"NAME"}, {154, 0, U"example.com"}, {63, 0, U"x"}});
  def.Multibyte();
  ASSERT_EQ(def.Service(), 0);
  const MK_SVC_DEF before = def.svc;
  EXPECT_EQ(ParmGen_Clean(&def.svc), 0);
  EXPECT_EQ(def.svc.pOprList, nullptr);
  EXPECT_EQ(def.svc.pFieldList, nullptr);
  EXPECT_EQ(def.svc.sOprCount, before.sOprCount);
  EXPECT_EQ(def.svc.sFieldCount, before.sFieldCount);
  EXPECT_EQ(std::memcmp(def.svc.hdr.cEyeCatcher, "SVCA", 4), 0);
  EXPECT_EQ(ParmGen_Clean(&def.svc), 0);  // nothing left to free
  EXPECT_EQ(ParmGen_Clean(nullptr), 0);
}

// The blocks freed between Start and Stop that still hold any of some byte patterns. (Started apart
// from its construction: the temporaries that built the patterns hold them too.)
class FreedSearch {
 public:
  explicit FreedSearch(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}
  ~FreedSearch() { Stop(); }
  void Start() { zema_watch_freed_blocks(&FreedSearch::Search, this); }
  void Stop() { zema_watch_freed_blocks(nullptr, nullptr); }
  int blocks() const { return blocks_; }
  int holding() const { return holding_; }

 private:
  static void Search(const void *block, size_t bytes, void *context) {
    auto *self = static_cast<FreedSearch *>(context);
    ++self->blocks_;
    for (const std::string &p : self->patterns_) {
      if (memmem(block, bytes, p.data(), p.size()) != nullptr) ++self->holding_;
    }
  }
  std::vector<std::string> patterns_;
  int blocks_ = 0;
  int holding_ = 0;
};

std::string Bytes(int32_t value) { return std::string(reinterpret_cast<const char *>(&value), sizeof value); }

std::string Bytes(std::u32string_view text) {
  return std::string(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(char32_t));
}

// A seed leaves nothing behind in the blocks that hold it, wherever it lies in them: a wide buffer
// sized by bytes keeps what follows its first terminator, and an operand node holds a seed of digits
// itself.
TEST_F(ValuesTest, CleanWipesEveryByteOfASecretValue) {
  OwnedList list;
  MK_INIT_OP_DEF *op = list.Add();
  ASSERT_NE(op, nullptr);
  op->usOprId = ZEMA_OPR_EML_HASHSEED;
  op->iValueSubtype = PARM_VALUE_WIDE;
  ASSERT_EQ(CreateParamValWBytes(op, 80, eab, nullptr), 0);
  constexpr char32_t kSeed[] = U"ab\0CANARY_SEED_7";
  std::memcpy(op->value.pWcValue->pwszValue, kSeed, sizeof kSeed);

  FreedSearch search({Bytes(U"CANARY_SEED_7")});
  search.Start();
  ASSERT_EQ(ParmGen_Clean(&list.svc), 0);
  search.Stop();
  EXPECT_GE(search.blocks(), 3);  // the node, the holder, the text
  EXPECT_EQ(search.holding(), 0);
}

TEST_F(ValuesTest, AFailedServiceCallWipesTheSeedsItHadStored) {
  constexpr int32_t kNumericSeed = 1592614637;
  for (bool multibyte : {false, true}) {
    SCOPED_TRACE(multibyte ? "8-bit" : "wide");
    // The hash provider keeps a seed of digits as an integer, the column provider a text seed as
    // text; a column length that is no number fails the call after both.
    const std::vector<Pair> definitions[] = {
        {Provider(ZEMA_VAL_PRV_HASH), {76, 237, U"1592614637"}, ColKey(1, ZEMA_KEY_COLDEF_LENGTH, 0, U"12a")},
        {Provider(ZEMA_VAL_PRV_COL), {76, 237, U"CANARY_SEED_7"}, ColKey(1, ZEMA_KEY_COLDEF_LENGTH, 0, U"12a")},
    };
    for (const std::vector<Pair> &pairs : definitions) {
      Definition def(pairs);
      if (multibyte) def.Multibyte();
      FreedSearch search({Bytes(kNumericSeed), Bytes(U"CANARY_SEED_7"), "CANARY_SEED_7"});
      search.Start();
      EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
      search.Stop();
      EXPECT_GT(search.blocks(), 0);
      EXPECT_EQ(search.holding(), 0);
      TakeErrors();
    }
  }
}

}  // namespace
