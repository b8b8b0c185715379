// The two working entry points: the lookup columns described from the ODBC catalogue, and the lookup
// statement built, bound, executed and fetched into the caller's rows.
//
// Outside input never changes what the SQL does: search values are always bound as parameters, and
// the statement names only the table and the columns that the catalogue found for this connection,
// each as a quoted identifier.
#include <cstdlib>
#include <cstring>
#include <new>

#include "mss.h"
#include "zema/common.h"
#include "zema/msgids.h"
#include "zema/nothrow.h"

using zema::trace::Record;
using zema::trace::Scope;

namespace zema::mss {
namespace {

// ---- Type maps ------------------------------------------------------------------------------------

// Which field of the lookup column gives the column size of a bound search value.
enum class SizeFrom : uint8_t { kNone, kLength, kPrecision };

struct TypeMap {
  SQLSMALLINT sqlType;
  int16_t dataType;
  SQLSMALLINT cType;
  SizeFrom size;
  int32_t fixedBytes;  // what the driver writes for this C type whatever the buffer; 0 for text
};

constexpr TypeMap kTypes[] = {
    {SQL_CHAR, VARCHAR_SZ, SQL_C_CHAR, SizeFrom::kLength, 0},
    {SQL_VARCHAR, VARCHAR_SZ, SQL_C_CHAR, SizeFrom::kLength, 0},
    {SQL_NUMERIC, VARCHAR_SZ, SQL_C_CHAR, SizeFrom::kPrecision, 0},
    {SQL_DECIMAL, VARCHAR_SZ, SQL_C_CHAR, SizeFrom::kPrecision, 0},
    {SQL_INTEGER, INTEGER, SQL_C_LONG, SizeFrom::kNone, 4},
    {SQL_SMALLINT, SMALLINT, SQL_C_SHORT, SizeFrom::kNone, 2},
    {SQL_TINYINT, TINYINT, SQL_C_TINYINT, SizeFrom::kNone, 1},
    {SQL_BIGINT, LONG_LONG, SQL_C_SBIGINT, SizeFrom::kNone, 8},
    {SQL_REAL, FLOAT, SQL_C_FLOAT, SizeFrom::kNone, 4},
    {SQL_FLOAT, DOUBLE, SQL_C_DOUBLE, SizeFrom::kNone, 8},
    {SQL_DOUBLE, DOUBLE, SQL_C_DOUBLE, SizeFrom::kNone, 8},
    {SQL_TYPE_DATE, ODBC_DATE, SQL_C_DATE, SizeFrom::kNone, sizeof(s_odbc_date)},
    {SQL_TYPE_TIME, ODBC_TIME, SQL_C_TIME, SizeFrom::kNone, sizeof(s_odbc_time)},
    {SQL_TYPE_TIMESTAMP, ODBC_TIMESTAMP, SQL_C_TIMESTAMP, SizeFrom::kNone, sizeof(s_odbc_timestamp)},
    {SQL_WCHAR, WVARCHAR_SZ, SQL_C_WCHAR, SizeFrom::kLength, 0},
    {SQL_WVARCHAR, WVARCHAR_SZ, SQL_C_WCHAR, SizeFrom::kLength, 0},
};

const TypeMap *FindType(SQLSMALLINT sqlType) {
  for (const TypeMap &t : kTypes) {
    if (t.sqlType == sqlType) return &t;
  }
  return nullptr;
}

int GetZEMAType(int16_t sSqlType, int16_t *psDataType) {
  const TypeMap *t = FindType(sSqlType);
  *psDataType = t != nullptr ? t->dataType : -1;
  return t != nullptr ? 0 : ZEMA_MSG_MSS_TYPE_NOT_SUPPORTED;
}

int GetCType(int16_t sSqlType, int16_t *psCType) {
  const TypeMap *t = FindType(sSqlType);
  *psCType = t != nullptr ? t->cType : -1;
  return t != nullptr ? 0 : ZEMA_MSG_MSS_TYPE_NOT_SUPPORTED;
}

// ---- Names ------------------------------------------------------------------------------------------

// A column's name: its lookup column's wide name, up to the terminator within the name's bytes.
struct Name {
  const ZEMA_WCHAR *text = nullptr;
  size_t chars = 0;
};

Name ColumnName(const LDS_COL_DEF *col) {
  const MK_FIELD_DEF_I *field = col->pLookupCol;
  if (field == nullptr || field->pwszName == nullptr || field->iWideNameBytes < 4) return {};
  return {field->pwszName, TextLength(field->pwszName, static_cast<size_t>(field->iWideNameBytes) / 4)};
}

// The SQL-type entry of the column described by this name; null when none was.
const MSS_COL_TYPE *FindEntry(const MSS_LDS_NODE *node, Name name) {
  if (name.chars == 0 || name.chars > kOdbcTextUnits) return nullptr;
  for (int i = 0; i < node->sSqlTypeCount; ++i) {
    const MSS_COL_TYPE &e = node->pSqlTypes[i];
    if (e.sSqlType != 0 && TextLength(e.wszName, kOdbcTextUnits) == name.chars &&
        std::memcmp(e.wszName, name.text, name.chars * sizeof(ZEMA_WCHAR)) == 0) {
      return &e;
    }
  }
  return nullptr;
}

// The catalogue's names are compared ignoring ASCII case, as SQL Server's default collations do.
bool SameName(const SQLWCHAR *a, const SQLWCHAR *b) {
  auto fold = [](SQLWCHAR c) { return c >= 'a' && c <= 'z' ? static_cast<SQLWCHAR>(c - 'a' + 'A') : c; };
  for (;; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
    if (*a == 0) return true;
  }
}

// A cleared UTF-16 copy of a name with room for kOdbcTextUnits units and a NUL unit.
struct OdbcName {
  SQLWCHAR units[kOdbcTextUnits + 1] = {};
  int From(const ZEMA_WCHAR *text, size_t chars) {
    int32_t written = 0;
    return ZEMA_Utf32ToUtf16(text, static_cast<int32_t>(chars * 4), reinterpret_cast<uint16_t *>(units),
                             kOdbcTextUnits * 2, &written);
  }
};

// ---- Trace helpers ----------------------------------------------------------------------------------

// Dumps a list linked by its next pointers (there is no array form), twelve to a record.
template <typename Node>
void DumpChain(Scope &trc, uint32_t line, const char *name, uint32_t structId, Node *first) {
  if (!trc.on(KNL_TRC_DUMP) || first == nullptr) return;
  Record r = trc.message(KNL_TRC_DUMP, line);
  for (Node *n = first; n != nullptr; n = n->pNext) {
    r.structure(name, structId, n, sizeof *n);
    if (r.full()) {
      trc.write(r);
      r = trc.message(KNL_TRC_DUMP, line);
    }
  }
  if (r.used() > 0) trc.write(r);
}

void ErrorText(Scope &trc, int32_t id, const char *text, uint32_t line) {
  Record r = trc.error(id, line);
  r.text("InfoMsg", text);
  trc.write(r);
}

void InfoText(Scope &trc, const char *text, uint32_t line) {
  if (!trc.on(KNL_TRC_INFO)) return;
  Record r = trc.message(KNL_TRC_INFO, line);
  r.text("InfoMsg", text);
  trc.write(r);
}

// ---- Column information -----------------------------------------------------------------------------

// The catalogue row of one column (SQLColumns), bound once per catalogue statement.
struct CatalogueRow {
  SQLWCHAR schema[2 * kOdbcTextUnits + 1];
  SQLWCHAR table[2 * kOdbcTextUnits + 1];
  SQLWCHAR column[2 * kOdbcTextUnits + 1];
  SQLSMALLINT dataType;
  SQLINTEGER columnSize;
  SQLINTEGER bufferLength;
  SQLSMALLINT decimalDigits;
  SQLSMALLINT radix;
  SQLINTEGER ordinal;
  SQLLEN schemaInd, tableInd, columnInd, dataTypeInd, columnSizeInd, bufferLengthInd, decimalDigitsInd,
      radixInd, ordinalInd;

