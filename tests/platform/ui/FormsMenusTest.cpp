// Forms (life cycle, modal forms, messages, hourglass), menus with
// shortcuts, page changes and the scripted dialog service.
#include <gtest/gtest.h>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScriptedDialogs.h"

namespace {

// A form that answers the lookup message with the control it names.
class TLookupForm : public TForm {
 public:
  using TForm::TForm;
  // Each lookup message is recorded as "number:name", with "?" when LParam maps to no control.
  std::vector<std::string> Seen;
  void WndProc(TMessage& m) override {
    // With WM_USER at 0x400 (1024), the handled range is 1034 to 1037. These messages return early
    // and never reach TForm::WndProc.
    if (m.Msg >= WM_USER + 10 && m.Msg <= WM_USER + 13) {
      TControl* c = ParamToControl(m.LParam);
      Seen.push_back(std::to_string(m.Msg) + ":" + (c ? c->Name() : "?"));
      return;
    }
    TForm::WndProc(m);
  }
};

// The expected log fixes the order of the form's events from creation through to being freed by a
// close that returns caFree.
TEST(Forms, LifeCycleEventsInOrder) {
  std::vector<std::string> log;
  auto* form = new TForm(nullptr);
  form->OnCreate = [&](TObject*) { log.push_back("create"); };
  form->OnShow = [&](TObject*) { log.push_back("show"); };
  form->OnActivate = [&](TObject*) { log.push_back("activate"); };
  form->OnPaint = [&](TObject*) { log.push_back("paint"); };
  bool allow = false;
  form->OnCloseQuery = [&](TObject*, bool& can) {
    log.push_back("closequery");
    can = allow;
  };
  form->OnClose = [&](TObject*, TCloseAction& action) {
    log.push_back("close");
    action = caFree;
  };
  form->OnHide = [&](TObject*) { log.push_back("hide"); };
  form->OnDestroy = [&](TObject*) { log.push_back("destroy"); };
  // The handlers are assigned after construction, so AfterConstruction is what fires OnCreate;
  // this makes "create" the first log entry.
  form->AfterConstruction();
  form->Show();
  // Processing the queue after Show delivers the paint that comes fourth in the log.
  Application->ProcessMessages();
  // With allow false, OnCloseQuery vetoes the close, so neither OnClose nor OnHide runs and the
  // form stays shown.
  form->Close();  // refused
  EXPECT_TRUE(form->Visible());
  allow = true;
  // OnClose answers caFree, so the form is released through the message queue rather than on the
  // spot.
  form->Close();
  EXPECT_TRUE(form->Visible());  // shown until the release frees it
  int before = Screen->FormCount();
  Application->ProcessMessages();  // the release frees it
  EXPECT_EQ(Screen->FormCount(), before - 1);
  EXPECT_EQ(Screen->ActiveForm(), nullptr);
  // There is one "closequery" per Close call. No "hide" appears: the freed form goes straight to
  // "destroy".
  EXPECT_EQ(log, (std::vector<std::string>{"create", "show", "activate", "paint", "closequery",
                                           "closequery", "close", "destroy"}));
}

TEST(Forms, PostedMessagesWaitForProcessingAndSkipFreedForms) {
  auto* form = new TLookupForm(nullptr);
  auto* edit = new TEdit(form);
  edit->SetName("edME001");
  edit->SetParent(form);
  // PostMessage queues the message, while SendMessage delivers it at once. So 1037 (+13) is seen
  // before 1034 (+10), even though it was sent later.
  PostMessage(form->Handle(), WM_USER + 10, 0, ControlToParam(edit));
  EXPECT_TRUE(form->Seen.empty());
  SendMessage(form->Handle(), WM_USER + 13, 0, ControlToParam(edit));
  EXPECT_EQ(form->Seen, std::vector<std::string>{"1037:edME001"});
  Application->ProcessMessages();
  EXPECT_EQ(form->Seen, (std::vector<std::string>{"1037:edME001", "1034:edME001"}));
  form->Show();
  // A posted WM_CLOSE is queued like any other message, so the form stays visible until the queue
  // is processed.
  PostMessage(form->Handle(), WM_CLOSE);
  EXPECT_TRUE(form->Visible());
  Application->ProcessMessages();
  EXPECT_FALSE(form->Visible());
  // The handle is kept past Free. A message posted to it before freeing must be dropped without
  // throwing, and the handle no longer maps to any control.
  HWND gone = form->Handle();
  PostMessage(gone, WM_USER + 10);
  form->Free();
  EXPECT_NO_THROW(Application->ProcessMessages());
  EXPECT_EQ(FindControl(gone), nullptr);
}

// Update paints a shown form at once (a task on the user's thread shows its
// progress), and leaves every other queued message to the message loop.
TEST(Forms, UpdatePaintsAtOnceAndLeavesOtherMessagesQueued) {
  auto* form = new TLookupForm(nullptr);
  auto* other = new TLookupForm(nullptr);
  int paints = 0, otherPaints = 0;
  form->OnPaint = [&](TObject*) { ++paints; };
  other->OnPaint = [&](TObject*) { ++otherPaints; };
  // Hidden form: Update finds nothing to paint.
  form->Update();  // hidden: nothing is pending
  EXPECT_EQ(paints, 0);
  other->Show();
  // This message is posted before the form is shown. It must still wait in the queue behind the
  // paint that Update does at once.
  PostMessage(form->Handle(), WM_USER + 10);
  form->Show();
  PostMessage(form->Handle(), WM_USER + 11);
  // Update paints only this form. Both lookup messages and the other form's paint stay queued.
  form->Update();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(otherPaints, 0);
  EXPECT_TRUE(form->Seen.empty());
  form->Update();  // painted already
  EXPECT_EQ(paints, 1);
  Application->ProcessMessages();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(otherPaints, 1);
  // Both messages were posted without a control parameter, so each is recorded with "?", in
  // posting order.
  EXPECT_EQ(form->Seen, (std::vector<std::string>{"1034:?", "1035:?"}));
  form->Free();
  other->Free();
}

TEST(Forms, HourglassIsRestoredEvenWhenAnErrorPassesThrough) {
  Screen->SetCursor(crDefault);
  std::vector<TCursor> seen;
  Screen->OnCursorChanged = [&] { seen.push_back(Screen->Cursor()); };
  try {
    // The outer hourglass uses the default crHourGlass and the inner one uses crSQLWait. Unwinding
    // restores each previous cursor in reverse, which gives the four changes listed in seen.
    THourglass outer;
    {
      THourglass inner(crSQLWait);
      throw EAbort("stop");
    }
  } catch (const EAbort&) {
  }
  // Cleared so that later cursor changes do not call a handler that refers to this test's local
  // vector.
  Screen->OnCursorChanged = nullptr;
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_EQ(seen, (std::vector<TCursor>{crHourGlass, crSQLWait, crHourGlass, crDefault}));
}

TEST(Dialogs, ModalFormsRunThroughTheService) {
  TScriptedDialogService dialogs;
  auto* form = CreateForm<TForm>(nullptr);
  form->SetName("frmQuery");
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->ModalResult = mrOk;
  // The first close query sees 1 (1 <= 0 is false) and leaves 0; the second sees 0 and allows the
  // close.
  int refusals = 1;
  form->OnCloseQuery = [&](TObject*, bool& can) { can = refusals-- <= 0; };
  // The modal expectation is matched by class name. Its handler runs while the form is shown
  // modally.
  dialogs.ExpectModal("TForm", [&](TCustomForm* f) {
    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(f->IsModal());
    ok->Click();               // the first close is refused ...
    // The refused close makes CloseModal return false and leaves ModalResult at mrNone.
    EXPECT_FALSE(f->CloseModal());
    EXPECT_EQ(f->ModalResult(), mrNone);
    ok->Click();               // ... the second goes through
    return mrNone;             // the button's result stands
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_FALSE(form->Visible());
  // A second ShowModal has no script: it throws, the form is never shown, and the call is recorded
  // as unexpected, so AllDone is false.
  EXPECT_THROW(form->ShowModal(), EUnexpectedDialog);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(dialogs.AllDone());
  EXPECT_EQ(dialogs.Unexpected().size(), 1u);
  form->Free();
}

TEST(Dialogs, MessagesAreAnsweredInOrderAndStrangersFail) {
  // faults outlives the service, because expectations still outstanding at the end of the block
  // are reported while the service is destroyed.
  std::vector<std::string> faults;
  {
    TScriptedDialogService dialogs;
    // Expectations are consumed in the order they were added. The second matches any text and
    // checks the request in its handler before answering mrYes.
    dialogs.ExpectMessage("保存失败", mrOk)
        .ExpectMessage("", [](const TMessageRequest& r) {
          EXPECT_EQ(r.Type, mtConfirmation);
          EXPECT_EQ(DefaultButtonOf(r), mbNo);
          EXPECT_EQ(ButtonCaption(r, mbYes), "是(&Y)");
          return mrYes;
        })
        .ExpectShell("/tmp/x.xls")
        .ExpectFile("/tmp/out.xls");
    EXPECT_EQ(MessageDlg("保存失败", mtError, {mbOK}), mrOk);
    // MB_YESNO with MB_DEFBUTTON2 makes the second button, No, the default. The request is
    // expected to carry this as mbNo.
    TMessageRequest r = MessageBoxRequest("删除?", "Confirm", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    r.ButtonCaptions = {{mbYes, "是(&Y)"}};
    EXPECT_EQ(MessageDlg(r), mrYes);
    // The shell and file expectations answer ShellExecute and the save dialog; Execute succeeds
    // and receives the scripted file name.
    EXPECT_TRUE(ShellExecute("/tmp/x.xls"));
    TSaveDialog save(nullptr);
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, "/tmp/out.xls");
    EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();

    // A dialog nobody expected is a fault even when the code swallows it;
    // so is an expected one that never comes.
    dialogs.OnFault = [&](const std::string& s) { faults.push_back(s); };
    try {
      ShowMessage("surprise");
    } catch (const EUnexpectedDialog&) {
    }
    EXPECT_EQ(dialogs.Unexpected(), std::vector<std::string>{"message: surprise"});
    // This expectation is never consumed, so it is reported as a fault when the service goes out
    // of scope at the end of the block.
    dialogs.ExpectMessage("never shown", mrOk);
  }
  EXPECT_EQ(faults, (std::vector<std::string>{"unexpected message: surprise",
                                              "expected message \"never shown\" never came"}));
  // No service at all: every dialog is refused.
  EXPECT_THROW(MessageDlg("x", mtError, {mbOK}), EUnexpectedDialog);
}

TEST(Dialogs, ExceptionsReachingTheTopAreShownUnlessSilent) {
  TScriptedDialogService dialogs;
  dialogs.ExpectMessage("Field too long.", mrOk);
  // The exception text "Field too long" is expected as a message ending in a full stop, typed as
  // an error. The EAbort shows no dialog, which AllDone confirms, since any extra dialog would
  // have been unexpected.
  Application->HandleException(EConvertError("Field too long"));
  Application->HandleException(EAbort("cancelled"));
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  EXPECT_EQ(dialogs.Messages().at(0).Type, mtError);
}

// Every item is owned by the form and named through NewItem's last argument. The two top-level
// items have no shortcut, so they are reached only as parents of items that do.
struct MenuFixture : ::testing::Test {
  TForm* form = new TForm(nullptr);
  TMainMenu* menu = new TMainMenu(form);
  TMenuItem* data = NewItem(form, "资料(&D)", 0, nullptr, "MenuItem1");
  TMenuItem* add = NewItem(form, "新增(&A)", ShortCut(VK_F5, {}), nullptr, "miAdd");
  TMenuItem* tools = NewItem(form, "功能(&F)", 0, nullptr, "MenuItem11");
  TMenuItem* search = NewItem(form, "快速定位(&F)", ShortCut('F', {ssCtrl}), nullptr, "mnSearch");
  std::vector<std::string> log;

  // Builds the two-level tree, attaches it to the form and gives every item a handler that logs
  // its name. An edit is added so the shown form has a focused control.
  void SetUp() override {
    menu->Items()->Add(data);
    data->Add(add);
    menu->Items()->Add(tools);
    tools->Add(search);
    form->SetMenu(menu);
    for (TMenuItem* item : {data, add, tools, search})
      item->OnClick = [this, item](TObject*) { log.push_back(item->Name()); };
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    form->Show();
  }
  void TearDown() override { form->Free(); }
};

// A shortcut clicks the item's parent first: F5 logs MenuItem1 before miAdd, and Ctrl+F logs
// MenuItem11 before mnSearch.
TEST_F(MenuFixture, ShortcutsClickTheItemAfterItsMenusOpen) {
  form->PressKey(VK_F5);
  form->PressKey('F', {ssCtrl});
  EXPECT_EQ(log, (std::vector<std::string>{"MenuItem1", "miAdd", "MenuItem11", "mnSearch"}));
}

// F5 is still consumed by the disabled item: the edit sees no key-down, and only the parent's
// click is logged.
TEST_F(MenuFixture, DisabledItemsTakeTheirKeyButDoNothing) {
  add->SetEnabled(false);
  int editKeys = 0;
  auto* edit = static_cast<TEdit*>(form->ActiveControl());
  edit->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++editKeys; };
  form->PressKey(VK_F5);
  EXPECT_EQ(log, std::vector<std::string>{"MenuItem1"});
  EXPECT_EQ(editKeys, 0);
  // The parent's click may enable it just in time.
  data->OnClick = [&](TObject*) { add->SetEnabled(true); };
  // The parent's click runs before the child's enabled state is checked, so enabling it there lets
  // the same key reach miAdd.
  form->PressKey(VK_F5);
  EXPECT_EQ(log, (std::vector<std::string>{"MenuItem1", "miAdd"}));
}

TEST_F(MenuFixture, ItemsMadeWhenTheMenuOpensAndRadioGroups) {
  // Each click on tools replaces its children with two auto-checking radio items. The old mnSearch
  // item is dropped in the process.
  tools->OnClick = [&](TObject*) {
    tools->Clear();
    for (const char* name : {"方案一", "方案二"}) {
      TMenuItem* item = NewItem(form, name);
      item->SetRadioItem(true);
      item->AutoCheck = true;
      tools->Add(item);
    }
  };
  tools->Click();
  ASSERT_EQ(tools->Count(), 2);
  tools->Items(0)->Click();
  tools->Items(1)->Click();
  // Items in the same radio group exclude each other: checking the second unchecks the first.
  EXPECT_FALSE(tools->Items(0)->Checked());
  EXPECT_TRUE(tools->Items(1)->Checked());
  tools->Items(1)->Click();  // a checked radio item stays checked
  EXPECT_TRUE(tools->Items(1)->Checked());
  EXPECT_EQ(form->IsShortCut('F', {ssCtrl}), false);  // mnSearch went with the old items
}

TEST_F(MenuFixture, PopupMenusOpenOnRightClickAndTheirShortcutsComeFirst) {
  auto* popup = new TPopupMenu(form);
  TMenuItem* copy = NewItem(form, "复制", ShortCut(VK_F5, {}), nullptr, "miCopy");
  copy->OnClick = [&](TObject*) { log.push_back("miCopy"); };
  popup->Items()->Add(copy);
  popup->OnPopup = [&](TObject*) { log.push_back("popup"); };
  auto* edit = form->ActiveControl();
  edit->SetPopupMenu(popup);
  // The popup's F5 wins over the main menu's miAdd on the focused edit: only miCopy is logged, and
  // no parent click occurs.
  form->PressKey(VK_F5);
  // A right-button release on the edit opens its popup, firing OnPopup and recording the edit as
  // PopupComponent.
  edit->MouseUp(mbRight, {}, 3, 4);
  EXPECT_EQ(log, (std::vector<std::string>{"miCopy", "popup"}));
  EXPECT_EQ(popup->PopupComponent, edit);
  // Freeing the popup clears the edit's reference to it.
  popup->Free();
  EXPECT_EQ(edit->PopupMenu(), nullptr);
}

TEST(PageControl, ChangesByTheUserAskOnChangingAndSkipHiddenTabs) {
  auto* form = new TForm(nullptr);
  auto* pages = new TPageControl(form);
  pages->SetParent(form);
  std::vector<TTabSheet*> sheets;
  std::vector<TEdit*> edits;
  for (const char* caption : {"详细字段", "自定义信息", "信息浏览"}) {
    auto* sheet = new TTabSheet(form);
    sheet->SetCaption(caption);
    sheet->SetPageControl(pages);
    auto* edit = new TEdit(form);
    edit->SetParent(sheet);
    sheets.push_back(sheet);
    edits.push_back(edit);
  }
  bool allow = true;
  std::vector<std::string> log;
  // OnChanging runs while the page being left is still active, so its caption names the source
  // page.
  pages->OnChanging = [&](TObject*, bool& can) {
    log.push_back("changing from " + pages->ActivePage()->Caption());
    can = allow;
  };
  pages->OnChange = [&](TObject*) { log.push_back("change to " + pages->ActivePage()->Caption()); };
  form->Show();
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_TRUE(sheets[0]->Visible());
  EXPECT_FALSE(sheets[1]->Visible());
  EXPECT_EQ(form->ActiveControl(), pages);  // a page control takes the focus too
  edits[0]->SetFocus();

  allow = false;
  // A refused change returns false and leaves the first page active.
  EXPECT_FALSE(pages->SelectTabFromUser(2));
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  allow = true;
  // Hiding a tab keeps its page but removes it from tab numbering, so tab index 1 now means the
  // third page.
  sheets[1]->SetTabVisible(false);
  EXPECT_EQ(pages->TabCount(), 2);
  EXPECT_TRUE(pages->SelectTabFromUser(1));  // the second visible tab is the third page
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  EXPECT_EQ(form->ActiveControl(), pages);  // the focus left the hidden page

  edits[2]->SetFocus();
  // Ctrl+Tab from the third page skips the hidden second tab and wraps to the first, going through
  // OnChanging and OnChange.
  form->PressKey(VK_TAB, {ssCtrl});  // wraps past the hidden tab
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  pages->SetActivePage(sheets[1]);  // in code: no events
  // The log holds the refused attempt, the change to the third page and the Ctrl+Tab change. The
  // SetActivePage call adds nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"changing from 详细字段", "changing from 详细字段",
                                           "change to 信息浏览", "changing from 信息浏览",
                                           "change to 详细字段"}));
  form->Free();
}

TEST(PageControl, APageWithARefusingControlStays) {
  auto* form = new TForm(nullptr);
  auto* pages = new TPageControl(form);
  pages->SetParent(form);
  auto* one = new TTabSheet(form);
  one->SetPageControl(pages);
  auto* two = new TTabSheet(form);
  two->SetPageControl(pages);
  auto* edit = new TMaskEdit(form);
  edit->SetParent(one);
  edit->SetEditMask("0000/00/00;0;_");
  form->Show();
  edit->SetFocus();
  // Only four digits are typed, which does not complete the mask. Leaving the page makes the edit
  // validate, and it throws, so the page and the focus both stay.
  form->TypeText("2024");
  EXPECT_THROW(pages->SelectTabFromUser(1), EMaskError);
  EXPECT_EQ(pages->ActivePage(), one);
  EXPECT_EQ(form->ActiveControl(), edit);
  form->Free();
}

}  // namespace
