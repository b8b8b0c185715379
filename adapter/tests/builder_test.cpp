// The service-definition builder: service ids, column definitions, default operands, the hash
// provider's column list, the column modifier, and what a failure leaves.
#include <cstring>

#include "adapter_test_support.h"

using namespace adapter_test;

namespace {

using BuilderTest = AdapterTest;

// These are the three default operands, in the id=value form Operands() prints, that most provider
// values receive.
const std::vector<std::string> kPlainDefaults = {"4101=0", "4107=5126", "4103=0"};

// A provider key alone is enough. It fixes the service id and its length, stamps the header with
// its eye catcher, version and length, and sets the copy flag. It adds only the defaults and no
// column list, and the first operand node carries its own eye catcher and length.
TEST_F(BuilderTest, ProviderKeyNamesTheServiceAndItsDefaults) {
  Definition def({Provider(ZEMA_VAL_PRV_EML)});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_STREQ(def.svcId, "EML");
  EXPECT_EQ(def.svcIdLength, 3);
  EXPECT_EQ(std::memcmp(def.svc.hdr.cEyeCatcher, "SVCA", 4), 0);
  EXPECT_EQ(def.svc.hdr.sVersion, 21);
  EXPECT_EQ(def.svc.hdr.sLength, 40);
  EXPECT_EQ(def.svc.bCopyToDest, 1);
  EXPECT_EQ(Operands(def.svc), kPlainDefaults);
  EXPECT_EQ(def.svc.sFieldCount, 0);
  EXPECT_EQ(def.svc.pFieldList, nullptr);
  const MK_INIT_OP_DEF *op = def.svc.pOprList;
  EXPECT_EQ(std::memcmp(op->hdr.cEyeCatcher, "OPRA", 4), 0);
  EXPECT_EQ(op->hdr.sLength, 48);
}

// Each known provider value maps to its service id. The three LKP values share one id and differ
// only in their defaults, and COL adds a fourth default after the plain three.
TEST_F(BuilderTest, EveryProviderValueHasItsServiceIdAndDefaults) {
  const struct {
    uint32_t prv;
    const char *id;
    std::vector<std::string> operands;
  } cases[] = {
      {ZEMA_VAL_PRV_AGE, "AGE", kPlainDefaults},
      {ZEMA_VAL_PRV_CCN, "CCN", kPlainDefaults},
      {ZEMA_VAL_PRV_CDSWAP, "CDSWAP", kPlainDefaults},
      {ZEMA_VAL_PRV_COL, "COL", {"4101=0", "4107=5126", "4103=0", "6630=6646"}},
      {ZEMA_VAL_PRV_DDSWAP, "DDSWAP", kPlainDefaults},
      {ZEMA_VAL_PRV_DSWAP, "DSWAP", kPlainDefaults},
      {ZEMA_VAL_PRV_LKP, "LKP", {"4101=0", "4107=5126", "6679=8", "0"}},
      {ZEMA_VAL_PRV_LKP_ALT, "LKP", {"4101=0", "4107=5126", "0"}},
      {ZEMA_VAL_PRV_NID, "NID", kPlainDefaults},
      {ZEMA_VAL_PRV_LKP_RANDOM, "LKP", {"4101=0", "4107=5127", "0"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    Definition def({Provider(c.prv)});
    ASSERT_EQ(def.Service(), 0);
    EXPECT_STREQ(def.svcId, c.id);
    EXPECT_EQ(def.svcIdLength, static_cast<int32_t>(std::strlen(c.id)));
    EXPECT_EQ(Operands(def.svc), c.operands);
  }
}

// An unknown provider value still builds. No id is written, the length reads -1, and a default set
// of its own is used.
TEST_F(BuilderTest, AnUnknownProviderValueGivesNoServiceId) {
  Definition def({Provider(999)});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(def.svcIdLength, -1);
  EXPECT_STREQ(def.svcId, "");
  EXPECT_EQ(Operands(def.svc), Strings({"4101=0", "4107=0", "0"}));
}

// Without a provider or library key first, no id is written, yet later pairs still fill operands,
// which come ahead of the defaults.
TEST_F(BuilderTest, AFirstPairThatIsNeitherKeyProducesNothing) {
  Definition def({{33, 0, U"ignored"}, {58, ZEMA_VAL_INTEGER, U"5"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(def.svcIdLength, -1);
  EXPECT_EQ(Operands(def.svc), Strings({"4115=5", "4101=0", "4107=0", "0"}));
}

// The library key's text becomes the service id. The operand from the next pair comes first, and
// the defaults follow it.
TEST_F(BuilderTest, LibraryKeyNamesAUserWrittenProvider) {
  Definition def({{ZEMA_KEY_LIBRARY, 0, U"mylib"}, {33, 0, U"x"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_STREQ(def.svcId, "mylib");
  EXPECT_EQ(def.svcIdLength, 5);
  EXPECT_EQ(Operands(def.svc), Strings({"6645='x'", "4101=0", "4107=5126", "4103=0"}));
}

// With these three given operands no default is added at all. The method pair yields 4107=5127
// where the default would read 4107=5126.
TEST_F(BuilderTest, UserWrittenDefaultsYieldToGivenOperands) {
  Definition def({{ZEMA_KEY_LIBRARY, 0, U"mylib"}, {89, 0, U"SRC"}, {64, 189, U"RANDOM"},
                  {80, 242, U"A,B"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(Operands(def.svc), Strings({"4097='SRC'", "4107=5127", "4117='A,B'"}));
}

// The id is written as UTF-8: four characters, one of them two bytes long, give a length of 5.
TEST_F(BuilderTest, LibraryNameArrivesInUtf8) {
  Definition def({{ZEMA_KEY_LIBRARY, 0, U"lib\u00e9"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_STREQ(def.svcId, "lib\xc3\xa9");
  EXPECT_EQ(def.svcIdLength, 5);
}

// A library name is loaded by name: one that does not fit the buffer with its terminator is refused
// rather than cut or left unterminated.
TEST_F(BuilderTest, LibraryNameThatDoesNotFitIsRefused) {
  // The service-id buffer holds ten bytes. "exactly10c" needs eleven with its terminator and is
  // refused like the longer name, leaving no id and no operands. The nine-character name fits.
  for (std::u32string name : {U"exactly10c", U"muchlongerlibraryname"}) {
    Definition def({{ZEMA_KEY_LIBRARY, 0, name}, {33, 0, U"x"}});
    EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_LIBRARY_NAME);
    EXPECT_STREQ(def.svcId, "");
    EXPECT_EQ(def.svc.pOprList, nullptr);
    const std::vector<Captured> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msgId, ZEMA_MSG_ADP_LIBRARY_NAME);
  }
  Definition fits({{ZEMA_KEY_LIBRARY, 0, U"nine_char"}});
  ASSERT_EQ(fits.Service(), 0);
  EXPECT_STREQ(fits.svcId, "nine_char");
}

TEST_F(BuilderTest, ServiceIdBufferTakesAtMostItsSize) {
  Definition def({Provider(ZEMA_VAL_PRV_DDSWAP)});
  // Limits the bytes the adapter may write to three. Filling the buffer with '#' first shows that
  // only "DDS" is written, with no terminator, while the length still reports all six characters
  // of the id.
  def.ServiceIdBytes(3);
  std::memset(def.svcId, '#', sizeof def.svcId);
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(std::string(def.svcId, sizeof def.svcId), "DDS#######");
  EXPECT_EQ(def.svcIdLength, 6);
}

// Column keys make definitions in the order they come: a new definition starts whenever the index
// differs from the previous column key's. The indexes 0, 1, 1, 2, 2, 1, 10, 10 thus give four
// definitions, for 1, 2, 1 and 10. Index 0 is ignored because no definition exists yet, and the
// second index 1 starts afresh rather than returning to the first.
TEST_F(BuilderTest, ColumnIndexesMakeDefinitionsInOrder) {
  Definition def({Provider(ZEMA_VAL_PRV_EML),
                  ColKey(0, ZEMA_KEY_COLDEF_LENGTH, ZEMA_VAL_INTEGER, U"99"),  // no definition yet: ignored
                  ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, WVARCHAR_SZ),
                  ColKey(1, ZEMA_KEY_COLDEF_LENGTH, ZEMA_VAL_INTEGER, U"40"),
                  ColKey(2, ZEMA_KEY_COLDEF_PRECISION, ZEMA_VAL_INTEGER, U"10"),
                  ColKey(2, ZEMA_KEY_COLDEF_SCALE, ZEMA_VAL_INTEGER, U"-2"),
                  ColKey(1, ZEMA_KEY_COLDEF_DBMSTYPE, 145),
                  ColKey(10, ZEMA_KEY_COLDEF_CODEPAGE, 0, U"1208"),
                  ColKey(10, ZEMA_KEY_COLDEF_DBMSTYPE, 999)});
  ASSERT_EQ(def.Service(), 0);
  const std::vector<Column> cols = Columns(def.svc);
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(def.svc.sFieldCount, 4);
  EXPECT_EQ(cols[0].dataType, WVARCHAR_SZ);
  EXPECT_EQ(cols[0].length, 40);
  EXPECT_EQ(cols[1].precision, 10);
  // A negative scale is kept as given.
  EXPECT_EQ(cols[1].scale, -2);
  EXPECT_EQ(cols[2].dbmsType, 'O');  // index 1 again: a new definition
  EXPECT_EQ(cols[2].length, 0);
  EXPECT_EQ(cols[3].codePage, 1208);  // index 10, read from two digits
  EXPECT_EQ(cols[3].dbmsType, 'O');   // an unknown letter id repeats the last letter given
  const MK_FIELD_DEF *fd = def.svc.pFieldList;
  EXPECT_EQ(std::memcmp(fd->hdr.cEyeCatcher, "FLDA", 4), 0);
  EXPECT_EQ(fd->hdr.sLength, 56);
}

// The code-page and letter defaults reach every column that lacks its own, even columns defined
// before them, and they add no operand. The first column takes 1208 and 'I', while the second
// keeps its own 819 and 'C'.
TEST_F(BuilderTest, DefinitionDefaultsFillColumnsWithoutCodePageOrLetter) {
  Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, VARCHAR_SZ),
                  ColKey(2, ZEMA_KEY_COLDEF_CODEPAGE, 0, U"819"), ColKey(2, ZEMA_KEY_COLDEF_DBMSTYPE, 139),
                  {54, ZEMA_VAL_INTEGER, U"1208"}, {56, 141, U"I"}});
  ASSERT_EQ(def.Service(), 0);
  const std::vector<Column> cols = Columns(def.svc);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].codePage, 1208);  // the default came after the column
  EXPECT_EQ(cols[0].dbmsType, 'I');
  EXPECT_EQ(cols[1].codePage, 819);
  EXPECT_EQ(cols[1].dbmsType, 'C');
  EXPECT_EQ(Operands(def.svc), kPlainDefaults);
}

// A later zero default does not clear an earlier 1208, and a zero default alone leaves both code
// page and letter at zero.
TEST_F(BuilderTest, AZeroDefaultLeavesColumnsAlone) {
  Definition def({Provider(ZEMA_VAL_PRV_EML), {54, ZEMA_VAL_INTEGER, U"1208"}, {54, ZEMA_VAL_INTEGER, U"0"},
                  ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, VARCHAR_SZ)});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(Columns(def.svc)[0].codePage, 1208);
  Definition none({Provider(ZEMA_VAL_PRV_EML), {54, ZEMA_VAL_INTEGER, U"0"},
                   ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, VARCHAR_SZ)});
  ASSERT_EQ(none.Service(), 0);
  EXPECT_EQ(Columns(none.svc)[0].codePage, 0);
  EXPECT_EQ(Columns(none.svc)[0].dbmsType, 0);
}

// Wide names are kept as the parser wrote them, with form 'W' and the parser's byte count; an
// empty name still counts its terminator.
TEST_F(BuilderTest, WideColumnNamesKeepTheParserBytes) {
  Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"EMAIL"),
                  ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U"")});
  ASSERT_EQ(def.Service(), 0);
  const std::vector<Column> cols = Columns(def.svc);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].nameForm, 'W');
  EXPECT_EQ(cols[0].name, "EMAIL");
  EXPECT_EQ(cols[0].nameBytes, 24);  // characters * 4 + 4, as the parser counted them
  EXPECT_EQ(cols[1].name, "");
  EXPECT_EQ(cols[1].nameBytes, 4);
}

