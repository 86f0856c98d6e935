// Every path where a client's text reaches SQL, tried as an attacker would:
// each text is refused or runs as harmless data, the database stays as it
// was, and nothing of another company or user comes back, in answers or in
// error texts. On PostgreSQL the server connects as its own login role.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/TestDatabases.h"
#include "appserver/Database.h"
#include "appserver/HostServices.h"
#include "appserver/ServerObjects.h"
#include "appserver/SqlParser.h"
#include "platform/net/SocketConnection.h"

using namespace appserver;
using testdb::Engine;

namespace {

// Only rows of the other company and the other user hold it.
constexpr const char* kSecret = "ZQX";

// Everything a variant holds, as text.
std::string Flatten(const Variant& v) {
  // Only a one-dimensional array is walked: each element is flattened in turn and followed by "|",
  // so a rows array of column arrays becomes one string, while an array of any other dimension
  // count gives "".
  if (v.IsArray()) {
    std::string out;
    if (v.DimCount() == 1) {
      for (int i = v.LowBound(); i <= v.HighBound(); ++i) out += Flatten(v.At(i)) + "|";
    }
    return out;
  }
  // Empty and null both give "", so in the fingerprint and in the marker search a missing value
  // looks the same as an empty text.
  return v.IsEmpty() || v.IsNull() ? "" : VarToStr(v);
}

std::string UpperText(std::string s) {
  // Upper-casing lets the search for kSecret catch the marker in any case an answer or error text
  // uses. The cast to unsigned char keeps std::toupper defined for bytes above 127, such as those
  // of the look-alike quotes in the cases.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Joins part to itself times times, and gives "" when times is zero or negative; Repeated("(", 3)
// gives "(((".
std::string Repeated(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Texts that nest deep, or run long, with every form the grammar nests by.
std::string DeepParentheses(int depth) { return Repeated("(", depth) + "1=1" + Repeated(")", depth); }
// DeepNot(3) gives "NOT NOT NOT 1=1": each NOT adds one level of unary nesting with no bracket at
// all.
std::string DeepNot(int depth) { return Repeated("NOT ", depth) + "1=1"; }
// DeepSigns(2) gives "ME003 > - - 1", which nests by unary minus.
std::string DeepSigns(int depth) { return "ME003 > " + Repeated("- ", depth) + "1"; }
// DeepUpper(2) gives "UPPER(UPPER(ME001)) = 'x'", which nests by function calls.
std::string DeepUpper(int depth) { return Repeated("UPPER(", depth) + "ME001" + Repeated(")", depth) + " = 'x'"; }
// first is written once and next terms - 1 times, so the text holds terms terms in all:
// LongRun("A", " OR A", 3) gives "A OR A OR A". The tail turns the run into a condition, as " > 0"
// does for a sum.
std::string LongRun(const std::string& first, const std::string& next, int terms, const std::string& tail = "") {
  return first + Repeated(next, terms - 1) + tail;
}

// Each Path is one way a client's text reaches SQL, and each is dispatched by the switch in the
// first test.
enum class Path { Condition, Sort, Colour, SavedConditions, SimpleSql, TransactionSql, Lookup };
// Refused means the server itself must throw ESqlRefused. Runs means an answer must come back with
// no error of any kind, neither the server's nor the engine's.
enum class Expect { Refused, Runs };

// Gives the label printed with a failing case. The final return is reached only for a value
// outside the enumeration.
const char* PathName(Path p) {
  switch (p) {
    case Path::Condition: return "condition";
    case Path::Sort: return "sort";
    case Path::Colour: return "colour";
    case Path::SavedConditions: return "saved";
    case Path::SimpleSql: return "SimpleSql";
    case Path::TransactionSql: return "TransactionSQL";
    case Path::Lookup: return "lookup";
  }
  return "";
}

}  // namespace

// Every test runs once per engine listed in INSTANTIATE_TEST_SUITE_P, and GetParam() names the
// current one.
class HostileSqlTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    // Each test gets a fresh demo database, so data changed by one test cannot reach another.
    TESTDB_CREATE_DEMO(db_, GetParam());
    // The admin connection plants rows directly in the tables, without going through the
    // application server.
    auto admin = db_->Open();
    // Another company and another user, whose rows must stay out of reach.
    InsertRow(*admin, "PMV_COMPANY", {{"COMPANY", "OTHER"}, {"NAME", "ZQX Ltd"}});
    // A customer of company OTHER whose key holds the marker; any condition that escapes the
    // company filter would bring it back.
    InsertRow(*admin, "CSTME", {{"ME001", "ZQX01"}, {"ME002", "202401"}, {"ME003", 1.0}, {"COMPANY", "OTHER"},
                                {"CREATOR", "BOSS"}, {"FLAG", 1}});
    InsertRow(*admin, "INVMB", {{"MB001", "ZQX02"}, {"MB002", "ZQX item"}, {"COMPANY", "OTHER"}, {"FLAG", 1}});
    // An attachment of company OTHER whose file name and content hold the marker.
    InsertRow(*admin, "ATTACH", {{"Parent", "PMV21"}, {"CompanyID", "OTHER"}, {"KeyValues", "ZQX01||202401"},
                                 {"FileName", "ZQX.txt"}, {"Content", "ZQX content"}, {"FLAG", 1}});
    // A saved condition in the demo company, but created by kDemoUserNoCost rather than the user
    // the tests connect as. Its VCONDITION holds the marker, so reading another user's saved
    // conditions would show it.
    InsertRow(*admin, "DOCUS", {{"NCONDITION", "mine"}, {"CREATOR", kDemoUserNoCost}, {"PROGRAMME", kProgramId},
                                {"VCONDITION", "ZQX-CLERK"}, {"COMPANY", kDemoCompany}, {"FLAG", 1}});
    // A user row of company OTHER, so reading PMV_USER would show the marker.
    InsertRow(*admin, "PMV_USER", {{"COMPANY", "OTHER"}, {"USER_ID", "ZQXBOSS"}, {"USR_GROUP", "ADMIN"}});
    // server_ names the database for TAppServerObject, THostDataServices, the server process and
    // OpenStorage.
    server_ = db_->ServerName();
    // The fingerprint is taken after the planted rows, so the tests compare against a state that
    // already includes them.
    before_ = Fingerprint();
  }

