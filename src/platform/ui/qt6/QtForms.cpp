// Peers of forms, hint windows and menus.
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include "platform/ui/qt6/QtForms.h"

namespace pmv21_qt {

namespace {

// Shows the hint as a boxed QLabel with a 2 px margin. The caption is shown as it is, without
// removing hotkey marks.
class THintPeer : public TQtPeer {
 public:
  explicit THintPeer(THintWindow* c) : TQtPeer(c) {
    auto* l = new QLabel(ParentWidget(c));
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setMargin(2);
    // A hint never takes the mouse: moves go on to the control under it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    Init(l);
  }

 protected:
  void Refresh(TControlChange what) override {
    if (what == ccText) static_cast<QLabel*>(widget_.data())->setText(Q(control_->Caption()));
  }
};

// An item of an owner-drawn menu: the model paints it on a canvas, the bar
// highlighted while the mouse is over it; a click closes the menus and
// clicks the item.
class TOwnerMenuItem : public QWidget {
 public:
  // The minimum size comes from the caption and the shortcut text, measured in the screen's menu
  // font, plus 40 px of width. The height is at least 20 px. Example: text measuring 100x14 gives
  // 140x20, and 100x16 gives 140x22.
  TOwnerMenuItem(TMenuItem* item, QWidget* parent) : QWidget(parent), item_(item) {
    // Mouse tracking and WA_Hover make hover enter and leave events arrive, and event() repaints
    // on each of them so the highlight follows the mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    std::string text = StripHotkey(item->Caption());
    if (item->ShortCut()) text += "    " + ShortCutToText(item->ShortCut());
    TSize size = TextExtent(*Screen->MenuFont(), text);
    setMinimumSize(size.cx + 40, std::max(size.cy + 6, 20));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    TQtCanvas canvas(painter);
    canvas.Font.Assign(Screen->MenuFont());
    // Only an enabled item under the mouse is painted as selected.
    bool selected = underMouse() && item_->Enabled();
    Guard([&] { item_->PaintItem(canvas, TR(rect()), selected); });
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return QWidget::event(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Only left releases on enabled items count. Every QMenu among the widget's ancestors is
    // closed first, from the innermost submenu up to the top, before the item is clicked.
    if (e->button() != Qt::LeftButton || !item_->Enabled()) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* m = qobject_cast<QMenu*>(w)) m->close();
    // The lambda uses a local copy of the item pointer, so it does not read through this widget.
    TMenuItem* item = item_;
    Guard([&] { item->Click(); });
  }

