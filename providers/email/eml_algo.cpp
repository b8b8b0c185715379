// Building one masked address: from a prefix or names, with a random domain, or by string hashes.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "eml_provider.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

namespace zema::eml {

using zema::trace::Scope;

namespace {

template <size_t N>
constexpr DomainEntry Domain(const char (&name)[N]) {
  static_assert(N <= 20, "a domain of the table holds at most 19 characters");
  DomainEntry entry{};
  for (size_t i = 0; i + 1 < N; ++i) entry.name[i] = static_cast<unsigned char>(name[i]);
  entry.length = static_cast<int32_t>(N - 1);
  return entry;
}

}  // namespace

// Domains under reserved top-level names, so that a masked address can never reach anyone.
constexpr DomainEntry DomainTable[kDomainTableSize] = {
    Domain("inbox.example"), Domain("mail.test"),     Domain("mailer.test"), Domain("mymail.test"),
    Domain("postal.test"),   Domain("email.invalid"), Domain("post.test"),
};
static_assert(DomainTable[0].length == 13 && DomainTable[1].length == 9 && DomainTable[2].length == 11 &&
                  DomainTable[3].length == 11 && DomainTable[4].length == 11 && DomainTable[5].length == 13 &&
                  DomainTable[6].length == 9,
              "the lengths of the table's domains");

namespace {

constexpr ZEMA_WCHAR kNoName[] = {'n', 'o', 'n', 'a', 'm', 'e'};
constexpr int kNoNameChars = 6;
constexpr uint32_t kDefaultSeed = 5381;

// Appends characters to an output area whose total length the caller has already checked.
class Writer {
 public:
  explicit Writer(ZEMA_WCHAR *out, int written = 0) : out_(out), len_(written) {}
  // Counts characters already in place.
  void skip(int n) { len_ += n; }
  void put(ZEMA_WCHAR c) { out_[len_++] = c; }
  void put(const ZEMA_WCHAR *s, int n) {
    if (n <= 0) return;
    std::memcpy(out_ + len_, s, static_cast<size_t>(n) * sizeof(ZEMA_WCHAR));
    len_ += n;
  }
  int finish() {
    out_[len_] = 0;
    return len_;
  }

