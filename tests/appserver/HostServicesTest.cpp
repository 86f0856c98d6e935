/*
 * Exercises the application server's host data services against a freshly created demo database,
 * once per engine (SQLite and PostgreSQL). Calls go through OleCall by name: the counter's
 * GETCOUNTER dispatch (SimpleSql, TransactionSQL, SetUserDefine/GetUserDefine, QueryUDFData) and
 * GetSysInfo, the validator's CheckValue and QueryMaxSeq, and the lookup's F2GetData, with
 * GetMessage called directly. The fixture works as the full-rights demo user. ServicesOf builds
 * services for another user and also passes the program the call belongs to. Several tests first
 * insert rows of company "OTHER", rows with a blank company, or extra rights rows, then check that
 * answers stay within the caller's company, base-data limits and cost right.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "appserver/Database.h"
#include "appserver/HostServices.h"
#include "appserver/SqlText.h"
#include "support/TestDatabases.h"

using namespace appserver;
using testdb::Engine;

class HostServicesTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    TESTDB_CREATE_DEMO(db_, GetParam());
    // The services are bound to the database name, the demo company and the full-rights user;
    // counter_ and validator_ wrap two of their objects as variants so OleCall can dispatch on
    // them by method name.
    services_ = std::make_unique<THostDataServices>(db_->Name(), kDemoCompany, kDemoUserFull);
    counter_ = Variant(services_->Counter());
    validator_ = Variant(services_->Validator());
  }

  Variant SimpleSql(const std::string& sql, const std::string& columns) {
    Variant method = "SimpleSql";
    Variant params = Variant::ArrayOf({sql, columns, "DEMO", "N"});
    // GETCOUNTER takes the method name and its parameter array by reference. The third argument
    // carries company and database, with no program element, unlike ServicesOf::SimpleSql.
    return OleCall(counter_, "GETCOUNTER", {VarArg::Ref(method), VarArg::Ref(params), Variant::ArrayOf({kDemoCompany, "DEMO"})});
  }

  bool Check(const char* name, const char* code, const Variant& params, Variant& result) {
    Variant db = "DEMO", p = params;
    // CheckValue takes name and code by value and the database, the parameters and the result by
    // reference; result receives the row found, and the call's boolean says whether one was found.
    return OleCall(validator_, "CheckValue", {name, code, VarArg::Ref(db), VarArg::Ref(p), VarArg::Ref(result)}).AsBoolean();
  }

  // The validator's next number of the last field among rows sharing the others.
  bool QueryMaxSeq(const char* tableName, const char* fieldList, const Variant& keyValues, Variant& next) {
    // The date and program are fixed, so the fixture's next-number calls all run as program PMV21
    // for the full-rights user.
    Variant table = tableName, fields = fieldList, keys = keyValues, date = "20261212", program = "PMV21", db = "DEMO";
    return OleCall(validator_, "QueryMaxSeq",
                   {VarArg::Ref(table), VarArg::Ref(fields), VarArg::Ref(keys), VarArg::Ref(date), VarArg::Ref(program),
                    VarArg::Ref(db), VarArg::Ref(next)})
        .AsBoolean();
  }

  std::unique_ptr<testdb::TestDatabase> db_;
  std::unique_ptr<THostDataServices> services_;
  Variant counter_, validator_;
};

TEST_P(HostServicesTest, SimpleSqlAnswersRowsOfTheListedColumns) {
  Variant rows = SimpleSql("select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001='USD'",
                           "MF001,MF003,MF004,MF005,MF006");
  // HighBound 0 means exactly one row. Each row is itself an array of the listed columns, in the
  // listed order.
  ASSERT_EQ(rows.HighBound(), 0);
  EXPECT_EQ(rows.At(0).At(0).AsString(), "USD");
  EXPECT_EQ(rows.At(0).At(1).AsInteger(), 4);
  // The listed order wins over the select order.
  Variant program = SimpleSql("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='PMV21'", "MB011,MB002");
  EXPECT_EQ(program.At(0).At(0).AsString(), "Product Cost Maintenance");
  // A read that matches nothing answers an array with HighBound -1, not an empty variant.
  EXPECT_EQ(SimpleSql("SELECT MB001 FROM INVMB WHERE MB001 = 'none'", "MB001").HighBound(), -1);
}

TEST_P(HostServicesTest, SimpleSqlRefusesEverythingButOneRead) {
  for (const char* sql : {"DELETE FROM CSTME", "SELECT 1; DELETE FROM CSTME", "SELECT MB001 FROM INVMB -- x",
                          "SELECT MB001 FROM INVMB WHERE MB001 = 'A0001' OR 'x'='x' /* */",
                          "UPDATE INVMB SET MB002 = 'x'", "SELECT MB001 FROM INVMB WHERE MB001 = 'it''s"}) {
    // A write, a chained second statement, a trailing line comment, an always-true OR with a block
    // comment, an update and an unterminated quote must each raise ESqlRefused.
    EXPECT_THROW(SimpleSql(sql, "MB001"), ESqlRefused) << sql;
  }
  // A column that does not exist is an error naming it, before the database.
  try {
    SimpleSql("SELECT NO_SUCH FROM INVMB", "NO_SUCH");
    ADD_FAILURE() << "an unknown column was accepted";
  } catch (const ESqlRefused& e) {
    EXPECT_NE(e.Message().find("NO_SUCH"), std::string::npos) << e.Message();
  }
  // An empty column list is accepted for an aggregate. The count of 1200 also shows that none of
  // the refused statements above ran.
  EXPECT_EQ(SimpleSql("SELECT COUNT(*) FROM CSTME", "").At(0).At(0).AsInteger(), 1200);
}

