// The root data module: audit fields and the FLAG revision mark, saving,
// key conditions, code checks, the helpers it stands on, and connecting to
// the server objects in process over a demo database.
#include "framework/RadicalCD.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "framework/KXForm.h"
#include "controls/LibRTTI.h"
#include "framework/KnlRadical.h"
#include "platform/data/MemoryProvider.h"
#include "platform/net/ObjectServer.h"
#include "platform/net/SocketConnection.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/DateUtils.h"
#include "platform/sys/SysUtils.h"
#include "server/Brokers.h"
#include "support/FakeBrokerOwner.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "support/TempFolder.h"
#include "support/TestDatabases.h"
#include "text/LibStrs.h"

namespace {

using test_support::FakeBrokerOwner;
using test_support::MakeScripted;
using test_support::ReadFile;
using test_support::ScopedEnv;
using test_support::ScriptedObject;
using test_support::TempFolder;

// Test data module. IsLocalServer compares the address of the MIDAS connection with the local
// host. AfterConnect only counts its calls, so a test can tell whether a connect ran to its end:
// afterConnects stays 0 after every refused or failed connect. SetServerObject and SetToday are
// made public so tests can plug in a scripted server object and pin the day used for date fields.
class TTestDm : public TdmRadical {
 public:
  explicit TTestDm(TComponent* owner) : TdmRadical(owner) {}
  bool IsLocalServer() override { return IsLocalHost(MIDAS()->Address()); }
  void AfterConnect() override { ++afterConnects; }
  using TdmRadical::SetServerObject;
  using TdmRadical::SetToday;
  int afterConnects = 0;
};

// Column order matters to the helpers below: ME003 is column 2, CREATOR column 4 and FLAG column
// 9. ME001 and ME002 together form the key.
TPacketMetaData CostFields() {
  return {PacketField("ME001", ftString, 20, pfKey), PacketField("ME002", ftString, 6, pfKey),
          PacketField("ME003", ftFloat),           PacketField("COMPANY", ftString, 10),
          PacketField("CREATOR", ftString, 10),    PacketField("USR_GROUP", ftString, 10),
          PacketField("CREATE_DATE", ftString, 8), PacketField("MODIFIER", ftString, 10),
          PacketField("MODI_DATE", ftString, 8),   PacketField("FLAG", ftInteger)};
}

// One stored cost row in the order of CostFields. MODIFIER and MODI_DATE start null, so a fill of
// the audit fields is visible. The item and FLAG are the only values a test varies.
Variant CostRow(const std::string& item, int flag) {
  return Variant::ArrayOf({Variant(item), Variant("202401"), Variant(1.0), Variant("C01"), Variant("OLD"),
                           Variant("G"), Variant("20240101"), Variant::Null(), Variant::Null(), Variant(flag)});
}

// A data module in its window, with a broker, and a cost dataset over a
// provider held in memory.
class RadicalTest : public ::testing::Test {
 protected:
  // The broker is built and given its user group and host object before the data module takes it.
  // The module's day is pinned, so every date the tests expect is 20260315.
  void SetUp() override {
    broker = test_support::NewTestBroker(&window);
    broker->SetUserGroup("ADMIN");
    Variant hostObject;
    std::tie(host, hostObject) = MakeScripted();
    broker->SetHostObject(hostObject);
    // A message text names its kind and code.
    test_support::AnswerMessages(*host);
    dm = CreateForm<TTestDm>(&window);
    dm->SetBroker(broker);
    dm->SetToday("20260315");

    // The provider keeps its tables in memory, so tests can read the stored rows back after a
    // save. cds is owned by the data module and starts with FLAGs 998, 999 and 5, which covers the
    // step to 999, the wrap past 999 and an ordinary step.
    memory = std::make_shared<TMemoryProviderServer>();
    remote = new TCustomRemoteServer(&window);
    remote->SetProviderServer(memory);
    cds = new TClientDataSet(dm);
    cds->SetName("cdsMain");
    cds->SetRemoteServer(remote);
    cds->SetProviderName("pvdCost");
    Reload({CostRow("A", 998), CostRow("B", 999), CostRow("C", 5)});
  }

  // The dataset is closed before the provider's rows are set again, then reopened so it reads the
  // new rows.
  void Reload(std::vector<Variant> rows) {
    cds->Close();
    memory->AddProvider("pvdCost", CostFields(), std::move(rows));
    cds->Open();
  }

  // The stored row of an item.
  Variant Stored(const std::string& item) {
    // A linear scan on column 0 (ME001). It returns an empty Variant when no stored row matches.
    for (const auto& row : memory->Table("pvdCost").Rows)
      if (row.At(0).AsString() == item) return row;
    return Variant();
  }
  // Column 9 is FLAG in the order of CostFields.
  int StoredFlag(const std::string& item) { return Stored(item).At(9).AsInteger(); }

  // Edits a record as the window does: change, fill the audit fields, post.
  void EditItem(const std::string& item, double value) {
    // An ASSERT here only returns from this helper, so the calling test goes on after a failed
    // locate.
    ASSERT_TRUE(cds->Locate("ME001", Variant(item), {}));
    cds->Edit();
    cds->FieldByName("ME003")->SetAsFloat(value);
    // The audit fields are filled while the record is still in edit state, before Post, as the
    // window does it.
    dm->FillAuditFields(cds);
    cds->Post();
  }
  int Flag() { return cds->FieldByName("FLAG")->AsInteger(); }

