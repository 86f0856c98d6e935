// The Qt widgetset on the offscreen platform: model changes reach the
// widgets, keys and clicks on the widgets reach the model, forms grab to PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QProgressBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "platform/data/DBClient.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/qt6/QtWidgetSet.h"

namespace {

struct WidgetSetFixture : ::testing::Test {
  TQtWidgetSet widgets;
  TScriptedDialogService dialogs;  // replaces the Qt dialogs: nothing may pop up
  TForm* form = nullptr;
  TEdit* edit = nullptr;
  TEdit* edit2 = nullptr;
  TStringGrid* grid = nullptr;
  TMenuItem* add = nullptr;
  std::vector<std::string> log;

  void SetUp() override {
    dialogs.OnFault = [](const std::string& s) { ADD_FAILURE() << s; };
    form = CreateForm<TForm>(nullptr);
    form->SetCaption("产品成本维护");
    form->SetClientWidth(360);
    form->SetClientHeight(220);
    auto* menu = new TMainMenu(form);
    TMenuItem* data = NewItem(form, "资料(&D)");
    add = NewItem(form, "新增(&A)", ShortCut(VK_F5, {}), [this](TObject*) { log.push_back("add"); });
    data->Add(add);
    menu->Items()->Add(data);
    form->SetMenu(menu);
    edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 10, 120, 21);
    edit->OnChange = [this](TObject*) { log.push_back("change " + edit->Text()); };
    edit2 = new TEdit(form);
    edit2->SetParent(form);
    edit2->SetBounds(140, 10, 120, 21);
    grid = new TStringGrid(form);
    grid->SetParent(form);
    grid->SetBounds(10, 40, 340, 170);
    grid->SetCells(1, 1, "铝合金外壳");
    form->Show();
    ProcessQtEvents();
  }
  void TearDown() override {
    form->Free();
    EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  }

  static void Key(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
  }
};

// A modal form shown by the Qt dialogs ends its show as a window Qt no longer
// takes for modal: the host asks for the modal window at any time, and a form
// freed afterwards must not linger there (it did, and the next question read
// freed memory).
TEST(QtModalForm, EndsItsShowNoLongerModal) {
  TQtWidgetSet widgets;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TForm* dialog = CreateForm<TForm>(nullptr);
    dialog->SetCaption("查询条件");
    QTimer::singleShot(0, [dialog] {
      EXPECT_NE(QGuiApplication::modalWindow(), nullptr);
      dialog->SetModalResult(mrOk);
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    dialog->Free();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(WidgetSetFixture, FormIsRenderedAtTheModelsPositionsAndGrabbedToPng) {
  QWidget* w = WidgetOf(edit);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry(), QRect(10, 10, 120, 21));
  EXPECT_TRUE(w->isVisible());
  auto* table = qobject_cast<QTableWidget*>(WidgetOf(grid));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->item(1, 1)->text(), QString::fromUtf8("铝合金外壳"));
  auto* bar = WidgetOf(form)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), QString::fromUtf8("资料(&D)"));

  std::string file = ::testing::TempDir() + "widgetset_form.png";
  ASSERT_TRUE(GrabFormToPng(form, file));
  QImage image(QString::fromStdString(file));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 360);
  EXPECT_GT(image.height(), 220 + TCustomForm::kMenuBarHeight);
  // The caption bar is drawn in the active caption colour.
  EXPECT_EQ(image.pixelColor(1, 1), QColor(10, 36, 106));
  std::remove(file.c_str());
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A task on the user's thread shows its progress: Update paints the window
// and the gauge before the event loop runs again, and the model's posted
// messages still wait for the loop.
TEST_F(WidgetSetFixture, UpdatePaintsAtOnceAndLeavesPostedMessagesToTheLoop) {
  auto* status = CreateForm<TForm>(nullptr);
  auto* label = new TLabel(status);
  label->SetParent(status);
  label->SetBounds(20, 4, 200, 16);
  auto* gauge = new TGauge(status);
  gauge->SetParent(status);
  gauge->SetBounds(20, 26, 460, 21);
  status->Show();
  auto* bar = qobject_cast<QProgressBar*>(WidgetOf(gauge));
  ASSERT_NE(bar, nullptr);
  PaintCounter barPaints, labelPaints;
  bar->installEventFilter(&barPaints);
  WidgetOf(label)->installEventFilter(&labelPaints);
  PostMessage(status->Handle(), WM_CLOSE);
  status->Update();
  EXPECT_GE(barPaints.paints, 1);
  EXPECT_TRUE(status->Visible());  // the close waits for the loop
  const int before = labelPaints.paints;
  label->SetCaption("42 / 100");
  label->Update();
  EXPECT_GT(labelPaints.paints, before);
  gauge->SetProgress(40);
  gauge->Update();
  EXPECT_EQ(bar->value(), 40);
  ProcessQtEvents();
  EXPECT_FALSE(status->Visible());
  status->Free();
}

