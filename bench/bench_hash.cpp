// Digests per second of the hash library's per-value call (mod_hash_algorithm) against the limit that
// libcrypto sets: HMAC-SHA-256 and SHA-256 computed from states prepared once, on the same inputs, on 1
// and 8 threads; each thread hashes through a service of its own, as callers use one token from one
// thread. "mallocs/digest" counts the general heap's allocations of one digest (the program's failing
// heap, in counting mode, outside the timed loop).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zema/hash.h"
#include "bench_support.h"
#include "sha256_reference.h"

namespace {

constexpr uint32_t kSeed = 1234567891;  // keys HMAC with its four bytes, most significant first

// Short texts like the parts of e-mail addresses that the e-mail provider hashes.
const std::vector<std::string> &Inputs() {
  static const std::vector<std::string> inputs = [] {
    static const char *parts[] = {"ann.lee", "j\xC3\xB6rg.m\xC3\xBCller", "maria.garcia7", "li.wei", "example",
                                  "oluwaseun.adebayo", "corp", "mail", "b\xC3\xBC" "cher", "chen.nakamura3"};
    std::vector<std::string> out;
    for (int i = 0; i < 1024; ++i) out.push_back(std::string(parts[i % 10]) + std::to_string(i % 97));
    return out;
  }();
  return inputs;
}

struct Library {
  Library() {
    handle = dlopen(ZEMA_HASH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      std::exit(1);
    }
    init = reinterpret_cast<ZEMAModHashInit>(dlsym(handle, "mod_hash_init"));
    algorithm = reinterpret_cast<ZEMAModHashAlgorithm>(dlsym(handle, "mod_hash_algorithm"));
    term = reinterpret_cast<ZEMAModHashTerm>(dlsym(handle, "mod_hash_term"));
  }
  void *handle = nullptr;
  ZEMAModHashInit init = nullptr;
  ZEMAModHashAlgorithm algorithm = nullptr;
  ZEMAModHashTerm term = nullptr;
};

Library &Lib() {
  static Library library;
  return library;
}

// A service keyed by the seed (HMAC-SHA-256) or without a key (SHA-256).
uint32_t Open(bool keyed) {
  MK_INIT_OP_DEF seed{};
  zema::InitHeader(seed.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
  seed.usOprId = ZEMA_OPR_HASHLIB_SEED;
  seed.iValueSubtype = PARM_VALUE_INTEGER;
  seed.iValueBytes = 4;
  seed.value.iValue = static_cast<int32_t>(kSeed);
  uint32_t token = 0, info = 0;
  if (Lib().init(&token, keyed ? &seed : nullptr, &info) != 0) std::abort();
  return token;
}

// Allocations of the general heap per digest of the library's call.
double MallocsPerDigest(uint32_t token) {
  const auto &inputs = Inputs();
  uint32_t value = 0;
  const long before = bench::ThreadAllocations();
  for (const std::string &s : inputs) Lib().algorithm(token, s.data(), s.size(), 0, 0xFFFFFFFFu, &value);
  return static_cast<double>(bench::ThreadAllocations() - before) / static_cast<double>(inputs.size());
}

void BM_Library(benchmark::State &state, bool keyed) {
  const uint32_t token = Open(keyed);
  const auto &inputs = Inputs();
  if (state.thread_index() == 0) {
    state.counters["mallocs/digest"] = benchmark::Counter(MallocsPerDigest(token));
  }
  uint32_t value = 0;
  size_t i = 0;
  for (auto _ : state) {
    const std::string &s = inputs[i++ & 1023];
    if (Lib().algorithm(token, s.data(), s.size(), 0, 0xFFFFFFFFu, &value) != 0) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  Lib().term(token);
}

void BM_Limit(benchmark::State &state, bool keyed) {
  // The limit: each digest starts from copies of states prepared once for the key.
  const char key[4] = {static_cast<char>(kSeed >> 24), static_cast<char>((kSeed >> 16) & 0xFF),
                       static_cast<char>((kSeed >> 8) & 0xFF), static_cast<char>(kSeed & 0xFF)};
  const bench::Sha256Reference prepared(keyed ? std::string_view(key, sizeof key) : std::string_view());
  const auto &inputs = Inputs();
  if (state.thread_index() == 0) {
    // The limit must compute what the library computes.
    const uint32_t token = Open(keyed);
    uint32_t value = 0;
    for (const std::string &s : inputs) {
      Lib().algorithm(token, s.data(), s.size(), 0, 0xFFFFFFFFu, &value);
      if (value != prepared.Value(s)) state.SkipWithError("the limit's digest differs from the library's");
    }
    Lib().term(token);
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(prepared.Value(inputs[i++ & 1023]));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_Library, hmac_sha256, true)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Limit, hmac_sha256, true)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Library, sha256, false)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Limit, sha256, false)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
