// The hash library stand-in, loaded by its file name and bound by entry name as its client does.
// Expected values were computed independently with the openssl command line, for example
//   printf abc | openssl dgst -sha256 -mac HMAC -macopt hexkey:00001505
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hash_test_support.h"
#include "zema/msgids.h"
#include "zema_testing/forked_child.h"

namespace {

using namespace hash_testing;

enum class Key { None, Seed5381, Seed2000000000, Exit };

struct Vector {
  Key key;
  const char *text;
  uint32_t max;
  uint32_t expected;
};

// First four digest bytes from openssl; the modulo rows reduce those values by hand.
const Vector kVectors[] = {
    {Key::None, "abc", 0xFFFFFFFFu, 0xBA7816BFu},
    {Key::None, "", 0xFFFFFFFFu, 0xE3B0C442u},
    {Key::None, "john.doe", 0xFFFFFFFFu, 0x30F69670u},
    {Key::None, "j\xC3\xB6hn", 0xFFFFFFFFu, 0xD099E941u},
    {Key::None, "abc", 999, 3128432319u % 1000},
    {Key::None, "abc", 0, 0},
    {Key::None, "abc", 0xFFFFFFFEu, 0xBA7816BFu},
    {Key::Seed5381, "abc", 0xFFFFFFFFu, 0xF7BC6C1Eu},
    {Key::Seed5381, "", 0xFFFFFFFFu, 0xF430CD63u},
    {Key::Seed5381, "john.doe", 0xFFFFFFFFu, 0x66DCE128u},
    {Key::Seed2000000000, "abc", 0xFFFFFFFFu, 0xE1C50B80u},
    {Key::Seed2000000000, "john.doe", 0xFFFFFFFFu, 0xF66B87D0u},
    {Key::Exit, "abc", 0xFFFFFFFFu, 0x6F8264E2u},
    {Key::Exit, "", 0xFFFFFFFFu, 0xD894F679u},
    {Key::Exit, "john.doe", 0xFFFFFFFFu, 0xA41DD069u},
    {Key::Exit, "j\xC3\xB6hn", 0xFFFFFFFFu, 0x413081FEu},
    {Key::Exit, "john.doe", 65535, 0xA41DD069u % 65536},
};

TEST_F(HashLibraryTest, ValuesMatchIndependentDigests) {
  for (const Vector &v : kVectors) {
    SeedOperand seed;
    const MK_INIT_OP_DEF *op = nullptr;
    switch (v.key) {
      case Key::None: break;
      case Key::Seed5381:
        seed = SeedOperand::Integer(5381);
        op = seed.get();
        break;
      case Key::Seed2000000000:
        seed = SeedOperand::Integer(2000000000);
        op = seed.get();
        break;
      case Key::Exit:
        seed = SeedOperand::Text(kHmacText, 20);
        op = seed.get();
        break;
    }
    const uint32_t token = Open(op);
    ASSERT_NE(token, 0u);
    EXPECT_EQ(Value(token, v.text, v.max), v.expected) << v.text << " key " << int(v.key);
    EXPECT_EQ(api_.mod_hash_term(token), 0);
  }
}

constexpr Key kKeys[] = {Key::None, Key::Seed5381, Key::Seed2000000000, Key::Exit};

// The seed operand of a key kind, held in `seed`; null for no key.
const MK_INIT_OP_DEF *SeedFor(Key key, SeedOperand &seed) {
  switch (key) {
    case Key::None: return nullptr;
    case Key::Seed5381: seed = SeedOperand::Integer(5381); break;
    case Key::Seed2000000000: seed = SeedOperand::Integer(2000000000); break;
    case Key::Exit: seed = SeedOperand::Text(kHmacText, 20); break;
  }
  return seed.get();
}

// A service restarts its work for each value: values hashed one after the other, alternating with
// other services and with values under a call's own seed, come out as from a fresh service.
TEST_F(HashLibraryTest, InterleavedServicesMatchIndependentDigests) {
  uint32_t tokens[std::size(kKeys)] = {};
  for (Key key : kKeys) {
    SeedOperand seed;
    tokens[int(key)] = Open(SeedFor(key, seed));
    ASSERT_NE(tokens[int(key)], 0u);
  }
  for (int round = 0; round < 2; ++round) {
    for (const Vector &v : kVectors) {
      EXPECT_EQ(Value(tokens[int(v.key)], v.text, v.max), v.expected)
          << v.text << " key " << int(v.key);
      EXPECT_EQ(Value(tokens[int(v.key)], "abc", 0xFFFFFFFFu, 5381), 0xF7BC6C1Eu) << int(v.key);
    }
  }
  for (uint32_t token : tokens) EXPECT_EQ(api_.mod_hash_term(token), 0);
}

// Two threads per key kind, each opening, using and closing a service of its own.
TEST_F(HashLibraryTest, ServicesOnThreadsOfTheirOwnKeepTheirValues) {
  constexpr size_t kThreads = 2 * std::size(kKeys);
  int failures[kThreads] = {};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &failures, &start] {
      const Key key = kKeys[t % std::size(kKeys)];
      SeedOperand seed;
      uint32_t token = 0, info = 0;
      if (api_.mod_hash_init(&token, SeedFor(key, seed), &info) != 0) {
        ++failures[t];
      }
      start.arrive_and_wait();
      for (int round = 0; failures[t] == 0 && round < 2000; ++round) {
        for (const Vector &v : kVectors) {
          if (v.key != key) continue;
          uint32_t value = 0;
          const size_t length = std::char_traits<char>::length(v.text);
          if (api_.mod_hash_algorithm(token, v.text, length, 0, v.max, &value) != 0 ||
              value != v.expected) {
            ++failures[t];
          }
        }
      }
      if (api_.mod_hash_term(token) != 0) ++failures[t];
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST_F(HashLibraryTest, InitNamesTheKeyInUse) {
  SeedOperand seeded = SeedOperand::Integer(7);
  SeedOperand exit = SeedOperand::Text(kHmacText, 20);
  const struct {
    const MK_INIT_OP_DEF *seed;
    uint32_t info;
  } cases[] = {{nullptr, ZEMA_MSG_HASH_NO_KEY},
               {seeded.get(), ZEMA_MSG_HASH_KEY_SEED},
               {exit.get(), ZEMA_MSG_HASH_KEY_EXIT}};
  for (const auto &c : cases) {
    int rc = -1;
    uint32_t info = 0;
    const uint32_t token = Open(c.seed, &rc, &info);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(token, 0u);
    EXPECT_EQ(info, c.info);
    api_.mod_hash_term(token);
  }
}

TEST_F(HashLibraryTest, CallSeedKeysOneValueLikeASeededService) {
  SeedOperand seed = SeedOperand::Integer(5381);
  const uint32_t seeded = Open(seed.get());
  const uint32_t unkeyed = Open(nullptr);
  EXPECT_EQ(Value(unkeyed, "abc", 0xFFFFFFFFu, 5381), 0xF7BC6C1Eu);
  EXPECT_EQ(Value(seeded, "abc", 0xFFFFFFFFu, 5381), 0xF7BC6C1Eu);
  EXPECT_EQ(Value(unkeyed, "abc"), 0xBA7816BFu);
  api_.mod_hash_term(seeded);
  api_.mod_hash_term(unkeyed);
}

TEST_F(HashLibraryTest, ExitKeyFileProblemsFailTheOpen) {
  SeedOperand exit = SeedOperand::Text(kHmacText, 20);
  int rc = 0;

  unsetenv(ZEMA_HASH_KEY_FILE_ENV);
  EXPECT_EQ(Open(exit.get(), &rc), 0u);
  EXPECT_EQ(rc, ZEMA_MSG_HASH_NO_EXIT_KEY);

  setenv(ZEMA_HASH_KEY_FILE_ENV, (keyFile_ + ".missing").c_str(), 1);
  EXPECT_EQ(Open(exit.get(), &rc), 0u);
  EXPECT_EQ(rc, ZEMA_MSG_HASH_NO_EXIT_KEY);

  setenv(ZEMA_HASH_KEY_FILE_ENV, testing::TempDir().c_str(), 1);  // a directory
  EXPECT_EQ(Open(exit.get(), &rc), 0u);
  EXPECT_EQ(rc, ZEMA_MSG_HASH_NO_EXIT_KEY);

  setenv(ZEMA_HASH_KEY_FILE_ENV, keyFile_.c_str(), 1);
  WriteKeyFile("");
  EXPECT_EQ(Open(exit.get(), &rc), 0u);
  EXPECT_EQ(rc, ZEMA_MSG_HASH_KEY_SIZE);

  WriteKeyFile(std::string(4097, 'k'));
  EXPECT_EQ(Open(exit.get(), &rc), 0u);
  EXPECT_EQ(rc, ZEMA_MSG_HASH_KEY_SIZE);

  WriteKeyFile(std::string(4096, 'k'));
  const uint32_t token = Open(exit.get(), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(api_.mod_hash_term(token), 0);
}

// A start never waits on the key file: only a regular file is taken. Each start runs in a child
// process that an alarm ends if the start waits (it never should), so that a start that blocks fails
// the test instead of hanging it.
TEST_F(HashLibraryTest, AKeyFileThatCouldMakeTheStartWaitIsRefusedAtOnce) {
  const std::string fifo = keyFile_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A regular file that grows all the while: still read to 4097 bytes at most, and refused as too long.
  // A process of its own grows it, so that the children that start carry no thread of this one.
  const std::string growing = keyFile_ + ".growing";
  std::ofstream(growing, std::ios::binary) << std::string(5000, 'g');
  struct Grower {
    pid_t pid;
    ~Grower() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } grower{fork()};
  ASSERT_GE(grower.pid, 0);
  if (grower.pid == 0) {
    const int fd = open(growing.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    static const char chunk[512] = {};
    while (fd >= 0 && write(fd, chunk, sizeof chunk) > 0) usleep(1000);
    _exit(0);
  }
  int writer = -1;  // a writer that never writes, when the case asks for one
  const struct {
    const char *name;
    std::string path;
    bool withWriter;
    int expected;
  } cases[] = {
      {"a FIFO with no writer", fifo, false, ZEMA_MSG_HASH_NO_EXIT_KEY},
      {"a FIFO whose writer never writes", fifo, true, ZEMA_MSG_HASH_NO_EXIT_KEY},
      {"/dev/zero, a device that never ends", "/dev/zero", false, ZEMA_MSG_HASH_NO_EXIT_KEY},
      {"/dev/urandom", "/dev/urandom", false, ZEMA_MSG_HASH_NO_EXIT_KEY},
      {"a regular file that keeps growing", growing, false, ZEMA_MSG_HASH_KEY_SIZE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Opened for reading and writing, a FIFO's open does not wait for a reader.
    if (c.withWriter) {
      ASSERT_GE(writer = open(c.path.c_str(), O_RDWR | O_CLOEXEC), 0);
    }
    setenv(ZEMA_HASH_KEY_FILE_ENV, c.path.c_str(), 1);
    SeedOperand exit = SeedOperand::Text(kHmacText, 20);
    const std::string end = zema_testing::EndOfChild([&] {
      alarm(1);
      int rc = 0;
      const uint32_t token = Open(exit.get(), &rc);
      alarm(0);
      if (token != 0) api_.mod_hash_term(token);
      return rc == c.expected ? 0 : 1;
    });
    EXPECT_EQ(end, "exit 0") << "exit 1: another result; signal Alarm clock: the start waited";
    if (writer >= 0) close(std::exchange(writer, -1));
  }
  std::remove(fifo.c_str());
  std::remove(growing.c_str());
}

// What a failed exit key was, as mod_hash_init_detail tells the client for its error record: the
// file's size, or what is wrong with the variable's file; never a byte of the key.
TEST_F(HashLibraryTest, AFailedExitKeyIsDescribedWithoutTheKey) {
  const auto initDetail = reinterpret_cast<ZEMAModHashInitDetail>(dlsym(handle_, "mod_hash_init_detail"));
  ASSERT_NE(initDetail, nullptr);
  const std::string canary = "KEY-CANARY-7f3a";
  std::string big;
  while (big.size() < 10000) big += canary;
  big.resize(10000);
  const std::string oversized = big.substr(0, 4097);
  const std::string missing = keyFile_ + ".missing";
  const std::string directory = testing::TempDir();
  const struct {
    const char *name;
    const char *variable;  // null: unset
    const char *content;   // null: the file is left as it is
    int expected;
    std::string keySize;
    std::string problem;
  } cases[] = {
      {"no variable", nullptr, nullptr, ZEMA_MSG_HASH_NO_EXIT_KEY, "", "is not set"},
      {"an empty variable", "", nullptr, ZEMA_MSG_HASH_NO_EXIT_KEY, "", "is empty"},
      {"a file that is not there", missing.c_str(), nullptr, ZEMA_MSG_HASH_NO_EXIT_KEY, "",
       "names " + missing + ", which cannot be opened (No such file or directory)"},
      {"a directory", directory.c_str(), nullptr, ZEMA_MSG_HASH_NO_EXIT_KEY, "",
       "names " + directory + ", which is not a regular file"},
      {"an empty file", keyFile_.c_str(), "", ZEMA_MSG_HASH_KEY_SIZE, "0", ""},
      {"a file of 4097 bytes", keyFile_.c_str(), oversized.c_str(), ZEMA_MSG_HASH_KEY_SIZE, "4097", ""},
      {"a file of 10000 bytes, read to 4097", keyFile_.c_str(), big.c_str(), ZEMA_MSG_HASH_KEY_SIZE, "10000", ""},
      {"a good key", keyFile_.c_str(), kExitKey, 0, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content != nullptr) WriteKeyFile(c.content);
    if (c.variable != nullptr) {
      setenv(ZEMA_HASH_KEY_FILE_ENV, c.variable, 1);
    } else {
      unsetenv(ZEMA_HASH_KEY_FILE_ENV);
    }
    SeedOperand exit = SeedOperand::Text(kHmacText, 20);
    ZEMAHashKeyFileDetail detail;
    std::memset(&detail, 'x', sizeof detail);  // what a call leaves must be its own
    uint32_t token = 0, info = 0;
    EXPECT_EQ(initDetail(&token, exit.get(), &info, &detail), c.expected);
    EXPECT_EQ(std::string(detail.szKeySize), c.keySize);
    EXPECT_EQ(std::string(detail.szProblem), c.problem);
    EXPECT_EQ(std::string(detail.szProblem).find("KEY-CANARY"), std::string::npos);
    if (token != 0) {
      EXPECT_EQ(api_.mod_hash_term(token), 0);
    }
  }
}

TEST_F(HashLibraryTest, KeyIsReadOnceAtOpen) {
  SeedOperand exit = SeedOperand::Text(kHmacText, 20);
  const uint32_t token = Open(exit.get());
  WriteKeyFile("another key");
  EXPECT_EQ(Value(token, "abc"), 0x6F8264E2u);
  api_.mod_hash_term(token);
}

TEST_F(HashLibraryTest, InvalidSeedOperandsAreRefused) {
  const ZEMA_WCHAR other[] = {'S', 'E', 'E', 'D', 0};
  const ZEMA_WCHAR longer[] = {'H', 'M', 'A', 'C', 'X', 0};
  SeedOperand wrongId = SeedOperand::Integer(1);
  wrongId.op.usOprId = 6540;
  SeedOperand text = SeedOperand::Text(other, 20);
  SeedOperand tooLong = SeedOperand::Text(longer, 24);
  SeedOperand shortBytes = SeedOperand::Text(kHmacText, 12);
  SeedOperand noText = SeedOperand::Text(nullptr, 20);
  SeedOperand multibyte = SeedOperand::Integer(1);
  multibyte.op.iValueSubtype = PARM_VALUE_MULTIBYTE;
  for (SeedOperand *s : {&wrongId, &text, &tooLong, &shortBytes, &noText, &multibyte}) {
    int rc = 0;
    EXPECT_EQ(Open(s->get(), &rc), 0u);
    EXPECT_EQ(rc, ZEMA_MSG_HASH_BAD_SEED);
  }
}

TEST_F(HashLibraryTest, StaleAndUnknownTokensAreRefused) {
  const uint32_t token = Open(nullptr);
  ASSERT_EQ(api_.mod_hash_term(token), 0);
  uint32_t value = 0;
  EXPECT_EQ(api_.mod_hash_algorithm(token, "a", 1, 0, 0xFFFFFFFFu, &value),
            ZEMA_MSG_HASH_BAD_TOKEN);
  EXPECT_EQ(api_.mod_hash_term(token), ZEMA_MSG_HASH_BAD_TOKEN);
  EXPECT_EQ(api_.mod_hash_term(0), ZEMA_MSG_HASH_BAD_TOKEN);
  // A token is not handed out again while the process lives.
  const uint32_t next = Open(nullptr);
  EXPECT_NE(next, token);
  api_.mod_hash_term(next);
}

TEST_F(HashLibraryTest, NullArgumentsAreRefused) {
  uint32_t token = 0, info = 0, value = 0;
  EXPECT_EQ(api_.mod_hash_init(nullptr, nullptr, &info), ZEMA_MSG_HASH_NULL_TOKEN);
  EXPECT_EQ(api_.mod_hash_init(&token, nullptr, nullptr), ZEMA_MSG_HASH_NULL_TOKEN);
  token = Open(nullptr);
  EXPECT_EQ(api_.mod_hash_algorithm(token, nullptr, 3, 0, 0xFFFFFFFFu, &value),
            ZEMA_MSG_HASH_NULL_INPUT);
  EXPECT_EQ(api_.mod_hash_algorithm(token, "abc", 3, 0, 0xFFFFFFFFu, nullptr),
            ZEMA_MSG_HASH_NULL_OUTPUT);
  EXPECT_EQ(api_.mod_hash_algorithm(token, nullptr, 0, 0, 0xFFFFFFFFu, &value), 0);
  EXPECT_EQ(value, 0xE3B0C442u);
  EXPECT_EQ(api_.mod_get_message(nullptr), -1);
  api_.mod_hash_term(token);
}

TEST_F(HashLibraryTest, DigestIsTheWholeSha256) {
  const uint32_t token = Open(nullptr);
  uint8_t digest[40] = {};
  uint32_t length = 31;
  EXPECT_EQ(api_.mod_hash_digest(token, "abc", 3, digest, &length), ZEMA_MSG_HASH_BUFFER_SHORT);
  EXPECT_EQ(length, 32u);
  length = sizeof digest;
  ASSERT_EQ(api_.mod_hash_digest(token, "abc", 3, digest, &length), 0);
  EXPECT_EQ(length, 32u);
  const uint8_t expected[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + 32),
            std::vector<uint8_t>(expected, expected + 32));
  api_.mod_hash_term(token);
}

TEST_F(HashLibraryTest, MessagesInWideAndNarrowForm) {
  ZEMA_WCHAR source[523] = {}, text[1075] = {}, body[1587] = {};
  ErrMsgBuffersW wide{sizeof source, sizeof text, sizeof body, source, text, body};
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.iMsgId = ZEMA_MSG_HASH_KEY_EXIT;
  request.cOutputForm = 'W';
  request.pBuffers = &wide;
  auto get = [&] { return api_.mod_get_message(&request); };
  ASSERT_EQ(get(), 0);
  EXPECT_EQ(Narrow(source), "ZEMA Hash Library");
  EXPECT_EQ(
      Narrow(text),
      "KYVMK4269I: The hash algorithm will be invoked with the key supplied by the hash exit.");

  // A short buffer receives what fits and its terminator.
  wide.iTextBytes = 7 * 4;
  ASSERT_EQ(get(), 0);
  EXPECT_EQ(Narrow(text), "KYVMK4");

  char nsource[64] = {}, ntext[128] = {}, nbody[128] = {};
  ErrMsgBuffersM narrow{'*', 0, sizeof nsource, sizeof ntext, sizeof nbody, nsource, ntext, nbody};
  request.cOutputForm = 'M';
  request.pBuffers = &narrow;
  request.iMsgId = ZEMA_MSG_HASH_NO_KEY;
  ASSERT_EQ(get(), 0);
  EXPECT_STREQ(ntext, "KYVMK4271I: The hash algorithm will be invoked without a key.");

  request.iMsgId = 5379;
  EXPECT_EQ(get(), ZEMA_MSG_HASH_UNKNOWN_MESSAGE);
}

}  // namespace

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Reference(const Bytes &key, const Bytes &data, bool keyed) {
  Bytes out(32);
  unsigned int length = 0;
  if (keyed) {
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length);
  } else {
    SHA256(data.data(), data.size(), out.data());
    length = 32;
  }
  out.resize(length);
  return out;
}

// Every digest against libcrypto's one-shot HMAC and SHA-256 on random values and keys: exit keys of
// 1 to 200 bytes (longer than a block among them), integer seeds, seeds of the call, no key; values
// of 0 to 300 bytes, and in the first rounds every length up to 130, so that values that end in one
// block with their padding (up to 55 bytes), those that just miss it and those of several blocks all
// come by.
TEST_F(HashLibraryTest, DigestsMatchTheReferenceOnRandomValuesAndKeys) {
  std::mt19937 random(20261214);
  auto randomBytes = [&](size_t n) {
    Bytes b(n);
    for (uint8_t &x : b) x = static_cast<uint8_t>(random());
    return b;
  };
  auto digest = [&](uint32_t token, const Bytes &data, uint32_t seed = 0) {
    if (seed == 0) {
      Bytes out(32);
      uint32_t length = 32;
      EXPECT_EQ(api_.mod_hash_digest(token, data.data(), data.size(), out.data(), &length), 0);
      return out;
    }
    // A call's own seed shows only in the value: its first four digest bytes.
    uint32_t value = 0;
    EXPECT_EQ(api_.mod_hash_algorithm(token, data.data(), data.size(), seed, 0xFFFFFFFFu, &value), 0);
    return Bytes{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                 static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes exitKey = randomBytes(1 + random() % 200);
    WriteKeyFile(std::string(exitKey.begin(), exitKey.end()));
    const uint32_t seed = static_cast<uint32_t>(random()) | 1u;
    const Bytes seedKey = {static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16),
                           static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed)};
    SeedOperand exit = SeedOperand::Text(kHmacText, 20);
    SeedOperand integer = SeedOperand::Integer(seed);
    const uint32_t plainToken = Open(nullptr);
    const uint32_t exitToken = Open(exit.get());
    const uint32_t seedToken = Open(integer.get());
    ASSERT_TRUE(plainToken != 0 && exitToken != 0 && seedToken != 0);
    std::vector<size_t> lengths;
    for (int i = 0; i < 10; ++i) lengths.push_back(random() % 301);
    if (round < 3) {
      for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
    }
    for (size_t length : lengths) {
      const Bytes data = randomBytes(length);
      EXPECT_EQ(digest(plainToken, data), Reference({}, data, false));
      EXPECT_EQ(digest(exitToken, data), Reference(exitKey, data, true));
      EXPECT_EQ(digest(seedToken, data), Reference(seedKey, data, true));
      const Bytes callSeeded = Reference(seedKey, data, true);
      EXPECT_EQ(digest(plainToken, data, seed), Bytes(callSeeded.begin(), callSeeded.begin() + 4));
    }
    for (uint32_t token : {plainToken, exitToken, seedToken}) EXPECT_EQ(api_.mod_hash_term(token), 0);
  }
}

// Tokens name their services directly: many open at once keep their own keys, and a closed token stays
// refused while its slot serves a new service.
TEST_F(HashLibraryTest, ManyOpenServicesKeepTheirKeysAndClosedTokensStayRefused) {
  std::vector<SeedOperand> seeds;
  for (uint32_t i = 1; i <= 300; ++i) seeds.push_back(SeedOperand::Integer(i));
  std::vector<uint32_t> tokens;
  for (SeedOperand &s : seeds) tokens.push_back(Open(s.get()));
  for (size_t i = 0; i < tokens.size(); ++i) {
    ASSERT_NE(tokens[i], 0u);
    const uint32_t seed = static_cast<uint32_t>(i + 1);
    EXPECT_EQ(Value(tokens[i], "john.doe"), Value(tokens[0], "john.doe", 0xFFFFFFFFu, seed));
  }
  for (uint32_t token : tokens) EXPECT_EQ(api_.mod_hash_term(token), 0);
  const uint32_t again = Open(seeds[0].get());
  for (uint32_t token : tokens) {
    uint32_t value = 0;
    EXPECT_EQ(api_.mod_hash_algorithm(token, "x", 1, 0, 0xFFFFFFFFu, &value), ZEMA_MSG_HASH_BAD_TOKEN);
  }
  EXPECT_EQ(api_.mod_hash_term(again), 0);
}

}  // namespace

namespace {

// The table holds a fixed number of services: one more is refused as having no memory, and a closed
// one makes room again.
TEST_F(HashLibraryTest, ServicesBeyondTheTableAreRefusedUntilOneCloses) {
  std::vector<uint32_t> tokens;
  int rc = 0;
  while (tokens.size() < 100000) {
    const uint32_t token = Open(nullptr, &rc);
    if (token == 0) break;
    tokens.push_back(token);
  }
  EXPECT_EQ(rc, ZEMA_MSG_HASH_NO_MEMORY);
  EXPECT_EQ(tokens.size(), size_t{ZEMA_HASH_MAX_SERVICES});
  ASSERT_EQ(api_.mod_hash_term(tokens.back()), 0);
  tokens.pop_back();
  const uint32_t again = Open(nullptr);
  EXPECT_NE(again, 0u);
  EXPECT_EQ(Value(again, "abc"), 0xBA7816BFu);
  tokens.push_back(again);
  for (uint32_t token : tokens) EXPECT_EQ(api_.mod_hash_term(token), 0);
}

}  // namespace