TEST_P(HostServicesTest, TransactionSqlOnlyRemovesAttachmentsOfTheCompany) {
  auto storage = db_->Open();
  // One attachment per company under the same parent and keys, so a delete that ignored the
  // company would remove both.
  for (const char* company : {kDemoCompany, "OTHER"})
    InsertRow(*storage, "ATTACH", {{"Parent", "PMV21"}, {"CompanyID", company}, {"KeyValues", "A0001||202401"},
                                   {"FileName", "a.txt"}, {"FLAG", 1}});
  Variant method = "TransactionSQL";
  Variant params = Variant::ArrayOf(
      {Variant::ArrayOf({" DELETE FROM ATTACH  WHERE Parent = 'PMV21'        AND CompanyID = 'OTHER' "
                         "       AND KeyValues = 'A0001||202401' "}),
       ""});
  // The DELETE names company OTHER and carries extra spaces. The call raises nothing, yet the
  // count below stays 2: the other company's row is not touched.
  OleCall(counter_, "GETCOUNTER", {VarArg::Ref(method), VarArg::Ref(params), Variant()});
  EXPECT_EQ(storage->Query("SELECT COUNT(*) FROM ATTACH").rows[0][0].AsInteger(), 2);  // not this company's
  params = Variant::ArrayOf({Variant::ArrayOf({"DELETE FROM ATTACH WHERE Parent = 'PMV21'"}), ""});
  OleCall(counter_, "GETCOUNTER", {VarArg::Ref(method), VarArg::Ref(params), Variant()});
  // Without a company clause, only this company's row goes: 2 becomes 1.
  EXPECT_EQ(storage->Query("SELECT COUNT(*) FROM ATTACH").rows[0][0].AsInteger(), 1);
  for (const char* sql : {"DELETE FROM CSTME", "DELETE FROM ATTACH WHERE 1=1; DELETE FROM CSTME",
                          "UPDATE ATTACH SET Parent = 'x'"}) {
    params = Variant::ArrayOf({Variant::ArrayOf({sql}), ""});
    // A delete on another table, a chained statement and an update are each refused. The CSTME
    // count below shows none of them ran.
    EXPECT_THROW(OleCall(counter_, "GETCOUNTER", {VarArg::Ref(method), VarArg::Ref(params), Variant()}), ESqlRefused)
        << sql;
  }
  EXPECT_EQ(storage->Query("SELECT COUNT(*) FROM CSTME").rows[0][0].AsInteger(), 1200);
}

TEST_P(HostServicesTest, SystemParametersAndUserSettings) {
  Variant company = kDemoCompany;
  Variant info = OleCall(counter_, "GetSysInfo", {VarArg::Ref(company)});
  // The answer is 2-D: index 0 of the first dimension holds parameter names, index 1 their values,
  // and the second dimension runs over the parameters.
  ASSERT_EQ(info.DimCount(), 2);
  std::map<std::string, std::string> params;
  for (int i = 0; i <= info.HighBound(2); ++i) params[info.At(0, i).AsString()] = info.At(1, i).AsString();
  EXPECT_EQ(params["SYS003"], "RMB");
  // Only the first six characters, the year and month, are compared.
  EXPECT_EQ(params["Sys011"].substr(0, 6), "202507");
  Variant other = "OTHER";
  // Asking for another company's parameters raises EOleError rather than answering empty.
  EXPECT_THROW(OleCall(counter_, "GetSysInfo", {VarArg::Ref(other)}), EOleError);

  Variant set = "SetUserDefine", get = "GetUserDefine";
  Variant value = Variant::ArrayOf({kDemoCompany, kDemoUserFull, "PMV21", "NumberFieldsSetting", "<x/>"});
  OleCall(counter_, "GETCOUNTER", {VarArg::Ref(set), VarArg::Ref(value), Variant()});
  // Storing the same key twice must not fail as a duplicate; the read below still answers the
  // single stored value.
  OleCall(counter_, "GETCOUNTER", {VarArg::Ref(set), VarArg::Ref(value), Variant()});
  Variant key = Variant::ArrayOf({kDemoCompany, kDemoUserFull, "PMV21", "NumberFieldsSetting"});
  EXPECT_EQ(OleCall(counter_, "GETCOUNTER", {VarArg::Ref(get), VarArg::Ref(key), Variant()}).AsString(), "<x/>");
}

