// National-identifier formats: the format strings each country knows and the parts, separator and
// flags operands they give.
#include "adapter_test_support.h"
#include "zema/os_testing.h"
#include "zema/trace.h"

using namespace adapter_test;

namespace {

// One case: a NID-format key, the format text given with it, and the operands it should yield as
// "id=value" text, in order.
struct NidCase {
  uint32_t key;
  std::u32string format;
  std::vector<std::string> operands;
};

// Three operands that every NID definition yields after the format operands. Decode trims this
// many from the end so each case lists only what its formats add.
const std::vector<std::string> kTail = {"4101=0", "4107=5126", "4103=0"};

class NidTest : public AdapterTest {
 protected:
  // Builds a definition of the NID provider pair followed by the given pairs, and expects Service
  // to return 0. It then returns the operand texts with the last kTail.size() entries dropped.
  std::vector<std::string> Decode(const std::vector<Pair> &pairs) {
    std::vector<Pair> all = {Provider(ZEMA_VAL_PRV_NID)};
    all.insert(all.end(), pairs.begin(), pairs.end());
    Definition def(all);
    EXPECT_EQ(def.Service(), 0);
    std::vector<std::string> ops = Operands(def.svc);
    EXPECT_GE(ops.size(), kTail.size());
    // Trims by count only: the dropped entries are not compared with kTail.
    ops.resize(ops.size() - kTail.size());
    return ops;
  }
};

TEST_F(NidTest, KnownFormatsGiveTheirOperands) {
  const NidCase cases[] = {
      // France: parts of the layout, separator by the form it is written in.
      {ZEMA_KEY_NID_FORMAT_FR, U"5x2c8x", {"6145=23", "6151=1"}},
      {ZEMA_KEY_NID_FORMAT_FR, U"5X2C6X-2X", {"6145=23", "6151=8"}},
      {ZEMA_KEY_NID_FORMAT_FR, U"1X9C3X 2X", {"6145=1", "6151=16"}},
      {ZEMA_KEY_NID_FORMAT_FR, U"15X", {"6145=31", "6151=1"}},
      {ZEMA_KEY_NID_FORMAT_FR, U"7C8X", {"6145=16", "6151=1"}},
      {ZEMA_KEY_NID_FORMAT_FR, U"5C8X 2X", {"6145=24", "6151=16"}},
      // Spain: separator only.
      {ZEMA_KEY_NID_FORMAT_ES, U"8X", {"6152=1"}},
      {ZEMA_KEY_NID_FORMAT_ES, U"7X 1X", {"6152=16"}},
      {ZEMA_KEY_NID_FORMAT_ES, U"7x-1x", {"6152=8"}},
      // Italy: the same seven layouts without separator, with blanks and with dashes.
      {ZEMA_KEY_NID_FORMAT_IT, U"16X", {"6147=7", "6153=1"}},
      {ZEMA_KEY_NID_FORMAT_IT, U"3C 3C 5X 5X", {"6147=6", "6153=16"}},
      {ZEMA_KEY_NID_FORMAT_IT, U"3X-3X-5X-4C1X", {"6147=3", "6153=8"}},
      {ZEMA_KEY_NID_FORMAT_IT, U"11C5X", {"6147=4", "6153=1"}},
      // United Kingdom: the flags are bits of one collector.
      {ZEMA_KEY_NID_FORMAT_UK, U"8X1C", {"6148=1", "6154=1", "6157=4"}},
      {ZEMA_KEY_NID_FORMAT_UK, U"2C6X1C", {"6154=1", "6157=4"}},
      {ZEMA_KEY_NID_FORMAT_UK, U"2X-6X-1C", {"6148=1", "6154=8", "6157=5"}},
      {ZEMA_KEY_NID_FORMAT_UK, U"2x.6x.1x", {"6154=4", "6157=9"}},
      {ZEMA_KEY_NID_FORMAT_UK, U"2X 2X 2X 2X 1C", {"6148=1", "6154=16", "6157=6"}},
      {ZEMA_KEY_NID_FORMAT_UK, U"9X", {"6154=1", "6157=8"}},
      {ZEMA_KEY_NID_FORMAT_UK, U"2X 2X 2X 2X 1X", {"6154=16", "6157=10"}},
      // Canada reports a masked first group in the parts, the United States in the flags.
      {ZEMA_KEY_NID_FORMAT_CA, U"9X", {"6150=1", "6156=1"}},
      {ZEMA_KEY_NID_FORMAT_CA, U"3X.3X.3X", {"6150=1", "6156=4"}},
      {ZEMA_KEY_NID_FORMAT_CA, U"3C-3X-3X", {"6156=8"}},
      {ZEMA_KEY_NID_FORMAT_US, U"9X", {"6155=1", "6158=1"}},
      {ZEMA_KEY_NID_FORMAT_US, U"3X-2X-4X", {"6155=8", "6158=1"}},
      {ZEMA_KEY_NID_FORMAT_US, U"3C 2X 4X", {"6155=16"}},
      {ZEMA_KEY_NID_FORMAT_US, U"3C.2X.4X", {"6155=4"}},
  };
  // SCOPED_TRACE tags each failure with the key and the printable format, so the failing row names
  // itself. For example, the U.K. format "2X-6X-1C" yields 6148=1, 6154=8 and 6157=5.
  for (const NidCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + Printable(c.format));
    EXPECT_EQ(Decode({{c.key, 0, c.format}}), c.operands);
  }
}

