/* Masks a small table from C with the public headers alone: the e-mail addresses are hashed with a
 * seed in place, the birth dates aged by two years into buffers of their own. Every C caller takes
 * this road: start the framework, parse one masking definition per service into a service id and a
 * service definition, start its provider, hand it the rows, read the masked values or the messages
 * that refused them, then stop and free everything.
 *
 * `make demo` builds it as build/bin/demo_mask_c. A copy of one's own builds with
 *   zema=/path/to/the/repository
 *   cc -std=c11 -I"$zema/include" demo_mask_c.c -L"$zema/build/lib" -Wl,-rpath,"$zema/build/lib" \
 *      -lzema_parser -lzema_adapter -lzema_provider
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zema/adapter.h"
#include "zema/parser.h"
#include "zema/provider.h"

/* Every service sees the whole row, so each definition describes all its columns, in the row's order;
 * COLNAME names the one that the service masks. */
#define COLUMNS "COLDEF1:NAME=EMAIL, COLDEF1:TYPE=VARCHAR_SZ, COLDEF2:NAME=BORN, COLDEF2:TYPE=DATETIME_SZ"

/* The seed makes hashing repeatable: equal addresses get equal masked addresses, also across runs.
 * This one is a demo value; a real seed is a secret, kept out of source code and logs. */
static const char kHashedEmail[] = "PROVIDER=EML, METHOD=HASH, SEED=demo-seed-2024, COLNAME=EMAIL, " COLUMNS;
/* The formats tell the provider how to read the dates' text and how to write the aged dates. */
static const char kAgedDate[] =
    "PROVIDER=AGE, SRCFORMAT='%DD.%MM.%YYYY', DSTFORMAT='%YYYY-%MM-%DD', YEARS=-2, COLNAME=BORN, " COLUMNS;

enum { kRows = 4, kColumns = 2, kEmail = 0, kBorn = 1, kBufferBytes = 64 };

static const char *const kValues[kRows][kColumns] = {
    {"jane.doe@example.com", "29.02.1980"},
    {"li.wei@example.net", "31.12.1999"},
    {"not-an-address", "30.02.2001"},
    {"jane.doe@example.com", "01.01.2000"},
};

/* The row set, its rows and fields as arrays (a null next pointer: the next element follows), and
 * the buffers that the fields point to. */
typedef struct Table {
  MK_ROWSET_DEF set;
  MK_ROW_DEF rows[kRows];
  MK_FIELD_DATA_DEF fields[kRows][kColumns];
  char values[kRows][kColumns][kBufferBytes];
  char agedDates[kRows][kBufferBytes];
} Table;

/* The lists that keep what refused a call: the parser's and the adapter's of the calling thread, and
 * the framework's of a provider instance, whose token 0 holds the calling thread's failed start. */
enum ErrorList { kParserList, kAdapterList, kProviderList };

static void SetHeader(MK_STRUCT_HDR *hdr, const char *eyeCatcher, int16_t length) {
  memcpy(hdr->cEyeCatcher, eyeCatcher, 4);
  hdr->sVersion = MK_STRUCT_VERSION;
  hdr->sLength = length;
}

