// ParmGen_Service: the parser's key/value pairs of one masking definition become the service id and
// the operand and column-definition lists of an MK_SVC_DEF.
//
// The first pair names the provider (or a user-written provider library); column-definition sub-keys
// build the column list; every other pair goes to the key-to-operand mapping. The operand list always
// ends with one fresh node for the next pair to fill; the defaults that the definition left out are
// appended at the end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "adapter_internal.h"
#include "zema/cnv_numeric.h"
#include "zema/common.h"
#include "zema/cnv_text.h"

using zema::trace::Record;
using zema::trace::Scope;

namespace zema::adapter {
namespace {

struct ServiceName {
  uint32_t prv;
  std::string_view id;
};
constexpr ServiceName kServiceIds[] = {
    {ZEMA_VAL_PRV_AGE, "AGE"},   {ZEMA_VAL_PRV_CCN, "CCN"},       {ZEMA_VAL_PRV_CDSWAP, "CDSWAP"},
    {ZEMA_VAL_PRV_COL, "COL"},   {ZEMA_VAL_PRV_DDSWAP, "DDSWAP"}, {ZEMA_VAL_PRV_DSWAP, "DSWAP"},
    {ZEMA_VAL_PRV_EML, "EML"},   {ZEMA_VAL_PRV_HASH, "HASH"},     {ZEMA_VAL_PRV_LKP, "LKP"},
    {ZEMA_VAL_PRV_LKP_ALT, "LKP"}, {ZEMA_VAL_PRV_NID, "NID"},     {ZEMA_VAL_PRV_LKP_RANDOM, "LKP"},
};

// Column-definition keys read "COLDEF", the column index (one digit and ":", or two digits), then
// the sub-key.
constexpr std::size_t iColDefSize = 6;
constexpr ZEMA_WCHAR ZemaKeySubKeySep = ':';

bool IsColumnSubKey(uint32_t key) { return key >= ZEMA_KEY_COLDEF_CODEPAGE && key <= ZEMA_KEY_COLDEF_SCALE; }

// Indicators that the column provider's modifier collects behind "()" or "(value)".
constexpr auto kModifierStart = Wide(U"()");
constexpr auto ColCaseUpperIndicator = Wide(U"\\u");
constexpr auto ColTrimRightIndicator = Wide(U"\\r");

constexpr uint16_t kOpr4103 = 4103;

// A text the parser wrote can be read within its buffer: the out byte count includes a terminator
// that lies inside the buffer. The caller's buffer may sit at any address: the terminator is loaded
// byte by byte.
bool Readable(const ZEMA_WCHAR *text, int32_t outBytes, int32_t bufBytes) {
  constexpr int32_t kChar = sizeof(ZEMA_WCHAR);
  if (text == nullptr || outBytes < kChar || outBytes > bufBytes) return false;
  ZEMA_WCHAR last;
  std::memcpy(&last, reinterpret_cast<const unsigned char *>(text) + (outBytes / kChar - 1) * kChar, kChar);
  return last == 0;
}

bool WideAligned(const void *text) { return reinterpret_cast<std::uintptr_t>(text) % alignof(ZEMA_WCHAR) == 0; }

// The bytes that a text of `outBytes` bytes takes in the copy: whole characters, so that the next
// text stays aligned.
std::size_t CopiedBytes(int32_t outBytes) {
  constexpr std::size_t kChar = sizeof(ZEMA_WCHAR);
  return (static_cast<std::size_t>(outBytes) + kChar - 1) / kChar * kChar;
}

// The pairs of a caller whose key or value buffers sit where a wide character cannot be loaded in
// place: an array of the pairs in one block of the adapter's own, their texts behind it, aligned.
// Every part of the adapter reads the texts as wide characters, so it reads this copy instead. The
// texts may hold a seed: the block is wiped before it is freed. Pairs already aligned are read where
// they are, with no copy.
class AlignedPairs {
 public:
  AlignedPairs() = default;
  ~AlignedPairs() {
    if (block_ == nullptr) return;
    explicit_bzero(block_, bytes_);
    std::free(block_);
  }
  AlignedPairs(const AlignedPairs &) = delete;
  AlignedPairs &operator=(const AlignedPairs &) = delete;

