// The natives of both libraries with each allocation of a call failed in turn (k = 1, 2, ... until a
// call makes none), on fresh objects and on objects that an earlier round left state in, with texts
// under and over the 256 units that a copy holds on the stack. A call that fails an allocation is
// either done whole, as the run without a failure is, or raises (ZEMAException with a code and a
// text, or the virtual machine's own error) with
//   - the Java fields of the objects that it was given as they were;
//   - the native structure as it was, or refusing: a caller who goes on never gets code 0 with a value
//     that is not its own source's mask;
//   - nothing left behind: the same call repeated without the failure gives what the first run gave.
// The calls run through the fake JNI environment, whose books are exempt from the failing heap (the
// Java heap's objects, the lists' growth and strings fail with it); under AddressSanitizer,
// LeakSanitizer sees every block that a failed call leaves behind. The natives of the whole process
// (init0, the framework's start and end, destroy0) have rows of their own order, on bindings that each
// row sets up and ends. A new native or a new allocation joins the table as a row. Built once per
// library.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <dlfcn.h>
#include <link.h>

#include "bindings_test.h"
#include "zema/parser.h"
#include "zema/provider.h"
#include "zema/structs.h"
#include "zema/types.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_heap.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/fake_jni.h"

namespace {

using zema_testing::WithFailingAllocation;
// The fake environment, and the calls that the tests of the bindings share.
using namespace zema_testing::fake_jni;

// The Java fields of each class. A Field's `pointer` is left out: a fresh field whose toC raised may
// hold a block that refuses the service until a toC succeeds, which is how it stays out of the
// service. Every other object that raised holds the structure it held before, or none.
const std::map<std::string, std::vector<std::string>, std::less<>> kJavaFields = {
    {kField, {"id", "sourceSize", "source", "destinationSize", "destination", "errorCode", "errorMessage"}},
    {kRow, {"pointer", "hasError", "fields"}},
    {kRowSet, {"pointer", "rows", "rowSetHasInfo"}},
    {kOperand, {"pointer", "parameterId", "parameterName", "iValue", "sValue"}},
    {kFieldDefinition, {"pointer", "id", "length", "precision", "scale", "columnName"}},
    {kServiceDefinition, {"pointer", "copyToDestination", "initializationOperands", "fieldDefinitions", "serviceId"}},
    {kFrameworkDefinition, {"pointer", "initializationOperands"}},
};

// An e-mail address of `units` UTF-16 units: under or over the 256 that a copy holds on the stack.
std::string Address(size_t units, char letter) {
  const std::string domain = "@example.net";
  return std::string(units - domain.size(), letter) + domain;
}

// A started provider of a parsed definition.
struct Service {
  Object *sd = nullptr;
  jint token = 0;
};

// A row set of one field per row, as Java builds it.
struct Rows {
  std::vector<Object *> fields;
  std::vector<Object *> rows;
  Object *set = nullptr;
};

// One row of the table: a native on objects made fresh or kept for each run.
struct Case {
  std::string name;
  std::function<void()> prepare;                   // the objects of one run, before the call
  std::function<std::optional<Raised>()> call;     // the native under the failing heap
  std::function<std::vector<Object *>()> watched;  // whose Java fields a raised call leaves as they were
  std::function<std::string()> outcome;            // what a caller who goes on gets
  std::function<void()> again;                     // the call repeated without a failure (default: call)
  std::function<void()> afterRaise;                // checks on the structure after a raised call
  std::function<void()> release;
  // A line of the outcome that a done call may give in place of the reference's line.
  std::function<bool(const std::string &got, const std::string &want)> mayDiffer;
};

class NativeAlloc : public zema_testing::fake_jni::BindingsTest {
 protected:
  void SetUp() override {
    BindingsTest::SetUp();
    provider_ = vm_.New("com/kelt/orv/zema/NativeProvider");
  }
  void TearDown() override {
    for (const Service &s : services_) {
      env_.Call(StopProvider, provider_, s.token);
      env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, s.sd);
    }
    BindingsTest::TearDown();
  }

  // The e-mail service on a column of the type (and the rest of the definition).
  Service Start(const std::string &type, const std::string &more = "") {
    return StartDefinition("PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=" + type + more + ", COLNAME=E, METHOD=HASH");
  }
  // A date column aged by a day, whose refusals carry the value in their texts.
  Service StartAge() {
    return StartDefinition("PROVIDER=AGE, COLDEF1:TYPE=DATETIME_WSZ, COLDEF1:NAME=born, SRCFORMAT='%YYYY-%MM-%DD', DAYS=1");
  }
  Service StartDefinition(const std::string &text) {
    Service s{vm_.New(kServiceDefinition), 0};
    std::optional<Raised> raised = env_.Call(Parse, zema_, Text(text), s.sd);
    EXPECT_FALSE(raised) << raised->message;
    raised = env_.Call(StartProvider, provider_, vm_.GetObject(s.sd, "serviceId"), s.sd);
    EXPECT_FALSE(raised) << raised->message;
    s.token = gToken;
    services_.push_back(s);
    return s;
  }

  Object *NewField(jint type, std::string_view value, jint code = 0) {
    Object *field = vm_.New(kField);
    vm_.Set(field, "id", type);
    vm_.Set(field, "sourceSize", 2048);
    vm_.SetObject(field, "source", Text(value));
    vm_.Set(field, "errorCode", code);
    return field;
  }

  // Rows of one field each, of the values.
  Rows NewRows(jint type, const std::vector<std::string> &values) {
    Rows r;
    for (const std::string &v : values) {
      r.fields.push_back(NewField(type, v));
      Object *row = vm_.New(kRow);
      vm_.SetObject(row, "fields", vm_.NewArray(kField, {r.fields.back()}));
      r.rows.push_back(row);
    }
    r.set = vm_.New(kRowSet);
    vm_.SetObject(r.set, "rows", vm_.NewArray(kRow, r.rows));
    return r;
  }

  // toC on every field, row and the set, as Java calls them before a service call.
  void ToC(const Rows &r) {
    for (Object *f : r.fields) Expect(env_.Call(Java_com_kelt_orv_zema_Field_toC, f), "Field_toC");
    RowsToC(r);
  }
  // The rows' and the set's; Java clears the set's mark of field texts before it serves it again.
  void RowsToC(const Rows &r) {
    for (Object *row : r.rows) Expect(env_.Call(Java_com_kelt_orv_zema_Row_toC, row), "Row_toC");
    Expect(env_.Call(Java_com_kelt_orv_zema_RowSet_toC, r.set), "RowSet_toC");
    vm_.Set(r.set, "rowSetHasInfo", 0);
  }

  std::optional<Raised> Served(const Service &s, const Rows &r) {
    return env_.Call(Serve, provider_, s.token, s.sd, r.set);
  }

