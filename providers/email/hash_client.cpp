// The e-mail provider's client of the hash library: loads libzema_hash.so.11.3 from the OS layer's
// directory, binds its entry points into a HashLibApi table and forwards the provider's calls.
// Seeds are secrets: trace records say only whether one was given and its length, and the stack
// operand that carried one is wiped after the call.
#include "hash_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#define ZEMA_ERRORS_CAPTURE_ONLY  // the provider exports a GetErrorMsg of its own
#include "zema/errors.h"
#include "zema/msgids.h"
#include "zema/os.h"
#include "zema/tokens.h"
#include "zema/trace.h"

namespace {

// Function numbers that FunctionId combines with the client's component code into each entry
// point's trace id; their order is unrelated to the order of kEntryNames.
enum FunctionNumber : uint32_t {
  kFnHashInit = 1,
  kFnGetMessage = 2,
  kFnHashAlgorithm = 3,
  kFnHashTerm = 4,
  kFnLoadHashLibrary = 5,
  kFnUnloadHashLibrary = 6
};

constexpr uint32_t FunctionId(FunctionNumber n) { return ZEMA_FUNCTION_ID(ZEMA_FC_HASH_CLIENT, n); }

// Entry names in the order BindEntries looks them up and Load copies them into the table, so index
// 4 becomes mod_get_message; mod_hash_init_detail is not among them, because OpenService looks it
// up on its own and does not require it.
constexpr const char *kEntryNames[] = {"mod_hash_init", "mod_hash_digest", "mod_hash_algorithm",
                                       "mod_hash_term", "mod_get_message"};
// Wide "HMAC" with its terminator; SetExitKey copies all sizeof kHmac bytes, terminator included,
// and gives that same count as iValueBytes.
constexpr ZEMA_WCHAR kHmac[] = {'H', 'M', 'A', 'C', 0};

void CaptureText(MK_BLK_DEF_I *ctrl, const char *text, uint32_t tokenId) {
  TokenCapture(ctrl, text, VARCHAR_SZ, tokenId, 0);
}

// Captures a failed load with the library's path as its token, and returns the id.
int LoadFailed(zema::trace::Scope &trc, MK_BLK_DEF_I *ctrl, int rc, const char *path,
               uint32_t line) {
  ErrorCapture(ctrl, 0, rc, 1);
  CaptureText(ctrl, path, ZEMA_TOKID_LIB_NAME);
  zema::trace::Record r = trc.error(rc, line);
  r.text("pszLibName", path);
  trc.write(r);
  return rc;
}

// Binds the entry points in their order; the first failure is captured and returned.
int BindEntries(zema::trace::Scope &trc, MK_BLK_DEF_I *ctrl, void *library, const char *path,
                void *(&entries)[5]) {
  // Stops at the first name that fails to bind; entries bound before it stay in the local array,
  // which Load then drops.
  for (size_t i = 0; i < 5; ++i) {
    const int rc = ZEMAGetProcAddress(library, kEntryNames[i], &entries[i]);
    if (rc == 0) continue;
    ErrorCapture(ctrl, 0, rc, 2);
    CaptureText(ctrl, kEntryNames[i], ZEMA_TOKID_PROC_NAME);
    CaptureText(ctrl, path, ZEMA_TOKID_LIB_NAME);
    zema::trace::Record r = trc.error(rc, __LINE__);
    r.text("pszProcName", kEntryNames[i]).text("pszLibName", path);
    trc.write(r);
    return rc;
  }
  return 0;
}

// Builds the directory, a slash and kLibraryFile in one fixed buffer, then loads and binds; the
// table is filled only after all five entries bind, so it ends either complete with a handle or
// all zero.
int Load(zema::trace::Scope &trc, MK_BLK_DEF_I *ctrl, HashLibApi *api, const char *directory) {
  char path[ZEMA_LIB_PATH_BYTES] = {};
  int32_t length = 0;
  if (directory == nullptr) {
    // With no directory given, the OS layer writes its library path and that path's length.
    const int rc = ZEMAGetLibPath(path, sizeof path, &length);
    if (rc != 0) {
      ErrorCapture(ctrl, 0, rc, 0);
      zema::trace::Record r = trc.error(rc, __LINE__);
      trc.write(r);
      return rc;
    }
  } else {
    // strnlen is bounded by the buffer, so a directory that fills it gives given == sizeof path;
    // the copy keeps one byte less, and the size check below then refuses it with the truncated
    // text as token.
    const size_t given = strnlen(directory, sizeof path);
    std::memcpy(path, directory, std::min(given, sizeof path - 1));
    length = static_cast<int32_t>(given);
  }
  // The length > 0 test keeps an empty directory from reading path[-1].
  const bool slash = length > 0 && path[length - 1] == '/';
  // Counts the terminator through sizeof: for "/opt/lib", needed = 8 + 1 + 21 = 30, the same as
  // for "/opt/lib/" (9 + 0 + 21), and a path whose needed equals sizeof path still fits.
  const size_t needed =
      static_cast<size_t>(length) + (slash ? 0 : 1) + sizeof zema::hashclient::kLibraryFile;
  // Cleared before any failure path, so a caller never sees entries from an earlier load after a
  // failed one.
  std::memset(api, 0, sizeof *api);
  if (needed > sizeof path) {
    // The file's path does not fit: refused as a failed load, with what fits as the token.
    path[sizeof path - 1] = '\0';
    return LoadFailed(trc, ctrl, ZEMA_OS_LOAD_LIBRARY_FAILED, path, __LINE__);
  }
  // Adds the slash only when it is missing; length then counts it, so the file name lands right
  // after it.
  if (!slash) path[length++] = '/';
  // Copies the name's terminator too, ending the path string.
  std::memcpy(path + length, zema::hashclient::kLibraryFile, sizeof zema::hashclient::kLibraryFile);

  void *library = nullptr;
  int rc = ZEMALoadLibrary(path, &library);
  if (rc != 0) return LoadFailed(trc, ctrl, rc, path, __LINE__);
  void *entries[5] = {};
  rc = BindEntries(trc, ctrl, library, path, entries);
  if (rc != 0) {
    // Nothing will unload a library whose table has no handle, so it goes now.
    ZEMAUnloadLibrary(library);
    return rc;
  }
  api->mod_hash_init = reinterpret_cast<ZEMAModHashInit>(entries[0]);
  api->mod_hash_digest = reinterpret_cast<ZEMAModHashDigest>(entries[1]);
  api->mod_hash_algorithm = reinterpret_cast<ZEMAModHashAlgorithm>(entries[2]);
  api->mod_hash_term = reinterpret_cast<ZEMAModHashTerm>(entries[3]);
  api->mod_get_message = reinterpret_cast<ZEMAModGetMessage>(entries[4]);
  // The handle is set last, after all five entries; OpenService later reads it to look up the
  // optional detail entry.
  api->pLibHandle = library;
  return 0;
}

// The seed operand handed to mod_hash_init, built on the stack; only the "HMAC" text is on the
// general heap. The operand is wiped when it ends, since it may hold the seed.
class SeedOperand {
 public:
  // Sets only the header and the operand id; subtype, length and value stay zero until SetExitKey
  // or SetSeed.
  SeedOperand() {
    zema::InitHeader(op_.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op_.usOprId = ZEMA_OPR_HASHLIB_SEED;
  }
  SeedOperand(const SeedOperand &) = delete;
  SeedOperand &operator=(const SeedOperand &) = delete;
  // The holder may be half-built when SetExitKey failed on the text, so each pointer is freed
  // separately; the operand is then wiped so a seed set through SetSeed does not stay on the
  // stack.
  ~SeedOperand() {
    if (holder_ != nullptr) std::free(holder_->pwszValue);
    std::free(holder_);
    explicit_bzero(&op_, sizeof op_);
  }

  // False when there is no memory for the text.
  bool SetExitKey() {
    // Kept in holder_ before the text is allocated, so the destructor releases it even when the
    // second allocation fails.
    holder_ = static_cast<MKPRM_VAL_WC_SS *>(std::calloc(1, sizeof(MKPRM_VAL_WC_SS)));
    if (holder_ == nullptr) return false;
    holder_->pwszValue = static_cast<ZEMA_WCHAR *>(std::malloc(sizeof kHmac));
    if (holder_->pwszValue == nullptr) return false;
    std::memcpy(holder_->pwszValue, kHmac, sizeof kHmac);
    op_.iValueSubtype = PARM_VALUE_WIDE;
    op_.iValueBytes = sizeof kHmac;
    op_.value.pWcValue = holder_;
    return true;
  }
  // The unsigned seed is passed as int32_t, so 3000000000 arrives as -1294967296.
  void SetSeed(uint32_t seed) {
    op_.iValueSubtype = PARM_VALUE_INTEGER;
    op_.iValueBytes = sizeof seed;
    op_.value.iValue = static_cast<int32_t>(seed);
  }
  const MK_INIT_OP_DEF *get() const { return &op_; }

 private:
  MK_INIT_OP_DEF op_{};
  MKPRM_VAL_WC_SS *holder_ = nullptr;
};

// Opens the service through mod_hash_init_detail where the library has it, so that a failed exit key
// can be named; through mod_hash_init otherwise, with a detail that says only that.
int OpenService(HashLibApi *api, const MK_INIT_OP_DEF *seed, uint32_t *token, uint32_t *infoMsgId,
                ZEMAHashKeyFileDetail *detail) {
  void *entry = nullptr;
  // Looked up on each call and only when a detail is wanted; a failed lookup falls through to the
  // plain entry.
  if (detail != nullptr && ZEMAGetProcAddress(api->pLibHandle, "mod_hash_init_detail", &entry) == 0) {
    return reinterpret_cast<ZEMAModHashInitDetail>(entry)(token, seed, infoMsgId, detail);
  }
  // On this path the detail is filled whatever rc is, since the plain entry gives no reason of its
  // own.
  const int rc = api->mod_hash_init(token, seed, infoMsgId);
  if (detail != nullptr) {
    *detail = ZEMAHashKeyFileDetail{};
    std::strcpy(detail->szKeySize, "unknown");
    std::strcpy(detail->szProblem, "could not be read (the hash library gives no reason)");
  }
  return rc;
}

int HashInit(zema::trace::Scope &trc, HashLibApi *api, uint32_t algorithm, uint32_t seed,
             uint8_t exitKey, uint32_t *token, ZEMAHashKeyFileDetail *detail) {
  // Returns -1 for a missing table, init entry or token pointer before any operand is built.
  if (api == nullptr || api->mod_hash_init == nullptr || token == nullptr) return -1;
  // SHA-256 is the only algorithm passed on; any other is refused before the library is called.
  if (algorithm != ZEMA_ALGO_SHA256) return ZEMA_MSG_HASH_BAD_ALGORITHM;
  SeedOperand operand;
  const MK_INIT_OP_DEF *seedOperand = nullptr;
  // An exitKey of exactly 1 takes precedence over any seed, and other nonzero values count as
  // unset; a seed of 0 means no operand, so the library gets null.
  if (exitKey == 1) {
    if (!operand.SetExitKey()) return ZEMA_MSG_HASH_PARAM_MEMORY;
    seedOperand = operand.get();
  } else if (seed != 0) {
    operand.SetSeed(seed);
    seedOperand = operand.get();
  }
  uint32_t infoMsgId = 0;
  // The operand stays alive through this call and is wiped when HashInit returns, on failure as
  // well as success.
  const int rc = OpenService(api, seedOperand, token, &infoMsgId, detail);
  if (rc != 0) return rc;
  if (trc.on(KNL_TRC_INFO)) {
    zema::trace::Record r = trc.message(KNL_TRC_INFO, __LINE__);
    r.u32("uiHashSvcToken", *token);
    trc.write(r);
  }
  // Traces the library's informational message for infoMsgId; that call's result is ignored and
  // HashInit still returns 0.
  ZEMAGetMessage(api, static_cast<int32_t>(infoMsgId), 0);
  return 0;
}

// Writes the entry record, when entries are traced, with the parameters that `fill` adds.
template <typename Fill>
void TraceEntry(zema::trace::Scope &trc, uint32_t line, Fill &&fill) {
  // Returns before the fill lambda runs, so parameters are formatted only when entry records are
  // traced.
  if (!trc.on(KNL_TRC_ENTRYEXIT)) return;
  zema::trace::Record r = trc.entry(line);
  fill(r);
  trc.write(r);
}

// Writes a failing forwarded call's error record.
int Reported(zema::trace::Scope &trc, int rc, uint32_t line, const char *text) {
  // A zero rc writes no record and passes through, so callers can wrap every forwarded result.
  if (rc == 0) return 0;
  zema::trace::Record r = trc.error(rc, line);
  if (text != nullptr) r.text("InfoMsg", text);
  trc.write(r);
  return rc;
}

}  // namespace

namespace zema::hashclient {

int LoadHashLibraryFrom(MK_BLK_DEF_I *pCtrlBlk, HashLibApi *pHashLibApi, const char *directory) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnLoadHashLibrary), Lfn);
  // A nonzero prologue is returned at once, before any entry record or argument check.
  if (trc.prologue() != 0) return trc.prologue();
  TraceEntry(trc, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pCtrlBlk", pCtrlBlk).addr("pHashLibApi", pHashLibApi);
  });
  // Null arguments end with -1 before Load, so nothing is captured on a control block that may be
  // absent.
  if (pCtrlBlk == nullptr || pHashLibApi == nullptr) return trc.end(-1, __LINE__);
  return trc.end(Load(trc, pCtrlBlk, pHashLibApi, directory), __LINE__);
}

}  // namespace zema::hashclient

