// The eight lookup entry points of the Oracle library: the list of connection nodes under its mutex,
// the connect operands, the lookup query, and the passing of search and fetched values.
//
// The lookup query names only what the database itself described: the table and qualifier operands
// must be identifiers (plain, or already in double quotes) and are quoted, and each column is named
// by the description's own name in double quotes. Search values are always bound. So no operand or
// column text can change what the statement does.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "oracle_conn.h"
#include "zema/boundary.h"
#include "zema/common.h"
#include "zema/errors.h"
#include "zema/lds.h"
#include "zema/msgids.h"
#include "zema/os.h"
#include "zema/trace.h"

namespace zema::lds {
namespace {

using WString = std::basic_string<ZEMA_WCHAR>;

// Structure ids of this library's dumps.
constexpr uint32_t kStructColDef = 0x61001;
constexpr uint32_t kStructRowDef = 0x61002;

// The longest identifier Oracle takes, in characters.
constexpr int32_t kMaxIdentifierChars = 128;

enum : uint32_t {
  kFnLdsEnvInit = 1,
  kFnLdsConnect = 2,
  kFnLdsDisconnect = 3,
  kFnLdsGetData = 4,
  kFnLdsCloseFetch = 5,
  kFnLdsGetColInfo = 6,
  kFnLdsEnvTerm = 7
};

// One open connection, from the general heap, zero-filled.
struct ORA_LDS_NODE {
  uint8_t bCursorOpen;
  int32_t iToken;
  int32_t iUserBytes;
  int32_t iPasswordBytes;
  int32_t iConnStrBytes;
  int32_t iTableBytes;
  int32_t iSchemaBytes;
  int32_t iStatementBytes;
  int32_t iQualifiedLength;
  int32_t iWorkBufferSize;
  int32_t iConvertedLength;
  ORA_LDS_NODE *pPrev;
  ORA_LDS_NODE *pNext;
  ZEMA_WCHAR *pStatement;
  void *pWorkBuffer;
  MK_BLK_DEF_I *pCtrlBlk;
  ZEMA_WCHAR wszConjunction[6];
  const ZEMA_WCHAR *pUser;
  const ZEMA_WCHAR *pPassword;
  const ZEMA_WCHAR *pConnStr;
  const ZEMA_WCHAR *pTable;
  const ZEMA_WCHAR *pSchema;
  COracleConn *pConn;
  ZEMA_WCHAR *pQualified;  // the qualified name as the query writes it: quoted identifiers
};

// Changed only under hLDSMutex; an entry point may look whether any connection is open before it takes
// the mutex, so the head is read and written atomically.
std::atomic<ORA_LDS_NODE *> pLDSBaseNode{nullptr};
MutexObject hLDSMutex;

// hLDSMutex held for a scope: released however the scope ends.
class ListLock {
 public:
  ListLock() : rc_(MutexLock(&hLDSMutex, 0)) {}
  ListLock(const ListLock &) = delete;
  ListLock &operator=(const ListLock &) = delete;
  ~ListLock() {
    if (rc_ == 0) MutexUnLock(&hLDSMutex);
  }
  // 0 when the mutex is held, else the id of the failed lock.
  int result() const { return rc_; }

