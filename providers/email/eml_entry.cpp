// The entry points around Service: information, details, messages and termination.
#include <cstring>

#include "eml_provider.h"

using namespace zema::eml;
using zema::trace::Scope;

namespace {

// Held as UTF-32 and handed to FillDetails through a cast to ZEMA_WCHAR pointers.
constexpr char32_t kShortName[] = U"Email Address";
constexpr char32_t kDescription[] = U"Masking library for email addresses";

// Bytes a destination needs for a masked address of kMaxMaskedChars in the column's own form.
uint32_t DestinationBytes(int16_t type) {
  // GetInfo passes 0 when the source column has no field definition, which lands on the default,
  // as does any type without a case.
  switch (type) {
    case VARCHAR:
      return 776;
    case VARCHAR_SZ:
      return 775;
    case WCHAR:
      return 3096;
    case WVARCHAR:
      return 3098;
    case WVARCHAR_SZ:
      return 3100;
    default:
      return 774;
  }
}

}  // namespace

// Builds one answer in a six-byte local buffer, then hands it to AnswerInfo to copy out. Three
// int16 indexes are the most any request produces.
ZEMA_EXPORT int GetInfo(MK_BLK_DEF_I *pCtrlBlk, int16_t sRequest, void *ptr, uint32_t *pBufLen) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_GETINFO), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pCtrlBlk", pCtrlBlk).i16("sRequest", sRequest).addr("ptr", ptr).addr("pBufLen", pBufLen);
    if (pBufLen != nullptr) r.u32("uiBufLen", *pBufLen);
  });
  if (pCtrlBlk == nullptr) return trc.end(-1, __LINE__);
  const EmlCtrlBlk *blk = Block(pCtrlBlk);
  if (blk == nullptr) {
    return NoBlock(trc, pCtrlBlk, __LINE__, true);
  }

  unsigned char answer[6];
  uint32_t size = 0;
  switch (sRequest) {
    // The masked column comes first, then each name column whose index is 0 or more. Example:
    // name1 at 3 and no name2 gives {masked, 3} with size 4.
    case ZEMA_INFO_SRC_COLLIST: {
      int16_t list[3] = {pCtrlBlk->firstCol.sColIndex};
      int n = 1;
      if (blk->sName1ColIndex >= 0) list[n++] = blk->sName1ColIndex;
      if (blk->sName2ColIndex >= 0) list[n++] = blk->sName2ColIndex;
      size = static_cast<uint32_t>(n) * sizeof(int16_t);
      std::memcpy(answer, list, size);
      break;
    }
    case ZEMA_INFO_SRC_COLINDEX:
      size = sizeof(int16_t);
      std::memcpy(answer, &pCtrlBlk->firstCol.sColIndex, size);
      break;
    // The size depends only on the masked column's type, not on whether names or hashing are in
    // use.
    case ZEMA_INFO_DST_BUFSIZE: {
      const int16_t type = pCtrlBlk->firstCol.pSrcFldDef != nullptr ? pCtrlBlk->firstCol.pSrcFldDef->sDataType : 0;
      const uint32_t bytes = DestinationBytes(type);
      size = sizeof bytes;
      std::memcpy(answer, &bytes, size);
      TraceAt(trc, KNL_TRC_INFO, __LINE__, [&](zema::trace::Record &r) {
        r.text("InfoMsg", "Dest buffer bytes")
            .u32("iSize", bytes)
            .i16("sDatatype", type)
            .u16("sMethod", pCtrlBlk->usSvcMethod);
      });
      break;
    }
    // A refused request returns before AnswerInfo, so ptr and *pBufLen are left untouched.
    default: {
      TraceAt(trc, KNL_TRC_INFO, __LINE__, [&](zema::trace::Record &r) {
        r.text("InfoMsg", "Request not supported").i16("sRequest", sRequest);
      });
      ErrorCapture(pCtrlBlk, 0, ZEMA_MSG_INFO_NOT_SUPPORTED, 1);
      TokenCapture(pCtrlBlk, &sRequest, SMALLINT, ZEMA_TOKID_INFO_REQUEST, 0);
      return trc.end(ZEMA_MSG_INFO_NOT_SUPPORTED, __LINE__);
    }
  }

  // The column list's buffer length is compared as a signed number.
  const bool shortList = sRequest == ZEMA_INFO_SRC_COLLIST && ptr != nullptr && pBufLen != nullptr &&
                         static_cast<int32_t>(*pBufLen) < static_cast<int32_t>(size);
  // Only the column list is measured against *pBufLen here, and only when both ptr and pBufLen are
  // non-null. In every other case AnswerInfo alone decides. Example: *pBufLen 2 with size 4 gives
  // BUFFER_SHORT.
  const int rc = shortList ? ZEMA_MSG_INFO_BUFFER_SHORT : zema::plugin::AnswerInfo(ptr, pBufLen, answer, size);
  if (rc == ZEMA_MSG_INFO_BUFFER_SHORT && trc.on(KNL_TRC_INFO)) {
    auto r = trc.message(KNL_TRC_INFO, __LINE__);
    r.text("InfoMsg", "Buffer size is insufficient to process the request").u32("iSize", size);
    trc.write(r);
  }
  return trc.end(rc, __LINE__);
}