  // Declared first, so this code page is in force before the window and the data module are built,
  // and it is the last member destroyed. The byte lengths of the Chinese texts in the tests depend
  // on it.
  ScopedAnsiCodePage codePage{936};
  // Owner of the broker, the data module and the remote server. Its messages vector collects the
  // texts the tests check, and its answer field sets the reply to a question.
  FakeBrokerOwner window;
  TBrokers* broker = nullptr;
  TTestDm* dm = nullptr;
  std::shared_ptr<ScriptedObject> host;
  std::shared_ptr<TMemoryProviderServer> memory;
  TCustomRemoteServer* remote = nullptr;
  TClientDataSet* cds = nullptr;
};

// ---- FLAG and the audit fields -----------------------------------------------------

TEST_F(RadicalTest, AnEditCountsOnceHoweverOftenTheRecordIsEditedBeforeSaving) {
  // Worked cases: 998 is saved as 999, 999 wraps to 0, 5 becomes 6 and 0 becomes 1. However many
  // edits there are before the save, FLAG moves only one step.
  struct Case {
    int flag, edits, saved;
  } cases[] = {{998, 2, 999}, {999, 2, 0}, {999, 1, 0}, {999, 3, 0}, {5, 1, 6}, {0, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("FLAG " + std::to_string(c.flag) + ", " + std::to_string(c.edits) + " edits");
    Reload({CostRow("A", c.flag)});
    for (int i = 0; i < c.edits; ++i) {
      EditItem("A", 10.0 + i);
      // Until the save, FLAG holds a negative mark rather than a value.
      EXPECT_LT(Flag(), 0) << "an unsaved change is marked";
    }
    // MODIFIER takes the broker's user and MODI_DATE the pinned day on every edit.
    EXPECT_EQ(cds->FieldByName("MODIFIER")->AsString(), "KX");
    EXPECT_EQ(cds->FieldByName("MODI_DATE")->AsString(), "20260315");
    // The save turns the mark into its value, both in the dataset and in the stored row. A
    // ChangeCount of 0 shows the change log was merged.
    ASSERT_TRUE(dm->SaveDataSet(cds));
    EXPECT_EQ(Flag(), c.saved);
    EXPECT_EQ(StoredFlag("A"), c.saved);
    EXPECT_EQ(cds->ChangeCount(), 0);
  }
}

TEST_F(RadicalTest, InsertFillsTheCreationFieldsEvenWhenReadOnly) {
  // The creation fields and FLAG are made read-only first, to show that the fill still writes them
  // and leaves them read-only.
  for (const char* name : {"COMPANY", "CREATOR", "FLAG"}) cds->FieldByName(name)->SetReadOnly(true);
  cds->Append();
  cds->FieldByName("ME001")->SetAsString("N");
  cds->FieldByName("ME002")->SetAsString("202402");
  dm->FillAuditFields(cds);
  EXPECT_EQ(cds->FieldByName("COMPANY")->AsString(), "C01");
  EXPECT_EQ(cds->FieldByName("CREATOR")->AsString(), "KX");
  EXPECT_EQ(cds->FieldByName("USR_GROUP")->AsString(), "ADMIN");
  EXPECT_EQ(cds->FieldByName("CREATE_DATE")->AsString(), "20260315");
  // A new record is marked as soon as it is filled, and after the save it is stored with FLAG 1.
  EXPECT_LT(Flag(), 0);
  EXPECT_TRUE(cds->FieldByName("FLAG")->ReadOnly());
  dm->FillAuditFields(cds);  // a second fill changes nothing
  cds->Post();
  ASSERT_TRUE(dm->SaveDataSet(cds));
  EXPECT_EQ(StoredFlag("N"), 1);
  EXPECT_EQ(Stored("N").At(4).AsString(), "KX");

  // A FLAG preset to a mark: the record is counted already, nothing is filled.
  cds->Append();
  cds->FieldByName("ME001")->SetAsString("P");
  cds->FieldByName("ME002")->SetAsString("202402");
  cds->FieldByName("FLAG")->SetReadOnly(false);
  // Read-only is lifted only so a mark can be set by hand. A negative FLAG makes the fill treat
  // the record as counted already, so it leaves COMPANY and CREATOR null.
  cds->FieldByName("FLAG")->SetAsInteger(-1);
  dm->FillAuditFields(cds);
  EXPECT_TRUE(cds->FieldByName("COMPANY")->IsNull());
  EXPECT_TRUE(cds->FieldByName("CREATOR")->IsNull());
  EXPECT_EQ(Flag(), -1);
  cds->Cancel();

  // Browsing: nothing happens.
  cds->First();
  // In browse state the fill neither writes anything nor puts the dataset into edit.
  dm->FillAuditFields(cds);
  EXPECT_EQ(cds->State(), dsBrowse);
}

// The stored values follow the FLAG rule: A goes from 998 to 999, B from 999 wraps to 0, and C
// goes from 5 to 6. B's pending edit is posted by SaveDataSet itself, which is why its value 4
// reaches the store.
TEST_F(RadicalTest, SavingNormalisesEveryChangedRecordAndPostsThePendingOne) {
  EditItem("A", 2);
  EditItem("C", 3);
  // B is still being edited when the save starts.
  ASSERT_TRUE(cds->Locate("ME001", Variant("B"), {}));
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(4);
  dm->FillAuditFields(cds);
  // Events stay quiet while the marks are turned into values.
  int beforePosts = 0, scrolls = 0;
  // These counters show that turning marks into values fires neither BeforePost nor AfterScroll.
  // The single BeforePost is B's own pending post.
  cds->BeforePost = [&](TDataSet*) { ++beforePosts; };
  cds->AfterScroll = [&](TDataSet*) { ++scrolls; };

  ASSERT_TRUE(dm->SaveDataSet(cds));
  EXPECT_EQ(StoredFlag("A"), 999);
  EXPECT_EQ(StoredFlag("B"), 0);
  EXPECT_EQ(StoredFlag("C"), 6);
  EXPECT_DOUBLE_EQ(Stored("B").At(2).AsDouble(), 4.0);
  EXPECT_EQ(beforePosts, 1);  // only the user's own pending post
  EXPECT_EQ(scrolls, 0);
  EXPECT_TRUE(cds->BeforePost) << "the handlers come back";
  // After walking the records, the save puts the cursor back on B.
  EXPECT_EQ(cds->FieldByName("ME001")->AsString(), "B") << "the cursor stays on its record";
}

TEST_F(RadicalTest, NestedRecordsAreNormalisedToo) {
  TPacketField lines = PacketField("LINES", ftDataSet);
  // LINES is a nested dataset field whose rows carry their own FLAG, so a nested record is marked
  // and normalised like a top-level one.
  lines.Children = {PacketField("LINE", ftInteger), PacketField("FLAG", ftInteger)};
  auto nestedRows = [](int flag1, int flag2) {
    return Variant::ArrayOf({Variant::ArrayOf({Variant(1), Variant(flag1)}), Variant::ArrayOf({Variant(2), Variant(flag2)})});
  };
  memory->AddProvider("pvdHead", {PacketField("ID", ftInteger, 0, pfKey), lines, PacketField("FLAG", ftInteger)},
                      {Variant::ArrayOf({Variant(1), nestedRows(3, 4), Variant(7)}),
                       Variant::ArrayOf({Variant(2), nestedRows(0, 0), Variant(8)})});
  auto* head = new TClientDataSet(dm);
  head->SetRemoteServer(remote);
  head->SetProviderName("pvdHead");
  head->Open();
  auto* detail = new TClientDataSet(dm);
  // The detail dataset reads the head's LINES field. OpenNestedDataSets opens it, and the ASSERT
  // below checks that it did.
  detail->SetDataSetField(static_cast<TDataSetField*>(head->FieldByName("LINES")));
  dm->OpenNestedDataSets();
  ASSERT_TRUE(detail->Active());

  // Both lines of the first head and the second head itself are edited.
  for (int i = 0; i < 2; ++i) {
    detail->Edit();
    dm->FillAuditFields(detail);
    detail->Post();
    detail->Next();
  }
  // The first head is posted without a fill of its own, so its FLAG 7 stays as it is. Only its
  // lines go from 3 and 4 to 4 and 5.
  head->Post();
  head->Last();
  head->Edit();
  dm->FillAuditFields(head);
  head->Post();

  ASSERT_TRUE(dm->SaveDataSet(head));
  const auto& rows = memory->Table("pvdHead").Rows;
  EXPECT_EQ(rows[0].At(1), nestedRows(4, 5));
  EXPECT_EQ(rows[0].At(2).AsInteger(), 7);
  EXPECT_EQ(rows[1].At(1), nestedRows(0, 0));
  EXPECT_EQ(rows[1].At(2).AsInteger(), 9);

  // Refused: the nested record keeps its mark, and editing it again does not
  // count it twice.
  memory->Table("pvdHead").Refuse = [](const TDeltaChange&) { return std::string("locked"); };
  auto editFirstLine = [&] {
    head->First();
    detail->First();
    detail->Edit();
    dm->FillAuditFields(detail);
    detail->Post();
    head->Post();
  };
  editFirstLine();
  EXPECT_FALSE(dm->SaveDataSet(head));
  head->First();
  detail->First();
  EXPECT_EQ(detail->FieldByName("FLAG")->AsInteger(), knl::FlagMark(5));
  editFirstLine();
  memory->Table("pvdHead").Refuse = nullptr;
  ASSERT_TRUE(dm->SaveDataSet(head));
  EXPECT_EQ(memory->Table("pvdHead").Rows[0].At(1), nestedRows(5, 5));
}

TEST_F(RadicalTest, RecordsOfOtherMasterRecordsAreNormalisedToo) {
  // The lines are linked to cds by ME001, so only the lines of the current cost item are visible
  // at any moment.
  memory->AddProvider("pvdLines", {PacketField("ITEM", ftString, 20, pfKey), PacketField("LINE", ftInteger, 0, pfKey),
                                   PacketField("FLAG", ftInteger)},
                      {Variant::ArrayOf({Variant("A"), Variant(1), Variant(10)}),
                       Variant::ArrayOf({Variant("B"), Variant(1), Variant(20)})});
  auto* source = new TDataSource(dm);
  source->SetDataSet(cds);
  auto* lines = new TClientDataSet(dm);
  lines->SetRemoteServer(remote);
  lines->SetProviderName("pvdLines");
  lines->SetIndexFieldNames("ITEM;LINE");
  lines->SetMasterFields("ME001");
  lines->SetMasterSource(source);
  lines->Open();
  // One line of A and then one line of B are edited. Moving cds to B hides the edited line of A.
  for (const char* item : {"A", "B"}) {
    ASSERT_TRUE(cds->Locate("ME001", Variant(item), {}));
    ASSERT_EQ(lines->RecordCount(), 1);
    lines->Edit();
    dm->FillAuditFields(lines);
    lines->Post();
  }
  // The lines of A are hidden now; they are saved all the same.
  ASSERT_TRUE(dm->SaveDataSet(lines));
  const auto& rows = memory->Table("pvdLines").Rows;
  // Both lines are stored one step on (10 to 11, 20 to 21), so the save reached the hidden line of
  // A. Afterwards the master link filters to B again.
  EXPECT_EQ(rows[0].At(2).AsInteger(), 11);
  EXPECT_EQ(rows[1].At(2).AsInteger(), 21);
  EXPECT_EQ(lines->RecordCount(), 1) << "the link stands again";
  EXPECT_EQ(lines->FieldByName("ITEM")->AsString(), "B");
}

TEST_F(RadicalTest, ARefusedSaveKeepsTheChangeCountedOnce) {
  // The stored row keeps 998 and the change stays in the log with its mark, so a later edit does
  // not count it a second time.
  memory->Table("pvdCost").Refuse = [](const TDeltaChange&) { return std::string("locked"); };
  EditItem("A", 2);
  EXPECT_FALSE(dm->SaveDataSet(cds));
  EXPECT_EQ(StoredFlag("A"), 998);
  EXPECT_EQ(cds->ChangeCount(), 1);
  EXPECT_LT(Flag(), 0) << "the refused record keeps its mark";
  EditItem("A", 3);  // edited again after the failure
  memory->Table("pvdCost").Refuse = nullptr;
  ASSERT_TRUE(dm->SaveDataSet(cds));
  // After the second, accepted save the value is the later edit (3), and FLAG moved only once,
  // from 998 to 999.
  EXPECT_EQ(StoredFlag("A"), 999);
  EXPECT_DOUBLE_EQ(Stored("A").At(2).AsDouble(), 3.0);
}

// A provider that fails while applying.
class FailingServer : public TMemoryProviderServer {
 public:
  // ApplyUpdates throws for the whole call, unlike Refuse, which answers each change. SaveDataSet
  // is expected to rethrow this error.
  Variant ApplyUpdates(const std::string&, const Variant&, int) override { throw EDatabaseError("link down"); }
};

TEST_F(RadicalTest, ASaveErrorIsLoggedAndRaisedAgain) {
  TempFolder folder;
  // The settings file named by PMV21_REGISTRY gives the client path, and the alert log is written
  // under its Log folder in a file named for today's date.
  folder.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder.Path() + "\n");
  ScopedEnv registry("PMV21_REGISTRY", (folder.Path() + "registry.ini").c_str());
  auto failing = std::make_shared<FailingServer>();
  failing->AddProvider("pvdCost", CostFields(), {CostRow("A", 4)});
  cds->Close();
  remote->SetProviderServer(failing);
  cds->Open();
  EditItem("A", 2);
  EXPECT_THROW(dm->SaveDataSet(cds), EDatabaseError);
  // The row was stored with FLAG 4, so the unsent edit keeps the mark of 5.
  EXPECT_EQ(Flag(), knl::FlagMark(5)) << "the unsent change keeps its mark";
  const std::string log =
      ReadFile(folder.Path() + "Log/Alert_Class knlRadical-311_" + FormatDateTime("yyyymmdd", Now()) + ".log");
  EXPECT_NE(log.find("link down"), std::string::npos);
}

TEST(FlagMark, IsNegativeForEveryValueAndComesBack) {
  // Every value in 0..999 maps to a negative mark and back. NextFlag wraps 999 to 0, and
  // FlagValueOfMark passes a value that is not negative through unchanged.
  for (int value = 0; value < 1000; ++value) {
    ASSERT_LT(knl::FlagMark(value), 0);
    ASSERT_EQ(knl::FlagValueOfMark(knl::FlagMark(value)), value);
  }
  EXPECT_EQ(knl::NextFlag(999), 0);
  EXPECT_EQ(knl::FlagValueOfMark(7), 7);
}

TEST_F(RadicalTest, AuditFieldLabelsAndState) {
  // Audit field names are matched without regard to case. A field outside the audit set, such as
  // ME001, is not one.
  EXPECT_TRUE(dm->IsAuditField("modi_date"));
  EXPECT_TRUE(dm->IsAuditField("Flag"));
  EXPECT_FALSE(dm->IsAuditField("ME001"));
  // Only audit fields get the built-in labels. ME001 keeps its own name as its label.
  dm->LabelAuditFields(cds);
  EXPECT_EQ(cds->FieldByName("COMPANY")->DisplayLabel(), "公司编号");
  EXPECT_EQ(cds->FieldByName("MODI_DATE")->DisplayLabel(), "更改日期");
  EXPECT_EQ(cds->FieldByName("FLAG")->DisplayLabel(), "标识");
  EXPECT_EQ(cds->FieldByName("ME001")->DisplayLabel(), "ME001");
  // With false, the audit fields are hidden and made editable while other fields stay visible.
  // With true, they are read-only again, and the dataset's controls are left enabled either way.
  dm->SetAuditFieldsState(cds, false);
  EXPECT_FALSE(cds->FieldByName("CREATOR")->Visible());
  EXPECT_FALSE(cds->FieldByName("CREATOR")->ReadOnly());
  EXPECT_TRUE(cds->FieldByName("ME003")->Visible());
  dm->SetAuditFieldsState(cds, true);
  EXPECT_TRUE(cds->FieldByName("FLAG")->ReadOnly());
  EXPECT_FALSE(cds->ControlsDisabled());
}

TEST_F(RadicalTest, NullFieldsGetDefaultsWithoutValidation) {
  // Each field type is covered once, and K is given a value to show that a field that is not null
  // is left alone.
  memory->AddProvider("pvdMixed", {PacketField("S", ftString, 4), PacketField("I", ftInteger),
                                   PacketField("SI", ftSmallint), PacketField("F", ftFloat), PacketField("D", ftDate),
                                   PacketField("K", ftString, 4)});
  auto* mixed = new TClientDataSet(dm);
  mixed->SetRemoteServer(remote);
  mixed->SetProviderName("pvdMixed");
  mixed->Open();
  int validations = 0;
  // Every field counts OnValidate calls. The count is reset after K is set, so only calls made
  // during the fill are counted.
  for (int i = 0; i < mixed->FieldCount(); ++i) mixed->Fields(i)->OnValidate = [&](TField*) { ++validations; };
  mixed->FieldByName("I")->SetReadOnly(true);
  mixed->Append();
  mixed->FieldByName("K")->SetAsString("kept");
  validations = 0;
  dm->FillNullDefaults(mixed);
  EXPECT_EQ(validations, 0);
  EXPECT_FALSE(mixed->FieldByName("S")->IsNull());
  EXPECT_EQ(mixed->FieldByName("S")->AsString(), "");
  EXPECT_EQ(mixed->FieldByName("I")->Value(), Variant(0));
  EXPECT_EQ(mixed->FieldByName("SI")->Value(), Variant(0));
  EXPECT_EQ(mixed->FieldByName("F")->Value(), Variant(0.0));
  EXPECT_TRUE(mixed->FieldByName("D")->IsNull());
  EXPECT_EQ(mixed->FieldByName("K")->AsString(), "kept");
  EXPECT_TRUE(mixed->FieldByName("I")->ReadOnly());
  mixed->FieldByName("S")->SetAsString("x");
  EXPECT_EQ(validations, 1) << "OnValidate is back";
}

// ---- Key conditions ------------------------------------------------------------

TEST_F(RadicalTest, KeyConditionsQuoteTextsAndDatesAndKeepAliasesInStep) {
  // One row with a quote in the text, a negative number, a date and a null, so every way of
  // writing a value in a condition is used.
  memory->AddProvider("pvdKeys", {PacketField("ME001", ftString, 20), PacketField("ME002", ftString, 6),
                                  PacketField("N", ftInteger), PacketField("D", ftDate), PacketField("X", ftString, 4)},
                      {Variant::ArrayOf({Variant("O'Neil"), Variant("202401"), Variant(-7),
                                         Variant::FromDateTime(EncodeDate(2024, 3, 5)), Variant::Null()})});
  auto* keys = new TClientDataSet(dm);
  keys->SetRemoteServer(remote);
  keys->SetProviderName("pvdKeys");
  keys->Open();
  // Fields and aliases are comma-separated lists matched by position. The nth alias replaces the
  // nth field name. A dotted alias also replaces the prefix, and an empty alias keeps the field
  // name. Text is quoted with inner quotes doubled, dates become 'yyyy-mm-dd', numbers are written
  // bare, null becomes IS NULL, and terms are joined with " and ". Worked case: NOPE uses up
  // A.COL1 and is dropped, so ME002 gets B.COL2 and B replaces the prefix T.
  struct Case {
    const char* fields;
    const char* prefix;
    const char* aliases;
    const char* expected;
  } cases[] = {
      {"ME001,ME002", "CSTME", "", "CSTME.ME001='O''Neil' and CSTME.ME002='202401'"},
      // The table before a name is dropped from the name; as the alias it is the prefix.
      {"CSTME.ME002", "", "", "CSTME.ME002='202401'"},
      {"CSTME.ME002", "T", "M2", "T.M2='202401'"},
      {"N,D", "T", "", "T.N=-7 and T.D='2024-03-05'"},
      {"X", "T", "", "T.X IS NULL"},
      // A name the dataset lacks still takes its alias with it.
      {"NOPE,ME002", "T", "A.COL1,B.COL2", "B.COL2='202401'"},
      {"ME001, ME002", "T", ",M2", "T.ME001='O''Neil' and T.M2='202401'"},
      {"NOPE", "T", "", ""},
  };
  for (const auto& c : cases) {
    // Starts with a value so each case shows that the condition is overwritten, not appended to;
    // the last case leaves it empty.
    std::string condition = "stale";
    dm->BuildKeyCondition(keys, c.fields, condition, c.prefix, c.aliases);
    EXPECT_EQ(condition, c.expected) << c.fields;
  }
}

// ---- Code checks ------------------------------------------------------------------

class CheckCodeTest : public RadicalTest {
 protected:
  // A second scripted object acts as the validator. CheckValue receives the parameter array in
  // argument 3 and writes its answer to argument 4. Only codes A and B are known, and each answers
  // its name and the unit PCS. Record A is left in edit, and the field's label Item appears in the
  // messages.
  void SetUp() override {
    RadicalTest::SetUp();
    Variant validatorObject;
    std::tie(validator, validatorObject) = MakeScripted();
    broker->SetValidatorObject(validatorObject);
    // Known codes answer their name and unit.
    validator->On("CheckValue", [this](VarArgs& a) {
      lastParams = a[3].Get();
      const std::string code = VarToStr(a[3].Get().At(0));
      if (code != "A" && code != "B") return Variant(false);
      a[4].Set(Variant::ArrayOf({Variant("name of " + code), Variant("PCS")}));
      return Variant(true);
    });
    ASSERT_TRUE(cds->Locate("ME001", Variant("A"), {}));
    cds->Edit();
    item = cds->FieldByName("ME001");
    item->SetDisplayLabel("Item");
  }