/* The catalogue's message line ("KYVMK..."), with the values of the record when there is one. */
static const char *MessageLine(const ErrorRecord *record, int32_t id, char *text, int32_t bytes) {
  ErrMsgBuffersM buffers = {.iTextBytes = bytes, .pszText = text};
  ErrorMessageRequest request = {.iMsgId = id, .pRecord = record, .cOutputForm = 'M', .pBuffers = &buffers};
  SetHeader(&request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  /* Every component formats from the same catalogue. */
  if (Provider_GetFormattedErrorMsg(&request) != 0) snprintf(text, (size_t)bytes, "message %d", id);
  return text;
}

/* The oldest record of a list, taken off it, in a buffer that the caller frees; NULL when none. */
static ErrorRecord *TakeError(enum ErrorList list, int32_t token) {
  int16_t count = 0;
  int32_t largest = 0;
  int rc = list == kParserList    ? Parser_GetErrorCount(&count, &largest)
           : list == kAdapterList ? ParmGen_GetErrorCount(&count, &largest)
                                  : Provider_GetErrorCount(token, &count, &largest);
  if (rc != 0 || count <= 0) return NULL;
  ErrorRecord *record = malloc((size_t)largest);
  if (record == NULL) return NULL;
  rc = list == kParserList    ? Parser_GetError(record)
       : list == kAdapterList ? ParmGen_GetError(record)
                              : Provider_GetError(token, record);
  if (rc == 0) return record;
  free(record);
  return NULL;
}

/* Prints why a call failed, from its records, or from its id alone when it left none. */
static int Failed(const char *call, int rc, enum ErrorList list, int32_t token) {
  char text[ZEMA_ERRMSG_TEXT_BYTES];
  int printed = 0;
  for (ErrorRecord *record; (record = TakeError(list, token)) != NULL; free(record), printed = 1) {
    printf("  %s failed: %s\n", call, MessageLine(record, record->iMsgId, text, sizeof text));
  }
  if (!printed) printf("  %s failed: %s\n", call, MessageLine(NULL, rc, text, sizeof text));
  return rc;
}

/* The pair values may hold a secret (a seed, a password): they are wiped before they are freed. */
static void FreeWiped(void *buffer, size_t bytes) {
  if (buffer == NULL) return;
  for (volatile unsigned char *p = buffer; bytes > 0; --bytes) *p++ = 0;
  free(buffer);
}

/* A masking definition turned into a service id and a service definition, as the Java bindings do it:
 * the parser's count pass tells how many key/value pairs there are and how large, its fill pass fills
 * them, and the adapter maps them. The caller gives the definition's lists back with ParmGen_Clean. */
static int Parse(const char *definition, char *svcId, int32_t svcIdBytes, int32_t *svcIdLength, MK_SVC_DEF *svc) {
  MKFD_MC_SS text = {.cDBMSType = 'N', .iCodePage = 65001, .pszName = (char *)definition}; /* UTF-8 */
  ParserParams params = {.cStringForm = TEXT_FORM_MULTIBYTE,
                         .iStringBytes = (int32_t)strlen(definition),
                         .PS.pMC = &text,
                         .cPass = ZEMA_PARSER_PASS_COUNT};
  SetHeader(&params.hdr, "PRMA", PARSER_PARAMS_LEN);
  int rc = Parser_Service(&params);
  if (rc != 0) return Failed("Parser_Service", rc, kParserList, 0);

  const int32_t pairCount = params.iPairsFound;
  const size_t keyChars = (size_t)params.iLargestKeyBytes / sizeof(ZEMA_WCHAR);
  const size_t valueChars = (size_t)params.iLargestValueBytes / sizeof(ZEMA_WCHAR);
  MK_KVPAIR_DEF *pairs = calloc((size_t)pairCount, sizeof *pairs);
  ZEMA_WCHAR *keys = calloc((size_t)pairCount * keyChars, sizeof *keys);
  ZEMA_WCHAR *values = calloc((size_t)pairCount * valueChars, sizeof *values);
  if (pairs == NULL || keys == NULL || values == NULL) {
    printf("  no memory for the key/value pairs\n");
    rc = -1;
  } else {
    for (int32_t i = 0; i < pairCount; ++i) {
      SetHeader(&pairs[i].hdr, "KVPA", MK_KVPAIR_DEF_LEN);
      pairs[i].pKey = keys + (size_t)i * keyChars;
      pairs[i].iKeyBufBytes = params.iLargestKeyBytes;
      pairs[i].pValue = values + (size_t)i * valueChars;
      pairs[i].iValueBufBytes = params.iLargestValueBytes;
    }
    params.pKeyValueArr = pairs;
    params.iEntries = pairCount;
    params.cPass = ZEMA_PARSER_PASS_FILL;
    rc = Parser_Service(&params);
    /* A pair that failed fails the parse, even when the pass itself returns 0. */
    if (rc != 0 || params.bHasError) {
      rc = Failed("Parser_Service", rc != 0 ? rc : -1, kParserList, 0);
    } else {
      memset(svc, 0, sizeof *svc);
      ParmGenDef request = {.pParserParams = &params,
                            .pSvcDef = svc,
                            .pSvcId = svcId,
                            .iSvcIdBytes = svcIdBytes,
                            .piSvcIdLength = svcIdLength};
      SetHeader(&request.hdr, "PGDA", PARM_GEN_DEF_LEN);
      rc = ParmGen_Service(&request);
      if (rc != 0) Failed("ParmGen_Service", rc, kAdapterList, 0);
    }
  }
  free(pairs);
  free(keys);
  FreeWiped(values, (size_t)pairCount * valueChars * sizeof *values);
  return rc;
}

static void FillTable(Table *t) {
  memset(t, 0, sizeof *t);
  SetHeader(&t->set.hdr, "RWST", MK_ROWSET_DEF_LEN);
  t->set.iCount = kRows;
  t->set.pRowDefine = t->rows;
  for (int r = 0; r < kRows; ++r) {
    SetHeader(&t->rows[r].hdr, "ROWD", MK_ROW_DEF_LEN);
    t->rows[r].sFieldCount = kColumns;
    t->rows[r].pFieldData = t->fields[r];
    for (int c = 0; c < kColumns; ++c) {
      MK_FIELD_DATA_DEF *field = &t->fields[r][c];
      SetHeader(&field->hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
      strcpy(t->values[r][c], kValues[r][c]);
      field->pSrcBuf = t->values[r][c];
    }
    /* Masked in place, the source's length is the room for the masked value: the whole buffer. Left at
     * 0, it would be the value's own length, and a longer masked value would be refused (1609). */
    t->fields[r][kEmail].iSrcLen = kBufferBytes;
    /* Masked into a buffer of its own: the source's length is 0, taken from its terminator. */
    t->fields[r][kBorn].pDstBuf = t->agedDates[r];
    t->fields[r][kBorn].iDstBufLen = kBufferBytes;
  }
}

/* Prints each value of a column beside its masked value, or beside the message that refused it: the
 * field's code says which values were refused, and the service left a record of each on the instance's
 * list, with the values that its message names (row 0: the call as a whole). */
static int Report(int rc, int32_t token, const Table *t, int column, int inPlace) {
  ErrorRecord *byRow[kRows + 1] = {NULL};
  for (ErrorRecord *record; (record = TakeError(kProviderList, token)) != NULL;) {
    const int32_t row = record->iRowNum >= 1 && record->iRowNum <= kRows ? record->iRowNum : 0;
    free(byRow[row]);
    byRow[row] = record;
  }
  char text[ZEMA_ERRMSG_TEXT_BYTES];
  /* -2: every row was served, but some values were not masked. */
  if (rc != 0 && rc != -2) {
    const int32_t id = byRow[0] != NULL ? byRow[0]->iMsgId : rc;
    printf("  Provider_Service failed: %s\n", MessageLine(byRow[0], id, text, sizeof text));
  } else {
    rc = 0;
    for (int r = 0; r < kRows; ++r) {
      const MK_FIELD_DATA_DEF *field = &t->fields[r][column];
      if (field->iRetCode == 0) {
        printf("  %-22s -> %s\n", kValues[r][column], (const char *)(inPlace ? field->pSrcBuf : field->pDstBuf));
      } else {
        printf("  %-22s -> refused: %s\n", kValues[r][column],
               MessageLine(byRow[r + 1], field->iRetCode, text, sizeof text));
      }
    }
  }
  for (int r = 0; r <= kRows; ++r) free(byRow[r]);
  return rc;
}

/* Runs one service over one column of the table, in place or into the destination buffers. */
static int Mask(const char *title, const char *definition, Table *t, int column, int inPlace) {
  printf("\n%s\n", title);
  char svcId[16];
  int32_t svcIdLength = 0;
  MK_SVC_DEF svc;
  int rc = Parse(definition, svcId, sizeof svcId, &svcIdLength, &svc);
  if (rc != 0) return rc;
  svc.bCopyToDest = inPlace ? 0 : 1;
  int32_t token = 0;
  rc = Provider_Init(&token, svcId, svcIdLength, &svc, 0);
  if (rc != 0) {
    Failed("Provider_Init", rc, kProviderList, 0);
  } else {
    /* A service passes over the rows marked processed, as the previous service left them all. */
    for (int r = 0; r < kRows; ++r) t->rows[r].bProcessed = 0;
    rc = Report(Provider_Service(token, ZEMA_METHOD_DEFAULT, &svc, &t->set), token, t, column, inPlace);
    Provider_Term(token);
  }
  ParmGen_Clean(&svc);
  return rc;
}

int main(void) {
  Table table;
  FillTable(&table);
  char text[ZEMA_ERRMSG_TEXT_BYTES];
  int rc = Provider_FrmwInit(NULL); /* NULL: the framework's defaults */
  if (rc != 0) {
    printf("Provider_FrmwInit failed: %s\n", MessageLine(NULL, rc, text, sizeof text));
    return 1;
  }
  if ((rc = Parser_Init()) != 0 || (rc = ParmGen_Init()) != 0) {
    printf("starting the parser or the adapter failed: %s\n", MessageLine(NULL, rc, text, sizeof text));
  } else {
    rc = Mask("EMAIL, hashed with a seed, in place:", kHashedEmail, &table, kEmail, 1);
    if (rc == 0) rc = Mask("BORN, aged by two years into buffers of their own:", kAgedDate, &table, kBorn, 0);
  }
  ParmGen_Term();
  Provider_FrmwTerm();
  return rc == 0 ? 0 : 1;
}
