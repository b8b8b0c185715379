// The natives that hand a text to Java, with the allocations of each call failed one at a time: the
// call either hands over the whole text, or returns with an exception pending (ZEMAException with a
// code and a text, or the virtual machine's own error) and no field holding a text it did not make.
// A text lost for lack of memory must never come back as done, as no text or under another code.
// The texts are long, so that their work buffers are on the heap. The calls run through the fake JNI
// environment: its own books are exempt from the failing heap, and its NewString fails with that heap
// as a JVM's does when it has no room. Under AddressSanitizer, LeakSanitizer sees every block that a
// failed call leaves behind. Built once per library.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings_test.h"
#include "zema/types.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/fake_jni.h"

namespace {

using zema_testing::Failing;
using zema_testing::WithFailingAllocation;
// The fake environment, and the calls that the tests of the bindings share.
using namespace zema_testing::fake_jni;

// 300 characters of every UTF-8 width (each emoji a pair of surrogates in UTF-16): over the 256 units
// that a work buffer holds on the stack in every form that the bindings convert from.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "a\xC3\xA9\xE5\x90\x8D\xF0\x9F\x98\x80-";  // a é 名 😀 -
  return text;
}

// The bindings set up (init0, the framework started) in a fake JNI environment.
using TextAlloc = zema_testing::fake_jni::BindingsTest;

// A call that hands texts to Java: the object it is made on is made (its block by its toC) before the
// allocations fail, and released after.
struct TextCall {
  std::string name;
  std::function<Object *()> make;
  std::function<std::optional<Raised>(Object *)> call;
  std::function<void(Object *)> release;
  std::vector<std::string> texts;  // the String fields that the call fills
  std::string codeField;           // an int field that it fills too, or none
  // What a run must leave on the object besides, checked after each run (raised: whether it raised)
  // before the release; nothing when empty.
  std::function<void(Object *, bool raised)> settle = {};
};

// What the call gave, run after run.
struct Tally {
  int done = 0;
  int mallocFailed = 0;  // ZEMAException "<native> malloc failed"
  int cut = 0;  // the exception that the call raises anyway, its text cut short
  int otherZEMA = 0;
  std::vector<int> otherCodes;  // the codes of those
  int vmError = 0;
};

