// Many threads at once through the libraries' process-wide state: framework, conversion library and
// adapter starts and stops, masking with both providers, code-page and date conversion, error
// capture and formatting, and the first traced call of a function. Built once more with
// ThreadSanitizer, which checks that none of it races.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zema/adapter.h"
#include "zema/cnv_datetime.h"
#include "zema/cnv_text.h"
#include "zema/env.h"
#include "zema/errors.h"
#include "zema/msgids.h"
#include "zema/operands.h"
#include "zema/os_testing.h"
#include "zema/parser.h"
#include "zema/parser_exchange.h"
#include "zema/provider.h"
#include "zema/trace.h"
#include "zema_testing/caller_form.h"
#include "zema_testing/heap_in_use.h"

namespace {

using zema_testing::Definition;
using zema_testing::FieldValue;
using zema_testing::RowSet;

constexpr int kThreads = 8;
// Start/stop cycles per thread, the same under ThreadSanitizer, where they take seconds.
constexpr int kCycles = 20000;
// Functions traced for the first time by all threads at once.
constexpr int kRounds = 1000;

// The first failure that any thread saw, and how many there were: one line in the report instead
// of thousands.
class Failures {
 public:
  void Check(bool ok, const std::string &what) {
    if (ok) return;
    if (count_.fetch_add(1) == 0) {
      std::lock_guard<std::mutex> guard(lock_);
      first_ = what;
    }
  }
  void Expect(int rc, int expected, const char *what) {
    Check(rc == expected, std::string(what) + " returned " + std::to_string(rc));
  }
  int count() const { return count_.load(); }
  std::string first() {
    std::lock_guard<std::mutex> guard(lock_);
    return first_;
  }

 private:
  std::atomic<int> count_{0};
  std::mutex lock_;
  std::string first_;
};

#define EXPECT_NO_FAILURES(failures) \
  EXPECT_EQ((failures).count(), 0) << "first failure: " << (failures).first()

// Runs body(i) on `threads` threads that start together.
void RunTogether(int threads, const std::function<void(int)> &body) {
  std::latch ready(threads);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      ready.arrive_and_wait();
      body(i);
    });
  }
  for (std::thread &t : pool) t.join();
}

// `kCycles` starts and stops of a library on each thread with no start held anywhere else, so that
// first starts and last stops meet; then one more start, under which `use` must work.
void StartsAndStopsAlone(int (*start)(), int (*stop)(), void (*use)(Failures &)) {
  Failures failures;
  RunTogether(kThreads, [&](int) {
    for (int n = 0; n < kCycles; ++n) {
      failures.Expect(start(), 0, "start");
      failures.Expect(stop(), 0, "stop");
    }
  });
  EXPECT_NO_FAILURES(failures);
  ASSERT_EQ(start(), 0);
  use(failures);
  EXPECT_EQ(stop(), 0);
  EXPECT_NO_FAILURES(failures);
}

// ---- Masking through the framework ----

std::string Text(std::span<const uint8_t> buffer) { return reinterpret_cast<const char *>(buffer.data()); }

// One row set of NUL-terminated narrow values, each with a destination of its own.
RowSet NarrowRows(const std::vector<std::string> &values) {
  std::vector<std::vector<FieldValue>> rows;
  for (const std::string &value : values) {
    FieldValue f;
    f.source.assign(value.begin(), value.end());
    f.source.push_back(0);
    f.sourceLength = static_cast<int32_t>(f.source.size());
    f.destination.assign(256, 0);
    rows.push_back({std::move(f)});
  }
  return RowSet(std::move(rows));
}

// The message text of the oldest error on a list, taken off and formatted as the bindings do,
// through the list's own count, get and format functions.
template <typename Count, typename Get, typename Format>
std::u32string OldestError(Failures &failures, Count &&count, Get &&get, Format &&format) {
  int16_t records = 0;
  int32_t largest = 0;
  failures.Expect(count(&records, &largest), 0, "error count");
  if (records < 1) return {};
  std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + sizeof(ErrorRecord) / 8 + 1);
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
  zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
  failures.Expect(get(record), 0, "error record");
  int rc = 0;
  std::u32string line = zema_testing::FormattedLine(record, format, rc);
  failures.Expect(rc, 0, "formatted message");
  return line;
}

