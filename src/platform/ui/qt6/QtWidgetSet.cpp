#include "platform/ui/qt6/QtWidgetSet.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <unordered_map>

#include <cstdio>

#include "platform/sys/Environment.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string S(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), size_t(b.size()));
}

QColor QC(TColor c) {
  int32_t rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

const char* kCjkFamily = "WenQuanYi Micro Hei";

QFont QF(const TFont& f) {
  QFont q;
  q.setFamilies({Q(f.Name()), QString(kCjkFamily)});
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

// Qt key -> the class library's key code (0 when it has none).
uint16_t VirtualKey(const QKeyEvent* e) {
  int k = e->key();
  bool keypad = e->modifiers() & Qt::KeypadModifier;
  if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t(VK_NUMPAD0 + (k - Qt::Key_0));
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return uint16_t('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return uint16_t(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus: return keypad ? VK_ADD : 0;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : 0;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : 0;
    default: return 0;
  }
}

TShiftState ShiftOf(Qt::KeyboardModifiers m, int key = 0) {
  TShiftState s;
  if ((m & Qt::ShiftModifier) || key == Qt::Key_Backtab) s.Include(ssShift);
  if (m & Qt::ControlModifier) s.Include(ssCtrl);
  if (m & Qt::AltModifier) s.Include(ssAlt);
  return s;
}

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

class TQtPeer;
std::unordered_map<const QObject*, TQtPeer*> gPeers;
int gSyncing = 0;  // > 0 while the widgetset itself changes widgets

struct TSync {
  TSync() { ++gSyncing; }
  ~TSync() { --gSyncing; }
};

// ---------------------------------------------------------------------------
// Peers

class TQtPeer : public TControlPeer {
 public:
  explicit TQtPeer(TControl* control) : control_(control) {}
  ~TQtPeer() override {
    if (widget_) {
      gPeers.erase(widget_.data());
      delete widget_.data();
    }
  }

  TControl* Control() const { return control_; }
  QWidget* Widget() const { return widget_.data(); }
  virtual QWidget* Container() const { return widget_.data(); }
  virtual QWidget* FocusWidget() const { return widget_.data(); }
  // Clicks of the left button on the widget itself run the control's Click.
  virtual bool ClicksOnRelease() const { return false; }

  void Changed(TControlChange what) override {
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
        if (control_->Cursor() == crDefault) widget_->unsetCursor();
        else widget_->setCursor(QCursorShape(control_->Cursor()));
        break;
      case ccChildren: ApplyZOrder(); break;
      default: break;
    }
    Refresh(what);
  }

  static QWidget* ParentWidget(TControl* control) {
    if (!control->Parent() || !control->Parent()->Peer()) return nullptr;
    return static_cast<TQtPeer*>(control->Parent()->Peer())->Container();
  }

 protected:
  // A click on the button clicks the control; with resync the button then
  // shows the control's state again (a handler may have refused the change).
  void ForwardClicks(QAbstractButton* b, bool resync = false) {
    QObject::connect(b, &QAbstractButton::clicked, b, [this, resync] {
      if (gSyncing) return;
      Guard([&] { control_->Click(); });
      if (resync) {
        TSync sync;
        Refresh(ccState);
      }
    });
  }

  void Init(QWidget* w) {
    widget_ = w;
    gPeers[w] = this;
    TSync sync;
    ApplyBounds();
    ApplyFont();
    ApplyColor();
    for (TControlChange c : {ccText, ccHint, ccCursor, ccContent, ccState, ccOther, ccEnabled})
      Changed(c);
    widget_->setVisible(control_->Visible());
  }
  virtual void ApplyBounds() {
    widget_->setGeometry(control_->Left(), control_->Top(), control_->Width(), control_->Height());
  }
  virtual QPalette::ColorRole BackgroundRole() const { return QPalette::Window; }
  virtual void ApplyColor() {
    QPalette p = widget_->palette();
    p.setColor(BackgroundRole(), QC(control_->Color()));
    p.setColor(QPalette::WindowText, QC(control_->Font()->Color()));
    p.setColor(QPalette::Text, QC(control_->Font()->Color()));
    p.setColor(QPalette::ButtonText, QC(control_->Font()->Color()));
    widget_->setPalette(p);
    if (BackgroundRole() == QPalette::Window)
      widget_->setAutoFillBackground(!control_->Parent() ||
                                     control_->Parent()->Color() != control_->Color());
  }
  virtual void ApplyFont() {
    widget_->setFont(QF(*control_->Font()));
    ApplyColor();
  }
  void ApplyZOrder() {
    auto* w = dynamic_cast<TWinControl*>(control_);
    if (!w) return;
    for (int i = 0; i < w->ControlCount(); ++i)
      if (auto* peer = static_cast<TQtPeer*>(w->Controls(i)->Peer()); peer && peer->widget_)
        peer->widget_->raise();
  }
  virtual void Refresh(TControlChange) {}

  TControl* control_;
  QPointer<QWidget> widget_;
};

TQtPeer* PeerOf(const QObject* o) {
  for (; o; o = o->parent()) {
    auto it = gPeers.find(o);
    if (it != gPeers.end()) return it->second;
  }
  return nullptr;
}

class THintPeer : public TQtPeer {
 public:
  explicit THintPeer(THintWindow* c) : TQtPeer(c) {
    auto* l = new QLabel(ParentWidget(c));
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setMargin(2);
    Init(l);
  }

 protected:
  void Refresh(TControlChange what) override {
    if (what == ccText) static_cast<QLabel*>(widget_.data())->setText(Q(control_->Caption()));
  }
};

class TGenericPeer : public TQtPeer {
 public:
  explicit TGenericPeer(TControl* c) : TQtPeer(c) { Init(new QWidget(ParentWidget(c))); }
  bool ClicksOnRelease() const override { return true; }
};

class TLabelPeer : public TQtPeer {
 public:
  explicit TLabelPeer(TCustomLabel* c) : TQtPeer(c), label_(c) {
    auto* l = new QLabel(ParentWidget(c));
    l->setTextFormat(Qt::PlainText);
    Init(l);
  }
  bool ClicksOnRelease() const override { return true; }

 protected:
  void ApplyColor() override {
    TQtPeer::ApplyColor();
    widget_->setAutoFillBackground(!label_->Transparent());
  }
  void Refresh(TControlChange what) override {
    auto* l = static_cast<QLabel*>(widget_.data());
    if (what == ccText) {
      l->setText(Q(label_->ShowAccelChar ? StripHotkey(label_->Caption()) : label_->Caption()));
    }
    if (what == ccOther) {
      Qt::Alignment v = label_->Layout() == tlCenter ? Qt::AlignVCenter
                        : label_->Layout() == tlBottom ? Qt::AlignBottom
                                                       : Qt::AlignTop;
      Qt::Alignment h = label_->Alignment() == taRightJustify ? Qt::AlignRight
                        : label_->Alignment() == taCenter     ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
      l->setAlignment(h | v);
      l->setWordWrap(label_->WordWrap());
    }
  }
  TCustomLabel* label_;
};

class TEditPeer : public TQtPeer {
 public:
  explicit TEditPeer(TCustomEdit* c) : TQtPeer(c), edit_(c), mask_(dynamic_cast<TCustomMaskEdit*>(c)) {
    auto* e = new QLineEdit(ParentWidget(c));
    e->setFrame(true);
    QObject::connect(e, &QLineEdit::textEdited, e, [this, e](const QString&) {
      if (gSyncing) return;
      Guard([&] {
        if (mask_ && mask_->IsMasked()) {
          QString shown = e->displayText();
          QChar blank = QChar(char16_t(mask_->MaskFormat().Blank()));
          shown.replace(blank, ' ');
          mask_->SetTextFromUser(S(shown));
        } else {
          edit_->SetTextFromUser(S(e->text()));
        }
        edit_->SetSelStart(e->cursorPosition());
      });
    });
    Init(e);
  }
  bool NativeInput() const override { return true; }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    auto* e = static_cast<QLineEdit*>(widget_.data());
    if (what == ccText || (what == ccState && mask_)) {
      QString text = Q(mask_ && mask_->IsMasked() ? mask_->EditText() : edit_->Text());
      if (mask_ && mask_->IsMasked()) {
        if (e->inputMask() != Q(mask_->MaskFormat().QtInputMask()))
          e->setInputMask(Q(mask_->MaskFormat().QtInputMask()));
        QChar blank = QChar(char16_t(mask_->MaskFormat().Blank()));
        QString typed = text;
        typed.replace(blank, ' ');
        if (e->displayText() != text) e->setText(typed);
      } else if (e->text() != text) {
        int pos = e->cursorPosition();
        e->setText(text);
        e->setCursorPosition(std::min(pos, int(text.size())));
      }
    }
    if (what == ccState) {
      e->setReadOnly(edit_->ReadOnly());
      e->setMaxLength(edit_->MaxLength() > 0 ? edit_->MaxLength() : 32767);
      e->setEchoMode(edit_->PasswordChar() ? QLineEdit::Password : QLineEdit::Normal);
    }
  }
  TCustomEdit* edit_;
  TCustomMaskEdit* mask_;
};

