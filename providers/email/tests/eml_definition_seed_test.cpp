// Every SEED that a masking definition writes keys the e-mail provider's hash, or the definition is
// refused: each form of SEED taken as a C caller takes it, parsed, built by the adapter, started and
// served through the framework.
#include <string>
#include <vector>

#include "eml_harness.h"
#include "zema/adapter.h"
#include "zema/msgids.h"
#include "zema/parser.h"
#include "zema/provider.h"
#include "zema_testing/parsed_definition.h"

namespace {

using namespace eml_testing;

const std::u32string kAddress = U"jane.doe@example.com";

struct Outcome {
  int rc = 0;                       // the first refusal: the parse's, the build's or the start's
  std::u32string masked;            // when nothing refused
  std::vector<std::u32string> tokens;  // of the build's refusal
};

// The tokens of the calling thread's adapter errors, which are taken off.
std::vector<std::u32string> TakeAdapterTokens() {
  std::vector<std::u32string> tokens;
  int16_t count = 0;
  int32_t largest = 0;
  if (ParmGen_GetErrorCount(&count, &largest) != 0) return tokens;
  std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
  for (int i = 0; i < count; ++i) {
    std::fill(buffer.begin(), buffer.end(), 0);
    auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
    zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
    if (ParmGen_GetError(record) != 0) break;
    for (int t = 0; t < record->sTokenCount; ++t) {
      std::u32string text;
      for (const ZEMA_WCHAR *p = record->tokens[t].pwszText; p != nullptr && *p != 0; ++p) text += *p;
      tokens.push_back(text);
    }
  }
  return tokens;
}

Outcome Hash(const std::string &seedPart) {
  Outcome out;
  zema_testing::ParsedDefinition parsed("PROVIDER=EML, METHOD=HASH, COLDEF1:NAME=EMAIL, COLDEF1:TYPE=WVARCHAR_SZ" +
                                        seedPart);
  if ((out.rc = parsed.Parse()) != 0) return out;
  MK_SVC_DEF svc{};
  char svcId[10] = {};
  int32_t svcIdLength = 0;
  ParmGenDef request{};
  zema::InitHeader(request.hdr, "PGDA", PARM_GEN_DEF_LEN);
  request.pParserParams = &parsed.params();
  request.pSvcDef = &svc;
  request.pSvcId = svcId;
  request.iSvcIdBytes = sizeof svcId;
  request.piSvcIdLength = &svcIdLength;
  if ((out.rc = ParmGen_Service(&request)) != 0) {
    out.tokens = TakeAdapterTokens();
    ParmGen_Clean(&svc);
    return out;
  }
  int32_t token = 0;
  out.rc = Provider_Init(&token, svcId, svcIdLength, &svc, 0);
  if (out.rc == 0) {
    RowSet rows({{WVARCHAR_SZ, 256}}, {{kAddress}}, false);
    out.rc = Provider_Service(token, ZEMA_METHOD_DEFAULT, &svc, rows.get());
    out.masked = rows.result(0, 0);
    EXPECT_EQ(Provider_Term(token), 0);
  }
  ParmGen_Clean(&svc);
  return out;
}

class DefinitionSeedTest : public EmailTest {
 protected:
  void SetUp() override {
    EmailTest::SetUp();
    ASSERT_EQ(Parser_Init(), 0);
    ASSERT_EQ(ParmGen_Init(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ParmGen_Term(), 0);
    EmailTest::TearDown();
  }
};

TEST_F(DefinitionSeedTest, EverySeedKeysTheHashOrIsRefused) {
  const struct {
    std::string algorithm;
    std::string seed;
    int refusal;  // 0: the hash differs from the unseeded one
  } cases[] = {
      {"", "SEED=SEED-CANARY-7f3a", 0},
      {"", "SEED='NONE'", 0},  // quoted: the caller's text, not the keyword
      {"", "SEED='$3cr3t,x'", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"", "SEED=@SEED-CANARY-7f3a", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"", "SEED=$SEED-CANARY-7f3a", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"", "SEED='@SEED-CANARY-7f3a'", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"", "SEED='$SEED-CANARY-7f3a'", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"", "SEED=''", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"ALGORITHM=SHA256", "SEED=1782341233", 0},
      {"ALGORITHM=SHA256", "SEED=@1782341233", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"ALGORITHM=SHA256", "SEED=$1782341233", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"ALGORITHM=SHA256", "SEED='@1782341233'", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"ALGORITHM=SHA256", "SEED='$1782341233'", ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER},
      {"ALGORITHM=SHA256", "SEED='NONE'", ZEMA_MSG_EML_SHA256_SEED},
      {"ALGORITHM=SHA256", "SEED=0", ZEMA_MSG_EML_SHA256_SEED},  // the hash library's "no seed"
      {"ALGORITHM=SHA256", "SEED=000", ZEMA_MSG_EML_SHA256_SEED},
  };
  const std::string builtIn;
  const std::string sha = ", ALGORITHM=SHA256";
  const Outcome unseeded = Hash(builtIn);
  const Outcome unseededSha = Hash(sha);
  ASSERT_EQ(unseeded.rc, 0);
  ASSERT_EQ(unseededSha.rc, 0);
  EXPECT_EQ(unseeded.masked, U"cckilirrsotoje92@example.com");
  for (const auto &c : cases) {
    // The algorithm written before the seed and behind it.
    const std::string withAlgorithm = c.algorithm.empty() ? "" : ", " + c.algorithm;
    for (const std::string &text : {withAlgorithm + ", " + c.seed, ", " + c.seed + withAlgorithm}) {
      SCOPED_TRACE(text);
      const Outcome o = Hash(text);
      EXPECT_EQ(o.rc, c.refusal);
      if (c.refusal == 0) {
        EXPECT_NE(o.masked, c.algorithm.empty() ? unseeded.masked : unseededSha.masked);
        EXPECT_NE(o.masked.find(U"@example.com"), std::u32string::npos);
      }
      if (c.refusal == ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER) {
        EXPECT_EQ(o.tokens, (std::vector<std::u32string>{U"SEED", U"EML"}));
      }
    }
  }
}

// SEED=NONE, unquoted, is the keyword that asks for no seed; SEED=HMAC keys with the exit key.
TEST_F(DefinitionSeedTest, TheKeywordsDoWhatTheySay) {
  const ExitKeyFile keyFile("exit key of the test");
  const Outcome unseeded = Hash("");
  const Outcome none = Hash(", SEED=NONE");
  ASSERT_EQ(none.rc, 0);
  EXPECT_EQ(none.masked, unseeded.masked);
  const Outcome unseededSha = Hash(", ALGORITHM=SHA256");
  const Outcome hmac = Hash(", ALGORITHM=SHA256, SEED=HMAC");
  ASSERT_EQ(hmac.rc, 0);
  EXPECT_NE(hmac.masked, unseededSha.masked);
  EXPECT_EQ(Hash(", SEED=HMAC").rc, ZEMA_MSG_EML_HMAC_NATIVE);
}

}  // namespace
