// Data-aware controls and the data grid over an in-memory client dataset.
#include <gtest/gtest.h>

#include "platform/data/DBClient.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ScriptedDialogs.h"

namespace {

// After SetUp the dataset holds three records: A-1001 with 100, source "1", open; A-1002 with 200,
// "2", open; B-2001 with 300, "1", closed. UDF01 is hidden and the cursor is on the first record.
struct DataFixture : ::testing::Test {
  TForm* form = new TForm(nullptr);
  TClientDataSet* cds = new TClientDataSet(form);
  TDataSource* source = new TDataSource(form);
  TStringField* item = nullptr;
  TFloatField* qty = nullptr;
  TStringField* kind = nullptr;
  TBooleanField* closed = nullptr;
  TStringField* note = nullptr;

  template <class F>
  F* AddField(const char* name, const char* label, int size = 0) {
    F* f = new F(form);
    f->SetFieldName(name);
    f->SetDisplayLabel(label);
    if (size) f->SetSize(size);
    f->SetDataSet(cds);
    return f;
  }

  void SetUp() override {
    cds->SetName("cdsMain");
    item = AddField<TStringField>("ME001", "品号", 10);
    qty = AddField<TFloatField>("ME003", "生产数量");
    kind = AddField<TStringField>("ME009", "来源", 1);
    closed = AddField<TBooleanField>("ME010", "结转");
    note = AddField<TStringField>("UDF01", "备注", 20);
    note->SetVisible(false);
    cds->CreateDataSet();
    const char* items[] = {"A-1001", "A-1002", "B-2001"};
    for (int i = 0; i < 3; ++i) {
      cds->Append();
      item->SetAsString(items[i]);
      qty->SetAsFloat(100.0 * (i + 1));
      kind->SetAsString(i == 1 ? "2" : "1");
      closed->SetAsBoolean(i == 2);
      cds->Post();
    }
    cds->First();
    source->SetDataSet(cds);
  }
  void TearDown() override { form->Free(); }

