// Real input for scripts and tests: key and mouse events delivered to the
// widgets the way Qt's own test library sends them (spontaneous events
// through the application, shortcuts first), so that the widgets handle
// them as they handle a person's: on a display and on the offscreen
// platform alike.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/qt6/QtForms.h"
#include "platform/ui/qt6/QtPeer.h"
#include "platform/ui/qt6/QtWidgetSet.h"

namespace pmv21_qt {
namespace {

Qt::KeyboardModifiers ModifiersOf(TShiftState shift) {
  Qt::KeyboardModifiers m;
  if (shift.Contains(ssShift)) m |= Qt::ShiftModifier;
  if (shift.Contains(ssCtrl)) m |= Qt::ControlModifier;
  if (shift.Contains(ssAlt)) m |= Qt::AltModifier;
  return m;
}

// The text a key types, as an X server gives it: a letter types itself
// (with Alt too: the window takes it for a button's marked letter), with
// Ctrl its control character; the keys that type a control character
// (Enter, Escape, Tab, Backspace, Delete) type it with any modifier.
QString TextOfKey(uint16_t key, TShiftState shift) {
  const bool ctrl = shift.Contains(ssCtrl);
  if (key >= 'A' && key <= 'Z') return QChar(ctrl ? key - 'A' + 1 : shift.Contains(ssShift) ? key : key + 32);
  if (key >= '0' && key <= '9') return ctrl ? QString() : QString(QChar(key));
  switch (key) {
    case VK_RETURN: return "\r";
    case VK_ESCAPE: return QChar(27);
    case VK_TAB: return "\t";
    case VK_BACK: return QChar(8);
    case VK_DELETE: return QChar(127);
    case VK_SPACE: return ctrl || shift.Contains(ssAlt) ? QString() : " ";
    default: return {};
  }
}

// The key a character is typed with on a US keyboard layout; Key_unknown
// for the characters an input method gives (they come as text alone).
Qt::Key KeyOfChar(char32_t ch, bool& shifted) {
  shifted = false;
  if (ch >= U'a' && ch <= U'z') return Qt::Key(Qt::Key_A + (ch - U'a'));
  if (ch >= U'A' && ch <= U'Z') {
    shifted = true;
    return Qt::Key(Qt::Key_A + (ch - U'A'));
  }
  if (ch >= 0x20 && ch < 0x7F) {
    static const char kShifted[] = "~!@#$%^&*()_+{}|:\"<>?";
    shifted = std::string(kShifted).find(char(ch)) != std::string::npos;
    return Qt::Key(ch);  // Qt's keys of printable ASCII are their codes
  }
  return Qt::Key_unknown;
}

// The peer's widget; EUserInput when the control is not shown.
TQtPeer* ShownPeer(TControl* control) {
  auto* peer = control ? static_cast<TQtPeer*>(control->Peer()) : nullptr;
  if (!peer || !peer->Widget() || !peer->Widget()->isVisible())
    throw EUserInput("'" + (control ? control->Name() : std::string("?")) + "' is not shown");
  return peer;
}

void Send(QWidget* widget, QEvent* event) {
  QSpontaneKeyEvent::setSpontaneous(event);
  qApp->notify(widget, event);
}

class TQtUserInput : public TUserInput {
 public:
  void Key(TCustomForm* form, uint16_t key, TShiftState shift) override {
    int qtKey = QtKeyOf(key);
    if (qtKey == 0) throw EUserInput("No key has the code " + std::to_string(key));
    if (qtKey == Qt::Key_Tab && shift.Contains(ssShift)) qtKey = Qt::Key_Backtab;
    QTest::sendKeyEvent(QTest::Click, KeyTarget(form), Qt::Key(qtKey), TextOfKey(key, shift), ModifiersOf(shift));
    Settle();
  }

  void Type(TCustomForm* form, const std::string& text) override {
    for (char32_t ch : Q(text).toUcs4()) {
      bool shifted = false;
      const Qt::Key key = KeyOfChar(ch, shifted);
      QTest::sendKeyEvent(QTest::Click, KeyTarget(form), key, QString::fromUcs4(&ch, 1),
                          shifted ? Qt::ShiftModifier : Qt::NoModifier);
      Settle();
    }
  }

  void Mouse(TControl* control, TMouseAction action, TMouseButton button, TShiftState shift, int x,
             int y) override {
    TQtPeer* peer = ShownPeer(control);
    // A form's client area is below its menu bar.
    QWidget* widget = dynamic_cast<TCustomForm*>(control) ? peer->Container() : peer->Widget();
    MouseAt(widget, x < 0 ? widget->rect().center() : QPoint(x, y), action, button, shift);
  }