  SQLRETURN Bind(SQLHSTMT stmt) {
    SQLRETURN rc = SQL_SUCCESS;
    auto bind = [&](SQLUSMALLINT n, SQLSMALLINT type, SQLPOINTER value, SQLLEN bytes, SQLLEN *ind) {
      if (rc == SQL_SUCCESS) rc = SQLBindCol(stmt, n, type, value, bytes, ind);
    };
    bind(2, SQL_C_WCHAR, schema, sizeof schema, &schemaInd);
    bind(3, SQL_C_WCHAR, table, sizeof table, &tableInd);
    bind(4, SQL_C_WCHAR, column, sizeof column, &columnInd);
    bind(5, SQL_C_SSHORT, &dataType, 0, &dataTypeInd);
    bind(7, SQL_C_SLONG, &columnSize, 0, &columnSizeInd);
    bind(8, SQL_C_SLONG, &bufferLength, 0, &bufferLengthInd);
    bind(9, SQL_C_SSHORT, &decimalDigits, 0, &decimalDigitsInd);
    bind(10, SQL_C_SSHORT, &radix, 0, &radixInd);
    bind(17, SQL_C_SLONG, &ordinal, 0, &ordinalInd);
    return rc;
  }
};

// Makes room for `count` free entries at the end of the node's SQL-type array; the index of the first
// free entry in *piFree.
int GrowSqlTypes(MSS_LDS_NODE *node, int count, int *piFree) {
  const int total = node->sSqlTypeCount + count;
  if (total > INT16_MAX) return ZEMA_MSG_MSS_TYPES_ALLOC;
  void *grown = std::realloc(node->pSqlTypes, static_cast<size_t>(total) * sizeof(MSS_COL_TYPE));
  if (grown == nullptr && total > 0) return ZEMA_MSG_MSS_TYPES_ALLOC;
  node->pSqlTypes = static_cast<MSS_COL_TYPE *>(grown);
  std::memset(node->pSqlTypes + node->sSqlTypeCount, 0, static_cast<size_t>(count) * sizeof(MSS_COL_TYPE));
  node->sSqlTypeCount = static_cast<int16_t>(total);
  int i = 0;
  while (i < total && node->pSqlTypes[i].sSqlType != 0) ++i;
  *piFree = i;
  return 0;
}

// Finds the catalogue row of one column: the first whose names are the ones asked for. The names are
// search patterns to the catalogue, so a row of another column or table may come first.
int FetchCatalogueRow(MSS_LDS_NODE *node, SQLHSTMT stmt, CatalogueRow &row, const OdbcName &schema,
                      const OdbcName &table, const OdbcName &column) {
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) return ZEMA_MSG_MSS_FIELD_NOT_FOUND;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      TraceDiagnostics(node, SQL_HANDLE_STMT, stmt, ZEMA_MSG_MSS_COLUMNS);
      return ZEMA_MSG_MSS_COLUMNS;
    }
    const bool schemaMatches = node->iSchemaLen == 0 || (row.schemaInd > 0 && SameName(row.schema, schema.units));
    if (schemaMatches && row.tableInd > 0 && row.columnInd > 0 && SameName(row.table, table.units) &&
        SameName(row.column, column.units)) {
      return 0;
    }
  }
}