// Runs a call with allocation 0 (none), 1, 2, ... failing, until a run has fewer allocations than
// the number that was to fail. The first run's texts and code are the ones every later run must give
// whole, or else raise; a call that raised in the first run must raise in every run.
void FailEachAllocation(Vm &vm, Env &env, const TextCall &call, Failing how, Tally &tally) {
  TextCall c = call;
  c.name += zema_testing::Described(how);
  Object *const unset = vm.NewString(std::string_view("(not set by the call)"));
  constexpr int64_t kUnsetCode = 0x5EED;
  std::vector<std::string> expected(c.texts.size());
  int64_t expectedCode = 0;
  std::optional<Raised> reference;
  size_t faults = env.faults().size();
  for (int n = 0;; ++n) {
    SCOPED_TRACE(c.name + ", allocation " + std::to_string(n) + " failing");
    Object *obj = c.make();
    if (obj == nullptr) {
      ADD_FAILURE() << "making the object failed";
      return;
    }
    for (const std::string &f : c.texts) vm.SetObject(obj, f, unset);
    if (!c.codeField.empty()) vm.Set(obj, c.codeField, kUnsetCode);
    std::optional<Raised> raised;
    const int counted = WithFailingAllocation(n, [&] { raised = c.call(obj); }, how);
    if (n == 0) {
      reference = raised;
      for (size_t i = 0; i < c.texts.size(); ++i) {
        const Object *text = vm.GetObject(obj, c.texts[i]);
        EXPECT_TRUE(text != nullptr && text != unset) << c.texts[i] << " not set";
        expected[i] = Vm::Utf8(text);
      }
      if (!c.codeField.empty()) expectedCode = vm.Get(obj, c.codeField);
    }
    for (size_t i = 0; i < c.texts.size(); ++i) {
      const Object *text = vm.GetObject(obj, c.texts[i]);
      if (raised && text == unset) continue;
      EXPECT_TRUE(text != nullptr && text != unset && Vm::Utf8(text) == expected[i])
          << c.texts[i] << (text == nullptr ? " is null" : text == unset ? " was not set" : " is another text")
          << (raised ? " (an exception is pending)" : ", and the call looks done");
    }
    if (!c.codeField.empty()) {
      const int64_t code = vm.Get(obj, c.codeField);
      if (!raised || code != kUnsetCode) {
        EXPECT_EQ(code, expectedCode) << c.codeField;
      }
    }
    if (reference) {
      EXPECT_TRUE(raised) << "the call raised with room for everything, and not without";
    }
    if (!raised) {
      ++tally.done;
    } else if (reference && raised->cls == reference->cls && raised->code == reference->code &&
               !raised->message.empty() && raised->message.size() < reference->message.size() &&
               reference->message.starts_with(raised->message)) {
      ++tally.cut;
    } else if (raised->cls == kOutOfMemory) {
      ++tally.vmError;
    } else {
      EXPECT_EQ(raised->cls, kZEMAException);
      EXPECT_NE(raised->code, 0) << raised->message;
      EXPECT_FALSE(raised->message.empty()) << "code " << raised->code;
      if (raised->message.ends_with(" malloc failed")) {
        ++tally.mallocFailed;
      } else {
        ++tally.otherZEMA;
        tally.otherCodes.push_back(raised->code);
      }
    }
    if (c.settle) c.settle(obj, raised.has_value());
    c.release(obj);
    for (; faults < env.faults().size(); ++faults) ADD_FAILURE() << env.faults()[faults];
    if (n > counted) {  // nothing failed: every allocation has had its turn
      std::printf("[ alloc    ] %s: %d runs: %d done, %d \"malloc failed\", %d cut, %d other ZEMAException, "
                  "%d VM error\n",
                  c.name.c_str(), n + 1, tally.done, tally.mallocFailed, tally.cut, tally.otherZEMA, tally.vmError);
      break;
    }
  }
}

// The sweep with the k-th allocation failing, then with every one from the k-th on; the tally of both.
Tally FailEachAllocation(Vm &vm, Env &env, const TextCall &c) {
  Tally tally;
  for (const Failing how : zema_testing::kFailings) FailEachAllocation(vm, env, c, how, tally);
  return tally;
}

TEST_F(TextAlloc, FieldValues) {
  const std::string value = LongText();
  for (const jint type : {VARCHAR, VARCHAR_SZ, WVARCHAR, WVARCHAR_SZ}) {
    TextCall c{"Field_toJava of type " + std::to_string(type),
               [&] {
                 Object *field = vm_.New("com/kelt/orv/zema/Field");
                 vm_.Set(field, "id", type);
                 vm_.Set(field, "sourceSize", 4096);
                 vm_.SetObject(field, "source", Text(value));
                 return env_.Call(Java_com_kelt_orv_zema_Field_toC, field) ? nullptr : field;
               },
               [&](Object *field) { return env_.Call(Java_com_kelt_orv_zema_Field_toJava, field); },
               [&](Object *field) { env_.Call(Java_com_kelt_orv_zema_Field_free, field); },
               {"source"},
               "errorCode"};
    const Tally t = FailEachAllocation(vm_, env_, c);
    EXPECT_GT(t.mallocFailed, 0) << c.name << ": no run failed the text's work buffer";
    EXPECT_GT(t.vmError, 0) << c.name;
  }
}

TEST_F(TextAlloc, OperandNameAndValue) {
  const std::string name = LongText();
  const std::string value = "v:" + LongText();
  TextCall c{"InitializationOperand_toJava",
             [&] {
               Object *op = vm_.New("com/kelt/orv/zema/internal/InitializationOperand");
               vm_.Set(op, "parameterId", 1);
               vm_.SetObject(op, "parameterName", Text(name));
               vm_.SetObject(op, "sValue", Text(value));
               return env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, op) ? nullptr : op;
             },
             [&](Object *op) { return env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toJava, op); },
             [&](Object *op) { env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, op); },
             {"parameterName", "sValue"},
             "parameterId"};
  const Tally t = FailEachAllocation(vm_, env_, c);
  EXPECT_GE(t.mallocFailed, 2) << "the name's and the value's work buffers";
  EXPECT_GE(t.vmError, 2);
}

