// The browse grid on a recording canvas: stripes, the current record, the
// empty rows below the data, check-box pictures, money fields in boxes, and
// the press in the empty rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "controls/FDBGrid.h"
#include "platform/core/TypInfo.h"
#include "platform/data/DBClient.h"
#include "platform/ui/Forms.h"

namespace {

// The grid's default colours for odd records, even records and the current record's row, as the
// striping test checks them.
constexpr TColor kOdd = 0xECFFFB, kEven = 0xE7F9CE, kFocus = 0xF2DCB7;

struct Grid : ::testing::Test {
  TForm* form = new TForm(nullptr);
  TClientDataSet* cds = new TClientDataSet(form);
  TDataSource* source = new TDataSource(form);
  TFDBGrid* grid = new TFDBGrid(form);
  TRecordingCanvas canvas;

  template <class F>
  F* AddField(const char* name) {
    F* f = new F(form);
    f->SetFieldName(name);
    f->SetDataSet(cds);
    return f;
  }
  void SetUp() override {
    auto* item = AddField<TStringField>("ME001");
    item->SetSize(10);
    auto* closed = AddField<TBooleanField>("ME010");
    auto* cost = AddField<TFloatField>("ME005");
    auto* sel = AddField<TStringField>("SEL");
    sel->SetSize(1);
    cds->CreateDataSet();
    // A positive cost with a decimal, a negative one and zero, for the money-cell cases.
    const double costs[] = {1234.5, -12.5, 0};
    for (int i = 0; i < 3; ++i) {
      cds->Append();
      item->SetAsString("A-" + std::to_string(i + 1));
      // Only record 2's Boolean is true, and only record 1 has SEL set to Y.
      closed->SetAsBoolean(i == 1);
      cost->SetAsFloat(costs[i]);
      sel->SetAsString(i == 0 ? "Y" : "N");
      cds->Post();
    }
    cds->Last();  // the current record is the third
    source->SetDataSet(cds);
    grid->SetParent(form);
    // With the title and ten rows of 18 plus a 1-pixel line each, seven rows stay empty below the
    // three records.
    grid->SetBounds(0, 0, 400, 11 * 19);  // a title and ten rows of 18 with their lines
    grid->SetDataSource(source);
  }
  void TearDown() override { form->Free(); }