TEST_P(HostServicesTest, ValidatorChecksTheNamedCodes) {
  struct Case {
    const char* name;
    const char* code;
    Variant params;
    bool found;
    const char* first;
  } cases[] = {
      {"ADMMB", "06", Variant::ArrayOf({"PMV21", "DEMO"}), true, "产品成本维护作业"},
      {"INVMB", "01", Variant::ArrayOf({"A0007"}), true, "组件07"},
      {"INVMB", "01", Variant::ArrayOf({"NOPE"}), false, ""},
      {"INVMB", "01", Variant("A0007"), true, "组件07"},
      {"CSTME", "01", Variant::ArrayOf({"A0007", "202401"}), true, "A0007"},
      {"CSTME", "01", Variant::ArrayOf({"A0007", "209912"}), false, ""},
      {"DOCUS", "01", Variant::ArrayOf({"none", kDemoUserFull, "PMV21"}), false, ""},
      {"F2LINK", "01", Variant::ArrayOf({"1", "INVMB", "01"}), true, "INVMB"},
      {"CMSMV", "07", Variant::ArrayOf({"P"}), false, ""},
      {"INVMB", "12", Variant::ArrayOf({"A0001"}), true, "DOC-A0001"},  // the demo's one document
      {"INVMB", "12", Variant::ArrayOf({"A0002"}), true, ""},
  };
  // Each case must report found or not found as listed. When found, the first element of result
  // must be the listed text.
  for (const auto& c : cases) {
    Variant result;
    EXPECT_EQ(Check(c.name, c.code, c.params, result), c.found) << c.name << c.code;
    if (c.found) {
      EXPECT_EQ(VarToStr(result.At(0)), c.first) << c.name << c.code;
    }
  }
  Variant rows;
  ASSERT_TRUE(Check("NUMFD", "01", Variant::ArrayOf({"CSTME"}), rows));
  // HighBound 11 means twelve numeric-field rows for CSTME; the first row names ME003 with 15.
  EXPECT_EQ(rows.HighBound(), 11);
  EXPECT_EQ(rows.At(0).At(0).AsString(), "ME003");
  EXPECT_EQ(rows.At(0).At(1).AsInteger(), 15);

  Variant table = "CSTME", fields = "ME001,ME002", keys = Variant::ArrayOf({"A0001"}), date = "20261212",
          program = "PMV21", db = "DEMO", next;
  EXPECT_TRUE(OleCall(validator_, "QueryMaxSeq",
                      {VarArg::Ref(table), VarArg::Ref(fields), VarArg::Ref(keys), VarArg::Ref(date),
                       VarArg::Ref(program), VarArg::Ref(db), VarArg::Ref(next)})
                  .AsBoolean());
  // For key A0001 the validator's next value of the last listed field (ME002) is "202513".
  EXPECT_EQ(next.AsString(), "202513");
  Variant badFields = "ME001,ME002 FROM CSTME; --";
  // A field list that smuggles in a FROM clause and a comment is refused: the call answers false.
  EXPECT_FALSE(OleCall(validator_, "QueryMaxSeq",
                       {VarArg::Ref(table), VarArg::Ref(badFields), VarArg::Ref(keys), VarArg::Ref(date),
                        VarArg::Ref(program), VarArg::Ref(db), VarArg::Ref(next)})
                   .AsBoolean());
}

// Another company holds rows under keys this company does not have, and
// under one it has: no check and no lookup answers with its rows.
TEST_P(HostServicesTest, ChecksAndLookupsSeeOnlyTheCompanysRows) {
  auto storage = db_->Open();
  // OTHER rows in six tables, keyed where this company has no matching row except CSTME's A0001
  // (under a month this company lacks).
  InsertRow(*storage, "INVMB", {{"COMPANY", "OTHER"}, {"MB001", "Z0001"}, {"MB002", "other item"}, {"FLAG", 1}});
  InsertRow(*storage, "CSTME", {{"COMPANY", "OTHER"}, {"ME001", "A0001"}, {"ME002", "209901"}, {"FLAG", 1}});
  InsertRow(*storage, "CMSMF", {{"COMPANY", "OTHER"}, {"MF001", "EUR"}, {"MF002", "Euro"}, {"FLAG", 1}});
  InsertRow(*storage, "CMSMV", {{"COMPANY", "OTHER"}, {"MV001", "P"}, {"MV002", "other source"}, {"FLAG", 1}});
  InsertRow(*storage, "ADMMD", {{"COMPANY", "OTHER"}, {"MD001", "INVMB"}, {"MD002", "MB002"}, {"FLAG", 1}});
  InsertRow(*storage, "NUMFD", {{"COMPANY", "OTHER"}, {"FD001", "INVMB"}, {"FD002", "MB009"}, {"FLAG", 1}});
  struct Case {
    const char* name;
    const char* code;
    Variant params;
  } cases[] = {
      {"INVMB", "01", Variant::ArrayOf({"Z0001"})}, {"INVMB", "12", Variant::ArrayOf({"Z0001"})},
      {"CSTME", "01", Variant::ArrayOf({"A0001", "209901"})}, {"CMSMF", "01", Variant::ArrayOf({"EUR"})},
      {"CMSMV", "07", Variant::ArrayOf({"P"})}, {"ADMMD", "03", Variant::ArrayOf({"INVMB"})},
      {"NUMFD", "01", Variant::ArrayOf({"INVMB"})},
  };
  for (const auto& c : cases) {
    Variant result;
    // Every check must answer false. The message prints the first element of any result, so a
    // leaked row shows up in the failure.
    EXPECT_FALSE(Check(c.name, c.code, c.params, result)) << c.name << c.code << " found " << VarToStr(VarElement(result, 0));
  }
  Variant lookup(services_->Lookup());
  // Slots 0 to 18: slot 0 is the table, 1 the lookup code, 2 the typed key values, 4 the search
  // text.
  Variant p = Variant::CreateArray(0, 18);
  p.At(0) = "INVMB";
  p.At(1) = "63";
  p.At(2) = Variant::ArrayOf({"Z0001"});
  // Code 63 with a typed key answers an empty variant when the company has no such item.
  EXPECT_TRUE(OleCall(lookup, "F2GetData", {VarArg::Ref(p)}).IsEmpty());
  p.At(1) = "01";
  p.At(2) = Variant();
  p.At(4) = "Z000";
  // The prefix search answers an empty array (HighBound -1), not an empty variant.
  EXPECT_EQ(OleCall(lookup, "F2GetData", {VarArg::Ref(p)}).HighBound(), -1);

  // The next month of an item counts the company's months only.
  InsertRow(*storage, "CSTME", {{"COMPANY", "OTHER"}, {"ME001", "A0001"}, {"ME002", "209905"}, {"FLAG", 1}});
  Variant next;
  ASSERT_TRUE(QueryMaxSeq("CSTME", "ME001,ME002", Variant::ArrayOf({"A0001"}), next));
  // The OTHER row under month 209905 would change the answer if it were counted; the next number
  // stays "202513".
  EXPECT_EQ(next.AsString(), "202513");
}

