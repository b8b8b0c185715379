/* A thread's first call into the libraries from a C program that loads them with dlopen, as the Java
 * virtual machine loads them: libstdc++ comes in with the libraries, so its thread data is allocated
 * on a thread's first C++ exception or first read of it, and glibc ends the process with exit 127
 * when that allocation fails. Each path that an export takes first (the trace prologue, the thread's
 * block, the thread's converters, a code-page conversion, the parser, the adapter) runs on a fresh
 * thread with the k-th allocation of the call failing, and then with every one from the k-th on, for
 * k = 1, 2, ... until a call runs unfailed. So does a thread's first fetch of the Oracle lookup source,
 * with one allocation failing at a time. The call gives its normal result or a failure id, and the
 * same thread's next call, with nothing failing, gives the normal result. Each path and way of failing
 * runs in a child process of its own, so that an abort shows as the child's end.
 *
 * A process's first conversion runs ICU's one-time set-up, which the sweep above meets in one round: it
 * is swept with each round in a process of its own that has not converted yet. Through UTF-8 it holds
 * as the other paths do. Through a table code page (cp1252, cp932) ICU's std::call_once writes
 * libstdc++'s thread data, and one failed allocation there has glibc end the process: the sweep checks
 * that such ends are the only ones, and that they still happen, for the README says so.
 *
 * Built with the C compiler: the program links no libstdc++ (ctest checks the NEEDED list too). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sqlite3.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zema/adapter.h"
#include "zema/cnv_text.h"
#include "zema/env.h"
#include "zema/icu.h"
#include "zema/lds.h"
#include "zema/msgids.h"
#include "zema/os.h"
#include "zema/parser.h"
#include "zema/trace.h"
#include "zema_testing/failing_heap.h"

#ifdef __SANITIZE_ADDRESS__
/* As for the C++ test programs (testing/sanitizer): the libraries that carry the common runtime each
 * export its constant tables. */
__attribute__((visibility("default"))) const char *__asan_default_options(void) { return "detect_odr_violation=0"; }
#endif

/* What a call gave. */
enum Outcome { kNormal, kFailureId, kWrong };

/* ---- The exports, bound in the child once its library is loaded. ---- */

static __typeof__(KNL_FuncPro) *pFuncPro;
static __typeof__(KNL_FuncEpi) *pFuncEpi;
static __typeof__(ZEMACreateEnvAncBlk) *pCreateAnchor;
static __typeof__(ZEMAGetAncBlk) *pGetAnchor;
static __typeof__(ZEMAGetThreadBlock) *pGetThreadBlock;
static __typeof__(ZEMA_ICU_Init) *pIcuInit;
static __typeof__(ZEMA_GetICUConverterInfo) *pConverterInfo;
static __typeof__(ZEMA_IcuWideToMultibyte) *pIcuWideToMultibyte;
static __typeof__(ZEMAInitDataConversion) *pInitDataConversion;
static __typeof__(ZEMA_WideCharToMultiByte) *pWideCharToMultiByte;
static __typeof__(Parser_Init) *pParserInit;
static __typeof__(Parser_Service) *pParserService;
static __typeof__(ParmGen_Init) *pParmGenInit;
static __typeof__(ParmGen_Service) *pParmGenService;
static __typeof__(ParmGen_Clean) *pParmGenClean;

static void *gLibraries[2];

static void *Bind(const char *name) {
  for (size_t i = 0; i < sizeof gLibraries / sizeof gLibraries[0] && gLibraries[i] != NULL; ++i) {
    void *fn = dlsym(gLibraries[i], name);
    if (fn != NULL) return fn;
  }
  fprintf(stderr, "no export %s\n", name);
  return NULL;
}
#define BIND(var, name) (((var) = (__typeof__(var))Bind(name)) != NULL)

static int IsOneOf(int rc, const int *ids, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (ids[i] == rc) return 1;
  }
  return 0;
}

/* ---- The OS layer: a traced call's prologue; a thread without its record buffer goes on. ---- */

