// The lookup data source entry points that keep the connection list: start and end of the library,
// connect, disconnect and the end of a lookup statement.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mss.h"
#include "zema/common.h"
#include "zema/msgids.h"
#include "zema/os.h"

using zema::trace::Record;
using zema::trace::Scope;

namespace zema::mss {
namespace {

// Head of the connection list, in connect order. Each new node is appended at the tail with the
// tail's token plus one, so tokens rise along the list.
MSS_LDS_NODE *pLDSBaseNode = nullptr;
// Serializes connect and disconnect. It is created by ZEMALDSEnvInit and destroyed by
// ZEMALDSEnvTerm; FindNode walks the list without it.
MutexObject hLDSMutex;

// Both conjunction texts are five characters and a terminator, so either fits wszConjunction[6]
// when copied with sizeof kAnd.
constexpr ZEMA_WCHAR kAnd[] = {' ', 'A', 'N', 'D', ' ', 0};
constexpr ZEMA_WCHAR kOr[] = {' ', 'O', 'R', ' ', ' ', 0};

// Copies an operand text into a node field of kOperandChars characters and a terminator; a longer
// text is cut there.
void TakeText(const MK_OPR_DEF_I &op, ZEMA_WCHAR (&field)[kOperandChars + 1], int32_t &length) {
  // A null value leaves the field and its length as they were, which in a new zero-filled node
  // means empty and 0.
  if (op.pwszValue == nullptr) return;
  // Example: a 200-character operand gives n = 128, and the terminator goes into field[128], the
  // last slot.
  const size_t n = TextLength(op.pwszValue, kOperandChars);
  std::memcpy(field, op.pwszValue, n * sizeof(ZEMA_WCHAR));
  field[n] = 0;
  length = static_cast<int32_t>(n);
}

void ReadOperands(MSS_LDS_NODE *pNode, MK_OPR_DEF_I *pOperands, int16_t sOprCount) {
  // AND applies when no conjunction operand is given. A repeated operand overwrites the earlier
  // one, so the last one wins.
  std::memcpy(pNode->wszConjunction, kAnd, sizeof kAnd);
  zema::WalkList(pOperands, sOprCount, [&](MK_OPR_DEF_I *op, int) {
    switch (op->usOprId) {
      case ZEMA_OPR_LDS_CONJUNCTION:
        // Any value other than ZEMA_LDS_CONJ_OR selects AND.
        std::memcpy(pNode->wszConjunction, op->iIntValue == ZEMA_LDS_CONJ_OR ? kOr : kAnd, sizeof kAnd);
        break;
      case ZEMA_OPR_LDS_TABLE:
        TakeText(*op, pNode->wszTable, pNode->iTableLen);
        break;
      case ZEMA_OPR_LDS_USER:
        TakeText(*op, pNode->wszUser, pNode->iUserLen);
        break;
      case ZEMA_OPR_LDS_PASSWORD:
        // The whole field is cleared before a new password is copied. Otherwise a shorter new
        // password would leave the tail of the old one behind its terminator.
        if (op->pwszValue != nullptr) Wipe(pNode->wszPassword, sizeof pNode->wszPassword);
        TakeText(*op, pNode->wszPassword, pNode->iPasswordLen);
        break;
      case ZEMA_OPR_LDS_CONNSTR:
        TakeText(*op, pNode->wszDataSource, pNode->iDataSourceLen);
        break;
      case ZEMA_OPR_LDS_SCHEMA:
        TakeText(*op, pNode->wszSchema, pNode->iSchemaLen);
        break;
      default:
        break;
    }
    return true;
  });
}

// Example: schema "dbo" (3) and table "T1" (2) give "dbo.T1" with iQualifiedLen 6. Without a
// schema only the table is copied. At most 128 + 1 + 128 characters, which is kQualifiedChars.
void BuildQualifiedName(MSS_LDS_NODE *pNode) {
  ZEMA_WCHAR *out = pNode->wszQualified;
  size_t n = 0;
  if (pNode->iSchemaLen > 0) {
    std::memcpy(out, pNode->wszSchema, static_cast<size_t>(pNode->iSchemaLen) * sizeof(ZEMA_WCHAR));
    n = static_cast<size_t>(pNode->iSchemaLen);
    out[n++] = '.';
  }
  std::memcpy(out + n, pNode->wszTable, static_cast<size_t>(pNode->iTableLen) * sizeof(ZEMA_WCHAR));
  n += static_cast<size_t>(pNode->iTableLen);
  out[n] = 0;
  pNode->iQualifiedLen = static_cast<int32_t>(n);
}

// Handles any position in the list; removing the head moves pLDSBaseNode to the next node.
void Unlink(MSS_LDS_NODE *pNode) {
  if (pNode->pPrev != nullptr) {
    pNode->pPrev->pNext = pNode->pNext;
  } else {
    pLDSBaseNode = pNode->pNext;
  }
  if (pNode->pNext != nullptr) pNode->pNext->pPrev = pNode->pPrev;
  pNode->pPrev = pNode->pNext = nullptr;
}

// The node held the password: it is wiped before its memory goes back.
void FreeNode(MSS_LDS_NODE *pNode) {
  // The whole node is cleared, not just the password, before the memory is freed.
  Wipe(pNode, sizeof *pNode);
  std::free(pNode);
}

void TraceToken(Scope &trc, int32_t iLdsToken, uint32_t line) {
  if (!trc.on(KNL_TRC_ENTRYEXIT)) return;
  Record r = trc.entry(line);
  r.i32("iLdsToken", iLdsToken);
  trc.write(r);
}

// hLDSMutex, taken by MutexLock, held until the scope ends, however it ends.
struct Unlock {
  // HeldLock is built only after MutexLock succeeds, so every later return releases the mutex
  // exactly once.
  void operator()(MutexObject *mutex) const { MutexUnLock(mutex); }
};
using HeldLock = std::unique_ptr<MutexObject, Unlock>;

void TraceNoParameters(Scope &trc, uint32_t line) {
  if (!trc.on(KNL_TRC_ENTRYEXIT)) return;
  Record r = trc.entry(line);
  trc.write(r);
}

}  // namespace

MSS_LDS_NODE *BaseNode() { return pLDSBaseNode; }

// Returns the first node with the token. ppNode is written only on success.
int FindNode(int32_t iLdsToken, MSS_LDS_NODE **ppNode) {
  if (pLDSBaseNode == nullptr) return ZEMA_MSG_MSS_NO_CONNECTION;
  for (MSS_LDS_NODE *node = pLDSBaseNode; node != nullptr; node = node->pNext) {
    if (node->iToken == iLdsToken) {
      *ppNode = node;
      return 0;
    }
  }
  return ZEMA_MSG_MSS_TOKEN_NOT_FOUND;
}

}  // namespace zema::mss

