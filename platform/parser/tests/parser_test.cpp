// The parser stand-in: both passes over the syntax, the ids it hands the adapter, and its errors.
#include "zema/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zema/msgids.h"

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

  ParserParams Request(const std::string &text, char pass) {
    holder_ = MKFD_MC_SS{'N', 65001, const_cast<char *>(text.c_str())};
    ParserParams p{};
    zema::InitHeader(p.hdr, "PRMA", PARSER_PARAMS_LEN);
    p.cPass = pass;
    p.cStringForm = TEXT_FORM_MULTIBYTE;
    p.iStringBytes = static_cast<int32_t>(text.size());
    p.PS.pMC = &holder_;
    return p;
  }

  // Both passes, with buffers of the announced sizes less `shortBy` bytes.
  int Parse(const std::string &text, std::vector<ParsedPair> &out, uint8_t *hasError = nullptr, int shortBy = 0) {
    ParserParams p = Request(text, ZEMA_PARSER_PASS_COUNT);
    if (const int rc = Parser_Service(&p); rc != 0) return rc;
    std::vector<MK_KVPAIR_DEF> pairs(static_cast<size_t>(p.iPairsFound));
    std::vector<std::vector<ZEMA_WCHAR>> buffers;
    for (MK_KVPAIR_DEF &kv : pairs) {
      zema::InitHeader(kv.hdr, "KVPA", MK_KVPAIR_DEF_LEN);
      kv.iKeyBufBytes = p.iLargestKeyBytes;
      kv.iValueBufBytes = p.iLargestValueBytes - shortBy;
      kv.pKey = buffers.emplace_back(static_cast<size_t>(p.iLargestKeyBytes / 4)).data();
      kv.pValue = buffers.emplace_back(static_cast<size_t>(p.iLargestValueBytes / 4)).data();
    }
    p.pKeyValueArr = pairs.data();
    p.iEntries = static_cast<int32_t>(pairs.size());
    p.cPass = ZEMA_PARSER_PASS_FILL;
    if (const int rc = Parser_Service(&p); rc != 0) return rc;
    if (hasError != nullptr) *hasError = p.bHasError;
    for (const MK_KVPAIR_DEF &kv : pairs) {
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

  MKFD_MC_SS holder_{};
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
  ParserParams p = Request("PRO=AGE", 'X');
  EXPECT_EQ(Parser_Service(&p), ZEMA_MSG_PARSER_BAD_PASS);
  p = Request("PRO=AGE", ZEMA_PARSER_PASS_COUNT);
  p.hdr.cEyeCatcher[0] = 'X';
  EXPECT_EQ(Parser_Service(&p), ZEMA_MSG_PARSER_BAD_REQUEST);
  EXPECT_EQ(Parser_Service(nullptr), ZEMA_MSG_PARSER_BAD_REQUEST);
  p = Request("PRO=AGE", ZEMA_PARSER_PASS_COUNT);
  p.PS.pMC = nullptr;
  EXPECT_EQ(Parser_Service(&p), ZEMA_MSG_PARSER_NULL_DEFINITION);
}

}  // namespace
