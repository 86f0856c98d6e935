// Peers of the standard controls: labels, edits, memos, combo and list
// boxes, check boxes, radio buttons, buttons and group boxes.
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QTimer>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt6/QtPeer.h"

namespace pmv21_qt {
namespace {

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

// Selects a line edit's whole text when the focus comes to it, by Tab, by
// Enter moving on or by a click, once the click has placed its caret:
// typing then replaces what was there (a masked edit too, rather than
// going to its first blank). Coming back to the window or from a popup
// leaves the selection as it was.
class TSelectOnEntry : public QObject {
 public:
  // watched: the widget the focus comes to (an editable combo box hands its
  // focus on to its line edit without events); line: its line edit then.
  TSelectOnEntry(QWidget* watched, std::function<QLineEdit*()> line, std::function<bool()> wanted)
      : QObject(watched), line_(std::move(line)), wanted_(std::move(wanted)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::FocusIn) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason || !wanted_()) return false;
    QTimer::singleShot(0, this, [this] {
      QLineEdit* edit = line_();
      if (edit && edit->hasFocus()) edit->selectAll();
    });
    return false;
  }

 private:
  std::function<QLineEdit*()> line_;
  std::function<bool()> wanted_;
};

class TEditPeer : public TQtPeer {
 public:
  explicit TEditPeer(TCustomEdit* c) : TQtPeer(c), edit_(c), mask_(dynamic_cast<TCustomMaskEdit*>(c)) {
    auto* e = new QLineEdit(ParentWidget(c));
    e->setFrame(true);
    new TSelectOnEntry(e, [e] { return e; }, [c] { return c->AutoSelect; });
    QObject::connect(e, &QLineEdit::textEdited, e, [this, e](const QString&) {
      if (TSync::Active()) return;
      QScopedValueRollback<bool> scope(fromWidget_, true);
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
    // The caret and the selection the user makes are the model's too, so
    // that the model changes them only where the program means to.
    const auto follow = [this, e] {
      if (TSync::Active()) return;
      const std::pair<int, int> selection{e->hasSelectedText() ? e->selectionStart() : e->cursorPosition(),
                                          e->hasSelectedText() ? e->selectionLength() : 0};
      shownSelection_ = selection;
      QScopedValueRollback<bool> scope(fromWidget_, true);
      Guard([&] {
        edit_->SetSelStart(selection.first);
        edit_->SetSelLength(selection.second);
      });
    };
    QObject::connect(e, &QLineEdit::cursorPositionChanged, e, follow);
    QObject::connect(e, &QLineEdit::selectionChanged, e, follow);
    Init(e);
  }
  bool NativeInput() const override { return true; }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    auto* e = static_cast<QLineEdit*>(widget_.data());
    if (what == ccText || (what == ccState && mask_)) {
      // The text the model holds; the caret stays where the typing left it.
      const int pos = e->cursorPosition();
      if (mask_ && mask_->IsMasked()) {
        // Compared with the mask set last: Qt answers a mask whose blank is
        // a space without its ";" part, and setting it again clears what
        // was typed and puts the caret at the start.
        if (shownMask_ != mask_->EditMask()) {
          shownMask_ = mask_->EditMask();
          e->setInputMask(Q(mask_->MaskFormat().QtInputMask()));
        }
        QString typed = Q(mask_->EditText());
        typed.replace(QChar(char16_t(mask_->MaskFormat().Blank())), ' ');
        QString shown = e->displayText();
        shown.replace(QChar(char16_t(mask_->MaskFormat().Blank())), ' ');
        if (shown != typed) {
          e->setText(typed);
          e->setCursorPosition(pos);
        }
      } else if (e->text() != Q(edit_->Text())) {
        e->setText(Q(edit_->Text()));
        e->setCursorPosition(pos);
      }
    }
    if (what == ccState) {
      // Only what changed: setting the longest text or the echo again
      // resets the text, and with it the selection the user typed over.
      const int maxLength = edit_->MaxLength() > 0 ? edit_->MaxLength() : 32767;
      const QLineEdit::EchoMode echo = edit_->PasswordChar() ? QLineEdit::Password : QLineEdit::Normal;
      if (e->isReadOnly() != edit_->ReadOnly()) e->setReadOnly(edit_->ReadOnly());
      if (e->maxLength() != maxLength) e->setMaxLength(maxLength);
      if (e->echoMode() != echo) e->setEchoMode(echo);
    }
    if (what == ccText || what == ccState) {
      // A selection the program made (all of it on entry, the wrong part of
      // a refused entry) shows; the user's own caret moves are left alone.
      // While the widget tells the model what the user typed, the widget's
      // caret is the right one (it moves after the text has been handed
      // over).
      const std::pair<int, int> selection{edit_->SelStart(), edit_->SelLength()};
      if (!fromWidget_ && selection != shownSelection_) {
        shownSelection_ = selection;
        if (selection.second > 0) e->setSelection(selection.first, selection.second);
        else if (what == ccState) e->setCursorPosition(selection.first);
      }
    }
  }
  TCustomEdit* edit_;
  TCustomMaskEdit* mask_;
  std::pair<int, int> shownSelection_{0, 0};
  std::string shownMask_;
  bool fromWidget_ = false;  // while the widget hands the user's typing or caret to the model
};

class TMemoPeer : public TQtPeer {
 public:
  explicit TMemoPeer(TCustomMemo* c) : TQtPeer(c), memo_(c) {
    auto* e = new QPlainTextEdit(ParentWidget(c));
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [this, e] {
      if (TSync::Active()) return;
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

// Items of a list or combo box whose control draws them (an owner-draw
// style) are painted on a canvas, ItemHeight high.
template <class TModel>
class TOwnerItemDelegate : public QStyledItemDelegate {
 public:
  TOwnerItemDelegate(TModel* control, QObject* parent) : QStyledItemDelegate(parent), control_(control) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!control_->OwnerDrawsItems()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    TOwnerDrawState state;
    if (option.state & QStyle::State_Selected) state.Include(odSelected);
    if (option.state & QStyle::State_HasFocus) state.Include(odFocused);
    if (!(option.state & QStyle::State_Enabled)) state.Include(odDisabled);
    painter->save();
    painter->setClipRect(option.rect);
    TQtCanvas canvas(*painter);
    canvas.SetClipRect(TR(option.rect));
    TModel* control = control_;
    int row = index.row();
    Guard([&] { control->PaintItem(canvas, row, TR(option.rect), state); });
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (control_->OwnerDrawsItems()) size.setHeight(control_->ItemHeight);
    return size;
  }

 private:
  TModel* control_;
};

class TComboPeer : public TQtPeer {
 public:
  explicit TComboPeer(TCustomComboBox* c) : TQtPeer(c), combo_(c) {
    auto* b = new QComboBox(ParentWidget(c));
    b->setItemDelegate(new TOwnerItemDelegate<TCustomComboBox>(c, b));
    new TSelectOnEntry(b, [b] { return b->lineEdit(); }, [] { return true; });
    QObject::connect(b, &QComboBox::activated, b, [this](int index) {
      if (TSync::Active()) return;
      Guard([&] { combo_->SelectFromUser(index); });
    });
    QObject::connect(b, &QComboBox::editTextChanged, b, [this](const QString& text) {
      if (TSync::Active()) return;
      Guard([&] { combo_->SetTextFromUser(S(text)); });
    });
    Init(b);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    auto* b = static_cast<QComboBox*>(widget_.data());
    if (what == ccOther) {
      b->setEditable(combo_->Style() != csDropDownList);
      // What is typed stays as typed ("2" in a box listing 2000 is 2).
      if (b->isEditable()) b->setCompleter(nullptr);
    }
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

// A list whose keys the model handles (moving the item index, Space on a
// check-list item): the widget leaves every key to it, so a key acts once
// and the model's handlers see it. An item dragged within a list that
// allows it is dropped through the model, which moves it; drops from
// elsewhere are refused.
class TModelKeysListWidget : public QListWidget {
 public:
  TModelKeysListWidget(TCustomListBox* list, QWidget* parent) : QListWidget(parent), list_(list) {
    if (!list->DragItems) return;
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override { e->ignore(); }
  void keyboardSearch(const QString&) override {}
  void startDrag(Qt::DropActions actions) override {
    dragged_ = currentRow();
    QListWidget::startDrag(actions);
    dragged_ = -1;
  }
  void dropEvent(QDropEvent* e) override {
    if (e->source() != this || dragged_ < 0) {
      e->ignore();
      return;
    }
    const int from = dragged_, to = indexAt(e->position().toPoint()).row();
    e->setDropAction(Qt::IgnoreAction);  // the model moves the item, not the view
    e->accept();
    TCustomListBox* list = list_;
    Guard([&] { list->DropItemFromUser(from, to); });
  }

 private:
  TCustomListBox* list_;
  int dragged_ = -1;
};

class TListBoxPeer : public TQtPeer {
 public:
  explicit TListBoxPeer(TCustomListBox* c) : TQtPeer(c), list_(c), checks_(dynamic_cast<TCheckListBox*>(c)) {
    auto* w = new TModelKeysListWidget(c, ParentWidget(c));
    w->setItemDelegate(new TOwnerItemDelegate<TCustomListBox>(c, w));
    QObject::connect(w, &QListWidget::itemClicked, w, [this, w](QListWidgetItem* item) {
      if (TSync::Active()) return;
      Guard([&] { list_->ClickItem(w->row(item), ShiftOf(QApplication::keyboardModifiers())); });
    });
    QObject::connect(w, &QListWidget::itemChanged, w, [this, w](QListWidgetItem* item) {
      if (TSync::Active() || !checks_) return;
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
  bool NativeInput() const override { return false; }
  bool ItemPlace(int index, QWidget*& widget, QRect& rect) override {
    return ViewItemPlace(static_cast<QListWidget*>(widget_.data()), index, 0, widget, rect);
  }
  // The first item shown and the height the items are shown with.
  void SyncLayout() override {
    auto* w = static_cast<QListWidget*>(widget_.data());
    if (w->count() == 0) return;
    QModelIndex top = w->indexAt(QPoint(1, 1));
    list_->TopIndex = top.isValid() ? top.row() : 0;
    int h = w->visualItemRect(w->item(list_->TopIndex)).height();
    if (h > 0) list_->ItemHeight = h;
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
    if (what == ccText) {
      b->setText(ButtonText(control_->Caption()));
      // The marked letter is the window's to handle (the model's key
      // handling); Qt's own shortcut would take the key first and click
      // the button only after a delay.
      b->setShortcut(QKeySequence());
    }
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

class TGroupBoxPeer : public TQtPeer {
 public:
  explicit TGroupBoxPeer(TCustomGroupBox* c) : TQtPeer(c) { Init(new QGroupBox(ParentWidget(c))); }
  bool ClicksOnRelease() const override { return true; }

 protected:
  void Refresh(TControlChange what) override {
    if (what == ccText) static_cast<QGroupBox*>(widget_.data())->setTitle(Q(StripHotkey(control_->Caption())));
  }
};

}  // namespace

void RegisterStdCtrlsPeers(TPeerRegistry& registry) {
  registry.RegisterPeer<TCustomLabel, TLabelPeer>();
  registry.RegisterPeer<TCustomEdit, TEditPeer>();
  registry.RegisterPeer<TCustomMemo, TMemoPeer>();
  registry.RegisterPeer<TCustomComboBox, TComboPeer>();
  registry.RegisterPeer<TCustomListBox, TListBoxPeer>();
  registry.RegisterPeer<TCustomCheckBox, TCheckBoxPeer>();
  registry.RegisterPeer<TRadioButton, TRadioPeer>();
  registry.RegisterPeer<TButton, TButtonPeer>();
  registry.RegisterPeer<TCustomGroupBox, TGroupBoxPeer>();
}

}  // namespace pmv21_qt
