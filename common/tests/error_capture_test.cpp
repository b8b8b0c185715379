// Error capture: records, token slots, token texts by data type, and the size bookkeeping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zema/errors.h"

namespace {

// Spells any unit at or above 0x80 as U+ and its decimal value (e-acute becomes U+233), so
// expected texts stay ASCII; a null pointer gives an empty string.
std::string Text(const ZEMA_WCHAR *pwsz) {
  std::string s;
  for (; pwsz != nullptr && *pwsz != 0; ++pwsz) {
    if (*pwsz < 0x80) {
      s.push_back(static_cast<char>(*pwsz));
    } else {
      s += "U+" + std::to_string(*pwsz);
    }
  }
  return s;
}

// An error list on its own anchor, as the framework hangs one on a control block.
class Capture : public testing::Test {
 protected:
  // The anchor is calloc'd zeroed, so the list starts empty with zero sizes; the destructor hands
  // it to TermErrors.
  Capture() : anchor(static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)))) {
    block.pErrorAnchor = anchor;
  }
  ~Capture() override { TermErrors(anchor); }

  // Reads the newest record's slots through pLast, so it may be called only after an ErrorCapture
  // has succeeded.
  ErrorTokenSlot &Slot(int i) {
    ErrorTokenSlot *slots = anchor->pLast->tokens;
    return slots[i];
  }
  std::string SlotText(int i) { return Text(Slot(i).pwszText); }

  ErrorAnchorBlock *anchor;
  MK_BLK_DEF_I block{};
};

// A fresh record carries the eye-catcher, version and base length in its header, plus the message
// id, row number and declared token count. It is both first and last of a one-record list.
TEST_F(Capture, RecordCarriesHeaderIdsAndRow) {
  ASSERT_EQ(0, ErrorCapture(&block, 3, 5388, 1));
  const ErrorRecord &r = *anchor->pFirst;
  EXPECT_EQ(0, std::memcmp(r.hdr.cEyeCatcher, "ECBD", 4));
  EXPECT_EQ(21, r.hdr.sVersion);
  EXPECT_EQ(48, r.hdr.sLength);
  EXPECT_EQ(5388, r.iMsgId);
  EXPECT_EQ(3, r.iRowNum);
  EXPECT_EQ(1, r.sTokenCount);
  EXPECT_EQ(nullptr, r.pNext);
  EXPECT_EQ(anchor->pFirst, anchor->pLast);
}

// Records chain from pFirst through pNext in capture order, and TokenCapture writes to pLast, so
// the older record's slot keeps id 0.
TEST_F(Capture, RecordsAreListedOldestFirstAndTokensGoToTheNewest) {
  ASSERT_EQ(0, ErrorCapture(&block, 1, 100, 1));
  ASSERT_EQ(0, ErrorCapture(&block, 2, 5388, 1));
  int32_t value = 42;
  ASSERT_EQ(0, TokenCapture(&block, &value, INTEGER, ZEMA_TOKID_DOMAIN_LEN, 0));
  EXPECT_EQ(2, anchor->iCount);
  EXPECT_EQ(100, anchor->pFirst->iMsgId);
  EXPECT_EQ(anchor->pLast, anchor->pFirst->pNext);
  EXPECT_EQ(0, anchor->pFirst->tokens[0].iTokenId);
  EXPECT_EQ("42", SlotText(0));
}

TEST_F(Capture, SizesFollowTheRecordAndItsTokenTexts) {
  ASSERT_EQ(0, ErrorCapture(&block, 0, 5393, 3));
  EXPECT_EQ(1, anchor->iCount);
  // The per-slot share follows from the totals: 104 - 48 - 3 * 8 = 32, i.e. 16 bytes for each
  // extra slot.
  EXPECT_EQ(104u, anchor->uiLatest);  // 48 + 2 more slots + 8 per token
  EXPECT_EQ(104u, anchor->uiLargest);
  ASSERT_EQ(0, TokenCapture(&block, "abc", VARCHAR_SZ, ZEMA_TOKID_COLNAME, 0));
  // The "abc" text adds (3 + 1) * 4 = 16 bytes, giving 120.
  EXPECT_EQ(120u, anchor->uiLatest);
  EXPECT_EQ(120u, anchor->uiLargest);
  // A smaller record later leaves the largest size alone.
  ASSERT_EQ(0, ErrorCapture(&block, 0, 96, 0));
  // uiLatest follows only the newest record, so it drops back to the bare 48.
  EXPECT_EQ(48u, anchor->uiLatest);
  EXPECT_EQ(120u, anchor->uiLargest);
}

