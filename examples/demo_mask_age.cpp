// Ages a few dates through the framework, as an application would, and prints each beside its aged
// value: once by years, months and days in the same format, once to a specific year in another format.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "age.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"
#include "message_text.h"

namespace {

constexpr size_t kBytes = 64;

const char *const kDates[] = {"29/02/2024", "31/01/2023", "15/07/1999", "01/01/2000", "31/12/2025", "30/02/2023"};
constexpr size_t kCount = sizeof kDates / sizeof kDates[0];

// One service over a DATETIME_SZ column of "%DD/%MM/%YYYY" dates; prints every row.
int Run(const char *title, zema_testing::Definition &def) {
  def.Field(U"DATE_COL", DATETIME_SZ).Text(ZEMA_OPR_SRC_FORMAT, U"%DD/%MM/%YYYY");
  int32_t token = 0;
  int rc = Provider_Init(&token, "AGE", 3, def.get(), 0);
  if (rc != 0) {
    std::printf("Provider_Init failed: %d\n", rc);
    return rc;
  }
  zema_testing::RowSet rows(zema_testing::BlankColumn(kCount, kBytes, kBytes), zema_testing::ListForm::kArray);
  for (size_t i = 0; i < kCount; ++i) {
    std::strncpy(reinterpret_cast<char *>(rows.sourceBuffer(i, 0).data()), kDates[i], kBytes - 1);
  }
  rc = Provider_Service(token, ZEMA_METHOD_DEFAULT, def.get(), rows.get());
  std::printf("%s\n", title);
  const auto messages = CapturedMessages(token);
  for (size_t i = 0; i < kCount; ++i) {
    const int32_t code = rows.field(i, 0).iRetCode;
    if (code == 0) {
      std::printf("  %-12s -> %s\n", kDates[i], reinterpret_cast<const char *>(rows.destinationBuffer(i, 0).data()));
    } else {
      std::string text = MessageText(code);
      for (const auto &[row, message] : messages) {
        if (row == static_cast<int32_t>(i + 1)) text = message;
      }
      std::printf("  %-12s -> not aged: %s\n", kDates[i], text.c_str());
    }
  }
  Provider_Term(token);
  return rc == -2 ? 0 : rc;  // -2: some rows were not aged, as shown
}

}  // namespace

int main() {
  if (Provider_FrmwInit(nullptr) != 0) {
    std::printf("Provider_FrmwInit failed\n");
    return 1;
  }
  zema_testing::Definition byParts;
  byParts.Int(ZEMA_OPR_AGE_YEARS, 1).Int(ZEMA_OPR_AGE_MONTHS, 1).Int(ZEMA_OPR_AGE_DAYS, 3);
  int rc = Run("Plus 1 year, 1 month and 3 days:", byParts);
  if (rc == 0) {
    zema_testing::Definition toYear;
    toYear.Int(ZEMA_OPR_AGE_YEAR, 2030).Text(ZEMA_OPR_DST_FORMAT, U"%YYYY-%MM-%DD");
    rc = Run("To the year 2030, written as YYYY-MM-DD:", toYear);
  }
  Provider_FrmwTerm();
  return rc == 0 ? 0 : 1;
}