  std::shared_ptr<ScriptedObject> validator;
  Variant lastParams;
  TField* item = nullptr;
};

TEST_F(CheckCodeTest, SeveritiesDecideMessagesAndAborts) {
  Variant out;
  // A known code passes, gives the answer through out, and sends the field's value as a
  // one-element array.
  EXPECT_TRUE(dm->CheckCode(item, "INVMB", "E", out, Variant(), "01"));
  EXPECT_EQ(out.At(0).AsString(), "name of A");
  EXPECT_EQ(lastParams, Variant::ArrayOf({Variant("A")}));

  item->SetAsString("ZZ");
  // With severity E, an unknown code shows one error message that starts with its code and the
  // field's label, then aborts.
  EXPECT_THROW(dm->CheckCode(item, "INVMB", "E", out, Variant(), "01"), EAbort);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].rfind("E000001Item", 0), 0u) << window.messages[0];

  window.answer = 1;  // OK: carry on, the check still failed
  // With severity W, a warning is shown. An OK answer returns false and lets the caller go on,
  // while Cancel aborts.
  EXPECT_FALSE(dm->CheckCode(item, "INVMB", "W", out, Variant(), "01"));
  EXPECT_EQ(window.messages.back().rfind("W000004Item", 0), 0u);
  window.answer = 2;  // Cancel
  EXPECT_THROW(dm->CheckCode(item, "INVMB", "W", out, Variant(), "01"), EAbort);

  const size_t shown = window.messages.size();
  // The quiet form fails the same way but adds no message.
  EXPECT_FALSE(dm->CheckCodeQuiet(item, "INVMB", out, Variant(), "01"));
  EXPECT_EQ(window.messages.size(), shown);

  // An empty field passes without asking.
  item->SetAsString("");
  const size_t calls = validator->calls.size();
  // An empty field passes, and the validator is not even called.
  EXPECT_TRUE(dm->CheckCode(item, "INVMB", "E", out, Variant(), "01"));
  EXPECT_EQ(validator->calls.size(), calls);
}

