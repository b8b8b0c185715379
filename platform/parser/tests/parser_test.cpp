// The parser stand-in: both passes over the syntax, the ids it hands the adapter, and its errors.
#include "zema/parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zema/msgids.h"
#include "zema_testing/canary.h"
#include "zema_testing/freed_blocks.h"
#include "zema_testing/parsed_definition.h"

namespace {

std::u32string Text(const ZEMA_WCHAR *p) { return reinterpret_cast<const char32_t *>(p); }

struct ParsedPair {
  uint32_t keyId;
  std::u32string key;
  uint32_t valueId;
  std::u32string value;
  bool operator==(const ParsedPair &) const = default;
};

std::ostream &operator<<(std::ostream &os, const ParsedPair &p) {
  return os << p.keyId << ' ' << std::string(p.key.begin(), p.key.end()) << " = " << p.valueId << ' '
            << std::string(p.value.begin(), p.value.end());
}

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Parser_Init(), 0);
    DrainErrors();
  }
  void TearDown() override { DrainErrors(); }

  // Both passes, with buffers of the announced sizes less `shortBy` bytes.
  int Parse(const std::string &text, std::vector<ParsedPair> &out, uint8_t *hasError = nullptr, int shortBy = 0) {
    zema_testing::ParsedDefinition definition(text);
    if (const int rc = definition.Parse(shortBy); rc != 0) return rc;
    if (hasError != nullptr) *hasError = definition.params().bHasError;
    for (const MK_KVPAIR_DEF &kv : definition.pairs()) {
      if (kv.iValueOutBytes > kv.iValueBufBytes) continue;
      out.push_back({kv.uiKeyID, Text(kv.pKey), kv.uiValueID, Text(kv.pValue)});
      EXPECT_EQ(kv.iKeyOutBytes, static_cast<int32_t>((out.back().key.size() + 1) * 4));
      EXPECT_EQ(kv.iValueOutBytes, static_cast<int32_t>((out.back().value.size() + 1) * 4));
    }
    return 0;
  }

  static std::vector<int32_t> DrainErrors() {
    std::vector<int32_t> ids;
    int16_t count = 0;
    int32_t size = 0;
    if (Parser_GetErrorCount(&count, &size) != 0) return ids;
    for (int i = 0; i < count; ++i) {
      std::vector<unsigned char> buffer(static_cast<size_t>(size) + sizeof(ErrorRecord));
      auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
      zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
      if (Parser_GetError(record) == 0) ids.push_back(record->iMsgId);
    }
    return ids;
  }
};

TEST_F(ParserTest, GivesTheAdapterItsKeyAndValueIds) {
  std::vector<ParsedPair> pairs;
  ASSERT_EQ(Parse("pro = eml, COLDEF1:TYPE=wvarchar_sz, coldef12:name='e-mail, work', SEED = 'It''s',"
                  " NAMECOLS=(2, Last Name), YEARS=-3, method=hash, COLLIST=a\u00e9",
                  pairs),
            0);
  const std::vector<ParsedPair> expected = {
      {ZEMA_KEY_PROVIDER, U"PROVIDER", ZEMA_VAL_PRV_EML, U"eml"},
      {ZEMA_KEY_COLDEF_DATATYPE, U"COLDEF1:TYPE", WVARCHAR_SZ, U"wvarchar_sz"},
      {ZEMA_KEY_COLDEF_NAME, U"COLDEF12:NAME", 0, U"e-mail, work"},
      {76, U"SEED", 237, U"It's"},
      {65, U"NAMECOLS", 0, U"(2, Last Name)"},
      {45, U"YEARS", ZEMA_VAL_INTEGER, U"-3"},
      {64, U"METHOD", 187, U"hash"},
      {80, U"COLLIST", 242, U"a\u00e9"},
  };
  EXPECT_EQ(pairs, expected);
  EXPECT_TRUE(DrainErrors().empty());
}

