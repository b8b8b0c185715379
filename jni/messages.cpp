// The composition of a message from an error record (messages.h), and libzema_jni's side of the
// reporting seam: its catalogue texts, composed and raised.
#include "messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "error_records.h"
#include "java_text.h"
#include "reporting.h"
#include "zema/cnv_text.h"
#include "zema/errors.h"
#include "zema/parser.h"
#include "zema/provider.h"
#include "zema/structs.h"

namespace zema::jni {

int FormatInto(MessageRoom &room, int32_t msgId, const ErrorRecord *record, int (*format)(ErrorMessageRequest *)) {
  ErrMsgBuffersW buffers{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES,
                         room.src(),            room.text(),            room.body()};
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.iMsgId = msgId;
  request.pRecord = record;
  request.cOutputForm = 'W';
  request.pBuffers = &buffers;
  const int rc = format(&request);
  // Every reader of the room stops at a part's terminator (Compose moves the parts in place by their
  // lengths): a part that its formatter filled to the last place ends there.
  if (rc == 0) {
    room.src()[MessageRoom::kSrcChars - 1] = 0;
    room.text()[MessageRoom::kTextChars - 1] = 0;
    room.body()[MessageRoom::kBodyChars - 1] = 0;
  }
  return rc;
}

#ifndef ZEMA_JNI_MOD
namespace {

constexpr size_t kMessageChars = MessageRoom::kChars;

// Composes the room's formatted parts in place into one message: the source, ":", a line feed, the
// text (cut at " Input [UNKNOWN TOKEN]"), a line feed and the body, at most 3184 characters. A part
// moves towards the start, or one place on when the parts before it fill theirs (into its own part's
// last place): the text moves first and never reaches the body's part, the body after it, and the
// separators go last into places already moved from. Each part is read up to its terminator and never
// into its last place, whatever it holds: a part that reached its last place would move the text over
// the start of the body before the body moved.
void Compose(MessageRoom &room) {
  static constexpr char kUnknown[] = " Input [UNKNOWN TOKEN]";
  constexpr size_t kUnknownLen = sizeof kUnknown - 1;
  const ZEMA_WCHAR *const text = room.text();
  const ZEMA_WCHAR *const body = room.body();
  const size_t srcLen = WideLength(room.src(), MessageRoom::kSrcChars - 1);
  size_t textLen = WideLength(text, MessageRoom::kTextChars - 1);
  for (size_t i = 0; i + kUnknownLen <= textLen; ++i) {
    size_t k = 0;
    while (k < kUnknownLen && text[i + k] == static_cast<unsigned char>(kUnknown[k])) ++k;
    if (k == kUnknownLen) {
      textLen = i;
      break;
    }
  }
  const size_t textAt = srcLen + 2;
  const size_t bodyAt = textAt + textLen + 1;
  const size_t bodyLen = std::min(WideLength(body, MessageRoom::kBodyChars - 1), kMessageChars - 1 - bodyAt);
  std::memmove(room.wide + textAt, text, textLen * sizeof(ZEMA_WCHAR));
  std::memmove(room.wide + bodyAt, body, bodyLen * sizeof(ZEMA_WCHAR));
  room.wide[srcLen] = ':';
  room.wide[srcLen + 1] = '\n';
  room.wide[bodyAt - 1] = '\n';
  room.wide[bodyAt + bodyLen] = 0;
}

// Formats a message id, or a captured error with its tokens, into the composed message; null when
// it cannot be formatted.
const ZEMA_WCHAR *FormatMessage(MessageRoom &room, int32_t errCode, const ErrorRecord *record) {
  Frame trc(kGetErrorMsg);
  if (trc.prologue() != 0) return nullptr;
  trc.entry(__LINE__, [&](Record &r) { r.i32("errCode", errCode); });
  const ZEMA_WCHAR *result = nullptr;
  if (FormatInto(room, errCode, record, Provider_GetFormattedErrorMsg) == 0) {
    Compose(room);
    result = room.wide;
  }
  trc.at(KNL_TRC_MSGTEXT, __LINE__, [&](Record &r) {
    if (result != nullptr) {
      r.wtext("msg", room.wide);
    } else {
      r.text("msg", "Could not get error message");
    }
  });
  trc.end(0, __LINE__);
  return result;
}

// Formats a message id through the framework into the composed message; null when it cannot be
// formatted.
const ZEMA_WCHAR *GetErrorMsg(MessageRoom &room, int32_t errCode) { return FormatMessage(room, errCode, nullptr); }

// Composes the parser's oldest pending error of this thread, or else the framework's text of the
// code; false when neither can be had (the room keeps what it held). Every error of the thread
// leaves the parser's list, whatever fails: one left there would be the oldest at the next refused
// parse, which would report it in place of its own.
bool GetParserErrorMsg(MessageRoom &room, int32_t errCode) {
  Frame trc(kGetParserErrorMsg);
  const bool traced = trc.prologue() == 0;
  if (traced) trc.entry(__LINE__, [&](Record &r) { r.i32("errCode", errCode); });
  bool first = true;
  bool parsers = false;
  auto compose = [&](const ErrorRecord &record) {
    if (!std::exchange(first, false)) return;
    if (FormatInto(room, record.iMsgId, &record, Parser_GetFormattedErrorMsg) == 0) {
      Compose(room);
      parsers = true;
    }
  };
  // Only looked at: each is read into the drain's one buffer.
  TakeRecords(ParserRecords{}, false, false, [](RecordPtr) {}, compose);
  const bool composed = parsers || GetErrorMsg(room, errCode) != nullptr;
  if (!traced) return composed;
  if (parsers) trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.wtext("tempmsg", room.wide); });
  trc.end(0, __LINE__);
  return composed;
}

