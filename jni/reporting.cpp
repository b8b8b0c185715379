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
void throwZEMAException(JNIEnv *env, const char *message, int code) {
  if (env->ExceptionCheck()) env->ExceptionClear();
  LocalRef<jclass> found(env, jZEMAExceptionClass == nullptr ? env->FindClass("com/kelt/orv/zema/ZEMAException")
                                                              : nullptr);
  const jclass cls = jZEMAExceptionClass != nullptr ? jZEMAExceptionClass : found.get();
  if (cls == nullptr) return;  // NoClassDefFoundError is pending instead
  const jmethodID init = jZEMAExceptionClass != nullptr && jZEMAExceptionInitMID != nullptr
                             ? jZEMAExceptionInitMID
                             : env->GetMethodID(cls, "<init>", "(Ljava/lang/String;I)V");
  if (init == nullptr) return;
  LocalRef<jstring> text(env, NewExceptionText(env, message));
  if (!text) return;  // the virtual machine's error is pending instead
  LocalRef<jthrowable> exception(
      env, static_cast<jthrowable>(env->NewObject(cls, init, text.get(), static_cast<jint>(code))));
  if (exception) env->Throw(exception.get());
}

void ThrowNotSetUp(JNIEnv *env, const char *native) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: the bindings are not set up (init0 has not run, or destroy0 has)", native);
  throwZEMAException(env, text, -1);
}

void ThrowMallocFailed(JNIEnv *env, const char *who) {
  char text[160];
  std::snprintf(text, sizeof text, "%s malloc failed", who);
  throwZEMAException(env, text, -1);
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

// Takes every error captured on an instance off its list, oldest first, and hands each to `use`.
// The count is 16-bit, so a list longer than it can say is taken in more than one round. Stops when
// the framework hands out no more, or no buffer can be had.
template <typename Use>
void TakeInstanceErrors(jint token, bool narrate, Use &&use) {
  for (;;) {
    int16_t count = 0;
    int32_t size = 0;
    if (Provider_GetErrorCount(token, &count, &size) != 0 || count <= 0 || size <= 0) return;
    if (narrate) debugf("\nTotal Error Count = %d for token %d\n", count, static_cast<int>(token));
    const size_t bytes = std::max<size_t>(static_cast<size_t>(size), sizeof(ErrorRecord));
    for (int16_t i = 0; i < count; ++i) {
      RecordPtr record(static_cast<ErrorRecord *>(std::calloc(1, bytes)));
      if (!record) return;
      zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
      if (Provider_GetError(token, record.get()) != 0) return;
      if (narrate) {
        debugf("\nRow Number: %d\n", record->iRowNum);
        debugf("Error Code: %d\t", record->iMsgId);
        debugf("Token Count: %d\t\n", record->sTokenCount);
      }
      use(std::move(record));
    }
  }
}

[[maybe_unused]] void DropInstanceErrors(jint token) {
  TakeInstanceErrors(token, false, [](RecordPtr) {});
}

}  // namespace

// ---- Error texts of libzema_jni ----

#ifndef ZEMA_JNI_MOD
namespace {

constexpr int kMessageChars = 3185;  // 3184 characters and a terminator

// The composed message of the current failure and its UTF-8 form. Per thread, so that failures on
// several threads at once cannot mix their texts.
thread_local ZEMA_WCHAR tempmsg[kMessageChars];
thread_local char charTempmsg[kMessageChars];

// Appends wide text to tempmsg at *at, keeping room for the terminator.
void Append(size_t &at, const ZEMA_WCHAR *text, size_t max) {
  for (size_t i = 0; i < max && text[i] != 0 && at + 1 < kMessageChars; ++i) tempmsg[at++] = text[i];
}

// The formatter's request for one message id or record, with its three wide output buffers.
struct MessageRequest {
  ZEMA_WCHAR src[ZEMA_ERRMSG_SRC_BYTES / 4] = {};
  ZEMA_WCHAR text[ZEMA_ERRMSG_TEXT_BYTES / 4] = {};
  ZEMA_WCHAR body[ZEMA_ERRMSG_BODY_BYTES / 4] = {};
  ErrMsgBuffersW buffers{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES, src, text, body};
  ErrorMessageRequest request{};

