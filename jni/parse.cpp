// ZEMAParseParameters (parse.h): a masking definition through the parser's two passes (count, then
// fill) into the key/value pairs that the adapter turns into a service definition and its service id.
#include "parse.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "jni_helpers.h"
#include "reporting.h"
#include "zema/adapter.h"
#include "zema/msgids.h"
#include "zema/parser.h"
#include "zema/parser_exchange.h"

namespace zema::jni {

namespace {

// Once-flags of the parser and adapter starts. The lock keeps two first parses on different threads
// from starting either twice at the same moment (the adapter's first start must not run concurrently).
std::atomic<bool> parserInitialized{false};
std::atomic<bool> parmGenInitialized{false};
std::mutex startLock;

// Starts the parser or the adapter once per process (and library); a failed start is tried again
// by the next parse.
int StartOnce(std::atomic<bool> &started, int (*start)()) {
  if (started.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> guard(startLock);
  if (started.load(std::memory_order_relaxed)) return 0;
  const int rc = start();
  if (rc == 0) started.store(true, std::memory_order_release);
  return rc;
}

// The debug lines of a start: calling it, its failure (with its code), its success (none: no line),
// and the start skipped since it has happened.
struct StartLines {
  const char *calling;
  const char *failed;
  const char *succeeded;
  const char *already;
};

// Starts the parser or the adapter unless it has started, with its debug lines; 0 or the start's
// failure.
int StartTold(std::atomic<bool> &started, int (*start)(), const StartLines &lines) {
  if (started.load(std::memory_order_acquire)) {
    debugf("%s", lines.already);
    return 0;
  }
  debugf("%s", lines.calling);
  const int rc = StartOnce(started, start);
  if (rc != 0) {
    debugf(lines.failed, rc);
  } else if (lines.succeeded != nullptr) {
    debugf("%s", lines.succeeded);
  }
  return rc;
}

// The key/value array of the fill pass, with its buffers; released when it goes out of scope.
// The values can be passwords, connection strings and seeds: they are wiped before they go.
struct PairArray {
  MK_KVPAIR_DEF *pairs = nullptr;
  int32_t entries = 0;
  size_t valueBytes = 0;  // the room of each value
  ~PairArray() {
    for (int32_t i = 0; pairs != nullptr && i < entries; ++i) {
      std::free(pairs[i].pKey);
      Wipe(pairs[i].pValue, valueBytes);
      std::free(pairs[i].pValue);
    }
    std::free(pairs);
  }
};

}  // namespace

int ZEMAParseParameters(const char *pParamString, int32_t iParmStrBytes, int32_t iCodePage, char cDBMSType,
                        MK_SVC_DEF *pSvcDef, char *pSvcId, int32_t iSvcIdBytes, ParseRoom &room) {
  int result = -1;
  ParseBegins(room);
  Frame trc(kParseParameters);
  if (const int pro = trc.prologue(); pro != 0) return pro;
  trc.entry(__LINE__, [&](Record &r) {
    r.addr("pParamString", pParamString)
        .addr("pSvcDef", pSvcDef)
        .addr("pSvcId", pSvcId)
        .i32("iParmStrBytes", iParmStrBytes)
        .i32("iCodePage", iCodePage)
        .i32("iSvcIdBytes", iSvcIdBytes)
        .ch("cDBMSType", cDBMSType);
  });
  debugf("ZEMAParseParameters: Entry\n");

  ParserParams params{};
  MKFD_MC_SS *stringHolder = nullptr;
  PairArray array;
  bool clean = false;

  [&] {
    if (pParamString == nullptr || iParmStrBytes < 1 || pSvcDef == nullptr || pSvcId == nullptr || iSvcIdBytes < 1) {
      debugf("ZEMAParseParameters: Bad arguments\n");
      return;
    }
    zema::InitHeader(params.hdr, "PRMA", PARSER_PARAMS_LEN);
    result =
        StartTold(parserInitialized, Parser_Init,
                  {"ZEMAParseParameters: Calling Parser_Init()\n", "ZEMAParseParameters: Parser_Init() fails with %d\n",
                   nullptr, "ZEMAParseParameters: parser already initialized\n"});
    if (result != 0) return;
    debugf("ZEMAParseParameters: Setting up Params structure\n");
    stringHolder = static_cast<MKFD_MC_SS *>(std::calloc(1, sizeof(MKFD_MC_SS)));
    if (stringHolder == nullptr) {
      debugf("ZEMAParseParameters: malloc() fails for Params.PS.pMC\n");
      result = ZEMA_MSG_JNI_NO_PARAM_STRING;
      return;
    }
    stringHolder->cDBMSType = cDBMSType;
    stringHolder->iCodePage = iCodePage;
    stringHolder->pszName = const_cast<char *>(pParamString);
    params.cStringForm = TEXT_FORM_MULTIBYTE;
    params.iStringBytes = iParmStrBytes;
    params.PS.pMC = stringHolder;
    params.cPass = ZEMA_PARSER_PASS_COUNT;

    debugf("ZEMAParseParameters: Calling Parser_Service()\n");
    result = Parser_Service(&params);
    if (result != 0) {
      debugf("ZEMAParseParameters: Parser_Service() fails with %d\n", result);
      return;
    }

    const int32_t entries = params.iPairsFound;
    array.pairs =
        static_cast<MK_KVPAIR_DEF *>(std::calloc(static_cast<size_t>(std::max(entries, 0)), sizeof(MK_KVPAIR_DEF)));
    if (array.pairs == nullptr) {
      debugf("ZEMAParseParameters: Params.pKeyValueArr is NULL\n");
      result = ZEMA_MSG_JNI_NO_KEYVALUE_ARRAY;
      return;
    }
    array.entries = entries;
    array.valueBytes = static_cast<size_t>(std::max(params.iLargestValueBytes, 1));
    debugf("ZEMAParseParameters: Initializing Parms.pKeyValueArr\n");
    for (int32_t i = 0; i < entries; ++i) {
      MK_KVPAIR_DEF &pair = array.pairs[i];
      zema::InitHeader(pair.hdr, "KVPA", MK_KVPAIR_DEF_LEN);
      pair.iKeyBufBytes = params.iLargestKeyBytes;
      pair.pKey = static_cast<ZEMA_WCHAR *>(std::calloc(1, static_cast<size_t>(std::max(params.iLargestKeyBytes, 1))));
      if (pair.pKey == nullptr) {
        result = ZEMA_MSG_JNI_NO_KEY_BUFFER;
        return;
      }
      pair.iValueBufBytes = params.iLargestValueBytes;
      pair.pValue = static_cast<ZEMA_WCHAR *>(std::calloc(1, array.valueBytes));
      if (pair.pValue == nullptr) {
        result = ZEMA_MSG_JNI_NO_VALUE_BUFFER;
        return;
      }
    }
    params.pKeyValueArr = array.pairs;
    params.iEntries = entries;
    params.cPass = ZEMA_PARSER_PASS_FILL;
    debugf("ZEMAParseParameters: Invoking Parser_Service() again\n");
    result = Parser_Service(&params);
    if (result != 0 || params.bHasError != 0) {
      // A pair that failed is a failed parse even when the pass itself returns 0.
      if (result == 0) result = -1;
      debugf("ZEMAParseParameters: Parser_Service() invocation #2 fails with %d or Params.bHasError\n", result);
      return;
    }

    result = StartTold(
        parmGenInitialized, ParmGen_Init,
        {"ZEMAParseParameters: Invoking ParmGen_Init()\n", "ZEMAParseParameters: ParmGen_Init() fails with %d\n",
         "ZEMAParseParameters: ParmGen_Init() succeeded. Initializing ParmGenDef.\n",
         "ZEMAParseParameters: ParmGen already initialized\n"});
    if (result != 0) return;
    std::memset(pSvcDef, 0, sizeof *pSvcDef);
    std::memset(pSvcId, 0, static_cast<size_t>(iSvcIdBytes));
    int32_t svcIdLength = 0;
    ParmGenDef request{};
    zema::InitHeader(request.hdr, "PGDA", PARM_GEN_DEF_LEN);
    request.pParserParams = &params;
    request.pSvcDef = pSvcDef;
    request.pSvcId = pSvcId;
    request.iSvcIdBytes = iSvcIdBytes;
    request.piSvcIdLength = &svcIdLength;
    debugf("ZEMAParseParameters: Invoking ParmGen_Service()\n");
    result = ParmGen_Service(&request);
    if (result != 0) {
      debugf("ZEMAParseParameters: ParmGen_Service() fails with %d\n", result);
      clean = true;
    }
  }();

  if (result != 0) ParseFailed(room, result);
  std::free(stringHolder);
  if (clean) {
    debugf("ZEMAParseParameters: Invoking ParmGen_Clean\n");
    const int rc = ParmGen_Clean(pSvcDef);
    if (rc != 0) {
      debugf("ZEMAParseParameters: ParmGen_Clean() fails with %d\n", rc);
      trc.error(rc, __LINE__, [](Record &r) { r.text("InfoMsg", "ParmGen_Clean failed"); });
    }
  }
  debugf("ZEMAParseParameters: Returning %d\n", result);
  return trc.end(result, __LINE__);
}

}  // namespace zema::jni