  // The pairs to read: the caller's when all their texts are aligned, else the copy; null when there
  // is no memory for the copy. The pairs have passed WellFormed.
  MK_KVPAIR_DEF *Of(MK_KVPAIR_DEF *first, int count) {
    std::size_t textBytes = 0;
    bool aligned = true;
    WalkList(first, count, [&](const MK_KVPAIR_DEF *kv, int) {
      aligned = aligned && WideAligned(kv->pKey) && WideAligned(kv->pValue);
      textBytes += CopiedBytes(kv->iKeyOutBytes) + CopiedBytes(kv->iValueOutBytes);
      return true;
    });
    if (aligned) return first;

    const std::size_t arrayBytes = sizeof(MK_KVPAIR_DEF) * static_cast<std::size_t>(count);
    static_assert(sizeof(MK_KVPAIR_DEF) % alignof(ZEMA_WCHAR) == 0);
    bytes_ = arrayBytes + textBytes;
    block_ = static_cast<unsigned char *>(Allocate(bytes_));
    if (block_ == nullptr) return nullptr;
    auto *pairs = reinterpret_cast<MK_KVPAIR_DEF *>(block_);
    unsigned char *text = block_ + arrayBytes;
    const auto copy = [&](const ZEMA_WCHAR *from, int32_t outBytes, ZEMA_WCHAR **to, int32_t *bufBytes) {
      std::memcpy(text, from, static_cast<std::size_t>(outBytes));
      *to = reinterpret_cast<ZEMA_WCHAR *>(text);
      *bufBytes = outBytes;  // what the copy holds; rounded up, the largest count would not fit
      text += CopiedBytes(outBytes);
    };
    WalkList(first, count, [&](const MK_KVPAIR_DEF *kv, int i) {
      MK_KVPAIR_DEF &out = pairs[i];
      out = *kv;
      out.pNext = nullptr;  // the array form of the list
      copy(kv->pKey, kv->iKeyOutBytes, &out.pKey, &out.iKeyBufBytes);
      copy(kv->pValue, kv->iValueOutBytes, &out.pValue, &out.iValueBufBytes);
      return true;
    });
    return pairs;
  }

 private:
  unsigned char *block_ = nullptr;
  std::size_t bytes_ = 0;
};

bool WellFormed(const ParmGenDef *req) {
  if (req == nullptr || req->pParserParams == nullptr || req->pSvcDef == nullptr || req->pSvcId == nullptr ||
      req->iSvcIdBytes < 1 || req->piSvcIdLength == nullptr) {
    return false;
  }
  const ParserParams &params = *req->pParserParams;
  if (params.pKeyValueArr == nullptr || params.iPairsFound < 1 || params.iPairsFound > params.iEntries) return false;
  if (params.cStringForm == TEXT_FORM_MULTIBYTE && params.PS.pMC == nullptr) return false;
  bool readable = true;
  WalkList(params.pKeyValueArr, params.iPairsFound, [&](const MK_KVPAIR_DEF *kv, int) {
    readable = Readable(kv->pKey, kv->iKeyOutBytes, kv->iKeyBufBytes) &&
               Readable(kv->pValue, kv->iValueOutBytes, kv->iValueBufBytes);
    return readable;
  });
  return readable;
}

void DumpStructure(Scope &trc, uint32_t line, std::string_view name, uint32_t id, const void *p, uint32_t size) {
  Record r = trc.dump(line);
  r.structure(name, id, p, size);
  trc.write(r);
}

bool Named(const MK_FIELD_DEF *fd) {
  if (fd->pName == nullptr || fd->iNameBytes <= 0) return false;
  if (fd->cNameForm == TEXT_FORM_MULTIBYTE) return static_cast<MKFD_MC_SS *>(fd->pName)->pszName != nullptr;
  return static_cast<MKFD_WC_SS *>(fd->pName)->pwszName != nullptr;
}

// Whether an exclusion operand names the column: same byte count, same text ignoring case.
bool Excludes(const MK_INIT_OP_DEF *op, const ZEMA_WCHAR *name, int32_t nameBytes) {
  if (op == nullptr || op->iValueSubtype != PARM_VALUE_WIDE || op->value.pWcValue == nullptr) return false;
  const ZEMA_WCHAR *text = op->value.pWcValue->pwszValue;
  return text != nullptr && op->iValueBytes == nameBytes &&
         StringWNCaseCompare(text, name, nameBytes / static_cast<int32_t>(sizeof(ZEMA_WCHAR))) == 0;
}

class Builder {
 public:
  Builder(ParmGenDef &req, MK_KVPAIR_DEF *pairs, ErrorAnchorBlock *eab, Scope &trc)
      : req_(req), params_(*req.pParserParams), pairs_(pairs), svc_(*req.pSvcDef), eab_(eab), trc_(trc),
        form8_(RequestTextForm(&req)), nextField_(&svc_.pFieldList) {}

