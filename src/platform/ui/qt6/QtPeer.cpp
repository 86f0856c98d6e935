/*
 * Converts the model's strings, colours, fonts, bitmaps, alignments, cursors and modifiers to
 * Qt's, and holds the behaviour every control's Qt peer shares. Init records the peer in a map
 * from widget to peer, so PeerOf can walk up from any QObject to the control behind it. Init then
 * applies the bounds, the font, the colour and a set of change kinds, with visibility last; each
 * later Changed call applies one kind and then lets the subclass's Refresh finish it. Every such
 * change runs inside a TSync, so the signals it raises do not reach the model. The registry picks
 * a maker along the class-parent chain and falls back to a plain widget.
 */
#include "platform/ui/qt6/QtPeer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>

#include "platform/ui/ExtCtrls.h"

namespace pmv21_qt {

// The explicit length keeps a string with embedded zero bytes whole.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string S(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), size_t(b.size()));
}

QColor QC(TColor c) {
  int32_t rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}


QFont QF(const TFont& f) {
  QFont q;
  q.setFamilies({Q(f.Name()), QString(kCjkFamily)});
  // The sign of Height is dropped and small sizes are raised: Height -11 gives 11 pixels, and
  // Height 0 or 3 gives 6.
  q.setPixelSize(std::max(std::abs(f.Height()), 6));
  q.setBold(f.Style().Contains(fsBold));
  q.setItalic(f.Style().Contains(fsItalic));
  q.setUnderline(f.Style().Contains(fsUnderline));
  q.setStrikeOut(f.Style().Contains(fsStrikeOut));
  return q;
}

QImage QI(const TBitmap& b) {
  QImage img(b.Width(), b.Height(), QImage::Format_ARGB32);
  TColor t = b.TransparentColor();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      TColor c = b.Pixel(x, y);
      // Alpha is 0 only when the bitmap is marked Transparent and the pixel equals its transparent
      // colour; every other pixel is opaque.
      int alpha = b.Transparent && c == t ? 0 : 255;
      img.setPixel(x, y, qRgba(GetRValue(c), GetGValue(c), GetBValue(c), alpha));
    }
  return img;
}

Qt::Alignment QA(TAlignment a) {
  switch (a) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter: return Qt::AlignCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

Qt::CursorShape QCursorShape(TCursor c) {
  switch (c) {
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crAppStart: return Qt::BusyCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crCross: return Qt::CrossCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crHSplit:
    case crSizeWE: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crNo: return Qt::ForbiddenCursor;
    default: return Qt::ArrowCursor;
  }
}

TShiftState ShiftOf(Qt::KeyboardModifiers m, int key) {
  TShiftState s;
  // Backtab counts as Shift even when the Shift modifier flag is not set.
  if ((m & Qt::ShiftModifier) || key == Qt::Key_Backtab) s.Include(ssShift);
  if (m & Qt::ControlModifier) s.Include(ssCtrl);
  if (m & Qt::AltModifier) s.Include(ssAlt);
  return s;
}

QIcon IconOf(const TBitmap& glyph, int numGlyphs) {
  if (glyph.Empty()) return {};
  QIcon icon;
  TBitmap part;
  // The same part bitmap receives the up face and then the disabled face, and each is added to the
  // icon before it is overwritten.
  GlyphImage(glyph, numGlyphs, bsUp, part);
  icon.addPixmap(QPixmap::fromImage(QI(part)), QIcon::Normal);
  GlyphImage(glyph, numGlyphs, bsDisabled, part);
  icon.addPixmap(QPixmap::fromImage(QI(part)), QIcon::Disabled);
  return icon;
}

namespace {
// Entries are added by Init and removed by the peer's destructor.
std::unordered_map<const QObject*, TQtPeer*> gPeers;
int gSyncing = 0;  // > 0 while the widgetset itself changes widgets
}  // namespace

// A counter rather than a flag, so nested TSync scopes keep Active true until the outermost one
// ends.
TSync::TSync() { ++gSyncing; }
TSync::~TSync() { --gSyncing; }
bool TSync::Active() { return gSyncing > 0; }

// ---------------------------------------------------------------------------
// Peers

TQtPeer::~TQtPeer() {
  // widget_ is a QPointer, so it is null once Qt has destroyed the widget, and the destructor then
  // does nothing.
  if (widget_) {
    gPeers.erase(widget_.data());
    delete widget_.data();
  }
}

void TQtPeer::Changed(TControlChange what) {
  if (!widget_) return;
  TSync sync;
  switch (what) {
    case ccBounds: ApplyBounds(); break;
    case ccVisible: widget_->setVisible(control_->Visible()); break;
    case ccEnabled: widget_->setEnabled(control_->Enabled()); break;
    case ccColor: ApplyColor(); break;
    case ccFont: ApplyFont(); break;
    case ccHint:
      widget_->setToolTip(control_->ShowHint() && Application->ShowHint
                              ? Q(GetShortHint(control_->Hint()))
                              : QString());
      break;
    case ccCursor:
      // unsetCursor lets the widget show its parent's cursor rather than forcing an arrow.
      if (control_->Cursor() == crDefault) widget_->unsetCursor();
      else widget_->setCursor(QCursorShape(control_->Cursor()));
      break;
    case ccChildren: ApplyZOrder(); break;
    default: break;
  }
  // Refresh runs for every kind, handled above or not, so a subclass can add to any of them.
  Refresh(what);
}

QWidget* TQtPeer::ParentWidget(TControl* control) {
  if (!control->Parent() || !control->Parent()->Peer()) return nullptr;
  // Container rather than Widget, so a peer can place its children in an inner widget.
  return static_cast<TQtPeer*>(control->Parent()->Peer())->Container();
}

void TQtPeer::ForwardClicks(QAbstractButton* b, bool resync) {
  QObject::connect(b, &QAbstractButton::clicked, b, [this, resync] {
    // Clicks caused by the widgetset's own changes are ignored; the resync itself runs under
    // TSync.
    if (TSync::Active()) return;
    Guard([&] { control_->Click(); });
    if (resync) {
      TSync sync;
      Refresh(ccState);
    }
  });
}

bool ViewItemPlace(QAbstractItemView* view, int row, int col, QWidget*& widget, QRect& rect) {
  const QModelIndex index = view->model()->index(row, col);
  if (!index.isValid()) return false;
  view->scrollTo(index);
  widget = view->viewport();
  // Only the part inside the viewport counts, so a row scrolled out of view yields an empty
  // rectangle and false.
  rect = view->visualRect(index).intersected(widget->rect());
  return !rect.isEmpty();
}

QWidget* TQtPeer::MouseWidget() const {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget_.data())) return area->viewport();
  return widget_.data();
}

