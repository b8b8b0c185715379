// Key-to-operand mapping: the one place where the parser's key ids and value ids become operand ids.
//
// Most keys give one operand whose id may depend on the provider and whose value is the pair's text,
// an integer read from it, a constant chosen by the value id, or bits collected into one operand per
// kind. Those keys are rows of the tables below; the keys with a shape of their own are handled in
// MapSpecial.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "adapter_internal.h"
#include "zema/cnv_numeric.h"
#include "zema/cnv_text.h"

using zema::trace::Record;
using zema::trace::Scope;

namespace zema::adapter {
namespace {

// Marks a Choice that fits whatever provider the pair is mapped for. The fits test in Map checks
// for it before comparing the choice's provider with prv_.
constexpr uint32_t kAnyProvider = 0xFFFFFFFFu;

// Only these three providers get real operand ids for keys 71 and 79 and for an integer seed.
// Every other provider gets id 0 there, and the operand is still taken.
bool IsSwapping(uint32_t prv) {
  return prv == ZEMA_VAL_PRV_CDSWAP || prv == ZEMA_VAL_PRV_DDSWAP || prv == ZEMA_VAL_PRV_DSWAP;
}

// Chooses, inside Write, both the subtype and how the value is built: a wide copy, a narrow copy
// or a number read from the text. The three integer forms differ only in how ReadNumber bounds and
// starts the read.
enum class Form : uint8_t {
  kText,     // subtype 2
  kTextOr8,  // subtype 3 in the parameter string's code page when it is 8-bit text, else subtype 2
  kInt,      // subtype 1, the whole text
  kInt11,    // subtype 1, at most 11 characters
  kPlusInt   // subtype 1, a leading "+" passed over
};

// What a row notes for the builder besides its operand.
enum class Mark : uint8_t { kNone, kSrcColNameGiven, kColListGiven, kKeep6721 };

// One candidate operand id for a key. A slot with opr 0 never fits, so the zero-filled trailing
// slots of a row's array are passed over.
struct Choice {
  uint32_t prv;  // kAnyProvider, or the provider value this operand id is for
  uint16_t opr;
};

// A key that gives one operand of the given form. When no choice fits the provider, the operand is
// still counted, empty.
struct ValueRow {
  uint32_t key;
  Form form;
  std::array<Choice, 4> choices;
  // Tells Map which ParamRetInfo field to set after writing the operand. It is set even when the
  // write failed.
  Mark mark = Mark::kNone;
};

// A choice that fits every provider.
constexpr Choice Any(uint16_t opr) { return {kAnyProvider, opr}; }
// The same operand id for each of the three lookup providers. The fourth slot stays zero and never
// fits.
constexpr std::array<Choice, 4> LookupServices(uint16_t opr) {
  return {{{ZEMA_VAL_PRV_LKP, opr}, {ZEMA_VAL_PRV_LKP_ALT, opr}, {ZEMA_VAL_PRV_LKP_RANDOM, opr}, {}}};
}

// Map searches this table first and takes the first row with the key, then kConstantRows,
// kBitsRows and kNidRows, and only then MapSpecial. A key listed here therefore shadows any later
// table or special case. Key 60 fits only the age provider, so for any other provider it yields
// one empty, counted operand.
constexpr ValueRow kValueRows[] = {
    {33, Form::kText, {Any(6645)}},
    {36, Form::kText, {Any(6646)}},
    {39, Form::kPlusInt, {Any(ZEMA_OPR_AGE_DAYS)}},
    {40, Form::kPlusInt, {Any(ZEMA_OPR_AGE_MONTHS)}},
    {41, Form::kInt, {Any(ZEMA_OPR_AGE_PIVOT)}},
    {42, Form::kInt, {Any(ZEMA_OPR_AGE_YEAR)}},
    {43, Form::kPlusInt, {Any(ZEMA_OPR_AGE_WEEKS)}},
    {45, Form::kPlusInt, {Any(ZEMA_OPR_AGE_YEARS)}},
    {57, Form::kTextOr8, LookupServices(6799)},
    {58, Form::kInt11, {Any(ZEMA_OPR_ERROR_LIMIT)}},
    {59, Form::kText, {Any(6721)}, Mark::kKeep6721},
    {60, Form::kText, {{{ZEMA_VAL_PRV_AGE, ZEMA_OPR_DST_FORMAT}}}},
    {63, Form::kTextOr8, {Any(6680)}},
    {68, Form::kText, LookupServices(6683)},
    {69, Form::kText, LookupServices(6684)},
    {70, Form::kText, LookupServices(6690)},
    {73, Form::kTextOr8, LookupServices(6675)},
    {81, Form::kInt, {Any(6732)}},
    {82, Form::kInt, {Any(6729)}},
    {83, Form::kInt, {Any(6730)}},
    {84, Form::kInt, {Any(6731)}},
    {85, Form::kInt, {Any(6726)}},
    {86, Form::kInt, {Any(6727)}},
    {87, Form::kInt, {Any(6728)}},
    {88, Form::kText,
     {{{ZEMA_VAL_PRV_AGE, ZEMA_OPR_SRC_FORMAT},
       {ZEMA_VAL_PRV_HASH, ZEMA_OPR_SRC_FORMAT},
       {ZEMA_VAL_PRV_LKP, ZEMA_OPR_SRC_FORMAT},
       {ZEMA_VAL_PRV_LKP_ALT, ZEMA_OPR_SRC_FORMAT}}}},
    {89, Form::kText, {Any(ZEMA_OPR_SRC_COLNAME)}, Mark::kSrcColNameGiven},
    {90, Form::kTextOr8, LookupServices(6681)},
    {96, Form::kInt11, {{{ZEMA_VAL_PRV_HASH, 6732}, {ZEMA_VAL_PRV_LKP, 6698}}}},
    {106, Form::kText, {Any(6634)}},
    {149, Form::kText, {Any(6829)}},
    {150, Form::kText, {Any(6828)}},
    {152, Form::kText, {Any(6824)}},
    {154, Form::kText, {Any(ZEMA_OPR_EML_DOMAIN)}},
    {156, Form::kText, {Any(ZEMA_OPR_EML_USERPRFX)}},
    {163, Form::kInt, {Any(6716)}},
    {173, Form::kTextOr8, {Any(ZEMA_OPR_LDS_CONNSTR)}},
    {176, Form::kTextOr8, {Any(ZEMA_OPR_LDS_PASSWORD)}},
    {177, Form::kTextOr8, {Any(ZEMA_OPR_LDS_USER)}},
    {183, Form::kInt, {Any(6678)}},
    {185, Form::kTextOr8, {Any(6800)}, Mark::kColListGiven},
};

struct ValueMap {
  uint32_t valueId;
  int32_t value;
};
using ValueMaps = std::array<ValueMap, 4>;

// Returns the first mapping for valueId. Slots with value id 0 are empty and never match, so a
// pair whose value id is 0 gets nullopt and its callers fall back to 0.
std::optional<int32_t> Lookup(const ValueMaps &maps, uint32_t valueId) {
  for (const ValueMap &m : maps) {
    if (m.valueId != 0 && m.valueId == valueId) return m.value;
  }
  return std::nullopt;
}

// A key that gives one integer operand whose value the value id chooses; with `integerText` the
// value id 22 (an integer text) gives the number the text reads as.
struct ConstantRow {
  uint32_t key;
  uint16_t opr;
  ValueMaps values;
  // When set, value id ZEMA_VAL_INTEGER reads the pair's text as the number instead of looking up
  // values.
  bool integerText = false;
};

// An unmapped value id gives the operand 0 through value_or. For example, key 37 with value id 206
// writes 6653 to operand 6642, and any id other than 206 or 207 writes 0. Rows with empty maps and
// integerText give 0 unless the value is integer text.
constexpr ConstantRow kConstantRows[] = {
    {34, 6640, {}, true},
    {37, 6642, {{{206, 6653}, {207, 6652}}}},
    {44, ZEMA_OPR_AGE_NOPIVOTCHECK, {{{46, 1}}}},
    {104, 6635, {{{102, 6648}}}, true},
    {153, ZEMA_OPR_EML_HASHDOMAIN, {{{158, ZEMA_HASHDOMAIN_KEEP}, {159, ZEMA_HASHDOMAIN_TABLE}, {160, ZEMA_HASHDOMAIN_HASH}}}},
    {181, 6682, {}, true},
    {184, ZEMA_OPR_LDS_CONJUNCTION, {{{204, ZEMA_LDS_CONJ_AND}, {205, ZEMA_LDS_CONJ_OR}}}},
};

// Operand ids for the collectors, indexed by ParamFlags::Kind, so each position must stay in step
// with that enum. Bits uses the id only when it creates the first collector of a kind.
constexpr uint16_t kCollectorIds[ParamFlags::kKinds] = {
    ZEMA_OPR_FLAGS,    6501, ZEMA_OPR_NID_FLAGS_UK, ZEMA_OPR_NID_FLAGS_US, ZEMA_OPR_EML_FLAGS,
    ZEMA_OPR_LKP_FLAGS, ZEMA_OPR_HASH_FLAGS, ZEMA_OPR_COL_MODIFIER};

// A key whose value id chooses bits for the collector of its kind.
struct BitsRow {
  uint32_t key;
  ParamFlags::Kind kind;
  ValueMaps bits;
};

// Each row ORs one value into its kind's collector. A value id with no mapping ORs 0, but the
// collector operand is still created if it does not yet exist. Example: key 180 with value id 179
// ORs 0x21 into the lookup collector.
constexpr BitsRow kBitsRows[] = {
    {93, ParamFlags::kFlags, {{{207, 1}}}},
    {94, ParamFlags::kFlags, {{{318, 2}}}},
    {155, ParamFlags::kEmlFlags, {{{207, ZEMA_EML_FLAG_NAME1_INITIAL}}}},
    {180, ParamFlags::kLkpFlags, {{{178, 1}, {179, 0x21}, {206, 2}}}},
    {202, ParamFlags::kNidFlagsUS, {{{47, 2}, {49, 4}}}},
};

// National-identifier keys: the country's decoder and the operands of its outputs.
using NidDecoder = int (*)(const ZEMA_WCHAR *, int32_t *, int32_t *, int32_t *);
struct NidRow {
  uint32_t key;
  NidDecoder decode;
  // Set to 0 for countries without parts; Nid then drops any parts the decoder reports.
  uint16_t partsOpr;  // 0: the country has no parts
  uint16_t sepOpr;
  // kKinds serves as the no-collector mark, so Nid drops flags for those countries.
  ParamFlags::Kind flagsKind;  // kKinds: the country has no flags
};

constexpr NidRow kNidRows[] = {
    {ZEMA_KEY_NID_FORMAT_CA, GetZEMAFormatNidCA, ZEMA_OPR_NID_PARTS_CA, ZEMA_OPR_NID_SEP_CA, ParamFlags::kKinds},
    {ZEMA_KEY_NID_FORMAT_ES, GetZEMAFormatNidES, 0, ZEMA_OPR_NID_SEP_ES, ParamFlags::kKinds},
    {ZEMA_KEY_NID_FORMAT_FR, GetZEMAFormatNidFR, ZEMA_OPR_NID_PARTS_FR, ZEMA_OPR_NID_SEP_FR, ParamFlags::kKinds},
    {ZEMA_KEY_NID_FORMAT_IT, GetZEMAFormatNidIT, ZEMA_OPR_NID_PARTS_IT, ZEMA_OPR_NID_SEP_IT, ParamFlags::kKinds},
    {ZEMA_KEY_NID_FORMAT_UK, GetZEMAFormatNidUK, ZEMA_OPR_NID_PARTS_UK, ZEMA_OPR_NID_SEP_UK, ParamFlags::kNidFlagsUK},
    {ZEMA_KEY_NID_FORMAT_US, GetZEMAFormatNidUS, 0, ZEMA_OPR_NID_SEP_US, ParamFlags::kNidFlagsUS},
};

// A linear search that returns the first row whose key matches, or nullptr.
template <typename Row, std::size_t N>
const Row *FindRow(const Row (&rows)[N], uint32_t key) {
  const auto it = std::find_if(std::begin(rows), std::end(rows), [&](const Row &r) { return r.key == key; });
  return it != std::end(rows) ? it : nullptr;
}

constexpr auto kOpeningParen = Wide(U"(");
constexpr auto kClosingParen = Wide(U")");
constexpr auto kTrue = Wide(U"TRUE");
constexpr auto kFalse = Wide(U"FALSE");

// Lookup-source kinds by keyword; a value that begins with none of them is passed on as text.
struct LdsKeyword {
  std::u32string_view word;
  int32_t kind;
};
// Tested in this order as case-ignoring prefixes, so "oracle19" gives the ORACLE kind. Both MSS
// and ODBC give the same kind.
constexpr LdsKeyword kLdsKeywords[] = {
    {U"QR7TAQ", ZEMA_LDS_TYPE_QR7TAQ},
    {U"QR7HNX", ZEMA_LDS_TYPE_QR7HNX},
    {U"ORACLE", ZEMA_LDS_TYPE_ORACLE},
    {U"MSS", ZEMA_LDS_TYPE_MSS},
    {U"ODBC", ZEMA_LDS_TYPE_MSS},
};

// One pair being mapped. Operands are taken one by one: the fresh node first, then new nodes linked
// behind the one before; every operand taken is counted.
class Mapper {
 public:
  // secret_ is worked out once from the key. Write adds the operand's own secrecy on top of it.
  Mapper(uint32_t key, const ZEMA_WCHAR *keyText, uint32_t valueId, const ZEMA_WCHAR *value, int32_t valueBytes,
         MK_INIT_OP_DEF *fresh, ParamFlags &flags, ParamRetInfo &ret, ErrorAnchorBlock *eab, TextForm8 form8,
         uint32_t prv)
      : key_(key), keyText_(keyText), valueId_(valueId), value_(value), valueBytes_(valueBytes), fresh_(fresh),
        flags_(flags), ret_(ret), eab_(eab), form8_(form8), prv_(prv), secret_(IsSecretKey(key)) {}