static int SetUpTrace(void) { return BIND(pFuncPro, "KNL_FuncPro") && BIND(pFuncEpi, "KNL_FuncEpi") ? 0 : 1; }

static enum Outcome TracedCall(void) {
  static TraceFunctionDescriptor descriptor;
  TraceFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.uiFunctionId = ZEMA_FUNCTION_ID(ZEMA_FC_EMAIL, 98);
  if (pFuncPro(&frame, &descriptor) != 0) return kWrong;
  if (frame.pContext != NULL) pFuncEpi(&frame);
  return frame.pRecord != NULL ? kNormal : kFailureId;
}

/* ---- The environment: the thread's block. ---- */

static int SetUpEnv(void) { return BIND(pGetThreadBlock, "ZEMAGetThreadBlock") ? 0 : 1; }

static enum Outcome OwnBlock(void) {
  ThreadBlock *block = NULL;
  const int rc = pGetThreadBlock(&block);
  if (rc == 0) return block != NULL ? kNormal : kWrong;
  return rc == ZEMA_ENV_THREAD_BLOCK_FAILED ? kFailureId : kWrong;
}

/* ---- The code-page layer: the thread's converter of a code page and a conversion through it. ---- */

static EnvAnchorBlock *gAnchor;
static ThreadBlock *gMainBlock;

/* A text in a code page, and the same text wide. */
typedef struct CodePageText {
  int32_t codePage;
  const char *name;
  ZEMA_WCHAR wide[6];
  int32_t chars;
  const char *bytes;
  int32_t byteCount;
} CodePageText;

static const CodePageText kUtf8Text = {1208, "UTF-8", {'c', 'a', 'f', 0xE9}, 4, "caf\xC3\xA9", 5};
static const CodePageText kCp1252Text = {1252, "cp1252", {'c', 'a', 'f', 0xE9, ' ', 0x20AC}, 6, "caf\xE9 \x80", 6};
static const CodePageText kCp932Text = {932, "cp932", {'c', 0x540D}, 2, "c\x96\xBC", 3};

/* The text that the child's conversions write: the path's own. */
static const CodePageText *gText = &kCp1252Text;

static int SetUpIcu(void) {
  if (!BIND(pCreateAnchor, "ZEMACreateEnvAncBlk") || !BIND(pGetAnchor, "ZEMAGetAncBlk") ||
      !BIND(pGetThreadBlock, "ZEMAGetThreadBlock") || !BIND(pIcuInit, "ZEMA_ICU_Init") ||
      !BIND(pConverterInfo, "ZEMA_GetICUConverterInfo") || !BIND(pIcuWideToMultibyte, "ZEMA_IcuWideToMultibyte")) {
    return 1;
  }
  if (pCreateAnchor() != 0 || pGetAnchor(&gAnchor) != 0 || pGetThreadBlock(&gMainBlock) != 0) return 1;
  return pIcuInit(gAnchor, gMainBlock);
}

static enum Outcome Converter(void) {
  ZemaIcuConverter *converter = pConverterInfo(gAnchor, gMainBlock, 1252, 'S');
  if (converter == NULL) return kFailureId;
  char out[16];
  int32_t written = 0;
  const int rc = pIcuWideToMultibyte(converter, kCp1252Text.wide, kCp1252Text.chars, out, sizeof out, &written);
  return rc == 0 && written == kCp1252Text.byteCount && memcmp(out, kCp1252Text.bytes, (size_t)written) == 0 ? kNormal
                                                                                                      : kWrong;
}

/* ---- Data conversion: wide text to a code page, which makes the thread's block and converter. ---- */

static int SetUpConversion(void) {
  if (!BIND(pInitDataConversion, "ZEMAInitDataConversion") ||
      !BIND(pWideCharToMultiByte, "ZEMA_WideCharToMultiByte")) {
    return 1;
  }
  return pInitDataConversion();
}

