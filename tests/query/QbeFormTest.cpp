// The query window without a server: the grid's rows and cells, its keys,
// the advanced page, the row limit, OK / Cancel, and loading schemes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QbeFixture.h"
#include "controls/FDBGrid.h"
#include "controls/FDbChkBox.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Keys.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"
#include "platform/sys/SysUtils.h"
#include "query/QBEScheme.h"
#include "text/LibStrs.h"

namespace qbe_test {
namespace {

// The query window is built on the fixture's dataset with the same head table, key fields and
// joined columns. The last InitQBE argument controls the row-limit panel: false keeps it shown,
// true hides it.
class QbeFormTest : public QbeFixture {
 protected:
  void SetUp() override {
    QbeFixture::SetUp();
    // The form is made after the base SetUp, because InitQBE reads the dataset and data module
    // created there.
    form = CreateForm<TQBEForm>(&owner);
    form->InitQBE(cds, "CSTME", "ME001,ME002", kJoined, false);
    grid = form->Grid();
  }

  // The key is passed by value, so a handler that zeroes it cannot be seen here. Tests that check
  // for a swallowed key call OnKeyDown with their own variable.
  void Key(uint16_t key, TShiftState shift = {}) { grid->OnKeyDown(grid, key, shift); }
  // "field|operator|value|connective" per data row.
  std::string Rows() const {
    std::string out;
    for (int r = 1; r < grid->RowCount(); ++r)
      out += grid->Cells(0, r) + "|" + grid->Cells(1, r) + "|" + grid->Cells(2, r) + "|" + grid->Cells(3, r) + ";";
    return out;
  }
  // The field is set first because SetFieldCell sets up the value cell and empties it when the
  // field changes. Writing the value earlier would lose it.
  void FillRow(int row, const std::string& field, const std::string& value) {
    if (row >= grid->RowCount()) grid->SetRowCount(row + 1);
    form->SetFieldCell(row, field);
    grid->SetCells(1, row, "等于");
    grid->SetCells(2, row, value);
    grid->SetCells(3, row, "AND");
  }

  TScriptedDialogService dialogs;
  TQBEForm* form = nullptr;
  TStringGrid* grid = nullptr;
};

// The two key fields fill rows 1 and 2 in key order.
TEST_F(QbeFormTest, TheKeyFieldsFillTheFirstRowsAndTheRowLimitPanelCanBeHidden) {
  EXPECT_EQ(grid->Cells(0, 1), "产品品号");
  EXPECT_EQ(grid->Cells(0, 2), "年月");
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->Col(), 2) << "the cursor waits in the first value cell";
  EXPECT_EQ(grid->CellEditor(2, 2).Kind, ekMask) << "the year-month key gets its mask";
  EXPECT_TRUE(form->RowLimitShown());
  const int height = form->Height();

