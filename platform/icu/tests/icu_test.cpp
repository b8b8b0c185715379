// The ICU stand-in: the code-page table, exact counts, overflow, and the counted start and stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "zema/icu.h"

namespace {

// Tests drive the code-page wrapper only through its exported calls. The fixture starts the
// wrapper before each test and stops it after, so lookups run with exactly one counted start. The
// lifecycle test runs outside the fixture so it can check counted starts and stops from zero.
// Counts reads the process-wide counters: inits and terms only grow across tests, so they are
// compared as differences from a snapshot, while starts is read as an absolute value.
ZemaIcuCounts Counts() {
  ZemaIcuCounts c{};
  ZEMAIcuTest_GetCounts(&c);
  return c;
}

// The wrapper is handed an anchor and a thread block; their inside is the environment library's.
class Icu : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZEMA_ICU_Init(anchor(), &thread_), 0); }
  void TearDown() override { EXPECT_EQ(ZEMA_ICU_Term(anchor(), &thread_), 0); }
  // The wrapper only checks the anchor for null and never reads it, so an int's storage is enough.
  EnvAnchorBlock *anchor() { return reinterpret_cast<EnvAnchorBlock *>(&anchorStorage_); }
  ZemaIcuConverter *Converter(int32_t codePage, char dbms) {
    return ZEMA_GetICUConverterInfo(anchor(), &thread_, codePage, dbms);
  }

  int anchorStorage_ = 0;
  ThreadBlock thread_{};
};

TEST_F(Icu, TableCoversTheDocumentedPairs) {
  struct {
    int32_t codePage;
    char dbms;
    bool known;
  } const cases[] = {
      {1208, 'C', true}, {65001, 'S', true}, {819, '2', true}, {28591, 'S', true}, {1252, 'S', true},
      {37, '2', true},   {932, 'S', true},   {943, 'C', true}, {936, 'S', true},   {1386, 'C', true},
      {1, 'O', true},    {31, 'O', true},    {178, 'O', true}, {832, 'O', true},   {852, 'O', true},
      {871, 'O', true},  {873, 'O', true},   {-1, 'O', true},  {-1, 0, true},      {1252, 'O', false},
      {178, 'S', false}, {4711, 'C', false}, {0, 0, false},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(Converter(k.codePage, k.dbms) != nullptr, k.known) << k.codePage << " " << k.dbms;
  }
}

