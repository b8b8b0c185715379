// The natives of the row objects: RowSet, Row and Field. The forms that a field's value takes are in
// field_values.h, the row set as serviceProvider0 hands it over in served_rows.cpp.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "blocks.h"
#include "cache.h"
#include "claims.h"
#include "field_values.h"
#include "java_text.h"
#include "jni_helpers.h"
#include "lists.h"
#include "reporting.h"
#include "rows.h"
#include "zema/export.h"
#include "zema/msgids.h"
#include "zema/structs.h"
#include "zema/types.h"

using namespace zema::jni;

namespace {

// Keeps a field's value out of the service under the code `refusal`, until a toC succeeds. The
// refusal is the field's code from now on: a text that an earlier service call left for toJava (in
// libzema_jnimod) is of another code and another value, and goes.
void Refuse(FieldBlock *block, int32_t refusal) {
  MK_FIELD_DATA_DEF *field = &block->data;
  block->iRefusal = refusal;
  field->iRetCode = refusal;
  field->bSrcNull = 1;
  ClearValue(field);
  std::free(field->pDstBuf);
  field->pDstBuf = nullptr;
}

// Claims the receiver's own block for one native; false, with the exception raised, when another
// call holds it or there is no memory for the claim.
template <typename Block>
bool ClaimSelf(JNIEnv *env, jobject self, jfieldID fid, const BlockKind &kind, const char *who, const char *what,
               ClaimSet &claims, Block *&block) {
  void *p = nullptr;
  uint64_t first = 0;
  Claimed got = Claimed::kNone;
  try {
    got = claims.claim(env, self, fid, kind, 0, p, first);
  } catch (const std::bad_alloc &) {
    ThrowMallocFailed(env, who);
    return false;
  }
  if (got == Claimed::kHeld) {
    ThrowInUse(env, who, what);
    return false;
  }
  block = static_cast<Block *>(p);
  return true;
}

// Gives `block`, just made, to the receiver, which had none when this call looked. `block` becomes
// the receiver's block, held: the new one, or the one that another call's first toC gave it meanwhile
// (then the new one is released). False, with the exception raised and the new block released, when
// that other call holds it still, or there is no memory for the claim.
template <typename Block>
bool InstallSelf(JNIEnv *env, jobject self, jfieldID fid, const BlockKind &kind, const char *who, const char *what,
                 ClaimSet &claims, Block *&block) {
  Block *const fresh = block;
  void *p = nullptr;
  Claimed got = Claimed::kNone;
  try {
    got = claims.install(env, self, fid, kind, fresh, p);
  } catch (const std::bad_alloc &) {
    kind.destroy(fresh);
    if (!env->ExceptionCheck()) ThrowMallocFailed(env, who);  // else the virtual machine's own error says it
    return false;
  }
  if (got != Claimed::kDone) {
    ThrowInUse(env, who, what);
    return false;
  }
  block = static_cast<Block *>(p);
  return true;
}

// Links the claimed elements of an array behind the owner's head, or refuses them; the list natives
// of Row and RowSet. False with the exception raised.
template <typename Node>
bool ClaimArray(JNIEnv *env, const char *who, jobject owner, jfieldID arrayFid, jfieldID elementFid,
                const BlockKind &kind, size_t max, ClaimSet &claims, std::vector<Node *> &nodes) {
  LocalRef<jobjectArray> array(env, static_cast<jobjectArray>(env->GetObjectField(owner, arrayFid)));
  const jsize size = array ? env->GetArrayLength(array.get()) : 0;
  if (static_cast<size_t>(size) > max) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: too many elements (%d)", who, static_cast<int>(size));
    throwZEMAException(env, text, -1);
    return false;
  }
  try {
    nodes.reserve(static_cast<size_t>(size));
    claims.reserve(static_cast<size_t>(size) + 1);  // and for the owner's own block, when it is new
    auto claim = [&](jobject element, uint64_t slot, void *&block, uint64_t &first) {
      return claims.claim(env, element, elementFid, kind, slot, block, first);
    };
    if (const ElementFault fault = ClaimElements(env, array.get(), size, 0, claim, nodes)) {
      ThrowElementFault(env, who, fault);
      return false;
    }
  } catch (const std::bad_alloc &) {
    ThrowMallocFailed(env, who);
    return false;
  }
  return true;
}

