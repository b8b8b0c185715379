// ServiceDefinition.toJava's lists against the calls that link them into the definition (its toC, and
// initializeProvider0): a toJava that raised part way, or one that runs on another thread, never
// leaves a list that is linked as the whole definition, and a toJava called again completes the
// lists. The calls run through the fake JNI environment, whose ArrayList's add takes room of the
// failing heap as a growing list does. Built once per library.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bindings_test.h"
#include "zema/provider.h"
#include "zema/structs.h"
#include "zema/types.h"
#include "zema_testing/failing_alloc.h"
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
  std::string Outcome(Object *sd, Path path) {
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
    for (const std::string &value : kValues) {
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

// Each allocation of a toJava failed in turn: the Java heap's for an element's object (its
// constructor fails) or for the list's growth (its add raises OutOfMemoryError), or the natives' own.
// A caller who goes on gets a refusal, or the service of the whole definition; toJava called again
// completes the lists in the parse's order.
TEST_F(DefinitionLists, ToJavaThatRaisedIsNeverLinkedAsTheWhole) {
  for (const Path path : {Path::kToCThenStart, Path::kStartAlone}) {
    const char *pathName = path == Path::kToCThenStart ? "toC, then initializeProvider0" : "initializeProvider0 alone";
    const std::string reference = Reference(path);
    ASSERT_FALSE(AddressInClear(reference)) << reference;
    ASSERT_EQ(reference.find("refused"), std::string::npos) << reference;
    int partial = 0, constructorFailed = 0, addFailed = 0;
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(pathName) + ", allocation " + std::to_string(k) + " of toJava failing");
      Object *sd = Parsed();
      std::optional<Raised> raised;
      const int counted = WithFailingAllocation(
          k, [&] { raised = env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd); });
      if (raised) {
        const std::string columns = Columns(sd);
        if (!columns.empty() && columns != kColumns) ++partial;
        if (raised->cls == kOutOfMemory) ++addFailed;
        if (raised->message.find("constructor failed") != std::string::npos) ++constructorFailed;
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
    std::printf("[ lists    ] %s: %d part-filled, %d constructors and %d adds failed\n", pathName, partial,
                constructorFailed, addFailed);
    EXPECT_GT(partial, 0);
    EXPECT_GT(constructorFailed, 0);
    EXPECT_GT(addFailed, 0);
  }
}

// What a caller may do with the lists between a toJava that raised and the next one.
struct Way {
  const char *name;
  // Takes out of the lists what the caller drops; the objects taken out still own their nodes.
  void (*apply)(Vm &vm, Object *sd, std::vector<Object *> &dropped);
};

void DropAll(Vm &vm, Object *sd, const char *list, std::vector<Object *> &dropped) {
  Object *l = vm.GetObject(sd, list);
  dropped.insert(dropped.end(), l->elements.begin(), l->elements.end());
  l->elements.clear();
}

const Way kWays[] = {
    {"new empty lists",
     [](Vm &vm, Object *sd, std::vector<Object *> &dropped) {
       for (const char *list : {"initializationOperands", "fieldDefinitions"}) {
         Object *old = vm.GetObject(sd, list);
         dropped.insert(dropped.end(), old->elements.begin(), old->elements.end());
         vm.SetObject(sd, list, vm.NewList({}));
       }
     }},
    {"the last element removed",
     [](Vm &vm, Object *sd, std::vector<Object *> &dropped) {
       for (const char *list : {"fieldDefinitions", "initializationOperands"}) {
         std::vector<Object *> &elements = vm.GetObject(sd, list)->elements;
         if (elements.empty()) continue;
         dropped.push_back(elements.back());
         elements.pop_back();
         return;
       }
     }},
    {"lists cleared",
     [](Vm &vm, Object *sd, std::vector<Object *> &dropped) {
       DropAll(vm, sd, "initializationOperands", dropped);
       DropAll(vm, sd, "fieldDefinitions", dropped);
     }},
};

// A toJava that raised part way (each allocation failed in turn), then the caller's way with the
// lists, then toJava called again, which completes: the definition is linked only when its lists
// hold the whole parse. A node dropped from them is refused with the remedy that works, parsing
// again; nothing else reaches the framework.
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
          way.apply(vm_, sd, dropped);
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
          EXPECT_NE(again->message.find("parse the masking definition again"), std::string::npos) << again->message;
        }
        for (Object *e : dropped) FreeElement(e, env_);
        FreeWithLists(sd);
        if (k > counted) break;
      }
      EXPECT_GT(refused, 0) << way.name;
    }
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

