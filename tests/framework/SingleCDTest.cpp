// The single-table data module: sorting by a column, the multi-select
// column, digit groups, carry-over values and mode values of new records,
// refused records, the detail permission check, user-defined field
// defaults, colour synchronisation and fetching everything.
#include "framework/SingleCD.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "server/Brokers.h"
#include "support/FakeBrokerOwner.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "support/TempFolder.h"

namespace {

using test_support::FakeBrokerOwner;
using test_support::MakeScripted;
using test_support::ScriptedObject;

// The window as the single-table data module sees it.
class TSingleWindow : public FakeBrokerOwner, public TSingleOwner {
 public:
  // Mode 1 is the editing mode, the only one for which RecordEditMode answers true. The tests set
  // mode to 2 before appending records that should count as added, and reset it to 0 for browsing.
  bool RecordEditMode() const override { return mode == 1; }
  void RecordScrolled() override {}
  bool RequiredFieldsFilled() override { return true; }
  uint8_t RecordMode() const override { return mode; }
  // The saved-edit case of the colour test expects this fixed condition in colorQueries. Saving an
  // edit re-runs the colour query with the last main condition.
  std::string LastMainCondition() const override { return "ME001>'A'"; }
  std::string LastMainOrder() const override { return "ME001"; }
  // Each colour request is appended in call order, so the colour test can check the order of
  // requests. An edit save adds the condition and an insert save adds "current".
  bool OpenColorData(const std::string& condition, const std::string&) override {
    colorQueries.push_back(condition);
    return true;
  }
  bool OpenColorForCurrent() override {
    colorQueries.push_back("current");
    return true;
  }
  bool ColorManaged() const override { return colorManaged; }
  void ResetColors() override { colored.clear(); }
  // Only the ME001 value of the colour record handed over is kept, which tells the test whose
  // colour was taken. ResetColors empties it when the record has no colour row.
  void TakeColors(TDataSet* colors) override { colored = colors->FieldByName("ME001")->AsString(); }
  // The multi-select marker field reads this flag, showing Y when it is true and N when it is
  // false.
  bool CurrentRecordSelected() const override { return selected; }
  const TUDFFields* UdfDefaults() const override { return &udfs; }
  // Defaults to 936. The packet test changes it per case to check in which language the marker
  // column is labelled.
  std::string OwnerCodePage() const override { return codePage; }

