// Test support of the adapter: parsed definitions built the way the parser hands them over, and the
// service definition, column definitions and error records read back as plain values.
#ifndef ZEMA_ADAPTER_TEST_SUPPORT_H
#define ZEMA_ADAPTER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zema/adapter.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"
#include "zema/operands.h"

namespace adapter_test {

using Strings = std::vector<std::string>;
using Ids = std::vector<int32_t>;

std::vector<ZEMA_WCHAR> Wide(std::u32string_view text);
std::u32string FromWide(const ZEMA_WCHAR *text);
// ASCII as it is, anything else as \u{hex}.
std::string Printable(std::u32string_view text);

// One parsed pair. The key text matters for column-definition sub-keys (ColKey) and named operands;
// other keys get a text of their own.
struct Pair {
  uint32_t key;
  uint32_t valueId;
  std::u32string value;
  std::u32string keyText = {};
};

// A column-definition sub-key of the given column index.
Pair ColKey(int index, uint32_t key, uint32_t valueId, std::u32string value = U"");
Pair Provider(uint32_t prv);

// A parsed masking definition: the pairs as an array of MK_KVPAIR_DEF, the parser request and the
// adapter request around an MK_SVC_DEF and a 10-byte service-id buffer. The lists that a service
// call leaves are cleaned when the definition goes.
class Definition {
 public:
  explicit Definition(std::vector<Pair> pairs);
  ~Definition();
  Definition(const Definition &) = delete;
  Definition &operator=(const Definition &) = delete;

  // The parameter string as 8-bit text in a code page (the Java bindings pass 65001 and 'N').
  Definition &Multibyte(int32_t codePage = 65001, char dbmsType = 'N');
  Definition &ServiceIdBytes(int32_t bytes);
  // Every key and value text moved to `offset` bytes past an address aligned for ZEMA_WCHAR, as a
  // caller's byte buffers may place them; byte counts stay.
  Definition &TextsAt(std::size_t offset);
  // The pairs linked through their next pointers, in an order of their own in memory (after TextsAt,
  // whose texts they keep).
  Definition &Linked();

  int Service();
  ParmGenDef &Request() { return request_; }
  ParserParams &Params() { return params_; }
  std::vector<MK_KVPAIR_DEF> &Pairs() { return pairs_; }

  MK_SVC_DEF svc{};
  char svcId[10] = {};
  int32_t svcIdLength = -1;

 private:
  std::vector<std::vector<ZEMA_WCHAR>> texts_;
  std::vector<std::vector<unsigned char>> shifted_;
  std::vector<MK_KVPAIR_DEF> pairs_;
  std::vector<MK_KVPAIR_DEF> linked_;
  MKFD_MC_SS string_{};
  ParserParams params_{};
  ParmGenDef request_{};
};

// The counted operands, each as "id=value": an integer as a number, a wide text in quotes, an 8-bit
// text as n'text', no value as the id alone; a named operand shows its name in brackets.
std::vector<std::string> Operands(const MK_SVC_DEF &svc);
// Every node of the operand list, counted or not.
int OperandNodes(const MK_SVC_DEF &svc);
const MK_INIT_OP_DEF *FindOperand(const MK_SVC_DEF &svc, uint16_t id);

struct Column {
  int16_t dataType;
  int32_t length, precision;
  int16_t scale;
  int32_t codePage;
  char dbmsType;
  char nameForm;
  int32_t nameBytes;
  std::string name;  // printable; an 8-bit name as its bytes
};
std::vector<Column> Columns(const MK_SVC_DEF &svc);

// The records of the calling thread's error list, taken off oldest first, each as its formatted
// message line (or "<id> unformatted" for ids without a catalogue record), its message id and its
// token texts.
struct Captured {
  int32_t msgId;
  std::string line;
  std::vector<std::string> tokens;  // printable
};
std::vector<Captured> TakeErrors();
// The number of records on the calling thread's list, or -1 when it has none.
int PendingErrors();
std::vector<int32_t> TakeErrorIds();

// The adapter started and the conversion library started, for one test.
class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace adapter_test

#endif