  explicit MessageRequest(int32_t msgId, const ErrorRecord *record = nullptr) {
    zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
    request.iMsgId = msgId;
    request.pRecord = record;
    request.cOutputForm = 'W';
    request.pBuffers = &buffers;
  }

  // tempmsg := the source, ":", a line feed, the text (cut at " Input [UNKNOWN TOKEN]"), a line
  // feed and the body, at most 3184 characters.
  void compose() {
    static constexpr char kUnknown[] = " Input [UNKNOWN TOKEN]";
    constexpr size_t kUnknownLen = sizeof kUnknown - 1;
    const size_t maxText = std::size(text);
    size_t textLen = WideLength(text, maxText);
    for (size_t i = 0; i + kUnknownLen <= textLen; ++i) {
      size_t k = 0;
      while (k < kUnknownLen && text[i + k] == static_cast<unsigned char>(kUnknown[k])) ++k;
      if (k == kUnknownLen) {
        textLen = i;
        break;
      }
    }
    static constexpr ZEMA_WCHAR kColon[] = {':', '\n', 0};
    static constexpr ZEMA_WCHAR kFeed[] = {'\n', 0};
    size_t at = 0;
    Append(at, src, std::size(src));
    Append(at, kColon, 2);
    Append(at, text, textLen);
    Append(at, kFeed, 1);
    Append(at, body, std::size(body));
    tempmsg[at] = 0;
  }
};

// Puts a fixed text into the composed message, for a failure that formats none.
void PresetMessage(const char *text) {
  size_t i = 0;
  for (; text[i] != 0 && i + 1 < kMessageChars; ++i) tempmsg[i] = static_cast<unsigned char>(text[i]);
  tempmsg[i] = 0;
}

// Formats a message id, or a captured error with its tokens, into the composed message; null when
// it cannot be formatted.
const ZEMA_WCHAR *FormatMessage(int32_t errCode, const ErrorRecord *record) {
  Frame trc(kGetErrorMsg);
  if (trc.prologue() != 0) return nullptr;
  trc.entry(__LINE__, [&](Record &r) { r.i32("errCode", errCode); });
  MessageRequest m(errCode, record);
  const ZEMA_WCHAR *result = nullptr;
  if (Provider_GetFormattedErrorMsg(&m.request) == 0) {
    m.compose();
    result = tempmsg;
  }
  trc.at(KNL_TRC_MSGTEXT, __LINE__, [&](Record &r) {
    if (result != nullptr) {
      r.wtext("msg", tempmsg);
    } else {
      r.text("msg", "Could not get error message");
    }
  });
  trc.end(0, __LINE__);
  return result;
}

// Formats a message id through the framework into the composed message; null when it cannot be
// formatted.
const ZEMA_WCHAR *GetErrorMsg(int32_t errCode) { return FormatMessage(errCode, nullptr); }

// Composes the parser's oldest pending error of this thread, or else the framework's text of the
// code; when neither can be had, the composed message keeps what it held.
void GetParserErrorMsg(int32_t errCode) {
  Frame trc(kGetParserErrorMsg);
  if (trc.prologue() != 0) return;
  trc.entry(__LINE__, [&](Record &r) { r.i32("errCode", errCode); });
  int16_t count = 0;
  int32_t size = 0;
  if (Parser_GetErrorCount(&count, &size) == 0 && count > 0 && size > 0) {
    const size_t bytes = std::max<size_t>(static_cast<size_t>(size), sizeof(ErrorRecord));
    auto *record = static_cast<ErrorRecord *>(std::calloc(1, bytes));
    if (record != nullptr) {
      zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
      bool composed = false;
      if (Parser_GetError(record) == 0) {
        MessageRequest m(record->iMsgId, record);
        if (Parser_GetFormattedErrorMsg(&m.request) == 0) {
          m.compose();
          composed = true;
        }
      }
      std::free(record);
      if (composed) {
        trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.wtext("tempmsg", tempmsg); });
        trc.end(0, __LINE__);
        return;
      }
    }
  }
  GetErrorMsg(errCode);
  trc.end(0, __LINE__);
}

