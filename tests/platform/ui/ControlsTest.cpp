// Layout, masks and the behaviour of the single controls.
#include <gtest/gtest.h>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"

namespace {

// The mask text has three fields split by ';': the mask, then 1 or 0 for whether literals such as
// '/' stay in the stored value, then the character shown in unfilled places. For example,
// "20240131" is stored as "2024/01/31" under ";1;" but as "20240131" under ";0;".
TEST(EditMask, FormatsTypesAndValidates) {
  // Only one-byte characters work in these strings, since typing widens each char to char32_t and
  // the check narrows each one back to char.
  struct Case {
    const char* mask;
    const char* typed;      // typed from position 0
    const char* shown;      // what the edit shows
    const char* text;       // the stored value
    bool complete;
  } cases[] = {
      {"0000/00/00;1;_", "20240131", "2024/01/31", "2024/01/31", true},
      {"0000/00/00;0;_", "20240131", "2024/01/31", "20240131", true},
      {"0000/00/00;0;_", "2024", "2024/__/__", "2024", false},
      {"9999/99;0; ", "20", "20  /  ", "20", true},           // optional digits
      {">LL-000;0;*", "ab123", "AB-123", "AB123", true},      // upper case, own blank
      {"!999.99;1;_", "12x3", "123.__", "123.", true},        // a refused letter is skipped
      {"\\(000\\)000;0;_", "0219", "(021)9__", "0219", false}, // escaped literals
      {"0000/00/00;1;_", "2024/01/31", "2024/01/31", "2024/01/31", true},  // separators typed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    TEditMask mask(c.mask);
    std::u32string shown;
    int pos = 0;
    for (char ch : std::string(c.typed)) {
      std::u32string before = shown;
      // Type edits shown in place at the caret. It returns the next caret position, or a negative
      // number when it refuses the character, and then the caret stays. In the "!999.99" case the
      // refused 'x' leaves the caret after "12", so '3' fills the next place and the result is
      // "123.__".
      int next = mask.Type(shown, pos, char32_t(ch));
      if (next >= 0) pos = next;
    }
    std::string s;
    for (char32_t ch : shown) s += char(ch);
    EXPECT_EQ(s, c.shown);
    EXPECT_EQ(mask.Unformat(s), c.text);
    // FirstInvalid is negative when no required place is blank. "2024" under "0000/00/00" leaves
    // the required month and day places empty, while "20" under "9999/99" is complete because 9
    // marks a digit that may be left out.
    EXPECT_EQ(mask.FirstInvalid(s) < 0, c.complete);
    // Format rebuilds the shown text from the stored value by putting the literals and blanks
    // back, so in the third case "2024" becomes "2024/__/__".
    EXPECT_EQ(mask.Format(c.text), c.shown);
  }
  // The expected strings use Qt input-mask letters. The required digit 0 becomes 9, the optional
  // digit 9 becomes 0, L becomes A and a becomes n. The literal-saving field is dropped, and the
  // blank follows the last ';', with '_' when the mask names none.
  EXPECT_EQ(TEditMask("0000/00/00;0;_").QtInputMask(), "9999/99/99;_");
  EXPECT_EQ(TEditMask(">LL-aa9;1;*").QtInputMask(), ">AA-nn0;*");
  EXPECT_EQ(TEditMask("\\A00").QtInputMask(), "\\A99;_");
}

TEST(EditMask, MaskEditTypingAndLeaving) {
  auto* form = new TForm(nullptr);
  auto* date = new TMaskEdit(form);
  date->SetParent(form);
  date->SetEditMask("0000/00/00;0;_");
  auto* other = new TEdit(form);
  other->SetParent(form);
  form->Show();
  EXPECT_EQ(form->ActiveControl(), date);
  // "2024013" fills seven of the eight digit places and the caret steps over both slashes, so only
  // the last day place still shows '_'.
  form->TypeText("2024013");
  EXPECT_EQ(date->EditText(), "2024/01/3_");
  // Moving the focus away from a partly filled masked edit throws EMaskError, and the date edit
  // keeps the focus.
  EXPECT_THROW(other->SetFocus(), EMaskError);
  EXPECT_EQ(form->ActiveControl(), date);
  // Backspace takes back the '3' and "15" fills both day places; Text has no slashes because the
  // mask's second field is 0.
  form->PressKey(VK_BACK);
  form->TypeText("15");
  EXPECT_EQ(date->Text(), "20240115");
  // A complete date lets the focus go, and the steps after show that an emptied edit, entered
  // again, also leaves without EMaskError.
  other->SetFocus();
  date->SetText("");  // an empty edit may be left
  date->SetFocus();
  EXPECT_NO_THROW(other->SetFocus());
  form->Free();
}

TEST(Layout, AlignedChildrenFillTheParentAndAnchorsFollowIt) {
  auto* form = new TForm(nullptr);
  form->SetClientWidth(400);
  form->SetClientHeight(300);
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  auto* status = new TStatusBar(form);
  status->SetParent(form);
  auto* left = new TPanel(form);
  left->SetWidth(100);
  left->SetAlign(alLeft);
  left->SetParent(form);
  auto* client = new TPanel(form);
  client->SetAlign(alClient);
  client->SetParent(form);
  auto* ok = new TButton(form);
  ok->SetParent(client);
  ok->SetBounds(200, 200, 75, 25);
  ok->SetAnchors({akRight, akBottom});
  // Bounds takes left, top, width and height. In a 400 x 300 client area the tool bar takes the
  // top 29 pixels and the status bar the bottom 19, with its top at 300 - 19 = 281. The left panel
  // gets the height between them, 300 - 29 - 19 = 252, and the client panel gets the remaining
  // width, 400 - 100 = 300.
  EXPECT_EQ(bar->BoundsRect(), Bounds(0, 0, 400, 29));
  EXPECT_EQ(status->BoundsRect(), Bounds(0, 281, 400, 19));
  EXPECT_EQ(left->BoundsRect(), Bounds(0, 29, 100, 252));
  EXPECT_EQ(client->BoundsRect(), Bounds(100, 29, 300, 252));
  // Growing the client area by 100 x 50 makes the client panel 400 x 302. The button anchored
  // right and bottom keeps its distance to those edges, so it moves from (200, 200) to (300, 250).
  form->SetClientWidth(500);
  form->SetClientHeight(350);
  EXPECT_EQ(client->BoundsRect(), Bounds(100, 29, 400, 302));
  EXPECT_EQ(ok->BoundsRect(), Bounds(300, 250, 75, 25));
  // A menu bar takes room outside the client area.
  auto* menu = new TMainMenu(form);
  form->SetMenu(menu);
  EXPECT_EQ(form->ClientHeight(), 350);
  EXPECT_EQ(form->Height(), 350 + form->FrameHeight());
  form->Free();
}

TEST(Layout, FontsAndColoursComeFromTheParentUntilSetOwn) {
  auto* form = new TForm(nullptr);
  // The form's font reaches the panel's children until they set their own; the edit reports the
  // form's height of -13 as size 10.
  form->Font()->SetName("宋体");
  form->Font()->SetHeight(-13);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* label = new TLabel(form);
  label->SetParent(panel);
  auto* edit = new TEdit(form);
  edit->SetParent(panel);
  EXPECT_EQ(label->Font()->Name(), "宋体");
  EXPECT_EQ(edit->Font()->Size(), 10);
  // Setting Font.Name through the property path gives the edit its own font. A later charset
  // change on the form then reaches the label through the panel but not the edit, which keeps
  // DEFAULT_CHARSET and the new name.
  SetPropValue(edit, "Font.Name", Variant("Tahoma"));
  form->Font()->SetCharset(GB2312_CHARSET);
  EXPECT_EQ(label->Font()->Charset(), GB2312_CHARSET);
  EXPECT_EQ(edit->Font()->Name(), "Tahoma");
  EXPECT_EQ(edit->Font()->Charset(), DEFAULT_CHARSET);  // its own font now
  panel->SetColor(clYellow);
  EXPECT_EQ(label->Color(), clYellow);  // labels take the parent's colour
  EXPECT_EQ(edit->Color(), clWindow);
  int64_t red = 0;
  // IdentToInt looks up "clRed" for the Color property's type and writes its number into red;
  // ASSERT_TRUE stops the test if the name is unknown.
  ASSERT_TRUE(IdentToInt(GetPropInfo(panel, "Color")->PropType, "clRed", red));  // colour names
  SetOrdProp(panel, "Color", red);
  EXPECT_EQ(label->Color(), clRed);
  form->Free();
}

TEST(Controls, CheckBoxesRadioButtonsAndGroups) {
  auto* form = new TForm(nullptr);
  auto* check = new TCheckBox(form);
  check->SetParent(form);
  int clicks = 0;
  check->OnClick = [&](TObject*) { ++clicks; };
  std::vector<TCheckBoxState> states;
  // Without AllowGrayed a click only toggles, so from unchecked three clicks give checked,
  // unchecked, checked.
  for (int i = 0; i < 3; ++i) {
    check->Click();
    states.push_back(check->State());
  }
  EXPECT_EQ(states, (std::vector<TCheckBoxState>{cbChecked, cbUnchecked, cbChecked}));
  // With AllowGrayed the cycle is checked, unchecked, grayed, checked. Starting from the checked
  // state left above, three clicks give unchecked, grayed, checked, and each of the six clicks
  // fires OnClick once.
  check->SetAllowGrayed(true);
  states.clear();
  for (int i = 0; i < 3; ++i) {
    check->Click();
    states.push_back(check->State());
  }
  EXPECT_EQ(states, (std::vector<TCheckBoxState>{cbUnchecked, cbGrayed, cbChecked}));
  EXPECT_EQ(clicks, 6);
  check->SetChecked(true);  // no change, no click
  EXPECT_EQ(clicks, 6);

  auto* r1 = new TRadioButton(form);
  auto* r2 = new TRadioButton(form);
  r1->SetParent(form);
  r2->SetParent(form);
  // Radio buttons on the same parent exclude each other, so clicking r2 unchecks r1.
  r1->SetChecked(true);
  r2->Click();
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());