static enum Outcome Conversion(void) {
  static const int kFailureIds[] = {ZEMA_ENV_THREAD_BLOCK_FAILED, ZEMA_MSG_NO_ICU_CONVERTER};
  MK_FIELD_DEF_I column;
  memset(&column, 0, sizeof column);
  column.iCodePage = gText->codePage;
  column.cDBMSType = 'S';
  char out[16];
  int32_t written = 0;
  const int rc = pWideCharToMultiByte(&column, gText->wide, gText->chars * (int32_t)sizeof(ZEMA_WCHAR), out,
                                      sizeof out, &written);
  if (rc == 0) return written == gText->byteCount && memcmp(out, gText->bytes, (size_t)written) == 0 ? kNormal : kWrong;
  return IsOneOf(rc, kFailureIds, sizeof kFailureIds / sizeof kFailureIds[0]) ? kFailureId : kWrong;
}

/* ---- The parser: a definition it takes and one it refuses, in its count and fill passes. ---- */

enum { kMaxPairs = 4, kTextChars = 16 };

/* A definition and the caller's side of its parse. */
typedef struct Parse {
  const char *text;
  int expected;  /* the parse's result with room for everything */
  MKFD_MC_SS holder;
  ParserParams params;
  MK_KVPAIR_DEF pairs[kMaxPairs];
  ZEMA_WCHAR keys[kMaxPairs][kTextChars];
  ZEMA_WCHAR values[kMaxPairs][kTextChars];
} Parse;

static Parse gParses[] = {
    {.text = "PROVIDER=EML, COLDEF1:NAME=EMAIL", .expected = 0},
    {.text = "PROVIDER=EML, NOSUCHKEYWORD=1", .expected = ZEMA_MSG_PARSER_UNKNOWN_KEYWORD},
};

static void Header(MK_STRUCT_HDR *hdr, const char *eye, int16_t length) {
  memcpy(hdr->cEyeCatcher, eye, 4);
  hdr->sVersion = MK_STRUCT_VERSION;
  hdr->sLength = length;
}

/* Both passes; 0 or the first failing pass's result. */
static int RunParse(Parse *p) {
  memset(&p->params, 0, sizeof p->params);
  memset(p->pairs, 0, sizeof p->pairs);
  memset(p->keys, 0, sizeof p->keys);
  memset(p->values, 0, sizeof p->values);
  p->holder.cDBMSType = '2';
  p->holder.iCodePage = 1208;
  p->holder.pszName = (char *)p->text;
  Header(&p->params.hdr, "PRMA", PARSER_PARAMS_LEN);
  p->params.cStringForm = TEXT_FORM_MULTIBYTE;
  p->params.iStringBytes = (int32_t)strlen(p->text);
  p->params.PS.pMC = &p->holder;
  p->params.cPass = ZEMA_PARSER_PASS_COUNT;
  const int counted = pParserService(&p->params);
  if (counted != 0) return counted;
  if (p->params.iPairsFound > kMaxPairs) return -1;
  for (int i = 0; i < kMaxPairs; ++i) {
    Header(&p->pairs[i].hdr, "KVPA", MK_KVPAIR_DEF_LEN);
    p->pairs[i].pKey = p->keys[i];
    p->pairs[i].iKeyBufBytes = sizeof p->keys[i];
    p->pairs[i].pValue = p->values[i];
    p->pairs[i].iValueBufBytes = sizeof p->values[i];
  }
  p->params.pKeyValueArr = p->pairs;
  p->params.iEntries = kMaxPairs;
  p->params.cPass = ZEMA_PARSER_PASS_FILL;
  return pParserService(&p->params);
}

/* The pairs of the definition that the parser takes, as an unfailed parse on the main thread gave them. */
static MK_KVPAIR_DEF gNormalPairs[kMaxPairs];
static ZEMA_WCHAR gNormalKeys[kMaxPairs][kTextChars];
static ZEMA_WCHAR gNormalValues[kMaxPairs][kTextChars];
static int gNormalPairCount;