TEST_F(CheckCodeTest, ParametersDefaultToTheFieldValue) {
  struct Case {
    Variant params;
    Variant sent;
  } cases[] = {
      {Variant(), Variant::ArrayOf({Variant("A")})},
      {Variant::Null(), Variant::ArrayOf({Variant("A")})},
      {Variant("   "), Variant::ArrayOf({Variant("A")})},
      {Variant("B"), Variant::ArrayOf({Variant("B")})},
      {Variant::ArrayOf({Variant("B"), Variant(2)}), Variant::ArrayOf({Variant("B"), Variant(2)})},
  };
  for (const auto& c : cases) {
    Variant out;
    dm->CheckCodeQuiet(item, "INVMB", out, c.params, "01");
    EXPECT_EQ(lastParams, c.sent) << VarToStr(c.params);
  }
}

TEST_F(CheckCodeTest, FillAndListWriteTheAnswer) {
  cds->FieldByName("CREATOR")->SetReadOnly(true);
  // The answer's elements go into the listed fields in order: spaces after commas are trimmed,
  // NOPE is skipped because the dataset lacks it, and read-only CREATOR is written anyway.
  ASSERT_TRUE(dm->CheckCodeAndFill(item, "INVMB", "E", Variant(), "MODIFIER, CREATOR,NOPE", "01"));
  EXPECT_EQ(cds->FieldByName("MODIFIER")->AsString(), "name of A");
  EXPECT_EQ(cds->FieldByName("CREATOR")->AsString(), "PCS");
  item->SetAsString("");
  // An empty code passes and clears the listed fields, and CREATOR stays read-only.
  ASSERT_TRUE(dm->CheckCodeAndFill(item, "INVMB", "E", Variant(), "MODIFIER,CREATOR", "01"));
  EXPECT_EQ(cds->FieldByName("MODIFIER")->AsString(), "");
  EXPECT_EQ(cds->FieldByName("CREATOR")->AsString(), "");
  EXPECT_TRUE(cds->FieldByName("CREATOR")->ReadOnly());

  item->SetAsString("B");
  Variant list;
  EXPECT_TRUE(dm->CheckCodeList(item, "INVMB", list, Variant(), "01"));
  // The list form gives the count of answer elements first, then the elements. A failed check
  // leaves only a count of 0.
  EXPECT_EQ(list, Variant::ArrayOf({Variant(2), Variant("name of B"), Variant("PCS")}));
  item->SetAsString("ZZ");
  EXPECT_FALSE(dm->CheckCodeList(item, "INVMB", list, Variant(), "01"));
  EXPECT_EQ(list, Variant::ArrayOf({Variant(0)}));
}

