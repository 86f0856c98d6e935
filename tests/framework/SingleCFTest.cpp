// The single-table window over an in-memory server: page keys, Enter on the
// save control, the calculator keys, keep-adding, closing in Edit mode, the
// query through the query window, the host's values of run mode 8, the XML
// import and automatic key numbering.
#include "framework/SingleCF.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "framework/SingleCD.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScriptedDialogs.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "text/LibStrs.h"
#include "WindowTestSupport.h"

class TSingleTestDm : public TdmSingle {
  PMV21_CLASS(TSingleTestDm, TdmSingle)
 public:
  explicit TSingleTestDm(TComponent* owner) : TdmSingle(owner) { cdsMain()->SetProviderName("pvdMain"); }
  void BeforeSaveNew() override { ++beforeSaveNew; }
  int beforeSaveNew = 0;
};
PMV21_PUBLISHED(TSingleTestDm) {}

// A program window with two head pages: the item and month on the first,
// the quantity on the second.
class TSingleTestWindow : public TfrmSingle {
  PMV21_CLASS(TSingleTestWindow, TfrmSingle)
 public:
  bool report = false;
  bool HasReport() const override { return report; }
  explicit TSingleTestWindow(TComponent* owner) : TfrmSingle(owner) {
    head2 = NewComponent<TTabSheet>(this, "tbsHead2");
    head2->SetCaption("其他");
    head2->SetPageControl(pgHead());
    head2->SetPageIndex(1);
  }
  void FormCreate(TObject* sender) override {
    TfrmSingle::FormCreate(sender);
    CreateDataModule();
    TDataSource* source = Dm()->dsMain();
    item = BindField(NewControl<TDBEdit>(this, tbsHead1(), "edItem", 80, 10, 120, 21), source, "ME001");
    month = BindField(NewControl<TDBEdit>(this, tbsHead1(), "edMonth", 80, 40, 120, 21), source, "ME002");
    quantity = BindField(NewControl<TDBEdit>(this, head2, "edQuantity", 80, 10, 120, 21), source, "ME003");
    SetAddFocusControl(item);
  }
  TClass DataModuleClass() override { return TSingleTestDm::StaticClass(); }
  using TfrmSingle::SetRights;
  TSingleTestDm* Dm() const { return static_cast<TSingleTestDm*>(DataModule()); }
  TTabSheet* head2 = nullptr;
  TDBEdit *item = nullptr, *month = nullptr, *quantity = nullptr;
};
PMV21_PUBLISHED(TSingleTestWindow) {}

namespace {

using test_support::ScriptedObject;

constexpr const char* kFullPower = ",N,N,YYYYYYYYYYYY";

// The query window's seam as a user who confirms with a fixed condition.
class TFixedQuery : public TQueryDialog {
 public:
  std::string QueryCondition() const override { return condition; }
  std::string QueryOrder() const override { return order; }
  void SetDefaultRowLimit(const std::string& limit) override { defaultLimit = limit; }
  int RowLimit() const override { return 100; }
  bool Execute() override { return confirm; }
  std::string condition, order, defaultLimit;
  bool confirm = true;
};

class SingleWindowTest : public window_test::WindowTestBase<TSingleTestWindow> {
 public:
  void SetUp() override {
    WindowTestBase::SetUp();
    window_ = CreateForm<TSingleTestWindow>(nullptr);
    broker_ = window_->Broker();
    dm_ = window_->Dm();
    window_test::Connect(window_, dm_, scripted_, memory_, 5);
    broker_->SetF2WindowObject(scripted_.lookupVar);
  }
  // Rights, the main data open, Browse mode, the window shown with its page
  // ends computed.
  void Open() {
    window_->BuildRights(kFullPower, "", "");
    ASSERT_TRUE(dm_->OpenMainData());
    window_->SetMode(0);
    window_->RecordChanged(Cds());
    window_->gdHead()->SetDataSource(dm_->dsMain());
    window_->Show();
    window_->ComputePageEnds();
  }
  TClientDataSet* Cds() const { return dm_->cdsMain(); }
  int Page() const { return window_->pgHead()->ActivePageIndex(); }
  bool Enabled(const char* name) { return GetPropValue(window_->FindComponent(name), "Enabled").AsBoolean(); }

