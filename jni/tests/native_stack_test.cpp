// How deep every native of the bindings goes into its thread's stack: HotSpot keeps 80 KB of stack free
// for a native call, and a native must stay well within that on every path, its failures included,
// since the thread may already be deep in Java. Each native runs on a painted stack (painted_stack.h)
// on its normal, refused and failure paths: each with every allocation of the call failed in turn (the
// one alone, and it and every one after it, as a heap that is used up), and once with everything told
// (libzema_jni traced at every level, libzema_jnimod printing its debug lines). The figure is measured
// from the entry of the callable that the painted thread runs: it holds the fake JNI environment's
// call and its functions, whose frames are small next to a JVM's own, and which a JVM has to find
// room for too. Each path must stay within 40 KB in the build that ships; the sanitizer build runs
// every path but does not hold them to it, its frames being larger. Built once per library.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <jni.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings_test.h"
#include "zema/os_testing.h"
#include "zema/types.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/fake_jni.h"
#include "zema_testing/painted_stack.h"

namespace {

using zema_testing::DeepestStackUse;
using zema_testing::Failing;
using zema_testing::WithFailingAllocation;
using namespace zema_testing::fake_jni;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeldToTheLimit = false;
#else
constexpr bool kHeldToTheLimit = true;
#endif
constexpr size_t kLimit = 40 * 1024;

// A path of a native: the objects it needs, made before the measure; the call; what it leaves, released
// after.
struct Path {
  std::string name;  // the native first: the summary groups the paths by it
  std::function<void()> prepare = [] {};
  std::function<void()> call;
  std::function<void()> release = [] {};
};

// The deepest stack of each native over all its paths, and which path and failure gave it.
struct Deepest {
  size_t bytes = 0;
  std::string where;
};
std::map<std::string, Deepest> &Summary() {
  static std::map<std::string, Deepest> summary;
  return summary;
}

// Prints the deepest stack of each native once every test has run.
class SummaryPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const auto &[native, deepest] : Summary()) {
      std::printf("[ stack    ] %-42s %6zu bytes  (%s)\n", native.c_str(), deepest.bytes, deepest.where.c_str());
    }
  }
};
[[maybe_unused]] ::testing::Environment *const gSummaryPrinter =
    ::testing::AddGlobalTestEnvironment(new SummaryPrinter);

// While one stands, standard output goes nowhere: the debug lines of a told run.
class Quiet {
 public:
  explicit Quiet(bool on) {
    if (!on) return;
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~Quiet() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;

 private:
  int saved_ = -1;
};

class NativeStack : public BindingsTest {
 protected:
  // Runs the path on a painted stack with nothing failing, then (unless told) with each allocation
  // failed in turn, alone and from there on; every run within the limit.
  void Measure(const Path &p, bool told = false) {
    const size_t comma = p.name.find(',');
    const std::string native = p.name.substr(0, comma);
    const std::string kind = comma == std::string::npos ? "" : p.name.substr(comma + 2);
    auto once = [&](int k, Failing how) {
      int counted = 0;
      size_t used = 0;
      {
        const Quiet quiet(told);
        p.prepare();
        used = DeepestStackUse([&] { counted = WithFailingAllocation(k, p.call, how); });
        p.release();
      }
      std::string where = told ? "told" : "";
      auto add = [&where](const std::string &part) { where += (where.empty() ? "" : ", ") + part; };
      if (!kind.empty()) add(kind);
      if (k != 0) {
        add(how == Failing::kOne ? "allocation " + std::to_string(k) + " failing"
                                 : "allocations from " + std::to_string(k) + " on failing");
      }
      if (where.empty()) where = "nothing failing";
      if (kHeldToTheLimit) {
        EXPECT_LE(used, kLimit) << p.name << ": " << where;
      }
      EXPECT_GT(used, 0u) << p.name << ": no thread could be started";
      Deepest &d = Summary()[native];
      if (used > d.bytes) d = {used, where};
      for (; faults_ < env_.faults().size(); ++faults_) ADD_FAILURE() << p.name << ": " << env_.faults()[faults_];
      return counted;
    };
    once(0, Failing::kOne);
    if (told) return;
    for (const Failing how : zema_testing::kFailings) {
      for (int k = 1;; ++k) {
        if (once(k, how) < k) break;
      }
    }
  }

