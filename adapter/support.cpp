// Helpers shared by the parts of the adapter: wide texts, error recording and secrets.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string_view>

#include "adapter_internal.h"

namespace zema::adapter {
namespace {

// Parser keywords and format strings are ASCII: folding only ASCII letters keeps the comparison
// independent of the process locale.
constexpr ZEMA_WCHAR Fold(ZEMA_WCHAR c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

// Zeroes the whole usable size of the block, which malloc_usable_size may report larger than was
// asked for, before handing it back; explicit_bzero keeps the wipe from being dropped as a dead
// store, and a null block is a no-op.
void FreeWiped(void *block) {
  if (block == nullptr) return;
  explicit_bzero(block, malloc_usable_size(block));
  std::free(block);
}

void FreeText(ZEMA_WCHAR *text) { FreeWiped(text); }

void FreeText(char *text) { FreeWiped(text); }

std::size_t Length(const ZEMA_WCHAR *text) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

// Compares only word.size() characters and stops at the text's terminator, so a shorter text fails
// without reading past its end; text must not be null unless word is empty.
bool StartsWithIgnoringCase(const ZEMA_WCHAR *text, std::u32string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (text[i] == 0 || Fold(text[i]) != Fold(word[i])) return false;
  }
  return true;
}

bool EqualsIgnoringCase(const ZEMA_WCHAR *text, std::u32string_view word) {
  // The prefix test alone would accept "9X1" for "9X"; requiring the terminator right after the
  // word makes it an exact match.
  return StartsWithIgnoringCase(text, word) && text[word.size()] == 0;
}

int Fail(ErrorAnchorBlock *eab, int id) {
  ErrorCaptureEAB(eab, 0, id, 0);
  return id;
}

int Fail(ErrorAnchorBlock *eab, int id, uint32_t tokenId, const ZEMA_WCHAR *text, bool secret) {
  ErrorCaptureEAB(eab, 0, id, 1);
  // A non-secret or null text is recorded as it is; a secret is replaced by its length only.
  if (!secret || text == nullptr) {
    TokenCaptureEAB(eab, text, WVARCHAR_SZ, tokenId, 0);
    return id;
  }
  // "<secret of 12 characters>"
  constexpr auto kHead = Wide(U"<secret of ");
  constexpr auto kTail = Wide(U" characters>");
  // The head is copied without its last element and the tail with it, so for a secret of 9
  // characters the token reads "<secret of 9 characters>" and ends with the tail's terminating
  // element.
  ZEMA_WCHAR token[kHead.size() + kTail.size() + 16] = {};
  ZEMA_WCHAR *out = std::copy(kHead.begin(), kHead.end() - 1, token);
  char digits[16];
  const char *end = std::to_chars(digits, digits + sizeof digits, Length(text)).ptr;
  out = std::copy(static_cast<const char *>(digits), end, out);
  std::copy(kTail.begin(), kTail.end(), out);
  TokenCaptureEAB(eab, token, WVARCHAR_SZ, tokenId, 0);
  return id;
}

bool IsSecretOperand(uint16_t oprId) { return ZEMA_IsSecretOperand(oprId) != 0; }

bool IsSecretKey(uint32_t keyId) {
  switch (keyId) {
    case 76:   // hash seeds
    case 173:  // connection string
    case 176:  // lookup password
      return true;
    default:
      return false;
  }
}

// A secret goes to the record as its text plus its length through secret(), anything else through
// wtext().
void TraceText(zema::trace::Record &r, std::string_view name, const ZEMA_WCHAR *text, bool secret) {
  if (secret) {
    r.secret(name, text, static_cast<int32_t>(Length(text)));
  } else {
    r.wtext(name, text);
  }
}

TextForm8 RequestTextForm(const ParmGenDef *request) {
  const ParserParams *params = request != nullptr ? request->pParserParams : nullptr;
  // A null request, no parser params, a form other than multibyte or no multibyte settings all
  // give the wide form with code page 0.
  if (params == nullptr || params->cStringForm != TEXT_FORM_MULTIBYTE || params->PS.pMC == nullptr) {
    return TextForm8{false, 0, 0};
  }
  return TextForm8{true, params->PS.pMC->iCodePage, params->PS.pMC->cDBMSType};
}

}  // namespace zema::adapter
