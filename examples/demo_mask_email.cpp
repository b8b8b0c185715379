// Masks a few e-mail addresses through the provider framework with three of the e-mail provider's
// methods, and prints each address beside its masked value.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zema/errors.h"
#include "zema/provider.h"
#include "zema/structs.h"
#include "zema_testing/caller_form.h"
#include "message_text.h"

namespace {

const char *const kAddresses[] = {
    "john.smith@example.com", "Maria.Garcia@Mail.Example.org", "jörg.müller@bücher.example",
    "li.wei@example.net",     "john.smith@example.com",        "not-an-address",
};

// Prints a UTF-8 text padded with blanks to `width` characters.
void PrintPadded(const char *text, int width) {
  int chars = 0;
  for (const char *p = text; *p != 0; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
  std::printf("  %s%*s", text, width > chars ? width - chars : 0, "");
}

struct Operand {
  uint16_t id;
  int32_t value;
};

// The addresses as NUL-terminated UTF-8 values, each with a destination of its own.
zema_testing::RowSet AddressRows() {
  std::vector<std::vector<zema_testing::FieldValue>> rows;
  for (const char *address : kAddresses) {
    zema_testing::FieldValue f;
    f.source.assign(address, address + std::strlen(address) + 1);
    f.sourceLength = static_cast<int32_t>(f.source.size());
    f.destination.assign(800, 0);
    rows.push_back({std::move(f)});
  }
  return zema_testing::RowSet(std::move(rows));
}

// One service over a UTF-8 column: starts it, masks every address into its own buffer, prints.
void Demonstrate(const char *title, const std::vector<Operand> &operands) {
  std::printf("\n%s\n", title);
  zema_testing::Definition def;
  def.Field(U"EMAIL", VARCHAR_SZ);
  for (const Operand &o : operands) def.Int(o.id, o.value);

  int32_t token = 0;
  const int rc = Provider_Init(&token, "EML", 3, def.get(), 0);
  if (rc != 0) {
    std::printf("  the service could not start: message %d\n", rc);
    return;
  }
  zema_testing::RowSet rows = AddressRows();
  Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows.get());
  for (size_t i = 0; i < rows.size(); ++i) {
    PrintPadded(kAddresses[i], 32);
    const int32_t code = rows.field(i, 0).iRetCode;
    if (code == 0) {
      std::printf("%s\n", reinterpret_cast<const char *>(rows.destinationBuffer(i, 0).data()));
    } else {
      std::printf("not masked: %s\n", MessageText(code).c_str());
    }
  }
  Provider_Term(token);
}

}  // namespace

int main() {
  if (Provider_FrmwInit(nullptr) != 0) return 1;
  constexpr uint16_t kOprMethod = 4107, kOprFlags = 6534, kOprHashDomain = 6541;
  constexpr int32_t kHashEnabled = 8, kHashDomainLabel = 6568;
  Demonstrate("User part from a prefix and a sequence number, domain kept:", {});
  Demonstrate("Hashed: equal addresses give equal masked addresses:",
              {{kOprFlags, kHashEnabled}, {kOprHashDomain, kHashDomainLabel}});
  Demonstrate("Domain drawn at random from reserved test domains:", {{kOprMethod, ZEMA_METHOD_RANDOM}});
  Provider_FrmwTerm();
  return 0;
}