  auto* group = new TRadioGroup(form);
  group->SetParent(form);
  group->Items()->SetText("向下\r\n向上\r\n");
  int groupClicks = 0;
  group->OnClick = [&](TObject*) { ++groupClicks; };
  // Setting ItemIndex from code fires no OnClick. A button click moves ItemIndex, fires OnClick
  // once and unchecks the other button.
  group->SetItemIndex(0);
  EXPECT_EQ(groupClicks, 0);
  group->Buttons(1)->Click();
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_EQ(groupClicks, 1);
  EXPECT_FALSE(group->Buttons(0)->Checked());
  // With CanModify false, a click on another button changes neither ItemIndex nor which button is
  // checked.
  group->CanModify = false;
  group->Buttons(0)->Click();
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_TRUE(group->Buttons(1)->Checked());
  form->Free();
}

TEST(Controls, CombosWithValueItemsAndListBoxes) {
  auto* form = new TForm(nullptr);
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetStyle(csDropDownList);
  // With MapList each item is "caption\tvalue". Value gives the part after the tab, and SetValue
  // selects the item holding that value, so "E" selects index 1.
  combo->SetMapList(true);
  combo->Items()->SetText("浏览\tB\r\n更改\tE\r\n新增\tI\r\n");
  std::vector<std::string> log;
  combo->OnChange = [&](TObject*) { log.push_back("change " + combo->Value()); };
  combo->OnClick = [&](TObject*) { log.push_back("click"); };
  combo->SetValue("E");
  EXPECT_EQ(combo->Text(), "更改");
  EXPECT_EQ(combo->ItemIndex(), 1);
  combo->SetText("不存在");  // a drop-down list takes only its items
  // A text matching no item clears the selection, so Value is empty too.
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Value(), "");
  form->Show();
  // With nothing selected, Down selects the first item. The log shows OnClick before OnChange, and
  // OnChange already reads the new value "B".
  form->PressKey(VK_DOWN);
  EXPECT_EQ(log, (std::vector<std::string>{"click", "change B"}));
  // A read-only combo ignores the user's choice, so Value stays "B".
  combo->SetReadOnly(true);
  combo->SelectFromUser(2);
  EXPECT_EQ(combo->Value(), "B");

  auto* list = new TListBox(form);
  list->SetParent(form);
  list->SetMultiSelect(true);
  list->Items()->SetText("a\r\nb\r\nc\r\nd\r\n");
  // Clicking item 1 and Shift-clicking item 3 selects the range 1 to 3. A Ctrl-click on item 2
  // then toggles that item alone, leaving 1 and 3.
  list->ClickItem(1);
  list->ClickItem(3, {ssShift});
  EXPECT_EQ(list->SelCount(), 3);
  list->ClickItem(2, {ssCtrl});
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_FALSE(list->Selected(2));
  // "B0" is expected at index 2, after "b" and before "c", so the sorting ignores case; a plain
  // byte order would put it first.
  list->SetSorted(true);
  list->Items()->Add("B0");
  EXPECT_EQ(list->Items()->Strings(2), "B0");

  auto* checks = new TCheckListBox(form);
  checks->SetParent(form);
  checks->Items()->SetText("x\r\ny\r\n");
  int clickChecks = 0;
  checks->OnClickCheck = [&](TObject*) { ++clickChecks; };
  // A user toggle checks item 1 and fires OnClickCheck once. Asking State for index 5 of a
  // two-item list throws EListError.
  checks->ToggleFromUser(1);
  EXPECT_TRUE(checks->Checked(1));
  EXPECT_EQ(clickChecks, 1);
  EXPECT_THROW(checks->State(5), EListError);
  form->Free();
}

