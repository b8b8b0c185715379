// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The draining of the error records that a provider instance (or a failed start) and the parser
// capture: every record is taken off its list, whatever fails, kept or only looked at.
#ifndef ZEMA_JNI_ERROR_RECORDS_H
#define ZEMA_JNI_ERROR_RECORDS_H

#include <jni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "reporting.h"
#include "zema/errors.h"
#include "zema/parser.h"
#include "zema/provider.h"

namespace zema::jni {

// Tokens of started instances are positive: under 0 the framework keeps the calling thread's records
// of its latest failed start (a failed initializeProvider0), read and taken off like an instance's.
inline constexpr jint kFailedStartToken = 0;

struct FreeRecord {
  void operator()(ErrorRecord *p) const { std::free(p); }
};
using RecordPtr = std::unique_ptr<ErrorRecord, FreeRecord>;

// A record buffer of `bytes` bytes (at least the record's own size) from the heap, ready to be read
// into; null when the heap has no room.
RecordPtr NewRecord(size_t bytes);

// The heap buffer that a drain reads the records that it does not keep into: made on first need, and
// kept for the records behind the one it was made for; a later round of a drain may report a larger
// record, which a larger buffer replaces it for.
struct SpareRecord {
  RecordPtr record;
  size_t bytes = 0;
};

// The buffer that a record is read into when none of its own is kept: `spare`, or, when the heap
// cannot give it, the process's drain room for a record that fits there (held through `held` until
// the record has been looked at); ready to be read into, or null when neither can be had.
ErrorRecord *DrainBuffer(size_t bytes, std::unique_lock<std::mutex> &held, SpareRecord &spare);

// Where captured errors are read from: a provider instance (or the calling thread's failed start,
// under the token 0), or the calling thread's parser list. Each reader sizes its buffer from the
// largest record that the count reports, and the record stays on the list when the buffer is smaller.
struct InstanceRecords {
  jint token;
  int count(int16_t &n, int32_t &largest) const { return Provider_GetErrorCount(token, &n, &largest); }
  int get(ErrorRecord *into) const { return Provider_GetError(token, into); }
  void narrate(int16_t n) const { debugf("\nTotal Error Count = %d for token %d\n", n, static_cast<int>(token)); }
};
struct ParserRecords {
  int count(int16_t &n, int32_t &largest) const { return Parser_GetErrorCount(&n, &largest); }
  int get(ErrorRecord *into) const { return Parser_GetError(into); }
  void narrate(int16_t) const {}
};

// Takes every record of `source` off its list, oldest first. With `keep`, each record comes in a
// buffer of its own and is handed to `use`, which may throw std::bad_alloc (the record is then lost,
// and the drain not whole); without a buffer of its own (or without `keep`, which makes none) it is
// read into a drain buffer (DrainBuffer), shown to `seen` (a const reference, valid during the call)
// and dropped. The count is 16-bit, so a list longer than it can say is taken in more than one round.
// True when every record was handed to `use` or, without `keep`, every record left its list.
template <typename Source, typename Use, typename Seen>
bool TakeRecords(const Source &source, bool narrate, bool keep, Use &&use, Seen &&seen) {
  SpareRecord spare;
  bool whole = true;
  for (;;) {
    int16_t count = 0;
    int32_t size = 0;
    if (source.count(count, size) != 0 || count <= 0 || size <= 0) return whole;
    if (narrate) source.narrate(count);
    const size_t bytes = static_cast<size_t>(size);
    for (int16_t i = 0; i < count; ++i) {
      RecordPtr record(keep ? NewRecord(bytes) : nullptr);
      if (record) {
        if (source.get(record.get()) != 0) return false;
        if (narrate) {
          debugf("\nRow Number: %d\n", record->iRowNum);
          debugf("Error Code: %d\t", record->iMsgId);
          debugf("Token Count: %d\t\n", record->sTokenCount);
        }
        try {
          use(std::move(record));
        } catch (const std::bad_alloc &) {
          whole = false;
        }
        continue;
      }
      whole = whole && !keep;
      std::unique_lock<std::mutex> roomHeld;
      ErrorRecord *read = DrainBuffer(bytes, roomHeld, spare);
      if (read == nullptr) return false;
      if (source.get(read) != 0) return false;
      seen(static_cast<const ErrorRecord &>(*read));
    }
  }
}

// Takes every record of `source` off, keeping none.
template <typename Source>
bool DropRecords(const Source &source) {
  return TakeRecords(source, false, false, [](RecordPtr) {}, [](const ErrorRecord &) {});
}

// Takes every error captured on an instance off its list and hands each to `use` (TakeRecords).
template <typename Use>
bool TakeInstanceErrors(jint token, bool narrate, Use &&use) {
  return TakeRecords(InstanceRecords{token}, narrate, true, use, [](const ErrorRecord &) {});
}

void DropInstanceErrors(jint token);

}  // namespace zema::jni

#endif
