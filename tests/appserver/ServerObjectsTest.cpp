// The server objects on both engines: connecting, server data, providers,
// applies with their reconcile errors and rights, saved conditions.
#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "appserver/SqlText.h"
#include "support/TempFolder.h"
#include "support/TestDatabases.h"

using namespace appserver;
using testdb::Engine;

namespace {

// Exercises the application server object against the demo database on SQLite and PostgreSQL in
// turn. Each test connects one or more TAppServerObject instances as demo users, reads provider
// rows with DataRequest followed by GetRecords, and sends deltas through ApplyUpdates, whose
// decoded results carry row errors, a commit flag and refreshed rows. The fixture builds a fresh
// demo database for every test, adds a user without rights and opens every month for writing.
// PacketView and the fixture helpers read packet rows by field name and build one-row deltas from
// them. A modify built from a packet carries the FLAG it read, so tests that change a row again
// reread it first. Rights, base-data limits, saved conditions and the closing month are checked by
// what the server refuses and what stays stored.
Variant ConnectArgs(const std::string& user, const std::string& company = kDemoCompany,
                    const std::string& program = kProgramId) {
  return Variant::ArrayOf({program, user, company, "DEMO", true, true});
}

// The values of a packet row by field name.
struct PacketView {
  // Decoded once in the constructor; every accessor below reads this copy, so a view never sees
  // later changes on the server.
  TDataPacket packet;
  explicit PacketView(const Variant& v) : packet(DecodeDataPacket(v)) {}
  // Counts rows from the array bounds, so bounds 0..39 give 39 - 0 + 1 = 40 rows.
  int Rows() const { return packet.Rows.HighBound() - packet.Rows.LowBound() + 1; }
  // Linear search by exact, case-sensitive name; -1 when the packet has no such field, which the
  // tests use to prove a column is absent.
  int Field(const std::string& name) const {
    for (size_t i = 0; i < packet.Fields.size(); ++i)
      if (packet.Fields[i].Name == name) return static_cast<int>(i);
    return -1;
  }
  // Rows are indexed as in the packet's row array and fields are found by name on every call.
  Variant At(int row, const std::string& field) const { return packet.Rows.At(row).At(Field(field)); }
};

}  // namespace

class ServerObjectsTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    // Fills db_ with a new demo database on the engine this instance of the suite runs on, so no
    // test sees another's writes.
    TESTDB_CREATE_DEMO(db_, GetParam());
    // A user of the company without rights on the program.
    InsertRow(*db_->Open(), "PMV_USER", {{"COMPANY", kDemoCompany}, {"USER_ID", "NORIGHT"}, {"USR_GROUP", "NONE"}});
    // The writes below are of 2024, closed in the demo: no month is closed
    // unless a test closes one.
    db_->Open()->Execute("UPDATE PMV_SYSPARAM SET VALUE = '' WHERE NAME = 'Sys011'");
  }

  std::shared_ptr<TAppServerObject> Server(const std::string& user) {
    // A new object per call, so two calls give two independent connections to the same database.
    auto server = std::make_shared<TAppServerObject>(db_->Name());
    // EXPECT rather than ASSERT: a refused connect is reported, and the returned object still lets
    // the test go on and fail where it uses it.
    EXPECT_EQ(server->Connect(ConnectArgs(user)), kConnectOk);
    return server;
  }

  // The main provider's rows for a condition, in one packet.
  PacketView Query(TAppServerObject& server, const std::string& condition, const std::string& order = "") {
    // The request fixes the condition and order; the -1 count with grReset below then restarts the
    // read and takes every row at once.
    server.DataRequest("pvdMain", EncodeDataRequest(condition, order));
    return PacketView(server.GetRecords("pvdMain", -1, grReset));
  }

  // A one-row delta of the main provider built from a packet row.
  Variant ModifyDelta(const PacketView& view, int row, const std::map<std::string, Variant>& changes,
                      TRowId id = 1) {
    // The delta reuses the packet's field list, so field positions in OldValues and NewValues
    // match those of the view.
    TDelta delta;
    delta.Fields = view.packet.Fields;
    TDeltaChange change;
    change.RowId = id;
    change.Kind = ukModify;
    // The old values are the row as read, including its FLAG, which the server compares with the
    // stored row.
    change.OldValues = view.packet.Rows.At(row);
    // Only the fields named in changes get a value below; the rest stay empty Variants in an array
    // as wide as the field list.
    change.NewValues = Variant::CreateArray(0, static_cast<int>(delta.Fields.size()) - 1);
    for (const auto& [name, value] : changes) change.NewValues.At(view.Field(name)) = value;
    delta.Changes.push_back(change);
    return EncodeDelta(delta);
  }

  // The values of a new cost record in the fields of a packet.
  static Variant NewRecord(const PacketView& view, const char* item, const char* month, double produced) {
    // Only the key fields ME001 and ME002 and the quantity ME003 are set; the server fills owner
    // and audit columns, as the later tests check.
    Variant values = Variant::CreateArray(0, static_cast<int>(view.packet.Fields.size()) - 1);
    values.At(view.Field("ME001")) = item;
    values.At(view.Field("ME002")) = month;
    values.At(view.Field("ME003")) = produced;
    return values;
  }

  // Set by the fixture's SetUp for each test and used to open storage and to name the database of
  // each server object.
  std::unique_ptr<testdb::TestDatabase> db_;
};

TEST_P(ServerObjectsTest, ConnectAnswersZeroOnlyForAKnownUserWithARight) {
  // Each case pairs connect arguments with the code Connect must return; the array's second
  // element, the user, is printed on a failure.
  struct Case {
    Variant args;
    int expected;
  } cases[] = {
      {ConnectArgs(kDemoUserFull), kConnectOk},
      {ConnectArgs(kDemoUserBrowse), kConnectOk},
      {ConnectArgs("NOBODY"), kConnectUnknownUser},
      {ConnectArgs(kDemoUserFull, "OTHER"), kConnectUnknownCompany},
      {ConnectArgs("NORIGHT"), kConnectNoRight},
      {ConnectArgs(kDemoUserFull, kDemoCompany, "XYZ99"), kConnectNoRight},
      {Variant::ArrayOf({"PMV21"}), kConnectBadArguments},
      {Variant("PMV21"), kConnectBadArguments},
  };
  // A fresh object per case, since a connected object answers a second Connect with
  // kConnectOtherIdentity.
  for (const auto& c : cases) {
    TAppServerObject server(db_->Name());
    // Non-array arguments print an empty label, since there is no user element to show.
    EXPECT_EQ(server.Connect(c.args), c.expected) << (c.args.IsArray() ? VarToStr(c.args.At(1)) : "");
  }
}

TEST_P(ServerObjectsTest, TheIdentityOfAConnectionCannotChange) {
  TAppServerObject server(db_->Name());
  // An unconnected object answers SvrData with an empty string and throws on reads such as
  // GetRecCount.
  EXPECT_EQ(server.SvrData(), "");  // not connected yet: no rights
  EXPECT_THROW(server.GetRecCount(), EOleError);
  ASSERT_EQ(server.Connect(ConnectArgs(kDemoUserBrowse)), kConnectOk);
  // A second Connect on the same object is refused even for another valid user, so the browse
  // identity stays in force.
  EXPECT_EQ(server.Connect(ConnectArgs(kDemoUserFull)), kConnectOtherIdentity);
  TAppServerObject refused(db_->Name());
  // A refused connect leaves the object as unconnected: its SvrData stays empty.
  EXPECT_EQ(refused.Connect(ConnectArgs("NORIGHT")), kConnectNoRight);
  EXPECT_EQ(refused.SvrData(), "");
  // The rights line checked is the one of the browse user, proving the refused second Connect did
  // not replace it.
  EXPECT_NE(server.SvrData().find("POWER_DATA=,N,N,YNNNN"), std::string::npos);
  // Another user's saved conditions stay out of reach.
  EXPECT_THROW(server.LoadTable(Variant::ArrayOf({kDemoUserFull, kProgramId})), EOleError);
  // Inserting for another user answers a non-empty message string rather than throwing, unlike
  // LoadTable above.
  EXPECT_NE(server.InsertConTable(Variant::ArrayOf({"x", kDemoUserFull, "20260101", kProgramId, "c", 0, false})), "");
}

TEST_P(ServerObjectsTest, ServerDataHoldsTheProgramAndTheRights) {
  auto server = Server(kDemoUserFull);
  std::string data = server->SvrData();
  // Each line must occur somewhere in the server data; the entries ending in "\r\n" also pin the
  // line ending, the others only their start.
  for (const char* line : {"M11_TABLE=CSTME\r\n", "M11_KEY=ME001,ME002\r\n", "MAX_RECORD=40\r\n", "USER_GROUP=ADMIN\r\n",
                           "POWER_DATA=,Y,N,YYYYYYYYYYYY,", "GROUP_LIST=", "EX_POWER=", "BaseLimited="})
    EXPECT_NE(data.find(line), std::string::npos) << line;
  // TODAY is eight characters long, the same width as the date strings the tests write, such as
  // "20261212".
  EXPECT_EQ(server->Whatis("TODAY").AsString().size(), 8u);
  // SQLTYPE answers 0 on both engines of the suite.
  EXPECT_EQ(server->Whatis("SQLTYPE").AsInteger(), 0);
  EXPECT_THROW(server->Whatis("NOTHING"), EOleError);
}