int DescribeColumn(Scope &trc, MSS_LDS_NODE *node, SQLHSTMT stmt, CatalogueRow &row, LDS_COL_DEF *col,
                   MSS_COL_TYPE &entry) {
  const Name name = ColumnName(col);
  if (name.chars == 0) return ZEMA_MSG_MSS_FIELD_NOT_FOUND;
  OdbcName schema, table, column;
  int rc = column.From(name.text, name.chars);
  if (rc == 0) rc = schema.From(node->wszSchema, static_cast<size_t>(node->iSchemaLen));
  if (rc == 0) rc = table.From(node->wszTable, static_cast<size_t>(node->iTableLen));
  if (rc != 0) {
    ErrorText(trc, rc, "ZEMA_Utf32ToUtf16 failed", __LINE__);
    return rc;
  }

  // Without a qualifier the table is searched in every schema: an empty pattern would match none.
  SQLWCHAR *schemaPattern = node->iSchemaLen > 0 ? schema.units : nullptr;
  if (SQLColumnsW(stmt, nullptr, 0, schemaPattern, SQL_NTS, table.units, SQL_NTS, column.units, SQL_NTS) !=
      SQL_SUCCESS) {
    TraceDiagnostics(node, SQL_HANDLE_STMT, stmt, ZEMA_MSG_MSS_COLUMNS);
    return ZEMA_MSG_MSS_COLUMNS;
  }
  rc = FetchCatalogueRow(node, stmt, row, schema, table, column);
  if (rc == 0) {
    MK_FIELD_DEF_I *field = col->pLookupCol;
    rc = GetZEMAType(row.dataType, &field->sDataType);
    if (rc == 0) {
      const SQLINTEGER size = row.columnSizeInd == SQL_NULL_DATA ? 0 : row.columnSize;
      if (row.radixInd == SQL_NULL_DATA) {
        field->iLength = size;
      } else if (row.radix == 10 || row.radix == 2) {
        field->iPrecision = size;
      }
      field->sScale = row.decimalDigitsInd == SQL_NULL_DATA ? 0 : row.decimalDigits;
      col->iColPosition = row.ordinalInd == SQL_NULL_DATA ? 0 : row.ordinal;
      if (row.bufferLengthInd != SQL_NULL_DATA) col->iFetchLength = row.bufferLength;
      GetCType(row.dataType, &entry.sCType);
      entry.sSqlType = row.dataType;
      entry.iOrdinal = col->iColPosition;
      std::memcpy(entry.wszName, name.text, name.chars * sizeof(ZEMA_WCHAR));
      entry.wszName[name.chars] = 0;
    }
  }
  if (SQLFreeStmt(stmt, SQL_CLOSE) != SQL_SUCCESS) TraceDiagnostics(node, SQL_HANDLE_STMT, stmt, -1);
  return rc;
}