int ZEMALoadHashLibrary(MK_BLK_DEF_I *pCtrlBlk, HashLibApi *pHashLibApi) {
  return zema::hashclient::LoadHashLibraryFrom(pCtrlBlk, pHashLibApi, nullptr);
}

int ZEMAHashInit(HashLibApi *pHashLibApi, uint32_t uiHashAlgo, uint32_t uiSeedVal,
                 uint8_t bSeedHMAC, uint32_t *puiHashSvcToken) {
  return ZEMAHashInitDetailed(pHashLibApi, uiHashAlgo, uiSeedVal, bSeedHMAC, puiHashSvcToken, nullptr);
}

// Returns the number of tokens the message takes: 1 for a key-size message, 2 for a missing exit
// key (variable name and problem text), 0 for other ids or no detail; the count stands even when
// pCtrlBlk is null and nothing is captured.
int16_t ZEMAHashCaptureKeyFileTokens(MK_BLK_DEF_I *pCtrlBlk, int iMsgId, const ZEMAHashKeyFileDetail *pDetail) {
  if (pDetail == nullptr) return 0;
  if (iMsgId == ZEMA_MSG_HASH_KEY_SIZE) {
    if (pCtrlBlk != nullptr) CaptureText(pCtrlBlk, pDetail->szKeySize, ZEMA_TOKID_KEY_SIZE);
    return 1;
  }
  if (iMsgId != ZEMA_MSG_HASH_NO_EXIT_KEY) return 0;
  if (pCtrlBlk != nullptr) {
    CaptureText(pCtrlBlk, ZEMA_HASH_KEY_FILE_ENV, ZEMA_TOKID_ENV_VARIABLE);
    CaptureText(pCtrlBlk, pDetail->szProblem, ZEMA_TOKID_ERRMSG);
  }
  return 2;
}