// Documents are read for the connected company only, by id and version.
TEST_P(ServerObjectsTest, TheDemoItemsDocumentIsCheckedOutForItsCompanyOnly) {
  // Reading a document needs a connection: the unconnected object throws.
  TAppServerObject unconnected(db_->Name());
  EXPECT_THROW(unconnected.CheckOutDocument("DOC-A0001", "1"), EOleError);
  // A document of another company, written straight to storage, so only the company rule can keep
  // it from the DEMO user.
  InsertRow(*db_->Open(), "PMV_DOCUMENT",
            {{"COMPANY", "OTHER"}, {"DOC_ID", "DOC-X"}, {"VERSION", "1"}, {"FILE_NAME", "x.txt"}, {"CONTENT", "x"}});
  auto server = Server(kDemoUserBrowse);
  const Variant document = server->CheckOutDocument("DOC-A0001", "1");
  // A found document comes back as an array of file name and content.
  ASSERT_TRUE(document.IsArray());
  EXPECT_EQ(VarToStr(document.At(0)), "A0001.txt");
  EXPECT_NE(VarToStr(document.At(1)).find("工艺说明"), std::string::npos);
  // A missing version and another company's document both answer an empty Variant rather than
  // throwing.
  EXPECT_TRUE(server->CheckOutDocument("DOC-A0001", "2").IsEmpty()) << "no such version";
  EXPECT_TRUE(server->CheckOutDocument("DOC-X", "1").IsEmpty()) << "another company's";
}

TEST_P(ServerObjectsTest, PacketsComeInAStableOrderWithJoinedColumns) {
  auto server = Server(kDemoUserFull);
  // Ordered by month only: the keys break the ties, so packets never overlap.
  server->DataRequest("pvdMain", EncodeDataRequest("CSTME.ME002 >= '202512'", "ME002 desc"));
  std::vector<std::string> seen;
  bool first = true, more = true;
  int packets = 0;
  while (more) {
    // Only the first call resets; the later calls with 0 go on from where the previous packet
    // stopped.
    PacketView p(server->GetRecords("pvdMain", 40, first ? grReset : 0));
    first = false;
    more = p.packet.More;
    ++packets;
    // Each record is recorded as item plus month, its key, so a record sent twice shows up as a
    // duplicate after sorting.
    for (int r = 0; r < p.Rows(); ++r) seen.push_back(VarToStr(p.At(r, "ME001")) + VarToStr(p.At(r, "ME002")));
    if (packets == 1) {
      EXPECT_EQ(p.Rows(), 40);
      // ME001C is a joined column: it is filled, read-only and not part of the key.
      EXPECT_FALSE(VarToStr(p.At(0, "ME001C")).empty());
      EXPECT_NE(p.packet.Fields[p.Field("ME001C")].Flags & pfReadOnly, 0);
      EXPECT_NE(p.packet.Fields[p.Field("ME001")].Flags & pfKey, 0);
      EXPECT_EQ(p.packet.Fields[p.Field("ME003")].DataType, ftFloat);
    }
  }
  ASSERT_EQ(seen.size(), 50u);
  EXPECT_EQ(packets, 2);
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  // No two adjacent equal keys after sorting means no record came in both packets.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(server->GetRecCount(), 50);
  // With a top row of 30, both the count and a new query are cut to 30 of the 50 records.
  server->SetTopRow(30);
  EXPECT_EQ(server->GetRecCount(), 30);
  EXPECT_EQ(Query(*server, "CSTME.ME002 >= '202512'").Rows(), 30);
}

TEST_P(ServerObjectsTest, ConditionsThatCannotRunAreErrorsNotEmptyResults) {
  auto server = Server(kDemoUserFull);
  // A column that does not exist is an error naming it.
  try {
    // An unknown column is refused by DataRequest itself with ESqlRefused, whose message names the
    // column.
    server->DataRequest("pvdMain", EncodeDataRequest("NO_SUCH_COLUMN = 1", ""));
    ADD_FAILURE() << "an unknown column was accepted";
  } catch (const ESqlRefused& e) {
    EXPECT_NE(e.Message().find("NO_SUCH_COLUMN"), std::string::npos) << e.Message();
  }
  // What the database cannot run comes back with its own message.
  if (GetParam() == Engine::PostgreSQL) {
    // Comparing the float ME003 with text is accepted by the request but fails in PostgreSQL, and
    // the storage error surfaces from GetRecords; SQLite is not checked here.
    server->DataRequest("pvdMain", EncodeDataRequest("CSTME.ME003 > 'abc'", ""));
    EXPECT_THROW(server->GetRecords("pvdMain", 20, grReset), EStorageError);
  }
  // Attempts to leave the condition are refused before they reach the database.
  for (const char* c : {"1=1) OR (1=1", "1=1; DELETE FROM CSTME", "ME001 = 'A' --", "ME001 = 'A"}) {
    // Each condition tries to close the parenthesis, add a statement, comment out the rest or
    // leave a quote open; each must throw at DataRequest.
    EXPECT_ANY_THROW(server->DataRequest("pvdMain", EncodeDataRequest(c, ""))) << c;
  }
  // The order text is checked as well as the condition.
  EXPECT_ANY_THROW(server->DataRequest("pvdMain", EncodeDataRequest("", "ME001; DROP TABLE CSTME")));
  // A quote inside a value is data.
  EXPECT_EQ(Query(*server, "CSTME.ME001 = 'A''0001'").Rows(), 0);
  // All 1200 records are still there, so none of the refused statements reached the database.
  EXPECT_EQ(Query(*server, "all").Rows(), 1200);
}

// The colour dataset carries, per record, the colours of the first rule of
// each coloured control that holds; rules that are no sound condition and
// controls whose name is no plain name are left out.
TEST_P(ServerObjectsTest, TheColourDatasetCarriesTheColoursOfTheFirstRuleThatHolds) {
  // Rewrites the program's colour rules: one rule that is not a sound condition, two that hold on
  // different months, a second coloured control, one control with an unusable name and one
  // disabled control.
  db_->Open()->Execute(
      "UPDATE ADMNH SET NH003 = ? WHERE NH001 = 'PMV21'",
      {Variant("<x><colormanager><head>"
               "<component name=\"gdHead\" enable=\"Y\">"
               "<condition value=\"1=1; DELETE FROM CSTME\" colorx=\"1\" bkcolor=\"1\"/>"
               "<condition value=\"CSTME.ME002 = '202512'\" colorx=\"255\" bkcolor=\"65535\" msg=\"Dec; late\"/>"
               "<condition value=\"CSTME.ME002 &gt;= '202511'\" colorx=\"0\" bkcolor=\"255\"/></component>"
               "<component name=\"edQuantity\" enable=\"Y\">"
               "<condition value=\"CSTME.ME001 = 'A0001'\" colorx=\"7\" bkcolor=\"8\"/></component>"
               "<component name=\"x) FROM CSTME --\" enable=\"Y\"><condition value=\"1=1\" colorx=\"1\" bkcolor=\"1\"/></component>"
               "<component name=\"edItem\" enable=\"N\"><condition value=\"1=1\" colorx=\"1\" bkcolor=\"1\"/></component>"
               "</head></colormanager></x>")});
  auto server = Server(kDemoUserFull);
  // The three records of item A0001 from 2025/10 on, ordered by month: rows 0, 1 and 2 are 202510,
  // 202511 and 202512.
  server->DataRequest("pvdColor", EncodeDataRequest("CSTME.ME001 = 'A0001' AND CSTME.ME002 >= '202510'", "ME002"));
  PacketView p(server->GetRecords("pvdColor", -1, grReset));
  ASSERT_EQ(p.Rows(), 3);
  // Colour columns are named after their controls in upper case; the disabled control gets no
  // column.
  ASSERT_GE(p.Field("GDHEAD"), 0);
  EXPECT_EQ(p.Field("EDITEM"), -1) << "a disabled component";
  // For 202510 the first gdHead rule is left out, and neither 202512 nor >= 202511 holds, so the
  // colour is empty.
  EXPECT_EQ(VarToStr(p.At(0, "GDHEAD")), "");
  // For 202511 only the last rule holds; its attributes come back as name=value pairs joined by
  // ";" in name order.
  EXPECT_EQ(VarToStr(p.At(1, "GDHEAD")), "bkcolor=255;colorx=0");
  // For 202512 the second rule holds before the third, so its colours win; the ";" inside the msg
  // text comes back as "," so it cannot split the pairs.
  EXPECT_EQ(VarToStr(p.At(2, "GDHEAD")), "bkcolor=65535;colorx=255;msg=Dec, late") << "the caption as the hint";
  // edQuantity's one rule holds for every A0001 record, independent of gdHead's choice.
  EXPECT_EQ(VarToStr(p.At(2, "EDQUANTITY")), "bkcolor=8;colorx=7");
  EXPECT_EQ(VarToStr(p.At(2, "ME001")), "A0001");
  // Still 1200 records: the rule holding a DELETE was neither run as a condition nor as a
  // statement.
  EXPECT_EQ(Query(*server, "all").Rows(), 1200) << "the rule that was left out ran nowhere";
  // The main dataset has no colour columns.
  EXPECT_EQ(Query(*server, "CSTME.ME001 = 'A0001'").Field("GDHEAD"), -1);
}

