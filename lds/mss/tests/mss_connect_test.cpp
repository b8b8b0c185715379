// Connections: tokens and the node list, the login and its failures, the library's start and end,
// and what reaches the trace.
#include <algorithm>

#include "../mss.h"
#include "mss_testing.h"
#include "secret_scan.h"
#include "zema/msgids.h"
#include "zema/os_testing.h"
#include "zema_testing/trace_capture.h"

namespace mss_testing {
namespace {

using zema_testing::TraceCapture;
using zema_testing::TraceRecord;

// Every bit set, so records of every level pass the capture.
constexpr uint32_t kAllLevels = 0xFFFFFFFFu;

class ConnectTest : public MssTest {};

// Tokens count up from the last node in the list: with kFirstToken and kFirstToken+1 open, closing
// the second and connecting gives kFirstToken+1 again, then closing the first and connecting gives
// kFirstToken+2, one above the node that remains.
TEST_F(ConnectTest, TokensCountUpFromTheLastNodeAndComeBackFromTheEnd) {
  const int32_t first = Connect("app", "codes");
  const int32_t second = Connect("app", "codes");
  EXPECT_EQ(first, kFirstToken);
  EXPECT_EQ(second, kFirstToken + 1);

  ASSERT_EQ(lds().Disconnect(second), 0);
  EXPECT_EQ(Connect("app", "codes"), kFirstToken + 1);

  ASSERT_EQ(lds().Disconnect(first), 0);
  EXPECT_EQ(Connect("app", "codes"), kFirstToken + 2);
}

TEST_F(ConnectTest, FailedLoginLeavesTheListAndTheTokensAsTheyWere) {
  Operands bad = Operands::For("app", "codes", "not-the-password");
  // -7 is a value no connect returns, so finding it afterwards shows the failed login did not
  // write the token.
  int32_t token = -7;
  EXPECT_EQ(lds().Connect(nullptr, &token, bad.first(), bad.count()), ZEMA_MSG_MSS_CONNECT);
  EXPECT_EQ(token, -7);
  // It would have been the first node: the list is still empty.
  EXPECT_EQ(lds().Disconnect(kFirstToken), ZEMA_MSG_MSS_NO_CONNECTION);
  EXPECT_EQ(Connect("app", "codes"), kFirstToken);

  EXPECT_EQ(lds().Connect(nullptr, &token, bad.first(), bad.count()), ZEMA_MSG_MSS_CONNECT);
  // A failed login after a node exists uses up no token: the next one is still kFirstToken+1.
  EXPECT_EQ(Connect("app", "codes"), kFirstToken + 1);
}

TEST_F(ConnectTest, NullTokenIsRefusedWithoutANode) {
  // Once untraced and once at every level; each time EnvTerm succeeds, which it does only with no
  // node left (see 846), and EnvInit restores the library for the next pass and the fixture.
  for (bool traced : {false, true}) {
    TraceCapture capture(traced, kAllLevels);
    Operands ops = Operands::For("app", "codes");
    EXPECT_EQ(lds().Connect(nullptr, nullptr, ops.first(), ops.count()), ZEMA_MSG_MSS_NULL_TOKEN);
    EXPECT_EQ(lds().EnvTerm(), 0) << "no node was left behind";
    ASSERT_EQ(lds().EnvInit(), 0);
  }
}

TEST_F(ConnectTest, LoginFailuresReturnTheirIds) {
  struct Case {
    const char *what;
    uint16_t operand;  // replaces the standard operand
    std::u32string value;
    int expected;
  };
  // Each case replaces one standard operand; only the 64-unit user reaches the server.
  const Case cases[] = {
      {"unknown data source", ZEMA_OPR_LDS_CONNSTR, U"no_such_source", ZEMA_MSG_MSS_CONNECT},
      {"user of 65 units", ZEMA_OPR_LDS_USER, std::u32string(65, U'u'), ZEMA_MSG_TRUNCATED},
      {"password of 65 units", ZEMA_OPR_LDS_PASSWORD, std::u32string(65, U'p'), ZEMA_MSG_TRUNCATED},
      {"data source of 65 units", ZEMA_OPR_LDS_CONNSTR, std::u32string(65, U'd'), ZEMA_MSG_TRUNCATED},
      {"user of 33 characters outside the Basic Multilingual Plane", ZEMA_OPR_LDS_USER,
       std::u32string(33, U'\U0001F600'), ZEMA_MSG_TRUNCATED},
      {"surrogate code point in the password", ZEMA_OPR_LDS_PASSWORD, std::u32string{U'a', 0xD800}, 22},
      // 64 units pass the conversion and reach the server, which knows no such user.
      {"user of 64 units", ZEMA_OPR_LDS_USER, std::u32string(64, U'u'), ZEMA_MSG_MSS_CONNECT},
  };
  for (const Case &c : cases) {
    Operands ops = Operands::For("app", "codes");
    ops.Text(c.operand, c.value);
    int32_t token = 0;
    EXPECT_EQ(lds().Connect(nullptr, &token, ops.first(), ops.count()), c.expected) << c.what;
  }
  // None of the failures above left a node: the next connect still gets kFirstToken.
  EXPECT_EQ(Connect("app", "codes"), kFirstToken);
}

TEST_F(ConnectTest, FailedLoginTracesEachDiagnosticRecordAndNeverThePassword) {
  const std::string wrong = "Wr0ngSecretPw";
  TraceCapture capture(false, 0);  // not traced: error records are written all the same
  Operands bad = Operands::For("app", "codes", wrong);
  int32_t token = 0;
  ASSERT_EQ(lds().Connect(nullptr, &token, bad.first(), bad.count()), ZEMA_MSG_MSS_CONNECT);

  // The diagnostic records of the failed login; there must be at least one, and each one is
  // checked.
  std::vector<TraceRecord> diags = capture.ofFunction(zema::mss::kFnTraceDiagnostics);
  ASSERT_FALSE(diags.empty());
  for (const TraceRecord &r : diags) {
    EXPECT_EQ(r.event, ZEMA_MSG_MSS_CONNECT);
    EXPECT_EQ(r.level, 0u);
    ASSERT_NE(r.slot("InfoMsg"), nullptr);
    EXPECT_EQ(r.slot("InfoMsg")->text(), "ODBC diagnostic error");
    ASSERT_NE(r.slot("sqlstate"), nullptr);
    // An ODBC SQLSTATE is five characters, so its slot is 5 bytes.
    EXPECT_EQ(r.slot("sqlstate")->size, 5u);
    EXPECT_NE(r.slot("sqlcode"), nullptr);
    EXPECT_NE(r.slot("message"), nullptr);
  }
  // The wrong password appears in no captured record, diagnostics included.
  EXPECT_FALSE(capture.contains(wrong));
}

TEST_F(ConnectTest, NoPasswordInAnyTraceRecordAtAnyLevel) {
  // A successful connect and describe and a failed login, all at every level; neither the server's
  // password nor the wrong one may appear.
  TraceCapture capture(true, kAllLevels);
  const int32_t token = Connect("app", "codes");
  Columns cols;
  cols.Add(U"name");
  Describe(token, cols);
  Operands bad = Operands::For("app", "codes", "An0therSecret");
  int32_t unused = 0;
  EXPECT_EQ(lds().Connect(nullptr, &unused, bad.first(), bad.count()), ZEMA_MSG_MSS_CONNECT);
  ASSERT_FALSE(capture.records().empty());
  EXPECT_FALSE(capture.contains(Server()->password()));
  EXPECT_FALSE(capture.contains("An0therSecret"));
}

// The node as the connect's dump shows it.
MSS_LDS_NODE DumpedNode(const TraceCapture &capture) {
  // Stays zero-initialised unless a dump of exactly the node's size is found, so the checks fail
  // on empty texts instead of reading a partial copy; with several dumps the last one wins.
  MSS_LDS_NODE node{};
  for (const TraceRecord &r : capture.ofFunction(zema::mss::kFnConnectToMSS)) {
    const zema_testing::TraceSlot *s = r.slot("pNode");
    if (r.event == KNL_EVT_DUMP && s != nullptr && s->data.size() == sizeof node) {
      std::memcpy(&node, s->data.data(), sizeof node);
    }
  }
  return node;
}

std::u32string NodeText(const ZEMA_WCHAR *text) {
  std::u32string out;
  // Reads up to the first 0 unit; a zero-initialised node gives an empty string.
  for (; *text != 0; ++text) out.push_back(static_cast<char32_t>(*text));
  return out;
}

// The data source operand is the lookup's connection string: like the password it never reaches a
// trace record, at any level and in any text form, whether the login fails or succeeds.
TEST_F(ConnectTest, NoDataSourceOrPasswordTextInAnyTraceRecord) {
  // The data source canary carries UID and PWD parts of its own, and each part is searched for
  // alone at 724, so no piece of it may leak either.
  const std::string dsnCanary = "ZqDsnCanary5m;UID=zema;PWD=ZqPwdCanary2";
  const std::string passCanary = "ZqPassCanary3k";
  TraceCapture capture(true, kAllLevels);
  Operands unknownSource = Operands::For("app", "codes");
  unknownSource.Text(ZEMA_OPR_LDS_CONNSTR, U32(dsnCanary));
  int32_t token = 0;
  EXPECT_EQ(lds().Connect(nullptr, &token, unknownSource.first(), unknownSource.count()), ZEMA_MSG_MSS_CONNECT);
  Operands wrongPassword = Operands::For("app", "codes", passCanary);
  EXPECT_EQ(lds().Connect(nullptr, &token, wrongPassword.first(), wrongPassword.count()), ZEMA_MSG_MSS_CONNECT);
  token = Connect("app", "codes");
  Columns cols;
  cols.Add(U"name");
  Describe(token, cols);

  const std::vector<TraceRecord> records = capture.records();
  // Diagnostics were traced, so the failed logins' error paths were actually searched.
  ASSERT_FALSE(capture.ofFunction(zema::mss::kFnTraceDiagnostics).empty());
  for (const std::string &secret :
       {std::string("ZqDsnCanary5m"), std::string("ZqPwdCanary2"), passCanary, Server()->password(),
        Server()->dataSource()}) {
    EXPECT_EQ(lds_secret::FoundIn(records, secret), "") << secret;
  }
  // What the trace keeps of them is their length.
  const MSS_LDS_NODE node = DumpedNode(capture);
  // The dumped node keeps the data source's length, not its text.
  EXPECT_EQ(node.iDataSourceLen, static_cast<int32_t>(Server()->dataSource().size()));
}

TEST_F(ConnectTest, NodeDumpShowsTheOperandsWithThePasswordBlanked) {
  TraceCapture capture(true, KNL_TRC_DUMP);
  Connect("app", "codes");
  const MSS_LDS_NODE node = DumpedNode(capture);
  // The pNode slot is the whole node, of the fixed size that DumpedNode also requires.
  EXPECT_EQ(capture.ofFunction(zema::mss::kFnConnectToMSS).front().slot("pNode")->size, 3760u);
  EXPECT_EQ(NodeText(node.wszQualified), U"app.codes");
  // 9 is the length of "app.codes".
  EXPECT_EQ(node.iQualifiedLen, 9);
  EXPECT_EQ(NodeText(node.wszConjunction), U" AND ");
  EXPECT_EQ(node.iPasswordLen, static_cast<int32_t>(Server()->password().size()));
  // The password's length is kept while its text is blanked; the data source at 744 and 745 is
  // treated the same way.
  EXPECT_EQ(NodeText(node.wszPassword), U"");
  EXPECT_EQ(node.iDataSourceLen, static_cast<int32_t>(Server()->dataSource().size()));
  EXPECT_EQ(NodeText(node.wszDataSource), U"");
  EXPECT_FALSE(capture.contains(Server()->password()));
}

TEST_F(ConnectTest, OperandTextsAreCutAt128CharactersAndQualifyTheTable) {
  struct Case {
    std::u32string schema;  // empty: no schema operand
    std::u32string table;   // empty: no table operand
    int32_t conjunction;    // 0: no conjunction operand
    std::u32string qualified;
    std::u32string joined;
  };
  const std::u32string long200(200, U't');
  // No schema gives the table alone; no table leaves "app." with its dot; OR is padded to five
  // characters like " AND "; an unknown conjunction such as 12345 falls back to AND; and
  // 200-character names are each cut to 128, giving 257 units in all.
  const Case cases[] = {
      {U"", U"codes", 0, U"codes", U" AND "},
      {U"app", U"", ZEMA_LDS_CONJ_OR, U"app.", U" OR  "},
      {U"app", U"codes", ZEMA_LDS_CONJ_AND, U"app.codes", U" AND "},
      {U"app", U"codes", 12345, U"app.codes", U" AND "},
      {long200, long200, 0, std::u32string(128, U't') + U"." + std::u32string(128, U't'), U" AND "},
  };
  for (const Case &c : cases) {
    TraceCapture capture(true, KNL_TRC_DUMP);
    Operands ops = Operands::For("", "");
    if (!c.schema.empty()) ops.Text(ZEMA_OPR_LDS_SCHEMA, c.schema);
    if (!c.table.empty()) ops.Text(ZEMA_OPR_LDS_TABLE, c.table);
    if (c.conjunction != 0) ops.Int(ZEMA_OPR_LDS_CONJUNCTION, c.conjunction);
    Connect(ops);
    const MSS_LDS_NODE node = DumpedNode(capture);
    EXPECT_EQ(NodeText(node.wszQualified), c.qualified);
    EXPECT_EQ(node.iQualifiedLen, static_cast<int32_t>(c.qualified.size()));
    // The cut holds for the table's own text too, not just within the qualified name.
    EXPECT_LE(node.iTableLen, 128);
    EXPECT_EQ(NodeText(node.wszConjunction), c.joined);
  }
}

TEST_F(ConnectTest, LaterOperandReplacesAnEarlierOne) {
  Operands ops = Operands::For("app", "codes", "wrong-at-first");
  // The second password operand is the right one; the connect succeeds only if it replaces the
  // first.
  ops.Text(ZEMA_OPR_LDS_PASSWORD, U32(Server()->password()));
  EXPECT_EQ(Connect(ops), kFirstToken);
}

TEST_F(ConnectTest, ConnectionInfoReachesTheTraceAtTheInfoLevel) {
  TraceCapture capture(true, KNL_TRC_INFO);
  Connect("app", "codes");
  std::vector<TraceRecord> info = capture.ofFunction(zema::mss::kFnPrintConnectionInfo);
  std::vector<std::string> names;
  for (const TraceRecord &r : info) {
    // Only the one-slot records at the info level count, and their slot names must come in this
    // order.
    if (r.level == KNL_TRC_INFO && r.slots.size() == 1) names.push_back(r.slots[0].name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"SQL_DBMS_NAME", "SQL_DBMS_VER", "SQL_DRIVER_NAME", "SQL_ODBC_VER",
                                             "SQL_DRIVER_VER", "SQL_DATASRC_CP"}));
  ASSERT_FALSE(info.empty());
  const zema_testing::TraceSlot *dbms = info.front().slot("SQL_DBMS_NAME");
  ASSERT_NE(dbms, nullptr);
  EXPECT_EQ(dbms->type, ZEMA_TRC_T_WTEXT);
  // The DBMS name is wide text, taken from the server these tests run against.
  EXPECT_EQ(dbms->wtext(), U"PostgreSQL");
}

TEST_F(ConnectTest, EntryRecordNamesTheConnectParameters) {
  TraceCapture capture(true, KNL_TRC_ENTRYEXIT);
  Operands ops = Operands::For("app", "codes");
  // 99 is what the caller holds before the call; the entry record shows that value, read through
  // the pointer.
  int32_t token = 99;
  ASSERT_EQ(lds().Connect(nullptr, &token, ops.first(), ops.count()), 0);
  // Added by hand so the fixture closes this connection, since it was opened without the Connect
  // helper.
  open_.push_back(token);
  const std::vector<TraceRecord> records = capture.ofFunction(zema::mss::kFnConnect);
  ASSERT_FALSE(records.empty());
  const TraceRecord &entry = records.front();
  EXPECT_EQ(entry.event, KNL_EVT_ENTRY);
  std::vector<std::string> names;
  for (const auto &s : entry.slots) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"pCtrlBlk", "pLdsToken", "Lds Token", "pOperands", "sOprCount"}));
  EXPECT_EQ(entry.slot("Lds Token")->value, 99u);
  // The call's records run from its entry to its exit record.
  EXPECT_EQ(records.back().event, KNL_EVT_EXIT);
}

