// The product cost window on the demo database (closing month 2025-07): the
// Edit command on both sides of the closing month, the edits focused after
// Add and Edit, the page the window opens on, and the cost fields by the
// user's cost right.
#include "programs/pmv21/Pmv21CF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/KxcEdit.h"
#include "framework/KnlBase.h"
#include "framework/SingleCD.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScriptedDialogs.h"
#include "programs/pmv21/Pmv21CD.h"
#include "support/InProcessDemo.h"
#include "support/ScriptedHost.h"
#include "support/TestDatabases.h"

namespace {

constexpr const char* kFullPower = ",N,N,YYYYYYYYYYYY";

class Pmv21WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModuleFileNameForTesting("/opt/pmv21/PMV21C.so");
    previousDialogs = SetDialogService(&dialogs);
    TESTDB_CREATE_DEMO(db, testdb::Engine::SQLite);
    demo = std::make_unique<test_support::InProcessDemo>(db->Name());
    window = CreateForm<TfrmPmv21>(nullptr);
    dm = dynamic_cast<TdmPmv21*>(window->BaseModule());
    ASSERT_NE(dm, nullptr);
    TBrokers* broker = window->Broker();
    broker->SetHostObject(scripted.hostVar);
    ASSERT_TRUE(demo->SignIn(*broker));
    broker->SetUserID(user);
    dm->SetBroker(broker);
    window->SetupWindow();
    ASSERT_TRUE(dm->ConnectServer());
    window->BuildRights(kFullPower, "", "");
    window->LoadRights();
    window->AfterInitialize();
    window->SetMode(0);
    window->SetParamText(paramText);
    window->SetRunMode(runMode);
    window->Show();
  }
  void TearDown() override {
    if (window != nullptr) window->Free();
    Application->ProcessMessages();
    EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
    SetDialogService(previousDialogs);
    SetModuleFileNameForTesting("");
  }

  TClientDataSet* Cds() const { return dm->cdsMain(); }
  void Go(const char* item, const char* month) {
    Cds()->FetchAll();
    ASSERT_TRUE(Cds()->Locate("ME001;ME002", Variant::ArrayOf({Variant(item), Variant(month)}), {}))
        << item << " " << month;
    window->RecordChanged(Cds());
  }
  bool Enabled(const char* name) { return GetPropValue(window->FindComponent(name), "Enabled").AsBoolean(); }

  // The user the window opens for: its rights come from the server.
  std::string user = appserver::kDemoUserFull;
  // What the host gives before the window shows: the starting condition and
  // the run mode.
  std::string paramText;
  uint8_t runMode = 0;
  ScopedAnsiCodePage codePage{936};
  TScriptedDialogService dialogs;
  TDialogService* previousDialogs = nullptr;
  std::unique_ptr<testdb::TestDatabase> db;
  std::unique_ptr<test_support::InProcessDemo> demo;
  test_support::ScriptedHost scripted;
  TfrmPmv21* window = nullptr;
  TdmPmv21* dm = nullptr;
};

TEST_F(Pmv21WindowTest, EditIsOffBeforeTheClosingMonthOnly) {
  struct Case {
    const char* month;
    bool editable;
  };
  // The closing month itself is open; the month before it is closed.
  for (const Case c : {Case{"202506", false}, Case{"202507", true}, Case{"202401", false}}) {
    SCOPED_TRACE(c.month);
    Go("A0001", c.month);
    EXPECT_EQ(Enabled("btnEdit"), c.editable);
    EXPECT_EQ(Enabled("miEdit"), c.editable);
    // Delete stays with the rights; the data module refuses a closed month.
    EXPECT_TRUE(Enabled("btnDelete"));
  }
}

TEST_F(Pmv21WindowTest, AddFocusesTheItemAndEditTheFirstQuantity) {
  EXPECT_EQ(window->pgHead()->ActivePage(), window->tbsBrowse());
  Go("A0001", "202507");
  ASSERT_TRUE(window->EditRecord());
  EXPECT_EQ(window->pgHead()->ActivePage(), window->tbsHead1());
  EXPECT_EQ(window->ActiveControl(), window->edME003());
  ASSERT_TRUE(window->CancelRecord(false));
  ASSERT_TRUE(window->AddRecord());
  EXPECT_EQ(window->ActiveControl(), window->edME001());
  ASSERT_TRUE(window->CancelRecord(false));
}