  Object *NewField(jint type, Object *source, jint code = 0) {
    Object *field = vm_.New(kField);
    vm_.Set(field, "id", type);
    vm_.Set(field, "sourceSize", 512);
    vm_.SetObject(field, "source", source);
    vm_.Set(field, "errorCode", code);
    return field;
  }
  void Call(void(JNICALL *native)(JNIEnv *, jobject), Object *obj) { Expect(env_.Call(native, obj)); }
  static void Expect(const std::optional<Raised> &raised) {
    EXPECT_FALSE(raised) << raised->cls << " " << raised->code << ": " << raised->message;
  }
  // A definition parsed and its provider started: the token, or 0.
  jint Start(Object *sd, const std::string &definition) {
    Expect(env_.Call(Parse, zema_, Text(definition), sd));
    Expect(env_.Call(StartProvider, provider_, Text("EML"), sd));
    return gToken;
  }

  Object *provider_ = nullptr;
  size_t faults_ = 0;
};

// The e-mail service on one column, started twice (the second with an error limit of 1); a row set
// of one field per row; and the objects of the definitions' paths.
class ServiceStack : public NativeStack {
 protected:
  void SetUp() override {
    NativeStack::SetUp();
    provider_ = vm_.New("com/kelt/orv/zema/NativeProvider");
    sd_ = vm_.New(kServiceDefinition);
    token_ = Start(sd_, "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=E, METHOD=HASH");
    limited_ = vm_.New(kServiceDefinition);
    limitedToken_ =
        Start(limited_, "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=E, METHOD=HASH, ERRORLIMIT=1");
  }
  void TearDown() override {
    for (const auto &[sd, token] : {std::pair{sd_, token_}, std::pair{limited_, limitedToken_}}) {
      env_.Call(StopProvider, provider_, token);
      env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd);
    }
    NativeStack::TearDown();
  }

  // The fields of `values` (invalid addresses fail), one per row, converted; a field left null stays
  // out of the set.
  void MakeRows(const std::vector<std::string> &values) {
    fields_.clear();
    rows_.clear();
    for (const std::string &v : values) {
      fields_.push_back(NewField(WVARCHAR_SZ, Text(v)));
      Object *row = vm_.New(kRow);
      vm_.SetObject(row, "fields", vm_.NewArray(kField, {fields_.back()}));
      rows_.push_back(row);
    }
    set_ = vm_.New(kRowSet);
    vm_.SetObject(set_, "rows", vm_.NewArray(kRow, rows_));
  }
  void RowsToC() {
    for (Object *f : fields_) Call(Java_com_kelt_orv_zema_Field_toC, f);
    for (Object *r : rows_) Call(Java_com_kelt_orv_zema_Row_toC, r);
    Call(Java_com_kelt_orv_zema_RowSet_toC, set_);
  }
  std::optional<Raised> Serve(Object *sd, jint token) {
    return env_.Call(zema_testing::fake_jni::Serve, provider_, token, sd, set_);
  }
  void FreeRows() {
    env_.Call(Java_com_kelt_orv_zema_RowSet_free, set_);
    for (Object *r : rows_) env_.Call(Java_com_kelt_orv_zema_Row_free, r);
    for (Object *f : fields_) env_.Call(Java_com_kelt_orv_zema_Field_free, f);
  }

  // The row objects and the service calls; the parse, the provider's start and end and the definition
  // objects.
  std::vector<Path> RowPaths();
  std::vector<Path> DefinitionPaths();

