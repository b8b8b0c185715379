// The row natives (Field, Row, RowSet) called on two threads at once on one object, against the
// threading rules: each object has one native block, and a call is done or refused because the other
// holds the object; and two refused parses at once whose drains find no heap and share the process's
// drain room. They run through the fake JNI environment, without a JVM, so that they run under
// ThreadSanitizer too; under AddressSanitizer, LeakSanitizer sees every block they make. Built once per
// library of the bindings.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <latch>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bindings_test.h"
#include "zema/parser.h"
#include "zema/types.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/fake_jni.h"

namespace {

using zema_testing::fake_jni::Env;
using zema_testing::fake_jni::Object;
using zema_testing::fake_jni::Raised;
using zema_testing::fake_jni::Vm;
using Native = void(JNICALL *)(JNIEnv *, jobject);

// Rounds of a first toC on one fresh object: the second block shows in a good part of them.
constexpr int kRounds = 2000;
// The offsets between the two starts, in steps of a busy loop.
constexpr int kOffsets = 32;
constexpr int kOffsetSpins = 8;
// Calls of each thread on one held object.
constexpr int kCalls = 20000;
// A large source buffer, so that a lost block is felt.
constexpr int kSourceSize = 65536;
const char *const kValue = "li.wei@example.net";

void Spin(int steps) {
  for (int i = 0; i < steps; ++i) asm volatile("" ::: "memory");
}

// How the calls came out: done, refused because the other thread's call held the object, or
// anything else (the first kept for the report).
struct Tally {
  int done = 0;
  int inUse = 0;
  int other = 0;
  std::string firstOther;

  void Add(const std::optional<Raised> &raised) {
    if (!raised) {
      ++done;
    } else if (raised->cls == "com/kelt/orv/zema/ZEMAException" && raised->code == -1 &&
               raised->message.find("is in use by another call on another thread") != std::string::npos) {
      ++inUse;
    } else {
      if (other++ == 0) firstOther = raised->cls + " " + std::to_string(raised->code) + ": " + raised->message;
    }
  }
  void Merge(const Tally &t) {
    done += t.done;
    inUse += t.inUse;
    if (other == 0) firstOther = t.firstOther;
    other += t.other;
  }
};

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += "\n  " + line;
  return text;
}

// A Field with a value to convert, and a Row and a RowSet without elements; none has a block yet.
Object *NewField(Vm &vm) {
  Object *field = vm.New("com/kelt/orv/zema/Field");
  vm.Set(field, "id", VARCHAR_SZ);
  vm.Set(field, "sourceSize", kSourceSize);
  vm.SetObject(field, "source", vm.NewString(std::string_view(kValue)));
  return field;
}
Object *NewRow(Vm &vm) { return vm.New("com/kelt/orv/zema/Row"); }
Object *NewRowSet(Vm &vm) { return vm.New("com/kelt/orv/zema/RowSet"); }

// The bindings set up (init0) in a fake JNI environment, with their classes.
class RowNatives : public ::testing::Test {
 protected:
  void SetUp() override {
    zema_testing::fake_jni::DefineBindingsClasses(vm_);
    zema_ = vm_.New("com/kelt/orv/zema/ZEMA");
    const std::optional<Raised> raised = main_.Call(Java_com_kelt_orv_zema_ZEMA_init0, zema_);
    ASSERT_FALSE(raised) << raised->cls << ": " << raised->message;
  }
  void TearDown() override {
    main_.Call(Java_com_kelt_orv_zema_ZEMA_destroy0, zema_);
    EXPECT_TRUE(main_.faults().empty()) << Joined(main_.faults());
  }

  Vm vm_;
  Env main_{vm_};
  Object *zema_ = nullptr;
};

// The check that the tests below make of every call, seen to work: a JNI call made while an
// exception is pending is caught.
void JNICALL CallWithAnExceptionPending(JNIEnv *env, jobject self) {
  env->FindClass("com/kelt/orv/zema/NoSuchClass");
  env->GetObjectClass(self);
}

TEST_F(RowNatives, FakeEnvironmentSeesACallMadeWithAnExceptionPending) {
  Env env(vm_);
  const std::optional<Raised> raised = env.Call(CallWithAnExceptionPending, zema_);
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->cls, "java/lang/NoClassDefFoundError");
  ASSERT_EQ(env.faults().size(), 1u);
  EXPECT_EQ(env.faults()[0].rfind("GetObjectClass called with an exception pending", 0), 0u) << env.faults()[0];
}

// ---- Two first toC calls on one fresh object ----

struct FirstToC {
  const char *name;
  Object *(*make)(Vm &vm);
  Native toC;
  Native free;
};

const FirstToC kFirstToC[] = {
    {"Field", NewField, Java_com_kelt_orv_zema_Field_toC, Java_com_kelt_orv_zema_Field_free},
    {"Row", NewRow, Java_com_kelt_orv_zema_Row_toC, Java_com_kelt_orv_zema_Row_free},
    {"RowSet", NewRowSet, Java_com_kelt_orv_zema_RowSet_toC, Java_com_kelt_orv_zema_RowSet_free},
};

void PrintTo(const FirstToC &c, std::ostream *os) { *os << c.name; }

class FirstToCOnTwoThreads : public RowNatives, public ::testing::WithParamInterface<FirstToC> {};