TEST_F(Icu, SameThreadSamePairSameHandle) {
  ZemaIcuConverter *first = Converter(1252, 'S');
  EXPECT_EQ(Converter(1252, 'S'), first);
  // 'C' and 'S' both map to the general family, so the cached entry for 1252 is found again.
  EXPECT_EQ(Converter(1252, 'C'), first);  // one numbering for all but Oracle
  ZemaIcuConverter *other = nullptr;
  // Converter lists are kept per thread, so another thread opens its own handle.
  std::thread([&] { other = Converter(1252, 'S'); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, first);
}

TEST_F(Icu, DecodesWithExactCountAndStopsWhenFull) {
  ZemaIcuConverter *sjis = Converter(943, 'C');
  ASSERT_NE(sjis, nullptr);
  ZEMA_WCHAR wide[4] = {7, 7, 7, 7};
  int32_t chars = -1;
  // Two two-byte Shift-JIS characters give exactly two wide characters, and slot 2 keeps its 7.
  EXPECT_EQ(ZEMA_IcuMultibyteToWide(sjis, "\x93\xFA\x96\x7B", 4, wide, 4, &chars), 0);
  EXPECT_EQ(chars, 2);
  EXPECT_EQ(wide[0], 0x65E5u);
  EXPECT_EQ(wide[1], 0x672Cu);
  EXPECT_EQ(wide[2], 7u);

  ZEMA_WCHAR one[2] = {7, 7};
  // With room for one character, the second one stops decoding with a truncation status and a
  // count of 1.
  EXPECT_EQ(ZEMA_IcuMultibyteToWide(sjis, "\x93\xFA\x96\x7B", 4, one, 1, &chars), ZEMA_ICU_TRUNCATED);
  EXPECT_EQ(chars, 1);
  EXPECT_EQ(one[1], 7u);

  // After 'a', the lone lead byte at the end raises a truncated-character error, which the
  // callback passes through instead of substituting.
  EXPECT_EQ(ZEMA_IcuMultibyteToWide(sjis, "a\x93", 2, wide, 4, &chars), ZEMA_ICU_TRUNCATED);  // cut off
  EXPECT_EQ(chars, 1);
  // The NUL decodes to 0, which ends the loop with status 0, so 'b' is never read.
  EXPECT_EQ(ZEMA_IcuMultibyteToWide(sjis, "a\0b", 3, wide, 4, &chars), 0);  // a zero ends the text
  EXPECT_EQ(chars, 1);
}

TEST_F(Icu, EncodesWholeCharactersOnly) {
  ZemaIcuConverter *gbk = Converter(852, 'O');
  ASSERT_NE(gbk, nullptr);
  const ZEMA_WCHAR text[] = {0x4E2D, 'x', 0x6587, 0};
  char bytes[8];
  std::memset(bytes, '.', sizeof bytes);
  int32_t written = -1;
  EXPECT_EQ(ZEMA_IcuWideToMultibyte(gbk, text, 3, bytes, 8, &written), 0);
  // Two bytes for each ideograph and one for 'x' give 2+1+2=5.
  EXPECT_EQ(written, 5);
  EXPECT_EQ(std::string(bytes, 5), "\xD6\xD0x\xCE\xC4");

  std::memset(bytes, '.', sizeof bytes);
  // Only one byte is left for the third character, which needs two, so nothing of it is written.
  EXPECT_EQ(ZEMA_IcuWideToMultibyte(gbk, text, 3, bytes, 4, &written), ZEMA_ICU_TRUNCATED);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(std::string(bytes, 5), "\xD6\xD0x..");

  const ZEMA_WCHAR surrogate[] = {'a', 0xD800};
  // 0xD800 is a surrogate, rejected with 22 after 'a' was written.
  EXPECT_EQ(ZEMA_IcuWideToMultibyte(gbk, surrogate, 2, bytes, 8, &written), 22);
  EXPECT_EQ(written, 1);
}

TEST_F(Icu, UnmappableCharacterTakesTheSubstitute) {
  ZemaIcuConverter *latin1 = Converter(819, 'C');
  const ZEMA_WCHAR euro[] = {0x20AC};
  char byte = 0;
  int32_t written = 0;
  EXPECT_EQ(ZEMA_IcuWideToMultibyte(latin1, euro, 1, &byte, 1, &written), 0);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(byte, '\x1A');
}

TEST_F(Icu, RefusesBadArguments) {
  ZemaIcuConverter *c = Converter(1252, 'S');
  ZEMA_WCHAR wide[2];
  int32_t n = 0;
  EXPECT_EQ(ZEMA_IcuMultibyteToWide(nullptr, "a", 1, wide, 2, &n), -1);
  EXPECT_EQ(ZEMA_IcuMultibyteToWide(c, nullptr, 1, wide, 2, &n), -1);
  EXPECT_EQ(ZEMA_IcuMultibyteToWide(c, "a", -1, wide, 2, &n), -1);
  EXPECT_EQ(ZEMA_IcuWideToMultibyte(c, wide, 1, nullptr, 2, &n), -1);
  EXPECT_EQ(ZEMA_GetICUConverterInfo(nullptr, &thread_, 1252, 'S'), nullptr);
}

TEST(IcuLifecycle, CountedStartsAndNoConverterWhileStopped) {
  int anchorStorage = 0;
  auto *anchor = reinterpret_cast<EnvAnchorBlock *>(&anchorStorage);
  ThreadBlock thread{};
  const ZemaIcuCounts before = Counts();
  EXPECT_EQ(ZEMA_GetICUConverterInfo(anchor, &thread, 1252, 'S'), nullptr);
  // With no start counted, Term returns 0 and counts no term, so the differences below are 2.
  EXPECT_EQ(ZEMA_ICU_Term(anchor, &thread), 0);  // nothing to stop
  ASSERT_EQ(ZEMA_ICU_Init(anchor, &thread), 0);
  ASSERT_EQ(ZEMA_ICU_Init(anchor, &thread), 0);
  EXPECT_NE(ZEMA_GetICUConverterInfo(anchor, &thread, 1252, 'S'), nullptr);
  // The first Term only lowers the starts from 2 to 1.
  EXPECT_EQ(ZEMA_ICU_Term(anchor, &thread), 0);
  EXPECT_EQ(Counts().iStarts, 1);
  EXPECT_EQ(ZEMA_ICU_Term(anchor, &thread), 0);
  const ZemaIcuCounts after = Counts();
  EXPECT_EQ(after.iInits - before.iInits, 2);
  EXPECT_EQ(after.iTerms - before.iTerms, 2);
  EXPECT_EQ(after.iStarts, 0);
  EXPECT_EQ(ZEMA_GetICUConverterInfo(anchor, &thread, 1252, 'S'), nullptr);

  // The forced failure is used up by this Init, so no start is counted and no Term is owed.
  ZEMAIcuTest_FailNextInit();
  EXPECT_EQ(ZEMA_ICU_Init(anchor, &thread), ZEMA_ICU_FAILED);
  EXPECT_EQ(Counts().iStarts, 0);
}

}  // namespace