TEST_F(ParserTest, UserLibraryKeywordsBecomeNamedOperands) {
  std::vector<ParsedPair> pairs;
  ASSERT_EQ(Parse("LIB=mymask, Colour=blue", pairs), 0);
  const std::vector<ParsedPair> expected = {
      {ZEMA_KEY_LIBRARY, U"LIBRARY", 0, U"mymask"},
      {ZEMA_KEY_NAMED_OPERAND, U"COLOUR", 0, U"blue"},
  };
  EXPECT_EQ(pairs, expected);
}

struct BadCase {
  const char *text;
  int id;
};

class ParserErrorTest : public ParserTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ParserErrorTest, FailsTheCountPassAndRecordsTheError) {
  std::vector<ParsedPair> pairs;
  EXPECT_EQ(Parse(GetParam().text, pairs), GetParam().id);
  EXPECT_EQ(DrainErrors(), std::vector<int32_t>{GetParam().id});
}

INSTANTIATE_TEST_SUITE_P(Syntax, ParserErrorTest,
                         ::testing::Values(BadCase{"   ", ZEMA_MSG_PARSER_EMPTY},
                                           BadCase{"YEARS=1", ZEMA_MSG_PARSER_NO_PROVIDER},
                                           BadCase{"PRO=XYZ", ZEMA_MSG_PARSER_BAD_PROVIDER},
                                           BadCase{"PRO=AGE, FOO=1", ZEMA_MSG_PARSER_UNKNOWN_KEYWORD},
                                           BadCase{"PRO=AGE, PRO=EML", ZEMA_MSG_PARSER_KEYWORD_TWICE},
                                           BadCase{"PRO=AGE, YEARS", ZEMA_MSG_PARSER_NO_EQUAL_SIGN},
                                           BadCase{"PRO=AGE, YEARS=", ZEMA_MSG_PARSER_MISSING_VALUE},
                                           BadCase{"PRO=AGE, METHOD=SOMETIMES", ZEMA_MSG_PARSER_BAD_VALUE},
                                           BadCase{"PRO=EML, NAMECOLS=(1, 2", ZEMA_MSG_PARSER_NO_CLOSING_PAREN},
                                           BadCase{"PRO=EML, DOMAIN='x", ZEMA_MSG_PARSER_UNTERMINATED},
                                           BadCase{"PRO=EML, DOMAIN='x' y", ZEMA_MSG_PARSER_SYNTAX},
                                           BadCase{"PRO=EML,, DOMAIN=x", ZEMA_MSG_PARSER_SYNTAX},
                                           BadCase{"PRO=EML, ", ZEMA_MSG_PARSER_UNEXPECTED_END},
                                           BadCase{"PRO=EML, COLDEF0:TYPE=CHAR", ZEMA_MSG_PARSER_BAD_COLINDEX}));

TEST_F(ParserTest, ShortValueBufferSetsHasErrorWithTheSizeNeeded) {
  std::vector<ParsedPair> pairs;
  uint8_t hasError = 0;
  ASSERT_EQ(Parse("PRO=AGE, SRCFORMAT=YYYY-MM-DD", pairs, &hasError, 4), 0);
  EXPECT_EQ(hasError, 1);
  EXPECT_EQ(pairs.size(), 1u);  // the provider pair fits, the format does not
  EXPECT_EQ(DrainErrors(), std::vector<int32_t>{ZEMA_MSG_PARSER_LIST_TOO_SMALL});
}