// Raises the composed message as the exception text.
void ThrowComposed(JNIEnv *env, int code) {
  const size_t chars = WideLength(tempmsg, kMessageChars - 1);
  int32_t bytes = 0;
  std::memset(charTempmsg, 0, sizeof charTempmsg);
  Convert32To8(charTempmsg, kMessageChars - 1, tempmsg, static_cast<int32_t>(chars), &bytes);
  // On overflow the converter keeps the whole characters that fit and reports the size needed.
  charTempmsg[std::clamp<int32_t>(bytes, 0, kMessageChars - 1)] = 0;
  throwZEMAException(env, charTempmsg, code);
}

// The catalogue text of a failing framework code, or the fixed text when it has none.
void ThrowFrameworkFailure(JNIEnv *env, int code, const char *fixed) {
  if (GetErrorMsg(code) != nullptr) {
    ThrowComposed(env, code);
  } else {
    throwZEMAException(env, fixed, code);
  }
}

// Raises a failure from the newest error of the failing code that the framework captured under
// `token` (its text names that error's tokens), or else as ThrowFrameworkFailure with `fixed`, and
// takes every such error off.
void ThrowCapturedFailure(JNIEnv *env, jint token, int code, const char *fixed) {
  RecordPtr newest;
  TakeInstanceErrors(token, false, [&](RecordPtr record) {
    if (record->iMsgId == code) newest = std::move(record);
  });
  if (newest != nullptr && FormatMessage(code, newest.get()) != nullptr) {
    ThrowComposed(env, code);
  } else {
    ThrowFrameworkFailure(env, code, fixed);
  }
}

// Raises the failure of a service call (ReportService).
void ThrowServiceFailure(JNIEnv *env, jint token, int code) {
  ThrowCapturedFailure(env, token, code, "Provider_Service failed");
}

}  // namespace

const ZEMA_WCHAR *FieldMessage(const MK_FIELD_DATA_DEF *field, size_t &chars) {
  const ZEMA_WCHAR *text = GetErrorMsg(field->iRetCode);
  chars = text != nullptr ? WideLength(text, kMessageChars) : 0;
  return text;
}

// The composed message is the library's own buffer.
void FieldMessageTaken(JNIEnv *, jobject, MK_FIELD_DATA_DEF *) {}

void ThrowStartFailure(JNIEnv *env, int code) {
  ThrowCapturedFailure(env, kFailedStartToken, code, "Provider_Init failed");
}

void ParseBegins() { PresetMessage("parseZEMASyntaxString ZEMAParseParameters failed"); }

void ParseFailed(int code) { GetParserErrorMsg(code); }

void ThrowParseFailure(JNIEnv *env, int code) { ThrowComposed(env, code); }

void ReportService(JNIEnv *env, jint token, jobject, MK_ROWSET_DEF *, int result) {
  if (result != 0) ThrowServiceFailure(env, token, result);
}
#endif

// ---- Error texts of libzema_jnimod ----