static int SetUpParser(void) {
  if (!BIND(pParserInit, "Parser_Init") || !BIND(pParserService, "Parser_Service") || pParserInit() != 0) return 1;
  for (size_t i = 0; i < sizeof gParses / sizeof gParses[0]; ++i) {
    if (RunParse(&gParses[i]) != gParses[i].expected) return 1;
  }
  gNormalPairCount = gParses[0].params.iPairsFound;
  memcpy(gNormalPairs, gParses[0].pairs, sizeof gNormalPairs);
  memcpy(gNormalKeys, gParses[0].keys, sizeof gNormalKeys);
  memcpy(gNormalValues, gParses[0].values, sizeof gNormalValues);
  return gNormalPairCount == 2 ? 0 : 1;
}

static enum Outcome Parses(void) {
  enum Outcome outcome = kNormal;
  for (size_t i = 0; i < sizeof gParses / sizeof gParses[0]; ++i) {
    Parse *p = &gParses[i];
    const int rc = RunParse(p);
    if (rc == ZEMA_MSG_PARSER_NO_MEMORY) {
      outcome = kFailureId;
      continue;
    }
    if (rc != p->expected) return kWrong;
    if (rc != 0) continue;
    if (p->params.iPairsFound != gNormalPairCount || p->params.bHasError != 0) return kWrong;
    for (int j = 0; j < gNormalPairCount; ++j) {
      if (p->pairs[j].uiKeyID != gNormalPairs[j].uiKeyID || p->pairs[j].uiValueID != gNormalPairs[j].uiValueID ||
          memcmp(p->keys[j], gNormalKeys[j], sizeof p->keys[j]) != 0 ||
          memcmp(p->values[j], gNormalValues[j], sizeof p->values[j]) != 0) {
        return kWrong;
      }
    }
  }
  return outcome;
}

/* ---- The adapter: the service definition of the parsed pairs. ---- */

static int gNormalOperands;
static int gNormalFields;

/* One service call on the pairs of the first definition; its lists are cleaned. */
static int Adapt(int16_t *operands, int16_t *fields) {
  MK_SVC_DEF svc;
  memset(&svc, 0, sizeof svc);
  char svcId[10];
  int32_t svcIdLength = 0;
  ParmGenDef request;
  memset(&request, 0, sizeof request);
  Header(&request.hdr, "PGDA", PARM_GEN_DEF_LEN);
  request.pParserParams = &gParses[0].params;
  request.pSvcDef = &svc;
  request.pSvcId = svcId;
  request.iSvcIdBytes = sizeof svcId;
  request.piSvcIdLength = &svcIdLength;
  const int rc = pParmGenService(&request);
  *operands = svc.sOprCount;
  *fields = svc.sFieldCount;
  if (rc != 0 && (svc.pOprList != NULL || svc.pFieldList != NULL)) return -1; /* a failed call releases its lists */
  pParmGenClean(&svc);
  return rc;
}

static int SetUpAdapter(void) {
  if (SetUpParser() != 0 || !BIND(pParmGenInit, "ParmGen_Init") || !BIND(pParmGenService, "ParmGen_Service") ||
      !BIND(pParmGenClean, "ParmGen_Clean") || pParmGenInit() != 0) {
    return 1;
  }
  int16_t operands = 0, fields = 0;
  const int rc = Adapt(&operands, &fields);
  if (rc != 0) fprintf(stderr, "service definition: %d\n", rc);
  if (rc != 0) return 1;
  gNormalOperands = operands;
  gNormalFields = fields;
  return 0;
}

