// The row set as serviceProvider0 hands it to the framework (served_rows.h): the claim and link pass
// over its rows and fields, and the settle pass after the service.
#include "served_rows.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "cache.h"
#include "claims.h"
#include "jni_helpers.h"
#include "lists.h"
#include "reporting.h"
#include "rows.h"
#include "zema/msgids.h"

namespace zema::jni {

namespace {

// A field's claim slot: its row and its index in the row.
constexpr uint64_t FieldSlot(size_t row, size_t field) { return (static_cast<uint64_t>(row) << 16) | field; }

void ThrowFieldFault(JNIEnv *env, size_t row, const ElementFault &fault) {
  if (fault.what == Claimed::kRepeat) {
    // A field twice in one row, or in two rows of the set, would be masked twice over and end the
    // chains it stands in.
    const uint64_t first = fault.firstSlot + FieldSlot(row, 0);
    const unsigned long long secondRow = row;
    const unsigned long long firstRow = first >> 16;
    ThrowSameObject(env, "serviceProvider0", ElementPlace{"field", fault.index, &secondRow},
                    ElementPlace{"field", first & 0xFFFF, &firstRow});
    return;
  }
  char who[96];
  std::snprintf(who, sizeof who, "serviceProvider0: RowSet.rows[%zu].fields", row);
  ThrowElementFault(env, who, fault);
}

// The references of one frame: rows, their field arrays and the fields of short ones.
constexpr jint kFrameReferences = 512;

// Claims rows from `next` on, as many as one local frame holds the references of, with their fields,
// and moves `next` past them. Each row is linked as it is claimed, while its blocks are still in the
// cache: a large set does not fit there, and every further pass over it would fetch it again.
RowSetClaim ClaimRows(JNIEnv *env, jobjectArray array, size_t &next, size_t count, ServedRows &served) {
  for (jint room = kFrameReferences; next < count && room >= 2 + kShortArray; ++next) {
    const size_t i = next;
    jobject rowObject = env->GetObjectArrayElement(array, static_cast<jsize>(i));
    void *rowBlock = nullptr;
    uint64_t first = 0;
    const Claimed got = Claim(env, rowObject, jRowPointerFID, kRowKind, &served.rowsOwner, i, rowBlock, first);
    if (got != Claimed::kDone) {
      ThrowElementFault(env, "serviceProvider0: RowSet.rows", ElementFault{got, i, first});
      return RowSetClaim::kRefused;
    }
    MK_ROW_DEF *row = &static_cast<RowBlock *>(rowBlock)->data;
    served.rowNodes.push_back(row);
    auto fields = static_cast<jobjectArray>(env->GetObjectField(rowObject, jRowFieldsFID));
    const jsize fieldCount = fields != nullptr ? env->GetArrayLength(fields) : 0;
    if (fieldCount > INT16_MAX) {
      char text[160];
      std::snprintf(text, sizeof text, "serviceProvider0: RowSet.rows[%zu].fields: too many elements (%d)", i,
                    static_cast<int>(fieldCount));
      throwZEMAException(env, text, -1);
      return RowSetClaim::kRefused;
    }
    auto claim = [&](jobject element, uint64_t slot, void *&block, uint64_t &first) {
      return Claim(env, element, jFieldPointerFID, kFieldKind, &served.rowsOwner, slot, block, first);
    };
    if (const ElementFault fault =
            ClaimElements(env, fields, fieldCount, FieldSlot(i, 0), claim, served.fieldNodes, true)) {
      ThrowFieldFault(env, i, fault);
      return RowSetClaim::kRefused;
    }
    room -= 2 + (fieldCount <= kShortArray ? fieldCount : 0);
    const size_t start = served.starts.back();
    served.starts.push_back(served.fieldNodes.size());
    MK_FIELD_DATA_DEF *const *rowFields = served.fieldNodes.data() + start;
    const size_t count = served.fieldNodes.size() - start;
    row->bProcessed = 0;
    row->sFieldCount = static_cast<int16_t>(count);
    if (count == 0) row->pFieldData = nullptr;
    LinkNodes(rowFields, count, row->pFieldData);
    for (size_t k = 0; k < count; ++k) {
      auto *field = reinterpret_cast<FieldBlock *>(rowFields[k]);
      if (field->iRefusal != 0) served.refused.push_back({row, field});
    }
    if (i > 0) served.rowNodes[i - 1]->pNext = row;
  }
  return RowSetClaim::kDone;
}

}  // namespace

RowSetClaim ClaimRowSet(JNIEnv *env, jobject rs, ServedRows &served) {
  void *block = nullptr;
  uint64_t first = 0;
  switch (served.claims.claim(env, rs, jRowSetPointerFID, kRowSetKind, 0, block, first)) {
    case Claimed::kDone:
      break;
    case Claimed::kHeld:
      ThrowInUse(env, "serviceProvider0", "row set");
      return RowSetClaim::kRefused;
    default:
      return RowSetClaim::kNoRowSet;
  }
  served.rows = &static_cast<RowSetBlock *>(block)->data;
  LocalRef<jobjectArray> array(env, static_cast<jobjectArray>(env->GetObjectField(rs, jRowSetRowsFID)));
  const jsize count = array ? env->GetArrayLength(array.get()) : 0;
  if (count == 0) return RowSetClaim::kNoRows;
  const auto n = static_cast<size_t>(count);
  served.rowNodes.reserve(n);
  served.fieldNodes.reserve(n);
  served.starts.reserve(n + 1);
  served.starts.push_back(0);
  // Every row and field is claimed as it is reached, so that a freed one is refused before anything
  // reads it and one that stands twice is found by its own claim.
  for (size_t next = 0; next < n;) {
    // The references of the rows, their field arrays and their fields go a frame at a time.
    if (env->PushLocalFrame(kFrameReferences) != 0) throw std::bad_alloc();
    RowSetClaim claimed = RowSetClaim::kDone;
    try {
      claimed = ClaimRows(env, array.get(), next, n, served);
    } catch (...) {
      env->PopLocalFrame(nullptr);
      throw;
    }
    env->PopLocalFrame(nullptr);
    if (claimed != RowSetClaim::kDone) return claimed;
  }
  // The bindings hand over no destination buffer. A text that an earlier call left for Field.toJava
  // (libzema_jnimod's, the only one that holds texts there) belongs to that call, and goes only now
  // that this call is sure to be served: a call refused on a later element changes nothing.
  if constexpr (kModVariant) {
    for (MK_FIELD_DATA_DEF *field : served.fieldNodes) {
      std::free(field->pDstBuf);
      field->pDstBuf = nullptr;
    }
  }
  MK_ROWSET_DEF *rows = served.rows;
  rows->iCount = static_cast<int32_t>(n);
  rows->pRowDefine = served.rowNodes.front();
  served.rowNodes.back()->pNext = nullptr;
  return RowSetClaim::kDone;
}

void ServedRows::releaseRows() {
  for (MK_ROW_DEF *row : rowNodes) Release(row, kRowKind);
  for (MK_FIELD_DATA_DEF *field : fieldNodes) Release(field, kFieldKind);
  rowNodes.clear();
  fieldNodes.clear();
}

int SettleRows(ServedRows &served, int result, bool release) {
  // A value kept out of the service fails its field, whatever the service made of the empty value.
  for (const auto &[row, block] : served.refused) {
    block->data.iRetCode = block->iRefusal;
    row->bHasError = 1;
    if (result == 0) result = -2;
  }
  // Also after a failed call, whose rows may have been left as they came.
  for (size_t i = 0; i < served.rowNodes.size(); ++i) {
    MK_ROW_DEF *row = served.rowNodes[i];
    const size_t from = served.starts[i], to = served.starts[i + 1];
    if (row->bProcessed == 0) {
      for (size_t k = from; k < to; ++k) {
        auto *field = reinterpret_cast<FieldBlock *>(served.fieldNodes[k]);
        if (field->iRefusal == 0) field->data.iRetCode = ZEMA_MSG_JNI_NOT_MASKED;
      }
      row->bHasError = 1;
      if (result == 0) result = -2;
    }
    if (release) {
      for (size_t k = from; k < to; ++k) Release(served.fieldNodes[k], kFieldKind);
      Release(row, kRowKind);
    }
  }
  if (release) {
    served.rowNodes.clear();
    served.fieldNodes.clear();
  }
  return result;
}

}  // namespace zema::jni