 private:
  ZEMA_WCHAR *out_;
  int len_;
};

void ApplyCase(ZEMA_WCHAR *text, uint32_t flags) {
  if (flags & EML_FLAG_LOWER) {
    ZEMA_StrToWLower(text);
  } else if (flags & EML_FLAG_UPPER) {
    ZEMA_StrToWUpper(text);
  }
}

// Entry and dump records of the two routines that build an address from a prefix or names; the
// random one has no domain parameter.
void TraceBuild(Scope &trc, uint32_t line, const ZEMA_WCHAR *pDomain, int iDomainLength, const ZEMA_WCHAR *pN1Data,
                const ZEMA_WCHAR *pN2Data, int iN1Len, int iN2Len, const ZEMA_WCHAR *pOutBuf, const int *pDstBufLen,
                const MK_BLK_DEF_I *pCtrlBlk, uint32_t iFlags) {
  auto chars = [](int n) { return static_cast<size_t>(n > 0 ? n : 0); };
  TraceAt(trc, KNL_TRC_ENTRYEXIT, line, [&](zema::trace::Record &r) {
    if (pDomain != nullptr) r.wtext("pDomain", pDomain, chars(iDomainLength));
    r.wtext("pN1Data", pN1Data, chars(iN1Len)).wtext("pN2Data", pN2Data, chars(iN2Len));
    if (pDomain != nullptr) r.i32("iDomainLength", iDomainLength);
    r.i32("iN1Len", iN1Len)
        .i32("iN2Len", iN2Len)
        .addr("pOutBuf", pOutBuf)
        .addr("pDstBufLen", pDstBufLen)
        .addr("pCtrlBlk", pCtrlBlk)
        .u32("iFlags", iFlags);
  });
  TraceAt(trc, KNL_TRC_DUMP, line, [&](zema::trace::Record &r) {
    r.structure("pCtrlBlk", ZEMA_TRC_S_BLK_DEF_I, pCtrlBlk, sizeof(MK_BLK_DEF_I));
  });
}

}  // namespace

int RandomDomainIndex(int randValue) {
  // The magnitude of the low 16 bits, so that -32768 maps like 32768 (a plain % would give -1).
  const int16_t r = static_cast<int16_t>(randValue & 0xFFFF);
  const int magnitude = r < 0 ? -static_cast<int>(r) : r;
  return magnitude % kDomainTableSize;
}

int MaskEML(const ZEMA_WCHAR *pDomain, const ZEMA_WCHAR *pN1Data, const ZEMA_WCHAR *pN2Data, int iDomainLength,
            int iN1Len, int iN2Len, ZEMA_WCHAR *pOutBuf, int *pDstBufLen, MK_BLK_DEF_I *pCtrlBlk, uint32_t iFlags) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_MASKEML), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceBuild(trc, __LINE__, pDomain, iDomainLength, pN1Data, pN2Data, iN1Len, iN2Len, pOutBuf, pDstBufLen, pCtrlBlk,
             iFlags);

  EmlCtrlBlk *blk = Block(pCtrlBlk);
  if (blk == nullptr) {
    return NoBlock(trc, pCtrlBlk, __LINE__, false);
  }

  // User part: the prefix, or the first name ("noname" when both names are empty).
  const ZEMA_WCHAR *user = blk->wszPrefix;
  int userLen = blk->iPrefixLength;
  if ((iFlags & EML_FLAG_NAMES) && !(iFlags & EML_FLAG_NO_NAME1_DATA)) {
    if (iN1Len + iN2Len < 1) {
      user = kNoName;
      userLen = kNoNameChars;
    } else {
      user = pN1Data;
      userLen = (iFlags & EML_FLAG_NAME1_INITIAL) && iN1Len > 0 ? 1 : iN1Len;
    }
  }
  if (userLen < 0) userLen = 0;

  // The sequence number goes into a local area first, so the length check comes before any write.
  ZEMA_WCHAR digits[12];
  int32_t digitCount = 0;
  int tailLen;
  if (iN2Len < 1) {
    if (ZEMACnvIntToWVarcharSz(blk->iSequenceNumber, digits, &digitCount) != 0) {
      TraceError(trc, ZEMA_MSG_EML_SEQUENCE, __LINE__, [&](zema::trace::Record &r) {
        r.i32("iSequenceNumber", blk->iSequenceNumber);
      });
      return trc.end(ZEMA_MSG_EML_SEQUENCE, __LINE__);
    }
    tailLen = digitCount;
  } else {
    tailLen = (blk->separator != 0 ? 1 : 0) + iN2Len;
  }
  const int domainLen = iDomainLength > 0 ? iDomainLength : 0;
  const long total = static_cast<long>(userLen) + tailLen + 1 + domainLen;
  if (total > kMaxMaskedChars) {
    TraceError(trc, ZEMA_MSG_TRUNCATED, __LINE__, [&](zema::trace::Record &r) {
      r.i32("iUserLen", userLen).i32("iTailLen", tailLen).i32("iDomainLength", iDomainLength);
    });
    return trc.end(ZEMA_MSG_TRUNCATED, __LINE__);
  }

  Writer out(pOutBuf);
  out.put(user, userLen);
  if (iN2Len < 1) {
    out.put(digits, digitCount);
    // The last number a signed 32-bit value holds ends the sequence: 0 has no digits, so every
    // later address is refused with 5421 instead of the counter overflowing.
    blk->iSequenceNumber = blk->iSequenceNumber == INT32_MAX ? 0 : blk->iSequenceNumber + 1;
  } else {
    if (blk->separator != 0) out.put(blk->separator);
    out.put(pN2Data, iN2Len);
  }
  out.put('@');
  out.put(pDomain, domainLen);
  *pDstBufLen = out.finish();
  ApplyCase(pOutBuf, iFlags);
  return trc.end(0, __LINE__);
}

int RandomEML(const ZEMA_WCHAR *pN1Data, const ZEMA_WCHAR *pN2Data, int iN1Len, int iN2Len, ZEMA_WCHAR *pOutBuf,
              int *pDstBufLen, MK_BLK_DEF_I *pCtrlBlk, uint32_t iFlags) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_RANDOMEML), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceBuild(trc, __LINE__, nullptr, 0, pN1Data, pN2Data, iN1Len, iN2Len, pOutBuf, pDstBufLen, pCtrlBlk, iFlags);
  if (pCtrlBlk == nullptr) return NoBlock(trc, pCtrlBlk, __LINE__, false);
  // The process-wide generator of the C library, never seeded here.
  const DomainEntry &entry = DomainTable[RandomDomainIndex(std::rand())];
  const int rc = MaskEML(entry.name, pN1Data, pN2Data, entry.length, iN1Len, iN2Len, pOutBuf, pDstBufLen, pCtrlBlk,
                         iFlags);
  return trc.end(rc, __LINE__);
}