// The composed message in UTF-8, as an exception carries it: at most 3184 bytes and a terminator.
void ToUtf8(const MessageRoom &room, char (&utf8)[kMessageChars]) {
  std::memset(utf8, 0, sizeof utf8);
  const size_t chars = WideLength(room.wide, kMessageChars - 1);
  int32_t bytes = 0;
  Convert32To8(utf8, kMessageChars - 1, room.wide, static_cast<int32_t>(chars), &bytes);
  // On overflow the converter keeps the whole characters that fit and reports the size needed.
  utf8[std::clamp<int32_t>(bytes, 0, kMessageChars - 1)] = 0;
}

// Raises the composed message as the exception text: its UTF-8 form is made in a frame of its own,
// below the room, once the formatting that the room needed is over.
[[gnu::noinline]] bool ThrowComposed(JNIEnv *env, const MessageRoom &room, int code) {
  char utf8[kMessageChars];
  ToUtf8(room, utf8);
  return throwZEMAException(env, utf8, code);
}

// The catalogue text of a failing framework code, or the fixed text when it has none.
bool ThrowFrameworkFailure(JNIEnv *env, MessageRoom &room, int code, const char *fixed) {
  if (GetErrorMsg(room, code) != nullptr) return ThrowComposed(env, room, code);
  return throwZEMAException(env, fixed, code);
}

// Raises a failure from the newest error of the failing code that the framework captured under
// `token` (its text names that error's tokens), or else as ThrowFrameworkFailure with `fixed`, and
// takes every such error off.
bool ThrowCapturedFailure(JNIEnv *env, jint token, int code, const char *fixed) {
  RecordPtr newest;
  TakeInstanceErrors(token, false, [&](RecordPtr record) {
    if (record->iMsgId == code) newest = std::move(record);
  });
  MessageRoom room;
  if (newest != nullptr && FormatMessage(room, code, newest.get()) != nullptr) return ThrowComposed(env, room, code);
  return ThrowFrameworkFailure(env, room, code, fixed);
}

// Raises the failure of a service call (ReportService).
bool ThrowServiceFailure(JNIEnv *env, jint token, int code) {
  return ThrowCapturedFailure(env, token, code, "Provider_Service failed");
}

}  // namespace

const ZEMA_WCHAR *FieldMessage(const MK_FIELD_DATA_DEF *, jint code, MessageRoom &room, size_t &chars) {
  const ZEMA_WCHAR *text = GetErrorMsg(room, code);
  chars = text != nullptr ? WideLength(text, kMessageChars) : 0;
  return text;
}

// The composed message is in the caller's room.
void FieldMessageTaken(JNIEnv *, jobject, MK_FIELD_DATA_DEF *) {}

void ThrowStartFailure(JNIEnv *env, int code) {
  ThrowCapturedFailure(env, kFailedStartToken, code, "Provider_Init failed");
}

void ParseBegins(ParseRoom &room) {
  static_assert(sizeof kParseFailed <= sizeof room.utf8);
  std::memcpy(room.utf8, kParseFailed, sizeof kParseFailed);
}

// The message room is this frame's: the parse's own frames have returned.
[[gnu::noinline]] void ParseFailed(ParseRoom &room, int code) {
  MessageRoom message;
  if (GetParserErrorMsg(message, code)) ToUtf8(message, room.utf8);
}

void ThrowParseFailure(JNIEnv *env, ParseRoom &room, int code) { throwZEMAException(env, room.utf8, code); }

void ReportService(JNIEnv *env, jint token, jobject, MK_ROWSET_DEF *, int result) {
  if (result == 0) return;
  // A -2 call has masked the set's other values in place, and the caller sees them: when even its
  // exception cannot be made (no room for it on the Java heap, or too little of the thread's stack
  // left to run its constructor: a StackOverflowError), the call returns instead of raising that
  // error, and the fields' codes tell what failed. A caller who took that error for a refusal would serve
  // the set again and mask its values twice.
  if (!ThrowServiceFailure(env, token, result) && result == -2) env->ExceptionClear();
}
#endif

}  // namespace zema::jni
