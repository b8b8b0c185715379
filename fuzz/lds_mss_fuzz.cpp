// The SQL Server lookup source's describe (ZEMALDSGetColInfo) and fetch (ZEMALDSGetData), with the
// driver's answers fuzzed where they enter: this target is the ODBC driver. A real server behind a fuzz
// target would answer the same few ways every time, so the ODBC calls are answered here, within the
// ODBC contract, from the fuzz input: catalogue rows (names echoed or not, SQL types the type map knows
// and ones it does not, sizes, radixes, ordinals, NULL indicators), results of every call (success,
// with information, no data, error), diagnostic records of any length, and fetched values of every C
// type (NULL, text shorter or longer than the caller's buffer, fixed-size values). The driver writes
// what the contract lets it write and reads the bound parameters at SQLExecute as a driver does (up
// to the terminator for SQL_NTS, else the given length; fixed-size values whole), from the caller's
// exact-size buffers, so AddressSanitizer sees any read or write past them. A handle used after it
// was freed, or left allocated after the disconnect, stops the run.
//
// Links the lds/mss sources, the common runtime and the conversion library; not libodbc.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lds_records_fuzz.h"
#include "odbc.h"
#include "zema/errors.h"
#include "zema/lds.h"
#include "zema/operands.h"
#include "zema/structs.h"

namespace {

FuzzedDataProvider *gIn = nullptr;  // the input being run
volatile uint32_t gSink = 0;        // what the driver "sent", so that the reads stay

struct Binding {
  SQLSMALLINT cType = 0;
  SQLPOINTER value = nullptr;
  SQLLEN bytes = 0;
  SQLLEN *indicator = nullptr;
};

struct Handle {
  SQLSMALLINT type;
  bool catalogue = false;                 // SQLColumnsW ran on it: fetches give catalogue rows
  std::u16string patterns[3];             // schema, table and column asked for
  std::map<SQLUSMALLINT, Binding> cols;   // SQLBindCol
  std::map<SQLUSMALLINT, Binding> params; // SQLBindParameter
  int rowsLeft = 0;
};

std::set<Handle *> gLive;

// The handle, or null for a null handle (the call then answers SQL_INVALID_HANDLE, as the driver
// manager does); any other handle must be alive.
Handle *Live(SQLHANDLE h) {
  auto *handle = static_cast<Handle *>(h);
  if (handle != nullptr && gLive.count(handle) == 0) __builtin_trap();  // a freed or unknown handle
  return handle;
}

int Pick(int max) { return gIn->ConsumeIntegralInRange<int>(0, max); }

// Mostly success; now and then another result of the call.
SQLRETURN Result(std::initializer_list<SQLRETURN> others) {
  if (Pick(7) != 0) return SQL_SUCCESS;
  const size_t i = gIn->ConsumeIntegralInRange<size_t>(0, others.size() - 1);
  return *(others.begin() + i);
}

// Reads NUL-terminated or counted text as a driver does.
template <typename Unit>
void ReadText(const void *text, SQLLEN length) {
  if (text == nullptr) return;
  Unit u;
  if (length == SQL_NTS) {
    for (size_t i = 0;; ++i) {
      std::memcpy(&u, static_cast<const Unit *>(text) + i, sizeof u);
      if (u == 0) break;
      gSink = gSink + u;
    }
    return;
  }
  for (SQLLEN i = 0; i < length; ++i) gSink = gSink + static_cast<const uint8_t *>(text)[i];
}

int FixedBytes(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return 1;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: return 8;
    case SQL_C_DATE: case SQL_C_TYPE_DATE: case SQL_C_TIME: case SQL_C_TYPE_TIME: return 6;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return 16;
    default: return 0;
  }
}