  test_support::ScriptedHost scripted_;
  std::shared_ptr<TMemoryProviderServer> memory_ = std::make_shared<TMemoryProviderServer>();
  TBrokers* broker_ = nullptr;
  TSingleTestDm* dm_ = nullptr;
};

TEST_F(SingleWindowTest, PageKeysWrapWithinTheHeadPagesWhileEditing) {
  Open();
  ASSERT_EQ(window_->pgHead()->PageCount(), 4);  // head 1, head 2, user fields (hidden), browse
  struct Case {
    const char* what;
    bool editing;
    int from;
    uint16_t key;
    TShiftState shift;
    int to;
  } cases[] = {
      {"Ctrl+PageDown on the last head page while editing", true, 1, VK_NEXT, {ssCtrl}, 0},
      {"Ctrl+Tab on the last head page while editing", true, 1, VK_TAB, {ssCtrl}, 0},
      {"Ctrl+PageDown on the first head page", true, 0, VK_NEXT, {ssCtrl}, 1},
      {"Ctrl+PageUp on page 0 while editing", true, 0, VK_PRIOR, {ssCtrl}, 1},
      {"Ctrl+Shift+Tab on the second page", true, 1, VK_TAB, {ssCtrl, ssShift}, 0},
      {"Ctrl+PageDown on the last head page while browsing", false, 1, VK_NEXT, {ssCtrl}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.editing && window_->Mode() == 0) {
      ASSERT_TRUE(window_->EditRecord());
    }
    if (!c.editing && window_->Mode() != 0) {
      Cds()->Cancel();
      window_->SetMode(0);
    }
    window_->pgHead()->SetActivePageIndex(c.from);
    uint16_t key = c.key;
    window_->FormKeyDown(window_, key, c.shift);
    EXPECT_EQ(key, 0) << "the key is swallowed";
    EXPECT_EQ(Page(), c.to);
  }
}

TEST_F(SingleWindowTest, EnterMovesToTheNextPageAndSavesOnTheLastInputControl) {
  Open();
  EXPECT_EQ(window_->SaveControl(), window_->quantity);
  ASSERT_TRUE(window_->AddRecord());
  window_->item->SetFocus();
  window_->TypeText("N0001");
  window_->month->SetFocus();
  window_->TypeText("202502");
  char32_t enter = 13;
  window_->FormKeyPress(window_, enter);  // the end of page 0: on to page 1
  EXPECT_EQ(enter, 0U);
  EXPECT_EQ(Page(), 1);
  window_->quantity->SetFocus();
  enter = 13;
  window_->FormKeyPress(window_, enter);  // the save control saves
  EXPECT_EQ(memory_->Table("pvdMain").Rows.size(), 6u);
  EXPECT_EQ(window_->Mode(), 2) << "keep-adding starts the next record";
  EXPECT_EQ(Cds()->State(), dsInsert);
  EXPECT_EQ(Page(), 0);
  EXPECT_FALSE(window_->SaveFailed());
  Cds()->Cancel();
  window_->SetMode(0);
}

TEST_F(SingleWindowTest, CalculatorKeysInANumberEditOpenTheHostsCalculator) {
  Open();
  ASSERT_TRUE(window_->EditRecord());
  scripted_.lookup->Answer("GetCalcValue", Variant("12.5"));
  window_->pgHead()->SetActivePageIndex(1);
  window_->quantity->SetFocus();
  for (char32_t key : {U'*', U'+', U'/'}) {
    char32_t typed = key;
    window_->FormKeyPress(window_, typed);
    EXPECT_EQ(typed, 0U) << "the character is not typed";
  }
  EXPECT_EQ(scripted_.lookup->CallsOf("GetCalcValue").size(), 3u);
  EXPECT_DOUBLE_EQ(Cds()->FieldByName("ME003")->AsFloat(), 12.5);
  // In a text field "*" is a character like any other.
  Cds()->Cancel();
  window_->SetMode(0);
  ASSERT_TRUE(window_->AddRecord());
  window_->item->SetFocus();
  char32_t star = U'*';
  window_->FormKeyPress(window_, star);
  EXPECT_EQ(star, U'*');
  EXPECT_EQ(scripted_.lookup->CallsOf("GetCalcValue").size(), 3u);
  Cds()->Cancel();
  window_->SetMode(0);
}

TEST_F(SingleWindowTest, KeepAddingKeepsTheCarryOverValuesAndCloseAfterSaveCloses) {
  Open();
  dm_->CarryOver().Add("ME002=202503 ");
  ASSERT_TRUE(window_->AddRecord(false));
  Cds()->FieldByName("ME001")->SetAsString("N0001");
  Cds()->FieldByName("ME002")->SetAsString("202503");
  ASSERT_TRUE(window_->SaveRecord());
  EXPECT_EQ(window_->Mode(), 2);
  EXPECT_EQ(Cds()->FieldByName("ME002")->AsString(), "202503") << "the carry-over value is in the next record";
  EXPECT_TRUE(Cds()->FieldByName("ME001")->AsString().empty());
  Cds()->Cancel();
  window_->SetMode(0);
}

// A program numbers or stamps a new record in BeforeSaveNew: once for each
// new record saved, never for an edited one.
TEST_F(SingleWindowTest, BeforeSaveNewRunsOncePerNewRecordSaved) {
  Open();
  ASSERT_TRUE(window_->AddRecord(true));
  Cds()->FieldByName("ME001")->SetAsString("N0001");
  Cds()->FieldByName("ME002")->SetAsString("202503");
  ASSERT_TRUE(window_->SaveRecord());
  EXPECT_EQ(dm_->beforeSaveNew, 1);
  Cds()->Cancel();  // the next record keep-adding started
  window_->SetMode(0);
  ASSERT_TRUE(window_->EditRecord());
  Cds()->FieldByName("ME003")->SetAsFloat(7);
  ASSERT_TRUE(window_->SaveRecord());
  EXPECT_EQ(dm_->beforeSaveNew, 1) << "an edited record is no new one";
}

// Yes saves; when the save fails the window stays open in Edit mode with
// the change pending.
TEST_F(SingleWindowTest, ClosingInEditModeAnsweringYesStaysOpenWhenTheSaveFails) {
  Open();
  memory_->Table("pvdMain").Refuse = [](const TDeltaChange&) { return std::string("refused"); };
  ASSERT_TRUE(window_->EditRecord());
  Cds()->FieldByName("ME003")->SetAsFloat(7);
  dialogs_.ExpectMessage("D000002", mrYes).ExpectMessage("refused", mrOk).ExpectMessage("E000008", mrOk);
  bool canClose = true;
  window_->FormCloseQuery(window_, canClose);
  EXPECT_FALSE(canClose);
  EXPECT_EQ(window_->Mode(), 1);
  EXPECT_EQ(Cds()->State(), dsEdit) << "the record is editable again";
  EXPECT_DOUBLE_EQ(Cds()->FieldByName("ME003")->AsFloat(), 7);
  EXPECT_TRUE(window_->SaveFailed());
  EXPECT_TRUE(Enabled("btnOK"));
  Cds()->Cancel();
  Cds()->CancelUpdates();
  window_->SetMode(0);
}

TEST_F(SingleWindowTest, CommandsAndPagesFollowTheMode) {
  Open();
  EXPECT_FALSE(Enabled("btnOK"));
  EXPECT_FALSE(Enabled("miCancel"));
  EXPECT_TRUE(window_->tbsBrowse()->TabVisible());
  EXPECT_FALSE(window_->tbsHead1()->Enabled()) << "head pages take no input while browsing";
  EXPECT_TRUE(Enabled("miTable2Excel")) << "the shown records can be exported";
  EXPECT_FALSE(Enabled("btnPrint")) << "no report";
  // Save, Cancel, colour query and calculator follow the ten images of the record window.
  EXPECT_EQ(window_->ImageList1()->Count(), 14);
  ASSERT_TRUE(window_->EditRecord());
  for (const char* name : {"btnOK", "miOK", "btnCancel", "miCancel"}) EXPECT_TRUE(Enabled(name)) << name;
  EXPECT_FALSE(window_->tbsBrowse()->TabVisible());
  EXPECT_TRUE(window_->tbsHead1()->Enabled());
  EXPECT_FALSE(window_->item->Enabled()) << "key fields are not edited";
  EXPECT_EQ(Page(), 0);
  dialogs_.ExpectMessage("C000002", mrOk);
  window_->miCancelClick(nullptr);
  EXPECT_TRUE(window_->tbsBrowse()->TabVisible());
  EXPECT_TRUE(window_->item->Enabled());
}

// Page N (1..14) is closed while editing when the rights hold element 15+N.
TEST_F(SingleWindowTest, APageTheRightsCloseCannotBeEntered) {
  Open();
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed);
    std::bitset<64> rights;
    for (int i = 0; i < 15; ++i) rights.set(i);
    rights.set(15);  // page 0's element: no effect on page 1
    if (closed) rights.set(16);
    window_->SetRights(rights);
    ASSERT_TRUE(window_->EditRecord());
    window_->pgHead()->ChangeActivePage(window_->head2);
    EXPECT_EQ(Page(), closed ? 0 : 1);
    Cds()->Cancel();
    window_->SetMode(0);
  }
}