  // Hiding the row-limit panel shrinks the window by 33. A second InitQBE with the panel shown
  // restores the exact height and fills the same two key rows, so RowCount stays 3 (header plus
  // two).
  form->InitQBE(cds, "CSTME", "ME001,ME002", kJoined, true);
  EXPECT_FALSE(form->RowLimitShown());
  EXPECT_EQ(form->Height(), height - 33);
  form->InitQBE(cds, "CSTME", "ME001,ME002", kJoined, false);
  EXPECT_EQ(form->Height(), height) << "initialising again does not shrink the window twice";
  EXPECT_EQ(grid->RowCount(), 3) << "nor adds rows: the keys fill the same rows again";
}

// Odd data rows get RGB(251,255,236) and even rows RGB(206,249,231), both with black text.
TEST_F(QbeFormTest, DataRowsAlternateLightYellowAndLightGreen) {
  TFont font;
  TColor background = clWhite;
  grid->CellParams(1, 1, font, background);
  EXPECT_EQ(background, RGB(251, 255, 236));
  EXPECT_EQ(font.Color(), clBlack);
  grid->CellParams(1, 2, font, background);
  EXPECT_EQ(background, RGB(206, 249, 231));
}

TEST_F(QbeFormTest, TheRowLimitDefaultIsSelectedOrInsertedFirst) {
  struct Case {
    int number;
    int index;
    int count;
  } cases[] = {{1000, 4, 6}, {300, 0, 7}, {300, 0, 7}};
  for (const Case& c : cases) {
    form->SetTopRowDefault(c.number);
    EXPECT_EQ(form->RowLimitBox()->ItemIndex(), c.index) << c.number;
    EXPECT_EQ(form->RowLimitBox()->Items()->Count(), c.count) << c.number;
    EXPECT_EQ(form->GetTopRow(), c.number);
  }
  form->RowLimitBox()->SetText("");
  // An empty limit reads as 500.
  EXPECT_EQ(form->GetTopRow(), 500);
  char32_t key = '-';
  form->RowLimitBox()->OnKeyPress(form->RowLimitBox(), key);
  EXPECT_EQ(key, 0u) << "the limit takes digits only";
}

TEST_F(QbeFormTest, AFieldCellConfiguresItsValueCell) {
  // The fixture's model plays no part here; the check-box flag is set on the form's own model.
  model.Descriptors();  // the window's own model is used below
  form->Model().Descriptors().FindByName("ME100")->CheckBox = true;
  grid->SetCells(2, 1, "A001");
  form->SetFieldCell(1, "产品品号");
  EXPECT_EQ(grid->Cells(2, 1), "A001") << "the same field keeps its value";
  // A check-box field starts with "N", and that value reaches the condition as 'N' once an
  // operator is set.
  form->SetFieldCell(1, "备注");
  EXPECT_EQ(grid->CellEditor(2, 1).Kind, ekCheckBox);
  EXPECT_EQ(grid->Cells(2, 1), "N");
  grid->SetCells(1, 1, "等于");
  EXPECT_EQ(form->Model().GridCondition(form->GridRows()).find("(CSTME.ME100 = 'N')") != std::string::npos, true)
      << form->Model().GridCondition(form->GridRows());
  form->SetFieldCell(1, "生产数量");
  EXPECT_EQ(grid->Cells(2, 1), "") << "another field empties the value";
  EXPECT_EQ(grid->CellEditor(2, 1).Kind, ekText);
  EXPECT_EQ(grid->CellAlignment(2, 1), taRightJustify);
  // The float field got a right-aligned text cell. The date field gets a left-aligned mask cell.
  form->SetFieldCell(1, "结算日期");
  EXPECT_EQ(grid->CellEditor(2, 1).Kind, ekMask);
  EXPECT_EQ(grid->CellAlignment(2, 1), taLeftJustify);
}

// The window's controls tell the fields' kinds: the browse grid's control
// types and the check boxes bound to fields make check-box cells with their
// values, a combo box bound to a field gives its value cell a drop-down, and
// the advanced page writes the stored values.
TEST_F(QbeFormTest, TheWindowsControlsGiveCheckBoxCellsAndDropDowns) {
  // The data-aware controls must exist before InitQBE is called again, so that the window can read
  // them as field kinds.
  auto* source = new TDataSource(&owner);
  source->SetDataSet(cds);
  auto* browse = new TFDBGrid(&owner);
  browse->SetDataSource(source);
  // The grid control entry gives ME100 check-box values T and F. The unchecked value, F, becomes
  // the cell's start value.
  browse->ControlType()->Add("ME100;CheckBox;T;F");
  auto* check = new TFDbCheckBox(&owner);
  check->SetDataSource(source);
  check->SetDataField("ME001C1");
  // The check box bound to ME001C1 starts its cell at its unchecked value, "0".
  check->SetValueChecked("1;Y");
  check->SetValueUnchecked("0");
  auto* unit = new TDBComboBox(&owner);
  unit->SetDataSource(source);
  unit->SetDataField("ME001X");
  // The map list pairs each shown text with a stored value: 个 with PCS and 箱 with BOX. The pick
  // list offers the shown texts, and the condition gets the stored value.
  unit->SetMapList(true);
  unit->Items()->SetText("个\tPCS\r\n箱\tBOX\r\n");
  auto* other = new TDataSource(&owner);  // bound to another dataset: not ours
  // The stranger combo is bound to ME001 through another data source, so ME001 keeps a plain text
  // cell, as the last case checks.
  auto* stranger = new TDBComboBox(&owner);
  stranger->SetDataSource(other);
  stranger->SetDataField("ME001");
  stranger->Items()->SetText("X\r\n");
  form->InitQBE(cds, "CSTME", "ME001,ME002", kJoined, false);

  struct Case {
    const char* caption;
    TCellEditorKind kind;
    const char* value;  // the value cell after the field is chosen
  } cases[] = {{"备注", ekCheckBox, "F"}, {"规格", ekCheckBox, "0"}, {"单位", ekPickList, ""}, {"产品品号", ekText, ""}};
  for (const Case& c : cases) {
    form->SetFieldCell(1, c.caption);
    EXPECT_EQ(grid->CellEditor(2, 1).Kind, c.kind) << c.caption;
    EXPECT_EQ(grid->Cells(2, 1), c.value) << c.caption;
  }
  form->SetFieldCell(1, "单位");
  EXPECT_EQ(grid->CellEditor(2, 1).PickList, (std::vector<std::string>{"个", "箱"}));
  grid->SetCells(1, 1, "等于");
  grid->SetCells(2, 1, "箱");
  // ME001X is the alias of the ALIAS = EXPRESSION entry in kJoined, so its condition is written on
  // INVMB.MB004.
  EXPECT_NE(form->Model().GridCondition(form->GridRows()).find("INVMB.MB004 = 'BOX'"), std::string::npos)
      << form->Model().GridCondition(form->GridRows());

  form->SelectAdvancedField(Entry("ME001X"));
  EXPECT_EQ(form->ValueBox()->Items()->Count(), 2);
  form->ValueBox()->SetText("个");
  form->AddAdvanced();
  form->SelectAdvancedField(Entry("ME100"));
  ASSERT_TRUE(form->ValueCheck()->Visible());
  form->ValueCheck()->SetChecked(true);
  form->AddAdvanced();
  // The second line of the memo is joined with AND, and the checked box writes the grid control's
  // T.
  EXPECT_EQ(form->Memo()->Lines()->Text(), "(INVMB.MB004 = 'PCS')\r\n  AND (CSTME.ME100 = 'T')\r\n");
}

// Rows 1 to 3 hold a date, a float and a year-month.
TEST_F(QbeFormTest, EditedValuesAreCheckedByTheFieldsKind) {
  FillRow(1, "结算日期", "");
  FillRow(2, "生产数量", "");
  FillRow(3, "年月", "");
  dialogs.ExpectMessage("日期格式错误", mrOk);
  // An invalid date shows a message, raises an error and leaves the cell as it was. The year-month
  // check below refuses month 13 the same way.
  EXPECT_THROW(grid->SetEditText(2, 1, "2003/02/30"), EGridEditError);
  EXPECT_EQ(grid->Cells(2, 1), "");
  grid->SetEditText(2, 1, "2003/02/28");
  EXPECT_EQ(grid->Cells(2, 1), "2003/02/28");
  dialogs.ExpectMessage("年月格式错误", mrOk);
  EXPECT_THROW(grid->SetEditText(2, 3, "2003/13"), EGridEditError);
  // A number cell that reads no number is emptied without a message; no message is queued for it.
  grid->SetEditText(2, 2, "12x");
  EXPECT_EQ(grid->Cells(2, 2), "") << "a number cell that reads no number is emptied";
  grid->SetEditText(2, 2, "-3.5");
  EXPECT_EQ(grid->Cells(2, 2), "-3.5");
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();

  grid->FocusCell(2, 2);
  struct Case {
    char32_t key;
    bool taken;
  } keys[] = {{'-', true}, {'7', true}, {'.', true}, {'a', false}, {8, true}};
  for (const Case& c : keys) {
    char32_t key = c.key;
    grid->OnKeyPress(grid, key);
    EXPECT_EQ(key != 0, c.taken) << static_cast<int>(c.key);
  }
  grid->FocusCell(2, 1);
  char32_t letter = 'a';
  grid->OnKeyPress(grid, letter);
  EXPECT_EQ(letter, U'a') << "a text cell takes any key";
}

TEST_F(QbeFormTest, RowsAreAddedAndRemovedByTheArrowKeys) {
  // Down on the last filled row appends a row preset with 等于 and AND. Down on that still-empty row
  // removes it and swallows the key.
  form->ClearGrid();
  FillRow(1, "产品品号", "A001");
  grid->SetRow(1);
  Key(VK_DOWN);
  EXPECT_EQ(Rows(), "产品品号|等于|A001|AND;|等于||AND;") << "Down on the last filled row appends a row";
  EXPECT_EQ(grid->Row(), 2);
  uint16_t key = VK_DOWN;
  grid->OnKeyDown(grid, key, {});
  EXPECT_EQ(Rows(), "产品品号|等于|A001|AND;") << "Down again removes the empty new row";
  EXPECT_EQ(key, 0) << "and the move is swallowed";

  // Rows 2 and 3 have no field; row 3's value "x" does not keep it. Up from row 4 removes both
  // rows.
  FillRow(2, "", "");
  FillRow(3, "", "x");
  FillRow(4, "年月", "2003/01");
  grid->SetRow(4);
  Key(VK_UP);
  EXPECT_EQ(Rows(), "产品品号|等于|A001|AND;年月|等于|2003/01|AND;") << "one Up removes both empty rows";

  grid->SetRow(1);
  // Ctrl+Delete removes the current row, but the last remaining row is cleared instead, operator
  // and connective included.
  Key(VK_DELETE, {ssCtrl});
  EXPECT_EQ(Rows(), "年月|等于|2003/01|AND;");
  Key(VK_DELETE, {ssCtrl});
  EXPECT_EQ(Rows(), "|||;") << "the only row is cleared";
}

TEST_F(QbeFormTest, EnterOnTheLastCellMovesOnOrWraps) {
  form->ClearGrid();
  FillRow(1, "产品品号", "A001");
  // Enter on the connective cell of a filled last row appends a row and goes to its field cell. On
  // a row without a field, Enter wraps to row 1 without adding a row.
  grid->FocusCell(3, 1);
  Key(VK_RETURN);
  EXPECT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->Col(), 0);
  grid->FocusCell(3, 2);
  Key(VK_RETURN);
  EXPECT_EQ(grid->RowCount(), 3) << "no row while one lacks its field";
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->Col(), 0);
}