class TMemoPeer : public TQtPeer {
 public:
  explicit TMemoPeer(TCustomMemo* c) : TQtPeer(c), memo_(c) {
    auto* e = new QPlainTextEdit(ParentWidget(c));
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [this, e] {
      if (gSyncing) return;
      Guard([&] {
        QString t = e->toPlainText();
        t.replace("\n", "\r\n");
        memo_->SetTextFromUser(S(t));
      });
    });
    Init(e);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    auto* e = static_cast<QPlainTextEdit*>(widget_.data());
    if (what == ccText) {
      QString t = Q(memo_->Text());
      t.replace("\r\n", "\n");
      if (e->toPlainText() != t) e->setPlainText(t);
    }
    if (what == ccState) e->setReadOnly(memo_->ReadOnly());
    if (what == ccOther || what == ccState)
      e->setLineWrapMode(memo_->WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  }
  TCustomMemo* memo_;
};

class TComboPeer : public TQtPeer {
 public:
  explicit TComboPeer(TCustomComboBox* c) : TQtPeer(c), combo_(c) {
    auto* b = new QComboBox(ParentWidget(c));
    QObject::connect(b, &QComboBox::activated, b, [this](int index) {
      if (gSyncing) return;
      Guard([&] { combo_->SelectFromUser(index); });
    });
    QObject::connect(b, &QComboBox::editTextChanged, b, [this](const QString& text) {
      if (gSyncing) return;
      Guard([&] { combo_->SetTextFromUser(S(text)); });
    });
    Init(b);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    auto* b = static_cast<QComboBox*>(widget_.data());
    if (what == ccOther) b->setEditable(combo_->Style() != csDropDownList);
    if (what == ccContent || what == ccOther) {
      b->clear();
      for (int i = 0; i < combo_->Items()->Count(); ++i) b->addItem(Q(combo_->DisplayOf(i)));
      b->setMaxVisibleItems(combo_->DropDownCount);
    }
    if (what == ccContent || what == ccOther || what == ccState || what == ccText) {
      b->setCurrentIndex(combo_->ItemIndex());
      if (b->isEditable() && b->currentText() != Q(combo_->Text())) b->setEditText(Q(combo_->Text()));
    }
  }
  TCustomComboBox* combo_;
};

class TListBoxPeer : public TQtPeer {
 public:
  explicit TListBoxPeer(TCustomListBox* c) : TQtPeer(c), list_(c), checks_(dynamic_cast<TCheckListBox*>(c)) {
    auto* w = new QListWidget(ParentWidget(c));
    QObject::connect(w, &QListWidget::itemClicked, w, [this, w](QListWidgetItem* item) {
      if (gSyncing) return;
      Guard([&] { list_->ClickItem(w->row(item), ShiftOf(QApplication::keyboardModifiers())); });
    });
    QObject::connect(w, &QListWidget::itemChanged, w, [this, w](QListWidgetItem* item) {
      if (gSyncing || !checks_) return;
      int row = w->row(item);
      bool on = item->checkState() == Qt::Checked;
      Guard([&] {
        if (on != checks_->Checked(row)) checks_->ToggleFromUser(row);
      });
      TSync sync;
      Refresh(ccContent);
    });
    Init(w);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    auto* w = static_cast<QListWidget*>(widget_.data());
    if (what == ccContent || what == ccOther) {
      w->clear();
      for (int i = 0; i < list_->Items()->Count(); ++i) {
        auto* item = new QListWidgetItem(Q(list_->Items()->Strings(i)), w);
        if (checks_) {
          item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
          TCheckBoxState s = checks_->State(i);
          item->setCheckState(s == cbChecked ? Qt::Checked : s == cbGrayed ? Qt::PartiallyChecked
                                                                           : Qt::Unchecked);
        }
      }
      w->setSelectionMode(list_->MultiSelect() ? QAbstractItemView::ExtendedSelection
                                               : QAbstractItemView::SingleSelection);
    }
    if (what == ccContent || what == ccState || what == ccOther) {
      for (int i = 0; i < w->count(); ++i) w->item(i)->setSelected(list_->Selected(i));
      if (list_->ItemIndex() >= 0) w->setCurrentRow(list_->ItemIndex(), QItemSelectionModel::NoUpdate);
    }
  }
  TCustomListBox* list_;
  TCheckListBox* checks_;
};

class TCheckBoxPeer : public TQtPeer {
 public:
  explicit TCheckBoxPeer(TCustomCheckBox* c) : TQtPeer(c), check_(c) {
    auto* b = new QCheckBox(ParentWidget(c));
    ForwardClicks(b, true);
    Init(b);
  }

