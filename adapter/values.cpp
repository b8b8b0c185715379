// Operand nodes and their values, and the release of the lists that the adapter builds.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "adapter_internal.h"
#include "zema/cnv_text.h"

using zema::trace::Record;
using zema::trace::Scope;

namespace zema::adapter {
namespace {

// An operand name in the 8-bit layout: letter, code page, text.
using NarrowName = MKFD_MC_SS;

// A string holder and its text; the text may have held a secret.
template <typename Holder, typename Char>
void FreeHolder(Holder *holder, Char *Holder::*text) {
  // A null holder is skipped, so callers may pass a slot that was never filled; the text goes
  // through FreeText before the holder itself is released with std::free.
  if (holder == nullptr) return;
  FreeText(holder->*text);
  std::free(holder);
}

void ReleaseOperandContents(MK_INIT_OP_DEF *op) {
  // The value subtype picks which holder layout the value union is read as; a subtype that is
  // neither wide nor multibyte frees no value.
  if (op->iValueSubtype == PARM_VALUE_WIDE) FreeHolder(op->value.pWcValue, &MKPRM_VAL_WC_SS::pwszValue);
  if (op->iValueSubtype == PARM_VALUE_MULTIBYTE) FreeHolder(op->value.pMcValue, &MKPRM_VAL_MC_SS::pszValue);
  if (op->cNameForm == TEXT_FORM_MULTIBYTE) {
    // A multibyte name is read through the 8-bit layout, whose text member is pszName; any other
    // name form is treated as the wide layout.
    FreeHolder(reinterpret_cast<NarrowName *>(op->pName), &NarrowName::pszName);
  } else {
    FreeHolder(op->pName, &MKPRM_NAME_WC_SS::pwszName);
  }
}

void ReleaseFieldContents(MK_FIELD_DEF *fd) {
  if (fd->cNameForm == TEXT_FORM_MULTIBYTE) {
    FreeHolder(static_cast<MKFD_MC_SS *>(fd->pName), &MKFD_MC_SS::pszName);
  } else {
    FreeHolder(static_cast<MKFD_WC_SS *>(fd->pName), &MKFD_WC_SS::pwszName);
  }
}

// The entry and dump records that the three value builders share; `extra` adds their own arguments.
template <typename Extra>
void TraceBuilderEntry(Scope &trc, MK_INIT_OP_DEF *op, const ZEMA_WCHAR *text, bool secret, Extra &&extra) {
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.addr("pOpDef", op);
    extra(r);
    trc.write(r);
  }
  if (trc.on(KNL_TRC_DUMP)) {
    Record r = trc.dump(__LINE__);
    r.structure("pOpDef", ZEMA_TRC_S_INIT_OP_DEF, op, MK_INIT_OP_DEF_LEN);
    TraceText(r, "pVal", text, secret);
    trc.write(r);
  }
}

// The wide value holder; 7041 when it cannot be had.
MKPRM_VAL_WC_SS *WideHolder(MK_INIT_OP_DEF *op) {
  auto *holder = AllocateZeroed<MKPRM_VAL_WC_SS>();
  // The holder is attached before its text buffer is allocated, so if that allocation fails the
  // operand still points at a holder whose text is null.
  op->value.pWcValue = holder;
  return holder;
}

}  // namespace

MK_INIT_OP_DEF *NewOperandNode() {
  auto *node = AllocateZeroed<MK_INIT_OP_DEF>();
  // Only a node that was allocated gets the "OPRA" header and its length; a null result is passed
  // straight back.
  if (node != nullptr) zema::InitHeader(node->hdr, "OPRA", MK_INIT_OP_DEF_LEN);
  return node;
}

void DumpServiceLists(Scope &trc, uint32_t line, const MK_SVC_DEF &svc) {
  if (!trc.on(KNL_TRC_DUMP)) return;
  if (svc.pOprList != nullptr) {
    Record r = trc.message(KNL_TRC_DUMP, line);
    // Operands are packed into one record until it is full, then it is written and a fresh one
    // started, so a long list spans several records.
    WalkList(svc.pOprList, svc.sOprCount, [&](const MK_INIT_OP_DEF *op, int) {
      if (IsSecretOperand(op->usOprId)) {
        // A secret operand goes through the record's secret entry with its iValueBytes length
        // instead of the plain structure dump.
        r.secret("pParams", op, op->iValueBytes);
      } else {
        r.structure("pParams", ZEMA_TRC_S_INIT_OP_DEF, op, MK_INIT_OP_DEF_LEN);
      }
      if (r.full()) {
        trc.write(r);
        r = trc.message(KNL_TRC_DUMP, line);
      }
      return true;
    });
    // This writes the last, partly filled record; an empty one is dropped.
    if (r.used() > 0) trc.write(r);
  }
  trc.dumpList(line, "pFldDef", ZEMA_TRC_S_FIELD_DEF, MK_FIELD_DEF_LEN, svc.pFieldList, svc.sFieldCount);
}