TEST_F(Pmv21WindowTest, TheMonthTakesTheYearMonthMask) {
  std::string mask;
  dm->YMFieldEditMask(mask);
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(Cds()->FieldByName("ME002")->EditMask(), mask);
}

// The language packages may rename a field after the window was made: the
// edit's caption follows the label the window starts with.
TEST_F(Pmv21WindowTest, EachEditIsCaptionedWithItsFieldsLabelOfTheLanguage) {
  EXPECT_EQ(window->edME003()->LabelCaption(), "生产入库");
  Cds()->FieldByName("ME003")->SetDisplayLabel("Produced");
  window->AfterInitialize();
  EXPECT_EQ(window->edME003()->LabelCaption(), "Produced");
}

// The host starts the window on a condition that matches nothing: the
// window had its first packet of every record before, and neither its
// commands nor its counter may still speak of them.
class Pmv21EmptyStartTest : public Pmv21WindowTest {
 protected:
  Pmv21EmptyStartTest() { paramText = "1=2"; }
};

TEST_F(Pmv21EmptyStartTest, AnEmptyFirstResultOffersNoRecordCommands) {
  ASSERT_TRUE(Cds()->Active());
  ASSERT_TRUE(Cds()->IsEmpty());
  for (const char* name : {"btnEdit", "miEdit", "btnDelete", "miDelete", "btnFirst", "miFirst", "btnPrior", "miPrior",
                           "btnNext", "miNext", "btnLast", "miLast", "btnPrint", "miPrint", "miTable2Excel"})
    EXPECT_FALSE(Enabled(name)) << name;
  for (const char* name : {"btnAdd", "btnQuery"}) EXPECT_TRUE(Enabled(name)) << name;
  auto* view = dynamic_cast<TMenuItem*>(window->FindComponent("miViewItem"));
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->Visible());
  EXPECT_EQ(window->Status()->Panels(3)->Text(), "0");
}

// The host's run modes Add (1) and Edit (3) start with the focus where the
// commands put it when clicked: the item, the first quantity.
struct TRunModeCase {
  uint8_t runMode;
  const char* focused;
};

class Pmv21RunModeTest : public Pmv21WindowTest, public ::testing::WithParamInterface<TRunModeCase> {
 protected:
  Pmv21RunModeTest() {
    runMode = GetParam().runMode;
    paramText = "CSTME.ME001 = 'A0001' AND CSTME.ME002 = '202507'";
  }
};

TEST_P(Pmv21RunModeTest, TheWindowStartsFocusedOnItsFirstEntry) {
  EXPECT_EQ(window->Mode(), GetParam().runMode == 1 ? 2 : 1);
  EXPECT_EQ(window->pgHead()->ActivePage(), window->tbsHead1());
  ASSERT_NE(window->ActiveControl(), nullptr);
  EXPECT_EQ(window->ActiveControl()->Name(), GetParam().focused);
  ASSERT_TRUE(window->CancelRecord(false));
}

INSTANTIATE_TEST_SUITE_P(Modes, Pmv21RunModeTest,
                         ::testing::Values(TRunModeCase{1, "edME001"}, TRunModeCase{3, "edME003"}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.runMode); });

// The cost field group with and without the cost right: the fields in the
// grid and the edits of the head page, and the records the server sent.
class Pmv21CostRightTest : public Pmv21WindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  Pmv21CostRightTest() { user = GetParam(); }
};