int DescribeColumns(Scope &trc, MSS_LDS_NODE *node, SQLHSTMT stmt, LDS_COL_DEF *cols, int16_t sFldCount) {
  // Room for every record of the list, also when the count given is short.
  int records = 0;
  for (LDS_COL_DEF *c = cols; c != nullptr; c = c->pNext) ++records;
  int next = 0;
  int rc = GrowSqlTypes(node, records > sFldCount ? records : sFldCount, &next);
  if (rc != 0) return rc;
  auto *row = static_cast<CatalogueRow *>(std::calloc(1, sizeof(CatalogueRow)));
  if (row == nullptr) return ZEMA_MSG_MSS_TYPES_ALLOC;
  if (row->Bind(stmt) != SQL_SUCCESS) {
    TraceDiagnostics(node, SQL_HANDLE_STMT, stmt, ZEMA_MSG_MSS_COLUMNS);
    rc = ZEMA_MSG_MSS_COLUMNS;
  }
  for (LDS_COL_DEF *c = cols; c != nullptr && rc == 0; c = c->pNext) {
    rc = DescribeColumn(trc, node, stmt, *row, c, node->pSqlTypes[next]);
    while (rc == 0 && next < node->sSqlTypeCount && node->pSqlTypes[next].sSqlType != 0) ++next;
  }
  std::free(row);
  return rc;
}

// ---- The lookup statement ---------------------------------------------------------------------------

// Appends a quoted identifier: an embedded double quote is doubled.
size_t Quote(ZEMA_WCHAR *out, const ZEMA_WCHAR *text, size_t chars) {
  size_t n = 0;
  if (out != nullptr) out[n] = '"';
  ++n;
  for (size_t i = 0; i < chars; ++i) {
    if (text[i] == '"') {
      if (out != nullptr) out[n] = '"';
      ++n;
    }
    if (out != nullptr) out[n] = text[i];
    ++n;
  }
  if (out != nullptr) out[n] = '"';
  return n + 1;
}

size_t Append(ZEMA_WCHAR *out, const char *ascii) {
  size_t n = 0;
  for (; ascii[n] != 0; ++n) {
    if (out != nullptr) out[n] = static_cast<unsigned char>(ascii[n]);
  }
  return n;
}

// Writes the statement text, or only counts its characters when `out` is null:
//   Select "A","B" From "S"."T" Where "C"=? AND "D"=?
size_t StatementText(ZEMA_WCHAR *out, const MSS_LDS_NODE *node, LDS_COL_DEF *outputs, LDS_COL_DEF *search) {
  size_t n = 0;
  auto at = [&]() { return out != nullptr ? out + n : nullptr; };
  n += Append(at(), "Select ");
  for (LDS_COL_DEF *c = outputs; c != nullptr; c = c->pNext) {
    const Name name = ColumnName(c);
    n += Quote(at(), name.text, name.chars);
    if (c->pNext != nullptr) n += Append(at(), ",");
  }
  n += Append(at(), " From ");
  if (node->iSchemaLen > 0) {
    n += Quote(at(), node->wszSchema, static_cast<size_t>(node->iSchemaLen));
    n += Append(at(), ".");
  }
  n += Quote(at(), node->wszTable, static_cast<size_t>(node->iTableLen));
  if (search != nullptr) n += Append(at(), " Where ");
  for (LDS_COL_DEF *c = search; c != nullptr; c = c->pNext) {
    const Name name = ColumnName(c);
    n += Quote(at(), name.text, name.chars);
    n += Append(at(), "=?");
    if (c->pNext != nullptr) {
      if (out != nullptr) std::memcpy(out + n, node->wszConjunction, 5 * sizeof(ZEMA_WCHAR));
      n += 5;
    }
  }
  if (out != nullptr) out[n] = 0;
  return n;
}

// Every column that the statement names must have been found in the catalogue; the largest value
// buffer sizes the work buffer of the search values.
int CheckColumns(const MSS_LDS_NODE *node, LDS_COL_DEF *cols, int32_t *piLargest) {
  for (LDS_COL_DEF *c = cols; c != nullptr; c = c->pNext) {
    if (FindEntry(node, ColumnName(c)) == nullptr) return ZEMA_MSG_MSS_FIELD_NOT_FOUND;
    if (c->iValueCapacity > *piLargest) *piLargest = c->iValueCapacity;
  }
  return 0;
}

// (Re)allocates the work buffer of the search values for values of up to `capacity` bytes.
int ReserveSearchBuffer(Scope &trc, MSS_LDS_NODE *node, int32_t capacity) {
  if (node->pDBCSBuf != nullptr && capacity <= node->iLargestValueCapacity) return 0;
  const size_t bytes = 2 * static_cast<size_t>(capacity) + 2;
  auto *buffer = static_cast<uint16_t *>(std::calloc(1, bytes));
  if (buffer == nullptr) {
    ErrorText(trc, ZEMA_MSG_MSS_SEARCH_BUFFER_ALLOC, "pNode->pDBCSBuf malloc failed", __LINE__);
    return ZEMA_MSG_MSS_SEARCH_BUFFER_ALLOC;
  }
  std::free(node->pDBCSBuf);
  node->pDBCSBuf = buffer;
  node->iLargestValueCapacity = capacity;
  return 0;
}