// The caller's key and value buffers may sit at any address: each pair is written there byte for byte,
// its terminator too (the sanitizer build checks every store).
TEST_F(ParserTest, FillsKeyAndValueBuffersAtAnyAddress) {
  const std::string text = "PRO=EML, SEED='s,1', COLDEF1:NAME=e\u00e9";
  for (size_t offset = 1; offset < sizeof(ZEMA_WCHAR); ++offset) {
    SCOPED_TRACE(offset);
    zema_testing::ParsedDefinition counted(text);
    ASSERT_EQ(Parser_Service(&counted.params()), 0);  // the count pass
    ParserParams &p = counted.params();
    const auto keyBytes = static_cast<size_t>(p.iLargestKeyBytes);
    const auto valueBytes = static_cast<size_t>(p.iLargestValueBytes);
    std::vector<MK_KVPAIR_DEF> pairs(static_cast<size_t>(p.iPairsFound));
    // Each buffer `offset` bytes into a block of its own, so that a store past its end shows too.
    std::vector<std::vector<unsigned char>> blocks;
    for (MK_KVPAIR_DEF &kv : pairs) {
      zema::InitHeader(kv.hdr, "KVPA", MK_KVPAIR_DEF_LEN);
      kv.pKey = reinterpret_cast<ZEMA_WCHAR *>(blocks.emplace_back(offset + keyBytes, 0xEE).data() + offset);
      kv.pValue = reinterpret_cast<ZEMA_WCHAR *>(blocks.emplace_back(offset + valueBytes, 0xEE).data() + offset);
      kv.iKeyBufBytes = p.iLargestKeyBytes;
      kv.iValueBufBytes = p.iLargestValueBytes;
    }
    p.pKeyValueArr = pairs.data();
    p.iEntries = static_cast<int32_t>(pairs.size());
    p.cPass = ZEMA_PARSER_PASS_FILL;
    ASSERT_EQ(Parser_Service(&p), 0);
    EXPECT_EQ(p.bHasError, 0);
    // Read back as bytes: the text, then a zero character.
    const auto read = [](const void *buffer, int32_t outBytes) {
      std::u32string out(static_cast<size_t>(outBytes) / sizeof(char32_t), U'?');
      std::memcpy(out.data(), buffer, out.size() * sizeof(char32_t));
      EXPECT_EQ(out.back(), U'\0');
      out.pop_back();
      return out;
    };
    std::vector<std::u32string> seen;
    for (const MK_KVPAIR_DEF &kv : pairs) {
      seen.push_back(read(kv.pKey, kv.iKeyOutBytes));
      seen.push_back(read(kv.pValue, kv.iValueOutBytes));
    }
    EXPECT_EQ(seen, (std::vector<std::u32string>{U"PROVIDER", U"EML", U"SEED", U"s,1", U"COLDEF1:NAME",
                                                 U"e\u00e9"}));
  }
}

TEST_F(ParserTest, ErrorsPendOldestFirstAndFormatFromTheCatalogue) {
  std::vector<ParsedPair> pairs;
  ASSERT_EQ(Parse("PRO=AGE, FOO=1", pairs), ZEMA_MSG_PARSER_UNKNOWN_KEYWORD);
  ASSERT_EQ(Parse("PRO=XYZ", pairs), ZEMA_MSG_PARSER_BAD_PROVIDER);
  int16_t count = 0;
  int32_t size = 0;
  ASSERT_EQ(Parser_GetErrorCount(&count, &size), 0);
  ASSERT_EQ(count, 2);
  std::vector<unsigned char> buffer(static_cast<size_t>(size));
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
  zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
  ASSERT_EQ(Parser_GetError(record), 0);
  EXPECT_EQ(record->iMsgId, ZEMA_MSG_PARSER_UNKNOWN_KEYWORD);

  ZEMA_WCHAR src[523] = {}, text[1075] = {}, body[1587] = {};
  ErrMsgBuffersW buffers{sizeof src, sizeof text, sizeof body, src, text, body};
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.pRecord = record;
  request.cOutputForm = 'W';
  request.pBuffers = &buffers;
  ASSERT_EQ(Parser_GetFormattedErrorMsg(&request), 0);
  EXPECT_EQ(Text(src), U"ZEMA Parser");
  EXPECT_NE(Text(text).find(U"Unknown keyword FOO"), std::u32string::npos);
  EXPECT_EQ(DrainErrors(), std::vector<int32_t>{ZEMA_MSG_PARSER_BAD_PROVIDER});
}

