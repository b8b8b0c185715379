// Seeds and keys of hashing services: planted as canaries in the operands (and the hash library's
// exit key), then searched for in every trace record of Init, Service and Terminate (the hash-library
// client's among them, every level on) and in every error the instance captured, with its formatted
// message.
#include <functional>
#include <optional>
#include <string>

#include "eml_harness.h"
#include "zema/msgids.h"
#include "zema/provider.h"
#include "zema_testing/canary.h"
#include "zema_testing/trace_capture.h"

namespace {

using namespace eml_testing;
using zema_testing::Canary;
using zema_testing::CanarySearch;
using zema_testing::TraceCapture;

constexpr uint32_t kAllLevels = 0xFFFFFFFFu;
constexpr uint32_t kSeed = 1592911777u;
const std::u32string kSeedText = U"1592911777";
const std::u32string kTextSeed = U"SEED_CANARY_71";
const std::string kExitKey = "EXITKEY_CANARY_83";

std::u32string Wide(const std::string &ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// Every form a seed or key of these services could take.
std::vector<Canary> Canaries() {
  return {Canary::Seed(kSeed), Canary::Text(Utf8(kTextSeed)), Canary::Seed(DerivedSeed(kTextSeed)),
          Canary::Seed(DerivedSeed(kSeedText)), Canary::Text(kExitKey)};
}

// The operands of a hashing service with its seed operands, for the framework's caller form
// (Definition) or the control block built by hand (DirectInstance).
template <typename Form>
using Operands = std::function<void(Form &)>;

// Runs `body(search)`, which may search error lists, with every trace level captured; then searches
// every record that the run wrote.
template <typename Body>
CanarySearch SearchedRun(Body &&body) {
  CanarySearch search(Canaries());
  TraceCapture capture(true, kAllLevels);
  body(search);
  search.Trace();
  return search;
}

template <typename Form>
Operands<Form> Hashing(int32_t algo, Operands<Form> seed) {
  return [=](Form &d) {
    d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain);
    if (algo != 0) d.Int(kOprAlgo, algo);
    seed(d);
  };
}

struct Service {
  const char *name;
  Operands<Definition> operands;
};

// Started through the framework, masking rows of which some fail; errors read before the end.
TEST_F(EmailTest, NoSeedOrKeyLeavesAHashingService) {
  const ExitKeyFile keyFile(kExitKey);
  const Service services[] = {
      {"SHA-256 with a numeric seed", Hashing<Definition>(kSha256, [](auto &d) { d.Text(kOprSeed, kSeedText); })},
      {"SHA-256 keyed by the exit", Hashing<Definition>(kSha256, [](auto &d) { d.Int(kOprSeedHmac, 0); })},
      {"SHA-256 keyed by the seed HMAC", Hashing<Definition>(kSha256, [](auto &d) { d.Text(kOprSeed, U"HMAC"); })},
      {"built-in hash with a text seed", Hashing<Definition>(0, [](auto &d) { d.Text(kOprSeed, kTextSeed); })},
      {"built-in hash with a numeric seed", Hashing<Definition>(0, [](auto &d) { d.Text(kOprSeed, kSeedText); })},
      // Seeds and keys for other providers that a definition may carry along; this one reads none.
      {"seeds it does not read", Hashing<Definition>(0, [](auto &d) {
         const auto seed = static_cast<int32_t>(kSeed);
         d.Int(0, seed).Int(6825, seed).Int(6717, seed);
         d.Text(6718, Wide(kExitKey)).Text(ZEMA_OPR_LDS_PASSWORD, Wide(kExitKey));
       })},
  };
  for (const Service &s : services) {
    SCOPED_TRACE(s.name);
    const CanarySearch search = SearchedRun([&](CanarySearch &lists) {
      Definition def;
      def.Field(U"EMAIL");
      s.operands(def);
      Instance inst(def);
      ASSERT_EQ(inst.init(), 0);
      RowSet rows({{WVARCHAR_SZ, 256}},
                  {{U"someone@corp.example"}, {U"no-at-sign"}, {U"a@nodot"}, {U"a@b@c.d"}, {std::nullopt}}, true);
      EXPECT_EQ(inst.serve(rows), -2);
      const int32_t token = inst.token();
      lists.Errors(
          "instance", [&](int16_t *n, int32_t *size) { return Provider_GetErrorCount(token, n, size); },
          [&](ErrorRecord *r) { return Provider_GetError(token, r); }, Provider_GetFormattedErrorMsg);
    });
    EXPECT_GE(search.errorsSearched(), 3u);
    EXPECT_GT(search.traceRecordsSearched(), 50u);
    EXPECT_TRUE(search.clean()) << search.report();
  }
}

// Refused at Init: the error list of the control block and the trace name no seed either.
TEST_F(EmailTest, NoSeedLeavesARefusedInit) {
  const ExitKeyFile keyFile(kExitKey);
  using Direct = Operands<DirectInstance>;
  struct Refused {
    const char *name;
    Direct operands;
    int expected;
  } cases[] = {
      {"SHA-256 seed not a number", Hashing<DirectInstance>(kSha256, [](auto &d) { d.Text(kOprSeed, kTextSeed); }),
       ZEMA_MSG_EML_SHA256_SEED},
      {"SHA-256 seed too large",
       Hashing<DirectInstance>(kSha256, [](auto &d) { d.Text(kOprSeed, U"3" + kSeedText); }),
       ZEMA_MSG_EML_SHA256_SEED},
      {"seed too long",
       Hashing<DirectInstance>(0, [](auto &d) { d.Text(kOprSeed, kTextSeed + kTextSeed + kSeedText); }),
       ZEMA_MSG_EML_SEED_LENGTH},
      {"second seed",
       Hashing<DirectInstance>(0, [](auto &d) { d.Text(kOprSeed, kSeedText).Text(kOprSeed, kTextSeed); }),
       ZEMA_MSG_EML_MULTIPLE_SEEDS},
      {"keyed without the hash library", Hashing<DirectInstance>(0, [](auto &d) { d.Text(kOprSeed, U"HMAC"); }),
       ZEMA_MSG_EML_HMAC_NATIVE},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.name);
    const CanarySearch search = SearchedRun([&](CanarySearch &lists) {
      DirectInstance inst;
      inst.Field(U"EMAIL");
      c.operands(inst);
      EXPECT_EQ(inst.init(), c.expected);
      lists.Errors("control block", &inst.anchor());
    });
    EXPECT_EQ(search.errorsSearched(), 1u);
    EXPECT_TRUE(search.clean()) << search.report();
  }
}

}  // namespace