void TQtPeer::Init(QWidget* w) {
  widget_ = w;
  // Registered before anything is applied, so PeerOf already finds the peer while the setters
  // below run.
  gPeers[w] = this;
  TSync sync;
  // Moves with no button held reach only the controls that listen to them.
  if (control_->OnMouseMove) MouseWidget()->setMouseTracking(true);
  ApplyBounds();
  ApplyFont();
  ApplyColor();
  // Visibility is set after every other change kind, so the widget appears only once it is fully
  // set up.
  for (TControlChange c : {ccText, ccHint, ccCursor, ccContent, ccState, ccOther, ccEnabled})
    Changed(c);
  widget_->setVisible(control_->Visible());
}

void TQtPeer::ApplyBounds() {
  widget_->setGeometry(control_->Left(), control_->Top(), control_->Width(), control_->Height());
}

void TQtPeer::ApplyColor() {
  QPalette p = widget_->palette();
  p.setColor(BackgroundRole(), QC(control_->Color()));
  p.setColor(QPalette::WindowText, QC(control_->Font()->Color()));
  p.setColor(QPalette::Text, QC(control_->Font()->Color()));
  p.setColor(QPalette::ButtonText, QC(control_->Font()->Color()));
  widget_->setPalette(p);
  // The background is filled only for the Window role, and only when there is no parent or the
  // colour differs from the parent's; otherwise the parent shows through.
  if (BackgroundRole() == QPalette::Window)
    widget_->setAutoFillBackground(!control_->Parent() ||
                                   control_->Parent()->Color() != control_->Color());
}

void TQtPeer::ApplyFont() {
  widget_->setFont(QF(*control_->Font()));
  ApplyColor();
}

void TQtPeer::ApplyZOrder() {
  auto* w = dynamic_cast<TWinControl*>(control_);
  if (!w) return;
  // Raising in child order leaves the last child on top.
  for (int i = 0; i < w->ControlCount(); ++i)
    if (auto* peer = static_cast<TQtPeer*>(w->Controls(i)->Peer()); peer && peer->widget_)
      peer->widget_->raise();
}

TQtPeer* PeerOf(const QObject* o) {
  // Walking parents lets an inner widget such as a viewport resolve to its peer.
  for (; o; o = o->parent()) {
    auto it = gPeers.find(o);
    if (it != gPeers.end()) return it->second;
  }
  return nullptr;
}

namespace {

// A control of no registered class: a plain widget that takes clicks.
class TGenericPeer : public TQtPeer {
 public:
  explicit TGenericPeer(TControl* c) : TQtPeer(c) { Init(new QWidget(ParentWidget(c))); }
  bool ClicksOnRelease() const override { return true; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Peers by model class

void TPeerRegistry::Register(TClass cls, TMake make) { makers_[cls] = make; }

TPeerRegistry::TMake TPeerRegistry::Find(TClass cls) const {
  // The nearest registered class wins: with makers for TCustomEdit and its parent, a TCustomEdit
  // control gets the TCustomEdit maker.
  for (; cls; cls = cls->Parent)
    if (auto it = makers_.find(cls); it != makers_.end()) return it->second;
  return nullptr;
}

std::unique_ptr<TQtPeer> TPeerRegistry::MakePeer(TControl* control) const {
  if (TMake make = Find(control->ClassType())) return make(control);
  return std::make_unique<TGenericPeer>(control);
}

void RegisterAllPeers(TPeerRegistry& registry) {
  RegisterStdCtrlsPeers(registry);
  RegisterExtCtrlsPeers(registry);
  RegisterComCtrlsPeers(registry);
  RegisterGridsPeers(registry);
  RegisterFormsPeers(registry);
}

}  // namespace pmv21_qt