uint32_t GetHash(const ZEMA_WCHAR *str, int16_t len, uint32_t Seed, bool bKeyed) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_GETHASH), Lfn);
  if (trc.prologue() != 0) return 0;
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    if (bKeyed) {
      // The text may be the seed itself and the seed is derived from it: only their presence.
      r.secret("str", str, len).i16("len", len).secret("Seed", &Seed, sizeof Seed);
    } else {
      r.wtext("str", str, len > 0 ? len : 0).i16("len", len).u32("Seed", Seed);
    }
  });
  // h * 33 + c for each character, four at a time: the four characters' share is worked out beside
  // the running value, whose own chain is then one multiply and one add per four characters.
  uint32_t h = Seed;
  int i = 0;
  for (; i + 4 <= len; i += 4) {
    const uint32_t share = ((str[i] * 33u + str[i + 1]) * 33u + str[i + 2]) * 33u + str[i + 3];
    h = h * (33u * 33u * 33u * 33u) + share;
  }
  for (; i < len; ++i) h = h * 33u + str[i];
  trc.end(0, __LINE__, [&](zema::trace::Record &r) {
    if (bKeyed) {
      r.secret("Hash", &h, sizeof h);
    } else {
      r.u32("Hash", h);
    }
  });
  return h;
}

namespace {

// The letters of the `count` lowest decimal digits of `value` (leading zeros included) at positions
// `from` to `from + count - 1` of a token: two digits a division.
void DigitLetters(uint32_t value, int from, int count, ZEMA_WCHAR *out) {
  auto letter = [](uint32_t digit, int i) { return 'a' + digit + static_cast<ZEMA_WCHAR>(i + i / 2); };
  int i = from + count;
  for (; i - from >= 2; value /= 100) {
    const uint32_t pair = value % 100;
    i -= 2;
    out[i] = letter(pair / 10, i);
    out[i + 1] = letter(pair % 10, i + 1);
  }
  if (i > from) out[from] = letter(value % 10, from);
}

constexpr auto kByteMod25 = [] {
  std::array<uint8_t, 256> mod{};
  for (int b = 0; b < 256; ++b) mod[static_cast<size_t>(b)] = static_cast<uint8_t>(b % 25);
  return mod;
}();

}  // namespace

int GetSuffixValue(const ZEMA_WCHAR *pDataIn, int16_t *Len) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_GETSUFFIXVALUE), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  const int16_t n = *Len;
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.wtext("pDataIn", pDataIn, n > 0 ? n : 0).i16("Len", n);
  });
  // The 16-bit sum is the low half of the 32-bit one (at most 32767 terms of less than 17), so the
  // terms add up without a narrowing after each.
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<int32_t>(pDataIn[i]) % 17;
  *Len = static_cast<int16_t>(sum);
  return trc.end(0, __LINE__);
}

int GetAlphaNumeric(uint32_t HashVal1, uint32_t HashVal2, ZEMA_WCHAR *pDataOut, int16_t *HLen) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_GETALPHANUMERIC), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  const int16_t suffix = *HLen;
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.u32("HashVal1", HashVal1).u32("HashVal2", HashVal2).addr("pDataOut", pDataOut).i16("HLen", suffix);
  });
  // Letters from the decimal digits of the first hash ('a' + digit + i + i/2: 'a' to 'w'), most
  // significant first; a hash of 0 has no digits, as its decimal text from ZEMACnvUIntToWVarcharSz
  // has none. The low five digits and the rest are two independent runs of divisions, which overlap.
  static constexpr uint32_t kPowersOfTen[] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u,
                                              100000000u, 1000000000u};
  int digitCount = 0;
  while (digitCount < 10 && HashVal1 >= kPowersOfTen[digitCount]) ++digitCount;
  if (digitCount > 5) {
    DigitLetters(HashVal1 % 100000, digitCount - 5, 5, pDataOut);
    DigitLetters(HashVal1 / 100000, 0, digitCount - 5, pDataOut);
  } else {
    DigitLetters(HashVal1, 0, digitCount, pDataOut);
  }
  int n = digitCount;
  // Letters from the bytes of the second hash, lowest first ('a' to 'y').
  for (int b = 0; b < 4; ++b) pDataOut[n++] = 'a' + kByteMod25[(HashVal2 >> (8 * b)) & 0xFF];
  // The suffix number: one, two or three digits.
  const int16_t width = suffix >= 0 && suffix <= 9 ? 1 : suffix >= 10 && suffix <= 99 ? 2 : 3;
  PXIntToNumW(suffix, width, pDataOut + n);
  n += width;
  pDataOut[n] = 0;
  *HLen = static_cast<int16_t>(n);
  return trc.end(0, __LINE__);
}

