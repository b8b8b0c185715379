// The framework loaded with dlopen, as it comes into the Java virtual machine with the Java binding
// (and with it the OS layer and the rest of the family): a thread's first call is a start that fails,
// with each allocation of it failed in turn (the C library's own for the thread included). It fails
// as any start does, keeps at most the records of its failure, and the same start unfailed afterwards
// keeps them all; a thread's records go with it (the sanitizer build checks each child for leaks).
// Each sweep runs in a child process of its own, so that an abort shows as the child's end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kept_records.h"
#include "zema/msgids.h"
#include "zema/os.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/first_call_sweep.h"
#include "zema_testing/forked_child.h"
#include "zema_testing/loaded_library.h"

namespace {

using zema_testing::Definition;
using zema_testing::Kept;

struct FrameworkExports {
  explicit FrameworkExports(const zema_testing::LoadedLibrary &framework)
      : frmwInit(framework.Export<decltype(Provider_FrmwInit)>("Provider_FrmwInit")),
        frmwTerm(framework.Export<decltype(Provider_FrmwTerm)>("Provider_FrmwTerm")),
        init(framework.Export<decltype(Provider_Init)>("Provider_Init")),
        getErrorCount(framework.Export<decltype(Provider_GetErrorCount)>("Provider_GetErrorCount")),
        getError(framework.Export<decltype(Provider_GetError)>("Provider_GetError")) {}
  bool Bound() const { return frmwInit && frmwTerm && init && getErrorCount && getError; }

  decltype(Provider_FrmwInit) *frmwInit;
  decltype(Provider_FrmwTerm) *frmwTerm;
  decltype(Provider_Init) *init;
  decltype(Provider_GetErrorCount) *getErrorCount;
  decltype(Provider_GetError) *getError;
};

TEST(FrameworkLoaded, AThreadsFirstFailedStartFailsCleanlyWhenTheHeapIsExhausted) {
  const struct {
    const char *name;
    const char *serviceId;
    int expected;
    std::vector<Kept> kept;
  } cases[] = {
      {"a service id that names no library",
       "../x",
       ZEMA_MSG_FRMW_BAD_PROVIDER,
       {{ZEMA_MSG_FRMW_BAD_PROVIDER, {{ZEMA_TOKID_PROVIDER, U"../x"}}}}},
      {"a library that does not load",
       "no_such_provider",
       ZEMA_OS_LOAD_LIBRARY_FAILED,
       {{ZEMA_OS_LOAD_LIBRARY_FAILED, {{ZEMA_TOKID_LIB_NAME, U"libno_such_provider.so"}}}}},
  };
  // Each case with each way of failing, a child each.
  constexpr size_t kWays = std::size(zema_testing::kFailings);
  const std::vector<std::string> ends = zema_testing::EndsOfChildren(std::size(cases) * kWays, [&](size_t i) {
    const auto &c = cases[i / kWays];
    const zema_testing::Failing how = zema_testing::kFailings[i % kWays];
    SCOPED_TRACE(std::string(c.name) + ", failing " + zema_testing::NameOf(how));
    zema_testing::LoadedLibrary library(ZEMA_PROVIDER_LIBRARY);
    const FrameworkExports framework(library);
    EXPECT_EQ(library.Error(), "");
    EXPECT_TRUE(framework.Bound());
    if (::testing::Test::HasFailure()) return 1;
    EXPECT_EQ(framework.frmwInit(nullptr), 0);
    // Made before the threads start, so that the test itself takes nothing from the failing heap.
    Definition def;
    def.Field(U"A");
    // The token is checked by the caller, outside the armed call: a failed check allocates.
    int32_t token = -1;
    auto start = [&] {
      token = -1;
      return framework.init(&token, c.serviceId, static_cast<int32_t>(std::strlen(c.serviceId)), def.get(0), 0);
    };
    auto take = [&](bool fullPaths) {
      return zema_testing::TakeFailedStartThrough(framework.getErrorCount, framework.getError, fullPaths);
    };
    const std::set<int> failureIds = {c.expected, ZEMA_MSG_FRMW_NO_MEMORY};
    int rc = -1;
    int rounds = 0;
    zema_testing::SweepFirstCall([&] { rc = start(); },
                                 [&](int k) {
                                   ++rounds;
                                   SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
                                   EXPECT_EQ(failureIds.count(rc), 1u) << rc;
                                   EXPECT_EQ(token, 0);
                                   // Without memory, a record may lack a token, or a path its directory.
                                   for (const Kept &kept : take(false)) {
                                     EXPECT_EQ(failureIds.count(kept.id), 1u) << kept.id;
                                   }
                                   EXPECT_EQ(start(), c.expected);
                                   EXPECT_EQ(token, 0);
                                   EXPECT_EQ(take(true), c.kept);
                                   // Kept until the thread ends, which releases them.
                                   EXPECT_EQ(start(), c.expected);
                                   EXPECT_EQ(token, 0);
                                 },
                                 how);
    EXPECT_GT(rounds, 1) << "the first call allocates";
    EXPECT_EQ(framework.frmwTerm(), 0);
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(ends, std::vector<std::string>(std::size(cases) * kWays, "exit 0"))
      << "in the order of the cases, each failing one allocation, then every one from it on";
}

// The framework that users load has no test hook to set, and the folder it lies in (the one that the
// README tells users to load from) holds none of the test programs' libraries: their plug-ins, probes
// and the framework's test build are built in a folder of their own.
TEST(FrameworkLoaded, TheShippedFrameworkAndItsFolderHoldNothingOfTheTests) {
  zema_testing::LoadedLibrary library(ZEMA_PROVIDER_LIBRARY);
  ASSERT_EQ(library.Error(), "");
  for (const char *hook : {"ZEMAProviderTest_SetStartHook", "ZEMAProviderTest_SetServiceHook",
                           "ZEMAProviderTest_SetFrameworkStartHook"}) {
    EXPECT_EQ(library.Export<void()>(hook), nullptr) << hook;
  }
  const std::filesystem::path folder = std::filesystem::path(ZEMA_PROVIDER_LIBRARY).parent_path();
  size_t libraries = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lib", 0) != 0) continue;
    ++libraries;
    EXPECT_EQ(name.find("test"), std::string::npos) << name << " in " << folder;
  }
  EXPECT_GT(libraries, 5u) << folder;
}

}  // namespace