  Object *sd_ = nullptr;
  jint token_ = 0;
  Object *limited_ = nullptr;  // the same service with an error limit of 1
  jint limitedToken_ = 0;
  std::vector<Object *> fields_;
  std::vector<Object *> rows_;
  Object *set_ = nullptr;
  // Of a definition's path.
  Object *parsed_ = nullptr;
  jint parsedToken_ = 0;
  Object *obj_ = nullptr;
  Object *operand_ = nullptr;     // a FrameworkDefinition's
  Object *definition_ = nullptr;  // a definition's text
  Object *known_ = nullptr;       // a provider's id
  Object *unknown_ = nullptr;     // an id that no provider has
};

const std::vector<std::string> kMasked = {"someone@example.net", "another@example.org"};
// Two invalid addresses among valid ones: a service call of field errors (-2), and past an error
// limit of 1 a failed call.
const std::vector<std::string> kFailing = {"nobody", "someone@example.net", "no-body", "another@example.org"};

std::vector<Path> ServiceStack::RowPaths() {
  auto rows = [this](const std::vector<std::string> &values, int converted) {
    return [this, values, converted] {
      MakeRows(values);
      if (converted > 0) RowsToC();
      if (converted > 1) Serve(sd_, token_);
    };
  };
  auto free = [this] { FreeRows(); };
  Object *notText = vm_.New("java/lang/Integer");
  return {
      {"Field_toC, a value", rows(kMasked, 0), [this] { env_.Call(Java_com_kelt_orv_zema_Field_toC, fields_[0]); },
       free},
      {"Field_toC, a value into a kept block", rows(kFailing, 2),
       [this] { env_.Call(Java_com_kelt_orv_zema_Field_toC, fields_[0]); }, free},
      {"Field_toC, refused (a source that is no text)",
       [=, this] {
         rows(kMasked, 1)();
         vm_.SetObject(fields_[0], "source", notText);
       },
       [this] { env_.Call(Java_com_kelt_orv_zema_Field_toC, fields_[0]); }, free},
      {"Field_toJava, masked", rows(kMasked, 2), [this] { env_.Call(Java_com_kelt_orv_zema_Field_toJava, fields_[0]); },
       free},
      {"Field_toJava, with the message of a failed value", rows(kFailing, 2),
       [this] { env_.Call(Java_com_kelt_orv_zema_Field_toJava, fields_[0]); }, free},
      {"Field_toJava, with the message of the caller's code",
       [=, this] {
         rows(kMasked, 0)();
         vm_.Set(fields_[0], "errorCode", 74);
         Call(Java_com_kelt_orv_zema_Field_toC, fields_[0]);
       },
       [this] { env_.Call(Java_com_kelt_orv_zema_Field_toJava, fields_[0]); }, free},
      {"Field_toJava, of a refused source",
       [=, this] {
         rows(kMasked, 1)();
         vm_.SetObject(fields_[0], "source", notText);
         env_.Call(Java_com_kelt_orv_zema_Field_toC, fields_[0]);
       },
       [this] { env_.Call(Java_com_kelt_orv_zema_Field_toJava, fields_[0]); }, free},
      {"Field_free, of a field with a text", rows(kFailing, 2),
       [this] { env_.Call(Java_com_kelt_orv_zema_Field_free, fields_[0]); }, free},
      {"Row_toC, its fields", rows(kMasked, 0),
       [this] {
         env_.Call(Java_com_kelt_orv_zema_Field_toC, fields_[0]);
         env_.Call(Java_com_kelt_orv_zema_Row_toC, rows_[0]);
       },
       free},
      {"Row_toC, refused (a freed field)",
       [=, this] {
         rows(kMasked, 1)();
         env_.Call(Java_com_kelt_orv_zema_Field_free, fields_[0]);
       },
       [this] { env_.Call(Java_com_kelt_orv_zema_Row_toC, rows_[0]); }, free},
      {"Row_toJava", rows(kFailing, 2), [this] { env_.Call(Java_com_kelt_orv_zema_Row_toJava, rows_[0]); }, free},
      {"Row_free", rows(kMasked, 1), [this] { env_.Call(Java_com_kelt_orv_zema_Row_free, rows_[0]); }, free},
      {"RowSet_toC, its rows",
       [=, this] {
         rows(kMasked, 1)();
         env_.Call(Java_com_kelt_orv_zema_RowSet_free, set_);
       },
       [this] { env_.Call(Java_com_kelt_orv_zema_RowSet_toC, set_); }, free},
      {"RowSet_toC, refused (a row twice)",
       [=, this] {
         rows(kMasked, 0)();
         vm_.SetObject(set_, "rows", vm_.NewArray(kRow, {rows_[0], rows_[0]}));
       },
       [this] { env_.Call(Java_com_kelt_orv_zema_RowSet_toC, set_); }, free},
      {"RowSet_toJava", rows(kMasked, 2), [this] { env_.Call(Java_com_kelt_orv_zema_RowSet_toJava, set_); }, free},
      {"RowSet_free", rows(kMasked, 1), [this] { env_.Call(Java_com_kelt_orv_zema_RowSet_free, set_); }, free},
      {"serviceProvider0, masked (0)", rows(kMasked, 1), [this] { Serve(sd_, token_); }, free},
      {"serviceProvider0, field errors (-2)", rows(kFailing, 1), [this] { Serve(sd_, token_); }, free},
      {"serviceProvider0, failed past its error limit", rows(kFailing, 1), [this] { Serve(limited_, limitedToken_); },
       free},
      {"serviceProvider0, refused (a freed field)",
       [=, this] {
         rows(kMasked, 1)();
         env_.Call(Java_com_kelt_orv_zema_Field_free, fields_[1]);
       },
       [this] { Serve(sd_, token_); }, free},
      {"serviceProvider0, refused (an unknown token)", rows(kMasked, 1), [this] { Serve(sd_, token_ + 1000); }, free},
  };
}

