// The framework and both providers over a general heap whose n-th allocation fails: starting the
// framework, and each provider's Init and Service, with every allocation failing in turn. Every call
// returns; a call that reports success masks exactly as without the failure; nothing is left behind
// (private heaps are counted here, the sanitizer build finds any other leak).
#include <gtest/gtest.h>
#include <unistd.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zema/hash.h"
#include "zema/msgids.h"
#include "zema/operands.h"
#include "zema/os_testing.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

namespace {

using zema_testing::Definition;
using zema_testing::Failing;
using zema_testing::WithFailingAllocation;

// One masking service as the caller starts it, with the rows it masks and how the result reads.
struct ServiceCase {
  const char *name;
  const char *serviceId;
  std::function<void(Definition &)> define;
  std::function<std::unique_ptr<zema_testing::RowSet>()> rows;
  std::function<std::u32string(zema_testing::RowSet &)> result;
};

constexpr size_t kEmailChars = 80;

// Wide e-mail addresses with room for any masked form.
std::unique_ptr<zema_testing::RowSet> EmailRows() {
  std::vector<std::vector<zema_testing::FieldValue>> rows;
  for (const std::u32string &address : {std::u32string(U"abc@xyz.com"), std::u32string(U"J\u00f6rg.Smith@Corp.example.org")}) {
    zema_testing::FieldValue &f = rows.emplace_back().emplace_back();
    const std::vector<ZEMA_WCHAR> wide = zema_testing::WideZ(address, kEmailChars);
    const auto *bytes = reinterpret_cast<const uint8_t *>(wide.data());
    f.source.assign(bytes, bytes + wide.size() * sizeof(ZEMA_WCHAR));
    f.sourceLength = static_cast<int32_t>(f.source.size());
    f.destination.assign(f.source.size(), 0);
  }
  return std::make_unique<zema_testing::RowSet>(std::move(rows));
}

std::u32string EmailResult(zema_testing::RowSet &rows) {
  return zema_testing::FromWideZ(rows.destinationBuffer(0, 0).data()) + U" " +
         zema_testing::FromWideZ(rows.destinationBuffer(1, 0).data());
}

std::unique_ptr<zema_testing::RowSet> DateRows() {
  auto rows = std::make_unique<zema_testing::RowSet>(zema_testing::BlankColumn(2, 64, 64));
  std::strcpy(reinterpret_cast<char *>(rows->sourceBuffer(0, 0).data()), "28/02/23");
  std::strcpy(reinterpret_cast<char *>(rows->sourceBuffer(1, 0).data()), "15/07/99");
  return rows;
}

std::u32string DateResult(zema_testing::RowSet &rows) {
  std::u32string out;
  for (size_t i = 0; i < 2; ++i) {
    for (const char *p = reinterpret_cast<const char *>(rows.destinationBuffer(i, 0).data()); *p != 0; ++p)
      out.push_back(static_cast<unsigned char>(*p));
    out.push_back(U' ');
  }
  return out;
}

void Email(Definition &d) { d.Field(U"EMAIL"); }
void Hashed(Definition &d) {
  Email(d);
  d.Int(ZEMA_OPR_EML_FLAGS, ZEMA_EML_FLAG_HASH_ENABLED).Int(ZEMA_OPR_EML_HASHDOMAIN, ZEMA_HASHDOMAIN_HASH);
  d.Int(ZEMA_OPR_ALGO, ZEMA_ALGO_SHA256);
}

const ServiceCase kCases[] = {
    {"e-mail with a prefix", "EML", [](Definition &d) { Email(d); d.Text(ZEMA_OPR_EML_USERPRFX, U"user"); },
     EmailRows, EmailResult},
    {"e-mail by SHA-256", "EML", Hashed, EmailRows, EmailResult},
    {"e-mail by HMAC-SHA-256", "EML", [](Definition &d) { Hashed(d); d.Int(ZEMA_OPR_SEED_HMAC, 0); },
     EmailRows, EmailResult},
    {"age by years and days", "AGE",
     [](Definition &d) {
       d.Field(U"DATE_COL", DATETIME_SZ);
       d.Int(ZEMA_OPR_AGE_YEARS, 1).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YY");
     },
     DateRows, DateResult},
};

class ProviderAllocTest : public ::testing::TestWithParam<Failing> {
 protected:
  void SetUp() override {
    keyFile_ = testing::TempDir() + "zema_alloc_key_" + std::to_string(getpid());
    std::ofstream(keyFile_, std::ios::binary) << "exit key of the allocation test\n";
    setenv(ZEMA_HASH_KEY_FILE_ENV, keyFile_.c_str(), 1);
    heaps_ = ZEMAOSTest_LiveHeaps();
    // A dlopen that fails half way for want of memory can leave a dependency it had begun to map
    // unusable for the rest of the process (the C library's loader does not roll all of it back). The
    // hash library and its crypto library stay loaded throughout, so that the loops test this
    // system's handling of the failures, not the loader's.
    hashLibrary_ = dlopen(ZEMA_HASH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(hashLibrary_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (hashLibrary_ != nullptr) dlclose(hashLibrary_);
    EXPECT_EQ(ZEMAOSTest_LiveHeaps(), heaps_);
    unsetenv(ZEMA_HASH_KEY_FILE_ENV);
    std::remove(keyFile_.c_str());
  }

  static int Init(const ServiceCase &c, Definition &def, int32_t *token) {
    return Provider_Init(token, c.serviceId, static_cast<int32_t>(std::strlen(c.serviceId)), def.get(), 0);
  }

  // The masked values of one unfailed start and call.
  static std::u32string Expected(const ServiceCase &c) {
    Definition def;
    c.define(def);
    int32_t token = 0;
    EXPECT_EQ(Init(c, def, &token), 0);
    auto rows = c.rows();
    EXPECT_EQ(Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows->get()), 0);
    EXPECT_EQ(Provider_Term(token), 0);
    return c.result(*rows);
  }

  std::string keyFile_;
  int heaps_ = 0;
  void *hashLibrary_ = nullptr;
};

TEST_P(ProviderAllocTest, StartingTheFrameworkSurvivesEachFailedAllocation) {
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  const std::u32string expected = Expected(kCases[0]);
  ASSERT_EQ(Provider_FrmwTerm(), 0);
  const int allocations = WithFailingAllocation(0, [] { Provider_FrmwInit(nullptr); });
  ASSERT_EQ(Provider_FrmwTerm(), 0);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    int rc = -1;
    WithFailingAllocation(n, [&] { rc = Provider_FrmwInit(nullptr); }, GetParam());
    if (rc == 0) {
      EXPECT_EQ(Provider_FrmwTerm(), 0);
    }
  }
  // Whatever failed, the framework starts and masks afterwards.
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  EXPECT_EQ(Expected(kCases[0]), expected);
  EXPECT_EQ(Provider_FrmwTerm(), 0);
  std::printf("[ alloc    ] Provider_FrmwInit: %d allocation points failed\n", allocations);
}

// Stopping the framework ends its open instances; without memory to hold them it changes nothing, and
// the instance stays usable until a stop that works ends it.
// The last stop takes no memory of its own, so a process out of memory can still stop the framework:
// every open instance is ended and the next start works.
TEST_P(ProviderAllocTest, StoppingTheFrameworkWithoutMemoryEndsEveryInstance) {
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  const ServiceCase &c = kCases[0];
  Definition def;
  c.define(def);
  int32_t token = 0;
  ASSERT_EQ(Init(c, def, &token), 0);
  int rc = -1;
  const int allocations = WithFailingAllocation(1, [&] { rc = Provider_FrmwTerm(); }, GetParam());
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Provider_Term(token), ZEMA_MSG_FRMW_BAD_TOKEN);  // ended with the framework
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  ASSERT_EQ(Init(c, def, &token), 0);
  EXPECT_EQ(Provider_Term(token), 0);
  EXPECT_EQ(Provider_FrmwTerm(), 0);
}