int Prepare(Scope &trc, MSS_LDS_NODE *node, LDS_COL_DEF *outputs, LDS_COL_DEF *search) {
  int32_t largest = 0;
  int rc = CheckColumns(node, outputs, &largest);
  if (rc == 0) rc = CheckColumns(node, search, &largest);
  if (rc != 0) return rc;

  const size_t chars = StatementText(nullptr, node, outputs, search);
  if (chars > INT32_MAX / 4 - 1) return ZEMA_MSG_MSS_STATEMENT_ALLOC;
  node->pStatement = static_cast<ZEMA_WCHAR *>(std::calloc(chars + 1, sizeof(ZEMA_WCHAR)));
  if (node->pStatement == nullptr) {
    ErrorText(trc, ZEMA_MSG_MSS_STATEMENT_ALLOC, "pNode->pStatement malloc failed", __LINE__);
    return ZEMA_MSG_MSS_STATEMENT_ALLOC;
  }
  StatementText(node->pStatement, node, outputs, search);

  if (SQLAllocHandle(SQL_HANDLE_STMT, node->hDbc, &node->hStmt) != SQL_SUCCESS) {
    TraceDiagnostics(node, SQL_HANDLE_DBC, node->hDbc, ZEMA_MSG_MSS_STMT_HANDLE);
    node->hStmt = SQL_NULL_HSTMT;
    return ZEMA_MSG_MSS_STMT_HANDLE;
  }
  // The UTF-16 copy must hold the whole text and its NUL unit.
  auto *text = static_cast<uint16_t *>(std::calloc(chars + 1, sizeof(uint16_t)));
  if (text == nullptr) {
    ErrorText(trc, ZEMA_MSG_MSS_UTF16_STATEMENT_ALLOC, "pDBCSStatement malloc failed", __LINE__);
    return ZEMA_MSG_MSS_UTF16_STATEMENT_ALLOC;
  }
  int32_t units = 0;
  rc = ZEMA_Utf32ToUtf16(node->pStatement, static_cast<int32_t>(chars * 4), text, static_cast<int32_t>(chars * 2),
                         &units);
  if (rc != 0) {
    ErrorText(trc, rc, "ZEMA_Utf32ToUtf16 failed", __LINE__);
  } else if (SQLPrepareW(node->hStmt, reinterpret_cast<SQLWCHAR *>(text), SQL_NTS) != SQL_SUCCESS) {
    TraceDiagnostics(node, SQL_HANDLE_STMT, node->hStmt, ZEMA_MSG_MSS_PREPARE);
    rc = ZEMA_MSG_MSS_PREPARE;
  }
  std::free(text);
  if (rc != 0) return rc;
  return ReserveSearchBuffer(trc, node, largest);
}

// The length-or-indicator of a text parameter: SQL_NTS when its terminator lies within the buffer,
// else the bytes of the buffer, so that the driver never reads past it.
SQLLEN TextIndicator(SQLSMALLINT cType, const void *value, int32_t capacity) {
  if (cType == SQL_C_CHAR) {
    return std::memchr(value, 0, static_cast<size_t>(capacity)) != nullptr ? SQL_NTS : capacity;
  }
  const size_t units = static_cast<size_t>(capacity) / 2;
  return TextLength(static_cast<const uint16_t *>(value), units) < units ? SQL_NTS : static_cast<SQLLEN>(units * 2);
}

// Whether a search value is wide text that the bind converts in place.
bool ConvertedInPlace(const LDS_COL_DEF *col) {
  const MK_FIELD_DEF_I *field = col->pLookupCol;
  return col->bIsNull != 1 && col->pValue != nullptr && col->iValueCapacity >= 1 && field != nullptr &&
         ZEMA_IsWideCharacterDatatype(static_cast<uint16_t>(field->sDataType)) == 0;
}

// Makes the work buffer hold the largest wide search value of the call before the first is converted:
// a call that cannot have the buffer then leaves every one of the caller's values as it was.
int ReserveForSearchValues(Scope &trc, MSS_LDS_NODE *node, LDS_COL_DEF *search) {
  int32_t largest = 0;
  for (LDS_COL_DEF *c = search; c != nullptr; c = c->pNext) {
    if (ConvertedInPlace(c) && c->iValueCapacity > largest) largest = c->iValueCapacity;
  }
  return largest > 0 ? ReserveSearchBuffer(trc, node, largest) : 0;
}

// Converts a wide search value in place to UTF-16, through the work buffer.
int ToUtf16InPlace(Scope &trc, MSS_LDS_NODE *node, LDS_COL_DEF *col) {
  int rc = ReserveSearchBuffer(trc, node, col->iValueCapacity);
  if (rc != 0) return rc;
  const int32_t chars = col->iValueCapacity / 4;
  const size_t text = TextLength(static_cast<const ZEMA_WCHAR *>(col->pValue), static_cast<size_t>(chars));
  int32_t units = 0;
  rc = ZEMA_Utf32ToUtf16(static_cast<const ZEMA_WCHAR *>(col->pValue), static_cast<int32_t>(text * 4),
                         node->pDBCSBuf, col->iValueCapacity, &units);
  if (rc != 0) {
    ErrorText(trc, rc, "ZEMA_Utf32ToUtf16 failed", __LINE__);
    return rc;
  }
  auto *value = static_cast<uint8_t *>(col->pValue);
  std::memcpy(value, node->pDBCSBuf, static_cast<size_t>(units) * 2);
  if (static_cast<int32_t>(units) * 2 + 2 <= col->iValueCapacity) {
    std::memset(value + static_cast<size_t>(units) * 2, 0, 2);
  }
  return 0;
}