void ResetOperand(MK_INIT_OP_DEF *op) {
  // The contents must be released first, because the memset below clears the pointers to them.
  ReleaseOperandContents(op);
  // Only the bytes from usOprId to the end of the node are zeroed; the members laid out before
  // usOprId keep their values.
  std::memset(reinterpret_cast<char *>(op) + offsetof(MK_INIT_OP_DEF, usOprId), 0,
              sizeof *op - offsetof(MK_INIT_OP_DEF, usOprId));
}

void FreeServiceLists(MK_SVC_DEF *svc) {
  for (MK_INIT_OP_DEF *op = svc->pOprList; op != nullptr;) {
    // The successor is read before the node is freed, since the node's memory is gone after
    // FreeWiped.
    MK_INIT_OP_DEF *next = op->pNext;
    ReleaseOperandContents(op);
    FreeWiped(op);
    op = next;
  }
  // The list heads are cleared so that a second clean of the same definition finds empty lists.
  svc->pOprList = nullptr;
  for (MK_FIELD_DEF *fd = svc->pFieldList; fd != nullptr;) {
    MK_FIELD_DEF *next = fd->pNext;
    ReleaseFieldContents(fd);
    std::free(fd);
    fd = next;
  }
  svc->pFieldList = nullptr;
}

int CreateWideValue(MK_INIT_OP_DEF *op, const ZEMA_WCHAR *text, ErrorAnchorBlock *eab, bool secret) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnCreateParamValW), Lfn);
  // A nonzero prologue result is returned unchanged, before any tracing or work is done.
  if (trc.prologue() != 0) return trc.prologue();
  TraceBuilderEntry(trc, op, text, secret, [&](Record &r) {
    TraceText(r, "pVal", text, secret);
    r.addr("pEAB", eab);
  });
  // A null operand or null text returns -1 without touching the operand.
  if (op == nullptr || text == nullptr) return trc.end(-1, __LINE__);

  MKPRM_VAL_WC_SS *holder = WideHolder(op);
  if (holder == nullptr) {
    return trc.end(Fail(eab, ZEMA_MSG_ADP_VALUE_HOLDER_ALLOC, ZEMA_TOKID_PARMVALUE, text, secret), __LINE__);
  }
  const std::size_t chars = Length(text);
  // The buffer is zeroed and one unit longer than the text, so the copy below needs no explicit
  // terminator. For 5 characters, 6 units are allocated and iValueBytes becomes 12 when ZEMA_WCHAR
  // is two bytes.
  holder->pwszValue = AllocateZeroed<ZEMA_WCHAR>(chars + 1);
  if (holder->pwszValue == nullptr) {
    return trc.end(Fail(eab, ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC, ZEMA_TOKID_PARMVALUE, text, secret), __LINE__);
  }
  std::copy(text, text + chars, holder->pwszValue);
  op->iValueBytes = static_cast<int32_t>((chars + 1) * sizeof(ZEMA_WCHAR));
  return trc.end(0, __LINE__);
}

int CreateWideBuffer(MK_INIT_OP_DEF *op, int32_t bytes, ErrorAnchorBlock *eab, const ZEMA_WCHAR *text,
                     bool secret) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnCreateParamValWBytes), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceBuilderEntry(trc, op, text, secret, [&](Record &r) {
    r.i32("iBytes", bytes).addr("pEAB", eab);
    TraceText(r, "pVal", text, secret);
  });
  // A negative size is refused; zero bytes passes this check.
  if (op == nullptr || bytes < 0) return trc.end(-1, __LINE__);

  MKPRM_VAL_WC_SS *holder = WideHolder(op);
  if (holder == nullptr) return trc.end(Fail(eab, ZEMA_MSG_ADP_VALUE_HOLDER_ALLOC), __LINE__);
  // The buffer comes from Allocate rather than AllocateZeroed, so its contents are left for the
  // caller to fill; iValueBytes records the requested size.
  holder->pwszValue = static_cast<ZEMA_WCHAR *>(Allocate(static_cast<std::size_t>(bytes)));
  if (holder->pwszValue == nullptr) {
    static constexpr auto kNull = Wide(U"<Null>");
    // The text serves only as the token of the error message; when it is null the placeholder is
    // used and is never treated as secret.
    const ZEMA_WCHAR *token = text != nullptr ? text : kNull.data();
    return trc.end(Fail(eab, ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC, ZEMA_TOKID_PARMVALUE, token, secret && text != nullptr),
                   __LINE__);
  }
  op->iValueBytes = bytes;
  return trc.end(0, __LINE__);
}

