// How the Java bindings report (reporting.h), once per library: libzema_jni's trace frames and
// catalogue texts, libzema_jnimod's debug lines and per-field error texts, and the exception that both
// raise.
#include "reporting.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "cache.h"
#include "java_text.h"
#include "jni_helpers.h"
#include "zema/cnv_text.h"
#include "zema/errors.h"
#include "zema/operands.h"
#include "zema/parser.h"
#include "zema/provider.h"

namespace zema::jni {

[[gnu::format(printf, 1, 2)]] void DebugPrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

#ifndef ZEMA_JNI_MOD
TraceFunctionDescriptor gLfn[kFunctionCount];
#endif

bool IsSecretOperand(uint16_t id) { return ZEMA_IsSecretOperand(id) != 0; }

// Raises ZEMAException(message, code); the native returns normally afterwards. The message is
// UTF-8; it is decoded here rather than by NewStringUTF, which reads Java's modified UTF-8.
// Before init0 and after destroy0 the class is looked up here, so that a failure is never silent.
bool throwZEMAException(JNIEnv *env, const char *message, int code) {
  if (env->ExceptionCheck()) env->ExceptionClear();
  LocalRef<jclass> found(env, jZEMAExceptionClass == nullptr ? env->FindClass("com/kelt/orv/zema/ZEMAException")
                                                              : nullptr);
  const jclass cls = jZEMAExceptionClass != nullptr ? jZEMAExceptionClass : found.get();
  if (cls == nullptr) return false;  // NoClassDefFoundError is pending instead
  const jmethodID init = jZEMAExceptionClass != nullptr && jZEMAExceptionInitMID != nullptr
                             ? jZEMAExceptionInitMID
                             : env->GetMethodID(cls, "<init>", "(Ljava/lang/String;I)V");
  if (init == nullptr) return false;
  LocalRef<jstring> text(env, NewExceptionText(env, message));
  if (!text) return false;  // the virtual machine's error is pending instead
  LocalRef<jthrowable> exception(
      env, static_cast<jthrowable>(env->NewObject(cls, init, text.get(), static_cast<jint>(code))));
  if (!exception) return false;
  env->Throw(exception.get());
  return true;
}

void ThrowNotSetUp(JNIEnv *env, const char *native) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: the bindings are not set up (init0 has not run, or destroy0 has)", native);
  throwZEMAException(env, text, -1);
}

void ThrowMallocFailed(JNIEnv *env, const char *who, int code) {
  char text[160];
  std::snprintf(text, sizeof text, "%s malloc failed", who);
  throwZEMAException(env, text, code);
}

void ThrowPrologue(JNIEnv *env, const char *native, int code) {
  char text[128];
  std::snprintf(text, sizeof text, "%s: trace prologue failed", native);
  throwZEMAException(env, text, code);
}

bool Open(JNIEnv *env, Frame &trc, const char *native, const void *guard, uint32_t line) {
  if (const int pro = trc.prologue(); pro != 0) {
    ThrowPrologue(env, native, pro);
    return false;
  }
  trc.entry(line, [env](Record &r) { r.addr("env", env); });
  if (guard == nullptr) {
    ThrowNotSetUp(env, native);
    trc.end(-1, line);
    return false;
  }
  return true;
}

// ---- Errors captured on a provider instance ----

