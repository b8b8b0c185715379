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
static const ZEMA_WCHAR kWide[] = {'c', 'a', 'f', 0xE9, ' ', 0x20AC};
static const char kCp1252[] = "caf\xE9 \x80";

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
  const int rc = pIcuWideToMultibyte(converter, kWide, 6, out, sizeof out, &written);
  return rc == 0 && written == 6 && memcmp(out, kCp1252, 6) == 0 ? kNormal : kWrong;
}

/* ---- Data conversion: wide text to cp1252, which makes the thread's block and converter. ---- */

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
  column.iCodePage = 1252;
  column.cDBMSType = 'S';
  char out[16];
  int32_t written = 0;
  const int rc = pWideCharToMultiByte(&column, kWide, sizeof kWide, out, sizeof out, &written);
  if (rc == 0) return written == 6 && memcmp(out, kCp1252, 6) == 0 ? kNormal : kWrong;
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

typedef struct Path {
  const char *name;
  const char *libraries[2];    /* the second one, when there is one, gives exports that the set-up needs */
  int (*setUp)(void);          /* on the child's main thread; 0 when ready */
  enum Outcome (*call)(void);  /* the call that a fresh thread makes first */
  int oneAtATime;              /* swept with single failures only */
} Path;

static const Path kPaths[] = {
    {"trace prologue", {ZEMA_OS_LIBRARY}, SetUpTrace, TracedCall, 0},
    {"thread block", {ZEMA_ENV_LIBRARY}, SetUpEnv, OwnBlock, 0},
    {"thread converter", {ZEMA_ICU_LIBRARY, ZEMA_ENV_LIBRARY}, SetUpIcu, Converter, 0},
    {"code-page conversion", {ZEMA_DATACONV_LIBRARY}, SetUpConversion, Conversion, 0},
    {"parse", {ZEMA_PARSER_LIBRARY}, SetUpParser, Parses, 0},
    {"service definition", {ZEMA_ADAPTER_LIBRARY, ZEMA_PARSER_LIBRARY}, SetUpAdapter, Adapted, 0},
    {"Oracle lookup fetch", {ZEMA_LDS_ORACLE_LIBRARY}, SetUpLookup, Fetch, 1},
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

/* The child of one path and way of failing: 0 when every round held. `progress` tells the parent the
 * round under way, for the report of an abort. */
static int Sweep(const Path *path, int fromOn, volatile int *progress) {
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
  int failed = 0;
  int failureIds = 0;
  for (int k = 1;; ++k) {
    *progress = k;
    Round round = {path, k, fromOn, 0, kWrong, kWrong};
    pthread_t thread;
    if (pthread_create(&thread, NULL, RunRound, &round) != 0 || pthread_join(thread, NULL) != 0) return 1;
    if (round.first == kFailureId) ++failureIds;
    if (round.first == kWrong || round.again != kNormal) {
      fprintf(stderr, "%s, allocation %d failed%s: the first call gave %s, the next one %s\n", path->name, k,
              fromOn ? " and every one after it" : "", NameOfOutcome(round.first), NameOfOutcome(round.again));
      failed = 1;
    }
    if (round.made < k) break;
  }
  if (path->setUp == SetUpLookup) RemoveDatabase();
  if (*progress < 2 || failureIds == 0) {
    fprintf(stderr, "%s: the first call made no allocation or never failed\n", path->name);
    failed = 1;
  }
  return failed;
}

int main(void) {
  int *progress = mmap(NULL, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (progress == MAP_FAILED) return 1;
  int failed = 0;
  for (size_t i = 0; i < sizeof kPaths / sizeof kPaths[0]; ++i) {
    for (int fromOn = 0; fromOn <= (kPaths[i].oneAtATime ? 0 : 1); ++fromOn) {
      const char *how = fromOn ? "every allocation from the k-th on failing" : "the k-th allocation failing";
      *progress = 0;
      fflush(NULL);
      const pid_t pid = fork();
      if (pid < 0) return 1;
      if (pid == 0) exit(Sweep(&kPaths[i], fromOn, progress));
      int status = 0;
      if (waitpid(pid, &status, 0) != pid) return 1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        printf("ok: %s, %s, %d rounds\n", kPaths[i].name, how, *progress);
        continue;
      }
      failed = 1;
      if (WIFSIGNALED(status)) {
        printf("FAILED: %s, %s: signal %s in round %d\n", kPaths[i].name, how, strsignal(WTERMSIG(status)), *progress);
      } else {
        printf("FAILED: %s, %s: exit %d in round %d\n", kPaths[i].name, how, WEXITSTATUS(status), *progress);
      }
    }
  }
  return failed;
}
