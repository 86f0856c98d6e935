// The record window over an in-memory server: command enabling by mode,
// rights and extra rights, rights per record, adding, editing, deleting,
// cancelling and closing with their questions, keys, navigation across
// packets, required fields, the colour dataset, the settings document and
// the user's flags.
#include "framework/BaseCF.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appserver/Database.h"
#include "appserver/HostServices.h"
#include "appserver/ServerObjects.h"
#include "framework/SingleCD.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/sys/Environment.h"
#include "server/DocvaC.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "support/TempFolder.h"
#include "support/TestDatabases.h"
#include "WindowTestSupport.h"

// The module class the test window creates; it points cdsMain at the provider "pvdMain" that the
// memory server serves.
class TRecordTestDm : public TdmSingle {
  PMV21_CLASS(TRecordTestDm, TdmSingle)
 public:
  explicit TRecordTestDm(TComponent* owner) : TdmSingle(owner) { cdsMain()->SetProviderName("pvdMain"); }
};
PMV21_PUBLISHED(TRecordTestDm) {}

// A record window whose save applies cdsMain as a program's does, and whose
// F2 counts the lookups it would open.
class TRecordTestWindow : public TfrmBase {
  PMV21_CLASS(TRecordTestWindow, TfrmBase)
 public:
  explicit TRecordTestWindow(TComponent* owner) : TfrmBase(owner) {}
  // The base setup runs first; the data module is created afterwards, of the class DataModuleClass
  // returns.
  void FormCreate(TObject* sender) override {
    TfrmBase::FormCreate(sender);
    CreateDataModule();
  }
  TClass DataModuleClass() override { return TRecordTestDm::StaticClass(); }
  // Counts saves. A failed apply marks the save as failed and shows E000008 after the server's own
  // message, as the cancel test expects, leaving the window in its mode. Success returns to
  // Browse, mode 0.
  bool SaveRecord() override {
    ++saves;
    if (!BaseModule()->SaveDataSet(BaseModule()->cdsMain())) {
      SetSaveFailed(true);
      Broker()->ShowMessageCode("E", "000008", {});
      return false;
    }
    SetMode(0);
    return true;
  }
  // The base handler runs first. On a read-only edit it throws EAbort, so lookups is not counted.
  void KeyF2(uint16_t& key, TWinControl* control) override {
    TfrmBase::KeyF2(key, control);
    ++lookups;
  }
  TRecordTestDm* Dm() const { return static_cast<TRecordTestDm*>(DataModule()); }
  int saves = 0, lookups = 0;
};
PMV21_PUBLISHED(TRecordTestWindow) {}

namespace {

using test_support::ScriptedObject;

// Item 4: edit, delete, print (char 6) off, add on; item 5 (group members):
// edit and print; item 6 (other users): delete and print.
constexpr const char* kOwnerPower = ",N,Y,xYYNNNNNY,xYNNNYN,xNYNNYN";
// Every right: all commands are enabled while browsing.
constexpr const char* kFullPower = ",N,N,YYYYYYYYYYYY";
// Rights that leave only query, print, next and exit enabled.
constexpr const char* kBrowsePower = ",N,N,YNNNNYRRNNNN";

using window_test::Rows;

using WindowTestBase = window_test::WindowTestBase<TRecordTestWindow>;

class RecordWindowTest : public WindowTestBase {
 public:
  void SetUp() override {
    WindowTestBase::SetUp();
    window_ = CreateForm<TRecordTestWindow>(nullptr);
    broker_ = window_->Broker();
    dm_ = window_->Dm();
    // 50 rows on the memory server, fetched 20 to a packet.
    window_test::Connect(window_, dm_, scripted_, memory_, 50);
  }

  // Rights as the server gives them, the main data opened, Browse mode.
  void Open(const char* power, const std::string& groups = "'G1',\"G3\"", const std::string& exPower = "") {
    window_->BuildRights(power, groups, exPower);
    ASSERT_TRUE(dm_->OpenMainData());
    window_->SetMode(0);
    // Mode 0 is Browse. RecordChanged works out the first record's rights before a test reads
    // them.
    window_->RecordChanged(Cds());
  }
  TClientDataSet* Cds() const { return dm_->cdsMain(); }
  // Reads the published Enabled property by name, so buttons and menu items are handled alike.
  bool Enabled(const char* name) { return GetPropValue(window_->FindComponent(name), "Enabled").AsBoolean(); }
  // The names of these commands that are enabled, joined by blanks.
  std::string EnabledCommands() {
    std::string list;
    // The fixed order keeps the expected texts comparable.
    for (const char* name : {"btnAdd", "btnQuery", "btnEdit", "btnDelete", "btnPrint", "btnNext", "miExit"})
      if (Enabled(name)) list += std::string(list.empty() ? "" : " ") + name;
    return list;
  }
  // Clicks a menu item found by name, running its handler.
  void Click(const char* name) { static_cast<TMenuItem*>(window_->FindComponent(name))->Click(); }