 protected:
  void Refresh(TControlChange what) override {
    auto* b = static_cast<QCheckBox*>(widget_.data());
    if (what == ccText) b->setText(Q(control_->Caption()));
    if (what == ccState || what == ccOther) {
      b->setTristate(check_->AllowGrayed() || check_->State() == cbGrayed);
      b->setCheckState(check_->State() == cbChecked   ? Qt::Checked
                       : check_->State() == cbGrayed ? Qt::PartiallyChecked
                                                     : Qt::Unchecked);
      b->setLayoutDirection(check_->Alignment() == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
    }
  }
  TCustomCheckBox* check_;
};

class TRadioPeer : public TQtPeer {
 public:
  explicit TRadioPeer(TRadioButton* c) : TQtPeer(c), radio_(c) {
    auto* b = new QRadioButton(ParentWidget(c));
    b->setAutoExclusive(false);
    ForwardClicks(b, true);
    Init(b);
  }

 protected:
  void Refresh(TControlChange what) override {
    auto* b = static_cast<QRadioButton*>(widget_.data());
    if (what == ccText) b->setText(Q(control_->Caption()));
    if (what == ccState) b->setChecked(radio_->Checked());
  }
  TRadioButton* radio_;
};

QIcon IconOf(const TBitmap& glyph, int numGlyphs) {
  if (glyph.Empty()) return {};
  QIcon icon;
  TBitmap part;
  GlyphImage(glyph, numGlyphs, bsUp, part);
  icon.addPixmap(QPixmap::fromImage(QI(part)), QIcon::Normal);
  GlyphImage(glyph, numGlyphs, bsDisabled, part);
  icon.addPixmap(QPixmap::fromImage(QI(part)), QIcon::Disabled);
  return icon;
}

QString ButtonText(const std::string& caption) { return Q(caption); }

class TButtonPeer : public TQtPeer {
 public:
  explicit TButtonPeer(TButton* c) : TQtPeer(c), button_(c) {
    auto* b = new QPushButton(ParentWidget(c));
    b->setAutoDefault(false);
    ForwardClicks(b);
    Init(b);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Button; }
  void Refresh(TControlChange what) override {
    auto* b = static_cast<QPushButton*>(widget_.data());
    if (what == ccText) b->setText(ButtonText(control_->Caption()));
    if (what == ccOther) b->setDefault(button_->Default());
    if (what == ccContent)
      if (auto* bit = dynamic_cast<TBitBtn*>(button_)) {
        b->setIcon(IconOf(*bit->Glyph(), bit->NumGlyphs()));
        if (!bit->Glyph()->Empty())
          b->setIconSize(QSize(bit->Glyph()->Width() / bit->NumGlyphs(), bit->Glyph()->Height()));
      }
  }
  TButton* button_;
};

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
  void Refresh(TControlChange what) override {
    auto* b = static_cast<QToolButton*>(widget_.data());
    if (what == ccText) b->setText(Q(StripHotkey(control_->Caption())));
    if (what == ccContent || what == ccEnabled || what == ccState) {
      b->setIcon(IconOf(*button_->Glyph(), button_->NumGlyphs()));
      if (!button_->Glyph()->Empty())
        b->setIconSize(QSize(button_->Glyph()->Width() / button_->NumGlyphs(), button_->Glyph()->Height()));
      b->setToolButtonStyle(control_->Caption().empty() ? Qt::ToolButtonIconOnly
                                                        : Qt::ToolButtonTextBesideIcon);
    }
    if (what == ccState || what == ccOther) {
      b->setCheckable(button_->GroupIndex != 0);
      b->setChecked(button_->Down());
      b->setAutoRaise(button_->Flat());
    }
  }
  TSpeedButton* button_;
};

class TGroupBoxPeer : public TQtPeer {
 public:
  explicit TGroupBoxPeer(TCustomGroupBox* c) : TQtPeer(c) { Init(new QGroupBox(ParentWidget(c))); }
  bool ClicksOnRelease() const override { return true; }

 protected:
  void Refresh(TControlChange what) override {
    if (what == ccText) static_cast<QGroupBox*>(widget_.data())->setTitle(Q(StripHotkey(control_->Caption())));
  }
};

class TPanelPeer : public TQtPeer {
 public:
  explicit TPanelPeer(TCustomPanel* c) : TQtPeer(c), panel_(c) {
    auto* f = new QFrame(ParentWidget(c));
    caption_ = new QLabel(f);
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    Init(f);
  }
  bool ClicksOnRelease() const override { return true; }

 protected:
  void ApplyBounds() override {
    TQtPeer::ApplyBounds();
    caption_->setGeometry(0, 0, control_->Width(), control_->Height());
    caption_->lower();
  }
  void Refresh(TControlChange what) override {
    auto* f = static_cast<QFrame*>(widget_.data());
    if (what == ccText) caption_->setText(Q(StripHotkey(control_->Caption())));
    if (what == ccOther) {
      TBevelCut outer = panel_->BevelOuter();
      f->setFrameStyle(outer == bvNone ? QFrame::NoFrame
                                       : QFrame::Panel | (outer == bvLowered ? QFrame::Sunken : QFrame::Raised));
      f->setLineWidth(panel_->BevelWidth());
      caption_->setAlignment(QA(panel_->Alignment()));
    }
  }
  TCustomPanel* panel_;
  QLabel* caption_;
};

class TBevelPeer : public TQtPeer {
 public:
  explicit TBevelPeer(TBevel* c) : TQtPeer(c), bevel_(c) {
    auto* f = new QFrame(ParentWidget(c));
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    Init(f);
  }