// ---- Controls helpers the data module uses ------------------------------------------

TEST_F(RadicalTest, ForceFieldTextCutsWithoutSplittingACharacter) {
  memory->AddProvider("pvdText", {PacketField("T", ftString, 10), PacketField("N", ftInteger)});
  auto* texts = new TClientDataSet(dm);
  texts->SetRemoteServer(remote);
  texts->SetProviderName("pvdText");
  texts->Open();
  texts->Append();
  TField* t = texts->FieldByName("T");
  t->SetReadOnly(true);
  // T holds 10 bytes and the text needs 11 under the fixture's code page. Cutting at 10 would
  // split the two-byte character, so only 9 bytes are kept. The field stays read-only.
  EXPECT_TRUE(ForceFieldText(t, "123456789中"));  // the 10th byte starts 中
  EXPECT_EQ(t->AsString(), "123456789");
  EXPECT_TRUE(t->ReadOnly());
  EXPECT_TRUE(ForceFieldText(t, "12345中文"));  // 9 bytes: fits
  EXPECT_EQ(t->AsString(), "12345中文");
  // With true as the third argument, the text is written to a field that is not a string, here an
  // integer.
  EXPECT_TRUE(ForceFieldText(texts->FieldByName("N"), "42", true));
  EXPECT_EQ(texts->FieldByName("N")->AsInteger(), 42);
  // A null field returns false.
  EXPECT_FALSE(ForceFieldText(nullptr, "x"));
}