// What the start reads of a definition, as a text: each operand's id and value, each column's name.
std::string Describe(const MK_SVC_DEF *def) {
  auto wide = [](const ZEMA_WCHAR *text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
    return out;
  };
  std::string out;
  const MK_INIT_OP_DEF *op = def->pOprList;
  for (int i = 0; i < def->sOprCount && op != nullptr; ++i, op = op->pNext) {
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
  const MK_FIELD_DEF *fd = def->pFieldList;
  for (int i = 0; i < def->sFieldCount && fd != nullptr; ++i, fd = fd->pNext) {
    if (fd->pName == nullptr) {
      out += "(none) ";
    } else if (fd->cNameForm == TEXT_FORM_MULTIBYTE) {
      out += std::string(static_cast<const MKFD_MC_SS *>(fd->pName)->pszName) + " ";
    } else {
      out += wide(static_cast<const MKFD_WC_SS *>(fd->pName)->pwszName) + " ";
    }
  }
  return out;
}

// The framework's start held on its thread until the test lets it go; then it reads the definition.
struct HeldStart {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::string read;

  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
  }
};
HeldStart *gHeld = nullptr;

void HoldStart(const MK_SVC_DEF *def) {
  {
    std::unique_lock<std::mutex> guard(gHeld->lock);
    gHeld->entered = true;
    gHeld->changed.notify_all();
    gHeld->changed.wait(guard, [] { return gHeld->released; });
  }
  if (def != nullptr) gHeld->read = Describe(def);
}

// While a provider's start runs on one thread, another thread's definition work on other objects
// completes; a free of an operand of the definition being started waits for the start, which reads
// the definition whole.
TEST_F(DefinitionLists, NoLockIsHeldAcrossAProvidersStart) {
  Object *started = Parsed();
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, started), "toJava");
  Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, started), "toC");
  const std::string whole = Describe(reinterpret_cast<const MK_SVC_DEF *>(vm_.Get(started, "pointer")));
  ASSERT_FALSE(whole.empty());

  HeldStart held;
  gHeld = &held;
  ZEMAProviderTest_SetStartHook(HoldStart);
  Env envs[3] = {Env(vm_), Env(vm_), Env(vm_)};
  std::optional<Raised> startRaised;
  std::thread starter([&] { startRaised = envs[0].Call(StartProvider, provider_, Text("EML"), started); });
  {
    std::unique_lock<std::mutex> guard(held.lock);
    held.changed.wait(guard, [&] { return held.entered; });
  }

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
  std::atomic<bool> freed{false};
  Object *operand = vm_.GetObject(started, "initializationOperands")->elements.front();
  std::thread freer([&] {
    envs[2].Call(Java_com_kelt_orv_zema_internal_InitializationOperand_free, operand);
    freed.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(freed.load()) << "the operand was freed while the start read it";
  held.Release();
  starter.join();
  other.join();
  freer.join();
  ZEMAProviderTest_SetStartHook(nullptr);
  gHeld = nullptr;
  if (completed) {
    EXPECT_EQ(othersDone.get(), "");
  }
  EXPECT_FALSE(startRaised) << startRaised->message;
  EXPECT_EQ(held.read, whole);
  for (const Env &env : envs) {
    for (const std::string &fault : env.faults()) ADD_FAILURE() << fault;
  }
  if (!startRaised) env_.Call(StopProvider, provider_, gToken);
  FreeWithLists(started);
}

}  // namespace
