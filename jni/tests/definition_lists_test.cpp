// ServiceDefinition.toJava's lists against the calls that link them into the definition (its toC, and
// initializeProvider0): a toJava that raised part way, or one that runs on another thread, never
// leaves a list that is linked as the whole definition, and a toJava called again completes the
// lists. The calls run through the fake JNI environment, whose ArrayList's add takes room of the
// failing heap as a growing list does. Built once per library.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "bindings_test.h"
#include "zema/operands.h"
#include "zema/provider.h"
#include "zema/structs.h"
#include "zema/types.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_heap.h"
#include "zema_testing/provider_hooks.h"
#include "zema_testing/fake_jni.h"

namespace {

using namespace zema_testing::fake_jni;
using zema_testing::WithFailingAllocation;

// Four columns, the address in the second, which the service masks.
constexpr char kDefinition[] =
    "PROVIDER=EML, COLDEF1:NAME=FIRST, COLDEF1:TYPE=WVARCHAR_SZ, COLDEF2:NAME=EMAIL, COLDEF2:TYPE=WVARCHAR_SZ, "
    "COLDEF3:NAME=N, COLDEF3:TYPE=WVARCHAR_SZ, COLDEF4:NAME=LAST, COLDEF4:TYPE=WVARCHAR_SZ, COLNAME=EMAIL, "
    "METHOD=HASH";
constexpr char kColumns[] = "FIRST EMAIL N LAST";
const std::vector<std::string> kValues = {"Ann", "ann.lee@example.net", "7", "Lee"};
constexpr size_t kAddress = 1;

// How the definition reaches the framework after toJava: through its toC, then initializeProvider0;
// or through initializeProvider0 alone, which links the lists itself.
enum class Path { kToCThenStart, kStartAlone };

class DefinitionLists : public BindingsTest {
 protected:
  void SetUp() override {
    BindingsTest::SetUp();
    provider_ = vm_.New("com/kelt/orv/zema/NativeProvider");
  }
  void TearDown() override {
    // No JNI call made while an exception was pending, no local frame left behind.
    for (const std::string &fault : env_.faults()) ADD_FAILURE() << fault;
    BindingsTest::TearDown();
  }

  // A ServiceDefinition with empty lists, as Java makes one, and the definition parsed into it.
  Object *Parsed() {
    Object *sd = vm_.New(kServiceDefinition);
    vm_.SetObject(sd, "initializationOperands", vm_.NewList({}));
    vm_.SetObject(sd, "fieldDefinitions", vm_.NewList({}));
    Expect(env_.Call(Parse, zema_, Text(kDefinition), sd), "parse");
    return sd;
  }

  // The column names in the field-definition list, each through its own toJava.
  std::string Columns(Object *sd) {
    std::string names;
    for (Object *fd : vm_.GetObject(sd, "fieldDefinitions")->elements) {
      if (fd == nullptr || fd->cls != vm_.FindClass(kFieldDefinition)) return names + " (not a FieldDefinition)";
      Expect(env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, fd), "FieldDefinition_toJava");
      const Object *name = vm_.GetObject(fd, "columnName");
      names += (names.empty() ? "" : " ") + (name != nullptr ? Vm::Utf8(name) : std::string("null"));
    }
    return names;
  }

  // What a caller gets who goes on with the definition: a refusal on the way, or each field's code
  // and source after a service call on one row of the four values.
  std::string Outcome(Object *sd, Path path, const std::vector<std::string> &extra = {}) {
    if (path == Path::kToCThenStart) {
      vm_.Set(sd, "copyToDestination", 0);
      if (const std::optional<Raised> raised = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd)) {
        return "toC refused " + std::to_string(raised->code);
      }
    }
    if (const std::optional<Raised> raised = env_.Call(StartProvider, provider_, Text("EML"), sd)) {
      return "start refused " + std::to_string(raised->code);
    }
    const jint token = gToken;
    std::vector<Object *> fields;
    std::vector<std::string> values = kValues;
    values.insert(values.end(), extra.begin(), extra.end());
    for (const std::string &value : values) {
      Object *field = vm_.New(kField);
      vm_.Set(field, "id", WVARCHAR_SZ);
      vm_.Set(field, "sourceSize", 256);
      vm_.SetObject(field, "source", Text(value));
      Expect(env_.Call(Java_com_kelt_orv_zema_Field_toC, field), "Field_toC");
      fields.push_back(field);
    }
    Object *row = vm_.New(kRow);
    vm_.SetObject(row, "fields", vm_.NewArray(kField, fields));
    Object *set = vm_.New(kRowSet);
    vm_.SetObject(set, "rows", vm_.NewArray(kRow, {row}));
    Expect(env_.Call(Java_com_kelt_orv_zema_Row_toC, row), "Row_toC");
    Expect(env_.Call(Java_com_kelt_orv_zema_RowSet_toC, set), "RowSet_toC");
    const std::optional<Raised> served = env_.Call(Serve, provider_, token, sd, set);
    std::string out = served ? "served, raised " + std::to_string(served->code) : "served";
    for (Object *field : fields) {
      Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, field), "Field_toJava");
      const Object *source = vm_.GetObject(field, "source");
      out += " [" + std::to_string(vm_.Get(field, "errorCode")) + " " +
             (source != nullptr ? Vm::Utf8(source) : std::string("null")) + "]";
    }
    env_.Call(Java_com_kelt_orv_zema_RowSet_free, set);
    env_.Call(Java_com_kelt_orv_zema_Row_free, row);
    for (Object *field : fields) env_.Call(Java_com_kelt_orv_zema_Field_free, field);
    env_.Call(StopProvider, provider_, token);
    return out;
  }

  // An element of a definition's list, freed by its own free.
  void FreeElement(Object *e, Env &env) {
    env.Call(e->cls == vm_.FindClass(kOperand) ? Java_com_kelt_orv_zema_internal_InitializationOperand_free
                                               : Java_com_kelt_orv_zema_internal_FieldDefinition_free,
             e);
  }

  // The definition with its lists' elements, each freed by its own free.
  void FreeWithLists(Object *sd, Env &env) {
    for (const char *list : {"initializationOperands", "fieldDefinitions"}) {
      for (Object *e : vm_.GetObject(sd, list)->elements) FreeElement(e, env);
    }
    env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd);
  }
  void FreeWithLists(Object *sd) { FreeWithLists(sd, env_); }

  // The reference: a whole toJava, then the path.
  std::string Reference(Path path) {
    Object *sd = Parsed();
    Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd), "toJava");
    EXPECT_EQ(Columns(sd), kColumns);
    const std::string outcome = Outcome(sd, path);
    FreeWithLists(sd);
    return outcome;
  }

  static void Expect(const std::optional<Raised> &raised, const char *what) {
    EXPECT_FALSE(raised) << what << " raised " << raised->cls << " " << raised->code << ": " << raised->message;
  }

  Object *provider_ = nullptr;
};

// The address given back as it was, under code 0: what must never happen.
bool AddressInClear(const std::string &outcome) {
  return outcome.find("[0 " + kValues[kAddress] + "]") != std::string::npos;
}