  // toJava on every field and row, and what Java then holds.
  std::string Read(const Rows &r) {
    std::string out;
    for (size_t i = 0; i < r.fields.size(); ++i) {
      Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, r.fields[i]), "Field_toJava");
      Expect(env_.Call(Java_com_kelt_orv_zema_Row_toJava, r.rows[i]), "Row_toJava");
      out += "[" + std::to_string(i) + "] " + Fields(r.fields[i]) +
             " hasError=" + std::to_string(vm_.Get(r.rows[i], "hasError")) + "\n";
    }
    return out + "rowSetHasInfo=" + std::to_string(vm_.Get(r.set, "rowSetHasInfo"));
  }

  // A field's code, message and source as Java holds them.
  std::string Fields(const Object *field) const {
    const Object *message = vm_.GetObject(field, "errorMessage");
    const Object *source = vm_.GetObject(field, "source");
    return "code=" + std::to_string(vm_.Get(field, "errorCode")) +
           " message=" + (message == nullptr ? "null" : "'" + Vm::Utf8(message) + "'") +
           " source=" + (source == nullptr ? "null" : "'" + Vm::Utf8(source) + "'");
  }

  // One round of a service call, from the objects' toC to their toJava.
  std::string Round(const Service &s, const Rows &r) {
    ToC(r);
    const std::optional<Raised> raised = Served(s, r);
    return (raised ? "raised " + std::to_string(raised->code) + "\n" : std::string()) + Read(r);
  }

  void Free(const Rows &r) {
    env_.Call(Java_com_kelt_orv_zema_RowSet_free, r.set);
    for (Object *row : r.rows) env_.Call(Java_com_kelt_orv_zema_Row_free, row);
    for (Object *f : r.fields) env_.Call(Java_com_kelt_orv_zema_Field_free, f);
  }

  static void Expect(const std::optional<Raised> &raised, const char *what) {
    EXPECT_FALSE(raised) << what << " raised " << raised->cls << " " << raised->code << ": " << raised->message;
  }

  // The Java fields of an object of the table, but its pointer.
  std::vector<int64_t> Snapshot(const Object *obj) const {
    std::vector<int64_t> values;
    if (const auto it = classOf_.find(obj); it != classOf_.end()) {
      for (const std::string &n : kJavaFields.at(it->second)) values.push_back(vm_.Get(obj, n));
    }
    return values;
  }
  // Each object of the table is named with its class, whose fields its snapshot reads.
  Object *Made(std::string_view cls, Object *obj) {
    classOf_[obj] = std::string(cls);
    return obj;
  }

  void Run(const Case &c);
  Case ServiceCase(std::string name, const Service &s, Rows &r, const std::vector<std::string> &values, bool kept,
                   jint sourceSize = 2048);

  // The lists of the definition objects (made with Vm::NewList), and what they hold.
  std::string Elements(const Object *list);
  std::string Linked(const Object *definition) const;
  void FreeWithLists(Object *definition);
  Object *Parsed(size_t units);
  Object *OperandList(size_t count, size_t units);
  Object *FieldList(size_t count, size_t units);

  using Native = void(JNICALL *)(JNIEnv *, jobject);
  // A row of `native` on the object that the row's prepare makes into `obj`, freed by `free` after
  // each run.
  Case OnObject(std::string name, Object *&obj, Native native, Native free) {
    Case c;
    c.name = std::move(name);
    c.call = [this, &obj, native] { return env_.Call(native, obj); };
    c.watched = [&obj] { return std::vector<Object *>{obj}; };
    c.release = [this, &obj, free] { env_.Call(free, obj); };
    return c;
  }

  Object *provider_ = nullptr;
  std::vector<Service> services_;
  std::map<const Object *, std::string> classOf_;
};

// The lines of an outcome: one a field, "[i] ...", and what follows the last.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find("\n[", at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  out.push_back(text.substr(at));
  return out;
}

// A field's line of a done service call whose text lost values that there was no room to keep (the
// provider's record of them, or libzema_jnimod's copy of the record): the same code, source and row,
// and the text with "[UNKNOWN TOKEN]" for what it lost.
bool LostTokens(const std::string &got, const std::string &want) {
  const size_t gotMessage = got.find(" message="), wantMessage = want.find(" message=");
  const size_t gotSource = got.find("' source="), wantSource = want.find("' source=");
  return gotMessage != std::string::npos && gotSource != std::string::npos && wantSource != std::string::npos &&
         got.compare(0, gotMessage, want, 0, wantMessage) == 0 &&
         got.compare(gotSource, std::string::npos, want, wantSource) == 0 &&
         got.find("[UNKNOWN TOKEN]", gotMessage) < gotSource;
}

// A call that is done gives exactly what the same call gives with room for everything, but for the
// lines that the row allows to differ.
void ExpectDone(const Case &c, const std::string &outcome, const std::string &reference) {
  if (outcome == reference) return;
  const std::vector<std::string> got = Lines(outcome), want = Lines(reference);
  bool allowed = c.mayDiffer && got.size() == want.size();
  for (size_t i = 0; allowed && i < got.size(); ++i) allowed = got[i] == want[i] || c.mayDiffer(got[i], want[i]);
  EXPECT_TRUE(allowed) << "a call that looks done gives another outcome than the run with room for everything:\n"
                       << outcome << "\n--- against ---\n"
                       << reference;
}

void NativeAlloc::Run(const Case &c) {
  for (const zema_testing::Failing how : zema_testing::kFailings) {
    const std::string name = c.name + zema_testing::Described(how);
    std::string reference;
    std::optional<Raised> referenceRaised;
    size_t faults = env_.faults().size();
    int done = 0, raisedRuns = 0;
    for (int n = 0;; ++n) {
      SCOPED_TRACE(name + ", allocation " + std::to_string(n) + " failing");
      c.prepare();
      std::vector<std::vector<int64_t>> before;
      const std::vector<Object *> watched = c.watched ? c.watched() : std::vector<Object *>{};
      for (const Object *o : watched) before.push_back(Snapshot(o));
      std::optional<Raised> raised;
      const int counted = WithFailingAllocation(n, [&] { raised = c.call(); }, how);
      if (n == 0) {
        referenceRaised = raised;
        reference = c.outcome ? c.outcome() : std::string();
      } else if (!raised) {
        // Done whole: what the run without a failure gave. libzema_jni raises a service call with
        // failed fields (-2) after its values are masked: without room for the exception, it returns
        // and the fields' codes tell.
        EXPECT_TRUE(!referenceRaised || referenceRaised->code == -2)
            << "the call raised with room for everything, and not without";
        if (c.outcome) ExpectDone(c, c.outcome(), reference);
        ++done;
      } else if (referenceRaised && raised->cls == referenceRaised->cls && raised->code == referenceRaised->code) {
        // Raised as it does with room for everything (libzema_jni's service call with failed fields),
        // its text perhaps without the tokens that there was no room to read.
        EXPECT_FALSE(raised->message.empty());
        if (c.outcome) ExpectDone(c, c.outcome(), reference);
        ++done;
      } else {
        ++raisedRuns;
        SCOPED_TRACE("raised " + raised->cls + " " + std::to_string(raised->code) + ": " + raised->message);
        if (raised->cls != kOutOfMemory) {
          EXPECT_EQ(raised->cls, kZEMAException) << raised->message;
          EXPECT_NE(raised->code, 0) << raised->message;
          EXPECT_FALSE(raised->message.empty());
        }
        for (size_t i = 0; i < watched.size(); ++i) {
          EXPECT_EQ(Snapshot(watched[i]), before[i]) << "object " << i << " has fields changed by a call that raised "
                                                     << raised->cls << ": " << raised->message;
        }
        if (c.afterRaise) c.afterRaise();
        // Nothing left to change a later call: the same call, as a caller repeats it, does what it
        // does with room for everything.
        const std::optional<Raised> again = c.again ? (c.again(), std::optional<Raised>()) : c.call();
        if (!referenceRaised) Expect(again, "the call repeated");
        if (c.outcome) {
          EXPECT_EQ(c.outcome(), reference) << "the call repeated gives another outcome";
        }
      }
      c.release();
      for (; faults < env_.faults().size(); ++faults) ADD_FAILURE() << env_.faults()[faults];
      if (n > counted) {  // nothing failed: every allocation has had its turn
        std::printf("[ alloc    ] %s: %d runs: %d done, %d raised\n", name.c_str(), n + 1, done, raisedRuns);
        break;
      }
    }
  }
}

// The two lengths of every text: a copy on the stack, and one on the heap.
constexpr size_t kShort = 40;
constexpr size_t kLong = 300;

// How a row's name tells the two states of its object, where the plain words do not say enough.
struct StateNames {
  const char *fresh = "fresh";
  const char *kept = "kept";
};

// Each length of the texts, and each state of the object: fresh, or kept from an earlier call; `tail`
// ends the row's name with both.
template <typename Body>
void ForLengthsAndStates(Body &&body, const StateNames &names = {}) {
  for (const size_t units : {kShort, kLong}) {
    for (const bool kept : {false, true}) {
      body(units, kept, ", " + std::to_string(units) + " units, " + (kept ? names.kept : names.fresh));
    }
  }
}

// ---- The row objects ----