// A search value that the driver would read past the end of its buffer is refused. The read is
// bounded by the buffer alone: its capacity for a fixed-size value, a terminator within it (or else its
// capacity) for text. The value length is the caller's field, which this library neither reads nor
// sets, so a caller that leaves it unset is not refused for it.
bool WithinBuffer(const LDS_COL_DEF *col, int32_t fixedBytes) {
  return col->pValue != nullptr && col->iValueCapacity >= 1 && col->iValueCapacity >= fixedBytes;
}

// The refusal names the column, so that the caller can tell which search value was at fault.
void RefuseSearchValue(Scope &trc, const LDS_COL_DEF *col, uint32_t line) {
  const Name name = ColumnName(col);
  Record r = trc.error(ZEMA_MSG_MSS_BIND, line);
  r.text("InfoMsg", "Search value outside its buffer");
  if (name.chars > 0) r.wtext("ColumnName", name.text, name.chars);
  trc.write(r);
}

// Binds the search values by position and runs the statement. The length-or-indicators stay in
// place until the statement has run.
int BindAndExecute(Scope &trc, MSS_LDS_NODE *node, LDS_COL_DEF *search) {
  int rc = ReserveForSearchValues(trc, node, search);
  if (rc != 0) {
    // The statement is built anew by the next call, as after a failed conversion.
    EndStatement(node);
    return rc;
  }
  size_t count = 0;
  for (LDS_COL_DEF *c = search; c != nullptr; c = c->pNext) ++count;
  SQLLEN *indicators = count > 0 ? zema::NewArrayNoThrow<SQLLEN>(count) : nullptr;
  if (count > 0 && indicators == nullptr) return ZEMA_MSG_MSS_BIND;
  SQLUSMALLINT number = 1;
  for (LDS_COL_DEF *c = search; c != nullptr && rc == 0; c = c->pNext, ++number) {
    const MSS_COL_TYPE *entry = FindEntry(node, ColumnName(c));
    if (entry == nullptr) {
      InfoText(trc, "Warning:ZEMA_LDS_MSS_ERR_GET_SQLTYPE_FAILED", __LINE__);
      rc = ZEMA_MSG_MSS_FIELD_NOT_FOUND;
      break;
    }
    const TypeMap *type = FindType(entry->sSqlType);
    const MK_FIELD_DEF_I *field = c->pLookupCol;
    SQLULEN columnSize = 0;
    if (type->size == SizeFrom::kLength) columnSize = static_cast<SQLULEN>(field->iLength > 0 ? field->iLength : 0);
    if (type->size == SizeFrom::kPrecision) {
      columnSize = static_cast<SQLULEN>(field->iPrecision > 0 ? field->iPrecision : 0);
    }
    SQLLEN &indicator = indicators[number - 1];
    indicator = SQL_NULL_DATA;
    if (c->bIsNull != 1) {
      if (!WithinBuffer(c, type->fixedBytes)) {
        RefuseSearchValue(trc, c, __LINE__);
        rc = ZEMA_MSG_MSS_BIND;
        break;
      }
      if (ConvertedInPlace(c)) {
        rc = ToUtf16InPlace(trc, node, c);
        if (rc != 0) {
          // The statement is built anew by the next call.
          EndStatement(node);
          break;
        }
      }
      indicator = type->fixedBytes > 0 ? SQL_NTS : TextIndicator(entry->sCType, c->pValue, c->iValueCapacity);
    }
    // A null value is never read: whatever its buffer, it binds as none.
    const SQLLEN bufferBytes = c->bIsNull == 1 ? 0 : c->iValueCapacity;
    if (SQLBindParameter(node->hStmt, number, SQL_PARAM_INPUT, entry->sCType, entry->sSqlType, columnSize,
                         field->sScale, c->pValue, bufferBytes, &indicator) != SQL_SUCCESS) {
      TraceDiagnostics(node, SQL_HANDLE_STMT, node->hStmt, ZEMA_MSG_MSS_BIND);
      InfoText(trc, "SQLBindParameter failed", __LINE__);
      // Executing now would run with a parameter of an earlier call still bound.
      rc = ZEMA_MSG_MSS_BIND;
    }
  }
  if (rc == 0 && SQLExecute(node->hStmt) != SQL_SUCCESS) {
    TraceDiagnostics(node, SQL_HANDLE_STMT, node->hStmt, ZEMA_MSG_MSS_EXECUTE);
    rc = ZEMA_MSG_MSS_EXECUTE;
  }
  // The values have been sent (or the call failed): the driver keeps no pointer to the caller's
  // buffers or to the indicators beyond this call.
  if (node->hStmt != SQL_NULL_HSTMT) SQLFreeStmt(node->hStmt, SQL_RESET_PARAMS);
  zema::DeleteArrayNoThrow(indicators);
  return rc;
}