// How the allocations of a toJava fail in a sweep: one alone (the k-th), or every one from the k-th
// on; the Java heap's with them, or apart, as a virtual machine's is from its process's native heap,
// failing from a j-th of its own on. Apart, a hand-out whose native allocation failed may still get
// its object and its add before a later one stops the call, and a node handed out that the parse's
// record did not take in would stand in a part-filled list.
struct Sweep {
  zema_testing::Failing how;
  bool javaHeapApart;
  const char *name;
};

const Sweep kSweeps[] = {
    {zema_testing::Failing::kOne, false, ""},
    {zema_testing::Failing::kFromOn, false, ", every allocation from the k-th on failing"},
    {zema_testing::Failing::kFromOn, true,
     ", every native allocation from the k-th on failing, and every Java one from the j-th on"},
};

// Each allocation of a toJava failed in turn (or every one from it on): the Java heap's for an
// element's object (its constructor fails) or for the list's growth (its add raises
// OutOfMemoryError), or the natives' own. A caller who goes on gets a refusal, or the service of the
// whole definition; toJava called again completes the lists in the parse's order.
TEST_F(DefinitionLists, ToJavaThatRaisedIsNeverLinkedAsTheWhole) {
  for (const Path path : {Path::kToCThenStart, Path::kStartAlone}) {
    const char *pathName = path == Path::kToCThenStart ? "toC, then initializeProvider0" : "initializeProvider0 alone";
    const std::string reference = Reference(path);
    ASSERT_FALSE(AddressInClear(reference)) << reference;
    ASSERT_EQ(reference.find("refused"), std::string::npos) << reference;
    for (const Sweep &sweep : kSweeps) {
      int partial = 0, constructorFailed = 0, addFailed = 0, nativeFailed = 0;
      // j = 0: the Java heap with the general one.
      for (int j = sweep.javaHeapApart ? 1 : 0;; ++j) {
        int javaCounted = 0;
        for (int k = 1;; ++k) {
          SCOPED_TRACE(std::string(pathName) + ", allocation " + std::to_string(k) + " of toJava failing" + sweep.name +
                       (j > 0 ? ", j = " + std::to_string(j) : std::string()));
          Object *sd = Parsed();
          std::optional<Raised> raised;
          Vm::SetJavaHeapApart(j);
          const int counted = WithFailingAllocation(
              k, [&] { raised = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd); },
              sweep.how);
          javaCounted = std::max(javaCounted, Vm::JavaAllocations());
          Vm::SetJavaHeapApart(0);
          if (raised) {
            const std::string columns = Columns(sd);
            if (!columns.empty() && columns != kColumns) ++partial;
            if (raised->cls == kOutOfMemory) ++addFailed;
            if (raised->message.find("constructor failed") != std::string::npos) ++constructorFailed;
            if (raised->message.find("malloc failed") != std::string::npos) ++nativeFailed;
            const std::string outcome = Outcome(sd, path);
            EXPECT_FALSE(AddressInClear(outcome)) << "columns " << columns << ": " << outcome;
            if (outcome != reference) {
              // Refused, saying why, before anything reached the framework.
              EXPECT_TRUE(outcome == "toC refused -1" || outcome == "start refused -1")
                  << "after " << raised->cls << " " << raised->message << ", columns " << columns << ": " << outcome;
            }
            Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd), "toJava called again");
          }
          EXPECT_EQ(Columns(sd), kColumns);
          EXPECT_EQ(Outcome(sd, path), reference);
          FreeWithLists(sd);
          if (k > counted) break;  // nothing failed: every allocation has had its turn
        }
        if (j == 0 || j > javaCounted) break;
      }
      std::printf("[ lists    ] %s%s: %d part-filled; %d constructors, %d adds and %d natives' own failed\n",
                  pathName, sweep.name, partial, constructorFailed, addFailed, nativeFailed);
      EXPECT_GT(partial, 0);
      EXPECT_GT(addFailed, 0);
      // Failing from the k-th on, the exception's own text may find no room.
      if (sweep.how == zema_testing::Failing::kOne) {
        EXPECT_GT(constructorFailed, 0);
      }
      if (sweep.javaHeapApart) {
        EXPECT_GT(nativeFailed, 0);
      }
    }
  }
}

// A hand-made operand, converted: its id and a text value.
Object *MadeOperand(Vm &vm, Env &env, int id, const char *value) {
  Object *op = vm.New(kOperand);
  vm.Set(op, "parameterId", id);
  vm.SetObject(op, "sValue", vm.NewString(std::string_view(value)));
  EXPECT_FALSE(env.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, op));
  return op;
}

// A hand-made column definition, converted.
Object *MadeColumn(Vm &vm, Env &env, const char *name) {
  Object *fd = vm.New(kFieldDefinition);
  vm.Set(fd, "id", WVARCHAR_SZ);
  vm.Set(fd, "length", 256);
  vm.SetObject(fd, "columnName", vm.NewString(std::string_view(name)));
  EXPECT_FALSE(env.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, fd));
  return fd;
}

// What a caller may do with the lists between a toJava that raised and the next one, and the text
// that a link then refuses with when the lists lack a node of the parse.
struct Way {
  const char *name;
  // Takes out of the lists what the caller drops; the objects taken out still own their nodes.
  void (*apply)(Vm &vm, Env &env, Object *sd, std::vector<Object *> &dropped);
  const char *refusal;
};

void DropAll(Vm &vm, Object *sd, const char *list, std::vector<Object *> &dropped) {
  Object *l = vm.GetObject(sd, list);
  dropped.insert(dropped.end(), l->elements.begin(), l->elements.end());
  l->elements.clear();
}

constexpr char kParseAgainText[] = "parse the masking definition again";

const Way kWays[] = {
    {"new empty lists",
     [](Vm &vm, Env &, Object *sd, std::vector<Object *> &dropped) {
       for (const char *list : {"initializationOperands", "fieldDefinitions"}) {
         Object *old = vm.GetObject(sd, list);
         dropped.insert(dropped.end(), old->elements.begin(), old->elements.end());
         vm.SetObject(sd, list, vm.NewList({}));
       }
     },
     kParseAgainText},
    {"the last element removed",
     [](Vm &vm, Env &, Object *sd, std::vector<Object *> &dropped) {
       for (const char *list : {"fieldDefinitions", "initializationOperands"}) {
         std::vector<Object *> &elements = vm.GetObject(sd, list)->elements;
         if (elements.empty()) continue;
         dropped.push_back(elements.back());
         elements.pop_back();
         return;
       }
     },
     kParseAgainText},
    {"lists cleared",
     [](Vm &vm, Env &, Object *sd, std::vector<Object *> &dropped) {
       DropAll(vm, sd, "initializationOperands", dropped);
       DropAll(vm, sd, "fieldDefinitions", dropped);
     },
     kParseAgainText},
    // As many operands as before: a count alone does not tell the lists whole.
    {"a handed-out operand swapped for a hand-made one",
     [](Vm &vm, Env &env, Object *sd, std::vector<Object *> &dropped) {
       std::vector<Object *> &operands = vm.GetObject(sd, "initializationOperands")->elements;
       if (operands.empty()) return;
       dropped.push_back(operands.front());
       operands.front() = MadeOperand(vm, env, 201, "made");
     },
     kParseAgainText},
    // A node linked twice would make the chain a loop.
    {"a handed-out operand listed twice, in place of another",
     [](Vm &vm, Env &, Object *sd, std::vector<Object *> &dropped) {
       std::vector<Object *> &operands = vm.GetObject(sd, "initializationOperands")->elements;
       if (operands.size() < 2) return;
       dropped.push_back(operands.back());
       operands.back() = operands.front();
     },
     "is the same object as element 0"},
};