TEST_F(SingleWindowTest, QueryRunsTheQueryWindowsConditionWithTheRowLimit) {
  Open();
  TFixedQuery query;
  query.condition = "ME001='I1002'";
  query.order = "ME002";
  window_->SetQueryWindow(&query);
  broker_->SetSysParam("SYS151", "200");
  EXPECT_TRUE(window_->QueryRecords());
  EXPECT_EQ(query.defaultLimit, "200");
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "ME001='I1002'");
  EXPECT_EQ(window_->pgHead()->ActivePage(), window_->tbsBrowse());
  query.confirm = false;
  query.condition = "1=0";
  EXPECT_FALSE(window_->QueryRecords());
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "ME001='I1002'");
  window_->SetQueryWindow(nullptr);
}

// Run mode 8 writes the host's values into the edited record.
TEST_F(SingleWindowTest, EditWithValuesWritesTheHostsValues) {
  Open();
  Variant values = Variant::CreateArray(0, 1, 0, 1);  // row 0 names, row 1 values
  values.At(0, 0) = Variant("ME003");
  values.At(1, 0) = Variant(42.0);
  values.At(0, 1) = Variant("NOFIELD");
  values.At(1, 1) = Variant("x");
  ASSERT_TRUE(window_->EditWithValues(values));
  EXPECT_EQ(window_->Mode(), 1);
  EXPECT_DOUBLE_EQ(Cds()->FieldByName("ME003")->AsFloat(), 42);
  EXPECT_TRUE(window_->CloseAfterSave());
  Cds()->Cancel();
  window_->SetMode(0);
}