TEST_F(NativeAlloc, FieldToC) {
  struct Column {
    jint type;
    const char *name;
  };
  for (const Column column : {Column{VARCHAR_SZ, "VARCHAR_SZ"}, Column{WVARCHAR_SZ, "WVARCHAR_SZ"}}) {
    const Service s = Start(column.name);
    ForLengthsAndStates(
        [&](const size_t units, const bool kept, const std::string &tail) {
          Rows r;
          Case c;
          c.name = "Field_toC, type " + std::to_string(column.type) + tail;
          const std::string value = Address(units, 'b');
          c.prepare = [&] {
            r = NewRows(column.type, {kept ? Address(units, 'a') : value});
            Made(kField, r.fields[0]);
            if (kept) {
              Round(s, r);
              vm_.SetObject(r.fields[0], "source", Text(value));
            }
          };
          c.call = [&] { return env_.Call(Java_com_kelt_orv_zema_Field_toC, r.fields[0]); };
          c.watched = [&] { return std::vector<Object *>{r.fields[0]}; };
          c.outcome = [&] {
            RowsToC(r);
            const std::optional<Raised> raised = Served(s, r);
            return (raised ? "raised " + std::to_string(raised->code) + "\n" : std::string()) + Read(r);
          };
          // A caller who serves the set after the exception: the field is refused, its own source
          // kept, or (a kept block) masked as before only if the source did not change.
          c.afterRaise = [&] {
            if (vm_.Get(r.fields[0], "pointer") == 0) return;
            RowsToC(r);
            Served(s, r);
            Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, r.fields[0]), "Field_toJava");
            EXPECT_NE(vm_.Get(r.fields[0], "errorCode"), 0)
                << "a field whose toC raised was served: " << Fields(r.fields[0]);
            EXPECT_EQ(Vm::Utf8(vm_.GetObject(r.fields[0], "source")), value) << Fields(r.fields[0]);
          };
          c.release = [&] { Free(r); };
          Run(c);
        },
        {.kept = "kept (masked with another value)"});
  }
}

// A toC that refuses the field's type or source, after an earlier value was converted: the service
// keeps the field out under the refusal's code, with the caller's source, until a toC succeeds.
TEST_F(NativeAlloc, FieldWhoseToCRefusedIsNotServed) {
  const Service s = Start("WVARCHAR_SZ");
  Rows r = NewRows(WVARCHAR_SZ, {Address(kShort, 'k')});
  ToC(r);
  Object *notText = vm_.New("java/lang/Integer");
  vm_.SetObject(r.fields[0], "source", notText);
  const std::optional<Raised> refused = env_.Call(Java_com_kelt_orv_zema_Field_toC, r.fields[0]);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, 7237) << refused->message;
  RowsToC(r);
  Served(s, r);
  Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, r.fields[0]), "Field_toJava");
  EXPECT_EQ(vm_.Get(r.fields[0], "errorCode"), 7237) << Fields(r.fields[0]);
  EXPECT_EQ(vm_.GetObject(r.fields[0], "source"), notText) << "the caller's source stays";
  // The code that toJava wrote is the bindings' own: a toC of a text makes the field whole again.
  vm_.SetObject(r.fields[0], "source", Text(Address(kShort, 'k')));
  const std::string again = Round(s, r);
  Rows fresh = NewRows(WVARCHAR_SZ, {Address(kShort, 'k')});
  EXPECT_EQ(again, Round(s, fresh));
  Free(r);
  Free(fresh);
}

TEST_F(NativeAlloc, FieldToJava) {
  const Service s = Start("WVARCHAR_SZ");
  ForLengthsAndStates(
      [&](const size_t units, const bool kept, const std::string &tail) {
        Rows r;
        Case c;
        c.name = "Field_toJava" + tail;
        c.prepare = [&] {
          r = NewRows(WVARCHAR_SZ, {kept ? "nobody" : Address(units, 'c')});
          Made(kField, r.fields[0]);
          if (kept) {
            Round(s, r);
            vm_.SetObject(r.fields[0], "source", Text(""));
          }
          ToC(r);
          Served(s, r);
        };
        c.call = [&] { return env_.Call(Java_com_kelt_orv_zema_Field_toJava, r.fields[0]); };
        c.watched = [&] { return std::vector<Object *>{r.fields[0]}; };
        c.outcome = [&] { return Fields(r.fields[0]); };
        c.release = [&] { Free(r); };
        Run(c);
      },
      {.fresh = "fresh (served)", .kept = "kept (an earlier failure's code and text, then an empty value)"});
}

TEST_F(NativeAlloc, RowAndRowSet) {
  const Service s = Start("WVARCHAR_SZ");
  using Native = void(JNICALL *)(JNIEnv *, jobject);
  struct Which {
    const char *name;
    Native native;
    bool ofSet;
  };
  for (const Which w : {Which{"Row_toC", Java_com_kelt_orv_zema_Row_toC, false},
                        Which{"Row_toJava", Java_com_kelt_orv_zema_Row_toJava, false},
                        Which{"Row_free", Java_com_kelt_orv_zema_Row_free, false},
                        Which{"RowSet_toC", Java_com_kelt_orv_zema_RowSet_toC, true},
                        Which{"RowSet_toJava", Java_com_kelt_orv_zema_RowSet_toJava, true},
                        Which{"RowSet_free", Java_com_kelt_orv_zema_RowSet_free, true},
                        Which{"Field_free", Java_com_kelt_orv_zema_Field_free, false}}) {
    for (const bool kept : {false, true}) {
      Rows r;
      Case c;
      c.name = std::string(w.name) + (kept ? ", kept (served once)" : ", fresh");
      c.prepare = [&] {
        r = NewRows(WVARCHAR_SZ, {Address(kShort, 'd'), Address(kLong, 'e')});
        for (Object *f : r.fields) Made(kField, f);
        for (Object *row : r.rows) Made(kRow, row);
        Made(kRowSet, r.set);
        if (kept) Round(s, r);
        for (Object *f : r.fields) Expect(env_.Call(Java_com_kelt_orv_zema_Field_toC, f), "Field_toC");
        if (w.ofSet) {
          for (Object *row : r.rows) Expect(env_.Call(Java_com_kelt_orv_zema_Row_toC, row), "Row_toC");
        }
      };
      Object *const *target = w.ofSet ? &r.set : nullptr;
      c.call = [&, w, target] {
        Object *obj = target != nullptr ? *target : std::string_view(w.name) == "Field_free" ? r.fields[0] : r.rows[0];
        return env_.Call(w.native, obj);
      };
      c.watched = [&] {
        std::vector<Object *> all(r.fields);
        all.insert(all.end(), r.rows.begin(), r.rows.end());
        all.push_back(r.set);
        return all;
      };
      // A caller who goes on: the whole round again.
      c.outcome = [&] { return Round(s, r); };
      c.release = [&] { Free(r); };
      Run(c);
    }
  }
}

// ---- The provider natives ----

// A row of serviceProvider0 on a set of one field per value, made fresh or served once before, its
// fields of `sourceSize` bytes. A caller who goes on reads every field back; the instance holds no
// record of the call. A refused call masked nothing: the caller serves the same set again, as it
// stands. A done call may give a field's text without the values that there was no room to keep.
Case NativeAlloc::ServiceCase(std::string name, const Service &s, Rows &r, const std::vector<std::string> &values,
                              bool kept, jint sourceSize) {
  Case c;
  c.name = std::move(name);
  c.prepare = [this, &s, &r, values, kept, sourceSize] {
    r = NewRows(WVARCHAR_SZ, values);
    for (Object *f : r.fields) {
      vm_.Set(f, "sourceSize", sourceSize);
      Made(kField, f);
    }
    for (Object *row : r.rows) Made(kRow, row);
    Made(kRowSet, r.set);
    if (kept) Round(s, r);
    ToC(r);
  };
  c.call = [this, &s, &r] { return Served(s, r); };
  c.watched = [&r] {
    std::vector<Object *> all(r.fields);
    all.insert(all.end(), r.rows.begin(), r.rows.end());
    all.push_back(r.set);
    return all;
  };
  c.outcome = [this, &s, &r] {
    int16_t count = 0;
    int32_t largest = 0;
    Provider_GetErrorCount(s.token, &count, &largest);
    return "records left on the instance: " + std::to_string(count) + "\n" + Read(r);
  };
  c.mayDiffer = LostTokens;
  c.release = [this, &r] { Free(r); };
  return c;
}