TEST_P(ServerObjectsTest, ApplyWritesOwnColumnsAndReportsLostRowsAsErrors) {
  auto first = Server(kDemoUserFull);
  auto second = Server(kDemoUserFull);
  // Both connections read the same record and so hold the same FLAG.
  PacketView a = Query(*first, "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202401'");
  PacketView b = Query(*second, "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202401'");
  // The FLAG read before any change; the first save raises it by one, making the second
  // connection's copy stale.
  int flag = a.At(0, "FLAG").AsInteger();

  // The first saves (a joined column changed on the client is not written).
  TApplyResult r1 = DecodeApplyResult(first->ApplyUpdates(
      "pvdMain", ModifyDelta(a, 0, {{"ME003", 111.0}, {"FLAG", flag + 1}, {"ME001C", "changed"}}), 0));
  EXPECT_EQ(r1.ErrorCount, 0);
  EXPECT_TRUE(r1.Committed);

  // The second read the old FLAG: its save is refused, the first's values stay.
  TApplyResult r2 = DecodeApplyResult(
      second->ApplyUpdates("pvdMain", ModifyDelta(b, 0, {{"ME003", 222.0}, {"FLAG", flag + 1}}), 0));
  ASSERT_EQ(r2.ErrorCount, 1);
  // With no errors allowed, a single refused row means nothing is committed.
  EXPECT_FALSE(r2.Committed);
  EXPECT_EQ(r2.Errors[0].ErrorCode, kRowChanged);
  EXPECT_NE(r2.Errors[0].Message.find("changed by another user"), std::string::npos);
  // A delete with the FLAG it read is refused the same way; the record stays.
  TDelta stale;
  stale.Fields = b.packet.Fields;
  // A delete with the stale old values, under its own row id 4; it is refused like the modify, and
  // the record stays.
  stale.Changes.push_back({4, ukDelete, b.packet.Rows.At(0), Variant()});
  TApplyResult r2d = DecodeApplyResult(second->ApplyUpdates("pvdMain", EncodeDelta(stale), 0));
  ASSERT_EQ(r2d.ErrorCount, 1);
  EXPECT_EQ(r2d.Errors[0].ErrorCode, kRowChanged);
  EXPECT_NE(r2d.Errors[0].Message.find("changed by another user"), std::string::npos);
  PacketView now = Query(*first, "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202401'");
  ASSERT_EQ(now.Rows(), 1);
  // The stored values are those of the first save alone.
  EXPECT_DOUBLE_EQ(now.At(0, "ME003").AsDouble(), 111.0);
  EXPECT_EQ(now.At(0, "FLAG").AsInteger(), flag + 1);
  EXPECT_EQ(VarToStr(now.At(0, "ME001C")), VarToStr(a.At(0, "ME001C")));

  // Deleted by the first: the second's update names that reason.
  TDelta del;
  del.Fields = now.packet.Fields;
  // The first connection deletes with the fresh values it just read, so its FLAG matches and the
  // delete goes through.
  del.Changes.push_back({5, ukDelete, now.packet.Rows.At(0), Variant()});
  EXPECT_EQ(DecodeApplyResult(first->ApplyUpdates("pvdMain", EncodeDelta(del), 0)).ErrorCount, 0);
  TApplyResult r3 = DecodeApplyResult(
      second->ApplyUpdates("pvdMain", ModifyDelta(now, 0, {{"ME003", 5.0}, {"FLAG", flag + 2}}), 0));
  ASSERT_EQ(r3.ErrorCount, 1);
  // The record is gone, so the second's modify is reported as deleted rather than changed.
  EXPECT_EQ(r3.Errors[0].ErrorCode, kRowDeleted);
}

TEST_P(ServerObjectsTest, ApplyWithNoErrorsAllowedKeepsAllOrNothing) {
  auto server = Server(kDemoUserFull);
  // Two records of item A0002: rows 0 and 1 in the packet's order.
  PacketView p = Query(*server, "CSTME.ME001 = 'A0002' AND CSTME.ME002 <= '202402'");
  ASSERT_EQ(p.Rows(), 2);
  TDelta delta;
  delta.Fields = p.packet.Fields;
  // A good insert, a good update, and an insert of an existing key.
  Variant fresh = Variant::CreateArray(0, static_cast<int>(delta.Fields.size()) - 1);
  fresh.At(p.Field("ME001")) = "A0002";
  // Month 203001 is new, so this insert does not clash; the later query on that month tells
  // whether it was written.
  fresh.At(p.Field("ME002")) = "203001";
  fresh.At(p.Field("ME003")) = 10.0;
  fresh.At(p.Field("FLAG")) = 1;
  // A copy of an existing row, so inserting it repeats a stored key.
  Variant duplicate = p.packet.Rows.At(1);
  Variant changed = Variant::CreateArray(0, static_cast<int>(delta.Fields.size()) - 1);
  changed.At(p.Field("ME004")) = 77.0;
  // The update changes ME004 of row 0 and raises the FLAG it read by one.
  changed.At(p.Field("FLAG")) = p.At(0, "FLAG").AsInteger() + 1;
  delta.Changes = {{1, ukInsert, Variant(), fresh}, {2, ukModify, p.packet.Rows.At(0), changed},
                   {3, ukInsert, Variant(), duplicate}};

  // Third argument 0: no errors allowed, so the one duplicate rolls back the good insert and
  // update too.
  TApplyResult strict = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
  EXPECT_FALSE(strict.Committed);
  ASSERT_EQ(strict.ErrorCount, 1);
  // The error names the delta's row id 3, the duplicate insert.
  EXPECT_EQ(strict.Errors[0].RowId, 3);
  EXPECT_EQ(strict.Errors[0].ErrorCode, kRowDuplicate);
  EXPECT_EQ(Query(*server, "CSTME.ME002 = '203001'").Rows(), 0);
  // ME004 of 2024/01 still holds the value read, so the update was rolled back as well.
  EXPECT_DOUBLE_EQ(Query(*server, "CSTME.ME001 = 'A0002' AND CSTME.ME002 = '202401'").At(0, "ME004").AsDouble(),
                   p.At(0, "ME004").AsDouble());

  // Errors tolerated: the good rows are committed. The client claimed
  // another creator; the stored one comes back as refreshed values.
  delta.Changes[0].NewValues.At(p.Field("CREATOR")) = "SOMEONE";
  // Third argument -1: errors are tolerated, so the insert and the update commit while the
  // duplicate is reported.
  TApplyResult lenient = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(delta), -1));
  EXPECT_TRUE(lenient.Committed);
  EXPECT_EQ(lenient.ErrorCount, 1);
  // The update, sent without modifier, comes back with the one the server wrote.
  ASSERT_EQ(lenient.Refreshed.size(), 2u);
  // Refreshed pairs a row id with the values stored for it: row 1 gets the connection's user as
  // creator instead of "SOMEONE".
  EXPECT_EQ(lenient.Refreshed[0].first, 1);
  EXPECT_EQ(VarToStr(lenient.Refreshed[0].second.At(p.Field("CREATOR"))), kDemoUserFull);
  // Row 2 comes back with the modifier the server wrote, since the update sent none.
  EXPECT_EQ(lenient.Refreshed[1].first, 2);
  EXPECT_EQ(VarToStr(lenient.Refreshed[1].second.At(p.Field("MODIFIER"))), kDemoUserFull);
  PacketView inserted = Query(*server, "CSTME.ME002 = '203001'");
  ASSERT_EQ(inserted.Rows(), 1);
  // Who created it comes from the connection.
  EXPECT_EQ(VarToStr(inserted.At(0, "CREATOR")), kDemoUserFull);
  // The company of the insert comes from the connection as well; the client sent none.
  EXPECT_EQ(VarToStr(inserted.At(0, "COMPANY")), kDemoCompany);
}

TEST_P(ServerObjectsTest, TheServerRefusesWhatTheRightsDoNotAllow) {
  auto viewer = Server(kDemoUserBrowse);
  auto clerk = Server(kDemoUserNoCost);
  // Every case below modifies this record from the values the viewer read.
  PacketView v = Query(*viewer, "CSTME.ME001 = 'A0003' AND CSTME.ME002 = '202401'");
  int flag = v.At(0, "FLAG").AsInteger();
  struct Case {
    const char* name;
    std::shared_ptr<TAppServerObject> server;
    std::map<std::string, Variant> changes;
    // errors is the expected error count: 1 for a refused change, 0 for a saved one.
    int errors;
  } cases[] = {
      {"viewer edits", viewer, {{"ME003", 1.0}, {"FLAG", flag + 1}}, 1},
      {"clerk edits a cost", clerk, {{"ME007", 1.0}, {"FLAG", flag + 1}}, 1},
      {"clerk clears a cost", clerk, {{"ME007", Variant::Null()}, {"FLAG", flag + 1}}, 1},
      {"clerk edits a quantity", clerk, {{"ME003", 2.0}, {"FLAG", flag + 1}}, 1},
      {"clerk edits a remark", clerk, {{"UDF01", "checked"}, {"FLAG", flag + 1}}, 0},
  };
  for (const auto& c : cases) {
    // All cases send old values read by the viewer; the record is the same for both users, so the
    // clerk's changes reconcile against it too.
    TApplyResult r = DecodeApplyResult(c.server->ApplyUpdates("pvdMain", ModifyDelta(v, 0, c.changes), 0));
    EXPECT_EQ(r.ErrorCount, c.errors) << c.name;
    if (c.errors) {
      // A refusal for rights is reported as kRowNotAllowed on the row, not as an exception.
      EXPECT_EQ(r.Errors[0].ErrorCode, kRowNotAllowed) << c.name;
    }
  }
  TDelta del;
  del.Fields = v.packet.Fields;
  // A delete with the values read before the clerk's remark; the viewer is refused for its rights,
  // as checked below.
  del.Changes.push_back({9, ukDelete, v.packet.Rows.At(0), Variant()});
  EXPECT_EQ(DecodeApplyResult(viewer->ApplyUpdates("pvdMain", EncodeDelta(del), 0)).Errors.at(0).ErrorCode,
            kRowNotAllowed);
  // The colour provider only reads.
  EXPECT_EQ(DecodeApplyResult(viewer->ApplyUpdates("pvdColor", EncodeDelta(del), 0)).ErrorCount, 1);
}

