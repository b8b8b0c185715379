// Wide values in callers' buffers at odd addresses: their lengths, their token texts and the
// provider texts copied into them come out as at an aligned address (the sanitizer build stops on
// any access that assumes alignment).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "zema/common.h"
#include "zema/errors.h"
#include "zema_testing/caller_form.h"

namespace {

using zema_testing::OddCopy;

// Lays the text out as four-byte characters plus one zero character as the terminator, so "abcde"
// gives 24 bytes.
std::vector<uint8_t> WideBytes(const std::u32string &text) {
  std::vector<uint8_t> out((text.size() + 1) * 4, 0);
  std::memcpy(out.data(), text.data(), text.size() * 4);
  return out;
}

// The two types are checked in turn with the same text, so a failure names the type through the
// trace.
TEST(UnalignedWideValues, LengthsOfATerminatedWideText) {
  std::deque<std::vector<uint8_t>> keep;
  for (int16_t type : {WVARCHAR_SZ, DATETIME_WSZ}) {
    SCOPED_TRACE(type);
    MK_FIELD_DATA_DEF field{};
    field.pSrcBuf = OddCopy(WideBytes(U"abcde"), keep);
    MK_FIELD_DEF_I def{};
    def.sDataType = type;
    int32_t chars = 0;
    EXPECT_EQ(0, ZEMAGetSourceDataLen(&field, &def, &chars));
    // Five characters, not counting the terminator.
    EXPECT_EQ(5, chars);
    GetSrcBufLen(&field, type);
    // The byte length counts the terminator: (5 + 1) * 4 = 24.
    EXPECT_EQ(24, field.iSrcLen);
  }
}

TEST(UnalignedWideValues, TokenTextOfATerminatedWideText) {
  std::deque<std::vector<uint8_t>> keep;
  for (int16_t type : {WVARCHAR_SZ, DATETIME_WSZ}) {
    SCOPED_TRACE(type);
    // The anchor starts zero-filled because capture reads it as an empty block.
    auto *anchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
    ASSERT_EQ(0, ErrorCaptureEAB(anchor, 1, 5422, 1));
    ASSERT_EQ(0, TokenCaptureEAB(anchor, OddCopy(WideBytes(U"odd@x.example"), keep), type, ZEMA_TOKID_SRCDATA, 0));
    const ZEMA_WCHAR *text = anchor->pLast->tokens[0].pwszText;
    ASSERT_NE(nullptr, text);
    // The token text must match the source character for character, however the source was placed.
    EXPECT_EQ(std::u32string(U"odd@x.example"), zema_testing::FromWideZ(text));
    EXPECT_EQ(0, TermErrors(anchor));
  }
}

TEST(UnalignedWideValues, ProviderTextsIntoOddBuffers) {
  ZEMA_WCHAR name[] = {'A', 'g', 'e', 0};
  ZEMA_WCHAR desc[] = {'D', 'a', 't', 'e', 's', 0};
  ProviderDetails details{};
  details.pwszName = name;
  details.pwszDesc = desc;
  std::deque<std::vector<uint8_t>> keep;
  // Each buffer is filled with 0xEE, so any byte the copy leaves unwritten differs from the zero
  // padding expected below.
  void *buffers[2] = {OddCopy(std::vector<uint8_t>(32, 0xEE), keep), OddCopy(std::vector<uint8_t>(32, 0xEE), keep)};
  ProviderDetailsOut out{};
  out.iNameBufBytes = 32;
  out.iDescBufBytes = 32;
  out.ppBuffers = buffers;
  ASSERT_EQ(0, CopyPrvStruct(&out, &details, 0, 0, 'W'));
  std::vector<uint8_t> expectedName = WideBytes(U"Age");
  // "Age" with its terminator takes 16 bytes; the other 16 of the 32 must come out zero.
  expectedName.resize(32, 0);
  std::vector<uint8_t> expectedDesc = WideBytes(U"Dates");
  expectedDesc.resize(32, 0);
  EXPECT_EQ(0, std::memcmp(buffers[0], expectedName.data(), 32));
  EXPECT_EQ(0, std::memcmp(buffers[1], expectedDesc.data(), 32));
}

}  // namespace