 private:
  int rc_;
};

// The node of a token; the caller holds hLDSMutex.
ORA_LDS_NODE *NodeOf(ZEMA_LDS_TOKEN token) {
  ORA_LDS_NODE *node = pLDSBaseNode.load();
  while (node != nullptr && node->iToken != token) node = node->pNext;
  return node;
}

constexpr ZEMA_WCHAR kAnd[] = {' ', 'A', 'N', 'D', ' ', 0};
constexpr ZEMA_WCHAR kOr[] = {' ', 'O', 'R', ' ', ' ', 0};

WString Wide(const char *text) {
  WString s;
  for (; *text != 0; ++text) s.push_back(static_cast<unsigned char>(*text));
  return s;
}

// Characters of a NUL-terminated operand text, never beyond its byte count when one is given.
int32_t TextChars(const ZEMA_WCHAR *text, int32_t bytes) {
  if (text == nullptr) return 0;
  const int32_t limit = bytes > 0 ? bytes / 4 : INT32_MAX;
  int32_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

bool IsAsciiLetter(ZEMA_WCHAR c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An operand that names a table or qualifier, as the query writes it: a plain identifier (a letter,
// then letters, digits, '_', '$' or '#') in capitals and double quotes, as Oracle reads it; or an
// identifier the operand already quotes, kept as it is. False for anything else.
bool QuoteIdentifier(const ZEMA_WCHAR *text, int32_t chars, WString &out) {
  out.clear();
  if (text == nullptr || chars <= 0) return false;
  if (text[0] == '"') {
    if (chars < 3 || chars - 2 > kMaxIdentifierChars || text[chars - 1] != '"') return false;
    for (int32_t i = 1; i < chars - 1; ++i)
      if (text[i] == '"' || text[i] < 0x20) return false;
    out.assign(text, static_cast<size_t>(chars));
    return true;
  }
  if (chars > kMaxIdentifierChars || !IsAsciiLetter(text[0])) return false;
  out.push_back('"');
  for (int32_t i = 0; i < chars; ++i) {
    const ZEMA_WCHAR c = text[i];
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
    out.push_back(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  out.push_back('"');
  return true;
}

bool IsWideType(int16_t type) {
  return type == WCHAR || type == WVARCHAR || type == WVARCHAR_SZ || type == DATETIME_WSZ || type == DATETIME_WCHAR ||
         type == DATETIME_WVARCHAR;
}

void Capture(MK_BLK_DEF_I *ctrl, int id) {
  if (ctrl != nullptr) ErrorCapture(ctrl, 0, id, 0);
}

template <typename Fill>
void Entry(zema::trace::Scope &trc, uint32_t line, Fill &&fill) {
  if (!trc.on(KNL_TRC_ENTRYEXIT)) return;
  zema::trace::Record r = trc.entry(line);
  fill(r);
  trc.write(r);
}

void ErrorRecord(zema::trace::Scope &trc, int id, uint32_t line, const char *text) {
  zema::trace::Record r = trc.error(id, line);
  r.text("InfoMsg", text);
  trc.write(r);
}

// Dumps a list linked by next pointers (no array form), twelve nodes to a record.
template <typename Node>
void DumpChain(zema::trace::Scope &trc, uint32_t line, std::string_view name, uint32_t structId, const Node *first) {
  if (!trc.on(KNL_TRC_DUMP) || first == nullptr) return;
  zema::trace::Record r = trc.message(KNL_TRC_DUMP, line);
  for (const Node *n = first; n != nullptr; n = n->pNext) {
    r.structure(name, structId, n, sizeof(Node));
    if (r.full()) {
      trc.write(r);
      r = trc.message(KNL_TRC_DUMP, line);
    }
  }
  if (r.used() > 0) trc.write(r);
}

// Finds the node of a token under the mutex: 0 with *ppNode set, or the failure's id.
int FindNode(ZEMA_LDS_TOKEN token, ORA_LDS_NODE **ppNode) {
  if (pLDSBaseNode.load() == nullptr) return ZEMA_MSG_ORA_NO_CONNECTIONS;
  const ListLock lock;
  if (lock.result() != 0) return lock.result();
  ORA_LDS_NODE *node = NodeOf(token);
  *ppNode = node;
  return node != nullptr ? 0 : ZEMA_MSG_ORA_TOKEN_NOT_FOUND;
}

void Unlink(ORA_LDS_NODE *node) {
  if (node->pPrev != nullptr) node->pPrev->pNext = node->pNext;
  else pLDSBaseNode.store(node->pNext);
  if (node->pNext != nullptr) node->pNext->pPrev = node->pPrev;
}

// Releases what one lookup statement holds; the next ZEMALDSGetData builds it anew.
void DiscardStatement(ORA_LDS_NODE *node) {
  std::free(node->pStatement);
  std::free(node->pWorkBuffer);
  node->pStatement = nullptr;
  node->pWorkBuffer = nullptr;
  node->iStatementBytes = 0;
  node->iWorkBufferSize = 0;
  node->bCursorOpen = 0;
}

void FreeNode(ORA_LDS_NODE *node) {
  DiscardStatement(node);
  zema::DeleteNoThrow(node->pConn);
  std::free(node->pQualified);
  std::free(node);
}

// Reads the connect operands into the node; a later operand of an id replaces an earlier one.
void ReadOperands(ORA_LDS_NODE *node, MK_OPR_DEF_I *operands, int16_t count) {
  bool conjunction = false;
  WalkList(operands, count, [&](MK_OPR_DEF_I *op, int) {
    if (op->usOprId == ZEMA_OPR_LDS_CONJUNCTION) {
      std::memcpy(node->wszConjunction, op->iIntValue == ZEMA_LDS_CONJ_OR ? kOr : kAnd, sizeof kAnd);
      conjunction = true;
      return true;
    }
    if (op->pwszValue == nullptr) return true;
    const struct {
      uint16_t id;
      const ZEMA_WCHAR **text;
      int32_t *bytes;
    } texts[] = {
        {ZEMA_OPR_LDS_TABLE, &node->pTable, &node->iTableBytes},
        {ZEMA_OPR_LDS_USER, &node->pUser, &node->iUserBytes},
        {ZEMA_OPR_LDS_PASSWORD, &node->pPassword, &node->iPasswordBytes},
        {ZEMA_OPR_LDS_CONNSTR, &node->pConnStr, &node->iConnStrBytes},
        {ZEMA_OPR_LDS_SCHEMA, &node->pSchema, &node->iSchemaBytes},
    };
    for (const auto &t : texts) {
      if (t.id != op->usOprId) continue;
      *t.text = op->pwszValue;
      *t.bytes = op->iWideValueBytes;
    }
    return true;
  });
  if (!conjunction) std::memcpy(node->wszConjunction, kAnd, sizeof kAnd);
}

// Builds the quoted qualified name: 0, or the id of the refusal (captured).
int QualifyTable(ORA_LDS_NODE *node, WString &schema, WString &table) {
  const int32_t tableChars = TextChars(node->pTable, node->iTableBytes);
  if (tableChars == 0) {
    Capture(node->pCtrlBlk, ZEMA_MSG_LKP_NO_TABLE);
    return ZEMA_MSG_LKP_NO_TABLE;
  }
  const int32_t schemaChars = node->iSchemaBytes != 0 ? TextChars(node->pSchema, node->iSchemaBytes) : 0;
  const bool schemaOk = node->iSchemaBytes == 0 || QuoteIdentifier(node->pSchema, schemaChars, schema);
  if (!schemaOk || !QuoteIdentifier(node->pTable, tableChars, table)) {
    if (node->pCtrlBlk != nullptr) {
      WString named = node->iSchemaBytes != 0 ? WString(node->pSchema, static_cast<size_t>(schemaChars)) + ZEMA_WCHAR('.') : WString();
      named.append(node->pTable, static_cast<size_t>(tableChars));
      ErrorCapture(node->pCtrlBlk, 0, ZEMA_MSG_ORA_DESCRIBE, 1);
      TokenCapture(node->pCtrlBlk, named.c_str(), WCHAR, ZEMA_TOKID_TABLENAME, static_cast<int32_t>(named.size() * 4));
    }
    return ZEMA_MSG_ORA_DESCRIBE;
  }
  const WString qualified = schema.empty() ? table : schema + ZEMA_WCHAR('.') + table;
  node->pQualified = static_cast<ZEMA_WCHAR *>(std::calloc(qualified.size() + 1, sizeof(ZEMA_WCHAR)));
  if (node->pQualified == nullptr) {
    Capture(node->pCtrlBlk, ZEMA_MSG_ORA_QUALIFIER_MEMORY);
    return ZEMA_MSG_ORA_QUALIFIER_MEMORY;
  }
  std::copy(qualified.begin(), qualified.end(), node->pQualified);
  node->iQualifiedLength = static_cast<int32_t>(qualified.size());
  return 0;
}

int Connect(MK_BLK_DEF_I *ctrl, ZEMA_LDS_TOKEN *pToken, MK_OPR_DEF_I *operands,
            int16_t count) {
  ORA_LDS_NODE *last = pLDSBaseNode.load();
  while (last != nullptr && last->pNext != nullptr) last = last->pNext;
  auto *node = static_cast<ORA_LDS_NODE *>(std::calloc(1, sizeof(ORA_LDS_NODE)));
  if (node == nullptr) {
    Capture(ctrl, ZEMA_MSG_ORA_NODE_MEMORY);
    return ZEMA_MSG_ORA_NODE_MEMORY;
  }
  node->iToken = last == nullptr ? ZEMA_LDS_FIRST_TOKEN : last->iToken + 1;
  node->pCtrlBlk = ctrl;
  node->pPrev = last;
  if (last == nullptr) pLDSBaseNode.store(node);
  else last->pNext = node;
  // Until the login succeeds the node goes out again, however the call ends, so that the list and the
  // tokens stay exactly as they were before the call.
  struct Pending {
    ORA_LDS_NODE *node;
    ~Pending() {
      if (node == nullptr) return;
      Unlink(node);
      FreeNode(node);
    }
  } pending{node};

  int rc = 0;
  node->pConn = zema::NewNoThrow<COracleConn>();
  if (node->pConn == nullptr) {
    Capture(ctrl, ZEMA_MSG_ORA_CONN_OBJECT);
    rc = ZEMA_MSG_ORA_CONN_OBJECT;
  } else {
    node->pConn->SetControlBlock(ctrl);
    ReadOperands(node, operands, count);
    WString schema, table;
    rc = QualifyTable(node, schema, table);
    if (rc == 0) {
      const int32_t userChars = TextChars(node->pUser, node->iUserBytes);
      const int32_t passwordChars = TextChars(node->pPassword, node->iPasswordBytes);
      const int32_t connStrChars = TextChars(node->pConnStr, node->iConnStrBytes);
      if (node->pConn->Connect(node->pUser, userChars * 4, node->pPassword, passwordChars * 4, node->pConnStr,
                               connStrChars * 4, schema.empty() ? nullptr : schema.c_str(),
                               static_cast<int32_t>(schema.size() * 4), table.c_str(),
                               static_cast<int32_t>(table.size() * 4)) != 0)
        rc = node->pConn->GetErrorCode();
    }
  }
  if (rc != 0) return rc;
  pending.node = nullptr;
  *pToken = node->iToken;
  return 0;
}

// ---- ZEMALDSGetData ----

struct Lookup {
  ORA_LDS_NODE *node;
  COracleConn *conn;
  LDS_COL_DEF *search;
  LDS_ROW_DEF *rows;
};

// The column a record names must have been described (ZEMALDSGetColInfo); else the lookup is refused
// before anything is bound. 0 or the id (captured with the column's name).
int CheckColumn(const Lookup &l, const LDS_COL_DEF *col) {
  if (l.conn->ColumnAt(col->iColPosition) != nullptr && col->pLookupCol != nullptr) return 0;
  if (MK_BLK_DEF_I *ctrl = l.node->pCtrlBlk) {
    const ZEMA_WCHAR *name = col->pLookupCol != nullptr ? col->pLookupCol->pwszName : nullptr;
    ErrorCapture(ctrl, 0, ZEMA_MSG_ORA_COLUMN_NOT_FOUND, 1);
    TokenCapture(ctrl, name, WCHAR, ZEMA_TOKID_COLNAME, TextChars(name, 0) * 4);
  }
  return ZEMA_MSG_ORA_COLUMN_NOT_FOUND;
}

// A search value that is bound must lie within its buffer: the bind reads its length from it (a
// wide value, converted in place, its whole capacity). 0 or the bind's id (captured with the name).
int CheckSearchValue(const Lookup &l, const LDS_COL_DEF *col) {
  if (col->bIsNull == 1) return 0;
  const bool wide = IsWideType(col->pLookupCol->sDataType);
  const int32_t bytes = wide ? col->iValueCapacity : col->iValueLength;
  if (col->pValue != nullptr && bytes >= 0 && bytes <= col->iValueCapacity) return 0;
  if (MK_BLK_DEF_I *ctrl = l.node->pCtrlBlk) {
    const ZEMA_WCHAR *name = col->pLookupCol->pwszName;
    ErrorCapture(ctrl, 0, ZEMA_MSG_ORA_BIND, 1);
    TokenCapture(ctrl, name, WCHAR, ZEMA_TOKID_COLNAME, TextChars(name, 0) * 4);
  }
  return ZEMA_MSG_ORA_BIND;
}

int CheckColumns(const Lookup &l) {
  for (const LDS_COL_DEF *c = l.search; c != nullptr; c = c->pNext) {
    if (const int rc = CheckColumn(l, c); rc != 0) return rc;
    if (const int rc = CheckSearchValue(l, c); rc != 0) return rc;
  }
  for (const LDS_ROW_DEF *row = l.rows; row != nullptr; row = row->pNext)
    for (const LDS_COL_DEF *c = row->pFirstCol; c != nullptr; c = c->pNext)
      if (const int rc = CheckColumn(l, c); rc != 0) return rc;
  return 0;
}

WString QuotedColumn(const COracleConn &conn, const LDS_COL_DEF *col) {
  const ORA_COL_INFO *info = conn.ColumnAt(col->iColPosition);
  WString s(1, '"');
  s.append(info->pwszName, static_cast<size_t>(info->iNameChars));
  s.push_back('"');
  return s;
}

// Builds the statement text and the work buffer: 0 or the id.
int BuildStatement(const Lookup &l) {
  ORA_LDS_NODE *node = l.node;
  WString text = Wide("Select ");
  int32_t largest = 0;
  auto count = [&](const LDS_COL_DEF *c) {
    const int16_t type = c->pLookupCol->sDataType;
    // A wide value's UTF-16 form takes up to two units a character, a narrow value one per byte.
    largest = std::max(largest, IsWideType(type) ? std::max(c->iValueCapacity, 0) / 2 : std::max(c->iValueCapacity, 0));
  };
  for (const LDS_COL_DEF *c = l.rows->pFirstCol; c != nullptr; c = c->pNext) {
    text += QuotedColumn(*l.conn, c) + ZEMA_WCHAR(',');
    count(c);
  }
  text.pop_back();
  text += Wide(" From ");
  text.append(node->pQualified, static_cast<size_t>(node->iQualifiedLength));
  if (l.search != nullptr) {
    text += Wide(" Where ");
    for (const LDS_COL_DEF *c = l.search; c != nullptr; c = c->pNext) {
      text += QuotedColumn(*l.conn, c) + Wide("=:1") + node->wszConjunction;
      count(c);
    }
    text.resize(text.size() - 5);
  }
  node->pStatement = static_cast<ZEMA_WCHAR *>(std::calloc(text.size() + 1, sizeof(ZEMA_WCHAR)));
  if (node->pStatement == nullptr) {
    Capture(node->pCtrlBlk, ZEMA_MSG_ORA_STATEMENT_MEMORY);
    return ZEMA_MSG_ORA_STATEMENT_MEMORY;
  }
  std::copy(text.begin(), text.end(), node->pStatement);
  node->iStatementBytes = static_cast<int32_t>((text.size() + 1) * 4);
  if (l.conn->PrepareQuery(node->pStatement, node->iStatementBytes) != 0) return l.conn->GetErrorCode();
  node->iWorkBufferSize = (largest + 2) * 2;
  node->pWorkBuffer = std::calloc(static_cast<size_t>(node->iWorkBufferSize), 1);
  if (node->pWorkBuffer == nullptr) {
    Capture(node->pCtrlBlk, ZEMA_MSG_ORA_WORK_MEMORY);
    return ZEMA_MSG_ORA_WORK_MEMORY;
  }
  return 0;
}

// Widens the work buffer to hold `bytes` of UTF-16 text. A statement sizes it by the buffers of its
// first call, first row; later rows and calls may bring wider ones, whose values must not be cut.
int FitWorkBuffer(ORA_LDS_NODE *node, int32_t bytes) {
  if (bytes <= node->iWorkBufferSize) return 0;
  const int32_t size = bytes + 4;
  void *wider = std::calloc(static_cast<size_t>(size), 1);
  if (wider == nullptr) {
    Capture(node->pCtrlBlk, ZEMA_MSG_ORA_WORK_MEMORY);
    return ZEMA_MSG_ORA_WORK_MEMORY;
  }
  std::free(node->pWorkBuffer);
  node->pWorkBuffer = wider;
  node->iWorkBufferSize = size;
  return 0;
}

int BindSearchValues(zema::trace::Scope &trc, const Lookup &l) {
  ORA_LDS_NODE *node = l.node;
  int32_t position = 1;
  for (LDS_COL_DEF *c = l.search; c != nullptr; c = c->pNext, ++position) {
    if (IsWideType(c->pLookupCol->sDataType) && c->bIsNull != 1 && c->pValue != nullptr) {
      // UTF-16 takes at most as many bytes as UTF-32.
      if (const int rc = FitWorkBuffer(node, c->iValueCapacity); rc != 0) return rc;
      // The client takes wide text as UTF-16: converted in place, in the caller's buffer.
      int32_t units = 0;
      const int rc = ZEMA_Utf32ToUtf16(static_cast<const ZEMA_WCHAR *>(c->pValue), std::max(c->iValueCapacity, 0),
                                       static_cast<uint16_t *>(node->pWorkBuffer), node->iWorkBufferSize, &units);
      if (rc != 0) {
        ErrorRecord(trc, rc, __LINE__, "ZEMA_Utf32ToUtf16 conversion failed");
        return rc;
      }
      node->iConvertedLength = units * 2;
      std::memcpy(c->pValue, node->pWorkBuffer, static_cast<size_t>(node->iConvertedLength));
      c->iValueLength = node->iConvertedLength;
    }
    if (l.conn->BindInBuf(position, c->pValue, c->iValueLength, c->bIsNull == 1 ? 1 : 0, c->iColPosition) != 0) {
      ErrorRecord(trc, l.conn->GetErrorCode(), __LINE__, "Bind operation failed");
      return l.conn->GetErrorCode();
    }
  }
  return 0;
}

int DefineRow(zema::trace::Scope &trc, const Lookup &l, LDS_ROW_DEF *row) {
  int32_t position = 1;
  for (LDS_COL_DEF *c = row->pFirstCol; c != nullptr; c = c->pNext, ++position) {
    if (l.conn->BindOutBuf(position, c->pValue, c->iValueCapacity, c->iColPosition) != 0) {
      ErrorRecord(trc, l.conn->GetErrorCode(), __LINE__, "Bind operation failed");
      return l.conn->GetErrorCode();
    }
  }
  return 0;
}

// Marks a value that could not be delivered; the rest of its row is skipped.
int NotDelivered(LDS_ROW_DEF *row, LDS_COL_DEF *col, int status) {
  col->iStatus = status;
  row->iRowStatus = status;
  return status;
}

// Reads a date or time out of its descriptor into the value buffer: 0 or the value's status.
template <typename Value>
int DeliverDateTime(COracleConn &conn, LDS_COL_DEF *col, int (COracleConn::*read)(int32_t, Value *)) {
  // The buffer must hold the whole value: a shorter one is reported, never written past.
  if (col->iValueCapacity < static_cast<int32_t>(sizeof(Value))) return ZEMA_MSG_TRUNCATED;
  Value v{};
  if ((conn.*read)(col->iColPosition, &v) != 0) return -1;
  std::memcpy(col->pValue, &v, sizeof v);
  col->iValueLength = static_cast<int32_t>(sizeof v);
  return 0;
}

// Delivers the values of one fetched row: 0, or the status of the value that failed.
int DeliverRow(zema::trace::Scope &trc, const Lookup &l, LDS_ROW_DEF *row) {
  ORA_LDS_NODE *node = l.node;
  for (LDS_COL_DEF *c = row->pFirstCol; c != nullptr; c = c->pNext) {
    int32_t bytes = 0;
    uint8_t isNull = 0;
    l.conn->GetDataStats(c->iColPosition, &bytes, &isNull);
    c->iValueLength = bytes;
    c->bIsNull = isNull;
    if (isNull != 0) continue;
    int status = 0;
    const int16_t type = c->pLookupCol->sDataType;
    if (IsWideType(type)) {
      if (const int rc = FitWorkBuffer(node, bytes); rc != 0) return NotDelivered(row, c, rc);
      const int32_t n = std::min(bytes, node->iWorkBufferSize);
      if (trc.on(KNL_TRC_INFO)) {
        zema::trace::Record r = trc.message(KNL_TRC_INFO, __LINE__);
        r.text("InfoMsg", "ret data bytes").i32("iUTF16DataLen", bytes).i32("iBufLen", c->iValueCapacity);
        trc.write(r);
      }
      std::memcpy(node->pWorkBuffer, c->pValue, static_cast<size_t>(n));
      int32_t chars = 0;
      status = ZEMA_Utf16ToUtf32(static_cast<const uint16_t *>(node->pWorkBuffer), n,
                                 static_cast<ZEMA_WCHAR *>(c->pValue), c->iValueCapacity, &chars);
      if (status == 0) {
        c->iValueLength = chars * 4;
        if (trc.on(KNL_TRC_INFO)) {
          zema::trace::Record r = trc.message(KNL_TRC_INFO, __LINE__);
          r.text("InfoMsg", "utf32 data").bytes("pBuf", c->pValue, static_cast<size_t>(c->iValueLength));
          r.i32("iBufDataBytes", c->iValueLength);
          trc.write(r);
        }
      }
    } else if (type == ODBC_DATE) {
      status = DeliverDateTime<s_odbc_date>(*l.conn, c, &COracleConn::GetDateValue);
    } else if (type == ODBC_TIME) {
      status = DeliverDateTime<s_odbc_time>(*l.conn, c, &COracleConn::GetTimeValue);
    } else if (type == ODBC_TIMESTAMP) {
      status = DeliverDateTime<s_odbc_timestamp>(*l.conn, c, &COracleConn::GetTimeStampValue);
    }
    if (status != 0) return NotDelivered(row, c, status);
  }
  return 0;
}

int GetData(zema::trace::Scope &trc, const Lookup &l, int32_t iMaxRows, uint8_t bFetchMultiple,
            int32_t *pRowsFetched) {
  ORA_LDS_NODE *node = l.node;
  // A failure of the statement (not of one value) discards it, so the next call builds it anew.
  auto failed = [node](int rc) {
    DiscardStatement(node);
    return rc;
  };
  bool firstRowDefined = false;
  if (!(node->bCursorOpen != 0 && bFetchMultiple != 0)) {
    if (node->pStatement == nullptr) {
      if (const int rc = BuildStatement(l); rc != 0) return failed(rc);
    }
    if (const int rc = BindSearchValues(trc, l); rc != 0) return failed(rc);
    if (const int rc = DefineRow(trc, l, l.rows); rc != 0) return failed(rc);
    firstRowDefined = true;
    if (l.conn->Execute() != 0) {
      ErrorRecord(trc, l.conn->GetErrorCode(), __LINE__, "SQL Execte  operation failed");
      return failed(l.conn->GetErrorCode());
    }
  }
  int32_t fetched = 0;
  int result = 0;
  LDS_ROW_DEF *row = l.rows;
  do {
    if (!(firstRowDefined && row == l.rows)) {
      if (const int rc = DefineRow(trc, l, row); rc != 0) return failed(rc);
    }
    if (l.conn->Fetch() != 0) {
      if (l.conn->GetErrorCode() != ZEMA_MSG_ORA_NO_MORE_ROWS) return failed(l.conn->GetErrorCode());
      result = ZEMA_LDS_NO_DATA;
      break;
    }
    result = DeliverRow(trc, l, row);
    ++fetched;
    row = row->pNext;
  } while (fetched < iMaxRows && row != nullptr);
  if (pRowsFetched != nullptr) *pRowsFetched = fetched;
  node->bCursorOpen = bFetchMultiple != 0 && result != ZEMA_LDS_NO_DATA ? 1 : 0;
  return result;
}

}  // namespace
}  // namespace zema::lds

using namespace zema::lds;

ZEMA_EXPORT int ZEMALDSEnvInit(void) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnLdsEnvInit), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Entry(trc, __LINE__, [](zema::trace::Record &) {});
  return trc.end(MutexCreate(&hLDSMutex), __LINE__);
}

ZEMA_EXPORT int ZEMALDSConnect(MK_BLK_DEF_I *pCtrlBlk, ZEMA_LDS_TOKEN *pLdsToken, MK_OPR_DEF_I *pOperands,
                               int16_t sOprCount) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnLdsConnect), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Entry(trc, __LINE__, [](zema::trace::Record &) {});
  if (pLdsToken == nullptr) return trc.end(ZEMA_MSG_ORA_NULL_TOKEN, __LINE__);
  const int rc = zema::Boundary(static_cast<int>(ZEMA_MSG_ORA_NODE_MEMORY), [&] {
    const ListLock lock;
    if (lock.result() != 0) return lock.result();
    return Connect(pCtrlBlk, pLdsToken, pOperands, sOprCount);
  });
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int ZEMALDSGetColInfo(ZEMA_LDS_TOKEN iLdsToken, LDS_COL_DEF *pLdsColDefs, int16_t sFldCount,
                                  MK_OPR_DEF_I *pOperands, int16_t sOprCount) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnLdsGetColInfo), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Entry(trc, __LINE__, [&](zema::trace::Record &r) {
    r.i32("iLdsToken", iLdsToken).addr("pLdsColDefs", pLdsColDefs).i16("sFldCount", sFldCount);
    r.addr("pOperands", pOperands).i16("sOprCount", sOprCount);
  });
  DumpChain(trc, __LINE__, "pLdsColDefs", kStructColDef, pLdsColDefs);
  trc.dumpList(__LINE__, "pOperands", ZEMA_TRC_S_OPR_DEF_I, sizeof(MK_OPR_DEF_I), pOperands, sOprCount);
  if (pLdsColDefs == nullptr) return trc.end(ZEMA_MSG_ORA_NO_FIELDS, __LINE__);
  return trc.end(zema::Boundary(static_cast<int>(ZEMA_MSG_ORA_COLUMNS_MEMORY), [&]() -> int {
  ORA_LDS_NODE *node = nullptr;
  if (const int rc = FindNode(iLdsToken, &node); rc != 0) return trc.end(rc, __LINE__);
  COracleConn &conn = *node->pConn;
  for (LDS_COL_DEF *c = pLdsColDefs; c != nullptr; c = c->pNext) {
    MK_FIELD_DEF_I *lookup = c->pLookupCol;
    const ZEMA_WCHAR *name = lookup != nullptr ? lookup->pwszName : nullptr;
    const int32_t chars = TextChars(name, 0);
    ORA_COL_INFO *info = nullptr;
    const int rc = lookup != nullptr ? conn.GetColumnInfo(name, chars * 4, &info) : ZEMA_MSG_ORA_COLUMN_NOT_FOUND;
    if (rc != 0) {
      zema::trace::Record r = trc.error(rc == -1 ? conn.GetErrorCode() : rc, __LINE__);
      r.text("InfoMsg", "Column not found in lookup table").wtext("pColNameW", name, static_cast<size_t>(chars));
      trc.write(r);
      if (lookup == nullptr && node->pCtrlBlk != nullptr) {
        ErrorCapture(node->pCtrlBlk, 0, ZEMA_MSG_ORA_COLUMN_NOT_FOUND, 1);
        TokenCapture(node->pCtrlBlk, nullptr, WCHAR, ZEMA_TOKID_COLNAME, 0);
      }
      return trc.end(rc == -1 ? conn.GetErrorCode() : rc, __LINE__);
    }
    lookup->sDataType = info->sDataType;
    lookup->iLength = info->iLength;
    lookup->iPrecision = info->iPrecision;
    lookup->sScale = static_cast<int16_t>(info->iScale);
    lookup->iCodePage = CodePageOfCharset(info->iCharSetId);
    lookup->cDBMSType = 'O';
    c->iColPosition = info->iPosition;
    c->iFetchLength = info->iDataSize;
    if (info->usOraType == SQLT_NUM) {
      // A NUMBER is read in the form that the target field asks for.
      struct NumberForm {
        int16_t target, dataType, bindType;
        int32_t fetchLength;
      };
      static constexpr NumberForm kForms[] = {
          {CHAR, CHAR, SQLT_CHR, 50},          {WCHAR, CHAR, SQLT_CHR, 50},
          {LONG_LONG, CHAR, SQLT_CHR, 21},     {U_LONG_LONG, CHAR, SQLT_CHR, 21},
          {DECIMAL_PKD, CHAR, SQLT_CHR, 41},   {INTEGER, INTEGER, SQLT_INT, 4},
          {U_INTEGER, U_INTEGER, SQLT_INT, 4}, {SMALLINT, SMALLINT, SQLT_INT, 2},
          {USMALLINT, USMALLINT, SQLT_INT, 2}, {TINYINT, TINYINT, SQLT_INT, 1},
          {UTINYINT, UTINYINT, SQLT_INT, 1},   {DOUBLE, DOUBLE, SQLT_BDOUBLE, 8},
          {FLOAT, FLOAT, SQLT_BFLOAT, 4},
      };
      // Any other target reads the VARNUM form; it is set again, since the bind type belongs to the
      // table column and an earlier record of the same column may have changed it.
      const int16_t target = c->pTargetField != nullptr ? c->pTargetField->sDataType : 0;
      int16_t bindType = SQLT_VNU;
      for (const NumberForm &f : kForms) {
        if (f.target != target) continue;
        lookup->sDataType = f.dataType;
        bindType = f.bindType;
        c->iFetchLength = f.fetchLength;
      }
      conn.SetColBindType(info->iPosition, bindType);
    }
    if (lookup->sDataType == ODBC_DATE || lookup->sDataType == ODBC_TIME || lookup->sDataType == ODBC_TIMESTAMP)
      c->iFetchLength = 24;
  }
  return trc.end(0, __LINE__);
  }), __LINE__);
}