// Where the mouse is: a move reaches OnMouseMove with its shift state, a
// grid answers the cell under a point of the layout shown (scrolled by the
// widgetset) and a list box the item under a point, counted from its top
// item; points on a line, past the last cell or item, or outside are none.
TEST(Controls, MouseMovesAndWhatLiesUnderTheMouse) {
  auto* form = new TForm(nullptr);
  auto* grid = new TStringGrid(form);
  grid->SetParent(form);
  // Each cell is followed by a one-pixel line, so the columns span 0-49, 51-100 and 102-151, and
  // the rows span 0-19, 21-40 and 42-61. Therefore x = 50 lies on a line, x = 160 lies past the
  // last column and y = 95 lies past the last row.
  grid->SetBounds(0, 0, 200, 100);
  grid->SetColCount(3);
  grid->SetRowCount(3);
  grid->SetDefaultColWidth(50);
  grid->SetDefaultRowHeight(20);
  std::vector<std::string> moves;
  // MouseMove is expected to reach this handler once per move. The handler turns the point back
  // into a cell and adds " ctrl" when Ctrl is held.
  grid->OnMouseMove = [&](TObject* sender, TShiftState shift, int x, int y) {
    TGridCoord at = static_cast<TCustomGrid*>(sender)->MouseCoord(x, y);
    moves.push_back(std::to_string(at.X) + "," + std::to_string(at.Y) + (shift.Contains(ssCtrl) ? " ctrl" : ""));
  };
  struct Move {
    int x, y;
    TShiftState shift;
    const char* seen;
  } own[] = {
      {0, 0, {}, "0,0"},        {49, 19, {ssCtrl}, "0,0 ctrl"},  // last pixel of the first cell
      {50, 5, {}, "-1,-1"},     // the grid line between two columns
      {51, 21, {}, "1,1"},      {151, 61, {}, "2,2"},
      {160, 5, {}, "-1,-1"},    // right of the last column
      {10, 95, {}, "-1,-1"},    // below the last row
      {-1, 5, {}, "-1,-1"},     {10, 100, {}, "-1,-1"},  // outside
  };
  for (const Move& m : own) {
    SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
    moves.clear();
    grid->MouseMove(m.shift, m.x, m.y);
    EXPECT_EQ(moves, std::vector<std::string>{m.seen});
  }
  // Scrolled by one row and one column as a widgetset shows it.
  TGridGeometry shown = grid->Geometry();
  // Subtracting one column or row plus its line, 51 and 21, puts column 1 and row 1 at the origin.
  // The point (5, 5) then lies in cell (1, 1), and cell (2, 2), unscrolled at 102-152 by 42-62,
  // moves to Rect(51, 21, 101, 41).
  for (auto& c : shown.Cols) c.Start -= 51, c.End -= 51;
  for (auto& r : shown.Rows) r.Start -= 21, r.End -= 21;
  grid->SetShownGeometry(shown);
  EXPECT_EQ(grid->MouseCoord(5, 5).X, 1);
  EXPECT_EQ(grid->MouseCoord(5, 5).Y, 1);
  EXPECT_EQ(grid->CellRect(2, 2), Rect(51, 21, 101, 41));
  EXPECT_EQ(grid->CellRect(3, 0), TRect{});

  auto* list = new TCheckListBox(form);
  list->SetParent(form);
  list->SetBounds(0, 0, 120, 60);
  list->Items()->SetText("料号\r\n年月\r\n入库\r\n出库\r\n");
  // A 60-pixel box shows three 20-pixel items, and the item under y is TopIndex + y / 20. For
  // example, TopIndex 2 and y = 45 give 2 + 2 = 4, past the last item.
  list->ItemHeight = 20;
  struct Item {
    int top, x, y;
    // existing is the answer when only real items count; any gives Count, here 4, for a point past
    // the end or outside.
    int existing, any;
  } items[] = {
      {0, 0, 0, 0, 0},    {0, 119, 19, 0, 0},  {0, 5, 20, 1, 1},   {0, 5, 59, 2, 2},
      {2, 5, 0, 2, 2},    {2, 5, 25, 3, 3},    {2, 5, 45, -1, 4},  // below the last item
      {0, 120, 5, -1, 4}, {0, 5, -1, -1, 4},   // outside
  };
  for (const Item& i : items) {
    SCOPED_TRACE(std::to_string(i.top) + ":" + std::to_string(i.x) + "," + std::to_string(i.y));
    list->TopIndex = i.top;
    EXPECT_EQ(list->ItemAtPos({i.x, i.y}, true), i.existing);
    EXPECT_EQ(list->ItemAtPos({i.x, i.y}, false), i.any);
  }
  list->TopIndex = 1;
  // With TopIndex 1, item 2 is the second visible row, from 20 to 40, and item 0 sits one row
  // above the box, from -20 to 0.
  EXPECT_EQ(list->ItemRect(2), Rect(0, 20, 120, 40));
  EXPECT_EQ(list->ItemRect(0), Rect(0, -20, 120, 0));
  form->Free();
}

TEST(Controls, StringGridCellEditors) {
  auto* form = new TForm(nullptr);
  auto* grid = new TStringGrid(form);
  grid->SetParent(form);
  grid->SetColCount(5);
  grid->SetRowCount(3);
  grid->SetOptions(grid->Options() + TGridOptions{goEditing});
  TCellEditor pick;
  pick.Kind = ekPickList;
  pick.PickList = {"=", "<>", "like"};
  // The pick-list and check-box editors apply to every row of their column, while the mask editor
  // below is set for cell (3, 1) alone.
  grid->SetColEditor(1, pick);
  TCellEditor check;
  check.Kind = ekCheckBox;
  grid->SetColEditor(2, check);
  TCellEditor date;
  date.Kind = ekMask;
  date.Mask = "0000/00/00;0;_";
  grid->SetCellEditor(3, 1, date);
  TCellEditor readOnly;
  readOnly.Kind = ekReadOnly;
  grid->SetColEditor(4, readOnly);
  std::vector<std::string> edits;
  grid->OnSetEditText = [&](TObject*, int c, int r, const std::string& v) {
    edits.push_back(std::to_string(c) + "," + std::to_string(r) + "=" + v);
  };

  // Only accepted edits reach OnSetEditText. A text outside the pick list, an incomplete date, the
  // read-only column and the fixed column all throw EGridEditError and log nothing.
  grid->SetEditText(1, 1, "like");
  EXPECT_THROW(grid->SetEditText(1, 2, "between"), EGridEditError);
  EXPECT_EQ(grid->Cells(1, 2), "");
  // Each toggle of a check-box cell flips it between "1" and "0", so two toggles leave "0".
  grid->ToggleCheckCell(2, 1);
  grid->ToggleCheckCell(2, 1);
  EXPECT_THROW(grid->SetEditText(3, 1, "2024"), EGridEditError);
  grid->SetEditText(3, 1, "20240229");
  EXPECT_THROW(grid->SetEditText(4, 1, "x"), EGridEditError);
  EXPECT_THROW(grid->SetEditText(0, 1, "x"), EGridEditError);  // fixed column
  EXPECT_EQ(edits, (std::vector<std::string>{"1,1=like", "2,1=1", "2,1=0", "3,1=20240229"}));
  EXPECT_EQ(grid->Cells(2, 1), "0");

  // Typing into the current cell; OnSelectCell may refuse a move.
  form->Show();
  grid->SetFocus();
  // The mask belongs to cell (3, 1) only, so non-digit text typed into (3, 2) is accepted. Typing
  // opens the editor, and Enter writes the text into the cell.
  grid->FocusCell(3, 2);
  form->TypeText("甲乙");
  EXPECT_TRUE(grid->EditorMode());
  form->PressKey(VK_RETURN);
  EXPECT_EQ(grid->Cells(3, 2), "甲乙");
  // Because the handler refuses column 4, Right from column 3 stays put, while Left to column 2 is
  // allowed.
  grid->OnSelectCell = [](TObject*, int c, int, bool& can) { can = c != 4; };
  form->PressKey(VK_RIGHT);
  EXPECT_EQ(grid->Col(), 3);
  form->PressKey(VK_LEFT);
  EXPECT_EQ(grid->Col(), 2);
  form->Free();
}

