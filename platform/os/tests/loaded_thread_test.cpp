// The OS layer loaded with dlopen, as it comes into the Java virtual machine with the Java binding: a
// thread's first traced call, with each allocation of it failed in turn (the C library's own for the
// thread included), goes on as any other traced call does; at most the thread's records of that call
// are lost. Each sweep runs in a child process of its own, so that an abort shows as the child's end.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "zema/os.h"
#include "zema/os_testing.h"
#include "zema/trace.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/first_call_sweep.h"
#include "zema_testing/forked_child.h"
#include "zema_testing/loaded_library.h"

namespace {

constexpr uint32_t kFunction = ZEMA_FUNCTION_ID(ZEMA_FC_EMAIL, 98);
constexpr int32_t kErrorId = 5388;

// The exports the test calls, bound once the library is loaded.
struct TraceExports {
  explicit TraceExports(const zema_testing::LoadedLibrary &os)
      : funcPro(os.Export<decltype(KNL_FuncPro)>("KNL_FuncPro")),
        funcEpi(os.Export<decltype(KNL_FuncEpi)>("KNL_FuncEpi")),
        recordDiagnostic(os.Export<decltype(KNL_Trace_RecordDiagnostic)>("KNL_Trace_RecordDiagnostic")),
        setTrace(os.Export<decltype(ZEMAOSTest_SetTrace)>("ZEMAOSTest_SetTrace")),
        captureTrace(os.Export<decltype(ZEMAOSTest_CaptureTrace)>("ZEMAOSTest_CaptureTrace")),
        recordCount(os.Export<decltype(ZEMAOSTest_TraceRecordCount)>("ZEMAOSTest_TraceRecordCount")) {}
  bool Bound() const { return funcPro && funcEpi && recordDiagnostic && setTrace && captureTrace && recordCount; }

  decltype(KNL_FuncPro) *funcPro;
  decltype(KNL_FuncEpi) *funcEpi;
  decltype(KNL_Trace_RecordDiagnostic) *recordDiagnostic;
  decltype(ZEMAOSTest_SetTrace) *setTrace;
  decltype(ZEMAOSTest_CaptureTrace) *captureTrace;
  decltype(ZEMAOSTest_TraceRecordCount) *recordCount;
};

// An error record of the frame's function, written into the frame's record buffer as a traced function
// writes one (untraced functions too) and handed to the OS layer; its result: 0 when kept.
int WriteErrorRecord(const TraceExports &os, TraceFrame &frame) {
  DiagnosticRecord *out = frame.pRecord;
  std::memset(out, 0, sizeof *out);
  out->uiCode = ZEMA_TRC_RECORD_CODE;
  out->uiLength = ZEMA_TRC_RECORD_LENGTH;
  out->iEvent = kErrorId;
  out->uiFunctionId = frame.uiFunctionId;
  out->uiPresence = ZEMA_TRC_HAS_CODE | ZEMA_TRC_HAS_EVENT | ZEMA_TRC_HAS_FUNCTION;
  return os.recordDiagnostic(out);
}

// One traced call's prologue, its error record and its epilogue; `written` tells whether the record
// was written (the frame had a record buffer), `kept` what the OS layer said of it.
struct TracedCall {
  int prologue = -1;
  bool written = false;
  int kept = -1;

  void Run(const TraceExports &os) {
    static TraceFunctionDescriptor descriptor;
    TraceFrame frame{};
    frame.uiFunctionId = kFunction;
    prologue = os.funcPro(&frame, &descriptor);
    written = prologue == 0 && frame.pRecord != nullptr;
    if (written) kept = WriteErrorRecord(os, frame);
    if (prologue == 0 && frame.pContext != nullptr) os.funcEpi(&frame);
  }
};

TEST(OsTraceLoaded, AThreadsFirstTracedCallGoesOnWhenTheHeapIsExhausted) {
  const struct {
    const char *name;
    bool traced;
  } cases[] = {{"untraced", false}, {"traced at every level", true}};
  // Each case with each way of failing, a child each.
  constexpr size_t kWays = std::size(zema_testing::kFailings);
  const std::vector<std::string> ends = zema_testing::EndsOfChildren(std::size(cases) * kWays, [&](size_t i) {
    const auto &c = cases[i / kWays];
    const zema_testing::Failing how = zema_testing::kFailings[i % kWays];
    SCOPED_TRACE(std::string(c.name) + ", failing " + zema_testing::NameOf(how));
    zema_testing::LoadedLibrary library(ZEMA_OS_LIBRARY);
    const TraceExports os(library);
    EXPECT_EQ(library.Error(), "");
    EXPECT_TRUE(os.Bound());
    if (::testing::Test::HasFailure()) return 1;
    os.setTrace(c.traced, 0xFFFFFFFFu);
    os.captureTrace(1);
    TracedCall first;
    int rounds = 0;
    zema_testing::SweepFirstCall([&] { first.Run(os); },
                                 [&](int k) {
                                   ++rounds;
                                   SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
                                   EXPECT_EQ(first.prologue, 0) << "the traced call goes on";
                                   // A record that finds no memory to be kept is lost.
                                   if (first.written) {
                                     EXPECT_TRUE(first.kept == 0 || first.kept == ZEMA_OS_TRACE_RECORD_INVALID)
                                         << first.kept;
                                   }
                                   const int kept = os.recordCount();
                                   TracedCall again;
                                   again.Run(os);
                                   EXPECT_EQ(again.prologue, 0);
                                   EXPECT_TRUE(again.written) << "the same call unfailed has its buffer";
                                   EXPECT_EQ(again.kept, 0);
                                   EXPECT_EQ(os.recordCount(), kept + 1);
                                 },
                                 how);
    EXPECT_GT(rounds, 1) << "the first call allocates";
    os.captureTrace(0);
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(ends, std::vector<std::string>(std::size(cases) * kWays, "exit 0"))
      << "in the order of the cases, each failing one allocation, then every one from it on";
}

}  // namespace