namespace {

// Tokens of started instances are positive: under 0 the framework keeps the calling thread's records
// of its latest failed start (a failed initializeProvider0), read and taken off like an instance's.
constexpr jint kFailedStartToken = 0;

struct FreeRecord {
  void operator()(ErrorRecord *p) const { std::free(p); }
};
using RecordPtr = std::unique_ptr<ErrorRecord, FreeRecord>;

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

// A record that no buffer of its own could be had for is still taken off, into this room: left on
// its list it would count towards the error limit of the next call and reach its fields, or be
// reported for the next refused parse. One room for the process, held only while a record is read
// into it and looked at: it is wanted only when the heap has failed, and a failing heap is no time
// to ask the stack of a Java thread for more. A record larger than it (its tokens would have to hold
// values of hundreds of thousands of characters) is read into a spare buffer from the heap; when even
// that cannot be had, it and the records behind it stay where they are: the readers have no other way
// to take a record off, and the drain then reports that it was not whole.
constexpr size_t kDrainRoom = 256 * 1024;
alignas(ErrorRecord) unsigned char gDrainRoom[kDrainRoom];
std::mutex gDrainRoomLock;

// Takes every record of `source` off its list, oldest first. With `keep`, each record comes in a
// buffer of its own and is handed to `use`, which may throw std::bad_alloc (the record is then lost,
// and the drain not whole); without a buffer of its own (or without `keep`, which allocates nothing
// for a record) it is read into the drain room, shown to `seen` (a const reference, valid during the
// call) and dropped. The count is 16-bit, so a list longer than it can say is taken in more than one
// round. True when every record was handed to `use` or, without `keep`, every record left its list.
template <typename Source, typename Use, typename Seen>
bool TakeRecords(const Source &source, bool narrate, bool keep, Use &&use, Seen &&seen) {
  RecordPtr spare;
  bool whole = true;
  for (;;) {
    int16_t count = 0;
    int32_t size = 0;
    if (source.count(count, size) != 0 || count <= 0 || size <= 0) return whole;
    if (narrate) source.narrate(count);
    const size_t bytes = std::max<size_t>(static_cast<size_t>(size), sizeof(ErrorRecord));
    for (int16_t i = 0; i < count; ++i) {
      RecordPtr record(keep ? static_cast<ErrorRecord *>(std::calloc(1, bytes)) : nullptr);
      if (record) {
        zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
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
      std::unique_lock<std::mutex> roomHeld(gDrainRoomLock, std::defer_lock);
      void *into = nullptr;
      if (bytes <= kDrainRoom) {
        roomHeld.lock();
        into = gDrainRoom;
      } else {
        if (!spare) spare.reset(static_cast<ErrorRecord *>(std::calloc(1, bytes)));
        if (!spare) return false;
        into = spare.get();
      }
      std::memset(into, 0, bytes);
      auto *read = static_cast<ErrorRecord *>(into);
      zema::InitHeader(read->hdr, "ECBD", ERROR_RECORD_LEN);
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

[[maybe_unused]] void DropInstanceErrors(jint token) { DropRecords(InstanceRecords{token}); }

// The text of a failed parse that no message says more of (libzema_jnimod's always).
constexpr char kParseFailed[] = "parseZEMASyntaxString ZEMAParseParameters failed";

// Formats a message id, or a record with its tokens, through `format` (the framework's or the
// parser's formatter) straight into the three parts of `room`; the formatter's result. A formatter
// that fails leaves the room as it was.
int FormatInto(MessageRoom &room, int32_t msgId, const ErrorRecord *record, int (*format)(ErrorMessageRequest *)) {
  ErrMsgBuffersW buffers{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES,
                         room.src(),            room.text(),            room.body()};
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.iMsgId = msgId;
  request.pRecord = record;
  request.cOutputForm = 'W';
  request.pBuffers = &buffers;
  return format(&request);
}

}  // namespace

// ---- Error texts of libzema_jni ----

#ifndef ZEMA_JNI_MOD
namespace {

constexpr size_t kMessageChars = MessageRoom::kChars;

// Composes the room's formatted parts in place into one message: the source, ":", a line feed, the
// text (cut at " Input [UNKNOWN TOKEN]"), a line feed and the body, at most 3184 characters. A part
// moves towards the start, or one place on when the parts before it fill theirs (into its own part's
// last place, which held a terminator): the text moves first and never reaches the body's part, the
// body after it, and the separators go last into places already moved from.
void Compose(MessageRoom &room) {
  static constexpr char kUnknown[] = " Input [UNKNOWN TOKEN]";
  constexpr size_t kUnknownLen = sizeof kUnknown - 1;
  const ZEMA_WCHAR *const text = room.text();
  const ZEMA_WCHAR *const body = room.body();
  const size_t srcLen = WideLength(room.src(), MessageRoom::kSrcChars);
  size_t textLen = WideLength(text, MessageRoom::kTextChars);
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
  const size_t bodyLen = std::min(WideLength(body, MessageRoom::kBodyChars), kMessageChars - 1 - bodyAt);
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
  TakeRecords(ParserRecords{}, false, true, [&](RecordPtr record) { compose(*record); }, compose);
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
  // A -2 call has masked the set's other values in place, and the caller sees them: when the Java
  // heap cannot hold even its exception, the call returns instead of raising the heap's error, and
  // the fields' codes tell what failed. A caller who took that error for a refusal would serve the
  // set again and mask its values twice.
  if (!ThrowServiceFailure(env, token, result) && result == -2) env->ExceptionClear();
}
#endif

// ---- Error texts of libzema_jnimod ----

#ifdef ZEMA_JNI_MOD
namespace {

// Takes every error of the calling thread off the parser's list.
void DropParserErrors() { DropRecords(ParserRecords{}); }

// Raises the failure of a service call (ReportService).
void ThrowServiceFailure(JNIEnv *env, jint token, int code) {
  DropInstanceErrors(token);
  throwZEMAException(env, "Provider_Service failed", code);
}

// The errors captured on an instance, taken off its list once per service call, each to be given
// to the field of its own row and code. A set whose every value fails holds a record per field, so
// they are found by a sorted index, not by a walk of all of them per field.
class InstanceErrors {
 public:
  // Takes every pending error off the instance's list; false when one of them could not be kept.
  bool take(jint token) {
    const bool whole = TakeInstanceErrors(token, true, [&](RecordPtr record) {
      records_.push_back(Entry{std::move(record), 0});
    });
    // Stable: the records of one row and code keep the order they were captured in.
    std::stable_sort(records_.begin(), records_.end(),
                     [](const Entry &a, const Entry &b) { return KeyOf(a) < KeyOf(b); });
    return whole;
  }

  // The first record not yet given out of this row (1-based) and code; null when there is none.
  const ErrorRecord *claim(int32_t rowNum, int32_t code) {
    const Key key{rowNum, code};
    const auto group = std::lower_bound(records_.begin(), records_.end(), key,
                                        [](const Entry &e, const Key &k) { return KeyOf(e) < k; });
    auto inGroup = [&](auto it) { return it != records_.end() && KeyOf(*it) == key; };
    if (!inGroup(group)) return nullptr;
    // The group's records go out in order, so its first entry counts how many have gone.
    const auto next = group + group->given;
    if (!inGroup(next)) return nullptr;
    ++group->given;
    return next->record.get();
  }

 private:
  using Key = std::pair<int32_t, int32_t>;  // row number, message id
  struct Entry {
    RecordPtr record;
    int32_t given;  // in a group's first entry: how many of the group's records have been given out
  };
  static Key KeyOf(const Entry &e) { return {e.record->iRowNum, e.record->iMsgId}; }
  std::vector<Entry> records_;
};

// Gives a failed field the text of its own error record, or else the catalogue text of its code.
// False when the text was there but no copy of it could be had: the field would lose it. The room is
// this frame's, laid on the stack once the errors have been taken off in a frame that has returned.
[[gnu::noinline]] bool GiveText(MK_FIELD_DATA_DEF *field, const ErrorRecord *record) {
  MessageRoom message;
  const int rc = FormatInto(message, record != nullptr ? 0 : field->iRetCode, record, Provider_GetFormattedErrorMsg);
  if (rc != 0) {
    debugf("Error Code not found, Err = %#x\n", static_cast<unsigned>(rc));
    return true;
  }
  debugf("Error Message Source:%ls\n", reinterpret_cast<const wchar_t *>(message.src()));
  debugf("Error Message Text: %ls \n", reinterpret_cast<const wchar_t *>(message.text()));
  debugf("Error Message Body: \n%ls\n", reinterpret_cast<const wchar_t *>(message.body()));
  if (field->pDstBuf != nullptr) {
    debugf(
        "checkForError: the field already holds an error text that Field.toJava has not taken; "
        "the earlier text is kept\n");
    return true;
  }
  const size_t n = WideLength(message.text(), MessageRoom::kTextChars);
  auto *copy = static_cast<ZEMA_WCHAR *>(std::calloc(n + 1, sizeof(ZEMA_WCHAR)));
  if (copy == nullptr) return false;
  std::memcpy(copy, message.text(), n * sizeof(ZEMA_WCHAR));
  field->pDstBuf = copy;
  return true;
}

// After a service call that reported field errors: gives each failed field the text of its own
// error (or of its code), held in its destination pointer until Field.toJava takes it, and takes
// every error off the instance. Without a row set there is no field to give a text to: every error
// goes. So a failed start's records are taken off (the token 0), whose exception keeps its fixed text.
// The values are masked by now, and the caller sees them: nothing here may undo the call or raise.
// A text that could not be kept for lack of memory is left to Field.toJava, which gives the field
// the catalogue's text of its code (its tokens unresolved); false when that happened to a field.
bool checkForError(jint token, MK_ROWSET_DEF *rows) {
  if (rows == nullptr) return true;
  bool whole = true;
  bool taken = false;
  try {
    debugf("checkForError, pMkRowDef=0x%16.16lX\n", Addr(rows->pRowDefine));
    InstanceErrors errors;
    zema::WalkList(rows->pRowDefine, rows->iCount, [&](MK_ROW_DEF *row, int rowIndex) {
      debugf("checkForError, pMkFieldDataDef=0x%16.16lX\n", Addr(row->pFieldData));
      zema::WalkList(row->pFieldData, row->sFieldCount, [&](MK_FIELD_DATA_DEF *field, int) {
        if (field->iRetCode == 0) return true;
        debugf("checkForError, pMkFieldDataDef=0x%16.16lX has error code %d\n", Addr(field), field->iRetCode);
        if (!taken) {
          whole = errors.take(token);
          taken = true;
        }
        whole = GiveText(field, errors.claim(rowIndex + 1, field->iRetCode)) && whole;
        return true;
      });
      return true;
    });
  } catch (const std::bad_alloc &) {
    whole = false;
  }
  // A row without the service's column fails with no field to take its error, and a call that could
  // not hold the records it took has left the rest: what is left goes too.
  if (!taken || !whole) DropInstanceErrors(token);
  return whole;
}

}  // namespace

void ThrowStartFailure(JNIEnv *env, int code) {
  DropInstanceErrors(kFailedStartToken);
  throwZEMAException(env, "Provider_Init failed", code);
}

// The text that the service call gave the field, when it is of the code that toJava reports; else
// the catalogue's text of that code (a code that the caller set on a column the service does not
// mask, or a text already taken), so that errorMessage is null only where the catalogue has none.
const ZEMA_WCHAR *FieldMessage(const MK_FIELD_DATA_DEF *field, jint code, MessageRoom &room, size_t &chars) {
  const auto *text = static_cast<const ZEMA_WCHAR *>(field->pDstBuf);
  if (text == nullptr || code != field->iRetCode) {
    text = FormatInto(room, code, nullptr, Provider_GetFormattedErrorMsg) == 0 ? room.text() : nullptr;
  }
  chars = text != nullptr ? WideLength(text, SIZE_MAX) : 0;
  return text;
}

// The text stayed with the field until it was in Java.
void FieldMessageTaken(JNIEnv *env, jobject self, MK_FIELD_DATA_DEF *field) {
  std::free(field->pDstBuf);
  field->pDstBuf = nullptr;
  env->SetObjectField(self, jFieldDestinationFID, nullptr);
}

// This library shows no parser text.
void ParseBegins(ParseRoom &) {}

void ParseFailed(ParseRoom &, int) { DropParserErrors(); }

void ThrowParseFailure(JNIEnv *env, ParseRoom &, int code) {
  throwZEMAException(env, kParseFailed, code);
}

void ReportService(JNIEnv *env, jint token, jobject rs, MK_ROWSET_DEF *rows, int result) {
  if (result == -2) {
    if (!checkForError(token, rows)) {
      debugf("serviceProvider0: a failed field's text could not be kept; its code's text stands for it\n");
    }
    env->SetBooleanField(rs, jRowSetHasInfoFID, JNI_TRUE);
  }
  if (result == 0 || result == -2) {
    debugf("serviceProvider0: Provider serviced.\n");
  } else {
    debugf("serviceProvider0: Signaling provider service failure...\n");
    ThrowServiceFailure(env, token, result);
  }
}
#endif

}  // namespace zema::jni