  int Map();
  // Operands taken so far, including empty ones with id 0. Bits into an existing collector adds
  // none, so a valid pair can leave this at 0.
  int16_t count() const { return count_; }

 private:
  int MapSpecial();
  int Take(MK_INIT_OP_DEF **out);
  // An operand without value: the given id (0 for none) and subtype 0.
  int Bare(uint16_t opr) {
    MK_INIT_OP_DEF *op = nullptr;
    if (const int rc = Take(&op); rc != 0) return rc;
    op->usOprId = opr;
    return 0;
  }
  // Gives the pair an operand slot with no id, so it still counts toward the operand total.
  int Empty() { return Bare(0); }
  int Write(uint16_t opr, Form form, const ZEMA_WCHAR *text, MK_INIT_OP_DEF **out = nullptr);
  int Write(uint16_t opr, Form form) { return Write(opr, form, value_); }
  int Integer(uint16_t opr, int32_t value);
  int Constant(uint16_t opr, const ValueMaps &values);
  int Bits(ParamFlags::Kind kind, int32_t bits);
  // A value id with no bits mapped ORs 0. If the kind has no collector yet, one is still created
  // with value 0.
  int Bits(ParamFlags::Kind kind, const ValueMaps &bits) { return Bits(kind, Lookup(bits, valueId_).value_or(0)); }
  int ReadNumber(Form form, int32_t *number);
  // The value's text without its first character (the parser's marker of some value classes).
  const ZEMA_WCHAR *ValueTail() const { return value_[0] != 0 ? value_ + 1 : value_; }