// A toJava that raised part way (each allocation failed in turn), then the caller's way with the
// lists, then toJava called again, which completes: the definition is linked only when its lists
// hold the whole parse, each node once. A node dropped from them is refused with the remedy that
// works; nothing else reaches the framework.
TEST_F(DefinitionLists, ListsChangedAfterAToJavaThatRaisedAreLinkedOnlyWhole) {
  const std::string reference = Reference(Path::kToCThenStart);
  for (const Way &way : kWays) {
    for (const Path path : {Path::kToCThenStart, Path::kStartAlone}) {
      int refused = 0;
      for (int k = 1;; ++k) {
        SCOPED_TRACE(std::string(way.name) + ", allocation " + std::to_string(k) + " of toJava failing");
        Object *sd = Parsed();
        std::optional<Raised> raised;
        const int counted = WithFailingAllocation(
            k, [&] { raised = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd); });
        std::vector<Object *> dropped;
        if (raised) {
          way.apply(vm_, env_, sd, dropped);
          Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd), "toJava called again");
        }
        const std::string outcome = Outcome(sd, path);
        if (dropped.empty()) {
          EXPECT_EQ(outcome, reference);
        } else {
          ++refused;
          EXPECT_EQ(outcome, path == Path::kToCThenStart ? "toC refused -1" : "start refused -1") << outcome;
          const std::optional<Raised> again = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd);
          ASSERT_TRUE(again);
          EXPECT_NE(again->message.find(way.refusal), std::string::npos) << again->message;
        }
        for (Object *e : dropped) FreeElement(e, env_);
        FreeWithLists(sd);
        if (k > counted) break;
      }
      EXPECT_GT(refused, 0) << way.name;
    }
  }
}

// What a caller does with the column list around a toJava that raises, before it links.
struct OwnColumns {
  const char *name;
  bool added;   // a column of the caller's own is added to the list
  bool before;  // before the first toJava, else after it raised
  bool freed;   // after it raised, the first operand that it handed out is freed and left in the list
};

const OwnColumns kOwnColumns[] = {
    {"no column of the caller's own", false, false, false},
    {"a column of the caller's own added after the toJava that raised", true, false, false},
    {"a column of the caller's own added before the first toJava", true, true, false},
    {"a handed-out operand freed and left in the list", false, false, true},
};

constexpr char kToJavaAgainText[] = "call toJava again";
constexpr char kEmptyListText[] = "set an empty list in place of that list";
constexpr char kTakeOutText[] = "take it out of ";

// The remedy that the README promises for a definition's lists, or null where it promises a link.
// While a list holds an element freed since: "take it out of" that list. Once a toJava has handed out
// a node and none has completed since: "call toJava again" while the lists hold every node handed out
// and toJava would fill them; "set an empty list ..." while the column list holds a column of the
// caller's own, which toJava fills no further. Once a node that was handed out has left the lists:
// "parse again".
const char *Promised(bool freedListed, bool handedAny, bool completed, bool lost, bool ownListed) {
  if (freedListed) return kTakeOutText;
  if (lost) return kParseAgainText;
  if (!handedAny || completed) return nullptr;
  return ownListed ? kEmptyListText : kToJavaAgainText;
}

// The index that a refusal of an element without a structure names ("element 3 has no ...").
size_t ElementNamed(const std::string &text) {
  const size_t at = text.find("element ");
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + 8));
}

