// An e-mail provider's start that the exit key or the source column refuses, as a C caller reads it:
// the failed start's records, formatted, name what was wrong (the key file's size, the variable and
// why its file gave no key, the column that is not there) and never a byte of the key; and a key file
// that could make the start wait refuses it at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kept_records.h"
#include "zema/errors.h"
#include "zema/hash.h"
#include "zema/msgids.h"
#include "zema/operands.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"
#include "zema_testing/forked_child.h"

namespace {

using zema_testing::Definition;

std::string Narrow(const std::u32string &text) {
  std::string out;
  for (char32_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The message lines of the calling thread's failed start, oldest first, each taken off.
std::vector<std::string> FailedStartLines() {
  std::vector<std::string> lines;
  int16_t count = 0;
  int32_t largest = 0;
  EXPECT_EQ(Provider_GetErrorCount(0, &count, &largest), 0);
  for (int i = 0; i < count; ++i) {
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
    auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
    EXPECT_EQ(Provider_GetError(0, record), 0);
    lines.push_back(Narrow(zema_testing::FormattedLine(record)));
  }
  return lines;
}

class EmailStartRefused : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
    keyFile_ = testing::TempDir() + "zema_key_file_start_" + std::to_string(getpid());
  }
  void TearDown() override {
    unsetenv(ZEMA_HASH_KEY_FILE_ENV);
    std::remove(keyFile_.c_str());
    EXPECT_EQ(Provider_FrmwTerm(), 0);
  }

  // An e-mail service that hashes with the exit key.
  static void Keyed(Definition &d) {
    d.Field(U"EMAIL");
    d.Int(ZEMA_OPR_EML_FLAGS, ZEMA_EML_FLAG_HASH_ENABLED).Int(ZEMA_OPR_ALGO, ZEMA_ALGO_SHA256);
    d.Int(ZEMA_OPR_SEED_HMAC, 0);
  }

  static int Start(Definition &def) {
    int32_t token = -1;
    const int rc = Provider_Init(&token, "EML", 3, def.get(), 0);
    if (rc == 0) Provider_Term(token);
    return rc;
  }

  std::string keyFile_;
};

TEST_F(EmailStartRefused, TheRecordsNameWhatWasWrongWithTheKeyFileAndNeverTheKey) {
  const std::string canary = "KEY-CANARY-7f3a";
  std::string oversized;
  while (oversized.size() < 4097) oversized += canary;
  oversized.resize(4097);
  const std::string missing = keyFile_ + ".missing";
  std::string directory = testing::TempDir();
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  const struct {
    const char *name;
    const char *variable;  // null: unset
    const char *content;   // null: no file is written
    int expected;
    std::string line;
  } cases[] = {
      {"no variable", nullptr, nullptr, ZEMA_MSG_HASH_NO_EXIT_KEY,
       "KYVMK4260E: The hash exit failed to supply a key: ZEMA_HASH_KEY_FILE is not set."},
      {"a file that is not there", missing.c_str(), nullptr, ZEMA_MSG_HASH_NO_EXIT_KEY,
       "KYVMK4260E: The hash exit failed to supply a key: ZEMA_HASH_KEY_FILE names " + missing +
           ", which cannot be opened (No such file or directory)."},
      {"a directory", directory.c_str(), nullptr, ZEMA_MSG_HASH_NO_EXIT_KEY,
       "KYVMK4260E: The hash exit failed to supply a key: ZEMA_HASH_KEY_FILE names " + directory +
           ", which is not a regular file."},
      {"an empty file", keyFile_.c_str(), "", ZEMA_MSG_HASH_KEY_SIZE,
       "KYVMK4257E: Supplied key size 0 is not valid."},
      {"a file of 4097 bytes", keyFile_.c_str(), oversized.c_str(), ZEMA_MSG_HASH_KEY_SIZE,
       "KYVMK4257E: Supplied key size 4097 is not valid."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content != nullptr) std::ofstream(keyFile_, std::ios::binary | std::ios::trunc) << c.content;
    if (c.variable != nullptr) {
      setenv(ZEMA_HASH_KEY_FILE_ENV, c.variable, 1);
    } else {
      unsetenv(ZEMA_HASH_KEY_FILE_ENV);
    }
    Definition def;
    Keyed(def);
    EXPECT_EQ(Start(def), c.expected);
    const std::vector<std::string> lines = FailedStartLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line);
    for (const std::string &line : lines) {
      EXPECT_EQ(line.find("KEY-CANARY"), std::string::npos) << line;
      EXPECT_EQ(line.find("[UNKNOWN TOKEN]"), std::string::npos) << line;
    }
  }
}

// Each start runs in a child process that an alarm ends if it waits (it never should), so that a start
// that blocks fails the test instead of hanging it. The bound leaves the child room to load the
// provider and the hash library under the sanitizers.
TEST_F(EmailStartRefused, AKeyFileThatIsAFifoRefusesTheStartAtOnce) {
  const std::string fifo = keyFile_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv(ZEMA_HASH_KEY_FILE_ENV, fifo.c_str(), 1);
  for (const bool withWriter : {false, true}) {
    SCOPED_TRACE(withWriter ? "a FIFO whose writer never writes" : "a FIFO with no writer");
    // Opened for reading and writing, a FIFO's open does not wait for a reader.
    const int writer = withWriter ? open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
    ASSERT_EQ(writer >= 0, withWriter);
    const std::string end = zema_testing::EndOfChild([&] {
      alarm(5);
      Definition def;
      Keyed(def);
      const int rc = Start(def);
      alarm(0);
      const std::vector<std::string> lines = FailedStartLines();
      const bool named = !lines.empty() && lines.back().find(", which is not a regular file.") != std::string::npos;
      return rc == ZEMA_MSG_HASH_NO_EXIT_KEY && named ? 0 : 1;
    });
    EXPECT_EQ(end, "exit 0") << "exit 1: another result; signal Alarm clock: the start waited";
    if (writer >= 0) close(writer);
  }
  std::remove(fifo.c_str());
}

// The framework refuses a source column that is not among the field definitions before the provider
// sees it: its one record, the one a caller shows, names the column.
TEST_F(EmailStartRefused, ASourceColumnOfNoFieldIsNamed) {
  Definition byName;
  byName.Field(U"EMAIL").Text(ZEMA_OPR_SRC_COLNAME, U"MAIL");
  EXPECT_EQ(Start(byName), ZEMA_MSG_FRMW_BAD_OPERAND);
  EXPECT_EQ(FailedStartLines(),
            (std::vector<std::string>{"KYVMK6003E: Invalid operand 4097 (field MAIL not found) supplied"}));
  Definition byIndex;
  byIndex.Field(U"EMAIL").Int(ZEMA_OPR_SRC_COLINDEX, 3);
  EXPECT_EQ(Start(byIndex), ZEMA_MSG_FRMW_BAD_OPERAND);
  EXPECT_EQ(FailedStartLines(),
            (std::vector<std::string>{"KYVMK6003E: Invalid operand 4101 (field index 3 not found) supplied"}));
}

}  // namespace
