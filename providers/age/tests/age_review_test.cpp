// Bad input at the age provider's entry points: null arguments and a control block without an
// instance end with -1 or the provider's id, never a crash.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "zema/msgids.h"
#include "zema/plugin.h"

namespace {

template <typename Fn>
Fn Bind(const char *name) {
  static void *handle = dlopen(ZEMA_AGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr);
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

using MaskAgeFn = int (*)(const void *, const ZEMATS *, ZEMATS *);

TEST(AgeBadInput, NullArgumentsAndMissingInstance) {
  auto init = Bind<ZEMAProviderInit>("Init");
  auto service = Bind<ZEMAProviderService>("Service");
  auto terminate = Bind<ZEMAProviderTerminate>("Terminate");
  auto details = Bind<ZEMAProviderGetDetails>("GetDetails");
  auto info = Bind<ZEMAProviderGetInfo>("GetInfo");
  auto maskAge = Bind<MaskAgeFn>("MaskAge");
  ASSERT_TRUE(init && service && terminate && details && info && maskAge);

  auto *anchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  MK_BLK_DEF_I bare{};  // no provider block
  bare.pErrorAnchor = anchor;
  MK_SVC_DEF_I svc{};
  MK_ROWSET_DEF rows{};
  uint32_t length = 16;
  int16_t answer[4] = {};
  ZEMATS ts{};
  EXPECT_EQ(init(nullptr, &svc), -1);
  EXPECT_EQ(init(&bare, nullptr), -1);
  EXPECT_EQ(service(ZEMA_METHOD_DEFAULT, nullptr, &rows), -1);
  EXPECT_EQ(service(ZEMA_METHOD_DEFAULT, &bare, nullptr), -1);
  EXPECT_EQ(service(ZEMA_METHOD_DEFAULT, &bare, &rows), ZEMA_MSG_AGE_NO_CTRLBLK);
  EXPECT_EQ(info(nullptr, ZEMA_INFO_SRC_COLINDEX, answer, &length), -1);
  EXPECT_EQ(info(&bare, ZEMA_INFO_SRC_COLINDEX, answer, &length), ZEMA_MSG_AGE_NO_CTRLBLK);
  EXPECT_EQ(terminate(nullptr), -1);
  EXPECT_EQ(details(nullptr), -1);
  EXPECT_EQ(maskAge(nullptr, &ts, &ts), -1);
  EXPECT_EQ(maskAge(&ts, nullptr, &ts), -1);
  EXPECT_EQ(maskAge(&ts, &ts, nullptr), -1);
  TermErrors(anchor);
}

}  // namespace