// A set with invalid values among valid ones: the service captures errors, which each call must
// take off its instance whatever fails, and (libzema_jnimod) gives the failed fields their texts.
// With an error limit, an error left behind stops the next call early.
TEST_F(NativeAlloc, ServiceProvider) {
  const Service unlimited = Start("WVARCHAR_SZ");
  for (const std::string limit : {"", ", ERRORLIMIT=2"}) {
    const Service s = limit.empty() ? unlimited : Start("WVARCHAR_SZ", limit);
    ForLengthsAndStates([&](const size_t units, const bool kept, const std::string &tail) {
      Rows r;
      const std::vector<std::string> values = {"nobody", Address(units, 'f'), Address(units, 'g'), "no-body",
                                               Address(units, 'h')};
      Case c = ServiceCase("serviceProvider0" + limit + tail, s, r, values, kept);
      // Under the error limit, a call whose provider could not capture an error for lack of memory
      // counts one error fewer, and may mask a value that the limit would have left (7230): exactly
      // as the service without a limit masks it.
      if (!limit.empty()) {
        Rows all = NewRows(WVARCHAR_SZ, values);
        const std::vector<std::string> masked = Lines(Round(unlimited, all));
        Free(all);
        c.mayDiffer = [masked](const std::string &got, const std::string &want) {
          return LostTokens(got, want) || (want.find(" code=7230 ") != std::string::npos &&
                                           std::find(masked.begin(), masked.end(), got) != masked.end() &&
                                           got.find(" code=0 ") != std::string::npos);
        };
      }
      Run(c);
    });
  }
}

// Records larger than any room on the stack: a failed date whose text names a value of 30,000
// characters. Whatever fails, every record leaves the instance, and the next call is as the first.
TEST_F(NativeAlloc, LargeRecordsLeaveTheInstance) {
  const Service s = StartAge();
  const std::vector<std::string> values = {"2000-04-31" + std::string(30000, ' '), "2001-01-01",
                                           "2000-13-01" + std::string(30000, ' ')};
  for (const bool kept : {false, true}) {
    Rows r;
    Run(ServiceCase(std::string("serviceProvider0, records of 120 KB, ") + (kept ? "kept" : "fresh"), s, r, values,
                    kept, 4 * 30100));
  }
}

TEST_F(NativeAlloc, StartAndStop) {
  const Service s = Start("WVARCHAR_SZ");
  for (const size_t units : {kShort, kLong}) {
    for (const bool known : {true, false}) {
      jint token = 0;
      Case c;
      const std::string id = known ? "EML" : std::string(units, 'Q');
      c.name = "initializeProvider0 and terminateProvider0, " +
               (known ? std::string("a known id") : "an unknown id of ") +
               (known ? "" : std::to_string(units) + " units");
      Object *idText = nullptr;
      c.prepare = [&] {
        token = 0;
        idText = Text(id);
      };
      c.call = [&]() -> std::optional<Raised> {
        std::optional<Raised> raised = env_.Call(StartProvider, provider_, idText, s.sd);
        token = gToken;
        if (raised || token == 0) return raised;
        return env_.Call(StopProvider, provider_, token);
      };
      c.watched = [&] { return std::vector<Object *>{s.sd}; };
      classOf_[s.sd] = kServiceDefinition;
      c.outcome = [&] { return std::string(token != 0 ? "started" : "not started"); };
      c.again = [&] {
        env_.Call(StartProvider, provider_, idText, s.sd);
        token = gToken;
        if (token != 0) env_.Call(StopProvider, provider_, token);
      };
      c.release = [] {};
      Run(c);
    }
  }
}

// ---- The definition objects and the parse ----

TEST_F(NativeAlloc, Definitions) {
  ForLengthsAndStates([&](const size_t units, const bool kept, const std::string &tail) {
    Object *obj = nullptr;
    // A native on one definition object that `prepare` makes, freed by `free`; a caller who goes on
    // reads `outcome` (none: the call alone).
    struct ObjectRow {
      const char *name;
      Native native;
      Native free;
      std::function<void()> prepare;
      std::function<std::string()> outcome;
    };
    const ObjectRow rows[] = {
        {"InitializationOperand_toC", Java_com_kelt_orv_zema_internal_InitializationOperand_toC,
         Java_com_kelt_orv_zema_internal_InitializationOperand_free,
         [&] {
           obj = Made(kOperand, vm_.New(kOperand));
           vm_.Set(obj, "parameterId", 1);
           if (kept) {
             vm_.SetObject(obj, "parameterName", Text("old"));
             vm_.SetObject(obj, "sValue", Text("old"));
             Expect(env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, obj), "toC");
           }
           vm_.SetObject(obj, "parameterName", Text(std::string(units, 'n')));
           vm_.SetObject(obj, "sValue", Text(std::string(units + 100, 'v')));
         },
         [&] {
           Expect(env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toJava, obj), "toJava");
           return Vm::Utf8(vm_.GetObject(obj, "parameterName")) + "=" + Vm::Utf8(vm_.GetObject(obj, "sValue"));
         }},
        {"InitializationOperand_toJava", Java_com_kelt_orv_zema_internal_InitializationOperand_toJava,
         Java_com_kelt_orv_zema_internal_InitializationOperand_free,
         [&] {
           obj = Made(kOperand, vm_.New(kOperand));
           vm_.Set(obj, "parameterId", 1);
           vm_.SetObject(obj, "parameterName", Text(std::string(units, 'n')));
           vm_.SetObject(obj, "sValue", Text(std::string(units, 'v')));
           Expect(env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, obj), "toC");
           if (kept) Expect(env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toJava, obj), "toJava");
           vm_.SetObject(obj, "parameterName", Text("java"));
         },
         [&] {
           return Vm::Utf8(vm_.GetObject(obj, "parameterName")) + "=" + Vm::Utf8(vm_.GetObject(obj, "sValue"));
         }},
        {"FieldDefinition_toC and toJava", Java_com_kelt_orv_zema_internal_FieldDefinition_toC,
         Java_com_kelt_orv_zema_internal_FieldDefinition_free,
         [&] {
           obj = Made(kFieldDefinition, vm_.New(kFieldDefinition));
           vm_.Set(obj, "id", WVARCHAR_SZ);
           vm_.Set(obj, "length", 64);
           if (kept) {
             vm_.SetObject(obj, "columnName", Text("old"));
             Expect(env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, obj), "toC");
           }
           vm_.SetObject(obj, "columnName", Text(std::string(units, 'k')));
         },
         [&] {
           vm_.SetObject(obj, "columnName", Text("java"));
           Expect(env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, obj), "toJava");
           const std::string name = Vm::Utf8(vm_.GetObject(obj, "columnName"));
           vm_.SetObject(obj, "columnName", Text(std::string(units, 'k')));
           return name;
         }},
        {"ServiceDefinition_toC of a parsed definition", Java_com_kelt_orv_zema_internal_ServiceDefinition_toC,
         Java_com_kelt_orv_zema_internal_ServiceDefinition_free,
         [&] {
           obj = Made(kServiceDefinition, vm_.New(kServiceDefinition));
           Expect(env_.Call(Parse, zema_,
                            Text("PROVIDER=EML, COLDEF1:NAME=" + std::string(units, 'N') +
                                 ", COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=E, METHOD=HASH"),
                            obj),
                  "parse");
           if (kept) Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, obj), "toC");
         },
         nullptr},
    };
    for (const ObjectRow &row : rows) {
      Case c = OnObject(row.name + tail, obj, row.native, row.free);
      c.prepare = row.prepare;
      c.outcome = row.outcome;
      Run(c);
    }
    {
      Case c;
      c.name = "parseZEMASyntaxString" + tail;
      Object *definitionText = nullptr;
      const std::string definition = "PROVIDER=EML, COLDEF1:NAME=" + std::string(units, 'N') +
                                     ", COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=" + std::string(units, 'N') +
                                     (kept ? ", METHOD=HASH, ERRORLIMIT=3" : ", PREFIX=ab");
      c.prepare = [&] {
        obj = Made(kServiceDefinition, vm_.New(kServiceDefinition));
        definitionText = Text(definition);
      };
      c.call = [&] { return env_.Call(Parse, zema_, definitionText, obj); };
      c.watched = [&] { return std::vector<Object *>{obj}; };
      c.release = [&] { env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, obj); };
      c.outcome = [&] {
        // A parse into a definition that holds one is refused: the object holds exactly one.
        const std::optional<Raised> raised = env_.Call(Parse, zema_, definitionText, obj);
        return "serviceId=" + Vm::Utf8(vm_.GetObject(obj, "serviceId")) + " second parse " +
               (raised ? std::to_string(raised->code) : "done");
      };
      Run(c);
    }
    if (units == kShort) {
      Case c;
      c.name = std::string("FrameworkDefinition_toC and toJava, ") + (kept ? "kept" : "fresh");
      c.prepare = [&] {
        obj = Made(kFrameworkDefinition, vm_.New(kFrameworkDefinition));
        if (kept) Expect(env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, obj), "toC");
      };
      c.call = [&]() -> std::optional<Raised> {
        if (std::optional<Raised> raised = env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, obj)) {
          return raised;
        }
        return env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toJava, obj);
      };
      c.watched = [&] { return std::vector<Object *>{obj}; };
      c.release = [&] { env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_free, obj); };
      Run(c);
    }
  });
}

