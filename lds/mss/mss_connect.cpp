// The ODBC side of one lookup connection: environment and connection handles, the login by data
// source name, the server and driver in the trace, the diagnostics of failed calls, the logoff.
#include <cstring>
#include <string.h>

#include "mss.h"
#include "zema/common.h"
#include "zema/msgids.h"

namespace zema::mss {

using zema::trace::Record;
using zema::trace::Scope;

void Wipe(void *p, size_t bytes) {
  if (p != nullptr) explicit_bzero(p, bytes);
}

void EndAlways(Scope &trc, int rc, uint32_t line) {
  const bool traced = trc.traced();
  trc.end(rc, line);
  if (!traced) KNL_FuncEpi(&trc.frame());
}

// The entry record of the functions that take a node.
void NodeEntry(Scope &trc, const MSS_LDS_NODE *pNode, uint32_t line) {
  if (!trc.on(KNL_TRC_ENTRYEXIT)) return;
  Record r = trc.entry(line);
  r.addr("pNode", pNode);
  trc.write(r);
}

void DumpNode(Scope &trc, const MSS_LDS_NODE *pNode, uint32_t line) {
  if (!trc.on(KNL_TRC_DUMP) || pNode == nullptr) return;
  // The OS layer copies the bytes when the record is written, so a copy without the secrets is what
  // reaches the trace: the password, and the data source, which is the lookup's connection string
  // (it may carry credentials). Their lengths stay.
  MSS_LDS_NODE shown;
  std::memcpy(&shown, pNode, sizeof shown);
  Wipe(shown.wszPassword, sizeof shown.wszPassword);
  Wipe(shown.wszDataSource, sizeof shown.wszDataSource);
  Record r = trc.dump(line);
  r.structure("pNode", kStructNode, &shown, sizeof shown);
  trc.write(r);
}

void TraceDiagnostics(MSS_LDS_NODE *pNode, SQLSMALLINT sHandleType, SQLHANDLE hHandle, int32_t code) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnTraceDiagnostics, Lfn);
  if (trc.prologue() != 0) return;
  NodeEntry(trc, pNode, __LINE__);
  // A result other than SQL_SUCCESS ends the walk: no more records, a message longer than the
  // buffer, or a handle that is not valid.
  for (SQLSMALLINT number = 1;; ++number) {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQLGetDiagRec(sHandleType, hHandle, number, state, &native, message, sizeof message, &length) !=
        SQL_SUCCESS) {
      break;
    }
    Record r = trc.error(code, __LINE__);
    r.text("InfoMsg", "ODBC diagnostic error")
        .text("sqlstate", reinterpret_cast<const char *>(state))
        .i32("sqlcode", native)
        .text("message", reinterpret_cast<const char *>(message));
    trc.write(r);
  }
  EndAlways(trc, 0, __LINE__);
}

namespace {

static_assert(SQL_MAX_MESSAGE_LENGTH + 1 == 513, "diagnostic messages are read into 513 bytes");

// A cleared UTF-16 copy of a node text with room for kOdbcTextUnits units and a NUL unit. The copy
// is wiped when it goes, since one of them carries the password.
struct OdbcText {
  SQLWCHAR units[kOdbcTextUnits + 1] = {};
  ~OdbcText() { Wipe(units, sizeof units); }
  int From(const ZEMA_WCHAR *text, int32_t chars) {
    static_assert(sizeof(SQLWCHAR) == sizeof(uint16_t));
    int32_t written = 0;
    return ZEMA_Utf32ToUtf16(text, chars * 4, reinterpret_cast<uint16_t *>(units), kOdbcTextUnits * 2,
                             &written);
  }
};

void FreeHandle(MSS_LDS_NODE *pNode, SQLSMALLINT type, SQLHANDLE &handle) {
  if (handle == SQL_NULL_HANDLE) return;
  if (SQLFreeHandle(type, handle) != SQL_SUCCESS) TraceDiagnostics(pNode, type, handle, -1);
  handle = SQL_NULL_HANDLE;
}

int Login(MSS_LDS_NODE *pNode) {
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &pNode->hEnv) != SQL_SUCCESS) {
    TraceDiagnostics(pNode, SQL_HANDLE_ENV, pNode->hEnv, ZEMA_MSG_MSS_ENV_HANDLE);
    pNode->hEnv = SQL_NULL_HENV;
    return ZEMA_MSG_MSS_ENV_HANDLE;
  }
  if (SQLSetEnvAttr(pNode->hEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 4) !=
          SQL_SUCCESS ||
      SQLSetEnvAttr(pNode->hEnv, kAttrAppUnicodeType, reinterpret_cast<SQLPOINTER>(kAppUnicodeUtf16),
                    SQL_IS_INTEGER) != SQL_SUCCESS) {
    TraceDiagnostics(pNode, SQL_HANDLE_ENV, pNode->hEnv, ZEMA_MSG_MSS_ENV_ATTR);
    return ZEMA_MSG_MSS_ENV_ATTR;
  }
  if (SQLAllocHandle(SQL_HANDLE_DBC, pNode->hEnv, &pNode->hDbc) != SQL_SUCCESS) {
    TraceDiagnostics(pNode, SQL_HANDLE_ENV, pNode->hEnv, ZEMA_MSG_MSS_DBC_HANDLE);
    pNode->hDbc = SQL_NULL_HDBC;
    return ZEMA_MSG_MSS_DBC_HANDLE;
  }
  OdbcText user, password, dataSource;
  int rc = user.From(pNode->wszUser, pNode->iUserLen);
  if (rc == 0) rc = password.From(pNode->wszPassword, pNode->iPasswordLen);
  if (rc == 0) rc = dataSource.From(pNode->wszDataSource, pNode->iDataSourceLen);
  if (rc != 0) return rc;
  const SQLRETURN login = SQLConnectW(pNode->hDbc, dataSource.units, SQL_NTS, user.units, SQL_NTS,
                                     password.units, SQL_NTS);
  if (login != SQL_SUCCESS && login != SQL_SUCCESS_WITH_INFO) {
    TraceDiagnostics(pNode, SQL_HANDLE_DBC, pNode->hDbc, ZEMA_MSG_MSS_CONNECT);
    return ZEMA_MSG_MSS_CONNECT;
  }
  return 0;
}

}  // namespace