void ReverseStr(ZEMA_WCHAR *str, int16_t len) {
  for (int i = 0, j = len - 1; i < j; ++i, --j) {
    const ZEMA_WCHAR c = str[i];
    str[i] = str[j];
    str[j] = c;
  }
}

namespace {

// H(s) of the hashing rules: the built-in string hash under the instance's seed value, or the hash
// library's value of the text's UTF-8 bytes.
class Hasher {
 public:
  Hasher(EmlCtrlBlk &blk) : blk_(blk), sha256_(blk.uiHashAlgo == ZEMA_ALGO_SHA256) {
    if (!sha256_) {
      keyed_ = blk.iSeedLength != 0;
      seed_ = keyed_ ? GetHash(blk.wszSeed, static_cast<int16_t>(blk.iSeedLength), kDefaultSeed, true) : kDefaultSeed;
    }
  }
  // The seed value derives from the seed text; the default one is no secret.
  ~Hasher() {
    if (keyed_) explicit_bzero(&seed_, sizeof seed_);
  }
  Hasher(const Hasher &) = delete;
  Hasher &operator=(const Hasher &) = delete;

  // 0 with the value in *h, or an id.
  int hash(const ZEMA_WCHAR *s, int n, uint32_t *h) {
    if (!sha256_) {
      *h = GetHash(s, static_cast<int16_t>(n), seed_, keyed_);
      return 0;
    }
    // ASCII is its own UTF-8, a byte a character, and always fits the area; the converter, whose
    // results the rules give meaning to, takes the rest of other text after its ASCII run. The n
    // characters are the text's own, with no zero among them, as ZEMA_NarrowAscii needs.
    const auto length = static_cast<size_t>(n > 0 ? n : 0);
    int32_t bytes = static_cast<int32_t>(ZEMA_NarrowAscii(utf8_, sizeof utf8_, s, length));
    asciiBytes_ = static_cast<size_t>(bytes) == length ? bytes : -1;
    if (asciiBytes_ < 0) {
      int32_t rest = 0;
      const int rc =
          Convert32To8(utf8_ + bytes, static_cast<int32_t>(sizeof utf8_) - bytes, s + bytes, n - bytes, &rest);
      if (rc == -1) return ZEMA_MSG_EML_HASH_CONVERSION;
      if (rc != 0) return rc;
      bytes += rest;
    }
    return digest(bytes, h);
  }

  // The token of a text: the hashes of the text and of its reverse (the text is reversed in place).
  int token(ZEMA_WCHAR *s, int n, int16_t suffix, ZEMA_WCHAR *out, int16_t *outLen) {
    uint32_t h1 = 0;
    uint32_t h2 = 0;
    int rc = hash(s, n, &h1);
    if (rc != 0) return rc;
    ReverseStr(s, static_cast<int16_t>(n));
    if (sha256_ && asciiBytes_ >= 0) {
      // The reversed text's bytes are the forward bytes reversed.
      std::reverse(utf8_, utf8_ + asciiBytes_);
      rc = digest(asciiBytes_, &h2);
    } else {
      rc = hash(s, n, &h2);
    }
    if (rc != 0) return rc;
    *outLen = suffix;
    return GetAlphaNumeric(h1, h2, out, outLen);
  }

 private:
  int digest(int32_t bytes, uint32_t *h) {
    return ZEMAHashAlgorithm(blk_.pHashLibApi, blk_.uiHashSvcToken, utf8_, bytes, 0, 0xFFFFFFFFu, h);
  }