TEST_P(Pmv21CostRightTest, TheCostFieldsAreShownAndSentWithTheCostRightOnly) {
  const bool costRight = user == appserver::kDemoUserFull;
  Go("A0001", "202507");
  std::vector<std::string> columns;
  for (int i = 0; i < window->gdHead()->ColumnCount(); ++i) columns.push_back(window->gdHead()->Columns(i)->FieldName);
  for (const knl::TFieldGroup& group : knl::ParseFieldGroups(TdmPmv21::CostFieldList())) {
    for (const std::string& name : group.Fields) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Cds()->FieldByName(name)->Visible(), costRight);
      EXPECT_EQ(std::count(columns.begin(), columns.end(), name), costRight ? 1 : 0);
      auto* edit = dynamic_cast<TKxDBEdit*>(window->FindComponent(name == "ME011" ? "edTE011" : "ed" + name));
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->DataField(), costRight ? name : "");
      if (costRight) {
        EXPECT_EQ(edit->Text(), Cds()->FieldByName(name)->DisplayText());
      } else {
        EXPECT_FALSE(edit->Enabled());
        EXPECT_EQ(edit->Text(), "");
      }
    }
  }
  // The item, its texts and the month are everyone's.
  for (const char* name : {"ME001", "ME001C", "ME001C1", "ME001C2", "ME002"})
    EXPECT_TRUE(Cds()->FieldByName(name)->Visible()) << name;
  EXPECT_EQ(window->edME001()->Text(), "A0001");
  // Without the right the costs came with none of the records.
  int records = 0;
  for (Cds()->First(); !Cds()->Eof(); Cds()->Next(), ++records)
    for (const char* name : {"ME007", "ME008", "ME009", "ME010", "ME011", "ME012", "ME013"})
      ASSERT_EQ(Cds()->FieldByName(name)->IsNull(), !costRight) << name << " of record " << records;
  EXPECT_GT(records, 40) << "more than the first packet";
  // Editing starts on the first quantity, or where the focus can go.
  Go("A0001", "202507");
  ASSERT_TRUE(window->EditRecord());
  EXPECT_EQ(window->ActiveControl() == window->edME003(), costRight);
  ASSERT_TRUE(window->CancelRecord(false));
}

INSTANTIATE_TEST_SUITE_P(Users, Pmv21CostRightTest,
                         ::testing::Values(appserver::kDemoUserFull, appserver::kDemoUserNoCost));

// The demo's user-defined fields: labels from the field labels of the
// table, the numbered label where none is kept, and the page showing them.
TEST_F(Pmv21WindowTest, TheUserDefinedEditsAreBoundAndLabelledOnTheirPage) {
  EXPECT_TRUE(window->tbsUDF()->TabVisible());
  struct Case {
    const char* edit;
    const char* caption;
  } cases[] = {{"edUDF01", "备注"}, {"edUDF02", "品名"}, {"edUDF03", "成本中心"},
               {"edUDF04", "自定义项4"},  // the fourth bound field
               {"edUDF51", "自定义项13"}};  // after UDF01..UDF12
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    auto* edit = dynamic_cast<TKxBtnDBEdit*>(window->FindComponent(c.edit));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->DataSource(), dm->dsMain());
    EXPECT_TRUE(edit->Visible());
    EXPECT_EQ(edit->LabelCaption(), c.caption);
    TField* field = Cds()->FieldByName(edit->DataField());
    EXPECT_EQ(field->DisplayLabel(), c.caption);
    EXPECT_FALSE(field->Visible()) << "not a column of the grid";
  }
  auto* combo = dynamic_cast<TDBComboBox*>(window->FindComponent("cboUDF02"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->DataField(), "UDF02");
  EXPECT_EQ(combo->Left(), -1000);
  // Enter on the last head edit still saves: the page of user fields ends nothing.
  EXPECT_EQ(window->SaveControl() != nullptr ? window->SaveControl()->Parent() : nullptr, window->tbsHead1());
}

// A new record takes the cost centre the server gives; the item's name
// follows the item as it is typed, in Insert and in Edit mode.
TEST_F(Pmv21WindowTest, TheServerComputesUserFieldsForNewRecordsAndFromTheItem) {
  Go("A0001", "202507");
  ASSERT_TRUE(window->EditRecord());
  ASSERT_EQ(Cds()->State(), dsEdit);
  Cds()->FieldByName("ME001")->SetAsString("A0003");
  EXPECT_EQ(Cds()->FieldByName("UDF02")->AsString(), "模块03");
  ASSERT_TRUE(window->CancelRecord(false));
  ASSERT_TRUE(window->AddRecord());
  EXPECT_EQ(Cds()->FieldByName("UDF03")->AsString(), "MAIN");
  EXPECT_EQ(Cds()->FieldByName("UDF02")->AsString(), "");
  Cds()->FieldByName("ME001")->SetAsString("A0002");
  EXPECT_EQ(Cds()->FieldByName("UDF02")->AsString(), "组件02");
  EXPECT_EQ(Cds()->FieldByName("ME001C")->AsString(), "组件02") << "the item's own handler still runs";
  ASSERT_TRUE(window->CancelRecord(false));
}

}  // namespace
