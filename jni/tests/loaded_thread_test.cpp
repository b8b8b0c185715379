// Both libraries loaded with dlopen, as the Java virtual machine loads them, and a Java thread's first
// call that formats a message (a failed parse, a field's text of its code), with each allocation of it
// failed in turn, the C library's own for the new thread included: the call is done whole, or raises
// with the Java fields as they were, and the same call afterwards gives what it gives with room for
// everything. The process goes on: each library runs in a child process of its own, whose end shows
// an abort (glibc ends a process whose thread data it cannot allocate with status 127). The calls go
// through the fake JNI environment, to the natives that the loaded library exports.
#include <gtest/gtest.h>
#include <jni.h>
#include <link.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings_natives.h"
#include "zema/types.h"
#include "zema_testing/allocation_exemption.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/fake_jni.h"
#include "zema_testing/first_call_sweep.h"
#include "zema_testing/forked_child.h"
#include "zema_testing/loaded_library.h"

namespace {

using zema_testing::AllocationExemption;
using zema_testing::fake_jni::Env;
using zema_testing::fake_jni::Object;
using zema_testing::fake_jni::Raised;
using zema_testing::fake_jni::Vm;

constexpr char kZEMAException[] = "com/kelt/orv/zema/ZEMAException";
constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

// The natives that the test calls, as the loaded library exports them.
struct Natives {
  explicit Natives(const zema_testing::LoadedLibrary &lib)
      : init0(lib.Export<decltype(Java_com_kelt_orv_zema_ZEMA_init0)>("Java_com_kelt_orv_zema_ZEMA_init0")),
        destroy0(lib.Export<decltype(Java_com_kelt_orv_zema_ZEMA_destroy0)>("Java_com_kelt_orv_zema_ZEMA_destroy0")),
        initializeFramework0(lib.Export<decltype(Java_com_kelt_orv_zema_ZEMA_initializeFramework0)>(
            "Java_com_kelt_orv_zema_ZEMA_initializeFramework0")),
        terminateFramework0(lib.Export<decltype(Java_com_kelt_orv_zema_ZEMA_terminateFramework0)>(
            "Java_com_kelt_orv_zema_ZEMA_terminateFramework0")),
        parse(lib.Export<decltype(Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString)>(
            "Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString")),
        fieldToC(lib.Export<decltype(Java_com_kelt_orv_zema_Field_toC)>("Java_com_kelt_orv_zema_Field_toC")),
        fieldToJava(lib.Export<decltype(Java_com_kelt_orv_zema_Field_toJava)>("Java_com_kelt_orv_zema_Field_toJava")),
        fieldFree(lib.Export<decltype(Java_com_kelt_orv_zema_Field_free)>("Java_com_kelt_orv_zema_Field_free")) {}
  bool Bound() const {
    return init0 && destroy0 && initializeFramework0 && terminateFramework0 && parse && fieldToC && fieldToJava &&
           fieldFree;
  }

