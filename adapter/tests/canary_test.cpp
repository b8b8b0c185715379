// Secrets on the road of a masking definition: parsed by the parser stand-in, built into a service
// definition by the adapter and cleaned up, as the Java bindings drive them, with every trace level
// on. Canary secrets are searched in every trace record, on both error lists and in every formatted
// message.
#include <memory>
#include <string>
#include <vector>

#include "adapter_test_support.h"
#include "zema/errors.h"
#include "zema_testing/canary.h"
#include "zema_testing/parsed_definition.h"
#include "zema_testing/trace_capture.h"

using namespace adapter_test;
using zema_testing::Canary;
using zema_testing::CanarySearch;
using zema_testing::TraceCapture;

namespace {

constexpr uint32_t kSeed = 1592911777u;
const char *const kPassword = "PW_CANARY_31";
const char *const kServer = "SRV_CANARY_47";
const char *const kKey = "KEY_CANARY_59";

// Parses a definition and hands its pairs to the adapter, as the bindings do; the service
// definition is cleaned up at the end. Returns the first failure, else 0.
int ParseAndBuild(const std::string &text, std::vector<std::string> *operands = nullptr) {
  zema_testing::ParsedDefinition parsed(text);
  if (const int rc = parsed.Parse(); rc != 0) return rc;
  if (parsed.params().bHasError != 0) return -1;
  std::vector<Pair> pairs;
  for (const MK_KVPAIR_DEF &kv : parsed.pairs()) {
    pairs.push_back({kv.uiKeyID, kv.uiValueID, FromWide(kv.pValue), FromWide(kv.pKey)});
  }
  Definition def(std::move(pairs));
  def.Multibyte();
  const int rc = def.Service();
  if (operands != nullptr) *operands = Operands(def.svc);
  ParmGen_Clean(&def.svc);
  return rc;
}

struct Road {
  const char *name;
  std::string definition;
  int expected;            // the first failure, or 0
  std::string operand;     // an operand the service definition holds, as Operands() shows it
};

void PrintTo(const Road &road, std::ostream *os) { *os << road.definition; }

class SecretRoadTest : public AdapterTest, public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    ASSERT_EQ(Parser_Init(), 0);
  }
};

TEST_P(SecretRoadTest, LeavesNoCanaryAnywhere) {
  const Road &road = GetParam();
  CanarySearch search({Canary::Text(kPassword), Canary::Text(kServer), Canary::Text(kKey), Canary::Seed(kSeed)});
  std::vector<std::string> operands;
  {
    TraceCapture capture(true, 0xFFFFFFFFu);
    EXPECT_EQ(ParseAndBuild(road.definition, &operands), road.expected);
    search.Trace();
  }
  search.Errors("parser", Parser_GetErrorCount, Parser_GetError, Parser_GetFormattedErrorMsg);
  // The adapter's ids, and the one it raises from the parser's range.
  if (road.expected != 0 && (road.expected < 7090 || road.expected == ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER)) {
    search.Errors("adapter", ParmGen_GetErrorCount, ParmGen_GetError, ParmGen_GetFormattedErrorMsg);
  }
  if (!road.operand.empty()) {
    EXPECT_NE(std::find(operands.begin(), operands.end(), road.operand), operands.end()) << road.operand;
  }
  if (road.expected == 0) {
    EXPECT_GT(search.traceRecordsSearched(), 5u);
  }
  EXPECT_EQ(search.errorsSearched(), road.expected == 0 ? 0u : 1u);
  EXPECT_TRUE(search.clean()) << search.report();
}

const std::string kColumn = ", COLDEF1:NAME=EMAIL, COLDEF1:TYPE=WVARCHAR_SZ";

INSTANTIATE_TEST_SUITE_P(
    Definitions, SecretRoadTest,
    ::testing::Values(
        // Built: the secrets reach their operands and nothing else.
        Road{"LookupCredentials",
             "PRO=LKP, TABLE=T, USER=scott, PASSWORD='PW_CANARY_31,x', CONNSTR='Srv=SRV_CANARY_47;a=b,c', "
             "SEED=1592911777" + kColumn,
             0, "6677=1592911777"},
        Road{"HashSeedAndKey", "PRO=HASH, SEED=1592911777, SEED=@KEY_CANARY_59" + kColumn, 0, "6717=1592911777"},
        Road{"ColumnSeedAndKey", "PRO=COL, SEED=SRV_CANARY_47, SEED=@KEY_CANARY_59" + kColumn, 0,
             "6631='KEY_CANARY_59'"},
        Road{"EmailSeed", "PRO=EML, METHOD=HASH, ALGORITHM=SHA256, SEED=1592911777" + kColumn, 0,
             "6540='1592911777'"},
        Road{"EmailHmac", "PRO=EML, METHOD=HASH, ALGORITHM=SHA256, SEED=HMAC" + kColumn, 0, "4129"},
        Road{"SwapSeed", "PRO=DSWAP, SEED=1592911777" + kColumn, 0, ""},
        Road{"AgeSeed", "PRO=AGE, YEARS=1, SEED=@KEY_CANARY_59" + kColumn, 0, ""},
        // Refused: neither error names the secret.
        Road{"PasswordCutAtItsSeparator", "PRO=LKP, PASSWORD=x,PW_CANARY_31", ZEMA_MSG_PARSER_NO_EQUAL_SIGN, ""},
        Road{"ConnectionStringCutAtItsSeparator", "PRO=LKP, CONNSTR=Srv=x,SRV_CANARY_47=1",
             ZEMA_MSG_PARSER_UNKNOWN_KEYWORD, ""},
        Road{"SeedCutAtItsSeparator", "PRO=HASH, SEED=@x,KEY_CANARY_59", ZEMA_MSG_PARSER_NO_EQUAL_SIGN, ""},
        Road{"HashSeedNoNumber", "PRO=HASH, SEED=KEY_CANARY_59" + kColumn, ZEMA_MSG_ADP_NOT_INTEGER, ""},
        Road{"EmailSeedOfAnotherForm", "PRO=EML, METHOD=HASH, SEED='$KEY_CANARY_59,x'" + kColumn,
             ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER, ""}),
    [](const ::testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

// The search itself: a canary that the trace does carry (a user name is no secret) is found.
TEST_F(AdapterTest, TheCanarySearchFindsWhatIsThere) {
  ASSERT_EQ(Parser_Init(), 0);
  CanarySearch search({Canary::Text("USER_CANARY_11")});
  {
    TraceCapture capture(true, 0xFFFFFFFFu);
    EXPECT_EQ(ParseAndBuild("PRO=LKP, USER=USER_CANARY_11" + kColumn), 0);
    search.Trace();
  }
  EXPECT_FALSE(search.clean());
}

}  // namespace
