// The product cost data module on the demo database: its fields and field
// groups, the unit costs and their digits, the item and month checks, the
// duplicate check, the number limits and the closed months.
#include "programs/pmv21/Pmv21CD.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"
#include "server/Brokers.h"
#include "support/FakeBrokerOwner.h"
#include "support/InProcessDemo.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "support/TestDatabases.h"

namespace {

using test_support::FakeBrokerOwner;

// The window as the data module sees it.
class TCostWindow : public FakeBrokerOwner, public TSingleOwner {
 public:
  // Mode 1 is what the tests set before Edit and 2 before Append or Add, so only mode 1 counts as
  // editing. The other overrides return fixed answers, so the data module's checks run without a
  // real window.
  bool RecordEditMode() const override { return mode == 1; }
  void RecordScrolled() override {}
  // Required fields always report as filled, so a Post here can fail only on the data module's own
  // checks, such as the duplicate item and month.
  bool RequiredFieldsFilled() override { return true; }
  uint8_t RecordMode() const override { return mode; }
  std::string LastMainCondition() const override { return ""; }
  std::string LastMainOrder() const override { return ""; }
  bool OpenColorData(const std::string&, const std::string&) override { return true; }
  bool OpenColorForCurrent() override { return true; }

  // Set by each test before it appends or edits; RecordMode hands it to the data module unchanged.
  uint8_t mode = 0;
};

// Parameterized on the database engine, so every test below runs once on SQLite and once on
// PostgreSQL (see the instantiation at the end).
class Pmv21Test : public ::testing::TestWithParam<testdb::Engine> {
 protected:
  // Each step needs the one before it: the in-process demo is built on the created database, the
  // broker signs in before the data module takes it, and the module connects before its CSTME
  // number limits and field groups are loaded. Each ASSERT stops the test at the first failed
  // step.
  void SetUp() override {
    TESTDB_CREATE_DEMO(db, GetParam());
    demo = std::make_unique<test_support::InProcessDemo>(db->Name());
    broker = test_support::NewTestBroker(&window);
    broker->SetHostObject(scripted.hostVar);
    ASSERT_TRUE(demo->SignIn(*broker));
    dm = CreateForm<TdmPmv21>(&window);
    dm->SetBroker(broker);
    ASSERT_TRUE(dm->ConnectServer());
    ASSERT_TRUE(Cds()->Active());
    dm->LoadNumberLimits("CSTME");
    dm->SetupFieldGroups();
  }
  // The data module was created with the window as its owner, so destroying the window's
  // components also frees it.
  void TearDown() override { window.DestroyComponents(); }

  TClientDataSet* Cds() { return dm->cdsMain(); }
  TField* F(const char* name) { return Cds()->FieldByName(name); }
  // The message codes shown since the last call ("E;000002").
  std::vector<std::string> Shown() {
    std::vector<std::string> codes;
    for (const auto& d : window.dialogs) codes.push_back(d.MessageCode);
    window.dialogs.clear();
    window.messages.clear();
    return codes;
  }
  // Moves to a stored record (fetching as far as needed).
  void Go(const char* item, const char* month) {
    // Locate searches only the records already in the dataset, so everything is fetched first; the
    // wanted record may lie beyond the first packet.
    Cds()->FetchAll();
    // The key fields and their values are given in the same order, item then month. Empty options
    // mean an exact, case-sensitive match.
    ASSERT_TRUE(Cds()->Locate("ME001;ME002", Variant::ArrayOf({Variant(item), Variant(month)}), {}))
        << item << " " << month;
  }
  // A new record of an item and a month (set as the window sets them).
  void Add(const char* item, const char* month) {
    // The window reports insert mode (2) while the item's and month's handlers run on the new
    // record.
    window.mode = 2;
    Cds()->Append();
    // The item goes through SetText, the typing path, while the month is assigned as a string.
    F("ME001")->SetText(item);
    F("ME002")->SetAsString(month);
  }