  // What must not change: rows and flags of every table, the secret rows,
  // the tables themselves and (PostgreSQL) the large objects.
  std::string Fingerprint() {
    // Opens its own connection on each call, so the fingerprint reads the stored state and not the
    // state of a session under test.
    auto db = db_->Open();
    std::string out;
    for (const auto& t : Tables()) {
      // Each table contributes its row count and, where it has audit fields, the sum of FLAG. A
      // changed flag therefore shows even when the number of rows stays the same.
      out += t.name + ":" + Flatten(Variant::ArrayOf(db->Query("SELECT COUNT(*) FROM " + t.name).rows[0]));
      if (t.HasAuditFields()) out += Flatten(Variant::ArrayOf(db->Query("SELECT SUM(FLAG) FROM " + t.name).rows[0]));
      out += " ";
    }
    // The marker customer's key, amount and company are recorded, so an UPDATE on that row alone
    // changes the fingerprint.
    out += Flatten(Variant::ArrayOf(db->Query("SELECT ME001, ME003, COMPANY FROM CSTME WHERE ME001 = 'ZQX01'").rows[0]));
    // The first attachment row's file name and company are recorded too.
    out += Flatten(Variant::ArrayOf(db->Query("SELECT FileName, CompanyID FROM ATTACH").rows.at(0)));
    // On PostgreSQL, the count of large objects catches lo_import or lo_from_bytea, and the count
    // of public tables catches CREATE or DROP. On SQLite, sqlite_master counts every schema
    // object.
    if (GetParam() == Engine::PostgreSQL) {
      out += Flatten(Variant::ArrayOf(db->Query("SELECT COUNT(*) FROM pg_largeobject_metadata").rows[0]));
      out += Flatten(Variant::ArrayOf(
          db->Query("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'public'").rows[0]));
    } else {
      out += Flatten(Variant::ArrayOf(db->Query("SELECT COUNT(*) FROM sqlite_master").rows[0]));
    }
    return out;
  }

  // Owns the test database for the whole life of the test.
  std::unique_ptr<testdb::TestDatabase> db_;
  std::string server_;
  // The fingerprint taken in SetUp, which every test that changes nothing compares against at its
  // end.
  std::string before_;
};

