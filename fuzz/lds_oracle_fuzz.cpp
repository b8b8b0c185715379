// The Oracle lookup source's describe (ZEMALDSGetColInfo) and fetch (ZEMALDSGetData) on a lookup table
// of the Oracle client stand-in, whose conversions of stored SQLite values to the bound external types
// run underneath: fuzzed declared column types, stored values of every SQLite storage class (bytes that
// are no text in the database's character set included), the database's character set, target field
// types, output buffers of exact fuzzed sizes (so that AddressSanitizer sees a write one byte past) and
// search values of fuzzed bytes, lengths and null flags.
//
// Links the lds/oracle and platform/oci sources, the common runtime and the conversion library, with
// SQLite; the database is a file in a temporary folder of the process, written anew for each input.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lds_records_fuzz.h"
#include "zema/errors.h"
#include "zema/lds.h"
#include "zema/operands.h"
#include "zema/structs.h"

namespace {

const char *const kDeclaredTypes[] = {
    "VARCHAR2(8)", "VARCHAR2 CHAR(4)", "NVARCHAR2(6)", "CHAR(3)", "NCHAR(2)", "NUMBER", "NUMBER(5,2)",
    "NUMBER(*,-2)", "INTEGER", "FLOAT", "BINARY_FLOAT", "BINARY_DOUBLE", "DATE", "TIMESTAMP",
    "TIMESTAMP WITH TIME ZONE", "TIMESTAMP WITH LOCAL TIME ZONE", "INTERVAL YEAR TO MONTH",
    "INTERVAL DAY TO SECOND", "BLOB"};
// 0: the stand-in's default (AL32UTF8).
const int kCharsets[] = {0, 1, 31, 178, 871, 873, 1000};
// Target field types: every data-type code, and a few that are none.
const int16_t kTargets[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 101, -1};

constexpr size_t kMaxColumns = 4;

// The folder of the database file, removed when the process ends. Kept in static storage that no
// destructor clears, since the exit handler runs after the destructors of later statics.
char gFolder[4096];

const char *Folder() {
  if (gFolder[0] == 0) {
    const std::string pattern = std::filesystem::temp_directory_path().string() + "/zema-lds-oracle-fuzz-XXXXXX";
    if (pattern.size() >= sizeof gFolder) std::abort();
    std::memcpy(gFolder, pattern.c_str(), pattern.size() + 1);
    if (mkdtemp(gFolder) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(gFolder, ec);
    });
  }
  return gFolder;
}

