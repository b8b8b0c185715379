// The hash-library client against the real stand-in, loaded from the OS layer's folder. Expected
// values were computed independently with the openssl command line, for example
//   printf john.doe | openssl dgst -sha256 -mac HMAC -macopt hexkey:00001505
#include "hash_client.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zema/errors.h"
#include "zema/msgids.h"
#include "zema/os.h"
#include "zema/tokens.h"
#include "zema/trace.h"
#include "zema_testing/canary.h"
#include "zema_testing/trace_capture.h"

namespace {

namespace fs = std::filesystem;

// Written to the key file that ZEMA_HASH_KEY_FILE_ENV names; an open with exitKey 1 uses it.
const char kExitKey[] = "exit-key-0123456789\n";
// Passed as the maximum argument of every hash call.
constexpr uint32_t kNoMaximum = 0xFFFFFFFFu;
// Seed whose value, and its bytes, must never appear in the trace.
constexpr uint32_t kSecretSeed = 2000000000u;

// Keeps each wide unit's low byte until a zero unit. A null pointer gives an empty string.
std::string Narrow(const ZEMA_WCHAR *text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// Each test gets a zeroed error anchor and its own scratch folder holding the exit-key file. The
// environment variable points at that file, and TearDown undoes all of these.
class HashClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // calloc zeroes the anchor, so iCount starts at 0 before any error is captured.
    ctrl_.pErrorAnchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
    // The process id keeps parallel test processes from sharing a folder.
    scratch_ = fs::path(testing::TempDir()) / ("zema_hash_client_" + std::to_string(getpid()));
    fs::create_directories(scratch_);
    keyFile_ = (scratch_ / "key").string();
    // The temporary stream is closed at the end of the statement, so the key is on disk before any
    // open reads it.
    std::ofstream(keyFile_, std::ios::binary) << kExitKey;
    setenv(ZEMA_HASH_KEY_FILE_ENV, keyFile_.c_str(), 1);
  }
  void TearDown() override {
    // Unsetting comes before the folder is removed, so no later load can find a deleted key file.
    unsetenv(ZEMA_HASH_KEY_FILE_ENV);
    TermErrors(ctrl_.pErrorAnchor);
    fs::remove_all(scratch_);
  }

  // Loads and opens a service; returns its token.
  uint32_t Open(uint32_t seed, uint8_t exitKey) {
    EXPECT_EQ(ZEMALoadHashLibrary(&ctrl_, &api_), 0);
    uint32_t token = 0;
    EXPECT_EQ(ZEMAHashInit(&api_, ZEMA_ALGO_SHA256, seed, exitKey, &token), 0);
    return token;
  }
  // The service is ended while the library is still loaded, since ZEMAHashTerm calls through its
  // entry points.
  void Close(uint32_t token) {
    EXPECT_EQ(ZEMAHashTerm(&api_, token), 0);
    EXPECT_EQ(ZEMAUnloadHashLibrary(api_.pLibHandle), 0);
  }
  // Passes 0 as the per-value seed, so only the seed given at open applies.
  uint32_t Hash(uint32_t token, const std::string &text) {
    uint32_t value = 0;
    EXPECT_EQ(ZEMAHashAlgorithm(&api_, token, text.data(), static_cast<int32_t>(text.size()), 0,
                                kNoMaximum, &value),
              0);
    return value;
  }

  // Number of errors captured on the anchor. Newest reads its last record.
  int32_t Errors() const { return ctrl_.pErrorAnchor->iCount; }
  const ErrorRecord &Newest() const { return *ctrl_.pErrorAnchor->pLast; }
  static std::string TokenText(const ErrorRecord &r, int i) { return Narrow(r.tokens[i].pwszText); }

  MK_BLK_DEF_I ctrl_{};
  HashLibApi api_{};
  fs::path scratch_;
  std::string keyFile_;
};

TEST_F(HashClientTest, HashesThroughTheLoadedLibrary) {
  // Expected digests come from the openssl command in the header. Each case loads, opens, hashes
  // and closes again, so no state carries over.
  const struct {
    uint32_t seed;
    uint8_t exitKey;
    const char *text;
    uint32_t expected;
  } cases[] = {
      {0, 0, "abc", 0xBA7816BFu},         {0, 0, "john.doe", 0x30F69670u},
      {5381, 0, "john.doe", 0x66DCE128u}, {kSecretSeed, 0, "abc", 0xE1C50B80u},
      {0, 1, "john.doe", 0xA41DD069u},    {0, 1, "j\xC3\xB6hn", 0x413081FEu},
  };
  for (const auto &c : cases) {
    const uint32_t token = Open(c.seed, c.exitKey);
    ASSERT_NE(api_.pLibHandle, nullptr);
    // All five entry points must be bound after a load.
    EXPECT_TRUE(api_.mod_hash_init && api_.mod_hash_digest && api_.mod_hash_algorithm &&
                api_.mod_hash_term && api_.mod_get_message);
    EXPECT_EQ(Hash(token, c.text), c.expected) << c.text << " seed " << c.seed;
    Close(token);
  }
  EXPECT_EQ(Errors(), 0);
}