TEST_F(TextAlloc, ColumnName) {
  const std::string name = LongText();
  TextCall c{"FieldDefinition_toJava",
             [&] {
               Object *fd = vm_.New("com/kelt/orv/zema/internal/FieldDefinition");
               vm_.Set(fd, "id", WVARCHAR_SZ);
               vm_.Set(fd, "length", 64);
               vm_.SetObject(fd, "columnName", Text(name));
               return env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, fd) ? nullptr : fd;
             },
             [&](Object *fd) { return env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, fd); },
             [&](Object *fd) { env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_free, fd); },
             {"columnName"},
             "length"};
  const Tally t = FailEachAllocation(vm_, env_, c);
  EXPECT_GT(t.mallocFailed, 0);
  EXPECT_GT(t.vmError, 0);
}

// ---- The toC of a definition object, each allocation failed in turn ----
//
// A toC takes the object's texts whole, or raises ("<native> malloc failed") with the structure as it
// was: a text copied in part, or not at all, would go on as an empty name, key or seed, as if done.
// An object that had no structure is left without one: its pointer stays 0, so that its next toC
// makes one anew, and a list that holds it refuses it until then.

// The fields of an object that a case sets and reads back: Strings, and ints.
struct Fields {
  std::map<std::string, std::string> texts;
  std::map<std::string, int64_t> ints;
};

struct ToCCase {
  std::string name;
  std::string cls;
  void(JNICALL *toC)(JNIEnv *, jobject);
  void(JNICALL *toJava)(JNIEnv *, jobject);
  void(JNICALL *free)(JNIEnv *, jobject);
  std::optional<Fields> earlier;  // converted once before, when set: a structure kept from then
  Fields later;                   // the fields of the toC under test
};

// The object's fields as its structure gives them back (toJava, nothing failing), a line each.
std::string ReadBack(Vm &vm, Env &env, const ToCCase &c, Object *obj) {
  Object *const unset = vm.NewString(std::string_view("(not set by toJava)"));
  for (const auto &[field, text] : c.later.texts) vm.SetObject(obj, field, unset);
  const std::optional<Raised> raised = env.Call(c.toJava, obj);
  std::string out = raised ? "toJava raised " + raised->message + "\n" : "";
  for (const auto &[field, text] : c.later.texts) {
    const Object *got = vm.GetObject(obj, field);
    out += field + " = " + (got == unset ? "(not set)" : Vm::Utf8(got)) + "\n";
  }
  for (const auto &[field, value] : c.later.ints) out += field + " = " + std::to_string(vm.Get(obj, field)) + "\n";
  return out;
}

void SetFields(Vm &vm, Object *obj, const Fields &f) {
  for (const auto &[field, text] : f.texts) vm.SetObject(obj, field, vm.NewString(std::string_view(text)));
  for (const auto &[field, value] : f.ints) vm.Set(obj, field, value);
}

