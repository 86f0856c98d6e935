// The browse grid as Qt shows it: the pixels of a grabbed form carry the
// stripes, the current record, the money boxes' lines, the check-box
// pictures and the empty rows below the data.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTableWidget>
#include <cstdio>

#include "controls/FDBGrid.h"
#include "platform/data/DBClient.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/qt6/QtWidgetSet.h"

namespace {

constexpr TColor kOdd = 0xECFFFB, kEven = 0xE7F9CE, kFocus = 0xF2DCB7;

QColor Rgb(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

struct GridPixels : ::testing::Test {
  TQtWidgetSet widgets;
  TScriptedDialogService dialogs;  // nothing may pop up
  TForm* form = CreateForm<TForm>(nullptr);
  TClientDataSet* cds = new TClientDataSet(form);
  TDataSource* source = new TDataSource(form);
  TFDBGrid* grid = new TFDBGrid(form);

  template <class F>
  F* AddField(const char* name, int width) {
    F* f = new F(form);
    f->SetFieldName(name);
    f->SetDataSet(cds);
    f->SetDisplayWidth(width);
    return f;
  }
  void SetUp() override {
    form->SetClientWidth(460);
    form->SetClientHeight(260);
    auto* item = AddField<TStringField>("ME001", 10);
    item->SetSize(10);
    auto* closed = AddField<TBooleanField>("ME010", 4);
    auto* cost = AddField<TFloatField>("ME005", 12);
    auto* note = AddField<TStringField>("NOTE", 8);
    note->SetSize(10);
    cds->CreateDataSet();
    for (int i = 0; i < 3; ++i) {
      cds->Append();
      item->SetAsString("A-" + std::to_string(i + 1));
      closed->SetAsBoolean(i == 0);
      cost->SetAsFloat(1234.5);
      cds->Post();
    }
    cds->Last();
    source->SetDataSet(cds);
    grid->SetParent(form);
    grid->SetBounds(10, 10, 440, 240);
    grid->SetDataSource(source);
    grid->SetColWidths(ColOf("ME005"), 120);
    grid->SetCol(ColOf("NOTE"));
    TCurrencyStyle* money = grid->CHNCurrencyFields();
    money->SetCurrencyNames("ME005");
    money->SetFixColWidth(false);
    money->SetEnabled(true);
  }
  void TearDown() override { form->Free(); }

  int ColOf(const std::string& field) const {
    for (int c = 0; c < grid->ColCount(); ++c)
      if (grid->ColumnField(c) && grid->ColumnField(c)->FieldName() == field) return c;
    return -1;
  }
};

TEST_F(GridPixels, TheGrabbedGridShowsStripesCurrentRecordMoneyLinesAndCheckBoxes) {
  form->Show();
  ProcessQtEvents();
  QWidget* formWidget = WidgetOf(form);
  auto* table = qobject_cast<QTableWidget*>(WidgetOf(grid));
  ASSERT_TRUE(formWidget && table);
  std::string file = ::testing::TempDir() + "fdbgrid_pixels.png";
  ASSERT_TRUE(GrabFormToPng(form, file));
  QImage image(QString::fromStdString(file));
  std::remove(file.c_str());
  ASSERT_FALSE(image.isNull());
  int top = image.height() - formWidget->height();  // the caption bar above the form's widget
  // A cell's rectangle on the grabbed image.
  auto cell = [&](int col, int row) {
    QRect r = table->visualItemRect(table->item(row, col));
    return QRect(table->viewport()->mapTo(formWidget, r.topLeft()) + QPoint(0, top), r.size());
  };
  auto pixel = [&](QPoint p) { return image.pixelColor(p); };

  // Stripes and the current record, right of the text of the first column.
  int item = ColOf("ME001");
  for (int recNo : {1, 2, 3}) {
    QRect r = cell(item, grid->RowOfRecNo(recNo));
    EXPECT_EQ(pixel(QPoint(r.right() - 2, r.top() + 2)), Rgb(recNo == 3 ? kFocus : recNo == 1 ? kOdd : kEven))
        << "record " << recNo;
  }

  // The money cell of record 1: ten boxes, the decimal line red, the
  // thousands line before the last five boxes green.
  QRect m = cell(ColOf("ME005"), grid->RowOfRecNo(1));
  int boxWidth = (m.width() - 9) / 10, leftover = m.width() - 10 * boxWidth - 9;
  auto lineX = [&](int i) { return m.left() + leftover + i * boxWidth + (i - 1); };
  EXPECT_EQ(pixel(QPoint(lineX(8), m.top() + 2)), Rgb(clRed));
  EXPECT_EQ(pixel(QPoint(lineX(5), m.top() + 2)), Rgb(clGreen));
  EXPECT_EQ(pixel(QPoint(lineX(8) - 1, m.top() + 2)), Rgb(kOdd)) << "a box's own ground beside the line";

  // The check-box pictures: the mark of the checked one, the empty inside of the other.
  const TBitmap& checked = grid->CheckedPicture();
  ASSERT_FALSE(checked.Empty());
  auto picturePoint = [&](QRect r, int x, int y) {
    return QPoint(r.left() + (r.width() - checked.Width()) / 2 + 2 + x,
                  r.top() + (r.height() - checked.Height()) / 2 + 1 + y);
  };
  int closed = ColOf("ME010");
  // A pixel of the mark: one that differs between the two pictures.
  int mx = -1, my = -1;
  for (int y = 0; y < checked.Height() && mx < 0; ++y)
    for (int x = 0; x < checked.Width() && mx < 0; ++x)
      if (checked.Pixel(x, y) != grid->UncheckedPicture().Pixel(x, y)) mx = x, my = y;
  ASSERT_GE(mx, 0);
  TColor mark = checked.Pixel(mx, my);
  EXPECT_EQ(pixel(picturePoint(cell(closed, grid->RowOfRecNo(1)), mx, my)), Rgb(mark));
  EXPECT_EQ(pixel(picturePoint(cell(closed, grid->RowOfRecNo(2)), mx, my)),
            Rgb(grid->UncheckedPicture().Pixel(mx, my)));

  // The first empty row below the data takes the stripe after the last record's.
  QRect last = cell(item, grid->RowOfRecNo(3));
  EXPECT_EQ(pixel(QPoint(last.right() - 2, last.bottom() + 1 + last.height() / 2)), Rgb(kEven));
  EXPECT_EQ(pixel(QPoint(last.right() - 2, last.bottom() + 1 + last.height() * 3 / 2 + 2)), Rgb(kOdd));
}

// A press and release on a title cell of the table reach the grid's
// OnTitleClick with that column, and the title shows the arrow the window
// asks for.
TEST_F(GridPixels, AClickOnATitleReachesTheGridAndItsSortArrowIsPainted) {
  std::vector<std::string> clicked;
  grid->OnTitleClick = [&](TObject*, TColumn* column) { clicked.push_back(column->FieldName); };
  grid->OnCalcTitleImage = [](TObject*, TField* field, int& image) { image = field->FieldName() == "ME001" ? 1 : -1; };
  form->Show();
  ProcessQtEvents();
  auto* table = qobject_cast<QTableWidget*>(WidgetOf(grid));
  ASSERT_TRUE(table);
  const int item = ColOf("ME001");
  QRect title = table->visualItemRect(table->item(0, item));
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(title.center()), table->viewport()->mapToGlobal(QPointF(title.center())),
                  Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &e);
  }
  ProcessQtEvents();
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], "ME001");
  EXPECT_EQ(grid->Row(), grid->RowOfRecNo(3)) << "a title click moves no record";

  QImage shot = table->viewport()->grab().toImage();
  // The arrow's widest line (descending: the top one) at the title's right end.
  const int x = title.right() - 2 * 4 - 3 + 4, y = title.top() + (title.height() - 4) / 2;
  EXPECT_EQ(shot.pixelColor(x, y), Rgb(clGray));
  EXPECT_NE(table->viewport()->grab().toImage().pixelColor(x, y + 8), Rgb(clGray));
  QRect other = table->visualItemRect(table->item(0, ColOf("NOTE")));
  EXPECT_NE(shot.pixelColor(other.right() - 7, y), Rgb(clGray)) << "no arrow on another title";
}

}  // namespace