TEST_F(ConnectTest, TokenEntryPointsNeedAnOpenConnectionAndAKnownToken) {
  EXPECT_EQ(lds().Disconnect(kFirstToken), ZEMA_MSG_MSS_NO_CONNECTION);
  EXPECT_EQ(lds().CloseFetch(kFirstToken), ZEMA_MSG_MSS_NO_CONNECTION);
  Columns cols;
  cols.Add(U"name");
  EXPECT_EQ(lds().GetColInfo(kFirstToken, cols.first(), 1, nullptr, 0), ZEMA_MSG_MSS_NO_CONNECTION);
  // The definition was never described; the token is refused before it would matter.
  Rows rows(1, {cols.first()->pLookupCol});
  EXPECT_EQ(lds().GetData(kFirstToken, nullptr, rows.first(), nullptr, 0, 1, 0, nullptr),
            ZEMA_MSG_MSS_NO_CONNECTION);

  const int32_t token = Connect("app", "codes");
  // With a connection open, an unknown token gives ZEMA_MSG_MSS_TOKEN_NOT_FOUND instead of
  // ZEMA_MSG_MSS_NO_CONNECTION.
  EXPECT_EQ(lds().Disconnect(token + 5), ZEMA_MSG_MSS_TOKEN_NOT_FOUND);
  EXPECT_EQ(lds().CloseFetch(token + 5), ZEMA_MSG_MSS_TOKEN_NOT_FOUND);
  EXPECT_EQ(lds().GetColInfo(token + 5, cols.first(), 1, nullptr, 0), ZEMA_MSG_MSS_TOKEN_NOT_FOUND);
  EXPECT_EQ(lds().GetData(token + 5, nullptr, rows.first(), nullptr, 0, 1, 0, nullptr),
            ZEMA_MSG_MSS_TOKEN_NOT_FOUND);
}