  test_support::ScriptedHost scripted_;
  std::shared_ptr<TMemoryProviderServer> memory_ = std::make_shared<TMemoryProviderServer>();
  TBrokers* broker_ = nullptr;
  TRecordTestDm* dm_ = nullptr;
};

TEST_F(RecordWindowTest, CommandsFollowModeRightsAndExtraRights) {
  struct Case {
    const char* what;
    const char* power;
    const char* exPower;
    std::function<void(RecordWindowTest&)> act;
    const char* enabled;
  } cases[] = {
      {"browsing with every right", kFullPower, "", nullptr,
       "btnAdd btnQuery btnEdit btnDelete btnPrint btnNext miExit"},
      {"editing", kFullPower, "", [](RecordWindowTest& t) { ASSERT_TRUE(t.window_->EditRecord()); }, ""},
      {"inserting", kFullPower, "", [](RecordWindowTest& t) { ASSERT_TRUE(t.window_->AddRecord()); }, ""},
      {"browse-only rights", kBrowsePower, "", nullptr, "btnQuery btnPrint btnNext miExit"},
      {"the host withholds add and delete", kFullPower, "",
       [](RecordWindowTest& t) {
         // Bit 0 is Add and bit 3 is Delete, as the expected list shows.
         std::bitset<16> allowed = t.window_->AllowedCommands();
         allowed.reset(0).reset(3);
         t.window_->SetAllowedCommands(allowed);
         t.window_->UpdateCommands();
       },
       "btnQuery btnEdit btnPrint btnNext miExit"},
      {"an empty result", kFullPower, "",
       [](RecordWindowTest& t) {
         // Runs an empty query, then empties the provider and reopens, so no record is shown and
         // only add, query and exit remain.
         t.window_->RunMainQuery(t.Cds(), "1=2", "");
         t.Cds()->Close();
         t.memory_->Table("pvdMain").Rows.clear();
         t.Cds()->Open();
         t.window_->UpdateCommands();
       },
       "btnAdd btnQuery miExit"},
      {"EX_POWER btnAdd=N", kFullPower, "btnAdd=N", nullptr, "btnQuery btnEdit btnDelete btnPrint btnNext miExit"},
      {"EX_POWER btnDelete=Y without the right", kBrowsePower, "btnDelete=Y", nullptr,
       "btnQuery btnDelete btnPrint btnNext miExit"},
      // "Y" never enables a command the mode keeps off (Add would drop the edit).
      {"EX_POWER btnAdd=Y while editing", kFullPower, "btnAdd=Y;btnDelete=Y",
       [](RecordWindowTest& t) { ASSERT_TRUE(t.window_->EditRecord()); }, ""},
      // A failed save leaves the dataset browsing, the window still editing.
      {"Edit mode after a failed save", kFullPower, "",
       [](RecordWindowTest& t) {
         ASSERT_TRUE(t.window_->EditRecord());
         // Posting directly, without the window's save, leaves the dataset browsing while the
         // window stays in Edit mode, so every command stays off.
         t.Cds()->Post();
         t.window_->UpdateCommands();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cds()->Close();
    memory_->Table("pvdMain").Rows = Rows(50);
    // Each case starts from 50 fresh rows, with every host command allowed and the case's own
    // rights.
    window_->SetAllowedCommands(std::bitset<16>().set());
    Open(c.power, "", c.exPower);
    if (c.act) c.act(*this);
    // EX_POWER entries override the rights. btnAdd=N turns Add off with every right, and
    // btnDelete=Y turns Delete on without the right, but Y does not enable a command the mode
    // keeps off.
    EXPECT_EQ(EnabledCommands(), c.enabled);
    // Leaves nothing pending for the next case: an open edit is cancelled, the change log
    // discarded and Browse set.
    if (Cds()->State() != dsBrowse) Cds()->Cancel();
    Cds()->CancelUpdates();
    window_->SetMode(0);
  }
}

TEST_F(RecordWindowTest, RightsPerRecordFollowItsCreatorAndGroup) {
  struct Case {
    const char* creator;
    const char* group;
    bool edit, del;
  } cases[] = {
      {"KX", "G9", true, true},     // own record: item 4
      {"", "G9", true, true},       // no creator: item 4
      {"ZZ", "G1", true, false},    // a group of the list ('G1'): item 5
      {"ZZ", "G3", true, false},    // a group of the list ("G3"): item 5
      {"ZZ", "G9", false, true},    // someone else: item 6
  };
  auto& rows = memory_->Table("pvdMain").Rows;
  // One row per case. Column 3 is the creator and column 4 the group, compared with the user, KX,
  // and with the groups list.
  rows = Rows(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    rows[i].At(3) = Variant(cases[i].creator);
    rows[i].At(4) = Variant(cases[i].group);
  }
  Open(kOwnerPower);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.creator) + "/" + c.group);
    EXPECT_EQ(window_->CanEdit(), c.edit);
    EXPECT_EQ(window_->CanDelete(), c.del);
    EXPECT_EQ(Enabled("btnEdit"), c.edit);
    EXPECT_FALSE(window_->CanPrint()) << "the print right is always the own-record one (item 4)";
    // Add is granted whatever the record.
    EXPECT_TRUE(window_->CanAdd());
    // Moves to the next row, which belongs to the next case.
    Click("miNext");
  }
  // Without rights by owner the creator does not matter.
  Cds()->Close();
  // These rights do not depend on the owner: the last record, someone else's, is not editable yet
  // is printable.
  Open(",N,N,xNNNNYNNN");
  Cds()->Last();
  EXPECT_FALSE(window_->CanEdit());
  EXPECT_TRUE(window_->CanPrint());
}

TEST_F(RecordWindowTest, NextOnTheLastFetchedRecordMovesIntoTheNextPacket) {
  Open(kFullPower);
  // One packet of 20 out of the 50 rows.
  ASSERT_EQ(Cds()->RecordCount(), 20);
  // miLast moves within the fetched rows and fetches nothing more.
  Click("miLast");
  EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1019") << "the last fetched record";
  EXPECT_EQ(Cds()->RecordCount(), 20);
  // Next past the last fetched record fetches the next packet.
  Click("miNext");
  EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1020");
  EXPECT_EQ(Cds()->RecordCount(), 40);
  Click("miPrior");
  Click("miFirst");
  EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1000");
  EXPECT_EQ(window_->Status()->Panels(3)->Text(), "1/0");
  Click("miPrior");  // at the first record: nothing
  EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1000");
}