TEST_F(ServiceStack, RowObjectsAndServiceCalls) {
  for (const Path &p : RowPaths()) Measure(p);
}

constexpr char kDefinition[] =
    "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLDEF2:NAME=F, COLDEF2:TYPE=WVARCHAR_SZ, "
    "COLNAME=E, METHOD=HASH, ERRORLIMIT=3";

std::vector<Path> ServiceStack::DefinitionPaths() {
  using Native = void(JNICALL *)(JNIEnv *, jobject);
  // The call's texts are made before it: the Java heap that fails with the general heap is the call's.
  auto parsed = [this] {
    parsed_ = vm_.New(kServiceDefinition);
    vm_.SetObject(parsed_, "initializationOperands", vm_.NewList({}));
    vm_.SetObject(parsed_, "fieldDefinitions", vm_.NewList({}));
    definition_ = Text(kDefinition);
    Expect(env_.Call(Parse, zema_, definition_, parsed_));
    known_ = Text("EML");
    unknown_ = Text("NONE");
  };
  // The definition with the objects that its toJava filled its lists with, and its provider.
  auto freeParsed = [this] {
    if (parsedToken_ != 0) env_.Call(StopProvider, provider_, parsedToken_);
    parsedToken_ = 0;
    for (const char *list : {"initializationOperands", "fieldDefinitions"}) {
      for (Object *e : vm_.GetObject(parsed_, list)->elements) {
        env_.Call(e->cls == vm_.FindClass(kOperand) ? Java_com_kelt_orv_zema_internal_InitializationOperand_free
                                                    : Java_com_kelt_orv_zema_internal_FieldDefinition_free,
                  e);
      }
    }
    env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, parsed_);
  };
  auto parse = [this](const std::string &name, const std::string &text) {
    return Path{"parseZEMASyntaxString, " + name,
                [this, text] {
                  parsed_ = vm_.New(kServiceDefinition);
                  definition_ = Text(text);
                },
                [this] { env_.Call(Parse, zema_, definition_, parsed_); },
                [this] { env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, parsed_); }};
  };
  auto operand = [this](bool converted) {
    return [this, converted] {
      obj_ = operand_ = vm_.New(kOperand);
      vm_.Set(obj_, "parameterId", 1);
      vm_.SetObject(obj_, "parameterName", Text("name"));
      vm_.SetObject(obj_, "sValue", Text(std::string(300, 'v')));
      if (converted) Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, obj_);
    };
  };
  auto fieldDefinition = [this](bool converted) {
    return [this, converted] {
      obj_ = vm_.New(kFieldDefinition);
      vm_.Set(obj_, "id", WVARCHAR_SZ);
      vm_.Set(obj_, "length", 64);
      vm_.SetObject(obj_, "columnName", Text(std::string(300, 'c')));
      if (converted) Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, obj_);
    };
  };
  auto frameworkDefinition = [=, this](bool converted) {
    return [=, this] {
      operand(true)();
      obj_ = vm_.New(kFrameworkDefinition);
      vm_.SetObject(obj_, "initializationOperands", vm_.NewList({operand_}));
      if (converted) Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, obj_);
    };
  };
  auto on = [this](Native native) { return [this, native] { env_.Call(native, obj_); }; };
  auto onParsed = [this](Native native) { return [this, native] { env_.Call(native, parsed_); }; };
  auto freeOperand = on(Java_com_kelt_orv_zema_internal_InitializationOperand_free);
  auto freeFieldDefinition = on(Java_com_kelt_orv_zema_internal_FieldDefinition_free);
  auto freeFramework = [this] {
    env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free, obj_);
    env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, operand_);
  };
  return {
      parse("parsed", kDefinition),
      parse("refused (a malformed definition)",
            "PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=E, METHOD=HASH, 1NOPE=%"),
      parse("refused (a value out of range)", std::string(kDefinition) + ", COLDEF1:LEN=" + std::string(2000, '9')),
      {"parseZEMASyntaxString, refused (a ServiceDefinition that holds one)", parsed,
       [this] { env_.Call(Parse, zema_, definition_, parsed_); }, freeParsed},
      {"initializeProvider0, started", parsed,
       [this] {
         env_.Call(StartProvider, provider_, known_, parsed_);
         parsedToken_ = gToken;
       },
       freeParsed},
      {"initializeProvider0, failed (an unknown provider)", parsed,
       [this] { env_.Call(StartProvider, provider_, unknown_, parsed_); }, freeParsed},
      {"terminateProvider0, ended",
       [=, this] {
         parsed();
         Expect(env_.Call(StartProvider, provider_, Text("EML"), parsed_));
       },
       [this] { env_.Call(StopProvider, provider_, gToken); }, freeParsed},
      {"terminateProvider0, failed (an unknown token)", parsed, [this] { env_.Call(StopProvider, provider_, 4242); },
       freeParsed},
      {"ServiceDefinition_toJava, a parsed definition", parsed,
       onParsed(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava), freeParsed},
      {"ServiceDefinition_toC, a parsed definition", parsed,
       onParsed(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC), freeParsed},
      {"ServiceDefinition_free, a parsed definition", parsed,
       onParsed(Java_com_kelt_orv_zema_internal_ServiceDefinition_free), freeParsed},
      {"InitializationOperand_toC", operand(false), on(Java_com_kelt_orv_zema_internal_InitializationOperand_toC),
       freeOperand},
      {"InitializationOperand_toC, refused (an unpaired surrogate)",
       [=, this] {
         operand(false)();
         vm_.SetObject(obj_, "sValue", vm_.NewString(std::u16string(u"a\xD800")));
       },
       on(Java_com_kelt_orv_zema_internal_InitializationOperand_toC), freeOperand},
      {"InitializationOperand_toJava", operand(true), on(Java_com_kelt_orv_zema_internal_InitializationOperand_toJava),
       freeOperand},
      {"InitializationOperand_free", operand(true), freeOperand, freeOperand},
      {"FieldDefinition_toC", fieldDefinition(false), on(Java_com_kelt_orv_zema_internal_FieldDefinition_toC),
       freeFieldDefinition},
      {"FieldDefinition_toJava", fieldDefinition(true), on(Java_com_kelt_orv_zema_internal_FieldDefinition_toJava),
       freeFieldDefinition},
      {"FieldDefinition_free", fieldDefinition(true), freeFieldDefinition, freeFieldDefinition},
      {"FrameworkDefinition_toC", frameworkDefinition(false),
       on(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC), freeFramework},
      {"FrameworkDefinition_toJava", frameworkDefinition(true),
       on(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toJava), freeFramework},
      {"FrameworkDefinition_free", frameworkDefinition(true),
       on(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free), freeFramework},
  };
}