  int Build() {
    zema::InitHeader(svc_.hdr, "SVCA", MK_SVC_DEF_LEN);
    svc_.bCopyToDest = 1;
    const int rc = BuildLists();
    if (rc != 0) FreeServiceLists(&svc_);
    return rc;
  }

 private:
  int BuildLists();
  int FirstPair(const MK_KVPAIR_DEF &kv);
  int Operands(const MK_KVPAIR_DEF &kv);
  int ColumnSubKey(const MK_KVPAIR_DEF &kv);
  int ColumnName(MK_FIELD_DEF &fd, const MK_KVPAIR_DEF &kv);
  template <typename Holder, typename Char>
  int NameBuffer(MK_FIELD_DEF &fd, Char *Holder::*text, std::size_t bytes, int holderId, int bufferId,
                 const ZEMA_WCHAR *name, Holder **out);
  int Decimal(const ZEMA_WCHAR *text, int32_t *value);
  int DefaultOperand(MK_INIT_OP_DEF **out);
  int DefaultInteger(uint16_t opr, int32_t value, MK_INIT_OP_DEF **out = nullptr);
  int ProviderDefaults();
  int UserDefaults();
  template <std::size_t N>
  int AppendIndicator(const std::array<ZEMA_WCHAR, N> &indicator, int32_t newBufferBytes);
  int HashColumnList();
  int AddColumnName(const MK_FIELD_DEF &fd, ZEMA_WCHAR *list, std::size_t capacity, std::size_t *pos);
  void ApplyDefaultCodePage();

  ParmGenDef &req_;
  const ParserParams &params_;
  MK_KVPAIR_DEF *const pairs_;  // the pairs to read: the caller's, or their aligned copy
  MK_SVC_DEF &svc_;
  ErrorAnchorBlock *const eab_;
  Scope &trc_;
  const TextForm8 form8_;

  uint32_t prv_ = 0;
  bool userWritten_ = false;
  ParamFlags flags_{};
  ParamRetInfo ret_{};

  MK_INIT_OP_DEF **freshSlot_ = nullptr;  // the slot that holds the last node of the operand list
  bool hasFresh_ = false;                 // whether that node is still unfilled
  int32_t allocated_ = 0;

  MK_FIELD_DEF *field_ = nullptr;
  int32_t fieldIndex_ = 0;
  MK_FIELD_DEF **nextField_;
  int16_t fieldCount_ = 0;
  char lastDbmsType_ = 0;