TEST_F(RecordWindowTest, ARefusedDeleteIsReportedUndoneAndNeverSentAgain) {
  Open(kFullPower);
  // The server refuses any delete and accepts any other change.
  memory_->Table("pvdMain").Refuse = [](const TDeltaChange& c) {
    return c.Kind == ukDelete ? std::string("row is locked") : std::string();
  };
  ASSERT_TRUE(Cds()->Locate("ME001", Variant("I1003"), {}));
  // The confirmation, the server's reason and E000007 are expected in this order.
  dialogs_.ExpectMessage("C000001", mrOk);
  dialogs_.ExpectMessage("row is locked", mrOk);  // the server's reason
  dialogs_.ExpectMessage("E000007", mrOk);
  EXPECT_FALSE(window_->DeleteRecord(true));
  EXPECT_EQ(window_->Mode(), 0);
  // The refused delete is undone in the client: the change log is empty and I1003 can be found
  // again.
  EXPECT_EQ(Cds()->ChangeCount(), 0) << "the refused delete left the change log";
  EXPECT_TRUE(Cds()->Locate("ME001", Variant("I1003"), {})) << "the record is back";
  // Attachments are removed through GETCOUNTER only after an applied delete.
  EXPECT_TRUE(scripted_.counter->CallsOf("GETCOUNTER").empty()) << "no attachment was removed";

  // The next save sends only its own change.
  memory_->Table("pvdMain").Refuse = nullptr;
  // Applies counts apply calls. After one save it rises by one, and the row count shows that the
  // old delete was not sent with it.
  const int applies = memory_->Table("pvdMain").Applies;
  ASSERT_TRUE(window_->EditRecord());
  Cds()->FieldByName("ME003")->SetAsFloat(7);
  ASSERT_TRUE(window_->SaveRecord());
  EXPECT_EQ(memory_->Table("pvdMain").Applies, applies + 1);
  EXPECT_EQ(memory_->Table("pvdMain").Rows.size(), 50u) << "I1003 still exists on the server";

  // An applied delete removes the record's attachments, its key quoted.
  ASSERT_TRUE(Cds()->Locate("ME001", Variant("I1004"), {}));
  // false deletes without the confirmation question.
  EXPECT_TRUE(window_->DeleteRecord(false));
  EXPECT_EQ(memory_->Table("pvdMain").Rows.size(), 49u);
  const auto calls = scripted_.counter->CallsOf("GETCOUNTER");
  ASSERT_EQ(calls.size(), 1u);
  // One TransactionSQL call, whose first statement deletes the ATTACH rows with Parent 'PMV21' and
  // the key values ME001 and ME002 joined by "||".
  EXPECT_EQ(calls[0].args[0].AsString(), "TransactionSQL");
  const std::string sql = VarToStr(calls[0].args[1].At(0).At(0));
  EXPECT_NE(sql.find("DELETE FROM ATTACH"), std::string::npos) << sql;
  EXPECT_NE(sql.find("KeyValues = 'I1004||202501'"), std::string::npos) << sql;
  EXPECT_NE(sql.find("Parent = 'PMV21'"), std::string::npos) << sql;
}

TEST_F(RecordWindowTest, DeletingAsksFirstAndAnsweringCancelKeepsTheRecord) {
  Open(kFullPower);
  // Cancel on the confirmation: nothing is deleted and nothing is sent to the server.
  dialogs_.ExpectMessage("C000001", mrCancel);
  EXPECT_FALSE(window_->DeleteRecord(true));
  EXPECT_EQ(Cds()->RecordCount(), 20);
  EXPECT_EQ(memory_->Table("pvdMain").Applies, 0);
}

// The user who does not confirm the cancel keeps the edit, also after a
// failed save; confirming discards it.
TEST_F(RecordWindowTest, CancellingAfterAFailedSaveKeepsTheEditUnlessConfirmed) {
  Open(kFullPower);
  // Every change is refused, so the save fails.
  memory_->Table("pvdMain").Refuse = [](const TDeltaChange&) { return std::string("changed by someone else"); };
  ASSERT_TRUE(window_->EditRecord());
  Cds()->FieldByName("ME003")->SetAsFloat(99);
  dialogs_.ExpectMessage("changed by someone else", mrOk).ExpectMessage("E000008", mrOk);
  EXPECT_FALSE(window_->SaveRecord());
  // The window stays in Edit mode, 1.
  EXPECT_EQ(window_->Mode(), 1);

  dialogs_.ExpectMessage("C000002", mrCancel);
  // Answering Cancel keeps the edit: the value 99 and the pending change stay.
  EXPECT_FALSE(window_->CancelRecord(true));
  EXPECT_EQ(window_->Mode(), 1);
  EXPECT_DOUBLE_EQ(Cds()->FieldByName("ME003")->AsFloat(), 99);
  EXPECT_GT(Cds()->ChangeCount(), 0);

  dialogs_.ExpectMessage("C000002", mrOk);
  // Confirming discards the change. ME003 is back to the row's 0, the log is empty, and panel 0
  // shows the browse text.
  EXPECT_TRUE(window_->CancelRecord(true));
  EXPECT_EQ(window_->Mode(), 0);
  EXPECT_DOUBLE_EQ(Cds()->FieldByName("ME003")->AsFloat(), 0);
  EXPECT_EQ(Cds()->ChangeCount(), 0);
  EXPECT_EQ(window_->Status()->Panels(0)->Text(), "浏览");
}

TEST_F(RecordWindowTest, ClosingWhileEditingAsksThreeWays) {
  Open(kFullPower);
  struct Case {
    TModalResult answer;
    bool saveFails;
    bool closes;
    int mode;  // afterwards
  } cases[] = {
      {mrCancel, false, false, 1},
      {mrYes, true, false, 1},  // the save fails: the window stays open
      {mrYes, false, true, 0},
      {mrNo, false, true, 0},
  };
  // The cases run in order on one window. Cancel keeps editing. Yes with a failing save keeps the
  // window open in Edit mode. Yes with a good save, and No, both allow closing and end in Browse.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Captures the current case, so the refusal follows c.saveFails.
    memory_->Table("pvdMain").Refuse = [&c](const TDeltaChange&) {
      return c.saveFails ? std::string("refused") : std::string();
    };
    // After a failed save the window is still in Edit mode while the dataset browses, so only the
    // dataset is put back into edit.
    if (window_->Mode() == 0) {
      ASSERT_TRUE(window_->EditRecord());
    } else if (Cds()->State() == dsBrowse) {
      Cds()->Edit();  // still in Edit mode after the failed save
    }
    Cds()->FieldByName("ME003")->SetAsFloat(5);
    // D000002 is the question while editing; the insert below asks D000001.
    dialogs_.ExpectMessage("D000002", c.answer);
    if (c.saveFails) dialogs_.ExpectMessage("refused", mrOk).ExpectMessage("E000008", mrOk);
    bool canClose = true;
    window_->FormCloseQuery(window_, canClose);
    EXPECT_EQ(canClose, c.closes);
    EXPECT_EQ(window_->Mode(), c.mode);
  }
  // Inserting asks with its own code; browsing asks nothing.
  ASSERT_TRUE(window_->AddRecord());
  dialogs_.ExpectMessage("D000001", mrCancel);
  bool canClose = true;
  window_->FormCloseQuery(window_, canClose);
  EXPECT_FALSE(canClose);
  Cds()->Cancel();
  window_->SetMode(0);
  // canClose is still false from the call above. Browsing sets it back to true without a question.
  window_->FormCloseQuery(window_, canClose);
  EXPECT_TRUE(canClose);
}

