/*
 * Tests the copiers and converters. The copiers turn caller operand, column and provider
 * definitions into internal nodes with their own name and value buffers. The converters turn
 * internal control blocks and service definitions into linked external nodes. Multibyte text
 * passes through the code-page layer, so CopierFixture starts that layer before each test and,
 * after freeing what the copies allocated, stops it. External nodes point back at the internal
 * names and values instead of copying them, and the Clean functions release the nodes. The tests
 * fix byte counts, terminators, truncation results and how null, zero or negative lengths are
 * treated.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zema/cnv_text.h"
#include "zema/common.h"
#include "zema/msgids.h"

namespace {

using WString = std::basic_string<ZEMA_WCHAR>;

// Widens each byte to one character, so it suits only ASCII text.
WString W(const std::string &s) { return WString(s.begin(), s.end()); }

// Wide byte count the writers give: characters * 4 + 4.
int32_t WideBytes(const WString &s) { return static_cast<int32_t>(s.size()) * 4 + 4; }

constexpr int32_t kLatin1 = 819;  // a code page of the code-page layer that is not UTF-8
// Under code page kLatin1 each of these two bytes becomes its own character. Under code page 0 the
// pair becomes the single character 0xE9.
const std::string kEAcuteUtf8 = "\xC3\xA9";

// Internal nodes arrive zero-filled and leave with the buffers the copiers put in them.
struct CopierFixture : ::testing::Test {
  // Copy targets shared by the CopierFixture tests. Whatever the copiers allocate into them is
  // freed in TearDown.
  MK_OPR_DEF_I opr{};
  MK_FIELD_DEF_I field{};

  void SetUp() override { ASSERT_EQ(ZEMAInitDataConversion(), 0); }
  // The buffers are freed before the conversion layer stops. Members a test never filled are null,
  // and freeing null does nothing.
  void TearDown() override {
    std::free(opr.pwszName);
    std::free(opr.pwszValue);
    std::free(opr.pszValue);
    std::free(field.pwszName);
    std::free(field.pszName);
    ZEMATermDataConversion();
  }
};

// Fills only the header (tag "OPRA", length MK_INIT_OP_DEF_LEN), the ID and the subtype.
// Everything else stays zero for the test to set.
MK_INIT_OP_DEF Operand(uint16_t id, int32_t subtype) {
  MK_INIT_OP_DEF op{};
  zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
  op.usOprId = id;
  op.iValueSubtype = subtype;
  return op;
}

// The name byte count includes the terminator, while the value count, 11 * 4 = 44, does not. The
// copy still reports 11 * 4 + 4 = 48 wide value bytes, so it adds the terminator itself.
TEST_F(CopierFixture, WideNameAndValue) {
  WString name = W("Domain"), value = W("example.com");
  MKPRM_NAME_WC_SS nameHolder{name.data()};
  MKPRM_VAL_WC_SS valueHolder{value.data()};
  MK_INIT_OP_DEF op = Operand(42, PARM_VALUE_WIDE);
  op.cNameForm = 'W';
  op.iNameBytes = WideBytes(name);
  op.pName = &nameHolder;
  op.iValueBytes = static_cast<int32_t>(value.size()) * 4;
  op.value.pWcValue = &valueHolder;

  ASSERT_EQ(CopyParamsStruct(&op, &opr, 0, 0), 0);
  EXPECT_EQ(opr.usOprId, 42);
  EXPECT_EQ(opr.iValueSubtype, PARM_VALUE_WIDE);
  EXPECT_EQ(WString(opr.pwszName), name);
  // The name has its own buffer, not the caller's pointer.
  EXPECT_NE(opr.pwszName, name.data());
  EXPECT_EQ(opr.iNameBytes, WideBytes(name));
  EXPECT_EQ(WString(opr.pwszValue), value);
  EXPECT_EQ(opr.iWideValueBytes, WideBytes(value));
}

TEST_F(CopierFixture, MultibyteValueWithTheDefaultCodePage) {
  std::string text = kEAcuteUtf8;
  // MK_CODEPAGE_DEFAULT in the holder makes the copier use the code page passed to the call, here
  // kLatin1.
  MKPRM_VAL_MC_SS holder{'X', MK_CODEPAGE_DEFAULT, text.data()};
  MK_INIT_OP_DEF op = Operand(7, PARM_VALUE_MULTIBYTE);
  op.iValueBytes = 2;
  op.value.pMcValue = &holder;

  // The default here is Latin-1, so the two UTF-8 bytes come out as two characters.
  ASSERT_EQ(CopyParamsStruct(&op, &opr, kLatin1, 'C'), 0);
  // Two characters plus terminator make 2 * 4 + 4 = 12 wide bytes. The narrow copy keeps the two
  // input bytes plus a terminator, so 3 bytes.
  EXPECT_EQ(WString(opr.pwszValue), (WString{0xC3, 0xA9}));
  EXPECT_EQ(opr.iWideValueBytes, 12);
  EXPECT_EQ(std::string(opr.pszValue), text);
  EXPECT_EQ(opr.iNarrowValueBytes, 3);
  EXPECT_EQ(opr.iValueCodePage, MK_CODEPAGE_DEFAULT);
  EXPECT_EQ(opr.cValueDBMSType, 'X');
}

TEST_F(CopierFixture, MultibyteValueWithItsOwnCodePage) {
  std::string text = kEAcuteUtf8 + "x";
  // The holder's code page 0 wins over kLatin1. Three bytes decode to two characters, 0xE9 and
  // 'x', giving 12 wide bytes.
  MKPRM_VAL_MC_SS holder{0, 0, text.data()};  // code page 0: UTF-8
  MK_INIT_OP_DEF op = Operand(7, PARM_VALUE_MULTIBYTE);
  op.iValueBytes = 3;
  op.value.pMcValue = &holder;
  ASSERT_EQ(CopyParamsStruct(&op, &opr, kLatin1, 'C'), 0);
  EXPECT_EQ(WString(opr.pwszValue), (WString{0xE9, 'x'}));
  EXPECT_EQ(opr.iWideValueBytes, 12);
  EXPECT_EQ(opr.iValueCodePage, 0);
}

// A zero byte count, a null holder or a null text counts as no value: both buffers stay null and
// the byte count stays 0. A negative count gives ZEMA_MSG_PARM_LENGTH_NEGATIVE. Only subtype 7
// passes its holder through unchanged as pOpaqueValue.
TEST_F(CopierFixture, OperandValuesByLengthAndSubtype) {
  WString value = W("v");
  MKPRM_VAL_WC_SS wide{value.data()};
  MKPRM_VAL_WC_SS wideNull{nullptr};
  std::string narrowText = "abc";
  MKPRM_VAL_MC_SS narrow{0, 0, narrowText.data()};
  int opaque = 0;
  struct Case {
    int32_t subtype;
    int32_t bytes;
    void *holder;
    int result;
  } cases[] = {
      {PARM_VALUE_WIDE, 0, &wide, 0},           // no value
      {PARM_VALUE_WIDE, 4, &wideNull, 0},       // no value
      {PARM_VALUE_WIDE, 4, nullptr, 0},         // no value
      {PARM_VALUE_WIDE, -4, &wide, ZEMA_MSG_PARM_LENGTH_NEGATIVE},
      {PARM_VALUE_MULTIBYTE, -1, &narrow, ZEMA_MSG_PARM_LENGTH_NEGATIVE},
      {PARM_VALUE_MULTIBYTE, 0, &narrow, 0},    // no value
      {7, 0, &opaque, 0},
  };
  for (const Case &c : cases) {
    // A fresh target for each case, so the null checks see only this call's writes.
    MK_OPR_DEF_I out{};
    MK_INIT_OP_DEF op = Operand(1, c.subtype);
    op.iValueBytes = c.bytes;
    op.value.pOpaque = c.holder;
    EXPECT_EQ(CopyParamsStruct(&op, &out, 0, 0), c.result) << c.subtype << " " << c.bytes;
    EXPECT_EQ(out.pwszValue, nullptr);
    EXPECT_EQ(out.pszValue, nullptr);
    EXPECT_EQ(out.iWideValueBytes, 0);
    EXPECT_EQ(out.pOpaqueValue, c.subtype == 7 ? c.holder : nullptr);
  }
  // An integer operand carries its value in the union, not in a holder. -17 must arrive unchanged
  // in iIntValue.
  MK_INIT_OP_DEF op = Operand(1, PARM_VALUE_INTEGER);
  op.value.iValue = -17;
  MK_OPR_DEF_I out{};
  ASSERT_EQ(CopyParamsStruct(&op, &out, 0, 0), 0);
  EXPECT_EQ(out.iIntValue, -17);
}

// Only form 'W' with a holder, a non-null text and a nonzero byte count yields a name. Form 'M'
// yields none even with a holder.
TEST_F(CopierFixture, OperandNameOnlyInTheWideForm) {
  WString name = W("n");
  MKPRM_NAME_WC_SS holder{name.data()};
  MKPRM_NAME_WC_SS empty{nullptr};
  struct Case {
    char form;
    MKPRM_NAME_WC_SS *holder;
    int32_t bytes;
    bool named;
  } cases[] = {{'M', &holder, 8, false}, {'W', nullptr, 8, false}, {'W', &empty, 8, false},
               {'W', &holder, 0, false}, {'W', &holder, 8, true}};
  for (const Case &c : cases) {
    MK_OPR_DEF_I out{};
    MK_INIT_OP_DEF op = Operand(1, PARM_VALUE_NONE);
    op.cNameForm = c.form;
    op.pName = c.holder;
    op.iNameBytes = c.bytes;
    EXPECT_EQ(CopyParamsStruct(&op, &out, 0, 0), 0);
    EXPECT_EQ(out.pwszName != nullptr, c.named) << c.form << " " << c.bytes;
    std::free(out.pwszName);
  }
}

// A name whose byte count leaves out the terminator, or is not a whole number of characters,
// still comes out terminated inside its buffer.
TEST_F(CopierFixture, WideCopiesAlwaysTerminate) {
  WString name = W("abcdef");
  MKPRM_NAME_WC_SS holder{name.data()};
  MK_INIT_OP_DEF op = Operand(1, PARM_VALUE_NONE);
  op.cNameForm = 'W';
  op.pName = &holder;
  // 10 bytes make two whole 4-byte characters and 2 stray bytes. The stray bytes are dropped and a
  // terminator follows "ab".
  op.iNameBytes = 10;  // two characters and half of a third
  ASSERT_EQ(CopyParamsStruct(&op, &opr, 0, 0), 0);
  EXPECT_EQ(WString(opr.pwszName), W("ab"));

  MKFD_WC_SS fieldHolder{name.data()};
  MK_FIELD_DEF def{};
  def.cNameForm = 'W';
  def.pName = &fieldHolder;
  // 13 bytes make three characters and one stray byte, giving "abc". The reported count is 3 * 4 +
  // 4 = 16.
  def.iNameBytes = 13;
  ASSERT_EQ(CopyFieldStruct(&def, &field, 0, 0), 0);
  EXPECT_EQ(WString(field.pwszName), W("abc"));
  EXPECT_EQ(field.iWideNameBytes, 16);
}

TEST_F(CopierFixture, ColumnDefinitionWithAMultibyteName) {
  std::string name = "Pr" + kEAcuteUtf8 + "nom";
  MKFD_MC_SS holder{'C', kLatin1, name.data()};
  MK_FIELD_DEF def{};
  zema::InitHeader(def.hdr, "FLDA", MK_FIELD_DEF_LEN);
  def.sDataType = VARCHAR;
  def.iLength = 30;
  def.iPrecision = 3;
  def.sScale = 2;
  // def.iCodePage is copied through as a value. The name is converted with the holder's own code
  // page.
  def.iCodePage = 1208;
  def.cDBMSType = 'C';
  def.cNameForm = 'M';
  def.pName = &holder;
  def.iNameBytes = static_cast<int32_t>(name.size());

  ASSERT_EQ(CopyFieldStruct(&def, &field, 0, 0), 0);
  EXPECT_EQ(field.sDataType, VARCHAR);
  EXPECT_EQ(field.iLength, 30);
  EXPECT_EQ(field.iPrecision, 3);
  EXPECT_EQ(field.sScale, 2);
  EXPECT_EQ(field.iCodePage, 1208);
  EXPECT_EQ(field.cDBMSType, 'C');
  // The seven-byte name is kept byte for byte, so its narrow count is 7 + 1 = 8. Seven characters
  // plus terminator give 32 wide bytes.
  EXPECT_EQ(std::string(field.pszName), name);
  EXPECT_EQ(field.iNarrowNameBytes, 8);
  // Latin-1, the holder's own code page: one character per byte.
  EXPECT_EQ(WString(field.pwszName), (WString{'P', 'r', 0xC3, 0xA9, 'n', 'o', 'm'}));
  EXPECT_EQ(field.iWideNameBytes, 32);
}

// A 'W' name of 0 bytes becomes one zero character (4 bytes). A negative count, or an 'M' count of
// 0, gives ZEMA_MSG_FIELD_NAME_LENGTH. A null holder or null text succeeds with no name. One 'M'
// byte gives 1 * 4 + 4 = 8.
TEST_F(CopierFixture, ColumnNameLengths) {
  WString wideName = W("c");
  MKFD_WC_SS wide{wideName.data()};
  std::string narrowName = "c";
  MKFD_MC_SS narrow{0, 0, narrowName.data()};
  MKFD_MC_SS narrowEmpty{0, 0, nullptr};
  struct Case {
    char form;
    void *holder;
    int32_t bytes;
    int result;
    int32_t wideBytes;
  } cases[] = {
      {'W', &wide, 0, 0, 4},  // an empty name: one zero character
      {'W', &wide, -4, ZEMA_MSG_FIELD_NAME_LENGTH, 0},
      {'W', nullptr, 8, 0, 0},
      {'M', &narrow, 0, ZEMA_MSG_FIELD_NAME_LENGTH, 0},
      {'M', &narrow, -1, ZEMA_MSG_FIELD_NAME_LENGTH, 0},
      {'M', &narrowEmpty, 4, 0, 0},
      {'M', nullptr, 4, 0, 0},
      {'M', &narrow, 1, 0, 8},
  };
  for (const Case &c : cases) {
    MK_FIELD_DEF def{};
    def.cNameForm = c.form;
    def.pName = c.holder;
    def.iNameBytes = c.bytes;
    MK_FIELD_DEF_I out{};
    EXPECT_EQ(CopyFieldStruct(&def, &out, 0, 0), c.result) << c.form << " " << c.bytes;
    EXPECT_EQ(out.iWideNameBytes, c.wideBytes) << c.form << " " << c.bytes;
    if (c.wideBytes > 0) {
      ASSERT_NE(out.pwszName, nullptr);
      // The last character within the reported count must be the terminator.
      EXPECT_EQ(out.pwszName[c.wideBytes / 4 - 1], 0u);
    }
    std::free(out.pwszName);
    std::free(out.pszName);
  }
}

// The copy is cut from the source's list (pNext null) and shares the same ConvertBlock pointer.
// Both names go into new buffers, which TearDown frees through field. A null destination gives -1.
TEST_F(CopierFixture, DuplicateHasItsOwnNamesAndSharesTheConvertBlock) {
  ConvertBlock block{};
  MK_FIELD_DEF_I src{};
  MK_FIELD_DEF_I next{};
  WString wide = W("name");
  std::string narrow = "name";
  src.pNext = &next;
  src.sDataType = WVARCHAR_SZ;
  src.iLength = 12;
  src.pConvertBlock = &block;
  src.pwszName = wide.data();
  src.iWideNameBytes = WideBytes(wide);
  src.pszName = narrow.data();
  src.iNarrowNameBytes = 5;

  ASSERT_EQ(DuplicateFieldDefI(&field, &src), 0);
  EXPECT_EQ(field.pNext, nullptr);
  EXPECT_EQ(field.pConvertBlock, &block);
  EXPECT_EQ(field.iLength, 12);
  EXPECT_NE(field.pwszName, src.pwszName);
  EXPECT_EQ(WString(field.pwszName), wide);
  EXPECT_NE(field.pszName, src.pszName);
  EXPECT_EQ(std::string(field.pszName), narrow);
  EXPECT_EQ(DuplicateFieldDefI(nullptr, &src), -1);
}

TEST(ProviderDetails, WideAndMultibyteCopies) {
  WString name = W("Email Address"), desc = W("Masking library for email addresses");
  ProviderDetails details{};
  details.bFlag1 = 0;
  details.bFlag2 = 1;
  details.usValue1 = 0;
  details.usValue2 = 1;
  details.pwszName = name.data();
  details.pwszDesc = desc.data();

  ZEMA_WCHAR wideName[64], wideDesc[64];
  // Filled with 0xFFFF, so a zero in the last element can only come from the copier.
  std::fill(std::begin(wideName), std::end(wideName), 0xFFFFu);
  // ppBuffers[0] receives the name and ppBuffers[1] the description. The sizes in iNameBufBytes
  // and iDescBufBytes are in bytes.
  void *wideBuffers[2] = {wideName, wideDesc};
  ProviderDetailsOut out{};
  out.iNameBufBytes = sizeof wideName;
  out.iDescBufBytes = sizeof wideDesc;
  out.ppBuffers = wideBuffers;
  ASSERT_EQ(CopyPrvStruct(&out, &details, 0, 0, 'W'), 0);
  // The flags and values are copied across, usValue2 arriving in sValue2.
  EXPECT_EQ(out.bFlag2, 1);
  EXPECT_EQ(out.sValue2, 1);
  EXPECT_EQ(WString(wideName), name);
  EXPECT_EQ(WString(wideDesc), desc);
  EXPECT_EQ(wideName[63], 0u);  // the rest of the buffer is zero-filled

  char narrowName[64], narrowDesc[64];
  void *narrowBuffers[2] = {narrowName, narrowDesc};
  out.iNameBufBytes = sizeof narrowName;
  out.iDescBufBytes = sizeof narrowDesc;
  out.ppBuffers = narrowBuffers;
  ASSERT_EQ(CopyPrvStruct(&out, &details, 0, 0, 'M'), 0);
  EXPECT_STREQ(narrowName, "Email Address");
  EXPECT_STREQ(narrowDesc, "Masking library for email addresses");
}

// "Age" fits both name buffers. The four-unit or four-byte description buffer takes three
// characters plus a terminator. Each form reports ZEMA_MSG_TRUNCATED.
TEST(ProviderDetails, ShortBuffersAreCutTerminatedAndReported) {
  WString name = W("Age"), desc = W("Age service provider for Aging date values");
  ProviderDetails details{};
  details.pwszName = name.data();
  details.pwszDesc = desc.data();
  for (char form : {'W', 'M'}) {
    ZEMA_WCHAR wideName[8], wideDesc[4];
    char narrowName[8], narrowDesc[4];
    void *buffers[2] = {form == 'W' ? static_cast<void *>(wideName) : narrowName,
                        form == 'W' ? static_cast<void *>(wideDesc) : narrowDesc};
    ProviderDetailsOut out{};
    out.iNameBufBytes = form == 'W' ? sizeof wideName : sizeof narrowName;
    out.iDescBufBytes = form == 'W' ? sizeof wideDesc : sizeof narrowDesc;
    out.ppBuffers = buffers;
    EXPECT_EQ(CopyPrvStruct(&out, &details, 0, 0, form), ZEMA_MSG_TRUNCATED) << form;
    if (form == 'W') {
      EXPECT_EQ(WString(wideDesc), W("Age"));
    } else {
      EXPECT_STREQ(narrowName, "Age");
      EXPECT_STREQ(narrowDesc, "Age");
    }
  }
  // A name that fills its buffer exactly leaves no room for the terminator.
  char exact[3];
  // Three bytes hold "Ag" and the terminator, so the copy is cut by one character and reported.
  char roomy[64];
  void *buffers[2] = {exact, roomy};
  ProviderDetailsOut out{};
  out.iNameBufBytes = sizeof exact;
  out.iDescBufBytes = sizeof roomy;
  out.ppBuffers = buffers;
  EXPECT_EQ(CopyPrvStruct(&out, &details, 0, 0, 'M'), ZEMA_MSG_TRUNCATED);
  EXPECT_STREQ(exact, "Ag");
}

// Internal forms as the framework lays them out: three field definitions and two columns.
struct ExternalFormFixture : ::testing::Test {
  WString names[3] = {W("first"), W("second"), W("third")};
  MK_FIELD_DEF_I fields[3]{};
  MK_COL_DEF_I secondCol{};
  MK_BLK_DEF_I blk{};
  // Zero-filled, so all its links start null. TearDown passes it to CleanCtrlBlkX and expects 0.
  MK_BLK_DEF_X *blkX = static_cast<MK_BLK_DEF_X *>(std::calloc(1, sizeof(MK_BLK_DEF_X)));

  // The fields are linked 0 to 1 to 2 with types CHAR to CHAR + 2 and lengths 10, 20 and 30. The
  // first column has index 1 and a source field. The second column has index 2 and no source
  // pointer.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      fields[i].sDataType = static_cast<int16_t>(CHAR + i);
      fields[i].iLength = 10 * (i + 1);
      fields[i].pwszName = names[i].data();
      fields[i].iWideNameBytes = WideBytes(names[i]);
      if (i < 2) fields[i].pNext = &fields[i + 1];
    }
    blk.bCopyToDest = 1;
    blk.usOptions = 0x2;
    blk.usSvcMethod = ZEMA_METHOD_RANDOM;
    blk.sErrorLimit = 5;
    blk.iValue2 = -9;
    blk.pCarried = &blk;
    blk.pFieldDefs = &fields[0];
    blk.firstCol.sColIndex = 1;
    blk.firstCol.pSrcFldDef = &fields[1];
    blk.firstCol.pNext = &secondCol;
    secondCol.sColIndex = 2;
  }
  void TearDown() override { EXPECT_EQ(CleanCtrlBlkX(blkX), 0); }
};

TEST_F(ExternalFormFixture, ControlBlockWithFieldAndColumnLists) {
  ASSERT_EQ(ZEMACnvCtrlBlkFromIToX(&blk, blkX), 0);
  // The test fixes the external header: tag "BLKX", version 21, length 80.
  EXPECT_EQ(std::string(blkX->hdr.cEyeCatcher, 4), "BLKX");
  EXPECT_EQ(blkX->hdr.sVersion, 21);
  EXPECT_EQ(blkX->hdr.sLength, 80);
  EXPECT_EQ(blkX->bCopyToDest, 1);
  EXPECT_EQ(blkX->usOptions, 0x2);
  EXPECT_EQ(blkX->usSvcMethod, ZEMA_METHOD_RANDOM);
  EXPECT_EQ(blkX->sErrorLimit, 5);
  EXPECT_EQ(blkX->iValue2, -9);
  EXPECT_EQ(blkX->pCarried, &blk);

  std::vector<MK_FIELD_DEF_X *> xs;
  for (MK_FIELD_DEF_X *x = blkX->pFieldDefs; x != nullptr; x = x->pNext) xs.push_back(x);
  ASSERT_EQ(xs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(xs[i]->hdr.cEyeCatcher, 4), "FLDX");
    EXPECT_EQ(xs[i]->hdr.sLength, 64);
    EXPECT_EQ(xs[i]->sDataType, CHAR + i);
    EXPECT_EQ(xs[i]->iLength, 10 * (i + 1));
    EXPECT_EQ(xs[i]->pwszName, names[i].data());  // shared, not copied
    EXPECT_EQ(xs[i]->iWideNameBytes, WideBytes(names[i]));
  }
  // Column fields are found by index into the new list, counting from zero. Index 1 gives xs[1]
  // and index 2 gives xs[2], even though secondCol has no source pointer.
  EXPECT_EQ(blkX->firstCol.sColIndex, 1);
  EXPECT_EQ(blkX->firstCol.pFldDef, xs[1]);
  ASSERT_NE(blkX->firstCol.pNext, nullptr);
  EXPECT_EQ(blkX->firstCol.pNext->sColIndex, 2);
  EXPECT_EQ(blkX->firstCol.pNext->pFldDef, xs[2]);
  EXPECT_EQ(blkX->firstCol.pNext->pNext, nullptr);
}

TEST_F(ExternalFormFixture, ColumnsBeyondTheFieldsGetNoField) {
  // Index 3 lies beyond the three fields and -1 lies before them. Both columns must get a null
  // field.
  secondCol.sColIndex = 3;
  blk.firstCol.sColIndex = -1;
  ASSERT_EQ(ZEMACnvCtrlBlkFromIToX(&blk, blkX), 0);
  EXPECT_EQ(blkX->firstCol.pFldDef, nullptr);
  EXPECT_EQ(blkX->firstCol.pNext->pFldDef, nullptr);
}

TEST_F(ExternalFormFixture, EmptyFieldList) {
  blk.pFieldDefs = nullptr;
  blk.firstCol.sColIndex = 0;
  ASSERT_EQ(ZEMACnvCtrlBlkFromIToX(&blk, blkX), 0);
  EXPECT_EQ(blkX->pFieldDefs, nullptr);
  EXPECT_EQ(blkX->firstCol.pFldDef, nullptr);
  EXPECT_EQ(blkX->firstCol.pNext->pFldDef, nullptr);
}

// Eight wide bytes are 'v' plus terminator. iIntValue is id * 10, so each converted node can be
// checked against its own ID.
MK_OPR_DEF_I InternalOperand(uint16_t id, ZEMA_WCHAR *value) {
  MK_OPR_DEF_I op{};
  op.usOprId = id;
  op.iValueSubtype = PARM_VALUE_WIDE;
  op.pwszValue = value;
  op.iWideValueBytes = 8;
  op.iIntValue = id * 10;
  return op;
}

TEST_F(ExternalFormFixture, ServiceDefinitionSharesTheControlBlocksFields) {
  ZEMA_WCHAR value[] = {'v', 0};
  MK_OPR_DEF_I ops[2] = {InternalOperand(11, value), InternalOperand(12, value)};
  ops[0].pNext = &ops[1];
  MK_SVC_DEF_I svc{};
  svc.bCopyToDest = 1;
  svc.sOprCount = 2;
  svc.sFieldCount = 3;
  svc.iValue = 77;
  svc.pOprList = &ops[0];
  svc.pFieldList = &fields[0];
  // The block is converted first because the service's external field list is taken from blkX, not
  // converted anew.
  ASSERT_EQ(ZEMACnvCtrlBlkFromIToX(&blk, blkX), 0);

  auto *svcX = static_cast<MK_SVC_DEF_X *>(std::calloc(1, sizeof(MK_SVC_DEF_X)));
  ASSERT_EQ(ZEMACnvSvcDefFromIToX(blkX, &svc, svcX), 0);
  EXPECT_EQ(std::string(svcX->hdr.cEyeCatcher, 4), "SVCX");
  EXPECT_EQ(svcX->hdr.sLength, 40);
  EXPECT_EQ(svcX->bCopyToDest, 1);
  EXPECT_EQ(svcX->sOprCount, 2);
  EXPECT_EQ(svcX->sFieldCount, 3);
  EXPECT_EQ(svcX->iValue, 77);
  EXPECT_EQ(svcX->pFieldList, blkX->pFieldDefs);
  ASSERT_NE(svcX->pOprList, nullptr);
  ASSERT_NE(svcX->pOprList->pNext, nullptr);
  EXPECT_EQ(svcX->pOprList->pNext->pNext, nullptr);
  for (MK_OPR_DEF_X *x = svcX->pOprList; x != nullptr; x = x->pNext) {
    EXPECT_EQ(std::string(x->hdr.cEyeCatcher, 4), "OPRX");
    // Each operand becomes a new "OPRX" node of length 104 that shares the caller's value buffer.
    EXPECT_EQ(x->hdr.sLength, 104);
    EXPECT_EQ(x->pwszValue, value);
    EXPECT_EQ(x->iIntValue, x->usOprId * 10);
  }
  EXPECT_EQ(svcX->pOprList->usOprId, 11);
  EXPECT_EQ(CleanSvcDefX(svcX), 0);
}

// The operand list is walked by its links alone: a count beyond the list reads nothing after its
// last node, a count below it leaves no operand out.
TEST_F(ExternalFormFixture, OperandsFollowTheLinksWhateverTheCount) {
  ZEMA_WCHAR value[] = {'v', 0};
  struct Case {
    const char *name;
    int linked;      // nodes linked from the first
    int16_t count;   // the operand count the definition states
    std::vector<int> ids;
  } cases[] = {
      {"count beyond the list", 2, 3, {1, 2}},
      {"count of zero", 3, 0, {1, 2, 3}},
      {"count below the list", 3, 1, {1, 2, 3}},
      {"count matching", 3, 3, {1, 2, 3}},
      {"single node", 1, 4, {1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The node after the list holds an operand that must never be read.
    MK_OPR_DEF_I ops[4] = {InternalOperand(1, value), InternalOperand(2, value), InternalOperand(3, value),
                           InternalOperand(99, value)};
    // Only the first `linked` nodes are chained, and linked is never above 3. ops[3] with ID 99 is
    // never reachable.
    for (int i = 0; i + 1 < c.linked; ++i) ops[i].pNext = &ops[i + 1];
    MK_SVC_DEF_I svc{};
    svc.sOprCount = c.count;
    svc.pOprList = &ops[0];
    MK_SVC_DEF_X svcX{};
    // With no converted block the field list stays null. The operand list is released with
    // CleanParamsX.
    ASSERT_EQ(ZEMACnvSvcDefFromIToX(nullptr, &svc, &svcX), 0);
    std::vector<int> ids;
    for (MK_OPR_DEF_X *x = svcX.pOprList; x != nullptr; x = x->pNext) ids.push_back(x->usOprId);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(svcX.sOprCount, c.count);
    EXPECT_EQ(svcX.pFieldList, nullptr);
    EXPECT_EQ(CleanParamsX(svcX.pOprList), 0);
  }
}

// Every converter gives -1 when a required pointer is null. Every cleaner gives 0 for null.
TEST(ExternalForms, NullArguments) {
  MK_BLK_DEF_I blk{};
  MK_SVC_DEF_I svc{};
  MK_SVC_DEF_X svcX{};
  MK_FIELD_DEF_I field{};
  EXPECT_EQ(ZEMACnvCtrlBlkFromIToX(&blk, nullptr), -1);
  EXPECT_EQ(ZEMACnvSvcDefFromIToX(nullptr, nullptr, &svcX), -1);
  EXPECT_EQ(ZEMACnvSvcDefFromIToX(nullptr, &svc, nullptr), -1);
  EXPECT_EQ(ZEMACnvFieldDefFromIToX(&field, nullptr), -1);
  EXPECT_EQ(ZEMACnvOprDefFromIToX(nullptr, nullptr), -1);
  EXPECT_EQ(CleanSvcDefX(nullptr), 0);
  EXPECT_EQ(CleanCtrlBlkX(nullptr), 0);
  EXPECT_EQ(CleanParamsX(nullptr), 0);
}

}  // namespace