  EmlCtrlBlk &blk_;
  bool sha256_;
  bool keyed_ = false;
  uint32_t seed_ = 0;
  int32_t asciiBytes_ = -1;  // the bytes in utf8_ when the last text hashed was ASCII, else -1
  char utf8_[kUtf8AreaBytes];
};

int HashAddress(ZEMA_WCHAR *in, ZEMA_WCHAR *out, int *outLen, EmlCtrlBlk &blk, Scope &trc) {
  const auto length = static_cast<int>(ZEMA_WideLength(in));
  const auto at = static_cast<int>(ZEMA_FindWide(in, static_cast<size_t>(length), '@'));  // Service found one
  const int userLen = at;
  if (userLen > kMaxReversedChars) {
    TraceError(trc, ZEMA_MSG_TRUNCATED, __LINE__, [&](zema::trace::Record &r) {
      r.i32("iUserLen", userLen);
    });
    return ZEMA_MSG_TRUNCATED;
  }

  // The tokens are written straight to their places in the output area, which holds far more than
  // a user token, '@' and a label token (kMaxTokenChars each); the length check below is about the
  // whole address.
  Hasher hasher(blk);
  int16_t suffix = static_cast<int16_t>(userLen);
  GetSuffixValue(in, &suffix);
  int16_t userTokenLen = 0;
  int rc = hasher.token(in, userLen, suffix, out, &userTokenLen);
  if (rc != 0) return rc;

  const int domain = at + 1 < length ? at + 1 : length;
  int dot = domain + static_cast<int>(ZEMA_FindWide(in + domain, static_cast<size_t>(length - domain), '.'));
  if (dot == length) dot = -1;
  if (dot < 0) {
    TraceError(trc, ZEMA_MSG_EML_NO_DOT, __LINE__, [&](zema::trace::Record &r) {
      r.i32("iDomainLength", length - domain);
    });
    return ZEMA_MSG_EML_NO_DOT;
  }
  const int labelLen = dot - domain;
  const int restLen = length - dot - 1;

  static_assert(2 * kMaxTokenChars + 2 <= kOutputAreaChars, "both tokens fit the output area");
  ZEMA_WCHAR *const labelToken = out + userTokenLen + 1;
  int16_t labelTokenLen = 0;
  const DomainEntry *entry = nullptr;
  if (blk.HashDomainMode == 2 || blk.HashDomainMode == 3) {
    if (labelLen > kMaxReversedChars) {
      TraceError(trc, ZEMA_MSG_TRUNCATED, __LINE__, [&](zema::trace::Record &r) {
        r.i32("iLabelLen", labelLen);
      });
      return ZEMA_MSG_TRUNCATED;
    }
    if (blk.HashDomainMode == 2) {
      uint32_t h = 0;
      rc = hasher.hash(in + domain, labelLen, &h);
      if (rc != 0) return rc;
      entry = &DomainTable[(h & 0xFF) % 6];
    } else {
      rc = hasher.token(in + domain, labelLen, userTokenLen, labelToken, &labelTokenLen);
      if (rc != 0) return rc;
    }
  }

  long total = userTokenLen + 1;
  if (entry != nullptr) {
    total += entry->length;
  } else if (blk.HashDomainMode == 3) {
    total += labelTokenLen + 1 + restLen;
  } else {
    total += length - domain;
  }
  if (total > kMaxMaskedChars) {
    TraceError(trc, ZEMA_MSG_TRUNCATED, __LINE__, [&](zema::trace::Record &r) {
      r.i32("iLength", static_cast<int32_t>(total));
    });
    return ZEMA_MSG_TRUNCATED;
  }

  Writer w(out, userTokenLen);
  w.put('@');
  if (entry != nullptr) {
    w.put(entry->name, entry->length);
    *outLen = w.finish();
    return 0;
  }
  // The whole address is lower-cased; the tokens are lower case already, so only the text taken from
  // the source needs the mapping.
  int fromSource = userTokenLen + 1;
  if (blk.HashDomainMode == 3) {
    w.skip(labelTokenLen);
    fromSource += labelTokenLen + 1;
  } else {
    w.put(in + domain, labelLen);
  }
  w.put('.');
  w.put(in + dot + 1, restLen);
  *outLen = w.finish();
  ZEMA_StrToWLower(out + fromSource);
  return 0;
}

}  // namespace

int GetHashValue(ZEMA_WCHAR *pInBuf, ZEMA_WCHAR *pOutBuf, int *pOutLen, EmlCtrlBlk *pEmlCtrlBlk,
                 MK_BLK_DEF_I *pCtrlBlk) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_GETHASHVALUE), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.wtext("pInBuf", pInBuf)
        .addr("pOutBuf", pOutBuf)
        .i32("pOutLen", *pOutLen)
        .addr("pEmlCtrlBlk", pEmlCtrlBlk)
        .addr("pCtrlBlk", pCtrlBlk);
  });
  DumpPrivateBlock(trc, __LINE__, "pEmlCtrlBlk", pEmlCtrlBlk);

  // Every result is terminated where it ends and nothing reads the area beyond it, so the area is
  // not cleared first: that would cost each row a fill of 774 bytes.
  const int rc = HashAddress(pInBuf, pOutBuf, pOutLen, *pEmlCtrlBlk, trc);
  return trc.end(rc, __LINE__, [&](zema::trace::Record &r) { r.i32("retVal", rc); });
}

}  // namespace zema::eml