 protected:
  void ApplyColor() override {}
  void Refresh(TControlChange what) override {
    if (what != ccOther) return;
    auto* f = static_cast<QFrame*>(widget_.data());
    int shadow = bevel_->Style() == bsLowered ? QFrame::Sunken : QFrame::Raised;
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

class TImagePeer : public TQtPeer {
 public:
  explicit TImagePeer(TImage* c) : TQtPeer(c), image_(c) { Init(new QLabel(ParentWidget(c))); }
  bool ClicksOnRelease() const override { return true; }

 protected:
  void Refresh(TControlChange what) override {
    if (what != ccContent) return;
    auto* l = static_cast<QLabel*>(widget_.data());
    l->setPixmap(QPixmap::fromImage(QI(*image_->Picture())));
    l->setScaledContents(image_->Stretch);
    l->setAlignment(image_->Center ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  }
  TImage* image_;
};

class TProgressPeer : public TQtPeer {
 public:
  explicit TProgressPeer(TControl* c) : TQtPeer(c) { Init(new QProgressBar(ParentWidget(c))); }

 protected:
  void Refresh(TControlChange what) override {
    if (what != ccState && what != ccOther) return;
    auto* p = static_cast<QProgressBar*>(widget_.data());
    if (auto* bar = dynamic_cast<TProgressBar*>(control_)) {
      p->setRange(bar->Min(), bar->Max());
      p->setValue(bar->Position());
      p->setTextVisible(false);
      p->setOrientation(bar->Orientation == pbVertical ? Qt::Vertical : Qt::Horizontal);
    } else if (auto* gauge = dynamic_cast<TGauge*>(control_)) {
      p->setRange(gauge->MinValue(), gauge->MaxValue());
      p->setValue(gauge->Progress());
      p->setTextVisible(gauge->ShowText);
      p->setAlignment(Qt::AlignCenter);
      p->setOrientation(gauge->Kind == gkVerticalBar ? Qt::Vertical : Qt::Horizontal);
    }
  }
};

class TSplitterPeer : public TQtPeer {
 public:
  explicit TSplitterPeer(TSplitter* c) : TQtPeer(c), splitter_(c) {
    auto* f = new QFrame(ParentWidget(c));
    f->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Init(f);
  }
  TSplitter* splitter_;
  int dragFrom_ = -1;
};

// Menus are rebuilt from the model each time they open.
void FillMenu(QMenu* menu, TMenuItem* parent);

void AddItem(QMenu* menu, TMenuItem* item) {
  if (!item->Visible()) return;
  if (item->IsLine()) {
    menu->addSeparator();
    return;
  }
  QString text = Q(item->Caption());
  if (item->ShortCut()) text += "\t" + Q(ShortCutToText(item->ShortCut()));
  if (item->Count() > 0) {
    QMenu* sub = menu->addMenu(text);
    sub->setEnabled(item->Enabled());
    QPointer<QMenu> guard(sub);
    QObject::connect(sub, &QMenu::aboutToShow, sub, [guard, item] {
      if (!guard) return;
      Guard([&] { item->Click(); });
      guard->clear();
      FillMenu(guard, item);
    });
    FillMenu(sub, item);
    return;
  }
  QAction* a = menu->addAction(text);
  a->setEnabled(item->Enabled());
  a->setCheckable(item->Checked() || item->RadioItem() || item->AutoCheck);
  a->setChecked(item->Checked());
  QObject::connect(a, &QAction::triggered, a, [item] { Guard([&] { item->Click(); }); });
}

void FillMenu(QMenu* menu, TMenuItem* parent) {
  for (int i = 0; i < parent->Count(); ++i) AddItem(menu, parent->Items(i));
}

class TFormPeer : public TQtPeer {
 public:
  explicit TFormPeer(TCustomForm* c) : TQtPeer(c), form_(c) {
    auto* top = new QWidget(nullptr);
    top->setAttribute(Qt::WA_DeleteOnClose, false);
    menuBar_ = new QMenuBar(top);
    menuBar_->setNativeMenuBar(false);
    menuBar_->setFont(QF(*Screen->MenuFont()));
    client_ = new QWidget(top);
    client_->setAutoFillBackground(true);
    Init(top);
    TSync sync;
    Refresh(ccMenu);
  }
  // A form freed during its modal show ends the show.
  ~TFormPeer() override {
    if (loop_) loop_->quit();
    loop_ = nullptr;
  }
  QWidget* Container() const override { return client_; }
  int MenuHeight() const {
    if (!form_->Menu()) return 0;
    return std::max(TCustomForm::kMenuBarHeight, menuBar_->sizeHint().height());
  }
  QEventLoop* loop_ = nullptr;

  void Focus() {
    TWinControl* active = form_->ActiveControl();
    auto* peer = active ? static_cast<TQtPeer*>(active->Peer()) : nullptr;
    if (peer && peer->FocusWidget() && peer->FocusWidget()->focusPolicy() != Qt::NoFocus)
      peer->FocusWidget()->setFocus(Qt::OtherFocusReason);
  }

 protected:
  void ApplyBounds() override {
    int mh = MenuHeight();
    menuBar_->setGeometry(0, 0, form_->ClientWidth(), mh);
    menuBar_->setVisible(mh > 0);
    client_->setGeometry(0, mh, form_->ClientWidth(), form_->ClientHeight());
    QSize size(form_->ClientWidth(), form_->ClientHeight() + mh);
    bool fixed = form_->BorderStyle() != bsSizeable && form_->BorderStyle() != bsSizeToolWin;
    if (fixed) {
      widget_->setFixedSize(size);
    } else {
      widget_->setMinimumSize(0, 0);
      widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      widget_->resize(size);
    }
    if (form_->Position == poDesigned) widget_->move(form_->Left(), form_->Top());
  }
  void ApplyColor() override {
    QPalette p = client_->palette();
    p.setColor(QPalette::Window, QC(control_->Color()));
    p.setColor(QPalette::WindowText, QC(control_->Font()->Color()));
    client_->setPalette(p);
  }
  void Refresh(TControlChange what) override {
    switch (what) {
      case ccText: widget_->setWindowTitle(Q(form_->Caption())); break;
      case ccOther: {
        Qt::WindowFlags flags = Qt::Window;
        switch (form_->BorderStyle()) {
          case bsNone: flags |= Qt::FramelessWindowHint; break;
          case bsDialog: flags = Qt::Dialog; break;
          case bsToolWindow:
          case bsSizeToolWin: flags = Qt::Tool; break;
          default: break;
        }
        bool visible = widget_->isVisible();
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
            widget_->move((Screen->Width - s.width()) / 2, (Screen->Height - s.height()) / 2);
          }
          Focus();
        }
        break;
      case ccWindowState:
        if (form_->WindowState() == wsMinimized) widget_->showMinimized();
        else if (form_->WindowState() == wsMaximized) widget_->showMaximized();
        if (form_->Active() && widget_->isVisible()) {
          widget_->raise();
          widget_->activateWindow();
        }
        if (loop_ && form_->IsModal() && form_->ModalResult() != mrNone) {
          bool done = false;
          Guard([&] { done = form_->CloseModal(); });
          if (done && loop_) loop_->quit();
        }
        break;
      default: break;
    }
  }
  void BuildMenu() {
    menuBar_->clear();
    TMainMenu* menu = form_->Menu();
    if (!menu) return;
    TMenuItem* root = menu->Items();
    for (int i = 0; i < root->Count(); ++i) {
      TMenuItem* item = root->Items(i);
      if (!item->Visible()) continue;
      QMenu* m = menuBar_->addMenu(Q(item->Caption()));
      m->setEnabled(item->Enabled());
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
  TCustomForm* form_;
  QMenuBar* menuBar_;
  QWidget* client_;
};

class TToolBarPeer : public TQtPeer {
 public:
  explicit TToolBarPeer(TToolBar* c) : TQtPeer(c) { Init(new QWidget(ParentWidget(c))); }
};

class TToolButtonPeer : public TQtPeer {
 public:
  explicit TToolButtonPeer(TToolButton* c) : TQtPeer(c), button_(c) {
    auto* b = new QToolButton(ParentWidget(c));
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    ForwardClicks(b);
    menu_ = new QMenu(b);
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] {
      menu_->clear();
      if (TPopupMenu* pm = button_->DropdownMenu()) {
        Guard([&] {
          pm->PopupComponent = button_;
          ++pm->PopupCount;
          if (pm->OnPopup) pm->OnPopup(pm);
        });
        FillMenu(menu_, pm->Items());
      }
    });
    Init(b);
  }

 protected:
  void Refresh(TControlChange what) override {
    auto* b = static_cast<QToolButton*>(widget_.data());
    TToolBar* bar = dynamic_cast<TToolBar*>(button_->Parent());
    bool separator = button_->Style() == tbsSeparator || button_->Style() == tbsDivider;
    if (what == ccOther || what == ccState) {
      bool dropDown = button_->Style() == tbsDropDown;
      b->setPopupMode(dropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
      b->setMenu(dropDown ? menu_ : nullptr);
      b->setCheckable(button_->Style() == tbsCheck);
      b->setChecked(button_->Down());
      b->setEnabled(!separator && control_->Enabled());
      b->setAutoRaise(true);
    }
    if (what == ccContent || what == ccOther || what == ccText) {
      QIcon icon;
      TBitmap image;
      if (bar && bar->Images() && bar->Images()->GetBitmap(button_->ImageIndex(), image))
        icon = IconOf(image, 1);
      b->setIcon(icon);
      if (bar && bar->Images()) b->setIconSize(QSize(bar->Images()->Width(), bar->Images()->Height()));
      b->setText(separator ? QString() : Q(StripHotkey(control_->Caption())));
      b->setToolButtonStyle(icon.isNull() || !(bar && bar->ShowCaptions) ? (icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly)
                                                                         : Qt::ToolButtonTextUnderIcon);
    }
  }
  TToolButton* button_;
  QMenu* menu_;
};

class TStatusBarPeer : public TQtPeer {
 public:
  explicit TStatusBarPeer(TStatusBar* c) : TQtPeer(c), bar_(c) { Init(new QWidget(ParentWidget(c))); }

 protected:
  void ApplyBounds() override {
    TQtPeer::ApplyBounds();
    Layout();
  }
  void Refresh(TControlChange what) override {
    if (what == ccContent) Layout();
  }
  void Layout() {
    for (QLabel* l : labels_) delete l;
    labels_.clear();
    auto add = [&](const std::string& text, int x, int w, TAlignment a) {
      auto* l = new QLabel(Q(text), widget_);
      l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      l->setGeometry(x, 2, std::max(w - 2, 1), control_->Height() - 3);
      l->setAlignment(QA(a));
      l->show();
      labels_.push_back(l);
    };
    if (bar_->SimplePanel()) {
      add(bar_->SimpleText(), 0, control_->Width(), taLeftJustify);
      return;
    }
    int x = 0;
    for (int i = 0; i < bar_->PanelCount(); ++i) {
      TStatusPanel* p = bar_->Panels(i);
      int w = i == bar_->PanelCount() - 1 ? std::max(p->Width(), control_->Width() - x) : p->Width();
      add(p->Text(), x, w, p->Alignment());
      x += p->Width();
    }
  }
  TStatusBar* bar_;
  std::vector<QLabel*> labels_;
};

class TPageControlPeer : public TQtPeer {
 public:
  explicit TPageControlPeer(TPageControl* c) : TQtPeer(c), pages_(c) {
    auto* w = new QWidget(ParentWidget(c));
    frame_ = new QFrame(w);
    frame_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    tabs_ = new QTabBar(w);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this](int index) {
      if (gSyncing) return;
      Guard([&] { pages_->SelectTabFromUser(index); });
      TSync sync;
      Refresh(ccState);
    });
    Init(w);
  }
  QWidget* FocusWidget() const override { return tabs_; }

 protected:
  void ApplyBounds() override {
    TQtPeer::ApplyBounds();
    int th = pages_->TabRowHeight();
    tabs_->setGeometry(2, 2, control_->Width() - 4, th + 2);
    TRect r = pages_->DisplayRect();
    frame_->setGeometry(r.Left - 2, r.Top - 2, r.Width() + 4, r.Height() + 4);
    frame_->lower();
  }
  void Refresh(TControlChange what) override {
    if (what == ccContent || what == ccOther || what == ccFont) {
      while (tabs_->count() > 0) tabs_->removeTab(0);
      for (int i = 0; i < pages_->TabCount(); ++i) tabs_->addTab(Q(StripHotkey(pages_->PageOfTab(i)->Caption())));
      tabs_->setElideMode(Qt::ElideNone);
      tabs_->setUsesScrollButtons(false);
      int th = pages_->TabRowHeight();
      QString style = QString("QTabBar::tab { height: %1px; padding: 0 6px; ").arg(th);
      if (pages_->TabWidth() > 0) style += QString("min-width: %1px; ").arg(pages_->TabWidth() - 12);
      tabs_->setStyleSheet(style + "}");
      ApplyBounds();
    }
    if (what == ccContent || what == ccState || what == ccOther) tabs_->setCurrentIndex(pages_->TabIndex());
  }
  TPageControl* pages_;
  QTabBar* tabs_;
  QFrame* frame_;
};

// Editors of string grid cells: a list for pick lists, a masked line edit
// for masks; check boxes are checkable items.
class TCellDelegate : public QStyledItemDelegate {
 public:
  explicit TCellDelegate(TCustomGrid* grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    TCellEditor e = grid_->CellEditor(index.column(), index.row());
    if (e.Kind == ekPickList) {
      auto* box = new QComboBox(parent);
      box->setEditable(!e.PickListOnly);
      for (const auto& s : e.PickList) box->addItem(Q(s));
      return box;
    }
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (e.Kind == ekMask)
      if (auto* le = qobject_cast<QLineEdit*>(w)) le->setInputMask(Q(TEditMask(e.Mask).QtInputMask()));
    return w;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      box->setCurrentText(index.data().toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    QString text;
    if (auto* box = qobject_cast<QComboBox*>(editor)) text = box->currentText();
    else if (auto* le = qobject_cast<QLineEdit*>(editor)) text = le->hasAcceptableInput() || le->inputMask().isEmpty() ? le->text() : le->displayText();
    int col = index.column(), row = index.row();
    TCustomGrid* grid = grid_;
    Guard([&] { grid->SetEditText(col, row, S(text)); });
    if (auto* peer = grid->Peer()) peer->Changed(ccContent);  // shows what the grid kept
  }

 private:
  TCustomGrid* grid_;
};

class TGridPeer : public TQtPeer {
 public:
  explicit TGridPeer(TCustomGrid* c) : TQtPeer(c), grid_(c), db_(dynamic_cast<TCustomDBGrid*>(c)) {
    auto* t = new QTableWidget(ParentWidget(c));
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    t->setItemDelegate(new TCellDelegate(c, t));
    QObject::connect(t, &QTableWidget::currentCellChanged, t, [this](int row, int col, int, int) {
      if (gSyncing || row < 0 || col < 0) return;
      Guard([&] { grid_->SelectCellFromUser(col, row); });
      TSync sync;
      Refresh(ccState);
    });
    QObject::connect(t, &QTableWidget::cellClicked, t, [this](int row, int col) {
      if (gSyncing) return;
      TShiftState shift = ShiftOf(QApplication::keyboardModifiers());
      if (db_) Guard([&] { db_->ClickCell(col, row, shift); });
      TSync sync;
      Refresh(ccContent);
    });
    QObject::connect(t, &QTableWidget::itemChanged, t, [this](QTableWidgetItem* item) {
      if (gSyncing) return;
      if (grid_->CellEditor(item->column(), item->row()).Kind == ekCheckBox) {
        Guard([&] { grid_->ToggleCheckCell(item->column(), item->row()); });
        TSync sync;
        Refresh(ccContent);
      }
    });
    Init(t);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    auto* t = static_cast<QTableWidget*>(widget_.data());
    if (what != ccContent && what != ccOther && what != ccState) return;
    bool sameShape = t->rowCount() == grid_->RowCount() && t->columnCount() == grid_->ColCount();
    if (what == ccState && sameShape) {
      // Only the rows of the old and the new current cell change their look.
      for (int r : {lastRow_, grid_->Row()})
        if (r >= 0 && r < grid_->RowCount())
          for (int col = 0; col < grid_->ColCount(); ++col) FillCell(t, r, col);
    } else {
      t->setColumnCount(grid_->ColCount());
      t->setRowCount(grid_->RowCount());
      for (int col = 0; col < grid_->ColCount(); ++col) {
        int w = grid_->ColWidths(col);
        t->setColumnHidden(col, w < 0);
        if (w >= 0) t->setColumnWidth(col, w);
      }
      for (int r = 0; r < grid_->RowCount(); ++r) t->setRowHeight(r, grid_->RowHeights(r));
      t->setShowGrid(grid_->Options().Contains(goVertLine) || grid_->Options().Contains(goHorzLine));
      for (int r = 0; r < grid_->RowCount(); ++r)
        for (int col = 0; col < grid_->ColCount(); ++col) FillCell(t, r, col);
    }
    lastRow_ = grid_->Row();
    t->setCurrentCell(grid_->Row(), grid_->Col());
  }

