/*
 * Captures the framework's diagnostic trace records during a test through the ZEMAOSTest hooks. A
 * TraceCapture turns tracing on with the given levels and starts capture when constructed, and
 * turns both off when destroyed. records copies every captured record and its named slots into
 * plain values. ofFunction and contains are built on records, so each call reads the capture
 * afresh.
 */
#include "zema_testing/trace_capture.h"

#include <algorithm>
#include <cstring>

#include "zema/os_testing.h"

namespace zema_testing {

std::u32string TraceSlot::wtext() const {
  // Reads the bytes as 4-byte characters and drops any incomplete tail, so 10 bytes give 2
  // characters.
  std::u32string out(data.size() / 4, U'\0');
  if (!out.empty()) std::memcpy(out.data(), data.data(), out.size() * 4);
  return out;
}

const TraceSlot *TraceRecord::slot(std::string_view name) const {
  for (const TraceSlot &s : slots) {
    // Returns the first slot with that name, or nullptr if none has it.
    if (s.name == name) return &s;
  }
  return nullptr;
}

TraceCapture::TraceCapture(bool traced, uint32_t levels) {
  ZEMAOSTest_SetTrace(traced ? 1 : 0, levels);
  ZEMAOSTest_CaptureTrace(1);
}

TraceCapture::~TraceCapture() {
  ZEMAOSTest_CaptureTrace(0);
  ZEMAOSTest_SetTrace(0, 0);
}

std::vector<TraceRecord> TraceCapture::records() const {
  std::vector<TraceRecord> out;
  const int n = ZEMAOSTest_TraceRecordCount();
  for (int i = 0; i < n; ++i) {
    DiagnosticRecord raw;
    // The count is read once, and copying stops at the first record that cannot be fetched.
    if (ZEMAOSTest_GetTraceRecord(i, &raw) != 0) break;
    TraceRecord r;
    r.event = raw.iEvent;
    r.level = raw.uiLevel;
    r.line = raw.uiLine;
    r.functionId = raw.uiFunctionId;
    r.presence = raw.uiPresence;
    for (int s = 0; s < ZEMA_TRC_SLOTS; ++s) {
      if (!(raw.uiPresence & ZEMA_TRC_HAS_SLOT(s))) continue;
      TraceSlot slot;
      // strnlen limits the name to ZEMA_TRC_NAME_CHARS, since a full-length name has no
      // terminating NUL.
      slot.name.assign(raw.names[s], strnlen(raw.names[s], ZEMA_TRC_NAME_CHARS));
      slot.type = raw.slots[s].uiType;
      slot.size = raw.slots[s].uiSize;
      slot.value = raw.slots[s].ullValue;
      // A first call with no buffer returns the data length. A negative length means the slot has
      // no data. Zero means present but empty.
      const int32_t size = ZEMAOSTest_GetTraceSlotData(i, s, nullptr, 0);
      if (size >= 0) {
        slot.hasData = true;
        slot.data.resize(static_cast<size_t>(size));
        if (size > 0) ZEMAOSTest_GetTraceSlotData(i, s, slot.data.data(), size);
      }
      r.slots.push_back(std::move(slot));
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<TraceRecord> TraceCapture::ofFunction(uint32_t functionId) const {
  std::vector<TraceRecord> all = records();
  std::vector<TraceRecord> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [&](const TraceRecord &r) { return r.functionId == functionId; });
  return out;
}

bool TraceCapture::contains(std::string_view needle) const {
  // An empty needle would match every slot, so it matches nothing instead.
  if (needle.empty()) return false;
  std::vector<unsigned char> wide;
  for (unsigned char c : needle) {
    const uint32_t u = c;
    const auto *b = reinterpret_cast<const unsigned char *>(&u);
    // Each byte becomes one 4-byte unit in native byte order; on little-endian, 'a' becomes 61 00
    // 00 00. The needle can then be found in 4-byte-character data as well as in plain bytes.
    wide.insert(wide.end(), b, b + 4);
  }
  for (const TraceRecord &r : records()) {
    for (const TraceSlot &s : r.slots) {
      if (!s.hasData) continue;
      if (std::search(s.data.begin(), s.data.end(), needle.begin(), needle.end()) != s.data.end()) return true;
      if (std::search(s.data.begin(), s.data.end(), wide.begin(), wide.end()) != s.data.end()) return true;
    }
  }
  return false;
}

}  // namespace zema_testing