// The services of a user, and calls naming the program the window belongs to.
class ServicesOf {
 public:
  // Each instance holds its own THostDataServices for the given user, so two users can be compared
  // within one test.
  ServicesOf(const std::string& db, const char* user) : services_(db, kDemoCompany, user) {}

  Variant SimpleSql(const std::string& sql, const std::string& columns, const std::string& program) {
    Variant method = "SimpleSql";
    Variant params = Variant::ArrayOf({sql, columns, "DEMO", "N"});
    // The program is the third element of the last argument; the base-data limits and the cost
    // right are applied by it.
    return OleCall(Variant(services_.Counter()), "GETCOUNTER",
                   {VarArg::Ref(method), VarArg::Ref(params), Variant::ArrayOf({kDemoCompany, "DEMO", program})});
  }
  Variant UdfValue(const char* key, const Variant& related, const std::string& program) {
    Variant method = "QueryUDFData";
    Variant params = Variant::ArrayOf({Variant(key), Variant(""), Variant("DEMO"), Variant("N"), related});
    return OleCall(Variant(services_.Counter()), "GETCOUNTER",
                   {VarArg::Ref(method), VarArg::Ref(params), Variant::ArrayOf({kDemoCompany, "DEMO", program})});
  }
  bool Check(const char* name, const char* code, const Variant& params, const std::string& program) {
    Variant db = "DEMO", p = params, result;
    return OleCall(Variant(services_.Validator()), "CheckValue",
                   {name, code, VarArg::Ref(db), VarArg::Ref(p), VarArg::Ref(result), Variant(program)})
        .AsBoolean();
  }
  // The validator's next number: "" when it answers false.
  std::string NextNumber(const char* table, const char* fields, const Variant& keys, const std::string& program) {
    Variant t = table, f = fields, k = keys, date = "20261212", p = program, db = "DEMO", next;
    bool ok = OleCall(Variant(services_.Validator()), "QueryMaxSeq",
                      {VarArg::Ref(t), VarArg::Ref(f), VarArg::Ref(k), VarArg::Ref(date), VarArg::Ref(p), VarArg::Ref(db),
                       VarArg::Ref(next)})
                  .AsBoolean();
    return ok ? VarToStr(next) : std::string();
  }
  // The first column of the lookup's rows.
  std::vector<std::string> Lookup(const char* table, const char* code, const Variant& typed, const char* search,
                                  const std::string& program) {
    // Slots 0 to 19, one more than the fixture's array, because slot 19 carries the program.
    Variant p = Variant::CreateArray(0, 19);
    p.At(0) = table;
    p.At(1) = code;
    p.At(2) = typed;
    p.At(4) = search;
    p.At(19) = program;
    Variant rows = OleCall(Variant(services_.Lookup()), "F2GetData", {VarArg::Ref(p)});
    std::vector<std::string> out;
    // The IsArray test covers an empty-variant answer, which has no elements. Only the first
    // column of each row is kept.
    for (int i = 0; rows.IsArray() && i <= rows.HighBound(); ++i) out.push_back(VarToStr(rows.At(i).At(0)));
    return out;
  }

 private:
  THostDataServices services_;
};