// Malformed texts give nothing: a missing final letter, a trailing blank, another country's layout
// and an empty format each leave the operand list bare. They also record no error.
TEST_F(NidTest, UnknownFormatsGiveNoOperand) {
  const NidCase cases[] = {
      {ZEMA_KEY_NID_FORMAT_FR, U"5X2C8", {}},
      {ZEMA_KEY_NID_FORMAT_FR, U"5X2C8X ", {}},
      {ZEMA_KEY_NID_FORMAT_ES, U"3X-3X-3X", {}},  // another country's format
      {ZEMA_KEY_NID_FORMAT_US, U"3X-3X-3X", {}},
      {ZEMA_KEY_NID_FORMAT_UK, U"", {}},
  };
  for (const NidCase &c : cases) {
    SCOPED_TRACE(Printable(c.format));
    EXPECT_EQ(Decode({{c.key, 0, c.format}}), c.operands);
    EXPECT_TRUE(TakeErrors().empty());
  }
}

// Each format adds its own separator operand, so 6154 appears twice (8, then 16). The U.K. flags
// share one collector: 6157 gets 5 | 10 = 15 and stays where its first flag arrived.
TEST_F(NidTest, FlagsOfSeveralFormatsGoToOneOperand) {
  EXPECT_EQ(Decode({{ZEMA_KEY_NID_FORMAT_UK, 0, U"2X-6X-1C"}, {ZEMA_KEY_NID_FORMAT_UK, 0, U"2X 2X 2X 2X 1X"},
                      {202, 49, U""}, {ZEMA_KEY_NID_FORMAT_US, 0, U"9X"}}), Strings({"6148=1", "6154=8", "6157=15", "6154=16", "6158=5", "6155=1"}));
}

TEST_F(NidTest, ADecoderThatCannotTraceFailsTheDefinition) {
  constexpr int kTraceFailure = 1290;
  // The failure is armed for the decoder's trace prologue only.
  ZEMAOSTest_FailFuncPro(ZEMA_FUNCTION_ID(ZEMA_FC_ADAPTER, 17), kTraceFailure);
  Definition def({Provider(ZEMA_VAL_PRV_NID), {ZEMA_KEY_NID_FORMAT_UK, 0, U"9X"}});
  const int rc = def.Service();
  // The failure is disarmed before any expectation runs, so a failing check cannot leave it armed
  // for later tests.
  ZEMAOSTest_FailFuncPro(ZEMA_FUNCTION_ID(ZEMA_FC_ADAPTER, 17), 0);
  EXPECT_EQ(rc, ZEMA_MSG_ADP_NID_FORMAT);
  // A failed decode leaves no operand list behind.
  EXPECT_EQ(def.svc.pOprList, nullptr);
  const std::vector<Captured> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  // Exactly one error is recorded, and it names the format that could not be decoded.
  EXPECT_EQ(errors[0].line, "KYVMK2966E: Failed to decode the NID format 9X");
}

}  // namespace
