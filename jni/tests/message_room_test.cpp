// A failed field's message as Field.toJava gives it, when the framework's formatter fills a part of the
// message to its room's last place. The outside formatter may leave a full part without a terminator;
// this program's own Provider_GetFormattedErrorMsg, which comes first in symbol lookup for the
// library, writes each part of the case's length up to its room, a terminator after a shorter one, and
// a filler over the rest of the room, so that a reader that passes a terminator or a room's end shows
// in the message (under AddressSanitizer, a read past the last room is a fault). libzema_jni composes
// the three parts into one message; libzema_jnimod gives the text part alone. Built once per library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bindings_test.h"
#include "zema/errors.h"
#include "zema/types.h"
#include "zema_testing/fake_jni.h"

namespace {

// The rooms in characters, each with its last place, and the longest composed message.
constexpr size_t kSrcRoom = ZEMA_ERRMSG_SRC_BYTES / sizeof(ZEMA_WCHAR);
constexpr size_t kTextRoom = ZEMA_ERRMSG_TEXT_BYTES / sizeof(ZEMA_WCHAR);
constexpr size_t kBodyRoom = ZEMA_ERRMSG_BODY_BYTES / sizeof(ZEMA_WCHAR);
constexpr size_t kMessageChars = kSrcRoom + kTextRoom + kBodyRoom - 1;

// What follows a part's terminator in its room: seen in a message, it was read past the terminator.
constexpr char kFiller = '#';

// The parts that the formatter writes for the case under test; none armed forwards to the framework's.
struct Parts {
  std::string src, text, body;
};
std::optional<Parts> gParts;

void WritePart(ZEMA_WCHAR *room, int32_t bytes, const std::string &part) {
  const size_t places = static_cast<size_t>(bytes) / sizeof(ZEMA_WCHAR);
  const size_t n = std::min(part.size(), places);
  for (size_t i = 0; i < places; ++i) {
    room[i] = static_cast<ZEMA_WCHAR>(i < n ? part[i] : i == n ? 0 : kFiller);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Provider_GetFormattedErrorMsg(ErrorMessageRequest *request) {
  if (!gParts) {
    using Format = int (*)(ErrorMessageRequest *);
    static const auto next = reinterpret_cast<Format>(dlsym(RTLD_NEXT, "Provider_GetFormattedErrorMsg"));
    return next != nullptr ? next(request) : -1;
  }
  const auto *out = static_cast<const ErrMsgBuffersW *>(request->pBuffers);
  WritePart(out->pwszSrc, out->iSrcBytes, gParts->src);
  WritePart(out->pwszText, out->iTextBytes, gParts->text);
  WritePart(out->pwszBody, out->iBodyBytes, gParts->body);
  return 0;
}

namespace {

using namespace zema_testing::fake_jni;

constexpr char kUnknown[] = " Input [UNKNOWN TOKEN]";
constexpr size_t kUnknownLen = sizeof kUnknown - 1;

// `n` characters of a part's own alphabet, each telling its place, so that a character moved from
// another part or another place shows.
std::string Part(std::string_view alphabet, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[i % alphabet.size()];
  return s;
}
std::string SrcPart(size_t n) { return Part("abcdefghijklmnopqrstuvwxyz", n); }
std::string TextPart(size_t n) { return Part("ABCDEFGHIJKLMNOPQRSTUVWXYZ", n); }
std::string BodyPart(size_t n) { return Part("0123456789", n); }
// A text of `n` characters whose " Input [UNKNOWN TOKEN]" ends at place `end`.
std::string TextWithUnknown(size_t n, size_t end) {
  std::string s = TextPart(n);
  s.replace(end + 1 - kUnknownLen, kUnknownLen, kUnknown);
  return s;
}

struct RoomCase {
  const char *name;
  Parts parts;
};

const RoomCase kRoomCases[] = {
    {"short parts", {SrcPart(5), TextPart(7), BodyPart(9)}},
    {"empty parts", {SrcPart(0), TextPart(0), BodyPart(0)}},
    {"the source a place short of its last", {SrcPart(kSrcRoom - 1), TextPart(7), BodyPart(9)}},
    {"the source to its last place", {SrcPart(kSrcRoom), TextPart(7), BodyPart(9)}},
    {"the source over its room", {SrcPart(kSrcRoom + 1), TextPart(7), BodyPart(9)}},
    {"the text a place short of its last", {SrcPart(5), TextPart(kTextRoom - 1), BodyPart(9)}},
    {"the text to its last place", {SrcPart(5), TextPart(kTextRoom), BodyPart(9)}},
    {"the text over its room", {SrcPart(5), TextPart(kTextRoom + 1), BodyPart(9)}},
    {"the body a place short of its last", {SrcPart(5), TextPart(7), BodyPart(kBodyRoom - 1)}},
    {"the body to its last place", {SrcPart(5), TextPart(7), BodyPart(kBodyRoom)}},
    {"the body over its room", {SrcPart(5), TextPart(7), BodyPart(kBodyRoom + 1)}},
    {"source and text to their last places", {SrcPart(kSrcRoom), TextPart(kTextRoom), BodyPart(9)}},
    {"every part a place short of its last, the message a place over",
     {SrcPart(kSrcRoom - 1), TextPart(kTextRoom - 1), BodyPart(kBodyRoom - 1)}},
    {"every part to its last place", {SrcPart(kSrcRoom), TextPart(kTextRoom), BodyPart(kBodyRoom)}},
    {"the message to its last character", {SrcPart(kSrcRoom - 1), TextPart(kTextRoom - 1), BodyPart(kBodyRoom - 2)}},
    {"the unknown token ending in the text's last character",
     {SrcPart(5), TextWithUnknown(kTextRoom, kTextRoom - 2), BodyPart(9)}},
    {"the unknown token ending in the text's last place",
     {SrcPart(5), TextWithUnknown(kTextRoom, kTextRoom - 1), BodyPart(9)}},
};

// A part as its reader takes it: up to its terminator, never into its room's last place.
std::string Readable(const std::string &part, size_t room) { return part.substr(0, std::min(part.size(), room - 1)); }

// The message that Field.toJava must give for the parts.
std::string Expected(const Parts &p) {
  std::string text = Readable(p.text, kTextRoom);
#ifdef ZEMA_TEST_JNIMOD
  return text;
#else
  text = text.substr(0, text.find(kUnknown));
  const std::string composed = Readable(p.src, kSrcRoom) + ":\n" + text + "\n" + Readable(p.body, kBodyRoom);
  return composed.substr(0, kMessageChars);
#endif
}

using FieldMessageRoom = BindingsTest;

// A failed field's message holds each part up to its terminator or its room's last place, whichever
// comes first, and nothing from past either: libzema_jni's composed message ends within its 3184
// characters.
TEST_F(FieldMessageRoom, APartThatFillsItsRoomEndsThere) {
  constexpr int64_t kCode = 74;
  for (const RoomCase &c : kRoomCases) {
    SCOPED_TRACE(c.name);
    Object *field = vm_.New(kField);
    vm_.Set(field, "id", WVARCHAR_SZ);
    vm_.Set(field, "sourceSize", 256);
    vm_.SetObject(field, "source", Text("li.wei@example.net"));
    vm_.Set(field, "errorCode", kCode);
    ASSERT_FALSE(env_.Call(Java_com_kelt_orv_zema_Field_toC, field));
    gParts = c.parts;
    const std::optional<Raised> raised = env_.Call(Java_com_kelt_orv_zema_Field_toJava, field);
    gParts.reset();
    EXPECT_FALSE(raised) << raised->cls << ": " << raised->message;
    const Object *message = vm_.GetObject(field, "errorMessage");
    ASSERT_NE(message, nullptr);
    const std::string got = Vm::Utf8(message);
    const std::string expected = Expected(c.parts);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(got.find(kFiller), std::string::npos) << "read past a part's terminator";
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    EXPECT_TRUE(got == expected) << "first difference at " << (differ.first - got.begin()) << " of " << got.size();
    env_.Call(Java_com_kelt_orv_zema_Field_free, field);
  }
  EXPECT_TRUE(env_.faults().empty());
}

}  // namespace