static enum Outcome Adapted(void) {
  static const int kFailureIds[] = {
      ZEMA_ENV_THREAD_BLOCK_FAILED,      ZEMA_MSG_ADP_FIELD_ALLOC,           ZEMA_MSG_ADP_NAME_HOLDER_ALLOC,
      ZEMA_MSG_ADP_VALUE_HOLDER_ALLOC,   ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC,    ZEMA_MSG_ADP_OPERAND_ALLOC,
      ZEMA_MSG_ADP_NAME_BUFFER_ALLOC,    ZEMA_MSG_ADP_ANCHOR_ALLOC,          ZEMA_MSG_ADP_MB_NAME_HOLDER_ALLOC,
      ZEMA_MSG_ADP_MB_NAME_BUFFER_ALLOC, ZEMA_MSG_ADP_MB_VALUE_HOLDER_ALLOC, ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC};
  int16_t operands = 0, fields = 0;
  const int rc = Adapt(&operands, &fields);
  if (rc == 0) return operands == gNormalOperands && fields == gNormalFields ? kNormal : kWrong;
  return IsOneOf(rc, kFailureIds, sizeof kFailureIds / sizeof kFailureIds[0]) ? kFailureId : kWrong;
}

/* ---- The Oracle lookup source: a thread's first fetch on a connection made and described before. ---- */

static __typeof__(ZEMALDSGetData) *pGetData;
static ZEMA_LDS_TOKEN gToken;
static char gFolder[] = "/tmp/zema-loaded-c-XXXXXX";

/* A column of the lookup with a buffer of its own. */
typedef struct LookupColumn {
  ZEMA_WCHAR name[8];
  MK_FIELD_DEF_I lookup, target;
  LDS_COL_DEF def;
  char buffer[32];
} LookupColumn;

static LookupColumn gSearch, gOutput;
static LDS_ROW_DEF gRow;

static void InitColumn(LookupColumn *c, const char *name) {
  memset(c, 0, sizeof *c);
  size_t n = 0;
  for (; name[n] != 0; ++n) c->name[n] = (unsigned char)name[n];
  c->lookup.pwszName = c->name;
  c->lookup.iWideNameBytes = (int32_t)((n + 1) * sizeof(ZEMA_WCHAR));
  c->target.sDataType = VARCHAR_SZ;
  c->def.pTargetField = &c->target;
  c->def.pLookupCol = &c->lookup;
  c->def.pValue = c->buffer;
  c->def.iValueCapacity = 20;
}

/* A wide operand text: the narrow text widened into `wide`. */
static void TextOperand(MK_OPR_DEF_I *op, uint16_t id, const char *text, ZEMA_WCHAR *wide) {
  size_t n = 0;
  for (; text[n] != 0; ++n) wide[n] = (unsigned char)text[n];
  wide[n] = 0;
  memset(op, 0, sizeof *op);
  op->usOprId = id;
  op->iValueSubtype = PARM_VALUE_WIDE;
  op->pwszValue = wide;
  op->iWideValueBytes = (int32_t)((n + 1) * sizeof(ZEMA_WCHAR));
}

static int MakeDatabase(const char *path) {
  sqlite3 *db = NULL;
  int rc = sqlite3_open(path, &db);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db,
                      "CREATE TABLE oci_users(username TEXT, password TEXT);"
                      "INSERT INTO oci_users VALUES ('scott', 'tiger');"
                      "CREATE TABLE CODES(ID NUMBER(10), ZIP VARCHAR2(5), NAME VARCHAR2(20));"
                      "INSERT INTO CODES VALUES (1, '10001', 'Ann');"
                      "INSERT INTO CODES VALUES (2, '10002', 'Bob')",
                      NULL, NULL, NULL);
  }
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}

