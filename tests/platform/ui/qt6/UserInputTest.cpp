// Real key and mouse events on the Qt widgets (the widgetset's UserInput):
// what a person types and clicks reaches the model through the widgets
// themselves, masks, selection on entry and tables included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/core/TypInfo.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/qt6/QtWidgetSet.h"

namespace {

struct UserInputFixture : ::testing::Test {
  TQtWidgetSet widgets;
  TScriptedDialogService dialogs;
  TForm* form = nullptr;
  TEdit* first = nullptr;
  TMaskEdit* mask = nullptr;
  TEdit* number = nullptr;
  TUserInput* input = nullptr;
  std::vector<std::string> log;

  void SetUp() override {
    dialogs.OnFault = [](const std::string& s) { ADD_FAILURE() << s; };
    input = WidgetSet()->UserInput();
    ASSERT_NE(input, nullptr);
    form = CreateForm<TForm>(nullptr);
    form->SetClientWidth(420);
    form->SetClientHeight(260);
    auto* menu = new TMainMenu(form);
    TMenuItem* data = NewItem(form, "资料(&D)");
    data->Add(NewItem(form, "新增(&A)", ShortCut(VK_F5, {}), [this](TObject*) { log.push_back("add"); }));
    TMenuItem* more = NewItem(form, "更多");
    more->Add(NewItem(form, "汇出", 0, [this](TObject*) { log.push_back("export"); }));
    data->Add(more);
    menu->Items()->Add(data);
    form->SetMenu(menu);
    first = Place(new TEdit(form), 10, 10, 100);
    mask = Place(new TMaskEdit(form), 120, 10, 100);
    number = Place(new TEdit(form), 230, 10, 100);
    form->Show();
    ProcessQtEvents();
  }
  void TearDown() override {
    form->Free();
    EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  }
  template <class T>
  T* Place(T* control, int left, int top, int width) {
    control->SetParent(form);
    control->SetBounds(left, top, width, 21);
    return control;
  }
  QLineEdit* Line(TControl* control) { return qobject_cast<QLineEdit*>(WidgetOf(control)); }
  void Click(TControl* control) { input->Mouse(control, TMouseAction::Click, mbLeft, {}); }
  void Key(uint16_t key, TShiftState shift = {}) { input->Key(form, key, shift); }
};

// Digits typed into a masked edit fill its positions from the start, the
// separators skipped; typing the separator itself does no harm. Every date
// order's year-month, date, month-day and time masks, with both separators.
TEST_F(UserInputFixture, DigitsTypedIntoAMaskFillItsPositionsFromTheStart) {
  struct Case {
    const char* mask;
    const char* typed;
    const char* text;
  };
  const Case cases[] = {
      {"9999/99;1; ", "203001", "2030/01"},      {"9999-99;1; ", "203001", "2030-01"},
      {"99/9999;1; ", "012030", "01/2030"},      {"99-9999;1; ", "012030", "01-2030"},
      {"999/99;1; ", "11912", "119/12"},         {"99/99;1; ", "1912", "19/12"},
      {"9999/99;1; ", "2030/01", "2030/01"},     {"9999/99/99;1; ", "20300115", "2030/01/15"},
      {"99-99-9999;1; ", "15012030", "15-01-2030"}, {"99/99;1; ", "0131", "01/31"},
      {"99:99;1; ", "0930", "09:30"},            {"9999/99;0; ", "203001", "203001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    mask->SetEditMask(c.mask);
    mask->SetText("");
    Click(mask);
    input->Type(form, c.typed);
    EXPECT_EQ(mask->Text(), c.text);
    Key(VK_TAB);
    EXPECT_EQ(form->ActiveControl(), number);
    EXPECT_EQ(mask->Text(), c.text);
  }
}

// Entering a masked edit that holds a value selects it: typing replaces it.
// Backspace, Delete, Home and End edit it as a masked edit does.
TEST_F(UserInputFixture, AMaskedValueIsReplacedAndEditedByKeys) {
  mask->SetEditMask("9999/99;1; ");
  mask->SetText("2024/05");
  Click(mask);
  EXPECT_EQ(Line(mask)->selectedText(), "2024/05");
  input->Type(form, "203001");
  EXPECT_EQ(mask->Text(), "2030/01");
  Key(VK_BACK);
  Key(VK_BACK);
  input->Type(form, "12");
  EXPECT_EQ(mask->Text(), "2030/12");
  Key(VK_HOME);
  input->Type(form, "1999");
  EXPECT_EQ(mask->Text(), "1999/12");
  Key(VK_HOME);
  Key(VK_END, TShiftState{ssShift});
  Key(VK_DELETE);
  EXPECT_EQ(mask->Text(), "");
  Key(VK_TAB);  // an empty masked edit may be left
  EXPECT_EQ(form->ActiveControl(), number);
}

// A partly typed entry of a mask with required positions is refused on
// exit with a message; the focus stays and nothing typed is lost.
TEST_F(UserInputFixture, AnIncompleteMaskIsRefusedOnExit) {
  mask->SetEditMask("0000/00;1; ");
  Click(mask);
  input->Type(form, "2030");
  dialogs.ExpectMessage("Invalid input value", mrOk);
  Key(VK_TAB);
  EXPECT_EQ(form->ActiveControl(), mask);
  EXPECT_EQ(QApplication::focusWidget(), WidgetOf(mask));
  EXPECT_EQ(mask->EditText(), "2030/  ");
}

// Tab, a click or Enter into an edit select its whole text: the digits
// typed replace "0.000" (they were added to it once: 0.0001000).
TEST_F(UserInputFixture, TypingIntoAnEditEnteredByTabOrClickReplacesItsText) {
  number->SetText("0.000");
  Click(mask);
  Key(VK_TAB);
  ASSERT_EQ(form->ActiveControl(), number);
  input->Type(form, "1000");
  EXPECT_EQ(number->Text(), "1000");
  number->SetText("0.000");
  Click(first);
  Click(number);
  input->Type(form, "250.5");
  EXPECT_EQ(number->Text(), "250.5");
  // A second click into the edit that has the focus places the caret.
  Click(number);
  input->Type(form, "1");
  EXPECT_NE(number->Text(), "1");
}

// A menu item chosen with the mouse: the menu opened from the menu bar, a
// submenu from its item, the item clicked; its shortcut works from any edit.
TEST_F(UserInputFixture, MenuItemsAreChosenFromTheMenuBarAndByShortcut) {
  auto* data = form->Menu()->Items()->Items(0);
  input->ChooseMenuItem(data->Items(0));
  input->ChooseMenuItem(data->Items(1)->Items(0));
  Click(first);
  Key(VK_F5);
  EXPECT_EQ(log, (std::vector<std::string>{"add", "export", "add"}));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A double click on a grid's cell reaches the grid (a browse grid shows the
// record); a click selects the cell.
TEST_F(UserInputFixture, ClicksAndDoubleClicksOnGridCells) {
  auto* grid = new TStringGrid(form);
  grid->SetParent(form);
  grid->SetBounds(10, 40, 400, 120);
  grid->SetRowCount(40);
  int doubles = 0;
  grid->OnDblClick = [&](TObject*) { ++doubles; };
  ProcessQtEvents();
  input->MouseCell(grid, 2, 3, TMouseAction::Click, {});
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(doubles, 0);
  input->MouseCell(grid, 1, 35, TMouseAction::DoubleClick, {});  // scrolled into view first
  EXPECT_EQ(grid->Row(), 35);
  EXPECT_EQ(doubles, 1);
  EXPECT_THROW(input->MouseCell(grid, 9, 1, TMouseAction::Click, {}), EUserInput);
}

// Combo box items are chosen from the dropped-down list; list box items by a
// click; the model hears each once.
TEST_F(UserInputFixture, ItemsAreChosenFromListsWithTheMouse) {
  auto* combo = Place(new TComboBox(form), 10, 170, 150);
  combo->SetStyle(csDropDownList);
  for (const char* item : {"等于", "不等于", "大于"}) combo->Items()->Add(item);
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  auto* list = Place(new TListBox(form), 180, 170, 150);
  list->SetHeight(80);
  for (const char* item : {"A0001", "A0002", "A0003"}) list->Items()->Add(item);
  ProcessQtEvents();
  input->ChooseItem(combo, 2);
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(combo->DroppedDown());
  input->ChooseItem(list, 1);
  EXPECT_EQ(list->ItemIndex(), 1);
}

// Properties without setters of their own, written by name after the
// widget exists (a language package, the settings), reach the widget.
TEST_F(UserInputFixture, PropertiesWrittenByNameReachTheWidget) {
  auto* combo = Place(new TComboBox(form), 10, 170, 150);
  for (const char* item : {"c", "A", "b"}) combo->Items()->Add(item);
  auto* memo = Place(new TMemo(form), 180, 170, 150);
  ProcessQtEvents();
  SetPropValue(combo, "Sorted", Variant(true));
  SetPropValue(combo, "DropDownCount", Variant(3));
  SetPropValue(memo, "WordWrap", Variant(false));
  auto* box = qobject_cast<QComboBox*>(WidgetOf(combo));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->itemText(0), "A");
  EXPECT_EQ(box->itemText(2), "c");
  EXPECT_EQ(box->maxVisibleItems(), 3);
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(WidgetOf(memo))->lineWrapMode(), QPlainTextEdit::NoWrap);
}

}  // namespace