// Whatever a toJava that raised left, and whatever the caller added or freed, each refusal names the
// remedy that the README promises there, and a caller who follows it gets the definition linked within
// a few steps, with the parse's columns in its order and the caller's own after them: a row laid out
// so gets the address masked.
TEST_F(DefinitionLists, EveryRefusalNamesARemedyThatEnds) {
  const std::string reference = Reference(Path::kStartAlone);
  std::map<std::string, int> promisedTimes;
  // The reference of a definition that the caller gave a column of its own, after the parse's.
  const std::string ownValue = "own value";
  std::string ownReference;
  {
    Object *sd = Parsed();
    Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd), "toJava");
    Object *column = MadeColumn(vm_, env_, "OWN");
    vm_.GetObject(sd, "fieldDefinitions")->elements.push_back(column);
    ownReference = Outcome(sd, Path::kStartAlone, {ownValue});
    EXPECT_EQ(ownReference.rfind(reference, 0), 0u) << ownReference;
    FreeWithLists(sd);
  }
  for (const OwnColumns &own : kOwnColumns) {
    std::map<std::string, int> followed;
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(own.name) + ", allocation " + std::to_string(k) + " of toJava failing");
      Object *sd = Parsed();
      Object *column = own.added ? MadeColumn(vm_, env_, "OWN") : nullptr;
      std::vector<Object *> &columns = vm_.GetObject(sd, "fieldDefinitions")->elements;
      if (own.before) columns.push_back(column);
      std::optional<Raised> raised;
      const int counted = WithFailingAllocation(
          k, [&] { raised = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd); });
      if (raised && own.added && !own.before) vm_.GetObject(sd, "fieldDefinitions")->elements.push_back(column);
      // What the README's promise depends on: whether the lists hold a node that a toJava handed out,
      // whether the last toJava completed, whether a node handed out has left the lists since, and
      // whether the caller's own column stands in the column list.
      bool handedAny = false;
      for (const char *list : {"initializationOperands", "fieldDefinitions"}) {
        for (Object *e : vm_.GetObject(sd, list)->elements) handedAny = handedAny || e != column;
      }
      bool completed = !raised;
      bool lost = false;
      auto ownListed = [&] {
        const std::vector<Object *> &now = vm_.GetObject(sd, "fieldDefinitions")->elements;
        return column != nullptr && std::find(now.begin(), now.end(), column) != now.end();
      };
      std::vector<Object *> dropped;
      Object *freed = nullptr;
      if (raised && own.freed && !vm_.GetObject(sd, "initializationOperands")->elements.empty()) {
        freed = vm_.GetObject(sd, "initializationOperands")->elements.front();
        FreeElement(freed, env_);
      }
      auto freedListed = [&] {
        const std::vector<Object *> &now = vm_.GetObject(sd, "initializationOperands")->elements;
        return freed != nullptr && std::find(now.begin(), now.end(), freed) != now.end();
      };
      int steps = 0;
      for (std::optional<Raised> refused; (refused = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC,
                                                                sd));) {
        ASSERT_LT(++steps, 4) << "still refused: " << refused->message;
        const std::string &text = refused->message;
        const char *promised = Promised(freedListed(), handedAny, completed, lost, ownListed());
        if (promised != nullptr) ++promisedTimes[promised];
        EXPECT_TRUE(promised != nullptr && text.find(promised) != std::string::npos)
            << "the README promises " << (promised != nullptr ? "\"" + std::string(promised) + "\"" : "a link")
            << " here, step " << steps << ": " << text;
        if (text.find(kToJavaAgainText) != std::string::npos) {
          ++followed["call toJava again"];
          const std::optional<Raised> again = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd);
          Expect(again, "toJava");
          completed = !again;
        } else if (text.find(kEmptyListText) != std::string::npos) {
          ++followed["an empty list, toJava, then the caller's own"];
          // The new list holds the parse's objects that the old one held, in their order.
          Object *list = vm_.GetObject(sd, "fieldDefinitions");
          std::vector<Object *> mine;
          std::vector<Object *> parsed;
          for (Object *e : list->elements) (e == column ? mine : parsed).push_back(e);
          vm_.SetObject(sd, "fieldDefinitions", vm_.NewList(parsed));
          const std::optional<Raised> again = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd);
          Expect(again, "toJava");
          completed = !again;
          for (Object *e : mine) vm_.GetObject(sd, "fieldDefinitions")->elements.push_back(e);
        } else if (text.find("take it out of ") != std::string::npos) {
          const char *name = text.find("take it out of initializationOperands") != std::string::npos
                                 ? "initializationOperands"
                                 : "fieldDefinitions";
          ++followed[std::string("the element taken out of ") + name];
          std::vector<Object *> &elements = vm_.GetObject(sd, name)->elements;
          const size_t index = ElementNamed(text);
          ASSERT_LT(index, elements.size()) << text;
          dropped.push_back(elements[index]);
          elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
          lost = true;  // a node that a toJava handed out leaves the lists
        } else if (text.find(kParseAgainText) != std::string::npos) {
          ++followed["parse again"];
          // The caller's own column stays the caller's: out of the lists before they go with the old
          // definition, then into the new one's after its toJava.
          for (const char *list : {"initializationOperands", "fieldDefinitions"}) {
            std::vector<Object *> &elements = vm_.GetObject(sd, list)->elements;
            elements.erase(std::remove(elements.begin(), elements.end(), column), elements.end());
          }
          FreeWithLists(sd);
          sd = Parsed();
          const std::optional<Raised> again = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd);
          Expect(again, "toJava");
          handedAny = true;
          completed = !again;
          lost = false;
          if (column != nullptr) vm_.GetObject(sd, "fieldDefinitions")->elements.push_back(column);
        } else {
          FAIL() << "no remedy named: " << text;
        }
      }
      const char *promised = Promised(freedListed(), handedAny, completed, lost, ownListed());
      EXPECT_EQ(promised, nullptr) << "linked where the README promises \"" << promised << "\"";
      // Linked as the lists stand: the parse's columns in its order, the caller's own after them. A
      // toJava that raised before it handed anything out left the parse whole: its empty lists are
      // linked from the parse, and a column list of the caller's own alone stands in place of the
      // parse's columns, as in a definition that no toJava ran on (or one whose toJava completed
      // without filling a column list of the caller's own).
      const std::string names = Columns(sd);
      const std::vector<Object *> &listed = vm_.GetObject(sd, "fieldDefinitions")->elements;
      if (names.empty() || names == "OWN") {
        const std::string outcome = Outcome(sd, Path::kStartAlone, names.empty() ? std::vector<std::string>{}
                                                                                  : std::vector<std::string>{ownValue});
        EXPECT_FALSE(AddressInClear(outcome)) << outcome;
        if (names.empty()) {
          EXPECT_EQ(outcome, reference);
        }
      } else if (std::find(listed.begin(), listed.end(), column) != listed.end()) {
        EXPECT_EQ(names, std::string(kColumns) + " OWN");
        EXPECT_EQ(Outcome(sd, Path::kStartAlone, {ownValue}), ownReference) << "columns " << names;
      } else {
        EXPECT_EQ(names, kColumns);
        EXPECT_EQ(Outcome(sd, Path::kStartAlone), reference) << "columns " << names;
      }
      for (Object *e : dropped) FreeElement(e, env_);
      FreeWithLists(sd);
      if (column != nullptr) FreeElement(column, env_);
      if (k > counted) break;
    }
    for (const auto &[remedy, times] : followed) {
      std::printf("[ remedies ] %s: \"%s\" followed %d times\n", own.name, remedy.c_str(), times);
    }
    EXPECT_FALSE(followed.empty()) << own.name;
  }
  // Each of the four remedies is promised somewhere in these states.
  for (const char *remedy : {kToJavaAgainText, kEmptyListText, kTakeOutText, kParseAgainText}) {
    EXPECT_GT(promisedTimes[remedy], 0) << "never promised: " << remedy;
  }
}

// After a toJava that completed, the lists are the caller's: an operand removed on purpose, or a
// column definition of the caller's own in place of a parsed one, is linked as it stands.
TEST_F(DefinitionLists, ListsOfAToJavaThatCompletedAreTheCallers) {
  const std::string reference = Reference(Path::kToCThenStart);
  Object *sd = Parsed();
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd), "toJava");
  // A hand-made FIRST column in place of the parsed one: the same service.
  std::vector<Object *> &fields = vm_.GetObject(sd, "fieldDefinitions")->elements;
  Object *parsed = fields.front();
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, parsed), "FieldDefinition_toJava");
  Object *own = vm_.New(kFieldDefinition);
  for (const char *member : {"id", "length", "precision", "scale"}) vm_.Set(own, member, vm_.Get(parsed, member));
  vm_.SetObject(own, "columnName", vm_.GetObject(parsed, "columnName"));
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, own), "FieldDefinition_toC");
  fields.front() = own;
  EXPECT_EQ(Outcome(sd, Path::kToCThenStart), reference);
  // The last operand removed on purpose: linked without it, whatever the framework makes of that.
  std::vector<Object *> &operands = vm_.GetObject(sd, "initializationOperands")->elements;
  Object *removed = operands.back();
  operands.pop_back();
  const std::optional<Raised> toC = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd);
  EXPECT_FALSE(toC) << toC->message;
  env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, removed);
  env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_free, parsed);
  FreeWithLists(sd);
}

// The refusals after a toJava that raised with one column definition in its list say what to do.
TEST_F(DefinitionLists, PartFilledListsAreRefusedWithTheRemedy) {
  Object *sd = nullptr;
  for (int k = 1;; ++k) {
    ASSERT_LT(k, 1000) << "no toJava stopped after the first column";
    sd = Parsed();
    std::optional<Raised> raised;
    WithFailingAllocation(k, [&] { raised = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd); });
    if (raised && Columns(sd) == "FIRST") break;
    FreeWithLists(sd);
  }
  const std::optional<Raised> toC = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd);
  const std::optional<Raised> start = env_.Call(StartProvider, provider_, Text("EML"), sd);
  for (const auto &[refused, who] :
       {std::pair{toC, "ServiceDefinition_toC: "}, std::pair{start, "initializeProvider0: "}}) {
    ASSERT_TRUE(refused) << who;
    EXPECT_EQ(refused->code, -1);
    EXPECT_EQ(refused->message.rfind(who, 0), 0u) << refused->message;
    EXPECT_NE(refused->message.find("call toJava again"), std::string::npos) << refused->message;
  }
  FreeWithLists(sd);
}

