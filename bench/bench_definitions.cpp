// The definition natives of the Java bindings while a caller leaves many parsed definitions whose
// toJava raised part way: each such definition keeps the record of its hand-out until its nodes are
// freed, and every free and every link asks those records about the nodes it touches. The rates
// should not depend on how many records stand. Driven without a JVM through the fake JNI environment
// of the bindings' tests; a toJava is made to raise part way by failing one of its allocations. Built
// once per library of the bindings (bench_definitions_jni, bench_definitions_jnimod).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "bindings_natives.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/fake_jni.h"

namespace {

using zema_testing::WithFailingAllocation;
using zema_testing::fake_jni::Env;
using zema_testing::fake_jni::Object;
using zema_testing::fake_jni::Raised;
using zema_testing::fake_jni::Vm;

constexpr char kDefinition[] =
    "PROVIDER=EML, COLDEF1:NAME=FIRST, COLDEF1:TYPE=WVARCHAR_SZ, COLDEF2:NAME=EMAIL, COLDEF2:TYPE=WVARCHAR_SZ, "
    "COLNAME=EMAIL, METHOD=HASH";

void JNICALL Parse(JNIEnv *env, jobject zema, jobject definition, jobject sd) {
  Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString(env, zema, static_cast<jstring>(definition), sd);
}

void Check(const std::optional<Raised> &raised) {
  if (raised) std::abort();
}

// The bindings set up once for the process, with the definitions left in part so far.
struct Bindings {
  Bindings() {
    zema_testing::fake_jni::DefineBindingsClasses(vm);
    zema = vm.New("com/kelt/orv/zema/ZEMA");
    Check(env.Call(Java_com_kelt_orv_zema_ZEMA_init0, zema));
    Check(env.Call(Java_com_kelt_orv_zema_ZEMA_initializeFramework0, zema, static_cast<Object *>(nullptr)));
    text = vm.NewString(std::string_view(kDefinition));
  }

  Object *Parsed() {
    Object *sd = vm.New("com/kelt/orv/zema/internal/ServiceDefinition");
    vm.SetObject(sd, "initializationOperands", vm.NewList({}));
    vm.SetObject(sd, "fieldDefinitions", vm.NewList({}));
    Check(env.Call(Parse, zema, text, sd));
    return sd;
  }

  // Leaves definitions whose toJava raised after it had handed out some of their nodes, until
  // `count` stand (freeing those beyond it); the same failing allocation serves each, as each toJava
  // makes the same calls.
  void LeaveInPart(size_t count) {
    for (; inPart.size() > count; inPart.pop_back()) {
      Object *sd = inPart.back();
      for (Object *op : vm.GetObject(sd, "initializationOperands")->elements) {
        Check(env.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, op));
      }
      for (Object *fd : vm.GetObject(sd, "fieldDefinitions")->elements) {
        Check(env.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_free, fd));
      }
      Check(env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd));
    }
    while (inPart.size() < count) {
      Object *sd = Parsed();
      std::optional<Raised> raised;
      WithFailingAllocation(failing, [&] {
        raised = env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd);
      });
      if (raised && !vm.GetObject(sd, "initializationOperands")->elements.empty()) {
        inPart.push_back(sd);
      } else if (++failing > 1000) {
        std::abort();  // no allocation of toJava stops it part way
      }
    }
  }

  Vm vm;
  Env env{vm};
  Object *zema = nullptr;
  Object *text = nullptr;
  int failing = 1;
  std::vector<Object *> inPart;
};

Bindings &Shared() {
  static Bindings bindings;
  return bindings;
}

// An operand's toC and free, as a caller that builds a framework definition of its own makes them.
void OperandToCAndFree(benchmark::State &state) {
  Bindings &b = Shared();
  b.LeaveInPart(static_cast<size_t>(state.range(0)));
  Object *op = b.vm.New("com/kelt/orv/zema/internal/InitializationOperand");
  b.vm.Set(op, "parameterId", 1);
  b.vm.SetObject(op, "sValue", b.vm.NewString(std::string_view("value")));
  Env env(b.vm);
  for (auto _ : state) {
    Check(env.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, op));
    Check(env.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, op));
  }
  state.SetItemsProcessed(state.iterations());
}

// A whole definition's toC, which links its lists again from the objects that own their nodes.
void ServiceDefinitionToC(benchmark::State &state) {
  Bindings &b = Shared();
  b.LeaveInPart(static_cast<size_t>(state.range(0)));
  Object *sd = b.Parsed();
  Check(b.env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd));
  Env env(b.vm);
  for (auto _ : state) Check(env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd));
  state.SetItemsProcessed(state.iterations());
}

// The definitions left in part: none, and as many as a caller who never frees them leaves.
BENCHMARK(OperandToCAndFree)->ArgName("in_part")->Arg(0)->Arg(10000);
BENCHMARK(ServiceDefinitionToC)->ArgName("in_part")->Arg(0)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
