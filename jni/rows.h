// The blocks behind the row objects (Field, Row, RowSet) and the row set as serviceProvider0 hands
// it to the framework.
#ifndef ZEMA_JNI_ROWS_H
#define ZEMA_JNI_ROWS_H

#include <jni.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "claims.h"
#include "zema/structs.h"

namespace zema::jni {

// The block behind a Field object: the structure that the framework reads (its header says 56
// bytes), then what only the bindings keep.
struct FieldBlock {
  MK_FIELD_DATA_DEF data;
  int32_t iType;      // the data type that toC wrote the value as, and that toJava reads it back as
  int32_t iRefusal;   // 7242 (not valid text) or 7240 (too long for its buffer): the value was kept
                      // out of the service, and this is its code whatever the service did
  int32_t iCapacity;  // bytes allocated for the source buffer; the value's size is iSrcLen
  int32_t iMessage;   // the Java object's errorMessage may hold a text: this block gave it one, or the
                      // block is new (an earlier block's text may be there)
  BlockGuard guard;
};

struct RowBlock {
  MK_ROW_DEF data;
  BlockGuard guard;
};

struct RowSetBlock {
  MK_ROWSET_DEF data;
  BlockGuard guard;
};

extern const BlockKind kFieldKind;
extern const BlockKind kRowKind;
extern const BlockKind kRowSetKind;

// A row set claimed for one service call and linked from its Java rows and their fields, with the
// fields whose values were kept out of the service (each with its row). The claims are given back
// and the lists go when it goes out of scope, unless SettleRows gave the claims back already.
struct ServedRows {
  ServedRows() = default;
  ~ServedRows() { releaseRows(); }
  ServedRows(const ServedRows &) = delete;
  ServedRows &operator=(const ServedRows &) = delete;

  // Gives back the claims of the rows and fields.
  void releaseRows();

  ClaimSet claims;  // the row set's own block
  MK_ROWSET_DEF *rows = nullptr;
  std::vector<MK_ROW_DEF *> rowNodes;           // claimed by this call
  std::vector<MK_FIELD_DATA_DEF *> fieldNodes;  // claimed by this call; row i's from starts[i] to starts[i + 1]
  std::vector<size_t> starts;
  std::vector<std::pair<MK_ROW_DEF *, FieldBlock *>> refused;
};

enum class RowSetClaim {
  kDone,
  kNoRowSet,  // the RowSet has no structure
  kNoRows,    // it has no rows
  kRefused,   // ZEMAException raised: a row or field without a structure, twice in the set, or in use
};

// Claims a row set, its rows and their fields, and links its structure again from the Java objects,
// clearing the rows' processed flags and the texts that an earlier call left in the fields. Throws
// std::bad_alloc.
RowSetClaim ClaimRowSet(JNIEnv *env, jobject rs, ServedRows &served);

// After the service: a field whose value was kept out gets its refusal's code, and every field of a
// row that the service did not process (it stopped at its error limit) gets 7230, its row the error
// flag: no value may come back looking masked when it is not. With `release`, each row's claims are
// given back as soon as the row is settled, in the same pass. Returns the call's result.
int SettleRows(ServedRows &served, int result, bool release);

}  // namespace zema::jni

#endif
