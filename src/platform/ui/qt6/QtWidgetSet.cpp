/*
 * Installs the Qt widgetset into the model's global hooks and takes it out again. The constructor
 * saves the widget set and dialog service it replaces, then swaps in its own peer factory,
 * dialogs, application event filter, font, text measure, cursor handler, message wake-up and popup
 * hook; the destructor clears or restores each of them. Posted model messages are drained from a
 * zero-delay Qt timer, and a pending flag keeps the posts coalesced. While PaintWidgetNow runs a
 * synchronous repaint, that drain is put off and started again once the outermost paint ends.
 */
#include "platform/ui/qt6/QtWidgetSet.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWindow>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/qt6/QtPeer.h"

using namespace pmv21_qt;

namespace {

// Makes each control's peer from the registry the family files fill.
class TQtPeerFactory : public TWidgetSet {
 public:
  // The registry is filled once here; every later CreatePeer only looks the control up in it.
  TQtPeerFactory() { RegisterAllPeers(registry_); }
  std::unique_ptr<TControlPeer> CreatePeer(TControl* control) override { return registry_.MakePeer(control); }
  bool GrabFormToPng(TCustomForm* form, const std::string& fileName) override {
    return ::GrabFormToPng(form, fileName);
  }
  TUserInput* UserInput() override { return input_.get(); }

 private:
  TPeerRegistry registry_;
  std::unique_ptr<TUserInput> input_ = MakeUserInput();
};

// While a window is painted at once, the model's posted messages wait: the
// task that asked for the paint is still running.
int gPaintingNow = 0;
// Set by the wake-up timer when it fires during a paint, and consumed by PaintWidgetNow once the
// paint depth returns to zero.
bool gWakeDeferred = false;

}  // namespace