bool Exec(sqlite3 *db, const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

// Binds one stored value of a fuzzed storage class.
void BindStored(FuzzedDataProvider &in, sqlite3_stmt *s, int index) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: sqlite3_bind_null(s, index); break;
    case 1: sqlite3_bind_int64(s, index, in.ConsumeIntegral<int64_t>()); break;
    case 2: sqlite3_bind_double(s, index, in.ConsumeFloatingPoint<double>()); break;
    case 3: {
      const std::string blob = in.ConsumeRandomLengthString(12);
      sqlite3_bind_blob(s, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      break;
    }
    case 4: {
      // A date-time as the stand-in stores it, with fuzzed fields.
      char text[64];
      snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%d", in.ConsumeIntegralInRange<int>(-1, 10000),
               in.ConsumeIntegralInRange<int>(0, 13), in.ConsumeIntegralInRange<int>(0, 32),
               in.ConsumeIntegralInRange<int>(0, 25), in.ConsumeIntegralInRange<int>(0, 61),
               in.ConsumeIntegralInRange<int>(0, 61), in.ConsumeIntegralInRange<int>(0, 999999999));
      sqlite3_bind_text(s, index, text, -1, SQLITE_TRANSIENT);
      break;
    }
    default: {
      const std::string text = in.ConsumeRandomLengthString(16);
      sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

// Writes the database: its user, character set and the lookup table T with `columns` columns C0...;
// false when SQLite refuses.
bool MakeDatabase(FuzzedDataProvider &in, const std::string &path, size_t columns) {
  std::filesystem::remove(path);
  sqlite3 *db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  const int charset = kCharsets[in.ConsumeIntegralInRange<size_t>(0, std::size(kCharsets) - 1)];
  std::string sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                    "CREATE TABLE oci_users(username TEXT, password TEXT); INSERT INTO oci_users VALUES ('u','p');";
  if (charset != 0) sql += "CREATE TABLE oci_database(charset INTEGER); INSERT INTO oci_database VALUES (" +
                           std::to_string(charset) + ");";
  sql += "CREATE TABLE T(";
  for (size_t c = 0; c < columns; ++c) {
    sql += (c > 0 ? ", C" : "C") + std::to_string(c) + " ";
    sql += kDeclaredTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kDeclaredTypes) - 1)];
  }
  sql += ")";
  bool ok = Exec(db, sql);
  const std::string marks = "INSERT INTO T VALUES (" + std::string("?,?,?,?").substr(0, columns * 2 - 1) + ")";
  sqlite3_stmt *insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, marks.c_str(), -1, &insert, nullptr) == SQLITE_OK;
  for (int rows = in.ConsumeIntegralInRange<int>(0, 3); ok && rows > 0; --rows) {
    for (size_t c = 0; c < columns; ++c) BindStored(in, insert, static_cast<int>(c) + 1);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string path = std::string(Folder()) + "/lookup.db";
  const size_t columns = in.ConsumeIntegralInRange<size_t>(1, kMaxColumns);
  if (!MakeDatabase(in, path, columns)) return 0;

  auto *anchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  MK_BLK_DEF_I ctrl{};
  ctrl.pErrorAnchor = anchor;
  zema_fuzz::LdsOperands operands;
  operands.Wide(ZEMA_OPR_LDS_TABLE, std::string("T"));
  operands.Wide(ZEMA_OPR_LDS_USER, std::string("u"));
  operands.Wide(ZEMA_OPR_LDS_PASSWORD, std::string("p"));
  operands.Wide(ZEMA_OPR_LDS_CONNSTR, path);
  operands.Integer(ZEMA_OPR_LDS_CONJUNCTION, in.ConsumeBool() ? ZEMA_LDS_CONJ_OR : ZEMA_LDS_CONJ_AND);

  ZEMALDSEnvInit();
  ZEMA_LDS_TOKEN token = 0;
  if (ZEMALDSConnect(&ctrl, &token, operands.first(), operands.count()) == 0) {
    zema_fuzz::LdsRecords records;
    // Describe: one record per table column (by its name, in either case), and now and then a
    // name the table does not have.
    std::vector<LDS_COL_DEF *> described;
    std::vector<MK_FIELD_DEF_I *> lookups;
    for (size_t c = 0; c < columns; ++c) {
      std::string name = (in.ConsumeBool() ? "C" : "c") + std::to_string(c);
      if (in.ConsumeIntegralInRange<int>(0, 15) == 0) name = in.ConsumeRandomLengthString(6);
      MK_FIELD_DEF_I &lookup = records.Lookup(name);
      MK_FIELD_DEF_I &target = records.fields.emplace_back();
      target.sDataType = kTargets[in.ConsumeIntegralInRange<size_t>(0, std::size(kTargets) - 1)];
      described.push_back(&records.Add(in, &lookup, 0, true, &target));
      lookups.push_back(&lookup);
    }
    ZEMALDSGetColInfo(token, zema_fuzz::Link(described), static_cast<int16_t>(columns), nullptr, 0);

    // A record for a lookup: a described column (its position and definition), or now and then a
    // fuzzed position.
    auto record = [&](std::vector<LDS_COL_DEF *> &list, bool search) {
      const size_t c = in.ConsumeIntegralInRange<size_t>(0, columns - 1);
      const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(-1, 48);
      LDS_COL_DEF &col =
          records.Add(in, lookups[c], capacity, capacity <= 0 && in.ConsumeBool(), described[c]->pTargetField);
      col.iColPosition = described[c]->iColPosition;
      if (in.ConsumeIntegralInRange<int>(0, 31) == 0) col.iColPosition = in.ConsumeIntegral<int8_t>();
      if (search) {
        col.bIsNull = in.ConsumeIntegralInRange<uint8_t>(0, 2);
        col.iValueLength = in.ConsumeIntegralInRange<int32_t>(-2, 50);
      }
      list.push_back(&col);
    };
    std::vector<LDS_COL_DEF *> search;
    for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) record(search, true);
    // Destination rows: the same output columns in each, each with buffers of its own.
    const size_t outputs = in.ConsumeIntegralInRange<size_t>(1, 3);
    std::vector<size_t> picks;
    zema_fuzz::LdsRows rows;
    const int rowCount = in.ConsumeIntegralInRange<int>(1, 3);
    for (size_t o = 0; o < outputs; ++o) picks.push_back(in.ConsumeIntegralInRange<size_t>(0, columns - 1));
    for (int r = 0; r < rowCount; ++r) {
      std::vector<LDS_COL_DEF *> out;
      for (const size_t c : picks) {
        const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(0, 64);
        LDS_COL_DEF &col = records.Add(in, lookups[c], capacity, capacity == 0, described[c]->pTargetField);
        col.iColPosition = described[c]->iColPosition;
        out.push_back(&col);
      }
      rows.Add(out);
    }
    zema_fuzz::RunLookups(in, token, zema_fuzz::Link(search), rows);
  }
  ZEMALDSEnvTerm();
  TermErrors(anchor);
  return 0;
}
