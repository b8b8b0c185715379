// The masking-syntax parser stand-in on fuzzed 8-bit definitions in any code page, both passes, with the
// pairs it fills handed to the adapter's ParmGen_Service (as 8-bit text, which gives 8-bit operands and
// column names in that code page, or as wide text) and cleaned up with ParmGen_Clean, as the JNI layer
// does.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zema/adapter.h"
#include "zema/errors.h"
#include "zema/parser.h"
#include "zema/parser_exchange.h"

namespace {

// Takes the errors of the parser and the adapter off their lists, so that they do not pile up.
void DrainErrors() {
  int16_t count = 0;
  int32_t largest = 0;
  for (int list = 0; list < 2; ++list) {
    const int rc = list == 0 ? Parser_GetErrorCount(&count, &largest) : ParmGen_GetErrorCount(&count, &largest);
    if (rc != 0) continue;
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + sizeof(ErrorRecord) / 8 + 1);
    for (int i = 0; i < count; ++i) {
      std::fill(buffer.begin(), buffer.end(), 0);
      auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
      zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
      if ((list == 0 ? Parser_GetError(record) : ParmGen_GetError(record)) != 0) break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool started = Parser_Init() == 0 && ParmGen_Init() == 0;
  if (!started) __builtin_trap();
  FuzzedDataProvider in(data, size);
  const int32_t svcIdBytes = in.ConsumeIntegralInRange<int32_t>(1, 300);
  const zema_fuzz::CodePage cp = in.ConsumeBool() ? zema_fuzz::CodePage{65001, 'N'} : zema_fuzz::PickCodePage(in);
  const bool wideForAdapter = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  const std::string text = in.ConsumeRemainingBytesAsString();

  std::unique_ptr<char[]> chars = zema_fuzz::Exact(text.c_str(), text.size() + 1);
  MKFD_MC_SS holder{cp.dbms, cp.page, chars.get()};
  ParserParams p{};
  zema::InitHeader(p.hdr, "PRMA", PARSER_PARAMS_LEN);
  p.cPass = ZEMA_PARSER_PASS_COUNT;
  p.cStringForm = TEXT_FORM_MULTIBYTE;
  p.iStringBytes = static_cast<int32_t>(text.size());
  p.PS.pMC = &holder;
  if (Parser_Service(&p) == 0 && p.iPairsFound >= 0 && p.iPairsFound < 100000) {
    std::vector<MK_KVPAIR_DEF> pairs(static_cast<size_t>(p.iPairsFound));
    std::vector<std::unique_ptr<ZEMA_WCHAR[]>> buffers;
    for (MK_KVPAIR_DEF &kv : pairs) {
      zema::InitHeader(kv.hdr, "KVPA", MK_KVPAIR_DEF_LEN);
      kv.iKeyBufBytes = p.iLargestKeyBytes;
      kv.iValueBufBytes = p.iLargestValueBytes;
      kv.pKey = buffers.emplace_back(new ZEMA_WCHAR[static_cast<size_t>(p.iLargestKeyBytes / 4) + 1]).get();
      kv.pValue = buffers.emplace_back(new ZEMA_WCHAR[static_cast<size_t>(p.iLargestValueBytes / 4) + 1]).get();
    }
    p.pKeyValueArr = pairs.data();
    p.iEntries = static_cast<int32_t>(pairs.size());
    p.cPass = ZEMA_PARSER_PASS_FILL;
    if (Parser_Service(&p) == 0 && p.bHasError == 0) {
      MK_SVC_DEF svc{};
      std::unique_ptr<char[]> svcId(new char[static_cast<size_t>(svcIdBytes)]());
      int32_t svcIdLength = 0;
      if (wideForAdapter) p.cStringForm = TEXT_FORM_WIDE;
      ParmGenDef request{};
      zema::InitHeader(request.hdr, "PGDA", PARM_GEN_DEF_LEN);
      request.pParserParams = &p;
      request.pSvcDef = &svc;
      request.pSvcId = svcId.get();
      request.iSvcIdBytes = svcIdBytes;
      request.piSvcIdLength = &svcIdLength;
      ParmGen_Service(&request);
      ParmGen_Clean(&svc);
    }
  }
  DrainErrors();
  return 0;
}