// What the toC of a row or a row set is: its name, its block's and its elements', and its debug lines.
struct ListToCText {
  const char *who;          // "RowSet_toC"
  const char *what;         // "row set", for a refusal
  const BlockKind &kind;    // its block's
  const jfieldID &pointer;  // its pointer field
  const jfieldID &array;    // its array of elements
  const jfieldID &element;  // the elements' pointer field
  const BlockKind &elementKind;
  size_t max;  // the elements that its count can hold
  char eye[5];
  int16_t length;
  int32_t noBlock;        // the catalogue's id of a block that cannot be had
  const char *countName;  // the trace's name of the count
  // Its debug lines, in the order that it writes them; `allocated` is null where there is none.
  const char *populating;
  const char *pointerIs;         // with the block's address
  const char *allocating;
  const char *allocatingStruct;
  const char *allocated;         // with the new block's address
  const char *allocationDone;    // likewise
  const char *countIs;           // with the count
  const char *linking;
  const char *done;
};

const ListToCText kRowSetToCText{
    .who = "RowSet_toC",
    .what = "row set",
    .kind = kRowSetKind,
    .pointer = jRowSetPointerFID,
    .array = jRowSetRowsFID,
    .element = jRowPointerFID,
    .elementKind = kRowKind,
    .max = INT32_MAX,
    .eye = "RWST",
    .length = MK_ROWSET_DEF_LEN,
    .noBlock = ZEMA_MSG_JNI_NO_ROWSET,
    .countName = "jRowCount",
    .populating = "RowSet_toC: Populating 'MK_ROWSET_DEF' from 'Rowset'...\n",
    .pointerIs = "RowSet_toC: The pointer is 0x%16.16lX\n",
    .allocating = "RowSet_toC: Allocating 'Rowset'...\n",
    .allocatingStruct = "RowSet_toC: Allocating 'MK_ROWSET_DEF'...\n",
    .allocated = "RowSet_toC: Allocated 'MK_ROWSET_DEF'...0x%16.16lX\n",
    .allocationDone = "RowSet_toC: Allocation of 'Rowset' done. Pointer is 0x%16.16lX\n",
    .countIs = "RowSet_toC: There are %d rows.\n",
    .linking = "RowSet_toC: Linking rows...\n",
    .done = "RowSet_toC: Done.\n",
};

const ListToCText kRowToCText{
    .who = "Row_toC",
    .what = "row",
    .kind = kRowKind,
    .pointer = jRowPointerFID,
    .array = jRowFieldsFID,
    .element = jFieldPointerFID,
    .elementKind = kFieldKind,
    .max = INT16_MAX,
    .eye = "ROWD",
    .length = MK_ROW_DEF_LEN,
    .noBlock = ZEMA_MSG_JNI_NO_ROW,
    .countName = "jFieldCount",
    .populating = "Row_toC: Populating 'MK_ROW_DEF' from 'Row'...\n",
    .pointerIs = "Row_toC: The pointer is 0x%16.16lX\n",
    .allocating = "Row_toC: Allocating 'Row'...\n",
    .allocatingStruct = "Row_toC: Allocating 'MK_ROW_DEF'...\n",
    .allocated = nullptr,
    .allocationDone = "Row_toC: Allocation of 'Row' done. Pointer is 0x%16.16lX\n",
    .countIs = "Row_toC: There are %d fields.\n",
    .linking = "Row_toC: Linking fields...\n",
    .done = "Row_toC: Done.\n",
};

