// Date/time texts whose terminator or length prefix lies beyond the length the caller states: the row
// fails with 6671 and nothing past the stated bytes is read. Each source sits in a heap block of
// exactly its bytes, so that the sanitizer build sees any read beyond them.
#include <gtest/gtest.h>

#include <memory>

#include "age_fixture.h"

namespace {

using age_testing::AgeService;
using age_testing::Rows;
using age_testing::TextValue;

constexpr int32_t kDstBytes = 64;
constexpr char kDate[] = "01/02/2023";

std::vector<uint8_t> Text(int16_t type) { return TextValue(type, kDate).bytes; }

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

std::vector<uint8_t> WithPrefix(std::vector<uint8_t> bytes, uint16_t prefix) {
  std::memcpy(bytes.data(), &prefix, sizeof prefix);
  return bytes;
}

struct BoundCase {
  const char *name;
  int16_t type;
  std::vector<uint8_t> bytes;  // the whole buffer
  int32_t length;              // the stated source length
  int32_t code;                // the field's code
};

const std::vector<BoundCase> &BoundCases() {
  static const std::vector<BoundCase> cases = {
      {"NarrowUnterminated", DATETIME_SZ, Cut(Text(DATETIME_SZ), 10), 10, 6671},
      {"NarrowEndsInsideText", DATETIME_SZ, Cut(Text(DATETIME_SZ), 5), 5, 6671},
      {"WideUnterminated", DATETIME_WSZ, Cut(Text(DATETIME_WSZ), 40), 40, 6671},
      {"WideTerminatorCut", DATETIME_WSZ, Cut(Text(DATETIME_WSZ), 42), 42, 6671},
      {"NarrowPrefixBeyond", DATETIME_VARCHAR, Cut(Text(DATETIME_VARCHAR), 11), 11, 6671},
      {"NarrowPrefixHighBit", DATETIME_VARCHAR, WithPrefix(Text(DATETIME_VARCHAR), 0x800A), 12, 6671},
      {"NarrowLengthBelowPrefix", DATETIME_VARCHAR, Cut(Text(DATETIME_VARCHAR), 1), 1, 6671},
      {"WidePrefixBeyond", DATETIME_WVARCHAR, WithPrefix(Text(DATETIME_WVARCHAR), 80), 42, 6671},
      {"WideLastCharacterCut", DATETIME_WVARCHAR, Cut(Text(DATETIME_WVARCHAR), 41), 41, 6671},
      // Values that fill their stated length exactly, or state none, are aged.
      {"NarrowExact", DATETIME_SZ, Text(DATETIME_SZ), 11, 0},
      {"NarrowNoLength", DATETIME_SZ, Text(DATETIME_SZ), 0, 0},
      {"WideExact", DATETIME_WSZ, Text(DATETIME_WSZ), 44, 0},
      {"NarrowPrefixExact", DATETIME_VARCHAR, Text(DATETIME_VARCHAR), 12, 0},
      {"WidePrefixExact", DATETIME_WVARCHAR, Text(DATETIME_WVARCHAR), 42, 0},
  };
  return cases;
}

class SourceBounds : public ::testing::TestWithParam<size_t> {};

TEST_P(SourceBounds, AreReadOnlyWithinTheStatedLength) {
  const BoundCase &c = BoundCases()[GetParam()];
  AgeService svc;
  svc.Column(c.type).CopyToDest(true).Int(ZEMA_OPR_AGE_DAYS, 1).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
  ASSERT_EQ(svc.Init(), 0);

  Rows rows({TextValue(c.type, kDate)}, kDstBytes);
  auto source = std::make_unique<uint8_t[]>(c.bytes.size());
  std::memcpy(source.get(), c.bytes.data(), c.bytes.size());
  rows.field(0).pSrcBuf = source.get();
  rows.field(0).iSrcLen = c.length;

  EXPECT_EQ(svc.Service(rows), c.code == 0 ? 0 : -2);
  EXPECT_EQ(rows.field(0).iRetCode, c.code);
  EXPECT_EQ(rows.row(0).bHasError, c.code == 0 ? 0 : 1);
  if (c.code == 0) {
    EXPECT_EQ(rows.output(0, c.type), "02/02/2023");
    EXPECT_TRUE(svc.errors().empty());
  } else {
    ASSERT_EQ(svc.errorIds(), std::vector<int32_t>{c.code});
    EXPECT_EQ(svc.errors()[0].row, 1);
    EXPECT_TRUE(svc.errors()[0].tokens.empty());
    EXPECT_EQ(rows.destination(0), std::vector<uint8_t>(kDstBytes, 0xEE));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SourceBounds, ::testing::Range<size_t>(0, BoundCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return BoundCases()[info.param].name; });

}  // namespace
