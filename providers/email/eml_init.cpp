// Init: the operands of a service definition become the instance's private block.
#include <cstring>
#include <vector>

#include "eml_provider.h"
#include "zema/boundary.h"
#include "zema/export.h"
#include "zema/msgids.h"
#include "zema/os.h"

namespace zema::eml {

using zema::trace::Scope;

namespace {

// The narrow provider name, used as the token of a buffer allocation failure.
constexpr char kProviderNameNarrow[] = "EML";
// Token texts that name the two flags when a FLAGS operand sets both.
constexpr char32_t kFlagLowerName[] = U"ZEMA_EML_FLAG_LOWER";
constexpr char32_t kFlagUpperName[] = U"ZEMA_EML_FLAG_UPPER";
// The prefix used when neither a prefix nor name columns are given. It has no terminator, so
// prepareNames sets its length to 5 itself.
constexpr ZEMA_WCHAR kDefaultPrefix[] = {'e', 'm', 'a', 'i', 'l'};

// The converters of each text type, with the codes written beside them into the ConvertBlock.
struct ColumnConverters {
  int16_t type;
  uint8_t toCode;
  ZEMAConverter to;
  uint8_t fromCode;
  ZEMAConverter from;
};
// One row per supported text type; CheckColumn refuses any type not listed. WVARCHAR_SZ is the
// only row whose to and from codes are equal.
const ColumnConverters kConverters[] = {
    {CHAR, 11, ZEMACnvCharToWVarcharSz, 101, ZEMACnvWVarcharSzToChar},
    {VARCHAR, 12, ZEMACnvVarcharToWVarcharSz, 102, ZEMACnvWVarcharSzToVarchar},
    {VARCHAR_SZ, 15, ZEMACnvVarcharSzToWVarcharSz, 105, ZEMACnvWVarcharSzToVarcharSz},
    {WCHAR, 13, ZEMACnvWCharToWVarcharSz, 103, ZEMACnvWVarcharSzToWChar},
    {WVARCHAR, 14, ZEMACnvWVarcharToWVarcharSz, 104, ZEMACnvWVarcharSzToWVarchar},
    {WVARCHAR_SZ, 10, ZEMACnvWVarcharSzToWVarcharSz, 10, ZEMACnvWVarcharSzToWVarcharSzOut},
};

// Linear search of kConverters; null means the type is unsupported.
const ColumnConverters *ConvertersOf(int16_t type) {
  for (const ColumnConverters &c : kConverters) {
    if (c.type == type) return &c;
  }
  return nullptr;
}

// A wide operand value: its characters up to the terminator, never beyond the bytes it declares.
struct Text {
  ZEMA_WCHAR *chars = nullptr;
  int32_t length = 0;
};

// Example: 24 declared bytes allow at most 6 characters, so a value without a terminator stops
// there. Zero or negative bytes leave the terminator as the only end. A null value gives length 0.
Text TextOf(const MK_OPR_DEF_I &op) {
  Text t;
  t.chars = op.pwszValue;
  if (t.chars == nullptr) return t;
  const int32_t limit = op.iWideValueBytes > 0 ? op.iWideValueBytes / 4 : INT32_MAX;
  while (t.length < limit && t.chars[t.length] != 0) ++t.length;
  return t;
}

// "HMAC" in any case, compared locally (the shared compare helpers keep process-wide scratch).
bool IsHmac(const Text &t) {
  static constexpr char kHmac[] = "hmac";
  if (t.length != 4) return false;
  for (int i = 0; i < 4; ++i) {
    ZEMA_WCHAR c = t.chars[i];
    if (c >= 'A' && c <= 'Z') c |= 0x20;
    if (c != static_cast<ZEMA_WCHAR>(kHmac[i])) return false;
  }
  return true;
}

// The converter wraps numbers beyond 32 bits, so the digits themselves are held against the limit.
bool SeedDigitsWithinLimit(const ZEMA_WCHAR *s, int n) {
  static constexpr char kLimit[] = "2000000000";
  int i = 0;
  while (i < n && s[i] == '0') ++i;
  const int digits = n - i;
  if (digits != 10) return digits < 10;
  for (int k = 0; k < 10; ++k) {
    if (s[i + k] != static_cast<ZEMA_WCHAR>(kLimit[k])) return s[i + k] < static_cast<ZEMA_WCHAR>(kLimit[k]);
  }
  return true;
}

// Visits the field definitions of the control block, at most `count`. A linked list ends at its last
// node's null next pointer; an array (every next pointer null) goes on in memory. A list of two or
// more nodes shows its form at the first node, so an index beyond a linked list finds no node.
template <typename Fn>
void ForEachFieldDef(MK_FIELD_DEF_I *first, int count, Fn &&fn) {
  const bool linked = first != nullptr && first->pNext != nullptr;
  MK_FIELD_DEF_I *node = first;
  for (int i = 0; i < count && node != nullptr; ++i) {
    if (!fn(node, i)) return;
    node = linked ? node->pNext : node + 1;
  }
}

// Lets the walk pass every index below the wanted one and stops at it. Example: index 2 walks past
// 0 and 1 and takes the third node. A negative index, or one at or beyond count or the list's end,
// gives null.
MK_FIELD_DEF_I *FieldDefAt(MK_FIELD_DEF_I *first, int count, int index) {
  MK_FIELD_DEF_I *found = nullptr;
  if (index < 0) return nullptr;
  ForEachFieldDef(first, count, [&](MK_FIELD_DEF_I *node, int i) {
    if (i < index) return true;
    found = node;
    return false;
  });
  return found;
}

// Applies one Init's operands to the heap block being built, then runs the checks and allocations
// that depend on them. run is the only public step, and its order is what makes each later step's
// inputs ready.
class Initializer {
 public:
  Initializer(MK_BLK_DEF_I *ctrl, MK_SVC_DEF_I *svc, EmlCtrlBlk &blk, Scope &trc)
      : ctrl_(ctrl), svc_(svc), blk_(blk), trc_(trc) {}