 private:
  TMenuItem* item_;
};

// Stores the item pointer as a quintptr, so code that holds only the QAction can find the model
// item again.
void Tag(QAction* action, TMenuItem* item) { action->setProperty("pmv21Item", QVariant::fromValue(quintptr(item))); }

// Invisible items are skipped and lines become separators. Items with children become submenus,
// owner-drawn items become widget actions, and everything else becomes a plain action.
void AddItem(QMenu* menu, TMenuItem* item) {
  if (!item->Visible()) return;
  if (item->IsLine()) {
    menu->addSeparator();
    return;
  }
  QString text = Q(item->Caption());
  // QMenu shows the text after a tab as the shortcut column.
  if (item->ShortCut()) text += "\t" + Q(ShortCutToText(item->ShortCut()));
  if (item->Count() > 0) {
    QMenu* sub = menu->addMenu(text);
    sub->setEnabled(item->Enabled());
    Tag(sub->menuAction(), item);
    QPointer<QMenu> guard(sub);
    // Each time the submenu opens, the item is clicked first and the menu is then cleared and
    // refilled, so any change the click makes to its children is shown. The QPointer ends the
    // lambda if the menu is already gone. The first FillMenu below fills the menu before it is
    // ever shown.
    QObject::connect(sub, &QMenu::aboutToShow, sub, [guard, item] {
      if (!guard) return;
      Guard([&] { item->Click(); });
      guard->clear();
      FillMenu(guard, item);
    });
    FillMenu(sub, item);
    return;
  }
  if (item->OwnerDrawn()) {
    // The widget handles its own release and click, so this action has no triggered connection.
    auto* a = new QWidgetAction(menu);
    a->setDefaultWidget(new TOwnerMenuItem(item, menu));
    a->setEnabled(item->Enabled());
    Tag(a, item);
    menu->addAction(a);
    return;
  }
  QAction* a = menu->addAction(text);
  a->setEnabled(item->Enabled());
  Tag(a, item);
  // An item is checkable when it is checked, a radio item, or AutoCheck. Triggering only clicks
  // the model item; a menu filled by AddItem reads the check state back from the model the next
  // time it is built.
  a->setCheckable(item->Checked() || item->RadioItem() || item->AutoCheck);
  a->setChecked(item->Checked());
  QObject::connect(a, &QAction::triggered, a, [item] { Guard([&] { item->Click(); }); });
}

}  // namespace

// Adds the children of parent to menu in their model order.
void FillMenu(QMenu* menu, TMenuItem* parent) {
  for (int i = 0; i < parent->Count(); ++i) AddItem(menu, parent->Items(i));
}

TFormPeer::TFormPeer(TCustomForm* c) : TQtPeer(c), form_(c) {
  // The parentless top-level widget holds the menu bar and the client widget. WA_DeleteOnClose is
  // set false so that closing the window does not delete the widget this peer owns.
  auto* top = new QWidget(nullptr);
  top->setAttribute(Qt::WA_DeleteOnClose, false);
  menuBar_ = new QMenuBar(top);
  // Without a native menu bar, the bar stays inside the window, so its height is part of the
  // layout that ApplyBounds works out.
  menuBar_->setNativeMenuBar(false);
  menuBar_->setFont(QF(*Screen->MenuFont()));
  client_ = new QWidget(top);
  // Auto-fill makes the client widget paint the Window colour that ApplyColor sets.
  client_->setAutoFillBackground(true);
  Init(top);
  TSync sync;
  // Builds the menu and lays out the window once, inside a TSync scope.
  Refresh(ccMenu);
}

// A form freed during its modal show ends the show.
TFormPeer::~TFormPeer() {
  // Quitting the loop lets the modal show return, and loop_ is cleared so it is not used again.
  if (loop_) loop_->quit();
  loop_ = nullptr;
}

int TFormPeer::MenuHeight() const {
  if (!form_->Menu()) return 0;
  // The result is never smaller than kMenuBarHeight, and the bar's size hint wins when it is
  // taller.
  return std::max(TCustomForm::kMenuBarHeight, menuBar_->sizeHint().height());
}

void TFormPeer::Focus() {
  TWinControl* active = form_->ActiveControl();
  auto* peer = active ? static_cast<TQtPeer*>(active->Peer()) : nullptr;
  // The focus is moved only when the active control's peer has a focus widget that accepts focus.
  if (peer && peer->FocusWidget() && peer->FocusWidget()->focusPolicy() != Qt::NoFocus)
    peer->FocusWidget()->setFocus(Qt::OtherFocusReason);
}

void TFormPeer::ApplyBounds() {
  // The menu bar sits on top and the client area goes below it, so the window is the client height
  // plus mh. Example: ClientHeight 300 and mh 24 give a 324 px window with the client at y 24.
  int mh = MenuHeight();
  menuBar_->setGeometry(0, 0, form_->ClientWidth(), mh);
  menuBar_->setVisible(mh > 0);
  client_->setGeometry(0, mh, form_->ClientWidth(), form_->ClientHeight());
  QSize size(form_->ClientWidth(), form_->ClientHeight() + mh);
  // Only bsSizeable and bsSizeToolWin can be resized. Resizable forms clear the min and max sizes
  // that setFixedSize left behind from an earlier fixed style.
  bool fixed = form_->BorderStyle() != bsSizeable && form_->BorderStyle() != bsSizeToolWin;
  if (fixed) {
    widget_->setFixedSize(size);
  } else {
    widget_->setMinimumSize(0, 0);
    widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget_->resize(size);
  }
  // With any other Position, the window is centred when it is shown instead.
  if (form_->Position == poDesigned) widget_->move(form_->Left(), form_->Top());
}

void TFormPeer::ApplyColor() {
  QPalette p = client_->palette();
  // Only the client area takes the form's colours; the menu bar keeps its own palette.
  p.setColor(QPalette::Window, QC(control_->Color()));
  p.setColor(QPalette::WindowText, QC(control_->Font()->Color()));
  client_->setPalette(p);
}

void TFormPeer::Refresh(TControlChange what) {
  switch (what) {
    case ccText: widget_->setWindowTitle(Q(form_->Caption())); break;
    case ccOther: {
      // bsNone gives a frameless window, bsDialog a dialog, and both tool window styles a tool
      // window. Every other style stays a plain window.
      Qt::WindowFlags flags = Qt::Window;
      switch (form_->BorderStyle()) {
        case bsNone: flags |= Qt::FramelessWindowHint; break;
        case bsDialog: flags = Qt::Dialog; break;
        case bsToolWindow:
        case bsSizeToolWin: flags = Qt::Tool; break;
        default: break;
      }
      bool visible = widget_->isVisible();
      // setWindowFlags hides a widget, so it is called only when the flags differ, and a window
      // that was visible is shown again.
      if (widget_->windowFlags() != flags) {
        widget_->setWindowFlags(flags);
        if (visible) widget_->show();
      }
      ApplyBounds();
      break;
    }
    case ccMenu:
      BuildMenu();
      ApplyBounds();
      break;
    case ccFocus: Focus(); break;
    case ccVisible:
      if (form_->Visible()) {
        if (form_->Position != poDesigned) {
          QSize s = widget_->size();
          // Centres the window on the screen. Example: on a 1920x1080 screen a 640x480 window
          // moves to (640, 300).
          widget_->move((Screen->Width - s.width()) / 2, (Screen->Height - s.height()) / 2);
        }
        Focus();
      }
      break;
    case ccWindowState:
      // States other than minimized and maximized leave the window's show state alone.
      if (form_->WindowState() == wsMinimized) widget_->showMinimized();
      else if (form_->WindowState() == wsMaximized) widget_->showMaximized();
      if (form_->Active() && widget_->isVisible()) {
        widget_->raise();
        widget_->activateWindow();
      }
      // A modal show ends only when a loop is running, the form is modal, it has a modal result,
      // and CloseModal agrees. loop_ is checked again after that model call.
      if (loop_ && form_->IsModal() && form_->ModalResult() != mrNone) {
        bool done = false;
        Guard([&] { done = form_->CloseModal(); });
        if (done && loop_) loop_->quit();
      }
      break;
    default: break;
  }
}

void TFormPeer::BuildMenu() {
  // The bar is rebuilt from scratch, one menu for each visible top-level item. Each menu refreshes
  // itself on opening, the same way submenus do.
  menuBar_->clear();
  TMainMenu* menu = form_->Menu();
  if (!menu) return;
  TMenuItem* root = menu->Items();
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    if (!item->Visible()) continue;
    QMenu* m = menuBar_->addMenu(Q(item->Caption()));
    m->setEnabled(item->Enabled());
    Tag(m->menuAction(), item);
    QPointer<QMenu> guard(m);
    QObject::connect(m, &QMenu::aboutToShow, m, [guard, item] {
      if (!guard) return;
      Guard([&] { item->Click(); });
      guard->clear();
      FillMenu(guard, item);
    });
    FillMenu(m, item);
  }
}

void PopupMenuAt(TPopupMenu* menu, int x, int y) {
  // The menu deletes itself on close and is tagged with its model. x and y are taken relative to
  // the active form's client area. With no active form, or a form without a peer, they are used as
  // global coordinates.
  auto* m = new QMenu;
  m->setAttribute(Qt::WA_DeleteOnClose);
  m->setProperty("pmv21Menu", QVariant::fromValue(quintptr(menu)));
  FillMenu(m, menu->Items());
  QPoint at(x, y);
  if (TCustomForm* form = Screen->ActiveForm())
    if (auto* peer = static_cast<TQtPeer*>(form->Peer())) at = peer->Container()->mapToGlobal(at);
  m->popup(at);
}

void RegisterFormsPeers(TPeerRegistry& registry) {
  registry.RegisterPeer<TCustomForm, TFormPeer>();
  registry.RegisterPeer<THintWindow, THintPeer>();
}

}  // namespace pmv21_qt