TEST_F(RecordWindowTest, AddingQueriesAnEmptyResultAndAppends) {
  Open(kFullPower);
  ASSERT_TRUE(window_->AddRecord());
  // Add opens an empty result with the condition "1=2", ordered by the key fields.
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "1=2");
  EXPECT_EQ(memory_->Table("pvdMain").LastOrder, "ME001,ME002");
  EXPECT_EQ(memory_->Table("pvdColor").LastCondition, "1=2") << "the colour dataset follows the main query";
  EXPECT_EQ(window_->LastMainCondition(), "1=2");
  // Mode 2 is Insert, with the dataset appending.
  EXPECT_EQ(window_->Mode(), 2);
  EXPECT_EQ(Cds()->State(), dsInsert);
  EXPECT_EQ(window_->Status()->Panels(0)->Text(), "新增");
  // The new record's creator is the user, KX.
  EXPECT_EQ(Cds()->FieldByName("CREATOR")->AsString(), "KX");
}

TEST_F(RecordWindowTest, F2OnAReadOnlyEditOpensNothing) {
  Open(kFullPower);
  auto* edit = new TDBEdit(window_);
  edit->SetParent(window_);
  edit->SetName("edME001");
  edit->SetDataSource(dm_->dsMain());
  edit->SetDataField("ME001");
  window_->Show();
  edit->SetFocus();
  // On an editable edit, F2 reaches the descendant once.
  window_->PressKey(VK_F2);
  EXPECT_EQ(window_->lookups, 1);
  SetPropValue(edit, "ReadOnly", Variant(true));
  // On a read-only edit, the base throws EAbort before the descendant's handler counts.
  EXPECT_THROW(window_->PressKey(VK_F2), EAbort);
  EXPECT_EQ(window_->lookups, 1) << "the descendant's lookup never ran";
}

// A code found through the lookup service moves the focus to the field's
// edit; a code stored as typed leaves it where it is.
TEST_F(RecordWindowTest, ACodeEntryThroughTheLookupFocusesTheFieldsEdit) {
  Open(kFullPower);
  auto bind = [this](const char* name, const char* field) {
    auto* edit = new TDBEdit(window_);
    edit->SetParent(window_);
    edit->SetName(name);
    edit->SetDataSource(dm_->dsMain());
    edit->SetDataField(field);
    return edit;
  };
  TDBEdit* item = bind("edME001", "ME001");
  TDBEdit* creator = bind("edCREATOR", "CREATOR");
  window_->Show();
  window_->Broker()->SetF2WindowObject(scripted_.lookupVar);
  // The lookup service answers F2GetData with the code C0001.
  scripted_.lookup->Answer("F2GetData", Variant::ArrayOf({Variant::ArrayOf({Variant("C0001")})}));
  ASSERT_TRUE(window_->EditRecord());
  struct Case {
    const char* sys056;
    const char* stored;
    TWinControl* focused;
  } cases[] = {{"1", "c1", item}, {"", "C0001", creator}};
  // With SYS056 "1", the typed "c1" is stored as typed and the focus stays. With SYS056 empty, the
  // lookup's C0001 is stored and the focus moves to the creator's edit.
  for (const Case& c : cases) {
    // Focuses the item edit before each case, so that a move to the creator edit shows.
    item->SetFocus();
    broker_->SetSysParam("SYS056", c.sys056);
    dm_->CostFieldSetText(Cds()->FieldByName("CREATOR"), "c1");
    EXPECT_EQ(Cds()->FieldByName("CREATOR")->AsString(), c.stored) << c.sys056;
    EXPECT_EQ(window_->ActiveControl(), c.focused) << c.sys056;
  }
}

TEST_F(RecordWindowTest, TheLinkKeyWritesTheHostsCharactersIntoAListedField) {
  Open(kFullPower);
  auto* item = new TDBEdit(window_);
  item->SetParent(window_);
  item->SetDataSource(dm_->dsMain());
  item->SetDataField("ME001");
  auto* creator = new TDBEdit(window_);
  creator->SetParent(window_);
  creator->SetDataSource(dm_->dsMain());
  creator->SetDataField("CREATOR");
  window_->Show();
  // Blanks around the colon are allowed in the link list.
  window_->SetItemLinkList("cdsMain : ME001");
  window_->Broker()->SetF2WindowObject(scripted_.lookupVar);
  // The host's character dialog answers A-77.
  scripted_.lookup->Answer("ShowCharaters", Variant::ArrayOf({Variant("A-77")}));
  item->SetFocus();
  window_->PressKey(VK_F11);  // browsing: asked, nothing written
  EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1000");
  ASSERT_TRUE(window_->EditRecord());
  window_->PressKey(VK_F11);
  // The answer is written only while editing.
  EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "A-77");
  const size_t asked = scripted_.lookup->CallsOf("ShowCharaters").size();
  // The press while browsing asked too, so there are two calls.
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(scripted_.lookup->CallsOf("ShowCharaters")[0].args[2], Variant(2));
  creator->SetFocus();
  window_->PressKey(VK_F11);  // a field the list does not name
  window_->SetRunMode(10);
  item->SetFocus();
  window_->PressKey(VK_F11);  // run mode 10: no link key
  // The press on an unlisted field and the press in run mode 10 made no further call.
  EXPECT_EQ(scripted_.lookup->CallsOf("ShowCharaters").size(), asked);
}

TEST_F(RecordWindowTest, LeavingABlankDateEditClearsTheDate) {
  Open(kFullPower);
  std::string mask;
  // The module's date edit mask, used by the masked cases.
  dm_->DateFieldEditMask(mask);
  TField* date = Cds()->FieldByName("ME002");
  auto* edit = new TDBEdit(window_);
  edit->SetParent(window_);
  edit->SetDataSource(dm_->dsMain());
  edit->SetDataField("ME002");
  ASSERT_TRUE(window_->EditRecord());
  struct Case {
    const char* mask;
    const char* text;
    const char* value;  // afterwards
  } cases[] = {{"", "", "202501"}, {mask.c_str(), "20250101", "202501"}, {mask.c_str(), "", ""}};
  // Without a mask, a blank text leaves 202501. With the mask, a typed date keeps 202501, and only
  // a blank masked text clears the date.
  for (const Case& c : cases) {
    date->SetEditMask(c.mask);
    edit->SetText(c.text);
    // Runs the exit handler as leaving the edit would.
    window_->DateFieldDBComboDlgExit(edit);
    EXPECT_EQ(date->AsString(), c.value) << c.mask << " / " << c.text;
  }
}