std::u32string OldestErrorText(Failures &failures, int32_t token) {
  return OldestError(
      failures, [&](int16_t *count, int32_t *largest) { return Provider_GetErrorCount(token, count, largest); },
      [&](ErrorRecord *record) { return Provider_GetError(token, record); }, Provider_GetFormattedErrorMsg);
}

// E-mail addresses in an ISO-8859-1 column, so that every value goes through the code-page layer.
// The mask method keeps the domain and captures the value that is no address as an error; the
// random one makes up an address for every value, from the random-number generator.
void MaskAddresses(Failures &failures, int method) {
  Definition def;
  def.Field(U"EMAIL", VARCHAR_SZ).Int(ZEMA_OPR_METHOD, method);
  MK_SVC_DEF *svc = def.get();
  svc->pFieldList->iCodePage = 819;
  int32_t token = 0;
  const int rc = Provider_Init(&token, "EML", 3, svc, 0);
  failures.Expect(rc, 0, "Provider_Init(EML)");
  if (rc != 0) return;
  const bool random = method == ZEMA_METHOD_RANDOM;
  RowSet rows = NarrowRows({"j\xF6rg@example.com", "li.wei@example.net", "not-an-address"});
  failures.Expect(Provider_Service(token, ZEMA_METHOD_DEFAULT, svc, rows.get()), random ? 0 : -2,
                  "Provider_Service(EML)");
  const std::vector<int32_t> codes = rows.codes(0);
  failures.Check(codes[0] == 0 && codes[1] == 0 && (codes[2] == 0) == random, "e-mail row codes");
  const std::string first = Text(rows.destinationBuffer(0, 0)), second = Text(rows.destinationBuffer(1, 0));
  failures.Check(first.find('@') != std::string::npos && (random || first.ends_with("@example.com")),
                 "masked address: " + first);
  failures.Check(second.find('@') != std::string::npos && (random || second.ends_with("@example.net")),
                 "masked address: " + second);
  if (!random) {
    failures.Check(OldestErrorText(failures, token).starts_with(U"KYVMK0127E"), "formatted e-mail error");
  }
  failures.Expect(Provider_Term(token), 0, "Provider_Term(EML)");
}

// Dates aged by one year; the last one is no date and is captured as an error.
void AgeDates(Failures &failures) {
  Definition def;
  def.Field(U"DATE_COL", DATETIME_SZ).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY").Int(ZEMA_OPR_AGE_YEARS, 1);
  int32_t token = 0;
  const int rc = Provider_Init(&token, "AGE", 3, def.get(), 0);
  failures.Expect(rc, 0, "Provider_Init(AGE)");
  if (rc != 0) return;
  RowSet rows = NarrowRows({"15/07/1999", "29/02/2024", "30/02/2023"});
  failures.Expect(Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows.get()), -2, "Provider_Service(AGE)");
  failures.Check(Text(rows.destinationBuffer(0, 0)) == "15/07/2000", "aged " + Text(rows.destinationBuffer(0, 0)));
  failures.Check(Text(rows.destinationBuffer(1, 0)) == "28/02/2025", "aged " + Text(rows.destinationBuffer(1, 0)));
  failures.Check(rows.codes(0)[2] != 0, "an impossible date is a row error");
  failures.Check(OldestErrorText(failures, token).starts_with(U"KYVMK"), "formatted age error");
  failures.Expect(Provider_Term(token), 0, "Provider_Term(AGE)");
}

