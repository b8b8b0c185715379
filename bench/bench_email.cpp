// Rows per second of the e-mail provider through the framework, per method, on wide and on UTF-8
// columns of 10^4 addresses, with the heap allocations of a steady-state row ("allocs/row", counted
// in the process's allocator, libcrypto included) and the private-heap blocks the timed calls added
// ("heap_blocks": after the first call the buffers fit every value). The UTF-8 column also runs on
// 2, 4 and 8 threads, each thread with its own instance. SHA-256 and HMAC-SHA-256 rows show beside
// them the rate of a loop that computes the same digests of the same texts straight from libcrypto,
// from precomputed states, run after each timed call ("libcrypto_rows/s"), and the ratio of the two
// rates ("vs_libcrypto"); "goal_rows/s" is the rate the method is held to. The in-place cases mask
// 10^4 addresses over their sources in 64 KB buffers.
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level SHA-256 calls: the cheapest way to a digest
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sha256_reference.h"
#include "eml_rows.h"
#include "zema/os_testing.h"
#include "zema/provider.h"

namespace {

using namespace eml_testing;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 10000;
constexpr char kExitKey[] = "benchmark exit key";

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
    if (fd < 0 || write(fd, kExitKey, sizeof kExitKey - 1) != static_cast<ssize_t>(sizeof kExitKey - 1)) std::abort();
    close(fd);
    setenv("ZEMA_HASH_KEY_FILE", path, 1);
    std::atexit([] { std::remove(getenv("ZEMA_HASH_KEY_FILE")); });
    return true;
  }();
  (void)done;
}

// ---- The libcrypto reference ----

// The UTF-8 texts that hashing with a hashed domain digests for each address: the user part, its
// reverse, the domain's first label and its reverse.
std::vector<std::string> HashedTexts() {
  std::vector<std::string> texts;
  for (const std::vector<Value> &row : Sample(false)) {
    const std::u32string &address = *row[0];
    const size_t at = address.find(U'@');
    const std::u32string user = address.substr(0, at);
    const std::u32string label = address.substr(at + 1, address.find(U'.', at) - at - 1);
    for (const std::u32string &part : {user, label}) {
      texts.push_back(Utf8(part));
      texts.push_back(Utf8(std::u32string(part.rbegin(), part.rend())));
    }
  }
  return texts;
}

// The reference's digests of every row of the sample, once: the same work the provider's digests do.
class ReferenceRun {
 public:
  explicit ReferenceRun(bool keyed)
      : reference_(keyed ? std::string_view(kExitKey) : std::string_view()), texts_(HashedTexts()) {
    // The reference must compute what the hash library computes.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const std::string &text = texts_[0];
    if (keyed) {
      HMAC(EVP_sha256(), kExitKey, sizeof kExitKey - 1, reinterpret_cast<const unsigned char *>(text.data()),
           text.size(), digest, &n);
    } else {
      EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
    }
    const uint32_t expected =
        (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) | digest[3];
    if (reference_.Value(text) != expected) std::abort();
  }

  // The time one pass over the sample takes.
  Clock::duration Pass() const {
    uint32_t sink = 0;
    const Clock::time_point start = Clock::now();
    for (const std::string &text : texts_) sink ^= reference_.Value(text);
    const Clock::duration elapsed = Clock::now() - start;
    benchmark::DoNotOptimize(sink);
    return elapsed;
  }

 private:
  bench::Sha256Reference reference_;
  std::vector<std::string> texts_;
};

// ---- The provider ----

using Operands = std::function<void(Definition &)>;

struct Method {
  const char *name;
  bool names;
  Operands ops;
  double goal;     // rows per second the method is held to; 0 for none
  int reference;   // 0 none, 1 SHA-256, 2 HMAC-SHA-256
};