TEST_F(Capture, ZeroIsCountedByWhatIsWritten) {
  // "0" is two characters with its terminator, so it takes 8 bytes when copied out.
  ASSERT_EQ(0, ErrorCapture(&block, 0, 5388, 1));
  const uint32_t before = anchor->uiLatest;
  int32_t zero = 0;
  ASSERT_EQ(0, TokenCapture(&block, &zero, INTEGER, ZEMA_TOKID_DOMAIN_LEN, 0));
  EXPECT_EQ("0", SlotText(0));
  EXPECT_EQ(before + 8, anchor->uiLatest);
}

// A record takes exactly as many tokens as declared. An extra TokenCapture returns 2 and changes
// neither the size nor the filled slots.
TEST_F(Capture, DeclaredSlotsAreFilledThenRefused) {
  ASSERT_EQ(0, ErrorCapture(&block, 0, 5393, 2));
  int32_t index = 7;
  int16_t count = 5;
  EXPECT_EQ(0, TokenCapture(&block, &index, INTEGER, ZEMA_TOKID_COLINDEX, 0));
  EXPECT_EQ(0, TokenCapture(&block, &count, SMALLINT, ZEMA_TOKID_ROWDEFINE_COUNT, 0));
  const uint32_t latest = anchor->uiLatest;
  EXPECT_EQ(2, TokenCapture(&block, &index, INTEGER, ZEMA_TOKID_COLINDEX, 0));
  EXPECT_EQ(latest, anchor->uiLatest);
  EXPECT_EQ("7", SlotText(0));
  EXPECT_EQ("5", SlotText(1));
}

TEST_F(Capture, TokenOverAFreeSlotThatHoldsATextFreesTheOldText) {
  ASSERT_EQ(0, ErrorCapture(&block, 0, 5388, 1));
  // A calloc'd text is planted in a slot whose id is still 0, so TokenCapture must free it when it
  // takes the slot.
  auto *old = static_cast<ZEMA_WCHAR *>(std::calloc(4, sizeof(ZEMA_WCHAR)));
  old[0] = 'o';
  Slot(0).pwszText = old;  // a free slot (id 0) left with a text
  ASSERT_EQ(0, TokenCapture(&block, "new", VARCHAR_SZ, ZEMA_TOKID_DOMAIN_LEN, 0));
  EXPECT_EQ("new", SlotText(0));  // the leak checker of the sanitizer build sees the old text freed
}

// With a declared count of 0, no token is accepted (return 2) and the record count stays 1.
TEST_F(Capture, RecordWithoutTokensTakesNone) {
  ASSERT_EQ(0, ErrorCapture(&block, 0, 96, 0));
  EXPECT_EQ(48u, anchor->uiLatest);
  EXPECT_EQ(2, TokenCapture(&block, "x", VARCHAR_SZ, ZEMA_TOKID_COLNAME, 0));
  EXPECT_EQ(1, anchor->iCount);
}

// Ids outside 1..90 return 1 from both the block form and the anchor form, and the slot stays
// unused with id 0 and no text.
TEST_F(Capture, TokenIdsOutsideOneToNinetyAreRefused) {
  ASSERT_EQ(0, ErrorCapture(&block, 0, 5388, 1));
  for (uint32_t id : {0u, 91u, 1000u, static_cast<uint32_t>(-1)}) {
    EXPECT_EQ(1, TokenCapture(&block, "x", VARCHAR_SZ, id, 0)) << id;
    EXPECT_EQ(1, TokenCaptureEAB(anchor, "x", VARCHAR_SZ, id, 0)) << id;
  }
  EXPECT_EQ(0, Slot(0).iTokenId);
  EXPECT_EQ(nullptr, Slot(0).pwszText);
  // The id is checked before the control block is looked at.
  EXPECT_EQ(1, TokenCapture(nullptr, "x", VARCHAR_SZ, 91, 0));
}

