// Captures the records that the code under test hands to the OS layer, decoded for assertions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zema/trace.h"

namespace zema_testing {

struct TraceSlot {
  std::string name;
  uint32_t type = 0;
  uint32_t size = 0;
  uint64_t value = 0;
  bool hasData = false;              // a text, byte buffer or structure copied when written
  std::vector<unsigned char> data;

  std::string text() const { return std::string(data.begin(), data.end()); }
  std::u32string wtext() const;
};

struct TraceRecord {
  int32_t event = 0;
  uint32_t level = 0;
  uint32_t line = 0;
  uint32_t functionId = 0;
  uint32_t presence = 0;
  std::vector<TraceSlot> slots;

  const TraceSlot *slot(std::string_view name) const;
};

// While alive: frames are traced (or not) at the given levels, and every record is captured.
class TraceCapture {
 public:
  explicit TraceCapture(bool traced = false, uint32_t levels = 0);
  ~TraceCapture();
  TraceCapture(const TraceCapture &) = delete;
  TraceCapture &operator=(const TraceCapture &) = delete;

  std::vector<TraceRecord> records() const;
  // Records of one function id, or of one event.
  std::vector<TraceRecord> ofFunction(uint32_t functionId) const;
  // Whether any captured text or buffer holds `needle`, narrow or as UTF-32 (for secrets that must
  // never be traced).
  bool contains(std::string_view needle) const;
};

}  // namespace zema_testing