TEST_F(ServiceStack, ParseProviderAndDefinitions) {
  for (const Path &p : DefinitionPaths()) Measure(p);
}

// The natives of the whole process, each path from the state that Java calls it in and back.
class ProcessStack : public NativeStack {
 protected:
  void SetUp() override {
    DefineBindingsClasses(vm_);
    zema_ = vm_.New("com/kelt/orv/zema/ZEMA");
  }
  void TearDown() override {}
};

TEST_F(ProcessStack, SetUpAndFramework) {
  auto init = [this] { Expect(env_.Call(Java_com_kelt_orv_zema_ZEMA_init0, zema_)); };
  auto destroy = [this] { env_.Call(Java_com_kelt_orv_zema_ZEMA_destroy0, zema_); };
  auto startFramework = [this](Object *definition) {
    return [this, definition] { env_.Call(Java_com_kelt_orv_zema_ZEMA_initializeFramework0, zema_, definition); };
  };
  auto stopFramework = [this] { env_.Call(Java_com_kelt_orv_zema_ZEMA_terminateFramework0, zema_); };
  Object *field = NewField(WVARCHAR_SZ, Text("someone@example.net"));
  Object *definition = Text("PROVIDER=EML");
  Object *fd = vm_.New(kFrameworkDefinition);
  vm_.SetObject(fd, "initializationOperands", vm_.NewList({}));
  const Path paths[] = {
      {"init0, the first", [] {}, init, destroy},
      {"init0, again", init, init, destroy},
      {"destroy0", init, destroy},
      {"initializeFramework0, no definition", init, startFramework(nullptr),
       [=] {
         stopFramework();
         destroy();
       }},
      {"initializeFramework0, a FrameworkDefinition",
       [=, this] {
         init();
         env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, fd);
       },
       startFramework(fd),
       [=, this] {
         stopFramework();
         env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free, fd);
         destroy();
       }},
      {"initializeFramework0, failed (started already)",
       [=] {
         init();
         startFramework(nullptr)();
       },
       startFramework(nullptr),
       [=] {
         stopFramework();
         destroy();
       }},
      {"terminateFramework0, stopped",
       [=] {
         init();
         startFramework(nullptr)();
       },
       stopFramework, destroy},
      {"terminateFramework0, failed (not started)", init, stopFramework, destroy},
      {"Field_toC, refused (the bindings not set up)", [] {},
       [=, this] { env_.Call(Java_com_kelt_orv_zema_Field_toC, field); }},
      {"parseZEMASyntaxString, refused (the bindings not set up)", [] {},
       [=, this] { env_.Call(Parse, zema_, definition, field); }},
  };
  for (const Path &p : paths) Measure(p);
}

// Everything told: every record of libzema_jni's trace written, libzema_jnimod's debug lines printed
// (to nowhere: the figure is what counts).
class ToldStack : public ServiceStack {
 protected:
  void SetUp() override {
    ZEMAOSTest_SetTrace(1, 0xFFFFFFFFu);
    ServiceStack::SetUp();
  }
  void TearDown() override {
    ServiceStack::TearDown();
    ZEMAOSTest_SetTrace(0, 0);
  }
};

TEST_F(ToldStack, EveryPathTold) {
  vm_.Set(zema_, "debug", 1);
  {
    const Quiet quiet(true);
    Expect(env_.Call(Java_com_kelt_orv_zema_ZEMA_init0, zema_));
  }
  for (const Path &p : RowPaths()) Measure(p, true);
  for (const Path &p : DefinitionPaths()) Measure(p, true);
}

}  // namespace
