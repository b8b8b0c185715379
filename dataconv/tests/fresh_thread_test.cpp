// Code-page conversions on a thread's first call, which makes the thread's block and its converters:
// with each allocation of that call failed in turn, the C library's own for the thread included, the
// call gives a failure id or the normal result, and afterwards the thread and the next one convert as
// if nothing had failed (the sanitizer build finds any leak).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "zema/cnv_text.h"
#include "zema/env.h"
#include "zema/msgids.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/first_call_sweep.h"

namespace {

int ThreadBlocks() {
  ZemaEnvCounts counts{};
  ZEMAEnvTest_GetCounts(&counts);
  return counts.iThreadBlocks;
}

MK_FIELD_DEF_I Column(int32_t codePage, char dbmsType) {
  MK_FIELD_DEF_I info{};
  info.iCodePage = codePage;
  info.cDBMSType = dbmsType;
  return info;
}

// One conversion; its result bytes in `out`, their count in `written`.
struct Conversion {
  const char *name;
  int (*convert)(unsigned char (&out)[64], int32_t &written);
};

const MK_FIELD_DEF_I kCp1252 = Column(1252, 'S');

const Conversion kConversions[] = {
    {"to cp1252",
     [](unsigned char (&out)[64], int32_t &written) {
       const ZEMA_WCHAR wide[] = {'c', 'a', 'f', 0xE9, ' ', 0x20AC};
       return ZEMA_WideCharToMultiByte(&kCp1252, wide, sizeof wide, reinterpret_cast<char *>(out), sizeof out,
                                       &written);
     }},
    {"from cp1252",
     [](unsigned char (&out)[64], int32_t &written) {
       const char bytes[] = "caf\xE9 \x80";
       const int rc = ZEMA_MultiByteToWideChar(&kCp1252, bytes, sizeof bytes - 1, reinterpret_cast<ZEMA_WCHAR *>(out),
                                               sizeof out, &written);
       written *= 4;
       return rc;
     }},
};

const std::set<int> kFailureIds = {ZEMA_ENV_THREAD_BLOCK_FAILED, ZEMA_MSG_NO_ICU_CONVERTER};

std::string Converted(const Conversion &c) {
  unsigned char out[64] = {};
  int32_t written = 0;
  EXPECT_EQ(c.convert(out, written), 0);
  return std::string(reinterpret_cast<const char *>(out), static_cast<size_t>(written));
}

class CodePageFreshThread : public ::testing::TestWithParam<zema_testing::Failing> {};

TEST_P(CodePageFreshThread, AThreadsFirstConversionFailsCleanlyWhenTheHeapIsExhausted) {
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  const int blocks = ThreadBlocks();
  for (const Conversion &c : kConversions) {
    SCOPED_TRACE(c.name);
    std::string normal;
    std::thread([&] { normal = Converted(c); }).join();
    ASSERT_FALSE(normal.empty());

    unsigned char out[64];
    int32_t written = 0;
    int rc = -1;
    int rounds = 0;
    zema_testing::SweepFirstCall(
        [&] { rc = c.convert(out, written); },
        [&](int k) {
          ++rounds;
          SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
          if (rc == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), static_cast<size_t>(written)), normal);
          } else {
            EXPECT_EQ(kFailureIds.count(rc), 1u) << rc;
          }
          EXPECT_EQ(Converted(c), normal);
        },
        GetParam());
    EXPECT_GT(rounds, 1) << "the first call allocates";
    EXPECT_EQ(ThreadBlocks(), blocks) << "an ended thread's block goes with it";
  }
  ASSERT_EQ(ZEMATermDataConversion(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failing, CodePageFreshThread, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<zema_testing::Failing>>);

}  // namespace