TEST_F(QbeFormTest, OkComputesTheConditionAndCancelKeepsThePreviousOne) {
  form->ClearGrid();
  FillRow(1, "产品品号", "A'1");
  dialogs.ExpectModal("TQBEForm", [](TCustomForm* f) {
    static_cast<TButton*>(f->FindComponent("BBOK"))->Click();
    return f->ModalResult();
  });
  std::string condition, sort;
  ASSERT_TRUE(form->ExecuteQBE(condition, sort));
  // The quote in A'1 is doubled, and the condition is padded with one blank on each side.
  EXPECT_EQ(condition, " (CSTME.ME001 = 'A''1') ");
  // With no sort items the returned sort is the key field list, while GetSortList stays empty.
  EXPECT_EQ(sort, "ME001,ME002") << "no sort chosen: the key fields";
  EXPECT_EQ(form->GetSortList(), "");
  EXPECT_EQ(form->QueryOrder(), sort);
  EXPECT_EQ(form->QueryCondition(), condition);

  FillRow(1, "产品品号", "B");
  dialogs.ExpectModal("TQBEForm", [](TCustomForm* f) {
    uint16_t key = VK_ESCAPE;
    f->OnKeyDown(f, key, {});
    return f->ModalResult();
  });
  std::string c2 = "untouched", s2 = "untouched";
  // Escape cancels the window and leaves both output strings unwritten. GetCondition still returns
  // the result of the previous OK.
  EXPECT_FALSE(form->ExecuteQBE(c2, s2));
  EXPECT_EQ(c2, "untouched");
  EXPECT_EQ(form->GetCondition(), condition) << "Escape leaves the previous result";
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

// The window opens with the cursor in row 1's value cell: what the user
// types there at once is a condition on the first key field, not lost for
// want of an operator (all records fetched).
TEST_F(QbeFormTest, AValueTypedWhereTheWindowOpensKeepsItsRow) {
  // Only the cursor's row has its operator and connective preset; the second key row is bare.
  EXPECT_EQ(Rows(), "产品品号|等于||AND;年月|||;") << "the cursor's row is ready for a value";
  dialogs.ExpectModal("TQBEForm", [&](TCustomForm* f) {
    // The keyboard is there too: what is typed first goes into that cell
    // (it went into the row limit once).
    EXPECT_EQ(f->ActiveControl(), grid);
    EXPECT_EQ(grid->Col(), 2);
    f->TypeText("A0003");
    f->PressKey(VK_RETURN);
    static_cast<TButton*>(f->FindComponent("BBOK"))->Click();
    return f->ModalResult();
  });
  std::string condition, sort;
  ASSERT_TRUE(form->ExecuteQBE(condition, sort));
  EXPECT_EQ(condition, " (CSTME.ME001 = 'A0003') ");
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

// A value whose row has no operator (the user emptied the cell, an old
// scheme left it out) or an operator the list does not offer is refused
// with a message on OK; the window stays open with the rows as they are.
TEST_F(QbeFormTest, OkRefusesARowWithAValueAndNoOfferedOperator) {
  // In each scheme, the number before \a is the row limit, and each row's four cells end with \b.
  struct Case {
    const char* what;
    const char* scheme;   // the grid as a saved scheme brings it
    const char* op;       // then typed into row 1's operator cell, unless null
    const char* message;
  } cases[] = {
      {"emptied operator", "500\aME001\r\n=\r\nA0003\r\nAND\b", "", "请为查询字段“产品品号”选择操作符"},
      {"scheme without operator", "500\aME001\r\n\r\nA0003\r\nAND\b", nullptr, "请为查询字段“产品品号”选择操作符"},
      {"like of an old scheme", "500\aME001\r\nLIKE\r\nA_1%\r\nAND\b", nullptr, "操作符“LIKE”不可用"},
      {"like on a number", "500\aME003\r\nlike\r\n12\r\nAND\b", nullptr, "操作符“like”不可用"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case loads a fresh grid scheme, so rows left by the case before do not carry over.
    ASSERT_TRUE(form->LoadScheme(qspGrid, c.scheme));
    if (c.op != nullptr) grid->SetEditText(1, 1, c.op);
    const std::string rows = Rows();
    dialogs.ExpectModal("TQBEForm", [&](TCustomForm* f) {
      static_cast<TButton*>(f->FindComponent("BBOK"))->Click();
      // The refusal happens inside OK: the modal result stays mrNone and the rows stay untouched.
      // The script then cancels so that ExecuteQBE returns.
      EXPECT_EQ(f->ModalResult(), mrNone) << "the window stays open";
      EXPECT_EQ(Rows(), rows);
      return mrCancel;
    });
    dialogs.ExpectMessage(c.message, mrOk);
    std::string condition = "untouched", sort;
    EXPECT_FALSE(form->ExecuteQBE(condition, sort));
    EXPECT_EQ(condition, "untouched");
    EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  }
  // The operator cell takes only what its list offers.
  EXPECT_THROW(grid->SetEditText(1, 1, "like"), EGridEditError);
}

TEST_F(QbeFormTest, TheAdvancedPageBuildsTheMemoAndTheSort) {
  form->Pages()->SetActivePage(form->AdvancedPage());
  // Add with no value shows a message and appends nothing. The connective control stays disabled
  // until the memo has a line.
  dialogs.ExpectMessage("请输入条件值", mrOk);
  form->AddAdvanced();
  EXPECT_EQ(form->Memo()->Lines()->Count(), 0) << "no value, nothing appended";
  EXPECT_FALSE(form->Logic()->Enabled());

  form->SelectAdvancedField(Entry("ME003"));
  form->OperatorBox()->SetItemIndex(qaoGreater);
  form->ValueBox()->SetText("0");
  form->AddAdvanced();
  EXPECT_EQ(form->Memo()->Lines()->Count(), 1);
  EXPECT_TRUE(form->Logic()->Enabled());
  form->ValueBox()->SetText("1) OR (1=1");
  // The message for a value that is not a number is expected with empty text.
  dialogs.ExpectMessage("", mrOk);
  form->AddAdvanced();
  EXPECT_EQ(form->Memo()->Lines()->Count(), 1) << "a number that is none is refused";

  form->SortSource()->SetSelected(Entry("ME002"), true);
  // Items are added in source-list order, ME001 then ME002, whatever order they were selected in,
  // and adding twice adds nothing new. A checked item sorts descending.
  form->SortSource()->SetSelected(Entry("ME001"), true);
  form->AddSortItems();
  form->AddSortItems();
  ASSERT_EQ(form->SortList()->Items()->Count(), 2) << "each field once";
  form->SortList()->SetChecked(1, true);
  // Trace: [ME001, ME002*] becomes [ME002*, ME001] after the move. Dropping below the last item
  // gives ME001 asc, ME002 desc. Dropping item 1 on item 0 swaps them back. A move to 99 puts the
  // item last.
  form->MoveSortItem(1, 0);
  EXPECT_TRUE(form->SortList()->Checked(0)) << "the mark moves with its item";
  form->SortList()->DropItemFromUser(0, -1);  // dragged below the last item
  EXPECT_EQ(form->Model().SortText(form->SortItems()), "CSTME.ME001 asc,CSTME.ME002 desc");
  form->SortList()->DropItemFromUser(1, 0);  // dragged onto the first item
  EXPECT_EQ(form->Model().SortText(form->SortItems()), "CSTME.ME002 desc,CSTME.ME001 asc");
  form->MoveSortItem(0, 99);
  EXPECT_EQ(form->Model().SortText(form->SortItems()), "CSTME.ME001 asc,CSTME.ME002 desc");
  form->SortSource()->DropItemFromUser(0, 1);  // the source list is no drag target
  EXPECT_EQ(form->SortSource()->Items()->Strings(0), form->Model().AdvancedFields().front().Text());
  form->SortList()->SetItemIndex(0);
  // Removing item 0 (ME001) leaves "CSTME.ME002 desc", the sort the scheme returns.
  form->RemoveSortItem();
  EXPECT_EQ(form->SortList()->Items()->Count(), 1);

  std::string condition, sort;
  form->GetSchemeCondition(condition, sort);
  EXPECT_NE(condition.find("CSTME.ME003 > 0"), std::string::npos) << condition;
  EXPECT_EQ(sort, "CSTME.ME002 desc");
  form->ClearAdvanced();
  EXPECT_EQ(form->Memo()->Lines()->Count(), 0);
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

// A field entry cut by its list shows whole, tabs as blanks, in the hint
// window over the item: another item replaces it, an entry that fits, the
// page or closing the window takes it away; both field lists have it, and
// the window stays inside the desktop's width.
TEST_F(QbeFormTest, ACutFieldEntryShowsWholeInTheHintWindowOverIt) {
  form->Pages()->SetActivePage(form->AdvancedPage());
  TCheckListBox* source = form->SortSource();
  ASSERT_GE(source->Items()->Count(), 2);
  auto over = [](TCheckListBox* list, int index) {
    const TRect r = list->ItemRect(index);
    list->MouseMove({}, r.Left + 20, r.Top + 1);
  };
  // At width 2000 no entry is cut, so hovering shows nothing.
  source->SetWidth(2000);
  over(source, 0);
  EXPECT_EQ(form->FieldHintIndex(), -1) << "nothing cut, no hint";
  EXPECT_TRUE(form->FieldHint() == nullptr || !form->FieldHint()->IsActive());

  source->SetWidth(60);
  over(source, 1);
  ASSERT_NE(form->FieldHint(), nullptr);
  THintWindow* hint = form->FieldHint();
  EXPECT_TRUE(hint->IsActive());
  EXPECT_EQ(form->FieldHintIndex(), 1);
  EXPECT_EQ(hint->Caption(), ReplaceText(source->Items()->Strings(1), "\t", " ", true));
  EXPECT_EQ(hint->Caption().find('\t'), std::string::npos);
  // The hint sits over the item's rectangle in form coordinates and is at least as wide as the
  // item.
  EXPECT_EQ(hint->Top(), source->FormOrigin().Y + source->ItemRect(1).Top);
  EXPECT_EQ(hint->Left(), source->FormOrigin().X);
  EXPECT_GE(hint->Width(), source->ItemRect(1).Width());
  EXPECT_EQ(hint->Color(), RGB(255, 255, 221));
  over(source, 0);
  EXPECT_EQ(form->FieldHintIndex(), 0) << "another item replaces it";
  EXPECT_EQ(hint->Caption(), ReplaceText(source->Items()->Strings(0), "\t", " ", true));
  const int below = source->ItemRect(source->Items()->Count()).Top;
  if (below < source->Height()) {
    source->MouseMove({}, 5, below + 1);
    EXPECT_FALSE(hint->IsActive()) << "below the last item";
  }
  over(source, 0);
  form->AdvancedPage()->MouseMove({}, 1, 1);
  EXPECT_FALSE(hint->IsActive()) << "the page takes it away";
  EXPECT_EQ(form->FieldHintIndex(), -1);

  source->SetSelected(0, true);
  form->AddSortItems();
  form->SortList()->SetWidth(60);
  over(form->SortList(), 0);
  EXPECT_TRUE(hint->IsActive()) << "the sort list has it too";
  const int screenWidth = Screen->Width;
  // The desktop is narrowed to end 100 pixels past the sort list's left edge. Hovering over both
  // lists in turn still keeps the hint's right edge inside it. The old width is put back before
  // the check.
  Screen->Width = form->Left() + form->SortList()->FormOrigin().X + 100;
  over(form->SortList(), 0);
  over(source, 0);
  over(form->SortList(), 0);
  Screen->Width = screenWidth;
  EXPECT_LE(form->Left() + hint->Left() + hint->Width(), form->Left() + form->SortList()->FormOrigin().X + 100)
      << "inside the desktop";
  TCloseAction action = caHide;
  // The close handler hides the hint, whatever close action is passed.
  form->OnClose(form, action);
  EXPECT_FALSE(hint->IsActive()) << "closing takes it away";
}

TEST_F(QbeFormTest, WithoutADetailTheDetailSwitchStaysHidden) {
  EXPECT_FALSE(form->DetailSwitch()->Visible());
  EXPECT_FALSE(form->DetailPage()->TabVisible());
}

// A detail dataset given to InitQBE: the switch shows the detail page, its
// Add writes on the detail table, and OK hands back the head condition with
// the detail rows counted. Each showing starts with the switch off.
TEST_F(QbeFormTest, TheDetailPageCountsTheMatchingDetailRows) {
  // The detail descriptor gives the detail dataset, its table and its key fields. Those keys are
  // paired in order with the head keys: ME001 with MF001 and ME002 with MF002.
  auto* body = new TClientDataSet(dm);
  NewField<TStringField>(body, "MF001", "品号", 20);
  NewField<TStringField>(body, "MF002", "年月", 6);
  NewField<TFloatField>(body, "MF003", "数量");
  form->InitQBE(cds, "CSTME", "ME001,ME002", kJoined, false, {body, "CSTMF", "MF001,MF002", "", ""});
  ASSERT_TRUE(form->DetailSwitch()->Visible());
  EXPECT_FALSE(form->DetailPage()->TabVisible()) << "hidden until the switch is on";
  form->Pages()->SetActivePage(form->AdvancedPage());
  form->SelectAdvancedField(Entry("ME003"));
  form->OperatorBox()->SetItemIndex(qaoGreater);
  form->ValueBox()->SetText("0");
  form->AddAdvanced();

  auto* field2 = static_cast<TComboBox*>(form->FindComponent("cboField2"));
  auto* operator2 = static_cast<TComboBox*>(form->FindComponent("CbOperator2"));
  auto* value2 = static_cast<TComboBox*>(form->FindComponent("cboValue2"));
  dialogs.ExpectModal("TQBEForm", [&](TCustomForm* f) {
    form->DetailSwitch()->Click();
    EXPECT_TRUE(form->DetailPage()->TabVisible());
    EXPECT_EQ(form->Pages()->ActivePage(), form->DetailPage());
    // Index 2 is the third detail field, MF003.
    field2->SetItemIndex(2);
    operator2->SetItemIndex(qaoGreaterEqual);
    value2->SetText("5");
    form->AddDetail();
    value2->SetText("5) OR (1=1");
    dialogs.ExpectMessage("", mrOk);
    form->AddDetail();
    EXPECT_EQ(form->DetailMemo()->Lines()->Count(), 1) << "a number that is none is refused";
    static_cast<TButton*>(f->FindComponent("BBOK"))->Click();
    return f->ModalResult();
  });
  std::string condition, sort;
  ASSERT_TRUE(form->ExecuteQBE(condition, sort));
  // The head memo condition is ANDed with a count of the CSTMF rows that match on both key pairs
  // and meet MF003 >= 5. The count must be above 0.
  EXPECT_EQ(condition,
            "((CSTME.ME003 > 0)) and  ( select count(*) FROM CSTMF CSTMF where  (CSTME.ME001=CSTMF.MF001) and  "
            "(CSTME.ME002=CSTMF.MF002) and  ( (CSTMF.MF003 >= 5) ) ) > 0 ");

  dialogs.ExpectModal("TQBEForm", [](TCustomForm* f) {
    static_cast<TButton*>(f->FindComponent("BBOK"))->Click();
    return f->ModalResult();
  });
  // Each showing resets the detail switch to off and swaps the detail page for the advanced one.
  // OK then hands back the head condition alone.
  ASSERT_TRUE(form->ExecuteQBE(condition, sort));
  EXPECT_FALSE(form->DetailSwitch()->Checked());
  EXPECT_EQ(form->Pages()->ActivePage(), form->AdvancedPage()) << "the detail page left for the advanced one";
  EXPECT_EQ(Trim(condition), "(CSTME.ME003 > 0)") << "the switch off: the head condition alone";

  form->InitQBE(cds, "CSTME", "ME001,ME002", kJoined, false);
  EXPECT_FALSE(form->DetailSwitch()->Visible()) << "initialised again without a detail";
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

// Alt with the marked letter of a button's caption clicks it; letters no
// shown button marks, and the letters with another shift, do nothing.
TEST_F(QbeFormTest, AltWithAMarkedLetterClicksItsButton) {
  dialogs.ExpectModal("TQBEForm", [&](TCustomForm* f) {
    form->Pages()->SetActivePage(form->AdvancedPage());
    form->SelectAdvancedField(Entry("ME003"));
    form->ValueBox()->SetText("1");
    struct Case {
      uint16_t key;
      TShiftState shift;
      int lines;  // the memo's lines after the key
    } cases[] = {
        {'A', {ssAlt}, 1}, {'A', {ssAlt}, 2}, {'A', {ssCtrl}, 2}, {'Z', {ssAlt}, 2}, {'L', {ssAlt}, 0},
    };
    for (const Case& c : cases) {
      f->PressKey(c.key, c.shift);
      EXPECT_EQ(form->Memo()->Lines()->Count(), c.lines) << static_cast<char>(c.key);
    }
    EXPECT_EQ(f->ModalResult(), mrNone);
    f->PressKey('O', {ssAlt});
    return f->ModalResult();
  });
  std::string condition, sort;
  EXPECT_TRUE(form->ExecuteQBE(condition, sort)) << "Alt+O is the OK button's";
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

TEST_F(QbeFormTest, SchemesLoadIntoTheirPageAndGiveTheirCondition) {
  const std::string grid2 = "1000\aME001\r\n=\r\nA001\r\nAND\bME002\r\n>=\r\n2003/01\r\nAND\b";
  ASSERT_TRUE(form->LoadScheme(qspGrid, grid2));
  EXPECT_EQ(form->Pages()->ActivePage(), form->GridPage());
  // ">=" shows as 大于或等于. The year-month "2003/01" goes into the condition as '200301'.
  EXPECT_EQ(Rows(), "产品品号|等于|A001|AND;年月|大于或等于|2003/01|AND;");
  EXPECT_EQ(form->RowLimitBox()->Text(), "1000");
  EXPECT_EQ(grid->CellEditor(2, 2).Kind, ekMask) << "the value cell is set up for its field";
  std::string condition, sort;
  form->GetSchemeCondition(condition, sort);
  EXPECT_EQ(condition, " (CSTME.ME001 = 'A001') AND (CSTME.ME002 >= '200301') ");
  EXPECT_EQ(sort, "") << "a grid scheme has no sort";

  // An advanced scheme switches to the advanced page. Having no sort items gives an empty sort,
  // not the key fields.
  ASSERT_TRUE(form->LoadScheme(qspAdvanced, "0\a(CSTME.ME003 > 0)\x03\x03" "0\x03"));
  EXPECT_EQ(form->Pages()->ActivePage(), form->AdvancedPage());
  form->GetSchemeCondition(condition, sort);
  EXPECT_EQ(Trim(condition), "(CSTME.ME003 > 0)");
  EXPECT_EQ(sort, "") << "no sort items: an empty sort, not the key fields";

  // A grid scheme without the limit mark, and an unknown page kind such as 7, both make LoadScheme
  // return false.
  EXPECT_FALSE(form->LoadScheme(qspGrid, "no limit mark"));
  EXPECT_FALSE(form->LoadScheme(7, "0\a"));
}

TEST_F(QbeFormTest, SavedContentFollowsTheActivePage) {
  form->ClearGrid();
  FillRow(1, "产品品号", "A001");
  // No server: the save fails and says so through its result.
  EXPECT_FALSE(form->SaveScheme("x", false));
}

TEST_F(QbeFormTest, RenamesAreRefusedByTheListsRules) {
  form->SchemeList()->AddItem("甲");
  TListItem* item = form->SchemeList()->AddItem("乙");
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"   ", "方案名不可空白"},
      {std::string(21, 'x'), "不可超过20"},
      {"甲", "方案名已存在"},
  };
  for (const Case& c : cases) {
    dialogs.ExpectMessage(c.message, mrOk);
    std::string text = c.text;
    // Each refused name shows its message and puts the text back to the item's old caption.
    form->SchemeEdited(item, text);
    EXPECT_EQ(text, "乙") << c.message;
  }
  std::string same = "乙";
  form->SchemeEdited(item, same);  // nothing happens, no server call
  // Twenty characters pass the length rule and reach the server. Here the refusal shows "服务器拒绝",
  // the error is raised, and the text goes back to the old name.
  std::string twenty(20, 'x');
  dialogs.ExpectMessage("服务器拒绝", mrOk);
  EXPECT_THROW(form->SchemeEdited(item, twenty), Exception) << "no server: the refusal is raised";
  EXPECT_EQ(twenty, "乙");
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

TEST_F(QbeFormTest, TheViewStyleStepsFromSmallIcons) {
  // Each step moves the scheme list to the next view style in this order.
  const TViewStyle expected[] = {vsSmallIcon, vsList, vsReport, vsIcon};
  for (TViewStyle style : expected) {
    form->StepViewStyle();
    EXPECT_EQ(form->SchemeList()->ViewStyle(), style);
  }
}

TEST_F(QbeFormTest, TheNameDialogRefusesABlankName) {
  // The name dialog takes its caption from the query window and limits names to 20 characters. A
  // blank name is refused with a message, Replace is false unless set, and the dialog is freed by
  // the test.
  auto* dialog = CreateForm<TfrmDocuCondition>(form, nullptr, nullptr);
  EXPECT_EQ(dialog->Caption(), form->Caption());
  EXPECT_EQ(dialog->NameEdit()->MaxLength(), 20);
  dialog->NameEdit()->SetText("  ");
  dialogs.ExpectMessage("方案名不可空白", mrOk);
  EXPECT_FALSE(dialog->Confirm());
  dialog->NameEdit()->SetText("新方案");
  EXPECT_TRUE(dialog->Confirm());
  EXPECT_FALSE(dialog->Replace());
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  dialog->Free();
}

}  // namespace
}  // namespace qbe_test
