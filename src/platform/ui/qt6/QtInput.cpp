// The input bridge: keys, mouse, focus, closing, resizing and painting of
// the widgets go back into the model.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include "platform/ui/qt6/QtForms.h"
#include "platform/ui/qt6/QtPeer.h"
#include "platform/ui/qt6/QtWidgetSet.h"

namespace pmv21_qt {
namespace {

// The keys with names, in both directions; the first row of a key code is
// the Qt key it is sent as (Return, not the keypad's Enter; Tab, not Backtab).
struct TNamedKey {
  int QtKey;
  uint16_t Code;
};
constexpr TNamedKey kNamedKeys[] = {
    {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Tab, VK_TAB},        {Qt::Key_Backtab, VK_TAB},    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Delete, VK_DELETE},  {Qt::Key_Insert, VK_INSERT},  {Qt::Key_Home, VK_HOME},
    {Qt::Key_End, VK_END},        {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_Left, VK_LEFT},      {Qt::Key_Up, VK_UP},          {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},      {Qt::Key_Space, VK_SPACE},    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},
};

// Qt key -> the class library's key code (0 when it has none).
uint16_t VirtualKey(const QKeyEvent* e) {
  int k = e->key();
  bool keypad = e->modifiers() & Qt::KeypadModifier;
  if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t(VK_NUMPAD0 + (k - Qt::Key_0));
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return uint16_t('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return uint16_t(VK_F1 + (k - Qt::Key_F1));
  for (const TNamedKey& named : kNamedKeys)
    if (named.QtKey == k) return named.Code;
  switch (k) {
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus: return keypad ? VK_ADD : 0;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : 0;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : 0;
    default: return 0;
  }
}

}  // namespace

int QtKeyOf(uint16_t code) {
  if (code >= 'A' && code <= 'Z') return Qt::Key_A + (code - 'A');
  if (code >= '0' && code <= '9') return Qt::Key_0 + (code - '0');
  if (code >= VK_F1 && code <= VK_F12) return Qt::Key_F1 + (code - VK_F1);
  for (const TNamedKey& named : kNamedKeys)
    if (named.Code == code) return named.QtKey;
  return 0;
}

