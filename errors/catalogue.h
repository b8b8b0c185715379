// The message catalogue: a static, read-only table generated at build time from catalogue.txt.
#ifndef ZEMA_ERRORS_CATALOGUE_H
#define ZEMA_ERRORS_CATALOGUE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zema::errors {

struct CatalogueEntry {
  int32_t iMsgId;
  std::u32string_view number;    // the message number shown after the prefix
  char32_t severity;             // 'E', 'W' or 'I'
  std::u32string_view text;      // with %ZEMA_TOKID_<name>% placeholders
  std::u32string_view component;
  std::u32string_view explanation;
  std::u32string_view action;
  std::u32string_view response;
};

extern const CatalogueEntry kCatalogue[];
extern const std::size_t kCatalogueSize;

// Token names by token id: 0 "Unused token node", 1 to 90 the ZEMA_TOKID_ names, 91 "Number of tokens".
extern const std::u32string_view gTokenIds[92];

// Shown in front of every message number. Constant: formatting never writes into the catalogue.
inline constexpr std::u32string_view kMessagePrefix = U"KYVMK";

// The record of an id, or null when the catalogue has none.
const CatalogueEntry *FindMessage(int32_t iMsgId);

}  // namespace zema::errors

#endif
