// The hash library stand-in, loaded by its file name and bound by entry name as its client does.
// Expected values were computed independently with the openssl command line, for example
//   printf abc | openssl dgst -sha256 -mac HMAC -macopt hexkey:00001505
#include "zema/errors.h"
#include "zema/hash.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "zema/msgids.h"

namespace {

const ZEMA_WCHAR kHmacText[] = {'H', 'M', 'A', 'C', 0};
const char kExitKey[] = "exit-key-0123456789\n";

std::string Narrow(const ZEMA_WCHAR *text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// A seed operand as the client builds it.
struct SeedOperand {
  MKPRM_VAL_WC_SS holder{};
  MK_INIT_OP_DEF op{};

  SeedOperand() {
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = ZEMA_OPR_HASHLIB_SEED;
  }
  static SeedOperand Integer(uint32_t seed) {
    SeedOperand s;
    s.op.iValueSubtype = PARM_VALUE_INTEGER;
    s.op.value.iValue = static_cast<int32_t>(seed);
    return s;
  }
  static SeedOperand Text(const ZEMA_WCHAR *text, int32_t bytes) {
    SeedOperand s;
    s.op.iValueSubtype = PARM_VALUE_WIDE;
    s.op.iValueBytes = bytes;
    s.holder.pwszValue = const_cast<ZEMA_WCHAR *>(text);
    return s;
  }
  // The holder lives inside the object, so the pointer is set where the object ends up.
  const MK_INIT_OP_DEF *get() {
    if (op.iValueSubtype == PARM_VALUE_WIDE) op.value.pWcValue = &holder;
    return &op;
  }
};

class HashLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(ZEMA_HASH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    api_.mod_hash_init = reinterpret_cast<ZEMAModHashInit>(dlsym(handle_, "mod_hash_init"));
    api_.mod_hash_digest = reinterpret_cast<ZEMAModHashDigest>(dlsym(handle_, "mod_hash_digest"));
    api_.mod_hash_algorithm =
        reinterpret_cast<ZEMAModHashAlgorithm>(dlsym(handle_, "mod_hash_algorithm"));
    api_.mod_hash_term = reinterpret_cast<ZEMAModHashTerm>(dlsym(handle_, "mod_hash_term"));
    api_.mod_get_message = reinterpret_cast<ZEMAModGetMessage>(dlsym(handle_, "mod_get_message"));
    ASSERT_TRUE(api_.mod_hash_init && api_.mod_hash_digest && api_.mod_hash_algorithm &&
                api_.mod_hash_term && api_.mod_get_message);
    keyFile_ = testing::TempDir() + "zema_hash_key_" + std::to_string(getpid());
    WriteKeyFile(kExitKey);
    setenv(ZEMA_HASH_KEY_FILE_ENV, keyFile_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(ZEMA_HASH_KEY_FILE_ENV);
    std::remove(keyFile_.c_str());
    if (handle_ != nullptr) dlclose(handle_);
  }

  void WriteKeyFile(const std::string &content) {
    std::ofstream(keyFile_, std::ios::binary | std::ios::trunc) << content;
  }

  // Opens a service and returns its token; 0 on failure with the result in `result`.
  uint32_t Open(const MK_INIT_OP_DEF *seed, int *result = nullptr, uint32_t *info = nullptr) {
    uint32_t token = 0, infoId = 0;
    const int rc = api_.mod_hash_init(&token, seed, &infoId);
    if (result != nullptr) *result = rc;
    if (info != nullptr) *info = infoId;
    return rc == 0 ? token : 0;
  }

  uint32_t Value(uint32_t token, const std::string &text, uint32_t max = 0xFFFFFFFFu,
                 uint32_t seed = 0) {
    uint32_t value = 0;
    EXPECT_EQ(api_.mod_hash_algorithm(token, text.data(), text.size(), seed, max, &value), 0);
    return value;
  }

  void *handle_ = nullptr;
  HashLibApi api_{};
  std::string keyFile_;
};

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
