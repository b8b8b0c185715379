// The natives of the row objects: RowSet, Row and Field, and the values that cross in the fields.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jni_internal.h"
#include "zema/cnv_text.h"
#include "zema/export.h"
#include "zema/msgids.h"

using namespace zema::jni;

// ==== RowSet, Row, Field ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_toC(JNIEnv *env, jobject self) {
  Frame trc(kRowSetToC);
  if (!Open(env, trc, "RowSet_toC", jRowSetPointerFID, __LINE__)) return;
  debugf("RowSet_toC: Populating 'MK_ROWSET_DEF' from 'Rowset'...\n");
  auto *rows = StructOf<MK_ROWSET_DEF>(env, self, jRowSetPointerFID);
  debugf("RowSet_toC: The pointer is 0x%16.16lX\n", Addr(rows));
  LocalRef<> array(env, env->GetObjectField(self, jRowSetRowsFID));
  std::vector<MK_ROW_DEF *> nodes;
  if (!CollectNodes(env, "RowSet_toC", array.get(), true, jRowPointerFID, INT32_MAX, nodes)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (rows == nullptr) {
    debugf("RowSet_toC: Allocating 'Rowset'...\n");
    debugf("RowSet_toC: Allocating 'MK_ROWSET_DEF'...\n");
    rows = NewStruct<MK_ROWSET_DEF>("RWST", MK_ROWSET_DEF_LEN);
    if (rows == nullptr) {
      throwZEMAException(env, "RowSet_toC malloc failed", ZEMA_MSG_JNI_NO_ROWSET);
      trc.end(ZEMA_MSG_JNI_NO_ROWSET, __LINE__);
      return;
    }
    debugf("RowSet_toC: Allocated 'MK_ROWSET_DEF'...0x%16.16lX\n", Addr(rows));
    SetPointer(env, self, jRowSetPointerFID, rows);
    debugf("RowSet_toC: Allocation of 'Rowset' done. Pointer is 0x%16.16lX\n", Addr(rows));
  }
  rows->iCount = static_cast<int32_t>(nodes.size());
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", rows).i32("jRowCount", rows->iCount); });
  debugf("RowSet_toC: There are %d rows.\n", rows->iCount);
  if (!nodes.empty()) debugf("RowSet_toC: Linking rows...\n");
  LinkNodes(nodes, rows->pRowDefine);
  debugf("RowSet_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_toJava(JNIEnv *env, jobject) {
  if constexpr (kModVariant) return;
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
    std::free(rows);
    SetPointer(env, self, jRowSetPointerFID, nullptr);
    debugf("RowSet_free: Free of 'Rowset' done.\n");
  }
  debugf("RowSet_free: Done.\n");
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_toC(JNIEnv *env, jobject self) {
  Frame trc(kRowToC);
  if (!Open(env, trc, "Row_toC", jRowPointerFID, __LINE__)) return;
  debugf("Row_toC: Populating 'MK_ROW_DEF' from 'Row'...\n");
  auto *row = StructOf<MK_ROW_DEF>(env, self, jRowPointerFID);
  debugf("Row_toC: The pointer is 0x%16.16lX\n", Addr(row));
  LocalRef<> array(env, env->GetObjectField(self, jRowFieldsFID));
  std::vector<MK_FIELD_DATA_DEF *> nodes;
  if (!CollectNodes(env, "Row_toC", array.get(), true, jFieldPointerFID, INT16_MAX, nodes)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (row == nullptr) {
    debugf("Row_toC: Allocating 'Row'...\n");
    debugf("Row_toC: Allocating 'MK_ROW_DEF'...\n");
    row = NewStruct<MK_ROW_DEF>("ROWD", MK_ROW_DEF_LEN);
    if (row == nullptr) {
      throwZEMAException(env, "Row_toC malloc failed", ZEMA_MSG_JNI_NO_ROW);
      trc.end(ZEMA_MSG_JNI_NO_ROW, __LINE__);
      return;
    }
    SetPointer(env, self, jRowPointerFID, row);
    debugf("Row_toC: Allocation of 'Row' done. Pointer is 0x%16.16lX\n", Addr(row));
  }
  row->bHasError = env->GetBooleanField(self, jRowHasErrorFID) ? 1 : 0;
  row->sFieldCount = static_cast<int16_t>(nodes.size());
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", row).i32("jFieldCount", row->sFieldCount); });
  debugf("Row_toC: There are %d fields.\n", row->sFieldCount);
  if (!nodes.empty()) debugf("Row_toC: Linking fields...\n");
  LinkNodes(nodes, row->pFieldData);
  debugf("Row_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_toJava(JNIEnv *env, jobject self) {
  Frame trc(kRowToJava);
  if (!Open(env, trc, "Row_toJava", jRowPointerFID, __LINE__)) return;
  debugf("Row_toJava: Populating 'Row' from 'MK_ROW_DEF'...\n");
  auto *row = StructOf<MK_ROW_DEF>(env, self, jRowPointerFID);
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
    std::free(row);
    SetPointer(env, self, jRowPointerFID, nullptr);
    debugf("Row_free: Free of 'Row' done.\n");
  }
  debugf("Row_free: Done.\n");
}

namespace {

bool IsNarrowText(jint type) { return type == CHAR || type == VARCHAR || type == VARCHAR_SZ; }
bool IsWideText(jint type) { return type == WCHAR || type == WVARCHAR || type == WVARCHAR_SZ; }

// VARCHAR and WVARCHAR values begin with a signed 16-bit count of the bytes that follow, as everywhere
// else in the system. The text after the count sits two bytes in, off any 4-byte boundary, so the
// count and the wide characters are copied in and out bytewise.
constexpr int32_t kPrefixBytes = 2;

void StorePrefix(void *buffer, int32_t bytes) {
  const auto prefix = static_cast<int16_t>(bytes);
  std::memcpy(buffer, &prefix, sizeof prefix);
}

int32_t LoadPrefix(const void *buffer) {
  int16_t prefix = 0;
  std::memcpy(&prefix, buffer, sizeof prefix);
  return prefix;
}

// A VARCHAR value: the UTF-8 text after its count, as many whole characters as the buffer holds.
void StoreVarchar(MK_FIELD_DATA_DEF *field, const JavaChars &chars) {
  if (field->iSrcLen < kPrefixBytes) return;
  char *text = static_cast<char *>(field->pSrcBuf) + kPrefixBytes;
  const int32_t room = std::min<int32_t>(field->iSrcLen - kPrefixBytes, INT16_MAX);
  Convert16To8(text, room, chars.units(), chars.length(), nullptr);
  // On overflow the converter counts what the whole text needs; the buffer was zeroed, so what it
  // stored ends at the first zero.
  StorePrefix(field->pSrcBuf, static_cast<int32_t>(strnlen(text, static_cast<size_t>(room))));
}

// A WVARCHAR value: the characters after their count, as many as the buffer holds. False when the
// work buffer cannot be had.
bool StoreWVarchar(MK_FIELD_DATA_DEF *field, const JavaChars &chars) {
  if (field->iSrcLen < kPrefixBytes) return true;
  const int32_t room = std::min<int32_t>((field->iSrcLen - kPrefixBytes) / 4, INT16_MAX / 4);
  WorkBuffer<ZEMA_WCHAR> text(static_cast<size_t>(room) + 1);
  if (text.data() == nullptr) return false;
  int32_t stored = 0;
  Convert16To32(chars.units(), chars.length(), text.data(), room, &stored);
  stored = std::clamp<int32_t>(stored, 0, room);
  std::memcpy(static_cast<char *>(field->pSrcBuf) + kPrefixBytes, text.data(), static_cast<size_t>(stored) * 4);
  StorePrefix(field->pSrcBuf, stored * 4);
  return true;
}

// The characters of a WVARCHAR value, by its count and within the buffer, into `text` (aligned).
int32_t LoadWVarchar(const MK_FIELD_DATA_DEF *field, WorkBuffer<ZEMA_WCHAR> &text) {
  if (field->iSrcLen < kPrefixBytes || text.data() == nullptr) return 0;
  const int32_t room = (field->iSrcLen - kPrefixBytes) / 4;
  const int32_t count = std::clamp<int32_t>(LoadPrefix(field->pSrcBuf) / 4, 0, std::min<int32_t>(room, INT16_MAX / 4));
  std::memcpy(text.data(), static_cast<const char *>(field->pSrcBuf) + kPrefixBytes, static_cast<size_t>(count) * 4);
  return count;
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_toC(JNIEnv *env, jobject self) {
  Frame trc(kFieldToC);
  if (!Open(env, trc, "Field_toC", jFieldPointerFID, __LINE__)) return;
  debugf("Field_toC: Populating 'MK_FIELD_DATA_DEF' from 'Field'...\n");
  auto *field = StructOf<MK_FIELD_DATA_DEF>(env, self, jFieldPointerFID);
  debugf("Field_toC: The pointer is 0x%16.16lX\n", Addr(field));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", field); });
  if (field == nullptr) {
    debugf("Field_toC: Allocating 'Field'...\n");
    debugf("Field_toC: Allocating 'MK_FIELD_DATA_DEF'...\n");
    field = NewStruct<MK_FIELD_DATA_DEF>("DATA", MK_FIELD_DATA_DEF_LEN);
    if (field == nullptr) {
      throwZEMAException(env, "Field_toC malloc failed", ZEMA_MSG_JNI_NO_FIELD_DATA);
      trc.end(ZEMA_MSG_JNI_NO_FIELD_DATA, __LINE__);
      return;
    }
    SetPointer(env, self, jFieldPointerFID, field);
    debugf("Field_toC: Allocation of 'Field' done. Pointer is 0x%16.16lX\n", Addr(field));
  }
  const jint type = env->GetIntField(self, jFieldIdFID);
  const jint size = env->GetIntField(self, jFieldSourceSizeFID);
  debugf("Field_toC: The data type id is %d.\n", static_cast<int>(type));
  debugf("Field_toC: The source size is %d bytes.\n", static_cast<int>(size));
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", field).i32("jId", type).i32("jSourceSize", size); });
  // The buffer grows for a larger size and never shrinks; the service sees its whole size.
  if (field->pSrcBuf == nullptr || field->iSrcLen < size) {
    if (field->pSrcBuf != nullptr) {
      debugf("Field_toC: Freeing pSrcBuf for reallocation. Pointer is 0x%16.16lX\n", Addr(field->pSrcBuf));
    }
    std::free(field->pSrcBuf);
    field->pSrcBuf = nullptr;
    field->iSrcLen = size;
    if (size >= 1) {
      field->pSrcBuf = std::calloc(1, static_cast<size_t>(size));
      if (field->pSrcBuf == nullptr) {
        field->iSrcLen = 0;
        throwZEMAException(env, "Field_toC malloc failed", ZEMA_MSG_JNI_NO_FIELD_DATA);
        trc.end(ZEMA_MSG_JNI_NO_FIELD_DATA, __LINE__);
        return;
      }
      debugf("Field_toC: Allocation of pSrcBuf done %d bytes. Pointer is 0x%16.16lX\n", static_cast<int>(size),
             Addr(field->pSrcBuf));
    }
  }
  if (field->pSrcBuf != nullptr) std::memset(field->pSrcBuf, 0, static_cast<size_t>(field->iSrcLen));
  LocalRef<> value(env, env->GetObjectField(self, jFieldSourceFID));
  if (!value) {
    debugf("Field_toC: Source is NULL.\n");
    field->bSrcNull = 1;
  } else {
    field->bSrcNull = 0;
    if (env->IsInstanceOf(value.get(), jStringClass)) {
      debugf("Field_toC: The source is a string...\n");
      JavaChars chars(env, static_cast<jstring>(value.get()));
      if (field->pSrcBuf != nullptr && chars.length() > 0) {
        if (type == VARCHAR) {
          StoreVarchar(field, chars);
        } else if (type == WVARCHAR) {
          if (!StoreWVarchar(field, chars)) {
            throwZEMAException(env, "Field_toC malloc failed", ZEMA_MSG_JNI_NO_FIELD_DATA);
            trc.end(ZEMA_MSG_JNI_NO_FIELD_DATA, __LINE__);
            return;
          }
        } else if (IsNarrowText(type)) {
          Convert16To8(static_cast<char *>(field->pSrcBuf), field->iSrcLen, chars.units(), chars.length(), nullptr);
        } else if (IsWideText(type)) {
          // One character stays free for the terminator.
          Convert16To32(chars.units(), chars.length(), static_cast<ZEMA_WCHAR *>(field->pSrcBuf),
                        field->iSrcLen / 4 - 1, nullptr);
        }
      }
    }
  }
  // A text that an earlier service call left for Field.toJava goes with the destination pointer.
  std::free(field->pDstBuf);
  field->pDstBuf = nullptr;
  field->iRetCode = env->GetIntField(self, jFieldErrorCodeFID);
  debugf("Field_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_toJava(JNIEnv *env, jobject self) {
  Frame trc(kFieldToJava);
  if (!Open(env, trc, "Field_toJava", jFieldPointerFID, __LINE__)) return;
  debugf("Field_toJava: Populating 'Field' from 'MK_FIELD_DATA_DEF'...\n");
  auto *field = StructOf<MK_FIELD_DATA_DEF>(env, self, jFieldPointerFID);
  debugf("Field_toJava: The pointer is 0x%16.16lX\n", Addr(field));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", field); });
  if (field == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  const jint type = env->GetIntField(self, jFieldIdFID);
  debugf("Field_toJava: The data type id is %d.\n", static_cast<int>(type));
  env->SetIntField(self, jFieldErrorCodeFID, field->iRetCode);
  if (field->bSrcNull) {
    debugf("Field_toJava: Source is null.\n");
    env->SetObjectField(self, jFieldSourceFID, nullptr);
  } else if (field->pSrcBuf != nullptr && IsNarrowText(type)) {
    debugf("Field_toJava: The source data type is a 'CHAR' variation.\n");
  } else if (field->pSrcBuf != nullptr && IsWideText(type)) {
    debugf("Field_toJava: The source data type is a 'WCHAR' variation.\n");
    auto *text = static_cast<ZEMA_WCHAR *>(field->pSrcBuf);
    const int32_t capacity = field->iSrcLen / 4;
    int32_t count = capacity;
    WorkBuffer<ZEMA_WCHAR> copy(type == WVARCHAR ? static_cast<size_t>(std::max(capacity, 0)) + 1 : 0);
    if (type == WVARCHAR) {
      count = LoadWVarchar(field, copy);
      text = copy.data();
    } else if (type == WVARCHAR_SZ) {
      if (capacity > 0) text[capacity - 1] = 0;
      count = static_cast<int32_t>(WideLength(text, static_cast<size_t>(std::max(capacity, 0))));
    }
    debugf("Field_toJava: Source string length is %d chars. SrcBufLen is %d bytes\n", static_cast<int>(count),
           static_cast<int>(field->iSrcLen));
    // A WCHAR value keeps the buffer's trailing zero characters. Without a work buffer for a WVARCHAR
    // value, source stays as it was rather than turn empty.
    if (text != nullptr) {
      LocalRef<jstring> source(env, NewStringKeepingZeros(env, text, count));
      env->SetObjectField(self, jFieldSourceFID, source.get());
    }
  }
  if (field->iRetCode != 0) {
#ifndef ZEMA_JNI_MOD
    if (const ZEMA_WCHAR *message = GetErrorMsg(field->iRetCode); message != nullptr) {
      LocalRef<jstring> text(env,
                             NewStringFromWide(env, message, static_cast<int32_t>(WideLength(message, kMessageChars))));
      env->SetObjectField(self, jFieldErrorMessageFID, text.get());
    }
#else
    if (field->pDstBuf != nullptr) {
      auto *message = static_cast<const ZEMA_WCHAR *>(field->pDstBuf);
      LocalRef<jstring> text(env, NewStringFromWide(env, message, static_cast<int32_t>(WideLength(message, SIZE_MAX))));
      env->SetObjectField(self, jFieldErrorMessageFID, text.get());
      std::free(field->pDstBuf);
      field->pDstBuf = nullptr;
      env->SetObjectField(self, jFieldDestinationFID, nullptr);
    }
#endif
  }
  debugf("Field_toJava: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_free(JNIEnv *env, jobject self) {
  if (jFieldPointerFID == nullptr) return;
  debugf("Field_free: Freeing 'Field'...\n");
  auto *field = StructOf<MK_FIELD_DATA_DEF>(env, self, jFieldPointerFID);
  debugf("Field_free: The pointer is 0x%16.16lX\n", Addr(field));
  if (field != nullptr) {
    if (field->pSrcBuf != nullptr) debugf("Field_free: Freeing source buffer...0x%16.16lX\n", Addr(field->pSrcBuf));
    std::free(field->pSrcBuf);
    if (field->pDstBuf != nullptr) {
      debugf("Field_free: Freeing destination buffer...0x%16.16lX\n", Addr(field->pDstBuf));
    }
    std::free(field->pDstBuf);
    debugf("Field_free: Freeing 'MK_FIELD_DATA_DEF'...\n");
    std::free(field);
    SetPointer(env, self, jFieldPointerFID, nullptr);
    debugf("Field_free: Free of 'Field' done.\n");
  }
  debugf("Field_free: Done.\n");
}