// Each round, the two threads convert the round's fresh object at once; then one of them checks and
// frees it and makes the next. A second block stored over the first is counted in every build; under
// AddressSanitizer, LeakSanitizer reports the first one too, since nothing frees it.
TEST_P(FirstToCOnTwoThreads, MakeOneBlockAndRefuseOrShareTheOtherCall) {
  const FirstToC &c = GetParam();
  Env envs[2] = {Env(vm_), Env(vm_)};
  Object *obj = c.make(vm_);
  std::optional<Raised> outcomes[2];
  Tally tally;
  int replaced = 0, noBlock = 0;
  // The threads meet by spinning: one that sleeps between rounds wakes too late to start its call
  // with the other's.
  std::atomic<int> arrivals{0};
  auto run = [&](int side) {
    Env &env = envs[side];
    int meetings = 0;
    auto meet = [&] {
      arrivals.fetch_add(1);
      ++meetings;
      while (arrivals.load() < 2 * meetings) {
      }
    };
    for (int round = 0; round < kRounds; ++round) {
      meet();
      // Both have the object in their caches before they start, and the start of one of them goes
      // later from round to round, over the span of the other's conversion: the one that is ahead
      // by a cache miss would win every round otherwise.
      (void)vm_.Get(obj, "pointer");
      meet();
      if (side == round % 2) Spin((round / 2) % kOffsets * kOffsetSpins);
      outcomes[side] = env.Call(c.toC, obj);
      meet();
      if (side == 0) {
        for (const std::optional<Raised> &o : outcomes) tally.Add(o);
        replaced += vm_.OtherNonZeroStores(obj, "pointer") != 0;
        noBlock += vm_.Get(obj, "pointer") == 0;
        env.Call(c.free, obj);
        obj = c.make(vm_);
      }
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();

  EXPECT_EQ(replaced, 0) << "rounds of " << kRounds << " in which a second block took the place of the first";
  EXPECT_EQ(noBlock, 0) << "rounds in which neither call made a block";
  EXPECT_EQ(tally.other, 0) << "first: " << tally.firstOther;
  EXPECT_EQ(tally.done + tally.inUse, 2 * kRounds);
  for (const Env &env : envs) EXPECT_TRUE(env.faults().empty()) << Joined(env.faults());
}

INSTANTIATE_TEST_SUITE_P(RowObjects, FirstToCOnTwoThreads, ::testing::ValuesIn(kFirstToC),
                         [](const ::testing::TestParamInfo<FirstToC> &info) { return info.param.name; });

// ---- Two threads' calls on one object that has its block ----

struct HeldCalls {
  const char *name;
  bool row;  // a Row, else a Field
  Native first;
  Native second;
};

const HeldCalls kHeldCalls[] = {
    {"FieldToJavaAndToJava", false, Java_com_kelt_orv_zema_Field_toJava, Java_com_kelt_orv_zema_Field_toJava},
    {"FieldToJavaAndToC", false, Java_com_kelt_orv_zema_Field_toJava, Java_com_kelt_orv_zema_Field_toC},
    {"RowToJavaAndToJava", true, Java_com_kelt_orv_zema_Row_toJava, Java_com_kelt_orv_zema_Row_toJava},
};

void PrintTo(const HeldCalls &c, std::ostream *os) { *os << c.name; }

class CallsOnTwoThreads : public RowNatives, public ::testing::WithParamInterface<HeldCalls> {};

// Each thread claims and gives back the object's block in a loop, so that one's claim meets the
// other's release: ThreadSanitizer sees whether the two are ordered.
TEST_P(CallsOnTwoThreads, AreDoneOrRefusedInUse) {
  const HeldCalls &c = GetParam();
  Object *obj = c.row ? NewRow(vm_) : NewField(vm_);
  const Native toC = c.row ? Java_com_kelt_orv_zema_Row_toC : Java_com_kelt_orv_zema_Field_toC;
  const Native free = c.row ? Java_com_kelt_orv_zema_Row_free : Java_com_kelt_orv_zema_Field_free;
  const std::optional<Raised> made = main_.Call(toC, obj);
  ASSERT_FALSE(made) << made->message;

  Env envs[2] = {Env(vm_), Env(vm_)};
  Tally tallies[2];
  std::latch ready(2);
  auto run = [&](int side) {
    const Native native = side == 0 ? c.first : c.second;
    ready.arrive_and_wait();
    for (int i = 0; i < kCalls; ++i) tallies[side].Add(envs[side].Call(native, obj));
  };
  std::thread other(run, 1);
  run(0);
  other.join();

  Tally tally = tallies[0];
  tally.Merge(tallies[1]);
  EXPECT_EQ(tally.other, 0) << "first: " << tally.firstOther;
  EXPECT_EQ(tally.done + tally.inUse, 2 * kCalls);
  // The value went back and forth whole.
  if (!c.row) {
    EXPECT_EQ(Vm::Utf8(vm_.GetObject(obj, "source")), kValue);
  }
  main_.Call(free, obj);
  EXPECT_EQ(vm_.Get(obj, "pointer"), 0);
  for (const Env &env : envs) EXPECT_TRUE(env.faults().empty()) << Joined(env.faults());
}

INSTANTIATE_TEST_SUITE_P(HeldObjects, CallsOnTwoThreads, ::testing::ValuesIn(kHeldCalls),
                         [](const ::testing::TestParamInfo<HeldCalls> &info) { return info.param.name; });

// ---- A free while a call on another thread holds the block ----

struct FreedUnderCall {
  const char *name;
  Native call;
};

const FreedUnderCall kFreedUnderCall[] = {
    {"FieldToC", Java_com_kelt_orv_zema_Field_toC},
    {"FieldToJava", Java_com_kelt_orv_zema_Field_toJava},
};

void PrintTo(const FreedUnderCall &c, std::ostream *os) { *os << c.name; }

class FreeOnAnotherThread : public RowNatives, public ::testing::WithParamInterface<FreedUnderCall> {};

// One thread calls in a loop (a toC gives a freed object a new block), the other frees the object in
// a loop: the free waits for the call that holds the block, and reads nothing of the block that the
// call writes before it is its own. ThreadSanitizer sees a read of the block taken too early;
// AddressSanitizer sees a block used after its free.
TEST_P(FreeOnAnotherThread, TakesTheBlockOnlyOnceTheCallIsOver) {
  const FreedUnderCall &c = GetParam();
  Object *obj = NewField(vm_);
  Env envs[2] = {Env(vm_), Env(vm_)};
  Tally tally;
  std::atomic<bool> over{false};
  std::latch ready(2);
  std::thread freer([&] {
    ready.arrive_and_wait();
    while (!over.load()) envs[1].Call(Java_com_kelt_orv_zema_Field_free, obj);
  });
  ready.arrive_and_wait();
  for (int i = 0; i < kCalls; ++i) {
    // A toJava needs a block to read; a toC before it gives the object one again.
    if (c.call != Java_com_kelt_orv_zema_Field_toC) tally.Add(envs[0].Call(Java_com_kelt_orv_zema_Field_toC, obj));
    tally.Add(envs[0].Call(c.call, obj));
  }
  over.store(true);
  freer.join();
  main_.Call(Java_com_kelt_orv_zema_Field_free, obj);

  EXPECT_EQ(tally.other, 0) << "first: " << tally.firstOther;
  EXPECT_EQ(tally.inUse, 0) << "a free claims nothing, so no call of the other thread is refused";
  for (const Env &env : envs) EXPECT_TRUE(env.faults().empty()) << Joined(env.faults());
}

INSTANTIATE_TEST_SUITE_P(HeldObjects, FreeOnAnotherThread, ::testing::ValuesIn(kFreedUnderCall),
                         [](const ::testing::TestParamInfo<FreedUnderCall> &info) { return info.param.name; });

// ---- Two refused parses at once whose drains find no heap ----

// The records that the calling thread's refused parses left on its parser list.
int LeftOnParserList() {
  int16_t count = 0;
  int32_t largest = 0;
  return Parser_GetErrorCount(&count, &largest) == 0 ? count : -1;
}

// Each thread fails its own allocations from the k-th on (counted apart from the other thread's), and
// both parse at once with the same k, for every k of the call: at the k where a drain is refused the
// buffer of its own, both threads read their records into the process's one drain room together, and
// ThreadSanitizer sees whether the two are ordered. Whatever fails, the parse is refused and every
// record leaves the thread's parser list.
TEST_F(RowNatives, RefusedParsesDrainWithoutTheHeapAtOnce) {
  using zema_testing::Counting;
  using zema_testing::Failing;
  Env envs[2] = {Env(vm_), Env(vm_)};
  Object *definitions[2] = {vm_.New(zema_testing::fake_jni::kServiceDefinition),
                            vm_.New(zema_testing::fake_jni::kServiceDefinition)};
  Object *text = vm_.NewString(std::string_view("PROVIDER=AGE, CASE=SIDEWAYS, FOO=1"));
  Tally tallies[2];
  int left[2] = {0, 0};
  bool over[2] = {false, false};
  std::barrier meet(2);
  auto run = [&](int side) {
    Env &env = envs[side];
    auto parse = [&] { return env.Call(zema_testing::fake_jni::Parse, zema_, text, definitions[side]); };
    // A first refused parse sets up what a thread's first one needs, so that both count alike.
    parse();
    for (int k = 1;; ++k) {
      meet.arrive_and_wait();
      std::optional<Raised> raised;
      const int counted = zema_testing::WithFailingAllocation(k, [&] { raised = parse(); }, Failing::kFromOn,
                                                              Counting::kThread);
      if (!raised) ++tallies[side].done;  // never: a parse of this text is refused
      left[side] += LeftOnParserList();
      over[side] = counted < k;
      meet.arrive_and_wait();
      if (over[0] && over[1]) return;
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();

  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(tallies[side].done, 0) << "thread " << side << ": a refused parse was done";
    EXPECT_EQ(left[side], 0) << "thread " << side << ": records left on the parser list";
    EXPECT_TRUE(envs[side].faults().empty()) << Joined(envs[side].faults());
  }
}

}  // namespace