  decltype(Java_com_kelt_orv_zema_ZEMA_init0) *init0;
  decltype(Java_com_kelt_orv_zema_ZEMA_destroy0) *destroy0;
  decltype(Java_com_kelt_orv_zema_ZEMA_initializeFramework0) *initializeFramework0;
  decltype(Java_com_kelt_orv_zema_ZEMA_terminateFramework0) *terminateFramework0;
  decltype(Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString) *parse;
  decltype(Java_com_kelt_orv_zema_Field_toC) *fieldToC;
  decltype(Java_com_kelt_orv_zema_Field_toJava) *fieldToJava;
  decltype(Java_com_kelt_orv_zema_Field_free) *fieldFree;
};

// The fake passes objects, the parse takes the definition as a jstring.
decltype(Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString) *gParse = nullptr;
void JNICALL Parse(JNIEnv *env, jobject zema, jobject definition, jobject sd) {
  gParse(env, zema, static_cast<jstring>(definition), sd);
}

std::string Describe(const std::optional<Raised> &raised) {
  return raised ? raised->cls + " " + std::to_string(raised->code) + ": " + raised->message : "done";
}

// What a field's toJava leaves in Java: its code and text (the source is made anew each time).
std::string FieldOutcome(const Vm &vm, const Object *field) {
  const Object *message = vm.GetObject(field, "errorMessage");
  return "code=" + std::to_string(vm.Get(field, "errorCode")) +
         " message=" + (message == nullptr ? "null" : "'" + Vm::Utf8(message) + "'");
}

// One library in a child process: set up on the main thread, then the sweep of each first call on
// fresh threads. The child's exit status is 0 when nothing failed.
int SweepLibrary(const char *path) {
  zema_testing::LoadedLibrary library(path);
  EXPECT_EQ(library.Error(), "");
  const Natives n(library);
  EXPECT_TRUE(n.Bound());
  if (::testing::Test::HasFailure()) return 1;
  gParse = n.parse;
  Vm vm;
  zema_testing::fake_jni::DefineBindingsClasses(vm);
  Env main(vm);
  Object *zema = vm.New("com/kelt/orv/zema/ZEMA");
  EXPECT_FALSE(main.Call(n.init0, zema));
  EXPECT_FALSE(main.Call(n.initializeFramework0, zema, static_cast<Object *>(nullptr)));

  // A parse that fails (an unknown keyword): libzema_jni composes the parser's text of it.
  Object *sd = vm.New("com/kelt/orv/zema/internal/ServiceDefinition");
  Object *badDefinition = vm.NewString(std::string_view("PROVIDER=EML, COLDEF1:NAME=E, NOSUCHKEYWORD=1"));
  // A field that carries a code of the caller's: toJava gives it the catalogue's text of that code.
  Object *field = vm.New("com/kelt/orv/zema/Field");
  vm.Set(field, "id", WVARCHAR_SZ);
  vm.Set(field, "sourceSize", 64);
  vm.SetObject(field, "source", vm.NewString(std::string_view("kept as it is")));
  vm.Set(field, "errorCode", 74);
  EXPECT_FALSE(main.Call(n.fieldToC, field));

  struct Case {
    const char *name;
    std::function<std::optional<Raised>(Env &)> call;
    std::function<std::string()> outcome;  // what Java holds after the call
    bool raises;                           // with room for everything
  };
  const Case cases[] = {
      {"a parse that fails", [&](Env &env) { return env.Call(Parse, zema, badDefinition, sd); },
       [&] {
         return "pointer=" + std::to_string(vm.Get(sd, "pointer")) +
                " serviceId=" + std::to_string(vm.Get(sd, "serviceId"));
       },
       true},
      {"Field_toJava of a caller's code", [&](Env &env) { return env.Call(n.fieldToJava, field); },
       [&] { return FieldOutcome(vm, field); }, false},
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The reference: the call on the main thread, with room for everything.
    const std::optional<Raised> reference = c.call(main);
    const std::string referenceOutcome = c.outcome();
    EXPECT_EQ(reference.has_value(), c.raises) << Describe(reference);
    vm.SetObject(field, "errorMessage", nullptr);
    const std::string before = c.outcome();
    for (const zema_testing::Failing how : zema_testing::kFailings) {
      SCOPED_TRACE(zema_testing::Described(how));
      std::optional<Env> env;
      std::optional<Raised> raised;
      int rounds = 0;
      zema_testing::SweepFirstCall(
          [&] {
            {
              const AllocationExemption books;
              env.emplace(vm);
            }
            raised = c.call(*env);
          },
          [&](int k) {
            ++rounds;
            SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
            const bool asReference = Describe(raised) == Describe(reference);
            if (asReference) {
              EXPECT_EQ(c.outcome(), referenceOutcome);
            } else {
              ASSERT_TRUE(raised) << "done, but not as with room for everything: " << c.outcome();
              if (raised->cls != kOutOfMemory) {
                EXPECT_EQ(raised->cls, kZEMAException) << raised->message;
                EXPECT_NE(raised->code, 0) << raised->message;
              }
              EXPECT_EQ(c.outcome(), before) << "fields changed by a call that raised " << Describe(raised);
            }
            const std::optional<Raised> again = c.call(*env);
            EXPECT_EQ(Describe(again), Describe(reference)) << "the same call on the same thread";
            EXPECT_EQ(c.outcome(), referenceOutcome);
            vm.SetObject(field, "errorMessage", nullptr);
            for (const std::string &fault : env->faults()) ADD_FAILURE() << fault;
            const AllocationExemption books;
            env.reset();
          },
          how);
      EXPECT_GT(rounds, 1) << "the first call allocates";
    }
  }
  main.Call(n.fieldFree, field);
  main.Call(n.terminateFramework0, zema);
  main.Call(n.destroy0, zema);
  return ::testing::Test::HasFailure() ? 1 : 0;
}

// No path of a native may touch thread-local data of the bindings, those that the sweep above calls
// or any other: neither library has a block of it at all.
TEST(LoadedBindings, HoldNoThreadLocalData) {
  for (const char *path : {ZEMA_JNI_LIBRARY, ZEMA_JNIMOD_LIBRARY}) {
    zema_testing::LoadedLibrary library(path);
    ASSERT_EQ(library.Error(), "") << path;
    struct Search {
      const char *path;
      bool found = false;
      size_t threadData = 0;
    } search{path};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
          auto *s = static_cast<Search *>(data);
          if (info->dlpi_name == nullptr || std::string_view(info->dlpi_name) != s->path) return 0;
          s->found = true;
          for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
            if (info->dlpi_phdr[i].p_type == PT_TLS) s->threadData += info->dlpi_phdr[i].p_memsz;
          }
          return 1;
        },
        &search);
    EXPECT_TRUE(search.found) << path;
    EXPECT_EQ(search.threadData, 0u) << path << " has " << search.threadData << " bytes of thread-local data";
  }
}

TEST(LoadedBindings, AThreadsFirstCallThatFormatsAMessageRaisesOrIsDoneWhenTheHeapIsExhausted) {
  const char *const libraries[] = {ZEMA_JNI_LIBRARY, ZEMA_JNIMOD_LIBRARY};
  const std::vector<std::string> ends = zema_testing::EndsOfChildren(std::size(libraries), [&](size_t i) {
    SCOPED_TRACE(libraries[i]);
    return SweepLibrary(libraries[i]);
  });
  EXPECT_EQ(ends, std::vector<std::string>(std::size(libraries), "exit 0")) << "libzema_jni, libzema_jnimod";
}

}  // namespace