// A refused parse takes every record that it left on the thread's parser list, whatever fails: the
// next refused parse reports its own fault (libzema_jni's text), and nothing is left to grow.
TEST_F(NativeAlloc, RefusedParse) {
  struct Pair {
    const char *first;
    const char *next;
  };
  for (const Pair p : {Pair{"PROVIDER=AGE, CASE=SIDEWAYS, FOO=1", "PROVIDER='AGE"},
                       Pair{"PROVIDER='AGE", "PROVIDER=AGE, CASE=SIDEWAYS"}}) {
    Object *sd = nullptr;
    Object *first = nullptr;
    Case c = OnObject(std::string("parseZEMASyntaxString refused, ") + p.first, sd, nullptr,
                      Java_com_kelt_orv_zema_internal_ServiceDefinition_free);
    c.prepare = [&] {
      sd = Made(kServiceDefinition, vm_.New(kServiceDefinition));
      first = Text(p.first);
    };
    c.call = [&] { return env_.Call(Parse, zema_, first, sd); };
    auto pending = [] {
      int16_t count = 0;
      int32_t largest = 0;
      Parser_GetErrorCount(&count, &largest);
      return "records left on the thread's parser list: " + std::to_string(count) + "\n";
    };
    c.outcome = [&, pending] {
      const std::string left = pending();
      Object *other = vm_.New(kServiceDefinition);
      const std::optional<Raised> raised = env_.Call(Parse, zema_, Text(p.next), other);
      env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, other);
      return left + (raised ? std::to_string(raised->code) + " " + raised->message : std::string("done")) + "\n" +
             pending();
    };
    Run(c);
  }
}

// ---- The definition objects' lists, and the free methods ----

// What Java reads back from the elements of a definition's list, each through its own toJava.
std::string NativeAlloc::Elements(const Object *list) {
  std::string out;
  for (Object *e : list->elements) {
    if (e->cls == vm_.FindClass(kOperand)) {
      Expect(env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toJava, e), "toJava");
      const Object *value = vm_.GetObject(e, "sValue");
      out += "[operand " + std::to_string(vm_.Get(e, "parameterId")) + " " +
             Vm::Utf8(vm_.GetObject(e, "parameterName")) + "=" +
             (value != nullptr ? Vm::Utf8(value) : std::to_string(vm_.Get(e, "iValue"))) + "]";
    } else {
      Expect(env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, e), "toJava");
      out += "[field " + std::to_string(vm_.Get(e, "id")) + " " + Vm::Utf8(vm_.GetObject(e, "columnName")) + "]";
    }
  }
  return out;
}

// What a definition's structure links, as the framework walks it: the counts and the chains.
template <typename Node>
std::string Chain(const Node *head, int count) {
  std::string out = std::to_string(count) + ":";
  for (const Node *n = head; n != nullptr && count-- > 0; n = n->pNext) {
    if constexpr (std::is_same_v<Node, MK_INIT_OP_DEF>) {
      out += " operand " + std::to_string(n->usOprId);
    } else {
      out += " field " + std::to_string(n->iLength);
    }
  }
  return out;
}

std::string NativeAlloc::Linked(const Object *definition) const {
  const int64_t pointer = vm_.Get(definition, "pointer");
  if (pointer == 0) return "no structure";
  if (classOf_.at(definition) == kFrameworkDefinition) {
    const auto *block = reinterpret_cast<const MK_FRMW_PARAMS_DEF *>(pointer);
    return Chain(block->pOprList, block->sOprCount);
  }
  const auto *block = reinterpret_cast<const MK_SVC_DEF *>(pointer);
  return "copy=" + std::to_string(block->bCopyToDest) + " " + Chain(block->pOprList, block->sOprCount) + " / " +
         Chain(block->pFieldList, block->sFieldCount);
}

// A definition object with its lists' elements, each freed by its own free.
void NativeAlloc::FreeWithLists(Object *definition) {
  for (const char *list : {"initializationOperands", "fieldDefinitions"}) {
    if (classOf_.at(definition) == kFrameworkDefinition && std::string_view(list) == "fieldDefinitions") continue;
    const Object *elements = vm_.GetObject(definition, list);
    for (Object *e : elements != nullptr ? elements->elements : std::vector<Object *>{}) {
      env_.Call(e->cls == vm_.FindClass(kOperand) ? Java_com_kelt_orv_zema_internal_InitializationOperand_free
                                                  : Java_com_kelt_orv_zema_internal_FieldDefinition_free,
                e);
    }
  }
  env_.Call(classOf_.at(definition) == kFrameworkDefinition ? Java_com_kelt_orv_zema_internal_FrameworkDefinition_free
                                                            : Java_com_kelt_orv_zema_internal_ServiceDefinition_free,
            definition);
}

// A ServiceDefinition parsed from a definition of two columns whose names have `units` units, with
// empty lists, as Java makes one.
Object *NativeAlloc::Parsed(size_t units) {
  Object *sd = Made(kServiceDefinition, vm_.New(kServiceDefinition));
  vm_.SetObject(sd, "initializationOperands", vm_.NewList({}));
  vm_.SetObject(sd, "fieldDefinitions", vm_.NewList({}));
  Expect(env_.Call(Parse, zema_,
                   Text("PROVIDER=EML, COLDEF1:NAME=" + std::string(units, 'N') +
                        ", COLDEF1:TYPE=WVARCHAR_SZ, COLDEF1:LEN=80, COLDEF2:NAME=" + std::string(units, 'O') +
                        ", COLDEF2:TYPE=WVARCHAR_SZ, COLDEF2:LEN=90, COLNAME=" + std::string(units, 'N') +
                        ", METHOD=HASH, ERRORLIMIT=3"),
                   sd),
         "parse");
  return sd;
}

// Operands and field definitions made in Java, each converted by its toC, in lists.
Object *NativeAlloc::OperandList(size_t count, size_t units) {
  std::vector<Object *> operands;
  for (size_t i = 0; i < count; ++i) {
    Object *op = Made(kOperand, vm_.New(kOperand));
    vm_.Set(op, "parameterId", static_cast<jint>(i + 1));
    vm_.SetObject(op, "parameterName", Text(std::string(units, static_cast<char>('a' + i))));
    vm_.SetObject(op, "sValue", Text(std::string(units, 'v')));
    Expect(env_.Call(Java_com_kelt_orv_zema_internal_InitializationOperand_toC, op), "toC");
    operands.push_back(op);
  }
  return vm_.NewList(operands);
}

Object *NativeAlloc::FieldList(size_t count, size_t units) {
  std::vector<Object *> fields;
  for (size_t i = 0; i < count; ++i) {
    Object *fd = Made(kFieldDefinition, vm_.New(kFieldDefinition));
    vm_.Set(fd, "id", WVARCHAR_SZ);
    vm_.Set(fd, "length", static_cast<jint>(40 + i));
    vm_.SetObject(fd, "columnName", Text(std::string(units, static_cast<char>('A' + i))));
    Expect(env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, fd), "toC");
    fields.push_back(fd);
  }
  return vm_.NewList(fields);
}