  void MouseCell(TCustomGrid* grid, int col, int row, TMouseAction action, TShiftState shift) override {
    TQtPeer* peer = ShownPeer(grid);
    QWidget* widget = nullptr;
    QRect rect;
    if (!peer->CellPlace(col, row, widget, rect))
      throw EUserInput("'" + grid->Name() + "' shows no cell " + std::to_string(col) + "," + std::to_string(row));
    MouseAt(widget, rect.center(), action, mbLeft, shift);
  }

  void ChooseItem(TControl* control, int index) override {
    TQtPeer* peer = ShownPeer(control);
    if (auto* combo = qobject_cast<QComboBox*>(peer->Widget())) {
      ChooseComboItem(combo, index, control->Name());
      return;
    }
    QWidget* widget = nullptr;
    QRect rect;
    if (!peer->ItemPlace(index, widget, rect))
      throw EUserInput("'" + control->Name() + "' shows no item " + std::to_string(index));
    MouseAt(widget, rect.center(), TMouseAction::Click, mbLeft, {});
  }

  void ChooseMenuItem(TMenuItem* item) override {
    // The items from the menu's top level down to the one chosen.
    std::vector<TMenuItem*> path;
    for (TMenuItem* i = item; i && i->Parent(); i = i->Parent()) path.insert(path.begin(), i);
    TMenu* menu = item->GetParentMenu();
    if (path.empty() || !menu) throw EUserInput("'" + item->Name() + "' is in no menu");
    QMenu* shown = nullptr;
    if (auto* popup = dynamic_cast<TPopupMenu*>(menu)) {
      shown = ShownPopup(popup);
    } else {
      QMenuBar* bar = MenuBarOf(menu);
      QAction* top = ActionOf(bar->actions(), path.front());
      if (!top || !top->isVisible()) throw EUserInput("'" + path.front()->Name() + "' is not on the menu bar");
      MouseAt(bar, bar->actionGeometry(top).center(), TMouseAction::Click, mbLeft, {});
      shown = top->menu();
      path.erase(path.begin());
      if (path.empty()) {
        // A menu of the bar opened for its own sake (its click enables its
        // items): the user looks and closes it again.
        CloseMenus();
        return;
      }
    }
    for (size_t level = 0; level < path.size(); ++level) {
      if (!shown || !shown->isVisible()) throw EUserInput("the menu of '" + path[level]->Name() + "' did not open");
      QAction* action = ActionOf(shown->actions(), path[level]);
      if (!action || !action->isVisible()) {
        CloseMenus();
        throw EUserInput("'" + path[level]->Name() + "' is not shown in its menu");
      }
      QRect rect = shown->actionGeometry(action);
      if (level + 1 == path.size()) {
        MouseAt(shown, rect.center(), TMouseAction::Click, mbLeft, {});
        CloseMenus();  // a disabled item leaves its menu open, as for the user
        return;
      }
      // A submenu opens when the mouse rests on its item.
      shown->setActiveAction(action);
      Settle();
      QMenu* parent = shown;
      shown = action->menu();
      if (shown && !shown->isVisible()) {
        shown->popup(parent->mapToGlobal(rect.topRight()));
        Settle();
      }
    }
  }

  void Wheel(TControl* control, int steps) override {
    TQtPeer* peer = ShownPeer(control);
    QWidget* widget = peer->MouseWidget();
    QPoint at = widget->rect().center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      QApplication::keyboardModifiers(), Qt::NoScrollPhase, false);
    Send(Hit(widget, at), &event);
    Settle();
  }

  bool HasFocus(TControl* control) const override {
    auto* peer = control ? static_cast<TQtPeer*>(control->Peer()) : nullptr;
    QWidget* focus = QApplication::focusWidget();
    if (!peer || !peer->Widget() || !focus) return false;
    return focus == peer->Widget() || peer->Widget()->isAncestorOf(focus);
  }

  void Settle() override { ProcessQtEvents(); }

 private:
  // The deepest widget at the point and the point in its coordinates.
  static QWidget* Hit(QWidget* widget, QPoint& at) {
    QWidget* child = widget->childAt(at);
    if (!child) return widget;
    at = child->mapFrom(widget, at);
    return child;
  }