  int run();

 private:
  int applyOperand(MK_OPR_DEF_I &op);
  int tooLong(const MK_OPR_DEF_I &op, const Text &t, int id, uint32_t tokenId, bool secret);
  int storeTrimmed(const MK_OPR_DEF_I &op, ZEMA_WCHAR *area, int32_t maxChars, int32_t *length, uint32_t flag, int id,
                   uint32_t tokenId);
  int findField(MK_OPR_DEF_I &op, int16_t *index, int missingId);
  int checkMethod();
  int checkHashing();
  int prepareNames();
  int takeBuffers();
  int startHashLibrary();
  int takeBuffer(ZEMA_WCHAR **ppBuf, int32_t *piSize, int32_t size);

  // Captures an id with row number 0 and the tokens that `tokens()` adds; returns the id.
  template <typename Tokens>
  int fail(int id, int16_t tokenCount, Tokens &&tokens) {
    ErrorCapture(ctrl_, 0, id, tokenCount);
    tokens();
    return id;
  }
  int fail(int id) {
    return fail(id, 0, [] {});
  }
  // The error record of a refused operand: its id, and its value's length and text (a seed's
  // presence and length only).
  void errorRecord(int id, uint32_t line, const MK_OPR_DEF_I *op, const Text *value, bool secret) {
    TraceError(trc_, id, line, [&](zema::trace::Record &r) {
      if (op != nullptr) r.u16("usOprId", op->usOprId);
      if (value == nullptr) return;
      r.i32("iLength", value->length);
      if (secret) {
        r.secret("pValue", value->chars, value->length);
      } else {
        r.wtext("pValue", value->chars, static_cast<size_t>(value->length));
      }
    });
  }