// Two threads call toJava on one fresh parsed definition at once: each call is done, or refused
// because the other holds the definition; the lists hold the parse's nodes once each, in its order.
TEST_F(DefinitionLists, ConcurrentToJavaKeepsTheParsesOrder) {
  constexpr int kRounds = 300;
  const std::string reference = Reference(Path::kToCThenStart);
  // Each thread's environment keeps what its calls make, the lists' elements, to the end.
  Env envs[2] = {Env(vm_), Env(vm_)};
  int inUse = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Object *sd = Parsed();
    std::atomic<int> ready{0};
    std::optional<Raised> raised[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        raised[t] = envs[t].Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd);
      });
    }
    for (std::thread &t : threads) t.join();
    for (const Env &env : envs) ASSERT_TRUE(env.faults().empty()) << env.faults().front();
    for (const std::optional<Raised> &r : raised) {
      if (!r) continue;
      EXPECT_EQ(r->cls, kZEMAException);
      EXPECT_EQ(r->code, -1);
      EXPECT_NE(r->message.find("in use by another call"), std::string::npos) << r->message;
      ++inUse;
    }
    // Lists that two adds at once left broken are not read further.
    ASSERT_EQ(Columns(sd), kColumns);
    if (round % 10 == 0) {
      EXPECT_EQ(Outcome(sd, Path::kToCThenStart), reference);
    }
    FreeWithLists(sd);
  }
  std::printf("[ threads  ] %d rounds, %d calls refused while the other held the definition\n", kRounds, inUse);
}

// ---- A provider's start, held as long as a slow one takes ----

// What a start reads of its operands, as a text: each operand's id and value.
std::string DescribeOperands(const MK_INIT_OP_DEF *op, int count) {
  auto wide = [](const ZEMA_WCHAR *text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
    return out;
  };
  std::string out;
  for (int i = 0; i < count && op != nullptr; ++i, op = op->pNext) {
    out += std::to_string(op->usOprId) + "=";
    if (op->iValueSubtype == PARM_VALUE_WIDE && op->value.pWcValue != nullptr) {
      out += wide(op->value.pWcValue->pwszValue);
    } else if (op->iValueSubtype == PARM_VALUE_MULTIBYTE && op->value.pMcValue != nullptr) {
      out += op->value.pMcValue->pszValue;
    } else {
      out += std::to_string(op->value.iValue);
    }
    out += " ";
  }
  return out;
}

// What a provider's start reads of a definition, as a text: each operand's id and value, each
// column's name.
std::string Describe(const MK_SVC_DEF *def) {
  std::string out = DescribeOperands(def->pOprList, def->sOprCount);
  const MK_FIELD_DEF *fd = def->pFieldList;
  for (int i = 0; i < def->sFieldCount && fd != nullptr; ++i, fd = fd->pNext) {
    if (fd->pName == nullptr) {
      out += "(none) ";
    } else if (fd->cNameForm == TEXT_FORM_MULTIBYTE) {
      out += std::string(static_cast<const MKFD_MC_SS *>(fd->pName)->pszName) + " ";
    } else {
      std::string name;
      for (const ZEMA_WCHAR *c = static_cast<const MKFD_WC_SS *>(fd->pName)->pwszName; *c != 0; ++c) {
        name += static_cast<char>(*c);
      }
      out += name + " ";
    }
  }
  return out;
}

std::string Describe(const MK_FRMW_PARAMS_DEF *params) {
  return params == nullptr ? "(defaults)" : DescribeOperands(params->pOprList, params->sOprCount);
}

// The first start of the framework or of a provider, held on its thread until the test lets it go;
// then it reads its definition into `read`. A start made meanwhile, or after, passes: a start that
// should have waited for the first is not held where it would seem to wait.
struct HeldStart {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::string read;

  void AwaitEntered() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return entered; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
  }
};
HeldStart *gHeld = nullptr;

template <typename Definition>
void HoldStart(const Definition *def) {
  {
    std::unique_lock<std::mutex> guard(gHeld->lock);
    if (gHeld->entered) return;
    gHeld->entered = true;
    gHeld->changed.notify_all();
    gHeld->changed.wait(guard, [] { return gHeld->released; });
  }
  if (def != nullptr) gHeld->read = Describe(def);
}

// Holds every start of the framework and of a provider while it is in scope.
class StartsHeld {
 public:
  StartsHeld() {
    gHeld = &held;
    ZEMAProviderTest_SetStartHook(HoldStart<MK_SVC_DEF>);
    ZEMAProviderTest_SetFrameworkStartHook(HoldStart<MK_FRMW_PARAMS_DEF>);
  }
  ~StartsHeld() {
    held.Release();
    ZEMAProviderTest_SetStartHook(nullptr);
    ZEMAProviderTest_SetFrameworkStartHook(nullptr);
    gHeld = nullptr;
  }
  StartsHeld(const StartsHeld &) = delete;
  StartsHeld &operator=(const StartsHeld &) = delete;
  HeldStart held;
};

// Whether thread `tid` of this process sleeps in a futex wait, as a thread blocked on a mutex or a
// condition variable does; read from the kernel's view of the thread, so a test sees a wait without
// waiting for time to pass.
bool InFutexWait(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  if (std::ifstream syscall(task + "/syscall"); syscall) {
    long number = -1;
    return static_cast<bool>(syscall >> number) && number == SYS_futex;
  }
  std::ifstream stat(task + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A native call on a thread of its own, to see whether it waits.
class CallOnThread {
 public:
  explicit CallOnThread(std::function<void()> call)
      : thread_([this, call = std::move(call)] {
          tid_.store(static_cast<pid_t>(syscall(SYS_gettid)));
          call();
          done_.store(true);
        }) {}
  ~CallOnThread() {
    if (thread_.joinable()) thread_.join();
  }
  CallOnThread(const CallOnThread &) = delete;
  CallOnThread &operator=(const CallOnThread &) = delete;

  // True once the call sleeps in a wait; false when it returned instead.
  bool Waits() const {
    for (;;) {
      if (done_.load()) return false;
      if (const pid_t tid = tid_.load(); tid != 0 && InFutexWait(tid) && !done_.load()) return true;
      std::this_thread::yield();
    }
  }
  void Join() { thread_.join(); }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// While a provider's start runs on one thread, another thread's definition work on other objects
// completes; a free of an operand of the definition being started waits for the start, which reads
// the definition whole.
TEST_F(DefinitionLists, NoLockIsHeldAcrossAProvidersStart) {
  Object *started = Parsed();
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, started), "toJava");
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, started), "toC");
  const std::string whole = Describe(reinterpret_cast<const MK_SVC_DEF *>(vm_.Get(started, "pointer")));
  ASSERT_FALSE(whole.empty());

  auto holding = std::make_unique<StartsHeld>();
  HeldStart &held = holding->held;
  Env envs[3] = {Env(vm_), Env(vm_), Env(vm_)};
  std::optional<Raised> startRaised;
  std::thread starter([&] { startRaised = envs[0].Call(StartProvider, provider_, Text("EML"), started); });
  held.AwaitEntered();

  // Other definitions, made, converted, read back and freed meanwhile.
  std::packaged_task<std::string()> others([&] {
    Env &env = envs[1];
    Object *sd = vm_.New(kServiceDefinition);
    vm_.SetObject(sd, "initializationOperands", vm_.NewList({}));
    vm_.SetObject(sd, "fieldDefinitions", vm_.NewList({}));
    std::string faults;
    auto note = [&](const std::optional<Raised> &raised, const char *what) {
      if (raised) faults += std::string(what) + " raised " + raised->message + "; ";
    };
    note(env.Call(Parse, zema_, Text(kDefinition), sd), "parse");
    note(env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd), "toJava");
    for (Object *fd : vm_.GetObject(sd, "fieldDefinitions")->elements) {
      note(env.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, fd), "FieldDefinition_toJava");
      note(env.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, fd), "FieldDefinition_toC");
    }
    note(env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd), "toC");
    Object *fw = vm_.New(kFrameworkDefinition);
    vm_.SetObject(fw, "initializationOperands", vm_.NewList({}));
    note(env.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, fw), "FrameworkDefinition_toC");
    env.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free, fw);
    FreeWithLists(sd, env);
    return faults;
  });
  std::future<std::string> othersDone = others.get_future();
  std::thread other(std::move(others));
  // Bounded only so that a wait for the start fails the test instead of hanging it.
  const bool completed = othersDone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(completed) << "another definition's work waited for the provider's start";

  // An operand of the definition being started, freed on another thread: not before the start ends.
  Object *operand = vm_.GetObject(started, "initializationOperands")->elements.front();
  CallOnThread freer([&] { envs[2].Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, operand); });
  EXPECT_TRUE(freer.Waits()) << "the operand was freed while the start read it";
  held.Release();
  starter.join();
  other.join();
  freer.Join();
  const std::string read = held.read;
  holding.reset();
  if (completed) {
    EXPECT_EQ(othersDone.get(), "");
  }
  EXPECT_FALSE(startRaised) << startRaised->message;
  EXPECT_EQ(read, whole);
  for (const Env &env : envs) {
    for (const std::string &fault : env.faults()) ADD_FAILURE() << fault;
  }
  if (!startRaised) env_.Call(StopProvider, provider_, gToken);
  FreeWithLists(started);
}