// CLERK may work on two items in PMV21 (a limit on the cost records' item)
// and on one in PMV22: lookups, value checks and single reads give no other
// item. A call without a program, or naming one CLERK has no right on,
// reads as narrowly as every program's limits together.
TEST_P(HostServicesTest, BaseDataLimitsHoldOnLookupsChecksAndReads) {
  auto storage = db_->Open();
  // CLERK's PMV21 right is limited to items A0002 and A0003 through CSTME.ME001. The inserted
  // PMV22 right limits CLERK to A0002 through INVMB.MB001.
  storage->Execute("UPDATE PMV_RIGHT SET BASE_LIMITED = 'CSTME.ME001=A0002, A0003' WHERE SUBJECT = ?", {kDemoUserNoCost});
  InsertRow(*storage, "PMV_RIGHT", {{"COMPANY", kDemoCompany}, {"SUBJECT", kDemoUserNoCost}, {"PROGRAM_ID", "PMV22"},
                                    {"POWER_DATA", ",Y,N,YYYYYYNNYYYY"}, {"BASE_LIMITED", "INVMB.MB001=A0002"}});
  ServicesOf clerk(db_->Name(), kDemoUserNoCost), manager(db_->Name(), kDemoUserFull);
  using Items = std::vector<std::string>;
  struct Case {
    ServicesOf* who;
    const char* program;
    Items items;  // the items A000x the user may see
  } cases[] = {
      {&clerk, "PMV21", {"A0002", "A0003"}},
      {&clerk, "PMV22", {"A0002"}},
      {&clerk, "", {"A0002"}},
      {&clerk, "NOSUCH", {"A0002"}},
      {&manager, "PMV21", {"A0001", "A0002", "A0003", "A0004", "A0005", "A0006", "A0007", "A0008", "A0009"}},
  };
  // For each user and program, the prefix lookup, the single read, the joined count and the
  // per-item checks must all agree with the listed items.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.who == &clerk ? "CLERK" : "MANAGER") + " in \"" + c.program + "\"");
    EXPECT_EQ(c.who->Lookup("INVMB", "01", Variant(), "A000", c.program), c.items);
    Items read;
    Variant rows = c.who->SimpleSql("SELECT MB001 FROM INVMB WHERE MB001 LIKE 'A000%' ORDER BY MB001", "MB001", c.program);
    for (int i = 0; i <= rows.HighBound(); ++i) read.push_back(VarToStr(rows.At(i).At(0)));
    EXPECT_EQ(read, c.items);
    // The joined table is limited as well.
    Variant joined = c.who->SimpleSql("SELECT COUNT(INVMB.MB001) FROM CSTME JOIN INVMB ON INVMB.MB001 = CSTME.ME001 "
                                      "WHERE CSTME.ME002 = '202401' AND CSTME.ME001 LIKE 'A000%'", "", c.program);
    // The joined count must equal the number of permitted items, for example 2 for CLERK in PMV21,
    // so the limit also applies to INVMB reached through the join.
    EXPECT_EQ(joined.At(0).At(0).AsInteger(), static_cast<int64_t>(c.items.size()));
    for (const char* item : {"A0002", "A0003", "A0004"}) {
      bool permitted = std::find(c.items.begin(), c.items.end(), item) != c.items.end();
      // A permitted item gives exactly one lookup row and passes all three checks. A0004, outside
      // every CLERK limit, gives none and fails them.
      EXPECT_EQ(c.who->Lookup("INVMB", "63", Variant::ArrayOf({item}), "", c.program).size(), permitted ? 1u : 0u) << item;
      EXPECT_EQ(c.who->Check("INVMB", "01", Variant::ArrayOf({item}), c.program), permitted) << item;
      EXPECT_EQ(c.who->Check("INVMB", "12", Variant::ArrayOf({item}), c.program), permitted) << item;
      EXPECT_EQ(c.who->Check("CSTME", "01", Variant::ArrayOf({item, "202401"}), c.program), permitted) << item;
    }
  }
}