// Only the short name and description are passed; a nonzero result from FillDetails skips the
// dump.
ZEMA_EXPORT int GetDetails(ProviderDetails *pPrvDetails) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_GETDETAILS), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pPrvDetails", pPrvDetails);
  });
  const int rc = zema::plugin::FillDetails(pPrvDetails, reinterpret_cast<const ZEMA_WCHAR *>(kShortName),
                                           reinterpret_cast<const ZEMA_WCHAR *>(kDescription));
  if (rc == 0 && trc.on(KNL_TRC_DUMP)) {
    auto r = trc.dump(__LINE__);
    r.structure("pPrvDetails", ZEMA_TRC_S_PROVIDER_DETAILS, pPrvDetails, sizeof(ProviderDetails));
    trc.write(r);
  }
  return trc.end(rc, __LINE__);
}

// Nothing is written to pErrMsg for any code or language; the result is always -1.
ZEMA_EXPORT int GetErrorMsg(int32_t ErrorCode, int32_t iLanguage, ZEMA_WCHAR *pErrMsg) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_GETERRORMSG), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.i32("ErrorCode", ErrorCode).i32("iLanguage", iLanguage).addr("pErrMsg", pErrMsg);
  });
  // Message texts come from the catalogue.
  return trc.end(-1, __LINE__);
}

ZEMA_EXPORT int Terminate(MK_BLK_DEF_I *pCtrlBlk) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(Fid(FN_TERMINATE), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  TraceAt(trc, KNL_TRC_ENTRYEXIT, __LINE__, [&](zema::trace::Record &r) {
    r.addr("pCtrlBlk", pCtrlBlk);
  });
  if (pCtrlBlk == nullptr) return trc.end(-1, __LINE__);
  // The block pointer is cleared first, so a later call on this control block finds no instance
  // instead of freed memory.
  const int rc = zema::plugin::EndInstance<EmlCtrlBlk>(*pCtrlBlk, 0, [&](EmlCtrlBlk &blk) {
    // Init loads the hash library only for a hashing SHA-256 instance, so only such an instance
    // has a service to end and a library to unload. The service ends before its library is
    // unloaded.
    if ((blk.uiFlags & EML_FLAG_HASH) && blk.uiHashAlgo == ZEMA_ALGO_SHA256 && blk.pHashLibApi != nullptr) {
      ZEMAHashTerm(blk.pHashLibApi, blk.uiHashSvcToken);
      if (blk.pHashLibApi->pLibHandle != nullptr) ZEMAUnloadHashLibrary(blk.pHashLibApi->pLibHandle);
    }
    TraceAt(trc, KNL_TRC_STATS, __LINE__, [&](zema::trace::Record &r) {
      if (blk.FailedRowsCount > 0) r.i32("FailedRowsCount", blk.FailedRowsCount);
      r.i64("HeapMinAlloc", static_cast<int64_t>(blk.HeapMinAlloc))
          .i64("HeapMaxAlloc", static_cast<int64_t>(blk.HeapMaxAlloc))
          .i64("SeviceCallCtr", static_cast<int64_t>(blk.SeviceCallCtr));
    });
    // The block lives in the heap that DiscardInstance releases, so its token is copied to a local
    // for the trace that follows.
    const uint32_t heapToken = blk.uiHeapToken;
    const int discarded = DiscardInstance(&blk);
    TraceAt(trc, KNL_TRC_HEAP, __LINE__, [&](zema::trace::Record &r) {
      r.text("InfoMsg", "Heap discarded").u32("uiHeapToken", heapToken).i32("iRetCode", discarded);
    });
    // The block pointer is already cleared, so a failed discard shows only in this return code.
    return discarded != 0 ? static_cast<int>(ZEMA_MSG_EML_HEAP_DISCARD) : 0;
  });
  return trc.end(rc, __LINE__);
}