static int SetUpLookup(void) {
  static char path[sizeof gFolder + 16];
  static ZEMA_WCHAR texts[4][sizeof path];
  static MK_OPR_DEF_I operands[4];
  static MK_BLK_DEF_I control;
  __typeof__(ZEMAInitDataConversion) *init;
  __typeof__(ZEMALDSEnvInit) *envInit;
  __typeof__(ZEMALDSConnect) *connect;
  __typeof__(ZEMALDSGetColInfo) *colInfo;
  if (!BIND(init, "ZEMAInitDataConversion") || !BIND(envInit, "ZEMALDSEnvInit") || !BIND(connect, "ZEMALDSConnect") ||
      !BIND(colInfo, "ZEMALDSGetColInfo") || !BIND(pGetData, "ZEMALDSGetData")) {
    return 1;
  }
  if (mkdtemp(gFolder) == NULL) return 1;
  snprintf(path, sizeof path, "%s/lookup.db", gFolder);
  const int made = MakeDatabase(path);
  if (made != 0 || init() != 0 || envInit() != 0) return 1;
  TextOperand(&operands[0], ZEMA_OPR_LDS_TABLE, "CODES", texts[0]);
  TextOperand(&operands[1], ZEMA_OPR_LDS_USER, "scott", texts[1]);
  TextOperand(&operands[2], ZEMA_OPR_LDS_PASSWORD, "tiger", texts[2]);
  TextOperand(&operands[3], ZEMA_OPR_LDS_CONNSTR, path, texts[3]);
  for (int i = 0; i < 3; ++i) operands[i].pNext = &operands[i + 1];
  control.pErrorAnchor = calloc(1, sizeof(ErrorAnchorBlock));
  if (control.pErrorAnchor == NULL || connect(&control, &gToken, operands, 4) != 0) return 1;
  InitColumn(&gSearch, "ZIP");
  memcpy(gSearch.buffer, "10001", 5);
  gSearch.def.iValueLength = 5;
  InitColumn(&gOutput, "NAME");
  gRow.pFirstCol = &gOutput.def;
  return colInfo(gToken, &gSearch.def, 0, NULL, 0) != 0 || colInfo(gToken, &gOutput.def, 0, NULL, 0) != 0;
}

static void RemoveDatabase(void) {
  char path[sizeof gFolder + 16];
  snprintf(path, sizeof path, "%s/lookup.db", gFolder);
  unlink(path);
  rmdir(gFolder);
}

/* Any id of the source's own counts as a failure id here: the sweep is after the end of the process,
 * and the next fetch shows that the failed one left the connection as it found it. */
static enum Outcome Fetch(void) {
  memset(gOutput.buffer, 0, sizeof gOutput.buffer);
  int32_t fetched = 0;
  const int rc = pGetData(gToken, &gSearch.def, &gRow, NULL, 0, 1, 0, &fetched);
  if (rc != 0) return kFailureId;
  return fetched == 1 && strcmp(gOutput.buffer, "Ann") == 0 ? kNormal : kWrong;
}

/* ---- The sweep. ---- */

/* How a process's first conversion through a code page may end. */
enum FirstUse {
  kConvertedBefore,  /* the child's rounds run in one process, converted in round 1 on */
  kHolds,            /* each round in a process of its own, which has not converted before */
  kEndsTheProcess,   /* the same, and ICU's one-time set-up ends the process in some rounds */
};

typedef struct Path {
  const char *name;
  const char *libraries[2];    /* the second one, when there is one, gives exports that the set-up needs */
  int (*setUp)(void);          /* on the child's main thread; 0 when ready */
  enum Outcome (*call)(void);  /* the call that a fresh thread makes first */
  int oneAtATime;              /* swept with single failures only */
  const CodePageText *text;    /* the code page that the conversion writes, or none */
  enum FirstUse firstUse;
} Path;