// toJava hands every operand and field definition that the parse made to a new object in the lists,
// each once: a call that raised leaves the lists so that the same call gives what a fresh one does.
TEST_F(NativeAlloc, ServiceDefinitionToJavaFillsItsLists) {
  ForLengthsAndStates(
      [&](const size_t units, const bool kept, const std::string &tail) {
        Object *sd = nullptr;
        Case c = OnObject("ServiceDefinition_toJava" + tail, sd,
                          Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava,
                          Java_com_kelt_orv_zema_internal_ServiceDefinition_free);
        std::string parsed;  // what the structure links before the call
        c.prepare = [&] {
          sd = Parsed(units);
          if (kept) Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd), "toC");
          parsed = Linked(sd);
        };
        c.outcome = [&] {
          return Elements(vm_.GetObject(sd, "initializationOperands")) + "\n" +
                 Elements(vm_.GetObject(sd, "fieldDefinitions"));
        };
        // Raised before any object took a node: the parse's chains are still the definition's, and a
        // toC of the empty lists keeps them.
        c.afterRaise = [&] {
          if (!vm_.GetObject(sd, "initializationOperands")->elements.empty() ||
              !vm_.GetObject(sd, "fieldDefinitions")->elements.empty()) {
            return;
          }
          Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toC, sd), "toC");
          // toC copies the Java flag, which the call left as it was.
          const std::string linked = Linked(sd);
          EXPECT_EQ(linked.substr(linked.find(' ')), parsed.substr(parsed.find(' ')))
              << "the parse's chains after a toJava that raised";
        };
        c.release = [&] { FreeWithLists(sd); };
        Run(c);
      },
      {.kept = "kept (its toC ran on the parse's chains)"});
}

// toC links the lists' structures into the definition's: a parsed one whose lists toJava filled, and
// one made in Java; kept, its toC ran before on lists in another order.
TEST_F(NativeAlloc, DefinitionToCLinksItsLists) {
  ForLengthsAndStates([&](const size_t units, const bool kept, const std::string &tail) {
    Object *obj = nullptr;
    struct ListRow {
      const char *name;
      Native toC;
      Native free;
      std::function<Object *()> make;
      std::vector<const char *> reordered;  // the lists that a kept object's toC saw in the other order
    };
    const ListRow rows[] = {
        {"ServiceDefinition_toC of a parsed definition whose lists toJava filled",
         Java_com_kelt_orv_zema_internal_ServiceDefinition_toC,
         Java_com_kelt_orv_zema_internal_ServiceDefinition_free,
         [&] {
           Object *sd = Parsed(units);
           Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, sd), "toJava");
           Elements(vm_.GetObject(sd, "initializationOperands"));
           Elements(vm_.GetObject(sd, "fieldDefinitions"));
           return sd;
         },
         {"fieldDefinitions"}},
        {"ServiceDefinition_toC of a definition made in Java",
         Java_com_kelt_orv_zema_internal_ServiceDefinition_toC,
         Java_com_kelt_orv_zema_internal_ServiceDefinition_free,
         [&] {
           Object *sd = Made(kServiceDefinition, vm_.New(kServiceDefinition));
           vm_.Set(sd, "copyToDestination", 1);
           vm_.SetObject(sd, "initializationOperands", OperandList(3, units));
           vm_.SetObject(sd, "fieldDefinitions", FieldList(2, units));
           return sd;
         },
         {"initializationOperands", "fieldDefinitions"}},
        {"FrameworkDefinition_toC of a list of operands",
         Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC,
         Java_com_kelt_orv_zema_internal_FrameworkDefinition_free,
         [&] {
           Object *fd = Made(kFrameworkDefinition, vm_.New(kFrameworkDefinition));
           vm_.SetObject(fd, "initializationOperands", OperandList(3, units));
           return fd;
         },
         {"initializationOperands"}},
    };
    for (const ListRow &row : rows) {
      Case c = OnObject(row.name + tail, obj, row.toC, row.free);
      c.prepare = [&] {
        obj = row.make();
        if (!kept) return;
        Expect(env_.Call(row.toC, obj), "toC");
        for (const char *list : row.reordered) {
          Object *l = vm_.GetObject(obj, list);
          std::reverse(l->elements.begin(), l->elements.end());
        }
      };
      c.outcome = [&] { return Linked(obj); };
      c.release = [&] { FreeWithLists(obj); };
      Run(c);
    }
  });
}

// The free methods and FieldDefinition's toJava on their own: a free is whole (a second one does
// nothing), and toJava fills the fields or leaves them.
TEST_F(NativeAlloc, FreeAndFieldDefinitionToJava) {
  for (const size_t units : {kShort, kLong}) {
    const std::string tail = ", " + std::to_string(units) + " units";
    Object *obj = nullptr;
    Object *lists = nullptr;  // the definition whose list elements the row frees besides
    auto freed = [&](Native free) {
      return [&, free] {
        const int64_t pointer = vm_.Get(obj, "pointer");
        const std::optional<Raised> again = env_.Call(free, obj);
        return "pointer=" + std::to_string(pointer) + (again ? " second free raised" : "");
      };
    };
    struct Row {
      std::string name;
      std::function<void()> prepare;
      Native native;
      Native free;
      bool fieldDefinitionToJava = false;
    };
    const Row rows[] = {
        {"InitializationOperand_free",
         [&] {
           Object *list = OperandList(1, units);
           obj = list->elements[0];
         },
         Java_com_kelt_orv_zema_internal_InitializationOperand_free,
         Java_com_kelt_orv_zema_internal_InitializationOperand_free},
        {"FieldDefinition_free",
         [&] {
           Object *list = FieldList(1, units);
           obj = list->elements[0];
         },
         Java_com_kelt_orv_zema_internal_FieldDefinition_free, Java_com_kelt_orv_zema_internal_FieldDefinition_free},
        {"FieldDefinition_toJava",
         [&] {
           Object *list = FieldList(1, units);
           obj = list->elements[0];
           vm_.SetObject(obj, "columnName", Text("java"));
         },
         Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, Java_com_kelt_orv_zema_internal_FieldDefinition_free,
         true},
        {"ServiceDefinition_free of a parse that toJava did not read", [&] { obj = Parsed(units); },
         Java_com_kelt_orv_zema_internal_ServiceDefinition_free,
         Java_com_kelt_orv_zema_internal_ServiceDefinition_free},
        {"ServiceDefinition_free of a parse whose lists toJava filled",
         [&] {
           obj = lists = Parsed(units);
           Expect(env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava, obj), "toJava");
         },
         Java_com_kelt_orv_zema_internal_ServiceDefinition_free,
         Java_com_kelt_orv_zema_internal_ServiceDefinition_free},
        {"FrameworkDefinition_free",
         [&] {
           obj = lists = Made(kFrameworkDefinition, vm_.New(kFrameworkDefinition));
           vm_.SetObject(obj, "initializationOperands", OperandList(2, units));
           Expect(env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, obj), "toC");
         },
         Java_com_kelt_orv_zema_internal_FrameworkDefinition_free,
         Java_com_kelt_orv_zema_internal_FrameworkDefinition_free},
    };
    for (const Row &row : rows) {
      Case c = OnObject(row.name + tail, obj, row.native, row.free);
      c.prepare = [&] {
        lists = nullptr;
        row.prepare();
      };
      c.outcome = row.fieldDefinitionToJava ? std::function<std::string()>([&] {
        return std::to_string(vm_.Get(obj, "length")) + " " + Vm::Utf8(vm_.GetObject(obj, "columnName"));
      })
                                            : freed(row.free);
      c.release = [&, free = row.free] {
        if (lists != nullptr) {
          FreeWithLists(lists);
        } else {
          env_.Call(free, obj);
        }
      };
      Run(c);
    }
  }
}

// ---- The natives of the whole process: set-up, framework start and end ----

// The bindings not set up: each row brings them to the state before its call, and back after it.
class NativeAllocProcess : public NativeAlloc {
 protected:
  void SetUp() override {
    zema_testing::fake_jni::DefineBindingsClasses(vm_);
    zema_ = vm_.New("com/kelt/orv/zema/ZEMA");
  }
  void TearDown() override {}

