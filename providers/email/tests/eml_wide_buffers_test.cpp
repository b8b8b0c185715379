// Wide values in the caller's buffers: at any address, and only in whole characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "eml_harness.h"
#include "zema/msgids.h"

namespace {

using namespace eml_testing;
using zema_testing::OddCopy;

std::u32string TrimRight(std::u32string text) {
  text.erase(text.find_last_not_of(U' ') + 1);
  return text;
}

// Address and names at odd addresses, masked into a destination at an odd address or in place.
TEST_F(EmailTest, WideValuesAtOddAddresses) {
  for (int16_t type : {WCHAR, WVARCHAR, WVARCHAR_SZ}) {
    for (uint8_t copyToDest : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << (copyToDest ? ", to destination" : ", in place"));
      Definition def;
      def.Field(U"EMAIL", type).Field(U"FIRST", type).Field(U"LAST", type);
      def.Int(kOprName1Index, 1).Int(kOprName2Index, 2).Int(kOprSeparator, kSepDot);
      Instance inst(def, copyToDest);
      ASSERT_EQ(inst.init(), 0);
      const Column column{type, 256, 40};
      RowSet rows({column, column, column}, {{U"someone@corp.example", U"Ann", U"Lee"}}, copyToDest != 0);
      std::deque<std::vector<uint8_t>> keep;
      for (size_t c = 0; c < 3; ++c) {
        MK_FIELD_DATA_DEF &f = rows.field(0, c);
        f.pSrcBuf = OddCopy(rows.sourceBuffer(0, c), keep);
        if (f.pDstBuf != nullptr) f.pDstBuf = OddCopy(rows.destinationBuffer(0, c), keep);
      }
      EXPECT_EQ(inst.serve(rows), 0);
      EXPECT_EQ(rows.field(0, 0).iRetCode, 0);
      EXPECT_EQ(TrimRight(rows.result(0, 0)), U"Ann.Lee@corp.example");
    }
  }
}

// A stated wide length that ends inside a character: a row error, and nothing of the value reaches
// the destination, with or without the copy-source option.
TEST_F(EmailTest, WideValueCutInsideACharacterIsARowError) {
  struct Case {
    const char *name;
    int16_t type;
    int32_t sourceLength;  // WCHAR: the stated bytes
    int16_t prefix;        // WVARCHAR: the prefix written over the value's
  } cases[] = {
      {"WCHAR of 1 byte", WCHAR, 1, 0},
      {"WCHAR of 5 bytes", WCHAR, 5, 0},
      {"WCHAR of 83 bytes", WCHAR, 83, 0},
      {"WVARCHAR prefix 5", WVARCHAR, 0, 5},
      {"WVARCHAR prefix 81", WVARCHAR, 0, 81},
  };
  for (const Case &c : cases) {
    for (int32_t options : {0, 2}) {
      SCOPED_TRACE(std::string(c.name) + " options " + std::to_string(options));
      Definition def;
      def.Field(U"EMAIL", c.type).Int(kOprOptions, options);
      Instance inst(def);
      ASSERT_EQ(inst.init(), 0);
      RowSet rows({{c.type, 256, 21}}, {{U"someone@corp.example"}, {U"ok@corp.example"}}, true);
      MK_FIELD_DATA_DEF &f = rows.field(0, 0);
      if (c.type == WCHAR) f.iSrcLen = c.sourceLength;
      if (c.type == WVARCHAR) std::memcpy(f.pSrcBuf, &c.prefix, sizeof c.prefix);
      EXPECT_EQ(inst.serve(rows), -2);
      EXPECT_EQ(f.iRetCode, ZEMA_MSG_EML_SOURCE_CONVERSION);
      EXPECT_EQ(f.iOutLen, 0);
      const auto dest = rows.destinationBuffer(0, 0);
      EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](uint8_t b) { return b == 0; }));
      EXPECT_EQ(rows.row(0).bHasError, options == 2 ? 0 : 1);
      EXPECT_EQ(TrimRight(rows.result(1, 0)), U"email1@corp.example");  // the walk goes on
      EXPECT_EQ(inst.errors(), (std::vector<Captured>{{ZEMA_MSG_EML_SOURCE_CONVERSION, 1, {}}}));
    }
  }
}

}  // namespace