  template <class C>
  C* Put(const char* field) {
    C* c = new C(form);
    c->SetParent(form);
    c->SetDataSource(source);
    c->SetDataField(field);
    return c;
  }
};

TEST_F(DataFixture, EditShowsTypesAndWritesTheFieldOnLeaving) {
  auto* edItem = Put<TDBEdit>("ME001");
  auto* edQty = Put<TDBEdit>("ME003");
  EXPECT_EQ(edItem->Text(), "A-1001");
  EXPECT_EQ(GetStrProp(edItem, "DataField"), "ME001");
  form->Show();
  ASSERT_EQ(form->ActiveControl(), edItem);
  form->TypeText("X");  // the whole text was selected on entering
  // Typing puts the dataset into dsEdit at once, but the field receives the text only when the
  // focus leaves.
  EXPECT_EQ(cds->State(), dsEdit);
  EXPECT_EQ(item->AsString(), "A-1001");  // not yet written
  edQty->SetFocus();
  EXPECT_EQ(item->AsString(), "X");
  cds->Next();  // scrolling posts and the edits follow
  EXPECT_EQ(edItem->Text(), "A-1002");
  EXPECT_EQ(edQty->Text(), "200");
}

TEST_F(DataFixture, ARefusedValueKeepsTheFocusAndTheRecordEditable) {
  auto* edItem = Put<TDBEdit>("ME001");
  auto* edQty = Put<TDBEdit>("ME003");
  // rfind from position 0 checks only the start, so any text not beginning with "A-" is refused by
  // throwing.
  item->OnValidate = [](TField* f) {
    if (f->AsString().rfind("A-", 0) != 0) throw EDatabaseError("品号必须以 A- 开头");
  };
  form->Show();
  form->TypeText("B-9");
  EXPECT_THROW(edQty->SetFocus(), EDatabaseError);
  // The refused text stays in the edit, the field keeps "A-1001", and the focus does not move.
  EXPECT_EQ(form->ActiveControl(), edItem);
  EXPECT_EQ(edItem->Text(), "B-9");
  EXPECT_EQ(item->AsString(), "A-1001");
  form->PressKey(VK_ESCAPE);  // the field's value comes back
  EXPECT_EQ(edItem->Text(), "A-1001");
  edQty->SetFocus();
  EXPECT_EQ(form->ActiveControl(), edQty);
  form->TypeText("12x");  // a number field refuses the text on leaving
  EXPECT_THROW(edItem->SetFocus(), EConvertError);
  // The unconvertible number likewise keeps the focus in the quantity edit.
  EXPECT_EQ(form->ActiveControl(), edQty);
}

// An edit of a calculated field follows the fields it is calculated from as
// they are typed, not only when the record changes (it kept the old text
// until the record was saved once).
TEST(DBEditOfACalculatedField, FollowsTheFieldsItIsCalculatedFrom) {
  TForm* form = new TForm(nullptr);
  auto* cds = new TClientDataSet(form);
  auto* source = new TDataSource(form);
  // number adds a float field of the given kind to cds, owned by the form.
  auto number = [&](const char* name, TFieldKind kind) {
    auto* f = new TFloatField(form);
    f->SetFieldName(name);
    f->SetFieldKind(kind);
    f->SetDataSet(cds);
    return f;
  };
  TFloatField* quantity = number("ME003", fkData);
  TFloatField* cost = number("ME007", fkData);
  number("ME007C", fkCalculated);
  int calculations = 0;
  cds->OnCalcFields = [&](TDataSet* d) {
    ++calculations;
    const double q = d->FieldByName("ME003")->AsFloat();
    // The unit value is cost divided by quantity, or 0 when the quantity is not positive, so the
    // first record gives 10 / 4 = 2.5.
    d->FieldByName("ME007C")->SetAsFloat(q > 0 ? d->FieldByName("ME007")->AsFloat() / q : 0);
  };
  cds->CreateDataSet();
  cds->Append();
  quantity->SetAsFloat(4);
  cost->SetAsFloat(10);
  cds->Post();
  source->SetDataSet(cds);
  auto put = [&](const char* field) {
    auto* edit = new TDBEdit(form);
    edit->SetParent(form);
    edit->SetDataSource(source);
    edit->SetDataField(field);
    return edit;
  };
  auto* edQuantity = put("ME003");
  auto* edCost = put("ME007");
  auto* edUnit = put("ME007C");
  form->Show();
  EXPECT_EQ(edUnit->Text(), "2.5");
  edQuantity->SetFocus();
  // Entering selects the edit's text, so "5" replaces 4, and leaving writes it: 10 / 5 = 2.
  form->TypeText("5");
  edCost->SetFocus();
  EXPECT_EQ(edUnit->Text(), "2");
  // "20" replaces the cost of 10, and leaving gives 20 / 5 = 4.
  form->TypeText("20");
  edQuantity->SetFocus();
  EXPECT_EQ(edUnit->Text(), "4");
  // A change that leaves the calculated value as it was repaints nothing.
  int changes = 0;
  source->OnDataChange = [&](TObject*, TField* f) {
    if (f != nullptr && f->FieldName() == "ME007C") ++changes;
  };
  // The cost already holds the typed 20, so the result stays 4, and no change of ME007C is
  // expected. The count shows OnCalcFields did run.
  cost->SetAsFloat(20);
  EXPECT_EQ(changes, 0);
  EXPECT_GT(calculations, 0);
  form->Free();
}

TEST_F(DataFixture, ReadOnlyDataRefusesTyping) {
  auto* edItem = Put<TDBEdit>("ME001");
  item->SetReadOnly(true);
  source->DataEvent(deLayoutChange, nullptr);
  form->Show();
  // With the field read-only, typing changes neither the edit nor the dataset's state.
  form->TypeText("Z");
  EXPECT_EQ(edItem->Text(), "A-1001");
  EXPECT_EQ(cds->State(), dsBrowse);
  // Controls made read-only by name (as the windows do for field groups).
  auto* group = Put<TDBRadioGroup>("ME009");
  group->Items()->SetText("自制\r\n委外\r\n");
  group->Values()->SetText("1\r\n2\r\n");
  auto* check = Put<TDBCheckBox>("ME010");
  for (TComponent* c : {static_cast<TComponent*>(group), static_cast<TComponent*>(check)})
    SetOrdProp(c, "ReadOnly", 1);
  group->Buttons(1)->Click();
  check->Click();
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_EQ(check->State(), cbUnchecked);
  EXPECT_EQ(cds->State(), dsBrowse);
}

TEST_F(DataFixture, CheckBoxRadioGroupComboAndLabelFollowTheirFields) {
  auto* check = Put<TDBCheckBox>("ME010");
  auto* group = Put<TDBRadioGroup>("ME009");
  group->Items()->SetText("自制\r\n委外\r\n");
  group->Values()->SetText("1\r\n2\r\n");
  auto* combo = Put<TDBComboBox>("ME009");
  combo->SetStyle(csDropDownList);
  combo->SetMapList(true);
  combo->Items()->SetText("自制\t1\r\n委外\t2\r\n");
  auto* label = Put<TDBText>("ME003");
  source->DataEvent(deDataSetChange, nullptr);
  // On the first record the check box is unchecked, the group finds "1" at index 0 of its Values,
  // and the combo shows the caption mapped to "1".
  EXPECT_EQ(check->State(), cbUnchecked);
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_EQ(combo->Text(), "自制");
  EXPECT_EQ(label->Caption(), "100");
  cds->Last();
  EXPECT_EQ(check->State(), cbChecked);
  // The last record is closed; the second record has source "2", which is index 1 in the group and
  // value "2" in the combo.
  cds->Prior();
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_EQ(combo->Value(), "2");

  form->Show();
  group->SetFocus();
  // A user's choice starts editing, but the field gets "1" only when the focus leaves; the combo
  // on the same field then follows.
  group->SelectFromUser(0);
  EXPECT_EQ(cds->State(), dsEdit);
  check->SetFocus();  // leaving the group writes its value
  EXPECT_EQ(kind->AsString(), "1");
  EXPECT_EQ(combo->Value(), "1");
  // The click flips closed on the second record from false to true, and the field holds it once
  // the focus moves on.
  check->Click();
  combo->SetFocus();
  EXPECT_TRUE(closed->AsBoolean());
  combo->SelectFromUser(1);
  cds->Post();  // posting takes the value of the control being edited
  EXPECT_EQ(kind->AsString(), "2");
}

TEST_F(DataFixture, GridColumnsComeFromTheVisibleFieldsAndFollowTheDataset) {
  auto* grid = new TDBGrid(form);
  grid->SetParent(form);
  grid->SetDataSource(source);
  ASSERT_EQ(grid->ColumnCount(), 4);  // the hidden UDF01 is left out
  // Row 0 holds the titles and rows 1 to 3 the records, whichever record is current; GridColOf
  // maps a column index to its grid column.
  EXPECT_EQ(grid->CellText(grid->GridColOf(0), 0), "品号");
  EXPECT_EQ(grid->CellText(grid->GridColOf(1), 0), "生产数量");
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->CellText(grid->GridColOf(0), 3), "B-2001");  // another record than the current
  EXPECT_EQ(grid->Row(), 1);
  // Row follows the current record, from 1 to 3. A user selection of row 2 moves the dataset to
  // record 2 and makes qty the selected field.
  cds->Last();
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_TRUE(grid->SelectCellFromUser(grid->GridColOf(1), 2));
  EXPECT_EQ(cds->RecNo(), 2);
  EXPECT_EQ(grid->SelectedField(), qty);
  grid->SetSelectedField(item);
  EXPECT_EQ(grid->SelectedIndex(), 0);