TEST_F(HashClientTest, SeedsKeysAndHashedValuesStayOutOfTheTrace) {
  zema_testing::CanarySearch search({zema_testing::Canary::Seed(kSecretSeed),
                                     zema_testing::Canary::Text("exit-key-0123456789"),
                                     zema_testing::Canary::Text("john.doe")});
  zema_testing::TraceCapture capture(true, 0xFFFFFFFFu);
  // The first pass opens with kSecretSeed, and the second uses the exit key with seed 0. Both pass
  // kSecretSeed as the seed of the "jane" value.
  for (uint8_t exitKey : {0, 1}) {
    const uint32_t token = Open(exitKey ? 0 : kSecretSeed, exitKey);
    Hash(token, "john.doe");
    uint32_t value = 0;
    ZEMAHashAlgorithm(&api_, token, "jane", 4, kSecretSeed, kNoMaximum, &value);
    Close(token);
  }
  EXPECT_FALSE(capture.contains("exit-key"));
  EXPECT_FALSE(capture.contains("john.doe"));
  const unsigned char seedBytes[2][4] = {{0x77, 0x35, 0x94, 0x00}, {0x00, 0x94, 0x35, 0x77}};
  int seedSlots = 0;
  for (const auto &r : capture.records()) {
    for (const auto &s : r.slots) {
      EXPECT_NE(s.value, kSecretSeed) << s.name;
      for (const auto &bytes : seedBytes) {
        // Searches each slot's raw data for both byte arrays.
        EXPECT_EQ(std::search(s.data.begin(), s.data.end(), bytes, bytes + 4), s.data.end())
            << s.name;
      }
      // Seed slots may carry only the seed's length, never its value.
      if (s.name == "uiSeedVal" || s.name == "uiSeed") {
        ++seedSlots;
        EXPECT_EQ(s.value, 4u);  // only that a seed is present, and its length
      }
    }
  }
  EXPECT_EQ(seedSlots, 3);  // the seeded open and the two seeded values
  // Runs the canary search over the trace.
  search.Trace();
  EXPECT_GT(search.traceRecordsSearched(), 10u);
  EXPECT_TRUE(search.clean()) << search.report();
}

TEST_F(HashClientTest, InitTracesTheKeyInUse) {
  const struct {
    uint32_t seed;
    uint8_t exitKey;
    const char *text;
  } cases[] = {
      {0, 0, "KYVMK4271I: The hash algorithm will be invoked without a key."},
      {7, 0, "KYVMK4270I: The hash algorithm will be invoked with the supplied seed as key."},
      {0, 1,
       "KYVMK4269I: The hash algorithm will be invoked with the key supplied by the hash exit."},
  };
  for (const auto &c : cases) {
    // The capture is scoped to one case, so each message is looked for only among that open's info
    // records.
    zema_testing::TraceCapture capture(true, KNL_TRC_INFO);
    Close(Open(c.seed, c.exitKey));
    bool found = false;
    for (const auto &r : capture.records()) {
      const zema_testing::TraceSlot *text = r.slot("Text");
      if (text == nullptr) continue;
      const std::u32string wide = text->wtext();
      found = std::string(wide.begin(), wide.end()) == c.text;
      // Every record that carries text must be at info level.
      EXPECT_EQ(r.level, KNL_TRC_INFO);
    }
    EXPECT_TRUE(found) << c.text;
  }
}

TEST_F(HashClientTest, InitFailuresAreReturnedUncaptured) {
  ASSERT_EQ(ZEMALoadHashLibrary(&ctrl_, &api_), 0);
  uint32_t token = 0;
  // Any algorithm id other than ZEMA_ALGO_SHA256 is refused by init.
  EXPECT_EQ(ZEMAHashInit(&api_, 5150, 0, 0, &token), ZEMA_MSG_HASH_BAD_ALGORITHM);
  // With the variable gone, asking for the exit key finds no key file.
  unsetenv(ZEMA_HASH_KEY_FILE_ENV);
  EXPECT_EQ(ZEMAHashInit(&api_, ZEMA_ALGO_SHA256, 0, 1, &token), ZEMA_MSG_HASH_NO_EXIT_KEY);
  EXPECT_EQ(token, 0u);
  // Init failures are only returned; nothing is captured on the anchor.
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(ZEMAUnloadHashLibrary(api_.pLibHandle), 0);
}

TEST_F(HashClientTest, MissingLibraryIsCapturedWithItsPath) {
  const std::string dir = scratch_.string();
  EXPECT_EQ(zema::hashclient::LoadHashLibraryFrom(&ctrl_, &api_, dir.c_str()),
            ZEMA_OS_LOAD_LIBRARY_FAILED);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Newest().iMsgId, ZEMA_OS_LOAD_LIBRARY_FAILED);
  EXPECT_EQ(Newest().iRowNum, 0);
  ASSERT_EQ(Newest().sTokenCount, 1);
  EXPECT_EQ(Newest().tokens[0].iTokenId, ZEMA_TOKID_LIB_NAME);
  // The folder has no trailing slash, so one is added before the file name.
  EXPECT_EQ(TokenText(Newest(), 0), dir + "/libzema_hash.so.11.3");
  EXPECT_EQ(api_.pLibHandle, nullptr);
}

