// The natives of the row objects: RowSet, Row and Field, and the values that cross in the fields.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "jni_internal.h"
#include "zema/cnv_text.h"
#include "zema/export.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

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
  if (!CollectNodes(env, "RowSet_toC", array.get(), true, jRowClass, jRowPointerFID, INT32_MAX, nodes)) {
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
  if (!CollectNodes(env, "Row_toC", array.get(), true, jFieldClass, jFieldPointerFID, INT16_MAX, nodes)) {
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

// What storing a value came to.
enum class Stored { kDone, kTooLong, kNoMemory };

// The room for a value's text in a buffer of `size` bytes of a type: bytes of UTF-8 or wide
// characters, after a length prefix and before a terminator; below 0 when not even those fit.
int32_t TextRoom(jint type, int32_t size) {
  switch (type) {
    case CHAR:
      return size;
    case VARCHAR:
      return std::min<int32_t>(size - kPrefixBytes, INT16_MAX);
    case VARCHAR_SZ:
      return size - 1;
    case WCHAR:
      return size / 4;
    case WVARCHAR:
      return size < kPrefixBytes ? -1 : std::min<int32_t>((size - kPrefixBytes) / 4, INT16_MAX / 4);
    default:  // WVARCHAR_SZ
      return size / 4 - 1;
  }
}

// Writes a value of well-formed text, whole, into the zeroed source buffer in the form of its type:
// CHAR and WCHAR padded with blanks to the end as such columns are, VARCHAR and WVARCHAR after
// their byte count, the _SZ types with a terminator. A value that does not fit is not written at
// all: the service would mask a part of it as if it were the value.
Stored StoreValue(MK_FIELD_DATA_DEF *field, jint type, const uint16_t *units, jsize n) {
  char *buffer = static_cast<char *>(field->pSrcBuf);
  const int32_t size = buffer == nullptr ? 0 : std::max(field->iSrcLen, 0);
  const int32_t room = TextRoom(type, size);
  if (n == 0 && room < 0) return Stored::kDone;  // an empty value is the zeroed buffer
  if (room < 0 || (n > 0 && room == 0)) return Stored::kTooLong;
  char *text = type == VARCHAR || type == WVARCHAR ? buffer + kPrefixBytes : buffer;
  int32_t stored = 0;
  int status = 0;
  if (IsNarrowText(type)) {
    if (n > 0) status = Convert16To8(text, room, units, n, &stored);
    if (status == 0 && type == VARCHAR) StorePrefix(buffer, stored);
    if (status == 0 && type == CHAR) std::memset(text + stored, ' ', static_cast<size_t>(room - stored));
  } else if (type == WVARCHAR) {
    // After the length prefix the characters sit off the 4-byte boundary: they go through an
    // aligned work buffer.
    WorkBuffer<ZEMA_WCHAR> wide(static_cast<size_t>(room) + 1);
    if (wide.data() == nullptr) return Stored::kNoMemory;
    if (n > 0) status = Convert16To32(units, n, wide.data(), room, &stored);
    if (status == 0) {
      std::memcpy(text, wide.data(), static_cast<size_t>(stored) * 4);
      StorePrefix(buffer, stored * 4);
    }
  } else {
    // The buffer comes from calloc, so the characters at its start are aligned.
    auto *wide = reinterpret_cast<ZEMA_WCHAR *>(text);
    if (n > 0) status = Convert16To32(units, n, wide, room, &stored);
    if (status == 0 && type == WCHAR) std::fill(wide + stored, wide + room, static_cast<ZEMA_WCHAR>(' '));
  }
  if (status == 0) return Stored::kDone;
  if (buffer != nullptr) std::memset(buffer, 0, static_cast<size_t>(size));
  return Stored::kTooLong;
}

// The Java string of the value in a field's source buffer, read the way StoreValue wrote it: fixed
// values whole (with their padding), length-prefixed ones by their count, terminated ones to their
// terminator. False when the buffer holds no well-formed text.
bool LoadValue(JNIEnv *env, MK_FIELD_DATA_DEF *field, jint type, jstring &out) {
  auto *buffer = static_cast<char *>(field->pSrcBuf);
  const int32_t size = std::max(field->iSrcLen, 0);
  const bool wide = IsWideText(type);
  size_t count = wide ? static_cast<size_t>(size / 4) : static_cast<size_t>(size);
  const char *text = buffer;
  if (type == VARCHAR || type == WVARCHAR) {
    const int32_t room = size < kPrefixBytes ? 0 : size - kPrefixBytes;
    const int32_t stated = size < kPrefixBytes ? 0 : std::clamp(LoadPrefix(buffer), 0, room);
    text = buffer + kPrefixBytes;
    count = wide ? static_cast<size_t>(stated / 4) : static_cast<size_t>(stated);
  } else if (type == VARCHAR_SZ && count > 0) {
    buffer[count - 1] = 0;
    count = strnlen(buffer, count);
  } else if (type == WVARCHAR_SZ && count > 0) {
    ZEMA_StoreWide(buffer, count - 1, 0);
    count = ZEMA_FindWide(buffer, count, 0);
  }
  if (wide) {
    debugf("Field_toJava: Source string length is %d chars. SrcBufLen is %d bytes\n", static_cast<int>(count),
           static_cast<int>(field->iSrcLen));
  }
  return wide ? StringOfWide(env, text, count, out) : StringOfUtf8(env, text, count, out);
}

// Refuses, before anything is allocated, a field that no value of the bindings can be written for.
bool AcceptField(JNIEnv *env, jint type, jobject value) {
  char text[192];
  if (!IsNarrowText(type) && !IsWideText(type)) {
    std::snprintf(text, sizeof text,
                  "Field_toC: data type id %d is not supported: a Field's id is 1 to 6 (CHAR, VARCHAR, VARCHAR_SZ, "
                  "WCHAR, WVARCHAR, WVARCHAR_SZ)",
                  static_cast<int>(type));
    throwZEMAException(env, text, ZEMA_MSG_JNI_DATATYPE);
    return false;
  }
  if (value != nullptr && !env->IsInstanceOf(value, jStringClass)) {
    char name[96];
    ClassNameOf(env, value, name, sizeof name);
    std::snprintf(text, sizeof text,
                  "Field_toC: a source of class %s is not supported: a Field's source is a String or null", name);
    throwZEMAException(env, text, ZEMA_MSG_JNI_DATATYPE);
    return false;
  }
  return true;
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_toC(JNIEnv *env, jobject self) {
  Frame trc(kFieldToC);
  if (!Open(env, trc, "Field_toC", jFieldPointerFID, __LINE__)) return;
  debugf("Field_toC: Populating 'MK_FIELD_DATA_DEF' from 'Field'...\n");
  auto *block = StructOf<FieldBlock>(env, self, jFieldPointerFID);
  debugf("Field_toC: The pointer is 0x%16.16lX\n", Addr(block));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", block); });
  const jint type = env->GetIntField(self, jFieldIdFID);
  const jint size = env->GetIntField(self, jFieldSourceSizeFID);
  LocalRef<> value(env, env->GetObjectField(self, jFieldSourceFID));
  if (!AcceptField(env, type, value.get())) {
    trc.end(ZEMA_MSG_JNI_DATATYPE, __LINE__);
    return;
  }
  auto failed = [&](int code) {
    throwZEMAException(env, "Field_toC malloc failed", code);
    trc.end(code, __LINE__);
  };
  if (block == nullptr) {
    debugf("Field_toC: Allocating 'Field'...\n");
    debugf("Field_toC: Allocating 'MK_FIELD_DATA_DEF'...\n");
    block = NewStruct<FieldBlock>("DATA", MK_FIELD_DATA_DEF_LEN);
    if (block == nullptr) return failed(ZEMA_MSG_JNI_NO_FIELD_DATA);
    SetPointer(env, self, jFieldPointerFID, block);
    debugf("Field_toC: Allocation of 'Field' done. Pointer is 0x%16.16lX\n", Addr(block));
  }
  MK_FIELD_DATA_DEF *field = &block->data;
  debugf("Field_toC: The data type id is %d.\n", static_cast<int>(type));
  debugf("Field_toC: The source size is %d bytes.\n", static_cast<int>(size));
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", block).i32("jId", type).i32("jSourceSize", size); });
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
        return failed(ZEMA_MSG_JNI_NO_FIELD_DATA);
      }
      debugf("Field_toC: Allocation of pSrcBuf done %d bytes. Pointer is 0x%16.16lX\n", static_cast<int>(size),
             Addr(field->pSrcBuf));
    }
  }
  if (field->pSrcBuf != nullptr) std::memset(field->pSrcBuf, 0, static_cast<size_t>(field->iSrcLen));
  block->iType = type;
  block->iRefusal = 0;
  field->bSrcNull = value ? 0 : 1;
  if (!value) {
    debugf("Field_toC: Source is NULL.\n");
  } else {
    debugf("Field_toC: The source is a string...\n");
    JavaChars chars(env, static_cast<jstring>(value.get()));
    // Text that would reach the service cut short or broken is kept out of it: the field fails
    // instead of masking a part of its value. A fixed-length value may end in zeros as padding,
    // which blanks replace.
    jsize n = chars.length();
    while ((type == CHAR || type == WCHAR) && n > 0 && chars.units()[n - 1] == 0) --n;
    if (FindTextFault(chars.units(), n)) {
      block->iRefusal = ZEMA_MSG_JNI_SOURCE_CONVERSION;
    } else {
      switch (StoreValue(field, type, chars.units(), n)) {
        case Stored::kDone:
          break;
        case Stored::kTooLong:
          block->iRefusal = ZEMA_MSG_JNI_SOURCE_TOO_LONG;
          break;
        case Stored::kNoMemory:
          return failed(ZEMA_MSG_JNI_NO_FIELD_DATA);
      }
    }
    if (block->iRefusal != 0) field->bSrcNull = 1;
  }
  // A text that an earlier service call left for Field.toJava goes with the destination pointer.
  std::free(field->pDstBuf);
  field->pDstBuf = nullptr;
  field->iRetCode = block->iRefusal != 0 ? block->iRefusal : env->GetIntField(self, jFieldErrorCodeFID);
  debugf("Field_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_toJava(JNIEnv *env, jobject self) {
  Frame trc(kFieldToJava);
  if (!Open(env, trc, "Field_toJava", jFieldPointerFID, __LINE__)) return;
  debugf("Field_toJava: Populating 'Field' from 'MK_FIELD_DATA_DEF'...\n");
  auto *block = StructOf<FieldBlock>(env, self, jFieldPointerFID);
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
  // field the refusal's code.
  const bool kept = block->iRefusal != 0;
  if (!kept && field->bSrcNull) {
    debugf("Field_toJava: Source is null.\n");
    env->SetObjectField(self, jFieldSourceFID, nullptr);
  } else if (!kept && field->pSrcBuf != nullptr) {
    debugf(IsNarrowText(type) ? "Field_toJava: The source data type is a 'CHAR' variation.\n"
                              : "Field_toJava: The source data type is a 'WCHAR' variation.\n");
    jstring made = nullptr;
    if (!LoadValue(env, field, type, made)) {
      // What the buffer holds is no text: the caller's value stays, and the code says it is not masked.
      field->iRetCode = ZEMA_MSG_JNI_MASKED_CONVERSION;
    } else if (made == nullptr) {
      trc.end(-1, __LINE__);  // the virtual machine's error is pending
      return;
    } else {
      LocalRef<jstring> source(env, made);
      env->SetObjectField(self, jFieldSourceFID, source.get());
    }
  }
  env->SetIntField(self, jFieldErrorCodeFID, field->iRetCode);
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
  auto *block = StructOf<FieldBlock>(env, self, jFieldPointerFID);
  debugf("Field_free: The pointer is 0x%16.16lX\n", Addr(block));
  if (block != nullptr) {
    MK_FIELD_DATA_DEF *field = &block->data;
    if (field->pSrcBuf != nullptr) debugf("Field_free: Freeing source buffer...0x%16.16lX\n", Addr(field->pSrcBuf));
    std::free(field->pSrcBuf);
    if (field->pDstBuf != nullptr) {
      debugf("Field_free: Freeing destination buffer...0x%16.16lX\n", Addr(field->pDstBuf));
    }
    std::free(field->pDstBuf);
    debugf("Field_free: Freeing 'MK_FIELD_DATA_DEF'...\n");
    std::free(block);
    SetPointer(env, self, jFieldPointerFID, nullptr);
    debugf("Field_free: Free of 'Field' done.\n");
  }
  debugf("Field_free: Done.\n");
}

// ==== The row set as serviceProvider0 hands it over ====

namespace zema::jni {

bool RelinkRowSet(JNIEnv *env, jobject rs, MK_ROWSET_DEF *rows, LinkedRows &linked) {
  linked.rows.clear();
  linked.refused.clear();
  LocalRef<jobjectArray> array(env, static_cast<jobjectArray>(env->GetObjectField(rs, jRowSetRowsFID)));
  std::vector<MK_ROW_DEF *> rowNodes;
  if (!CollectNodes(env, "serviceProvider0: RowSet.rows", array.get(), true, jRowClass, jRowPointerFID, INT32_MAX,
                    rowNodes)) {
    return false;
  }
  if (rowNodes.empty()) return true;
  // The fields of all rows in one list, row i's from starts[i] to starts[i + 1].
  std::vector<MK_FIELD_DATA_DEF *> fieldNodes;
  std::vector<size_t> starts{0};
  starts.reserve(rowNodes.size() + 1);
  char who[96];
  for (size_t i = 0; i < rowNodes.size(); ++i) {
    LocalRef<> row(env, env->GetObjectArrayElement(array.get(), static_cast<jsize>(i)));
    LocalRef<> fields(env, env->GetObjectField(row.get(), jRowFieldsFID));
    std::snprintf(who, sizeof who, "serviceProvider0: RowSet.rows[%zu].fields", i);
    if (!AppendNodes(env, who, fields.get(), true, jFieldClass, jFieldPointerFID, INT16_MAX, fieldNodes)) {
      return false;
    }
    starts.push_back(fieldNodes.size());
  }
  // A field twice in one row, or in two rows of the set, would be masked twice over and end the
  // chains it stands in.
  if (size_t first = 0, second = 0; FindRepeat(fieldNodes, first, second)) {
    auto rowOf = [&](size_t k) {
      return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), k) - starts.begin()) - 1;
    };
    const size_t firstRow = rowOf(first), secondRow = rowOf(second);
    char text[192];
    std::snprintf(text, sizeof text,
                  "serviceProvider0: field %zu of row %zu is the same object as field %zu of row %zu",
                  second - starts[secondRow], secondRow, first - starts[firstRow], firstRow);
    throwZEMAException(env, text, -1);
    return false;
  }
  rows->iCount = static_cast<int32_t>(rowNodes.size());
  LinkNodes(rowNodes, rows->pRowDefine);
  for (size_t i = 0; i < rowNodes.size(); ++i) {
    MK_ROW_DEF *row = rowNodes[i];
    MK_FIELD_DATA_DEF *const *fields = fieldNodes.data() + starts[i];
    const size_t count = starts[i + 1] - starts[i];
    row->bProcessed = 0;
    row->sFieldCount = static_cast<int16_t>(count);
    if (count == 0) row->pFieldData = nullptr;
    LinkNodes(fields, count, row->pFieldData);
    for (size_t k = 0; k < count; ++k) {
      // The bindings hand over no destination buffer; a text that an earlier call left for
      // Field.toJava belongs to that call.
      std::free(fields[k]->pDstBuf);
      fields[k]->pDstBuf = nullptr;
      auto *block = reinterpret_cast<FieldBlock *>(fields[k]);
      if (block->iRefusal != 0) linked.refused.push_back({row, block});
    }
  }
  linked.rows = std::move(rowNodes);
  return true;
}

}  // namespace zema::jni