TEST_F(SingleWindowTest, ImportStopsAtTheFirstRecordThatCannotBeSaved) {
  Open();
  memory_->Table("pvdMain").Refuse = [](const TDeltaChange& change) {
    const bool bad = change.NewValues.IsArray() && VarToStr(change.NewValues.At(0)) == "BAD";
    return bad ? std::string("refused") : std::string();
  };
  const std::string xml =
      "<root><dataimport headfields=\"ME001|ME002\" bodyfields=\"\">"
      "<r><head><row ME001=\"N1\" ME002=\"202501\"/></head></r>"
      "<r><head><row ME001=\"BAD\" ME002=\"202501\"/></head></r>"
      "<r><head><row ME001=\"N3\" ME002=\"202501\"/></head></r>"
      "</dataimport></root>";
  dialogs_.ExpectMessage("refused", mrOk).ExpectMessage("E000008", mrOk).ExpectMessage("E000008", mrOk);
  EXPECT_FALSE(window_->ImportRecords(xml));
  EXPECT_EQ(window_->ImportedRecords(), 1);
  EXPECT_NE(window_->ImportError().find("record 2"), std::string::npos) << window_->ImportError();
  EXPECT_TRUE(window_->CloseAfterShow());
  EXPECT_EQ(memory_->Table("pvdMain").Rows.size(), 6u) << "only the first record was saved";
  EXPECT_EQ(window_->Mode(), 0);
}