// Runs the toC with allocation 0 (none), 1, 2, ... failing, until a run has fewer allocations than the
// number that was to fail; returns how many runs raised.
int FailEachAllocationOfToC(Vm &vm, Env &env, const ToCCase &c, Failing how) {
  size_t faults = env.faults().size();
  std::string whole;  // what a run that is done gives back
  int raisedRuns = 0;
  for (int n = 0;; ++n) {
    SCOPED_TRACE(c.name + zema_testing::Described(how) + ", allocation " + std::to_string(n) + " failing");
    Object *obj = vm.New(c.cls);
    std::string before;
    if (c.earlier) {
      SetFields(vm, obj, *c.earlier);
      const std::optional<Raised> first = env.Call(c.toC, obj);
      EXPECT_FALSE(first) << first->message;
      before = ReadBack(vm, env, c, obj);
    }
    SetFields(vm, obj, c.later);
    std::optional<Raised> raised;
    const int counted = WithFailingAllocation(n, [&] { raised = env.Call(c.toC, obj); }, how);
    if (n == 0) {
      EXPECT_FALSE(raised) << raised->message;
      whole = ReadBack(vm, env, c, obj);
    } else if (!raised) {
      EXPECT_EQ(ReadBack(vm, env, c, obj), whole) << "the call looks done";
    } else {
      ++raisedRuns;
      // With every allocation from the k-th on failing, the exception's own text may fail too: the
      // virtual machine's error stands for it.
      if (raised->cls != kOutOfMemory) {
        EXPECT_EQ(raised->cls, kZEMAException);
        EXPECT_EQ(raised->code, -1);
        EXPECT_TRUE(raised->message.ends_with(" malloc failed")) << raised->message;
      }
      if (c.earlier) {
        EXPECT_EQ(ReadBack(vm, env, c, obj), before) << "the structure changed, though the call raised";
      } else {
        EXPECT_EQ(vm.Get(obj, "pointer"), 0) << "a structure was left on an object that had none";
      }
      // The Java fields are as the failed call found them: the same call again, with room, takes them all.
      SetFields(vm, obj, c.later);
      const std::optional<Raised> again = env.Call(c.toC, obj);
      EXPECT_FALSE(again) << again->message;
      EXPECT_EQ(ReadBack(vm, env, c, obj), whole) << "the same call again, after the failed one";
    }
    env.Call(c.free, obj);
    for (; faults < env.faults().size(); ++faults) ADD_FAILURE() << env.faults()[faults];
    if (n > counted) {
      std::printf("[ alloc    ] %s%s: %d runs, %d raised\n", c.name.c_str(), zema_testing::Described(how), n + 1,
                  raisedRuns);
      return raisedRuns;
    }
  }
}

// The sweep with the k-th allocation failing, then with every one from the k-th on; the runs of both
// that raised.
int FailEachAllocationOfToC(Vm &vm, Env &env, const ToCCase &c) {
  int raisedRuns = 0;
  for (const Failing how : zema_testing::kFailings) raisedRuns += FailEachAllocationOfToC(vm, env, c, how);
  return raisedRuns;
}

// A text of `units` UTF-16 units.
std::string Units(size_t units, char fill) { return std::string(units, fill); }

// Names and values over the 256 units that a copy holds on the stack, on objects without a structure
// and on objects that keep one ("old" given 500 units).
TEST_F(TextAlloc, ToCTakesTheWholeTextsOrNothing) {
  // The cases of one class.
  const auto of = [](const char *cls, auto toC, auto toJava, auto free) {
    return [=](std::string name, std::optional<Fields> earlier, Fields later) {
      return ToCCase{std::move(name), cls, toC, toJava, free, std::move(earlier), std::move(later)};
    };
  };
  const auto operand =
      of("com/kelt/orv/zema/internal/InitializationOperand", Java_com_kelt_orv_zema_internal_InitializationOperand_toC,
         Java_com_kelt_orv_zema_internal_InitializationOperand_toJava,
         Java_com_kelt_orv_zema_internal_InitializationOperand_free);
  const auto column =
      of("com/kelt/orv/zema/internal/FieldDefinition", Java_com_kelt_orv_zema_internal_FieldDefinition_toC,
         Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, Java_com_kelt_orv_zema_internal_FieldDefinition_free);
  const Fields keptOperand{{{"parameterName", "KEY"}, {"sValue", "old"}}, {{"parameterId", 1}}};
  const Fields keptColumn{{{"columnName", "born"}}, {{"id", WVARCHAR_SZ}, {"length", 64}}};
  const ToCCase cases[] = {
      operand("a new operand, its name and value long", std::nullopt,
              {{{"parameterName", Units(300, 'n')}, {"sValue", Units(400, 'v')}}, {{"parameterId", 1}}}),
      operand("a kept operand whose value grows long", keptOperand,
              {{{"parameterName", "KEY"}, {"sValue", Units(500, 's')}}, {{"parameterId", 2}}}),
      operand("a kept operand whose name and value grow long", keptOperand,
              {{{"parameterName", Units(300, 'n')}, {"sValue", Units(400, 'v')}}, {{"parameterId", 2}}}),
      column("a new column definition, its name long", std::nullopt,
             {{{"columnName", Units(300, 'c')}}, {{"id", WVARCHAR_SZ}, {"length", 64}}}),
      column("a kept column definition whose name grows long", keptColumn,
             {{{"columnName", Units(300, 'c')}}, {{"id", VARCHAR_SZ}, {"length", 128}}}),
  };
  for (const ToCCase &c : cases) EXPECT_GT(FailEachAllocationOfToC(vm_, env_, c), 0) << c.name << ": no run raised";
}

