// The records of a thread's failed start as the tests read them back with the token 0.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "zema/errors.h"
#include "zema/provider.h"
#include "zema/tokens.h"
#include "zema_testing/caller_form.h"

namespace zema_testing {

// A kept record: its id and its tokens by token id. A library path is shown by its file name, after
// checking that it is a full path (where the start that kept it had the memory to make one).
struct Kept {
  int32_t id;
  std::map<int32_t, std::u32string> tokens;
  bool operator==(const Kept &) const = default;
};

inline void PrintTo(const Kept &k, std::ostream *out) {
  *out << k.id << " {";
  for (const auto &[id, text] : k.tokens) {
    *out << " " << id << ":'";
    for (char32_t c : text) *out << static_cast<char>(c < 0x80 ? c : '?');
    *out << "'";
  }
  *out << " }";
}

// Takes every record of the calling thread's failed start off, oldest first, through the framework's
// exports: the program's own, or those of a framework library that the test loaded itself.
inline std::vector<Kept> TakeFailedStartThrough(decltype(Provider_GetErrorCount) *getErrorCount,
                                                decltype(Provider_GetError) *getError, bool fullPaths = true) {
  std::vector<Kept> out;
  int16_t count = -1;
  int32_t largest = -1;
  EXPECT_EQ(getErrorCount(0, &count, &largest), 0);
  for (int i = 0; i < count; ++i) {
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
    auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
    EXPECT_EQ(getError(0, record), 0);
    Kept &kept = out.emplace_back(Kept{record->iMsgId, {}});
    for (int t = 0; t < record->sTokenCount; ++t) {
      const ErrorTokenSlot &slot = record->tokens[t];
      if (slot.iTokenId == 0) continue;
      std::u32string text = zema_testing::FromWideZ(slot.pwszText);
      if (slot.iTokenId == ZEMA_TOKID_LIB_NAME) {
        if (fullPaths) {
          EXPECT_EQ(text.substr(0, 1), U"/") << "a library is named by its full path";
        }
        text = text.substr(text.rfind(U'/') + 1);
      }
      kept.tokens[slot.iTokenId] = text;
    }
  }
  EXPECT_EQ(getErrorCount(0, &count, &largest), 0);
  EXPECT_EQ(count, 0) << "read records are taken off";
  return out;
}

// The message line of a record, as the framework's formatter gives it.
inline std::u32string FormattedLine(ErrorRecord *record) {
  int rc = 0;
  std::u32string line = FormattedLine(record, Provider_GetFormattedErrorMsg, rc);
  EXPECT_EQ(rc, 0);
  return line;
}

}  // namespace zema_testing