// The operand list's size frees the definition and parses another into the same object while
// initializeProvider0, or toC, takes the lists; the failing heap keeps the freed structure for the new
// one, so that the new parse lands at the old address every time, in both libraries and under the
// sanitizers (whose allocator never gives a freed block again at once). The call is refused, not made
// with the old lists linked into the new parse, and the new parse then serves as its own does. (A
// definition that the lists' code only frees is made anew by toC: ListCallbacksTest.)
TEST_F(DefinitionLists, ADefinitionReplacedWhileItsListsAreReadIsKnownByMoreThanItsAddress) {
  const std::string reference = Reference(Path::kStartAlone);
  for (const Path path : {Path::kStartAlone, Path::kToCThenStart}) {
    const char *who = path == Path::kStartAlone ? "initializeProvider0: " : "ServiceDefinition_toC: ";
    SCOPED_TRACE(who);
    Object *sd = Parsed();
    Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd), "toJava");
    Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd), "toC");
    const int64_t address = vm_.Get(sd, "pointer");
    Object *operands = vm_.GetObject(sd, "initializationOperands");
    Object *columns = vm_.GetObject(sd, "fieldDefinitions");
    Env lists(vm_);  // the environment of the lists' own code
    Object *text = Text(kDefinition);
    Object *emptyOperands = vm_.NewList({});
    Object *emptyColumns = vm_.NewList({});
    bool replaced = false;
    operands->beforeSize = [&] {
      if (std::exchange(replaced, true)) return;
      vm_.SetObject(sd, "initializationOperands", emptyOperands);
      vm_.SetObject(sd, "fieldDefinitions", emptyColumns);
      zema_reuse_freed_block(reinterpret_cast<void *>(vm_.Get(sd, "pointer")));
      lists.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd);
      Expect(lists.Call(Parse, zema_, text, sd), "parse");
    };
    const std::optional<Raised> refused =
        path == Path::kStartAlone ? env_.Call(StartProvider, provider_, Text("EML"), sd)
                                  : env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd);
    zema_reuse_freed_block(nullptr);
    ASSERT_TRUE(replaced);
    ASSERT_EQ(vm_.Get(sd, "pointer"), address) << "the new parse landed elsewhere: the test tells nothing";
    ASSERT_TRUE(refused) << "the old lists were linked into the new parse";
    EXPECT_EQ(refused->code, -1);
    EXPECT_NE(refused->message.find(std::string(who) +
                                    "the ServiceDefinition was freed or replaced while its lists were read"),
              std::string::npos)
        << refused->message;
    operands->beforeSize = nullptr;
    for (Object *e : operands->elements) FreeElement(e, env_);
    for (Object *e : columns->elements) FreeElement(e, env_);
    EXPECT_EQ(Outcome(sd, Path::kStartAlone), reference);
    FreeWithLists(sd);
    for (const std::string &fault : lists.faults()) ADD_FAILURE() << fault;
  }
}

// ---- What a start reads, and who waits for it ----

void JNICALL StartFramework(JNIEnv *env, jobject zema, jobject fd) {
  Java_com_kelt_orv_zema_ZEMA_initializeFramework0(env, zema, fd);
}

// A provider's start whose token stays with the thread that made it.
thread_local jint tStartedToken = 0;
void JNICALL StartProviderHere(JNIEnv *env, jobject provider, jobject serviceId, jobject sd) {
  tStartedToken =
      Java_com_kelt_orv_zema_NativeProvider_initializeProvider0(env, provider, static_cast<jstring>(serviceId), sd, 0);
}

// A framework definition of two hand-made operands, its own and another's, shares the first with
// another definition whose toC relinked it, and loses one to a free: the framework's start reads the
// operands that its list holds as the start links them, and no other native on another thread walks
// into a freed node meanwhile (the sanitizers' build sees any read of one).
TEST_F(DefinitionLists, AFrameworkStartReadsOnlyTheOperandsThatItLinked) {
  Object *a = MadeOperand(vm_, env_, 201, "a");
  Object *b = MadeOperand(vm_, env_, 202, "b");
  Object *c = MadeOperand(vm_, env_, 203, "c");
  Object *fd = vm_.New(kFrameworkDefinition);
  vm_.SetObject(fd, "initializationOperands", vm_.NewList({a, b, c}));
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, fd), "FrameworkDefinition_toC");
  // A service definition of the caller's own that shares `a`: its toC chains `a` to `x`, freed next.
  Object *x = MadeOperand(vm_, env_, 204, "x");
  Object *sd = vm_.New(kServiceDefinition);
  vm_.SetObject(sd, "initializationOperands", vm_.NewList({a, x}));
  vm_.SetObject(sd, "fieldDefinitions", vm_.NewList({}));
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd), "ServiceDefinition_toC");
  env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, x);
  // The middle operand freed, its object left in the list: refused as a link of a service is.
  env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, b);
  const std::optional<Raised> refused = env_.Call(StartFramework, zema_, fd);
  ASSERT_TRUE(refused) << "a framework definition with a freed operand in its list started";
  EXPECT_EQ(refused->code, -1);
  EXPECT_NE(refused->message.find("initializeFramework0: element 1 has no native structure"), std::string::npos)
      << refused->message;

  // Once the freed operand has left the list, the definition starts, and reads `a` and `c` whole
  // while other operands are converted and freed on another thread.
  vm_.GetObject(fd, "initializationOperands")->elements = {a, c};
  auto holding = std::make_unique<StartsHeld>();
  Env envs[2] = {Env(vm_), Env(vm_)};
  std::optional<Raised> startRaised;
  std::thread starter([&] { startRaised = envs[0].Call(StartFramework, zema_, fd); });
  holding->held.AwaitEntered();
  for (int i = 0; i < 2000; ++i) {
    Object *other = MadeOperand(vm_, envs[1], 300, "other");
    envs[1].Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, other);
  }
  holding->held.Release();
  starter.join();
  const std::string read = holding->held.read;
  holding.reset();
  EXPECT_FALSE(startRaised) << startRaised->message;
  EXPECT_EQ(read, "201=a 203=c ");
  if (!startRaised) env_.Call(Java_com_kelt_orv_zema_ZEMA_terminateFramework0, zema_);
  for (const Env &env : envs) {
    for (const std::string &fault : env.faults()) ADD_FAILURE() << fault;
  }
  for (Object *op : {a, c}) env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, op);
  env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free, fd);
  env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd);
}