  int32_t defaultCodePage_ = 0;
  char defaultDbmsType_ = 0;
};

int Builder::BuildLists() {
  MK_KVPAIR_DEF *first = pairs_;
  const int pairs = params_.iPairsFound;
  if (const int rc = FirstPair(*first); rc != 0) return rc;

  freshSlot_ = AllocateNewParam(&svc_.pOprList, &allocated_);
  if (freshSlot_ == nullptr) {
    if (pairs < 2) return Fail(eab_, ZEMA_MSG_ADP_OPERAND_ALLOC);
    return Fail(eab_, ZEMA_MSG_ADP_OPERAND_ALLOC, ZEMA_TOKID_PARMKEY, zema::NextNode(first)->pKey);
  }
  hasFresh_ = true;
  ret_ = ParamRetInfo{};

  int rc = 0;
  WalkList(first, pairs, [&](const MK_KVPAIR_DEF *kv, int i) {
    if (i > 0) rc = IsColumnSubKey(kv->uiKeyID) ? ColumnSubKey(*kv) : Operands(*kv);
    return rc == 0;
  });
  if (rc != 0) return rc;
  svc_.sFieldCount = fieldCount_;

  rc = userWritten_ ? UserDefaults() : ProviderDefaults();
  if (rc != 0) return rc;
  ApplyDefaultCodePage();
  return 0;
}

int Builder::FirstPair(const MK_KVPAIR_DEF &kv) {
  switch (kv.uiKeyID) {
    case ZEMA_KEY_PROVIDER: {
      prv_ = kv.uiValueID;
      const auto it = std::find_if(std::begin(kServiceIds), std::end(kServiceIds),
                                   [&](const ServiceName &s) { return s.prv == prv_; });
      if (it == std::end(kServiceIds)) return 0;
      // The ids are string literals: their terminator follows them.
      std::memcpy(req_.pSvcId, it->id.data(), std::min(it->id.size() + 1, static_cast<std::size_t>(req_.iSvcIdBytes)));
      *req_.piSvcIdLength = static_cast<int32_t>(it->id.size());
      return 0;
    }
    case ZEMA_KEY_LIBRARY: {
      // The name is loaded as a library: it must arrive whole and terminated, never cut to fit.
      int32_t sourceLength = 0;
      int32_t outBytes = 0;
      const int rc = ZEMACnvWVarcharSzToVarcharSz(kv.pValue, &sourceLength, req_.pSvcId, req_.iSvcIdBytes - 1,
                                                  &outBytes, nullptr);
      if (rc != 0) {
        req_.pSvcId[0] = 0;  // no part of a name that did not fit
        return Fail(eab_, ZEMA_MSG_ADP_LIBRARY_NAME, ZEMA_TOKID_PARMVALUE, kv.pValue);
      }
      req_.pSvcId[outBytes] = 0;
      *req_.piSvcIdLength = outBytes;
      userWritten_ = true;
      return 0;
    }
    default:
      return 0;
  }
}

int Builder::Operands(const MK_KVPAIR_DEF &kv) {
  int16_t count = 0;
  const int rc = ZEMAGetParamDefI(kv.uiKeyID, kv.pKey, kv.iKeyOutBytes, kv.uiValueID, kv.pValue, kv.iValueOutBytes,
                                  freshSlot_, &count, &flags_, &ret_, eab_, &req_, prv_);
  if (rc != 0) return rc;
  if (count >= 1) {
    svc_.sOprCount = static_cast<int16_t>(svc_.sOprCount + count);
    allocated_ += count - 1;
    freshSlot_ = AllocateNewParam(freshSlot_, &allocated_);
    if (freshSlot_ == nullptr) return Fail(eab_, ZEMA_MSG_ADP_OPERAND_ALLOC);
  } else {
    // A key that filled no operand may have started one; what it wrote must not become part of the
    // operand that the next key fills.
    ResetOperand(*freshSlot_);
  }
  if (ret_.iDefaultCodePage != 0) defaultCodePage_ = ret_.iDefaultCodePage;
  if (ret_.cDefaultDBMSType != 0) defaultDbmsType_ = ret_.cDefaultDBMSType;
  return 0;
}

int Builder::Decimal(const ZEMA_WCHAR *text, int32_t *value) {
  if (ReadInteger(text, 0, kDecimalChars, value)) return 0;
  return Fail(eab_, ZEMA_MSG_ADP_NOT_INTEGER, ZEMA_TOKID_PARMVALUE, text);
}

int Builder::ColumnSubKey(const MK_KVPAIR_DEF &kv) {
  const ZEMA_WCHAR *key = kv.pKey;
  const std::size_t keyChars = Length(key);
  const int32_t digits = keyChars > iColDefSize + 1 && key[iColDefSize + 1] == ZemaKeySubKeySep ? 1 : 2;
  int32_t index = 0;
  if (keyChars <= iColDefSize || ZEMACnvWVarcharSzToInt(key, &index, iColDefSize, digits) != 0) {
    return Fail(eab_, ZEMA_MSG_ADP_NOT_INTEGER, ZEMA_TOKID_PARMVALUE, key);
  }
  if (index != fieldIndex_) {
    auto *fd = AllocateZeroed<MK_FIELD_DEF>();
    if (fd == nullptr) return Fail(eab_, ZEMA_MSG_ADP_FIELD_ALLOC, ZEMA_TOKID_PARMKEY, key);
    zema::InitHeader(fd->hdr, "FLDA", MK_FIELD_DEF_LEN);
    *nextField_ = fd;
    nextField_ = &fd->pNext;
    field_ = fd;
    fieldIndex_ = index;
    ++fieldCount_;
  }
  // Sub-keys of index 0 before any other index have no definition to go to.
  if (field_ == nullptr) return 0;

  switch (kv.uiKeyID) {
    case ZEMA_KEY_COLDEF_CODEPAGE:
      return GetCPValue(kv.pValue, &field_->iCodePage, eab_);
    case ZEMA_KEY_COLDEF_DATATYPE:
      field_->sDataType = static_cast<int16_t>(kv.uiValueID);
      return 0;
    case ZEMA_KEY_COLDEF_DBMSTYPE:
      GetDBMSTypeValue(kv.uiValueID, &lastDbmsType_);
      field_->cDBMSType = lastDbmsType_;
      return 0;
    case ZEMA_KEY_COLDEF_LENGTH:
      return Decimal(kv.pValue, &field_->iLength);
    case ZEMA_KEY_COLDEF_PRECISION:
      return Decimal(kv.pValue, &field_->iPrecision);
    case ZEMA_KEY_COLDEF_SCALE: {
      int32_t scale = 0;
      if (const int rc = Decimal(kv.pValue, &scale); rc != 0) return rc;
      // The scale is 16 bits wide: a larger number would arrive as another one.
      if (scale < std::numeric_limits<int16_t>::min() || scale > std::numeric_limits<int16_t>::max()) {
        return Fail(eab_, ZEMA_MSG_ADP_NOT_INTEGER, ZEMA_TOKID_PARMVALUE, kv.pValue);
      }
      field_->sScale = static_cast<int16_t>(scale);
      return 0;
    }
    case ZEMA_KEY_COLDEF_NAME:
      return ColumnName(*field_, kv);
    default:
      return 0;
  }
}

// The column's name holder with a fresh zero-filled text buffer of `bytes` bytes. A later name of the
// same column replaces the earlier one in a buffer sized for it.
template <typename Holder, typename Char>
int Builder::NameBuffer(MK_FIELD_DEF &fd, Char *Holder::*text, std::size_t bytes, int holderId, int bufferId,
                        const ZEMA_WCHAR *name, Holder **out) {
  auto *holder = static_cast<Holder *>(fd.pName);
  if (holder == nullptr) {
    holder = AllocateZeroed<Holder>();
    if (holder == nullptr) return Fail(eab_, holderId, ZEMA_TOKID_COLNAME, name);
    fd.pName = holder;
  }
  FreeText(std::exchange(holder->*text, nullptr));
  holder->*text = static_cast<Char *>(Allocate(bytes));
  if (holder->*text == nullptr) return Fail(eab_, bufferId, ZEMA_TOKID_COLNAME, name);
  *out = holder;
  return 0;
}

// The column name, wide or in the parameter string's code page.
int Builder::ColumnName(MK_FIELD_DEF &fd, const MK_KVPAIR_DEF &kv) {
  const ZEMA_WCHAR *value = kv.pValue;
  const auto valueBytes = static_cast<std::size_t>(kv.iValueOutBytes);
  if (!form8_.multibyte) {
    fd.cNameForm = TEXT_FORM_WIDE;
    MKFD_WC_SS *holder = nullptr;
    const int rc = NameBuffer(fd, &MKFD_WC_SS::pwszName, valueBytes + sizeof(ZEMA_WCHAR),
                              ZEMA_MSG_ADP_NAME_HOLDER_ALLOC, ZEMA_MSG_ADP_NAME_BUFFER_ALLOC, value, &holder);
    if (rc != 0) return rc;
    std::memcpy(holder->pwszName, value, valueBytes);
    fd.iNameBytes = kv.iValueOutBytes;
    return 0;
  }

  fd.cNameForm = TEXT_FORM_MULTIBYTE;
  // Six bytes a character hold any character of the code pages in use; the last byte stays a
  // terminator whatever the converter writes.
  const std::size_t size = 6 * (valueBytes / sizeof(ZEMA_WCHAR)) + 1;
  MKFD_MC_SS *holder = nullptr;
  const int rc = NameBuffer(fd, &MKFD_MC_SS::pszName, size, ZEMA_MSG_ADP_MB_NAME_HOLDER_ALLOC,
                            ZEMA_MSG_ADP_MB_NAME_BUFFER_ALLOC, value, &holder);
  if (rc != 0) return rc;
  MK_FIELD_DEF_I info{};
  info.iCodePage = form8_.codePage;
  info.cDBMSType = form8_.dbmsType;
  int32_t sourceLength = 0;
  int32_t outBytes = 0;
  if (ZEMACnvWVarcharSzToVarcharSz(value, &sourceLength, holder->pszName, static_cast<int32_t>(size - 1), &outBytes,
                                   &info) != 0) {
    ErrorCaptureEAB(eab_, 0, ZEMA_MSG_ADP_NAME_CODEPAGE, 2);
    TokenCaptureEAB(eab_, value, WVARCHAR_SZ, ZEMA_TOKID_COLNAME, 0);
    TokenCaptureEAB(eab_, &form8_.codePage, INTEGER, ZEMA_TOKID_CODEPAGE, 0);
    return ZEMA_MSG_ADP_NAME_CODEPAGE;
  }
  fd.iNameBytes = outBytes;
  holder->iCodePage = form8_.codePage;
  holder->cDBMSType = form8_.dbmsType;
  return 0;
}

// The node for the next default operand: the fresh node while it is unfilled, else a new one.
int Builder::DefaultOperand(MK_INIT_OP_DEF **out) {
  if (!hasFresh_) {
    MK_INIT_OP_DEF **slot = AllocateNewParam(freshSlot_, &allocated_);
    if (slot == nullptr) return Fail(eab_, ZEMA_MSG_ADP_OPERAND_ALLOC);
    freshSlot_ = slot;
  }
  hasFresh_ = false;
  *out = *freshSlot_;
  svc_.sOprCount = static_cast<int16_t>(svc_.sOprCount + 1);
  return 0;
}

int Builder::DefaultInteger(uint16_t opr, int32_t value, MK_INIT_OP_DEF **out) {
  MK_INIT_OP_DEF *op = nullptr;
  if (const int rc = DefaultOperand(&op); rc != 0) return rc;
  op->usOprId = opr;
  op->iValueSubtype = PARM_VALUE_INTEGER;
  op->value.iValue = value;
  if (out != nullptr) *out = op;
  return 0;
}

int Builder::ProviderDefaults() {
  int rc = 0;
  if (!ret_.bSrcColNameGiven && (rc = DefaultInteger(ZEMA_OPR_SRC_COLINDEX, 0)) != 0) return rc;

  if (!ret_.bMethodGiven) {
    MK_INIT_OP_DEF *method = nullptr;
    if ((rc = DefaultOperand(&method)) != 0) return rc;
    method->usOprId = ZEMA_OPR_METHOD;
    method->iValueSubtype = PARM_VALUE_INTEGER;
    if ((prv_ >= ZEMA_VAL_PRV_AGE && prv_ <= ZEMA_VAL_PRV_HASH) || prv_ == ZEMA_VAL_PRV_LKP_ALT ||
        prv_ == ZEMA_VAL_PRV_NID) {
      method->value.iValue = ZEMA_METHOD_MASK;
    } else if (prv_ == ZEMA_VAL_PRV_LKP) {
      method->value.iValue = ZEMA_METHOD_MASK;
      if (MK_INIT_OP_DEF *lkpFlags = flags_.operands[ParamFlags::kLkpFlags]; lkpFlags != nullptr) {
        lkpFlags->value.iValue |= 8;
      } else if ((rc = DefaultInteger(ZEMA_OPR_LKP_FLAGS, 8, &flags_.operands[ParamFlags::kLkpFlags])) != 0) {
        return rc;
      }
    } else if (prv_ == ZEMA_VAL_PRV_LKP_RANDOM) {
      method->value.iValue = ZEMA_METHOD_RANDOM;
    }
  }

  const bool col = prv_ == ZEMA_VAL_PRV_COL;
  if (col && ret_.bHashAskedForCol && !ret_.bColMethodGiven) {
    if ((rc = DefaultInteger(ZEMA_OPR_COL_METHOD, 6647)) != 0) return rc;
    ret_.bColMethodGiven = 1;
  }

  if (!ret_.bColListGiven) {
    if ((prv_ >= ZEMA_VAL_PRV_AGE && prv_ <= ZEMA_VAL_PRV_EML) || prv_ == ZEMA_VAL_PRV_NID) {
      rc = DefaultInteger(kOpr4103, 0);
    } else if (prv_ == ZEMA_VAL_PRV_HASH) {
      rc = HashColumnList();
    } else {
      MK_INIT_OP_DEF *empty;
      rc = DefaultOperand(&empty);
    }
    if (rc != 0) return rc;
  }

  if (!col) return 0;
  if (ret_.bUpperAsked && (rc = AppendIndicator(ColCaseUpperIndicator, 32)) != 0) return rc;
  if (ret_.bTrimAsked && (rc = AppendIndicator(ColTrimRightIndicator, 20)) != 0) return rc;
  if (!ret_.bColMethodGiven) return DefaultInteger(ZEMA_OPR_COL_METHOD, 6646);
  return 0;
}

int Builder::UserDefaults() {
  int rc = 0;
  if (!ret_.bSrcColNameGiven && (rc = DefaultInteger(ZEMA_OPR_SRC_COLINDEX, 0)) != 0) return rc;
  if (!ret_.bMethodGiven && (rc = DefaultInteger(ZEMA_OPR_METHOD, ZEMA_METHOD_MASK)) != 0) return rc;
  if (!ret_.bColListGiven) return DefaultInteger(kOpr4103, 0);
  return 0;
}

// Appends an indicator to the column modifier, creating it as "()" when the definition gave none.
// A modifier's buffer always keeps room for both indicators.
template <std::size_t N>
int Builder::AppendIndicator(const std::array<ZEMA_WCHAR, N> &indicator, int32_t newBufferBytes) {
  constexpr auto kIndicatorBytes = static_cast<int32_t>((N - 1) * sizeof(ZEMA_WCHAR));
  MK_INIT_OP_DEF *&modifier = flags_.operands[ParamFlags::kColModifier];
  if (modifier != nullptr) {
    ZEMA_WCHAR *text = modifier->value.pWcValue->pwszValue;
    std::copy(indicator.begin(), indicator.end(), text + Length(text));
    modifier->iValueBytes += kIndicatorBytes;
    return 0;
  }
  MK_INIT_OP_DEF *op = nullptr;
  if (const int rc = DefaultOperand(&op); rc != 0) return rc;
  op->usOprId = ZEMA_OPR_COL_MODIFIER;
  op->iValueSubtype = PARM_VALUE_WIDE;
  if (const int rc = CreateWideBuffer(op, newBufferBytes, eab_, nullptr, false); rc != 0) return rc;
  ZEMA_WCHAR *text = op->value.pWcValue->pwszValue;
  text = std::copy(kModifierStart.begin(), kModifierStart.end() - 1, text);
  std::copy(indicator.begin(), indicator.end(), text);
  op->iValueBytes = static_cast<int32_t>((kModifierStart.size() + N - 1) * sizeof(ZEMA_WCHAR));
  modifier = op;
  return 0;
}

// The hash provider's column list: the named columns, comma-separated, less those that the
// exclusion operands 6720 and 6721 name.
int Builder::HashColumnList() {
  int64_t size = 0;
  WalkList(svc_.pFieldList, svc_.sFieldCount, [&](const MK_FIELD_DEF *fd, int) {
    if (Named(fd)) size += fd->cNameForm == TEXT_FORM_MULTIBYTE ? int64_t{fd->iNameBytes} * 4 + 4 : fd->iNameBytes + 4;
    return true;
  });
  if (size < 1) return Fail(eab_, ZEMA_MSG_ADP_NO_HASH_FIELDS);
  if (size > std::numeric_limits<int32_t>::max()) return Fail(eab_, ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC);

  MK_INIT_OP_DEF *op = nullptr;
  if (const int rc = DefaultOperand(&op); rc != 0) return rc;
  op->usOprId = ZEMA_OPR_COLLIST;
  op->iValueSubtype = PARM_VALUE_WIDE;
  if (const int rc = CreateWideBuffer(op, static_cast<int32_t>(size), eab_, nullptr, false); rc != 0) return rc;

  ZEMA_WCHAR *list = op->value.pWcValue->pwszValue;
  const std::size_t capacity = static_cast<std::size_t>(size) / sizeof(ZEMA_WCHAR);
  std::size_t pos = 0;
  int rc = 0;
  WalkList(svc_.pFieldList, svc_.sFieldCount, [&](const MK_FIELD_DEF *fd, int) {
    if (Named(fd)) rc = AddColumnName(*fd, list, capacity, &pos);
    return rc == 0;
  });
  if (rc != 0) return rc;
  // Every named column was excluded: there is nothing to hash.
  if (pos == 0) return Fail(eab_, ZEMA_MSG_ADP_NO_HASH_FIELDS);
  std::fill(list + pos - 1, list + capacity, ZEMA_WCHAR{0});
  return 0;
}

// Writes the column's name at `pos` and, unless an exclusion operand names it, keeps it with a
// comma behind it.
int Builder::AddColumnName(const MK_FIELD_DEF &fd, ZEMA_WCHAR *list, std::size_t capacity, std::size_t *pos) {
  ZEMA_WCHAR *name = list + *pos;
  std::size_t chars = 0;
  int32_t nameBytes = 0;
  if (fd.cNameForm == TEXT_FORM_MULTIBYTE) {
    // Back to wide text in the code page it was converted to.
    const auto *holder = static_cast<const MKFD_MC_SS *>(fd.pName);
    MK_FIELD_DEF_I info{};
    info.iCodePage = holder->iCodePage;
    info.cDBMSType = holder->cDBMSType;
    int32_t sourceLength = 0;
    int32_t converted = 0;
    const auto room = static_cast<int32_t>((capacity - *pos) * sizeof(ZEMA_WCHAR));
    const int rc = ZEMACnvVarcharSzToWVarcharSz(holder->pszName, &sourceLength, name, room, &converted, &info);
    if (rc != 0) {
      if (trc_.on(KNL_TRC_INFO)) {
        Record r = trc_.message(KNL_TRC_INFO, __LINE__);
        r.text("InfoMsg", "ZEMACnvVarcharSzToWVarcharSz failed");
        trc_.write(r);
      }
      return rc;
    }
    chars = static_cast<std::size_t>(converted);
    nameBytes = static_cast<int32_t>((chars + 1) * sizeof(ZEMA_WCHAR));
  } else {
    const ZEMA_WCHAR *text = static_cast<const MKFD_WC_SS *>(fd.pName)->pwszName;
    chars = std::min(Length(text), static_cast<std::size_t>(fd.iNameBytes) / sizeof(ZEMA_WCHAR));
    std::copy(text, text + chars, name);
    nameBytes = fd.iNameBytes;
  }
  name[chars] = 0;
  // An empty name names no column.
  if (chars == 0) return 0;
  if (Excludes(ret_.pOpr6720, name, nameBytes) || Excludes(ret_.pOpr6721, name, nameBytes)) return 0;
  name[chars] = ',';
  *pos += chars + 1;
  return 0;
}

// Column definitions without a code page or DBMS letter take the definition's defaults.
void Builder::ApplyDefaultCodePage() {
  if (defaultCodePage_ == 0 && defaultDbmsType_ == 0) return;
  for (MK_FIELD_DEF *fd = svc_.pFieldList; fd != nullptr; fd = fd->pNext) {
    if (fd->iCodePage == 0) fd->iCodePage = defaultCodePage_;
    if (fd->cDBMSType == 0) fd->cDBMSType = defaultDbmsType_;
  }
}

}  // namespace
}  // namespace zema::adapter