// The toC of a row or a row set: claims its block and its array's elements (refusing what cannot be
// claimed before anything changes), makes the block on first use, then `fill(data, count)` sets the
// structure's members and hands back the head that the elements are linked behind.
template <typename Block, typename Node, typename Fill>
void ListToC(JNIEnv *env, jobject self, uint32_t function, const ListToCText &t, Fill &&fill) {
  Frame trc(function);
  if (!Open(env, trc, t.who, t.pointer, __LINE__)) return;
  debugf(t.populating);
  ClaimSet claims;
  Block *block = nullptr;
  if (!ClaimSelf(env, self, t.pointer, t.kind, t.who, t.what, claims, block)) {
    trc.end(-1, __LINE__);
    return;
  }
  debugf(t.pointerIs, Addr(block));
  std::vector<Node *> nodes;
  if (!ClaimArray(env, t.who, self, t.array, t.element, t.elementKind, t.max, claims, nodes)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (block == nullptr) {
    debugf(t.allocating);
    debugf(t.allocatingStruct);
    block = NewBlock<Block>(t.eye, t.length);
    if (block == nullptr) {
      ThrowMallocFailed(env, t.who, t.noBlock);
      trc.end(t.noBlock, __LINE__);
      return;
    }
    if (t.allocated != nullptr) debugf(t.allocated, Addr(block));
    if (!InstallSelf(env, self, t.pointer, t.kind, t.who, t.what, claims, block)) {
      trc.end(-1, __LINE__);
      return;
    }
    debugf(t.allocationDone, Addr(block));
  }
  auto *data = &block->data;
  Node **head = fill(*data, nodes.size());
  const int count = static_cast<int>(nodes.size());
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", data).i32(t.countName, count); });
  debugf(t.countIs, count);
  if (!nodes.empty()) debugf(t.linking);
  LinkNodes(nodes, *head);
  debugf(t.done);
  trc.end(0, __LINE__);
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_toC(JNIEnv *env, jobject self) {
  ListToC<RowSetBlock, MK_ROW_DEF>(env, self, kRowSetToC, kRowSetToCText, [&](MK_ROWSET_DEF &rows, size_t count) {
    rows.iCount = static_cast<int32_t>(count);
    return &rows.pRowDefine;
  });
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_toJava(JNIEnv *env, jobject) {
  Frame trc(kRowSetToJava);
  if (!Open(env, trc, "RowSet_toJava", &trc, __LINE__)) return;
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_free(JNIEnv *env, jobject self) {
  if (jRowSetPointerFID == nullptr) return;
  debugf("RowSet_free : Freeing 'Rowset'...\n");
  auto *rows = StructOf<MK_ROWSET_DEF>(env, self, jRowSetPointerFID);
  debugf("RowSet_free: Freeing 'MK_ROWSET_DEF'.0x%16.16lX\n", Addr(rows));
  if (rows != nullptr) {
    FreeClaimable(env, self, jRowSetPointerFID, kRowSetKind);
    debugf("RowSet_free: Free of 'Rowset' done.\n");
  }
  debugf("RowSet_free: Done.\n");
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_toC(JNIEnv *env, jobject self) {
  ListToC<RowBlock, MK_FIELD_DATA_DEF>(env, self, kRowToC, kRowToCText, [&](MK_ROW_DEF &row, size_t count) {
    row.bHasError = env->GetBooleanField(self, jRowHasErrorFID) ? 1 : 0;
    row.sFieldCount = static_cast<int16_t>(count);
    return &row.pFieldData;
  });
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_toJava(JNIEnv *env, jobject self) {
  Frame trc(kRowToJava);
  if (!Open(env, trc, "Row_toJava", jRowPointerFID, __LINE__)) return;
  debugf("Row_toJava: Populating 'Row' from 'MK_ROW_DEF'...\n");
  ClaimSet claims;
  RowBlock *block = nullptr;
  if (!ClaimSelf(env, self, jRowPointerFID, kRowKind, "Row_toJava", "row", claims, block)) {
    trc.end(-1, __LINE__);
    return;
  }
  MK_ROW_DEF *row = block != nullptr ? &block->data : nullptr;
  debugf("Row_toJava: The pointer is 0x%16.16lX\n", Addr(row));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", row); });
  if (row != nullptr) env->SetBooleanField(self, jRowHasErrorFID, row->bHasError ? JNI_TRUE : JNI_FALSE);
  debugf("Row_toJava: Done\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_free(JNIEnv *env, jobject self) {
  if (jRowPointerFID == nullptr) return;
  debugf("Row_free: Freeing 'Row'...\n");
  auto *row = StructOf<MK_ROW_DEF>(env, self, jRowPointerFID);
  debugf("Row_free: The pointer is 0x%16.16lX\n", Addr(row));
  if (row != nullptr) {
    debugf("Row_free: Freeing 'MK_ROW_DEF'...0x%16.16lX\n", Addr(row));
    FreeClaimable(env, self, jRowPointerFID, kRowKind);
    debugf("Row_free: Free of 'Row' done.\n");
  }
  debugf("Row_free: Done.\n");
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_toC(JNIEnv *env, jobject self) {
  Frame trc(kFieldToC);
  if (!Open(env, trc, "Field_toC", jFieldPointerFID, __LINE__)) return;
  debugf("Field_toC: Populating 'MK_FIELD_DATA_DEF' from 'Field'...\n");
  ClaimSet claims;
  FieldBlock *block = nullptr;
  if (!ClaimSelf(env, self, jFieldPointerFID, kFieldKind, "Field_toC", "field", claims, block)) {
    trc.end(-1, __LINE__);
    return;
  }
  debugf("Field_toC: The pointer is 0x%16.16lX\n", Addr(block));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", block); });
  const jint type = env->GetIntField(self, jFieldIdFID);
  const jint size = env->GetIntField(self, jFieldSourceSizeFID);
  // Left to the virtual machine, which releases it when the native returns.
  const jobject value = env->GetObjectField(self, jFieldSourceFID);
  if (!AcceptField(env, type, value)) {
    if (block != nullptr) Refuse(block, ZEMA_MSG_JNI_DATATYPE);
    trc.end(ZEMA_MSG_JNI_DATATYPE, __LINE__);
    return;
  }
  auto failed = [&](int code) {
    ThrowMallocFailed(env, "Field_toC", code);
    trc.end(code, __LINE__);
  };
  if (block == nullptr) {
    debugf("Field_toC: Allocating 'Field'...\n");
    debugf("Field_toC: Allocating 'MK_FIELD_DATA_DEF'...\n");
    block = NewBlock<FieldBlock>("DATA", MK_FIELD_DATA_DEF_LEN);
    if (block == nullptr) return failed(ZEMA_MSG_JNI_NO_FIELD_DATA);
    block->iMessage = 1;
    if (!InstallSelf(env, self, jFieldPointerFID, kFieldKind, "Field_toC", "field", claims, block)) {
      trc.end(-1, __LINE__);
      return;
    }
    debugf("Field_toC: Allocation of 'Field' done. Pointer is 0x%16.16lX\n", Addr(block));
  }
  MK_FIELD_DATA_DEF *field = &block->data;
  debugf("Field_toC: The data type id is %d.\n", static_cast<int>(type));
  debugf("Field_toC: The source size is %d bytes.\n", static_cast<int>(size));
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", block).i32("jId", type).i32("jSourceSize", size); });
  // Until the new value stands whole, the block refuses the service: a toC that fails from here on
  // leaves neither the earlier value nor a part of the new one to be masked as if it were the source.
  Refuse(block, ZEMA_MSG_JNI_NO_FIELD_DATA);
  // The buffer grows for a larger size and never shrinks; the service sees the size of this value.
  if (size > block->iCapacity) {
    if (field->pSrcBuf != nullptr) {
      debugf("Field_toC: Freeing pSrcBuf for reallocation. Pointer is 0x%16.16lX\n", Addr(field->pSrcBuf));
    }
    std::free(field->pSrcBuf);
    field->pSrcBuf = nullptr;
    field->iSrcLen = 0;
    block->iCapacity = 0;
    field->pSrcBuf = std::calloc(1, static_cast<size_t>(size));
    if (field->pSrcBuf == nullptr) return failed(ZEMA_MSG_JNI_NO_FIELD_DATA);
    block->iCapacity = size;
    debugf("Field_toC: Allocation of pSrcBuf done %d bytes. Pointer is 0x%16.16lX\n", static_cast<int>(size),
           Addr(field->pSrcBuf));
  }
  field->iSrcLen = UsableBytes(type, size);
  block->iType = type;
  int32_t refusal = 0;
  if (value == nullptr) {
    debugf("Field_toC: Source is NULL.\n");
    ClearValue(field);
  } else {
    debugf("Field_toC: The source is a string...\n");
    const std::optional<JavaChars> copy =
        JavaChars::Of(env, static_cast<jstring>(value), "Field_toC", ZEMA_MSG_JNI_NO_FIELD_DATA);
    if (!copy) {
      trc.end(ZEMA_MSG_JNI_NO_FIELD_DATA, __LINE__);
      return;
    }
    const JavaChars &chars = *copy;
    // Text that would reach the service cut short or broken is kept out of it: the field fails
    // instead of masking a part of its value. A fixed-length value may end in zeros as padding,
    // which blanks replace.
    jsize n = chars.length();
    while ((type == CHAR || type == WCHAR) && n > 0 && chars.units()[n - 1] == 0) --n;
    switch (StoreValue(field, type, chars.units(), n)) {
      case Stored::kDone:
        break;
      case Stored::kTooLong:
        refusal = ZEMA_MSG_JNI_SOURCE_TOO_LONG;
        break;
      case Stored::kNotText:
        refusal = ZEMA_MSG_JNI_SOURCE_CONVERSION;
        break;
    }
    if (refusal != 0) ClearValue(field);
  }
  block->iRefusal = refusal;
  field->bSrcNull = value != nullptr && refusal == 0 ? 0 : 1;
  // A text that an earlier service call left for Field.toJava goes with the destination pointer.
  std::free(field->pDstBuf);
  field->pDstBuf = nullptr;
  if (block->iRefusal != 0) {
    field->iRetCode = block->iRefusal;
  } else {
    const jint code = env->GetIntField(self, jFieldErrorCodeFID);
    field->iRetCode = IsBindingsOwnCode(code) ? 0 : code;
  }
  debugf("Field_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_toJava(JNIEnv *env, jobject self) {
  Frame trc(kFieldToJava);
  if (!Open(env, trc, "Field_toJava", jFieldPointerFID, __LINE__)) return;
  debugf("Field_toJava: Populating 'Field' from 'MK_FIELD_DATA_DEF'...\n");
  ClaimSet claims;
  FieldBlock *block = nullptr;
  if (!ClaimSelf(env, self, jFieldPointerFID, kFieldKind, "Field_toJava", "field", claims, block)) {
    trc.end(-1, __LINE__);
    return;
  }
  debugf("Field_toJava: The pointer is 0x%16.16lX\n", Addr(block));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", block); });
  if (block == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  MK_FIELD_DATA_DEF *field = &block->data;
  // The value is read back as the type it was written as, whatever the id says now.
  const jint type = block->iType;
  debugf("Field_toJava: The data type id is %d.\n", static_cast<int>(type));
  // A value kept out of the service keeps the caller's text; toC and serviceProvider0 gave the
  // field the refusal's code. The source, the code and its message are made first and set together:
  // a call that cannot make one of them leaves the fields and the block as they were.
  const bool kept = block->iRefusal != 0;
  jint code = field->iRetCode;
  bool setSource = false;
  jstring madeSource = nullptr;
  if (!kept && field->bSrcNull) {
    debugf("Field_toJava: Source is null.\n");
    setSource = true;
  } else if (!kept && field->pSrcBuf != nullptr) {
    debugf(IsNarrowText(type) ? "Field_toJava: The source data type is a 'CHAR' variation.\n"
                              : "Field_toJava: The source data type is a 'WCHAR' variation.\n");
    if (!LoadValue(env, field, type, madeSource)) {
      // What the buffer holds is no text: the caller's value stays, and the code says it is not masked.
      code = ZEMA_MSG_JNI_MASKED_CONVERSION;
    } else if (madeSource == nullptr) {
      trc.end(-1, __LINE__);  // no text made: the fields as they were
      return;
    } else {
      setSource = true;
    }
  }
  LocalRef<jstring> source(env, madeSource);
  // The message is the text of this code or none: a text left from an earlier failure would report
  // one that did not happen.
  size_t chars = 0;
  MessageRoom room;
  const ZEMA_WCHAR *text = code != 0 ? FieldMessage(field, code, room, chars) : nullptr;
  LocalRef<jstring> message(
      env, text != nullptr ? NewStringFromWide(env, text, ClampUnits(chars), "Field_toJava") : nullptr);
  if (text != nullptr && !message) {
    trc.end(-1, __LINE__);  // the text stays with the field, and the fields as they were
    return;
  }
  if (setSource) env->SetObjectField(self, jFieldSourceFID, source.get());
  field->iRetCode = code;
  env->SetIntField(self, jFieldErrorCodeFID, code);
  // Cleared only where a text may be, so that a field that keeps masking costs no further call.
  if (message || block->iMessage != 0) env->SetObjectField(self, jFieldErrorMessageFID, message.get());
  block->iMessage = message ? 1 : 0;
  if (message) FieldMessageTaken(env, self, field);
  debugf("Field_toJava: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_free(JNIEnv *env, jobject self) {
  if (jFieldPointerFID == nullptr) return;
  debugf("Field_free: Freeing 'Field'...\n");
  auto *block = StructOf<FieldBlock>(env, self, jFieldPointerFID);
  debugf("Field_free: The pointer is 0x%16.16lX\n", Addr(block));
  if (block != nullptr) {
    // A block that a call on another thread holds goes when that call ends.
    FreeClaimable(env, self, jFieldPointerFID, kFieldKind, [](const void *p) {
      const MK_FIELD_DATA_DEF *field = &static_cast<const FieldBlock *>(p)->data;
      if (field->pSrcBuf != nullptr) debugf("Field_free: Freeing source buffer...0x%16.16lX\n", Addr(field->pSrcBuf));
      if (field->pDstBuf != nullptr) {
        debugf("Field_free: Freeing destination buffer...0x%16.16lX\n", Addr(field->pDstBuf));
      }
      debugf("Field_free: Freeing 'MK_FIELD_DATA_DEF'...\n");
    });
    debugf("Field_free: Free of 'Field' done.\n");
  }
  debugf("Field_free: Done.\n");
}
