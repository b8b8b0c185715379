// What the parts of the adapter share: the per-call state of one ParmGen_Service, the key-to-operand
// mapping, the national-identifier decoders, the value builders' internal forms, the general-heap
// seam, error recording and the wide-text helpers.
#ifndef ZEMA_ADAPTER_INTERNAL_H
#define ZEMA_ADAPTER_INTERNAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zema/adapter.h"
#include "zema/errors.h"
#include "zema/msgids.h"
#include "zema/operands.h"
#include "zema/parser_exchange.h"
#include "zema/trace.h"

namespace zema::adapter {

// Function numbers of the adapter's trace component.
enum FunctionNumber : uint32_t {
  kFnInit = 11,
  kFnService = 12,
  kFnGetParamDef = 13,
  kFnNidFR = 14,
  kFnNidES = 15,
  kFnNidIT = 16,
  kFnNidUK = 17,
  kFnNidCA = 18,
  kFnNidUS = 19,
  kFnClean = 20,
  kFnCreateParamValW = 21,
  kFnCreateParamValWBytes = 22,
  kFnTerm = 23,
  kFnGetError = 24,
  kFnGetFormattedErrorMsg = 25,
  kFnCreateParamVal = 27,
  kFnGetCPValue = 28,
  kFnGetDBMSTypeValue = 29
};

constexpr uint32_t FunctionId(FunctionNumber n) { return ZEMA_FUNCTION_ID(ZEMA_FC_ADAPTER, n); }

// Structure ids of the parser exchange in trace records.
constexpr uint32_t kTrcParserParams = 0x21001u;
constexpr uint32_t kTrcKvPair = 0x21002u;
constexpr uint32_t kTrcParmGenDef = 0x21004u;

// ---- General heap. Every block the adapter hands out or keeps comes from here, zero-filled. ----

void *Allocate(std::size_t bytes);

template <typename T>
T *AllocateZeroed(std::size_t count = 1) {
  return static_cast<T *>(Allocate(sizeof(T) * count));
}

// Frees a block of the general heap that may have held a secret, wiped whole first: a text may hold
// bytes of a secret past its first terminator (a value buffer sized by bytes and filled by a
// provider), and an operand node may hold a secret integer. The size is the heap's own, so no count
// that a caller may have changed can make the wipe miss or overrun the block.
void FreeWiped(void *block);
// A wide or 8-bit text, the same way.
void FreeText(ZEMA_WCHAR *text);
void FreeText(char *text);

// ---- Wide texts. ----

// A NUL-terminated ZEMA_WCHAR copy of a literal, usable where the builders need a wide text.
template <std::size_t N>
constexpr std::array<ZEMA_WCHAR, N> Wide(const char32_t (&text)[N]) {
  std::array<ZEMA_WCHAR, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = text[i];
  return out;
}

std::size_t Length(const ZEMA_WCHAR *text);
// Parser keywords and format strings against a text, ignoring the case of ASCII letters.
bool StartsWithIgnoringCase(const ZEMA_WCHAR *text, std::u32string_view word);
bool EqualsIgnoringCase(const ZEMA_WCHAR *text, std::u32string_view word);

// ---- Error recording on a thread's error list (row 0). Each returns the id. ----

int Fail(ErrorAnchorBlock *eab, int id);
// One token of wide text. A secret is recorded only as its presence and length.
int Fail(ErrorAnchorBlock *eab, int id, uint32_t tokenId, const ZEMA_WCHAR *text, bool secret = false);

// Values that never reach a trace record or an error token in the clear.
bool IsSecretOperand(uint16_t oprId);
bool IsSecretKey(uint32_t keyId);

// Writes a text into a record: as text, or for a secret only its presence and length.
void TraceText(zema::trace::Record &r, std::string_view name, const ZEMA_WCHAR *text, bool secret);

// ---- Per-call state of ParmGen_Service. ----

// The first operand of each kind that later keys add to: bit collectors, the credit-card kind
// operand 6501 and the column modifier.
struct ParamFlags {
  enum Kind { kFlags, kCcnKind, kNidFlagsUK, kNidFlagsUS, kEmlFlags, kLkpFlags, kHashFlags, kColModifier, kKinds };
  MK_INIT_OP_DEF *operands[kKinds];
};

struct ParamRetInfo {
  uint8_t bSrcColNameGiven;
  uint8_t bMethodGiven;
  uint8_t bColMethodGiven;
  uint8_t bColListGiven;
  uint8_t bTrimAsked;
  uint8_t bUpperAsked;
  uint8_t bHashAskedForCol;
  MK_INIT_OP_DEF *pOpr6721;   // hash column list exclusions
  MK_INIT_OP_DEF *pOpr6720;
  int32_t iDefaultCodePage;
  char cDefaultDBMSType;
};

// How the parameter string was written: 8-bit values and names take its code page and DBMS letter.
struct TextForm8 {
  bool multibyte;
  int32_t codePage;
  char dbmsType;
};
TextForm8 RequestTextForm(const ParmGenDef *request);

// Maps one pair to zero or more operands, from the fresh node that `ppOpDef1` holds. The operand
// count goes to `pOprCount` on success.
int ZEMAGetParamDefI(uint32_t uiKeyID, const ZEMA_WCHAR *pKey, int32_t iKeyBytes, uint32_t uiValueID,
                     const ZEMA_WCHAR *pVal, int32_t iValBytes, MK_INIT_OP_DEF **ppOpDef1, int16_t *pOprCount,
                     ParamFlags *pFlags, ParamRetInfo *pRetInfo, ErrorAnchorBlock *pEAB, const ParmGenDef *pRequest,
                     uint32_t uiPrvID);
// The code page number of a wide text; 7050 (recorded) when it is no number.
int GetCPValue(const ZEMA_WCHAR *pwcValue, int32_t *piValue, ErrorAnchorBlock *pEAB);
// The DBMS type letter of value ids 138 to 148; any other id leaves the letter. Always 0.
int GetDBMSTypeValue(uint32_t uiValueID, char *pcDataDBMSType);

// Reads a decimal text ("-" and digits) of at most `maxChars` characters from `start`; a longer text
// is no number.
bool ReadInteger(const ZEMA_WCHAR *text, int32_t start, int32_t maxChars, int32_t *value);
constexpr int32_t kDecimalChars = 11;

// ---- National-identifier formats: parts, separator code and flags of a known format, else 0. ----

int GetZEMAFormatNidFR(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags);
int GetZEMAFormatNidES(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags);
int GetZEMAFormatNidIT(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags);
int GetZEMAFormatNidUK(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags);
int GetZEMAFormatNidCA(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags);
int GetZEMAFormatNidUS(const ZEMA_WCHAR *pFormat, int32_t *pParts, int32_t *pSep, int32_t *pFlags);

// ---- Value builders with the secrecy of the value given by the caller. ----

int CreateWideValue(MK_INIT_OP_DEF *op, const ZEMA_WCHAR *text, ErrorAnchorBlock *eab, bool secret);
int CreateWideBuffer(MK_INIT_OP_DEF *op, int32_t bytes, ErrorAnchorBlock *eab, const ZEMA_WCHAR *text,
                     bool secret);
int CreateNarrowValue(MK_INIT_OP_DEF *op, const ZEMA_WCHAR *text, char dbmsType, int32_t codePage,
                      ErrorAnchorBlock *eab, bool secret);

// Dumps a service definition's operand and column lists (pParams, pFldDef), twelve to a record. An
// operand that carries a secret, whose integer value would lie in its own bytes, is recorded only as
// present with its value's length.
void DumpServiceLists(zema::trace::Scope &trc, uint32_t line, const MK_SVC_DEF &svc);

// A zero-filled operand node with its header, or null.
MK_INIT_OP_DEF *NewOperandNode();
// Frees both lists of a service definition and leaves their heads null.
void FreeServiceLists(MK_SVC_DEF *svc);
// Clears what a handler wrote into a node it did not fill, keeping the node in its list.
void ResetOperand(MK_INIT_OP_DEF *op);

}  // namespace zema::adapter

#endif