TEST_F(ParserTest, RefusesAMalformedRequest) {
  zema_testing::ParsedDefinition definition("PRO=AGE");
  ParserParams &p = definition.params();
  p.cPass = 'X';
  EXPECT_EQ(Parser_Service(&p), ZEMA_MSG_PARSER_BAD_PASS);
  p.cPass = ZEMA_PARSER_PASS_COUNT;
  p.hdr.cEyeCatcher[0] = 'X';
  EXPECT_EQ(Parser_Service(&p), ZEMA_MSG_PARSER_BAD_REQUEST);
  EXPECT_EQ(Parser_Service(nullptr), ZEMA_MSG_PARSER_BAD_REQUEST);
  p.hdr.cEyeCatcher[0] = 'P';
  p.PS.pMC = nullptr;
  EXPECT_EQ(Parser_Service(&p), ZEMA_MSG_PARSER_NULL_DEFINITION);
}

// The oldest pending error's message id and its first token, as text.
struct PendingError {
  int32_t id = 0;
  std::u32string token;
};
PendingError TakeFirstError() {
  PendingError out;
  int16_t count = 0;
  int32_t size = 0;
  if (Parser_GetErrorCount(&count, &size) != 0 || count < 1) return out;
  std::vector<unsigned char> buffer(static_cast<size_t>(size) + sizeof(ErrorRecord));
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
  zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
  if (Parser_GetError(record) != 0) return out;
  out.id = record->iMsgId;
  if (record->sTokenCount > 0 && record->tokens[0].pwszText != nullptr) out.token = Text(record->tokens[0].pwszText);
  return out;
}

// A definition that is no well-formed text inside its stated length: what follows a NUL or a
// malformed UTF-8 sequence is never taken for the definition's end. The token is the character
// position of the fault.
struct Malformed {
  const char *name;
  std::string text;
  int32_t statedBytes;  // -1: the text's own length
  std::u32string position;
};

class MalformedTextTest : public ParserTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedTextTest, IsASyntaxErrorAtTheFault) {
  const Malformed &m = GetParam();
  zema_testing::ParsedDefinition definition(m.text, m.statedBytes);
  EXPECT_EQ(definition.Parse(), ZEMA_MSG_PARSER_SYNTAX);
  const PendingError e = TakeFirstError();
  EXPECT_EQ(e.id, ZEMA_MSG_PARSER_SYNTAX);
  EXPECT_EQ(e.token, m.position);
}

using namespace std::string_literals;
const std::string kHead = "PRO=EML, DOMAIN=a";  // 17 characters: a fault behind it is at 18

INSTANTIATE_TEST_SUITE_P(
    Text, MalformedTextTest,
    ::testing::Values(
        // A 12-byte definition stated far longer is read to its terminator, not allocated for.
        Malformed{"LongStatedLength", "PRO=AGE,Y=1", 500000000, U"12"},
        Malformed{"NulInside", "PRO=AGE\0, FOO"s, -1, U"8"},
        Malformed{"NulAtTheEnd", "PRO=AGE\0"s, -1, U"8"},
        Malformed{"OverlongNul", kHead + "\xC0\x80, FOO", -1, U"18"},
        Malformed{"OverlongC1", kHead + "\xC1\xBF", -1, U"18"},
        Malformed{"OverlongThreeBytes", kHead + "\xE0\x80\xAF", -1, U"18"},
        Malformed{"OverlongFourBytes", kHead + "\xF0\x8F\xBF\xBF", -1, U"18"},
        Malformed{"HighSurrogate", kHead + "\xED\xA0\x80", -1, U"18"},
        Malformed{"LowSurrogate", kHead + "\xED\xBF\xBF", -1, U"18"},
        Malformed{"BeyondU10FFFF", kHead + "\xF4\x90\x80\x80", -1, U"18"},
        Malformed{"LeadF5", kHead + "\xF5\x80\x80\x80", -1, U"18"},
        Malformed{"ByteFF", kHead + "\xFF", -1, U"18"},
        Malformed{"StrayContinuation", kHead + "\x80", -1, U"18"},
        Malformed{"BadContinuation", kHead + "\xE2\x82\x41", -1, U"18"},
        Malformed{"TruncatedTwoBytes", kHead + "\xC3", -1, U"18"},
        Malformed{"TruncatedFourBytes", kHead + "\xF0\x9F\x98", -1, U"18"},
        // The stated length ends inside a sequence.
        Malformed{"CutByTheStatedLength", kHead + "\xC3\xA9", 18, U"18"},
        Malformed{"AfterAWideCharacter", "PRO=EML, DOMAIN=\xE2\x82\xAC\xC0\x80", -1, U"18"}),
    [](const ::testing::TestParamInfo<Malformed> &info) { return std::string(info.param.name); });