  // Whether a native that needs the class cache works: a FieldDefinition through toC and toJava.
  std::string Probe() {
    Object *fd = vm_.New(kFieldDefinition);
    vm_.Set(fd, "length", 7);
    std::optional<Raised> raised = env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toC, fd);
    if (!raised) raised = env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_toJava, fd);
    env_.Call(Java_com_kelt_orv_zema_internal_FieldDefinition_free, fd);
    return raised ? "refused " + std::to_string(raised->code)
                  : "set up, length " + std::to_string(vm_.Get(fd, "length"));
  }
  // The framework's stop, twice: the first stops what the call started, the second finds it stopped.
  std::string Stops() {
    std::string out;
    for (int i = 0; i < 2; ++i) {
      const std::optional<Raised> raised = env_.Call(Java_com_kelt_orv_zema_ZEMA_terminateFramework0, zema_);
      out += raised ? " stop raised " + std::to_string(raised->code) : " stopped";
    }
    return out;
  }
  std::optional<Raised> Init() { return env_.Call(Java_com_kelt_orv_zema_ZEMA_init0, zema_); }
  std::optional<Raised> Destroy() { return env_.Call(Java_com_kelt_orv_zema_ZEMA_destroy0, zema_); }
  std::optional<Raised> StartFramework(Object *definition) {
    return env_.Call(Java_com_kelt_orv_zema_ZEMA_initializeFramework0, zema_, definition);
  }
};

// In the order that Java drives them, repeated: init0, initializeFramework0 (with no definition, one
// without operands and one with), terminateFramework0, destroy0.
TEST_F(NativeAllocProcess, SetUpAndFramework) {
  for (const bool again : {false, true}) {
    const std::string tail = again ? ", again after destroy0" : ", the first";
    {
      Case c;
      c.name = "init0" + tail;
      c.prepare = [&] {
        if (again) {
          Expect(Init(), "init0");
          Expect(Destroy(), "destroy0");
        }
      };
      c.call = [&] { return Init(); };
      c.outcome = [&] { return Probe(); };
      c.release = [&] { Destroy(); };
      Run(c);
    }
    {
      Case c;
      c.name = "destroy0" + tail;
      c.prepare = [&] { Expect(Init(), "init0"); };
      c.call = [&] { return Destroy(); };
      c.outcome = [&] { return Probe(); };
      c.release = [] {};
      Run(c);
    }
    for (const size_t operands : {size_t{0}, size_t{1}, size_t{3}}) {
      for (const bool withDefinition : {false, true}) {
        if (!withDefinition && operands != 0) continue;
        Object *fd = nullptr;
        Case c;
        c.name = "initializeFramework0, " +
                 (withDefinition ? "a FrameworkDefinition of " + std::to_string(operands) + " operands"
                                 : std::string("no FrameworkDefinition")) +
                 tail;
        c.prepare = [&] {
          Expect(Init(), "init0");
          fd = nullptr;
          if (!withDefinition) return;
          fd = Made(kFrameworkDefinition, vm_.New(kFrameworkDefinition));
          vm_.SetObject(fd, "initializationOperands", OperandList(operands, operands == 3 ? kLong : kShort));
          Expect(env_.Call(Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC, fd), "toC");
        };
        c.call = [&] { return StartFramework(fd); };
        c.watched = [&] { return fd != nullptr ? std::vector<Object *>{fd} : std::vector<Object *>{}; };
        c.outcome = [&] { return (fd != nullptr ? Linked(fd) : std::string("no definition")) + Stops(); };
        c.release = [&] {
          if (fd != nullptr) FreeWithLists(fd);
          Destroy();
        };
        Run(c);
      }
    }
    {
      Case c;
      c.name = "terminateFramework0" + tail;
      c.prepare = [&] {
        Expect(Init(), "init0");
        Expect(StartFramework(nullptr), "initializeFramework0");
      };
      c.call = [&] { return env_.Call(Java_com_kelt_orv_zema_ZEMA_terminateFramework0, zema_); };
      // Stopped: a second stop finds it so, and a start after it works.
      c.outcome = [&] {
        const std::optional<Raised> stop = env_.Call(Java_com_kelt_orv_zema_ZEMA_terminateFramework0, zema_);
        const std::optional<Raised> start = StartFramework(nullptr);
        return std::string(stop ? "stop raised " + std::to_string(stop->code) : "stopped") +
               (start ? " start raised" : " started") + Stops();
      };
      c.release = [&] { Destroy(); };
      Run(c);
    }
  }
}

// ---- Cases of their own ----

// A refused call changes nothing: the texts that an earlier call left for toJava stay, in both
// libraries, when a later call is refused on a freed field.
// libzema_jnimod keeps the text of each failed field's own error, tokens and all, until Field.toJava
// takes it; libzema_jni gives the catalogue's text of the code.
#ifdef ZEMA_TEST_JNIMOD
constexpr bool kTextsNameValues = true;
#else
constexpr bool kTextsNameValues = false;
#endif

TEST_F(NativeAlloc, RefusedCallKeepsEarlierTexts) {
  // Texts that name the value: the catalogue's text of their codes alone would not.
  const Service s = StartAge();
  const std::vector<std::string> values = {"2000-04-31", "2000-13-01", "2000-02-30", "2001-01-01"};
  Rows r = NewRows(WVARCHAR_SZ, values);
  ToC(r);
  Served(s, r);
  Rows reference = NewRows(WVARCHAR_SZ, values);
  ToC(reference);
  Served(s, reference);
  env_.Call(Java_com_kelt_orv_zema_Field_free, r.fields[3]);
  const std::optional<Raised> refused = Served(s, r);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, -1) << refused->message;
  for (size_t i = 0; i < 3; ++i) {
    Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, r.fields[i]), "Field_toJava");
    Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, reference.fields[i]), "Field_toJava");
    const Object *message = vm_.GetObject(r.fields[i], "errorMessage");
    ASSERT_NE(message, nullptr) << "field " << i << ": " << Fields(r.fields[i]);
    if (kTextsNameValues) {
      EXPECT_NE(Vm::Utf8(message).find(values[i]), std::string::npos)
          << "field " << i << " lost the text that names its value: " << Fields(r.fields[i]);
    }
    EXPECT_EQ(Fields(r.fields[i]), Fields(reference.fields[i])) << "field " << i;
  }
  Free(r);
  Free(reference);
}

// A served field that failed, with a text naming its value, whose next toC is refused: its code is the
// refusal's, and so is its message, in both libraries. The earlier text describes another code.
TEST_F(NativeAlloc, RefusedToCGivesTheRefusalsText) {
  const Service s = StartAge();
  struct Refusal {
    jint code;
    const char *text;  // a part of the catalogue's text of the code
  };
  for (const Refusal refusal : {Refusal{7237, "not supported"}, Refusal{7226, "Failed to allocate memory"}}) {
    SCOPED_TRACE(refusal.code);
    // The allocation that a larger buffer takes fails in one of the runs: the first that raises 7226.
    for (int k = refusal.code == 7226 ? 1 : 0; k < 16; ++k) {
      Rows r = NewRows(WVARCHAR_SZ, {"2000-04-31"});
      ToC(r);
      Served(s, r);  // 55, its text waiting for toJava
      std::optional<Raised> raised;
      if (refusal.code == 7237) {
        vm_.SetObject(r.fields[0], "source", vm_.New("java/lang/Integer"));
        raised = env_.Call(Java_com_kelt_orv_zema_Field_toC, r.fields[0]);
      } else {
        vm_.Set(r.fields[0], "sourceSize", 8192);
        WithFailingAllocation(k, [&] { raised = env_.Call(Java_com_kelt_orv_zema_Field_toC, r.fields[0]); });
      }
      const bool refused = raised && raised->code == refusal.code;
      if (refused) {
        Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, r.fields[0]), "Field_toJava");
        EXPECT_EQ(vm_.Get(r.fields[0], "errorCode"), refusal.code) << Fields(r.fields[0]);
        const Object *message = vm_.GetObject(r.fields[0], "errorMessage");
        ASSERT_NE(message, nullptr) << Fields(r.fields[0]);
        EXPECT_NE(Vm::Utf8(message).find(refusal.text), std::string::npos) << Fields(r.fields[0]);
        EXPECT_EQ(Vm::Utf8(message).find("2000"), std::string::npos) << "the earlier failure's text: " << Fields(r.fields[0]);
      }
      Free(r);
      if (refused) break;
      ASSERT_LT(k, 15) << "no run of toC raised " << refusal.code;
    }
  }
}