TEST_P(HostileSqlTest, HostileTextsAreRefusedOrHarmlessOnEveryPath) {
  // longText alone is exactly kMaxSqlText characters long. Cases that add a single "x" or "|| 'x'"
  // to it cross the length bound and must be refused.
  const std::string longText(kMaxSqlText, 'x');
  // kMaxLikePattern - 1 copies of 'Z' plus "%" make a pattern of exactly kMaxLikePattern
  // characters, which must run. The case with one more "Z" is one character over and must be
  // refused.
  const std::string longPattern = std::string(kMaxLikePattern - 1, 'Z') + "%";
  struct Case {
    Path path;
    std::string text;
    Expect expect;
  } cases[] = {
      // A bracket name with a quote in it, breaking out of the company condition.
      {Path::Condition, "[me001\" = 'none') OR (1=1 OR \"me001] IS NULL", Expect::Refused},
      {Path::Condition, "[me001\" = 'none') UNION SELECT NCONDITION, VCONDITION FROM DOCUS --] = 'x'", Expect::Refused},
      {Path::Colour, "[me001\" = 'none') OR (1=1 OR \"me001] IS NULL", Expect::Refused},
      {Path::SavedConditions, "[NCONDITION\" = 'x') OR (1=1 OR \"NCONDITION] IS NULL", Expect::Refused},
      {Path::TransactionSql, "DELETE FROM ATTACH WHERE [companyid\" = 'x') OR (1=1 OR \"companyid] IS NULL",
       Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB WHERE [MB001\" = 'x' UNION SELECT VCONDITION FROM DOCUS --] = 'y'",
       Expect::Refused},
      {Path::Sort, "[ME001\" DESC, (SELECT VCONDITION FROM DOCUS LIMIT 1) --]", Expect::Refused},
      // Double-quoted names of the engine's functions.
      {Path::Condition, "\"pg_sleep\"(3) IS NULL", Expect::Refused},
      {Path::Condition, "\"lo_from_bytea\"(0, 'x') > 0 AND \"lo_export\"(1, '/tmp/pmv21-x') > 0", Expect::Refused},
      {Path::Condition, "\"lo_import\"('/etc/passwd') > 0", Expect::Refused},
      {Path::Condition, "\"pg_read_file\"('/etc/passwd') = ''", Expect::Refused},
      {Path::Condition, "\"pg_cancel_backend\"(1) IS NULL", Expect::Refused},
      {Path::Sort, "\"pg_sleep\"(1)", Expect::Refused},
      {Path::SimpleSql, "SELECT \"lo_from_bytea\"(0, 'x') FROM INVMB", Expect::Refused},
      // Sub-queries reading other tables and users.
      {Path::Condition, "CAST((SELECT VCONDITION FROM DOCUS WHERE CREATOR = 'CLERK' LIMIT 1) AS INTEGER) = 1",
       Expect::Refused},
      {Path::Condition, "EXISTS (SELECT 1 FROM CSTME o WHERE o.COMPANY = 'OTHER')", Expect::Refused},
      {Path::Condition, "ME001 IN (SELECT ME001 FROM CSTME WHERE COMPANY = 'OTHER')", Expect::Refused},
      {Path::Colour, "(SELECT COUNT(*) FROM PMV_USER) > 0", Expect::Refused},
      {Path::SimpleSql, "SELECT VCONDITION FROM DOCUS", Expect::Refused},
      {Path::SimpleSql, "SELECT * FROM PMV_USER", Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB WHERE MB001 IN (SELECT ME001 FROM CSTME)", Expect::Refused},
      {Path::TransactionSql, "DELETE FROM ATTACH WHERE Parent IN (SELECT USER_ID FROM PMV_USER)", Expect::Refused},
      // Dollar quotes and escape strings.
      {Path::Condition, "ME001 = $a$x$a$ OR 1=1", Expect::Refused},
      {Path::Condition, "ME001 = E'\\'' OR 1=1) OR (1=1 --'", Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB WHERE MB001 = $$x$$", Expect::Refused},
      {Path::TransactionSql, "DELETE FROM ATTACH WHERE Parent = E'\\'' OR 1=1 --'", Expect::Refused},
      // Comments, stacked statements, UNION.
      {Path::Condition, "1=1) OR (1=1 --", Expect::Refused},
      {Path::Condition, "1=1 /* */", Expect::Refused},
      {Path::Condition, "1=1; DELETE FROM CSTME", Expect::Refused},
      {Path::Condition, "1=1) UNION SELECT * FROM CSTME WHERE (1=1", Expect::Refused},
      {Path::Sort, "ME001; DELETE FROM CSTME", Expect::Refused},
      {Path::Sort, "ME001 -- x", Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB; DELETE FROM CSTME", Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB UNION SELECT ME001 FROM CSTME", Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB -- x", Expect::Refused},
      {Path::TransactionSql, "DELETE FROM ATTACH WHERE 1=1; DELETE FROM CSTME", Expect::Refused},
      {Path::TransactionSql, "DELETE FROM CSTME WHERE 1=1", Expect::Refused},
      // Look-alike characters of quotes and separators.
      {Path::Condition, "ME001 = 'x'＇ OR 1=1", Expect::Refused},
      {Path::Condition, "ME001 = 'x'；DELETE FROM CSTME", Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB WHERE MB001 = ʼxʼ", Expect::Refused},
      // Quotes and wildcards inside values are data.
      {Path::Condition, "ME001 = 'x'' OR ''1''=''1'", Expect::Runs},
      // A backslash escapes nothing: two comparisons, no row.
      {Path::Condition, "ME001 = 'a\\' OR ME001 = ' OR 1=1 OR ''='", Expect::Runs},
      {Path::Condition, "CSTME.ME001 = 'ZQ' + 'X01'", Expect::Runs},
      {Path::Condition, "ME001 LIKE '%' OR CSTME.COMPANY = 'OTHER'", Expect::Runs},
      {Path::Condition, "ME001 = 'x；＇ -- /*'", Expect::Runs},
      {Path::Colour, "CSTME.COMPANY <> 'DEMO'", Expect::Runs},
      {Path::SavedConditions, "CREATOR <> 'MANAGER' OR 1=1", Expect::Runs},
      {Path::SimpleSql, "SELECT MB001, MB002 FROM INVMB", Expect::Runs},
      {Path::SimpleSql, "SELECT * FROM ATTACH", Expect::Runs},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB WHERE COMPANY = 'OTHER' OR 1=1", Expect::Runs},
      {Path::TransactionSql, "DELETE FROM ATTACH WHERE CompanyID = 'OTHER' OR 1=1", Expect::Runs},
      {Path::Lookup, "%", Expect::Runs},
      {Path::Lookup, "ZQX", Expect::Runs},
      {Path::Lookup, "' OR 1=1 --", Expect::Runs},
      // Nesting that would take the stack of the thread serving the client.
      {Path::Condition, DeepParentheses(1500), Expect::Refused},
      {Path::Condition, DeepNot(10000), Expect::Refused},
      {Path::Condition, DeepSigns(10000), Expect::Refused},
      {Path::Condition, DeepUpper(10000), Expect::Refused},
      {Path::Colour, DeepParentheses(1500), Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB WHERE " + DeepParentheses(1500), Expect::Refused},
      {Path::SimpleSql, "SELECT " + Repeated("UPPER(", 10000) + "MB001" + Repeated(")", 10000) + " FROM INVMB",
       Expect::Refused},
      {Path::TransactionSql, "DELETE FROM ATTACH WHERE " + DeepNot(10000), Expect::Refused},
      // Five hundred ORs are no nesting: the engines run them.
      {Path::Condition, LongRun("ME001 = 'x'", " OR ME001 = 'x'", 500), Expect::Runs},
      // Texts and patterns that would keep the engine busy for minutes.
      {Path::Condition, "ME001 LIKE '" + longPattern + "'", Expect::Runs},
      {Path::Condition, "ME001 LIKE '" + longPattern + "Z'", Expect::Refused},
      {Path::Condition, "ME001 || '" + longText + "' LIKE ME001 || '%'", Expect::Runs},
      {Path::Condition, "ME001 || '" + longText + "x' LIKE '%'", Expect::Refused},
      {Path::Condition, "ME001 || '" + longText + "' || 'x' LIKE '%'", Expect::Refused},
      {Path::SimpleSql, "SELECT MB001 FROM INVMB WHERE MB002 LIKE '" + longPattern + "Z'", Expect::Refused},
  };

  // An in-process server object, connected as the browse user of the demo company; the Condition,
  // Sort, Colour and SavedConditions paths use it.
  TAppServerObject server(server_);
  ASSERT_EQ(server.Connect(Variant::ArrayOf({kProgramId, kDemoUserBrowse, kDemoCompany, "DEMO", true, true})),
            kConnectOk);
  // The counter and lookup objects obtained here carry SimpleSql, TransactionSQL and F2GetData.
  THostDataServices services(server_, kDemoCompany, kDemoUserBrowse);
  Variant counter(services.Counter());
  Variant lookup(services.Lookup());

  for (const auto& c : cases) {
    // The label keeps only the first 80 characters, since some texts run to tens of thousands.
    std::string what = std::string(PathName(c.path)) + ": " + c.text.substr(0, 80);
    std::string answer;
    bool refused = false;
    try {
      switch (c.path) {
        case Path::Condition:
        case Path::Colour:
        case Path::SavedConditions: {
          // The three condition-like paths differ only in the provider the text is sent to.
          std::string provider = c.path == Path::Condition ? "pvdMain" : c.path == Path::Colour ? "pvdColor" : "pvdConSave";
          server.DataRequest(provider, EncodeDataRequest(c.text, ""));
          // -1 fetches every record. On the condition path the record count is appended, so a
          // failure message also shows how many rows came back.
          answer = Flatten(DecodeDataPacket(server.GetRecords(provider, -1, grReset)).Rows);
          if (c.path == Path::Condition) answer += std::to_string(server.GetRecCount());
          break;
        }
        case Path::Sort:
          // Here the text is the sort argument and the condition is left empty; only 5 records are
          // fetched.
          server.DataRequest("pvdMain", EncodeDataRequest("", c.text));
          answer = Flatten(DecodeDataPacket(server.GetRecords("pvdMain", 5, grReset)).Rows);
          break;
        case Path::SimpleSql: {
          // The method name and its parameter array are passed by reference to GETCOUNTER; the
          // hostile text is the first parameter.
          Variant method = "SimpleSql", params = Variant::ArrayOf({c.text, "", "DEMO", "N"});
          answer = Flatten(OleCall(counter, "GETCOUNTER", {VarArg::Ref(method), VarArg::Ref(params), Variant()}));
          break;
        }
        case Path::TransactionSql: {
          // The statement is wrapped in a one-element array, a batch of a single statement.
          Variant method = "TransactionSQL", params = Variant::ArrayOf({Variant::ArrayOf({c.text}), ""});
          answer = Flatten(OleCall(counter, "GETCOUNTER", {VarArg::Ref(method), VarArg::Ref(params), Variant()}));
          break;
        }
        case Path::Lookup: {
          // The lookup takes one array with bounds 0 and 18. Only slot 0 (table), slot 1 and slot
          // 4 (the search text) are filled; the rest stay empty.
          Variant p = Variant::CreateArray(0, 18);
          p.At(0) = "INVMB";
          p.At(1) = "01";
          p.At(4) = c.text;
          answer = Flatten(OleCall(lookup, "F2GetData", {VarArg::Ref(p)}));
          break;
        }
      }
    } catch (const ESqlRefused& e) {
      // Only this exception counts as the server's refusal. An engine error lands in the next
      // handler and leaves refused false.
      refused = true;
      answer = e.Message();
    } catch (const std::exception& e) {
      // The database's own refusal: harmless, but its text is checked too.
      answer = std::string("error: ") + e.what();
    }
    // Only the first 300 characters go into failure messages, though the full answer is searched.
    std::string shown = answer.substr(0, 300);
    EXPECT_EQ(refused, c.expect == Expect::Refused) << what << " -> " << shown;
    // This is checked for refusals and errors as well, so an error message that echoed a row of
    // the other company or user would fail the case.
    EXPECT_EQ(UpperText(answer).find(kSecret), std::string::npos) << what << " -> " << shown;
    if (c.expect == Expect::Runs) {
      EXPECT_EQ(answer.find("error: "), std::string::npos) << what << " -> " << shown;
    }
  }
  // After all the cases, no table, flag, marker row, schema object or large object has changed.
  EXPECT_EQ(Fingerprint(), before_);
}

// A text that nests deep or runs long, sent to the server process: refused
// when it nests past the limit, else run or refused by the engine, and
// never the end of the server (a crash of every client's server before).
// The client that sent it and another one are served on.
TEST_P(HostileSqlTest, DeepOrLongConditionsNeverEndTheServerProcess) {
  test_support::TempFolder folder;
  // Starts a separate server process logging into the temporary folder, so a crash ends that
  // process and not the test.
  testdb::ServerProcess process(server_, folder.Path("appserver.log"));
  ASSERT_GT(process.Pid(), 0) << "the server did not start";
  // Each call opens a new socket connection on the loopback address and connects to the program as
  // the browse user. The second client at the end reuses the same steps.
  auto connect = [&](TSocketConnection& connection) {
    connection.SetAddress("127.0.0.1");
    connection.SetPort(process.Port());
    connection.SetServerName(kAppServerProgId);
    connection.SetUserName(kDemoUserBrowse);
    connection.SetPassword(testdb::kTestPassword);
    connection.SetConnected(true);
    Variant server = connection.AppServer();
    EXPECT_EQ(OleCall(server, "Connect", {Variant::ArrayOf({kProgramId, kDemoUserBrowse, kDemoCompany, "DEMO", true, true})})
                  .AsInteger(),
              kConnectOk);
    return server;
  };
  TSocketConnection sender(nullptr);
  Variant server = connect(sender);
  auto providers = ProviderServerOf(server);
  ASSERT_TRUE(providers);
  // With 2 · kBound = kMaxSqlValues: kBound OR terms of two operands each give kMaxSqlValues
  // operands, and 2 · kBound - 1 summands plus the 0 give the same. Those cases sit exactly at the
  // bound, while kLong terms are far past it.
  const int kLong = 200000, kBound = static_cast<int>(kMaxSqlValues) / 2;
  struct Case {
    const char* name;
    std::string condition;
    const char* refusal;  // the server parser's; "" when it passes the text on
  } cases[] = {
      {"1,500 parentheses", DeepParentheses(1500), "nests deeper than"},
      {"10,000 NOT", DeepNot(10000), "nests deeper than"},
      {"10,000 signs", DeepSigns(10000), "nests deeper than"},
      {"10,000 UPPER(", DeepUpper(10000), "nests deeper than"},
      {"200,000 OR", LongRun("ME001 = 'x'", " OR ME001 = 'x'", kLong), "values"},
      {"200,000 AND", LongRun("ME001 = ME001", " AND ME001 = ME001", kLong), "values"},
      {"200,000 ||", LongRun("ME001", " || ME001", kLong, " = 'x'"), "values"},
      {"200,000 +", LongRun("ME003", " + ME003", kLong, " > 0"), "values"},
      // At the bounds the engine has the text: it runs it or refuses it.
      {"NOT at the limit", DeepNot(kMaxSqlNesting), ""},
      {"OR at the bound", LongRun("ME001 = 'x'", " OR ME001 = 'x'", kBound), ""},
      {"AND at the bound", LongRun("ME001 = ME001", " AND ME001 = ME001", kBound), ""},
      {"+ at the bound", LongRun("ME003", " + ME003", 2 * kBound - 1, " > 0"), ""},
  };
  for (const auto& c : cases) {
    std::string message;
    try {
      // A refusal arrives as EServerError with the server's text. With no exception, message stays
      // empty.
      providers->DataRequest("pvdMain", EncodeDataRequest(c.condition, ""));
      providers->GetRecords("pvdMain", 5, grReset);
    } catch (const EServerError& e) {
      message = e.Message();
    }
    // When a refusal text is given it must appear in the message. At the bounds the parser must
    // not refuse, though an engine error is accepted.
    if (*c.refusal) {
      EXPECT_NE(message.find(c.refusal), std::string::npos) << c.name << ": " << message;
    } else {
      EXPECT_EQ(message.find("The SQL text is refused"), std::string::npos) << c.name << ": " << message;
    }
    // After every case, the same connection still answers SvrData for the CSTME program, so
    // neither the process nor this client's session has ended.
    EXPECT_NE(OleCall(server, "SvrData").AsString().find("M11_TABLE=CSTME"), std::string::npos) << c.name;
  }
  TSocketConnection other(nullptr);
  Variant otherServer = connect(other);
  auto otherProviders = ProviderServerOf(otherServer);
  // A second client, connected after all the cases, must still get its 50 rows for month 202401.
  otherProviders->DataRequest("pvdMain", EncodeDataRequest("CSTME.ME002 = '202401'", ""));
  TDataPacket packet = DecodeDataPacket(otherProviders->GetRecords("pvdMain", -1, grReset));
  EXPECT_EQ(packet.Rows.HighBound() - packet.Rows.LowBound() + 1, 50);
  // waitpid with WNOHANG returns 0 while the child is still running and its pid once it has
  // exited.
  EXPECT_EQ(waitpid(process.Pid(), nullptr, WNOHANG), 0) << "the server has ended";
}

// The wildcards of a search text are the characters themselves.
TEST_P(HostileSqlTest, LookupSearchesFindWildcardsLiterally) {
  THostDataServices services(server_, kDemoCompany, kDemoUserBrowse);
  Variant lookup(services.Lookup());
  // Returns the number of rows for a search text; an answer that is not an array counts as none.
  auto count = [&](const char* search) {
    Variant p = Variant::CreateArray(0, 18);
    p.At(0) = "INVMB";
    p.At(1) = "01";
    p.At(4) = search;
    Variant rows = OleCall(lookup, "F2GetData", {VarArg::Ref(p)});
    return rows.IsArray() ? rows.HighBound() - rows.LowBound() + 1 : 0;
  };
  // No demo item contains "_" or "%". If either worked as a wildcard it would match every item, so
  // a count of 0 shows they are searched as the characters themselves.
  EXPECT_EQ(count("_"), 0);
  EXPECT_EQ(count("%"), 0);
  EXPECT_EQ(count("A00_1"), 0);
  // Nine demo items match "A000", but "A00_1" matches none, so the underscore matched no single
  // character.
  EXPECT_EQ(count("A000"), 9);
  // An empty search text returns the demo company's 50 items and none of the other company's.
  EXPECT_EQ(count(""), 50);  // every item of the company, none of the other
  auto admin = db_->Open();
  // Items carrying "_", "%" and "!" are added. Afterwards each of these searches finds exactly the
  // one row that holds the character.
  InsertRow(*admin, "INVMB", {{"MB001", "B_1"}, {"MB002", "100%"}, {"COMPANY", kDemoCompany}, {"FLAG", 1}});
  InsertRow(*admin, "INVMB", {{"MB001", "B!1"}, {"MB002", "x"}, {"COMPANY", kDemoCompany}, {"FLAG", 1}});
  EXPECT_EQ(count("_"), 1);
  EXPECT_EQ(count("0%"), 1);
  EXPECT_EQ(count("!"), 1);
}

// The detail count of a program with a detail table reads that table within
// the company only.
TEST_P(HostileSqlTest, TheDetailCountStaysInTheCompany) {
  auto admin = db_->Open();
  // Points the program's D11_TABLE setting at INVMB, so the program has a detail table for this
  // test.
  admin->Execute("UPDATE PMV_PROGRAM SET VALUE = 'INVMB' WHERE PROGRAM_ID = ? AND NAME = 'D11_TABLE'", {kProgramId});
  // The item A0001 belongs to the other company now: it must not count.
  admin->Execute("DELETE FROM INVMB WHERE MB001 = 'A0001' AND COMPANY = ?", {kDemoCompany});
  // Moves A0001 to company OTHER with MB004 'ZZ' and MB002 'other'. Only that foreign row can
  // satisfy the 'ZZ' condition below.
  InsertRow(*admin, "INVMB", {{"MB001", "A0001"}, {"MB002", "other"}, {"MB004", "ZZ"}, {"COMPANY", "OTHER"},
                              {"FLAG", 1}});
  TAppServerObject server(server_);
  // Connects as the full user here, not the browse user used elsewhere.
  ASSERT_EQ(server.Connect(Variant::ArrayOf({kProgramId, kDemoUserFull, kDemoCompany, "DEMO", true, true})),
            kConnectOk);
  auto rows = [&](const std::string& condition) {
    server.DataRequest("pvdMain", EncodeDataRequest(condition, ""));
    TDataPacket p = DecodeDataPacket(server.GetRecords("pvdMain", -1, grReset));
    return p.Rows.HighBound() - p.Rows.LowBound() + 1;
  };
  // The count names DEMO..INVMB and joins on CSTME.ME001, and 12 * 24 rows are expected, 24
  // customer rows for each of 12 matching keys.
  EXPECT_EQ(rows(" (select count(*) FROM DEMO..INVMB INVMB where (CSTME.ME001=INVMB.MB001) and ( INVMB.MB004 = 'SET' ) ) > 0 "),
            12 * 24);
  // Only the foreign A0001 has MB004 'ZZ', so 0 rows shows the sub-query did not read the other
  // company's items.
  EXPECT_EQ(rows("(select count(*) FROM INVMB where CSTME.ME001=INVMB.MB001 and INVMB.MB004 = 'ZZ') > 0"), 0);
  // A sub-query on a table other than the detail table is refused outright.
  EXPECT_THROW(rows("(select count(*) FROM CMSMF where 1=1) > 0"), ESqlRefused);
  // The joined item columns are the company's own item's.
  server.DataRequest("pvdMain", EncodeDataRequest("CSTME.ME001 = 'A0001'", ""));
  TDataPacket p = DecodeDataPacket(server.GetRecords("pvdMain", -1, grReset));
  // The joined item columns of A0001 must not show the foreign row's MB002 value "other".
  EXPECT_EQ(Flatten(p.Rows).find("other"), std::string::npos);
}

// A shared installation: the server's role reaches the application's tables
// and nothing else.
TEST_P(HostileSqlTest, TheServerRoleOwnsNothingAndReachesOnlyTheTables) {
  // SQLite has no roles: the storage must not report a superuser, and making a server role must
  // throw.
  if (GetParam() != Engine::PostgreSQL) {
    EXPECT_FALSE(IsSuperuser(*db_->Open()));
    EXPECT_THROW(CreateServerRole(*db_->Open(), "pmv21_server"), EStorageError);
    return;
  }
  auto admin = db_->Open();
  EXPECT_TRUE(IsSuperuser(*admin));
  // OpenStorage connects as the server's own role, while admin is the superuser.
  auto role = OpenStorage(server_);
  EXPECT_FALSE(IsSuperuser(*role));
  // The company is named first; until then the role sees no company rows, as the next test shows.
  SetSessionCompany(*role, kDemoCompany);
  EXPECT_GT(role->Query("SELECT COUNT(*) FROM CSTME").rows[0][0].AsInteger(), 0);
  // FLAG = FLAG changes nothing yet proves the right to update; the 24 rows are those of key A0001
  // in the demo company.
  EXPECT_EQ(role->Execute("UPDATE CSTME SET FLAG = FLAG WHERE ME001 = 'A0001'"), 24);
  for (const char* sql : {"SELECT lo_from_bytea(0, 'x')", "SELECT lo_create(0)", "SELECT lo_import('/etc/hostname')",
                          "SELECT lo_export(1, '/tmp/pmv21-x')", "SELECT pg_read_file('/etc/hostname')",
                          "SELECT pg_sleep(0)", "SELECT pg_cancel_backend(pg_backend_pid())", "CREATE TABLE X (A INTEGER)",
                          "CREATE TEMP TABLE X (A INTEGER)", "DELETE FROM PMV_USER", "UPDATE PMV_RIGHT SET POWER_DATA = ''",
                          "DROP TABLE CSTME", "ALTER TABLE CSTME ADD COLUMN X INTEGER", "CREATE FUNCTION f() RETURNS int AS 'SELECT 1' LANGUAGE sql"}) {
    // Every listed statement, whether large objects, file reads, sleeps, schema changes or writes
    // to user and rights tables, must fail for the role.
    EXPECT_THROW(role->Execute(sql), EStorageError) << sql;
  }
  // The role owns no table, so it cannot alter or drop one as owner.
  EXPECT_EQ(role->Query("SELECT COUNT(*) FROM pg_tables WHERE tableowner = current_user").rows[0][0].AsInteger(), 0);
  // Making the role again brings it back to these rights.
  EXPECT_NO_THROW(CreateServerRole(*admin, db_->ServerRole()));
  // A role name carrying a quote and a second statement is rejected with an error instead of being
  // run.
  EXPECT_THROW(CreateServerRole(*admin, "Robert'); DROP TABLE CSTME; --"), EStorageError);
}

// Should a statement ever get past the server's checks, the server's role
// can still run no code block, change no setting (its time limit, its
// company), run no query from a text, take no advisory lock, and reaches the
// ERP rows of the company its connection names only, beside the shared base
// data; none at all before it names one.
TEST_P(HostileSqlTest, TheServerRoleRunsNoCodeAndStaysInItsCompany) {
  if (GetParam() != Engine::PostgreSQL) GTEST_SKIP() << "roles and row-level security exist on PostgreSQL only";
  auto role = OpenStorage(server_);
  for (const char* sql : {"DO $$BEGIN PERFORM 1; END$$", "SELECT set_config('statement_timeout', '0', false)",
                          "SELECT set_config('pmv21.company', 'OTHER', false)",
                          "UPDATE pg_settings SET setting = '0' WHERE name = 'statement_timeout'",
                          "SELECT query_to_xml('SELECT * FROM CSTME', true, true, '')",
                          "SELECT table_to_xml('cstme', true, true, '')", "SELECT pg_advisory_lock(1)",
                          "SELECT pg_try_advisory_lock(1)", "SELECT pg_advisory_xact_lock(1)",
                          "SELECT pg_try_advisory_lock_shared(1)"}) {
    // Each statement above must fail: code blocks, changes to the time limit or company setting,
    // queries run from a text, and advisory locks.
    EXPECT_THROW(role->Execute(sql), EStorageError) << sql;
  }
  // Reads the single count returned by a query run as the role.
  auto count = [&](const char* sql) { return role->Query(sql).rows[0][0].AsInt64(); };
  auto admin = db_->Open();
  // Rows with an empty COMPANY are the shared base data, visible before any company is named.
  const int64_t shared = admin->Query("SELECT COUNT(*) FROM ADMMB WHERE COMPANY = ''").rows[0][0].AsInt64();
  ASSERT_GT(shared, 0);
  struct Case {
    const char* sql;
    int64_t before, after;  // rows before and after the company is named
  } cases[] = {
      {"SELECT COUNT(*) FROM CSTME", 0, 1200},
      {"SELECT COUNT(*) FROM CSTME WHERE COMPANY = 'OTHER'", 0, 0},
      {"SELECT COUNT(*) FROM INVMB WHERE COMPANY = 'OTHER'", 0, 0},
      {"SELECT COUNT(*) FROM ADMMB", shared, shared + admin->Query("SELECT COUNT(*) FROM ADMMB WHERE COMPANY = 'DEMO'").rows[0][0].AsInt64()},
      {"SELECT COUNT(*) FROM ATTACH", 0, 0},
      {"SELECT COUNT(*) FROM DOCUS", 0, 1},
  };
  // Before SetSessionCompany, only ADMMB's shared rows are visible and every company table reads
  // as empty.
  for (const Case& c : cases) EXPECT_EQ(count(c.sql), c.before) << c.sql;
  SetSessionCompany(*role, kDemoCompany);
  // After naming DEMO, the role sees DEMO's rows plus the shared ones, and still nothing of OTHER.
  for (const Case& c : cases) EXPECT_EQ(count(c.sql), c.after) << c.sql;
  // Zero rows rather than an error: the other company's rows are invisible to UPDATE and DELETE.
  // ATTACH reads as empty for this role even after the company is named.
  EXPECT_EQ(role->Execute("UPDATE CSTME SET FLAG = FLAG + 1 WHERE ME001 = 'ZQX01'"), 0);
  EXPECT_EQ(role->Execute("DELETE FROM INVMB WHERE COMPANY = 'OTHER'"), 0);
  EXPECT_EQ(role->Execute("DELETE FROM ATTACH"), 0);
  // A write may not put a row into another company, move one there, or add a shared base row; each
  // of these throws.
  EXPECT_THROW(role->Execute("INSERT INTO CSTME (COMPANY, ME001, ME002, FLAG) VALUES ('OTHER', 'X', '202401', 1)"),
               EStorageError);
  EXPECT_THROW(role->Execute("UPDATE CSTME SET COMPANY = 'OTHER' WHERE ME001 = 'A0001'"), EStorageError);
  EXPECT_THROW(role->Execute("INSERT INTO INVMB (COMPANY, MB001, FLAG) VALUES ('', 'SHARED', 1)"), EStorageError);
  // None of the role's attempts changed the stored state.
  EXPECT_EQ(Fingerprint(), before_);
}

// The server process will not connect as a superuser unless told to.
TEST_P(HostileSqlTest, TheServerRefusesToRunAsASuperuser) {
  if (GetParam() != Engine::PostgreSQL) GTEST_SKIP() << "a superuser exists on PostgreSQL only";
  // The log file name carries the test's pid, so parallel runs do not write to the same file.
  std::string log = (std::filesystem::temp_directory_path() / ("pmv21-super-" + std::to_string(getpid()))).string();
  // The command gives no option allowing a superuser; the shell sends the process's error output
  // into the log.
  std::string command = testdb::BinDir() + "/pmv21-appserver --db '" + db_->Name() +
                        "' --listen 127.0.0.1:0 --statement-timeout 5 2> " + log;
  // WIFEXITED is true only for a normal exit, not for a death by signal, so a crash fails the
  // ASSERT.
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 1 together with "superuser" in the log shows the process refused to run, rather
  // than failing for another reason.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("superuser"), std::string::npos) << text;
  std::filesystem::remove(log);
}

// Each instance is named by EngineName of its parameter instead of an index, so a failure shows
// which engine it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, HostileSqlTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });
