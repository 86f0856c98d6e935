// Focus, tab order, key preview, dialog keys and Enter moving on.
#include <gtest/gtest.h>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/StdCtrls.h"

namespace {

// An edit whose exit refuses while its text is "bad" (as a data-aware edit
// whose field refuses the value).
class TRefusingEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // Throwing before TEdit::DoExit means OnExit never fires, so a refused exit logs nothing.
  void DoExit() override {
    if (Text() == "bad") throw EConvertError("'bad' is not a valid value");
    TEdit::DoExit();
  }
};

// Creation order gives the tab order ed1, ed2, the panel with ed3, and grid. Each of these
// controls, and the panel, logs its enter and exit events into log.
struct FormFixture : ::testing::Test {
  TForm* form = nullptr;
  TRefusingEdit* ed1 = nullptr;
  TEdit* ed2 = nullptr;
  TPanel* panel = nullptr;
  TEdit* ed3 = nullptr;
  TStringGrid* grid = nullptr;
  std::vector<std::string> log;

  void SetUp() override {
    form = new TForm(nullptr);
    ed1 = Add<TRefusingEdit>(form, "ed1");
    ed2 = Add<TEdit>(form, "ed2");
    panel = new TPanel(form);
    panel->SetName("panel");
    panel->SetParent(form);
    ed3 = Add<TEdit>(panel, "ed3");
    grid = Add<TStringGrid>(form, "grid");
    panel->OnEnter = [this](TObject*) { log.push_back("enter panel"); };
    panel->OnExit = [this](TObject*) { log.push_back("exit panel"); };
  }
  void TearDown() override { form->Free(); }

  template <class T>
  T* Add(TWinControl* parent, const char* name) {
    T* c = new T(form);
    c->SetName(name);
    c->SetParent(parent);
    // name points at a string literal, so the captured pointer stays valid.
    c->OnEnter = [this, name](TObject*) { log.push_back(std::string("enter ") + name); };
    c->OnExit = [this, name](TObject*) { log.push_back(std::string("exit ") + name); };
    return c;
  }
  // Returns empty when no control is active.
  std::string Focused() const {
    return form->ActiveControl() ? form->ActiveControl()->Name() : "";
  }
};

TEST_F(FormFixture, ShowingFocusesTheFirstTabStopAndTabWalksTheTabOrder) {
  form->Show();
  EXPECT_EQ(Focused(), "ed1");
  EXPECT_EQ(log, (std::vector<std::string>{"enter ed1"}));
  log.clear();
  const char* expected[] = {"ed2", "ed3", "grid", "ed1"};
  for (const char* name : expected) {
    form->PressKey(VK_TAB);
    EXPECT_EQ(Focused(), name);
  }
  // Entering ed3 logs the panel's enter first, and leaving ed3 for grid logs ed3's exit before the
  // panel's; Tab after grid wraps to ed1.
  EXPECT_EQ(log, (std::vector<std::string>{"exit ed1", "enter ed2", "exit ed2", "enter panel",
                                           "enter ed3", "exit ed3", "exit panel", "enter grid",
                                           "exit grid", "enter ed1"}));
  // Shift+Tab walks backwards, from ed1 to grid.
  form->PressKey(VK_TAB, {ssShift});
  EXPECT_EQ(Focused(), "grid");
}

TEST_F(FormFixture, TabOrderHiddenAndDisabledControls) {
  ed2->SetTabOrder(0);  // ed2 first now
  form->Show();
  EXPECT_EQ(Focused(), "ed2");
  ed1->SetEnabled(false);
  panel->Hide();
  // The disabled ed1 and the hidden panel with ed3 are skipped, so Tab goes from ed2 to grid and
  // back to ed2.
  form->PressKey(VK_TAB);
  EXPECT_EQ(Focused(), "grid");
  form->PressKey(VK_TAB);
  EXPECT_EQ(Focused(), "ed2");
  // Focusing a control on a hidden panel throws EInvalidOperation and leaves the focus where it
  // was.
  EXPECT_THROW(ed3->SetFocus(), EInvalidOperation);
  EXPECT_EQ(Focused(), "ed2");
}

TEST_F(FormFixture, RefusedValueKeepsTheFocus) {
  form->Show();
  ed1->SetText("bad");
  log.clear();
  EXPECT_THROW(ed2->SetFocus(), EConvertError);
  EXPECT_EQ(Focused(), "ed1");
  EXPECT_TRUE(log.empty());
  // The exception reaches PressKey just as it reaches SetFocus.
  EXPECT_THROW(form->PressKey(VK_TAB), EConvertError);
  EXPECT_EQ(Focused(), "ed1");
  ed1->SetText("good");
  form->PressKey(VK_TAB);
  EXPECT_EQ(Focused(), "ed2");
  EXPECT_EQ(log, (std::vector<std::string>{"exit ed1", "enter ed2"}));
}

TEST_F(FormFixture, KeyPreviewSeesKeysFirstAndCanSwallowThem) {
  form->KeyPreview = true;
  std::vector<std::string> keys;
  form->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    keys.push_back("form down " + std::to_string(key));
    // Zeroing the key in the form's handler stops it there, so F2 (113) never reaches the edit.
    if (key == VK_F2) key = 0;
  };
  ed1->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    keys.push_back("edit down " + std::to_string(key));
  };
  form->OnKeyPress = [&](TObject*, char32_t& key) {
    keys.push_back("form press " + std::to_string(key));
    // The form zeroes the press of 'x' (120), so only "y" is typed. Keys without Shift arrive as
    // lower-case presses, and F2 and F3 produce no press.
    if (key == 'x') key = 0;
  };
  ed1->OnKeyPress = [&](TObject*, char32_t& key) {
    keys.push_back("edit press " + std::to_string(key));
  };
  form->Show();
  ed1->SetText("");
  form->PressKey(VK_F2);
  form->PressKey(VK_F3);
  form->PressKey('X');
  form->PressKey('Y');
  EXPECT_EQ(keys, (std::vector<std::string>{"form down 113", "form down 114", "edit down 114",
                                            "form down 88", "edit down 88", "form press 120",
                                            "form down 89", "edit down 89", "form press 121",
                                            "edit press 121"}));
  EXPECT_EQ(ed1->Text(), "y");
  form->KeyPreview = false;
  keys.clear();
  form->PressKey(VK_F2);
  EXPECT_EQ(keys, (std::vector<std::string>{"edit down 113"}));
}

// The window root's rule: Enter moves to the next control unless a grid has
// the focus, which then receives it.
TEST_F(FormFixture, EnterMovesToTheNextControlExceptInAGrid) {
  form->KeyPreview = true;
  form->OnKeyPress = [this](TObject*, char32_t& key) {
    // Enter is 13, and WM_NEXTDLGCTL with 0, 0 moves to the next control. Enter therefore walks
    // ed1, ed2, ed3, grid, and in the grid it reaches OnKeyPress once.
    if (key == 13 && !dynamic_cast<TCustomGrid*>(form->ActiveControl())) {
      key = 0;
      form->Perform(WM_NEXTDLGCTL, 0, 0);
    }
  };
  std::vector<char32_t> gridKeys;
  grid->OnKeyPress = [&](TObject*, char32_t& key) { gridKeys.push_back(key); };
  form->Show();
  form->PressKey(VK_RETURN);
  EXPECT_EQ(Focused(), "ed2");
  form->PressKey(VK_RETURN);
  form->PressKey(VK_RETURN);
  EXPECT_EQ(Focused(), "grid");
  form->PressKey(VK_RETURN);
  EXPECT_EQ(Focused(), "grid");
  EXPECT_EQ(gridKeys, std::vector<char32_t>{13});
}

TEST_F(FormFixture, DefaultAndCancelButtonsTakeEnterAndEscape) {
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetDefault(true);
  auto* cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->Cancel = true;
  int oks = 0, cancels = 0;
  ok->OnClick = [&](TObject*) { ++oks; };
  cancel->OnClick = [&](TObject*) { ++cancels; };
  form->Show();
  // With an edit focused, Enter clicks the default button and Escape clicks the cancel button,
  // once each.
  form->PressKey(VK_RETURN);
  form->PressKey(VK_ESCAPE);
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(cancels, 1);
  // A focused button takes Enter itself; the default one stays quiet.
  cancel->SetFocus();
  form->PressKey(VK_RETURN);
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(cancels, 2);
  // A memo keeps Enter for its lines.
  auto* memo = new TMemo(form);
  memo->SetParent(form);
  memo->SetFocus();
  form->TypeText("a");
  form->PressKey(VK_RETURN);
  form->TypeText("b");
  EXPECT_EQ(oks, 1);
  // The memo joins its lines with "\r\n".
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->Text(), "a\r\nb");
}

TEST_F(FormFixture, ArrowsMoveWithinTheParentAndGridsKeepThem) {
  auto* b1 = new TButton(form);
  b1->SetParent(panel);
  auto* b2 = new TButton(form);
  b2->SetParent(panel);
  form->Show();
  ed3->SetFocus();
  form->PressKey(VK_DOWN);  // an edit keeps its arrows
  EXPECT_EQ(Focused(), "ed3");
  b1->SetFocus();
  form->PressKey(VK_DOWN);  // a button does not: the next control on its panel
  EXPECT_EQ(form->ActiveControl(), b2);
  // The arrows stay on the panel, so from b2 Down wraps to ed3, the panel's first control.
  form->PressKey(VK_DOWN);
  EXPECT_EQ(form->ActiveControl(), ed3);
  grid->SetFocus();
  grid->SetRowCount(3);
  // The grid keeps the focus and moves one row down, to row 2.
  form->PressKey(VK_DOWN);
  EXPECT_EQ(Focused(), "grid");
  EXPECT_EQ(grid->Row(), 2);
}

TEST_F(FormFixture, RemovingTheFocusedControlClearsTheActiveControl) {
  form->Show();
  ed2->SetFocus();
  ed2->Free();
  EXPECT_EQ(form->ActiveControl(), nullptr);
  panel->Free();  // with ed3 on it
  // Freeing the panel also took away ed3, and Tab still finds a remaining control.
  form->PressKey(VK_TAB);
  EXPECT_NE(form->ActiveControl(), nullptr);
}

TEST(Keys, ShortCutTextsRoundTrip) {
  struct Case {
    uint16_t key;
    TShiftState shift;
    const char* text;
  } cases[] = {
      {VK_F5, {}, "F5"},           {VK_F12, {}, "F12"},          {'H', {ssCtrl}, "Ctrl+H"},
      {VK_F1, {ssCtrl}, "Ctrl+F1"}, {VK_TAB, {ssShift, ssCtrl}, "Shift+Ctrl+Tab"},
      {VK_NEXT, {ssCtrl}, "Ctrl+PgDn"}, {VK_RETURN, {ssAlt}, "Alt+Enter"},
  };
  for (const auto& c : cases) {
    // ShortCut packs key and shift into one value. The text puts Shift before Ctrl and names
    // VK_NEXT PgDn, and reading the text back gives the same value.
    TShortCut sc = ShortCut(c.key, c.shift);
    EXPECT_EQ(ShortCutToText(sc), c.text);
    EXPECT_EQ(TextToShortCut(c.text), sc) << c.text;
    uint16_t key;
    TShiftState shift;
    ShortCutToKey(sc, key, shift);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(shift, c.shift);
  }
  // A text without a key, or with an unknown modifier, gives 0.
  EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
  EXPECT_EQ(TextToShortCut("Hyper+X"), 0);
  // Function keys carry the Windows virtual-key codes, F1 at 112 and F11 at 122.
  EXPECT_EQ(VK_F1, 112);
  EXPECT_EQ(VK_F11, 122);
}

}  // namespace
