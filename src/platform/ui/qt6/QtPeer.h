#pragma once
// Inside the Qt widgetset: the peer base, the converters between the model's
// values and Qt's, and the registry that picks a control's peer by class.
// Only the widgetset's own files and its tests include this header.
//
// The peers live in files that follow the model's units (QtStdCtrls.cpp,
// QtExtCtrls.cpp, QtComCtrls.cpp, QtGrids.cpp, QtForms.cpp); each family
// file has one function that registers its peers, and the widgetset calls
// them all (RegisterAllPeers) when it is made. A new control registers its
// peer in that function of its own file:
//
//   registry.RegisterPeer<TCustomEdit, TEditPeer>();
//
// Registration is explicit rather than done by static initialisers: the
// widgetset is a static library, and the linker leaves out an object file
// that nothing references, together with any registration it would run; the
// order of such initialisers across files is unspecified as well. Calling
// the functions from the widgetset references every family file and fills
// the registry before the first form is shown.

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/ui/Canvas.h"
#include "platform/ui/Forms.h"

class QAbstractButton;
class QAbstractItemView;
class TUserInput;
class QMouseEvent;
class QPainter;
class TDialogService;

namespace pmv21_qt {

// ---------------------------------------------------------------------------
// Converters

QString Q(const std::string& s);   // UTF-8 -> QString
std::string S(const QString& s);   // QString -> UTF-8
QColor QC(TColor c);
QFont QF(const TFont& f);          // with the CJK fallback family
QImage QI(const TBitmap& b);       // the transparent colour becomes alpha 0
Qt::Alignment QA(TAlignment a);    // vertically centred
Qt::CursorShape QCursorShape(TCursor c);
TShiftState ShiftOf(Qt::KeyboardModifiers m, int key = 0);  // Backtab counts as Shift
// The class library's key code -> the Qt key it is pressed as (0 for none).
int QtKeyOf(uint16_t code);
// The normal and disabled faces of a button glyph; empty for no glyph.
QIcon IconOf(const TBitmap& glyph, int numGlyphs);

// The family Qt falls back to for CJK text in every font.
inline constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

// Runs model code called from a Qt signal or event: exceptions go to the
// application's handler, as they would at the top of a message loop.
template <class F>
void Guard(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    // Nothing may leave a Qt event handler, not even a failure to show it.
    try {
      Application->HandleException(e);
    } catch (const std::exception& shown) {
      std::fprintf(stderr, "pmv21: %s (while showing: %s)\n", shown.what(), e.what());
    }
  }
}

// Held while the widgetset itself changes widgets: the signals this raises
// are not input and must not reach the model.
struct TSync {
  TSync();
  ~TSync();
  TSync(const TSync&) = delete;
  TSync& operator=(const TSync&) = delete;
  static bool Active();
};

// ---------------------------------------------------------------------------
// Peers

class TQtPeer : public TControlPeer {
 public:
  explicit TQtPeer(TControl* control) : control_(control) {}
  ~TQtPeer() override;

  TControl* Control() const { return control_; }
  QWidget* Widget() const { return widget_.data(); }
  virtual QWidget* Container() const { return widget_.data(); }
  virtual QWidget* FocusWidget() const { return widget_.data(); }
  // Clicks of the left button on the widget itself run the control's Click.
  virtual bool ClicksOnRelease() const { return false; }
  // A mouse event on the widget the peer handles all by itself (true: it
  // took it, the control sees nothing of it).
  virtual bool OwnMouse(QMouseEvent*) { return false; }
  // The widget that takes the mouse over the control's client area (a
  // scroll area's viewport, else the widget itself).
  QWidget* MouseWidget() const;
  // Tells the model the layout the widget shows (scrolled, resized) before
  // the model is asked what lies under the mouse.
  virtual void SyncLayout() {}
  // Where an item (a list's row, a tab, a combo box's entry) or a cell is
  // shown, scrolled into view first: the widget that takes the mouse there
  // and the item's rectangle in its coordinates. False when the control has
  // no such item or it cannot be shown.
  virtual bool ItemPlace(int /*index*/, QWidget*& /*widget*/, QRect& /*rect*/) { return false; }
  virtual bool CellPlace(int /*col*/, int /*row*/, QWidget*& /*widget*/, QRect& /*rect*/) { return false; }