  // Read by RecordEditMode and RecordMode: 0 browses, 1 edits and 2 adds.
  uint8_t mode = 0;
  bool colorManaged = false, selected = false;
  std::vector<std::string> colorQueries;
  std::string colored;
  TUDFFields udfs;
  std::string codePage = "936";
};

class TTestSingle : public TdmSingle {
 public:
  // Points cdsMain at the pvdMain provider that SetUp registers. It also exposes SetServerObject,
  // so the detail rights test can hand in a scripted server.
  explicit TTestSingle(TComponent* owner) : TdmSingle(owner) { cdsMain()->SetProviderName("pvdMain"); }
  using TdmSingle::SetServerObject;
};

// ME001 and ME002 carry pfKey, the same pair that M11_KEY names in SetUp. ME003 is the quantity
// the sort and colour tests read.
TPacketMetaData MainFields() {
  return {PacketField("ME001", ftString, 20, pfKey), PacketField("ME002", ftString, 6, pfKey),
          PacketField("ME003", ftFloat), PacketField("FLAG", ftString, 4)};
}

// Builds one packet row in MainFields order, with FLAG always "0".
Variant Row(const std::string& item, const std::string& month, double value) {
  return Variant::ArrayOf({Variant(item), Variant(month), Variant(value), Variant("0")});
}

class SingleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The broker, host and counter objects are wired before the module is created, so SetBroker on
    // the new module finds them in place.
    broker = test_support::NewTestBroker(&window);
    broker->SetHostObject(scripted.hostVar);
    broker->SetCounterObject(scripted.counterVar);
    scripted.counter->On("GETCOUNTER", [this](VarArgs& a) {
      // Only QueryUDFData requests are answered, through udfAnswer. Every other counter method
      // gets an empty Variant.
      if (a[0].Get().AsString() == "QueryUDFData") return udfAnswer(a[1].Get());
      return Variant();
    });
    dm = CreateForm<TTestSingle>(&window);
    dm->SetBroker(broker);
    std::vector<Variant> rows;
    // (i*37)%50 for i from 0 to 49 gives each value from 0 to 49 exactly once, since 37 and 50
    // share no factor, but not in key order. I1000 holds 0, I1001 holds 37 and I1004 holds 48.
    for (int i = 0; i < 50; ++i) rows.push_back(Row("I" + std::to_string(1000 + i), "202501", (i * 37) % 50));
    memory->AddProvider("pvdMain", MainFields(), rows);
    dm->MIDAS()->SetProviderServer(memory);
    // The sort test bears out MAX_RECORD=20 as the packet size. Its descending first value is 48,
    // the largest among I1000..I1019, while the full table reaches 49.
    broker->ServerData().SetText("MAX_RECORD=20\nM11_TABLE=CSTME\nM11_KEY=ME001,ME002\n");
  }
  // The module was created with the window as owner, so destroying the window's components frees
  // it between tests.
  void TearDown() override { window.DestroyComponents(); }

  // The program's fields, declared as a program declares them.
  void DeclareFields() {
    // Tests that declare fields do so before OpenMainData. The module then works with these named
    // fields instead of only the packet's columns.
    NewField<TStringField>(dm->cdsMain(), "ME001", "品号", 20)->SetName("cdsMainME001");
    NewField<TStringField>(dm->cdsMain(), "ME002", "年月", 6)->SetName("cdsMainME002");
    NewField<TFloatField>(dm->cdsMain(), "ME003", "数量")->SetName("cdsMainME003");
    NewField<TStringField>(dm->cdsMain(), "FLAG", "FLAG", 4)->SetName("cdsMainFLAG");
    // ME003C has no packet column because it is calculated. The sort test uses it to show that
    // such a column is refused.
    auto* calc = NewField<TStringField>(dm->cdsMain(), "ME003C", "说明", 10);
    calc->SetName("cdsMainME003C");
    calc->SetFieldKind(fkCalculated);
  }
  TClientDataSet* Cds() { return dm->cdsMain(); }
  // Moves to the first record and returns its quantity as text. This is the value every sort
  // assertion compares.
  std::string First() {
    Cds()->First();
    return Cds()->FieldByName("ME003")->AsString();
  }

  // Holds the ANSI code page at 936 while each test runs.
  ScopedAnsiCodePage codePage{936};
  TSingleWindow window;
  TBrokers* broker = nullptr;
  TTestSingle* dm = nullptr;
  test_support::ScriptedHost scripted;
  std::shared_ptr<TMemoryProviderServer> memory = std::make_shared<TMemoryProviderServer>();
  // Answers nothing by default. The user-defined field test replaces it to capture the request and
  // return a value that does not fit ME003.
  std::function<Variant(const Variant&)> udfAnswer = [](const Variant&) { return Variant(); };
};

TEST_F(SingleTest, ATitleSortsAscendingThenDescendingThenAscending) {
  DeclareFields();
  ASSERT_TRUE(dm->OpenMainData());
  // With ME001 as the default order, the first click on ME003 sorts ascending, so I1000's 0 comes
  // first. The second click sorts descending, so I1004's 48 comes first. The third click is
  // ascending again.
  dm->SetDefaultOrder("ME001");
  dm->SortByField("ME003");
  EXPECT_EQ(First(), "0");
  dm->SortByField("ME003");
  EXPECT_EQ(First(), "48") << "the largest of the fetched packet";
  dm->SortByField("ME003");
  EXPECT_EQ(First(), "0");
  EXPECT_EQ(dm->SortField(), Cds()->FieldByName("ME003"));

  // A calculated column does not sort; neither does anything while editing.
  dm->SortByField("ME003C");
  // The calculated column is refused, so the sort field stays ME003 and the first record is
  // unchanged.
  EXPECT_EQ(dm->SortField(), Cds()->FieldByName("ME003"));
  EXPECT_EQ(First(), "0");
  // In mode 1 SortByField does nothing, so the record order is left as it was.
  window.mode = 1;
  dm->SortByField("ME001");
  EXPECT_EQ(First(), "0");
  window.mode = 0;

  // No field: back to the default order.
  dm->SortByField("");
  EXPECT_EQ(dm->SortField(), nullptr);
  EXPECT_EQ(Cds()->IndexFieldNames(), "ME001");
  Cds()->First();
  EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1000");
}