TEST_F(RadicalTest, SuspendedEventsComeBackAsTheyWere) {
  int posts = 0;
  cds->AfterPost = [&](TDataSet*) { ++posts; };
  TMethodList saved;
  // Each requested name gets one entry in saved, in order. A name that is not an event, or not an
  // existing member, gets an entry with an empty name. AfterPost is cleared while suspended.
  SuspendEvents(cds, {"AfterPost", "AfterInsert", "NoSuchEvent", "Name"}, saved);
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].Name, "AfterPost");
  EXPECT_EQ(saved[2].Name, "") << "a name that is not an event leaves an empty entry";
  EXPECT_EQ(saved[3].Name, "");
  EXPECT_FALSE(cds->AfterPost);
  // Resuming writes the saved state back. So AfterInsert, empty when suspended, is emptied again,
  // and the Name property is untouched.
  cds->AfterInsert = [](TDataSet*) {};  // set in between: overwritten on resume
  ResumeEvents(cds, saved);
  EXPECT_TRUE(cds->AfterPost);
  EXPECT_FALSE(cds->AfterInsert);
  EXPECT_EQ(cds->Name(), "cdsMain");
}

TEST_F(RadicalTest, RefreshTodayAsksTheServerAndFallsBackToTheLocalDate) {
  // The local clock is pinned at noon on a fixed day, so the fallback date is known.
  ScopedClock clock(EncodeDate(2026, 1, 2) + 0.5);
  auto [server, serverVar] = MakeScripted();
  server->Answer("Whatis", Variant("20991231"));
  dm->SetServerObject(serverVar);
  // RefreshToday asks the server object's Whatis with TODAY and takes the answer as the day.
  dm->RefreshToday();
  EXPECT_EQ(dm->Today(), "20991231");
  EXPECT_EQ(server->calls.at(0).args.at(0), Variant("TODAY"));
  server->On("Whatis", [](VarArgs&) -> Variant { throw EOleError("gone"); });
  // When the call throws, the day falls back to the local clock's date in yyyymmdd form: 20260102
  // for the pinned clock.
  dm->RefreshToday();
  EXPECT_EQ(dm->Today(), "20260102");
}

// ---- Connecting ----------------------------------------------------------------------

// A workstation in a temporary folder whose settings name a server, and a
// demo database behind the in-process server objects.
class ConnectTest : public RadicalTest {
 protected:
  // Each test gets its own folder, settings file and demo database. The server classes are
  // registered with a lambda that reads the database path, and the broker is set to the demo user,
  // company and program.
  void SetUp() override {
    RadicalTest::SetUp();
    folder = std::make_unique<TempFolder>();
    std::filesystem::create_directories(folder->Path() + "client");
    registry = std::make_unique<ScopedEnv>("PMV21_REGISTRY", (folder->Path() + "registry.ini").c_str());
    database = folder->Path() + "demo.sqlite";
    testdb::CreateDemoDatabase(database);
    appserver::RegisterServerClasses([this] { return database; });
    broker->SetUserID(appserver::kDemoUserFull);
    broker->SetCompanyID(appserver::kDemoCompany);
    broker->SetProgramID(appserver::kProgramId);
  }
  void TearDown() override {
    // The data module and its server objects go before the database does.
    window.DestroyComponents();
    UnregisterOleClass(appserver::kAppServerProgId);
    UnregisterOleClass(appserver::kLookupServerProgId);
  }

  // Writes the settings file, with the client path under client/ and the server path at the
  // folder, and the client settings file with the given lines in its server section. Tests call it
  // before connecting, and the test with no installation removes the settings file first.
  void Install(const std::string& serverLines) {
    folder->Write("registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder->Path() +
                                      "client/\nServerPath=" + folder->Path() + "\n");
    folder->Write("client/CorvaneC.ini", "[Server Information]\n" + serverLines);
  }

  std::unique_ptr<TempFolder> folder;
  std::unique_ptr<ScopedEnv> registry;
  std::string database;
};

TEST_F(ConnectTest, LabelsAndDisplayTextsFollowTheOwnerWindowsCodePage) {
  // The UI code page is set to 950, and the form built next reads it and reports interface mode 2.
  Install("ComputerName=127.0.0.1\n[CodePage]\nUICodePage=950\n");  // a Big5 interface
  // The form is freed at the end of the test through Free, which also frees the module and the
  // dataset it owns.
  std::unique_ptr<TKXForm, void (*)(TKXForm*)> form(new TKXForm(nullptr), [](TKXForm* f) { f->Free(); });
  ASSERT_EQ(form->InterfaceMode(), 2);
  auto* owned = CreateForm<TTestDm>(form.get());
  auto* data = new TClientDataSet(owned);
  data->SetRemoteServer(remote);
  data->SetProviderName("pvdCost");
  data->Open();
  data->FieldByName("ME001")->SetDisplayLabel("录入者");
  // Labels set by a module owned by this window pass through the window's converter.
  owned->LabelAuditFields(data);
  // Texts pass the window's converter (GB2312 to Big5 for this interface).
  EXPECT_EQ(data->FieldByName("COMPANY")->DisplayLabel(), form->KxConverter->ToDisplay("公司编号"));
  // PrepareDisplayTexts converts existing labels, so ME001's label is converted while ME002, which
  // has no label of its own, keeps its name. Text handlers are hooked on string fields only.
  owned->PrepareDisplayTexts();
  EXPECT_EQ(data->FieldByName("ME001")->DisplayLabel(), form->KxConverter->ToDisplay("录入者"));
  EXPECT_EQ(data->FieldByName("ME002")->DisplayLabel(), "ME002");
  ASSERT_TRUE(data->FieldByName("ME001")->OnGetText);
  ASSERT_TRUE(data->FieldByName("ME001")->OnSetText);
  EXPECT_FALSE(data->FieldByName("ME003")->OnGetText) << "numbers keep their own text";

  // A module without a window keeps the built-in texts.
  dm->LabelAuditFields(cds);
  EXPECT_EQ(cds->FieldByName("COMPANY")->DisplayLabel(), "公司编号");
  dm->PrepareDisplayTexts();
  EXPECT_EQ(cds->FieldByName("COMPANY")->DisplayLabel(), "公司编号");
}