ZEMA_EXPORT int ZEMALDSGetData(ZEMA_LDS_TOKEN iLdsToken, LDS_COL_DEF *pSearchCols, LDS_ROW_DEF *pDstRows,
                               MK_OPR_DEF_I *pOperands, int16_t sOprCount, int32_t iMaxRows,
                               uint8_t bFetchMultiple, int32_t *pRowsFetched) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnLdsGetData), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Entry(trc, __LINE__, [&](zema::trace::Record &r) {
    r.i32("iLdsToken", iLdsToken).addr("pSearchCols", pSearchCols).addr("pDstRows", pDstRows);
    r.addr("pOperands", pOperands).i16("sOprCount", sOprCount).i32("iMaxRows", iMaxRows);
    r.flags("bFetchMultiple", bFetchMultiple).addr("pRowsFetched", pRowsFetched);
  });
  DumpChain(trc, __LINE__, "pSearchCols", kStructColDef, pSearchCols);
  DumpChain(trc, __LINE__, "pDstRows", kStructRowDef, pDstRows);
  ORA_LDS_NODE *node = nullptr;
  if (const int rc = FindNode(iLdsToken, &node); rc != 0) return trc.end(rc, __LINE__);
  if (pDstRows == nullptr || pDstRows->pFirstCol == nullptr) {
    Capture(node->pCtrlBlk, ZEMA_MSG_LKP_NO_OUTPUT_COLUMNS);
    return trc.end(ZEMA_MSG_LKP_NO_OUTPUT_COLUMNS, __LINE__);
  }
  const Lookup lookup{node, node->pConn, pSearchCols, pDstRows};
  if (const int rc = CheckColumns(lookup); rc != 0) return trc.end(rc, __LINE__);
  return trc.end(zema::Boundary(static_cast<int>(ZEMA_MSG_ORA_STATEMENT_MEMORY), [&] {
    // A statement that a failed allocation leaves half built is discarded, so that the next call
    // builds and prepares it anew. Told by a guard that a return dismisses, not by asking libstdc++
    // for its count of exceptions: that is a read of its thread data, which a thread's first read
    // allocates where libstdc++ came by dlopen, and glibc ends the process when that fails.
    struct DiscardUnlessReturned {
      ORA_LDS_NODE *node;
      bool returned = false;
      ~DiscardUnlessReturned() {
        if (!returned) DiscardStatement(node);
      }
    } discard{node};
    const int rc = GetData(trc, lookup, iMaxRows, bFetchMultiple, pRowsFetched);
    discard.returned = true;
    return rc;
  }), __LINE__);
}