int CreateNarrowValue(MK_INIT_OP_DEF *op, const ZEMA_WCHAR *text, char dbmsType, int32_t codePage,
                      ErrorAnchorBlock *eab, bool secret) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnCreateParamVal), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceBuilderEntry(trc, op, text, secret, [&](Record &r) {
    TraceText(r, "pVal", text, secret);
    r.ch("DBMSType", dbmsType).i32("codepage", codePage).addr("pEAB", eab);
  });
  if (op == nullptr || text == nullptr) return trc.end(-1, __LINE__);

  // The slot is cleared first, so every failure path below leaves the operand without a multibyte
  // value.
  op->value.pMcValue = nullptr;
  auto *holder = AllocateZeroed<MKPRM_VAL_MC_SS>();
  if (holder == nullptr) {
    return trc.end(Fail(eab, ZEMA_MSG_ADP_MB_VALUE_HOLDER_ALLOC, ZEMA_TOKID_PARMVALUE, text, secret), __LINE__);
  }
  // Four bytes per character hold any character of the code pages in use; the last byte stays a
  // terminator whatever the converter writes.
  const std::size_t size = Length(text) * 4 + 1;
  // A text of 3 characters gets 13 zeroed bytes, of which the converter may fill at most 12.
  holder->pszValue = AllocateZeroed<char>(size);
  if (holder->pszValue == nullptr) {
    std::free(holder);
    return trc.end(Fail(eab, ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC, ZEMA_TOKID_PARMVALUE, text, secret), __LINE__);
  }
  MK_FIELD_DEF_I info{};
  info.iCodePage = codePage;
  info.cDBMSType = dbmsType;
  int32_t sourceLength = 0;
  int32_t outBytes = 0;
  const int rc = ZEMACnvWVarcharSzToVarcharSz(text, &sourceLength, holder->pszValue, static_cast<int32_t>(size - 1),
                                              &outBytes, &info);
  // On a conversion error both allocations are released and the converter's own code is returned.
  if (rc != 0) {
    FreeText(holder->pszValue);
    std::free(holder);
    return trc.end(rc, __LINE__);
  }
  holder->cDBMSType = dbmsType;
  holder->iCodePage = codePage;
  // The holder is attached only after a successful conversion, and iValueBytes takes the
  // converter's output byte count.
  op->value.pMcValue = holder;
  op->iValueBytes = outBytes;
  return trc.end(0, __LINE__);
}

}  // namespace zema::adapter

using namespace zema::adapter;

// The chain is walked from ppSlot to its null tail. The return value is the address of the slot
// that now holds the new node (ppSlot itself for an empty list), and the count is incremented only
// when a node was made.
ZEMA_EXPORT MK_INIT_OP_DEF **AllocateNewParam(MK_INIT_OP_DEF **ppSlot, int32_t *piCount) {
  if (ppSlot == nullptr || piCount == nullptr) return nullptr;
  MK_INIT_OP_DEF **slot = ppSlot;
  while (*slot != nullptr) slot = &(*slot)->pNext;
  MK_INIT_OP_DEF *node = NewOperandNode();
  if (node == nullptr) return nullptr;
  *slot = node;
  ++*piCount;
  return slot;
}

ZEMA_EXPORT int CreateParamValW(MK_INIT_OP_DEF *pOpDef, const ZEMA_WCHAR *pVal, ErrorAnchorBlock *pEAB) {
  // Secrecy comes from the operand id. A null operand passes false, and CreateWideValue then
  // returns -1.
  return CreateWideValue(pOpDef, pVal, pEAB, pOpDef != nullptr && IsSecretOperand(pOpDef->usOprId));
}

ZEMA_EXPORT int CreateParamValWBytes(MK_INIT_OP_DEF *pOpDef, int32_t iBytes, ErrorAnchorBlock *pEAB,
                                     const ZEMA_WCHAR *pVal) {
  return CreateWideBuffer(pOpDef, iBytes, pEAB, pVal, pOpDef != nullptr && IsSecretOperand(pOpDef->usOprId));
}

ZEMA_EXPORT int CreateParamVal(MK_INIT_OP_DEF *pOpDef, const ZEMA_WCHAR *pVal, char DBMSType, int32_t codepage,
                               ErrorAnchorBlock *pEAB) {
  return CreateNarrowValue(pOpDef, pVal, DBMSType, codepage, pEAB,
                           pOpDef != nullptr && IsSecretOperand(pOpDef->usOprId));
}

ZEMA_EXPORT int ParmGen_Clean(MK_SVC_DEF *pSvcDef) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnClean), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.addr("pSvcDef", pSvcDef);
    trc.write(r);
  }
  // A null definition counts as success, with nothing to free.
  if (pSvcDef == nullptr) return trc.end(0, __LINE__);
  if (trc.on(KNL_TRC_DUMP)) {
    Record r = trc.dump(__LINE__);
    r.structure("pSvcDef", ZEMA_TRC_S_SVC_DEF, pSvcDef, MK_SVC_DEF_LEN);
    trc.write(r);
    // The lists are dumped before FreeServiceLists runs, while their nodes are still live.
    DumpServiceLists(trc, __LINE__, *pSvcDef);
  }
  FreeServiceLists(pSvcDef);
  return trc.end(0, __LINE__);
}
