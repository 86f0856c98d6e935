// The saved schemes on the demo server: save, list, replace, rename, delete
// and the existence check, on each database engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/BaseCD.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"
#include "query/KxQBE.h"
#include "query/QBEScheme.h"
#include "text/LibStrs.h"
#include "support/DemoClientTest.h"

namespace {

// Data module whose main client dataset is bound to the provider named "pvdMain", so the scheme
// tests have a connected dataset to pass to the store and the query window.
class TSchemeDm : public TdmBase {
 public:
  explicit TSchemeDm(TComponent* owner) : TdmBase(owner) { cdsMain()->SetProviderName("pvdMain"); }
};

class SchemeStoreTest : public test_support::DemoClientTest {
 protected:
  // When the base reports the demo server isn't ready, setup stops before creating anything.
  // Otherwise the broker is set before ConnectServer so the connection goes through it. The store
  // is then built for the full-rights demo user.
  void SetUp() override {
    DemoClientTest::SetUp();
    if (!Ready()) return;
    dm = CreateForm<TSchemeDm>(&window);
    dm->SetBroker(broker);
    ASSERT_TRUE(dm->ConnectServer());
    store = std::make_unique<TQBESchemeStore>(dm, nullptr, appserver::kDemoUserFull, appserver::kProgramId);
  }
  void TearDown() override {
    // The store is released first, so it is gone before the base class tears down the window and
    // connection that dm lives on.
    store.reset();
    DemoClientTest::TearDown();
  }

  // Joins the names from a fresh Load, each followed by ";", so two schemes "a" and "b" give
  // "a;b;".
  std::string Names() {
    std::string names;
    for (const TQBESchemeInfo& info : store->Load()) names += info.Name + ";";
    return names;
  }

  TSchemeDm* dm = nullptr;
  std::unique_ptr<TQBESchemeStore> store;
};

TEST_P(SchemeStoreTest, SchemesAreSavedListedReplacedRenamedAndDeleted) {
  // Grid content mixes control characters (\a, \r\n, \b) with a quote, to check that it is stored
  // and read back byte for byte.
  const std::string grid = "500\aME001\r\n=\r\nA'001\r\nAND\b";
  // Save returns an empty string on success and a message on failure. The last argument allows
  // replacing an existing name.
  EXPECT_EQ(store->Save("乙方案", "20260101", qspGrid, grid, false), "");
  EXPECT_EQ(store->Save("甲 'x'", "20260102", qspAdvanced, "0\a(CSTME.ME003 > 0)\x03\x03" "0\x03", false), "");
  EXPECT_EQ(Names(), "乙方案;甲 'x';") << "listed in name order";

  TQBESchemeInfo info;
  // Find searches the list from the most recent Load, which Names just ran.
  ASSERT_TRUE(store->Find("乙方案", info));
  EXPECT_EQ(info.Content, grid) << "control characters and quotes come back as saved";
  EXPECT_EQ(info.Page, 0);
  EXPECT_EQ(info.CreateDate, "20260101");
  EXPECT_TRUE(store->Exists(broker, "甲 'x'")) << "a name with quotes is found";
  EXPECT_FALSE(store->Exists(broker, "甲"));

  EXPECT_NE(store->Save("乙方案", "20260103", qspGrid, "200\a", false), "") << "no silent replace";
  EXPECT_EQ(store->Save("乙方案", "20260103", qspGrid, "200\a", true), "");
  // Find only sees the cached list, so it must be reloaded before the replaced content can be
  // checked.
  store->Load();
  ASSERT_TRUE(store->Find("乙方案", info));
  EXPECT_EQ(info.Content, "200\a");

  EXPECT_NE(store->Rename("乙方案", "甲 'x'"), "") << "a rename onto another scheme is refused";
  EXPECT_EQ(store->Rename("乙方案", "丙"), "");
  EXPECT_EQ(Names(), "丙;甲 'x';");
  EXPECT_EQ(store->Delete("丙"), "");
  EXPECT_NE(store->Delete("丙"), "") << "deleting what is gone is reported";
  EXPECT_EQ(Names(), "甲 'x';");
}

// A store for the browse-only demo user is refused every write and cannot even list. The full
// user's scheme is left untouched.
TEST_P(SchemeStoreTest, AnotherUsersSchemesStayOutOfReach) {
  ASSERT_EQ(store->Save("mine", "20260101", qspGrid, "500\a", false), "");
  TQBESchemeStore other(dm, nullptr, appserver::kDemoUserBrowse, appserver::kProgramId);
  EXPECT_NE(other.Save("theirs", "20260101", qspGrid, "500\a", false), "");
  EXPECT_NE(other.Delete("mine"), "");
  EXPECT_NE(other.Rename("mine", "stolen"), "");
  EXPECT_THROW(other.Load(), Exception);
  EXPECT_EQ(Names(), "mine;");
}

// The window's scheme panel: the name dialog, the list, running a scheme
// without the window, renaming and deleting.
TEST_P(SchemeStoreTest, ThePanelSavesListsRunsRenamesAndDeletesSchemes) {
  // Each queued expectation answers the next modal dialog or message box, in order.
  TScriptedDialogService dialogs;
  TQBEForm* form = CreateForm<TQBEForm>(&window);
  form->InitQBE(dm->cdsMain(), "CSTME", "ME001,ME002", "", false);
  std::vector<std::string> changes;
  form->OnSchemesChanged = [&](TObject*) { changes.push_back("changed"); };
  form->OnSchemeRenamed = [&](TObject*, const std::string& o, const std::string& n) {
    changes.push_back(o + ">" + n);
  };
  TStringGrid* grid = form->Grid();
  // Row 1 holds a condition: the field label in column 0, then the operator, the value and the
  // connector. The empty field in row 2 makes RemoveEmptyRows drop that row.
  ASSERT_EQ(grid->Cells(0, 1), dm->cdsMain()->FieldByName("ME001")->DisplayLabel());
  grid->SetCells(1, 1, "等于");
  grid->SetCells(2, 1, "A'1");
  grid->SetCells(3, 1, "AND");
  grid->SetCells(0, 2, "");
  form->RemoveEmptyRows();

  // Builds a dialog script that types the given name and confirms with OK.
  auto name = [](const std::string& text) {
    return [text](TCustomForm* f) {
      static_cast<TfrmDocuCondition*>(f)->NameEdit()->SetText(text);
      return mrOk;
    };
  };
  dialogs.ExpectModal("TfrmDocuCondition", name("我的 'A'"));
  form->SaveSchemeCommand();
  EXPECT_EQ(form->SchemeNames(), std::vector<std::string>{"我的 'A'"});
  EXPECT_EQ(form->SchemeList()->Items(0)->SubItems()->Strings(0).size(), 10u) << "the day of saving";

  // The same name again: replacing is asked, Cancel keeps the dialog open.
  grid->SetCells(2, 1, "B");
  dialogs.ExpectModal("TfrmDocuCondition", [](TCustomForm* f) {
    auto* d = static_cast<TfrmDocuCondition*>(f);
    d->NameEdit()->SetText("我的 'A'");
    return mrOk;
  });
  // Answering OK to the "name exists" message replaces the scheme, so the count stays 1 and the
  // new value 'B' is what later runs.
  dialogs.ExpectMessage("此方案名已存在", mrOk);
  form->SaveSchemeCommand();
  EXPECT_EQ(form->SchemeNames().size(), 1u);

  form->ClearGrid();
  std::string condition, sort;
  ASSERT_TRUE(form->RunSavedCondition("我的 'A'", condition, sort));
  EXPECT_EQ(condition, " (CSTME.ME001 = 'B') ") << "the replaced content runs";
  EXPECT_EQ(sort, "");
  EXPECT_FALSE(form->RunSavedCondition("none", condition, sort));

  TListItem* item = form->SchemeList()->Items(0);
  std::string renamed = "新名";
  // SchemeEdited leaves the edited text unchanged, which shows the rename was accepted.
  form->SchemeEdited(item, renamed);
  EXPECT_EQ(renamed, "新名");
  ASSERT_TRUE(form->RunSavedCondition("新名", condition, sort)) << "the renamed scheme runs under its new name";

  // The day of saving in the user's date order and separator.
  const std::string saved = form->SchemeList()->Items(0)->SubItems()->Strings(0);
  // With the day-month-year order and "-" as separator, a saved yyyy?mm?dd is shown as dd-mm-yyyy.
  dm->SetSys001Value(dt_DDMMYYYY);
  dm->SetSys002Text("-");
  form->RefreshSchemes();
  const std::string shown = form->SchemeList()->Items(0)->SubItems()->Strings(0);
  EXPECT_EQ(shown, saved.substr(8, 2) + "-" + saved.substr(5, 2) + "-" + saved.substr(0, 4)) << saved;
  form->SchemeList()->SetSelected(form->SchemeList()->Items(0));
  dialogs.ExpectMessage("新名", mrNo);
  form->DeleteSchemeCommand();
  EXPECT_EQ(form->SchemeNames().size(), 1u) << "No keeps it";
  dialogs.ExpectMessage("新名", mrYes);
  form->DeleteSchemeCommand();
  EXPECT_TRUE(form->SchemeNames().empty());
  // The events are one per save (two), one for the rename, and one for the confirmed delete.
  // Refusing the first delete raises nothing.
  EXPECT_EQ(changes, (std::vector<std::string>{"changed", "changed", "我的 'A'>新名", "changed"}));
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

// The whole suite runs once against SQLite and once against PostgreSQL, and each run is named
// after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, SchemeStoreTest, ::testing::Values(testdb::Engine::SQLite, testdb::Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });

}  // namespace
