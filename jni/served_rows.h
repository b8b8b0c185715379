// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The row set as serviceProvider0 hands it to the framework: claimed, linked from its Java rows and
// fields, and settled after the service.
#ifndef ZEMA_JNI_SERVED_ROWS_H
#define ZEMA_JNI_SERVED_ROWS_H

#include <jni.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "claims.h"
#include "rows.h"
#include "zema/structs.h"

namespace zema::jni {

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
  // The owner that the claims of the rows and fields name, apart from `claims` (a ClaimSet names
  // itself): a repeat is a second claim of one owner, and two claim sets that shared one would take
  // each other's blocks for repeats.
  const char rowsOwner = 0;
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