TEST_F(RecordWindowTest, TheDocumentViewerOpensTheItemsCheckedOutFile) {
  Open(kFullPower);
  // Linking ME001 names the item field whose value the viewer looks up.
  window_->SetItemLinkList("cdsMain:ME001");
  broker_->SetValidatorObject(scripted_.validatorVar);
  bool known = true;
  // CheckValue answers through its fifth argument with the document id twice and the version "2",
  // and returns known.
  scripted_.validator->On("CheckValue", [&known](VarArgs& a) {
    a[4].Set(Variant::ArrayOf({Variant("DOC-1"), Variant("DOC-1"), Variant("2")}));
    return Variant(known);
  });
  int answer = 0;
  auto [docs, docsVar] = test_support::MakeScripted();
  // CheckOut answers with the checked-out file's path and returns answer, which is 0 until
  // changed.
  docs->On("CheckOut", [&answer](VarArgs& a) {
    a[4].Set(Variant::ArrayOf({Variant("/tmp/DOC-1.txt")}));
    return Variant(answer);
  });
  // Creating DocvaC.DocvaClass1 yields the scripted object until it is unregistered at the end.
  RegisterOleClass("DocvaC.DocvaClass1", [object = docsVar] { return object.AsObject(); });
  // One shell open is expected, for the first view.
  dialogs_.ExpectShell("/tmp/DOC-1.txt");
  window_->ViewDocument();
  ASSERT_EQ(docs->CallsOf("CheckOut").size(), 1u);
  // CheckOut gets the user, the document id and its version; CheckValue was asked about INVMB.
  EXPECT_EQ(docs->CallsOf("CheckOut")[0].args[0], Variant("KX"));
  EXPECT_EQ(docs->CallsOf("CheckOut")[0].args[2], Variant("DOC-1"));
  EXPECT_EQ(docs->CallsOf("CheckOut")[0].args[3], Variant("2"));
  EXPECT_EQ(scripted_.validator->CallsOf("CheckValue")[0].args[0], Variant("INVMB"));
  answer = -1;  // nothing checked out: nothing opened
  window_->ViewDocument();
  known = false;  // an item without documents: no check-out
  window_->ViewDocument();
  // With known false, CheckOut was not called again: two calls in all.
  EXPECT_EQ(docs->CallsOf("CheckOut").size(), 2u);
  // Unregistered so that later tests create no scripted object.
  UnregisterOleClass("DocvaC.DocvaClass1");
}

// The query window's condition and order reach the main and colour queries.
TEST_F(RecordWindowTest, RequeryingTakesTheQueryWindowsConditionAndOrder) {
  // The query window as the record window reads it: a fixed condition and a fixed order.
  struct TQuery : TQueryConditionSource {
    std::string QueryCondition() const override { return "ME001>'I1010'"; }
    std::string QueryOrder() const override { return "ME003 DESC"; }
  } query;
  Open(kFullPower);
  window_->SetQueryWindow(&query);
  window_->RequeryFromQuery();
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "ME001>'I1010'");
  EXPECT_EQ(memory_->Table("pvdMain").LastOrder, "ME003 DESC");
  EXPECT_EQ(memory_->Table("pvdColor").LastCondition, "ME001>'I1010'");
  EXPECT_EQ(window_->LastMainOrder(), "ME003 DESC");
  // Cleared because query is a local that goes out of scope when the test ends.
  window_->SetQueryWindow(nullptr);
}

// Cost fields "R": read-only; price fields "N": hidden and unbound; SYS024
// "3" disables the first switched group only.
TEST_F(RecordWindowTest, FieldRightsMakeFieldGroupsReadOnlyOrHideThem) {
  Open(",N,N,YYYYYYRNYYYY");
  std::map<std::string, TDBEdit*> edits;
  for (const char* name : {"ME003", "CREATOR", "USR_GROUP", "ME002"}) {
    auto* edit = new TDBEdit(window_);
    edit->SetParent(window_);
    edit->SetDataSource(dm_->dsMain());
    edit->SetDataField(name);
    edits[name] = edit;
  }
  // The field groups under test: cost, price, and the two SYS024 groups.
  window_->SetCostFields("cdsMain:ME003");
  window_->SetPriceFields("cdsMain:CREATOR");
  window_->SetSys024Fields1("cdsMain:USR_GROUP");
  window_->SetSys024Fields2("cdsMain:ME002");
  broker_->SetSysParam("SYS024", "3");
  // AfterInitialize applies the rights and SYS024 to the groups.
  window_->AfterInitialize();
  // The cost field stays visible. Its edit turns read-only and leaves the tab order, yet stays
  // enabled.
  EXPECT_TRUE(Cds()->FieldByName("ME003")->ReadOnly());
  EXPECT_TRUE(Cds()->FieldByName("ME003")->Visible());
  EXPECT_TRUE(GetPropValue(edits["ME003"], "ReadOnly").AsBoolean());
  EXPECT_FALSE(edits["ME003"]->TabStop());
  EXPECT_TRUE(edits["ME003"]->Enabled());
  // The price field and the first SYS024 group are hidden, and their edits are unbound and
  // disabled.
  for (const char* hidden : {"CREATOR", "USR_GROUP"}) {
    EXPECT_FALSE(Cds()->FieldByName(hidden)->Visible()) << hidden;
    EXPECT_EQ(edits[hidden]->DataField(), "") << hidden;
    EXPECT_FALSE(edits[hidden]->Enabled()) << hidden;
  }
  // The second SYS024 group is untouched.
  EXPECT_TRUE(Cds()->FieldByName("ME002")->Visible());
  EXPECT_FALSE(Cds()->FieldByName("ME002")->ReadOnly());
  EXPECT_EQ(edits["ME002"]->DataField(), "ME002");
  EXPECT_TRUE(edits["ME002"]->Enabled());
  EXPECT_EQ(edits["ME002"]->Hint(), " ") << "a control without a short hint gets a blank";
}

