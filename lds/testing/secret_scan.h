// Searches for a secret wherever a lookup source could let it out: captured trace records, error
// tokens, formatted messages. A secret may travel narrow, as UTF-16 (ODBC, the Oracle client) or as
// the system's wide text, so each text is searched in all three forms.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zema_testing/trace_capture.h"

namespace lds_secret {

// The ASCII secret as narrow bytes, UTF-16 units and UTF-32 characters, in the machine's byte order.
inline std::vector<std::string> Forms(std::string_view ascii) {
  std::string narrow(ascii), utf16, utf32;
  for (const char c : ascii) {
    const char16_t u = static_cast<unsigned char>(c);
    const char32_t w = static_cast<unsigned char>(c);
    utf16.append(reinterpret_cast<const char *>(&u), sizeof u);
    utf32.append(reinterpret_cast<const char *>(&w), sizeof w);
  }
  return {narrow, utf16, utf32};
}

inline bool Holds(const void *data, size_t bytes, std::string_view ascii) {
  if (data == nullptr || ascii.empty()) return false;
  const std::string_view haystack(static_cast<const char *>(data), bytes);
  for (const std::string &form : Forms(ascii))
    if (haystack.find(form) != std::string_view::npos) return true;
  return false;
}

// The first captured record slot that holds the secret, as "<function id>:<slot name>"; empty when none.
inline std::string FoundIn(const std::vector<zema_testing::TraceRecord> &records, std::string_view ascii) {
  for (const auto &r : records) {
    for (const auto &s : r.slots) {
      if (Holds(s.data.data(), s.data.size(), ascii) || Holds(s.name.data(), s.name.size(), ascii))
        return std::to_string(r.functionId) + ":" + s.name;
    }
  }
  return {};
}

}  // namespace lds_secret
