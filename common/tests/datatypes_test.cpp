/*
 * Table-driven GoogleTest cases for the data-type helpers in zema/common.h: name lookup by code, a
 * column's byte and character sizes, source-buffer length, source character counts, the
 * empty-source check and the narrow/wide text classes. Three helpers build a column definition, a
 * length-prefixed source value and a field-data record, so each case sets only the fields a
 * function reads. Most cases preset an output to -7, so a function that leaves it unwritten shows
 * up as -7 in the expected column rather than as stray memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zema/common.h"
#include "zema/msgids.h"

namespace {

// Zero-initialises the internal column definition and sets only the type code and declared length,
// so every other field a function might read is zero.
MK_FIELD_DEF_I Column(int16_t dataType, int32_t length = 0) {
  MK_FIELD_DEF_I def{};
  def.sDataType = dataType;
  def.iLength = length;
  return def;
}

// A source value with a 16-bit length prefix, as the variable-length types carry it.
std::vector<unsigned char> Prefixed(int16_t prefix, size_t payload) {
  // Fills the whole buffer with 'x', then overwrites the first two bytes with the prefix in host
  // byte order; e.g. Prefixed(5, 5) gives 7 bytes whose prefix says 5.
  std::vector<unsigned char> value(2 + payload, 'x');
  std::memcpy(value.data(), &prefix, 2);
  return value;
}

// The record points at a caller-owned source buffer without owning it, so that buffer must outlive
// every call made with the record.
MK_FIELD_DATA_DEF FieldData(void *src, int32_t srcLen) {
  MK_FIELD_DATA_DEF fd{};
  fd.pSrcBuf = src;
  fd.iSrcLen = srcLen;
  return fd;
}

// Known codes map to their names, code 11 maps to the text "11", and codes outside 1..28 (0, 29,
// -1, 101) give a null pointer.
TEST(DataTypeNames, NamesCodesOneToTwentyEight) {
  struct Case {
    int16_t code;
    const char *name;
  } cases[] = {{13, "DECIMAL_PKD"}, {1, "CHAR"}, {28, "DATETIME_WVARCHAR"}, {11, "11"},
               {0, nullptr},        {29, nullptr}, {-1, nullptr},        {101, nullptr}};
  for (const Case &c : cases) {
    const char *name = ZEMAGetDataTypeName(c.code);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.code;
    } else {
      ASSERT_NE(name, nullptr) << c.code;
      EXPECT_STREQ(name, c.name);
    }
  }
  // The table is indexed directly by code, so entry i must carry code i for all 29 entries.
  ASSERT_EQ(sZEMA_DataTypesSize, 29);
  for (int i = 0; i < sZEMA_DataTypesSize; ++i) EXPECT_EQ(gZEMA_DataTypes[i].llCode, i);
}

// Byte size comes from the type and the declared length: WCHAR counts 4 bytes per character (10 ->
// 40), CHAR and VARCHAR_SZ keep the length, and DATETIME_WSZ, ORA_VARNUM, ODBC_TIMESTAMP and
// TINYINT report a fixed size whatever the length. An unsupported code returns an error and leaves
// the -7 sentinel in place.
TEST(DataTypeBytes, FollowsTheColumn) {
  struct Case {
    int16_t code;
    int32_t length;
    int result;
    int32_t bytes;
  } cases[] = {
      {WCHAR, 10, 0, 40},        {CHAR, 7, 0, 7},       {VARCHAR_SZ, 9, 0, 9},
      {DATETIME_WSZ, 3, 0, 200}, {ORA_VARNUM, 0, 0, 50}, {ODBC_TIMESTAMP, 0, 0, 24},
      {TINYINT, 0, 0, 1},        {12, 5, ZEMA_MSG_TYPE_NOT_SUPPORTED, -7},
  };
  for (const Case &c : cases) {
    MK_FIELD_DEF_I def = Column(c.code, c.length);
    int32_t bytes = -7;
    EXPECT_EQ(GetDataTypeBytes(&def, &bytes), c.result) << c.code;
    EXPECT_EQ(bytes, c.bytes) << c.code;
  }
  int32_t bytes = 0;
  // A null column definition yields the null-field code instead of a size.
  EXPECT_EQ(GetDataTypeBytes(nullptr, &bytes), ZEMA_MSG_NULL_FIELD);
}

// The caller-facing MK_FIELD_DEF is accepted as well; with WVARCHAR each of the 5 characters
// counts 4 bytes, giving 20.
TEST(DataTypeBytes, ReadsTheCallersColumnFormToo) {
  MK_FIELD_DEF def{};
  def.sDataType = WVARCHAR;
  def.iLength = 5;
  int32_t bytes = 0;
  ASSERT_EQ(GetDataTypeBytes(&def, &bytes), 0);
  EXPECT_EQ(bytes, 20);
}

// Character types return LENGTH_NOT_APPLICABLE and leave the output alone. Date-time text types
// return EXTRA_BYTES but still write 50. Numeric types return 0 with their fixed text width: 21
// for LONG_LONG, 42 for DECIMAL_PKD, 51 for ORA_VARNUM.
TEST(DataTypeLengths, ResultAndWrittenLength) {
  struct Case {
    int16_t code;
    int result;
    int32_t chars;
  } cases[] = {
      {CHAR, ZEMA_MSG_LENGTH_NOT_APPLICABLE, -7}, {WVARCHAR_SZ, ZEMA_MSG_LENGTH_NOT_APPLICABLE, -7},
      {DATETIME_SZ, ZEMA_MSG_EXTRA_BYTES, 50},    {DATETIME_WVARCHAR, ZEMA_MSG_EXTRA_BYTES, 50},
      {LONG_LONG, 0, 21},                         {DECIMAL_PKD, 0, 42},
      {ORA_VARNUM, 0, 51},                        {0, ZEMA_MSG_TYPE_NOT_SUPPORTED, -7},
  };
  for (const Case &c : cases) {
    MK_FIELD_DEF_I def = Column(c.code);
    int32_t chars = -7;
    EXPECT_EQ(GetDataTypeLengths(&def, &chars), c.result) << c.code;
    EXPECT_EQ(chars, c.chars) << c.code;
  }
}

// A prefixed type with a non-positive given length takes prefix plus 2 (5 + 2 = 7), while a
// positive length (12) is kept. Terminated text counts its terminator ("abc" -> 4, two wide units
// -> 12). Fixed-size types get their size whatever the given length (INTEGER 4, ODBC_TIMESTAMP
// 24), and DECIMAL_PKD and CHAR are left at 0. Code 11 and a null buffer return -1.
TEST(SrcBufLen, ComputesOnlyWhereTheTypeSaysSo) {
  auto prefixed = Prefixed(5, 5);
  char narrow[] = "abc";
  ZEMA_WCHAR wide[] = {'a', 'b', 0};
  struct Case {
    int16_t code;
    void *src;
    int32_t srcLen;
    int16_t result;
    int32_t expected;
  } cases[] = {
      {VARCHAR, prefixed.data(), 0, 0, 7},   {VARCHAR, prefixed.data(), 12, 0, 12},
      {WVARCHAR, prefixed.data(), -3, 0, 7}, {VARCHAR_SZ, narrow, 0, 0, 4},
      {DATETIME_WSZ, wide, 0, 0, 12},        {INTEGER, narrow, 99, 0, 4},
      {ODBC_TIMESTAMP, narrow, 0, 0, 24},    {DECIMAL_PKD, narrow, 0, 0, 0},
      {CHAR, narrow, 0, 0, 0},               {11, narrow, 0, -1, 0},
      {VARCHAR, nullptr, 0, -1, 0},
  };
  for (const Case &c : cases) {
    MK_FIELD_DATA_DEF fd = FieldData(c.src, c.srcLen);
    EXPECT_EQ(GetSrcBufLen(&fd, c.code), c.result) << c.code;
    EXPECT_EQ(fd.iSrcLen, c.expected) << c.code;
  }
  // A null field-data record also returns -1.
  EXPECT_EQ(GetSrcBufLen(nullptr, INTEGER), -1);
}

TEST(SrcBufLen, LongTerminatedTextKeepsItsWholeLength) {
  // Cut to 16 bits, 40001 would come back negative and a caller copying that many bytes would fail.
  std::string text(40000, 'a');
  MK_FIELD_DATA_DEF fd = FieldData(text.data(), 0);
  ASSERT_EQ(GetSrcBufLen(&fd, VARCHAR_SZ), 0);
  EXPECT_EQ(fd.iSrcLen, 40001);
  // std::u32string stands in for ZEMA_WCHAR text, which relies on ZEMA_WCHAR being 4 bytes wide;
  // the count is (40000 + 1) * 4 = 160004.
  std::u32string wide(40000, U'a');
  fd = FieldData(wide.data(), 0);
  ASSERT_EQ(GetSrcBufLen(&fd, WVARCHAR_SZ), 0);
  EXPECT_EQ(fd.iSrcLen, 160004);
}

// The count is in characters, not bytes: a 12-byte prefix is 3 WVARCHAR characters but 12 VARCHAR
// ones. Terminated text excludes its terminator, WCHAR with 12 bytes gives 3, and numeric types
// give their text width (INTEGER 11, ORA_VARNUM 51). Code 12 still returns 0 but leaves the -7
// sentinel.
TEST(SourceDataLen, CharactersOfTheSource) {
  auto prefixed = Prefixed(12, 12);
  char narrow[] = "hello";
  ZEMA_WCHAR wide[] = {'a', 'b', 'c', 0};
  struct Case {
    int16_t code;
    void *src;
    int32_t srcLen;
    int32_t chars;
  } cases[] = {
      {WVARCHAR, prefixed.data(), 0, 3},  {VARCHAR, prefixed.data(), 0, 12}, {VARCHAR_SZ, narrow, 0, 5},
      {WVARCHAR_SZ, wide, 0, 3},          {WCHAR, wide, 12, 3},              {DATETIME_CHAR, narrow, 4, 4},
      {INTEGER, narrow, 0, 11},           {ORA_VARNUM, narrow, 0, 51},       {12, narrow, 0, -7},
  };
  for (const Case &c : cases) {
    MK_FIELD_DATA_DEF fd = FieldData(c.src, c.srcLen);
    MK_FIELD_DEF_I def = Column(c.code);
    int32_t chars = -7;
    EXPECT_EQ(ZEMAGetSourceDataLen(&fd, &def, &chars), 0) << c.code;
    EXPECT_EQ(chars, c.chars) << c.code;
  }
}

// A missing buffer and a set bSrcNull flag both return 0 with a count of -1, so null shows in the
// count and not in the return code.
TEST(SourceDataLen, NullSourceIsMinusOne) {
  char narrow[] = "abc";
  MK_FIELD_DEF_I def = Column(VARCHAR_SZ);
  MK_FIELD_DATA_DEF noBuffer = FieldData(nullptr, 0);
  MK_FIELD_DATA_DEF flagged = FieldData(narrow, 0);
  flagged.bSrcNull = 1;
  for (MK_FIELD_DATA_DEF *fd : {&noBuffer, &flagged}) {
    int32_t chars = 0;
    EXPECT_EQ(ZEMAGetSourceDataLen(fd, &def, &chars), 0);
    EXPECT_EQ(chars, -1);
  }
}

// Shared state for ZEMA_IsZeroOrZeroLength. The block points at a zeroed source column and the row
// starts flagged in error. The destination is given capacity 4 inside a zeroed 8-byte array, so
// copying too far would show in dst.
struct EmptySourceFixture : ::testing::Test {
  MK_FIELD_DEF_I column{};
  MK_BLK_DEF_I block{};
  MK_ROW_DEF row{};
  char src[8] = "abcdefg";
  char dst[8] = {};
  MK_FIELD_DATA_DEF fd{};

  void SetUp() override {
    block.firstCol.pSrcFldDef = &column;
    row.bHasError = 1;
    fd.pSrcBuf = src;
    fd.pDstBuf = dst;
    fd.iDstBufLen = 4;
  }
};

// The result follows the source column's type: DOUBLE gives ZERO_VALUE, WVARCHAR gives
// ZERO_LENGTH, and ODBC_DATE or code 0 gives -1. The same value lands in fd.iRetCode and the row's
// error flag is cleared each time, which is why it is set again before every case.
TEST_F(EmptySourceFixture, CodeByTheSourceColumnsType) {
  struct Case {
    int16_t code;
    int expected;
  } cases[] = {{DOUBLE, ZEMA_MSG_ZERO_VALUE}, {ODBC_DATE, -1}, {WVARCHAR, ZEMA_MSG_ZERO_LENGTH}, {0, -1}};
  for (const Case &c : cases) {
    column.sDataType = c.code;
    row.bHasError = 1;
    EXPECT_EQ(ZEMA_IsZeroOrZeroLength(&block, &fd, &row), c.expected) << c.code;
    EXPECT_EQ(fd.iRetCode, c.expected);
    EXPECT_EQ(row.bHasError, 0);
  }
}

// With copying on, a 6-byte source is cut to the 4-byte capacity: iOutLen becomes 4, "abcd" lands
// in dst and dst[4] stays 0.
TEST_F(EmptySourceFixture, CopiesAtMostTheDestinationCapacity) {
  column.sDataType = CHAR;
  block.bCopyToDest = 1;
  fd.iSrcLen = 6;
  EXPECT_EQ(ZEMA_IsZeroOrZeroLength(&block, &fd, &row), ZEMA_MSG_ZERO_LENGTH);
  EXPECT_EQ(fd.iOutLen, 4);
  EXPECT_EQ(std::string(dst, 5), std::string("abcd\0", 5));
}

// A negative source length copies nothing and resets iOutLen from 99 to 0.
TEST_F(EmptySourceFixture, UncomputedSourceLengthCopiesNothing) {
  column.sDataType = VARCHAR_SZ;
  block.bCopyToDest = 1;
  fd.iSrcLen = -5;
  fd.iOutLen = 99;
  EXPECT_EQ(ZEMA_IsZeroOrZeroLength(&block, &fd, &row), ZEMA_MSG_ZERO_LENGTH);
  EXPECT_EQ(fd.iOutLen, 0);
  EXPECT_EQ(dst[0], 0);
}

// Classification sees only the 16-bit code, so 65536 + 4 wraps to 4 and is wide, while 65535 is
// neither; each check returns 0 inside its class and -1 otherwise.
TEST(TextClass, NarrowAndWideCodes) {
  const std::set<int> narrow = {1, 2, 3, 17, 25, 26};
  const std::set<int> wide = {4, 5, 6, 18, 27, 28};
  std::vector<int> codes = {101, 65535, 65536 + 4};
  for (int code = 0; code <= 30; ++code) codes.push_back(code);
  for (int code : codes) {
    const auto as16 = static_cast<uint16_t>(code);
    EXPECT_EQ(ZEMA_IsCharacterDatatype(as16), narrow.count(as16) ? 0 : -1) << code;
    EXPECT_EQ(ZEMA_IsWideCharacterDatatype(as16), wide.count(as16) ? 0 : -1) << code;
  }
}

}  // namespace