// The next number reads only a table the named program maintains, for a
// user with a right on it, in the user's company, within the user's base-data
// limits and never on a cost column hidden from the user: not the server's
// own tables (password hashes, rights, parameters, settings, documents), not
// another company's rows, not the items outside the limits.
TEST_P(HostServicesTest, TheNextNumberReadsOnlyWhatTheProgramMaintainsForTheUser) {
  auto storage = db_->Open();
  storage->Execute("UPDATE PMV_RIGHT SET BASE_LIMITED = 'CSTME.ME001=A0002, A0003' WHERE SUBJECT = ?", {kDemoUserNoCost});
  // OTHER rows for A0002 (month 209905) and for an item only OTHER has, a parameter of OTHER, and
  // a PMV22 definition naming INVMB as a table.
  InsertRow(*storage, "CSTME", {{"COMPANY", "OTHER"}, {"ME001", "A0002"}, {"ME002", "209905"}, {"FLAG", 1}});
  InsertRow(*storage, "CSTME", {{"COMPANY", "OTHER"}, {"ME001", "Z9999"}, {"ME002", "209905"}, {"FLAG", 1}});
  InsertRow(*storage, "PMV_SYSPARAM", {{"COMPANY", "OTHER"}, {"NAME", "SYS999"}, {"VALUE", "secret7"}});
  InsertRow(*storage, "PMV_PROGRAM", {{"PROGRAM_ID", "PMV22"}, {"NAME", "M11_TABLE"}, {"VALUE", "INVMB"}});
  ServicesOf clerk(db_->Name(), kDemoUserNoCost), manager(db_->Name(), kDemoUserFull);
  // An empty key array asks for the next value of the only listed field across all rows the caller
  // may see.
  const Variant none = Variant::ArrayOf({});
  struct Case {
    const char* what;
    ServicesOf* who;
    const char* table;
    const char* fields;
    Variant keys;
    const char* program;
    std::string next;  // "" refused, "*" any answer
  } cases[] = {
      {"the months of an item", &manager, "CSTME", "ME001,ME002", Variant::ArrayOf({"A0001"}), "PMV21", "202513"},
      {"the company's months only", &manager, "CSTME", "ME001,ME002", Variant::ArrayOf({"A0002"}), "PMV21", "202513"},
      {"an item only another company has", &manager, "CSTME", "ME001,ME002", Variant::ArrayOf({"Z9999"}), "PMV21", "0001"},
      {"the largest item of the company", &manager, "CSTME", "ME001", none, "PMV21", "A0051"},
      {"an item within the limits", &clerk, "CSTME", "ME001,ME002", Variant::ArrayOf({"A0002"}), "PMV21", "202513"},
      {"an item outside the limits", &clerk, "CSTME", "ME001,ME002", Variant::ArrayOf({"A0004"}), "PMV21", "0001"},
      {"the largest item within the limits", &clerk, "CSTME", "ME001", none, "PMV21", "A0004"},
      {"a cost column with the cost right", &manager, "CSTME", "ME001,ME002,ME007", Variant::ArrayOf({"A0001", "202401"}), "PMV21", "*"},
      {"a cost column without it", &clerk, "CSTME", "ME001,ME002,ME007", Variant::ArrayOf({"A0002", "202401"}), "PMV21", ""},
      {"a cost column as a key", &clerk, "CSTME", "ME007,ME002", Variant::ArrayOf({"0"}), "PMV21", ""},
      {"no program", &manager, "CSTME", "ME001,ME002", Variant::ArrayOf({"A0001"}), "", ""},
      {"a program without a right", &manager, "CSTME", "ME001,ME002", Variant::ArrayOf({"A0001"}), "PMV22", ""},
      {"a table the program does not maintain", &manager, "INVMB", "MB001", none, "PMV21", ""},
      {"password hashes", &manager, "PMV_PASSWORD", "USER_ID,HASH", Variant::ArrayOf({kDemoUserBrowse}), "PMV21", ""},
      {"system parameters", &manager, "PMV_SYSPARAM", "COMPANY,NAME,VALUE", Variant::ArrayOf({"OTHER", "SYS999"}), "PMV21", ""},
      {"rights", &manager, "PMV_RIGHT", "SUBJECT,BASE_LIMITED", Variant::ArrayOf({kDemoUserNoCost}), "PMV21", ""},
      {"user settings", &manager, "PMV_USERDEFINE", "USER_ID,VALUE", Variant::ArrayOf({kDemoUserNoCost}), "PMV21", ""},
      {"formats", &manager, "PMV_FORMAT", "PROGRAM_ID,CONTENT", Variant::ArrayOf({"PMV21"}), "PMV21", ""},
      {"documents", &manager, "PMV_DOCUMENT", "DOC_ID,CONTENT", Variant::ArrayOf({"DOC-A0001"}), "PMV21", ""},
      {"program definitions", &manager, "PMV_PROGRAM", "PROGRAM_ID,VALUE", Variant::ArrayOf({"PMV21"}), "PMV21", ""},
      {"attachments", &manager, "ATTACH", "Parent,Content", Variant::ArrayOf({"PMV21"}), "PMV21", ""},
      {"saved conditions", &manager, "DOCUS", "CREATOR,VCONDITION", Variant::ArrayOf({kDemoUserNoCost}), "PMV21", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string next = c.who->NextNumber(c.table, c.fields, c.keys, c.program);
    // With the cost right the answer's value is not pinned down; it only has to be non-empty.
    if (c.next == "*") {
      EXPECT_NE(next, "");
    } else {
      EXPECT_EQ(next, c.next);
    }
  }
}

// A user without the cost right gets no cost value from a single read:
// a text naming a cost column is refused, "*" gives it as null. A call
// without a program hides every program's cost columns.
TEST_P(HostServicesTest, SimpleSqlKeepsCostColumnsFromUsersWithoutTheCostRight) {
  ServicesOf clerk(db_->Name(), kDemoUserNoCost), manager(db_->Name(), kDemoUserFull);
  // Selects exactly the one cost record of A0001 in 202401, so each statement below yields one
  // row.
  const std::string one = " WHERE ME001 = 'A0001' AND ME002 = '202401'";
  struct Case {
    ServicesOf* who;
    const char* program;
    bool sees;
  } cases[] = {{&clerk, "PMV21", false}, {&manager, "PMV21", true}, {&manager, "", false}, {&clerk, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.who == &clerk ? "CLERK" : "MANAGER") + " in \"" + c.program + "\"");
    for (const std::string& sql : std::vector<std::string>{"SELECT * FROM CSTME" + one, "SELECT c.* FROM CSTME c" + one,
                                  "SELECT ME001, CSTME.* FROM CSTME" + one + " ORDER BY 9"}) {
      // Star and table-star expansions, including one ordered by position. ME007 and ME014 come
      // back null when the caller may not see cost columns, while ME002 is always filled.
      Variant rows = c.who->SimpleSql(sql, "ME001,ME007,ME014,ME002", c.program);
      ASSERT_EQ(rows.HighBound(), 0) << sql;
      EXPECT_EQ(VarToStr(rows.At(0).At(0)), "A0001") << sql;
      EXPECT_EQ(!rows.At(0).At(1).IsNull(), c.sees) << sql;
      EXPECT_EQ(!rows.At(0).At(2).IsNull(), c.sees) << sql;
      EXPECT_FALSE(rows.At(0).At(3).IsNull()) << sql << ": not a cost column";
    }
    // Naming a cost column anywhere (select list, aggregate, WHERE, ORDER BY, expression) must
    // raise ESqlRefused when the caller does not see cost columns, and must pass otherwise.
    for (const std::string& sql : std::vector<std::string>{"SELECT ME001, ME007 FROM CSTME" + one, "SELECT SUM(ME008) FROM CSTME",
                                  "SELECT ME001 FROM CSTME WHERE ME009 > 0", "SELECT ME001 FROM CSTME ORDER BY ME010",
                                  "SELECT ME001, ME011 + 0 AS X FROM CSTME"}) {
      if (c.sees) {
        EXPECT_NO_THROW(c.who->SimpleSql(sql, "", c.program)) << sql;
      } else {
        EXPECT_THROW(c.who->SimpleSql(sql, "", c.program), ESqlRefused) << sql;
      }
    }
  }
}

