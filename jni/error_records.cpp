// The draining of captured error records (error_records.h): where a record is read into.
#include "error_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zema/errors.h"
#include "zema/structs.h"

namespace zema::jni {

namespace {

// A record is read into a heap buffer of the drain's own (SpareRecord). When the heap cannot give one,
// the record is still taken off, into this room: left on its list it would count towards the error
// limit of the next call and reach its fields, or be reported for the next refused parse. One room
// for the process, held only while a record is read into it and looked at, and only when the heap
// has failed: a failing heap is no time to ask the stack of a Java thread for more, and a drain that
// took it whenever it drops records would make every thread's refused parse wait for the others'. A
// record larger than the room (its tokens would have to hold values of hundreds of thousands of
// characters) has only the heap; when even that cannot give its buffer, it and the records behind it
// stay where they are: the readers have no other way to take a record off, and the drain then reports
// that it was not whole.
constexpr size_t kDrainRoom = 256 * 1024;
alignas(ErrorRecord) unsigned char gDrainRoom[kDrainRoom];
std::mutex gDrainRoomLock;

// The size of a record's buffer: what the count reported, and never less than the record itself.
size_t BufferBytes(size_t bytes) { return std::max<size_t>(bytes, sizeof(ErrorRecord)); }

// The one making of a record to read into: zeroed, with the header that the readers check.
ErrorRecord *Ready(void *into, size_t bytes) {
  std::memset(into, 0, bytes);
  auto *record = static_cast<ErrorRecord *>(into);
  zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
  return record;
}

}  // namespace

RecordPtr NewRecord(size_t bytes) {
  bytes = BufferBytes(bytes);
  // Ready zeroes the block.
  void *block = std::malloc(bytes);
  return RecordPtr(block != nullptr ? Ready(block, bytes) : nullptr);
}

ErrorRecord *DrainBuffer(size_t bytes, std::unique_lock<std::mutex> &held, SpareRecord &spare) {
  bytes = BufferBytes(bytes);
  if (spare.bytes < bytes) {
    // The smaller buffer goes first: a heap short of room may have it for the larger one then.
    spare = SpareRecord{};
    spare.record = NewRecord(bytes);
    spare.bytes = spare.record ? bytes : 0;
  }
  if (spare.record) return Ready(spare.record.get(), bytes);
  if (bytes > kDrainRoom) return nullptr;
  held = std::unique_lock<std::mutex>(gDrainRoomLock);
  return Ready(gDrainRoom, bytes);
}

void DropInstanceErrors(jint token) { DropRecords(InstanceRecords{token}); }

}  // namespace zema::jni
