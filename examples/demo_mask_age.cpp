// Ages a few dates through the framework, as an application would, and prints each beside its aged
// value: once by years, months and days in the same format, once to a specific year in another format.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "zema/provider.h"

namespace {

constexpr uint16_t kOprSrcFormat = 4119;
constexpr uint16_t kOprDstFormat = 4120;
constexpr uint16_t kOprYears = 6756;
constexpr uint16_t kOprMonths = 6757;
constexpr uint16_t kOprDays = 6759;
constexpr uint16_t kOprYear = 6760;
constexpr int32_t kBytes = 64;

std::vector<ZEMA_WCHAR> Wide(const char *text) {
  std::vector<ZEMA_WCHAR> out(text, text + std::strlen(text));
  out.push_back(0);
  return out;
}

struct Aging {
  const char *title;
  std::vector<std::pair<uint16_t, int32_t>> numbers;
  const char *dstFormat;  // null: the source's
};

// One service over a DATETIME_SZ column of "%DD/%MM/%YYYY" dates; prints every row.
int Run(const Aging &aging, const std::vector<const char *> &dates) {
  std::deque<MK_INIT_OP_DEF> operands;
  std::deque<std::vector<ZEMA_WCHAR>> texts;
  std::deque<MKPRM_VAL_WC_SS> holders;
  auto add = [&](uint16_t id) -> MK_INIT_OP_DEF & {
    operands.emplace_back();
    MK_INIT_OP_DEF &op = operands.back();
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = id;
    if (operands.size() > 1) operands[operands.size() - 2].pNext = &op;
    return op;
  };
  auto text = [&](uint16_t id, const char *value) {
    MK_INIT_OP_DEF &op = add(id);
    texts.push_back(Wide(value));
    holders.push_back(MKPRM_VAL_WC_SS{texts.back().data()});
    op.iValueSubtype = PARM_VALUE_WIDE;
    op.iValueBytes = static_cast<int32_t>(texts.back().size() * 4);
    op.value.pWcValue = &holders.back();
  };
  for (const auto &[id, value] : aging.numbers) {
    MK_INIT_OP_DEF &op = add(id);
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.value.iValue = value;
  }
  text(kOprSrcFormat, "%DD/%MM/%YYYY");
  if (aging.dstFormat != nullptr) text(kOprDstFormat, aging.dstFormat);

  MK_FIELD_DEF field{};
  zema::InitHeader(field.hdr, "FLDA", MK_FIELD_DEF_LEN);
  field.sDataType = DATETIME_SZ;
  MK_SVC_DEF def{};
  zema::InitHeader(def.hdr, "SVCA", MK_SVC_DEF_LEN);
  def.bCopyToDest = 1;
  def.sOprCount = static_cast<int16_t>(operands.size());
  def.pOprList = &operands.front();
  def.sFieldCount = 1;
  def.pFieldList = &field;

  int32_t token = 0;
  int rc = Provider_Init(&token, "AGE", 3, &def, 0);
  if (rc != 0) {
    std::printf("Provider_Init failed: %d\n", rc);
    return rc;
  }

  std::vector<std::string> sources;
  std::vector<std::string> destinations(dates.size(), std::string(kBytes, '\0'));
  std::vector<MK_FIELD_DATA_DEF> fields(dates.size());
  std::vector<MK_ROW_DEF> rows(dates.size());
  for (const char *d : dates) sources.emplace_back(d);
  for (size_t i = 0; i < dates.size(); ++i) {
    MK_FIELD_DATA_DEF &f = fields[i];
    zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
    f.pSrcBuf = sources[i].data();
    f.pDstBuf = destinations[i].data();
    f.iDstBufLen = kBytes;
    zema::InitHeader(rows[i].hdr, "ROWD", MK_ROW_DEF_LEN);
    rows[i].sFieldCount = 1;
    rows[i].pFieldData = &f;
  }
  MK_ROWSET_DEF set{};
  zema::InitHeader(set.hdr, "RWST", MK_ROWSET_DEF_LEN);
  set.iCount = static_cast<int32_t>(rows.size());
  set.pRowDefine = rows.data();

  rc = Provider_Service(token, ZEMA_METHOD_DEFAULT, &def, &set);
  std::printf("%s\n", aging.title);
  for (size_t i = 0; i < dates.size(); ++i) {
    if (fields[i].iRetCode == 0) {
      std::printf("  %-12s -> %s\n", dates[i], destinations[i].c_str());
    } else {
      std::printf("  %-12s -> not aged (message %d)\n", dates[i], fields[i].iRetCode);
    }
  }
  Provider_Term(token);
  return rc == -2 ? 0 : rc;
}

}  // namespace

int main() {
  if (Provider_FrmwInit(nullptr) != 0) {
    std::printf("Provider_FrmwInit failed\n");
    return 1;
  }
  const std::vector<const char *> dates = {"29/02/2024", "31/01/2023", "15/07/1999", "01/01/2000", "31/12/2025",
                                           "30/02/2023"};
  int rc = Run({"Plus 1 year, 1 month and 3 days:", {{kOprYears, 1}, {kOprMonths, 1}, {kOprDays, 3}}, nullptr},
               dates);
  if (rc == 0) {
    rc = Run({"To the year 2030, written as YYYY-MM-DD:", {{kOprYear, 2030}}, "%YYYY-%MM-%DD"}, dates);
  }
  Provider_FrmwTerm();
  return rc == 0 ? 0 : 1;
}
