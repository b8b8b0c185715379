// Bad input at the age provider's entry points: null arguments and a control block without an
// instance end with -1 or the provider's id, never a crash.
#include <gtest/gtest.h>

#include <cstdlib>

#include "age_fixture.h"
#include "zema/msgids.h"

namespace {

TEST(AgeBadInput, NullArgumentsAndMissingInstance) {
  const auto &age = age_testing::Age();
  auto init = age.Init;
  auto service = age.Service;
  auto terminate = age.Terminate;
  auto details = age.GetDetails;
  auto info = age.GetInfo;
  auto maskAge = age.MaskAge;

  auto *anchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  MK_BLK_DEF_I bare{};  // no provider block
  bare.pErrorAnchor = anchor;
  MK_SVC_DEF_I svc{};
  MK_ROWSET_DEF rows{};
  uint32_t length = 16;
  int16_t answer[4] = {};
  ZEMATS ts{};
  AgeCtrlBlk block{};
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
  EXPECT_EQ(maskAge(&block, nullptr, &ts), -1);
  EXPECT_EQ(maskAge(&block, &ts, nullptr), -1);
  TermErrors(anchor);
}

}  // namespace