TEST_F(RecordWindowTest, EscapeCancelsWhileEditingAndClosesWhileBrowsing) {
  Open(kFullPower);
  window_->Show();
  ASSERT_TRUE(window_->EditRecord());
  Cds()->FieldByName("ME003")->SetAsFloat(3);
  // Escape while editing asks C000002. OK returns to Browse with the window still shown.
  dialogs_.ExpectMessage("C000002", mrOk);
  window_->PressKey(VK_ESCAPE);
  EXPECT_EQ(window_->Mode(), 0);
  EXPECT_TRUE(window_->Visible());
  // Escape while browsing closes the window.
  window_->PressKey(VK_ESCAPE);
  EXPECT_FALSE(window_->Visible());
}

TEST_F(RecordWindowTest, RequiredFieldsMergeItemByItem) {
  struct Case {
    const char* add;
    const char* result;
  } cases[] = {
      {"cdsMain:ME001,ME002", "cdsMain:ME001,ME002"},
      {"CDSMAIN: ME002 ,ME003,,", "cdsMain:ME001,ME002,ME003"},
      {"cdsBody1:TD003", "cdsMain:ME001,ME002,ME003;cdsBody1:TD003"},
      {"cdsMain:ME001,ME002,ME003;cdsBody1:TD003", "cdsMain:ME001,ME002,ME003;cdsBody1:TD003"},
  };
  // Merging keeps one entry per dataset. The dataset name matches whatever its case and keeps its
  // first spelling. Blanks and empty items are dropped, names already present are not repeated,
  // and another dataset is added after ";".
  for (const Case& c : cases) {
    window_->MergeRequiredFields(c.add);
    EXPECT_EQ(window_->RequiredFields(), c.result) << c.add;
  }
}

// A blank required field stops the post, names the field and brings its
// edit forward through the tab sheet it sits on.
TEST_F(RecordWindowTest, ABlankRequiredFieldStopsThePostAndIsFocused) {
  Open(kFullPower);
  auto* pages = new TPageControl(window_);
  pages->SetParent(window_);
  auto* first = new TTabSheet(window_);
  first->SetPageControl(pages);
  auto* second = new TTabSheet(window_);
  second->SetPageControl(pages);
  auto* edit = new TDBEdit(window_);
  edit->SetParent(second);
  edit->SetDataSource(dm_->dsMain());
  edit->SetDataField("CREATOR");
  // The first page is active, so the edit on the second page is hidden when the post fails.
  pages->SetActivePage(first);
  window_->Show();
  window_->MergeRequiredFields("cdsMain:CREATOR");
  ASSERT_TRUE(window_->EditRecord());
  // A single blank counts as empty.
  Cds()->FieldByName("CREATOR")->SetAsString(" ");
  dialogs_.ExpectMessage("E000003", mrOk);
  // The post is aborted after E000003.
  EXPECT_THROW(Cds()->Post(), EAbort);
  // The page holding the edit is brought forward, and the edit is focused.
  EXPECT_EQ(pages->ActivePage(), second);
  EXPECT_EQ(window_->ActiveControl(), edit);
  // Browsing checks nothing.
  window_->SetMode(0);
  EXPECT_TRUE(window_->CheckRequiredFields(Cds()));
}

TEST_F(RecordWindowTest, TheColourConditionOfTheCurrentRecordDoublesQuotes) {
  // The first row's key gets a quote.
  memory_->Table("pvdMain").Rows[0].At(0) = Variant("O'K");
  Open(kFullPower);
  ASSERT_TRUE(window_->OpenColorForCurrent());
  // The quote is doubled, and both key fields are joined with "and".
  EXPECT_EQ(memory_->Table("pvdColor").LastCondition, "CSTME.ME001='O''K' and CSTME.ME002='202501'");
  // The colour query's condition is also kept as the window's last main condition.
  EXPECT_EQ(window_->LastMainCondition(), memory_->Table("pvdColor").LastCondition);
}

TEST_F(RecordWindowTest, ToolbarAndFieldManagerToggle) {
  Open(kFullPower);
  // miToolBar toggles the toolbar and its own check mark.
  Click("miToolBar");
  EXPECT_FALSE(window_->ToolBar1()->Visible());
  EXPECT_FALSE(static_cast<TMenuItem*>(window_->FindComponent("miToolBar"))->Checked());
  Click("miToolBar");
  EXPECT_TRUE(window_->ToolBar1()->Visible());
  // miManager toggles whether FLAG is shown.
  Click("miManager");
  EXPECT_TRUE(Cds()->FieldByName("FLAG")->Visible());
  Click("miManager");
  EXPECT_FALSE(Cds()->FieldByName("FLAG")->Visible());
  // The ten toolbar images of the bitmap library, indexes 0 to 9.
  EXPECT_EQ(window_->ImageList1()->Count(), 10);
}

TEST_F(RecordWindowTest, UserFlagsAreReadFromTheUsersSettings) {
  std::string xml;
  // GETCOUNTER answers GetUserDefine with the current xml, and any other call with an empty
  // Variant.
  scripted_.counter->On("GETCOUNTER", [&xml](VarArgs& a) {
    return a[0].Get().AsString() == "GetUserDefine" ? Variant(xml) : Variant();
  });
  struct Case {
    const char* xml;
    bool defaultValue;
    bool result;
  } cases[] = {
      {"<S><IsKeepOnAdd>True</IsKeepOnAdd></S>", false, true},
      {"<S><IsKeepOnAdd>true</IsKeepOnAdd></S>", true, false},  // case-sensitive
      {"<S><IsKeepOnAdd>False</IsKeepOnAdd></S>", true, false},
      {"<S><Other>True</Other></S>", true, true},
      {"", false, false},
      {"<broken", true, true},
  };
  // The flag is true only for the exact text True and false for other values of the tag. A missing
  // tag or an unreadable document gives the default, and an empty document gives false when the
  // default is false.
  for (const Case& c : cases) {
    xml = c.xml;
    EXPECT_EQ(window_->ReadUserFlag("InputSettings002", "IsKeepOnAdd", c.defaultValue), c.result) << c.xml;
  }
  // The last call asks for the section with company C01, user KX and program PMV21.
  const auto call = scripted_.counter->CallsOf("GETCOUNTER").back();
  EXPECT_EQ(call.args[1], Variant::ArrayOf({Variant("C01"), Variant("KX"), Variant("PMV21"),
                                            Variant("InputSettings002")}));
}