void SetStatus(LDS_ROW_DEF *row, LDS_COL_DEF *col, int32_t status) {
  col->iStatus = status;
  row->iRowStatus = status;
}

// Reads the values of the current database row into one destination row. A value that cannot be
// delivered sets the statuses and leaves the rest of the row unread.
void ReadRow(Scope &trc, MSS_LDS_NODE *node, LDS_ROW_DEF *row) {
  SQLUSMALLINT number = 1;
  for (LDS_COL_DEF *c = row->pFirstCol; c != nullptr; c = c->pNext, ++number) {
    if (c->pValue == nullptr || c->iValueCapacity < 1) {
      SetStatus(row, c, ZEMA_MSG_MSS_BAD_BUFFER);
      return;
    }
    const MSS_COL_TYPE *entry = FindEntry(node, ColumnName(c));
    if (entry == nullptr) {
      // Without the described type the driver's default could write past a small buffer.
      InfoText(trc, "Warning :ZEMA_LDS_MSS_ERR_GET_SQLTYPE_FAILED", __LINE__);
      SetStatus(row, c, ZEMA_MSG_MSS_SQLTYPE);
      return;
    }
    // Fixed-size values are written whole, whatever the buffer's size.
    if (c->iValueCapacity < FindType(entry->sSqlType)->fixedBytes) {
      SetStatus(row, c, ZEMA_MSG_MSS_READ_VALUE);
      return;
    }
    std::memset(c->pValue, 0, static_cast<size_t>(c->iValueCapacity));
    SQLLEN indicator = 0;
    if (SQLGetData(node->hStmt, number, entry->sCType, c->pValue, c->iValueCapacity, &indicator) != SQL_SUCCESS) {
      TraceDiagnostics(node, SQL_HANDLE_STMT, node->hStmt, ZEMA_MSG_MSS_READ_VALUE);
      SetStatus(row, c, ZEMA_MSG_MSS_READ_VALUE);
      return;
    }
    c->bIsNull = indicator == SQL_NULL_DATA ? 1 : 0;
  }
}

int FetchRows(Scope &trc, MSS_LDS_NODE *node, LDS_ROW_DEF *rows, int32_t iMaxRows, uint8_t bFetchMultiple,
              int32_t *pRowsFetched) {
  int32_t done = 0;
  int rc = 0;
  LDS_ROW_DEF *row = rows;
  for (;;) {
    const SQLRETURN fetched = SQLFetch(node->hStmt);
    if (fetched == SQL_NO_DATA) {
      rc = ZEMA_LDS_NO_DATA;
      break;
    }
    if (fetched != SQL_SUCCESS && fetched != SQL_SUCCESS_WITH_INFO) {
      // A failed fetch delivers no row; the cursor is not read on.
      TraceDiagnostics(node, SQL_HANDLE_STMT, node->hStmt, ZEMA_MSG_MSS_READ_VALUE);
      rc = ZEMA_MSG_MSS_READ_VALUE;
      break;
    }
    ReadRow(trc, node, row);
    ++done;
    if (done >= iMaxRows || row->pNext == nullptr) break;
    row = row->pNext;
  }
  if (pRowsFetched != nullptr) *pRowsFetched = done;
  node->bCursorOpen = 1;
  if (bFetchMultiple == 0 || rc != 0) {
    if (SQLFreeStmt(node->hStmt, SQL_CLOSE) == SQL_SUCCESS) {
      node->bCursorOpen = 0;
    } else {
      TraceDiagnostics(node, SQL_HANDLE_STMT, node->hStmt, ZEMA_MSG_MSS_CLOSE_CURSOR);
      rc = ZEMA_MSG_MSS_CLOSE_CURSOR;
    }
  }
  return rc;
}

int Lookup(Scope &trc, MSS_LDS_NODE *node, LDS_COL_DEF *search, LDS_ROW_DEF *rows, int32_t iMaxRows,
           uint8_t bFetchMultiple, int32_t *pRowsFetched) {
  if (rows == nullptr || rows->pFirstCol == nullptr) return ZEMA_MSG_MSS_BAD_BUFFER;
  if (node->bCursorOpen == 0 || bFetchMultiple == 0) {
    if (node->pStatement == nullptr) {
      const int rc = Prepare(trc, node, rows->pFirstCol, search);
      if (rc != 0) {
        EndStatement(node);
        return rc;
      }
    } else if (node->bCursorOpen != 0) {
      // The rows left by an earlier call are not wanted: the statement runs anew.
      if (SQLFreeStmt(node->hStmt, SQL_CLOSE) != SQL_SUCCESS) {
        TraceDiagnostics(node, SQL_HANDLE_STMT, node->hStmt, ZEMA_MSG_MSS_CLOSE_CURSOR);
        return ZEMA_MSG_MSS_CLOSE_CURSOR;
      }
      node->bCursorOpen = 0;
    }
    const int rc = BindAndExecute(trc, node, search);
    if (rc != 0) return rc;
  }
  return FetchRows(trc, node, rows, iMaxRows, bFetchMultiple, pRowsFetched);
}

}  // namespace

