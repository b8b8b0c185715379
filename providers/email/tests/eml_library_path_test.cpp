// The hash library is loaded from the OS layer's folder; the service must start however the loader
// found that folder, relative search-path entries included.
#include <gtest/gtest.h>

#include <string>

#include "eml_harness.h"
#include "zema/msgids.h"
#include "zema/provider.h"
#include "zema_testing/child_process.h"

namespace {

using namespace eml_testing;

// The full name of this test, so a child process can be told to run this test alone.
constexpr const char *kTestName = "EmailLibraryPath.Sha256ServiceStartsFromARelativeSearchPath";

TEST(EmailLibraryPath, Sha256ServiceStartsFromARelativeSearchPath) {
  // In the child, the SHA-256 service is started and served once, then the child ends through
  // EndChild. In the parent, the same test launches the children.
  if (zema_testing::InChildProcess()) {
    ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
    {
      Definition def;
      def.Field(U"EMAIL").Int(kOprFlags, kFlagHash).Int(kOprAlgo, kSha256).Int(kOprHashDomain, kKeepDomain);
      Instance inst(def);
      EXPECT_EQ(inst.init(), 0);
      if (inst.init() == 0) {
        RowSet rows({{WVARCHAR_SZ, 4096}}, {{U"abc@xyz.com"}}, true);
        EXPECT_EQ(inst.serve(rows), 0);
        const std::u32string masked = rows.result(0, 0);
        EXPECT_NE(masked, U"abc@xyz.com");
        EXPECT_TRUE(masked.ends_with(U"@xyz.com"));
      } else {
        for (const Captured &c : inst.errors()) ADD_FAILURE() << "captured " << c.id;
      }
    }
    EXPECT_EQ(Provider_FrmwTerm(), 0);
    zema_testing::EndChild();
  }
  // The library folder is split into its parent and its last name, for example /b/lib into /b and
  // lib. It is then reached once from the parent through a relative entry and once from itself
  // through ".".
  const std::string plugin = ZEMA_EMAIL_PLUGIN;  // the build puts every library in one folder
  const std::string dir = plugin.substr(0, plugin.rfind('/'));
  const size_t slash = dir.rfind('/');
  ASSERT_NE(slash, std::string::npos);
  const std::string parent = dir.substr(0, slash);
  const std::string name = dir.substr(slash + 1);
  struct Case {
    std::string workDir, libraryPath;
  } cases[] = {{parent, name}, {dir, "."}};
  for (const Case &c : cases) {
    EXPECT_TRUE(zema_testing::RunTestInChild(kTestName, c.workDir, c.libraryPath))
        << c.workDir << " with " << c.libraryPath;
  }
}

}  // namespace
