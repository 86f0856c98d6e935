// Owner drawing through the Qt canvas: what the model paints on the canvas
// shows as real pixels of the grabbed form.
#include <gtest/gtest.h>

#include <QImage>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QWidgetAction>
#include <QTabBar>
#include <QTableWidget>
#include <cstdio>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt6/QtWidgetSet.h"

namespace {

// One distinct colour per owner-drawn area, so each pixel check can tell which handler painted it.
constexpr TColor kCell = RGB(0x12, 0x9A, 0x56);
constexpr TColor kTab = RGB(0xC8, 0x40, 0x20);
constexpr TColor kItem = RGB(0x30, 0x60, 0xE0);

// Page controls of this kind paint their tabs themselves: a plain fill.
class TFilledTabs : public TPageControl {
 public:
  using TPageControl::TPageControl;
  // Returning true makes the page control call DrawTabFace for each tab. The index and the
  // selected flag are ignored, so every tab gets the same fill.
  bool OwnerDrawsTabs() const override { return true; }

 protected:
  void DrawTabFace(TCanvas& canvas, int, const TRect& rect, bool) override {
    canvas.Brush.Color = kTab;
    canvas.FillRect(rect);
  }
};

// Builds a QColor from the TColor's red, green and blue parts, for comparison with grabbed pixels.
QColor Rgb(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The widget set and the dialog service are members, so they exist before the form is created in
// the member initialiser. TearDown frees the form before they are destroyed.
struct CanvasPaint : ::testing::Test {
  TQtWidgetSet widgets;
  TScriptedDialogService dialogs;  // nothing may pop up
  TForm* form = CreateForm<TForm>(nullptr);
  void SetUp() override {
    form->SetClientWidth(400);
    form->SetClientHeight(260);
  }
  void TearDown() override { form->Free(); }
};

TEST_F(CanvasPaint, OwnerDrawnCellsTabsAndItemsShowInTheGrabbedForm) {
  auto* grid = new TStringGrid(form);
  grid->SetParent(form);
  grid->SetBounds(10, 10, 200, 120);
  // Only cell (1,1) is filled. Cell (2,2) is checked below so that the fill cannot pass by
  // covering the whole grid.
  grid->OnDrawCell = [](TObject* sender, int col, int row, const TRect& rect, TGridDrawState) {
    if (col != 1 || row != 1) return;
    TCanvas* canvas = static_cast<TCustomGrid*>(sender)->Canvas();
    canvas->Brush.Color = kCell;
    canvas->FillRect(rect);
  };
  auto* pages = new TFilledTabs(form);
  pages->SetParent(form);
  pages->SetBounds(220, 10, 170, 100);
  for (const char* caption : {"一般", "高级"}) {
    auto* page = new TTabSheet(form);
    page->SetCaption(caption);
    page->SetPageControl(pages);
  }
  auto* list = new TListBox(form);
  list->SetParent(form);
  list->SetBounds(10, 140, 200, 100);
  // lbOwnerDrawFixed, with fixed 20-pixel rows, sends each item to OnDrawItem. Item 1 gets kItem
  // and item 0 gets white.
  list->Style = lbOwnerDrawFixed;
  list->ItemHeight = 20;
  list->Items()->Add("甲");
  list->Items()->Add("乙");
  list->OnDrawItem = [](TWinControl* control, int index, const TRect& rect, TOwnerDrawState) {
    control->Canvas()->Brush.Color = index == 1 ? kItem : clWhite;
    control->Canvas()->FillRect(rect);
  };
  form->Show();
  // Events are processed after Show so that the widgets are laid out and painted before their
  // positions are read.
  ProcessQtEvents();

  QWidget* formWidget = WidgetOf(form);
  auto* table = qobject_cast<QTableWidget*>(WidgetOf(grid));
  auto* tabs = WidgetOf(pages)->findChild<QTabBar*>();
  auto* items = qobject_cast<QListWidget*>(WidgetOf(list));
  ASSERT_TRUE(formWidget && table && tabs && items);
  // Each point is the centre of its target, mapped into the form widget's coordinates.
  QPoint cell = table->viewport()->mapTo(formWidget, table->visualItemRect(table->item(1, 1)).center());
  QPoint otherCell = table->viewport()->mapTo(formWidget, table->visualItemRect(table->item(2, 2)).center());
  QPoint tab = tabs->mapTo(formWidget, tabs->tabRect(1).center());
  QPoint item = items->viewport()->mapTo(formWidget, items->visualItemRect(items->item(1)).center());

  std::string file = ::testing::TempDir() + "canvas_paint.png";
  ASSERT_TRUE(GrabFormToPng(form, file));
  QImage image(QString::fromStdString(file));
  // The file is deleted right after loading, since the image is then held in memory.
  std::remove(file.c_str());
  ASSERT_FALSE(image.isNull());
  int top = image.height() - formWidget->height();  // the caption bar above the form's widget
  // The caption-bar offset is added to every point, because the grabbed image includes the bar
  // while the mapped points do not.
  EXPECT_EQ(image.pixelColor(cell + QPoint(0, top)), Rgb(kCell));
  EXPECT_NE(image.pixelColor(otherCell + QPoint(0, top)), Rgb(kCell));
  EXPECT_EQ(image.pixelColor(tab + QPoint(0, top)), Rgb(kTab));
  EXPECT_EQ(image.pixelColor(item + QPoint(0, top)), Rgb(kItem));
}

TEST_F(CanvasPaint, AnOwnerDrawnMenuItemIsPaintedByItsHandlerAndClickedLikeAnyOther) {
  auto* menu = new TPopupMenu(form);
  int clicks = 0;
  TMenuItem* item = NewItem(form, "颜色", 0, [&](TObject*) { ++clicks; });
  item->OnDrawItem = [](TObject*, TCanvas* canvas, const TRect& rect, bool) {
    canvas->Brush.Color = kItem;
    canvas->FillRect(rect);
  };
  menu->Items()->Add(item);
  form->Show();
  ProcessQtEvents();
  // Events are processed after Popup so the QMenu is shown before the top-level widgets are
  // searched.
  menu->Popup(10, 10);
  ProcessQtEvents();

  QMenu* shown = nullptr;
  // The last visible QMenu among the top-level widgets is taken as the popup.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) shown = m;
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->actions().size(), 1);
  // The owner-drawn item is expected to appear as a QWidgetAction, whose widget is painted by
  // OnDrawItem.
  auto* action = qobject_cast<QWidgetAction*>(shown->actions()[0]);
  ASSERT_NE(action, nullptr);
  QWidget* face = action->defaultWidget();
  ASSERT_NE(face, nullptr);
  QImage image = face->grab().toImage();
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), Rgb(kItem));

  QPointF at(face->width() / 2.0, face->height() / 2.0);
  // A synthetic left-button release at the face's centre is expected to click the item exactly
  // once and close the menu.
  QMouseEvent release(QEvent::MouseButtonRelease, at, face->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(face, &release);
  ProcessQtEvents();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(shown->isVisible());
}

}  // namespace