  // Grid column of a field (after the indicator).
  int ColOf(const std::string& field) const {
    for (int c = 0; c < grid->ColCount(); ++c)
      if (grid->ColumnField(c) && grid->ColumnField(c)->FieldName() == field) return c;
    return -1;
  }
  // Paints one cell into a 60 by 18 rectangle and reads the fill at its centre.
  TColor Background(int col, int row) {
    canvas.Clear();
    grid->PaintCell(canvas, col, row, Rect(0, 0, 60, 18));
    return canvas.FillAt(30, 9);
  }
  std::vector<TCanvasOp> Ops(TCanvasOpKind kind) const {
    std::vector<TCanvasOp> out;
    for (const auto& op : canvas.Ops())
      if (op.Kind == kind) out.push_back(op);
    return out;
  }
  // Paints the money cell of a record into a cell `width` wide.
  void PaintMoney(int recNo, int width) {
    canvas.Clear();
    // The cell spans x 100 to 100 + width and y 20 to 38.
    grid->PaintCell(canvas, ColOf("ME005"), grid->RowOfRecNo(recNo), Rect(100, 20, 100 + width, 38));
  }
  // The drawing after the last fill of the whole cell: the money drawing
  // over what the grid drew first.
  std::vector<TCanvasOp> Redrawn() const {
    std::vector<TCanvasOp> out;
    // A fill wider than 20 starting at y 20 repaints the whole cell, so everything before it is
    // dropped and only the last drawing remains.
    for (const auto& op : canvas.Ops()) {
      if (op.Kind == coFill && op.Rect.Width() > 20 && op.Rect.Top == 20) out.clear();
      out.push_back(op);
    }
    return out;
  }
  std::vector<std::string> RedrawnTexts() const {
    std::vector<std::string> out;
    for (const auto& op : Redrawn())
      if (op.Kind == coText) out.push_back(op.Text);
    return out;
  }
  // The colours of the vertical lines drawn, left to right.
  std::vector<std::pair<int, TColor>> Lines() const {
    std::vector<std::pair<int, TColor>> lines;
    // Fills 1 pixel wide starting at y 19 are the separator lines between money boxes.
    for (const auto& op : Ops(coFill))
      if (op.Rect.Width() == 1 && op.Rect.Top == 19) lines.push_back({op.Rect.Left, op.Color});
    return lines;
  }
};

// Record 1 takes the odd stripe, record 2 the even one, and the current record 3 the focus colour,
// while its current cell takes HighlightColor. Fixed cells keep TitleColor. GridColors changes a
// stripe, and OnCalcCellColors overrides everything.
TEST_F(Grid, RecordsAreStripedAndTheCurrentRecordStandsOut) {
  int col = ColOf("ME001");
  grid->SetCol(ColOf("ME005"));  // the current cell is elsewhere: it has the highlight
  EXPECT_EQ(Background(col, grid->RowOfRecNo(1)), kOdd);
  EXPECT_EQ(Background(col, grid->RowOfRecNo(2)), kEven);
  EXPECT_EQ(Background(col, grid->RowOfRecNo(3)), kFocus);
  EXPECT_EQ(Background(ColOf("ME005"), grid->RowOfRecNo(3)), grid->HighlightColor);
  EXPECT_EQ(Background(0, 1), grid->TitleColor) << "fixed cells keep their colours";
  EXPECT_EQ(Background(col, 0), grid->TitleColor);

  SetOrdProp(grid->GridColors(), "OddRecColor", clYellow);
  EXPECT_EQ(Background(col, grid->RowOfRecNo(1)), clYellow);
  grid->OnCalcCellColors = [](TObject*, TField*, bool, TFont*, TColor& background) { background = clAqua; };
  EXPECT_EQ(Background(col, grid->RowOfRecNo(2)), clAqua) << "the window's colours come last";
}

// Rows below the data keep alternating, so k = 0 takes the even colour, as a fourth record would.
// The indicator column keeps the title colour. The data rows themselves are not painted over.
TEST_F(Grid, EmptyRowsBelowTheDataContinueTheStripes) {
  TGridGeometry g = grid->Geometry();
  int count = grid->BlankRowCount(g);
  EXPECT_GE(count, 7);
  grid->PaintOverCells(canvas, g);
  int x = (g.Cols[size_t(ColOf("ME001"))].Start + g.Cols[size_t(ColOf("ME001"))].End) / 2;
  int fixedX = (g.Cols[0].Start + g.Cols[0].End) / 2;
  // The first empty row starts one grid line below the last data row. Each row is 19 with its
  // line, and + 9 reaches its middle.
  int top = g.Rows.back().End + grid->GridLineWidth;
  for (int k = 0; k < 7; ++k) {
    int y = top + k * 19 + 9;
    EXPECT_EQ(canvas.FillAt(x, y), k % 2 ? kOdd : kEven) << "empty row " << k;
    EXPECT_EQ(canvas.FillAt(fixedX, y), grid->TitleColor) << "empty row " << k;
  }
  EXPECT_EQ(canvas.FillAt(x, g.Rows.back().End - 2), clNone) << "the data rows are left alone";

  canvas.Clear();
  // With GrawGridInBlank off, nothing is painted below the data.
  grid->GrawGridInBlank = false;
  grid->PaintOverCells(canvas, g);
  EXPECT_TRUE(canvas.Ops().empty());
}

TEST_F(Grid, BooleanAndCheckBoxCellsShowTheCheckBoxPictures) {
  ASSERT_FALSE(grid->CheckedPicture().Empty());
  // The entry gives the field, the control kind and then the texts. Its third part becomes
  // CheckedText, Y, so record 1's SEL shows checked.
  grid->ControlType()->Add("SEL;CheckBox;Y;N");
  struct Case {
    const char* field;
    int recNo;
    const TBitmap* picture;
  } cases[] = {
      {"ME010", 1, &grid->UncheckedPicture()},
      {"ME010", 2, &grid->CheckedPicture()},
      {"SEL", 1, &grid->CheckedPicture()},
      {"SEL", 3, &grid->UncheckedPicture()},
  };
  for (const auto& c : cases) {
    canvas.Clear();
    TRect cell = Rect(10, 20, 70, 40);
    grid->PaintCell(canvas, ColOf(c.field), grid->RowOfRecNo(c.recNo), cell);
    auto bitmaps = Ops(coBitmap);
    ASSERT_EQ(bitmaps.size(), 1u) << c.field << " " << c.recNo;
    EXPECT_EQ(bitmaps[0].Bitmap, c.picture) << c.field << " " << c.recNo;
    EXPECT_TRUE(bitmaps[0].Transparent);
    // The picture is centred in the cell plus 2 across and plus 1 down. A picture 13 wide would
    // start at 10 + (60 - 13) / 2 + 2 = 35.
    EXPECT_EQ(bitmaps[0].Rect.Left, 10 + (60 - c.picture->Width()) / 2 + 2);
    EXPECT_EQ(bitmaps[0].Rect.Top, 20 + (20 - c.picture->Height()) / 2 + 1);
    EXPECT_TRUE(Ops(coText).empty()) << "no text under the picture";
    EXPECT_EQ(grid->CellEditor(ColOf(c.field), 1).Kind, ekCheckBox);
  }
  EXPECT_EQ(grid->CellEditor(ColOf("SEL"), 1).CheckedText, "Y");
  // A column without a check-box kind has no check state: -1.
  EXPECT_EQ(grid->CheckStateOf(ColOf("ME001"), 1), -1);
}

// A listed field is painted as plain text until the style is enabled. With FixColWidth off, a
// width of 109 gives ten boxes of 10 with nine 1-pixel lines. Line i sits at 100 + 10i + (i - 1).
// With 2 boxes to its right a line is red, with 5 or 8 green, and otherwise silver.
TEST_F(Grid, AMoneyCellPutsEachDigitInItsBoxWithTheSeparatorLines) {
  TCurrencyStyle* money = grid->CHNCurrencyFields();
  money->SetCurrencyNames("ME001;ME005");
  money->SetFixColWidth(false);
  PaintMoney(1, 109);
  EXPECT_TRUE(Lines().empty()) << "drawn as plain text until enabled";
  EXPECT_EQ(canvas.Texts(), std::vector<std::string>{"1234.5"});

  money->SetEnabled(true);
  PaintMoney(1, 109);  // ten boxes of 10 with nine lines between
  std::vector<std::pair<int, TColor>> expected;
  for (int i = 1; i <= 9; ++i) {
    int right = 10 - i;
    expected.push_back({100 + 10 * i + (i - 1), right == 2 ? clRed : right == 5 || right == 8 ? clGreen : clSilver});
  }
  EXPECT_EQ(Lines(), expected);
  std::vector<TCanvasOp> texts;
  for (const auto& op : Redrawn())
    if (op.Kind == coText) texts.push_back(op);
  ASSERT_EQ(texts.size(), 6u);
  const char* digits[] = {"1", "2", "3", "4", "5", "0"};
  for (int i = 0; i < 6; ++i) {
    int box = 5 + i;  // 1-based: the six rightmost of ten
    // Box k starts at 100 + (k - 1) * 11: 10 pixels of box plus its line.
    int boxLeft = 100 + (box - 1) * 11;
    EXPECT_EQ(texts[size_t(i)].Text, digits[i]);
    EXPECT_GE(texts[size_t(i)].Rect.Left, boxLeft) << digits[i];
    EXPECT_LE(texts[size_t(i)].Rect.Right, boxLeft + 10) << digits[i];
  }
  EXPECT_EQ(canvas.FillAt(101, 30), kOdd) << "the cell's stripe behind the boxes";
}

// -12.5 shows a minus before its digits, and zero shows 0.00 as three zeros. With 8 decimals,
// 1234.5 needs 4 + 8 = 12 boxes out of 10, so every box shows #. With none, it is rounded to 1235.
TEST_F(Grid, MoneyCellsAtTheirEdges) {
  TCurrencyStyle* money = grid->CHNCurrencyFields();
  money->SetCurrencyNames("ME005");
  money->SetEnabled(true);
  money->SetFixColWidth(false);
  struct Case {
    const char* what;
    int recNo;
    std::string names;
    std::vector<std::string> texts;
  } cases[] = {
      {"negative", 2, "ME005", {"-", "1", "2", "5", "0"}},
      {"zero", 3, "ME005", {"0", "0", "0"}},
      {"more integer digits than boxes", 1, "ME005=8", std::vector<std::string>(10, "#")},
      {"no decimals", 1, "ME005=0", {"1", "2", "3", "5"}},
  };
  for (const auto& c : cases) {
    money->SetCurrencyNames(c.names);
    PaintMoney(c.recNo, 109);
    EXPECT_EQ(RedrawnTexts(), c.texts) << c.what;
  }
  money->SetCurrencyNames("ME005");
  // The digits fill boxes 5 to 10, so the symbol lands in box 4, between 100 + 3 * 11 and 100 + 4
  // * 11. SetCurrencySymbolAligned moves it into the first box.
  money->SetCurrencySymbol("¥");
  PaintMoney(1, 109);
  auto ops = Redrawn();
  auto symbol = std::find_if(ops.begin(), ops.end(), [](const TCanvasOp& op) { return op.Text == "¥"; });
  ASSERT_NE(symbol, ops.end());
  int centre = (symbol->Rect.Left + symbol->Rect.Right) / 2;
  EXPECT_GE(centre, 100 + 3 * 11) << "in the box before the first digit";
  EXPECT_LT(centre, 100 + 4 * 11);
  money->SetCurrencySymbolAligned(true);
  PaintMoney(1, 109);
  ops = Redrawn();
  symbol = std::find_if(ops.begin(), ops.end(), [](const TCanvasOp& op) { return op.Text == "¥"; });
  ASSERT_NE(symbol, ops.end());
  EXPECT_LT(symbol->Rect.Left, 110) << "in the first box";
  money->SetCurrencySymbol("");
  // With ZeroEmpty, the zero record draws no digits but keeps all nine lines.
  money->SetZeroEmpty(true);
  PaintMoney(3, 109);
  EXPECT_TRUE(RedrawnTexts().empty());
  EXPECT_EQ(Lines().size(), 9u) << "the empty boxes are still drawn";
}

TEST_F(Grid, TheDecimalLineWinsOverAThousandsLineAndDecimalsHaveNone) {
  TCurrencyStyle* money = grid->CHNCurrencyFields();
  money->SetCurrencyNames("ME005=4");
  money->SetEnabled(true);
  money->SetFixColWidth(false);
  // 1234.5 with four decimals fills the rightmost eight boxes, 1234.5000.
  PaintMoney(1, 109);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 9u);
  // Boxes to the right of each line: 9 .. 1; four decimals.
  std::vector<TColor> colours;
  for (auto& l : lines) colours.push_back(l.second);
  // Red has 4 boxes to its right, the decimals. The only green has 4 + 3 = 7, and no coloured line
  // falls among the decimal boxes.
  EXPECT_EQ(colours, (std::vector<TColor>{clSilver, clSilver, clGreen, clSilver, clSilver, clRed, clSilver,
                                          clSilver, clSilver}));
}