// Another company may hold an item, a currency or a cost record under a key
// this company has too: every check and lookup answers with this company's.
TEST_P(HostServicesTest, ChecksAndLookupsAnswerTheCompanysRowOfAKeyBothHave) {
  auto storage = db_->Open();
  InsertRow(*storage, "INVMB", {{"COMPANY", "OTHER"}, {"MB001", "A0007"}, {"MB002", "other item"}, {"FLAG", 1}});
  InsertRow(*storage, "CMSMF", {{"COMPANY", "OTHER"}, {"MF001", "USD"}, {"MF002", "other dollar"}, {"FLAG", 1}});
  // Rows with a blank company: A0007 duplicates a key both companies have, and S0001 exists only
  // as a blank-company row.
  InsertRow(*storage, "INVMB", {{"COMPANY", ""}, {"MB001", "A0007"}, {"MB002", "shared item"}, {"FLAG", 1}});
  InsertRow(*storage, "INVMB", {{"COMPANY", ""}, {"MB001", "S0001"}, {"MB002", "shared only"}, {"FLAG", 1}});
  ServicesOf manager(db_->Name(), kDemoUserFull);
  Variant result;
  ASSERT_TRUE(Check("INVMB", "01", Variant::ArrayOf({"A0007"}), result));
  // The company's own A0007 wins over both OTHER's row and the blank-company row.
  EXPECT_EQ(VarToStr(result.At(0)), "组件07");
  ASSERT_TRUE(Check("CMSMF", "01", Variant::ArrayOf({"USD"}), result));
  EXPECT_EQ(VarToStr(result.At(1)), "美元");
  ASSERT_TRUE(Check("INVMB", "01", Variant::ArrayOf({"S0001"}), result));
  // A key that exists only in a blank-company row is answered from that row.
  EXPECT_EQ(VarToStr(result.At(0)), "shared only");
  EXPECT_EQ(manager.Lookup("INVMB", "63", Variant::ArrayOf({"A0007"}), "", "PMV21"), std::vector<std::string>{"A0007"});
  // COMPANY <> '' drops the blank-company row and OTHER's row is filtered out, leaving only this
  // company's: HighBound 0.
  Variant rows = SimpleSql("SELECT MB002 FROM INVMB WHERE MB001 = 'A0007' AND COMPANY <> ''", "MB002");
  ASSERT_EQ(rows.HighBound(), 0);
  EXPECT_EQ(VarToStr(rows.At(0).At(0)), "组件07");
}

TEST_P(HostServicesTest, LookupRowsAndMessages) {
  Variant lookup(services_->Lookup());
  Variant p = Variant::CreateArray(0, 18);
  p.At(0) = "INVMB";
  p.At(1) = "01";
  p.At(4) = "A000";
  Variant rows = OleCall(lookup, "F2GetData", {VarArg::Ref(p)});
  // Prefix "A000" with code 01 answers nine items, A0001 to A0009: HighBound 8.
  EXPECT_EQ(rows.HighBound(), 8);
  EXPECT_EQ(rows.At(0).At(0).AsString(), "A0001");

  // A typed item number: the item, or nothing at all.
  p.At(1) = "63";
  p.At(2) = Variant::ArrayOf({"A0002"});
  EXPECT_EQ(OleCall(lookup, "F2GetData", {VarArg::Ref(p)}).At(0).At(0).AsString(), "A0002");
  p.At(2) = Variant::ArrayOf({"A000"});
  // "A000" is not a whole item number, so code 63 answers an empty variant rather than the prefix
  // matches.
  EXPECT_TRUE(OleCall(lookup, "F2GetData", {VarArg::Ref(p)}).IsEmpty());

  EXPECT_EQ(services_->GetMessage("E", "100013"), "该年月已结账,不可录入或修改!");
  EXPECT_EQ(services_->GetMessage("T", "000008"), "保存失败!");
  // An unknown message number answers "".
  EXPECT_EQ(services_->GetMessage("E", "999999"), "");
  THostDataServices english(db_->Name(), kDemoCompany, kDemoUserFull, "en");
  EXPECT_EQ(english.GetMessage("C", "000001"), "Delete this record?");
  THostDataServices traditional(db_->Name(), kDemoCompany, kDemoUserFull, "zh_TW");
  // The zh_TW services give the traditional-character form of the message; an unknown number still
  // answers "".
  EXPECT_EQ(traditional.GetMessage("T", "000008"), "保存失敗!") << "the simplified text in traditional characters";
  EXPECT_EQ(traditional.GetMessage("E", "999999"), "");
}