// The objects of a start held in a waiter's case: a parsed service definition converted whole (or
// only parsed), or a framework definition of two operands of its own; and another definition that
// shares an operand with it.
struct Started {
  Object *sd = nullptr;
  Object *fd = nullptr;
  int extraStarts = 0;  // starts of the framework made by a waiter, to be stopped
  jint extraToken = 0;  // a provider started by a waiter, to be stopped
  Object *other = nullptr;     // another definition, of the kind of the one started
  std::vector<Object *> made;  // its operands of its own
};

Object *First(Vm &vm, Object *owner, const char *list) { return vm.GetObject(owner, list)->elements.front(); }

// Each native that would change, relink or free what a start reads, called while a start holds it.
struct Waiter {
  const char *name;
  bool framework;  // the start held is the framework's, else a provider's
  void (*call)(Vm &vm, Env &env, Object *zema, Object *provider, Started &s);
  bool parsedOnly = false;  // the service definition started is only parsed: no toJava or toC ran on it
  // Makes what the call needs before the start, on the test's thread.
  void (*prepare)(Vm &vm, Env &env, Started &s) = nullptr;
};

const Waiter kWaiters[] = {
    {"InitializationOperand.free", false,
     [](Vm &vm, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, First(vm, s.sd, "initializationOperands"));
     }},
    {"FieldDefinition.free", false,
     [](Vm &vm, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_free, First(vm, s.sd, "fieldDefinitions"));
     }},
    {"InitializationOperand.toC", false,
     [](Vm &vm, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, First(vm, s.sd, "initializationOperands"));
     }},
    {"FieldDefinition.toC", false,
     [](Vm &vm, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, First(vm, s.sd, "fieldDefinitions"));
     }},
    {"ServiceDefinition.toC", false,
     [](Vm &, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, s.sd);
     }},
    {"ServiceDefinition.toJava", false,
     [](Vm &, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, s.sd);
     }},
    {"ServiceDefinition.toJava, the first, of a definition started as parsed", false,
     [](Vm &, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, s.sd);
     },
     true},
    // Its list: the first operand of the one started, then one of its own. Linking it rewrites the
    // shared operand's next pointer, which the start walks.
    {"ServiceDefinition.toC of another definition whose list holds an operand of the one started", false,
     [](Vm &, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, s.other);
     },
     false,
     [](Vm &vm, Env &env, Started &s) {
       s.made.push_back(MadeOperand(vm, env, 204, "x"));
       s.other = vm.New(kServiceDefinition);
       vm.SetObject(s.other, "initializationOperands",
                    vm.NewList({First(vm, s.sd, "initializationOperands"), s.made.back()}));
       vm.SetObject(s.other, "fieldDefinitions", vm.NewList({}));
     }},
    {"ServiceDefinition.free", false,
     [](Vm &, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, s.sd);
     }},
    {"initializeProvider0's link", false,
     [](Vm &vm, Env &env, Object *, Object *provider, Started &s) {
       if (!env.Call(StartProviderHere, provider, vm.NewString(std::string_view("EML")), s.sd)) {
         s.extraToken = tStartedToken;
       }
     }},
    {"InitializationOperand.free of a framework operand", true,
     [](Vm &vm, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, First(vm, s.fd, "initializationOperands"));
     }},
    {"InitializationOperand.toC of a framework operand", true,
     [](Vm &vm, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, First(vm, s.fd, "initializationOperands"));
     }},
    {"FrameworkDefinition.toC", true,
     [](Vm &, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, s.fd);
     }},
    // Its list: the first operand of the one started, alone.
    {"FrameworkDefinition.toC of another definition whose list holds an operand of the one started", true,
     [](Vm &, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, s.other);
     },
     false,
     [](Vm &vm, Env &, Started &s) {
       s.other = vm.New(kFrameworkDefinition);
       vm.SetObject(s.other, "initializationOperands", vm.NewList({First(vm, s.fd, "initializationOperands")}));
     }},
    {"FrameworkDefinition.free", true,
     [](Vm &, Env &env, Object *, Object *, Started &s) {
       env.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free, s.fd);
     }},
    {"initializeFramework0's link", true,
     [](Vm &, Env &env, Object *zema, Object *, Started &s) {
       if (!env.Call(StartFramework, zema, s.fd)) ++s.extraStarts;
     }},
};

// Each native of the table, called on another thread while a start reads its definition, waits for
// the start to end: it is seen asleep before the start is let go, and the start reads its
// definition whole.
TEST_F(DefinitionLists, EveryNativeThatWouldChangeWhatAStartReadsWaitsForIt) {
  for (const Waiter &waiter : kWaiters) {
    SCOPED_TRACE(waiter.name);
    Started s;
    std::string whole;
    if (waiter.framework) {
      s.fd = vm_.New(kFrameworkDefinition);
      vm_.SetObject(s.fd, "initializationOperands",
                    vm_.NewList({MadeOperand(vm_, env_, 201, "a"), MadeOperand(vm_, env_, 202, "b")}));
      Expect(env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, s.fd), "FrameworkDefinition_toC");
      whole = "201=a 202=b ";
    } else {
      s.sd = Parsed();
      if (!waiter.parsedOnly) {
        Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, s.sd), "toJava");
        Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, s.sd), "toC");
      }
      whole = Describe(reinterpret_cast<const MK_SVC_DEF *>(vm_.Get(s.sd, "pointer")));
    }
    if (waiter.prepare != nullptr) waiter.prepare(vm_, env_, s);
    auto holding = std::make_unique<StartsHeld>();
    Env envs[2] = {Env(vm_), Env(vm_)};
    std::optional<Raised> startRaised;
    jint token = 0;
    std::thread starter([&] {
      if (waiter.framework) {
        startRaised = envs[0].Call(StartFramework, zema_, s.fd);
      } else {
        startRaised = envs[0].Call(StartProviderHere, provider_, Text("EML"), s.sd);
        token = tStartedToken;
      }
    });
    holding->held.AwaitEntered();
    CallOnThread call([&] { waiter.call(vm_, envs[1], zema_, provider_, s); });
    EXPECT_TRUE(call.Waits()) << "returned while the start read its definition";
    holding->held.Release();
    starter.join();
    call.Join();
    const std::string read = holding->held.read;
    holding.reset();
    EXPECT_FALSE(startRaised) << startRaised->message;
    EXPECT_EQ(read, whole);
    for (const Env &env : envs) {
      for (const std::string &fault : env.faults()) ADD_FAILURE() << fault;
    }
    if (s.other != nullptr) {
      env_.Call(waiter.framework ? Java_com_kelt_orv_zema_internal_FrameworkDefinition_free
                                 : Java_com_kelt_orv_zema_internal_ServiceDefinition_free,
                s.other);
    }
    for (Object *op : s.made) FreeElement(op, env_);
    if (waiter.framework) {
      for (int i = startRaised ? 0 : -1; i < s.extraStarts; ++i) {
        env_.Call(Java_com_kelt_orv_zema_ZEMA_terminateFramework0, zema_);
      }
      for (Object *op : vm_.GetObject(s.fd, "initializationOperands")->elements) FreeElement(op, env_);
      env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free, s.fd);
    } else {
      if (!startRaised) env_.Call(StopProvider, provider_, token);
      if (s.extraToken != 0) env_.Call(StopProvider, provider_, s.extraToken);
      FreeWithLists(s.sd);
    }
  }
}