namespace {

// An editable combo box clicked into selects its text like an edit, and
// keeps what is typed: "2" in a box that lists 2000 is 2 (Qt's completion
// made it 2000 once).
TEST_F(UserInputFixture, AnEditableComboBoxIsTypedOverAndKeepsWhatIsTyped) {
  auto* combo = Place(new TComboBox(form), 10, 170, 150);
  for (const char* item : {"500", "1000", "2000"}) combo->Items()->Add(item);
  combo->SetText("500");
  ProcessQtEvents();
  Click(first);
  Click(combo);
  input->Type(form, "2");
  Key(VK_TAB);
  EXPECT_EQ(combo->Text(), "2");
}

}  // namespace

namespace {

// A drop-down list chosen with the keyboard alone: type-ahead on the closed
// box, Alt+Down to drop the list down, Down and Enter to choose; F5 (a menu
// shortcut) reaches the window while the list is open, Escape closes it.
TEST_F(UserInputFixture, ADropDownListIsChosenWithTheKeyboard) {
  auto* combo = Place(new TComboBox(form), 10, 170, 150);
  combo->SetStyle(csDropDownList);
  for (const char* item : {"apple", "banana", "cherry"}) combo->Items()->Add(item);
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  ProcessQtEvents();
  combo->SetFocus();
  ProcessQtEvents();
  input->Type(form, "b");
  EXPECT_EQ(combo->ItemIndex(), 1);
  Key(VK_DOWN, TShiftState{ssAlt});
  EXPECT_NE(QApplication::activePopupWidget(), nullptr);
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(changes, 2);
  Key(VK_DOWN, TShiftState{ssAlt});
  Key(VK_F5);
  EXPECT_EQ(log, (std::vector<std::string>{"add"}));
  Key(VK_ESCAPE);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(combo->ItemIndex(), 2);
}

}  // namespace