  MK_BLK_DEF_I *ctrl_;
  MK_SVC_DEF_I *svc_;
  EmlCtrlBlk &blk_;
  Scope &trc_;
  // The SHA-256 seed as a number: set by checkHashing, read by startHashLibrary and zeroed by run
  // before it returns.
  uint32_t numericSeed_ = 0;
};

int Initializer::run() {
  int rc = 0;
  // Operands are applied in list order, and the walk stops at the first refusal, so later operands
  // are never looked at.
  WalkList(svc_->pOprList, svc_->sOprCount, [&](MK_OPR_DEF_I *op, int) {
    rc = applyOperand(*op);
    return rc == 0;
  });
  // checkMethod needs every operand applied first, because it tests the flags, seed, domain mode
  // and algorithm they set.
  if (rc == 0) rc = checkMethod();
  // Hashing and names are alternatives: a hashed instance skips the name checks and the default
  // prefix entirely.
  if (rc == 0) rc = (blk_.uiFlags & EML_FLAG_HASH) ? checkHashing() : prepareNames();
  if (rc == 0) rc = takeBuffers();
  // Runs last so that numericSeed_ is already set by checkHashing. An instance with another
  // algorithm never loads the library.
  if (rc == 0 && (blk_.uiFlags & EML_FLAG_HASH) && blk_.uiHashAlgo == ZEMA_ALGO_SHA256) rc = startHashLibrary();
  // Cleared on every path, success or failure.
  explicit_bzero(&numericSeed_, sizeof numericSeed_);
  return rc;
}

int Initializer::applyOperand(MK_OPR_DEF_I &op) {
  const int32_t value = op.iIntValue;
  switch (op.usOprId) {
    // Stored as given; it is checked only later, against SHA-256 and the seed kind.
    case ZEMA_OPR_ALGO:
      blk_.uiHashAlgo = value;
      return 0;
    // This operand and a HASHSEED of "HMAC" both claim the single seed, and whichever comes second
    // is refused.
    case ZEMA_OPR_SEED_HMAC:
      if (blk_.bSeedKind != EML_SEED_NONE) {
        errorRecord(ZEMA_MSG_EML_MULTIPLE_SEEDS, __LINE__, &op, nullptr, false);
        return fail(ZEMA_MSG_EML_MULTIPLE_SEEDS);
      }
      blk_.bSeedKind = EML_SEED_HMAC;
      return 0;
    case ZEMA_OPR_EML_FLAGS:
      // Lower and upper together are refused before any flag is stored, so a refused FLAGS operand
      // changes nothing.
      if ((value & ZEMA_EML_FLAG_LOWER) && (value & ZEMA_EML_FLAG_UPPER)) {
        TraceError(trc_, ZEMA_MSG_EML_FLAGS_CONFLICT, __LINE__, [&](zema::trace::Record &r) {
          r.u16("usOprId", op.usOprId).i32("iIntValue", value);
        });
        return fail(ZEMA_MSG_EML_FLAGS_CONFLICT, 2, [&] {
          TokenCapture(ctrl_, kFlagLowerName, WVARCHAR_SZ, ZEMA_TOKID_FLAG, 0);
          TokenCapture(ctrl_, kFlagUpperName, WVARCHAR_SZ, ZEMA_TOKID_FLAG, 0);
        });
      }
      if (value & ZEMA_EML_FLAG_NAME1_INITIAL) blk_.uiFlags |= EML_FLAG_NAME1_INITIAL;
      if (value & ZEMA_EML_FLAG_LOWER) blk_.uiFlags |= EML_FLAG_LOWER;
      if (value & ZEMA_EML_FLAG_UPPER) blk_.uiFlags |= EML_FLAG_UPPER;
      if (value & ZEMA_EML_FLAG_HASH_ENABLED) blk_.uiFlags |= EML_FLAG_HASH;
      return 0;
    case ZEMA_OPR_EML_DOMAIN:
      return storeTrimmed(op, blk_.wszDomain, kMaxDomainChars, &blk_.iDomainLength, EML_FLAG_DOMAIN,
                          ZEMA_MSG_EML_DOMAIN_LENGTH, ZEMA_TOKID_DOMAIN_LEN);
    case ZEMA_OPR_EML_USERPRFX:
      return storeTrimmed(op, blk_.wszPrefix, kMaxPrefixChars, &blk_.iPrefixLength, EML_FLAG_PREFIX,
                          ZEMA_MSG_EML_PREFIX_LENGTH, ZEMA_TOKID_USERPRFX_LEN);
    // A first name column given by index or by name turns on names; a second name column alone
    // does not.
    case ZEMA_OPR_EML_NAME1COL_INDEX:
      blk_.sName1ColIndex = static_cast<int16_t>(value);
      blk_.uiFlags |= EML_FLAG_NAMES;
      return 0;
    case ZEMA_OPR_EML_NAME2COL_INDEX:
      blk_.sName2ColIndex = static_cast<int16_t>(value);
      return 0;
    case ZEMA_OPR_EML_SEPARATOR:
      // Any other separator value leaves 0.
      blk_.separator = value == ZEMA_SEP_DOT ? '.' : value == ZEMA_SEP_UNDERSCORE ? '_' : 0;
      return 0;
    case ZEMA_OPR_EML_HASHSEED: {
      const Text t = TextOf(op);
      if (blk_.bSeedKind != EML_SEED_NONE) {
        errorRecord(ZEMA_MSG_EML_MULTIPLE_SEEDS, __LINE__, &op, &t, true);
        return fail(ZEMA_MSG_EML_MULTIPLE_SEEDS);
      }
      if (IsHmac(t)) {
        blk_.bSeedKind = EML_SEED_HMAC;
        return 0;
      }
      // Measured only after the HMAC test, so "HMAC" never counts against kMaxSeedChars.
      if (t.length > kMaxSeedChars) return tooLong(op, t, ZEMA_MSG_EML_SEED_LENGTH, ZEMA_TOKID_HASHSEED_LEN, true);
      // The whole seed area is zeroed, so every character after the copied text is zero.
      std::memset(blk_.wszSeed, 0, sizeof blk_.wszSeed);
      if (t.length > 0) std::memcpy(blk_.wszSeed, t.chars, static_cast<size_t>(t.length) * sizeof(ZEMA_WCHAR));
      blk_.iSeedLength = t.length;
      blk_.bSeedKind = EML_SEED_TEXT;
      return 0;
    }
    case ZEMA_OPR_EML_HASHDOMAIN:
      // Any HASHDOMAIN operand makes the mode nonzero: table gives 2, hash gives 3, any other
      // value gives 1. checkMethod refuses a nonzero mode for the random method.
      blk_.HashDomainMode = value == ZEMA_HASHDOMAIN_TABLE ? 2 : value == ZEMA_HASHDOMAIN_HASH ? 3 : 1;
      return 0;
    case ZEMA_OPR_EML_NAME1COL_NAME: {
      const int rc = findField(op, &blk_.sName1ColIndex, ZEMA_MSG_EML_NAME1_MISSING);
      if (rc == 0) blk_.uiFlags |= EML_FLAG_NAMES;
      return rc;
    }
    case ZEMA_OPR_EML_NAME2COL_NAME:
      return findField(op, &blk_.sName2ColIndex, ZEMA_MSG_EML_NAME2_MISSING);
    // Operand ids without a case are accepted and ignored.
    default:
      return 0;
  }
}

// A text operand longer than its limit: refused with its length as the token.
int Initializer::tooLong(const MK_OPR_DEF_I &op, const Text &t, int id, uint32_t tokenId, bool secret) {
  errorRecord(id, __LINE__, &op, &t, secret);
  return fail(id, 1, [&] { TokenCapture(ctrl_, &t.length, INTEGER, tokenId, 0); });
}

// Copies a text operand of at most `maxChars` into its area and trims its blanks.
int Initializer::storeTrimmed(const MK_OPR_DEF_I &op, ZEMA_WCHAR *area, int32_t maxChars, int32_t *length,
                              uint32_t flag, int id, uint32_t tokenId) {
  // Example: "  x.org " is 8 characters. If within the limit, it is copied and trimmed at both
  // ends, and *length ends as TrimSpacesW leaves it. The flag is set even for an empty value.
  const Text t = TextOf(op);
  if (t.length > maxChars) return tooLong(op, t, id, tokenId, false);
  // The area must hold maxChars + 1 characters, since that many are zeroed before the copy.
  std::memset(area, 0, static_cast<size_t>(maxChars + 1) * sizeof(ZEMA_WCHAR));
  *length = t.length;
  if (t.length > 0) std::memcpy(area, t.chars, static_cast<size_t>(t.length) * sizeof(ZEMA_WCHAR));
  TrimSpacesW(area, length, 1, 1);
  blk_.uiFlags |= flag;
  return 0;
}

int Initializer::findField(MK_OPR_DEF_I &op, int16_t *index, int missingId) {
  ZEMA_WCHAR *name = op.pwszValue;
  const int32_t count = op.iWideValueBytes / 4;  // the terminator included
  if (name == nullptr || count < 1 || name[0] == 0) {
    errorRecord(missingId, __LINE__, &op, nullptr, false);
    return fail(missingId);
  }
  // The operand's own text is normalized in place, and field names are compared with the
  // normalized form.
  NormalizeColName(name, count);
  int found = -1;
  ForEachFieldDef(ctrl_->pFieldDefs, svc_->sFieldCount, [&](MK_FIELD_DEF_I *fld, int i) {
    const ZEMA_WCHAR *fieldName = fld->pwszName;
    if (fieldName == nullptr) return true;
    // Characters must match up to the operand's terminator, or over all count characters when none
    // falls within them. The first matching field wins.
    for (int32_t k = 0; k < count; ++k) {
      if (fieldName[k] != name[k]) return true;
      if (name[k] == 0) break;
    }
    found = i;
    return false;
  });
  if (found < 0) {
    TraceError(trc_, ZEMA_MSG_EML_FIELD_NOT_FOUND, __LINE__, [&](zema::trace::Record &r) {
      r.u16("usOprId", op.usOprId)
          .wtext("pValue", name, static_cast<size_t>(count - 1))
          .i16("sFldCount", svc_->sFieldCount);
    });
    return fail(ZEMA_MSG_EML_FIELD_NOT_FOUND, 1,
                [&] { TokenCapture(ctrl_, name, WVARCHAR_SZ, ZEMA_TOKID_COLNAME, 0); });
  }
  *index = static_cast<int16_t>(found);
  return 0;
}

int Initializer::checkMethod() {
  // Only the random method is restricted; every other method passes.
  if (ctrl_->usSvcMethod != ZEMA_METHOD_RANDOM) return 0;
  // The checks run in a fixed order and only the first conflict is reported. Example: an instance
  // with both hashing and a domain reports the hashing one.
  int id = 0;
  if (blk_.uiFlags & EML_FLAG_HASH) {
    id = ZEMA_MSG_EML_RANDOM_HASH;
  } else if (blk_.HashDomainMode != 0) {
    id = ZEMA_MSG_EML_RANDOM_HASHDOMAIN;
  } else if (blk_.uiFlags & EML_FLAG_DOMAIN) {
    id = ZEMA_MSG_EML_RANDOM_DOMAIN;
  } else if (blk_.bSeedKind != EML_SEED_NONE) {
    id = ZEMA_MSG_EML_RANDOM_SEED;
  } else if (blk_.uiHashAlgo != 0) {
    id = ZEMA_MSG_EML_RANDOM_ALGO;
  }
  if (id == 0) return 0;
  TraceError(trc_, id, __LINE__, [&](zema::trace::Record &r) {
    r.u16("usSvcMethod", ctrl_->usSvcMethod).u32("uiFlags", blk_.uiFlags).i32("HashDomainMode", blk_.HashDomainMode);
  });
  return fail(id);
}

int Initializer::checkHashing() {
  // A hashed address ignores case, prefix, domain and names.
  blk_.uiFlags &= ~(EML_FLAG_NAME1_INITIAL | EML_FLAG_LOWER | EML_FLAG_UPPER | EML_FLAG_DOMAIN | EML_FLAG_PREFIX |
                    EML_FLAG_NAMES);
  // An HMAC seed is accepted only with SHA-256; any other algorithm is refused.
  if (blk_.bSeedKind == EML_SEED_HMAC && blk_.uiHashAlgo != ZEMA_ALGO_SHA256) {
    TraceError(trc_, ZEMA_MSG_EML_HMAC_NATIVE, __LINE__, [&](zema::trace::Record &r) {
      r.i32("uiHashAlgo", blk_.uiHashAlgo);
    });
    return fail(ZEMA_MSG_EML_HMAC_NATIVE);
  }
  // A text seed is parsed here only for SHA-256; other algorithms take it unchecked.
  if (blk_.uiHashAlgo == ZEMA_ALGO_SHA256 && blk_.bSeedKind == EML_SEED_TEXT) {
    uint32_t value = 0;
    int32_t outLength = 0;
    const int rc = ZEMACnvWVarcharSzToUInt(blk_.wszSeed, nullptr, &value, sizeof value, &outLength, nullptr);
    // The hash library takes a seed of 0 as none: a SEED that reads as 0 would leave the hash unkeyed.
    const bool ok = rc == 0 && value != 0 && value <= kMaxSha256Seed &&
                    SeedDigitsWithinLimit(blk_.wszSeed, blk_.iSeedLength);
    // numericSeed_ stays 0 when the seed is refused, is HMAC or is absent. That 0 is what
    // startHashLibrary passes.
    numericSeed_ = ok ? value : 0;
    // The local copy of the parsed seed is wiped whether it was accepted or not.
    explicit_bzero(&value, sizeof value);
    if (!ok) {
      TraceError(trc_, ZEMA_MSG_EML_SHA256_SEED, __LINE__, [&](zema::trace::Record &r) {
        r.secret("pSeed", blk_.wszSeed, blk_.iSeedLength);
      });
      return fail(ZEMA_MSG_EML_SHA256_SEED);
    }
  }
  return 0;
}

int Initializer::prepareNames() {
  // A prefix and name columns cannot be combined, and this is checked before any index.
  if ((blk_.uiFlags & EML_FLAG_PREFIX) && (blk_.uiFlags & EML_FLAG_NAMES)) {
    TraceError(trc_, ZEMA_MSG_EML_PREFIX_AND_NAMES, __LINE__, [&](zema::trace::Record &r) {
      r.u32("uiFlags", blk_.uiFlags);
    });
    return fail(ZEMA_MSG_EML_PREFIX_AND_NAMES);
  }
  const int16_t fieldCount = svc_->sFieldCount;
  const int16_t n1 = blk_.sName1ColIndex;
  const int16_t n2 = blk_.sName2ColIndex;
  if (blk_.uiFlags & EML_FLAG_NAMES) {
    // Example: with 5 fields, name1 must lie between 0 and 4.
    if (n1 < 0 || n1 >= fieldCount) {
      TraceError(trc_, ZEMA_MSG_EML_NAME1_INDEX, __LINE__, [&](zema::trace::Record &r) {
        r.i16("sName1ColIndex", n1).i16("sFldCount", fieldCount);
      });
      return fail(ZEMA_MSG_EML_NAME1_INDEX, 2, [&] {
        TokenCapture(ctrl_, &n1, SMALLINT, ZEMA_TOKID_NAME1_COLINDEX, 0);
        TokenCapture(ctrl_, &fieldCount, SMALLINT, ZEMA_TOKID_COL_COUNT, 0);
      });
    }
    // A negative name2 means none and passes. One equal to name1 is refused, so the two names come
    // from different columns. The token count 3 matches the three captures below it.
    if (n2 >= fieldCount || n2 == n1) {
      TraceError(trc_, ZEMA_MSG_EML_NAME2_INDEX, __LINE__, [&](zema::trace::Record &r) {
        r.i16("sName1ColIndex", n1).i16("sName2ColIndex", n2).i16("sFldCount", fieldCount);
      });
      return fail(ZEMA_MSG_EML_NAME2_INDEX, 3, [&] {
        TokenCapture(ctrl_, &n2, SMALLINT, ZEMA_TOKID_NAME2_COLINDEX, 0);
        TokenCapture(ctrl_, &fieldCount, SMALLINT, ZEMA_TOKID_COL_COUNT, 0);
        TokenCapture(ctrl_, &n1, SMALLINT, ZEMA_TOKID_NAME1_COLINDEX, 0);
      });
    }
  } else if (!(blk_.uiFlags & EML_FLAG_PREFIX)) {
    std::memcpy(blk_.wszPrefix, kDefaultPrefix, sizeof kDefaultPrefix);
    blk_.iPrefixLength = 5;
  }
  if (blk_.uiFlags & EML_FLAG_NAMES) {
    // The index was range-checked above, but the field walk can stop early on a short linked list.
    // A null result is therefore its own error.
    MK_FIELD_DEF_I *fld1 = FieldDefAt(ctrl_->pFieldDefs, fieldCount, n1);
    if (fld1 == nullptr) {
      TraceError(trc_, ZEMA_MSG_EML_NAME1_FIELD, __LINE__, [&](zema::trace::Record &r) {
        r.i16("sName1ColIndex", n1).i16("sFldCount", fieldCount);
      });
      return fail(ZEMA_MSG_EML_NAME1_FIELD);
    }
    // CheckColumn installs the column's converters in its ConvertBlock, so pfnToInternal is read
    // only after it succeeds.
    int rc = CheckColumn(ctrl_, fld1, &blk_);
    if (rc != 0) return rc;
    blk_.pName1FldDef = fld1;
    blk_.pfnName1ToInternal = fld1->pConvertBlock->pfnToInternal;
    if (n2 >= 0) {
      MK_FIELD_DEF_I *fld2 = FieldDefAt(ctrl_->pFieldDefs, fieldCount, n2);
      if (fld2 != nullptr) {
        rc = CheckColumn(ctrl_, fld2, &blk_);
        if (rc != 0) return rc;
        blk_.pName2FldDef = fld2;
        blk_.pfnName2ToInternal = fld2->pConvertBlock->pfnToInternal;
      } else {
        // No field: the user part has no second name, and Service must not look for one.
        blk_.sName2ColIndex = -1;
      }
    }
  }
  // Set only on the names and prefix path; checkHashing leaves it alone.
  blk_.iSequenceNumber = 1;
  return 0;
}

int Initializer::takeBuffer(ZEMA_WCHAR **ppBuf, int32_t *piSize, int32_t size) {
  void *p = nullptr;
  // The buffer comes from the instance heap. *ppBuf and *piSize are written only on success.
  if (HeapAcquire(blk_, static_cast<uint32_t>(size), &p) != 0) {
    TraceError(trc_, ZEMA_MSG_BUFFER_ALLOC, __LINE__, [&](zema::trace::Record &r) {
      r.i32("iSize", size);
    });
    return fail(ZEMA_MSG_BUFFER_ALLOC, 1,
                [&] { TokenCapture(ctrl_, kProviderNameNarrow, VARCHAR_SZ, ZEMA_TOKID_PROVIDER, 0); });
  }
  TraceAt(trc_, KNL_TRC_HEAP, __LINE__, [&](zema::trace::Record &r) {
    r.i32("iSize", size).addr("pBlock", p);
  });
  *ppBuf = static_cast<ZEMA_WCHAR *>(p);
  *piSize = size;
  return 0;
}

int Initializer::takeBuffers() {
  int rc = 0;
  // Only the mask method takes a work buffer. The name buffers come as a pair, the second only
  // after the first succeeded.
  if (ctrl_->usSvcMethod == ZEMA_METHOD_MASK) rc = takeBuffer(&blk_.pWorkBuf, &blk_.iWorkBufSize, kWorkBufferBytes);
  if (rc == 0 && (blk_.uiFlags & EML_FLAG_NAMES)) {
    rc = takeBuffer(&blk_.pName1Buf, &blk_.iName1BufSize, kNameBufferBytes);
    if (rc == 0) rc = takeBuffer(&blk_.pName2Buf, &blk_.iName2BufSize, kNameBufferBytes);
  }
  return rc;
}

int Initializer::startHashLibrary() {
  void *p = nullptr;
  // The HashLibApi is stored in the block before loading. Abandon can then find it and unload a
  // library whose handle was set, even when a later step fails.
  if (HeapAcquire(blk_, sizeof(HashLibApi), &p) != 0) {
    TraceError(trc_, ZEMA_MSG_EML_HASH_API_ALLOC, __LINE__, [&](zema::trace::Record &r) {
      r.i32("iSize", static_cast<int32_t>(sizeof(HashLibApi)));
    });
    return fail(ZEMA_MSG_EML_HASH_API_ALLOC);
  }
  TraceAt(trc_, KNL_TRC_HEAP, __LINE__, [&](zema::trace::Record &r) {
    r.i32("iSize", static_cast<int32_t>(sizeof(HashLibApi))).addr("pBlock", p);
  });
  blk_.pHashLibApi = static_cast<HashLibApi *>(p);
  int rc = ZEMALoadHashLibrary(ctrl_, blk_.pHashLibApi);
  // A load failure returns its own code, with no capture here.
  if (rc != 0) return rc;
  // HMAC is signalled by this flag, and numericSeed_ is 0 in that case.
  const uint8_t hmac = blk_.bSeedKind == EML_SEED_HMAC ? 1 : 0;
  ZEMAHashKeyFileDetail keyFile{};  // what a failed exit key was: its record names it
  rc = ZEMAHashInitDetailed(blk_.pHashLibApi, static_cast<uint32_t>(blk_.uiHashAlgo), numericSeed_, hmac,
                            &blk_.uiHashSvcToken, &keyFile);
  if (rc != 0) {
    TraceError(trc_, rc, __LINE__, [&](zema::trace::Record &r) {
      r.addr("pHashLibApi", blk_.pHashLibApi)
          .i32("uiHashAlgo", blk_.uiHashAlgo)
          .secret("uiHashSeed", numericSeed_ != 0 ? &numericSeed_ : nullptr, blk_.iSeedLength)
          .flags("bSeedHMAC", hmac)
          .u32("uiHashSvcToken", blk_.uiHashSvcToken);
    });
    // The key-file helper is called once without a control block, and its result is used as the
    // token count. It is then called inside fail with ctrl_, so the count stays in step with what
    // it captures.
    return fail(rc, ZEMAHashCaptureKeyFileTokens(nullptr, rc, &keyFile),
                [&] { ZEMAHashCaptureKeyFileTokens(ctrl_, rc, &keyFile); });
  }
  return 0;
}

// Uses the same walk as the lookups, so the dump shows exactly the nodes findField and FieldDefAt
// can reach.
void DumpFieldDefs(Scope &trc, uint32_t line, MK_FIELD_DEF_I *first, int count) {
  zema::plugin::DumpNodes(trc, line, "pFldDef", ZEMA_TRC_S_FIELD_DEF_I, sizeof(MK_FIELD_DEF_I), [&](auto &&show) {
    ForEachFieldDef(first, count, [&](MK_FIELD_DEF_I *fld, int) {
      show(fld);
      return true;
    });
  });
}

int CreateHeap(uint32_t *token) {
  KNL_HeapCreateRequest req{};
  req.uiCode = KNL_HEAP_CREATE_CODE;
  req.uiLength = sizeof req;
  req.uiFlags = 7;
  req.uiHeapKind = kHeapKind;
  req.uiFunctionId = Fid(FN_INIT);
  const int rc = KNL_Heap_Create(&req);
  *token = rc == 0 ? req.uiHeapToken : 0;
  // A zero token with rc 0 is a failure too and returns ZEMA_OS_HEAP_CREATE_FAILED, since the
  // block and every buffer are later taken through that token.
  return rc != 0 || req.uiHeapToken == 0 ? (rc != 0 ? rc : ZEMA_OS_HEAP_CREATE_FAILED) : 0;
}

// Ends what a failed Init started: the hash service, the hash library, the heap.
void Abandon(EmlCtrlBlk *blk) {
  // The service ends before the library is unloaded. The heap goes last because the block itself
  // lives in it.
  if (blk->pHashLibApi != nullptr) {
    if (blk->uiHashSvcToken != 0) ZEMAHashTerm(blk->pHashLibApi, blk->uiHashSvcToken);
    if (blk->pHashLibApi->pLibHandle != nullptr) ZEMAUnloadHashLibrary(blk->pHashLibApi->pLibHandle);
  }
  DiscardInstance(blk);
}

}  // namespace

// Called for the masked column and for each name column, it writes the converter pair for the
// column's type into its ConvertBlock. A null field definition or ConvertBlock is refused before
// the type is looked at.
int CheckColumn(MK_BLK_DEF_I *pCtrlBlk, MK_FIELD_DEF_I *pFldDef, EmlCtrlBlk *pEmlCtrlBlk) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_CHECKCOLUMN), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pCtrlBlk", pCtrlBlk).addr("pFldDef", pFldDef).addr("pEmlCtrlBlk", pEmlCtrlBlk);
  });
  if (pFldDef == nullptr || pFldDef->pConvertBlock == nullptr) {
    TraceError(trc, ZEMA_MSG_EML_NULL_CONVERT_BLOCK, __LINE__, [&](zema::trace::Record &r) {
      r.addr("pFldDef", pFldDef);
    });
    ErrorCapture(pCtrlBlk, 0, ZEMA_MSG_EML_NULL_CONVERT_BLOCK, 0);
    return trc.end(ZEMA_MSG_EML_NULL_CONVERT_BLOCK, __LINE__);
  }
  const ColumnConverters *c = ConvertersOf(pFldDef->sDataType);
  if (c == nullptr) {
    const int16_t type = pFldDef->sDataType;
    TraceError(trc, ZEMA_MSG_EML_DATATYPE, __LINE__, [&](zema::trace::Record &r) {
      r.addr("pFldDef", pFldDef).i16("sDatatype", type).wtext("pwszName", pFldDef->pwszName);
    });
    // The count 2 matches the type and column-name tokens captured next.
    ErrorCapture(pCtrlBlk, 0, ZEMA_MSG_EML_DATATYPE, 2);
    TokenCapture(pCtrlBlk, &type, SMALLINT, ZEMA_TOKID_SRC_DATATYPE, 0);
    TokenCapture(pCtrlBlk, pFldDef->pwszName, WVARCHAR_SZ, ZEMA_TOKID_COLNAME, 0);
    return trc.end(ZEMA_MSG_EML_DATATYPE, __LINE__);
  }
  ConvertBlock &cb = *pFldDef->pConvertBlock;
  cb.ucToInternalCode = c->toCode;
  cb.pfnToInternal = c->to;
  cb.ucFromInternalCode = c->fromCode;
  cb.pfnFromInternal = c->from;
  return trc.end(0, __LINE__);
}

}  // namespace zema::eml