  void Changed(TControlChange what) override;
  void PaintNow() override { PaintWidgetNow(widget_.data(), false); }

  // Paints a shown widget and its children at once. With waitForWindow a
  // window the window system has not exposed yet is first given the
  // window-system events that expose it (no user input, and the model's
  // posted messages wait for the event loop).
  static void PaintWidgetNow(QWidget* widget, bool waitForWindow);

  // The widget a child control's widget goes into; nullptr for none.
  static QWidget* ParentWidget(TControl* control);

 protected:
  // A click on the button clicks the control; with resync the button then
  // shows the control's state again (a handler may have refused the change).
  void ForwardClicks(QAbstractButton* b, bool resync = false);

  void Init(QWidget* w);
  virtual void ApplyBounds();
  virtual QPalette::ColorRole BackgroundRole() const { return QPalette::Window; }
  virtual void ApplyColor();
  virtual void ApplyFont();
  void ApplyZOrder();
  virtual void Refresh(TControlChange) {}

  TControl* control_;
  QPointer<QWidget> widget_;
};

// Where an item of a view is shown, scrolled into view first (ItemPlace).
bool ViewItemPlace(QAbstractItemView* view, int row, int col, QWidget*& widget, QRect& rect);

// The peer of the widget or of its nearest parent with one; nullptr.
TQtPeer* PeerOf(const QObject* o);

// The canvas of a widget that paints: the model's drawing goes to the
// painter. Every owner-drawn control paints through this one canvas.
class TQtCanvas : public TCanvas {
 public:
  explicit TQtCanvas(QPainter& painter) : painter_(painter) {}

 protected:
  void Paint(const TCanvasOp& op) override;

 private:
  QPainter& painter_;
};
QRect QR(const TRect& r);
TRect TR(const QRect& r);

// ---------------------------------------------------------------------------
// Peers by model class

class TPeerRegistry {
 public:
  using TMake = std::unique_ptr<TQtPeer> (*)(TControl* control);

  // Controls of class TModel and its descendants get a TPeer, unless a
  // descendant class has a peer of its own.
  template <class TModel, class TPeer>
  void RegisterPeer() {
    Register(TModel::StaticClass(), [](TControl* c) -> std::unique_ptr<TQtPeer> {
      return std::make_unique<TPeer>(static_cast<TModel*>(c));
    });
  }
  // Replaces an earlier registration of the same class.
  void Register(TClass cls, TMake make);

  // The maker registered for the class or its nearest registered ancestor;
  // nullptr when there is none along the class-parent chain.
  TMake Find(TClass cls) const;
  // The control's peer; a plain widget for a control of no registered class.
  std::unique_ptr<TQtPeer> MakePeer(TControl* control) const;

 private:
  std::unordered_map<TClass, TMake> makers_;
};

// ---------------------------------------------------------------------------
// The family files

void RegisterStdCtrlsPeers(TPeerRegistry& registry);
void RegisterExtCtrlsPeers(TPeerRegistry& registry);
void RegisterComCtrlsPeers(TPeerRegistry& registry);
void RegisterGridsPeers(TPeerRegistry& registry);
void RegisterFormsPeers(TPeerRegistry& registry);
// Every family above, in one registry.
void RegisterAllPeers(TPeerRegistry& registry);

// Shows the popup menu at the point (x, y) of the active form's client area.
void PopupMenuAt(TPopupMenu* menu, int x, int y);

// Keys, mouse, focus, closing and resizing of the widgets, into the model
// (an application-wide event filter).
std::unique_ptr<QObject> MakeInputBridge();

// Real key and mouse events for scripts and tests (UserInput.h).
std::unique_ptr<TUserInput> MakeUserInput();

// Message boxes, modal forms and file choosers as Qt dialogs.
std::unique_ptr<TDialogService> MakeDialogService();

}  // namespace pmv21_qt