TEST_F(SingleWindowTest, NextKeyNumberLeavesTheKeyEmptyWhenNumberingFails) {
  Open();
  // No validator answers: numbering fails.
  dialogs_.ExpectMessage("E000033", mrOk);
  EXPECT_EQ(window_->NextKeyNumber(), "");
}

}  // namespace

namespace {

// What the host learns when the window closes: 1 after adding or editing
// with values, 2 otherwise, and no success after an import that stopped.
TEST_F(SingleWindowTest, TheResultCodeFollowsTheRunModeAndTheImport) {
  Open();
  struct Case {
    uint8_t runMode;
    bool importFails;
    int32_t result;
  } cases[] = {{0, false, 2}, {7, false, 1}, {8, false, 1}, {11, false, 2}, {11, true, TfrmSingle::kImportFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.runMode) + (c.importFails ? " failing import" : ""));
    window_->SetRunMode(c.runMode);
    if (c.importFails) {
      dialogs_.ExpectMessage("E000008", mrOk);
      EXPECT_FALSE(window_->ImportRecords("<not xml"));
    }
    TCloseAction action = caHide;
    window_->FormClose(window_, action);
    EXPECT_EQ(action, caFree);
    EXPECT_EQ(window_->ResultCode(), c.result);
  }
}

}  // namespace

namespace {

// Automatic numbering by a text date field: the text as the window shows
// dates (day, month, year here), else as stored; today for an empty one; a
// text that is no date numbers nothing ("000033", the key stays empty).
TEST_F(SingleWindowTest, NextKeyNumberReadsATextDateAsTheWindowShowsDates) {
  Open();
  std::vector<std::string> dates;
  scripted_.validator->On("QueryMaxSeq", [&dates](VarArgs& a) {
    dates.push_back(VarToStr(a[3].Get()));
    a[6].Set(Variant("K0007"));
    return Variant(true);
  });
  broker_->SetValidatorObject(scripted_.validatorVar);
  dm_->SetSys001Value(dt_DDMMYYYY);
  dm_->SetSys002Text("-");
  window_->SetKeyDateField("CREATOR");
  const std::string today = FormatDateTime("yyyymmdd", Now());
  struct Case {
    const char* text;
    const char* date;  // nullptr: no number
  } cases[] = {{"15-03-2025", "20250315"}, {"20250315", "20250315"}, {"", today.c_str()},
               {"30-02-2025", nullptr},     {"2025/03/15", nullptr},  {"soon", nullptr}};
  ASSERT_TRUE(window_->EditRecord());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cds()->FieldByName("CREATOR")->SetAsString(c.text);
    dates.clear();
    if (c.date == nullptr) dialogs_.ExpectMessage("E000033", mrOk);
    EXPECT_EQ(window_->NextKeyNumber(), c.date ? "K0007" : "");
    EXPECT_EQ(dates, c.date ? std::vector<std::string>{c.date} : std::vector<std::string>{});
  }
  Cds()->Cancel();
  window_->SetMode(0);
}