  void MouseAt(QWidget* widget, QPoint at, TMouseAction action, TMouseButton button, TShiftState shift) {
    QWidget* target = Hit(widget, at);
    const Qt::MouseButton b = button == mbRight ? Qt::RightButton : button == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
    const Qt::KeyboardModifiers m = ModifiersOf(shift);
    QPointer<QWidget> guard(target);
    switch (action) {
      case TMouseAction::Press: QTest::mousePress(target, b, m, at); break;
      case TMouseAction::Release: QTest::mouseRelease(target, b, m, at); break;
      case TMouseAction::Click:
        QTest::mousePress(target, b, m, at);
        if (guard) QTest::mouseRelease(target, b, m, at);
        break;
      case TMouseAction::DoubleClick:
        // What the window system sends for two clicks in quick succession.
        QTest::mousePress(target, b, m, at);
        if (guard) QTest::mouseRelease(target, b, m, at);
        if (guard) QTest::mouseDClick(target, b, m, at);
        if (guard) QTest::mouseRelease(target, b, m, at);
        break;
    }
    Settle();
  }

  // The widget a person's key reaches: an open popup's, else the focused
  // widget of the form's window, else the window itself.
  static QWidget* KeyTarget(TCustomForm* form) {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    QWidget* window = nullptr;
    if (form && form->Peer()) window = static_cast<TQtPeer*>(form->Peer())->Widget();
    QWidget* focus = QApplication::focusWidget();
    if (focus && (!window || focus->window() == window)) return focus;
    if (window) {
      // No widget of the window has the focus (its focused control was
      // hidden, as the grid of a page left): the window takes the key.
      if (!window->isActiveWindow()) window->activateWindow();
      return window;
    }
    if (focus) return focus;
    if (QWidget* active = QApplication::activeWindow()) return active;
    throw EUserInput("no window takes keys");
  }

  void ChooseComboItem(QComboBox* combo, int index, const std::string& name) {
    if (index < 0 || index >= combo->count()) throw EUserInput("'" + name + "' has no item " + std::to_string(index));
    // A click on the arrow drops the list down; a click on the item chooses it.
    MouseAt(combo, QPoint(combo->width() - 6, combo->height() / 2), TMouseAction::Click, mbLeft, {});
    QAbstractItemView* view = combo->view();
    if (!view->isVisible()) throw EUserInput("the list of '" + name + "' did not drop down");
    const QModelIndex item = combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
    view->scrollTo(item);
    // The mouse goes to the item, then clicks it: the list ignores a
    // release that comes soon after its opening without the mouse moving
    // (the release of the click that opened it).
    QWidget* viewport = view->viewport();
    const QPoint at = view->visualRect(item).center();
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    Send(viewport, &move);
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    MouseAt(viewport, at, TMouseAction::Click, mbLeft, {});
  }

  static QAction* ActionOf(const QList<QAction*>& actions, TMenuItem* item) {
    for (QAction* a : actions)
      if (a->property("pmv21Item").value<quintptr>() == quintptr(item)) return a;
    return nullptr;
  }

  static QMenuBar* MenuBarOf(TMenu* menu) {
    for (int i = 0; i < Screen->FormCount(); ++i) {
      TCustomForm* form = Screen->Forms(i);
      if (form->Menu() == menu && form->Peer())
        if (QMenuBar* bar = static_cast<TFormPeer*>(form->Peer())->MenuBar(); bar && bar->isVisible()) return bar;
    }
    throw EUserInput("the menu bar of '" + menu->Name() + "' is not shown");
  }

  // The popup menu open on the screen; opened first where its control
  // would open it (a right click shows it at the mouse).
  QMenu* ShownPopup(TPopupMenu* popup) {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (shown && shown->property("pmv21Menu").value<quintptr>() == quintptr(popup)) return shown;
    CloseMenus();
    TCustomForm* form = Screen->ActiveForm();
    int x = form ? form->ClientWidth() / 2 : 0, y = form ? form->ClientHeight() / 2 : 0;
    if (auto* control = dynamic_cast<TControl*>(popup->PopupComponent)) {
      TPoint origin = control->FormOrigin();
      x = origin.X + control->Width() / 2;
      y = origin.Y + control->Height() / 2;
    }
    Guard([&] { popup->Popup(x, y); });
    Settle();
    shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!shown) throw EUserInput("the popup menu '" + popup->Name() + "' did not open");
    return shown;
  }

  static void CloseMenus() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
      QApplication::processEvents();
      if (popup == QApplication::activePopupWidget()) break;
    }
  }
};

}  // namespace

std::unique_ptr<TUserInput> MakeUserInput() { return std::make_unique<TQtUserInput>(); }

}  // namespace pmv21_qt