TEST_F(WidgetSetFixture, ModelChangesReachTheWidgets) {
  auto* line = qobject_cast<QLineEdit*>(WidgetOf(edit));
  ASSERT_NE(line, nullptr);
  edit->SetText("A-1001");
  EXPECT_EQ(line->text(), "A-1001");
  edit->SetEnabled(false);
  EXPECT_FALSE(line->isEnabled());
  edit->SetBounds(20, 12, 100, 23);
  EXPECT_EQ(line->geometry(), QRect(20, 12, 100, 23));
  edit->SetReadOnly(true);
  EXPECT_TRUE(line->isReadOnly());
  edit->Hide();
  EXPECT_FALSE(line->isVisible());

  // A control made after the form is shown gets its widget at once.
  auto* check = new TCheckBox(form);
  check->SetCaption("已审核");
  check->SetParent(form);
  auto* box = qobject_cast<QCheckBox*>(WidgetOf(check));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QString::fromUtf8("已审核"));
  check->SetChecked(true);
  EXPECT_TRUE(box->isChecked());
  box->click();  // a click on the widget toggles the model
  EXPECT_FALSE(check->Checked());
  EXPECT_FALSE(box->isChecked());
  check->Free();
  EXPECT_EQ(WidgetOf(check), nullptr);
}

TEST_F(WidgetSetFixture, KeysTypedIntoTheWidgetReachTheModel) {
  auto* line = qobject_cast<QLineEdit*>(WidgetOf(edit));
  edit->SetFocus();
  ProcessQtEvents();
  ASSERT_EQ(QApplication::focusWidget(), line);
  form->KeyPreview = true;
  form->OnKeyPress = [](TObject*, char32_t& key) {
    if (key == 'q') key = 0;  // swallowed by the form
  };
  Key(line, Qt::Key_A, "a");
  Key(line, Qt::Key_Q, "q");
  Key(line, Qt::Key_B, "b");
  EXPECT_EQ(edit->Text(), "ab");
  EXPECT_EQ(line->text(), "ab");
  EXPECT_TRUE(edit->Modified);
  EXPECT_EQ(log, (std::vector<std::string>{"change a", "change ab"}));

  Key(line, Qt::Key_F5);  // the menu shortcut
  EXPECT_EQ(log.back(), "add");

  Key(line, Qt::Key_Tab);  // focus moves in the model and on the screen
  ProcessQtEvents();
  EXPECT_EQ(form->ActiveControl(), edit2);
  EXPECT_EQ(QApplication::focusWidget(), WidgetOf(edit2));
  WidgetOf(edit)->setFocus(Qt::MouseFocusReason);  // a click into the first edit
  ProcessQtEvents();
  EXPECT_EQ(form->ActiveControl(), edit);
}

TEST_F(WidgetSetFixture, ARefusedExitPutsTheFocusBack) {
  auto* mask = new TMaskEdit(form);
  mask->SetParent(form);
  mask->SetBounds(270, 10, 80, 21);
  mask->SetEditMask("0000/00;0;_");
  mask->SetFocus();
  ProcessQtEvents();
  mask->SetText("2024");
  dialogs.ExpectMessage("Invalid input value", mrOk);
  WidgetOf(edit)->setFocus(Qt::MouseFocusReason);
  ProcessQtEvents();
  EXPECT_EQ(form->ActiveControl(), mask);
  EXPECT_EQ(QApplication::focusWidget(), WidgetOf(mask));
}