// A double click on the marker column selects or unselects the row; on any
// other column it shows the record on page 0.
TEST_F(SingleWindowTest, DoubleClickTogglesTheMarkerColumnOrShowsTheRecord) {
  Open();
  // A window that prints: the batch menu shows the column and puts the grid
  // in multi-select mode.
  window_->report = true;
  dynamic_cast<TMenuItem*>(window_->FindComponent("miDirectPrint"))->SetEnabled(true);
  window_->RecordChanged(Cds());
  window_->P1Click(nullptr);
  TFDBGrid* grid = window_->gdHead();
  ASSERT_TRUE(grid->DBOptions().Contains(dgMultiSelect));
  window_->pgHead()->SetActivePage(window_->tbsBrowse());
  Cds()->First();
  Cds()->Next();
  grid->SetSelectedField(Cds()->FieldByName("MultiSelected"));
  grid->DblClick();
  EXPECT_TRUE(grid->CurrentRowSelected());
  EXPECT_EQ(Cds()->FieldByName("MultiSelected")->DisplayText(), "Y");
  EXPECT_EQ(window_->pgHead()->ActivePage(), window_->tbsBrowse()) << "the page stays";
  Cds()->First();
  EXPECT_FALSE(grid->CurrentRowSelected()) << "only the clicked row";
  Cds()->Next();
  grid->DblClick();
  EXPECT_FALSE(grid->CurrentRowSelected()) << "a second double click unselects";

  grid->SetSelectedField(Cds()->FieldByName("ME003"));
  grid->DblClick();
  EXPECT_EQ(Page(), 0);
  EXPECT_FALSE(grid->CurrentRowSelected());
}

// Enter on the grid of the browse page shows the record on page 0 and goes
// no further; elsewhere Enter is the window's usual key.
TEST_F(SingleWindowTest, EnterOnTheResultGridShowsTheRecord) {
  Open();
  window_->pgHead()->SetActivePage(window_->tbsBrowse());
  window_->gdHead()->SetFocus();
  ASSERT_EQ(window_->ActiveControl(), window_->gdHead());
  uint16_t enter = VK_RETURN;
  window_->FormKeyDown(window_, enter, {});
  EXPECT_EQ(enter, 0) << "swallowed";
  EXPECT_EQ(Page(), 0);
  // With a modifier the grid keeps the key.
  window_->pgHead()->SetActivePage(window_->tbsBrowse());
  window_->gdHead()->SetFocus();
  uint16_t shifted = VK_RETURN;
  window_->FormKeyDown(window_, shifted, {ssShift});
  EXPECT_EQ(window_->pgHead()->ActivePage(), window_->tbsBrowse());
}

// A query the server cannot run: its message, then "000001"; the window
// stays usable in Browse mode on the browse page, the condition kept in the
// query window for another try.
TEST_F(SingleWindowTest, AFailedQueryIsReportedAndTheWindowStaysUsable) {
  class TRefusingServer : public TMemoryProviderServer {
   public:
    Variant DataRequest(const std::string& provider, const Variant& data) override {
      Variant answer = TMemoryProviderServer::DataRequest(provider, data);
      if (Table(provider).LastCondition.find("BAD") != std::string::npos)
        throw Exception("near \"BAD\": syntax error");
      return answer;
    }
  };
  memory_ = std::make_shared<TRefusingServer>();
  window_test::Connect(window_, dm_, scripted_, memory_, 5);
  Open();
  TFixedQuery query;
  query.condition = "ME001 BAD 'x'";
  window_->SetQueryWindow(&query);
  dialogs_.ExpectMessage("near \"BAD\": syntax error", mrOk).ExpectMessage("W000001", mrOk);
  EXPECT_FALSE(window_->QueryRecords());
  EXPECT_EQ(window_->Mode(), 0);
  EXPECT_EQ(window_->pgHead()->ActivePage(), window_->tbsBrowse());
  EXPECT_EQ(query.condition, "ME001 BAD 'x'") << "the condition stays for another try";
  EXPECT_TRUE(Enabled("btnQuery"));
  EXPECT_TRUE(Enabled("btnAdd"));
  // The next query runs.
  query.condition = "ME001='I1001'";
  EXPECT_TRUE(window_->QueryRecords());
  EXPECT_EQ(Cds()->RecordCount(), 5);
  window_->SetQueryWindow(nullptr);
}

}  // namespace