using namespace zema::adapter;

ZEMA_EXPORT int ParmGen_Service(ParmGenDef *pParmGen) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnService), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.addr("pParmGen", pParmGen);
    trc.write(r);
  }

  ThreadBlock *block = nullptr;
  if (const int rc = ZEMAGetThreadBlock(&block); rc != 0) return trc.end(rc, __LINE__);
  if (const int rc = TermErrors(block->pErrorAnchor); rc != 0) return trc.end(rc, __LINE__);
  block->pErrorAnchor = nullptr;
  auto *eab = AllocateZeroed<ErrorAnchorBlock>();
  if (eab == nullptr) return trc.end(ZEMA_MSG_ADP_ANCHOR_ALLOC, __LINE__);
  block->pErrorAnchor = eab;

  if (!WellFormed(pParmGen)) return trc.end(-1, __LINE__);
  if (trc.on(KNL_TRC_DUMP)) {
    const ParserParams *params = pParmGen->pParserParams;
    const MK_SVC_DEF *svc = pParmGen->pSvcDef;
    DumpStructure(trc, __LINE__, "pParmGen", kTrcParmGenDef, pParmGen, PARM_GEN_DEF_LEN);
    DumpStructure(trc, __LINE__, "pParserParams", kTrcParserParams, params, PARSER_PARAMS_LEN);
    trc.dumpList(__LINE__, "pKeyValueArr", kTrcKvPair, MK_KVPAIR_DEF_LEN, params->pKeyValueArr, params->iPairsFound);
    DumpStructure(trc, __LINE__, "pSvcDef", ZEMA_TRC_S_SVC_DEF, svc, MK_SVC_DEF_LEN);
    DumpServiceLists(trc, __LINE__, *svc);
  }
  AlignedPairs aligned;
  MK_KVPAIR_DEF *pairs = aligned.Of(pParmGen->pParserParams->pKeyValueArr, pParmGen->pParserParams->iPairsFound);
  if (pairs == nullptr) return trc.end(Fail(eab, ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC), __LINE__);
  Builder builder(*pParmGen, pairs, eab, trc);
  return trc.end(builder.Build(), __LINE__);
}
