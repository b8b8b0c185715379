/*
 * Tests the OS layer's library services. The reported library path must be the absolute directory
 * of libzema_os.so. Loading from that path must resolve the same KNL_FuncPro this test links.
 * Relative, empty, missing and null paths are refused and the handle is cleared. The last test
 * reruns itself in child processes under relative search paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "zema/os.h"
#include "zema_testing/child_process.h"

namespace {

// The string is built from the returned length, not from a terminator in buf.
std::string LibDir() {
  char buf[ZEMA_LIB_PATH_BYTES];
  int32_t len = 0;
  EXPECT_EQ(0, ZEMAGetLibPath(buf, sizeof buf, &len));
  return std::string(buf, static_cast<size_t>(len));
}

TEST(OsLibrary, LibPathIsTheDirectoryOfTheOsLayer) {
  const std::string dir = LibDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ('/', dir[0]);
  void *handle = nullptr;
  ASSERT_EQ(0, ZEMALoadLibrary((dir + "/libzema_os.so").c_str(), &handle));
  void *entry = nullptr;
  EXPECT_EQ(0, ZEMAGetProcAddress(handle, "KNL_FuncPro", &entry));
  EXPECT_EQ(reinterpret_cast<void *>(&KNL_FuncPro), entry);
  EXPECT_EQ(ZEMA_OS_PROC_NOT_FOUND, ZEMAGetProcAddress(handle, "NoSuchEntry", &entry));
  EXPECT_EQ(nullptr, entry);
  EXPECT_EQ(0, ZEMAUnloadLibrary(handle));
}

TEST(OsLibrary, LibPathRefusesASmallBuffer) {
  char buf[2];
  int32_t len = -1;
  // A two-byte buffer cannot hold any absolute path, and the refused call must leave len at -1.
  EXPECT_NE(0, ZEMAGetLibPath(buf, sizeof buf, &len));
  EXPECT_EQ(-1, len);
}

TEST(OsLibrary, OnlyAbsolutePathsLoad) {
  struct Case {
    const char *path;
  } cases[] = {{"libzema_os.so"}, {"./libzema_os.so"}, {""}, {"/no/such/library.so"}, {nullptr}};
  for (const Case &c : cases) {
    // The handle starts non-null so the test can see that a refused load writes null into it.
    void *handle = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(ZEMA_OS_LOAD_LIBRARY_FAILED, ZEMALoadLibrary(c.path, &handle)) << (c.path ? c.path : "null");
    EXPECT_EQ(nullptr, handle);
  }
}

// The loader names a library found through a relative search-path entry by that relative path; the
// folder handed out must still be absolute, or nothing can be loaded from it.
TEST(OsLibrary, LibPathIsAbsoluteWhenFoundThroughARelativeSearchPath) {
  if (zema_testing::InChildProcess()) {
    const std::string dir = LibDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ('/', dir[0]) << dir;
    void *handle = nullptr;
    EXPECT_EQ(0, ZEMALoadLibrary((dir + "/libzema_os.so").c_str(), &handle)) << dir;
    if (handle != nullptr) {
      EXPECT_EQ(0, ZEMAUnloadLibrary(handle));
    }
    zema_testing::EndChild();
  }
  const std::string dir = LibDir();
  const size_t slash = dir.rfind('/');
  ASSERT_NE(slash, std::string::npos);
  // For a directory directly under the root, the parent is "/" itself, because substr(0, 0) would
  // be empty.
  const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
  const std::string name = dir.substr(slash + 1);
  struct Case {
    std::string workDir, libraryPath;
  } cases[] = {{parent, name}, {dir, "."}, {parent, "./" + name + "/"}};
  for (const Case &c : cases) {
    EXPECT_TRUE(zema_testing::RunTestInChild("OsLibrary.LibPathIsAbsoluteWhenFoundThroughARelativeSearchPath",
                                             c.workDir, c.libraryPath))
        << c.workDir << " with " << c.libraryPath;
  }
}

}  // namespace
