// The age provider's smaller entry points: information requests, details, messages and termination.
#include <cstring>

#include "age_internal.h"

namespace zema::age {
namespace {

// Wide terminated arrays that GetDetails passes to FillDetails as the provider's name and
// description.
constexpr auto kShortName = Wide(U"Age");
constexpr auto kDescription = Wide(U"Age service provider for Aging date values");

// Bytes a destination buffer needs: per character of the formatted text (the format's length and
// room for longer fields) and for a prefix or terminator, or the fixed size of a value type.
struct DestinationSize {
  int16_t dataType;
  uint32_t perChar;
  uint32_t extra;
};

// DestinationBytes looks this table up by destination type. The value types have a per-character
// size of 0, so only their fixed size counts.
constexpr DestinationSize kDestinationSizes[] = {
    {ODBC_DATE, 0, 6},        {ODBC_TIME, 0, 6},      {ODBC_TIMESTAMP, 0, 16},
    {DATETIME_SZ, 1, 1},      {DATETIME_WSZ, 4, 4},   {DATETIME_CHAR, 1, 0},
    {DATETIME_VARCHAR, 1, 2}, {DATETIME_WCHAR, 4, 0}, {DATETIME_WVARCHAR, 4, 2},
};

uint32_t DestinationBytes(const AgeCtrlBlk &age) {
  // Ten characters beyond the format's length leave room for fields that print longer than their
  // codes. With the default 35-character format and DATETIME_WVARCHAR, that is 4 * 45 + 2 = 182
  // bytes.
  const uint32_t chars = static_cast<uint32_t>(age.iDstFormatLen) + 10;
  for (const DestinationSize &d : kDestinationSizes) {
    if (d.dataType == age.sDstDataType) return d.perChar * chars + d.extra;
  }
  // A destination type outside the table reports 0 bytes.
  return 0;
}

}  // namespace
}  // namespace zema::age

ZEMA_EXPORT int GetInfo(MK_BLK_DEF_I *pCtrlBlk, int16_t sRequest, void *ptr, uint32_t *pBufLen) {
  using namespace zema::age;
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnGetInfo), Lfn);
  // A nonzero prologue status ends the call with that status before any argument is looked at.
  if (trc.prologue() != 0) return trc.prologue();
  Trace(trc, KNL_TRC_ENTRYEXIT, KNL_EVT_ENTRY, __LINE__, [&](auto &r) {
    r.addr("pCtrlBlk", pCtrlBlk).i16("sRequest", sRequest).addr("ptr", ptr).addr("pBufLen", pBufLen);
  });
  // A null block gets -1 and no captured message.
  if (pCtrlBlk == nullptr) return trc.end(-1, __LINE__);
  const AgeCtrlBlk *age = BlockOf(pCtrlBlk);
  // BlockOf gives null when the control block holds no private block, as after a failed Init.
  if (age == nullptr) return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_NO_CTRLBLK), __LINE__);

  uint16_t small = 0;    // the two-byte answers
  uint32_t bufSize = 0;  // the four-byte one
  // Every answer except the buffer size is two bytes, so the answer points at `small` unless that
  // case repoints it.
  const void *answer = &small;
  uint32_t size = sizeof small;
  switch (sRequest) {
    case ZEMA_INFO_SRC_COLLIST:  // the provider reads one column
    case ZEMA_INFO_SRC_COLINDEX:
      small = static_cast<uint16_t>(pCtrlBlk->firstCol.sColIndex);
      break;
    case ZEMA_INFO_DST_DATATYPE:
      small = static_cast<uint16_t>(age->sDstDataType);
      break;
    case ZEMA_INFO_DST_BUFSIZE:
      bufSize = DestinationBytes(*age);
      answer = &bufSize;
      size = sizeof bufSize;
      Trace(trc, KNL_TRC_INFO, 0, __LINE__, [&](auto &r) {
        r.text("InfoMsg", "Dest buffer bytes").u32("iSize", bufSize).i16("sDatatype", age->sDstDataType);
      });
      break;
    default:
      // An unknown request is captured with its number as the token, and that message id is the
      // call's result.
      return trc.end(
          Capture(pCtrlBlk, 0, ZEMA_MSG_INFO_NOT_SUPPORTED, {{&sRequest, SMALLINT, ZEMA_TOKID_INFO_REQUEST}}),
          __LINE__);
  }

  // AnswerInfo places the `size` bytes of the answer at `ptr` against the length in *pBufLen, and
  // its status becomes the call's result.
  const int rc = zema::plugin::AnswerInfo(ptr, pBufLen, answer, size);
  // For the two-byte answers, a short buffer is recorded with the caller's length as a token. For
  // the buffer-size request, the status is only returned.
  if (rc == ZEMA_MSG_INFO_BUFFER_SHORT && sRequest != ZEMA_INFO_DST_BUFSIZE) {
    // The length goes in as a SMALLINT token, so it is narrowed to 16 bits first.
    const auto bufLen = static_cast<int16_t>(*pBufLen);
    Capture(pCtrlBlk, 0, rc, {{&bufLen, SMALLINT, ZEMA_TOKID_BUFFER_SIZE}});
  }
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int GetDetails(ProviderDetails *pPrvDetails) {
  using namespace zema::age;
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnGetDetails), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Trace(trc, KNL_TRC_ENTRYEXIT, KNL_EVT_ENTRY, __LINE__, [&](auto &r) { r.addr("pPrvDetails", pPrvDetails); });
  const int rc = zema::plugin::FillDetails(pPrvDetails, kShortName.data(), kDescription.data());
  Trace(trc, KNL_TRC_DUMP, KNL_EVT_DUMP, __LINE__, [&](auto &r) {
    r.structure("pPrvDetails", ZEMA_TRC_S_PROVIDER_DETAILS, pPrvDetails, sizeof(ProviderDetails));
  });
  return trc.end(rc, __LINE__);
}