// Starts and stops the framework `kCycles` times on each of the threads that `starters` names,
// while the other threads mask with both providers under a start of their own.
void StartStopWhileMasking(int starters, int maskers) {
  Failures failures;
  std::atomic<int> startersLeft{starters};
  RunTogether(starters + maskers, [&](int i) {
    if (i < starters) {
      for (int n = 0; n < kCycles; ++n) {
        failures.Expect(Provider_FrmwInit(nullptr), 0, "Provider_FrmwInit");
        failures.Expect(Provider_FrmwTerm(), 0, "Provider_FrmwTerm");
      }
      --startersLeft;
      return;
    }
    // A start of its own for each instance's life: the framework's last stop, and a first start
    // after it, still come and go between them.
    for (int n = 0; n < 10 || startersLeft.load() > 0; ++n) {
      failures.Expect(Provider_FrmwInit(nullptr), 0, "Provider_FrmwInit");
      if (i % 2 != 0) {
        AgeDates(failures);
      } else {
        MaskAddresses(failures, n % 2 == 0 ? ZEMA_METHOD_MASK : ZEMA_METHOD_RANDOM);
      }
      failures.Expect(Provider_FrmwTerm(), 0, "Provider_FrmwTerm");
    }
  });
  EXPECT_NO_FAILURES(failures);

  // The framework still starts, converts through code pages and stops.
  Failures after;
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  MaskAddresses(after, ZEMA_METHOD_MASK);
  MaskAddresses(after, ZEMA_METHOD_RANDOM);
  AgeDates(after);
  EXPECT_EQ(Provider_FrmwTerm(), 0);
  EXPECT_NO_FAILURES(after);
}

TEST(FrameworkThreads, StartsAndStopsOnEightThreadsNeverFail) { StartStopWhileMasking(kThreads, 0); }

TEST(FrameworkThreads, StartsAndStopsWhileBothProvidersMask) { StartStopWhileMasking(kThreads, 4); }

// ---- The conversion library on its own ----

MK_FIELD_DEF_I Latin1Column() {
  MK_FIELD_DEF_I column{};
  column.iCodePage = 819;
  column.cDBMSType = 'C';
  return column;
}

void ConvertCodePage(Failures &failures) {
  const MK_FIELD_DEF_I latin1 = Latin1Column();
  ZEMA_WCHAR wide[8] = {};
  int32_t chars = 0;
  failures.Expect(ZEMA_MultiByteToWideChar(&latin1, "caf\xE9", 4, wide, sizeof wide, &chars), 0,
                  "ZEMA_MultiByteToWideChar");
  failures.Check(chars == 4 && wide[3] == 0xE9, "latin-1 to wide");
  char narrow[8] = {};
  int32_t bytes = 0;
  failures.Expect(ZEMA_WideCharToMultiByte(&latin1, wide, 16, narrow, sizeof narrow, &bytes), 0,
                  "ZEMA_WideCharToMultiByte");
  failures.Check(bytes == 4 && std::memcmp(narrow, "caf\xE9", 4) == 0, "wide to latin-1");
}

// A date read by one format and written by another.
void ConvertDate(Failures &failures) {
  const std::vector<ZEMA_WCHAR> in = zema_testing::WideZ(U"%DD/%MM/%YYYY"), out = zema_testing::WideZ(U"%YYYY-%MM-%DD");
  FormatItem inItems[16] = {}, outItems[16] = {};
  int32_t inKind = 0, outKind = 0;
  failures.Expect(ZEMAGetFormatCodes(in.data(), inItems, &inKind), 0, "ZEMAGetFormatCodes");
  failures.Expect(ZEMAGetFormatCodes(out.data(), outItems, &outKind), 0, "ZEMAGetFormatCodes");
  const std::vector<ZEMA_WCHAR> date = zema_testing::WideZ(U"29/02/2024");
  ZEMATS ts{};
  failures.Expect(ZEMAWVarcharSzToTS(date.data(), 10, inItems, static_cast<int32_t>(in.size() - 1), &ts, inKind), 0,
                  "ZEMAWVarcharSzToTS");
  ZEMA_WCHAR text[16] = {};
  int32_t chars = 0;
  failures.Expect(ZEMATSToWVarcharSz(text, 16, outItems, &ts, outKind, &chars), 0, "ZEMATSToWVarcharSz");
  failures.Check(zema_testing::FromWideZ(text) == U"2024-02-29", "date reformatted");
}