TEST(SettingsDocument, RequiredIdsAndGridSettings) {
  auto document = NewSettingsDocument(
      "<MT_User><Components><Component ID=\"edME001\"><Required>-1</Required></Component>"
      "<Component ID=\"edME003\"><Required>-1</Required></Component>"
      "<Component ID=\"edME004\"><Required>0</Required></Component></Components>"
      "<gdHead><Field ID=\"B\"><Index>10</Index><DisplayLabel>Bee</DisplayLabel></Field>"
      "<Field ID=\"C\"><Index>2</Index><Visible>N</Visible></Field>"
      "<Field ID=\"A\"><Index>1</Index></Field></gdHead></MT_User>",
      nullptr);
  // The ids of components whose Required is -1, with the "ed" prefix removed.
  EXPECT_EQ(document->GetIdList("Components/*[Required='-1']"), "ME001,ME003");

  TComponent owner(nullptr);
  auto* data = new TClientDataSet(&owner);
  for (const char* name : {"A", "B", "C", "D"}) {
    auto* field = new TStringField(data);
    field->SetFieldName(name);
    field->SetSize(4);
    field->SetDataSet(data);
  }
  auto* source = new TDataSource(&owner);
  source->SetDataSet(data);
  auto* grid = new TDBGrid(&owner);
  grid->SetDataSource(source);
  document->ApplyGridSettings(grid, "gdHead");
  // Index texts are applied in text order 1, 10, 2 (in number order the
  // fields would end A C D B).
  std::string order;
  for (int i = 0; i < data->FieldCount(); ++i) order += data->Fields(i)->FieldName();
  EXPECT_EQ(order, "ADCB");
  // DisplayLabel and a Visible of N are applied as well.
  EXPECT_EQ(data->FieldByName("B")->DisplayLabel(), "Bee");
  EXPECT_FALSE(data->FieldByName("C")->Visible());

  EXPECT_EQ(NewSettingsDocument("<broken", nullptr)->GetIdList("Components/*"), "") << "an unreadable text is empty";
}

// The window on the demo database, with the server objects in process and
// the host's data services behind a scripted host object.
class DemoWindowTest : public WindowTestBase {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    std::filesystem::create_directories(folder_.Path() + "client");
    // The registry file puts the client and server paths inside the temp folder; PMV21_REGISTRY
    // points at it.
    folder_.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder_.Path() +
                                      "client/\nServerPath=" + folder_.Path() + "\n");
    // ComputerName later appears in status panel 4.
    folder_.Write("client/CorvaneC.ini", "[Server Information]\nComputerName=127.0.0.1\n");
    testdb::CreateDemoDatabase(database_);
    // The server classes open this demo database.
    appserver::RegisterServerClasses([this] { return database_; });
  }
  void TearDown() override {
    WindowTestBase::TearDown();
    // Unregistered so that later tests do not get the in-process servers.
    UnregisterOleClass(appserver::kAppServerProgId);
    UnregisterOleClass(appserver::kLookupServerProgId);
  }
  void OpenAs(const std::string& user) {
    // A previous window is freed first, so each user gets a fresh window.
    if (window_ != nullptr) window_->Free();
    services_ = std::make_unique<appserver::THostDataServices>(database_, appserver::kDemoCompany, user);
    // The host hands out this user's validator, counter and lookup services.
    host_->Answer("Com_Validator", Variant(services_->Validator()))
        .Answer("Com_Counter", Variant(services_->Counter()))
        .Answer("Com_F2Window", Variant(services_->Lookup()));
    window_ = CreateForm<TRecordTestWindow>(nullptr);
    window_->SetModuleFileName("/opt/pmv21/PMV21C.so");
    window_->Broker()->SetHostObject(hostVar_);
    // The arguments are the user, the demo company twice, 0 and an empty text.
    ASSERT_TRUE(window_->InitializeProgram(Variant::ArrayOf(
        {Variant(user), Variant(appserver::kDemoCompany), Variant(appserver::kDemoCompany), Variant(0), Variant("")})));
  }
  std::string EnabledCommands() {
    std::string list;
    for (const char* name :
         {"btnAdd", "btnQuery", "btnEdit", "miEdit", "btnDelete", "miDelete", "btnPrint", "btnNext", "miExit"})
      if (GetPropValue(window_->FindComponent(name), "Enabled").AsBoolean())
        list += std::string(list.empty() ? "" : " ") + name;
    return list;
  }
  // Counts the ATTACH rows with these key values directly in the database.
  int64_t AttachmentRows(const std::string& keyValues) {
    auto db = appserver::OpenStorage(database_);
    return db->Query("SELECT COUNT(*) FROM ATTACH WHERE KeyValues = ?", {Variant(keyValues)}).rows[0][0].AsInt64();
  }

  test_support::TempFolder folder_;
  // Declared after folder_, so the temp folder's path exists when this is built.
  test_support::ScopedEnv registry_{"PMV21_REGISTRY", (folder_.Path() + "registry.ini").c_str()};
  std::string database_ = folder_.Path() + "demo.sqlite";
  std::unique_ptr<appserver::THostDataServices> services_;
  std::shared_ptr<ScriptedObject> host_;
  Variant hostVar_;

 private:
  // Runs while the fixture is built, after host_ and hostVar_, so the host exists and answers
  // messages before SetUp.
  int made_ = [this] {
    std::tie(host_, hostVar_) = test_support::MakeScripted();
    test_support::AnswerMessages(*host_);
    return 0;
  }();
};