int ConnectToMSS(MSS_LDS_NODE *pNode) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnConnectToMSS, Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  NodeEntry(trc, pNode, __LINE__);
  DumpNode(trc, pNode, __LINE__);
  const int rc = Login(pNode);
  if (rc == 0) {
    PrintConnectionInfo(pNode);
  } else {
    FreeHandle(pNode, SQL_HANDLE_DBC, pNode->hDbc);
    FreeHandle(pNode, SQL_HANDLE_ENV, pNode->hEnv);
  }
  return trc.end(rc, __LINE__);
}

void PrintConnectionInfo(MSS_LDS_NODE *pNode) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnPrintConnectionInfo, Lfn);
  if (trc.prologue() != 0) return;
  NodeEntry(trc, pNode, __LINE__);
  if (trc.on(KNL_TRC_INFO)) {
    struct Item {
      SQLUSMALLINT id;
      const char *name;
    };
    static constexpr Item kItems[] = {{SQL_DBMS_NAME, "SQL_DBMS_NAME"},     {SQL_DBMS_VER, "SQL_DBMS_VER"},
                                      {SQL_DRIVER_NAME, "SQL_DRIVER_NAME"}, {SQL_DRIVER_ODBC_VER, "SQL_ODBC_VER"},
                                      {SQL_DRIVER_VER, "SQL_DRIVER_VER"},   {SQL_DATA_SOURCE_NAME, "SQL_DATASRC_CP"}};
    for (const Item &item : kItems) {
      SQLWCHAR info[64] = {};
      SQLSMALLINT bytes = 0;
      SQLGetInfoW(pNode->hDbc, item.id, info, sizeof info, &bytes);
      // Shown as the system's wide text; the driver's text is cut to the buffer.
      ZEMA_WCHAR shown[64 + 1] = {};
      int32_t chars = 0;
      const int32_t units = static_cast<int32_t>(TextLength(info, 64));
      if (ZEMA_Utf16ToUtf32(reinterpret_cast<const uint16_t *>(info), units * 2, shown, 64 * 4, &chars) != 0) {
        chars = 0;
      }
      Record r = trc.message(KNL_TRC_INFO, __LINE__);
      // The data source is the lookup's connection string: only its length.
      if (item.id == SQL_DATA_SOURCE_NAME) {
        r.secret(item.name, shown, chars);
      } else {
        r.wtext(item.name, shown, static_cast<size_t>(chars));
      }
      trc.write(r);
      Wipe(info, sizeof info);
      Wipe(shown, sizeof shown);
    }
  }
  EndAlways(trc, 0, __LINE__);
}

void ReleaseConnection(MSS_LDS_NODE *pNode) {
  if (pNode->hDbc != SQL_NULL_HDBC && SQLDisconnect(pNode->hDbc) != SQL_SUCCESS) {
    TraceDiagnostics(pNode, SQL_HANDLE_DBC, pNode->hDbc, -1);
  }
  FreeHandle(pNode, SQL_HANDLE_DBC, pNode->hDbc);
  FreeHandle(pNode, SQL_HANDLE_ENV, pNode->hEnv);
}

}  // namespace zema::mss