  std::vector<std::string> titles;
  grid->OnTitleClick = [&](TObject*, TColumn* c) { titles.push_back(c->FieldName); };
  // A click on row 0 is a title click and reports the column's field name.
  grid->ClickCell(grid->GridColOf(1), 0);
  EXPECT_EQ(titles, std::vector<std::string>{"ME003"});

  // Colours per cell: a hook sees the field and the record of each cell.
  grid->OnCalcCellColors = [](TObject*, TField* f, bool, TFont* font, TColor& background) {
    if (f->FieldName() == "ME003" && f->AsFloat() > 250) {
      background = clYellow;
      font->SetColor(clRed);
    }
  };
  TFont font;
  TColor background = clNone;
  grid->CellParams(grid->GridColOf(1), 3, font, background);
  EXPECT_EQ(background, clYellow);
  EXPECT_EQ(font.Color(), clRed);
  grid->CellParams(grid->GridColOf(1), 1, font, background);
  EXPECT_EQ(background, grid->Color());
  grid->CellParams(0, 1, font, background);
  EXPECT_EQ(background, grid->TitleColor);
}

TEST_F(DataFixture, GridCellsPaintTheColoursOfOnCalcCellColorsForTheirOwnRecord) {
  auto* grid = new TDBGrid(form);
  grid->SetParent(form);
  grid->SetDataSource(source);
  grid->Columns(1)->Alignment = taRightJustify;
  // Record 3 ("B-2001") is coloured by its own data while record 1 is current.
  grid->OnCalcCellColors = [&](TObject*, TField*, bool, TFont* font, TColor& background) {
    // The hook reads item from the fixture, not its field argument, so it colours row 3 only if
    // the dataset sits on that row's record while the cell is painted. RecNo 1 afterwards shows
    // the current record is back.
    if (item->AsString() == "B-2001") {
      background = clYellow;
      font->SetColor(clRed);
    }
  };
  int qtyCol = grid->GridColOf(1);
  TRecordingCanvas canvas;
  for (int row : {1, 3}) {
    canvas.Clear();
    grid->PaintCell(canvas, qtyCol, row, Rect(0, 0, 80, 20));
    EXPECT_EQ(canvas.FillAt(1, 1), row == 3 ? clYellow : grid->Color()) << row;
    ASSERT_EQ(canvas.Texts().size(), 1u);
    EXPECT_EQ(canvas.Texts()[0], row == 3 ? "300" : "100");
    // The last recorded operation is the text, and with right justification its rectangle ends at
    // 78, two pixels inside the cell's right edge at 80.
    TCanvasOp text = canvas.Ops().back();
    EXPECT_EQ(text.Rect.Right, 78) << row;  // the column's alignment
    if (row == 3) {
      EXPECT_EQ(text.Color, clRed);
    }
  }
  EXPECT_EQ(cds->RecNo(), 1);
}