TEST_F(Capture, NullValues) {
  ASSERT_EQ(0, ErrorCapture(&block, 0, 5393, 2));
  // A null value of a text type still fills the slot, with the literal text <NULL>.
  EXPECT_EQ(0, TokenCapture(&block, nullptr, VARCHAR_SZ, ZEMA_TOKID_COLINDEX, 0));
  EXPECT_EQ("<NULL>", SlotText(0));
  // A null number has no text: the slot keeps its id without one.
  EXPECT_EQ(-1, TokenCapture(&block, nullptr, INTEGER, ZEMA_TOKID_ROWDEFINE_COUNT, 0));
  EXPECT_EQ(ZEMA_TOKID_ROWDEFINE_COUNT, Slot(1).iTokenId);
  EXPECT_EQ(nullptr, Slot(1).pwszText);
}

// LONG_LONG and DOUBLE have no token text: the call returns 3 and the slot gets no text.
TEST_F(Capture, TypesWithoutTextFormAreRefused) {
  ASSERT_EQ(0, ErrorCapture(&block, 0, 5388, 2));
  int64_t big = 5;
  double real = 1.5;
  EXPECT_EQ(3, TokenCapture(&block, &big, LONG_LONG, ZEMA_TOKID_DOMAIN_LEN, 0));
  EXPECT_EQ(3, TokenCapture(&block, &real, DOUBLE, ZEMA_TOKID_DOMAIN_LEN, 0));
  EXPECT_EQ(nullptr, Slot(0).pwszText);
}

TEST_F(Capture, MissingListOrRecordIsRefused) {
  EXPECT_EQ(-1, TokenCapture(&block, "x", VARCHAR_SZ, ZEMA_TOKID_COLNAME, 0));  // no record yet
  // A null block or anchor, and a block whose pErrorAnchor is null, are refused with -1 by both
  // forms, and the fixture's list stays empty.
  EXPECT_EQ(-1, ErrorCapture(nullptr, 0, 96, 0));
  EXPECT_EQ(-1, ErrorCaptureEAB(nullptr, 0, 96, 0));
  EXPECT_EQ(-1, TokenCaptureEAB(nullptr, "x", VARCHAR_SZ, ZEMA_TOKID_COLNAME, 0));
  MK_BLK_DEF_I noList{};
  EXPECT_EQ(-1, ErrorCapture(&noList, 0, 96, 0));
  EXPECT_EQ(-1, TokenCapture(&noList, "x", VARCHAR_SZ, ZEMA_TOKID_COLNAME, 0));
  EXPECT_EQ(0, anchor->iCount);
}

// A negative token count loses the tokens, never the error: the record is kept with its one slot,
// counted, sized as a record without tokens, and handed out like any other.
TEST_F(Capture, NegativeTokenCountKeepsTheRecord) {
  struct Case {
    const char *name;
    bool eab;
    int16_t count;
  } cases[] = {{"ErrorCapture -1", false, -1}, {"ErrorCaptureEAB -1", true, -1}, {"ErrorCaptureEAB -32768", true, -32768}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own list so counts and sizes start at zero, and TermErrors releases it
    // at the end.
    ErrorAnchorBlock *list = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
    MK_BLK_DEF_I owner{};
    owner.pErrorAnchor = list;
    EXPECT_EQ(0, c.eab ? ErrorCaptureEAB(list, 4, 5388, c.count) : ErrorCapture(&owner, 4, 5388, c.count));
    EXPECT_EQ(1, list->iCount);
    ASSERT_NE(nullptr, list->pLast);
    EXPECT_EQ(c.count, list->pLast->sTokenCount);
    EXPECT_EQ(48u, list->uiLatest);
    EXPECT_EQ(48u, list->uiLargest);
    EXPECT_EQ(2, TokenCaptureEAB(list, "x", VARCHAR_SZ, ZEMA_TOKID_COLNAME, 0));
    // A buffer of uiLargest (48) bytes is enough, since the record is sized without tokens;
    // GetError hands the record out and removes it, so iCount falls to 0.
    std::vector<unsigned char> out(list->uiLargest);
    auto *record = reinterpret_cast<ErrorRecord *>(out.data());
    ASSERT_EQ(0, GetError(list, record));
    EXPECT_EQ(5388, record->iMsgId);
    EXPECT_EQ(4, record->iRowNum);
    EXPECT_EQ(0, list->iCount);
    EXPECT_EQ(0, TermErrors(list));
  }
}