TEST_F(DemoWindowTest, EachDemoUserSeesTheCommandsOfTheirRights) {
  struct Case {
    const char* user;
    const char* enabled;
  } cases[] = {
      {appserver::kDemoUserFull, "btnAdd btnQuery btnEdit miEdit btnDelete miDelete btnPrint btnNext miExit"},
      {appserver::kDemoUserNoCost, "btnAdd btnQuery btnEdit miEdit btnDelete miDelete btnPrint btnNext miExit"},
      {appserver::kDemoUserBrowse, "btnQuery btnPrint btnNext miExit"},
      {appserver::kDemoUserNoDelete, "btnAdd btnQuery btnEdit miEdit btnPrint btnNext miExit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    OpenAs(c.user);
    EXPECT_EQ(EnabledCommands(), c.enabled);
    const std::string counter = window_->Status()->Panels(3)->Text();
    // Each user starts on the first record.
    EXPECT_EQ(counter.substr(0, counter.find('/')), "1");
    EXPECT_GT(window_->BaseModule()->TotalRecords(), 40);
    // The address comes from ComputerName in the client ini written in SetUp.
    EXPECT_EQ(window_->Status()->Panels(4)->Text(), "127.0.0.1 - 211");
  }
}

TEST_F(DemoWindowTest, AddingWhileAResultIsShownLeavesOnlyTheNewRecord) {
  OpenAs(appserver::kDemoUserFull);
  TClientDataSet* cds = window_->BaseModule()->cdsMain();
  ASSERT_EQ(cds->RecordCount(), 40);
  ASSERT_TRUE(window_->AddRecord());
  EXPECT_EQ(cds->State(), dsInsert);
  EXPECT_EQ(cds->FieldByName("CREATOR")->AsString(), appserver::kDemoUserFull);
  cds->FieldByName("ME001")->SetAsString("NEW");
  cds->Post();
  // After the post only the new record is in the dataset: the empty add query replaced the earlier
  // result.
  EXPECT_EQ(cds->RecordCount(), 1);
  EXPECT_EQ(window_->LastMainCondition(), "1=2");
  dialogs_.ExpectMessage("C000004", mrOk);
  // Cancelling after the post asks C000004 and leaves no record.
  EXPECT_TRUE(window_->CancelRecord(true));
  EXPECT_EQ(cds->RecordCount(), 0);
}

TEST_F(DemoWindowTest, ADeletedRecordTakesItsAttachmentRowsAlong) {
  // Attachments of the first two records in key order.
  std::vector<std::string> records;
  {
    auto db = appserver::OpenStorage(database_);
    // The first records lie in the demo's closed months: close none here.
    db->Execute("UPDATE PMV_SYSPARAM SET VALUE = '' WHERE NAME = 'Sys011'");
    for (const auto& row :
         db->Query("SELECT ME001, ME002 FROM CSTME WHERE COMPANY = 'DEMO' ORDER BY ME001, ME002 LIMIT 2").rows)
      records.push_back(VarToStr(row[0]) + "||" + VarToStr(row[1]));
    for (const std::string& k : records)
      db->Execute("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, FileName, COMPANY, FLAG) VALUES (?, ?, ?, ?, ?, 0)",
                  {Variant("PMV21"), Variant("DEMO"), Variant(k), Variant("a.txt"), Variant("DEMO")});
  }
  ASSERT_EQ(records.size(), 2u);
  const std::string keys = records[0], otherKeys = records[1];
  OpenAs(appserver::kDemoUserFull);
  window_->BaseModule()->cdsMain()->First();
  // The window's first record is the first in key order.
  ASSERT_EQ(window_->CurrentKeyText("||"), keys);
  ASSERT_EQ(AttachmentRows(keys), 1);
  dialogs_.ExpectMessage("C000001", mrOk);
  ASSERT_TRUE(window_->DeleteRecord(true));
  EXPECT_EQ(AttachmentRows(keys), 0);
  EXPECT_EQ(AttachmentRows(otherKeys), 1) << "only the deleted record's";
  // After the delete, the window moves to the next record.
  EXPECT_EQ(window_->CurrentKeyText("||"), otherKeys);
}

// A delete that gets past the window of a user without the delete right
// (the commands are off) is refused by the server: the record stays.
TEST_F(DemoWindowTest, TheServerRefusesADeleteWithoutTheRight) {
  {
    auto db = appserver::OpenStorage(database_);
    // Not a closed month that refuses the delete.
    db->Execute("UPDATE PMV_SYSPARAM SET VALUE = '' WHERE NAME = 'Sys011'");
  }
  OpenAs(appserver::kDemoUserNoDelete);
  TClientDataSet* cds = window_->BaseModule()->cdsMain();
  cds->First();
  const std::string item = cds->FieldByName("ME001")->AsString(), month = cds->FieldByName("ME002")->AsString();
  // The confirmation, the server's reason, then E000007.
  dialogs_.ExpectMessage("C000001", mrOk)
      .ExpectMessage("You may not delete this record", mrOk)  // the server's reason
      .ExpectMessage("E000007", mrOk);
  EXPECT_FALSE(window_->DeleteRecord(true));
  // Every expected message was shown.
  EXPECT_TRUE(dialogs_.AllDone()) << dialogs_.Report();
  // The window stays on the record, so that a second Delete is not another's.
  EXPECT_EQ(cds->FieldByName("ME001")->AsString(), item);
  EXPECT_EQ(cds->FieldByName("ME002")->AsString(), month);
  EXPECT_EQ(cds->ChangeCount(), 0);
  EXPECT_EQ(appserver::OpenStorage(database_)
                ->Query("SELECT COUNT(*) FROM CSTME WHERE ME001 = ? AND ME002 = ?", {Variant(item), Variant(month)})
                .rows[0][0]
                .AsInt64(),
            1);
}

// The demo's one item with a document: the viewer checks it out of the
// server into a temporary file and opens that.
TEST_F(DemoWindowTest, TheDocumentOfTheDemoItemOpens) {
  RegisterDocumentClass();
  OpenAs(appserver::kDemoUserBrowse);
  window_->SetItemLinkList("cdsMain:ME001");
  // Commands are refreshed so that the view item reflects the link list.
  window_->UpdateCommands();
  auto* view = static_cast<TMenuItem*>(window_->FindComponent("miViewItem"));
  EXPECT_TRUE(view->Visible());
  EXPECT_TRUE(view->Enabled());
  const std::string file = IncludeTrailingPathDelimiter(TempFolder()) + "pmv21-docs/A0001.txt";
  // Removed first, so the read below shows that the viewer wrote the file.
  std::filesystem::remove(file);
  dialogs_.ExpectShell(file);
  view->Click();
  EXPECT_NE(test_support::ReadFile(file).find("工艺说明"), std::string::npos);
  // Another item has no document: nothing opens.
  window_->BaseModule()->cdsMain()->Last();
  // No shell open is expected for this item.
  window_->ViewDocument();
}

}  // namespace