void Mask(benchmark::State &state, int16_t type, const Method &m) {
  ProvideExitKey();
  if (Provider_FrmwInit(nullptr) != 0) std::abort();
  {
    Definition def;
    def.Field(U"EMAIL", type);
    if (m.names) def.Field(U"FIRST", type).Field(U"LAST", type);
    m.ops(def);
    int32_t token = 0;
    if (Provider_Init(&token, "EML", 3, def.get(), 0) != 0) {
      state.SkipWithError("Init failed");
    } else {
      const Column column{type, type == VARCHAR_SZ ? 96 : 256};
      RowSet rows({column}, Sample(m.names), true);
      Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get());  // the buffers take their size
      const int blocks = ZEMAOSTest_LiveHeapBlocks();
      long allocations = 0;
      // The reference runs over the same rows right after each service call, outside the timed part,
      // so that both rates come from the same moments of a machine whose speed may wander.
      const std::unique_ptr<ReferenceRun> reference =
          m.reference != 0 && state.threads() == 1 ? std::make_unique<ReferenceRun>(m.reference == 2) : nullptr;
      Clock::duration busy{};       // in the service calls
      Clock::duration referenced{};  // in the reference's passes
      for (auto _ : state) {
        state.PauseTiming();  // the application hands the rows in again
        rows.reset();
        state.ResumeTiming();
        const long before = bench::ThreadAllocations();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get()));
        busy += Clock::now() - start;
        allocations += bench::ThreadAllocations() - before;
        if (reference != nullptr) {
          state.PauseTiming();
          referenced += reference->Pass();
          state.ResumeTiming();
        }
      }
      const double items = static_cast<double>(state.iterations()) * kRows;
      state.SetItemsProcessed(state.iterations() * kRows);
      state.counters["allocs/row"] = bench::AllocationsPerItem(allocations, items);
      if (state.threads() == 1) {
        state.counters["heap_blocks"] = ZEMAOSTest_LiveHeapBlocks() - blocks;
        if (m.goal > 0) state.counters["goal_rows/s"] = m.goal;
        if (reference != nullptr) {
          const double seconds = std::chrono::duration<double>(busy).count();
          const double referenceSeconds = std::chrono::duration<double>(referenced).count();
          state.counters["libcrypto_rows/s"] = items / referenceSeconds;
          state.counters["vs_libcrypto"] = referenceSeconds / seconds;
        }
      }
      Provider_Term(token);
    }
  }
  Provider_FrmwTerm();
}

// Masking in place, the copy to destinations off, in buffers far larger than the addresses (the caller
// sizes them for the column, not the value): a value that does not fit must leave its source as it
// was, which costs each row a save of what the write can change. One thread: the rows take
// kRows times the buffer.
void MaskInPlace(benchmark::State &state, int16_t type, int32_t bufferBytes) {
  if (Provider_FrmwInit(nullptr) != 0) std::abort();
  {
    Definition def;
    def.Field(U"EMAIL", type);
    int32_t token = 0;
    if (Provider_Init(&token, "EML", 3, def.get(0), 0) != 0) {
      state.SkipWithError("Init failed");
    } else {
      RowSet rows({Column{type, bufferBytes}}, Sample(false), false);
      Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get());  // the buffers take their size
      const int blocks = ZEMAOSTest_LiveHeapBlocks();
      long allocations = 0;
      for (auto _ : state) {
        state.PauseTiming();  // the application hands the rows in again, holding what the last call wrote
        rows.reset();
        state.ResumeTiming();
        const long before = bench::ThreadAllocations();
        if (Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get()) != 0) state.SkipWithError("a row failed");
        allocations += bench::ThreadAllocations() - before;
      }
      const double items = static_cast<double>(state.iterations()) * kRows;
      state.SetItemsProcessed(state.iterations() * kRows);
      state.counters["allocs/row"] = bench::AllocationsPerItem(allocations, items);
      state.counters["heap_blocks"] = ZEMAOSTest_LiveHeapBlocks() - blocks;
      Provider_Term(token);
    }
  }
  Provider_FrmwTerm();
}

const Method kMethods[] = {
    {"prefix", false, [](Definition &) {}, 0, 0},
    {"names", true, [](Definition &d) { d.Int(kOprName1Index, 1).Int(kOprName2Index, 2).Int(kOprSeparator, kSepDot); },
     0, 0},
    {"random", false, [](Definition &d) { d.Int(kOprMethod, ZEMA_METHOD_RANDOM); }, 0, 0},
    {"hash_keep", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kKeepDomain); }, 5e6, 0},
    {"hash_table", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kTableDomain); }, 5e6,
     0},
    {"hash_label", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain); }, 5e6,
     0},
    {"sha256", false,
     [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Int(kOprAlgo, kSha256); }, 1e6,
     1},
    {"sha256_hmac", false,
     [](Definition &d) {
       d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Int(kOprAlgo, kSha256).Int(kOprSeedHmac, 0);
     },
     1e6, 2},
};

const bool kRegistered = [] {
  for (const Method &m : kMethods) {
    for (const auto &[type, label] : {std::pair<int16_t, const char *>{WVARCHAR_SZ, "wvarchar_sz"},
                                      std::pair<int16_t, const char *>{VARCHAR_SZ, "utf8_varchar_sz"}}) {
      const std::string name = std::string("Email/") + m.name + "/" + label;
      benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(
          name.c_str(), [&m, type = type](benchmark::State &state) { Mask(state, type, m); });
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (type == VARCHAR_SZ) b->ThreadRange(1, 8);
    }
  }
  for (const auto &[type, label] : {std::pair<int16_t, const char *>{VARCHAR_SZ, "utf8_varchar_sz"},
                                    std::pair<int16_t, const char *>{WVARCHAR_SZ, "wvarchar_sz"}}) {
    const std::string name = std::string("Email/prefix_in_place_64KB/") + label;
    benchmark::RegisterBenchmark(name.c_str(), [type = type](benchmark::State &state) {
      MaskInPlace(state, type, 65536);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  return true;
}();

}  // namespace