TEST(DataConversionThreads, StartsStopsAndConversionsRunTogether) {
  // Threads 0-3 start and stop; a start held throughout keeps the library up for 4-7, which convert.
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  Failures failures;
  RunTogether(kThreads, [&](int i) {
    for (int n = 0; n < kCycles / 4; ++n) {
      if (i < kThreads / 2) {
        failures.Expect(ZEMAInitDataConversion(), 0, "ZEMAInitDataConversion");
        failures.Expect(ZEMATermDataConversion(), 0, "ZEMATermDataConversion");
      } else {
        ConvertCodePage(failures);
        ConvertDate(failures);
      }
    }
  });
  EXPECT_EQ(ZEMATermDataConversion(), 0);
  EXPECT_NO_FAILURES(failures);
}

TEST(DataConversionThreads, FirstStartsAndLastStopsOnManyThreads) {
  StartsAndStopsAlone(ZEMAInitDataConversion, ZEMATermDataConversion, ConvertCodePage);
}

// ---- The adapter ----

// A masking definition parsed into key/value pairs the way the Java bindings do, and handed to
// ParmGen_Service; the service id it gave, or "" when it failed.
std::string BuildService(Failures &failures, const std::string &definition, MK_SVC_DEF &svc) {
  std::vector<char> chars(definition.begin(), definition.end());
  chars.push_back(0);
  MKFD_MC_SS holder{'N', 65001, chars.data()};
  ParserParams p{};
  zema::InitHeader(p.hdr, "PRMA", PARSER_PARAMS_LEN);
  p.cPass = ZEMA_PARSER_PASS_COUNT;
  p.cStringForm = TEXT_FORM_MULTIBYTE;
  p.iStringBytes = static_cast<int32_t>(definition.size());
  p.PS.pMC = &holder;
  failures.Expect(Parser_Service(&p), 0, "Parser_Service(count)");
  std::vector<MK_KVPAIR_DEF> pairs(static_cast<size_t>(std::max(p.iPairsFound, 0)));
  std::vector<std::vector<ZEMA_WCHAR>> buffers;
  for (MK_KVPAIR_DEF &kv : pairs) {
    zema::InitHeader(kv.hdr, "KVPA", MK_KVPAIR_DEF_LEN);
    kv.iKeyBufBytes = p.iLargestKeyBytes;
    kv.iValueBufBytes = p.iLargestValueBytes;
    kv.pKey = buffers.emplace_back(static_cast<size_t>(p.iLargestKeyBytes / 4) + 1).data();
    kv.pValue = buffers.emplace_back(static_cast<size_t>(p.iLargestValueBytes / 4) + 1).data();
  }
  p.pKeyValueArr = pairs.data();
  p.iEntries = static_cast<int32_t>(pairs.size());
  p.cPass = ZEMA_PARSER_PASS_FILL;
  failures.Expect(Parser_Service(&p), 0, "Parser_Service(fill)");
  char svcId[10] = {};
  int32_t svcIdLength = 0;
  ParmGenDef request{};
  zema::InitHeader(request.hdr, "PGDA", PARM_GEN_DEF_LEN);
  request.pParserParams = &p;
  request.pSvcDef = &svc;
  request.pSvcId = svcId;
  request.iSvcIdBytes = sizeof svcId;
  request.piSvcIdLength = &svcIdLength;
  return ParmGen_Service(&request) == 0 ? std::string(svcId, static_cast<size_t>(std::max(svcIdLength, 0))) : "";
}

// The definitions come as UTF-8 text, whose column names the adapter converts through the
// code-page layer, as under the Java bindings: the conversion library is started throughout.
class AdapterThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Parser_Init(), 0);
    ASSERT_EQ(ZEMAInitDataConversion(), 0);
  }
  void TearDown() override { EXPECT_EQ(ZEMATermDataConversion(), 0); }
};