// The statement the window loads its user-defined field definitions with,
// and the values the server computes for them.
TEST_P(HostServicesTest, UserDefinedFieldDefinitionsAndTheirValues) {
  auto definitions = [&](const char* filter) {
    // Runs the window's own definition statement, with its $$ table prefixes, through SimpleSql.
    // The filter picks definitions with a related field (TL012 not empty) or without one.
    return SimpleSql(std::string(" SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK  LEFT JOIN $$ADMTL ADMTL ON TK001 = "
                                 "TL001 AND TL010 = 'Y'  WHERE ") +
                         filter + " AND TK003 = 'Y' AND TL005 = 'Z01' AND TL003 = 'PMV21' ORDER BY TL011 ",
                     "TL006,TL013,TL012");
  };
  Variant related = definitions(" TL012 <> '' ");
  ASSERT_EQ(related.HighBound(), 0);
  EXPECT_EQ(related.At(0).At(0).AsString(), "UDF02");
  EXPECT_EQ(related.At(0).At(1).AsString(), "CST-UDF02");
  EXPECT_EQ(related.At(0).At(2).AsString(), "CSTME.ME001");
  Variant plain = definitions(" TL012 = '' ");
  ASSERT_EQ(plain.HighBound(), 0);
  EXPECT_EQ(plain.At(0).At(0).AsString(), "UDF03");
  // With 1=1 both definitions come back: HighBound 1.
  EXPECT_EQ(definitions(" 1=1 ").HighBound(), 1);

  auto value = [&](const char* key, const Variant& values) {
    Variant method = "QueryUDFData";
    Variant params = Variant::ArrayOf({Variant(key), Variant(""), Variant("DEMO"), Variant("N"), values});
    return OleCall(counter_, "GETCOUNTER",
                   {VarArg::Ref(method), VarArg::Ref(params), Variant::ArrayOf({kDemoCompany, "DEMO"})});
  };
  // The related definition reads its value for the item A0003.
  EXPECT_EQ(value("CST-UDF02", Variant::ArrayOf({Variant("A0003")})).At(0).At(0).AsString(), "模块03");
  // The plain definition needs no related values and takes an empty array.
  EXPECT_EQ(value("CST-UDF03", Variant::CreateArray(0, -1)).At(0).At(0).AsString(), "MAIN");
  struct NoValue {
    const char* what;
    const char* key;
    Variant values;
  } none[] = {{"an unknown item", "CST-UDF02", Variant::ArrayOf({Variant("NONE' OR '1'='1")})},
              {"no related value", "CST-UDF02", Variant::CreateArray(0, -1)},
              {"an unknown definition", "NO-SUCH", Variant::ArrayOf({Variant("A0003")})}};
  // Each case must answer an empty variant. The quoted OR is read as an item number that does not
  // exist.
  for (const NoValue& n : none) EXPECT_TRUE(value(n.key, n.values).IsEmpty()) << n.what;

  // A definition cannot make the server read what clients may not.
  auto storage = db_->Open();
  // Each inserted definition gets its own TL002: 91, 92 and so on.
  int seq = 90;
  for (const char* source : {"PMV_PASSWORD.HASH", "DOCUS.VCONDITION", "INVMB.NO_SUCH", "MB002"})
    InsertRow(*storage, "ADMTL", {{"COMPANY", kDemoCompany}, {"TL001", "CST"}, {"TL002", std::to_string(++seq)}, {"TL003", "PMV21"},
                                  {"TL004", source}, {"TL005", "Z01"}, {"TL006", "UDF04"}, {"TL010", "Y"},
                                  {"TL012", ""}, {"TL013", source}, {"FLAG", 1}});
  for (const char* source : {"PMV_PASSWORD.HASH", "DOCUS.VCONDITION", "INVMB.NO_SUCH", "MB002"})
    EXPECT_THROW(value(source, Variant::ArrayOf({Variant("MANAGER")})), EOleError) << source;

  // A definition reads as its caller may: no cost column for a user without
  // the cost right, no row outside the user's base-data limits.
  storage->Execute("UPDATE PMV_RIGHT SET BASE_LIMITED = 'CSTME.ME001=A0002' WHERE SUBJECT = ?", {kDemoUserNoCost});
  for (const char* source : {"CSTME.ME007", "CSTME.UDF01"})
    InsertRow(*storage, "ADMTL", {{"COMPANY", kDemoCompany}, {"TL001", "CST"}, {"TL002", std::to_string(++seq)},
                                  {"TL003", "PMV21"}, {"TL004", source}, {"TL005", "Z01"}, {"TL006", "UDF04"},
                                  {"TL010", "Y"}, {"TL012", "ME001;ME002"}, {"TL013", source}, {"FLAG", 1}});
  // UDF01 is filled only for A0001 and A0002 in 202401, so a non-empty answer shows that the row
  // was readable.
  storage->Execute("UPDATE CSTME SET UDF01 = 'seen' WHERE ME002 = '202401' AND ME001 IN ('A0001', 'A0002')");
  ServicesOf clerk(db_->Name(), kDemoUserNoCost), manager(db_->Name(), kDemoUserFull);
  struct Read {
    ServicesOf* who;
    const char* source;
    const char* item;
    bool value;
  } reads[] = {{&manager, "CSTME.ME007", "A0001", true}, {&clerk, "CSTME.ME007", "A0002", false},
               {&clerk, "CSTME.UDF01", "A0002", true},   {&clerk, "CSTME.UDF01", "A0001", false},
               {&manager, "CSTME.UDF01", "A0001", true}};
  // The manager sees A0001's cost column and CLERK does not see A0002's. CLERK gets UDF01 for
  // A0002, inside the limit, but not for A0001; the manager gets A0001's.
  for (const Read& r : reads)
    EXPECT_EQ(!r.who->UdfValue(r.source, Variant::ArrayOf({Variant(r.item), Variant("202401")}), "PMV21").IsEmpty(),
              r.value)
        << (r.who == &clerk ? "CLERK " : "MANAGER ") << r.source << " of " << r.item;
}

INSTANTIATE_TEST_SUITE_P(Engines, HostServicesTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });
