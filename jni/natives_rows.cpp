// The natives of the row objects: RowSet, Row and Field, the values that cross in the fields, and
// the row set as serviceProvider0 hands it over.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "claims.h"
#include "jni_internal.h"
#include "rows.h"
#include "zema/cnv_text.h"
#include "zema/export.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

using namespace zema::jni;

namespace zema::jni {

namespace {

template <typename Block>
BlockGuard &GuardOf(void *block) {
  return static_cast<Block *>(block)->guard;
}

void DestroyField(void *p) {
  auto *block = static_cast<FieldBlock *>(p);
  std::free(block->data.pSrcBuf);
  std::free(block->data.pDstBuf);
  std::free(block);
}

void DestroyPlain(void *p) { std::free(p); }

template <typename Block>
Block *NewBlock(const char (&eye)[5], int16_t length) {
  auto *p = static_cast<Block *>(std::calloc(1, sizeof(Block)));
  if (p != nullptr) zema::InitHeader(p->data.hdr, eye, length);
  return p;
}

}  // namespace

const BlockKind kFieldKind{GuardOf<FieldBlock>, DestroyField};
const BlockKind kRowKind{GuardOf<RowBlock>, DestroyPlain};
const BlockKind kRowSetKind{GuardOf<RowSetBlock>, DestroyPlain};

}  // namespace zema::jni

namespace {

// Why an element of an array could not be claimed, and where.
struct ElementFault {
  Claimed what = Claimed::kDone;
  size_t index = 0;
  uint64_t firstSlot = 0;
  explicit operator bool() const { return what != Claimed::kDone; }
};

// The local references of a long array's elements go a frame at a time: deleting each costs more
// than the rest of its claim. A short array's are deleted one by one, since a frame of its own
// would cost more than the deletions.
constexpr jsize kFrameElements = 256;
constexpr jsize kShortArray = 16;

// Claims the blocks of elements `from` to `to` of an array, in order, into `nodes`, through
// `claim(element, slot, block, firstSlot)`; each claim's slot is `slotBase` plus its index. An array
// holds only its own class (the virtual machine sees to that), so no element needs a class check.
// Stops at the first element that cannot be claimed. Throws std::bad_alloc.
template <typename Node, typename ClaimOne>
ElementFault ClaimRange(JNIEnv *env, jobjectArray array, jsize from, jsize to, bool deleteEach, uint64_t slotBase,
                        ClaimOne &&claim, std::vector<Node *> &nodes) {
  for (jsize i = from; i < to; ++i) {
    jobject element = env->GetObjectArrayElement(array, i);
    void *block = nullptr;
    uint64_t first = 0;
    Claimed got = Claimed::kNone;
    try {
      // So that a claimed block always gets its place.
      if (nodes.size() == nodes.capacity()) nodes.reserve(2 * nodes.capacity() + 8);
      got = claim(element, slotBase + static_cast<uint64_t>(i), block, first);
    } catch (...) {
      if (deleteEach && element != nullptr) env->DeleteLocalRef(element);
      throw;
    }
    if (deleteEach && element != nullptr) env->DeleteLocalRef(element);
    if (got != Claimed::kDone) return ElementFault{got, static_cast<size_t>(i), first - slotBase};
    nodes.push_back(static_cast<Node *>(block));
  }
  return ElementFault{};
}

// `inFrame`: the caller's local frame has room for the references of a short array's elements.
template <typename Node, typename ClaimOne>
ElementFault ClaimElements(JNIEnv *env, jobjectArray array, jsize size, uint64_t slotBase, ClaimOne &&claim,
                           std::vector<Node *> &nodes, bool inFrame = false) {
  if (size <= kShortArray) return ClaimRange(env, array, 0, size, !inFrame, slotBase, claim, nodes);
  for (jsize from = 0; from < size; from += kFrameElements) {
    if (env->PushLocalFrame(kFrameElements) != 0) throw std::bad_alloc();
    ElementFault fault;
    try {
      fault = ClaimRange(env, array, from, std::min(size, from + kFrameElements), false, slotBase, claim, nodes);
    } catch (...) {
      env->PopLocalFrame(nullptr);
      throw;
    }
    env->PopLocalFrame(nullptr);
    if (fault) return fault;
  }
  return ElementFault{};
}

// Raises the refusal of an element that could not be claimed, as "<who>: element <i> ...".
void ThrowElementFault(JNIEnv *env, const char *who, const ElementFault &fault) {
  char text[384];
  switch (fault.what) {
    case Claimed::kNone:
      std::snprintf(text, sizeof text, "%s: element %zu has no native structure (its toC has not run, or it was freed)",
                    who, fault.index);
      break;
    case Claimed::kRepeat:
      std::snprintf(text, sizeof text, "%s: element %zu is the same object as element %llu", who, fault.index,
                    static_cast<unsigned long long>(fault.firstSlot));
      break;
    default:
      std::snprintf(text, sizeof text, "%s: element %zu is in use by another call on another thread", who,
                    fault.index);
      break;
  }
  throwZEMAException(env, text, -1);
}

void ThrowInUse(JNIEnv *env, const char *who, const char *what) {
  char text[192];
  std::snprintf(text, sizeof text, "%s: the %s is in use by another call on another thread", who, what);
  throwZEMAException(env, text, -1);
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
    char text[96];
    std::snprintf(text, sizeof text, "%s malloc failed", who);
    throwZEMAException(env, text, -1);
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
    if (env->ExceptionCheck()) return false;  // the virtual machine's own error says it
    char text[96];
    std::snprintf(text, sizeof text, "%s malloc failed", who);
    throwZEMAException(env, text, -1);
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
    char text[96];
    std::snprintf(text, sizeof text, "%s malloc failed", who);
    throwZEMAException(env, text, -1);
    return false;
  }
  return true;
}

}  // namespace