// Multibyte(819, 'N') switches the parameter strings to 8-bit text, so the name is converted into
// code page 819 and held with that code page and letter. Each of the six characters becomes one
// byte, so the count is 6, without the terminator that wide counts include.
TEST_F(BuilderTest, MultibyteColumnNamesTakeTheParameterStringCodePage) {
  Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"Stra\u00dfe")});
  def.Multibyte(819, 'N');
  ASSERT_EQ(def.Service(), 0);
  const MK_FIELD_DEF *fd = def.svc.pFieldList;
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->cNameForm, 'M');
  const auto *holder = static_cast<const MKFD_MC_SS *>(fd->pName);
  EXPECT_STREQ(holder->pszName, "Stra\xdf" "e");
  EXPECT_EQ(fd->iNameBytes, 6);
  EXPECT_EQ(holder->iCodePage, 819);
  EXPECT_EQ(holder->cDBMSType, 'N');
}

// A second name for the same index replaces the first in the one definition, in both string forms,
// even when it is longer.
TEST_F(BuilderTest, ALaterNameOfTheSameColumnReplacesTheFirst) {
  for (bool multibyte : {false, true}) {
    Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"A"),
                    ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"A_MUCH_LONGER_COLUMN_NAME")});
    if (multibyte) def.Multibyte();
    ASSERT_EQ(def.Service(), 0);
    const std::vector<Column> cols = Columns(def.svc);
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].name, "A_MUCH_LONGER_COLUMN_NAME");
  }
}

