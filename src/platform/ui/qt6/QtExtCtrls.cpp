// Peers of the extended controls: speed buttons, panels, bevels, images,
// gauges and splitters.
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/qt6/QtPeer.h"

namespace pmv21_qt {
namespace {

// Builds a QToolButton that never takes keyboard focus, so pressing it leaves the focus where it
// was; clicks reach the model through ForwardClicks.
class TSpeedButtonPeer : public TQtPeer {
 public:
  explicit TSpeedButtonPeer(TSpeedButton* c) : TQtPeer(c), button_(c) {
    auto* b = new QToolButton(ParentWidget(c));
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ForwardClicks(b);
    Init(b);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Button; }
  // Only the parts tied to the reported change are refreshed, so a caption change does not rebuild
  // the icon.
  void Refresh(TControlChange what) override {
    auto* b = static_cast<QToolButton*>(widget_.data());
    if (what == ccText) b->setText(Q(StripHotkey(control_->Caption())));
    if (what == ccContent || what == ccEnabled || what == ccState) {
      // The glyph holds NumGlyphs images side by side, so one image is Width / NumGlyphs wide: a
      // 64x16 glyph with 4 images gives a 16x16 icon size. The icon is rebuilt on content, enabled
      // and state changes.
      b->setIcon(IconOf(*button_->Glyph(), button_->NumGlyphs()));
      // An empty glyph leaves the previous icon size in place.
      if (!button_->Glyph()->Empty())
        b->setIconSize(QSize(button_->Glyph()->Width() / button_->NumGlyphs(), button_->Glyph()->Height()));
      // A button with no caption shows only its icon, so no room is kept beside it for text.
      b->setToolButtonStyle(control_->Caption().empty() ? Qt::ToolButtonIconOnly
                                                        : Qt::ToolButtonTextBesideIcon);
    }
    if (what == ccState || what == ccOther) {
      // Only a button with a nonzero GroupIndex is checkable. setCheckable comes first because
      // setChecked has no effect on a button that is not checkable, so Down shows as checked only
      // on grouped buttons.
      b->setCheckable(button_->GroupIndex != 0);
      b->setChecked(button_->Down());
      // Flat maps to autoRaise, so the button's border appears only while the mouse is over it.
      b->setAutoRaise(button_->Flat());
    }
  }
  TSpeedButton* button_;
};

// Builds a QFrame with a caption QLabel that covers the whole frame. The label lets mouse events
// pass through, so presses land on the frame itself.
class TPanelPeer : public TQtPeer {
 public:
  explicit TPanelPeer(TCustomPanel* c) : TQtPeer(c), panel_(c) {
    auto* f = new QFrame(ParentWidget(c));
    caption_ = new QLabel(f);
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    Init(f);
  }
  // With this true, the input bridge turns presses, double clicks and releases on the frame into
  // MouseDown, DblClick and MouseUp, plus Click for an enabled control on a left release.
  bool ClicksOnRelease() const override { return true; }

 protected:
  void ApplyBounds() override {
    TQtPeer::ApplyBounds();
    // The label is stretched to the control's full size on every bounds change so that the caption
    // can be aligned anywhere in the panel. lower() keeps it beneath any sibling widgets in the
    // frame.
    caption_->setGeometry(0, 0, control_->Width(), control_->Height());
    caption_->lower();
  }
  void Refresh(TControlChange what) override {
    auto* f = static_cast<QFrame*>(widget_.data());
    if (what == ccText) caption_->setText(Q(StripHotkey(control_->Caption())));
    if (what == ccOther) {
      TBevelCut outer = panel_->BevelOuter();
      // bvNone gives no frame, bvLowered a sunken panel, and any other bevel a raised panel.
      // BevelWidth becomes the line width.
      f->setFrameStyle(outer == bvNone ? QFrame::NoFrame
                                       : QFrame::Panel | (outer == bvLowered ? QFrame::Sunken : QFrame::Raised));
      f->setLineWidth(panel_->BevelWidth());
      caption_->setAlignment(QA(panel_->Alignment()));
    }
  }
  TCustomPanel* panel_;
  QLabel* caption_;
};

// Builds a QFrame that only draws. It lets mouse events through, so clicks reach whatever lies
// beneath it.
class TBevelPeer : public TQtPeer {
 public:
  explicit TBevelPeer(TBevel* c) : TQtPeer(c), bevel_(c) {
    auto* f = new QFrame(ParentWidget(c));
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    Init(f);
  }