#ifdef ZEMA_JNI_MOD
namespace {

// Takes every error of the calling thread off the parser's list.
void DropParserErrors() {
  int16_t count = 0;
  int32_t size = 0;
  if (Parser_GetErrorCount(&count, &size) != 0 || count <= 0 || size <= 0) return;
  const size_t bytes = std::max<size_t>(static_cast<size_t>(size), sizeof(ErrorRecord));
  auto *record = static_cast<ErrorRecord *>(std::calloc(1, bytes));
  if (record == nullptr) return;
  for (int16_t i = 0; i < count; ++i) {
    std::memset(record, 0, bytes);
    zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
    if (Parser_GetError(record) != 0) break;
  }
  std::free(record);
}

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
  // Takes every pending error off the instance's list. Throws std::bad_alloc.
  void take(jint token) {
    TakeInstanceErrors(token, true, [&](RecordPtr record) { records_.push_back(Entry{std::move(record), 0}); });
    // Stable: the records of one row and code keep the order they were captured in.
    std::stable_sort(records_.begin(), records_.end(),
                     [](const Entry &a, const Entry &b) { return KeyOf(a) < KeyOf(b); });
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
void GiveText(MK_FIELD_DATA_DEF *field, const ErrorRecord *record) {
  ZEMA_WCHAR src[ZEMA_ERRMSG_SRC_BYTES / 4] = {}, text[ZEMA_ERRMSG_TEXT_BYTES / 4] = {},
                                         body[ZEMA_ERRMSG_BODY_BYTES / 4] = {};
  ErrMsgBuffersW buffers{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES, src, text, body};
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.iMsgId = record != nullptr ? 0 : field->iRetCode;
  request.cOutputForm = 'W';
  request.pBuffers = &buffers;
  request.pRecord = record;
  const int rc = Provider_GetFormattedErrorMsg(&request);
  if (rc != 0) {
    debugf("Error Code not found, Err = %#x\n", static_cast<unsigned>(rc));
    return;
  }
  debugf("Error Message Source:%ls\n", reinterpret_cast<const wchar_t *>(src));
  debugf("Error Message Text: %ls \n", reinterpret_cast<const wchar_t *>(text));
  debugf("Error Message Body: \n%ls\n", reinterpret_cast<const wchar_t *>(body));
  if (field->pDstBuf != nullptr) {
    debugf(
        "checkForError: the field already holds an error text that Field.toJava has not taken; "
        "the earlier text is kept\n");
    return;
  }
  const size_t n = WideLength(text, std::size(text));
  auto *copy = static_cast<ZEMA_WCHAR *>(std::calloc(n + 1, sizeof(ZEMA_WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, n * sizeof(ZEMA_WCHAR));
  field->pDstBuf = copy;
}

// After a service call that reported field errors: gives each failed field the text of its own
// error (or of its code), held in its destination pointer until Field.toJava takes it, and takes
// every error off the instance. Without a row set there is no field to give a text to: every error
// goes. So a failed start's records are taken off (the token 0), whose exception keeps its fixed text.
void checkForError(jint token, MK_ROWSET_DEF *rows) {
  if (rows == nullptr) return;
  try {
    debugf("checkForError, pMkRowDef=0x%16.16lX\n", Addr(rows->pRowDefine));
    InstanceErrors errors;
    bool taken = false;
    zema::WalkList(rows->pRowDefine, rows->iCount, [&](MK_ROW_DEF *row, int rowIndex) {
      debugf("checkForError, pMkFieldDataDef=0x%16.16lX\n", Addr(row->pFieldData));
      zema::WalkList(row->pFieldData, row->sFieldCount, [&](MK_FIELD_DATA_DEF *field, int) {
        if (field->iRetCode == 0) return true;
        debugf("checkForError, pMkFieldDataDef=0x%16.16lX has error code %d\n", Addr(field), field->iRetCode);
        if (!taken) {
          errors.take(token);
          taken = true;
        }
        GiveText(field, errors.claim(rowIndex + 1, field->iRetCode));
        return true;
      });
      return true;
    });
    // A row without the service's column fails with no field to take its error: what is left goes too.
    if (!taken) DropInstanceErrors(token);
  } catch (const std::bad_alloc &) {
    // Texts that could not be given stay out; the codes are in the fields. The errors go all the same.
    DropInstanceErrors(token);
  }
}

}  // namespace

void ThrowStartFailure(JNIEnv *env, int code) {
  DropInstanceErrors(kFailedStartToken);
  throwZEMAException(env, "Provider_Init failed", code);
}

const ZEMA_WCHAR *FieldMessage(const MK_FIELD_DATA_DEF *field, size_t &chars) {
  const auto *text = static_cast<const ZEMA_WCHAR *>(field->pDstBuf);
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
void ParseBegins() {}

void ParseFailed(int) { DropParserErrors(); }

void ThrowParseFailure(JNIEnv *env, int code) {
  throwZEMAException(env, "parseZEMASyntaxString ZEMAParseParameters failed", code);
}

void ReportService(JNIEnv *env, jint token, jobject rs, MK_ROWSET_DEF *rows, int result) {
  if (result == -2) {
    checkForError(token, rows);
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