// The entry record hands the seed to secret only when it is nonzero and passes null otherwise, so
// absent and given seeds trace differently.
int ZEMAHashInitDetailed(HashLibApi *pHashLibApi, uint32_t uiHashAlgo, uint32_t uiSeedVal,
                         uint8_t bSeedHMAC, uint32_t *puiHashSvcToken, ZEMAHashKeyFileDetail *pDetail) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnHashInit), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceEntry(trc, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pHashLibApi", pHashLibApi)
        .u32("uiHashAlgo", uiHashAlgo)
        .secret("uiSeedVal", uiSeedVal != 0 ? &uiSeedVal : nullptr, sizeof uiSeedVal)
        .flags("bSeedHMAC", bSeedHMAC)
        .addr("puiHashSvcToken", puiHashSvcToken);
  });
  const int rc = HashInit(trc, pHashLibApi, uiHashAlgo, uiSeedVal, bSeedHMAC, puiHashSvcToken, pDetail);
  return trc.end(rc, __LINE__);
}

int ZEMAHashAlgorithm(HashLibApi *pHashLibApi, uint32_t uiSvcToken, const void *pData,
                      int32_t iDataLenBytes, uint32_t uiSeed, uint32_t uiMaxHashValue,
                      uint32_t *puiHashValue) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnHashAlgorithm), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  // The data is the value being masked: its address and length only.
  TraceEntry(trc, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pHashLibApi", pHashLibApi)
        .u32("uiSvcToken", uiSvcToken)
        .addr("pData", pData)
        .i32("iDataLenBytes", iDataLenBytes)
        .secret("uiSeed", uiSeed != 0 ? &uiSeed : nullptr, sizeof uiSeed)
        .u32("uiMaxHashValue", uiMaxHashValue)
        .addr("puiHashValue", puiHashValue);
  });
  // A negative length is refused before the widening to uint64_t, where -1 would become
  // 18446744073709551615.
  if (pHashLibApi == nullptr || pHashLibApi->mod_hash_algorithm == nullptr || iDataLenBytes < 0) {
    return trc.end(-1, __LINE__);
  }
  const int rc =
      pHashLibApi->mod_hash_algorithm(uiSvcToken, pData, static_cast<uint64_t>(iDataLenBytes),
                                      uiSeed, uiMaxHashValue, puiHashValue);
  // A failing rc gets an error record with fixed info text, and trc.end receives the library's rc
  // unchanged.
  return trc.end(Reported(trc, rc, __LINE__, "SHA256 algorithm failed"), __LINE__);
}

