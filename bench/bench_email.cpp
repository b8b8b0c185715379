// Rows per second of the e-mail provider through the framework, per method, on wide and on UTF-8
// columns of 10^4 addresses. "heap_blocks" counts the private-heap blocks that the timed calls added:
// after the first call the buffers fit every value, so it stays 0.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "eml_rows.h"
#include "zema/os_testing.h"
#include "zema/provider.h"

namespace {

using namespace eml_testing;

constexpr int kRows = 10000;

// Addresses and names of a realistic spread of lengths, some of them outside ASCII.
std::vector<std::vector<Value>> Sample(bool names) {
  static const char32_t *first[] = {U"Ann", U"Jörg", U"Maria", U"Li", U"Oluwaseun", U"Zoë", U"Björn", U"Chen"};
  static const char32_t *last[] = {U"Lee", U"Müller", U"García", U"Wei", U"Adebayo", U"Dupont", U"Nakamura"};
  static const char32_t *domains[] = {U"example.com", U"mail.example.org", U"bücher.example", U"corp.example.net"};
  std::vector<std::vector<Value>> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    const std::u32string f = first[i % 8];
    const std::u32string l = last[i % 7];
    const std::u32string address = f + U"." + l + std::u32string(1, U'0' + i % 10) + U"@" + domains[i % 4];
    if (names) {
      rows.push_back({address, f, l});
    } else {
      rows.push_back({address});
    }
  }
  return rows;
}

// The exit key that HMAC hashing reads, in a file of its own for the life of the program.
void ProvideExitKey() {
  static const bool done = [] {
    char path[] = "/tmp/bench_email_keyXXXXXX";
    const int fd = mkstemp(path);
    const char key[] = "benchmark exit key";
    if (fd < 0 || write(fd, key, sizeof key - 1) != static_cast<ssize_t>(sizeof key - 1)) std::abort();
    close(fd);
    setenv("ZEMA_HASH_KEY_FILE", path, 1);
    std::atexit([] { std::remove(getenv("ZEMA_HASH_KEY_FILE")); });
    return true;
  }();
  (void)done;
}

using Operands = std::function<void(Definition &)>;

void Mask(benchmark::State &state, int16_t type, bool names, const Operands &ops) {
  ProvideExitKey();
  if (Provider_FrmwInit(nullptr) != 0) std::abort();
  {
    Definition def;
    def.Field(U"EMAIL", type);
    if (names) def.Field(U"FIRST", type).Field(U"LAST", type);
    ops(def);
    int32_t token = 0;
    if (Provider_Init(&token, "EML", 3, def.get(), 0) != 0) {
      state.SkipWithError("Init failed");
    } else {
      const Column column{type, type == VARCHAR_SZ ? 96 : 256};
      RowSet rows({column}, Sample(names), true);
      Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get());  // the buffers take their size
      const int blocks = ZEMAOSTest_LiveHeapBlocks();
      for (auto _ : state) {
        rows.reset();
        benchmark::DoNotOptimize(Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get()));
      }
      state.counters["heap_blocks"] = ZEMAOSTest_LiveHeapBlocks() - blocks;
      state.SetItemsProcessed(state.iterations() * kRows);
      Provider_Term(token);
    }
  }
  Provider_FrmwTerm();
}

struct Method {
  const char *name;
  bool names;
  Operands ops;
};

const Method kMethods[] = {
    {"prefix", false, [](Definition &) {}},
    {"names", true, [](Definition &d) { d.Int(kOprName1Index, 1).Int(kOprName2Index, 2).Int(kOprSeparator, kSepDot); }},
    {"random", false, [](Definition &d) { d.Int(kOprMethod, ZEMA_METHOD_RANDOM); }},
    {"hash_keep", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kKeepDomain); }},
    {"hash_table", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kTableDomain); }},
    {"hash_label", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain); }},
    {"sha256", false,
     [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Int(kOprAlgo, kSha256); }},
    {"sha256_hmac", false,
     [](Definition &d) {
       d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Int(kOprAlgo, kSha256).Int(kOprSeedHmac, 0);
     }},
};

const bool kRegistered = [] {
  for (const Method &m : kMethods) {
    for (const auto &[type, label] : {std::pair<int16_t, const char *>{WVARCHAR_SZ, "wvarchar_sz"},
                                      std::pair<int16_t, const char *>{VARCHAR_SZ, "utf8_varchar_sz"}}) {
      const std::string name = std::string("Email/") + m.name + "/" + label;
      benchmark::RegisterBenchmark(name.c_str(), [m, type = type](benchmark::State &state) {
        Mask(state, type, m.names, m.ops);
      })->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