TEST(Controls, ListViewEditsCaptionsInPlace) {
  auto* form = new TForm(nullptr);
  auto* view = new TListView(form);
  view->SetParent(form);
  view->SetViewStyle(vsReport);
  view->AddColumn("名称", 100);
  view->AddColumn("值", 60);
  TListItem* a = view->AddItem("甲");
  a->SubItems()->Add("1");
  TListItem* b = view->AddItem("乙");
  // OnEditing denies b, so its EditCaption returns false while a's starts an edit. OnEdited
  // rewrites the text an edit ends with by wrapping it in brackets.
  view->OnEditing = [&](TObject*, TListItem* item, bool& allow) { allow = item != b; };
  view->OnEdited = [](TObject*, TListItem*, std::string& s) { s = "[" + s + "]"; };
  EXPECT_FALSE(b->EditCaption());
  ASSERT_TRUE(a->EditCaption());
  EXPECT_EQ(view->EditingItem(), a);
  view->EndEdit("丙");
  EXPECT_EQ(a->Caption(), "[丙]");
  ASSERT_TRUE(a->EditCaption());
  // Passing true cancels the edit, so the caption keeps its bracketed value.
  view->EndEdit("丁", true);
  EXPECT_EQ(a->Caption(), "[丙]");
  view->ReadOnly = true;
  EXPECT_FALSE(a->EditCaption());
  std::vector<std::string> selected;
  view->OnSelectItem = [&](TObject*, TListItem* item, bool on) {
    selected.push_back(item->Caption() + (on ? "+" : "-"));
  };
  view->ClickItem(a);
  // Clicking b after a first reports a as deselected and then b as selected.
  view->ClickItem(b);
  EXPECT_EQ(selected, (std::vector<std::string>{"[丙]+", "[丙]-", "乙+"}));
  EXPECT_EQ(view->ItemIndex(), 1);
  form->Free();
}

