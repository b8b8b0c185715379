// The hash library loaded by its file name and bound by entry name, as its client does, with a key
// file of its own for the exit key.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "zema/errors.h"
#include "zema/hash.h"

namespace hash_testing {

inline constexpr ZEMA_WCHAR kHmacText[] = {'H', 'M', 'A', 'C', 0};
inline constexpr char kExitKey[] = "exit-key-0123456789\n";

inline std::string Narrow(const ZEMA_WCHAR *text) {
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

}  // namespace hash_testing
