// libzema_jnimod's side of the reporting seam (reporting.h): its fixed texts, and the keeping of a
// failed field's text from a service call until Field.toJava takes it.
#include <jni.h>

#ifdef ZEMA_JNI_MOD
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "cache.h"
#include "error_records.h"
#include "java_text.h"
#include "messages.h"
#include "reporting.h"
#include "zema/errors.h"
#include "zema/provider.h"
#include "zema/structs.h"

namespace zema::jni {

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

}  // namespace zema::jni
#endif