TEST_F(DataFixture, GridMultiSelectionAndEditingWithTheFieldsRules) {
  auto* grid = new TDBGrid(form);
  grid->SetParent(form);
  grid->SetDataSource(source);
  grid->SetDBOptions(grid->DBOptions() + TDBGridOptions{dgMultiSelect});
  // Ctrl-clicks add rows 1 and 3 to the selection, and the plain click below clears it.
  grid->ClickCell(grid->GridColOf(0), 1, {ssCtrl});
  grid->ClickCell(grid->GridColOf(0), 3, {ssCtrl});
  EXPECT_EQ(grid->SelectedRows().size(), 2u);
  EXPECT_TRUE(grid->RowSelected(3));
  EXPECT_FALSE(grid->RowSelected(2));
  grid->ClickCell(grid->GridColOf(0), 2);
  EXPECT_TRUE(grid->SelectedRows().empty());

  qty->OnValidate = [](TField* f) {
    if (f->AsFloat() < 0) throw EDatabaseError("数量不可为负");
  };
  int qtyCol = grid->GridColOf(1);
  // The field's OnValidate refuses -5 through the grid, so record 2 keeps 200.
  EXPECT_THROW(grid->SetEditText(qtyCol, 2, "-5"), EDatabaseError);
  EXPECT_EQ(qty->AsFloat(), 200);
  // An accepted value leaves the record in dsEdit until its row is left.
  grid->SetEditText(qtyCol, 2, "250");
  EXPECT_EQ(cds->State(), dsEdit);
  EXPECT_TRUE(grid->SelectCellFromUser(qtyCol, 1));  // leaving the row posts it
  EXPECT_EQ(cds->State(), dsBrowse);
  EXPECT_EQ(grid->CellText(qtyCol, 2), "250");
  grid->ReadOnly = true;
  EXPECT_THROW(grid->SetEditText(qtyCol, 1, "1"), EGridEditError);

  // Typing into the grid goes through the same path.
  grid->ReadOnly = false;
  form->Show();
  grid->SetFocus();
  grid->FocusCell(qtyCol, 1);
  // Typing "77" at row 1 and pressing Enter write quantity 77 while the record is still being
  // edited; Escape then cancels the record back to 100.
  form->TypeText("77");
  form->PressKey(VK_RETURN);
  EXPECT_EQ(qty->AsFloat(), 77);
  form->PressKey(VK_ESCAPE);  // cancels the edit of the record
  EXPECT_EQ(qty->AsFloat(), 100);
}

}  // namespace