TEST_F(SingleTest, TheMultiSelectColumnComesFirstAndShowsTheGridsSelection) {
  DeclareFields();
  ASSERT_TRUE(dm->OpenMainData());
  // The marker is inserted at index 0 as an internal calculated field. It is read-only and hidden
  // until ShowMultiSelect(true), and its text follows CurrentRecordSelected.
  TField* marker = dm->MultiSelectedField();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->Index(), 0);
  EXPECT_EQ(marker->FieldKind(), fkInternalCalc);
  EXPECT_EQ(marker->DisplayLabel(), "选定");
  EXPECT_TRUE(marker->ReadOnly());
  EXPECT_FALSE(marker->Visible());
  EXPECT_EQ(marker->DisplayText(), "N");
  window.selected = true;
  EXPECT_EQ(marker->DisplayText(), "Y");
  dm->ShowMultiSelect(true);
  EXPECT_TRUE(marker->Visible());
  EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1000") << "the program's fields still read their columns";

  // Reopening creates no second marker.
  Cds()->Close();
  // The second open must find the existing MultiSelected field instead of adding another one, as
  // the identical pointer shows.
  ASSERT_TRUE(dm->OpenMainData());
  EXPECT_EQ(Cds()->FieldByName("MultiSelected"), marker);
}

// A dataset without declared fields: the marker column comes first and the
// packet's columns follow it, labelled in the window's language; reopening
// keeps the one marker and makes the packet's columns again.
TEST_F(SingleTest, TheMultiSelectColumnAlsoLeadsTheColumnsOfAPacket) {
  // Both 936 and 950 give the Chinese label, while 437 gives the English one.
  struct Case {
    const char* codePage;
    const char* label;
  } cases[] = {{"936", "选定"}, {"950", "选定"}, {"437", "Selected"}};
  dm->Free();  // a module per case: the marker is made once
  // Nulling dm keeps the freed module out of later use in this test.
  dm = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    window.codePage = c.codePage;
    TTestSingle* module = CreateForm<TTestSingle>(&window);
    module->SetBroker(broker);
    module->MIDAS()->SetProviderServer(memory);
    // Two opens per module: the second must rebuild the packet's four columns behind the one
    // marker made the first time.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(module->OpenMainData());
      TClientDataSet* cds = module->cdsMain();
      // Five fields: the marker plus MainFields' four columns, with no declared fields added.
      ASSERT_EQ(cds->FieldCount(), 5);
      EXPECT_EQ(cds->Fields(0), module->MultiSelectedField());
      EXPECT_EQ(cds->Fields(0)->DisplayLabel(), c.label);
      EXPECT_EQ(cds->Fields(1)->FieldName(), "ME001");
      EXPECT_EQ(cds->FieldByName("ME001")->AsString(), "I1000");
      EXPECT_EQ(cds->FieldByName("MultiSelected")->DisplayText(), "N");
      cds->Close();
    }
    module->Free();
  }
}

TEST_F(SingleTest, GroupDigitsMatchWholeNamesOnly) {
  // The value before '=' is the digit count and the names after "cdsMain:" share it. Matching is
  // by whole name, so ME007 takes 4 and not the 2 that ME007C has. ME00 and ME009 match nothing
  // and get the default of 7 passed in.
  dm->QuantityDigitGroups().Add("2=cdsMain:ME007C,ME008");
  dm->QuantityDigitGroups().Add("4=cdsMain:ME007");
  struct Case {
    const char* field;
    int digits;
  } cases[] = {{"ME007", 4}, {"ME007C", 2}, {"ME008", 2}, {"ME00", 7}, {"ME009", 7}};
  for (const Case& c : cases) EXPECT_EQ(dm->GroupDigits(c.field, 7), c.digits) << c.field;
}

