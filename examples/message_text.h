// The catalogue's message line of an id, as the demos print it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zema/errors.h"
#include "zema/provider.h"
#include "zema/structs.h"

// "KYVMK...: text" in UTF-8 of a message id, or of a captured record with its token values; or
// "message <id>" when the catalogue has no record of it.
inline std::string MessageText(int32_t id, const ErrorRecord *record = nullptr) {
  std::vector<char> src(ZEMA_ERRMSG_SRC_BYTES), text(ZEMA_ERRMSG_TEXT_BYTES), body(ZEMA_ERRMSG_BODY_BYTES);
  ErrMsgBuffersM buffers{};
  buffers.iSrcBytes = static_cast<int32_t>(src.size());
  buffers.iTextBytes = static_cast<int32_t>(text.size());
  buffers.iBodyBytes = static_cast<int32_t>(body.size());
  buffers.pszSrc = src.data();
  buffers.pszText = text.data();
  buffers.pszBody = body.data();
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.iMsgId = id;
  request.pRecord = record;
  request.cOutputForm = 'M';
  request.pBuffers = &buffers;
  if (Provider_GetFormattedErrorMsg(&request) != 0) return "message " + std::to_string(id);
  return text.data();
}

// The messages of the errors captured on a service instance, by 1-based row number; reading them takes
// them off the instance's list.
inline std::vector<std::pair<int32_t, std::string>> CapturedMessages(int32_t token) {
  std::vector<std::pair<int32_t, std::string>> out;
  int16_t count = 0;
  int32_t largest = 0;
  if (Provider_GetErrorCount(token, &count, &largest) != 0 || largest <= 0) return out;
  std::vector<uint64_t> buffer((static_cast<size_t>(largest) + 7) / 8);  // aligned for the record
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
  for (int16_t i = 0; i < count && Provider_GetError(token, record) == 0; ++i) {
    out.emplace_back(record->iRowNum, MessageText(record->iMsgId, record));
  }
  return out;
}