#ifndef ZEMA_TEST_JNIMOD
// A code whose catalogue entry has an explanation, an action and a response besides its text.
constexpr int kLongMessageCode = 74;

// libzema_jni gives a failed field the catalogue text of its code, composed long (its source, text and
// body). The value is short, so that the work buffer on the heap is the message's.
TEST_F(TextAlloc, FieldMessage) {
  TextCall c{"Field_toJava with an error message",
             [&] {
               Object *field = vm_.New("com/kelt/orv/zema/Field");
               vm_.Set(field, "id", WVARCHAR_SZ);
               vm_.Set(field, "sourceSize", 256);
               vm_.SetObject(field, "source", Text("li.wei@example.net"));
               vm_.Set(field, "errorCode", kLongMessageCode);
               return env_.Call(Java_com_kelt_orv_zema_Field_toC, field) ? nullptr : field;
             },
             [&](Object *field) { return env_.Call(Java_com_kelt_orv_zema_Field_toJava, field); },
             [&](Object *field) { env_.Call(Java_com_kelt_orv_zema_Field_free, field); },
             {"source", "errorMessage"},
             "errorCode"};
  const Tally t = FailEachAllocation(vm_, env_, c);
  EXPECT_GT(t.mallocFailed, 0) << "no run failed the message's work buffer";
  EXPECT_GE(t.vmError, 2);
}

// libzema_jni raises a failed parse with the catalogue text of its error, here long (it names the
// provider); one that cannot be had whole is cut, and the exception keeps the parse's code.
TEST_F(TextAlloc, ExceptionText) {
  Object *definition = Text("PROVIDER=" + LongText());
  TextCall c{"parseZEMASyntaxString refused",
             [&] { return vm_.New("com/kelt/orv/zema/internal/ServiceDefinition"); },
             [&](Object *sd) { return env_.Call(Parse, zema_, definition, sd); },
             [&](Object *sd) { env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd); },
             {},
             {}};
  const Tally t = FailEachAllocation(vm_, env_, c);
  EXPECT_EQ(t.done, 0);
  EXPECT_GT(t.cut, 0) << "no run failed the exception text's work buffer";
  EXPECT_GT(t.vmError, 0);
}
#endif

// A service call whose field fails gives the field a message: the provider's own text in
// libzema_jnimod, the catalogue text of the field's code in libzema_jni.
TEST_F(TextAlloc, MessageOfAFailedField) {
  Object *sd = vm_.New("com/kelt/orv/zema/internal/ServiceDefinition");
  Object *provider = vm_.New("com/kelt/orv/zema/NativeProvider");
  std::optional<Raised> raised = env_.Call(
      Parse, zema_, Text("PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=E, PREFIX=ab"), sd);
  ASSERT_FALSE(raised) << raised->message;
  raised = env_.Call(StartProvider, provider, Text("EML"), sd);
  ASSERT_FALSE(raised) << raised->message;
  Object *row = nullptr;
  Object *rows = nullptr;
  TextCall c{"Field_toJava after a failed service",
             [&]() -> Object * {
               Object *field = vm_.New("com/kelt/orv/zema/Field");
               vm_.Set(field, "id", WVARCHAR_SZ);
               vm_.Set(field, "sourceSize", 256);
               vm_.SetObject(field, "source", Text("nobody"));
               row = vm_.New("com/kelt/orv/zema/Row");
               vm_.SetObject(row, "fields", vm_.NewArray("com/kelt/orv/zema/Field", {field}));
               rows = vm_.New("com/kelt/orv/zema/RowSet");
               vm_.SetObject(rows, "rows", vm_.NewArray("com/kelt/orv/zema/Row", {row}));
               if (env_.Call(Java_com_kelt_orv_zema_Field_toC, field) ||
                   env_.Call(Java_com_kelt_orv_zema_Row_toC, row) ||
                   env_.Call(Java_com_kelt_orv_zema_RowSet_toC, rows)) {
                 return nullptr;
               }
               const std::optional<Raised> served =
                   env_.Call(Java_com_kelt_orv_zema_NativeProvider_serviceProvider0, provider, gToken, sd, rows);
               if (served && served->code != -2) return nullptr;
               return field;
             },
             [&](Object *field) { return env_.Call(Java_com_kelt_orv_zema_Field_toJava, field); },
             [&](Object *field) {
               env_.Call(Java_com_kelt_orv_zema_RowSet_free, rows);
               env_.Call(Java_com_kelt_orv_zema_Row_free, row);
               env_.Call(Java_com_kelt_orv_zema_Field_free, field);
             },
             {"source", "errorMessage"},
             "errorCode"};
  const Tally t = FailEachAllocation(vm_, env_, c);
  EXPECT_GT(t.vmError, 0);
  env_.Call(Java_com_kelt_orv_zema_NativeProvider_terminateProvider0, provider, gToken);
  env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd);
}

