// Converts a few sample values, as a masking provider does with each column value: the source text
// into the internal wide form, and the wide form back into the column's form, once for a UTF-8
// column and once for a Windows-1252 column. Prints every step.
#include <cstdio>
#include <string>

#include "zema/cnv_text.h"

namespace {

void PrintBytes(const char *label, const char *bytes, int32_t length) {
  std::printf("  %-22s", label);
  for (int32_t i = 0; i < length; ++i) std::printf(" %02X", static_cast<unsigned char>(bytes[i]));
  std::printf("  (%d bytes)\n", length);
}

void PrintWide(const char *label, const ZEMA_WCHAR *text, int32_t chars) {
  std::printf("  %-22s", label);
  for (int32_t i = 0; i < chars; ++i) std::printf(" U+%04X", static_cast<unsigned>(text[i]));
  std::printf("  (%d characters)\n", chars);
}

// The value as the column holds it: UTF-8 as it is, or in the column's code page.
int ToColumn(const std::string &utf8, const MK_FIELD_DEF_I *info, std::string &column) {
  if (info == nullptr) {
    column = utf8;
    return 0;
  }
  ZEMA_WCHAR wide[64];
  int32_t chars = 0;
  int rc = ZEMACnvVarcharSzToWVarcharSz(utf8.c_str(), nullptr, wide, sizeof wide, &chars, nullptr);
  char bytes[128];
  int32_t length = 0;
  if (rc == 0) rc = ZEMACnvWVarcharSzToVarcharSz(wide, nullptr, bytes, sizeof bytes, &length, info);
  if (rc == 0) column.assign(bytes, static_cast<size_t>(length));
  return rc;
}

// One value of one column: into the internal form, and back.
bool RoundTrip(const char *label, const std::string &value, const MK_FIELD_DEF_I *info) {
  std::printf("%s \"%s\"\n", label, value.c_str());
  PrintBytes("UTF-8 text", value.data(), static_cast<int32_t>(value.size()));
  std::string column;
  int rc = ToColumn(value, info, column);
  if (rc == 0 && info != nullptr) PrintBytes("column bytes", column.data(), static_cast<int32_t>(column.size()));

  ZEMA_WCHAR internal[64];
  int32_t chars = 0;
  if (rc == 0) rc = ZEMACnvVarcharSzToWVarcharSz(column.c_str(), nullptr, internal, sizeof internal, &chars, info);
  if (rc == 0) PrintWide("internal wide form", internal, chars);

  char back[128];
  int32_t bytes = 0;
  if (rc == 0) rc = ZEMACnvWVarcharSzToVarcharSz(internal, nullptr, back, sizeof back, &bytes, info);
  if (rc != 0) {
    std::printf("  conversion failed: %d\n", rc);
    return false;
  }
  PrintBytes("back in the column", back, bytes);
  const bool same = std::string(back, static_cast<size_t>(bytes)) == column;
  std::printf("  round trip %s\n", same ? "exact" : "DIFFERS");
  return same;
}

}  // namespace

int main() {
  const std::string rows[][2] = {
      {"Jos\xC3\xA9 Mart\xC3\xADnez", "jos\xC3\xA9.mart\xC3\xADnez@exempel.es"},
      {"Zo\xC3\xAB M\xC3\xBCller", "zoe.mueller@beispiel.de"},
      {"\xC3\x85sa \xC3\x98stergaard", "\xC3\xA5sa@eksempel.dk"},
  };

  if (ZEMAInitDataConversion() != 0) {
    std::printf("the code-page layer did not start\n");
    return 1;
  }
  MK_FIELD_DEF_I windows1252{};
  windows1252.iCodePage = 1252;
  windows1252.cDBMSType = 'S';

  bool ok = true;
  for (const auto &row : rows) {
    ok = RoundTrip("NAME  (UTF-8)", row[0], nullptr) && ok;
    ok = RoundTrip("EMAIL (UTF-8)", row[1], nullptr) && ok;
    ok = RoundTrip("NAME  (Windows-1252)", row[0], &windows1252) && ok;
  }
  ZEMATermDataConversion();
  return ok ? 0 : 1;
}