// A 3061-character folder is refused before the file name is appended. Its token holds the folder
// as given.
TEST_F(HashClientTest, APathThatDoesNotFitIsRefusedBeforeLoading) {
  const std::string dir = "/" + std::string(3060, 'd');
  EXPECT_EQ(zema::hashclient::LoadHashLibraryFrom(&ctrl_, &api_, dir.c_str()),
            ZEMA_OS_LOAD_LIBRARY_FAILED);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Newest().tokens[0].iTokenId, ZEMA_TOKID_LIB_NAME);
  EXPECT_EQ(TokenText(Newest(), 0), dir);
}

TEST_F(HashClientTest, FailedBindIsCapturedAndUnloadsTheLibrary) {
  // A loadable library without the hash library's entry points, under its file name.
  const fs::path impostor = scratch_ / zema::hashclient::kLibraryFile;
  fs::copy_file(ZEMA_IMPOSTOR_LIBRARY, impostor);
  // With a trailing slash, the captured path below has exactly one separator between folder and
  // file.
  const std::string dir = scratch_.string() + "/";
  EXPECT_EQ(zema::hashclient::LoadHashLibraryFrom(&ctrl_, &api_, dir.c_str()),
            ZEMA_OS_PROC_NOT_FOUND);
  ASSERT_EQ(Errors(), 1);
  ASSERT_EQ(Newest().sTokenCount, 2);
  EXPECT_EQ(Newest().tokens[0].iTokenId, ZEMA_TOKID_PROC_NAME);
  // Binding stops at the first missing entry point, mod_hash_init, whose name is the first token.
  EXPECT_EQ(TokenText(Newest(), 0), "mod_hash_init");
  EXPECT_EQ(Newest().tokens[1].iTokenId, ZEMA_TOKID_LIB_NAME);
  EXPECT_EQ(TokenText(Newest(), 1), impostor.string());
  const HashLibApi empty{};
  // A failed bind leaves api_ all zero, as if never loaded.
  EXPECT_EQ(std::memcmp(&api_, &empty, sizeof api_), 0);
  // RTLD_NOLOAD returns null only if the impostor is no longer loaded, which shows the failed bind
  // unloaded it.
  EXPECT_EQ(dlopen(impostor.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(HashClientTest, ForwardedFailuresAreReturnedAndTraced) {
  zema_testing::TraceCapture capture;
  const uint32_t token = Open(0, 0);
  // Once ended, the token is refused by both the hash call and a second term.
  EXPECT_EQ(ZEMAHashTerm(&api_, token), 0);
  uint32_t value = 0;
  EXPECT_EQ(ZEMAHashAlgorithm(&api_, token, "a", 1, 0, kNoMaximum, &value),
            ZEMA_MSG_HASH_BAD_TOKEN);
  EXPECT_EQ(ZEMAHashTerm(&api_, token), ZEMA_MSG_HASH_BAD_TOKEN);
  EXPECT_EQ(ZEMAUnloadHashLibrary(api_.pLibHandle), 0);
  // A null handle fails to unload with an OS error.
  EXPECT_EQ(ZEMAUnloadHashLibrary(nullptr), ZEMA_OS_UNLOAD_LIBRARY_FAILED);
  std::vector<std::string> texts;
  for (const auto &r : capture.records()) {
    if (const zema_testing::TraceSlot *s = r.slot("InfoMsg")) texts.push_back(s->text());
  }
  // Only these two failures write an InfoMsg slot, in this order.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"SHA256 algorithm failed", "Failed to unload Hash library"}));
}

TEST_F(HashClientTest, NullArgumentsAreRefused) {
  uint32_t token = 0, value = 0;
  EXPECT_EQ(ZEMALoadHashLibrary(nullptr, &api_), -1);
  EXPECT_EQ(ZEMALoadHashLibrary(&ctrl_, nullptr), -1);
  EXPECT_EQ(ZEMAHashInit(nullptr, ZEMA_ALGO_SHA256, 0, 0, &token), -1);
  // Before a load binds entry points, init returns -1 even with valid arguments.
  EXPECT_EQ(ZEMAHashInit(&api_, ZEMA_ALGO_SHA256, 0, 0, &token), -1);  // nothing bound yet
  EXPECT_EQ(ZEMAHashAlgorithm(nullptr, 1, "a", 1, 0, kNoMaximum, &value), -1);
  EXPECT_EQ(ZEMAHashTerm(nullptr, 1), -1);
  EXPECT_EQ(ZEMAGetMessage(nullptr, ZEMA_MSG_HASH_NO_KEY, 0), -1);
  token = Open(0, 0);
  // A negative value length is refused after a successful open.
  EXPECT_EQ(ZEMAHashAlgorithm(&api_, token, "a", -1, 0, kNoMaximum, &value), -1);
  EXPECT_EQ(ZEMAGetMessage(&api_, 5379, 1), -1);  // not one of the hash library's messages
  Close(token);
}

}  // namespace