static const Path kPaths[] = {
    {"trace prologue", {ZEMA_OS_LIBRARY}, SetUpTrace, TracedCall, 0, NULL, kConvertedBefore},
    {"thread block", {ZEMA_ENV_LIBRARY}, SetUpEnv, OwnBlock, 0, NULL, kConvertedBefore},
    {"thread converter", {ZEMA_ICU_LIBRARY, ZEMA_ENV_LIBRARY}, SetUpIcu, Converter, 0, NULL, kConvertedBefore},
    {"code-page conversion", {ZEMA_DATACONV_LIBRARY}, SetUpConversion, Conversion, 0, &kCp1252Text, kConvertedBefore},
    {"parse", {ZEMA_PARSER_LIBRARY}, SetUpParser, Parses, 0, NULL, kConvertedBefore},
    {"service definition", {ZEMA_ADAPTER_LIBRARY, ZEMA_PARSER_LIBRARY}, SetUpAdapter, Adapted, 0, NULL,
     kConvertedBefore},
    {"Oracle lookup fetch", {ZEMA_LDS_ORACLE_LIBRARY}, SetUpLookup, Fetch, 1, NULL, kConvertedBefore},
    /* A process's first conversion (above): each round in a process that has not converted yet. */
    {"first conversion, UTF-8", {ZEMA_DATACONV_LIBRARY}, SetUpConversion, Conversion, 0, &kUtf8Text, kHolds},
    {"first conversion, cp1252", {ZEMA_DATACONV_LIBRARY}, SetUpConversion, Conversion, 0, &kCp1252Text,
     kEndsTheProcess},
    {"first conversion, cp932", {ZEMA_DATACONV_LIBRARY}, SetUpConversion, Conversion, 0, &kCp932Text,
     kEndsTheProcess},
};

/* One round, on a thread of its own. */
typedef struct Round {
  const Path *path;
  int k;
  int fromOn;
  int made;               /* allocations of the first call, the failed ones included */
  enum Outcome first, again;
} Round;

static void *RunRound(void *arg) {
  Round *round = (Round *)arg;
  zema_fail_allocation(round->k, round->fromOn);
  round->first = round->path->call();
  round->made = zema_counted_allocations();
  zema_stop_failing_allocations();
  round->again = round->path->call();
  return NULL;
}

static const char *NameOfOutcome(enum Outcome o) {
  return o == kNormal ? "its normal result" : o == kFailureId ? "a failure id" : "a wrong result";
}

/* The child's libraries loaded and set up: 0 when ready. */
static int SetUpChild(const Path *path) {
  gText = path->text != NULL ? path->text : &kCp1252Text;
  for (size_t i = 0; i < sizeof gLibraries / sizeof gLibraries[0] && path->libraries[i] != NULL; ++i) {
    gLibraries[i] = dlopen(path->libraries[i], RTLD_NOW);
    if (gLibraries[i] == NULL) {
      fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
  }
  if (path->setUp() != 0) {
    fprintf(stderr, "%s: set-up failed\n", path->name);
    return 1;
  }
  return 0;
}

/* Round k on a fresh thread: whether it held. */
static int HoldsRound(const Path *path, int fromOn, Round *round) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, RunRound, round) != 0 || pthread_join(thread, NULL) != 0) return 0;
  if (round->first != kWrong && round->again == kNormal) return 1;
  fprintf(stderr, "%s, allocation %d failed%s: the first call gave %s, the next one %s\n", path->name, round->k,
          fromOn ? " and every one after it" : "", NameOfOutcome(round->first), NameOfOutcome(round->again));
  return 0;
}

/* The child of one path and way of failing: 0 when every round held. `progress` tells the parent the
 * round under way, for the report of an abort. */
static int Sweep(const Path *path, int fromOn, volatile int *progress) {
  if (SetUpChild(path) != 0) return 1;
  int failed = 0;
  int failureIds = 0;
  for (int k = 1;; ++k) {
    *progress = k;
    Round round = {path, k, fromOn, 0, kWrong, kWrong};
    if (!HoldsRound(path, fromOn, &round)) failed = 1;
    if (round.first == kFailureId) ++failureIds;
    if (round.made < k) break;
  }
  if (path->setUp == SetUpLookup) RemoveDatabase();
  if (*progress < 2 || failureIds == 0) {
    fprintf(stderr, "%s: the first call made no allocation or never failed\n", path->name);
    failed = 1;
  }
  return failed;
}

/* How the child of a round in a process of its own exits (0 to 7). */
enum { kRoundFailed = 1, kRoundLast = 2, kRoundFailureId = 4 };

static int OneRound(const Path *path, int k, int fromOn) {
  if (SetUpChild(path) != 0) return kRoundFailed;
  Round round = {path, k, fromOn, 0, kWrong, kWrong};
  const int held = HoldsRound(path, fromOn, &round);
  return (held ? 0 : kRoundFailed) | (round.made < k ? kRoundLast : 0) |
         (round.first == kFailureId ? kRoundFailureId : 0);
}