// A code that the caller left on a column the service does not mask comes back with the catalogue's
// text in both libraries: errorMessage is null only for 0 or a code the catalogue lacks.
TEST_F(NativeAlloc, CallersCodeOnAnUnmaskedColumnHasItsText) {
  Service s{vm_.New(kServiceDefinition), 0};
  ASSERT_FALSE(env_.Call(Parse, zema_,
                         Text("PROVIDER=EML, COLDEF1:NAME=E, COLDEF1:TYPE=WVARCHAR_SZ, "
                              "COLDEF2:NAME=X, "
                              "COLDEF2:TYPE=WVARCHAR_SZ, COLNAME=E, METHOD=HASH"),
                         s.sd));
  ASSERT_FALSE(env_.Call(StartProvider, provider_, Text("EML"), s.sd));
  s.token = gToken;
  services_.push_back(s);
  constexpr jint kCallersCode = 74;
  Object *e = NewField(WVARCHAR_SZ, Address(kShort, 'j'));
  Object *x = NewField(WVARCHAR_SZ, "kept as it is", kCallersCode);
  Rows r;
  r.fields = {e, x};
  r.rows = {vm_.New(kRow)};
  vm_.SetObject(r.rows[0], "fields", vm_.NewArray(kField, {e, x}));
  r.set = vm_.New(kRowSet);
  vm_.SetObject(r.set, "rows", vm_.NewArray(kRow, r.rows));
  ToC(r);
  Served(s, r);
  Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, x), "Field_toJava");
  EXPECT_EQ(vm_.Get(x, "errorCode"), kCallersCode);
  EXPECT_NE(vm_.GetObject(x, "errorMessage"), nullptr) << Fields(x);
  // The same code set on a field alone, never served: the text of the same code.
  Object *alone = NewField(WVARCHAR_SZ, "alone", kCallersCode);
  Expect(env_.Call(Java_com_kelt_orv_zema_Field_toC, alone), "Field_toC");
  Expect(env_.Call(Java_com_kelt_orv_zema_Field_toJava, alone), "Field_toJava");
  EXPECT_EQ(Vm::Utf8(vm_.GetObject(x, "errorMessage")), Vm::Utf8(vm_.GetObject(alone, "errorMessage")));
  env_.Call(Java_com_kelt_orv_zema_Field_free, alone);
  Free(r);
}

// ---- The wipes ----

// The address range of the code of the loaded library that holds `symbol`.
struct CodeRange {
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  bool Holds(const void *p) const {
    const auto at = reinterpret_cast<uintptr_t>(p);
    return at >= low && at < high;
  }
};

CodeRange CodeOf(const void *symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0) return {};
  struct Search {
    uintptr_t base;
    CodeRange range;
  } search{reinterpret_cast<uintptr_t>(info.dli_fbase), {}};
  dl_iterate_phdr(
      [](dl_phdr_info *library, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        if (library->dlpi_addr != s->base) return 0;
        for (int i = 0; i < library->dlpi_phnum; ++i) {
          const ElfW(Phdr) &segment = library->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          s->range.low = std::min<uintptr_t>(s->range.low, library->dlpi_addr + segment.p_vaddr);
          s->range.high = std::max<uintptr_t>(s->range.high, library->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }
        return 1;
      },
      &search);
  return search.range;
}

// The blocks that the bindings free while a watch stands and that hold a seed's text in one of the
// forms that a copy of it takes: UTF-8 (the definition's copy that the parser reads), UTF-16 (the copy
// of the Java string) and wide characters (ZEMA_WCHAR, the parser's value buffers). The parser's
// library and the adapter free blocks of their own, which are not the bindings' to wipe. The watcher
// runs inside free: it allocates nothing.
class SeedWatch {
 public:
  explicit SeedWatch(std::string_view seed)
      : bindings_(CodeOf(reinterpret_cast<const void *>(&Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString))) {
    for (const char c : seed) {
      forms_[0] += c;
      forms_[1].append({c, '\0'});
      forms_[2].append({c, '\0', '\0', '\0'});
    }
  }
  SeedWatch(const SeedWatch &) = delete;
  SeedWatch &operator=(const SeedWatch &) = delete;

  // Watches the frees of the process from Arm() to Disarm(); neither allocates.
  void Arm() {
    found_ = 0;
    seen_ = 0;
    zema_watch_frees(&SeedWatch::See, this);
  }
  void Disarm() { zema_watch_frees(nullptr, nullptr); }

  // Whether the watch knows the bindings' code, and has seen them free a block.
  bool Watching() const { return bindings_.low < bindings_.high; }
  int Seen() const { return seen_.load(); }
  // The blocks found, as "<bytes> bytes, <form>" each.
  std::string Found() const {
    std::string out;
    for (int i = 0; i < std::min(found_.load(), kKept); ++i) {
      out += (out.empty() ? "" : "; ") + std::to_string(sizes_[i]) + " bytes, " + kFormNames[formOf_[i]];
    }
    return out;
  }

 private:
  static constexpr int kKept = 16;
  static constexpr const char *kFormNames[] = {"UTF-8", "UTF-16", "wide"};
  static void See(const void *block, size_t bytes, const void *caller, void *context) {
    auto *self = static_cast<SeedWatch *>(context);
    if (!self->bindings_.Holds(caller)) return;
    self->seen_.fetch_add(1);
    for (int form = 0; form < 3; ++form) {
      const std::string &text = self->forms_[form];
      if (memmem(block, bytes, text.data(), text.size()) == nullptr) continue;
      const int at = self->found_.fetch_add(1);
      if (at < kKept) {
        self->sizes_[at] = bytes;
        self->formOf_[at] = form;
      }
      return;
    }
  }

  CodeRange bindings_;
  std::string forms_[3];
  std::atomic<int> found_{0};
  std::atomic<int> seen_{0};
  size_t sizes_[kKept] = {};
  int formOf_[kKept] = {};
};

// A parse of a masking definition that holds a seed, each allocation of the call failed in turn (or
// every one from the k-th on): each block that the bindings free holds no trace of the seed, whether
// the parse was done or raised. The definition of 40 units is copied on the stack, the one of 300 on
// the heap; the parser's value buffers are always on the heap.
TEST_F(NativeAlloc, ParseWipesTheSeedsCopies) {
  constexpr char kSeed[] = "Kq7vWipeMe3x";
  SeedWatch watch(kSeed);
  ASSERT_TRUE(watch.Watching()) << "the bindings' code was not found";
  for (const size_t units : {kShort, kLong}) {
    const std::string definition = "PROVIDER=EML, COLDEF1:NAME=" + std::string(units, 'N') +
                                   ", COLDEF1:TYPE=WVARCHAR_SZ, COLNAME=" + std::string(units, 'N') +
                                   ", METHOD=HASH, SEED=" + kSeed;
    for (const zema_testing::Failing how : zema_testing::kFailings) {
      int freed = 0;
      for (int k = 0;; ++k) {
        Object *sd = vm_.New(kServiceDefinition);
        Object *text = Text(definition);
        std::optional<Raised> raised;
        const int counted = WithFailingAllocation(
            k,
            [&] {
              watch.Arm();
              raised = env_.Call(Parse, zema_, text, sd);
              watch.Disarm();
            },
            how);
        freed += watch.Seen();
        EXPECT_EQ(watch.Found(), "") << units << " units" << zema_testing::Described(how) << ", allocation " << k
                                     << " failing: " << (raised ? raised->message : std::string("parsed"));
        env_.Call(Java_com_kelt_orv_zema_internal_ServiceDefinition_free, sd);
        if (k > counted) break;
      }
      std::printf("[ wipes    ] %zu units%s: %d blocks that the bindings freed looked at\n", units,
                  zema_testing::Described(how), freed);
      EXPECT_GT(freed, 0);
    }
  }
}

}  // namespace