// A name that the given code page cannot take fails the call with ZEMA_MSG_ADP_NAME_CODEPAGE. The
// call records that one error and leaves no column list.
TEST_F(BuilderTest, ColumnNameNotConvertibleIsRecordedWithItsCodePage) {
  Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"NAME")});
  def.Multibyte(4242, 'N');
  EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NAME_CODEPAGE);
  EXPECT_EQ(def.svc.pFieldList, nullptr);
  EXPECT_EQ(TakeErrorIds(), Ids({ZEMA_MSG_ADP_NAME_CODEPAGE}));
}

TEST_F(BuilderTest, DecimalSubKeysRefuseWhatIsNoNumber) {
  const struct {
    uint32_t key;
    std::u32string value;
  } cases[] = {
      {ZEMA_KEY_COLDEF_LENGTH, U"12a"},
      {ZEMA_KEY_COLDEF_PRECISION, U"1-2-3"},
      {ZEMA_KEY_COLDEF_LENGTH, U"000000000040"},  // more than 11 characters: never read in part
      {ZEMA_KEY_COLDEF_SCALE, U"40000"},          // beyond the 16-bit scale
      {ZEMA_KEY_COLDEF_CODEPAGE, U"utf8"},
  };
  // Each value fails the whole call with ZEMA_MSG_ADP_NOT_INTEGER. Both lists are freed, and a
  // single error quotes the value in its line.
  for (const auto &c : cases) {
    SCOPED_TRACE(Printable(c.value));
    Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, CHAR), ColKey(1, c.key, 0, c.value)});
    EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
    EXPECT_EQ(def.svc.pFieldList, nullptr);
    EXPECT_EQ(def.svc.pOprList, nullptr);
    const std::vector<Captured> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].line.find("Failed to convert parameter value " + Printable(c.value) + " to integer"),
              std::string::npos)
        << errors[0].line;
  }
}