  // Declared first, so the code page is in force before the other members are built and is
  // restored only after they are destroyed.
  ScopedAnsiCodePage codePage{936};
  std::unique_ptr<testdb::TestDatabase> db;
  std::unique_ptr<test_support::InProcessDemo> demo;
  test_support::ScriptedHost scripted;
  TCostWindow window;
  TBrokers* broker = nullptr;
  TdmPmv21* dm = nullptr;
};

TEST_P(Pmv21Test, TheFieldsComeInTheirOrderWithTheirShape) {
  struct Expected {
    const char* name;
    const char* label;
    TFieldType type;
    int size, width;
    bool readOnly, calculated;
  };
  const Expected fields[] = {
      {"ME001", "产品品号", ftString, 20, 20, false, false},
      {"ME001C2", "单位", ftString, 4, 4, false, false},
      {"ME001C", "品名", ftString, 60, 30, true, false},
      {"ME001C1", "规格", ftString, 60, 30, true, false},
      {"ME002", "年月", ftString, 6, 8, false, false},
      {"ME003", "生产入库", ftFloat, 0, 0, false, false},
      {"ME004", "委外进货", ftFloat, 0, 0, false, false},
      {"ME005", "材料在制约量", ftFloat, 0, 0, false, false},
      {"ME006", "人工制费在制约量", ftFloat, 0, 0, false, false},
      {"ME014", "加工费用在制约量", ftFloat, 0, 0, false, false},
      {"ME007", "材料成本", ftFloat, 0, 0, false, false},
      {"ME008", "人工成本", ftFloat, 0, 0, false, false},
      {"ME009", "制造费用", ftFloat, 0, 0, false, false},
      {"ME010", "加工费用", ftFloat, 0, 0, false, false},
      {"ME011C", "生产成本", ftFloat, 0, 0, false, true},
      {"ME011", "下阶人工成本", ftFloat, 0, 0, false, false},
      {"ME012", "下阶制造费用", ftFloat, 0, 0, false, false},
      {"ME013", "下阶加工费用", ftFloat, 0, 0, false, false},
      {"ME007C", "单位材料成本", ftFloat, 0, 0, false, true},
      {"ME008C", "单位人工成本", ftFloat, 0, 0, false, true},
      {"ME009C", "单位制造费用", ftFloat, 0, 0, false, true},
      {"ME010C", "单位加工费用", ftFloat, 0, 0, false, true},
      {"ME011C1", "单位生产成本", ftFloat, 0, 0, false, true},
  };
  // The program's fields, without the framework's multi-select marker.
  std::vector<TField*> own;
  // The multi-select marker is skipped so that position i of own lines up with entry i of the
  // expected table.
  for (int i = 0; i < Cds()->FieldCount(); ++i)
    if (Cds()->Fields(i) != dm->MultiSelectedField()) own.push_back(Cds()->Fields(i));
  const size_t n = std::size(fields);
  ASSERT_GE(own.size(), n);
  for (size_t i = 0; i < n; ++i) {
    const Expected& e = fields[i];
    TField* f = own[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(f->FieldName(), e.name);
    // A field's component name is the dataset's name followed by the field name, for example
    // cdsMainME007C.
    EXPECT_EQ(f->Name(), std::string("cdsMain") + e.name);
    EXPECT_EQ(f->DisplayLabel(), e.label);
    EXPECT_EQ(f->DataType(), e.type);
    // A size or width of 0 in the table means not checked; the float fields use it.
    if (e.size) {
      EXPECT_EQ(f->Size(), e.size);
    }
    if (e.width) {
      EXPECT_EQ(f->DisplayWidth(), e.width);
    }
    EXPECT_EQ(f->ReadOnly(), e.readOnly);
    // Only the C-suffixed cost fields are calculated; ME001C and ME001C1 are stored but read-only.
    EXPECT_EQ(f->FieldKind() == fkCalculated, e.calculated);
    EXPECT_TRUE(f->Visible());
  }
  // Audit and user-defined fields follow, all hidden.
  std::vector<std::string> rest;
  for (size_t i = n; i < own.size(); ++i) {
    TField* f = own[i];
    EXPECT_FALSE(f->Visible()) << f->FieldName();
    rest.push_back(f->FieldName());
  }
  // There are seven audit fields, FLAG through COMPANY, then two runs of twelve user-defined
  // fields, so index 7 is UDF01 and index 30, the last, is UDF62.
  ASSERT_EQ(rest.size(), 7u + 12u + 12u);
  EXPECT_EQ(rest[0], "FLAG");
  EXPECT_EQ(rest[6], "COMPANY");
  EXPECT_EQ(rest[7], "UDF01");
  EXPECT_EQ(rest[30], "UDF62");
  EXPECT_EQ(F("FLAG")->DataType(), ftFloat);
  EXPECT_EQ(F("CREATE_DATE")->Size(), 17);
  EXPECT_EQ(F("CREATE_DATE")->DisplayWidth(), 23);
  EXPECT_EQ(F("UDF06")->DisplayWidth(), 20);
  EXPECT_EQ(F("UDF07")->Size(), 255);
  EXPECT_EQ(F("UDF51")->DataType(), ftFloat);
}

TEST_P(Pmv21Test, EachFieldGroupTakesItsDigits) {
  // The demo's base currency has 4 unit-cost and 2 cost-amount digits,
  // quantities 3.
  const std::pair<const char*, int> digits[] = {
      {"ME007C", 4}, {"ME008C", 4}, {"ME009C", 4}, {"ME010C", 4}, {"ME011C1", 4}, {"ME007", 2}, {"ME010", 2},
      {"ME011", 2},  {"ME011C", 2}, {"ME013", 2},  {"ME003", 3},  {"ME006", 3},   {"ME014", 3}};
  for (const auto& [name, n] : digits) EXPECT_EQ(dm->FieldDigits(name), n) << name;
  // Whoever may not see costs may not see the quantities they are divided by.
  const std::string costs = std::string(TdmPmv21::CostFieldList()) + ",";
  for (const char* name : {"ME014", "ME003", "ME011C1", "ME013"})
    EXPECT_NE(costs.find(std::string(name) + ","), std::string::npos) << name;
  EXPECT_EQ(std::string(TdmPmv21::ItemLinkList()), "cdsMain:ME001");
}

TEST_P(Pmv21Test, UnitCostsAreRoundedToTheirGroupsDigits) {
  struct Case {
    const char* what;
    double me003, me004, me005, me006, me014;
    double me007, me008, me009, me010, me011;
    double c7, c8, c9, c10, c11, total;
  };
  // The divisors differ by cost. In the second case, material is 300/(0+0+30)=10 and processing is
  // 20/(0+0+10)=2, while labour and overhead have no quantity and give 0. The unit production cost
  // is 10+0+0+2=12 and the total is 300+50+70+20=440. In the last case, 0.125/7 rounds to 0.0179
  // and 0.001/7 to 0.0001, their sum is 0.018, and the total 0.126 rounds to 0.13.
  const Case cases[] = {
      {"material per unit of produced, received and in process", 100, 20, 30, 0, 0,  //
       1500, 0, 0, 0, 0, 10, 0, 0, 0, 10, 1500},
      {"no quantity for labour and overhead: 0", 0, 0, 30, 0, 10,  //
       300, 50, 70, 20, 0, 10, 0, 0, 2, 12, 440},
      {"lower-level costs stay out of the production cost", 1, 0, 0, 0, 0,  //
       1, 2, 3, 4, 999, 1, 2, 3, 4, 10, 10},
      {"unit costs to 4 digits, their sum of the rounded values", 3, 0, 0, 0, 0,  //
       1, 1, 1, 0, 0, 0.3333, 0.3333, 0.3333, 0, 0.9999, 3},
      {"production cost to the cost-amount digits", 7, 0, 0, 0, 0,  //
       0.125, 0.001, 0, 0, 0, 0.0179, 0.0001, 0, 0, 0.018, 0.13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.mode = 2;
    Cds()->Append();
    // ME012 and ME013 take ME011's value, so in the third case all three lower-level costs are 999
    // and none of them reaches the total of 10.
    const std::pair<const char*, double> values[] = {{"ME003", c.me003}, {"ME004", c.me004}, {"ME005", c.me005},
                                                     {"ME006", c.me006}, {"ME014", c.me014}, {"ME007", c.me007},
                                                     {"ME008", c.me008}, {"ME009", c.me009}, {"ME010", c.me010},
                                                     {"ME011", c.me011}, {"ME012", c.me011}, {"ME013", c.me011}};
    for (const auto& [name, value] : values) F(name)->SetAsFloat(value);
    EXPECT_DOUBLE_EQ(F("ME007C")->AsFloat(), c.c7);
    EXPECT_DOUBLE_EQ(F("ME008C")->AsFloat(), c.c8);
    EXPECT_DOUBLE_EQ(F("ME009C")->AsFloat(), c.c9);
    EXPECT_DOUBLE_EQ(F("ME010C")->AsFloat(), c.c10);
    EXPECT_DOUBLE_EQ(F("ME011C1")->AsFloat(), c.c11);
    EXPECT_DOUBLE_EQ(F("ME011C")->AsFloat(), c.total);
    // Cancel drops the appended record, so each case starts from an empty one.
    Cds()->Cancel();
  }
}

TEST_P(Pmv21Test, TypingRecalculatesUnroundedUntilTheRecordIsCalculated) {
  window.mode = 2;
  Cds()->Append();
  const std::pair<const char*, double> values[] = {{"ME003", 2}, {"ME004", 1}, {"ME005", 0}, {"ME006", 3},
                                                   {"ME014", 4}, {"ME007", 1}, {"ME008", 1}, {"ME009", 2},
                                                   {"ME010", 0.0001}, {"ME011", 50}};
  for (const auto& [name, value] : values) F(name)->SetAsFloat(value);
  // Through SetAsFloat the results come back rounded: 1/(2+1+0) gives 0.3333, and 1+1+2+0.0001
  // gives 4 at two digits.
  EXPECT_DOUBLE_EQ(F("ME007C")->AsFloat(), 0.3333);
  EXPECT_DOUBLE_EQ(F("ME011C")->AsFloat(), 4);
  // A cost's handler: the production cost and the unit costs as they are.
  dm->cdsMainME007Validate(F("ME010"));
  // (assigned as text: 15 significant digits)
  const double e = 1e-14;
  // Called directly, the handler writes unrounded values: labour is 1/(2+1+3), and processing is
  // 0.0001/(2+1+4), using ME014 as its in-process quantity.
  EXPECT_NEAR(F("ME011C")->AsFloat(), 4.0001, e);
  EXPECT_NEAR(F("ME007C")->AsFloat(), 1.0 / 3, e);
  EXPECT_NEAR(F("ME008C")->AsFloat(), 1.0 / 6, e);
  EXPECT_NEAR(F("ME009C")->AsFloat(), 2.0 / 6, e);
  // This value is about 1.4e-5, so 15 significant digits pin it to far below 1e-14, and the
  // tolerance is tightened to match.
  EXPECT_NEAR(F("ME010C")->AsFloat(), 0.0001 / 7, 1e-18);
  EXPECT_NEAR(F("ME011C1")->AsFloat(), 1.0 / 3 + 1.0 / 6 + 2.0 / 6 + 0.0001 / 7, e);
  // Every quantity and cost recalculates when entered; the lower-level costs do not.
  for (const char* name : {"ME003", "ME004", "ME005", "ME006", "ME014", "ME007", "ME008", "ME009", "ME010"})
    EXPECT_TRUE(static_cast<bool>(F(name)->OnValidate)) << name;
  EXPECT_FALSE(static_cast<bool>(F("ME011")->OnValidate));
  Cds()->Cancel();
}

TEST_P(Pmv21Test, StoredRecordsShowTheirUnitCosts) {
  Go("A0001", "202401");
  const double q = F("ME003")->AsFloat() + F("ME004")->AsFloat();
  ASSERT_GT(q, 0);
  // Material is divided by the produced and received quantities plus ME005. The tolerances are
  // half a unit in the last digit: 0.00005 for four-digit unit costs and 0.005 for two-digit
  // amounts.
  EXPECT_NEAR(F("ME007C")->AsFloat(), F("ME007")->AsFloat() / (q + F("ME005")->AsFloat()), 0.00005);
  EXPECT_NEAR(F("ME011C")->AsFloat(),
              F("ME007")->AsFloat() + F("ME008")->AsFloat() + F("ME009")->AsFloat() + F("ME010")->AsFloat(), 0.005);
}

TEST_P(Pmv21Test, TheItemFillsItsTextsAndAnUnknownOneIsRefused) {
  Add("A0001", "202601");
  EXPECT_EQ(F("ME001C")->AsString(), "半成品01");
  EXPECT_EQ(F("ME001C1")->AsString(), "规格-11*21");
  EXPECT_EQ(F("ME001C2")->AsString(), "SET");
  Shown();

  // An unknown item aborts the assignment, leaves the earlier item in place, shows E;000001, and
  // fetches its text through the host's GetMessage.
  EXPECT_THROW(F("ME001")->SetText("NOSUCH"), EAbort);
  EXPECT_EQ(F("ME001")->AsString(), "A0001") << "the refused entry is not stored";
  EXPECT_EQ(Shown(), std::vector<std::string>{"E;000001"});
  ASSERT_FALSE(scripted.host->CallsOf("GetMessage").empty());

  // Clearing the item clears its texts.
  F("ME001")->SetText("");
  EXPECT_EQ(F("ME001")->AsString(), "");
  for (const char* name : {"ME001C", "ME001C1", "ME001C2"}) EXPECT_EQ(F(name)->AsString(), "") << name;
  EXPECT_TRUE(Shown().empty());
  Cds()->Cancel();
}

TEST_P(Pmv21Test, AMonthBeforeTheClosingMonthIsRefused) {
  // With Sys011 set to 20030515, the months up to 200304 are refused with E;100013, and 200305
  // itself is accepted.
  broker->SetSysParam("Sys011", "20030515");
  window.mode = 2;
  Cds()->Append();
  EXPECT_THROW(F("ME002")->SetAsString("200304"), EAbort);
  EXPECT_EQ(F("ME002")->AsString(), "");
  EXPECT_EQ(Shown(), std::vector<std::string>{"E;100013"});
  F("ME002")->SetAsString("200305");
  EXPECT_EQ(F("ME002")->AsString(), "200305");
  EXPECT_TRUE(Shown().empty());
  // An impossible month is the year-month check's refusal.
  EXPECT_THROW(F("ME002")->SetAsString("200313"), EAbort);
  EXPECT_EQ(Shown(), std::vector<std::string>{"E;100002"});
  // A cleared month is left to the required-field check.
  F("ME002")->SetAsString("");
  EXPECT_TRUE(Shown().empty());
  Cds()->Cancel();
}

TEST_P(Pmv21Test, TheSameItemAndMonthIsSavedOnce) {
  Add("A0002", "202601");
  F("ME003")->SetAsFloat(5);
  Cds()->Post();
  ASSERT_TRUE(dm->SaveDataSet(Cds()));
  EXPECT_TRUE(Shown().empty());

  Add("A0002", "202601");
  // The duplicate is refused at Post with an abort. The record stays in insert mode and a single
  // dialog names the key by its two labels joined with a plus sign.
  EXPECT_THROW(Cds()->Post(), EAbort);
  EXPECT_EQ(Cds()->State(), dsInsert) << "the record stays to be corrected";
  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_EQ(window.dialogs[0].MessageCode, "E;000002");
  EXPECT_NE(window.dialogs[0].Text.find("产品品号+年月"), std::string::npos) << window.dialogs[0].Text;
  Shown();
  // Another month of the item is new.
  F("ME002")->SetAsString("202602");
  Cds()->Post();
  EXPECT_TRUE(dm->SaveDataSet(Cds()));
}

TEST_P(Pmv21Test, NumbersBeyondTheTablesPrecisionBecomeZero) {
  // CSTME keeps 15 digits: 13 before the point for costs, 12 for quantities.
  struct Case {
    const char* field;
    const char* text;
    const char* code;
  };
  // Costs allow 13 integer digits, so 14 nines are over the limit; quantities allow 12, so 13
  // nines are over. The sign picks the code: E;100280 when too large, E;100288 when too negative.
  const Case cases[] = {{"ME007", "99999999999999", "E;100280"},
                        {"ME007", "-99999999999999", "E;100288"},
                        {"ME003", "9999999999999", "E;100280"},
                        {"ME014", "-9999999999999", "E;100288"}};
  window.mode = 2;
  Cds()->Append();
  for (const Case& c : cases) {
    // The field is set to 1 first, so reading 0 afterwards proves the refusal reset it rather than
    // leaving it untouched.
    F(c.field)->SetAsFloat(1);
    F(c.field)->SetText(c.text);
    EXPECT_EQ(F(c.field)->AsFloat(), 0) << c.field << " " << c.text;
    EXPECT_EQ(Shown(), std::vector<std::string>{c.code}) << c.field << " " << c.text;
  }
  // Inside the limits nothing is said.
  F("ME007")->SetText("9999999999999");
  EXPECT_EQ(F("ME007")->AsFloat(), 9999999999999.0);
  EXPECT_TRUE(Shown().empty());
  Cds()->Cancel();
}

TEST_P(Pmv21Test, AClosedMonthsRecordCanBeNeitherEditedNorDeleted) {
  // The demo closes with 2025-07.
  Go("A0003", "202506");
  // The month 202506 lies before the closing month, so the record is refused with E;100013; 202507
  // is the closing month itself and stays editable.
  EXPECT_FALSE(dm->CanModifyRecord());
  EXPECT_EQ(Shown(), std::vector<std::string>{"E;100013"});
  Go("A0003", "202507");
  EXPECT_TRUE(dm->CanModifyRecord());
  EXPECT_TRUE(Shown().empty());
}

TEST_P(Pmv21Test, TheServerKeepsAClosedMonthWhateverTheClientDoes) {
  // A client that does not know the closing month (or skips its checks).
  broker->SetSysParam("Sys011", "");
  Go("A0004", "202506");
  window.mode = 1;
  Cds()->Edit();
  F("ME003")->SetAsFloat(1);
  Cds()->Post();
  EXPECT_FALSE(dm->SaveDataSet(Cds()));
  Shown();
  // CancelUpdates drops the refused change from the change log, so the later save sends only the
  // open-month edit.
  Cds()->CancelUpdates();

  Add("A0004", "199901");
  Cds()->Post();
  EXPECT_FALSE(dm->SaveDataSet(Cds()));
  Shown();
  Cds()->CancelUpdates();

  // The open month is written.
  Go("A0004", "202507");
  window.mode = 1;
  Cds()->Edit();
  F("ME003")->SetAsFloat(1);
  Cds()->Post();
  EXPECT_TRUE(dm->SaveDataSet(Cds()));

  auto storage = db->Open();
  appserver::QueryResult r = storage->Query("SELECT ME002, ME003 FROM CSTME WHERE ME001 = 'A0004' AND ME002 IN ('199901', "
                                 "'202506', '202507') ORDER BY ME002");
  // Only two rows come back: the 199901 insert was never written, and ordering by ME002 puts
  // 202506 before 202507.
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_NE(r.rows[0][1].AsDouble(), 1.0) << "the closed month is unchanged";
  EXPECT_EQ(r.rows[1][1].AsDouble(), 1.0);
}

// Each instantiation is named after its engine, so a failure report shows which database it ran
// on.
INSTANTIATE_TEST_SUITE_P(Engines, Pmv21Test, ::testing::Values(testdb::Engine::SQLite, testdb::Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });

}  // namespace
