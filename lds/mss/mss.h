// The SQL Server lookup data source: its connection nodes and the pieces its entry points share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "odbc.h"
#include "zema/lds.h"
#include "zema/trace.h"

namespace zema::mss {

inline constexpr int kOperandChars = 128;                    // an operand text kept in the node
inline constexpr int kQualifiedChars = 2 * kOperandChars + 1; // schema "." table
inline constexpr int kOdbcTextUnits = 64;  // UTF-16 units of a name, user, password or data source

enum : uint32_t {
  kFnEnvInit = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 1),
  kFnConnect = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 2),
  kFnDisconnect = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 3),
  kFnGetData = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 4),
  kFnCloseFetch = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 5),
  kFnGetColInfo = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 6),
  kFnEnvTerm = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 7),
  kFnConnectToMSS = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 8),
  kFnPrintConnectionInfo = ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 9),
  kFnTraceDiagnostics = ZEMA_FUNCTION_ID(ZEMA_FC_MSS_DIAG, 1)
};

// Structure ids of the trace: (0xB88 + 8) * 256 + number.
enum : uint32_t { kStructColDef = 0xB9001, kStructRowDef = 0xB9002, kStructNode = 0xB9003 };

}  // namespace zema::mss

// One described lookup column. The name is the one the column was described by: a lookup may only
// name columns that the catalogue found, and it finds their types by it.
struct MSS_COL_TYPE {
  int16_t sSqlType;  // an ODBC SQL data type; 0: the entry is free
  int16_t sCType;    // the ODBC C type that binds and fetches it
  int32_t iOrdinal;  // the column's position in the table, as the catalogue reports it
  ZEMA_WCHAR wszName[zema::mss::kOdbcTextUnits + 1];
};

// One open lookup connection, from the general heap, zero-filled when created.
struct MSS_LDS_NODE {
  uint8_t bCursorOpen;
  int16_t sSqlTypeCount;
  int32_t iToken;
  int32_t iUserLen;
  int32_t iPasswordLen;
  int32_t iDataSourceLen;
  int32_t iTableLen;
  int32_t iSchemaLen;
  int32_t iQualifiedLen;
  int32_t iLargestValueCapacity;  // bytes; pDBCSBuf holds twice as many plus 2
  SQLHENV hEnv;
  SQLHDBC hDbc;
  SQLHSTMT hStmt;
  MSS_LDS_NODE *pPrev;
  MSS_LDS_NODE *pNext;
  MSS_COL_TYPE *pSqlTypes;
  ZEMA_WCHAR *pStatement;
  uint16_t *pDBCSBuf;
  ZEMA_WCHAR wszConjunction[6];
  ZEMA_WCHAR wszUser[zema::mss::kOperandChars + 1];
  ZEMA_WCHAR wszPassword[zema::mss::kOperandChars + 1];
  ZEMA_WCHAR wszDataSource[zema::mss::kOperandChars + 1];
  ZEMA_WCHAR wszTable[zema::mss::kOperandChars + 1];
  ZEMA_WCHAR wszSchema[zema::mss::kOperandChars + 1];
  ZEMA_WCHAR wszQualified[zema::mss::kQualifiedChars + 1];
  uint8_t reserved[20];  // the node has the size that its trace dump carries
};

static_assert(sizeof(MSS_LDS_NODE) == 3760, "MSS_LDS_NODE size");
static_assert(offsetof(MSS_LDS_NODE, hEnv) == 40, "MSS_LDS_NODE.hEnv");
static_assert(offsetof(MSS_LDS_NODE, wszConjunction) == 104, "MSS_LDS_NODE.wszConjunction");
static_assert(offsetof(MSS_LDS_NODE, wszPassword) == 644, "MSS_LDS_NODE.wszPassword");
static_assert(offsetof(MSS_LDS_NODE, wszQualified) == 2708, "MSS_LDS_NODE.wszQualified");

namespace zema::mss {

// The connection list (mss_entry.cpp). Nodes are found without the mutex: a caller keeps one token to
// one thread and connects or disconnects only while no lookup runs.
MSS_LDS_NODE *BaseNode();
// 0 with the node of the token; 8469 when no connection is open, 8470 when no node holds the token.
int FindNode(int32_t iLdsToken, MSS_LDS_NODE **ppNode);

// The ODBC connection (mss_connect.cpp).
int ConnectToMSS(MSS_LDS_NODE *pNode);
void PrintConnectionInfo(MSS_LDS_NODE *pNode);
// Writes the diagnostic records of an ODBC handle to the trace as error records with the event
// `code` (the id about to be returned, or -1).
void TraceDiagnostics(MSS_LDS_NODE *pNode, SQLSMALLINT sHandleType, SQLHANDLE hHandle, int32_t code);
// Logs off and frees the connection and environment handles; failures are traced only.
void ReleaseConnection(MSS_LDS_NODE *pNode);

// The lookup statement (mss_lookup.cpp): frees the statement text, the work buffer and the statement
// handle, and ends the cursor. Harmless when nothing is held.
void EndStatement(MSS_LDS_NODE *pNode);
// Frees the SQL-type array.
void FreeSqlTypes(MSS_LDS_NODE *pNode);

// Clears memory that may have held a secret, in a way the compiler keeps.
void Wipe(void *p, size_t bytes);

// Units of a text up to its terminator, at most `max`. Callers' value buffers need no alignment, so
// each unit is read byte-wise.
template <typename Unit>
size_t TextLength(const Unit *text, size_t max) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t n = 0;
  for (; n < max; ++n) {
    Unit unit;
    std::memcpy(&unit, bytes + n * sizeof unit, sizeof unit);
    if (unit == 0) break;
  }
  return n;
}

// Writes a structure dump of the node in which the password and the data source are blanked (their
// lengths stay).
void DumpNode(zema::trace::Scope &trc, const MSS_LDS_NODE *pNode, uint32_t line);

// Closes a frame whose function closes it also when it is not traced.
void EndAlways(zema::trace::Scope &trc, int rc, uint32_t line);

}  // namespace zema::mss