  void FillCell(QTableWidget* t, int r, int c) {
    auto* item = t->item(r, c);
    if (!item) {
      item = new QTableWidgetItem;
      t->setItem(r, c, item);
    }
    bool fixed = c < grid_->FixedCols() || r < grid_->FixedRows();
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (!fixed) flags |= Qt::ItemIsSelectable;
    TCellEditor e = grid_->CellEditor(c, r);
    std::string text;
    TFont font;
    TColor background = clNone;
    Guard([&] {
      text = grid_->CellText(c, r);
      grid_->CellParams(c, r, font, background);
    });
    if (e.Kind == ekCheckBox && !fixed) {
      flags |= Qt::ItemIsUserCheckable;
      item->setCheckState(text == e.CheckedText ? Qt::Checked : Qt::Unchecked);
      item->setText({});
    } else {
      item->setText(Q(text));
    }
    if (grid_->CanEditCell(c, r) && e.Kind != ekCheckBox) flags |= Qt::ItemIsEditable;
    if (auto* s = dynamic_cast<TStringGrid*>(grid_)) item->setTextAlignment(QA(s->CellAlignment(c, r)));
    if (db_) {
      int col = db_->ColumnOf(c);
      if (col >= 0 && r >= db_->TitleRows()) item->setTextAlignment(QA(db_->Columns(col)->Alignment));
    }
    item->setFlags(flags);
    item->setBackground(QBrush(QC(background)));
    item->setForeground(QBrush(QC(font.Color())));
    item->setFont(QF(font));
  }