// Three keys are refused as no integer: one with no digits after the prefix, one with a letter
// there, and one shorter than the prefix.
TEST_F(BuilderTest, AColumnKeyWithoutReadableIndexIsRefused) {
  for (std::u32string key : {U"COLDEF", U"COLDEFx:NAME", U"COL"}) {
    Definition def({Provider(ZEMA_VAL_PRV_EML), {ZEMA_KEY_COLDEF_NAME, 0, U"N", key}});
    EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NOT_INTEGER) << Printable(key);
  }
}

// The hash provider gets a 4117 operand that names the named columns in index order, joined by
// commas; columns without a name or with an empty one are left out. An exclusion pair drops a
// column, matching without regard to case, and is itself kept as a 6720 operand with its '#'
// removed. Its one character takes 8 bytes, four for the character and four for the terminator, in
// both string forms.
TEST_F(BuilderTest, HashColumnListNamesTheColumnsLessTheExclusions) {
  const std::vector<Pair> columns = {Provider(ZEMA_VAL_PRV_HASH), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"A"),
                                     ColKey(2, ZEMA_KEY_COLDEF_DATATYPE, CHAR),  // no name: not listed
                                     ColKey(3, ZEMA_KEY_COLDEF_NAME, 0, U""),    // nor an empty one
                                     ColKey(4, ZEMA_KEY_COLDEF_NAME, 0, U"B")};
  for (bool multibyte : {false, true}) {
    SCOPED_TRACE(multibyte ? "8-bit" : "wide");
    Definition all(columns);
    if (multibyte) all.Multibyte();
    ASSERT_EQ(all.Service(), 0);
    EXPECT_EQ(Operands(all.svc), Strings({"4101=0", "4107=5126", "4117='A,B'"}));

    std::vector<Pair> excluded = columns;
    excluded.push_back({76, 235, U"#b"});
    Definition less(excluded);
    if (multibyte) less.Multibyte();
    ASSERT_EQ(less.Service(), 0);
    EXPECT_EQ(Operands(less.svc), Strings({"6720='b'", "4101=0", "4107=5126", "4117='A'"}));
    EXPECT_EQ(FindOperand(less.svc, 6720)->iValueBytes, 8);
  }
}