using namespace zema::mss;

ZEMA_EXPORT int ZEMALDSEnvInit(void) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnEnvInit, Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceNoParameters(trc, __LINE__);
  const int rc = MutexCreate(&hLDSMutex);
  if (rc != 0) {
    Record r = trc.error(rc, __LINE__);
    r.text("InfoMsg", "Mutex creation failed");
    trc.write(r);
  }
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int ZEMALDSConnect(MK_BLK_DEF_I *pCtrlBlk, ZEMA_LDS_TOKEN *pLdsToken, MK_OPR_DEF_I *pOperands,
                               int16_t sOprCount) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnConnect, Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.addr("pCtrlBlk", pCtrlBlk).addr("pLdsToken", pLdsToken);
    if (pLdsToken != nullptr) r.i32("Lds Token", *pLdsToken);
    r.addr("pOperands", pOperands).i16("sOprCount", sOprCount);
    trc.write(r);
  }
  if (trc.on(KNL_TRC_DUMP) && pCtrlBlk != nullptr) {
    Record r = trc.dump(__LINE__);
    r.structure("pCtrlBlk", ZEMA_TRC_S_BLK_DEF_I, pCtrlBlk, sizeof *pCtrlBlk);
    trc.write(r);
  }
  trc.dumpList(__LINE__, "pOperands", ZEMA_TRC_S_OPR_DEF_I, sizeof(MK_OPR_DEF_I), pOperands, sOprCount);

  // The token pointer is checked before locking, so a null pointer never takes the mutex.
  if (pLdsToken == nullptr) return trc.end(ZEMA_MSG_MSS_NULL_TOKEN, __LINE__);
  int rc = MutexLock(&hLDSMutex, 0);
  if (rc != 0) return trc.end(rc, __LINE__);
  const HeldLock held(&hLDSMutex);

  // Finds the tail. Example: with tokens F and F+1 connected, the new node gets F+2.
  MSS_LDS_NODE *last = pLDSBaseNode;
  while (last != nullptr && last->pNext != nullptr) last = last->pNext;
  auto *node = static_cast<MSS_LDS_NODE *>(std::calloc(1, sizeof(MSS_LDS_NODE)));
  if (node == nullptr) return trc.end(ZEMA_MSG_MSS_NODE_ALLOC, __LINE__);
  // An empty list starts at ZEMA_LDS_FIRST_TOKEN.
  node->iToken = last != nullptr ? last->iToken + 1 : ZEMA_LDS_FIRST_TOKEN;
  node->pPrev = last;
  if (last != nullptr) {
    last->pNext = node;
  } else {
    pLDSBaseNode = node;
  }
  // Operands are read into the node while it is already linked and the lock is held.
  ReadOperands(node, pOperands, sOprCount);
  BuildQualifiedName(node);

  rc = ConnectToMSS(node);
  // On failure ConnectToMSS has already freed its handles. The node is unlinked and wiped, and
  // *pLdsToken is left unchanged.
  if (rc != 0) {
    Unlink(node);
    FreeNode(node);
  } else {
    *pLdsToken = node->iToken;
  }
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int ZEMALDSDisconnect(ZEMA_LDS_TOKEN iLdsToken) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnDisconnect, Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceToken(trc, iLdsToken, __LINE__);
  // This check runs without the lock. If the list empties before the lock is taken, FindNode's
  // no-connection result is reported as token not found.
  if (BaseNode() == nullptr) return trc.end(ZEMA_MSG_MSS_NO_CONNECTION, __LINE__);
  int rc = MutexLock(&hLDSMutex, 0);
  if (rc != 0) return trc.end(rc, __LINE__);
  const HeldLock held(&hLDSMutex);
  MSS_LDS_NODE *node = nullptr;
  rc = FindNode(iLdsToken, &node);
  if (rc == ZEMA_MSG_MSS_NO_CONNECTION) rc = ZEMA_MSG_MSS_TOKEN_NOT_FOUND;  // emptied meanwhile
  if (rc == 0) {
    // Order: SQL types, then statement, then the ODBC connection; only then is the node unlinked
    // and freed.
    FreeSqlTypes(node);
    // A lookup the caller did not end is ended here, so that nothing of it outlives the node.
    EndStatement(node);
    ReleaseConnection(node);
    Unlink(node);
    FreeNode(node);
  }
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int ZEMALDSCloseFetch(ZEMA_LDS_TOKEN iLdsToken) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnCloseFetch, Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceToken(trc, iLdsToken, __LINE__);
  MSS_LDS_NODE *node = nullptr;
  const int rc = FindNode(iLdsToken, &node);
  // Runs without the mutex. The node stays linked and connected; only its statement state is
  // released.
  if (rc == 0) EndStatement(node);
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int ZEMALDSEnvTerm(void) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(kFnEnvTerm, Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceNoParameters(trc, __LINE__);
  // Refuses while any connection remains, so the mutex is never destroyed under live nodes.
  if (BaseNode() != nullptr) return trc.end(ZEMA_MSG_MSS_LIST_NOT_EMPTY, __LINE__);
  return trc.end(MutexDestroy(&hLDSMutex), __LINE__);
}

// Returns -1 on every call.
ZEMA_EXPORT int ZEMALDSGetInfo(void) { return -1; }