TEST_F(WidgetSetFixture, TabClicksAskTheModelFirst) {
  auto* pages = new TPageControl(form);
  pages->SetParent(form);
  pages->SetBounds(0, 0, 300, 200);
  for (const char* caption : {"详细字段", "信息浏览"}) {
    auto* sheet = new TTabSheet(form);
    sheet->SetCaption(caption);
    sheet->SetPageControl(pages);
  }
  bool allow = false;
  pages->OnChanging = [&](TObject*, bool& can) { can = allow; };
  auto* tabs = WidgetOf(pages)->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("信息浏览"));
  tabs->setCurrentIndex(1);
  EXPECT_EQ(pages->ActivePageIndex(), 0);
  EXPECT_EQ(tabs->currentIndex(), 0);
  allow = true;
  tabs->setCurrentIndex(1);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  EXPECT_TRUE(WidgetOf(pages->Pages(1))->isVisible());
  EXPECT_FALSE(WidgetOf(pages->Pages(0))->isVisible());
  pages->Pages(0)->SetTabVisible(false);
  EXPECT_EQ(tabs->count(), 1);
}

TEST_F(WidgetSetFixture, DataGridAndDataEditShowTheDatasetAndMoveItsRecord) {
  auto* cds = new TClientDataSet(form);
  auto* field = new TStringField(form);
  field->SetFieldName("ME001");
  field->SetDisplayLabel("品号");
  field->SetSize(10);
  field->SetDataSet(cds);
  cds->CreateDataSet();
  for (const char* v : {"A-1001", "A-1002"}) {
    cds->Append();
    field->SetAsString(v);
    cds->Post();
  }
  cds->First();
  auto* source = new TDataSource(form);
  source->SetDataSet(cds);
  auto* dbGrid = new TDBGrid(form);
  dbGrid->SetParent(form);
  dbGrid->SetBounds(10, 40, 200, 100);
  dbGrid->SetDataSource(source);
  auto* dbEdit = new TDBEdit(form);
  dbEdit->SetParent(form);
  dbEdit->SetDataSource(source);
  dbEdit->SetDataField("ME001");
  auto* table = qobject_cast<QTableWidget*>(WidgetOf(dbGrid));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->item(0, 1)->text(), QString::fromUtf8("品号"));
  EXPECT_EQ(table->item(2, 1)->text(), "A-1002");
  table->setCurrentCell(2, 1);  // the user picks the second row
  EXPECT_EQ(cds->RecNo(), 2);
  EXPECT_EQ(qobject_cast<QLineEdit*>(WidgetOf(dbEdit))->text(), "A-1002");
  cds->First();
  EXPECT_EQ(table->currentRow(), 1);
}

// Keys on a list box are the model's: Up, Down, Page Up, Page Down, Home
// and End move its item index, Space toggles a check-list item's mark, each exactly once (the
// widget does not act on them a second time).
TEST_F(WidgetSetFixture, KeysOnAListBoxReachTheModelOnce) {
  auto* list = new TCheckListBox(form);
  list->SetParent(form);
  list->SetBounds(10, 40, 120, 80);
  list->Items()->SetText("料号\r\n年月\r\n入库\r\n");
  list->BringToFront();
  int clicks = 0, checks = 0;
  list->OnClick = [&](TObject*) { ++clicks; };
  list->OnClickCheck = [&](TObject*) { ++checks; };
  ProcessQtEvents();
  list->SetFocus();
  ProcessQtEvents();
  auto* w = qobject_cast<QListWidget*>(WidgetOf(list));
  ASSERT_NE(w, nullptr);
  Key(w, Qt::Key_Down);
  EXPECT_EQ(list->ItemIndex(), 0);
  Key(w, Qt::Key_Down);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(w->currentRow(), 1);
  Key(w, Qt::Key_Space, " ");
  EXPECT_TRUE(list->Checked(1));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(w->item(1)->checkState(), Qt::Checked);
  Key(w, Qt::Key_End);
  EXPECT_EQ(list->ItemIndex(), 2);
  Key(w, Qt::Key_Down);  // at the end: stays
  EXPECT_EQ(list->ItemIndex(), 2);
  Key(w, Qt::Key_Home);
  EXPECT_EQ(list->ItemIndex(), 0);
  list->ItemHeight = 40;  // 80 pixels high: a page of one item
  Key(w, Qt::Key_PageDown);
  EXPECT_EQ(list->ItemIndex(), 1);
  Key(w, Qt::Key_PageUp);
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_EQ(clicks, 6);
  EXPECT_FALSE(list->Checked(0));
}