// Both exclusion keys act on the list: "first" and "Third" remove FIRST and THIRD, and each keeps
// its own operand ahead of the defaults.
TEST_F(BuilderTest, HashColumnListSkipsBothExclusionOperands) {
  Definition def({Provider(ZEMA_VAL_PRV_HASH), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"FIRST"),
                  ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U"SECOND"), ColKey(3, ZEMA_KEY_COLDEF_NAME, 0, U"THIRD"),
                  {59, 0, U"first"}, {76, 235, U"#Third"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(Operands(def.svc), Strings({"6721='first'", "6720='Third'", "4101=0", "4107=5126", "4117='SECOND'"}));
}

// An 8-bit name goes back to wide text in the code page it was written in.
TEST_F(BuilderTest, HashColumnListReadsNamesBackInTheirCodePage) {
  // Operands() prints the non-ASCII first character of the read-back name as an escape.
  Definition def({Provider(ZEMA_VAL_PRV_HASH), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"\u00c4RA"),
                  ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U"Z")});
  def.Multibyte(819, 'N');
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(Operands(def.svc), Strings({"4101=0", "4107=5126", "4117='\\u{c4}RA,Z'"}));
}

// With no named column there is nothing to hash. The call fails with ZEMA_MSG_ADP_NO_HASH_FIELDS,
// frees both lists and records only that error.
TEST_F(BuilderTest, HashWithoutNamedColumnsFailsAndReleasesBothLists) {
  Definition def({Provider(ZEMA_VAL_PRV_HASH), {33, 0, U"x"}, ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, CHAR)});
  EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NO_HASH_FIELDS);
  EXPECT_EQ(def.svc.pOprList, nullptr);
  EXPECT_EQ(def.svc.pFieldList, nullptr);
  EXPECT_EQ(def.svc.sFieldCount, 1);  // counts are left as they were
  EXPECT_EQ(TakeErrorIds(), Ids({ZEMA_MSG_ADP_NO_HASH_FIELDS}));
}

// An exclusion that removes the only named column fails the same way.
TEST_F(BuilderTest, HashWithEveryColumnExcludedHasNothingToHash) {
  Definition def({Provider(ZEMA_VAL_PRV_HASH), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"A"), {59, 0, U"a"}});
  EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NO_HASH_FIELDS);
  EXPECT_EQ(def.svc.pOprList, nullptr);
}