TEST_P(ProviderAllocTest, InitAndServiceSurviveEachFailedAllocation) {
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  for (const ServiceCase &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::u32string expected = Expected(c);  // also loads what stays loaded once loaded

    Definition def;
    c.define(def);
    int32_t token = 0;
    const int initAllocations = WithFailingAllocation(0, [&] { Init(c, def, &token); });
    ASSERT_EQ(Provider_Term(token), 0);
    for (int n = 1; n <= initAllocations; ++n) {
      SCOPED_TRACE("Init, allocation " + std::to_string(n));
      int rc = -1;
      token = 0;
      WithFailingAllocation(n, [&] { rc = Init(c, def, &token); }, GetParam());
      if (rc != 0) {
        EXPECT_EQ(token, 0);
        continue;
      }
      auto rows = c.rows();
      EXPECT_EQ(Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows->get()), 0);
      EXPECT_EQ(c.result(*rows), expected);
      EXPECT_EQ(Provider_Term(token), 0);
    }

    ASSERT_EQ(Init(c, def, &token), 0);
    auto counted = c.rows();
    const int serviceAllocations =
        WithFailingAllocation(0, [&] { Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), counted->get()); });
    ASSERT_EQ(Provider_Term(token), 0);
    for (int n = 1; n <= serviceAllocations; ++n) {
      SCOPED_TRACE("Service, allocation " + std::to_string(n));
      // A fresh instance each time: the sequence numbers of the prefix case start again.
      ASSERT_EQ(Init(c, def, &token), 0);
      auto rows = c.rows();
      int rc = -1;
      WithFailingAllocation(
          n, [&] { rc = Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows->get()); }, GetParam());
      if (rc == 0) {
        EXPECT_EQ(c.result(*rows), expected);
      }
      EXPECT_EQ(Provider_Term(token), 0);
    }
    std::printf("[ alloc    ] %s: Init %d, Service %d allocation points failed\n", c.name, initAllocations,
                serviceAllocations);
  }
  EXPECT_EQ(Provider_FrmwTerm(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failing, ProviderAllocTest, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<Failing>>);

}  // namespace