using namespace zema::eml;

// Creates the instance heap, builds the block in it, checks the masked column and applies the
// operands. The block is attached to pCtrlBlk only when all of these succeed.
ZEMA_EXPORT int Init(MK_BLK_DEF_I *pCtrlBlk, MK_SVC_DEF_I *pSvcDef) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_INIT), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pCtrlBlk", pCtrlBlk).addr("pSvcDef", pSvcDef);
  });
  if (pCtrlBlk == nullptr || pSvcDef == nullptr) return trc.end(-1, __LINE__);
  TraceAt(trc, KNL_TRC_DUMP, __LINE__, [&](zema::trace::Record &r) {
    r.structure("pCtrlBlk", ZEMA_TRC_S_BLK_DEF_I, pCtrlBlk, sizeof(MK_BLK_DEF_I))
        .structure("pSvcDef", ZEMA_TRC_S_SVC_DEF_I, pSvcDef, sizeof(MK_SVC_DEF_I));
  });
  zema::plugin::DumpOperands(trc, __LINE__, pSvcDef->pOprList, pSvcDef->sOprCount);
  DumpFieldDefs(trc, __LINE__, pCtrlBlk->pFieldDefs, pSvcDef->sFieldCount);

  uint32_t heapToken = 0;
  if (CreateHeap(&heapToken) != 0) {
    TraceError(trc, ZEMA_MSG_EML_HEAP_CREATE, __LINE__, [&](zema::trace::Record &r) {
      r.u32("uiHeapKind", kHeapKind);
    });
    ErrorCapture(pCtrlBlk, 0, ZEMA_MSG_EML_HEAP_CREATE, 0);
    return trc.end(ZEMA_MSG_EML_HEAP_CREATE, __LINE__);
  }
  TraceAt(trc, KNL_TRC_HEAP, __LINE__, [&](zema::trace::Record &r) {
    r.u32("uiHeapKind", kHeapKind).u32("uiHeapToken", heapToken);
  });

  // The stack copy carries the heap token so HeapAcquire can take the real block from that heap.
  // It also lets DiscardInstance release the heap if that allocation fails.
  EmlCtrlBlk staging{};
  staging.uiHeapToken = heapToken;
  staging.HeapMinAlloc = staging.HeapMaxAlloc = sizeof(EmlCtrlBlk);
  void *p = nullptr;
  if (HeapAcquire(staging, sizeof(EmlCtrlBlk), &p) != 0) {
    TraceError(trc, ZEMA_MSG_EML_BLOCK_ALLOC, __LINE__, [&](zema::trace::Record &r) {
      r.i32("iSize", static_cast<int32_t>(sizeof(EmlCtrlBlk)));
    });
    ErrorCapture(pCtrlBlk, 0, ZEMA_MSG_EML_BLOCK_ALLOC, 0);
    DiscardInstance(&staging);
    return trc.end(ZEMA_MSG_EML_BLOCK_ALLOC, __LINE__);
  }
  EmlCtrlBlk *blk = static_cast<EmlCtrlBlk *>(p);
  blk->uiHeapToken = heapToken;
  // Set again on the heap block, since the staging values stay behind on the stack.
  blk->HeapMinAlloc = blk->HeapMaxAlloc = sizeof(EmlCtrlBlk);
  // -1 marks a name column as absent; GetInfo and prepareNames both treat a negative index as
  // none.
  blk->sName1ColIndex = -1;
  blk->sName2ColIndex = -1;
  TraceAt(trc, KNL_TRC_HEAP, __LINE__, [&](zema::trace::Record &r) {
    r.i32("iSize", static_cast<int32_t>(sizeof(EmlCtrlBlk))).addr("pEmlCtrlBlk", blk);
  });

  // The masked column is checked before any operand, so a type without converters fails Init with
  // no operand applied.
  int rc = CheckColumn(pCtrlBlk, pCtrlBlk->firstCol.pSrcFldDef, blk);
  if (rc == 0) {
    Initializer init(pCtrlBlk, pSvcDef, *blk, trc);
    rc = init.run();
  }
  // Abandon releases the heap, and the block with it, so pCtrlBlk->pProvBlk is left as it was.
  if (rc != 0) {
    Abandon(blk);
    return trc.end(rc, __LINE__);
  }
  pCtrlBlk->pProvBlk = blk;
  return trc.end(0, __LINE__);
}
