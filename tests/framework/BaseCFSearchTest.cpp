// The record window's find command: only from a grid, with the dialog's
// texts of the window, message "000032" for a blank text and for a failed
// search, within the fetched packet, and fetching on scroll restored after
// the dialog however it ends.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/KXCheckBox.h"
#include "controls/KxRadioButton.h"
#include "framework/BaseCF.h"
#include "framework/SingleCD.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "query/KxSearch.h"
#include "WindowTestSupport.h"

class TSearchTestDm : public TdmSingle {
  PMV21_CLASS(TSearchTestDm, TdmSingle)
 public:
  explicit TSearchTestDm(TComponent* owner) : TdmSingle(owner) { cdsMain()->SetProviderName("pvdMain"); }
};
PMV21_PUBLISHED(TSearchTestDm) {}

class TSearchTestWindow : public TfrmBase {
  PMV21_CLASS(TSearchTestWindow, TfrmBase)
 public:
  explicit TSearchTestWindow(TComponent* owner) : TfrmBase(owner) {}
  void FormCreate(TObject* sender) override {
    TfrmBase::FormCreate(sender);
    CreateDataModule();
  }
  TClass DataModuleClass() override { return TSearchTestDm::StaticClass(); }
  bool SaveRecord() override { return true; }
  TdmSingle* Dm() const { return static_cast<TdmSingle*>(DataModule()); }
};
PMV21_PUBLISHED(TSearchTestWindow) {}

namespace {

class RecordWindowSearchTest : public window_test::WindowTestBase<TSearchTestWindow> {
 public:
  void SetUp() override {
    WindowTestBase::SetUp();
    window_ = CreateForm<TSearchTestWindow>(nullptr);
    dm_ = window_->Dm();
    // 50 rows, 20 a packet: I1000 to I1019 are fetched.
    window_test::Connect(window_, dm_, scripted_, memory_, 50);
    window_->BuildRights(",N,N,YYYYYYYYYYYY", "", "");
    ASSERT_TRUE(dm_->OpenMainData());
    window_->SetMode(0);
    grid_ = new TDBGrid(window_);
    grid_->SetParent(window_);
    grid_->SetDataSource(dm_->dsMain());
    edit_ = new TEdit(window_);
    edit_->SetParent(window_);
    window_->Show();
    grid_->SetFocus();
  }

  // Ctrl+F; the dialog, when it opens, runs `script` (which shows these
  // messages) and is closed.
  void PressFind(const std::function<void(TfrmSearchDlg*)>& script, const std::vector<std::string>& messages = {}) {
    dialogs_.ExpectModal("TfrmSearchDlg", [this, script](TCustomForm* form) {
      EXPECT_FALSE(dm_->FetchOnScroll()) << "no packet is fetched while the dialog walks";
      script(static_cast<TfrmSearchDlg*>(form));
      return mrCancel;
    });
    for (const std::string& message : messages) dialogs_.ExpectMessage(message, mrOk);
    window_->PressKey('F', {ssCtrl});
  }
  static void Find(TfrmSearchDlg* dialog, const std::string& fieldName, const std::string& text) {
    const auto& names = dialog->FieldNames();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == fieldName) dialog->cbbFields->SelectFromUser(static_cast<int>(i));
    dialog->cbbText->SetText(text);
    dialog->btnNext->Click();
  }
  TClientDataSet* Cds() const { return dm_->cdsMain(); }
  TMenuItem* Item(const char* name) const { return static_cast<TMenuItem*>(window_->FindComponent(name)); }

  test_support::ScriptedHost scripted_;
  std::shared_ptr<TMemoryProviderServer> memory_ = std::make_shared<TMemoryProviderServer>();
  TdmSingle* dm_ = nullptr;
  TDBGrid* grid_ = nullptr;
  TEdit* edit_ = nullptr;
};

TEST_F(RecordWindowSearchTest, FindsFromTheGridAndTheGridFollowsTheField) {
  grid_->SetSelectedField(Cds()->FieldByName("ME003"));
  PressFind([this](TfrmSearchDlg* d) {
    EXPECT_EQ(d->Caption(), "快速定位");
    EXPECT_EQ(d->btnNext->Caption(), "下一个(&N)");
    EXPECT_EQ(d->rbBeginning->Caption(), "从头开始查找(&E)");
    EXPECT_EQ(d->Font()->Name(), window_->ToolBar1()->Font()->Name());
    EXPECT_EQ(d->SelectedFieldName(), "ME003") << "the grid's field first";
    EXPECT_TRUE(d->rbForward->Checked());
    EXPECT_TRUE(d->rbCursor->Checked());
    EXPECT_FALSE(d->chkCase->Checked());
    Find(d, "ME001", "i1007");
    EXPECT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1007");
    EXPECT_EQ(grid_->SelectedField()->FieldName(), "ME001");
  });
  EXPECT_TRUE(dm_->FetchOnScroll());
}

TEST_F(RecordWindowSearchTest, ABlankTextAndAFailedSearchAreReported) {
  Cds()->SetRecNo(3);
  PressFind(
      [this](TfrmSearchDlg* d) {
        Find(d, "ME001", "");
        EXPECT_EQ(Cds()->RecNo(), 3);
        // I1030 lies in a packet not fetched yet: the walk stops at the packet's end.
        Find(d, "ME001", "I1030");
        EXPECT_EQ(Cds()->RecNo(), 3);
        EXPECT_EQ(Cds()->RecordCount(), 20);
      },
      {"E000032查找的值不可为空。", "E000032\"I1030\"没有找到"});
  EXPECT_TRUE(dm_->FetchOnScroll());
  Cds()->Last();
  Cds()->Next();
  EXPECT_EQ(Cds()->RecordCount(), 40) << "scrolling fetches again afterwards";
}

TEST_F(RecordWindowSearchTest, FetchingIsRestoredWhenTheSearchFails) {
  dialogs_.ExpectModal("TfrmSearchDlg", [](TCustomForm*) -> TModalResult { throw std::runtime_error("broken"); });
  EXPECT_THROW(window_->PressKey('F', {ssCtrl}), std::runtime_error);
  EXPECT_TRUE(dm_->FetchOnScroll());
  // A module that did not fetch on scroll keeps it so.
  dm_->SetFetchOnScroll(false);
  PressFind([](TfrmSearchDlg*) {});
  EXPECT_FALSE(dm_->FetchOnScroll());
}

TEST_F(RecordWindowSearchTest, OnlyAGridOrAControlInsideOneFinds) {
  edit_->SetFocus();
  Item("MenuItem11")->Click();
  EXPECT_FALSE(Item("mnSearch")->Enabled());
  window_->PressKey('F', {ssCtrl});  // no dialog expected
  Item("mnSearch")->Click();         // nor from the item itself
  grid_->SetFocus();
  Item("MenuItem11")->Click();
  EXPECT_TRUE(Item("mnSearch")->Enabled());
  PressFind([](TfrmSearchDlg*) {});
  // A control that the grid holds (its cell editor) counts as the grid.
  auto* inner = new TEdit(window_);
  inner->SetParent(grid_);
  inner->SetFocus();
  PressFind([this](TfrmSearchDlg* d) { EXPECT_EQ(d->Grid(), grid_); });
}

}  // namespace