ZEMA_EXPORT int ZEMALDSCloseFetch(ZEMA_LDS_TOKEN iLdsToken) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnLdsCloseFetch), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Entry(trc, __LINE__, [&](zema::trace::Record &r) { r.i32("iLdsToken", iLdsToken); });
  ORA_LDS_NODE *node = nullptr;
  if (const int rc = FindNode(iLdsToken, &node); rc != 0) return trc.end(rc, __LINE__);
  DiscardStatement(node);
  return trc.end(0, __LINE__);
}

ZEMA_EXPORT int ZEMALDSDisconnect(ZEMA_LDS_TOKEN iLdsToken) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnLdsDisconnect), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Entry(trc, __LINE__, [&](zema::trace::Record &r) { r.i32("iLdsToken", iLdsToken); });
  if (pLDSBaseNode.load() == nullptr) return trc.end(ZEMA_MSG_ORA_NO_CONNECTIONS, __LINE__);
  const ListLock lock;
  if (lock.result() != 0) return trc.end(lock.result(), __LINE__);
  ORA_LDS_NODE *node = NodeOf(iLdsToken);
  if (node == nullptr) return trc.end(ZEMA_MSG_ORA_TOKEN_NOT_FOUND, __LINE__);
  Unlink(node);
  FreeNode(node);
  return trc.end(0, __LINE__);
}

ZEMA_EXPORT int ZEMALDSEnvTerm(void) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnLdsEnvTerm), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Entry(trc, __LINE__, [](zema::trace::Record &) {});
  if (pLDSBaseNode.load() != nullptr) {
    if (trc.on(KNL_TRC_WARN)) {
      zema::trace::Record r = trc.message(KNL_TRC_WARN, __LINE__);
      r.i32("WarnMsg", ZEMA_MSG_ORA_CONNECTIONS_OPEN);
      trc.write(r);
    }
    return trc.end(ZEMA_MSG_ORA_CONNECTIONS_OPEN, __LINE__);
  }
  return trc.end(MutexDestroy(&hLDSMutex), __LINE__);
}

ZEMA_EXPORT int ZEMALDSGetInfo(void) { return -1; }