int ZEMAHashTerm(HashLibApi *pHashLibApi, uint32_t uiSvcToken) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnHashTerm), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceEntry(trc, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pHashLibApi", pHashLibApi).u32("uiSvcToken", uiSvcToken);
  });
  if (pHashLibApi == nullptr || pHashLibApi->mod_hash_term == nullptr) return trc.end(-1, __LINE__);
  const int rc = pHashLibApi->mod_hash_term(uiSvcToken);
  return trc.end(Reported(trc, rc, __LINE__, nullptr), __LINE__);
}

int ZEMAGetMessage(HashLibApi *pHashLibApi, int32_t iMsgID, uint8_t bIsError) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnGetMessage), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceEntry(trc, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pHashLibApi", pHashLibApi).i32("iMsgID", iMsgID).flags("bIsError", bIsError);
  });
  if (pHashLibApi == nullptr || pHashLibApi->mod_get_message == nullptr)
    return trc.end(-1, __LINE__);
  // The three buffers are zero-filled, and the request carries their byte sizes from the
  // ZEMA_ERRMSG constants.
  ZEMA_WCHAR source[ZEMA_ERRMSG_SRC_BYTES / 4] = {};
  ZEMA_WCHAR text[ZEMA_ERRMSG_TEXT_BYTES / 4] = {};
  ZEMA_WCHAR body[ZEMA_ERRMSG_BODY_BYTES / 4] = {};
  ErrMsgBuffersW buffers{
      ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES, source, text, body};
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.iMsgId = iMsgID;
  request.cOutputForm = TEXT_FORM_WIDE;
  request.pBuffers = &buffers;
  // Any nonzero result from the library is reported as -1.
  if (pHashLibApi->mod_get_message(&request) != 0) return trc.end(-1, __LINE__);
  // The texts reach the trace at the info level only; the caller gets no text back, just the
  // result code.
  if (trc.on(KNL_TRC_INFO)) {
    zema::trace::Record r = trc.message(KNL_TRC_INFO, __LINE__);
    r.wtext("Source", source).wtext("Text", text).wtext("Body", body).flags("bIsError", bIsError);
    trc.write(r);
  }
  return trc.end(0, __LINE__);
}

int ZEMAUnloadHashLibrary(void *pLibHandle) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnUnloadHashLibrary), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceEntry(trc, __LINE__, [&](zema::trace::Record &r) { r.addr("pLibHandle", pLibHandle); });
  // Unloading is traced and reported like a forwarded call, with a fixed info text on failure.
  const int rc = ZEMAUnloadLibrary(pLibHandle);
  return trc.end(Reported(trc, rc, __LINE__, "Failed to unload Hash library"), __LINE__);
}