// Message texts come from the catalogue; the provider has none of its own.
ZEMA_EXPORT int GetErrorMsg(int32_t ErrorCode, int32_t iLanguage, ZEMA_WCHAR *pErrMsg) {
  using namespace zema::age;
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnGetErrorMsg), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Trace(trc, KNL_TRC_ENTRYEXIT, KNL_EVT_ENTRY, __LINE__,
        [&](auto &r) { r.i32("ErrorCode", ErrorCode).i32("iLanguage", iLanguage).addr("pErrMsg", pErrMsg); });
  // Every code gets -1, and pErrMsg is left unwritten.
  return trc.end(-1, __LINE__);
}

ZEMA_EXPORT int Terminate(MK_BLK_DEF_I *pCtrlBlk) {
  using namespace zema::age;
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnTerminate), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Trace(trc, KNL_TRC_ENTRYEXIT, KNL_EVT_ENTRY, __LINE__, [&](auto &r) { r.addr("pCtrlBlk", pCtrlBlk); });
  if (pCtrlBlk == nullptr) return trc.end(-1, __LINE__);
  const AgeCtrlBlk *age = BlockOf(pCtrlBlk);
  if (age == nullptr) return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_NO_CTRLBLK), __LINE__);
  // The heap statistics and the call count are traced while the block still exists.
  Trace(trc, KNL_TRC_STATS, 0, __LINE__, [&](auto &r) {
    r.i64("HeapMinAlloc", age->HeapMinAlloc)
        .i64("HeapMaxAlloc", age->HeapMaxAlloc)
        .i64("SeviceCallCtr", age->SeviceCallCtr);
  });
  // The block lives in the heap: once it is discarded, a later call must find no block at all.
  const int rc = zema::plugin::EndInstance<AgeCtrlBlk>(*pCtrlBlk, 0, [&](const AgeCtrlBlk &blk) {
    // A zero token has no heap behind it, so the callback then reports 0 without a discard.
    return blk.uiHeapToken != 0 ? DiscardHeap(trc, blk.uiHeapToken) : 0;
  });
  // Any nonzero status from ending the instance is captured as ZEMA_MSG_AGE_HEAP_DISCARD, and that
  // id is returned.
  if (rc != 0) return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_HEAP_DISCARD), __LINE__);
  return trc.end(0, __LINE__);
}