// Delivers text into a caller's buffer as the contract says: cut to the buffer with a terminator
// when there is room for one, the indicator the whole length (or SQL_NO_TOTAL).
template <typename Unit>
SQLRETURN DeliverText(const std::basic_string<Unit> &text, SQLPOINTER value, SQLLEN bytes, SQLLEN *indicator) {
  const SQLLEN whole = static_cast<SQLLEN>(text.size() * sizeof(Unit));
  if (indicator != nullptr) *indicator = Pick(15) == 0 ? SQL_NO_TOTAL : whole;
  if (value == nullptr || bytes < static_cast<SQLLEN>(sizeof(Unit))) return SQL_SUCCESS_WITH_INFO;
  const size_t room = static_cast<size_t>(bytes) / sizeof(Unit) - 1;
  const size_t n = std::min(room, text.size());
  std::memcpy(value, text.data(), n * sizeof(Unit));
  std::memset(static_cast<Unit *>(value) + n, 0, sizeof(Unit));
  return n < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

std::u16string FuzzedUtf16(size_t max) {
  std::u16string s;
  for (size_t n = gIn->ConsumeIntegralInRange<size_t>(0, max); n > 0 && gIn->remaining_bytes() > 0; --n) {
    const char16_t u = gIn->ConsumeBool() ? static_cast<char16_t>(gIn->ConsumeIntegralInRange<int>(1, 127))
                                          : gIn->ConsumeIntegral<char16_t>();
    s.push_back(u == 0 ? u'x' : u);
  }
  return s;
}

// Writes one value of a fixed-size C type whole, as a driver does whatever the buffer's length.
void DeliverFixed(SQLSMALLINT cType, SQLPOINTER value) {
  const std::vector<uint8_t> bytes = gIn->ConsumeBytes<uint8_t>(static_cast<size_t>(FixedBytes(cType)));
  std::vector<uint8_t> full(static_cast<size_t>(FixedBytes(cType)), 0);
  std::copy(bytes.begin(), bytes.end(), full.begin());
  std::memcpy(value, full.data(), full.size());
}

const SQLSMALLINT kSqlTypes[] = {SQL_CHAR,    SQL_VARCHAR,        SQL_NUMERIC,        SQL_DECIMAL,
                                 SQL_INTEGER, SQL_SMALLINT,       SQL_TINYINT,        SQL_BIGINT,
                                 SQL_REAL,    SQL_FLOAT,          SQL_DOUBLE,         SQL_TYPE_DATE,
                                 SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_WCHAR,        SQL_WVARCHAR,
                                 SQL_BINARY,  SQL_LONGVARCHAR,    0,                  -150};

// One catalogue row into the columns SQLColumnsW's caller bound.
void CatalogueRow(Handle &h) {
  for (auto &[number, b] : h.cols) {
    if (b.indicator != nullptr && Pick(15) == 0) {
      *b.indicator = SQL_NULL_DATA;
      continue;
    }
    if (number >= 2 && number <= 4) {
      const std::u16string text = Pick(7) != 0 ? h.patterns[number - 2] : FuzzedUtf16(8);
      DeliverText(text, b.value, b.bytes, b.indicator);
      continue;
    }
    if (b.indicator != nullptr) *b.indicator = FixedBytes(b.cType);
    if (number == 5) {
      const int16_t type = kSqlTypes[gIn->ConsumeIntegralInRange<size_t>(0, std::size(kSqlTypes) - 1)];
      std::memcpy(b.value, &type, sizeof type);
    } else if (number == 17 && Pick(3) != 0) {
      const int32_t ordinal = gIn->ConsumeIntegralInRange<int32_t>(1, 4);
      std::memcpy(b.value, &ordinal, sizeof ordinal);
    } else {
      DeliverFixed(b.cType, b.value);
    }
  }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output) {
  if (type != SQL_HANDLE_ENV && Live(input) == nullptr) return SQL_INVALID_HANDLE;
  if (Pick(31) == 0) return SQL_ERROR;
  auto *h = new Handle();
  h->type = type;
  gLive.insert(h);
  *output = h;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT, SQLHANDLE handle) {
  Handle *h = Live(handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  gLive.erase(h);
  delete h;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  if (Live(env) == nullptr) return SQL_INVALID_HANDLE;
  return Result({SQL_ERROR});
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR *dsn, SQLSMALLINT dsnLength, SQLWCHAR *user,
                              SQLSMALLINT userLength, SQLWCHAR *password, SQLSMALLINT passwordLength) {
  if (Live(dbc) == nullptr) return SQL_INVALID_HANDLE;
  ReadText<SQLWCHAR>(dsn, dsnLength == SQL_NTS ? SQL_NTS : dsnLength * 2);
  ReadText<SQLWCHAR>(user, userLength == SQL_NTS ? SQL_NTS : userLength * 2);
  ReadText<SQLWCHAR>(password, passwordLength == SQL_NTS ? SQL_NTS : passwordLength * 2);
  return Result({SQL_SUCCESS_WITH_INFO, SQL_ERROR});
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  if (Live(dbc) == nullptr) return SQL_INVALID_HANDLE;
  return Result({SQL_ERROR});
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT, SQLPOINTER value, SQLSMALLINT bytes, SQLSMALLINT *length) {
  if (Live(dbc) == nullptr) return SQL_INVALID_HANDLE;
  SQLLEN whole = 0;
  const SQLRETURN rc = DeliverText(FuzzedUtf16(80), value, bytes, &whole);
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(std::min<SQLLEN>(std::max<SQLLEN>(whole, 0), 32767));
  return rc;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR *state,
                                SQLINTEGER *native, SQLCHAR *message, SQLSMALLINT bytes, SQLSMALLINT *length) {
  if (Live(handle) == nullptr) return SQL_INVALID_HANDLE;
  // No more records unless the input says so, and never more than a few.
  if (number > 4 || Pick(3) == 0 || gIn->remaining_bytes() == 0) return SQL_NO_DATA;
  std::memcpy(state, "HY000", 6);
  if (native != nullptr) *native = gIn->ConsumeIntegral<int32_t>();
  std::string text = gIn->ConsumeRandomLengthString(700);
  SQLLEN whole = 0;
  const SQLRETURN rc = DeliverText(text, message, bytes, &whole);
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(std::min<size_t>(text.size(), 32767));
  return rc;
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR *catalog, SQLSMALLINT catalogLength, SQLWCHAR *schema,
                              SQLSMALLINT schemaLength, SQLWCHAR *table, SQLSMALLINT tableLength, SQLWCHAR *column,
                              SQLSMALLINT columnLength) {
  Handle *h = Live(stmt);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  ReadText<SQLWCHAR>(catalog, catalog == nullptr ? 0 : catalogLength == SQL_NTS ? SQL_NTS : catalogLength * 2);
  SQLWCHAR *texts[] = {schema, table, column};
  const SQLSMALLINT lengths[] = {schemaLength, tableLength, columnLength};
  for (int i = 0; i < 3; ++i) {
    h->patterns[i].clear();
    if (texts[i] == nullptr) continue;
    ReadText<SQLWCHAR>(texts[i], lengths[i] == SQL_NTS ? SQL_NTS : lengths[i] * 2);
    for (const SQLWCHAR *u = texts[i]; lengths[i] == SQL_NTS && *u != 0; ++u) h->patterns[i].push_back(*u);
  }
  h->catalogue = true;
  h->rowsLeft = gIn->ConsumeIntegralInRange<int>(0, 2);
  return Result({SQL_ERROR, SQL_SUCCESS_WITH_INFO});
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bytes,
                             SQLLEN *indicator) {
  Handle *h = Live(stmt);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  h->cols[number] = Binding{cType, value, bytes, indicator};
  return Result({SQL_ERROR});
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR *text, SQLINTEGER length) {
  Handle *h = Live(stmt);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  ReadText<SQLWCHAR>(text, length == SQL_NTS ? SQL_NTS : length * 2);
  h->catalogue = false;
  return Result({SQL_ERROR, SQL_SUCCESS_WITH_INFO});
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT cType, SQLSMALLINT,
                                   SQLULEN, SQLSMALLINT, SQLPOINTER value, SQLLEN bytes, SQLLEN *indicator) {
  Handle *h = Live(stmt);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  h->params[number] = Binding{cType, value, bytes, indicator};
  return Result({SQL_ERROR});
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  Handle *h = Live(stmt);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  // The parameters are read now, through the pointers bound earlier.
  for (auto &[number, b] : h->params) {
    const SQLLEN indicator = b.indicator != nullptr ? *b.indicator : SQL_NTS;
    if (indicator == SQL_NULL_DATA) continue;
    if (const int fixed = FixedBytes(b.cType); fixed > 0) {
      ReadText<uint8_t>(b.value, fixed);
    } else if (b.cType == SQL_C_WCHAR) {
      ReadText<SQLWCHAR>(b.value, indicator);
    } else {
      ReadText<char>(b.value, indicator);
    }
  }
  h->rowsLeft = gIn->ConsumeIntegralInRange<int>(0, 4);
  return Result({SQL_ERROR, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA});
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  Handle *h = Live(stmt);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  if (h->rowsLeft <= 0) return SQL_NO_DATA;
  --h->rowsLeft;
  const SQLRETURN rc = Result({SQL_ERROR, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA});
  if (h->catalogue && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) CatalogueRow(*h);
  return rc;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bytes,
                             SQLLEN *indicator) {
  if (Live(stmt) == nullptr) return SQL_INVALID_HANDLE;
  const SQLRETURN rc = Result({SQL_ERROR, SQL_NO_DATA});
  if (rc != SQL_SUCCESS) return rc;
  if (Pick(7) == 0) {
    if (indicator != nullptr) *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  if (const int fixed = FixedBytes(cType); fixed > 0) {
    DeliverFixed(cType, value);
    if (indicator != nullptr) *indicator = fixed;
    return SQL_SUCCESS;
  }
  if (cType == SQL_C_WCHAR) return DeliverText(FuzzedUtf16(40), value, bytes, indicator);
  return DeliverText(gIn->ConsumeRandomLengthString(40), value, bytes, indicator);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  Handle *h = Live(stmt);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  if (option == SQL_RESET_PARAMS) h->params.clear();
  if (option == SQL_UNBIND) h->cols.clear();
  if (option == SQL_CLOSE) h->rowsLeft = 0;
  return Result({SQL_ERROR});
}

}  // extern "C"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  gIn = &in;
  zema_fuzz::LdsOperands operands;
  operands.Wide(ZEMA_OPR_LDS_CONNSTR, std::string("dsn"));
  operands.Wide(ZEMA_OPR_LDS_USER, std::string("u"));
  operands.Wide(ZEMA_OPR_LDS_PASSWORD, std::string("p"));
  operands.Wide(ZEMA_OPR_LDS_TABLE, std::string("codes"));
  if (in.ConsumeBool()) operands.Wide(ZEMA_OPR_LDS_SCHEMA, std::string("app"));
  operands.Integer(ZEMA_OPR_LDS_CONJUNCTION, in.ConsumeBool() ? ZEMA_LDS_CONJ_OR : ZEMA_LDS_CONJ_AND);

  ZEMALDSEnvInit();
  ZEMA_LDS_TOKEN token = 0;
  if (ZEMALDSConnect(nullptr, &token, operands.first(), operands.count()) == 0) {
    zema_fuzz::LdsRecords records;
    const size_t columns = in.ConsumeIntegralInRange<size_t>(1, 4);
    std::vector<LDS_COL_DEF *> described;
    std::vector<MK_FIELD_DEF_I *> lookups;
    for (size_t c = 0; c < columns; ++c) {
      const std::string name = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeRandomLengthString(70)
                                                                           : "c" + std::to_string(c);
      MK_FIELD_DEF_I &lookup = records.Lookup(name);
      described.push_back(&records.Add(in, &lookup, 0, true));
      lookups.push_back(&lookup);
    }
    ZEMALDSGetColInfo(token, zema_fuzz::Link(described), in.ConsumeIntegralInRange<int16_t>(0, 4), nullptr, 0);

    std::vector<LDS_COL_DEF *> search;
    for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
      const size_t c = in.ConsumeIntegralInRange<size_t>(0, columns - 1);
      const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(-1, 48);
      LDS_COL_DEF &col = records.Add(in, lookups[c], capacity, capacity <= 0 && in.ConsumeBool());
      col.bIsNull = in.ConsumeIntegralInRange<uint8_t>(0, 2);
      col.iValueLength = in.ConsumeIntegral<int32_t>();
      search.push_back(&col);
    }
    std::vector<size_t> picks;
    for (size_t o = in.ConsumeIntegralInRange<size_t>(1, 3); o > 0; --o)
      picks.push_back(in.ConsumeIntegralInRange<size_t>(0, columns - 1));
    zema_fuzz::LdsRows rows;
    for (int r = in.ConsumeIntegralInRange<int>(1, 3); r > 0; --r) {
      std::vector<LDS_COL_DEF *> out;
      for (const size_t c : picks) {
        const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(-1, 64);
        out.push_back(&records.Add(in, lookups[c], capacity, capacity <= 0));
      }
      rows.Add(out);
    }
    zema_fuzz::RunLookups(in, token, zema_fuzz::Link(search), rows);
  }
  ZEMALDSEnvTerm();
  if (!gLive.empty()) __builtin_trap();  // a handle left allocated
  gIn = nullptr;
  return 0;
}