TEST_F(BuilderTest, ColumnModifierCollectsTheAskedIndicators) {
  const struct {
    const char *name;
    std::vector<Pair> pairs;
    std::string modifier;
    int32_t bytes;
  } cases[] = {
      {"both", {{53, 51, U"UPPER"}, {92, 315, U"TRIM"}}, "6637='()\\u\\r'", 28},
      {"upper", {{53, 51, U"UPPER"}}, "6637='()\\u'", 20},
      {"trim", {{92, 315, U"TRIM"}}, "6637='()\\r'", 20},
      {"given", {{72, 0, U"x"}, {53, 51, U"UPPER"}, {92, 315, U"TRIM"}}, "6637='(x)\\u\\r'", 32},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pair> pairs = {Provider(ZEMA_VAL_PRV_COL)};
    pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
    Definition def(pairs);
    ASSERT_EQ(def.Service(), 0);
    const std::vector<std::string> ops = Operands(def.svc);
    EXPECT_NE(std::find(ops.begin(), ops.end(), c.modifier), ops.end()) << ::testing::PrintToString(ops);
    EXPECT_EQ(FindOperand(def.svc, ZEMA_OPR_COL_MODIFIER)->iValueBytes, c.bytes);
    // The COL default 6630=6646 stays the last operand whatever modifier is built.
    EXPECT_EQ(ops.back(), "6630=6646");
  }
}