void AdapterService(Failures &failures) {
  MK_SVC_DEF good{};
  failures.Check(BuildService(failures, "PROVIDER=EML, COLDEF1:TYPE=WVARCHAR_SZ, COLDEF1:NAME=email", good) == "EML",
                 "adapter service id");
  failures.Check(good.sFieldCount == 1, "adapter field count");
  failures.Expect(ParmGen_Clean(&good), 0, "ParmGen_Clean");
  MK_SVC_DEF bad{};
  failures.Check(BuildService(failures, "PROVIDER=HASH", bad).empty(), "failing definition");
  const std::u32string text =
      OldestError(failures, ParmGen_GetErrorCount, ParmGen_GetError, ParmGen_GetFormattedErrorMsg);
  failures.Check(text.starts_with(U"KYVMK2964E"), "formatted adapter error");
}

TEST_F(AdapterThreads, StartServiceCleanAndStopRunTogether) {
  // A start held throughout: the last stop frees every thread's error list, so it must not come
  // while another thread is inside the adapter.
  ASSERT_EQ(ParmGen_Init(), 0);
  Failures failures;
  RunTogether(kThreads, [&](int) {
    for (int n = 0; n < kCycles / 20; ++n) {
      failures.Expect(ParmGen_Init(), 0, "ParmGen_Init");
      AdapterService(failures);
      failures.Expect(ParmGen_Term(), 0, "ParmGen_Term");
    }
  });
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_NO_FAILURES(failures);
}

int ThreadBlocks() {
  ZemaEnvCounts counts{};
  ZEMAEnvTest_GetCounts(&counts);
  return counts.iThreadBlocks;
}

// Pools whose threads come and go, each through one start, a failing definition and a stop: the
// lists of ended threads go with them while other threads serve, start and stop; first with last
// stops among the stops, then under a start held throughout, whose blocks would otherwise pile up.
TEST_F(AdapterThreads, ThreadsThatComeAndGoLeaveNothing) {
  Failures failures;
  auto comeAndGo = [&](int) {
    for (int n = 0; n < kCycles / 100; ++n) {
      std::thread([&] {
        failures.Expect(ParmGen_Init(), 0, "ParmGen_Init");
        AdapterService(failures);
        failures.Expect(ParmGen_Term(), 0, "ParmGen_Term");
      }).join();
    }
  };
  const int blocks = ThreadBlocks();
  RunTogether(kThreads, comeAndGo);
  EXPECT_EQ(ThreadBlocks(), blocks);
  ASSERT_EQ(ParmGen_Init(), 0);
  RunTogether(kThreads, comeAndGo);
  EXPECT_EQ(ThreadBlocks(), blocks);
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_NO_FAILURES(failures);
}

TEST_F(AdapterThreads, FirstStartsAndLastStopsOnManyThreads) {
  StartsAndStopsAlone(ParmGen_Init, ParmGen_Term, AdapterService);
}

// ---- Threads that live for one call while the framework starts and stops ----

