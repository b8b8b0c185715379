// The key-to-operand mapping: every key id of the parser and the operands it gives, by provider and
// value id, seen in the service definition that ParmGen_Service builds.
#include "adapter_test_support.h"

using namespace adapter_test;

namespace {

// Short names for the provider ids and the integer value id, so that each case in the table below
// fits on one line.
constexpr uint32_t AGE = ZEMA_VAL_PRV_AGE;
constexpr uint32_t CCN = ZEMA_VAL_PRV_CCN;
constexpr uint32_t COL = ZEMA_VAL_PRV_COL;
constexpr uint32_t DSWAP = ZEMA_VAL_PRV_DSWAP;
constexpr uint32_t EML = ZEMA_VAL_PRV_EML;
constexpr uint32_t HASH = ZEMA_VAL_PRV_HASH;
constexpr uint32_t LKP = ZEMA_VAL_PRV_LKP;
constexpr uint32_t LKP_ALT = ZEMA_VAL_PRV_LKP_ALT;
constexpr uint32_t INT = ZEMA_VAL_INTEGER;

// The defaults that a provider's definition ends with when it gives none of the operands concerned.
std::vector<std::string> Defaults(uint32_t prv) {
  // AGE, CCN, DSWAP, EML and any other provider not listed end with the same three operands. COL,
  // LKP, LKP_ALT and HASH each have their own tail, compared in exactly this order after a case's
  // mapped operands.
  switch (prv) {
    case COL: return {"4101=0", "4107=5126", "4103=0", "6630=6646"};
    case LKP: return {"4101=0", "4107=5126", "6679=8", "0"};
    case LKP_ALT: return {"4101=0", "4107=5126", "0"};
    case HASH: return {"4101=0", "4107=5126", "4117='C'"};
    default: return {"4101=0", "4107=5126", "4103=0"};
  }
}

// One parameter case. Its pairs follow the provider pair that GivesItsOperands puts first, and
// mapped is what Operands renders of the built operand list, in list order.
struct MapCase {
  const char *name;
  uint32_t prv;
  std::vector<Pair> pairs;
  std::vector<std::string> mapped;  // followed by Defaults(prv), unless `whole`
  // Set when a case's keys reorder the defaults or change one of them, as K53Lkp turns the LKP
  // tail's 6679=8 into 6679=12. Mapped then holds the whole expected list, and Defaults is not
  // appended.
  bool whole = false;
};

// Lets GoogleTest print a case by its name in failure messages, instead of dumping its bytes.
std::ostream &operator<<(std::ostream &os, const MapCase &c) { return os << c.name; }

// INSTANTIATE_TEST_SUITE_P turns each case's name into its test name, so names must be unique and
// hold only letters, digits and underscores. In K65 an index in parentheses is one-based and the
// operand zero-based: (2, Last Name) gives 6536=1 and (1) gives 6536=0. Blanks around an index are
// dropped, but (1 2) is no number and becomes the name '1 2'. Under a provider or value id it does
// not serve, a key maps to an operand with id 0, or to nothing at all.
const MapCase kCases[] = {
    {"K33Text", AGE, {{33, 0, U"abc"}}, {"6645='abc'"}},
    {"K34Integer", AGE, {{34, INT, U"12"}}, {"6640=12"}},
    {"K34OtherValue", AGE, {{34, 7, U"12"}}, {"6640=0"}},
    {"K35Tail", AGE, {{35, 167, U"#abc"}}, {"6644='abc'"}},
    {"K35TailOfEmpty", AGE, {{35, 167, U""}}, {"6644=''"}},
    {"K35Text", AGE, {{35, 168, U"x"}}, {"6641='x'"}},
    {"K35Other", AGE, {{35, 1, U"x"}}, {"0"}},
    {"K36Text", AGE, {{36, 0, U"t"}}, {"6646='t'"}},
    {"K37False", AGE, {{37, 206, U"N"}}, {"6642=6653"}},
    {"K37True", AGE, {{37, 207, U"Y"}}, {"6642=6652"}},
    {"K37Other", AGE, {{37, 1, U"?"}}, {"6642=0"}},
    {"AgeByPlusNumbers",
     AGE,
     {{39, INT, U"+5"}, {40, INT, U"-2"}, {41, INT, U"50"}, {42, INT, U"1999"}, {43, INT, U"+3"}, {44, 46, U"Y"},
      {45, INT, U"10"}},
     {"6759=5", "6757=-2", "6761=50", "6760=1999", "6758=3", "6762=1", "6756=10"}},
    {"K52ColAlgo", COL, {{52, 32, U"A"}}, {"6639=6650"}},
    {"K52EmlSha", EML, {{52, 162, U"SHA256"}}, {"4128=5151"}},
    {"K52HashDefault", HASH, {{52, 161, U"DEFAULT"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")}, {"4128=5150"}},
    {"K52LkpKeyed", LKP, {{52, 31, U"HMAC"}}, {"4128=6651"}},
    {"K52NoId", AGE, {{52, 32, U"A"}}, {"0=6650"}},
    {"K53EmlLower", EML, {{53, 50, U"LOWER"}}, {"6534=2"}},
    {"K53EmlUpperThenHash", EML, {{53, 51, U"UPPER"}, {64, 187, U"HASH"}}, {"6534=12"}},
    {"K53HashThenEmlUpper", EML, {{64, 187, U"HASH"}, {53, 51, U"UPPER"}}, {"6534=12"}},
    {"K53Hash", HASH, {{53, 51, U"U"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")}, {"6724=1"}},
    {"K53Lkp", LKP, {{53, 51, U"U"}}, {"6679=12", "4101=0", "4107=5126", "0"}, true},
    {"K53Other", AGE, {{53, 51, U"U"}}, {}},
    {"K54OnlyADefault", AGE, {{54, INT, U"1208"}}, {}},
    {"K56OnlyADefault", AGE, {{56, 145, U"O"}}, {}},
    {"K57Lookup", LKP_ALT, {{57, 0, U"v"}}, {"6799='v'"}},
    {"K57Other", AGE, {{57, 0, U"v"}}, {"0"}},
    {"K58ErrorLimit", AGE, {{58, INT, U"100"}}, {"4115=100"}},
    {"K59Exclusion", AGE, {{59, 0, U"COL"}}, {"6721='COL'"}},
    {"K60Age", AGE, {{60, 0, U"%Y"}}, {"4120='%Y'"}},
    {"K60Other", EML, {{60, 0, U"%Y"}}, {"0"}},
    {"K63Text", AGE, {{63, 0, U"t"}}, {"6680='t'"}},
    {"K64Mask", AGE, {{64, 188, U"MASK"}}, {"4107=5126", "4101=0", "4103=0"}, true},
    {"K64Random", AGE, {{64, 189, U"RANDOM"}}, {"4107=5127", "4101=0", "4103=0"}, true},
    {"K64ColHash", COL, {{64, 187, U"HASH"}}, {"6630=6647", "4101=0", "4107=5126", "4103=0"}, true},
    {"K64HashElsewhere", AGE, {{64, 187, U"HASH"}}, {}},
    {"K64Other", AGE, {{64, 1, U"?"}}, {}},
    {"K65IndexAndName", EML, {{65, 0, U"(2, Last Name)"}}, {"6536=1", "6543='Last Name'"}},
    {"K65NameAndIndex", EML, {{65, 0, U"( First ,3) trailing"}}, {"6542='First'", "6537=2"}},
    {"K65One", EML, {{65, 0, U"(1)"}}, {"6536=0"}},
    {"K65IndexesWithBlanks", EML, {{65, 0, U"(1, 2)"}}, {"6536=0", "6537=1"}},
    {"K65IndexesInBlanks", EML, {{65, 0, U"(  3 ,   4  )"}}, {"6536=2", "6537=3"}},
    {"K65BlankPart", EML, {{65, 0, U"(1,  )"}}, {"6536=0", "6543=''"}},
    {"K65DigitsAroundABlank", EML, {{65, 0, U"(1 2)"}}, {"6542='1 2'"}},
    {"K66Kind", CCN, {{66, 165, U"A"}}, {"6501=2"}},
    {"K66SetAnew", CCN, {{66, 165, U"A"}, {66, 166, U"B"}}, {"6501=1"}},
    {"K66Other", AGE, {{66, 165, U"A"}}, {}},
    {"LookupTexts",
     LKP_ALT,
     {{68, 0, U"a"}, {69, 0, U"b"}, {70, 0, U"c"}, {73, 0, U"d"}, {90, 0, U"e"}},
     {"6683='a'", "6684='b'", "6690='c'", "6675='d'", "6681='e'"}},
    {"LookupTextsElsewhere", AGE, {{68, 0, U"a"}, {73, 0, U"d"}, {90, 0, U"e"}}, {"0", "0", "0"}},
    {"K71Swap", DSWAP, {{71, INT, U"7"}, {79, 1, U"x"}}, {"6827=7", "6831"}},
    {"K71Other", AGE, {{71, INT, U"7"}, {79, 1, U"x"}}, {"0=7", "0"}},
    {"K72Hash", HASH, {{72, 0, U"h"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")}, {"6722='h'"}},
    {"K72Lkp", LKP, {{72, 0, U"l"}}, {"6676='l'"}},
    {"K72Col", COL, {{72, 0, U"mod"}}, {"6637='(mod)'"}},
    {"K72Other", AGE, {{72, 0, U"x"}}, {}},
    {"K74", COL, {{74, 103, U""}, {74, 105, U""}, {74, 101, U""}, {74, 1, U""}}, {"6638=1", "6636=1", "6638=6649", "0"}},
    {"K74Other", AGE, {{74, 103, U""}}, {}},
    {"K76EmlSeed", EML, {{76, 237, U"s3cr3t"}}, {"6540='s3cr3t'"}},
    // The keywords do what they say; a seed of digits keys like any other text.
    {"K76EmlKeywordsAndDigits", EML, {{76, 236, U"HMAC"}, {76, 238, U"NONE"}, {76, INT, U"42"}},
     {"4129", "0=0", "6540='42'"}},
    {"K76ColSeed", COL, {{76, 237, U"s"}, {76, 238, U""}, {76, 234, U"$V"}}, {"6632='s'", "6633=0", "6631='V'"}},
    {"K76HashSeed",
     HASH,
     {{76, 237, U"42"}, {76, 238, U""}, {76, 234, U"$V"}, {76, 236, U""}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")},
     {"6717=42", "6719=0", "6718='V'", "4129"}},
    {"K76LkpSeed", LKP_ALT, {{76, 237, U"42"}}, {"0"}},
    {"K76LkpMainSeed", LKP, {{76, 237, U"-42"}, {76, 236, U""}}, {"6677=-42", "4129"}},
    {"K76Swap", DSWAP, {{76, INT, U"9"}}, {"6825=9"}},
    {"K76NoId", AGE, {{76, 238, U""}, {76, 234, U"$V"}, {76, 235, U"#b"}, {76, INT, U"9"}, {76, 236, U""}, {76, 1, U""}},
     {"0=0", "0='V'", "0='b'", "0=9", "0", "0"}},
    {"K78Hash", HASH, {{78, 0, U"t"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")}, {"6723='t'"}},
    {"K78EmlSeparators", EML, {{78, 239, U"."}, {78, 240, U"_"}, {78, 1, U""}}, {"6539=4", "6539=32", "6539=0"}},
    {"K78Other", AGE, {{78, 239, U"."}}, {"0"}},
    {"K80ColumnList", AGE, {{80, 242, U"A,B"}}, {"4117='A,B'", "4101=0", "4107=5126"}, true},
    {"K80Other", AGE, {{80, 1, U"A,B"}}, {"0"}},
    {"K81To87",
     AGE,
     {{81, INT, U"1"}, {82, INT, U"2"}, {83, INT, U"3"}, {84, INT, U"4"}, {85, INT, U"5"}, {86, INT, U"6"}, {87, INT, U"7"}},
     {"6732=1", "6729=2", "6730=3", "6731=4", "6726=5", "6727=6", "6728=7"}},
    {"K88", AGE, {{88, 0, U"%d"}}, {"4119='%d'"}},
    {"K88Other", EML, {{88, 0, U"%d"}}, {"0"}},
    {"K89SourceColumn", AGE, {{89, 0, U"SRC"}}, {"4097='SRC'", "4107=5126", "4103=0"}, true},
    {"K93And94Collect", AGE, {{93, 207, U"Y"}, {94, 318, U"Y"}, {93, 1, U"?"}}, {"4106=3"}},
    {"K95", COL, {{95, 296, U"a"}, {95, 303, U"b"}, {95, 38, U"c"}, {95, 1, U"d"}}, {"6643='a'", "6643='b'", "6643='c'"}},
    {"K95Other", AGE, {{95, 296, U"a"}}, {}},
    {"K96", LKP, {{96, INT, U"7"}}, {"6698=7"}},
    {"K96Other", AGE, {{96, INT, U"7"}}, {"0"}},
    {"K97", LKP_ALT, {{97, 320, U""}, {97, 1, U""}}, {"6691"}},
    {"K97Other", AGE, {{97, 320, U""}}, {}},
    {"K98To100Lkp", LKP, {{98, INT, U"1"}, {99, INT, U"2"}, {100, INT, U"3"}},
     {"6692=1", "6695=1", "6693=2", "6696=2", "6694=3", "6697=3"}},
    {"K98To100Hash", HASH,
     {{98, INT, U"1"}, {99, INT, U"2"}, {100, INT, U"3"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")},
     {"6726=1", "6729=1", "6727=2", "6730=2", "6728=3", "6731=3"}},
    {"K98Other", AGE, {{98, INT, U"1"}}, {"0"}},
    {"K104", AGE, {{104, INT, U"3"}, {104, 102, U""}, {104, 1, U""}}, {"6635=3", "6635=6648", "6635=0"}},
    {"PlainTexts", AGE, {{106, 0, U"a"}, {149, 0, U"b"}, {150, 0, U"c"}, {152, 0, U"d"}},
     {"6634='a'", "6829='b'", "6828='c'", "6824='d'"}},
    {"K151", AGE, {{151, 207, U"YES"}, {151, 206, U"NO"}}, {"6826='TRUE'", "6826='FALSE'"}},
    {"K151WithoutKeyword", AGE, {{151, 1, U"?"}}, {"6826"}},
    {"EmailKeys", EML, {{153, 159, U"T"}, {154, 0, U"example.com"}, {155, 207, U"Y"}, {156, 0, U"usr"}},
     {"6541=6567", "6535='example.com'", "6534=1", "6538='usr'"}},
    {"K153", AGE, {{153, 158, U"K"}, {153, 160, U"H"}}, {"6541=6566", "6541=6568"}},
    {"K163", AGE, {{163, INT, U"16"}}, {"6716=16"}},
    {"LookupSource",
     LKP_ALT,
     {{173, 0, U"conn"}, {174, 0, U"SCHEMA.TABLE"}, {176, 0, U"pw"}, {177, 0, U"usr"}, {183, INT, U"3"},
      {184, 205, U"OR"}},
     {"6687='conn'", "6673='TABLE'", "6688='SCHEMA'", "6686='pw'", "6685='usr'", "6678=3", "6672=6700"}},
    {"K174WithoutQualifier", LKP_ALT, {{174, 0, U"TABLE"}}, {"6673='TABLE'"}},
    {"K174LeadingDot", LKP_ALT, {{174, 0, U".T"}}, {"6673='T'", "6688=''"}},
    {"K175Kinds",
     LKP_ALT,
     {{175, 0, U"oracle11"}, {175, 0, U"QR7TAQ"}, {175, 0, U"qr7hnxZ"}, {175, 0, U"MSSQL"}, {175, 0, U"odbc"},
      {175, 0, U"Other"}, {175, 0, U"ORA"}},
     {"6674=6705", "6674=6703", "6674=6704", "6674=6706", "6674=6706", "6674='Other'", "6674='ORA'"}},
    {"K180", AGE, {{180, 178, U""}, {180, 179, U""}, {180, 206, U""}}, {"6679=35"}},
    {"K181", AGE, {{181, INT, U"5"}, {181, 1, U"5"}}, {"6682=5", "6682=0"}},
    {"K184And", AGE, {{184, 204, U"AND"}}, {"6672=6699"}},
    {"K185", AGE, {{185, 0, U"A"}}, {"6800='A'", "4101=0", "4107=5126"}, true},
    {"K202", AGE, {{202, 47, U""}, {202, 49, U""}}, {"6158=6"}},
    {"K316Named", AGE, {{ZEMA_KEY_NAMED_OPERAND, 0, U"value", U"MYNAME"}}, {"0[MYNAME]='value'"}},
    {"KeysOutsideTheTable", AGE, {{46, 0, U"x"}, {1000, 0, U"y"}}, {}},
};

class MappingTest : public AdapterTest, public ::testing::WithParamInterface<MapCase> {};

// Builds the provider pair plus the case's pairs through ParmGen_Service. It then compares the
// rendered operand list, whole, against mapped followed by the provider's defaults.
TEST_P(MappingTest, GivesItsOperands) {
  const MapCase &c = GetParam();
  std::vector<Pair> pairs = {Provider(c.prv)};
  pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
  Definition def(pairs);
  // A refusal stops the case here and prints the error ids taken from the thread's list, which
  // show the key the adapter rejected.
  ASSERT_EQ(def.Service(), 0) << ::testing::PrintToString(TakeErrorIds());
  std::vector<std::string> expected = c.mapped;
  if (!c.whole) {
    const std::vector<std::string> tail = Defaults(c.prv);
    expected.insert(expected.end(), tail.begin(), tail.end());
  }
  EXPECT_EQ(Operands(def.svc), expected);
}

// The lambda names each instance after its case, so a failure reads as
// Keys/MappingTest.GivesItsOperands/K34Integer.
INSTANTIATE_TEST_SUITE_P(Keys, MappingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MapCase> &info) { return std::string(info.param.name); });

using MappingFixture = AdapterTest;

// Wide values take four bytes a character, terminator included. The empty text gives (0 + 1) * 4 =
// 4 bytes and abc gives (3 + 1) * 4 = 16. The operands keep the order of their keys, the first at
// the head of the list.
TEST_F(MappingFixture, TextValuesCountTheirTerminator) {
  Definition def({Provider(AGE), {33, 0, U""}, {33, 0, U"abc"}});
  ASSERT_EQ(def.Service(), 0);
  const MK_INIT_OP_DEF *op = def.svc.pOprList;
  EXPECT_EQ(op->iValueSubtype, PARM_VALUE_WIDE);
  EXPECT_EQ(op->iValueBytes, 4);
  EXPECT_EQ(op->pNext->iValueBytes, 16);
}

// Multibyte marks the parameter string as written in code page 819 with DBMS type N. The values of
// keys 176, 174 and 80 then come out 8-bit, rendered with an n prefix, while key 33's value stays
// wide. Key 174's S.T splits into table T and qualifier S, table first.
TEST_F(MappingFixture, EightBitParameterStringsGiveEightBitValues) {
  Definition def({Provider(LKP_ALT), {176, 0, U"p\u00e4ss"}, {174, 0, U"S.T"}, {80, 242, U"A"}, {33, 0, U"wide"}});
  def.Multibyte(819, 'N');
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(Operands(def.svc), Strings({"6686=n'p\xe4ss'", "6673=n'T'", "6688=n'S'", "4117=n'A'", "6645='wide'", "4101=0",
                          "4107=5126"}));
  // The password's four characters take one byte each in code page 819. The expected 4 bytes count
  // no terminator, unlike the wide values, and the 8-bit value carries its own code page and DBMS
  // type.
  const MK_INIT_OP_DEF *password = FindOperand(def.svc, ZEMA_OPR_LDS_PASSWORD);
  EXPECT_EQ(password->iValueBytes, 4);
  EXPECT_EQ(password->value.pMcValue->iCodePage, 819);
  EXPECT_EQ(password->value.pMcValue->cDBMSType, 'N');
}

// NAME takes (4 + 1) * 4 = 20 bytes in name form W, terminator included, just as a wide value
// does.
TEST_F(MappingFixture, NamedOperandCarriesItsNameBytes) {
  Definition def({Provider(AGE), {ZEMA_KEY_NAMED_OPERAND, 0, U"v", U"NAME"}});
  ASSERT_EQ(def.Service(), 0);
  const MK_INIT_OP_DEF *op = def.svc.pOprList;
  EXPECT_EQ(op->cNameForm, 'W');
  EXPECT_EQ(op->iNameBytes, 20);
}

// Blanks around each name are trimmed and blanks inside are kept, so A B gives (3 + 1) * 4 = 16
// value bytes.
TEST_F(MappingFixture, NameColumnsTrimTheirNames) {
  Definition def({Provider(EML), {65, 0, U"(  A B  ,  C )"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(Operands(def.svc), Strings({"6542='A B'", "6543='C'", "4101=0", "4107=5126", "4103=0"}));
  EXPECT_EQ(def.svc.pOprList->iValueBytes, 16);
}

// The COL modifier is stored inside parentheses, as K72Col shows. So abc becomes (abc), giving (5
// + 1) * 4 = 24 bytes.
TEST_F(MappingFixture, ColumnModifierValueBytesCountItsParentheses) {
  Definition def({Provider(COL), {72, 0, U"abc"}});
  ASSERT_EQ(def.Service(), 0);
  EXPECT_EQ(def.svc.pOprList->iValueBytes, 24);
}

// Each definition puts a text operand ahead of the bad number, so the null list shows that the
// call releases what it built before the refusal. 2147483648 is one past the largest 32-bit signed
// value. 000000000001 is twelve characters, one over eleven, though its value is 1. Key 41 refuses
// the +5 that key 39 accepts in AgeByPlusNumbers.
TEST_F(MappingFixture, ValuesThatAreNoNumberAreRefused) {
  const struct {
    const char *name;
    uint32_t prv;
    Pair pair;
  } cases[] = {
      {"letters", AGE, {58, INT, U"ten"}},
      {"plus where none is passed over", AGE, {41, INT, U"+5"}},
      {"two plus signs", AGE, {39, INT, U"++5"}},
      {"beyond 32 bits", AGE, {163, INT, U"2147483648"}},
      {"longer than 11 characters", AGE, {58, INT, U"000000000001"}},
      {"integer class", AGE, {34, INT, U"x"}},
      {"both of a pair", LKP, {98, INT, U"9z"}},
      {"code page default", AGE, {54, INT, U"12o8"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Definition def({Provider(c.prv), {33, 0, U"kept until the failure"}, c.pair});
    EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
    EXPECT_EQ(def.svc.pOprList, nullptr);
    // Exactly the refusal's record is on the thread's list, and its message line quotes the value
    // as Printable renders it.
    const std::vector<Captured> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);  // recorded once
    EXPECT_EQ(errors[0].line,
              "KYVMK2965E: Failed to convert parameter value " + Printable(c.pair.value) + " to integer format");
  }
}

// Every other seed of the e-mail provider would leave its hash unkeyed: the definition is refused with
// an error that names the keyword and the provider, never the seed. Other providers keep their forms.
TEST_F(MappingFixture, EmailSeedsThatWouldNotKeyTheHashAreRefused) {
  // Each pair's fourth field is the keyword as written, SEED, and the record names it together
  // with the provider. Comparing the line and the tokens in full shows that neither carries the
  // canary or digit seed text.
  const struct {
    const char *name;
    Pair seed;
  } cases[] = {
      {"@ form", {76, 234, U"@SEED_CANARY_1", U"SEED"}},
      {"$ form", {76, 235, U"$SEED_CANARY_1", U"SEED"}},
      {"@ form of digits", {76, 234, U"@1782341233", U"SEED"}},
      {"empty text", {76, 237, U"", U"SEED"}},
      {"empty digits", {76, INT, U"", U"SEED"}},
      {"a value id of no seed", {76, 1, U"SEED_CANARY_1", U"SEED"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Definition def({Provider(EML), {33, 0, U"kept until the failure"}, c.seed});
    EXPECT_EQ(def.Service(), ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER);
    EXPECT_EQ(def.svc.pOprList, nullptr);
    const std::vector<Captured> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, "KYVMK3028E: Keyword SEED not valid for provider EML");
    EXPECT_EQ(errors[0].tokens, Strings({"SEED", "EML"}));
  }
  // The same @ and $ forms build under COL, HASH and AGE. The column name is included because a
  // HASH definition without a named column is refused.
  for (const uint32_t prv : {COL, HASH, AGE}) {
    Definition def({Provider(prv), {76, 234, U"@V"}, {76, 235, U"$W"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C")});
    EXPECT_EQ(def.Service(), 0) << prv;
  }
}

// Key 65's value needs a ( before the first part and a ) after the last. 2, Last lacks both and is
// reported as missing the opening one, and under AGE even (2) is refused with the opening id.
TEST_F(MappingFixture, NameColumnsNeedTheirParentheses) {
  const struct {
    uint32_t prv;
    std::u32string value;
    int id;
  } cases[] = {
      {EML, U"2, Last", ZEMA_MSG_ADP_NO_OPENING},
      {EML, U"(2", ZEMA_MSG_ADP_NO_CLOSING},
      {EML, U"(2, Last", ZEMA_MSG_ADP_NO_CLOSING},
      {AGE, U"(2)", ZEMA_MSG_ADP_NO_OPENING},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Printable(c.value));
    Definition def({Provider(c.prv), {65, 0, c.value}});
    EXPECT_EQ(def.Service(), c.id);
    EXPECT_EQ(def.svc.pOprList, nullptr);
    const std::vector<Captured> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msgId, c.id);
    // A substring check, since the record's line holds more than the quoted value.
    EXPECT_NE(errors[0].line.find("Invalid parameter value " + Printable(c.value)), std::string::npos);
  }
}

}  // namespace