TEST_F(ConnectTest, TheLocalAddressRunsTheServerObjectsInProcess) {
  Install("ComputerName=127.0.0.1\nServerPort=2110\n");
  ASSERT_TRUE(dm->ConnectServer());
  EXPECT_EQ(dm->ConnectAnswer(), 0);
  EXPECT_TRUE(dm->IsLocalServer());
  EXPECT_EQ(dm->MIDAS()->Port(), 2110);
  EXPECT_TRUE(dm->ServerObject().IsObject());
  EXPECT_TRUE(dm->MIDAS()->Connected());
  EXPECT_TRUE(dm->scLookUpData()->Connected());
  EXPECT_EQ(dm->scLookUpData()->Address(), "127.0.0.1");
  // A full connect calls AfterConnect once and fills the broker's server data, and no message is
  // shown.
  EXPECT_EQ(dm->afterConnects, 1);
  EXPECT_EQ(broker->ServerData().Values("USER_GROUP"), "ADMIN");
  EXPECT_EQ(broker->ServerData().Values("M11_TABLE"), "CSTME");
  EXPECT_TRUE(window.messages.empty());
  dm->RefreshToday();
  EXPECT_EQ(dm->Today().size(), 8u);

  // Saved conditions go through the connection: a new one reaches the
  // server with FLAG 1 and the creator from the connection.
  broker->SetUserGroup("ADMIN");
  // The saved-conditions dataset goes through the live connection. Filling and saving a new
  // condition stores it with FLAG 1 and the connection's user as creator.
  dm->cdsSaveCondition()->Open();
  const int before = dm->cdsSaveCondition()->RecordCount();
  dm->cdsSaveCondition()->Append();
  dm->cdsSaveCondition()->FieldByName("NCONDITION")->SetAsString("mine");
  dm->cdsSaveCondition()->FieldByName("PROGRAMME")->SetAsString(appserver::kProgramId);
  dm->cdsSaveCondition()->FieldByName("VCONDITION")->SetAsString("ME001='A'");
  dm->FillAuditFields(dm->cdsSaveCondition());
  dm->cdsSaveCondition()->Post();
  ASSERT_TRUE(dm->SaveDataSet(dm->cdsSaveCondition()));
  dm->cdsSaveCondition()->Close();
  dm->cdsSaveCondition()->Open();
  EXPECT_EQ(dm->cdsSaveCondition()->RecordCount(), before + 1);
  ASSERT_TRUE(dm->cdsSaveCondition()->Locate("NCONDITION", Variant("mine"), {}));
  EXPECT_EQ(dm->cdsSaveCondition()->FieldByName("FLAG")->AsInteger(), 1);
  EXPECT_EQ(dm->cdsSaveCondition()->FieldByName("CREATOR")->AsString(), appserver::kDemoUserFull);
}

TEST_F(ConnectTest, ARecordChangedByAnotherUserIsARefusedSave) {
  Install("ComputerName=127.0.0.1\n");
  ASSERT_TRUE(dm->ConnectServer());
  // No ServerPort in the settings, so the default port is used.
  EXPECT_EQ(dm->MIDAS()->Port(), 211);
  auto* main = new TClientDataSet(dm);
  main->SetRemoteServer(dm->MIDAS());
  main->SetProviderName("pvdMain");
  main->DataRequest(EncodeDataRequest("CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202507'", ""));
  main->Open();
  ASSERT_EQ(main->RecordCount(), 1);
  const int flag = main->FieldByName("FLAG")->AsInteger();

  // Another user saves the same record first.
  appserver::TAppServerObject other(database);
  // A second server object on the same database is another user's session. Connect returns 0 on
  // success.
  ASSERT_EQ(other.Connect(Variant::ArrayOf({Variant(appserver::kProgramId), Variant(appserver::kDemoUserFull),
                                            Variant(appserver::kDemoCompany), Variant("DEMO"), Variant(true),
                                            Variant(false)})),
            0);
  auto* theirs = new TClientDataSet(dm);
  auto* otherConnection = new TCustomRemoteServer(dm);
  // other lives on the stack, so the shared pointer gets a deleter that does nothing and never
  // frees it.
  otherConnection->SetAppServer(Variant(AutomationPtr(std::shared_ptr<IAutomationObject>(&other, [](auto*) {}))));
  theirs->SetRemoteServer(otherConnection);
  theirs->SetProviderName("pvdMain");
  theirs->DataRequest(EncodeDataRequest("CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202507'", ""));
  theirs->Open();
  theirs->Edit();
  theirs->FieldByName("ME003")->SetAsFloat(111);
  dm->FillAuditFields(theirs);
  theirs->Post();
  // The other user's save moves the stored FLAG one step first.
  ASSERT_TRUE(dm->SaveDataSet(theirs));

  main->Edit();
  main->FieldByName("ME003")->SetAsFloat(222);
  dm->FillAuditFields(main);
  main->Post();
  // Our save is refused because the record changed under us. The change stays in the log with the
  // mark of the next value, and the stored row keeps the other user's value and FLAG.
  EXPECT_FALSE(dm->SaveDataSet(main));
  EXPECT_EQ(main->ChangeCount(), 1);
  EXPECT_EQ(main->FieldByName("FLAG")->AsInteger(), knl::FlagMark(knl::NextFlag(flag)));
  theirs->Close();
  theirs->Open();
  EXPECT_DOUBLE_EQ(theirs->FieldByName("ME003")->AsFloat(), 111);
  EXPECT_EQ(theirs->FieldByName("FLAG")->AsInteger(), knl::NextFlag(flag));
  theirs->Close();
}