namespace {

class TBridge : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        // At the focused widget; a window without one (its focused control
        // was hidden or disabled) takes the keys itself.
        if (obj == QApplication::focusWidget() ||
            (QApplication::focusWidget() == nullptr && obj->isWidgetType() && static_cast<QWidget*>(obj)->isWindow()))
          return Key(obj, static_cast<QKeyEvent*>(event));
        return false;
      case QEvent::FocusIn:
        if (obj == QApplication::focusWidget() && !TSync::Active()) FocusIn(obj);
        return false;
      case QEvent::Close:
        return Close(obj, static_cast<QCloseEvent*>(event));
      case QEvent::WindowActivate:
        Activated(obj);
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        return Mouse(obj, static_cast<QMouseEvent*>(event));
      case QEvent::Resize:
        Resized(obj);
        return false;
      case QEvent::Paint:
        Painted(obj);
        return false;
      default: return false;
    }
  }

 private:
  static TCustomForm* FormOf(const QObject* obj) {
    TQtPeer* peer = PeerOf(obj);
    return peer ? peer->Control()->ParentForm() : nullptr;
  }

  bool Key(QObject* obj, QKeyEvent* e) {
    TCustomForm* form = FormOf(obj);
    if (!form) return false;
    uint16_t key = VirtualKey(e);
    TShiftState shift = ShiftOf(e->modifiers(), e->key());
    bool eaten = false;
    if (e->type() == QEvent::KeyRelease) {
      if (key) Guard([&] { form->HandleKeyUp(key, shift); });
      return false;
    }
    // A key the program refused (its message has said why) goes no further:
    // Qt would act on it again (a Tab refused by the field being left would
    // move the focus, and the field would refuse it a second time).
    bool handled = false;
    if (key) {
      Guard([&] {
        eaten = form->HandleKeyDown(key, shift);
        handled = true;
      });
      if (eaten || !handled) return true;
    }
    QString text = e->text();
    if (text.isEmpty()) return false;
    // Enter, Escape and Backspace type control characters too.
    for (char32_t ch : text.toUcs4()) {
      if (ch == 127) ch = 8;
      char32_t typed = ch;
      handled = false;
      Guard([&] {
        eaten = form->HandleKeyPress(typed);
        handled = true;
      });
      if (eaten || !handled) return true;
      if (typed != ch) {
        if (auto* le = qobject_cast<QLineEdit*>(obj)) {
          le->insert(QString::fromUcs4(&typed, 1));
          return true;
        }
      }
    }
    return false;
  }

  void FocusIn(QObject* obj) {
    TQtPeer* peer = PeerOf(obj);
    if (!peer) return;
    auto* control = dynamic_cast<TWinControl*>(peer->Control());
    TCustomForm* form = control ? control->ParentForm() : nullptr;
    if (!form || control == form || form->ActiveControl() == control) return;
    bool ok = false;
    Guard([&] {
      form->SetFocusedControl(control);
      ok = true;
    });
    if (!ok) {
      // The control being left refused: the focus goes back to it.
      QTimer::singleShot(0, [form = QPointer<QWidget>(WidgetOf(form)), f = form] {
        if (form && f->Peer()) static_cast<TFormPeer*>(f->Peer())->Focus();
      });
    }
  }

  // A window the window system activates (a dialog shown, the user coming
  // back) puts the keyboard where the form's active control is, whatever
  // widget Qt would choose.
  void Activated(QObject* obj) {
    TQtPeer* peer = PeerOf(obj);
    if (!peer || peer->Widget() != obj || !dynamic_cast<TCustomForm*>(peer->Control())) return;
    QTimer::singleShot(0, peer->Widget(), [widget = QPointer<QWidget>(peer->Widget())] {
      if (!widget || !widget->isActiveWindow()) return;
      if (auto* form = dynamic_cast<TFormPeer*>(PeerOf(widget))) form->Focus();
    });
  }

  bool Close(QObject* obj, QCloseEvent* e) {
    TQtPeer* peer = PeerOf(obj);
    if (!peer || peer->Widget() != obj) return false;
    auto* form = dynamic_cast<TCustomForm*>(peer->Control());
    if (!form) return false;
    e->ignore();
    Guard([&] { form->Close(); });
    return true;
  }

  bool Mouse(QObject* obj, QMouseEvent* e) {
    TQtPeer* peer = PeerOf(obj);
    if (peer && e->type() == QEvent::MouseMove && peer->MouseWidget() == obj) {
      if (peer->Widget() == obj && peer->OwnMouse(e)) return true;
      MouseMoved(peer, e);
      return false;  // the widget still hovers, drags and selects
    }
    if (!peer || peer->Widget() != obj) return false;
    TControl* c = peer->Control();
    TMouseButton button = e->button() == Qt::RightButton  ? mbRight
                          : e->button() == Qt::MiddleButton ? mbMiddle
                                                            : mbLeft;
    TShiftState shift = ShiftOf(e->modifiers());
    int x = int(e->position().x()), y = int(e->position().y());
    if (peer->OwnMouse(e)) return true;
    if (e->type() == QEvent::MouseMove) return false;
    if (e->type() == QEvent::MouseButtonRelease && button == mbRight) {
      Guard([&] { c->MouseUp(button, shift, x, y); });
      return true;
    }
    if (!peer->ClicksOnRelease()) return false;
    Guard([&] {
      if (e->type() == QEvent::MouseButtonPress) c->MouseDown(button, shift, x, y);
      if (e->type() == QEvent::MouseButtonDblClick) c->DblClick();
      if (e->type() == QEvent::MouseButtonRelease) {
        c->MouseUp(button, shift, x, y);
        if (button == mbLeft && c->IsEnabled()) c->Click();
      }
    });
    return true;
  }

  static void MouseMoved(TQtPeer* peer, QMouseEvent* e) {
    TControl* c = peer->Control();
    TShiftState shift = ShiftOf(e->modifiers());
    if (e->buttons() & Qt::LeftButton) shift.Include(ssLeft);
    if (e->buttons() & Qt::RightButton) shift.Include(ssRight);
    if (e->buttons() & Qt::MiddleButton) shift.Include(ssMiddle);
    int x = int(e->position().x()), y = int(e->position().y());
    Guard([&] {
      peer->SyncLayout();
      c->MouseMove(shift, x, y);
    });
  }

  void Resized(QObject* obj) {
    if (TSync::Active()) return;
    TQtPeer* peer = PeerOf(obj);
    if (!peer || peer->Widget() != obj) return;
    auto* form = dynamic_cast<TCustomForm*>(peer->Control());
    if (!form || !form->Visible()) return;
    auto* fp = static_cast<TFormPeer*>(peer);
    QSize s = static_cast<QWidget*>(obj)->size();
    int cw = s.width(), ch = s.height() - fp->MenuHeight();
    if (cw == form->ClientWidth() && ch == form->ClientHeight()) return;
    Guard([&] {
      form->SetClientWidth(cw);
      form->SetClientHeight(ch);
    });
  }

  void Painted(QObject* obj) {
    TQtPeer* peer = PeerOf(obj);
    if (!peer || peer->Widget() != obj) return;
    auto* form = dynamic_cast<TCustomForm*>(peer->Control());
    if (!form) return;
    QPointer<QObject> guard(obj);
    QTimer::singleShot(0, [guard, form] {
      if (guard && form->Visible()) Guard([&] { form->Paint(); });
    });
  }
};

}  // namespace

std::unique_ptr<QObject> MakeInputBridge() { return std::make_unique<TBridge>(); }

}  // namespace pmv21_qt