TEST_F(Capture, TermErrorsAcceptsNull) { EXPECT_EQ(0, TermErrors(nullptr)); }

TEST_F(Capture, TermErrorsFreesRecordsAndTexts) {
  // Three records, each with one of its two slots holding a text, so TermErrors must walk the list
  // and free records and texts alike.
  ErrorAnchorBlock *other = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, ErrorCaptureEAB(other, i, 5393, 2));
    ASSERT_EQ(0, TokenCaptureEAB(other, "seven", VARCHAR_SZ, ZEMA_TOKID_COLINDEX, 0));
  }
  EXPECT_EQ(0, TermErrors(other));  // the leak checker of the sanitizer build watches the rest
}

// Token texts by data type.
struct TypeCase {
  const char *name;
  int16_t type;
  std::vector<unsigned char> value;
  // Passed as TokenCapture's last argument: the byte length for CHAR and WCHAR values, 0 where the
  // type carries its own length by prefix, terminator or fixed size. A negative length yields an
  // empty text.
  int32_t length;
  const char *text;
};

// Lets GoogleTest name a failing case instead of dumping its raw bytes.
void PrintTo(const TypeCase &c, std::ostream *os) { *os << c.name; }

// Copies v's object bytes in host order, so any value can sit in a TypeCase as raw source data.
template <typename T>
std::vector<unsigned char> Bytes(const T &v) {
  std::vector<unsigned char> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Optional 16-bit prefix holding the byte count, then the bytes, then an optional 0 terminator.
std::vector<unsigned char> Narrow(const std::string &s, bool prefix, bool terminator) {
  std::vector<unsigned char> b;
  if (prefix) b = Bytes(static_cast<int16_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  if (terminator) b.push_back(0);
  return b;
}

// Each character becomes one 4-byte ZEMA_WCHAR unit; the prefix counts bytes, four per character,
// and the terminator is four zero bytes.
std::vector<unsigned char> WideValue(const std::u32string &s, bool prefix, bool terminator) {
  std::vector<unsigned char> b;
  if (prefix) b = Bytes(static_cast<int16_t>(s.size() * 4));
  for (char32_t c : s) {
    const auto unit = Bytes(static_cast<ZEMA_WCHAR>(c));
    b.insert(b.end(), unit.begin(), unit.end());
  }
  if (terminator) b.insert(b.end(), 4, 0);
  return b;
}

// Every field is nonzero, so the expected text shows where each field is placed.
s_odbc_timestamp Timestamp() {
  s_odbc_timestamp ts{};
  ts.year = 2024;
  ts.month = 2;
  ts.day = 29;
  ts.hour = 13;
  ts.minute = 45;
  ts.second = 30;
  ts.fraction = 250000;
  return ts;
}

// Combines the Capture fixture with a TypeCase parameter, so each instantiated case gets a fresh
// list.
class TokenText : public Capture, public testing::WithParamInterface<TypeCase> {};

TEST_P(TokenText, IsMadeFromTheValueByItsType) {
  const TypeCase &c = GetParam();
  ASSERT_EQ(0, ErrorCapture(&block, 0, 5393, 1));
  const uint32_t before = anchor->uiLatest;
  ASSERT_EQ(0, TokenCapture(&block, c.value.data(), c.type, ZEMA_TOKID_SRCDATA, c.length));
  EXPECT_EQ(c.text, SlotText(0));
  std::size_t chars = 0;
  while (Slot(0).pwszText[chars] != 0) ++chars;
  // The size grows by the copied-out wide text, terminator included, at 4 bytes per unit; "abc"
  // adds 16.
  EXPECT_EQ(before + (chars + 1) * 4, anchor->uiLatest);
}

// Narrow CHAR bytes are decoded as UTF-8, so the two-byte e-acute becomes one U+233 unit. Integers
// print signed or unsigned by their type. Date-time structures print as day/month/year
// hour:minute:second:fraction with zero-padded fields, and a missing date or time part prints as
// zeros.
INSTANTIATE_TEST_SUITE_P(
    Capture, TokenText,
    testing::Values(
        TypeCase{"Char", CHAR, Narrow("abc", false, false), 3, "abc"},
        TypeCase{"CharUtf8", CHAR, Narrow("caf\xC3\xA9", false, false), 5, "cafU+233"},
        TypeCase{"CharNegativeLength", CHAR, Narrow("abc", false, false), -4, ""},
        TypeCase{"DateTimeChar", DATETIME_CHAR, Narrow("2024-02-29", false, false), 10, "2024-02-29"},
        TypeCase{"Varchar", VARCHAR, Narrow("abcd", true, false), 0, "abcd"},
        TypeCase{"DateTimeVarchar", DATETIME_VARCHAR, Narrow("12:00", true, false), 0, "12:00"},
        TypeCase{"VarcharSz", VARCHAR_SZ, Narrow("abc", false, true), 0, "abc"},
        TypeCase{"DateTimeSz", DATETIME_SZ, Narrow("x y", false, true), 0, "x y"},
        TypeCase{"WChar", WCHAR, WideValue(U"wide", false, false), 16, "wide"},
        TypeCase{"DateTimeWChar", DATETIME_WCHAR, WideValue(U"ab", false, false), 8, "ab"},
        TypeCase{"WVarchar", WVARCHAR, WideValue(U"wv", true, false), 0, "wv"},
        TypeCase{"DateTimeWVarchar", DATETIME_WVARCHAR, WideValue(U"dtw", true, false), 0, "dtw"},
        TypeCase{"WVarcharSz", WVARCHAR_SZ, WideValue(U"name", false, true), 0, "name"},
        TypeCase{"DateTimeWSz", DATETIME_WSZ, WideValue(U"\u00e9t\u00e9", false, true), 0, "U+233tU+233"},
        TypeCase{"Integer", INTEGER, Bytes(int32_t{-2147483647 - 1}), 0, "-2147483648"},
        TypeCase{"UInteger", U_INTEGER, Bytes(uint32_t{4000000000u}), 0, "4000000000"},
        TypeCase{"UIntegerZero", U_INTEGER, Bytes(uint32_t{0}), 0, "0"},
        TypeCase{"SmallInt", SMALLINT, Bytes(int16_t{-7}), 0, "-7"},
        TypeCase{"SmallIntZero", SMALLINT, Bytes(int16_t{0}), 0, "0"},
        TypeCase{"USmallInt", USMALLINT, Bytes(uint16_t{65535}), 0, "65535"},
        TypeCase{"Timestamp", ODBC_TIMESTAMP, Bytes(Timestamp()), 0, "29/02/2024 13:45:30:250000"},
        TypeCase{"Date", ODBC_DATE, Bytes(s_odbc_date{2024, 2, 29}), 0, "29/02/2024 00:00:00:000000"},
        TypeCase{"Time", ODBC_TIME, Bytes(s_odbc_time{13, 45, 30}), 0, "00/00/0000 13:45:30:000000"}),
    [](const testing::TestParamInfo<TypeCase> &info) { return std::string(info.param.name); });

}  // namespace