// ---- A node that toJava is handing out, linked into another definition ----

// The links that could take the operand that a toJava is handing out, made by the operand list's own
// add while that toJava runs: each asks the parse's record, which refuses it.
enum class Road { kFrameworkToC, kFrameworkStart, kServiceToC, kServiceStart };

// What the other definition holds beside the operand: nothing; a hand-made operand, freed once the
// link is made; or hand-made operands, as many as the parse has, the first naming another column.
enum class Beside { kNothing, kFreedOperand, kAnotherColumn };

// The steps: the operand list's first add puts the operand that it is given into another
// definition's list and links that definition, then raises, so the operand goes back to the parse.
// The link is refused with the text of the service's own link; the definition, whose lists stay
// empty, is linked from its parse's record and masks its own column; nothing reads a freed node (the
// sanitizers' build sees any read of one).
TEST_F(DefinitionLists, ANodeBeingHandedOutIsRefusedToEveryOtherLink) {
  const std::string reference = Reference(Path::kToCThenStart);
  const std::pair<Road, const char *> roads[] = {
      {Road::kFrameworkToC, "FrameworkDefinition_toC: "},
      {Road::kFrameworkStart, "initializeFramework0: "},
      {Road::kServiceToC, "ServiceDefinition_toC: "},
      {Road::kServiceStart, "initializeProvider0: "},
  };
  for (const auto &[road, who] : roads) {
    for (const Beside beside : {Beside::kNothing, Beside::kFreedOperand, Beside::kAnotherColumn}) {
      SCOPED_TRACE(std::string(who) + (beside == Beside::kNothing        ? "the operand alone"
                                       : beside == Beside::kFreedOperand ? "beside a freed operand"
                                                                         : "beside operands naming FIRST"));
      Object *sd = Parsed();
      const auto *parsed = reinterpret_cast<const MK_SVC_DEF *>(vm_.Get(sd, "pointer"));
      std::vector<Object *> made;
      if (beside == Beside::kFreedOperand) made.push_back(MadeOperand(vm_, env_, 204, "freed"));
      if (beside == Beside::kAnotherColumn) {
        made.push_back(MadeOperand(vm_, env_, ZEMA_OPR_SRC_COLNAME, "FIRST"));
        for (int i = 1; i < parsed->sOprCount; ++i) made.push_back(MadeOperand(vm_, env_, 204, "pad"));
      }
      // The other definition, converted before with a hand-made operand of its own (a start links the
      // lists of a definition that has a structure).
      const bool framework = road == Road::kFrameworkToC || road == Road::kFrameworkStart;
      Object *other = vm_.New(framework ? kFrameworkDefinition : kServiceDefinition);
      Object *own = MadeOperand(vm_, env_, 205, "own");
      vm_.SetObject(other, "initializationOperands", vm_.NewList({own}));
      if (framework) {
        Expect(env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, other), "other toC");
      } else {
        vm_.SetObject(other, "fieldDefinitions", vm_.NewList({MadeColumn(vm_, env_, "EMAIL")}));
        Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, other), "other toC");
      }
      Env lists(vm_);  // the environment of the list's own code
      std::optional<Raised> linked;
      bool ran = false;
      int frameworkStarts = 0;
      jint token = 0;
      vm_.GetObject(sd, "initializationOperands")->add = [&](Env &env, Object *element) {
        if (std::exchange(ran, true)) return false;
        std::vector<Object *> &elements = vm_.GetObject(other, "initializationOperands")->elements;
        elements = {element};
        elements.insert(elements.end(), made.begin(), made.end());
        switch (road) {
          case Road::kFrameworkToC:
            linked = lists.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, other);
            break;
          case Road::kFrameworkStart:
            linked = lists.Call(StartFramework, zema_, other);
            if (!linked) ++frameworkStarts;
            break;
          case Road::kServiceToC:
            linked = lists.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, other);
            break;
          case Road::kServiceStart:
            linked = lists.Call(StartProviderHere, provider_, Text("EML"), other);
            if (!linked) token = tStartedToken;
            break;
        }
        if (beside == Beside::kFreedOperand) FreeElement(made.front(), lists);
        env.Raise(kOutOfMemory, "Java heap space");
        return false;
      };
      const std::optional<Raised> raised = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd);
      vm_.GetObject(sd, "initializationOperands")->add = nullptr;
      ASSERT_TRUE(ran);
      ASSERT_TRUE(raised) << "the list's add raised, toJava did not";
      EXPECT_EQ(raised->cls, kOutOfMemory);
      EXPECT_TRUE(vm_.GetObject(sd, "initializationOperands")->elements.empty());
      EXPECT_TRUE(linked) << "the operand being handed out was linked into another definition";
      if (linked) {
        EXPECT_EQ(linked->code, -1);
        EXPECT_EQ(linked->message.rfind(who, 0), 0u) << linked->message;
        EXPECT_NE(linked->message.find("a toJava on the ServiceDefinition was filling its lists while this call "
                                       "read them; call it again once that toJava has returned"),
                  std::string::npos)
            << linked->message;
      }
      // The definition's lists are empty: linked from its parse's record, it masks its own column.
      const std::string outcome = Outcome(sd, Path::kToCThenStart);
      EXPECT_FALSE(AddressInClear(outcome)) << outcome;
      EXPECT_EQ(outcome, reference);
      // The operand went back to the parse; the other definition's list holds its object, empty.
      EXPECT_EQ(vm_.Get(vm_.GetObject(other, "initializationOperands")->elements.front(), "pointer"), 0);
      for (int i = 0; i < frameworkStarts; ++i) env_.Call(Java_com_kelt_orv_zema_ZEMA_terminateFramework0, zema_);
      if (token != 0) env_.Call(StopProvider, provider_, token);
      for (Object *op : made) FreeElement(op, env_);
      FreeElement(own, env_);
      if (!framework) {
        for (Object *fd : vm_.GetObject(other, "fieldDefinitions")->elements) FreeElement(fd, env_);
        env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, other);
      } else {
        env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free, other);
      }
      FreeWithLists(sd);
      for (const std::string &fault : lists.faults()) ADD_FAILURE() << fault;
    }
  }
}

}  // namespace