TEST_F(SingleTest, AddedRecordsCarryTheLastSavedValuesOver) {
  ASSERT_TRUE(dm->OpenMainData());
  // Each entry starts with a blank placeholder. After a saved insert in mode 2 the stored text
  // keeps a trailing space, so 202512 is kept as "202512 ".
  dm->CarryOver().Add("ME002= ");
  dm->CarryOver().Add("ME003= ");
  window.mode = 2;
  Cds()->Append();
  Cds()->FieldByName("ME001")->SetAsString("NEW1");
  Cds()->FieldByName("ME002")->SetAsString("202512");
  Cds()->FieldByName("ME003")->SetAsFloat(5);
  ASSERT_TRUE(dm->SaveDataSet(Cds()));
  EXPECT_EQ(dm->CarryOver().Values("ME002"), "202512 ");

  // Keep adding: the next record starts with the carried values.
  Cds()->Append();
  // The next appended record is filled from the stored values: ME002 reads back as 202512 and
  // ME003 as 5.
  EXPECT_EQ(Cds()->FieldByName("ME002")->AsString(), "202512");
  EXPECT_DOUBLE_EQ(Cds()->FieldByName("ME003")->AsFloat(), 5);
  Cds()->FieldByName("ME001")->SetAsString("NEW2");
  ASSERT_TRUE(dm->SaveDataSet(Cds()));

  // Starting to add anew forgets them.
  dm->ResetCarryOver();
  // After ResetCarryOver the append starts blank. It is cancelled, so nothing is saved.
  Cds()->Append();
  EXPECT_EQ(Cds()->FieldByName("ME002")->AsString(), "");
  EXPECT_DOUBLE_EQ(Cds()->FieldByName("ME003")->AsFloat(), 0);
  Cds()->Cancel();

  // Saving an edit remembers nothing.
  window.mode = 1;
  Cds()->First();
  Cds()->Edit();
  Cds()->FieldByName("ME002")->SetAsString("209901");
  ASSERT_TRUE(dm->SaveDataSet(Cds()));
  EXPECT_EQ(dm->CarryOver().Values("ME002"), " ");
}

TEST_F(SingleTest, ModeValuesAndTheAutoKeyFillANewRecord) {
  ASSERT_TRUE(dm->OpenMainData());
  // The array has rows 0..1 and columns 0..2: row 0 names the field and row 1 holds its value, one
  // column per pair. The NOFIELD pair matches no field, and the append still fills the other two.
  Variant values = Variant::CreateArray(0, 1, 0, 2);
  values.At(0, 0) = "ME002";
  values.At(1, 0) = "202611";
  values.At(0, 1) = "ME003";
  values.At(1, 1) = 9;
  values.At(0, 2) = "NOFIELD";
  values.At(1, 2) = "x";
  dm->SetModeValues(values);
  // Turning auto-key on picks ME002, the second key field, and clears its Required flag.
  // KeyFieldCount still reports both keys.
  dm->SetAutoKey(true);
  EXPECT_EQ(dm->AutoKeyField(), "ME002");
  EXPECT_FALSE(Cds()->FieldByName("ME002")->Required());
  EXPECT_EQ(dm->KeyFieldCount(), 2);
  // Append fills ME002 with 202611 and ME003 with 9. Afterwards AutoKey is off again.
  Cds()->Append();
  EXPECT_EQ(Cds()->FieldByName("ME002")->AsString(), "202611");
  EXPECT_DOUBLE_EQ(Cds()->FieldByName("ME003")->AsFloat(), 9);
  EXPECT_FALSE(dm->AutoKey()) << "the auto-key serves one record";
  Cds()->Cancel();
}

TEST_F(SingleTest, EveryRefusedRecordIsShownAndLogged) {
  test_support::TempFolder folder;
  // The registry file sets ClientPath to the temporary folder, and PMV21_REGISTRY points at that
  // file. The alert log written on a failed save therefore lands where the test can read it.
  folder.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder.Path() + "\n");
  test_support::ScopedEnv registry("PMV21_REGISTRY", folder.Path("registry.ini").c_str());
  ASSERT_TRUE(dm->OpenMainData());
  // An empty string accepts a change and any other text refuses it. Every modified row is refused
  // here.
  memory->Table("pvdMain").Refuse = [](const TDeltaChange& c) {
    return c.Kind == ukModify ? std::string("changed by someone else") : std::string();
  };
  // Records 1 and 2 are edited and posted locally, so one SaveDataSet sends both changes.
  for (int i = 0; i < 2; ++i) {
    Cds()->Edit();
    Cds()->FieldByName("ME003")->SetAsFloat(100 + i);
    Cds()->Post();
    Cds()->Next();
  }
  // No error is allowed: the server stops at the first refused record.
  EXPECT_FALSE(dm->SaveDataSet(Cds()));
  // Only one message reaches the window even though two records were changed.
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0], "changed by someone else");
  std::string log;
  // Alert files are searched for anywhere under the folder and decoded from code page 936 before
  // the Chinese text is looked for.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
    if (entry.path().filename().string().starts_with("Alert_"))  // in the system code page
      log += DecodeCodePage(test_support::ReadFile(entry.path().string()), 936);
  size_t contexts = 0;
  // Each search restarts one character after the last hit, so every occurrence is counted once.
  for (size_t at = log.find("Single保存失败Context :"); at != std::string::npos;
       at = log.find("Single保存失败Context :", at + 1))
    ++contexts;
  EXPECT_EQ(contexts, 1u) << log;
  EXPECT_NE(log.find("Single保存失败PreviousError :0"), std::string::npos) << log;
}