TEST_F(ParserTest, TakesEveryWellFormedCharacter) {
  std::vector<ParsedPair> pairs;
  // U+00E9, U+20AC, U+FFFF, U+1F600, U+10FFFF
  ASSERT_EQ(Parse("PRO=EML, DOMAIN=\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", pairs), 0);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].value, U"\u00E9\u20AC\uFFFF\U0001F600\U0010FFFF");
  // A stated length shorter than the text ends the definition there.
  zema_testing::ParsedDefinition cut("PRO=AGE, FOO=1", 7);
  EXPECT_EQ(cut.Parse(), 0);
  EXPECT_EQ(cut.pairs().size(), 1u);
}

// A secret's value that holds the separator is cut there when it is not quoted; what follows is
// the rest of the secret, so no error token or message shows it.
TEST_F(ParserTest, NothingThatFollowsASecretValueIsEchoed) {
  struct Case {
    const char *definition;
    int id;
  } cases[] = {
      {"PRO=LKP, PASSWORD=x,CANARY_PW9", ZEMA_MSG_PARSER_NO_EQUAL_SIGN},
      {"PRO=LKP, PASSWORD=x,CANARY_PW9=1", ZEMA_MSG_PARSER_UNKNOWN_KEYWORD},
      {"PRO=LKP, CONNSTR=Srv=db;Pwd=x,CANARY_PW9", ZEMA_MSG_PARSER_NO_EQUAL_SIGN},
      {"PRO=LKP, PASSWORD=x,CONJUNCTION=CANARY_PW9", ZEMA_MSG_PARSER_BAD_VALUE},
      {"PRO=LKP, PASSWORD=x,PRO=CANARY_PW9", ZEMA_MSG_PARSER_KEYWORD_TWICE},
      {"PRO=EML, SEED=x,CANARY_PW9", ZEMA_MSG_PARSER_NO_EQUAL_SIGN},
      {"LIB=mine, PASSWORD=x,CANARY_PW9", ZEMA_MSG_PARSER_NO_EQUAL_SIGN},
      {"PRO=LKP, PASSWORD=x, USER=u,CANARY_PW9", ZEMA_MSG_PARSER_NO_EQUAL_SIGN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.definition);
    std::vector<ParsedPair> pairs;
    EXPECT_EQ(Parse(c.definition, pairs), c.id);
    zema_testing::CanarySearch search({zema_testing::Canary::Text("CANARY_PW9")});
    search.Errors("parser", Parser_GetErrorCount, Parser_GetError, Parser_GetFormattedErrorMsg);
    EXPECT_EQ(search.errorsSearched(), 1u);
    EXPECT_TRUE(search.clean()) << search.report();
  }
  // The same text after a value that is no secret is shown: the search finds it.
  std::vector<ParsedPair> pairs;
  EXPECT_EQ(Parse("PRO=LKP, USER=x,CANARY_PW9", pairs), ZEMA_MSG_PARSER_NO_EQUAL_SIGN);
  zema_testing::CanarySearch search({zema_testing::Canary::Text("CANARY_PW9")});
  search.Errors("parser", Parser_GetErrorCount, Parser_GetError, Parser_GetFormattedErrorMsg);
  EXPECT_FALSE(search.clean());
}