TEST(Controls, ToolBarsLayOutButtonsAndOpenDropDownMenus) {
  auto* form = new TForm(nullptr);
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  bar->SetButtonWidth(25);
  bar->SetButtonHeight(25);
  std::vector<TToolButton*> buttons;
  for (int i = 0; i < 4; ++i) {
    auto* b = new TToolButton(form);
    b->SetLeft(1000 + i);  // appended at the end, in order
    b->SetParent(bar);
    buttons.push_back(b);
  }
  buttons[1]->SetStyle(tbsSeparator);
  buttons[2]->SetStyle(tbsDropDown);
  auto* menu = new TPopupMenu(form);
  buttons[2]->SetDropdownMenu(menu);
  // The plain button takes ButtonWidth 25, the separator 8 and the drop-down button 39, so the
  // lefts are 0, 25, 33 and 72.
  bar->ArrangeButtons();
  std::vector<int> lefts;
  for (auto* b : buttons) lefts.push_back(b->Left());
  EXPECT_EQ(lefts, (std::vector<int>{0, 25, 33, 72}));
  // A hidden separator takes no room, so the drop-down button moves left to 25.
  buttons[1]->Hide();
  bar->ArrangeButtons();
  EXPECT_EQ(buttons[2]->Left(), 25);
  buttons[2]->DropDownClick();
  EXPECT_EQ(menu->PopupCount, 1);
  // The menu pops up below the button, at Y 25 on this bar.
  EXPECT_EQ(menu->PopupPoint.Y, 25);
  buttons[0]->SetEnabled(false);
  int clicks = 0;
  buttons[0]->OnClick = [&](TObject*) { ++clicks; };
  buttons[0]->Click();
  EXPECT_EQ(clicks, 0);
  form->Free();
}