// ==== RowSet, Row, Field ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_toC(JNIEnv *env, jobject self) {
  Frame trc(kRowSetToC);
  if (!Open(env, trc, "RowSet_toC", jRowSetPointerFID, __LINE__)) return;
  debugf("RowSet_toC: Populating 'MK_ROWSET_DEF' from 'Rowset'...\n");
  ClaimSet claims;
  RowSetBlock *block = nullptr;
  if (!ClaimSelf(env, self, jRowSetPointerFID, kRowSetKind, "RowSet_toC", "row set", claims, block)) {
    trc.end(-1, __LINE__);
    return;
  }
  debugf("RowSet_toC: The pointer is 0x%16.16lX\n", Addr(block));
  std::vector<MK_ROW_DEF *> nodes;
  if (!ClaimArray(env, "RowSet_toC", self, jRowSetRowsFID, jRowPointerFID, kRowKind, INT32_MAX, claims, nodes)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (block == nullptr) {
    debugf("RowSet_toC: Allocating 'Rowset'...\n");
    debugf("RowSet_toC: Allocating 'MK_ROWSET_DEF'...\n");
    block = NewBlock<RowSetBlock>("RWST", MK_ROWSET_DEF_LEN);
    if (block == nullptr) {
      throwZEMAException(env, "RowSet_toC malloc failed", ZEMA_MSG_JNI_NO_ROWSET);
      trc.end(ZEMA_MSG_JNI_NO_ROWSET, __LINE__);
      return;
    }
    debugf("RowSet_toC: Allocated 'MK_ROWSET_DEF'...0x%16.16lX\n", Addr(block));
    if (!InstallSelf(env, self, jRowSetPointerFID, kRowSetKind, "RowSet_toC", "row set", claims, block)) {
      trc.end(-1, __LINE__);
      return;
    }
    debugf("RowSet_toC: Allocation of 'Rowset' done. Pointer is 0x%16.16lX\n", Addr(block));
  }
  MK_ROWSET_DEF *rows = &block->data;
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
    FreeClaimable(env, self, jRowSetPointerFID, kRowSetKind);
    debugf("RowSet_free: Free of 'Rowset' done.\n");
  }
  debugf("RowSet_free: Done.\n");
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_toC(JNIEnv *env, jobject self) {
  Frame trc(kRowToC);
  if (!Open(env, trc, "Row_toC", jRowPointerFID, __LINE__)) return;
  debugf("Row_toC: Populating 'MK_ROW_DEF' from 'Row'...\n");
  ClaimSet claims;
  RowBlock *block = nullptr;
  if (!ClaimSelf(env, self, jRowPointerFID, kRowKind, "Row_toC", "row", claims, block)) {
    trc.end(-1, __LINE__);
    return;
  }
  debugf("Row_toC: The pointer is 0x%16.16lX\n", Addr(block));
  std::vector<MK_FIELD_DATA_DEF *> nodes;
  if (!ClaimArray(env, "Row_toC", self, jRowFieldsFID, jFieldPointerFID, kFieldKind, INT16_MAX, claims, nodes)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (block == nullptr) {
    debugf("Row_toC: Allocating 'Row'...\n");
    debugf("Row_toC: Allocating 'MK_ROW_DEF'...\n");
    block = NewBlock<RowBlock>("ROWD", MK_ROW_DEF_LEN);
    if (block == nullptr) {
      throwZEMAException(env, "Row_toC malloc failed", ZEMA_MSG_JNI_NO_ROW);
      trc.end(ZEMA_MSG_JNI_NO_ROW, __LINE__);
      return;
    }
    if (!InstallSelf(env, self, jRowPointerFID, kRowKind, "Row_toC", "row", claims, block)) {
      trc.end(-1, __LINE__);
      return;
    }
    debugf("Row_toC: Allocation of 'Row' done. Pointer is 0x%16.16lX\n", Addr(block));
  }
  MK_ROW_DEF *row = &block->data;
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

// The bytes of a buffer of `size` bytes that a value of the type can use: a wide value takes whole
// 4-byte characters (after the count of a WVARCHAR), and the bytes after the last whole one stay
// out of the service, which would refuse a size that ends inside a character.
int32_t UsableBytes(jint type, int32_t size) {
  if (size <= 0) return 0;
  switch (type) {
    case WCHAR:
    case WVARCHAR_SZ:
      return size & ~3;
    case WVARCHAR:
      return size < kPrefixBytes ? size : kPrefixBytes + ((size - kPrefixBytes) & ~3);
    default:
      return size;
  }
}

// What storing a value came to.
enum class Stored { kDone, kTooLong, kNotText };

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

// Clears the start of a buffer that holds no value for the service (a null or refused one).
void ClearValue(MK_FIELD_DATA_DEF *field) {
  if (field->pSrcBuf != nullptr && field->iSrcLen > 0) {
    std::memset(field->pSrcBuf, 0, static_cast<size_t>(std::min(field->iSrcLen, 8)));
  }
}

// Writes a value, whole, into the source buffer in the form of its type: CHAR and WCHAR padded with
// blanks to the end as such columns are, VARCHAR and WVARCHAR after their byte count, the _SZ types
// with a terminator. A value that is not text that native text can carry (FindTextFault) or that does
// not fit is not stored as a value: the service would mask a part of it as if it were the value.
Stored StoreValue(MK_FIELD_DATA_DEF *field, jint type, const uint16_t *units, jsize n) {
  if (IsNarrowText(type) && FindTextFault(units, n)) return Stored::kNotText;
  char *buffer = static_cast<char *>(field->pSrcBuf);
  const int32_t size = buffer == nullptr ? 0 : field->iSrcLen;
  const int32_t room = TextRoom(type, size);
  if (n == 0 && room < 0) return Stored::kDone;  // no buffer: an empty value has nothing to write
  if (room < 0 || (n > 0 && room == 0)) return FindTextFault(units, n) ? Stored::kNotText : Stored::kTooLong;
  char *text = type == VARCHAR || type == WVARCHAR ? buffer + kPrefixBytes : buffer;
  int32_t stored = 0;
  if (IsNarrowText(type)) {
    if (n > 0 && Convert16To8(text, room, units, n, &stored) != 0) return Stored::kTooLong;
    if (type == VARCHAR) StorePrefix(buffer, stored);
    if (type == VARCHAR_SZ) text[stored] = 0;
    if (type == CHAR && stored < room) std::memset(text + stored, ' ', static_cast<size_t>(room - stored));
    return Stored::kDone;
  }
  // Wide text is checked as it is stored, in one pass. Characters after a WVARCHAR's count sit off
  // the 4-byte boundary: they are stored bytewise.
  int32_t at = 0;
  for (jsize i = 0; i < n; ++i) {
    if (at == room) return FindTextFault(units + i, n - i) ? Stored::kNotText : Stored::kTooLong;
    uint32_t c = units[i];
    if (c == 0 || c - 0xD800u < 0x800u) {
      if (c == 0 || c >= 0xDC00 || i + 1 == n || units[i + 1] - 0xDC00u >= 0x400u) return Stored::kNotText;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    ZEMA_StoreWide(text, static_cast<size_t>(at++), c);
  }
  if (type == WVARCHAR) StorePrefix(buffer, at * 4);
  if (type == WVARCHAR_SZ) ZEMA_StoreWide(text, static_cast<size_t>(at), 0);
  if (type == WCHAR) {
    for (int32_t i = at; i < room; ++i) ZEMA_StoreWide(text, static_cast<size_t>(i), ' ');
  }
  return Stored::kDone;
}

// The Java string of the value in a field's source buffer, read the way StoreValue wrote it: fixed
// values whole (with their padding), length-prefixed ones by their count, terminated ones to their
// terminator, or to the buffer's end where the masked value filled it whole. False, with nothing
// raised, when the buffer holds no well-formed text; else true, with `out` the string or null with an
// exception pending (no room for the text).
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
  } else if (type == VARCHAR_SZ) {
    count = strnlen(buffer, count);
  } else if (type == WVARCHAR_SZ) {
    count = ZEMA_FindWide(buffer, count, 0);
  }
  if (wide) {
    debugf("Field_toJava: Source string length is %d chars. SrcBufLen is %d bytes\n", static_cast<int>(count),
           static_cast<int>(field->iSrcLen));
  }
  if (wide) return StringOfWide(env, text, count, out, "Field_toJava");
  return StringOfUtf8(env, text, count, out, "Field_toJava");
}

// The codes that the bindings give a value themselves: kept out of the service, left unprocessed by
// it, or masked into no text. toJava writes them into errorCode like any other, so the next toC finds
// them there; they are an earlier call's outcome, never the caller's. The test is by the code, not by
// what the block remembers, because the caller may free the structure in between and a new block
// remembers nothing.
bool IsBindingsOwnCode(jint code) {
  switch (code) {
    case ZEMA_MSG_JNI_NOT_MASKED:
    case ZEMA_MSG_JNI_SOURCE_TOO_LONG:
    case ZEMA_MSG_JNI_SOURCE_CONVERSION:
    case ZEMA_MSG_JNI_MASKED_CONVERSION:
      return true;
    default:
      return false;
  }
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
  block->iRefusal = 0;
  field->bSrcNull = value != nullptr ? 0 : 1;
  if (value == nullptr) {
    debugf("Field_toC: Source is NULL.\n");
    ClearValue(field);
  } else {
    debugf("Field_toC: The source is a string...\n");
    JavaChars chars(env, static_cast<jstring>(value));
    if (!chars.ok()) return failed(ZEMA_MSG_JNI_NO_FIELD_DATA);
    // Text that would reach the service cut short or broken is kept out of it: the field fails
    // instead of masking a part of its value. A fixed-length value may end in zeros as padding,
    // which blanks replace.
    jsize n = chars.length();
    while ((type == CHAR || type == WCHAR) && n > 0 && chars.units()[n - 1] == 0) --n;
    switch (StoreValue(field, type, chars.units(), n)) {
      case Stored::kDone:
        break;
      case Stored::kTooLong:
        block->iRefusal = ZEMA_MSG_JNI_SOURCE_TOO_LONG;
        break;
      case Stored::kNotText:
        block->iRefusal = ZEMA_MSG_JNI_SOURCE_CONVERSION;
        break;
    }
    if (block->iRefusal != 0) {
      field->bSrcNull = 1;
      ClearValue(field);
    }
  }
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
      trc.end(-1, __LINE__);  // no room for the text: an exception is pending, the fields as they were
      return;
    } else {
      LocalRef<jstring> source(env, made);
      env->SetObjectField(self, jFieldSourceFID, source.get());
    }
  }
  env->SetIntField(self, jFieldErrorCodeFID, field->iRetCode);
  // The message is the text of this code or none: a text left from an earlier failure would report
  // one that did not happen.
  size_t chars = 0;
  const ZEMA_WCHAR *message = field->iRetCode != 0 ? FieldMessage(field, chars) : nullptr;
  if (message == nullptr) {
    // Cleared only where a text may be, so that a field that keeps masking costs no further call.
    if (block->iMessage != 0) env->SetObjectField(self, jFieldErrorMessageFID, nullptr);
    block->iMessage = 0;
  } else {
    jstring made = NewStringFromWide(env, message, ClampUnits(chars), "Field_toJava");
    if (!SetMadeString(env, self, jFieldErrorMessageFID, made)) {
      trc.end(-1, __LINE__);  // the text stays with the field; an exception is pending
      return;
    }
    block->iMessage = 1;
    FieldMessageTaken(env, self, field);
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

// ==== The row set as serviceProvider0 hands it over ====

namespace zema::jni {

namespace {

// A field's claim slot: its row and its index in the row.
constexpr uint64_t FieldSlot(size_t row, size_t field) { return (static_cast<uint64_t>(row) << 16) | field; }

void ThrowFieldFault(JNIEnv *env, size_t row, const ElementFault &fault) {
  char text[256];
  if (fault.what == Claimed::kRepeat) {
    // A field twice in one row, or in two rows of the set, would be masked twice over and end the
    // chains it stands in.
    const uint64_t first = fault.firstSlot + FieldSlot(row, 0);
    std::snprintf(text, sizeof text, "serviceProvider0: field %zu of row %zu is the same object as field %llu of row %llu",
                  fault.index, row, static_cast<unsigned long long>(first & 0xFFFF),
                  static_cast<unsigned long long>(first >> 16));
    throwZEMAException(env, text, -1);
    return;
  }
  char who[96];
  std::snprintf(who, sizeof who, "serviceProvider0: RowSet.rows[%zu].fields", row);
  ThrowElementFault(env, who, fault);
}

// Claims rows `from` to `to` of a set and their fields, and links each row as it is claimed, while
// its blocks are still in the cache: a large set does not fit there, and every further pass over it
// would fetch it again.
// The references of one frame: rows, their field arrays and the fields of short ones.
constexpr jint kFrameReferences = 512;

// Claims rows from `next` on, as many as one local frame holds the references of, and moves `next`
// past them.
RowSetClaim ClaimRows(JNIEnv *env, jobjectArray array, size_t &next, size_t count, ServedRows &served) {
  for (jint room = kFrameReferences; next < count && room >= 2 + kShortArray; ++next) {
    const size_t i = next;
    jobject rowObject = env->GetObjectArrayElement(array, static_cast<jsize>(i));
    void *rowBlock = nullptr;
    uint64_t first = 0;
    const Claimed got = Claim(env, rowObject, jRowPointerFID, kRowKind, &served, i, rowBlock, first);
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
      return Claim(env, element, jFieldPointerFID, kFieldKind, &served, slot, block, first);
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
      // The bindings hand over no destination buffer; a text that an earlier call left for
      // Field.toJava belongs to that call.
      std::free(rowFields[k]->pDstBuf);
      rowFields[k]->pDstBuf = nullptr;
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