// Nested calls share the counter: with depth 0 → 1 → 2 and back, only the return to 0 releases a
// deferred wake-up.
void TQtPeer::PaintWidgetNow(QWidget* widget, bool waitForWindow) {
  if (!widget || !widget->isVisible()) return;
  QPointer<QWidget> guard(widget);  // the events may take it away
  ++gPaintingNow;
  if (waitForWindow) {
    QWindow* window = widget->window()->windowHandle();
    // User input is excluded, so only the expose and other system events run before the repaint
    // and no click or key is handled in the middle of it.
    if (window && !window->isExposed()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  if (guard) guard->repaint();
  --gPaintingNow;
  if (gPaintingNow == 0 && gWakeDeferred) {
    gWakeDeferred = false;
    // Goes through OnMessagePosted, which queues a fresh timer, rather than draining messages
    // while still inside the caller's paint.
    if (Application->OnMessagePosted) Application->OnMessagePosted();
  }
}

struct TQtWidgetSet::TImpl {
  TQtPeerFactory factory;
  std::unique_ptr<QObject> bridge = MakeInputBridge();
  std::unique_ptr<TDialogService> dialogs = MakeDialogService();
  TDialogService* previousDialogs = nullptr;
  TWidgetSet* previousWidgets = nullptr;
  bool overrideCursor = false;
  // True while one zero-delay drain is queued, so a burst of posts schedules only one timer.
  bool wakePending = false;
};

TQtWidgetSet::TQtWidgetSet() : impl_(std::make_unique<TImpl>()) {
  if (!QApplication::instance()) throw EInvalidOperation("The Qt widgetset needs a QApplication");
  // The previous set and dialog service are saved first so that the destructor can put them back.
  impl_->previousWidgets = WidgetSet();
  SetWidgetSet(&impl_->factory);
  impl_->previousDialogs = SetDialogService(impl_->dialogs.get());
  qApp->installEventFilter(impl_->bridge.get());
  QFont appFont = QApplication::font();
  appFont.setFamilies({appFont.family(), QString(kCjkFamily)});
  QApplication::setFont(appFont);
  SetTextMeasure([](const TFont& font, const std::string& text) {
    QFontMetrics m(QF(font));
    QString t = Q(text);
    return TSize{m.horizontalAdvance(t), m.height()};
  });
  TImpl* impl = impl_.get();
  // Qt stacks override cursors, so the one pushed before is popped first and at most one is held;
  // crDefault pushes none.
  Screen->OnCursorChanged = [impl] {
    TCursor c = Screen->Cursor();
    if (impl->overrideCursor) QApplication::restoreOverrideCursor();
    impl->overrideCursor = c != crDefault;
    if (impl->overrideCursor) QApplication::setOverrideCursor(QCursor(QCursorShape(c)));
  };
  Application->OnMessagePosted = [impl] {
    if (impl->wakePending) return;
    impl->wakePending = true;
    QTimer::singleShot(0, [impl] {
      // Cleared before the paint check, so a post arriving from now on queues a new timer even if
      // this run is deferred.
      impl->wakePending = false;
      if (gPaintingNow > 0) {
        gWakeDeferred = true;
        return;
      }
      Guard([] { Application->ProcessMessages(); });
    });
  };
  TPopupMenu::ShowHook = PopupMenuAt;
}

TQtWidgetSet::~TQtWidgetSet() {
  // Peers are destroyed first, while the factory and hooks they may use are still installed.
  for (int i = 0; i < Screen->FormCount(); ++i) Screen->Forms(i)->DestroyPeers();
  qApp->removeEventFilter(impl_->bridge.get());
  if (impl_->overrideCursor) QApplication::restoreOverrideCursor();
  Screen->OnCursorChanged = nullptr;
  Application->OnMessagePosted = nullptr;
  TPopupMenu::ShowHook = nullptr;
  SetTextMeasure(nullptr);
  SetDialogService(impl_->previousDialogs);
  SetWidgetSet(impl_->previousWidgets);
}

QWidget* WidgetOf(TControl* control) {
  auto* peer = control ? static_cast<TQtPeer*>(control->Peer()) : nullptr;
  return peer ? peer->Widget() : nullptr;
}

void ProcessQtEvents() {
  // A second pass handles events posted while the first pass ran.
  QApplication::processEvents();
  QApplication::processEvents();
}

bool GrabFormToPng(TCustomForm* form, const std::string& fileName) {
  QWidget* w = WidgetOf(form);
  if (!w) return false;
  ProcessQtEvents();
  QPixmap content = w->grab();
  // The caption strip is kCaptionHeight plus 3 pixels; a 200×100 client grab becomes a 200×(100 +
  // kCaptionHeight + 3) image.
  const int caption = TCustomForm::kCaptionHeight + 3;
  QPixmap out(content.width(), content.height() + caption);
  out.fill(QC(clBtnFace));
  QPainter p(&out);
  p.fillRect(0, 0, out.width(), caption, QC(form->Active() ? clActiveCaption : clInactiveCaption));
  QFont f = QF(*Screen->MenuFont());
  f.setBold(true);
  p.setFont(f);
  p.setPen(QC(clCaptionText));
  p.drawText(QRect(6, 0, out.width() - 12, caption), Qt::AlignVCenter | Qt::AlignLeft, Q(form->Caption()));
  p.drawPixmap(0, caption, content);
  p.end();
  return out.save(Q(fileName), "PNG");
}

namespace {
// A plain pointer: no destructor of its own may run at exit, when Qt may be
// gone already.
TQtWidgetSet* gRunningWidgetSet = nullptr;
}  // namespace

bool EnsureQtWidgetSet() {
  if (gRunningWidgetSet != nullptr) return true;
  if (!QApplication::instance()) return false;
  // Allocated with new and kept in a plain pointer; only ReleaseQtWidgetSet deletes it.
  gRunningWidgetSet = new TQtWidgetSet();
  return true;
}

void ReleaseQtWidgetSet() {
  // Once Qt is gone nothing of it may be touched any more: the widgetset is
  // then left as it is.
  if (gRunningWidgetSet != nullptr && QApplication::instance()) delete gRunningWidgetSet;
  // Cleared in either case, so a later EnsureQtWidgetSet builds a new widgetset once a
  // QApplication exists.
  gRunningWidgetSet = nullptr;
}