  int Method();
  int NameColumns();
  int ColumnModifier();
  int QualifiedTable();
  int LookupSourceType();
  int NamedOperand();
  int Seed();
  bool EmailKeysWithSeed() const;
  int Nid(const NidRow &row);

  const uint32_t key_;
  const ZEMA_WCHAR *const keyText_;
  const uint32_t valueId_;
  const ZEMA_WCHAR *const value_;
  const int32_t valueBytes_;
  // The node the caller already owns. It receives the first operand, and every later one is
  // allocated and linked behind last_.
  MK_INIT_OP_DEF *const fresh_;
  // Shared by reference with the caller across the pairs of one definition, so a collector made
  // for one pair collects the bits of later pairs too.
  ParamFlags &flags_;
  ParamRetInfo &ret_;
  ErrorAnchorBlock *const eab_;
  const TextForm8 form8_;
  const uint32_t prv_;
  const bool secret_;
  // The tail of this pair's chain. Take links to it, and Bits and key 66 read it right after
  // Integer to remember the node just created.
  MK_INIT_OP_DEF *last_ = nullptr;
  int16_t count_ = 0;
};

// The first call returns fresh_ without allocating. Each later call allocates a node and links it
// behind last_, so three operands are fresh_ followed by two new nodes, with count_ at 3. On
// allocation failure the chain and count stay as they were, and the nodes already taken remain
// linked.
int Mapper::Take(MK_INIT_OP_DEF **out) {
  MK_INIT_OP_DEF *node = fresh_;
  if (count_ > 0) {
    node = NewOperandNode();
    if (node == nullptr) return Fail(eab_, ZEMA_MSG_ADP_OPERAND_ALLOC, ZEMA_TOKID_PARMKEY, keyText_);
    last_->pNext = node;
  }
  last_ = node;
  ++count_;
  *out = node;
  return 0;
}

// maxChars starts as the value's size in characters. kInt11 caps it at kDecimalChars, and kPlusInt
// starts at index 1 when the text begins with '+': "+30" is read as 30. The failure is reported
// with the value text and the key's secrecy flag.
int Mapper::ReadNumber(Form form, int32_t *number) {
  int32_t start = 0;
  int32_t maxChars = valueBytes_ / static_cast<int32_t>(sizeof(ZEMA_WCHAR));
  if (form == Form::kPlusInt && value_[0] == '+') start = 1;
  if (form == Form::kInt11) maxChars = kDecimalChars;
  if (ReadInteger(value_, start, maxChars, number)) return 0;
  return Fail(eab_, ZEMA_MSG_ADP_NOT_INTEGER, ZEMA_TOKID_PARMVALUE, value_, secret_);
}

// The operand is taken and its id set before the value is built, so a failed conversion still
// leaves it counted and linked. *out is set first, so the caller gets the node even when this
// fails.
int Mapper::Write(uint16_t opr, Form form, const ZEMA_WCHAR *text, MK_INIT_OP_DEF **out) {
  MK_INIT_OP_DEF *op = nullptr;
  if (const int rc = Take(&op); rc != 0) return rc;
  if (out != nullptr) *out = op;
  op->usOprId = opr;
  const bool secret = secret_ || IsSecretOperand(opr);
  switch (form) {
    // Narrow text is used only when the request's 8-bit form is multibyte. Otherwise the case
    // falls through to the wide copy.
    case Form::kTextOr8:
      if (form8_.multibyte) {
        op->iValueSubtype = PARM_VALUE_MULTIBYTE;
        return CreateNarrowValue(op, text, form8_.dbmsType, form8_.codePage, eab_, secret);
      }
      [[fallthrough]];
    case Form::kText:
      op->iValueSubtype = PARM_VALUE_WIDE;
      return CreateWideValue(op, text, eab_, secret);
    // Covers kInt, kInt11 and kPlusInt; the number is read straight into the operand.
    default:
      op->iValueSubtype = PARM_VALUE_INTEGER;
      return ReadNumber(form, &op->value.iValue);
  }
}

int Mapper::Integer(uint16_t opr, int32_t value) {
  MK_INIT_OP_DEF *op = nullptr;
  if (const int rc = Take(&op); rc != 0) return rc;
  op->usOprId = opr;
  op->iValueSubtype = PARM_VALUE_INTEGER;
  op->value.iValue = value;
  return 0;
}

int Mapper::Constant(uint16_t opr, const ValueMaps &values) {
  // An unmapped value id gives 0.
  return Integer(opr, Lookup(values, valueId_).value_or(0));
}

// The first bits of a kind create its collector with the kind's id from kCollectorIds and record
// it in flags_. Later bits only OR into it and take no operand. Example: key 93 with value id 207
// and then key 94 with value id 318 leave one collector holding 3.
int Mapper::Bits(ParamFlags::Kind kind, int32_t bits) {
  if (MK_INIT_OP_DEF *collector = flags_.operands[kind]; collector != nullptr) {
    collector->value.iValue |= bits;
    return 0;
  }
  if (const int rc = Integer(kCollectorIds[kind], bits); rc != 0) return rc;
  flags_.operands[kind] = last_;
  return 0;
}

// The table order here decides which mapping a key gets. Keys found in none of the tables go to
// MapSpecial.
int Mapper::Map() {
  if (const ValueRow *row = FindRow(kValueRows, key_)) {
    // A choice fits when it has an id and names this provider or any provider. The first fitting
    // choice in row order wins.
    const auto fits = [&](const Choice &c) { return c.opr != 0 && (c.prv == kAnyProvider || c.prv == prv_); };
    const auto choice = std::find_if(row->choices.begin(), row->choices.end(), fits);
    if (choice == row->choices.end()) return Empty();
    MK_INIT_OP_DEF *op = nullptr;
    const int rc = Write(choice->opr, row->form, value_, &op);
    if (row->mark == Mark::kSrcColNameGiven) ret_.bSrcColNameGiven = 1;
    if (row->mark == Mark::kColListGiven) ret_.bColListGiven = 1;
    if (row->mark == Mark::kKeep6721) ret_.pOpr6721 = op;
    return rc;
  }
  if (const ConstantRow *row = FindRow(kConstantRows, key_)) {
    // Integer text goes through ReadNumber, so non-digits fail here instead of falling back to 0.
    if (row->integerText && valueId_ == ZEMA_VAL_INTEGER) return Write(row->opr, Form::kInt);
    return Constant(row->opr, row->values);
  }
  if (const BitsRow *row = FindRow(kBitsRows, key_)) return Bits(row->kind, row->bits);
  if (const NidRow *row = FindRow(kNidRows, key_)) return Nid(*row);
  return MapSpecial();
}

// Cases that take no operand return 0, and so does the default for keys not listed. Such pairs
// report a count of 0.
int Mapper::MapSpecial() {
  const bool col = prv_ == ZEMA_VAL_PRV_COL;
  switch (key_) {
    case 35:
      // Value id 167 drops the first character of the value, as ValueTail does; 168 keeps the
      // whole text.
      if (valueId_ == 167) return Write(6644, Form::kText, ValueTail());
      if (valueId_ == 168) return Write(6641, Form::kText);
      return Empty();
    // Providers other than the column provider, e-mail, hash and lookup get an integer operand
    // with id 0. Choosing value id 31 under the column provider is also recorded in ret_.
    case 52: {
      uint16_t opr = 0;
      if (col) opr = ZEMA_OPR_COL_ALGO;
      if (prv_ == ZEMA_VAL_PRV_EML || prv_ == ZEMA_VAL_PRV_HASH || prv_ == ZEMA_VAL_PRV_LKP) opr = ZEMA_OPR_ALGO;
      if (valueId_ == 31 && col) ret_.bHashAskedForCol = 1;
      return Constant(opr, {{{32, 6650}, {31, 6651}, {161, ZEMA_ALGO_DEFAULT}, {162, ZEMA_ALGO_SHA256}}});
    }
    // The column provider takes no operand here; it only records whether value id 51 was chosen.
    case 53:
      switch (prv_) {
        case ZEMA_VAL_PRV_EML:
          return Bits(ParamFlags::kEmlFlags, {{{50, ZEMA_EML_FLAG_LOWER}, {51, ZEMA_EML_FLAG_UPPER}}});
        case ZEMA_VAL_PRV_HASH:
          return Bits(ParamFlags::kHashFlags, {{{51, 1}}});
        case ZEMA_VAL_PRV_LKP:
          return Bits(ParamFlags::kLkpFlags, {{{51, 4}}});
        case ZEMA_VAL_PRV_COL:
          if (valueId_ == 51) ret_.bUpperAsked = 1;
          return 0;
        default:
          return 0;
      }
    // The code page goes into ret_ and no operand is taken.
    case 54:
      return GetCPValue(value_, &ret_.iDefaultCodePage, eab_);
    case 56:
      return GetDBMSTypeValue(valueId_, &ret_.cDefaultDBMSType);
    case 64:
      return Method();
    case 65:
      if (prv_ != ZEMA_VAL_PRV_EML) return Fail(eab_, ZEMA_MSG_ADP_NO_OPENING, ZEMA_TOKID_PARMVALUE, value_);
      return NameColumns();
    // Unlike Bits, this slot is replaced, not ORed: a later pair with value id 165 or 166
    // overwrites the kind, and any other value id leaves it as it was. The first pair creates the
    // operand, with 0 when its value id is unmapped.
    case 66: {
      if (prv_ != ZEMA_VAL_PRV_CCN) return 0;
      const std::optional<int32_t> kind = Lookup({{{165, 2}, {166, 1}}}, valueId_);
      if (MK_INIT_OP_DEF *op = flags_.operands[ParamFlags::kCcnKind]; op != nullptr) {
        if (kind) op->value.iValue = *kind;
        return 0;
      }
      if (const int rc = Integer(6501, kind.value_or(0)); rc != 0) return rc;
      flags_.operands[ParamFlags::kCcnKind] = last_;
      return 0;
    }
    case 71:
    case 79: {
      // Key 71 maps to 6827 and key 79 to 6831 under a swapping provider. Other providers still
      // get a counted operand with id 0.
      const uint16_t opr = IsSwapping(prv_) ? (key_ == 71 ? 6827 : 6831) : 0;
      return valueId_ == ZEMA_VAL_INTEGER ? Write(opr, Form::kInt) : Bare(opr);
    }
    case 72:
      if (prv_ == ZEMA_VAL_PRV_HASH) return Write(6722, Form::kText);
      if (prv_ == ZEMA_VAL_PRV_LKP) return Write(6676, Form::kText);
      if (col) return ColumnModifier();
      return 0;
    // Example: value id 101 gives operand 6638 with the value 6649, while 103 gives the same
    // operand with 1.
    case 74:
      if (!col) return 0;
      if (valueId_ == 103) return Integer(6638, 1);
      if (valueId_ == 105) return Integer(6636, 1);
      if (valueId_ == 101) return Integer(6638, 6649);
      return Empty();
    case 76:
      return Seed();
    case 78:
      if (prv_ == ZEMA_VAL_PRV_HASH) return Write(6723, Form::kText);
      if (prv_ == ZEMA_VAL_PRV_EML) {
        return Constant(ZEMA_OPR_EML_SEPARATOR, {{{239, ZEMA_SEP_DOT}, {240, ZEMA_SEP_UNDERSCORE}}});
      }
      return Empty();
    // Only value id 242 takes an operand and marks the column list as given.
    case 80:
      if (valueId_ != 242) return Empty();
      ret_.bColListGiven = 1;
      return Write(ZEMA_OPR_COLLIST, Form::kTextOr8);
    case 92:
      if (col && valueId_ == 315) ret_.bTrimAsked = 1;
      return 0;
    case 95:
      if (col && (valueId_ == 296 || valueId_ == 303 || valueId_ == 38)) return Write(6643, Form::kText);
      return 0;
    case 97:
      if ((prv_ == ZEMA_VAL_PRV_LKP || prv_ == ZEMA_VAL_PRV_LKP_ALT) && valueId_ == 320) return Bare(6691);
      return 0;
    case 98:
    case 99:
    case 100: {
      // Two operands of the same number: the hash provider's and the lookup service's pairs of ids.
      const int k = static_cast<int>(key_) - 98;
      uint16_t first = 0;
      uint16_t second = 0;
      if (prv_ == ZEMA_VAL_PRV_HASH) first = 6726 + k, second = 6729 + k;
      if (prv_ == ZEMA_VAL_PRV_LKP) first = 6692 + k, second = 6695 + k;
      if (first == 0) return Empty();
      int32_t number = 0;
      if (const int rc = ReadNumber(Form::kInt11, &number); rc != 0) return rc;
      if (const int rc = Integer(first, number); rc != 0) return rc;
      return Integer(second, number);
    }
    case 151:
      // A flag given by neither keyword has no value: an operand of subtype 2 always carries a text.
      if (valueId_ != 206 && valueId_ != 207) return Bare(6826);
      // Value id 207 gives the text TRUE and 206 gives FALSE.
      return Write(6826, Form::kText, valueId_ == 207 ? kTrue.data() : kFalse.data());
    case 174:
      return QualifiedTable();
    case 175:
      return LookupSourceType();
    case ZEMA_KEY_NAMED_OPERAND:
      return NamedOperand();
    default:
      return 0;
  }
}

// Value ids 188 and 189 set the method for any provider. Id 187 means a column method or an e-mail
// flag bit, depending on the provider, and other providers ignore it.
int Mapper::Method() {
  switch (valueId_) {
    case 188:
    case 189:
      ret_.bMethodGiven = 1;
      return Integer(ZEMA_OPR_METHOD, valueId_ == 188 ? ZEMA_METHOD_MASK : ZEMA_METHOD_RANDOM);
    case 187:
      if (prv_ == ZEMA_VAL_PRV_COL) {
        ret_.bColMethodGiven = 1;
        return Integer(ZEMA_OPR_COL_METHOD, 6647);
      }
      if (prv_ == ZEMA_VAL_PRV_EML) return Bits(ParamFlags::kEmlFlags, ZEMA_EML_FLAG_HASH_ENABLED);
      return 0;
    default:
      return 0;
  }
}

// "(first[, second])": each part a column number counted from 1, or a column name.
int Mapper::NameColumns() {
  // Text before the opening parenthesis is skipped and text after the closing one is ignored.
  const std::size_t chars = Length(value_);
  const ZEMA_WCHAR *end = value_ + chars;
  const ZEMA_WCHAR *open = std::find(value_, end, kOpeningParen[0]);
  if (open == end) return Fail(eab_, ZEMA_MSG_ADP_NO_OPENING, ZEMA_TOKID_PARMVALUE, value_);

  static constexpr uint16_t kIndexIds[] = {ZEMA_OPR_EML_NAME1COL_INDEX, ZEMA_OPR_EML_NAME2COL_INDEX};
  static constexpr uint16_t kNameIds[] = {ZEMA_OPR_EML_NAME1COL_NAME, ZEMA_OPR_EML_NAME2COL_NAME};
  const ZEMA_WCHAR *part = open + 1;
  // At most two parts. The first ends at ')' or ',', and the second only at ')', so "(a,b,c)"
  // gives a second name of "b,c". Example: "(2, Last)" gives index 1 for the first column and the
  // name "Last" for the second.
  for (int i = 0; i < 2; ++i) {
    const auto isEnd = [&](ZEMA_WCHAR c) { return c == kClosingParen[0] || (i == 0 && c == ','); };
    const ZEMA_WCHAR *stop = std::find_if(part, end, isEnd);
    if (stop == end) return Fail(eab_, ZEMA_MSG_ADP_NO_CLOSING, ZEMA_TOKID_PARMVALUE, value_);
    const auto length = static_cast<int32_t>(stop - part);

    // Blanks around a part are not part of it: "(1, 2)" names two column numbers.
    const auto isBlank = [](ZEMA_WCHAR c) { return c == ' '; };
    const ZEMA_WCHAR *first = std::find_if_not(part, stop, isBlank);
    const ZEMA_WCHAR *last = std::find_if_not(std::make_reverse_iterator(stop), std::make_reverse_iterator(first),
                                              isBlank).base();
    // An empty or all-blank part has no digits and so becomes a name.
    const auto digitCount = static_cast<int32_t>(last - first);
    int32_t number = 0;
    // The part is read in a terminated copy: the text goes on behind it.
    std::array<ZEMA_WCHAR, kDecimalChars + 1> digits{};
    // A part counts as a number only if its trimmed length is between 1 and kDecimalChars, so it
    // fits in digits and leaves the terminator already zeroed.
    const bool numeric = digitCount > 0 && digitCount <= kDecimalChars &&
                         (std::copy(first, last, digits.begin()), ReadInteger(digits.data(), 0, digitCount, &number));
    MK_INIT_OP_DEF *op = nullptr;
    if (const int rc = Take(&op); rc != 0) return rc;
    if (numeric) {
      op->usOprId = kIndexIds[i];
      op->iValueSubtype = PARM_VALUE_INTEGER;
      // Columns are written 1-based and stored 0-based.
      op->value.iValue = number - 1;
    } else {
      op->usOprId = kNameIds[i];
      op->iValueSubtype = PARM_VALUE_WIDE;
      const auto bytes = static_cast<int32_t>((length + 1) * sizeof(ZEMA_WCHAR));
      if (const int rc = CreateWideBuffer(op, bytes, eab_, value_, false); rc != 0) return rc;
      ZEMA_WCHAR *name = op->value.pWcValue->pwszValue;
      std::copy(part, stop, name);
      // The name is copied untrimmed. Its byte count is then worked out from the trimmed length
      // plus the terminator.
      int32_t trimmed = length;
      TrimSpacesW(name, &trimmed, 1, 1);
      op->iValueBytes = static_cast<int32_t>((trimmed + 1) * sizeof(ZEMA_WCHAR));
    }
    // A first part closed by ')' ends the loop, so "(3)" yields one operand.
    if (*stop == kClosingParen[0]) break;
    part = stop + 1;
  }
  return 0;
}

// "(" value ")" in a buffer with room for the indicators that the builder may append.
int Mapper::ColumnModifier() {
  MK_INIT_OP_DEF *op = nullptr;
  if (const int rc = Take(&op); rc != 0) return rc;
  op->usOprId = ZEMA_OPR_COL_MODIFIER;
  op->iValueSubtype = PARM_VALUE_WIDE;
  // Recorded in flags_ before the buffer is made, so the slot points at this operand even if the
  // allocation then fails.
  flags_.operands[ParamFlags::kColModifier] = op;
  if (const int rc = CreateWideBuffer(op, valueBytes_ + 32, eab_, value_, false); rc != 0) return rc;
  ZEMA_WCHAR *text = op->value.pWcValue->pwszValue;
  *text++ = kOpeningParen[0];
  text = std::copy(value_, value_ + Length(value_), text);
  *text = kClosingParen[0];
  op->iValueBytes = valueBytes_ + 8;
  return 0;
}

// "schema.table": the table, then the schema.
int Mapper::QualifiedTable() {
  const std::size_t chars = Length(value_);
  const ZEMA_WCHAR *dot = std::find(value_, value_ + chars, static_cast<ZEMA_WCHAR>('.'));
  if (dot == value_ + chars) return Write(ZEMA_OPR_LDS_TABLE, Form::kTextOr8);
  if (const int rc = Write(ZEMA_OPR_LDS_TABLE, Form::kTextOr8, dot + 1); rc != 0) return rc;

  const auto schemaChars = static_cast<std::size_t>(dot - value_);
  MK_INIT_OP_DEF *op = nullptr;
  if (const int rc = Take(&op); rc != 0) return rc;
  op->usOprId = ZEMA_OPR_LDS_SCHEMA;
  if (form8_.multibyte) {
    op->iValueSubtype = PARM_VALUE_MULTIBYTE;
    // The schema is copied into a zeroed, terminated scratch string for the narrow conversion, and
    // that string is freed whatever the result.
    ZEMA_WCHAR *schema = AllocateZeroed<ZEMA_WCHAR>(schemaChars + 1);
    if (schema == nullptr) return Fail(eab_, ZEMA_MSG_ADP_OPERAND_ALLOC, ZEMA_TOKID_PARMKEY, keyText_);
    std::copy(value_, dot, schema);
    const int rc = CreateNarrowValue(op, schema, form8_.dbmsType, form8_.codePage, eab_, false);
    std::free(schema);
    return rc;
  }
  op->iValueSubtype = PARM_VALUE_WIDE;
  const auto bytes = static_cast<int32_t>((schemaChars + 1) * sizeof(ZEMA_WCHAR));
  if (const int rc = CreateWideBuffer(op, bytes, eab_, value_, false); rc != 0) return rc;
  std::copy(value_, dot, op->value.pWcValue->pwszValue);
  return 0;
}

int Mapper::LookupSourceType() {
  for (const LdsKeyword &k : kLdsKeywords) {
    // The first keyword that prefixes the value, ignoring case, gives an integer kind. A value
    // matching none is kept as its text.
    if (StartsWithIgnoringCase(value_, k.word)) return Integer(ZEMA_OPR_LDS_TYPE, k.kind);
  }
  return Write(ZEMA_OPR_LDS_TYPE, Form::kText);
}

// An operand with id 0 that carries the key text as its name and the value as text.
int Mapper::NamedOperand() {
  MK_INIT_OP_DEF *op = nullptr;
  if (const int rc = Take(&op); rc != 0) return rc;
  op->cNameForm = TEXT_FORM_WIDE;
  op->iValueSubtype = PARM_VALUE_WIDE;
  // Each failed allocation returns with the operand already taken and counted, and its name only
  // partly set.
  op->pName = AllocateZeroed<MKPRM_NAME_WC_SS>();
  if (op->pName == nullptr) return Fail(eab_, ZEMA_MSG_ADP_OPERAND_ALLOC, ZEMA_TOKID_PARMKEY, keyText_);
  const std::size_t chars = Length(keyText_);
  // Zeroed with room for one more character, so the copied key text ends in a terminator, and
  // iNameBytes counts it.
  op->pName->pwszName = AllocateZeroed<ZEMA_WCHAR>(chars + 1);
  if (op->pName->pwszName == nullptr) return Fail(eab_, ZEMA_MSG_ADP_OPERAND_ALLOC, ZEMA_TOKID_PARMKEY, keyText_);
  std::copy(keyText_, keyText_ + chars, op->pName->pwszName);
  op->iNameBytes = static_cast<int32_t>((chars + 1) * sizeof(ZEMA_WCHAR));
  return CreateWideValue(op, value_, eab_, secret_);
}

// Whether the e-mail provider keys its hash with the seed as the definition wrote it, or, for
// SEED=HMAC and SEED=NONE, does what the keyword says. The forms that other providers read as the
// source of a seed (@name, $name) name none that it has, and an empty seed would leave its hash
// unkeyed: taken, each would hash with no key in silence.
bool Mapper::EmailKeysWithSeed() const {
  // Value ids 234, 235 and every other id fall to false and are refused below.
  switch (valueId_) {
    case 236:
    case 238:
      return true;
    case 237:
    case ZEMA_VAL_INTEGER:
      return value_[0] != 0;
    default:
      return false;
  }
}

// Key 76, the seeds and their relatives, by value id and provider.
int Mapper::Seed() {
  // Refused forms return the error before any operand is taken, so the pair adds nothing to the
  // chain.
  if (prv_ == ZEMA_VAL_PRV_EML) {
    if (!EmailKeysWithSeed()) {
      // The keyword and the provider, never the seed.
      ErrorCaptureEAB(eab_, 0, ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER, 2);
      TokenCaptureEAB(eab_, keyText_, WVARCHAR_SZ, ZEMA_TOKID_PARMKEY, 0);
      TokenCaptureEAB(eab_, "EML", VARCHAR_SZ, ZEMA_TOKID_PROVIDER, 0);
      return ZEMA_MSG_ADP_FORM_NOT_FOR_PROVIDER;
    }
    // A seed of digits is a seed like any other text.
    if (valueId_ == ZEMA_VAL_INTEGER) return Write(ZEMA_OPR_EML_HASHSEED, Form::kText);
  }
  // The first choice that names this provider. A provider with none gets id 0, and its operand is
  // still taken.
  const auto pick = [&](std::initializer_list<Choice> choices) -> uint16_t {
    for (const Choice &c : choices) {
      if (c.prv == prv_) return c.opr;
    }
    return 0;
  };
  switch (valueId_) {
    case 237:
      switch (prv_) {
        case ZEMA_VAL_PRV_EML: return Write(ZEMA_OPR_EML_HASHSEED, Form::kText);
        case ZEMA_VAL_PRV_COL: return Write(6632, Form::kText);
        // The hash and lookup providers read this seed as a number, so text that is not an integer
        // fails. The column provider keeps it as text.
        case ZEMA_VAL_PRV_HASH: return Write(6717, Form::kInt);
        case ZEMA_VAL_PRV_LKP: return Write(6677, Form::kInt);
        default: return Empty();
      }
    case 238:
      return Integer(pick({{ZEMA_VAL_PRV_COL, 6633}, {ZEMA_VAL_PRV_HASH, 6719}}), 0);
    case 234:
      return Write(pick({{ZEMA_VAL_PRV_COL, 6631}, {ZEMA_VAL_PRV_HASH, 6718}}), Form::kText, ValueTail());
    case 235: {
      MK_INIT_OP_DEF *op = nullptr;
      const uint16_t opr = pick({{ZEMA_VAL_PRV_HASH, 6720}});
      const int rc = Write(opr, Form::kText, ValueTail(), &op);
      // Only the hash provider's operand is kept in ret_. For other providers an empty operand is
      // still written and counted.
      if (opr != 0) ret_.pOpr6720 = op;
      return rc;
    }
    case ZEMA_VAL_INTEGER:
      return Write(IsSwapping(prv_) ? 6825 : 0, Form::kInt);
    case 236: {
      const bool hmac = prv_ == ZEMA_VAL_PRV_EML || prv_ == ZEMA_VAL_PRV_HASH || prv_ == ZEMA_VAL_PRV_LKP;
      return Bare(hmac ? ZEMA_OPR_SEED_HMAC : 0);
    }
    default:
      return Empty();
  }
}

// Each non-zero output of the country's decoder: the parts and the separator as operands of their
// own, the flags as bits of the country's collector.
int Mapper::Nid(const NidRow &row) {
  int32_t parts = 0;
  int32_t sep = 0;
  int32_t flags = 0;
  if (row.decode(value_, &parts, &sep, &flags) != 0) {
    return Fail(eab_, ZEMA_MSG_ADP_NID_FORMAT, ZEMA_TOKID_PARMVALUE, value_);
  }
  if (parts != 0 && row.partsOpr != 0) {
    if (const int rc = Integer(row.partsOpr, parts); rc != 0) return rc;
  }
  if (sep != 0) {
    if (const int rc = Integer(row.sepOpr, sep); rc != 0) return rc;
  }
  if (flags != 0 && row.flagsKind != ParamFlags::kKinds) return Bits(row.flagsKind, flags);
  return 0;
}

}  // namespace

// Rejects a null text, a negative start, and text longer than start plus maxChars before
// converting. For example, "+1234" with start 1 needs maxChars of at least 4. *value is written
// only on success.
bool ReadInteger(const ZEMA_WCHAR *text, int32_t start, int32_t maxChars, int32_t *value) {
  if (text == nullptr || start < 0 || Length(text) > static_cast<std::size_t>(start) + maxChars) return false;
  int32_t number = 0;
  if (ZEMACnvWVarcharSzToInt(text, &number, start, maxChars) != 0) return false;
  *value = number;
  return true;
}

int GetCPValue(const ZEMA_WCHAR *pwcValue, int32_t *piValue, ErrorAnchorBlock *pEAB) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnGetCPValue), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.wtext("pwcValue", pwcValue).addr("piValue", piValue).addr("pEAB", pEAB);
    trc.write(r);
  }
  // A null target returns -1, which passes through the trace end.
  if (piValue == nullptr) return trc.end(-1, __LINE__);
  int32_t number = 0;
  if (!ReadInteger(pwcValue, 0, kDecimalChars, &number)) {
    return trc.end(Fail(pEAB, ZEMA_MSG_ADP_NOT_INTEGER, ZEMA_TOKID_PARMVALUE, pwcValue), __LINE__);
  }
  *piValue = number;
  return trc.end(0, __LINE__);
}