TEST_F(Grid, ACellTooNarrowForOneBoxIsLeftAsTheGridDrewIt) {
  TCurrencyStyle* money = grid->CHNCurrencyFields();
  money->SetCurrencyNames("ME005");
  money->SetEnabled(true);
  PaintMoney(1, 5);  // boxes from the font: not one fits
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(canvas.Texts(), std::vector<std::string>{"1234.5"});

  money->SetFixColWidth(false);
  // Decimals go to 0 first, since DigitalNumber is not allowed below DecimalNumber. Only then is 0
  // digits accepted.
  money->SetDecimalNumber(0);
  money->SetDigitalNumber(0);
  ASSERT_EQ(money->DigitalNumber(), 0);
  PaintMoney(1, 109);
  EXPECT_TRUE(Lines().empty());
  money->SetDigitalNumber(12);
  PaintMoney(1, 5);  // twelve boxes in five pixels
  EXPECT_TRUE(Lines().empty());
}

// An out-of-range value is refused or clamped, as in the cases below. OnChange fires only for some
// accepted changes: MaxLength and ShowNegativeColor fire none here, and Value and Color fire none
// below.
TEST_F(Grid, CurrencyStylePropertiesKeepTheirRangesAndTellTheirChanges) {
  TCurrencyStyle* money = grid->CHNCurrencyFields();
  int changes = 0;
  money->OnChange = [&](TObject*) { ++changes; };
  struct Case {
    const char* property;
    int64_t value;
    int64_t after;
    int changes;
  } cases[] = {
      {"DecimalNumber", 10, 2, 0},  // not below DigitalNumber 10
      {"DecimalNumber", -1, 2, 0},
      {"DecimalNumber", 9, 9, 1},
      {"DigitalNumber", 8, 10, 0},  // not below DecimalNumber 9
      {"DigitalNumber", 19, 10, 0},
      {"DigitalNumber", 18, 18, 1},
      {"DecimalNumber", 2, 2, 1},
      {"DigitalNumber", 2, 2, 1},
      {"TextLayout", 3, 1, 0},
      {"TextLayout", 0, 0, 1},
      {"MaxLength", 19, 18, 0},
      {"MaxLength", 0, 0, 0},  // stored only
      {"ShowNegativeColor", 1, 1, 0},  // the negative look while Value is not negative
      {"GridLineWidth", -1, 1, 0},
  };
  for (const auto& c : cases) {
    changes = 0;
    SetOrdProp(money, c.property, c.value);
    EXPECT_EQ(GetOrdProp(money, c.property), c.after) << c.property << " " << c.value;
    EXPECT_EQ(changes, c.changes) << c.property << " " << c.value;
  }
  changes = 0;
  SetFloatProp(money, "Value", -3);
  SetOrdProp(money, "Color", clRed);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(GetFloatProp(money, "Value"), -3);
  SetOrdProp(money, "ShowNegativeSign", 0);
  EXPECT_EQ(changes, 1) << "the negative look while Value is negative";

  TFont bold;
  bold.SetStyle({fsBold});
  bold.SetSize(20);
  // The currency font doesn't keep the bold style. ENGWidth is the width of "0" in the given font.
  money->SetCurrencyFont(&bold);
  EXPECT_TRUE(money->CurrencyFont()->Style().Empty());
  EXPECT_EQ(money->ENGWidth(), TextExtent(bold, "0").cx);
  EXPECT_GT(money->CHNWidth(), 0);
}