// ASSISTANT may add and change records, sees the costs read-only and may
// not delete: of its changes the server refuses exactly those of a cost
// field and the delete.
TEST_P(ServerObjectsTest, ReadOnlyCostsAndAMissingDeleteRightHoldOnTheServer) {
  // The NoDelete demo user is the assistant of the test's name; the manager reads back what was
  // stored.
  auto assistant = Server(kDemoUserNoDelete);
  auto manager = Server(kDemoUserFull);
  const std::string record = "CSTME.ME001 = 'A0004' AND CSTME.ME002 = '202401'";
  PacketView v = Query(*assistant, record);
  ASSERT_EQ(v.Rows(), 1);
  // The assistant sees cost values, so read-only costs are shown, not hidden.
  ASSERT_FALSE(v.At(0, "ME007").IsNull()) << "the costs are shown";
  const int flag = v.At(0, "FLAG").AsInteger();
  // A new A0004 record for a month with ME003 of 0 and the given ME007 cost.
  auto fresh = [&](const char* month, const Variant& cost) {
    Variant values = NewRecord(v, "A0004", month, 0);
    values.At(v.Field("ME007")) = cost;
    return values;
  };
  auto changed = [&](const std::map<std::string, Variant>& changes) {
    // Encodes and decodes a one-row delta only to take its NewValues, so the cases can build their
    // own changes with any kind.
    return DecodeDelta(ModifyDelta(v, 0, changes)).Changes[0].NewValues;
  };
  const Variant row = v.packet.Rows.At(0);
  struct Case {
    const char* name;
    TDeltaChange change;
    // refusal is the text the error message must contain; nullptr means the change must be saved.
    const char* refusal;  // nullptr: saved
  } cases[] = {
      {"a new record with a cost", {1, ukInsert, Variant(), fresh("209901", 1250.0)}, "may not enter cost fields"},
      {"a cost of a record", {1, ukModify, row, changed({{"ME007", 1.0}, {"FLAG", flag + 1}})},
       "may not change cost fields"},
      {"a cost cleared", {1, ukModify, row, changed({{"ME007", Variant::Null()}, {"FLAG", flag + 1}})},
       "may not change cost fields"},
      {"a quantity", {1, ukModify, row, changed({{"ME003", 2.0}, {"FLAG", flag + 1}})}, "may not change cost fields"},
      {"the delete", {1, ukDelete, row, Variant()}, "may not delete this record"},
      {"a new record without costs", {1, ukInsert, Variant(), fresh("209902", Variant::Null())}, nullptr},
      {"a remark", {1, ukModify, row, changed({{"UDF01", "checked"}, {"FLAG", flag + 1}})}, nullptr},
  };
  for (const Case& c : cases) {
    // Labels any failure below with the case's name.
    SCOPED_TRACE(c.name);
    TDelta delta;
    delta.Fields = v.packet.Fields;
    delta.Changes.push_back(c.change);
    TApplyResult r = DecodeApplyResult(assistant->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
    if (c.refusal == nullptr) {
      EXPECT_EQ(r.ErrorCount, 0) << (r.Errors.empty() ? "" : r.Errors[0].Message);
      continue;
    }
    EXPECT_EQ(r.ErrorCount, 1);
    // The count check above already failed; indexing an empty list would crash the test.
    if (r.Errors.empty()) continue;
    EXPECT_EQ(r.Errors[0].ErrorCode, kRowNotAllowed);
    EXPECT_NE(r.Errors[0].Message.find(c.refusal), std::string::npos) << r.Errors[0].Message;
  }
  PacketView after = Query(*manager, record);
  // The refused delete left the record in place.
  ASSERT_EQ(after.Rows(), 1) << "the record is not deleted";
  EXPECT_EQ(VarToStr(after.At(0, "UDF01")), "checked");
  // The saved remark did not carry any refused cost or quantity with it.
  EXPECT_DOUBLE_EQ(after.At(0, "ME007").AsDouble(), v.At(0, "ME007").AsDouble());
  EXPECT_DOUBLE_EQ(after.At(0, "ME003").AsDouble(), v.At(0, "ME003").AsDouble());
  // The insert with a cost was refused and the one without was saved.
  EXPECT_EQ(Query(*manager, "CSTME.ME001 = 'A0004' AND CSTME.ME002 = '209901'").Rows(), 0);
  EXPECT_EQ(Query(*manager, "CSTME.ME001 = 'A0004' AND CSTME.ME002 = '209902'").Rows(), 1);
}

TEST_P(ServerObjectsTest, AnotherCompanysRowIsNeverFoundByItsKey) {
  auto server = Server(kDemoUserFull);
  // Row 0 is a DEMO record whose values serve as a template for another company's key.
  PacketView p = Query(*server, "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202401'");
  ASSERT_EQ(p.Rows(), 1);
  // A row of company OTHER whose key only differs from what a DEMO client may send by the company.
  InsertRow(*db_->Open(), "CSTME",
            {{"COMPANY", "OTHER"}, {"CREATOR", kDemoUserFull}, {"USR_GROUP", "ADMIN"}, {"FLAG", 1},
             {"ME001", "Z0001"}, {"ME002", "202401"}, {"ME003", 5.0}});
  Variant other = p.packet.Rows.At(0);
  // The old values become the OTHER row's key and FLAG, but the company of the template, DEMO.
  other.At(p.Field("ME001")) = "Z0001";
  other.At(p.Field("FLAG")) = 1;
  Variant changed = Variant::CreateArray(0, static_cast<int>(p.packet.Fields.size()) - 1);
  changed.At(p.Field("ME003")) = 6.0;
  // The modify would set ME003 to 6 and FLAG to 2.
  changed.At(p.Field("FLAG")) = 2;
  // Both kinds are tried in turn; each must find no row, since the server looks only in the
  // connection's company.
  for (TUpdateKind kind : {ukDelete, ukModify}) {
    TDelta delta;
    delta.Fields = p.packet.Fields;
    delta.Changes.push_back({1, kind, other, kind == ukModify ? changed : Variant()});
    TApplyResult r = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
    ASSERT_EQ(r.ErrorCount, 1) << kind;
    EXPECT_EQ(r.Errors[0].ErrorCode, kRowDeleted) << kind;
    // The error claims a deletion, the same as for a row that is really gone.
    EXPECT_NE(r.Errors[0].Message.find("deleted by another user"), std::string::npos) << kind;
  }
  // Read straight from storage: the OTHER row keeps ME003 5 and FLAG 1, so neither change reached
  // it.
  QueryResult stored = db_->Open()->Query("SELECT ME003, FLAG FROM CSTME WHERE COMPANY = 'OTHER' AND ME001 = 'Z0001'");
  ASSERT_EQ(stored.rows.size(), 1u);
  EXPECT_DOUBLE_EQ(stored.rows[0][0].AsDouble(), 5.0);
  EXPECT_EQ(stored.rows[0][1].AsInteger(), 1);
}

TEST_P(ServerObjectsTest, SavedConditionsBelongToTheirUserAndProgram) {
  auto server = Server(kDemoUserFull);
  auto other = Server(kDemoUserNoCost);
  // Arguments of a saved condition: name, user, date, program, content, a number and whether to
  // replace an existing one.
  auto args = [](const char* name, const char* user, bool replace) {
    return Variant::ArrayOf({name, user, "20261212", kProgramId, "500\x07" "content", 1, replace});
  };
  EXPECT_EQ(server->InsertConTable(args("月底", kDemoUserFull, false)), "");
  // Inserting an existing name without replace answers a non-empty message.
  EXPECT_NE(server->InsertConTable(args("月底", kDemoUserFull, false)), "");  // exists
  EXPECT_EQ(server->InsertConTable(args("月底", kDemoUserFull, true)), "");   // replaced
  // The same name for another user is a separate condition.
  EXPECT_EQ(other->InsertConTable(args("月底", kDemoUserNoCost, false)), "");
  // Renames the manager's condition; the NoCost user's condition of the old name is not touched.
  EXPECT_EQ(server->ChangeConName(Variant::ArrayOf({"月底", kDemoUserFull, kProgramId}),
                                  Variant::ArrayOf({"年底", kDemoUserFull, kProgramId})),
            "");
  server->LoadTable(Variant::ArrayOf({kDemoUserFull, kProgramId}));
  // Only the manager's renamed condition is loaded, not the other user's of the old name.
  PacketView saved(server->GetRecords("pvdConSave", -1, grReset));
  ASSERT_EQ(saved.Rows(), 1);
  EXPECT_EQ(VarToStr(saved.At(0, "NCONDITION")), "年底");
  // The content, with its control character, comes back byte for byte.
  EXPECT_EQ(VarToStr(saved.At(0, "VCONDITION")), "500\x07" "content");
  // The old name no longer exists after the rename, so its delete answers a message.
  EXPECT_NE(server->DeleteConTable(Variant::ArrayOf({"月底", kDemoUserFull, kProgramId})), "");
  EXPECT_EQ(server->DeleteConTable(Variant::ArrayOf({"年底", kDemoUserFull, kProgramId})), "");
  // A reset read runs the load again and now finds no row, without another LoadTable.
  EXPECT_EQ(PacketView(server->GetRecords("pvdConSave", -1, grReset)).Rows(), 0);
}

TEST_P(ServerObjectsTest, AModifyNeverChangesWhoOwnsTheRecord) {
  auto server = Server(kDemoUserFull);
  const std::string row = "CSTME.ME001 = 'A0005' AND CSTME.ME002 = '202401'";
  PacketView before = Query(*server, row);
  ASSERT_EQ(before.Rows(), 1);
  // Each owner column claimed by a modify, alone and with a real change.
  const std::pair<const char*, const char*> claims[] = {
      {"COMPANY", "OTHER"}, {"CREATOR", kDemoUserNoCost}, {"USR_GROUP", "GUEST"}, {"CREATE_DATE", "19990101"}};
  for (const auto& [column, claimed] : claims) {
    // Reread on each pass, since each successful modify raises FLAG.
    PacketView read = Query(*server, row);
    TApplyResult r = DecodeApplyResult(server->ApplyUpdates(
        "pvdMain", ModifyDelta(read, 0, {{column, claimed}, {"ME004", 3.0}, {"FLAG", read.At(0, "FLAG").AsInteger() + 1}}),
        0));
    ASSERT_EQ(r.ErrorCount, 0) << column << ": " << (r.Errors.empty() ? "" : r.Errors[0].Message);
    // The client learns the stored value instead of the one it claimed.
    ASSERT_EQ(r.Refreshed.size(), 1u) << column;
    // The refreshed row holds the stored owner value, not the claimed one.
    EXPECT_EQ(VarToStr(r.Refreshed[0].second.At(read.Field(column))), VarToStr(before.At(0, column))) << column;
    PacketView now = Query(*server, row);
    // A changed company would move the record out of reach of this connection; it is still found.
    ASSERT_EQ(now.Rows(), 1) << column << " moved the record";
    EXPECT_EQ(VarToStr(now.At(0, column)), VarToStr(before.At(0, column))) << column;
    EXPECT_DOUBLE_EQ(now.At(0, "ME004").AsDouble(), 3.0) << column;
  }

  // A saved condition cannot be handed to another user by a modify either.
  auto clerk = Server(kDemoUserNoCost);
  // A saved condition of the manager with content "c" and no replace.
  ASSERT_EQ(server->InsertConTable(Variant::ArrayOf({"mine", kDemoUserFull, "20261212", kProgramId, "c", 0, false})), "");
  server->LoadTable(Variant::ArrayOf({kDemoUserFull, kProgramId}));
  PacketView saved(server->GetRecords("pvdConSave", -1, grReset));
  ASSERT_EQ(saved.Rows(), 1);
  TDelta delta;
  delta.Fields = saved.packet.Fields;
  Variant changed = Variant::CreateArray(0, static_cast<int>(delta.Fields.size()) - 1);
  // The modify claims another creator and company and changes the content.
  changed.At(saved.Field("CREATOR")) = kDemoUserNoCost;
  changed.At(saved.Field("COMPANY")) = "OTHER";
  changed.At(saved.Field("VCONDITION")) = "d";
  delta.Changes.push_back({1, ukModify, saved.packet.Rows.At(0), changed});
  TApplyResult r = DecodeApplyResult(server->ApplyUpdates("pvdConSave", EncodeDelta(delta), 0));
  // The modify is not refused; the claimed owner columns are dropped and the content change is
  // kept.
  EXPECT_EQ(r.ErrorCount, 0);
  clerk->LoadTable(Variant::ArrayOf({kDemoUserNoCost, kProgramId}));
  // The NoCost user finds nothing, so the condition was not handed to them.
  EXPECT_EQ(PacketView(clerk->GetRecords("pvdConSave", -1, grReset)).Rows(), 0);
  // A reset read reruns the load the manager made above and shows the new content with the old
  // creator.
  PacketView mine(server->GetRecords("pvdConSave", -1, grReset));
  ASSERT_EQ(mine.Rows(), 1);
  EXPECT_EQ(VarToStr(mine.At(0, "VCONDITION")), "d");
  EXPECT_EQ(VarToStr(mine.At(0, "CREATOR")), kDemoUserFull);
}

TEST_P(ServerObjectsTest, TheServerWritesTheModifierOnceAndAdvancesTheFlag) {
  auto server = Server(kDemoUserFull);
  const std::string row = "CSTME.ME001 = 'A0006' AND CSTME.ME002 = '202401'";
  const std::string today = server->Whatis("TODAY").AsString();
  // What a client sends for the modify audit columns: nothing, the right
  // values, or values of its own. The server writes its own each time.
  struct Case {
    const char* name;
    std::map<std::string, Variant> audit;
  } cases[] = {
      {"nothing", {}},
      {"as the client fills them", {{"MODIFIER", kDemoUserFull}, {"MODI_DATE", today}}},
      {"another modifier and date", {{"MODIFIER", kDemoUserNoCost}, {"MODI_DATE", "19990101"}}},
      {"flag raised twice", {{"FLAG", 7}}},
      {"negative flag", {{"FLAG", -3}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    PacketView read = Query(*server, row);
    const int flag = read.At(0, "FLAG").AsInteger();
    auto changes = c.audit;
    // The counter makes ME005 11, 12, 13, 14 and 15 in turn, so each case is a real change and its
    // result is told apart.
    changes["ME005"] = 10.0 + ++n;
    TApplyResult r = DecodeApplyResult(server->ApplyUpdates("pvdMain", ModifyDelta(read, 0, changes), 0));
    ASSERT_EQ(r.ErrorCount, 0) << c.name << ": " << (r.Errors.empty() ? "" : r.Errors[0].Message);
    PacketView now = Query(*server, row);
    EXPECT_DOUBLE_EQ(now.At(0, "ME005").AsDouble(), 10.0 + n) << c.name;
    EXPECT_EQ(VarToStr(now.At(0, "MODIFIER")), kDemoUserFull) << c.name;
    EXPECT_EQ(VarToStr(now.At(0, "MODI_DATE")), today) << c.name;
    // The FLAG read plus one, taken modulo 1000, whatever the client sent.
    EXPECT_EQ(now.At(0, "FLAG").AsInteger(), (flag + 1) % 1000) << c.name;
  }

  // The revision counter wraps after 999 as the client's does.
  db_->Open()->Execute("UPDATE CSTME SET FLAG = 999 WHERE ME001 = 'A0006' AND ME002 = '202401'");
  PacketView last = Query(*server, row);
  ASSERT_EQ(DecodeApplyResult(server->ApplyUpdates("pvdMain", ModifyDelta(last, 0, {{"ME005", 1.0}}), 0)).ErrorCount, 0);
  EXPECT_EQ(Query(*server, row).At(0, "FLAG").AsInteger(), 0);
}

TEST_P(ServerObjectsTest, TwoClientsThatDoNotRaiseTheFlagCannotLoseAnUpdate) {
  auto first = Server(kDemoUserFull);
  auto second = Server(kDemoUserFull);
  const std::string row = "CSTME.ME001 = 'A0007' AND CSTME.ME002 = '202401'";
  // Both connections hold the same FLAG.
  PacketView a = Query(*first, row), b = Query(*second, row);
  const int flag = a.At(0, "FLAG").AsInteger();
  // Neither raises FLAG: the server does.
  TApplyResult r1 = DecodeApplyResult(first->ApplyUpdates("pvdMain", ModifyDelta(a, 0, {{"ME003", 111.0}}), 0));
  ASSERT_EQ(r1.ErrorCount, 0);
  ASSERT_EQ(r1.Refreshed.size(), 1u);
  // The server raised FLAG by one and returns the stored FLAG in the refreshed row.
  EXPECT_EQ(r1.Refreshed[0].second.At(a.Field("FLAG")).AsInteger(), flag + 1);
  // The second's old FLAG no longer matches, so it is refused even though it raised nothing.
  TApplyResult r2 = DecodeApplyResult(second->ApplyUpdates("pvdMain", ModifyDelta(b, 0, {{"ME003", 222.0}}), 0));
  ASSERT_EQ(r2.ErrorCount, 1);
  EXPECT_EQ(r2.Errors[0].ErrorCode, kRowChanged);
  PacketView now = Query(*first, row);
  EXPECT_DOUBLE_EQ(now.At(0, "ME003").AsDouble(), 111.0);
  EXPECT_EQ(now.At(0, "FLAG").AsInteger(), flag + 1);

  // A change that does not carry the FLAG it read is refused: nothing could
  // tell whether it overwrites another user's.
  TDelta noFlag;
  // The field list has the key and ME003 but no FLAG, so neither change can be checked against the
  // stored FLAG.
  noFlag.Fields = {PacketField("ME001", ftString, 20), PacketField("ME002", ftString, 6), PacketField("ME003", ftFloat)};
  noFlag.Changes.push_back(
      {1, ukModify, Variant::ArrayOf({"A0007", "202401", 111.0}), Variant::ArrayOf({Variant(), Variant(), 333.0})});
  noFlag.Changes.push_back({2, ukDelete, Variant::ArrayOf({"A0007", "202401", 111.0}), Variant()});
  // With -1 both rows are processed and reported, rather than the apply stopping at the first.
  TApplyResult r3 = DecodeApplyResult(second->ApplyUpdates("pvdMain", EncodeDelta(noFlag), -1));
  ASSERT_EQ(r3.ErrorCount, 2);
  for (const auto& e : r3.Errors) EXPECT_EQ(e.ErrorCode, kRowInvalid) << e.RowId;
  // ME003 still holds the first's 111, so neither change was written.
  EXPECT_DOUBLE_EQ(Query(*first, row).At(0, "ME003").AsDouble(), 111.0);
}

// Keys are unique within a company: a key another company uses is free here.
TEST_P(ServerObjectsTest, AKeyOfAnotherCompanyIsFreeInThisOne) {
  // One storage handle for all the straight writes and reads of this test.
  auto storage = db_->Open();
  InsertRow(*storage, "PMV_COMPANY", {{"COMPANY", "OTHER"}, {"NAME", "other"}});
  // A record of company OTHER on the key A0001 / 209901, written straight to storage with ME003 5.
  InsertRow(*storage, "CSTME", {{"COMPANY", "OTHER"}, {"CREATOR", "BOSS"}, {"FLAG", 1}, {"ME001", "A0001"},
                                {"ME002", "209901"}, {"ME003", 5.0}});
  // A saved condition "month" of company OTHER for the manager and program, with content "theirs".
  InsertRow(*storage, "DOCUS", {{"COMPANY", "OTHER"}, {"NCONDITION", "month"}, {"CREATOR", kDemoUserFull},
                                {"PROGRAMME", kProgramId}, {"VCONDITION", "theirs"}, {"FLAG", 1}});
  auto server = Server(kDemoUserFull);
  PacketView p = Query(*server, "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202401'");
  TDelta delta;
  delta.Fields = p.packet.Fields;
  // The DEMO insert of the same key as OTHER's record.
  delta.Changes.push_back({1, ukInsert, Variant(), NewRecord(p, "A0001", "209901", 7.0)});
  TApplyResult r = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
  EXPECT_EQ(r.ErrorCount, 0) << (r.Errors.empty() ? "" : r.Errors[0].Message);
  // Month 209901 as seen by the DEMO connection shows only its own record, with ME003 7.
  EXPECT_DOUBLE_EQ(Query(*server, "CSTME.ME002 = '209901'").At(0, "ME003").AsDouble(), 7.0);
  // A second insert of the key is a duplicate in this company.
  r = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
  ASSERT_EQ(r.ErrorCount, 1);
  EXPECT_EQ(r.Errors[0].ErrorCode, kRowDuplicate);
  QueryResult theirs = storage->Query("SELECT ME003 FROM CSTME WHERE COMPANY = 'OTHER' AND ME002 = '209901'");
  ASSERT_EQ(theirs.rows.size(), 1u);
  // OTHER's record still holds 5.0.
  EXPECT_DOUBLE_EQ(theirs.rows[0][0].AsDouble(), 5.0);

  // A saved condition of the same name, user and program.
  EXPECT_EQ(server->InsertConTable(Variant::ArrayOf({"month", kDemoUserFull, "20261212", kProgramId, "mine", 0, false})),
            "");
  EXPECT_EQ(server->ChangeConName(Variant::ArrayOf({"month", kDemoUserFull, kProgramId}),
                                  Variant::ArrayOf({"month2", kDemoUserFull, kProgramId})),
            "");
  // Renaming back to "month" is free too, since OTHER's condition is outside this company.
  EXPECT_EQ(server->ChangeConName(Variant::ArrayOf({"month2", kDemoUserFull, kProgramId}),
                                  Variant::ArrayOf({"month", kDemoUserFull, kProgramId})),
            "");
  // OTHER's condition still holds its own content after both renames.
  EXPECT_EQ(VarToStr(storage->Query("SELECT VCONDITION FROM DOCUS WHERE COMPANY = 'OTHER'").rows.at(0).at(0)), "theirs");
}

TEST_P(ServerObjectsTest, CostFieldsNeverReachAUserWithoutTheCostRight) {
  const std::string row = "CSTME.ME001 = 'A0008' AND CSTME.ME002 = '202401'";
  // The window's cost field group: the costs and the quantities they are per.
  const char* costs[] = {"ME003", "ME004", "ME005", "ME006", "ME007", "ME008",
                         "ME009", "ME010", "ME011", "ME012", "ME013", "ME014"};
  auto manager = Server(kDemoUserFull);
  // The browse user may read costs but not write them; the NoCost user may not see them at all.
  auto viewer = Server(kDemoUserBrowse);  // cost fields read-only
  auto clerk = Server(kDemoUserNoCost);   // no cost right
  PacketView full = Query(*manager, row), seen = Query(*viewer, row), hidden = Query(*clerk, row);
  for (const char* cost : costs) {
    // A null for the manager would make the clerk's null below prove nothing.
    ASSERT_FALSE(full.At(0, cost).IsNull()) << cost;
    EXPECT_DOUBLE_EQ(seen.At(0, cost).AsDouble(), full.At(0, cost).AsDouble()) << cost;
    EXPECT_TRUE(hidden.At(0, cost).IsNull()) << cost;
  }
  // The joined item column is not a cost and reaches the clerk unchanged.
  EXPECT_EQ(VarToStr(hidden.At(0, "ME001C")), VarToStr(full.At(0, "ME001C")));
  // Every packet: the whole query, in pages.
  clerk->DataRequest("pvdMain", EncodeDataRequest("CSTME.ME002 = '202402'", ""));
  // The first page of a longer query: every page, not only single-row reads, hides costs.
  PacketView page(clerk->GetRecords("pvdMain", 40, grReset));
  ASSERT_EQ(page.Rows(), 40);
  for (int r = 0; r < page.Rows(); ++r) EXPECT_TRUE(page.At(r, "ME007").IsNull()) << r;

  // A condition or a sort that names one would tell its values by the rows it selects.
  struct Case {
    const char* condition;
    const char* order;
  } refused[] = {
      {"ME007 > 1000", ""},           {"CSTME.ME013 IS NULL", ""},     {"me008 BETWEEN 1 AND 2", ""},
      {"ME003 > 0 OR ME009 > 0", ""}, {"UPPER(CSTME.ME010) = 'X'", ""}, {"", "ME011 desc"},
      {"", "CSTME.ME012"},            {"", "7 DESC"},                   {"", "ME001, 7"},
  };
  for (const auto& c : refused) {
    EXPECT_THROW(clerk->DataRequest("pvdMain", EncodeDataRequest(c.condition, c.order)), ESqlRefused)
        << c.condition << c.order;
    // The manager's same requests are accepted, so the refusal comes from the clerk's rights, not
    // from the syntax.
    EXPECT_NO_THROW(manager->DataRequest("pvdMain", EncodeDataRequest(c.condition, c.order))) << c.condition << c.order;
  }
  // Read-only costs still allow filtering and sorting on them.
  EXPECT_NO_THROW(viewer->DataRequest("pvdMain", EncodeDataRequest("ME007 > 1000", "ME007")));

  // A reconcile error shows the stored row without them.
  PacketView stale = Query(*clerk, row);
  // The manager saves a remark from its own read; the server raises FLAG.
  ASSERT_EQ(DecodeApplyResult(manager->ApplyUpdates("pvdMain", ModifyDelta(full, 0, {{"UDF01", "manager's"}}), 0)).ErrorCount, 0);
  TApplyResult r = DecodeApplyResult(clerk->ApplyUpdates("pvdMain", ModifyDelta(stale, 0, {{"UDF02", "clerk's"}}), 0));
  ASSERT_EQ(r.ErrorCount, 1);
  ASSERT_EQ(r.Errors[0].ErrorCode, kRowChanged);
  // CurrentValues holds the stored row, with the manager's remark.
  EXPECT_EQ(VarToStr(r.Errors[0].CurrentValues.At(stale.Field("UDF01"))), "manager's");
  // The stored row in the error is shown with the clerk's rights: every cost is null.
  for (const char* cost : costs) EXPECT_TRUE(r.Errors[0].CurrentValues.At(stale.Field(cost)).IsNull()) << cost;
}

// CLERK may work on two items only: the server reads and writes no other.
TEST_P(ServerObjectsTest, BaseDataLimitsHoldOnTheServer) {
  // The clerk may work only on items A0002 and A0003; the space after the comma is part of the
  // limit text as written.
  db_->Open()->Execute("UPDATE PMV_RIGHT SET BASE_LIMITED = 'CSTME.ME001=A0002, A0003;INVMB.MB005=P' WHERE SUBJECT = ?",
                       {kDemoUserNoCost});
  auto manager = Server(kDemoUserFull);
  auto clerk = Server(kDemoUserNoCost);
  const std::string month = "CSTME.ME002 = '202401'";
  // The manager sees all 50 records of 2024/01; the clerk sees 2.
  EXPECT_EQ(Query(*manager, month).Rows(), 50);
  PacketView mine = Query(*clerk, month, "ME001");
  ASSERT_EQ(mine.Rows(), 2);
  EXPECT_EQ(VarToStr(mine.At(0, "ME001")), "A0002");
  EXPECT_EQ(VarToStr(mine.At(1, "ME001")), "A0003");
  // The count follows the limit too.
  EXPECT_EQ(clerk->GetRecCount(), 2);
  // A condition naming another item finds nothing, even with OR.
  EXPECT_EQ(Query(*clerk, "CSTME.ME001 = 'A0004' OR CSTME.ME001 = 'A0002'").Rows(), 24);

  // Both read by the manager, so the clerk can be given another item's record to send.
  PacketView other = Query(*manager, "CSTME.ME001 = 'A0004' AND " + month);
  PacketView own = Query(*manager, "CSTME.ME001 = 'A0002' AND " + month);
  // CLERK has no cost right: new records come without quantities.
  auto fresh = [&](const char* item) {
    // Month 209901 for the item given, with ME003 cleared since the clerk may not enter
    // quantities.
    Variant values = NewRecord(own, item, "209901", 0);
    values.At(own.Field("ME003")) = Variant::Null();
    return values;
  };
  // The new values of a modify of a packet's row.
  auto changed = [&](const PacketView& view, const std::map<std::string, Variant>& changes) {
    // Round-trips a one-row modify to take its NewValues, as in the assistant test.
    return DecodeDelta(ModifyDelta(view, 0, changes)).Changes[0].NewValues;
  };
  struct Case {
    const char* name;
    TDeltaChange change;
    // code is the expected error code of the row; 0 means it must be applied.
    int code;  // 0: applied
  } cases[] = {
      {"modify another item", {1, ukModify, other.packet.Rows.At(0), changed(other, {{"UDF01", "clerk's"}})}, kRowNotAllowed},
      {"delete another item", {1, ukDelete, other.packet.Rows.At(0), Variant()}, kRowNotAllowed},
      {"insert another item", {1, ukInsert, Variant(), fresh("A0004")}, kRowNotAllowed},
      {"move an own record to another item", {1, ukModify, own.packet.Rows.At(0), changed(own, {{"ME001", "A0004"}})},
       kRowNotAllowed},
      {"insert an own item", {1, ukInsert, Variant(), fresh("A0003")}, 0},
      {"modify an own item", {1, ukModify, own.packet.Rows.At(0), changed(own, {{"UDF01", "clerk's"}})}, 0},
  };
  for (const auto& c : cases) {
    TDelta delta;
    // All deltas use own's fields; both reads come from the same provider, so the field lists
    // agree.
    delta.Fields = own.packet.Fields;
    delta.Changes.push_back(c.change);
    TApplyResult r = DecodeApplyResult(clerk->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
    if (c.code == 0) {
      EXPECT_EQ(r.ErrorCount, 0) << c.name << ": " << (r.Errors.empty() ? "" : r.Errors[0].Message);
    } else {
      ASSERT_EQ(r.ErrorCount, 1) << c.name;
      EXPECT_EQ(r.Errors[0].ErrorCode, c.code) << c.name << ": " << r.Errors[0].Message;
    }
  }
  // The other item's record is as it was; the own one changed.
  EXPECT_EQ(VarToStr(Query(*manager, "CSTME.ME001 = 'A0004' AND " + month).At(0, "UDF01")),
            VarToStr(other.At(0, "UDF01")));
  // The insert of A0004 in 209901 was refused, so that month holds no A0004 record.
  EXPECT_EQ(Query(*manager, "CSTME.ME001 = 'A0004' AND CSTME.ME002 = '209901'").Rows(), 0);
  EXPECT_EQ(VarToStr(Query(*manager, "CSTME.ME001 = 'A0002' AND " + month).At(0, "UDF01")), "clerk's");
}

TEST_P(ServerObjectsTest, NoClientWritesAMonthBeforeTheClosingMonth) {
  // Closing month 2025/07: months before 202507 are closed, and 202507 itself is open.
  db_->Open()->Execute("UPDATE PMV_SYSPARAM SET VALUE = '20250701' WHERE NAME = 'Sys011'");
  auto server = Server(kDemoUserFull);
  // Ordered by month: row 0 is 202506, closed, and row 1 is 202507, open.
  PacketView rows = Query(*server, "CSTME.ME001 = 'A0005' AND CSTME.ME002 IN ('202506', '202507')", "ME002");
  ASSERT_EQ(rows.Rows(), 2);
  // New values for the given row: ME003 1 and that row's FLAG plus one.
  auto flagged = [&](int row) {
    Variant values = Variant::CreateArray(0, static_cast<int>(rows.packet.Fields.size()) - 1);
    values.At(rows.Field("ME003")) = 1.0;
    values.At(rows.Field("FLAG")) = rows.At(row, "FLAG").AsInteger() + 1;
    return values;
  };
  Variant moved = flagged(1);
  // The open record of 202507 moved into 202506, a closed month.
  moved.At(rows.Field("ME002")) = "202506";
  struct Case {
    const char* what;
    TDeltaChange change;
    bool refused;
  };
  const Case cases[] = {
      {"insert of a later month", {1, ukInsert, Variant(), NewRecord(rows, "A0006", "209906", 1.0)}, false},
      {"insert before the closing month", {1, ukInsert, Variant(), NewRecord(rows, "A0099", "202506", 1.0)}, true},
      {"update of a closed month", {1, ukModify, rows.packet.Rows.At(0), flagged(0)}, true},
      {"open record moved into a closed month", {1, ukModify, rows.packet.Rows.At(1), moved}, true},
      {"delete of a closed month", {1, ukDelete, rows.packet.Rows.At(0), Variant()}, true},
      {"update of the closing month", {1, ukModify, rows.packet.Rows.At(1), flagged(1)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDelta delta;
    delta.Fields = rows.packet.Fields;
    delta.Changes.push_back(c.change);
    TApplyResult r = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
    if (!c.refused) {
      EXPECT_EQ(r.ErrorCount, 0) << (r.Errors.empty() ? "" : r.Errors[0].Message);
      continue;
    }
    ASSERT_EQ(r.ErrorCount, 1);
    EXPECT_EQ(r.Errors[0].ErrorCode, kRowNotAllowed);
    // Every refused case names 202506 as closed, including the move, whose target month is 202506.
    EXPECT_NE(r.Errors[0].Message.find("202506 is closed"), std::string::npos) << r.Errors[0].Message;
  }
  PacketView after = Query(*server, "CSTME.ME001 = 'A0005' AND CSTME.ME002 IN ('202506', '202507')", "ME002");
  ASSERT_EQ(after.Rows(), 2) << "the closed month's record is still there";
  // The closed record keeps its ME003; the open one took the 1.0 of the last case.
  EXPECT_EQ(VarToStr(after.At(0, "ME003")), VarToStr(rows.At(0, "ME003")));
  EXPECT_DOUBLE_EQ(after.At(1, "ME003").AsDouble(), 1.0);
  EXPECT_EQ(Query(*server, "CSTME.ME001 = 'A0099'").Rows(), 0);
}

// Each TEST_P of the suite runs once per engine, with the engine's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Engines, ServerObjectsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });

// Paging goes on where it stopped after an apply, also one with refused rows.
TEST_P(ServerObjectsTest, PagingContinuesAcrossApplies) {
  auto server = Server(kDemoUserFull);
  // Items up to A0005: 5 items × 24 months = 120 records, three pages of 40.
  server->DataRequest("pvdMain", EncodeDataRequest("CSTME.ME001 <= 'A0005'", ""));
  PacketView first(server->GetRecords("pvdMain", 40, grReset));
  ASSERT_EQ(first.Rows(), 40);
  TDelta delta;
  delta.Fields = first.packet.Fields;
  // Row 0 inserted again: a duplicate, refused.
  delta.Changes.push_back({1, ukInsert, Variant(), first.packet.Rows.At(0)});  // a duplicate
  Variant changed = Variant::CreateArray(0, static_cast<int>(delta.Fields.size()) - 1);
  changed.At(first.Field("ME003")) = 1.0;
  // A valid modify of row 1 raising its FLAG; it commits since errors are tolerated.
  changed.At(first.Field("FLAG")) = first.At(1, "FLAG").AsInteger() + 1;
  delta.Changes.push_back({2, ukModify, first.packet.Rows.At(1), changed});
  TApplyResult r = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(delta), -1));
  EXPECT_EQ(r.ErrorCount, 1);
  EXPECT_TRUE(r.Committed);
  int total = first.Rows();
  bool more = first.packet.More;
  while (more) {
    // 0 instead of grReset: the read goes on after the first page, across the apply.
    PacketView next(server->GetRecords("pvdMain", 40, 0));
    total += next.Rows();
    more = next.packet.More;
  }
  // 120 records in total: the apply neither restarted the paging nor lost a page.
  EXPECT_EQ(total, 5 * 24);
}

TEST(ServerSettings, TheServerSettingsNameTheDatabaseOfInProcessObjects) {
  // A temporary folder holding the settings file; a relative database name in it is taken from
  // that folder.
  const test_support::TempFolder folder;
  std::string ini = folder.Path("CorvaneS.ini");
  // A settings file naming an SQLite database by a name relative to the folder.
  folder.Write("CorvaneS.ini", "[DBE Setting]\nMainDBType=SQLITE\nMainDBName=demo.sqlite\n");
  std::string db = DatabaseFromServerSettings(ini);
  // The SQLite name is resolved against the settings file's folder.
  EXPECT_EQ(db, folder.Path("demo.sqlite"));
  // Through the registry stand-in that names the server folder: see
  // SocketServerTest, ServerSettings (the server process reads them).
  testdb::CreateDemoDatabase(db);
  // The factory rereads the settings on each call, so the objects created below name the database
  // from the file.
  RegisterServerClasses([ini] { return DatabaseFromServerSettings(ini); });
  Variant server = CreateOleObject(kAppServerProgId);
  // Connect answers 0 through the OLE call, the same code as kConnectOk in the other tests.
  EXPECT_EQ(OleCall(server, "Connect", {ConnectArgs(kDemoUserFull)}).AsInteger(), 0);
  EXPECT_NE(OleCall(server, "SvrData").AsString().find("M11_TABLE=CSTME"), std::string::npos);
  Variant lookup = CreateOleObject(kLookupServerProgId);
  EXPECT_EQ(OleCall(lookup, "Connect", {ConnectArgs(kDemoUserFull)}).AsInteger(), 0);
  // Unregistered so later tests find neither class registered.
  UnregisterOleClass(kAppServerProgId);
  UnregisterOleClass(kLookupServerProgId);

  folder.Write("CorvaneS.ini", "[DBE Setting]\nMainDBType=POSTGRESQL\nMainDBName=host=/run/pg dbname=erp\n");
  // A PostgreSQL name is a connection string and is used as written, not joined to the folder.
  EXPECT_EQ(DatabaseFromServerSettings(ini), "host=/run/pg dbname=erp");
  folder.Write("CorvaneS.ini", "[DBE Setting]\nMainDBType=ORACLE\nMainDBName=x\n");
  // Any other database type throws.
  EXPECT_THROW(DatabaseFromServerSettings(ini), Exception);
}

// Changes that do not fit are errors of their rows; nothing of them is written.
TEST_P(ServerObjectsTest, MalformedChangesAreRowErrors) {
  auto server = Server(kDemoUserFull);
  PacketView p = Query(*server, "CSTME.ME001 = 'A0004' AND CSTME.ME002 = '202401'");
  // Width of every new-values array below.
  const int fields = static_cast<int>(p.packet.Fields.size());
  // A base insert of A0004 in month 204001 with FLAG 1; the edit then breaks one field.
  auto insertOf = [&](std::function<void(Variant&)> edit) {
    Variant values = Variant::CreateArray(0, fields - 1);
    values.At(p.Field("ME001")) = "A0004";
    values.At(p.Field("ME002")) = "204001";
    values.At(p.Field("FLAG")) = 1;
    edit(values);
    return values;
  };
  struct Case {
    const char* name;
    Variant values;
    int code;
  } cases[] = {
      {"text in a number column", insertOf([&](Variant& v) { v.At(p.Field("ME003")) = "abc"; }), kRowInvalid},
      {"key too long", insertOf([&](Variant& v) { v.At(p.Field("ME002")) = std::string(300, '9'); }), kRowInvalid},
      {"null key", insertOf([&](Variant& v) { v.At(p.Field("ME001")) = Variant::Null(); }), kRowDatabase},
  };
  for (const auto& c : cases) {
    TDelta delta;
    delta.Fields = p.packet.Fields;
    delta.Changes.push_back({1, ukInsert, Variant(), c.values});
    TApplyResult r;
    try {
      r = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(delta), 0));
    } catch (const EDataPacketError&) {
      // The whole apply may also throw before any row is written; the case is then done.
      continue;  // refused as a whole before any row: also sound
    }
    ASSERT_EQ(r.ErrorCount, 1) << c.name;
    EXPECT_EQ(r.Errors[0].ErrorCode, c.code) << c.name << ": " << r.Errors[0].Message;
    // With no errors allowed the one refused row means nothing is committed.
    EXPECT_FALSE(r.Committed) << c.name;
  }
  // No case wrote a 204001 record.
  EXPECT_EQ(Query(*server, "CSTME.ME002 = '204001'").Rows(), 0);
  // A delta without the key fields cannot find its rows.
  TDelta noKey;
  noKey.Fields = {PacketField("ME003", ftFloat)};
  // Only ME003 in the field list, so the old values give nothing to find the row by.
  noKey.Changes.push_back({1, ukModify, Variant::ArrayOf({1.0}), Variant::ArrayOf({2.0})});
  TApplyResult r = DecodeApplyResult(server->ApplyUpdates("pvdMain", EncodeDelta(noKey), 0));
  ASSERT_EQ(r.ErrorCount, 1);
  EXPECT_EQ(r.Errors[0].ErrorCode, kRowInvalid);
  // A plain string instead of an encoded delta throws rather than becoming a row error.
  EXPECT_ANY_THROW(server->ApplyUpdates("pvdMain", Variant("not a delta"), 0));
}

// Base-data limits of a user on the detail rows of a program.
// A limit on the item master limits the cost records of those items, as one
// on the cost records' item limits the item master (the host's lookups).
TEST_P(ServerObjectsTest, AnItemLimitHoldsOnTheCostRecordsOfTheItems) {
  // The limit is on the item master's item A0003, not on the cost records.
  db_->Open()->Execute("UPDATE PMV_RIGHT SET BASE_LIMITED = 'INVMB.MB001=A0003' WHERE SUBJECT = ?", {kDemoUserNoCost});
  auto clerk = Server(kDemoUserNoCost);
  // Of 2024/01 only A0003's record reaches the clerk.
  PacketView mine = Query(*clerk, "CSTME.ME002 = '202401'", "ME001");
  ASSERT_EQ(mine.Rows(), 1);
  EXPECT_EQ(VarToStr(mine.At(0, "ME001")), "A0003");
  // An empty condition gives all of A0003's 24 months.
  EXPECT_EQ(Query(*clerk, "").Rows(), 24);
}

TEST_P(ServerObjectsTest, BaseDataLimitsPermitOnlyTheNamedValues) {
  auto storage = db_->Open();
  // Points the H11 lookup of the program at the cost table, with item and month as its key.
  storage->Execute("UPDATE PMV_PROGRAM SET VALUE = 'CSTME' WHERE PROGRAM_ID = 'PMV21' AND NAME = 'H11_TABLE'");
  storage->Execute("UPDATE PMV_PROGRAM SET VALUE = 'CSTME.ME001,CSTME.ME002' WHERE PROGRAM_ID = 'PMV21' AND NAME = 'H11_KEY'");
  auto unlimited = Server(kDemoUserFull);
  // -1 at position 0 answers that the user has no limit on that table.
  EXPECT_EQ(unlimited->GetBaseLimitedRecs("H11", "CSTME.ME002 = '202401'", 50).At(0).AsInteger(), -1);

  storage->Execute("UPDATE PMV_RIGHT SET BASE_LIMITED = 'CSTME.ME001=A0002,A0003;INVMB.MB005=P' WHERE SUBJECT = ?",
                   {kDemoUserNoCost});
  auto limited = Server(kDemoUserNoCost);
  Variant answer = limited->GetBaseLimitedRecs("H11", "CSTME.ME002 = '202401'", 50);
  // Two records: A0002 and A0003 of 2024/01.
  ASSERT_EQ(answer.At(0).AsInteger(), 2);
  // Key values joined by "-", ME001 padded to its width: "A0002" plus 15 spaces is 20 characters,
  // then "-202401".
  EXPECT_EQ(answer.At(1).At(0).AsString(), "A0002" + std::string(15, ' ') + "-202401");
  // A0009 is outside the limit, so the count is 0.
  EXPECT_EQ(limited->GetBaseLimitedRecs("H11", "CSTME.ME001 = 'A0009'", 24).At(0).AsInteger(), 0);
  // The condition is checked as in DataRequest and refused with ESqlRefused.
  EXPECT_THROW(limited->GetBaseLimitedRecs("H11", "1=1; DELETE FROM CSTME", 1), ESqlRefused);
}

// What a condition states is what the rows show, on either engine: every
// negation keeps its NOT, values on both sides of an operator are bound each
// to its own side, numbers with an exponent have their value, and a run of
// operators is read as the engines would read it.
TEST_P(ServerObjectsTest, ConditionsSelectTheRowsTheyState) {
  // Three records of 2024/01 carry a remark.
  db_->Open()->Execute("UPDATE CSTME SET UDF01 = 'x' WHERE ME002 = '202401' AND ME001 IN ('A0001', 'A0002', 'A0003')");
  // Each case is joined by AND to the month, inside parentheses, so every count is out of the 50
  // records of 2024/01.
  auto server = Server(kDemoUserFull);
  auto rows = [&](const std::string& condition) {
    return Query(*server, "CSTME.ME002 = '202401' AND (" + condition + ")").Rows();
  };
  // One OR per value, 500 values, all but A0001 unknown; a long run that must still give one row.
  std::string fiveHundredOrs = "ME001 = 'A0001'";
  for (int i = 1; i < 500; ++i) fiveHundredOrs += " OR ME001 = 'Z" + std::to_string(i) + "'";
  struct Case {
    std::string condition;
    // The counts hold for items numbered A0001 to A0050: A000% gives 9, and the NOT forms give the
    // other 41.
    int rows;  // of the 50 of 2024/01
  } cases[] = {
      {"ME001 LIKE 'A000%'", 9},
      {"ME001 NOT LIKE 'A000%'", 41},
      {"NOT ME001 LIKE 'A000%'", 41},
      {"NOT (ME001 LIKE 'A000%' OR ME001 = 'A0010')", 40},
      {"ME001 IN ('A0001', 'A0002', 'Z')", 2},
      {"ME001 NOT IN ('A0001', 'A0002', 'Z')", 48},
      {"ME001 BETWEEN 'A0010' AND 'A0019'", 10},
      {"ME001 NOT BETWEEN 'A0010' AND 'A0019'", 40},
      {"UDF01 IS NULL", 47},
      {"UDF01 IS NOT NULL", 3},
      {"NOT UDF01 IS NULL", 3},
      {"NOT NOT ME001 LIKE 'A000%'", 9},
      // Values on both sides.
      {"ME001 || '' LIKE 'A000%'", 9},
      {"'x' || ME001 LIKE 'x' || 'A000%'", 9},
      {"ME001 || '' NOT LIKE 'A000%'", 41},
      {"ME001 || '_' LIKE 'A0001!_' ESCAPE '!'", 1},
      {"ME001 || '' LIKE 'A00_1' ESCAPE '!'", 5},
      {"'A0010' || '' BETWEEN ME001 || '' AND 'A0012'", 10},
      {"ME001 || 'x' IN ('A0001' || 'x', 'A0002x')", 2},
      {"SUBSTRING(ME001, 2, 3) || '-' = '000' || '-'", 9},
      // Exponents: ME007 runs from 250 to 20000.
      {"ME007 > 2e+2", 50},
      {"ME007 < 0.25E5", 50},
      {"ME007 > 1e5", 0},
      // A long run of one operator, and a mixed one.
      {fiveHundredOrs, 1},
      {"ME003 - ME003 + 1 = 1", 50},
      {"ME001 || ME002 = 'A0001' || '202401'", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.condition), c.rows) << c.condition.substr(0, 80);
  // A number with an exponent selects the rows of the plain number.
  struct Same {
    const char* condition;
    const char* plain;
  } same[] = {{"ME007 > 1e4", "ME007 > 10000"}, {"ME007 > 2E3", "ME007 > 2000"}, {"ME007 <= 12.5E+2", "ME007 <= 1250"}};
  for (const auto& c : same) {
    // The plain form must select some but not all rows, so equal counts show the exponent was read
    // as its value.
    int plain = rows(c.plain);
    EXPECT_GT(plain, 0) << c.plain;
    EXPECT_LT(plain, 50) << c.plain;
    EXPECT_EQ(rows(c.condition), plain) << c.condition;
  }
}

// The record count may read the cost records alone, since the item join
// cannot change it; a condition on the item's columns, and an item of the
// same number in another company, must still count as the query reads.
TEST_P(ServerObjectsTest, TheRecordCountIsTheNumberOfRecordsTheQueryGives) {
  // An item A0001 of company OTHER named "other"; the join must not pair it with DEMO's records.
  InsertRow(*db_->Open(), "INVMB", {{"COMPANY", "OTHER"}, {"MB001", "A0001"}, {"MB002", "other"}, {"FLAG", 1}});
  auto server = Server(kDemoUserFull);
  struct Case {
    const char* condition;
    // some tells whether the condition must find records; the count is checked either way.
    bool some;  // whether the demo has records for it
  } cases[] = {{"", true},
               {"CSTME.ME002 = '202401'", true},
               {"INVMB.MB002 LIKE '半成品%'", true},
               {"INVMB.MB002 = 'other'", false},
               {"INVMB.MB002 = '组件02' AND CSTME.ME002 >= '202401'", true}};
  for (const Case& c : cases) {
    PacketView rows = Query(*server, c.condition);
    EXPECT_EQ(rows.Rows() > 0, c.some) << c.condition;
    // The count must equal the rows the same query returned, including conditions on the joined
    // item.
    EXPECT_EQ(server->GetRecCount(), rows.Rows()) << c.condition;
  }
}

// Only a join that gives each main row exactly one row or none, and keeps
// the rows without one, leaves the count to the main table: an INNER JOIN
// drops the records whose item is missing, a join on part of the key
// repeats records.
TEST_P(ServerObjectsTest, TheRecordCountFollowsTheProgramsJoins) {
  auto storage = db_->Open();
  // With A0050 removed from the item master, an inner join drops A0050's record.
  storage->Execute("DELETE FROM INVMB WHERE MB001 = 'A0050' AND COMPANY = ?", {kDemoCompany});
  // A second A0001 item, of OTHER: a join on the item number alone pairs DEMO's A0001 record with
  // both.
  InsertRow(*storage, "INVMB", {{"COMPANY", "OTHER"}, {"MB001", "A0001"}, {"MB002", "other"}, {"FLAG", 1}});
  // The select text each case completes with its join; ME001C is the joined item column.
  const std::string head = "SELECT CSTME.*, INVMB.MB002 ME001C FROM CSTME ";
  struct Case {
    std::string join;
    int rows;  // of 2024/01
  } cases[] = {
      {"LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY", 50},
      {"INNER JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY", 49},
      {"JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY", 49},
      {"LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001", 51},
  };
  for (const Case& c : cases) {
    // Rewrites the program's main select with this case's join.
    storage->Execute("UPDATE PMV_PROGRAM SET VALUE = ? WHERE PROGRAM_ID = ? AND NAME = 'M11_SELECT'",
                     {head + c.join, kProgramId});
    // A new connection per case, made after the update, so it starts with that select.
    auto server = Server(kDemoUserFull);
    EXPECT_EQ(Query(*server, "CSTME.ME002 = '202401'").Rows(), c.rows) << c.join;
    // The count must follow the join: equal to the rows in every case.
    EXPECT_EQ(server->GetRecCount(), c.rows) << c.join;
  }
}