TEST(Controls, SpeedButtonGlyphsAndGroups) {
  auto* form = new TForm(nullptr);
  auto* button = new TSpeedButton(form);
  button->SetParent(form);
  // Here 64 / 16 gives four images.
  TBitmap strip(64, 16, clFuchsia);
  strip.FillRect(2, 2, 4, 4, clBlack);
  button->SetGlyph(&strip);
  EXPECT_EQ(button->NumGlyphs(), 4);
  TBitmap wide(80, 16, clFuchsia);  // five images are too many: one
  button->SetGlyph(&wide);
  EXPECT_EQ(button->NumGlyphs(), 1);
  TBitmap single(16, 16, clFuchsia);
  single.FillRect(2, 2, 4, 4, clBlack);
  single.FillRect(8, 8, 2, 2, clWhite);
  button->SetGlyph(&single);
  EXPECT_EQ(button->NumGlyphs(), 1);
  // In the disabled image, dark pixels become clBtnShadow, a clBtnHighlight pixel appears just
  // past the dark square's lower right corner, and light pixels and the background become
  // transparent.
  button->SetEnabled(false);
  TBitmap disabled;
  button->CurrentImage(disabled);
  EXPECT_EQ(disabled.Pixel(2, 2), ColorToRGB(clBtnShadow));        // dark pixel
  EXPECT_EQ(disabled.Pixel(6, 6), ColorToRGB(clBtnHighlight));     // its highlight
  EXPECT_EQ(disabled.Pixel(8, 8), disabled.TransparentColor());    // light pixel vanishes
  EXPECT_EQ(disabled.Pixel(0, 0), disabled.TransparentColor());

  auto* b1 = new TSpeedButton(form);
  auto* b2 = new TSpeedButton(form);
  for (auto* b : {b1, b2}) {
    b->SetParent(form);
    b->GroupIndex = 1;
  }
  // With the same GroupIndex, pressing b2 raises b1.
  b1->Click();
  b2->Click();
  EXPECT_FALSE(b1->Down());
  EXPECT_TRUE(b2->Down());
  b2->Click();  // stays down without AllowAllUp
  EXPECT_TRUE(b2->Down());
  form->Free();
}

TEST(Controls, StatusPanelsAndGauges) {
  auto* form = new TForm(nullptr);
  auto* status = new TStatusBar(form);
  status->SetParent(form);
  for (int w : {40, 400, 50}) status->AddPanel()->SetWidth(w);
  status->Panels(0)->SetText("浏览");
  EXPECT_EQ(GetStrProp(status->Panels(0), "Text"), "浏览");
  // There are panels at indexes 0 to 2 only, so index 3 throws EListError; GetStrProp reads a
  // panel's Text by name.
  EXPECT_THROW(status->Panels(3), EListError);
  auto* gauge = new TGauge(form);
  gauge->SetMaxValue(200);
  // SetProgress keeps the value within MaxValue, so 250 becomes 200. A progress of 50 out of 200
  // is 25 percent.
  gauge->SetProgress(250);
  EXPECT_EQ(gauge->Progress(), 200);
  gauge->SetProgress(50);
  EXPECT_EQ(gauge->PercentDone(), 25);
  form->Free();
}

}  // namespace