// Nothing is appended when the grid is read-only, nor for a press in the indicator column, right
// of the last column, or on a data row. A press in the empty rows of a data column appends a
// record and moves to that column.
TEST_F(Grid, APressInTheEmptyRowsAppendsARecordWhereInsertingIsAllowed) {
  TGridGeometry g = grid->Geometry();
  int col = ColOf("ME005");
  int x = g.Cols[size_t(col)].Start + 3, y = g.Rows.back().End + 30;
  grid->ReadOnly = true;
  grid->AllowInsert = true;
  grid->BlankAreaClicked(x, y, g);
  EXPECT_EQ(cds->State(), dsBrowse) << "a read-only grid appends nothing";

  grid->ReadOnly = false;
  struct Miss {
    int x, y;
  } misses[] = {{g.Cols[0].Start + 2, y}, {g.Cols.back().End + 5, y}, {x, g.Rows.back().Start + 2}};
  for (const auto& m : misses) {
    grid->BlankAreaClicked(m.x, m.y, g);
    EXPECT_EQ(cds->State(), dsBrowse) << m.x << "," << m.y;
  }
  int inserts = 0;
  cds->AfterInsert = [&](TDataSet*) { ++inserts; };
  grid->BlankAreaClicked(x, y, g);
  EXPECT_EQ(cds->State(), dsInsert);
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(grid->Col(), col);
  int other = ColOf("ME001");
  // A second press reuses the untouched appended record and only changes the column.
  grid->BlankAreaClicked(g.Cols[size_t(other)].Start + 3, y, grid->Geometry());
  EXPECT_EQ(inserts, 1) << "the unmodified new record at the end stays the one";
  EXPECT_EQ(cds->State(), dsInsert);
  EXPECT_EQ(grid->Col(), other);
  cds->Cancel();
  cds->First();
  cds->Insert();  // a new record before the first one, untouched
  ASSERT_FALSE(cds->InsertingAtEnd());
  // The Insert above counts as the second insert. The press cancels it and appends, which makes 3.
  grid->BlankAreaClicked(x, y, grid->Geometry());
  EXPECT_EQ(inserts, 3) << "cancelled, and a record appended instead";
  EXPECT_TRUE(cds->InsertingAtEnd());
}

}  // namespace