  int lastRow_ = -1;
  TCustomGrid* grid_;
  TCustomDBGrid* db_;
};

class TListViewPeer : public TQtPeer {
 public:
  explicit TListViewPeer(TListView* c) : TQtPeer(c), view_(c) {
    auto* t = new QTreeWidget(ParentWidget(c));
    t->setRootIsDecorated(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(t, &QTreeWidget::itemClicked, t, [this, t](QTreeWidgetItem* item, int) {
      if (gSyncing) return;
      int index = t->indexOfTopLevelItem(item);
      Guard([&] { view_->ClickItem(view_->Items(index), ShiftOf(QApplication::keyboardModifiers())); });
    });
    QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [this, t](QTreeWidgetItem* item, int) {
      if (gSyncing) return;
      int index = t->indexOfTopLevelItem(item);
      bool editing = false;
      Guard([&] { editing = view_->Items(index)->EditCaption(); });
      if (editing) t->editItem(item, 0);
    });
    QObject::connect(t, &QTreeWidget::itemChanged, t, [this, t](QTreeWidgetItem* item, int column) {
      if (gSyncing || column != 0 || !view_->EditingItem()) return;
      int index = t->indexOfTopLevelItem(item);
      if (view_->EditingItem() != view_->Items(index)) return;
      Guard([&] { view_->EndEdit(S(item->text(0))); });
    });
    QObject::connect(t->header(), &QHeaderView::sectionClicked, t, [this](int col) {
      Guard([&] { view_->ClickColumn(col); });
    });
    Init(t);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    if (what != ccContent && what != ccState) return;
    auto* t = static_cast<QTreeWidget*>(widget_.data());
    bool report = view_->ViewStyle() == vsReport;
    if (what == ccContent) {
      t->clear();
      int cols = report ? std::max(view_->ColumnCount(), 1) : 1;
      t->setColumnCount(cols);
      t->setHeaderHidden(!report || !view_->ShowColumnHeaders);
      QStringList titles;
      for (int i = 0; i < view_->ColumnCount(); ++i) {
        titles << Q(view_->Columns(i)->Caption());
        t->setColumnWidth(i, view_->Columns(i)->Width());
      }
      if (report) t->setHeaderLabels(titles);
      TCustomImageList* images = view_->ViewStyle() == vsIcon ? view_->LargeImages : view_->SmallImages;
      for (int i = 0; i < view_->ItemCount(); ++i) {
        TListItem* li = view_->Items(i);
        auto* item = new QTreeWidgetItem(t);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setText(0, Q(li->Caption()));
        if (report)
          for (int s = 0; s < li->SubItems()->Count() && s + 1 < cols; ++s)
            item->setText(s + 1, Q(li->SubItems()->Strings(s)));
        TBitmap image;
        if (images && images->GetBitmap(li->ImageIndex(), image))
          item->setIcon(0, QIcon(QPixmap::fromImage(QI(image))));
        if (view_->Checkboxes) item->setCheckState(0, li->Checked() ? Qt::Checked : Qt::Unchecked);
      }
    }
    for (int i = 0; i < view_->ItemCount() && i < t->topLevelItemCount(); ++i)
      t->topLevelItem(i)->setSelected(view_->Items(i)->Selected());
  }
  TListView* view_;
};

// Icon, small icon and list styles of a list view.
class TIconViewPeer : public TQtPeer {
 public:
  explicit TIconViewPeer(TListView* c) : TQtPeer(c), view_(c) {
    auto* w = new QListWidget(ParentWidget(c));
    w->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(w, &QListWidget::itemClicked, w, [this, w](QListWidgetItem* item) {
      if (gSyncing) return;
      int index = w->row(item);
      Guard([&] { view_->ClickItem(view_->Items(index), ShiftOf(QApplication::keyboardModifiers())); });
    });
    QObject::connect(w, &QListWidget::itemDoubleClicked, w, [this, w](QListWidgetItem* item) {
      if (gSyncing) return;
      int index = w->row(item);
      bool editing = false;
      Guard([&] { editing = view_->Items(index)->EditCaption(); });
      if (editing) w->editItem(item);
    });
    QObject::connect(w, &QListWidget::itemChanged, w, [this, w](QListWidgetItem* item) {
      if (gSyncing || !view_->EditingItem()) return;
      if (view_->EditingItem() != view_->Items(w->row(item))) return;
      Guard([&] { view_->EndEdit(S(item->text())); });
    });
    Init(w);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    if (what != ccContent && what != ccState) return;
    auto* w = static_cast<QListWidget*>(widget_.data());
    bool icons = view_->ViewStyle() == vsIcon;
    if (what == ccContent) {
      w->clear();
      w->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
      w->setFlow(view_->ViewStyle() == vsList ? QListView::TopToBottom : QListView::LeftToRight);
      w->setWrapping(true);
      w->setResizeMode(QListView::Adjust);
      TCustomImageList* images = icons ? view_->LargeImages : view_->SmallImages;
      if (images) w->setIconSize(QSize(images->Width(), images->Height()));
      for (int i = 0; i < view_->ItemCount(); ++i) {
        TListItem* li = view_->Items(i);
        auto* item = new QListWidgetItem(Q(li->Caption()), w);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        TBitmap image;
        if (images && images->GetBitmap(li->ImageIndex(), image))
          item->setIcon(QIcon(QPixmap::fromImage(QI(image))));
      }
    }
    for (int i = 0; i < view_->ItemCount() && i < w->count(); ++i)
      w->item(i)->setSelected(view_->Items(i)->Selected());
  }
  TListView* view_;
};

std::unique_ptr<TControlPeer> MakePeer(TControl* c) {
  if (auto* x = dynamic_cast<TCustomForm*>(c)) return std::make_unique<TFormPeer>(x);
  if (auto* x = dynamic_cast<TCustomLabel*>(c)) return std::make_unique<TLabelPeer>(x);
  if (auto* x = dynamic_cast<TCustomMemo*>(c)) return std::make_unique<TMemoPeer>(x);
  if (auto* x = dynamic_cast<TCustomEdit*>(c)) return std::make_unique<TEditPeer>(x);
  if (auto* x = dynamic_cast<TCustomComboBox*>(c)) return std::make_unique<TComboPeer>(x);
  if (auto* x = dynamic_cast<TCustomListBox*>(c)) return std::make_unique<TListBoxPeer>(x);
  if (auto* x = dynamic_cast<TCustomCheckBox*>(c)) return std::make_unique<TCheckBoxPeer>(x);
  if (auto* x = dynamic_cast<TRadioButton*>(c)) return std::make_unique<TRadioPeer>(x);
  if (auto* x = dynamic_cast<TButton*>(c)) return std::make_unique<TButtonPeer>(x);
  if (auto* x = dynamic_cast<TSpeedButton*>(c)) return std::make_unique<TSpeedButtonPeer>(x);
  if (auto* x = dynamic_cast<TCustomGroupBox*>(c)) return std::make_unique<TGroupBoxPeer>(x);
  if (auto* x = dynamic_cast<TCustomPanel*>(c)) return std::make_unique<TPanelPeer>(x);
  if (auto* x = dynamic_cast<TBevel*>(c)) return std::make_unique<TBevelPeer>(x);
  if (auto* x = dynamic_cast<TImage*>(c)) return std::make_unique<TImagePeer>(x);
  if (dynamic_cast<TProgressBar*>(c) || dynamic_cast<TGauge*>(c)) return std::make_unique<TProgressPeer>(c);
  if (auto* x = dynamic_cast<TSplitter*>(c)) return std::make_unique<TSplitterPeer>(x);
  if (auto* x = dynamic_cast<TToolBar*>(c)) return std::make_unique<TToolBarPeer>(x);
  if (auto* x = dynamic_cast<TToolButton*>(c)) return std::make_unique<TToolButtonPeer>(x);
  if (auto* x = dynamic_cast<TStatusBar*>(c)) return std::make_unique<TStatusBarPeer>(x);
  if (auto* x = dynamic_cast<TPageControl*>(c)) return std::make_unique<TPageControlPeer>(x);
  if (auto* x = dynamic_cast<TCustomGrid*>(c)) return std::make_unique<TGridPeer>(x);
  if (auto* x = dynamic_cast<TListView*>(c)) {
    if (x->ViewStyle() == vsReport) return std::make_unique<TListViewPeer>(x);
    return std::make_unique<TIconViewPeer>(x);
  }
  if (auto* x = dynamic_cast<THintWindow*>(c)) return std::make_unique<THintPeer>(x);
  return std::make_unique<TGenericPeer>(c);
}

// ---------------------------------------------------------------------------
// Input back into the model

class TBridge : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (obj == QApplication::focusWidget()) return Key(obj, static_cast<QKeyEvent*>(event));
        return false;
      case QEvent::FocusIn:
        if (obj == QApplication::focusWidget() && !gSyncing) FocusIn(obj);
        return false;
      case QEvent::Close:
        return Close(obj, static_cast<QCloseEvent*>(event));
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
    if (key) {
      Guard([&] { eaten = form->HandleKeyDown(key, shift); });
      if (eaten) return true;
    }
    QString text = e->text();
    if (text.isEmpty()) return false;
    // Enter, Escape and Backspace type control characters too.
    for (char32_t ch : text.toUcs4()) {
      if (ch == 127) ch = 8;
      char32_t typed = ch;
      Guard([&] { eaten = form->HandleKeyPress(typed); });
      if (eaten) return true;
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
    if (!peer || peer->Widget() != obj) return false;
    TControl* c = peer->Control();
    TMouseButton button = e->button() == Qt::RightButton  ? mbRight
                          : e->button() == Qt::MiddleButton ? mbMiddle
                                                            : mbLeft;
    TShiftState shift = ShiftOf(e->modifiers());
    int x = int(e->position().x()), y = int(e->position().y());
    if (auto* sp = dynamic_cast<TSplitterPeer*>(peer)) {
      bool vertical = sp->splitter_->Align() == alLeft || sp->splitter_->Align() == alRight;
      int at = vertical ? int(e->globalPosition().x()) : int(e->globalPosition().y());
      if (e->type() == QEvent::MouseButtonPress) sp->dragFrom_ = at;
      if (e->type() == QEvent::MouseButtonRelease && sp->dragFrom_ >= 0) {
        int delta = at - sp->dragFrom_;
        sp->dragFrom_ = -1;
        Guard([&] { sp->splitter_->MoveBy(delta); });
      }
      return true;
    }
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

  void Resized(QObject* obj) {
    if (gSyncing) return;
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

// ---------------------------------------------------------------------------
// Dialogs

QString FilterOf(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out.join(";;");
}

class TQtDialogService : public TDialogService {
 public:
  TModalResult MessageDialog(const TMessageRequest& r) override {
    QMessageBox box;
    box.setWindowTitle(Q(r.Caption.empty() ? DialogTypeCaption(r.Type) : r.Caption));
    box.setText(Q(r.Text));
    switch (r.Type) {
      case mtWarning: box.setIcon(QMessageBox::Warning); break;
      case mtError: box.setIcon(QMessageBox::Critical); break;
      case mtInformation: box.setIcon(QMessageBox::Information); break;
      case mtConfirmation: box.setIcon(QMessageBox::Question); break;
      default: break;
    }
    if (!r.FontName.empty() || r.FontSize > 0) {
      TFont f;
      if (!r.FontName.empty()) f.SetName(r.FontName);
      if (r.FontSize > 0) f.SetSize(r.FontSize);
      box.setFont(QF(f));
    } else {
      QFont f = box.font();
      f.setFamilies({f.family(), QString(kCjkFamily)});
      box.setFont(f);
    }
    std::unordered_map<QAbstractButton*, TMsgDlgBtn> buttons;
    int def = DefaultButtonOf(r), cancel = CancelButtonOf(r);
    for (int b = mbYes; b <= mbHelp; ++b) {
      if (!r.Buttons.Contains(TMsgDlgBtn(b))) continue;
      QPushButton* pb = box.addButton(Q(ButtonCaption(r, TMsgDlgBtn(b))), QMessageBox::ActionRole);
      buttons[pb] = TMsgDlgBtn(b);
      if (b == def) box.setDefaultButton(pb);
      if (b == cancel) box.setEscapeButton(pb);
    }
    box.exec();
    auto it = buttons.find(box.clickedButton());
    return it == buttons.end() ? (cancel >= 0 ? ModalResultOf(TMsgDlgBtn(cancel)) : mrCancel)
                               : ModalResultOf(it->second);
  }

  TModalResult RunModal(TCustomForm* form) override {
    auto* peer = static_cast<TFormPeer*>(form->Peer());
    if (!peer) throw EInvalidOperation("The form has no window");
    QWidget* w = peer->Widget();
    w->hide();
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    peer->Focus();
    QEventLoop loop;
    peer->loop_ = &loop;
    QPointer<QWidget> guard(w);
    if (form->ModalResult() == mrNone || !form->CloseModal()) loop.exec();
    if (!guard) return mrCancel;  // the form was freed while shown
    peer->loop_ = nullptr;
    w->setWindowModality(Qt::NonModal);
    return form->ModalResult();
  }

  bool ChooseFile(TFileRequest& r) override {
    QString name;
    switch (r.Kind) {
      case TFileRequest::fkOpen:
        if (r.MultiSelect) {
          QStringList files = QFileDialog::getOpenFileNames(nullptr, Q(r.Title), Q(r.InitialDir), FilterOf(r.Filter));
          if (files.isEmpty()) return false;
          r.Files.clear();
          for (const QString& f : files) r.Files.push_back(S(f));
          r.FileName = r.Files.front();
          return true;
        }
        name = QFileDialog::getOpenFileName(nullptr, Q(r.Title), Q(r.InitialDir + r.FileName), FilterOf(r.Filter));
        break;
      case TFileRequest::fkSave:
        name = QFileDialog::getSaveFileName(nullptr, Q(r.Title), Q(r.InitialDir + r.FileName), FilterOf(r.Filter),
                                            nullptr, r.OverwritePrompt ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
        if (!name.isEmpty() && !r.DefaultExt.empty() && QFileInfo(name).suffix().isEmpty())
          name += "." + Q(r.DefaultExt);
        break;
      case TFileRequest::fkFolder:
        name = QFileDialog::getExistingDirectory(nullptr, Q(r.Title), Q(r.InitialDir));
        break;
    }
    if (name.isEmpty()) return false;
    r.FileName = S(name);
    r.Files = {r.FileName};
    return true;
  }

  bool ShellExecute(const std::string& target, const std::string& verb) override {
    QString t = Q(target);
    if (verb == "properties") {
      QFileInfo info(t);
      TMessageRequest r;
      r.Caption = target;
      r.Text = S(QString("%1\n%2 bytes\n%3").arg(info.absoluteFilePath()).arg(info.size())
                     .arg(info.lastModified().toString(Qt::ISODate)));
      MessageDialog(r);
      return info.exists();
    }
    return ::ShellOpen(target);
  }
};

// ---------------------------------------------------------------------------

class TQtPeerFactory : public TWidgetSet {
 public:
  std::unique_ptr<TControlPeer> CreatePeer(TControl* control) override { return MakePeer(control); }
  bool GrabFormToPng(TCustomForm* form, const std::string& fileName) override {
    return ::GrabFormToPng(form, fileName);
  }
};

}  // namespace

struct TQtWidgetSet::TImpl {
  TQtPeerFactory factory;
  TBridge bridge;
  TQtDialogService dialogs;
  TDialogService* previousDialogs = nullptr;
  TWidgetSet* previousWidgets = nullptr;
  bool overrideCursor = false;
  bool wakePending = false;
};

TQtWidgetSet::TQtWidgetSet() : impl_(std::make_unique<TImpl>()) {
  if (!QApplication::instance()) throw EInvalidOperation("The Qt widgetset needs a QApplication");
  impl_->previousWidgets = WidgetSet();
  SetWidgetSet(&impl_->factory);
  impl_->previousDialogs = SetDialogService(&impl_->dialogs);
  qApp->installEventFilter(&impl_->bridge);
  QFont appFont = QApplication::font();
  appFont.setFamilies({appFont.family(), QString(kCjkFamily)});
  QApplication::setFont(appFont);
  SetTextMeasure([](const TFont& font, const std::string& text) {
    QFontMetrics m(QF(font));
    QString t = Q(text);
    return TSize{m.horizontalAdvance(t), m.height()};
  });
  TImpl* impl = impl_.get();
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
      impl->wakePending = false;
      Guard([] { Application->ProcessMessages(); });
    });
  };
  TPopupMenu::ShowHook = [](TPopupMenu* menu, int x, int y) {
    auto* m = new QMenu;
    m->setAttribute(Qt::WA_DeleteOnClose);
    FillMenu(m, menu->Items());
    QPoint at(x, y);
    if (TCustomForm* form = Screen->ActiveForm())
      if (auto* peer = static_cast<TQtPeer*>(form->Peer())) at = peer->Container()->mapToGlobal(at);
    m->popup(at);
  };
}

TQtWidgetSet::~TQtWidgetSet() {
  for (int i = 0; i < Screen->FormCount(); ++i) Screen->Forms(i)->DestroyPeers();
  qApp->removeEventFilter(&impl_->bridge);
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
  QApplication::processEvents();
  QApplication::processEvents();
}

bool GrabFormToPng(TCustomForm* form, const std::string& fileName) {
  QWidget* w = WidgetOf(form);
  if (!w) return false;
  ProcessQtEvents();
  QPixmap content = w->grab();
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
  gRunningWidgetSet = new TQtWidgetSet();
  return true;
}

void ReleaseQtWidgetSet() {
  // Once Qt is gone nothing of it may be touched any more: the widgetset is
  // then left as it is.
  if (gRunningWidgetSet != nullptr && QApplication::instance()) delete gRunningWidgetSet;
  gRunningWidgetSet = nullptr;
}