TEST_F(SingleTest, DetailRowsOutsideTheBaseDataRightsStopAChange) {
  ASSERT_TRUE(dm->OpenMainData());
  EXPECT_TRUE(dm->CanModifyRecord()) << "without H11_KEY nothing is checked";

  // The detail dataset is owned by the module and holds two rows for I1000. It is linked from
  // TD001 to ME001 through dsMain, so both rows belong to the first record.
  auto* detail = new TClientDataSet(dm);
  detail->SetName("cdsDetail");
  NewField<TStringField>(detail, "TD001", "品号", 20);
  NewField<TStringField>(detail, "TD002", "序号", 4);
  detail->CreateDataSet();
  for (const char* seq : {"0001", "0002"}) {
    detail->Append();
    detail->FieldByName("TD001")->SetAsString("I1000");
    detail->FieldByName("TD002")->SetAsString(seq);
    detail->Post();
  }
  detail->SetIndexFieldNames("TD001");
  detail->SetMasterFields("ME001");
  detail->SetMasterSource(dm->dsMain());
  // Once H11_KEY and H11_TABLE name the detail key and table, CanModifyRecord asks the server
  // object's GetBaseLimitedRecs.
  broker->ServerData().SetValue("H11_KEY", "TD001,TD002");
  broker->ServerData().SetValue("H11_TABLE", "CSTMF");
  auto [server, serverVar] = MakeScripted();
  dm->SetServerObject(serverVar);
  struct Case {
    Variant answer;
    bool allowed;
    const char* message;
  } cases[] = {
      {Variant::ArrayOf({Variant(-1)}), true, ""},
      {Variant::ArrayOf({Variant(0)}), false, "E200570"},
      {Variant::ArrayOf({Variant(1), Variant::ArrayOf({Variant(std::string("I1000") + std::string(15, ' ') + "-0001")})}),
       false, "E200571"},
  };
  // An answer of -1 allows the change. An answer of 0 refuses it with E200570, and 1 with a list
  // refuses it with E200571. messages is cleared per case, so each call's message count is checked
  // alone.
  for (const Case& c : cases) {
    server->Answer("GetBaseLimitedRecs", c.answer);
    window.messages.clear();
    EXPECT_EQ(dm->CanModifyRecord(), c.allowed) << c.message;
    if (*c.message) {
      ASSERT_EQ(window.messages.size(), 1u);
      EXPECT_NE(window.messages[0].find(c.message), std::string::npos) << window.messages[0];
    } else {
      EXPECT_TRUE(window.messages.empty());
    }
  }
  // This checks the last case's message. The rows follow a blank line, and -0002 appears in it
  // even though the server's answer names only -0001.
  EXPECT_NE(window.messages[0].find("\n\nI1000"), std::string::npos) << "the refused rows on lines of their own";
  EXPECT_NE(window.messages[0].find("-0002"), std::string::npos) << window.messages[0];
}

