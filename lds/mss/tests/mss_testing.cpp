/*
 * Sets up what the lookup tests share: one database server for the whole test program, started
 * through a gtest global environment and loaded with the test tables, and the library opened with
 * dlopen and its entry points bound by name. Library() binds the entry points once, on its first
 * call, and leaves null pointers where loading or binding fails. MssTest::SetUp fails a test when
 * either the server or an entry point is missing, then starts the library's environment. TearDown
 * closes every token that Connect recorded in open_ and ends the environment.
 */
#include "mss_testing.h"

#include <dlfcn.h>

#include <memory>

namespace mss_testing {
namespace {

std::unique_ptr<zema_testing::PostgresServer> gServer;
// This is the reason MssTest::SetUp reports when Server() is null; a failed table load replaces
// it.
std::string gServerError = "the server was not started";

// The lookup tables of the tests.
constexpr const char *kTables = R"sql(
create schema app;
create table app.codes(id integer, zip varchar(10), name varchar(40), city varchar(40));
insert into app.codes values (1, '111', 'Ann', 'Rome'), (2, '111', 'Bob', 'Oslo'), (3, '222', 'Cid', 'Rome'),
                             (4, '333', null, 'Nice');
create table app.typed(n integer, s smallint, b bigint, r real, f double precision, d date, t time,
                       ts timestamp, num numeric(8,2), c char(5), w varchar(20));
insert into app.typed values (7, -3, 9000000000, 1.5, 2.25, '2021-03-04', '05:06:07', '2021-03-04 05:06:07.5',
                              123.45, 'ab', 'Ünï');
create table app.blobs(b bytea);
create table app.victim(x integer);
insert into app.victim values (1);
create table public.plain(k varchar(10), v varchar(10));
insert into public.plain values ('a', 'alpha');
create table app."we""ird"("na""me" varchar(10), "x😀" varchar(10));
insert into app."we""ird" values ('q', 'z');
)sql";

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gServer = zema_testing::PostgresServer::Start(&gServerError);
    std::string output;
    // A server that starts but cannot create the tables is dropped, so each test fails with the
    // SQL output as its reason instead of running against missing data.
    if (gServer != nullptr && !gServer->Run(kTables, &output)) {
      gServerError = "creating the tables failed: " + output;
      gServer.reset();
    }
  }
  void TearDown() override { gServer.reset(); }
};

// Registering during static initialization makes gtest run SetUp before the first test and
// TearDown after the last; gtest takes ownership of the environment.
const auto *const gEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

template <typename Fn>
void Bind(void *library, const char *name, Fn &out) {
  // Without a library every pointer becomes null, so MssTest::SetUp reports the failure instead of
  // a call crashing.
  out = library != nullptr ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

}  // namespace

const Lds &Library() {
  // The lambda runs only on the first call, and the handle stays open, so the bound pointers
  // remain valid for the rest of the process.
  static const Lds lds = [] {
    Lds out{};
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency makes dlopen fail here
    // rather than at a later call.
    void *library = dlopen(ZEMA_LDS_MSS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    Bind(library, "ZEMALDSEnvInit", out.EnvInit);
    Bind(library, "ZEMALDSConnect", out.Connect);
    Bind(library, "ZEMALDSGetColInfo", out.GetColInfo);
    Bind(library, "ZEMALDSGetData", out.GetData);
    Bind(library, "ZEMALDSCloseFetch", out.CloseFetch);
    Bind(library, "ZEMALDSDisconnect", out.Disconnect);
    Bind(library, "ZEMALDSEnvTerm", out.EnvTerm);
    Bind(library, "ZEMALDSGetInfo", out.GetInfo);
    return out;
  }();
  return lds;
}

const zema_testing::PostgresServer *Server() { return gServer.get(); }
const std::string &ServerError() { return gServerError; }

Operands Operands::For(const std::string &schema, const std::string &table, const std::string &password) {
  Operands ops;
  // Each text operand is widened from ASCII to UTF-32 by U32; an empty password stands for the
  // server's own password.
  ops.Text(ZEMA_OPR_LDS_CONNSTR, U32(Server()->dataSource()))
      .Text(ZEMA_OPR_LDS_USER, U32(Server()->user()))
      .Text(ZEMA_OPR_LDS_PASSWORD, U32(password.empty() ? Server()->password() : password))
      .Text(ZEMA_OPR_LDS_TABLE, U32(table));
  if (!schema.empty()) ops.Text(ZEMA_OPR_LDS_SCHEMA, U32(schema));
  return ops;
}

void MssTest::SetUp() {
  ASSERT_NE(Server(), nullptr) << ServerError();
  const Lds &l = lds();
  // The message uses dlerror, which describes the last dlopen or dlsym failure.
  ASSERT_TRUE(l.EnvInit && l.Connect && l.GetColInfo && l.GetData && l.CloseFetch && l.Disconnect && l.EnvTerm &&
              l.GetInfo)
      << "the library or one of its entry points is missing: " << dlerror();
  ASSERT_EQ(l.EnvInit(), 0);
}

void MssTest::TearDown() {
  // Skips cleanup when SetUp stopped at its first checks, so EnvTerm is never called without a
  // library.
  if (Server() == nullptr || lds().EnvTerm == nullptr) return;
  for (int32_t token : open_) {
    lds().CloseFetch(token);
    lds().Disconnect(token);
  }
  EXPECT_EQ(lds().EnvTerm(), 0);
}

int32_t MssTest::Connect(Operands &ops) {
  int32_t token = 0;
  const int rc = lds().Connect(nullptr, &token, ops.first(), ops.count());
  EXPECT_EQ(rc, 0);
  // A failed connect returns 0 and records no token, so TearDown does not try to close it.
  if (rc != 0) return 0;
  open_.push_back(token);
  return token;
}

int32_t MssTest::Connect(const std::string &schema, const std::string &table) {
  Operands ops = Operands::For(schema, table);
  return Connect(ops);
}

void MssTest::Describe(int32_t token, Columns &cols) {
  // The list size is narrowed to int16_t, and no operands are passed.
  ASSERT_EQ(lds().GetColInfo(token, cols.first(), static_cast<int16_t>(cols.size()), nullptr, 0), 0);
}

int32_t MssTest::Open(Operands &ops, Columns &cols, std::initializer_list<const char32_t *> names) {
  // Describe runs even after a failed connect, so that failure also fails the describe step.
  const int32_t token = Connect(ops);
  for (const char32_t *name : names) cols.Add(name);
  Describe(token, cols);
  return token;
}

int32_t MssTest::Open(const std::string &schema, const std::string &table, Columns &cols,
                      std::initializer_list<const char32_t *> names) {
  Operands ops = Operands::For(schema, table);
  return Open(ops, cols, names);
}

void MssTest::Sql(const std::string &sql) {
  std::string output;
  // On failure the server's output becomes the assertion message.
  ASSERT_TRUE(Server()->Run(sql, &output)) << output;
}

}  // namespace mss_testing

// psqlODBC loses memory of its own when a statement fails to execute at the server (a plain ODBC
// program that frees every handle shows it too); the leak checker is told so.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  // Each suppression is one "leak:" pattern per line, matched against the frames of the leak's
  // stack.
  return "leak:psqlodbcw.so\n";
}