// `threads` threads, eight at a time, each making one masked call on whichever instance is live, while
// one thread starts the framework and an instance, lets a call be served on it, and stops both. Its
// stops are the framework's last, which take the conversion library's and the environment's last stops
// with them; half the threads that were served end only after the next stop, holding what they took in
// a generation that has ended, and the others end at once.
void OneCallEachWhileTheFrameworkCycles(int threads, Failures &failures) {
  Definition def;
  def.Field(U"EMAIL", VARCHAR_SZ).Int(ZEMA_OPR_METHOD, ZEMA_METHOD_MASK);
  MK_SVC_DEF *svc = def.get();
  svc->pFieldList->iCodePage = 819;  // through the code-page layer, which keeps converters per thread
  std::atomic<int32_t> live{-1};
  std::atomic<int> served{0}, stops{0};
  std::atomic<bool> done{false};
  std::thread cycler([&] {
    while (!done.load()) {
      failures.Expect(Provider_FrmwInit(nullptr), 0, "Provider_FrmwInit");
      int32_t token = 0;
      const int rc = Provider_Init(&token, "EML", 3, svc, 0);
      failures.Expect(rc, 0, "Provider_Init(EML)");
      if (rc == 0) {
        const int before = served.load();
        live.store(token);
        while (served.load() == before && !done.load()) std::this_thread::yield();
        live.store(-1);
        failures.Expect(Provider_Term(token), 0, "Provider_Term(EML)");
      }
      failures.Expect(Provider_FrmwTerm(), 0, "Provider_FrmwTerm");
      ++stops;
    }
  });
  for (int made = 0; made < threads; made += kThreads) {
    RunTogether(kThreads, [&](int i) {
      const int stopsBefore = stops.load();
      const int32_t token = live.load();
      if (token < 0) return;
      RowSet rows = NarrowRows({"li.wei@example.net"});
      const int rc = Provider_Service(token, ZEMA_METHOD_DEFAULT, svc, rows.get());
      // An instance stopped since the token was read refuses it.
      failures.Check(rc == 0 || rc == ZEMA_MSG_FRMW_BAD_TOKEN, "Provider_Service(EML) returned " + std::to_string(rc));
      if (rc != 0) return;
      ++served;
      if (i % 2 == 0) {
        while (stops.load() == stopsBefore) std::this_thread::yield();
      }
    });
  }
  done.store(true);
  cycler.join();
  failures.Check(served.load() > 0, "no call was served");
}

// Neither the thread blocks nor the heap grow with the threads: what a thread took goes with it, also
// when the generation it took it in has ended.
TEST(FrameworkThreads, ThreadsOfOneCallWhileTheFrameworkStartsAndStopsLeaveNothing) {
  constexpr int kComeAndGo = 24000;
  Failures failures;
  OneCallEachWhileTheFrameworkCycles(800, failures);  // what the first threads make once for the process
  const int blocks = ThreadBlocks();
  const std::ptrdiff_t heap = zema_testing::HeapInUse();
  OneCallEachWhileTheFrameworkCycles(kComeAndGo, failures);
  EXPECT_EQ(ThreadBlocks(), blocks);
  // What a served thread takes for its call (its thread block and the slot that names it, its
  // converters) is tens of bytes and more, some hundred kilobytes over the thousands served; what the
  // C library's arenas keep as threads meet in them differently is some kilobytes, whatever their number.
  EXPECT_LT(zema_testing::HeapInUse() - heap, 2 * kComeAndGo) << "bytes kept by " << kComeAndGo << " ended threads";
  EXPECT_NO_FAILURES(failures);
}

// ---- Tracing ----

TEST(TraceThreads, FunctionsTracedFirstOnManyThreadsAreRegisteredOnce) {
  ZEMAOSTest_SetTrace(1, KNL_TRC_ENTRYEXIT);
  // Fresh descriptors, as functions that have never run have; the threads open a frame on each in
  // turn, all at once.
  std::vector<TraceFunctionDescriptor> descriptors(kRounds);
  std::barrier together(kThreads);
  Failures failures;
  RunTogether(kThreads, [&](int) {
    for (int round = 0; round < kRounds; ++round) {
      together.arrive_and_wait();
      zema::trace::Scope trc(ZEMA_FUNCTION_ID(ZEMA_FC_EMAIL, 100 + round), descriptors[static_cast<size_t>(round)]);
      failures.Expect(trc.prologue(), 0, "KNL_FuncPro");
      failures.Check(trc.traced(), "traced frame");
      trc.end(0, __LINE__);
    }
  });
  ZEMAOSTest_SetTrace(0, 0);
  for (int round = 0; round < kRounds; ++round) {
    const TraceFunctionDescriptor &d = descriptors[static_cast<size_t>(round)];
    failures.Check(d.uiState == ZEMA_TRC_RESOLVED && d.uiFunctionId == ZEMA_FUNCTION_ID(ZEMA_FC_EMAIL, 100 + round),
                   "descriptor " + std::to_string(round));
  }
  EXPECT_NO_FAILURES(failures);
}

}  // namespace