 protected:
  // Left empty, so the control's Color is never applied and the bevel keeps the palette's colours.
  void ApplyColor() override {}
  void Refresh(TControlChange what) override {
    if (what != ccOther) return;
    auto* f = static_cast<QFrame*>(widget_.data());
    // Any Style other than bsLowered draws raised.
    int shadow = bevel_->Style() == bsLowered ? QFrame::Sunken : QFrame::Raised;
    // Top and bottom lines share one horizontal line style, and left and right lines one vertical
    // style. A QFrame draws such a line centred in its rectangle. Any shape not listed here gets a
    // full box.
    switch (bevel_->Shape()) {
      case bsTopLine:
      case bsBottomLine: f->setFrameStyle(QFrame::HLine | shadow); break;
      case bsLeftLine:
      case bsRightLine: f->setFrameStyle(QFrame::VLine | shadow); break;
      case bsSpacer: f->setFrameStyle(QFrame::NoFrame); break;
      default: f->setFrameStyle(QFrame::Box | shadow); break;
    }
  }
  TBevel* bevel_;
};

// Shows the model's picture as a QLabel pixmap. Presses on it are reported to the model the same
// way as for panels.
class TImagePeer : public TQtPeer {
 public:
  explicit TImagePeer(TImage* c) : TQtPeer(c), image_(c) { Init(new QLabel(ParentWidget(c))); }
  bool ClicksOnRelease() const override { return true; }

 protected:
  void Refresh(TControlChange what) override {
    if (what != ccContent && what != ccOther) return;
    auto* l = static_cast<QLabel*>(widget_.data());
    // The whole picture is converted again on every content or other change.
    l->setPixmap(QPixmap::fromImage(QI(*image_->Picture())));
    l->setScaledContents(image_->Stretch);
    // Centre places the image in the middle of the label. Otherwise it sits at the top left.
    l->setAlignment(image_->Center ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  }
  TImage* image_;
};

class TGaugePeer : public TQtPeer {
 public:
  // Shows the gauge as a QProgressBar.
  explicit TGaugePeer(TGauge* c) : TQtPeer(c), gauge_(c) { Init(new QProgressBar(ParentWidget(c))); }

 protected:
  void Refresh(TControlChange what) override {
    if (what != ccState && what != ccOther) return;
    auto* p = static_cast<QProgressBar*>(widget_.data());
    // The range is set before the value because QProgressBar ignores a value that lies outside its
    // current range.
    p->setRange(gauge_->MinValue(), gauge_->MaxValue());
    p->setValue(gauge_->Progress());
    p->setTextVisible(gauge_->ShowText);
    p->setAlignment(Qt::AlignCenter);
    // Only gkVerticalBar is vertical; every other Kind is horizontal.
    p->setOrientation(gauge_->Kind == gkVerticalBar ? Qt::Vertical : Qt::Horizontal);
  }
  TGauge* gauge_;
};

// Dragging the splitter moves it by the distance between press and release.
class TSplitterPeer : public TQtPeer {
 public:
  explicit TSplitterPeer(TSplitter* c) : TQtPeer(c), splitter_(c) {
    auto* f = new QFrame(ParentWidget(c));
    f->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Init(f);
  }
  // Positions are global, so the splitter's own widget moving does not change the measured
  // distance. Example: aligned alLeft, pressed at global x 300 and released at 340, the splitter
  // gets MoveBy(40). Returning true for every event stops the bridge from handling these events
  // further.
  bool OwnMouse(QMouseEvent* e) override {
    bool vertical = splitter_->Align() == alLeft || splitter_->Align() == alRight;
    int at = vertical ? int(e->globalPosition().x()) : int(e->globalPosition().y());
    if (e->type() == QEvent::MouseButtonPress) dragFrom_ = at;
    // A release with no press recorded does nothing. The start position is reset before MoveBy, so
    // a later stray release cannot repeat the move.
    if (e->type() == QEvent::MouseButtonRelease && dragFrom_ >= 0) {
      int delta = at - dragFrom_;
      dragFrom_ = -1;
      Guard([&] { splitter_->MoveBy(delta); });
    }
    return true;
  }

 private:
  TSplitter* splitter_;
  // -1 means no press is pending.
  int dragFrom_ = -1;
};

}  // namespace

// Binds each model control class to the peer class that builds its Qt widget.
void RegisterExtCtrlsPeers(TPeerRegistry& registry) {
  registry.RegisterPeer<TSpeedButton, TSpeedButtonPeer>();
  registry.RegisterPeer<TCustomPanel, TPanelPeer>();
  registry.RegisterPeer<TBevel, TBevelPeer>();
  registry.RegisterPeer<TImage, TImagePeer>();
  registry.RegisterPeer<TGauge, TGaugePeer>();
  registry.RegisterPeer<TSplitter, TSplitterPeer>();
}

}  // namespace pmv21_qt