// The mouse moving over a grid or a list reaches the model with the keys
// held and the point on the client area, after the widget told the model
// how far it is scrolled, so that the cell or item under the mouse is the
// one the user sees; the cursor a handler sets is the widget's cursor.
// Only controls that listen to moves have them while no button is held.
TEST_F(WidgetSetFixture, MouseMovesReachTheModelWithTheCellOrItemUnderTheMouse) {
  auto* moving = new TStringGrid(form);
  moving->SetColCount(3);
  moving->SetRowCount(30);
  moving->SetDefaultRowHeight(20);
  std::vector<std::string> seen;
  moving->OnMouseMove = [&](TObject*, TShiftState shift, int x, int y) {
    TGridCoord at = moving->MouseCoord(x, y);
    seen.push_back(std::to_string(at.X) + "," + std::to_string(at.Y));
    moving->SetCursor(shift.Contains(ssCtrl) && at.X == 2 ? crHandPoint : crDefault);
  };
  moving->SetParent(form);
  moving->SetBounds(10, 40, 200, 100);
  moving->BringToFront();
  auto* list = new TCheckListBox(form);
  list->Items()->SetText("料号\r\n年月\r\n入库\r\n出库\r\n领料\r\n退料\r\n盘点\r\n调拨\r\n");
  list->OnMouseMove = [&](TObject*, TShiftState, int x, int y) {
    seen.push_back("item " + std::to_string(list->ItemAtPos({x, y}, true)));
  };
  list->SetParent(form);
  list->SetBounds(220, 40, 120, 60);
  list->BringToFront();
  ProcessQtEvents();
  auto* table = qobject_cast<QTableWidget*>(WidgetOf(moving));
  auto* listWidget = qobject_cast<QListWidget*>(WidgetOf(list));
  ASSERT_NE(table, nullptr);
  ASSERT_NE(listWidget, nullptr);
  EXPECT_TRUE(table->viewport()->hasMouseTracking());
  EXPECT_FALSE(qobject_cast<QTableWidget*>(WidgetOf(grid))->viewport()->hasMouseTracking());

  auto move = [](QWidget* w, QPoint at, Qt::KeyboardModifiers mods) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, mods);
    QApplication::sendEvent(w, &e);
  };
  QPoint cell = table->visualItemRect(table->item(3, 2)).center();
  move(table->viewport(), cell, Qt::ControlModifier);
  EXPECT_EQ(table->cursor().shape(), Qt::PointingHandCursor);
  move(table->viewport(), cell, Qt::NoModifier);
  EXPECT_EQ(table->cursor().shape(), Qt::ArrowCursor);
  table->verticalScrollBar()->setValue(10);  // row 10 at the top now
  ProcessQtEvents();
  move(table->viewport(), QPoint(cell.x(), 5), Qt::ControlModifier);
  EXPECT_EQ(table->cursor().shape(), Qt::PointingHandCursor);

  QListWidgetItem* item = listWidget->item(1);
  move(listWidget->viewport(), listWidget->visualItemRect(item).center(), Qt::NoModifier);
  listWidget->scrollToItem(listWidget->item(7));
  ProcessQtEvents();
  move(listWidget->viewport(), listWidget->visualItemRect(listWidget->item(6)).center(), Qt::NoModifier);
  move(listWidget->viewport(), QPoint(5, listWidget->viewport()->height() + 10), Qt::NoModifier);
  EXPECT_EQ(seen, (std::vector<std::string>{"2,3", "2,3", "2,10", "item 1", "item 6", "item -1"}));
}

}  // namespace