constexpr char kAgeDefinition[] =
    "PROVIDER=AGE, COLDEF1:TYPE=DATETIME_WSZ, COLDEF1:NAME=born, SRCFORMAT='%YYYY-%MM-%DD', DAYS=1";

// A parse of `definition` into a new ServiceDefinition. A parse that raised leaves the object as it
// was (no structure, no id), and a parse into it again, with room, gives the whole result.
TextCall ParseCall(Vm &vm, Env &env, Object *zema, Object *definition, std::string name) {
  return TextCall{std::move(name),
                  [&vm] { return vm.New("com/kelt/orv/zema/internal/ServiceDefinition"); },
                  [&env, zema, definition](Object *sd) { return env.Call(Parse, zema, definition, sd); },
                  [&env](Object *sd) { env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd); },
                  {"serviceId"},
                  {},
                  [&vm, &env, zema, definition](Object *sd, bool raised) {
                    if (!raised) return;
                    EXPECT_EQ(vm.Get(sd, "pointer"), 0) << "a failed parse left a definition on the object";
                    const std::optional<Raised> again = env.Call(Parse, zema, definition, sd);
                    EXPECT_FALSE(again) << "a parse again into the object: " << again->message;
                    EXPECT_EQ(Vm::Utf8(vm.GetObject(sd, "serviceId")), "AGE");
                  }};
}

// The service id is short (its work buffer on the stack): only the virtual machine can fail it. The
// parse's own allocations fail in turn as well.
TEST_F(TextAlloc, ServiceId) {
  const Tally t =
      FailEachAllocation(vm_, env_, ParseCall(vm_, env_, zema_, Text(kAgeDefinition), "parseZEMASyntaxString"));
  EXPECT_GT(t.vmError, 0);
}

// A definition over the 256 units that its copy holds on the stack. A copy that failed would reach the
// parser as an empty definition, and be refused as one (-1) instead of as the failure that it is.
TEST_F(TextAlloc, LongDefinition) {
  const std::string definition = std::string(kAgeDefinition) + std::string(300, ' ');
  const Tally t = FailEachAllocation(vm_, env_, ParseCall(vm_, env_, zema_, Text(definition), "a long definition"));
  EXPECT_GT(t.mallocFailed, 0);
  for (const int code : t.otherCodes) EXPECT_NE(code, -1) << "a parse refused as if its text were empty";
}

// A service id over the 256 units that its copy holds on the stack. The framework refuses an id that
// long, so every run raises; a copy that failed would start the framework on an empty id instead,
// which it refuses under another code.
TEST_F(TextAlloc, LongServiceIdOfAProvider) {
  Object *id = Text("EML" + std::string(300, 'x'));
  TextCall c{"initializeProvider0 with a long id",
             [&] { return vm_.New("com/kelt/orv/zema/NativeProvider"); },
             [&](Object *provider) { return env_.Call(StartProvider, provider, id, static_cast<Object *>(nullptr)); },
             [](Object *) {},
             {},
             {}};
  const Tally t = FailEachAllocation(vm_, env_, c);
  EXPECT_EQ(t.done, 0);
  EXPECT_GT(t.mallocFailed, 0) << "no run failed the id's copy";
}

}  // namespace