void EndStatement(MSS_LDS_NODE *pNode) {
  std::free(pNode->pStatement);
  pNode->pStatement = nullptr;
  std::free(pNode->pDBCSBuf);
  pNode->pDBCSBuf = nullptr;
  pNode->iLargestValueCapacity = 0;
  if (pNode->hStmt != SQL_NULL_HSTMT) {
    if (SQLFreeHandle(SQL_HANDLE_STMT, pNode->hStmt) != SQL_SUCCESS) {
      TraceDiagnostics(pNode, SQL_HANDLE_STMT, pNode->hStmt, -1);
    }
    pNode->hStmt = SQL_NULL_HSTMT;
  }
  pNode->bCursorOpen = 0;
}

void FreeSqlTypes(MSS_LDS_NODE *pNode) {
  std::free(pNode->pSqlTypes);
  pNode->pSqlTypes = nullptr;
  pNode->sSqlTypeCount = 0;
}

}  // namespace zema::mss

using namespace zema::mss;

ZEMA_EXPORT int ZEMALDSGetColInfo(ZEMA_LDS_TOKEN iLdsToken, LDS_COL_DEF *pLdsColDefs, int16_t sFldCount,
                                  MK_OPR_DEF_I *pOperands, int16_t sOprCount) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnGetColInfo, Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.i32("iLdsToken", iLdsToken).addr("pLdsColDefs", pLdsColDefs).i16("sFldCount", sFldCount);
    r.addr("pOperands", pOperands).i16("sOprCount", sOprCount);
    trc.write(r);
  }
  DumpChain(trc, __LINE__, "pLdsColDefs", kStructColDef, pLdsColDefs);
  trc.dumpList(__LINE__, "pOperands", ZEMA_TRC_S_OPR_DEF_I, sizeof(MK_OPR_DEF_I), pOperands, sOprCount);

  if (pLdsColDefs == nullptr) return trc.end(ZEMA_MSG_MSS_NULL_FIELDS, __LINE__);
  MSS_LDS_NODE *node = nullptr;
  int rc = FindNode(iLdsToken, &node);
  if (rc != 0) return trc.end(rc, __LINE__);

  SQLHSTMT catalogue = SQL_NULL_HSTMT;
  if (SQLAllocHandle(SQL_HANDLE_STMT, node->hDbc, &catalogue) != SQL_SUCCESS) {
    TraceDiagnostics(node, SQL_HANDLE_DBC, node->hDbc, ZEMA_MSG_MSS_STMT_HANDLE);
    return trc.end(ZEMA_MSG_MSS_STMT_HANDLE, __LINE__);
  }
  rc = DescribeColumns(trc, node, catalogue, pLdsColDefs, sFldCount);
  if (rc != 0) FreeSqlTypes(node);
  if (SQLFreeHandle(SQL_HANDLE_STMT, catalogue) != SQL_SUCCESS) {
    TraceDiagnostics(node, SQL_HANDLE_STMT, catalogue, -1);
  }
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int ZEMALDSGetData(ZEMA_LDS_TOKEN iLdsToken, LDS_COL_DEF *pSearchCols, LDS_ROW_DEF *pDstRows,
                               MK_OPR_DEF_I *pOperands, int16_t sOprCount, int32_t iMaxRows,
                               uint8_t bFetchMultiple, int32_t *pRowsFetched) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnGetData, Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.i32("iLdsToken", iLdsToken).addr("pSearchCols", pSearchCols).addr("pDstRows", pDstRows);
    r.addr("pOperands", pOperands).i16("sOprCount", sOprCount).i32("iMaxRows", iMaxRows);
    r.flags("bFetchMultiple", bFetchMultiple).addr("pRowsFetched", pRowsFetched);
    trc.write(r);
  }
  DumpChain(trc, __LINE__, "pSearchCols", kStructColDef, pSearchCols);
  DumpChain(trc, __LINE__, "pDstRows", kStructRowDef, pDstRows);
  trc.dumpList(__LINE__, "pOperands", ZEMA_TRC_S_OPR_DEF_I, sizeof(MK_OPR_DEF_I), pOperands, sOprCount);

  MSS_LDS_NODE *node = nullptr;
  int rc = FindNode(iLdsToken, &node);
  if (rc == 0) rc = Lookup(trc, node, pSearchCols, pDstRows, iMaxRows, bFetchMultiple, pRowsFetched);
  return trc.end(rc, __LINE__);
}