int GetDBMSTypeValue(uint32_t uiValueID, char *pcDataDBMSType) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnGetDBMSTypeValue), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.u32("uiValueID", uiValueID);
    if (pcDataDBMSType != nullptr) r.ch("cDataDBMSType", *pcDataDBMSType);
    trc.write(r);
  }
  // Indexed by the value id's offset from ZEMA_VAL_DBMS_FIRST, and the static_assert keeps the
  // table one letter per id in that range. Ids outside the range leave *pcDataDBMSType unchanged
  // and still return 0.
  static constexpr char kLetters[] = {'*', 'C', '2', 'I', 'Z', 'N', 'M', 'O', 'G', 'S', 'T'};
  static_assert(std::size(kLetters) == ZEMA_VAL_DBMS_LAST - ZEMA_VAL_DBMS_FIRST + 1);
  if (pcDataDBMSType != nullptr && uiValueID >= ZEMA_VAL_DBMS_FIRST && uiValueID <= ZEMA_VAL_DBMS_LAST) {
    *pcDataDBMSType = kLetters[uiValueID - ZEMA_VAL_DBMS_FIRST];
  }
  return trc.end(0, __LINE__);
}

int ZEMAGetParamDefI(uint32_t uiKeyID, const ZEMA_WCHAR *pKey, int32_t iKeyBytes, uint32_t uiValueID,
                     const ZEMA_WCHAR *pVal, int32_t iValBytes, MK_INIT_OP_DEF **ppOpDef1, int16_t *pOprCount,
                     ParamFlags *pFlags, ParamRetInfo *pRetInfo, ErrorAnchorBlock *pEAB, const ParmGenDef *pRequest,
                     uint32_t uiPrvID) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnGetParamDef), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  // Decides only whether the value's text is traced. The Mapper works out its own secrecy from the
  // key.
  const bool secret = IsSecretKey(uiKeyID);
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.u32("uiKeyID", uiKeyID).wtext("pKey", pKey).i32("iKeyBytes", iKeyBytes).u32("uiValueID", uiValueID);
    TraceText(r, "pVal", pVal, secret);
    r.i32("iValBytes", iValBytes).addr("pOpDef1", ppOpDef1).addr("pOprCount", pOprCount).addr("pFlags", pFlags);
    r.addr("pRetInfo", pRetInfo).addr("pEAB", pEAB);
    trc.write(r);
  }
  if (trc.on(KNL_TRC_DUMP)) {
    Record r = trc.dump(__LINE__);
    r.wtext("pKey", pKey);
    TraceText(r, "pVal", pVal, secret);
    trc.write(r);
  }
  // *ppOpDef1 must already hold the node for the first operand. pEAB and pRequest are not checked
  // here and are handed on as they are.
  if (pKey == nullptr || pVal == nullptr || ppOpDef1 == nullptr || *ppOpDef1 == nullptr || pOprCount == nullptr ||
      pFlags == nullptr || pRetInfo == nullptr) {
    return trc.end(-1, __LINE__);
  }
  Mapper mapper(uiKeyID, pKey, uiValueID, pVal, iValBytes, *ppOpDef1, *pFlags, *pRetInfo, pEAB,
                RequestTextForm(pRequest), uiPrvID);
  const int rc = mapper.Map();
  // The count is written only on success. After a failure, nodes taken before the error stay
  // linked behind *ppOpDef1 while *pOprCount keeps its old value.
  if (rc == 0) *pOprCount = mapper.count();
  return trc.end(rc, __LINE__);
}

}  // namespace zema::adapter