TEST_F(ConnectTest, CloseFetchIsHarmlessWithoutAStatementAndTwiceInARow) {
  const int32_t token = Connect("app", "codes");
  // No lookup has run, so there is no statement to close; both calls still return 0.
  EXPECT_EQ(lds().CloseFetch(token), 0);
  EXPECT_EQ(lds().CloseFetch(token), 0);
}

TEST_F(ConnectTest, EnvTermWaitsForTheLastDisconnect) {
  const int32_t token = Connect("app", "codes");
  // An open node keeps EnvTerm from ending the library until it is disconnected.
  EXPECT_EQ(lds().EnvTerm(), ZEMA_MSG_MSS_LIST_NOT_EMPTY);
  ASSERT_EQ(lds().Disconnect(token), 0);
  EXPECT_EQ(lds().EnvTerm(), 0);
  ASSERT_EQ(lds().EnvInit(), 0);  // for the fixture's own end
}

// GetInfo returns -1 with no arguments at all.
TEST_F(ConnectTest, GetInfoReportsNothing) { EXPECT_EQ(lds().GetInfo(), -1); }

TEST_F(ConnectTest, FailingPrologueEndsTheCallAtOnce) {
  // Connect's prologue is made to fail with 1308, and Connect returns that very id; 0 at 859
  // clears the failure before the calls that follow.
  ZEMAOSTest_FailFuncPro(zema::mss::kFnConnect, 1308);
  Operands ops = Operands::For("app", "codes");
  int32_t token = 0;
  EXPECT_EQ(lds().Connect(nullptr, &token, ops.first(), ops.count()), 1308);
  ZEMAOSTest_FailFuncPro(zema::mss::kFnConnect, 0);
  // EnvTerm succeeds only with an empty list, so the failed prologue made no node.
  EXPECT_EQ(lds().EnvTerm(), 0) << "no node was made";
  ASSERT_EQ(lds().EnvInit(), 0);
}

}  // namespace
}  // namespace mss_testing
