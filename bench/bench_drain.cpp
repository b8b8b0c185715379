// Refused parses through the Java bindings' parse native, driven without a JVM through the fake JNI
// environment of the bindings' tests: parses per second on 1 and on 8 threads, each thread with its own
// definition object, text and environment. Every refused parse drains the records that the parser left
// on its thread's list (libzema_jnimod drops them; libzema_jni composes its text from the oldest), so
// the rate shows what the drain costs and whether the threads wait for one another in it. Built once
// per library of the bindings (bench_drain_jni, bench_drain_jnimod).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "bench_support.h"
#include "bindings_natives.h"
#include "zema_testing/fake_jni.h"

namespace {

using zema_testing::fake_jni::Env;
using zema_testing::fake_jni::Object;
using zema_testing::fake_jni::Raised;
using zema_testing::fake_jni::Vm;

// The parse takes the definition as a jstring, which the fake passes as a jobject.
void JNICALL Parse(JNIEnv *env, jobject zema, jobject definition, jobject sd) {
  Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString(env, zema, static_cast<jstring>(definition), sd);
}

// The fake keeps every object a native made (the exception and its text) until its Env goes, as a JVM
// without a collector would: a thread's Env is made anew after this many parses.
constexpr int kParsesPerEnv = 1024;

// The bindings set up once for the process, as a JVM that loaded them.
struct Bindings {
  Bindings() {
    zema_testing::fake_jni::DefineBindingsClasses(vm);
    zema = vm.New("com/kelt/orv/zema/ZEMA");
    Env env(vm);
    if (env.Call(Java_com_kelt_orv_zema_ZEMA_init0, zema) ||
        env.Call(Java_com_kelt_orv_zema_ZEMA_initializeFramework0, zema, static_cast<Object *>(nullptr))) {
      std::abort();
    }
  }
  Vm vm;
  Object *zema = nullptr;
};

Bindings &Shared() {
  static Bindings bindings;
  return bindings;
}

// A definition that the parser refuses with more than one record: an unknown operand value and an
// unknown keyword.
void RefusedParse(benchmark::State &state, std::string_view definition) {
  Bindings &b = Shared();
  // The thread's own objects, made before the loop (the Vm keeps them under its lock).
  Object *sd = b.vm.New("com/kelt/orv/zema/internal/ServiceDefinition");
  Object *text = b.vm.NewString(definition);
  auto env = std::make_unique<Env>(b.vm);
  int sinceEnv = 0;
  int refused = 0;
  const long allocationsBefore = bench::ThreadAllocations();
  for (auto _ : state) {
    if (++sinceEnv == kParsesPerEnv) {
      env = std::make_unique<Env>(b.vm);
      sinceEnv = 0;
    }
    const std::optional<Raised> raised = env->Call(Parse, b.zema, text, sd);
    refused += raised.has_value() ? 1 : 0;
  }
  if (refused != state.iterations()) state.SkipWithError("a parse was not refused");
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/parse"] =
      bench::AllocationsPerItem(bench::ThreadAllocations() - allocationsBefore, static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(RefusedParse, unknown_value_and_keyword, "PROVIDER=AGE, CASE=SIDEWAYS, FOO=1")
    ->UseRealTime()
    ->Threads(1)
    ->Threads(8);

}  // namespace