// For COL the HMAC method becomes 6639=6651 and turns the COL default into 6630=6647, placed
// before 4103. For EML the same pair becomes 4128=6651, and the defaults stay plain.
TEST_F(BuilderTest, HashMethodForTheColumnProviderSetsItsMethodOnce) {
  Definition def({Provider(ZEMA_VAL_PRV_COL), {52, 31, U"HMAC"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(Operands(def.svc), Strings({"6639=6651", "4101=0", "4107=5126", "6630=6647", "4103=0"}));
  Definition other({Provider(ZEMA_VAL_PRV_EML), {52, 31, U"HMAC"}});
  ASSERT_EQ(other.Service(), 0);
  EXPECT_EQ(Operands(other.svc), Strings({"4128=6651", "4101=0", "4107=5126", "4103=0"}));
}

// The operand list may hold one more node than sOprCount counts, so readers such as Outcome bound
// their walk by the count. One given operand plus three defaults fills four nodes, while three
// given operands and no default leave a fourth, uncounted node.
TEST_F(BuilderTest, TheOperandListEndsWithAtMostOneUncountedNode) {
  Definition filled({Provider(ZEMA_VAL_PRV_EML), {33, 0, U"x"}});
  ASSERT_EQ(filled.Service(), 0);
  EXPECT_EQ(filled.svc.sOprCount, 4);
  EXPECT_EQ(OperandNodes(filled.svc), 4);  // the first default took the fresh node

  Definition given({Provider(ZEMA_VAL_PRV_EML), {89, 0, U"C"}, {64, 188, U"MASK"}, {80, 242, U"C"}});
  ASSERT_EQ(given.Service(), 0);
  EXPECT_EQ(given.svc.sOprCount, 3);
  EXPECT_EQ(OperandNodes(given.svc), 4);  // no default: the fresh node stays, uncounted
}

// A key that fills no operand leaves nothing behind for the operand that the next key fills.
TEST_F(BuilderTest, AKeyThatFillsNothingLeavesTheNextOperandClean) {
  // For AGE, neither the method pair nor pair 57 leaves its text among the operands. The list
  // holds one "0" entry ahead of the plain defaults.
  Definition def({Provider(ZEMA_VAL_PRV_AGE), {64, 187, U"HASH"}, {57, 0, U"lookup only"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(Operands(def.svc), Strings({"0", "4101=0", "4107=5126", "4103=0"}));
}

// The error list belongs to the thread and is replaced by each service call: one error is pending
// after the failed call and none after the good one.
TEST_F(BuilderTest, EachCallReplacesTheThreadsErrorList) {
  Definition bad({Provider(ZEMA_VAL_PRV_EML), {58, ZEMA_VAL_INTEGER, U"x"}});
  ASSERT_EQ(bad.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
  EXPECT_EQ(PendingErrors(), 1);
  Definition good({Provider(ZEMA_VAL_PRV_EML)});
  ASSERT_EQ(good.Service(), 0);
  EXPECT_EQ(PendingErrors(), 0);
}

// A failing call frees what it built, so cleaning afterwards returns 0 and finds the operand list
// already null.
TEST_F(BuilderTest, CleanAfterAFailureFindsNothingToFree) {
  Definition def({Provider(ZEMA_VAL_PRV_EML), {33, 0, U"x"}, {65, 0, U"no parenthesis"}});
  EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NO_OPENING);
  EXPECT_EQ(ParmGen_Clean(&def.svc), 0);
  EXPECT_EQ(def.svc.pOprList, nullptr);
}

// What the parser hands over is checked before anything is read from it.
TEST_F(BuilderTest, MalformedRequestsAreRefused) {
  // These requests are refused with -1 and, unlike failures in the values themselves, leave no
  // error record. The cases cover missing pointers, an empty id buffer, pair counts of zero or
  // above the entries, and an 8-bit form without its holder. They also cover counts that run past
  // a buffer, leave out the terminator, or are zero, which no text can have since even an empty
  // one counts its terminator.
  const struct {
    const char *name;
    void (*spoil)(Definition &);
  } cases[] = {
      {"no parser request", [](Definition &d) { d.Request().pParserParams = nullptr; }},
      {"no service definition", [](Definition &d) { d.Request().pSvcDef = nullptr; }},
      {"no service-id buffer", [](Definition &d) { d.Request().pSvcId = nullptr; }},
      {"empty service-id buffer", [](Definition &d) { d.Request().iSvcIdBytes = 0; }},
      {"no length", [](Definition &d) { d.Request().piSvcIdLength = nullptr; }},
      {"no pairs", [](Definition &d) { d.Params().pKeyValueArr = nullptr; }},
      {"zero pairs", [](Definition &d) { d.Params().iPairsFound = 0; }},
      {"more pairs than entries", [](Definition &d) { d.Params().iPairsFound = 3; }},
      {"8-bit string without holder",
       [](Definition &d) {
         d.Params().cStringForm = TEXT_FORM_MULTIBYTE;
         d.Params().PS.pMC = nullptr;
       }},
      {"no value text", [](Definition &d) { d.Pairs()[1].pValue = nullptr; }},
      {"value longer than its buffer", [](Definition &d) { d.Pairs()[1].iValueOutBytes += 4; }},
      {"value without terminator", [](Definition &d) { d.Pairs()[1].pValue[1] = 'X'; }},
      {"key without terminator", [](Definition &d) { d.Pairs()[0].iKeyOutBytes -= 4; }},
      {"empty count", [](Definition &d) { d.Pairs()[1].iValueOutBytes = 0; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Definition def({Provider(ZEMA_VAL_PRV_EML), {33, 0, U"x"}});
    c.spoil(def);
    EXPECT_EQ(def.Service(), -1);
    EXPECT_EQ(def.svc.pOprList, nullptr);
    EXPECT_TRUE(TakeErrors().empty());
  }
  // A null request is refused the same way.
  EXPECT_EQ(ParmGen_Service(nullptr), -1);
}

// What a service call leaves, in full: its result, the service id, every operand with its byte
// counts, every node, the column definitions and the error records.
std::vector<std::string> Outcome(Definition &def) {
  // The service call runs first, since every later line reads what it left.
  std::vector<std::string> out = {"rc " + std::to_string(def.Service()),
                                  "id " + std::string(def.svcId) + "/" + std::to_string(def.svcIdLength),
                                  "nodes " + std::to_string(OperandNodes(def.svc))};
  // Byte counts are taken node by node, bounded by sOprCount.
  zema::WalkList(def.svc.pOprList, def.svc.sOprCount, [&](const MK_INIT_OP_DEF *op, int) {
    out.push_back("bytes " + std::to_string(op->iValueBytes) + "/" + std::to_string(op->iNameBytes));
    return true;
  });
  for (const std::string &op : Operands(def.svc)) out.push_back(op);
  for (const Column &c : Columns(def.svc)) {
    out.push_back("column " + std::to_string(c.dataType) + " " + std::to_string(c.length) + " " +
                  std::to_string(c.precision) + " " + std::to_string(c.scale) + " " + std::to_string(c.codePage) +
                  " " + std::string{c.dbmsType, c.nameForm} + " " + std::to_string(c.nameBytes) + " " + c.name);
  }
  // Every error record goes in with its line and each of its tokens, so any difference in a
  // message shows.
  for (const Captured &e : TakeErrors()) {
    out.push_back("error " + e.line);
    for (const std::string &token : e.tokens) out.push_back("token " + token);
  }
  return out;
}

// A caller's key and value buffers may sit at any address: wherever they sit, and whether the pairs
// come as an array or linked, the definition is the same as from aligned buffers.
TEST_F(BuilderTest, TextsAtAnyAddressGiveTheSameDefinition) {
  const struct {
    const char *name;
    std::vector<Pair> pairs;
    bool multibyte;
  } cases[] = {
      {"e-mail with seed and columns",
       {Provider(ZEMA_VAL_PRV_EML), {76, 237, U"s3cr3t"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"EMAIL"),
        ColKey(1, ZEMA_KEY_COLDEF_CODEPAGE, ZEMA_VAL_INTEGER, U"1208"),
        ColKey(1, ZEMA_KEY_COLDEF_LENGTH, ZEMA_VAL_INTEGER, U"64"), ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U""),
        {65, 0, U"(1, Last)"}, {33, 0, U"wide"}},
       false},
      {"8-bit names and values",
       {Provider(ZEMA_VAL_PRV_HASH), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"\u00c4RA"),
        ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U"B"), {59, 0, U"first"}, {76, 235, U"#b"}, {174, 0, U"S.T"}},
       true},
      {"hash column list", {Provider(ZEMA_VAL_PRV_HASH), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"A"),
                            ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U"B"), {76, 235, U"#b"}, {76, 237, U"42"}},
       false},
      {"column modifier and seed",
       {Provider(ZEMA_VAL_PRV_COL), {72, 0, U"x"}, {53, 51, U"UPPER"}, {92, 315, U"TRIM"}, {76, 237, U"s"}}, false},
      {"lookup secrets and a named operand",
       {Provider(ZEMA_VAL_PRV_LKP_ALT), {176, 0, U"p\u00e4ss"}, {173, 0, U"conn"}, {174, 0, U"SCHEMA.TABLE"},
        {ZEMA_KEY_NAMED_OPERAND, 0, U"value", U"NAME"}, {ZEMA_KEY_NID_FORMAT_UK, 0, U"2X-6X-1C"}},
       false},
      {"user-written provider", {{ZEMA_KEY_LIBRARY, 0, U"lib\u00e9"}, {89, 0, U"SRC"}, {64, 189, U"RANDOM"}}, false},
      {"refused column length",
       {Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, CHAR),
        ColKey(1, ZEMA_KEY_COLDEF_LENGTH, 0, U"12a")},
       false},
  };
  // The aligned, array-form build is the reference. Every mix of array or linked pairs with texts
  // at offsets 0 to 3 must give the same lines, including the error records of the refused case.
  for (const auto &c : cases) {
    Definition aligned(c.pairs);
    if (c.multibyte) aligned.Multibyte();
    const std::vector<std::string> expected = Outcome(aligned);
    for (const bool linked : {false, true}) {
      for (const std::size_t offset : {0, 1, 2, 3}) {
        SCOPED_TRACE(std::string(c.name) + (linked ? ", linked" : ", array") + ", offset " + std::to_string(offset));
        Definition def(c.pairs);
        if (c.multibyte) def.Multibyte();
        def.TextsAt(offset);
        if (linked) def.Linked();
        EXPECT_EQ(Outcome(def), expected);
      }
    }
  }
}

// Texts that no parser would write are refused wherever they sit.
TEST_F(BuilderTest, UnreadableTextsAtAnyAddressAreRefused) {
  // The spoiling comes after TextsAt, so each check runs on shifted texts; offset 0 is left to the
  // refusals tested with aligned texts.
  const struct {
    const char *name;
    void (*spoil)(MK_KVPAIR_DEF &);
  } cases[] = {
      {"value longer than its buffer", [](MK_KVPAIR_DEF &kv) { kv.iValueOutBytes += 4; }},
      {"key without terminator", [](MK_KVPAIR_DEF &kv) { kv.iKeyOutBytes -= 4; }},
      {"count within a character", [](MK_KVPAIR_DEF &kv) { kv.iValueOutBytes = 5; }},
  };
  for (const auto &c : cases) {
    for (const std::size_t offset : {1, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", offset " + std::to_string(offset));
      Definition def({Provider(ZEMA_VAL_PRV_EML), {33, 0, U"x"}});
      def.TextsAt(offset);
      c.spoil(def.Pairs()[1]);
      EXPECT_EQ(def.Service(), -1);
      EXPECT_EQ(def.svc.pOprList, nullptr);
      EXPECT_TRUE(TakeErrors().empty());
    }
  }
}

}  // namespace