TEST_F(SingleTest, UserDefinedFieldsGetTheServersValuesAndOneMessageOnFailure) {
  ASSERT_TRUE(dm->OpenMainData());
  Variant asked;
  // Every request is captured, so asked ends as the last one made. The answer "not a number" is
  // returned for all three definitions.
  udfAnswer = [&asked](const Variant& params) {
    asked = params;
    return Variant::ArrayOf({Variant::ArrayOf({Variant("not a number")})});
  };
  // key, related fields (a name the dataset lacks has no field), target
  const struct {
    const char* key;
    std::vector<const char*> related;
    const char* target;
  } definitions[] = {{"UDF01", {"ME001", "NOFIELD"}, "ME002"}, {"UDF02", {"ME001"}, "ME003"}, {"UDF03", {"ME001"}, "ME003"}};
  for (const auto& d : definitions) {
    TUDFField* udf = window.udfs.AddUdfField();
    udf->SetDefinitionKey(d.key);
    udf->SetTargetField(d.target);
    // FindField gives null for NOFIELD, and the related entry is kept without a field.
    for (const char* name : d.related) udf->RelatedFields().AddRelatedField(name)->SetField(Cds()->FindField(name));
  }
  window.mode = 2;
  Cds()->Append();
  // ME002 holds six characters, so "not a number" becomes "not a ". ME003 is a float and takes
  // neither UDF02's nor UDF03's answer, yet only one message appears.
  EXPECT_EQ(Cds()->FieldByName("ME002")->AsString(), "not a ") << "cut to the field's size";
  ASSERT_EQ(window.messages.size(), 1u) << "one message for both failures";
  EXPECT_NE(window.messages[0].find("E000032"), std::string::npos);
  // The last request is UDF03's. Its first element is the definition key and its fourth reads N.
  EXPECT_EQ(VarToStr(asked.At(0)), "UDF03");
  EXPECT_EQ(VarToStr(asked.At(3)), "N");
  Cds()->Cancel();
}

TEST_F(SingleTest, ColoursFollowTheCurrentRecordOnlyWithColourManagement) {
  // The colour provider holds one row, for I1002. OpenMainData opens cdsMainColor alongside the
  // main data.
  memory->AddProvider("pvdColor", MainFields(), {Row("I1002", "202501", 0)});
  ASSERT_TRUE(dm->OpenMainData());
  ASSERT_TRUE(dm->cdsMainColor()->Active());
  Cds()->Locate("ME001", Variant("I1002"), {});
  EXPECT_EQ(window.colored, "") << "colour management is off";
  // After colour management is turned on, the test first moves away and then locates I1002 again,
  // so its colour record is taken. Next moves to a record without a colour row and clears it.
  window.colorManaged = true;
  Cds()->First();
  Cds()->Locate("ME001", Variant("I1002"), {});
  EXPECT_EQ(window.colored, "I1002");
  Cds()->Next();
  EXPECT_EQ(window.colored, "");

  // Saving refreshes the colour data: the main condition after an edit, the
  // current record after an insert.
  window.mode = 1;
  Cds()->Edit();
  Cds()->FieldByName("ME003")->SetAsFloat(1);
  ASSERT_TRUE(dm->SaveDataSet(Cds()));
  window.mode = 2;
  Cds()->Append();
  Cds()->FieldByName("ME001")->SetAsString("NEW");
  ASSERT_TRUE(dm->SaveDataSet(Cds()));
  EXPECT_EQ(window.colorQueries, (std::vector<std::string>{"ME001>'A'", "current"}));
}

TEST_F(SingleTest, FetchAllFetchesEveryPacketAndGoesToTheFirstRecord) {
  ASSERT_TRUE(dm->OpenMainData());
  // Starting from the last of the 20 fetched records, FetchAll brings in the other 30 and ends on
  // record 1.
  Cds()->Last();
  dm->FetchAll(Cds());
  EXPECT_EQ(Cds()->RecordCount(), 50);
  EXPECT_EQ(Cds()->RecNo(), 1);
}

TEST_F(SingleTest, AComboShowsTheTextBeforeTheTab) {
  DeclareFields();
  ASSERT_TRUE(dm->OpenMainData());
  TComponent form(nullptr);
  auto* combo = new TDBComboBox(&form);
  combo->SetDataSource(dm->dsMain());
  combo->SetDataField("ME002");
  // Each item is "text\tvalue". A stored value that matches an item's value shows the text before
  // the tab. An unknown value, or a field with no combo, comes back unchanged.
  combo->Items()->Add("一月\t202501");
  combo->Items()->Add("二月\t202502");
  EXPECT_EQ(dm->ComboDisplayText(Cds(), &form, "202502", "ME002"), "二月");
  EXPECT_EQ(dm->ComboDisplayText(Cds(), &form, "209912", "ME002"), "209912");
  EXPECT_EQ(dm->ComboDisplayText(Cds(), &form, "202502", "ME001"), "202502") << "no combo shows ME001";
}

}  // namespace