TEST_F(ParserTest, AQuotedSecretKeepsItsSeparators) {
  std::vector<ParsedPair> pairs;
  ASSERT_EQ(Parse("PRO=LKP, PASSWORD='x,CANARY=''Pw9''', CONNSTR='Srv=db;Pwd=a,b', USER=scott", pairs), 0);
  const std::vector<ParsedPair> expected = {
      {ZEMA_KEY_PROVIDER, U"PROVIDER", ZEMA_VAL_PRV_LKP, U"LKP"},
      {176, U"PASSWORD", 0, U"x,CANARY='Pw9'"},
      {173, U"CONNSTR", 0, U"Srv=db;Pwd=a,b"},
      {177, U"USER", 0, U"scott"},
  };
  EXPECT_EQ(pairs, expected);
}

// SEED takes keywords and free text: a quoted value is the caller's text, never a keyword, while the
// forms that the first character marks stay marked, quoted or not. Choice keywords take their values
// quoted too.
TEST_F(ParserTest, AQuotedSeedIsTextAndKeepsItsForm) {
  std::vector<ParsedPair> pairs;
  ASSERT_EQ(Parse("PRO=EML, SEED=NONE, SEED='NONE', SEED=hmac, SEED='HMAC', SEED=@a, SEED='@a', SEED=$b, "
                  "SEED='$b', SEED='', METHOD='HASH'",
                  pairs),
            0);
  const std::vector<ParsedPair> expected = {
      {ZEMA_KEY_PROVIDER, U"PROVIDER", ZEMA_VAL_PRV_EML, U"EML"},
      {76, U"SEED", 238, U"NONE"},
      {76, U"SEED", 237, U"NONE"},
      {76, U"SEED", 236, U"hmac"},
      {76, U"SEED", 237, U"HMAC"},
      {76, U"SEED", 234, U"@a"},
      {76, U"SEED", 234, U"@a"},
      {76, U"SEED", 235, U"$b"},
      {76, U"SEED", 235, U"$b"},
      {76, U"SEED", 237, U""},
      {64, U"METHOD", 187, U"HASH"},
  };
  EXPECT_EQ(pairs, expected);
}

// The blocks freed while a watch is set that still hold a text, in the parser's decoded form.
struct FreedSearch {
  std::u32string text;
  int blocks = 0;
  int holding = 0;
};

void SearchFreedBlock(const void *block, size_t bytes, void *context) {
  auto *search = static_cast<FreedSearch *>(context);
  ++search->blocks;
  const size_t textBytes = search->text.size() * sizeof(char32_t);
  if (memmem(block, bytes, search->text.data(), textBytes) != nullptr) ++search->holding;
}

// The definition decoded for the parse holds its seeds and passwords: no block that the parse frees
// still holds one, on success or on a syntax error after it.
TEST_F(ParserTest, NoFreedBlockHoldsASecretOfTheDefinition) {
  const struct {
    const char *definition;
    int rc;
  } cases[] = {
      {"PRO=EML, SEED='CANARY_SEED_7'", 0},
      {"PRO=LKP, PASSWORD=CANARY_SEED_7, USER=scott, CONNSTR='Srv=db;Pwd=x'", 0},
      {"PRO=LKP, PASSWORD=CANARY_SEED_7,x", ZEMA_MSG_PARSER_NO_EQUAL_SIGN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.definition);
    zema_testing::ParsedDefinition definition(c.definition);
    FreedSearch search{U"CANARY_SEED_7"};
    zema_watch_freed_blocks(SearchFreedBlock, &search);
    const int rc = definition.Parse();
    zema_watch_freed_blocks(nullptr, nullptr);
    EXPECT_EQ(rc, c.rc);
    EXPECT_GT(search.blocks, 0);
    EXPECT_EQ(search.holding, 0);
    DrainErrors();
  }
}

}  // namespace