/* Waits for a child; its status, or -1. */
static int Reap(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid ? status : -1;
}

static void ReportEnd(const Path *path, const char *how, int status, int round) {
  if (WIFSIGNALED(status)) {
    printf("FAILED: %s, %s: signal %s in round %d\n", path->name, how, strsignal(WTERMSIG(status)), round);
  } else {
    printf("FAILED: %s, %s: exit %d in round %d\n", path->name, how, WEXITSTATUS(status), round);
  }
}

/* Round k in a child process of its own, whose standard error the parent reads into `said`: its status,
 * or -1. */
static int RoundInChild(const Path *path, int k, int fromOn, char *said, size_t room) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  fflush(NULL);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDERR_FILENO);
    _exit(OneRound(path, k, fromOn));
  }
  close(pipeEnds[1]);
  size_t got = 0;
  for (ssize_t n; got + 1 < room && (n = read(pipeEnds[0], said + got, room - 1 - got)) > 0;) got += (size_t)n;
  said[got] = 0;
  close(pipeEnds[0]);
  return Reap(pid);
}

/* How glibc ends a process when it cannot allocate a loaded library's thread data. */
static int IsGlibcEnd(int status, const char *said) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 127 && strstr(said, "cannot allocate memory for thread-local data");
}

/* A path whose every round runs in a process of its own: 0 when it held. */
static int SweepProcesses(const Path *path, int fromOn, const char *how) {
  int ends = 0, firstEnd = 0, failureIds = 0, k = 1;
  for (;; ++k) {
    char said[4096];
    const int status = RoundInChild(path, k, fromOn, said, sizeof said);
    if (status == -1) return 1;
    if (path->firstUse == kEndsTheProcess && IsGlibcEnd(status, said)) {
      if (ends++ == 0) firstEnd = k;
      continue;
    }
    fputs(said, stderr);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) & ~(kRoundLast | kRoundFailureId)) != 0) {
      ReportEnd(path, how, status, k);
      return 1;
    }
    if (WEXITSTATUS(status) & kRoundFailureId) ++failureIds;
    if (WEXITSTATUS(status) & kRoundLast) break;
  }
  if (k < 2 || failureIds == 0) {
    printf("FAILED: %s, %s: the first call made no allocation or never failed\n", path->name, how);
    return 1;
  }
  if (path->firstUse == kEndsTheProcess && ends == 0) {
    printf("FAILED: %s, %s: no round ended the process: ICU's set-up no longer does, and the README's note on "
           "it should change\n", path->name, how);
    return 1;
  }
  printf("ok: %s, %s, %d rounds", path->name, how, k);
  if (ends > 0) printf(", %d of them ended by glibc, the first in round %d", ends, firstEnd);
  printf("\n");
  return 0;
}

int main(void) {
  int *progress = mmap(NULL, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (progress == MAP_FAILED) return 1;
  int failed = 0;
  for (size_t i = 0; i < sizeof kPaths / sizeof kPaths[0]; ++i) {
    const Path *path = &kPaths[i];
    for (int fromOn = 0; fromOn <= (path->oneAtATime ? 0 : 1); ++fromOn) {
      const char *how = fromOn ? "every allocation from the k-th on failing" : "the k-th allocation failing";
      if (path->firstUse != kConvertedBefore) {
        failed |= SweepProcesses(path, fromOn, how);
        continue;
      }
      *progress = 0;
      fflush(NULL);
      const pid_t pid = fork();
      if (pid == 0) exit(Sweep(path, fromOn, progress));
      const int status = Reap(pid);
      if (status == -1) return 1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        printf("ok: %s, %s, %d rounds\n", path->name, how, *progress);
        continue;
      }
      failed = 1;
      ReportEnd(path, how, status, *progress);
    }
  }
  return failed;
}