TEST_F(ConnectTest, ARefusedConnectLeavesNoServerDataAndOpensNothing) {
  Install("ComputerName=127.0.0.1\n");
  // An unknown user makes the server refuse, and the stale server data set here shows that a
  // refusal empties it.
  broker->SetUserID("NOBODY");
  broker->ServerData().SetText("POWER_DATA=stale");
  EXPECT_FALSE(dm->ConnectServer());
  // The server's refusal code is kept as the connect answer. Nothing is connected, AfterConnect
  // does not run, and one E000004 message is shown.
  EXPECT_EQ(dm->ConnectAnswer(), appserver::kConnectUnknownUser);
  EXPECT_EQ(dm->afterConnects, 0);
  EXPECT_EQ(broker->ServerData().Count(), 0);
  EXPECT_FALSE(dm->ServerObject().IsObject());
  EXPECT_FALSE(dm->MIDAS()->Connected());
  EXPECT_FALSE(dm->scLookUpData()->Connected());
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].rfind("E000004", 0), 0u);
}

TEST_F(ConnectTest, WithoutAServerNothingIsTriedAndItIsAnError) {
  struct Case {
    bool registered;
    const char* settings;
    const char* message;
  } cases[] = {
      {false, "", "E000015"},                 // no installation at all
      {true, "ComputerName= ; \n", "E000016"},  // no server address
  };
  // The settings file is removed each time, so the first case has no installation at all. In the
  // second, ComputerName holds only a blank and a semicolon, which counts as no address.
  for (const auto& c : cases) {
    std::filesystem::remove(folder->Path() + "registry.ini");
    if (c.registered) Install(c.settings);
    window.messages.clear();
    // Both cases throw ENoAppServer with answer -1 and show one message, before any connection is
    // tried.
    EXPECT_THROW(dm->ConnectServer(), ENoAppServer);
    EXPECT_EQ(dm->ConnectAnswer(), -1);
    EXPECT_EQ(dm->afterConnects, 0);
    EXPECT_TRUE(dm->MIDAS()->Address().empty() || !dm->MIDAS()->Connected());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].rfind(c.message, 0), 0u) << window.messages[0];
  }
}

// A socket server (TLS, its certificate trusted through PMV21_TLS_CA) that
// checks passwords: the data module presents the broker's user and the
// password the host object gives (LoginPassword) on both of its
// connections; a wrong or missing one is refused.
TEST_F(ConnectTest, ASocketServerGetsTheUserAndTheHostsPassword) {
  std::string certificate = folder->Path() + "server.pem", key = folder->Path() + "server.key";
  std::string makeCertificate = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.2 -addext "
                                "subjectAltName=IP:127.0.0.2 -keyout '" + key + "' -out '" + certificate + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(makeCertificate.c_str()), 0);
  ScopedEnv trust("PMV21_TLS_CA", certificate.c_str());
  net::ObjectServerOptions options;
  options.tls = net::TTlsContext::Server(certificate, key);
  options.address = "127.0.0.2";
  // Port 0 lets the server choose its port. The port is read after Start and written into the
  // settings.
  options.port = 0;
  options.log = [](const std::string&) {};
  options.createObject = [this](const std::string& name) -> AutomationPtr {
    if (name == appserver::kAppServerProgId) return std::make_shared<appserver::TAppServerObject>(database);
    if (name == appserver::kLookupServerProgId) return std::make_shared<appserver::TLookupServerObject>(database);
    return nullptr;
  };
  // Each kind of server object checks the user and password against its own session, so both
  // connections of the data module must present them.
  options.authenticate = [](IAutomationObject& object, const std::string& user, const std::string& password) {
    if (auto* server = dynamic_cast<appserver::TAppServerObject*>(&object))
      return server->Session().Authenticate(user, password);
    if (auto* lookup = dynamic_cast<appserver::TLookupServerObject*>(&object))
      return lookup->Session().Authenticate(user, password);
    return false;
  };
  net::TObjectServer server(options);
  server.Start();
  // Run serves on its own thread while the test connects from this one.
  std::thread serving([&] { server.Run(); });
  Install("ComputerName=127.0.0.2\nServerPort=" + std::to_string(server.Port()) + "\n");

  struct Case {
    const char* what;
    bool hostAnswers;
    std::string password;
    bool connects;
  } cases[] = {
      {"a host without the member", false, "", false},
      {"a wrong password", true, "wrong", false},
      {"no password", true, "", false},
      {"the right password", true, testdb::kTestPassword, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new host object, so LoginPassword is answered only where the case says so.
    auto [host, hostVar] = MakeScripted();
    test_support::AnswerMessages(*host);
    if (c.hostAnswers) host->Answer("LoginPassword", Variant(c.password));
    broker->SetHostObject(hostVar);
    if (c.connects) {
      ASSERT_TRUE(dm->ConnectServer());
      EXPECT_EQ(dm->ConnectAnswer(), 0);
      EXPECT_FALSE(dm->IsLocalServer());
      EXPECT_EQ(dm->MIDAS()->UserName(), appserver::kDemoUserFull);
      EXPECT_TRUE(dm->scLookUpData()->Connected());
      EXPECT_EQ(broker->ServerData().Values("M11_TABLE"), "CSTME");
      // Without trusting the certificate the server is refused.
      ScopedEnv distrust("PMV21_TLS_CA", "");
      EXPECT_ANY_THROW(dm->ConnectServer());
    } else {
      EXPECT_THROW(dm->ConnectServer(), EServerError);
      EXPECT_FALSE(dm->ServerObject().IsObject());
      EXPECT_EQ(dm->afterConnects, 0);
    }
  }
  // The data module and its connections are destroyed while the server still runs. Stop is called
  // before the serving thread is joined.
  window.DestroyComponents();
  server.Stop();
  serving.join();
}

TEST_F(ConnectTest, AnUnreachableServerIsAnError) {
  // A port nothing listens on: the connection fails at once.
  Install("ComputerName=localhost\nServerPort=1\n");
  EXPECT_ANY_THROW(dm->ConnectServer());
  EXPECT_FALSE(dm->IsLocalServer());
  EXPECT_FALSE(dm->ServerObject().IsObject());
  EXPECT_EQ(dm->afterConnects, 0);
}

}  // namespace
