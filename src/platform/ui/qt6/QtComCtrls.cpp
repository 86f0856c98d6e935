// Peers of the common controls: tool bars and tool buttons, status bars,
// page controls, progress bars and list views.
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <vector>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/qt6/QtForms.h"
#include "platform/ui/qt6/QtPeer.h"

namespace pmv21_qt {
namespace {

// Peer of a tool bar: a plain QWidget whose buttons have peers of their own; the bar only relays
// changes to them.
class TToolBarPeer : public TQtPeer {
 public:
  explicit TToolBarPeer(TToolBar* c) : TQtPeer(c) { Init(new QWidget(ParentWidget(c))); }

 protected:
  // The buttons show their captions or not as the bar says.
  void Refresh(TControlChange what) override {
    // Only ccOther is passed on, because a button's ccOther refresh re-reads both the bar's image
    // list and its ShowCaptions.
    if (what != ccOther) return;
    auto* bar = static_cast<TWinControl*>(control_);
    for (int i = 0; i < bar->ControlCount(); ++i)
      if (auto* peer = static_cast<TQtPeer*>(bar->Controls(i)->Peer())) peer->Changed(ccOther);
  }
};

// Peer of a tool button: a non-focusable, auto-raised QToolButton with a QMenu that is rebuilt
// from the button's DropdownMenu each time it is about to show.
class TToolButtonPeer : public TQtPeer {
 public:
  explicit TToolButtonPeer(TToolButton* c) : TQtPeer(c), button_(c) {
    auto* b = new QToolButton(ParentWidget(c));
    // With NoFocus, clicking the button leaves keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    ForwardClicks(b);
    menu_ = new QMenu(b);
    // The menu is rebuilt on each showing, so OnPopup can change the items before FillMenu copies
    // them. The property records which TPopupMenu, or 0, this QMenu shows.
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] {
      menu_->clear();
      menu_->setProperty("pmv21Menu", QVariant::fromValue(quintptr(button_->DropdownMenu())));
      if (TPopupMenu* pm = button_->DropdownMenu()) {
        Guard([&] {
          // PopupComponent and PopupCount are set before OnPopup runs, so the handler sees which
          // button opened the menu.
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
    // Separator and divider buttons keep no text and are always disabled.
    bool separator = button_->Style() == tbsSeparator || button_->Style() == tbsDivider;
    if (what == ccOther || what == ccState) {
      bool dropDown = button_->Style() == tbsDropDown;
      // Only drop-down buttons get the menu, shown from a separate arrow section; every other
      // style has its menu removed.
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
      // When the bar has no image list, or the index has no image, the icon stays null.
      if (bar && bar->Images() && bar->Images()->GetBitmap(button_->ImageIndex(), image))
        icon = IconOf(image, 1);
      b->setIcon(icon);
      if (bar && bar->Images()) b->setIconSize(QSize(bar->Images()->Width(), bar->Images()->Height()));
      b->setText(separator ? QString() : Q(StripHotkey(control_->Caption())));
      // With no icon the button shows text only. With an icon it shows icon only, unless a bar
      // with ShowCaptions asks for text under the icon.
      b->setToolButtonStyle(icon.isNull() || !(bar && bar->ShowCaptions) ? (icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly)
                                                                         : Qt::ToolButtonTextUnderIcon);
    }
  }
  TToolButton* button_;
  QMenu* menu_;
};

// Peer of a status bar: a QWidget holding one sunken QLabel per panel, or a single label in simple
// mode. Layout rebuilds them on every move, resize or content change.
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
    // Every label is deleted and made again, so no label of a removed panel remains.
    for (QLabel* l : labels_) delete l;
    labels_.clear();
    auto add = [&](const std::string& text, int x, int w, TAlignment a) {
      auto* l = new QLabel(Q(text), widget_);
      l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      // The label sits 2 px from the top with a 2 px gap after it. The width is clamped to at
      // least 1, so a panel 0 or 1 px wide still gets a label.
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
      // The last panel stretches to fill the bar. For example, with a bar 400 px wide and panels
      // of 100, 100 and 50, the last panel starts at x 200 and gets max(50, 200) = 200. Note that
      // x always advances by the panel's own Width.
      int w = i == bar_->PanelCount() - 1 ? std::max(p->Width(), control_->Width() - x) : p->Width();
      add(p->Text(), x, w, p->Alignment());
      x += p->Width();
    }
  }
  TStatusBar* bar_;
  std::vector<QLabel*> labels_;
};

// A tab bar whose page control may paint its tabs itself.
class TOwnerTabBar : public QTabBar {
 public:
  TOwnerTabBar(TPageControl* pages, QWidget* parent) : QTabBar(parent), pages_(pages) {}

 protected:
  // When the page control draws its own tabs, QTabBar's painting is skipped and PaintTab is called
  // for each tab on a canvas over this bar, with the tab's rectangle and whether it is current.
  void paintEvent(QPaintEvent* event) override {
    if (!pages_->OwnerDrawsTabs()) {
      QTabBar::paintEvent(event);
      return;
    }
    QPainter painter(this);
    TQtCanvas canvas(painter);
    Guard([&] {
      for (int i = 0; i < count(); ++i) pages_->PaintTab(canvas, i, TR(tabRect(i)), i == currentIndex());
    });
  }

 private:
  TPageControl* pages_;
};

// Peer of a page control: a container QWidget holding a tab bar along the top and a raised frame
// around the display rectangle. A tab chosen by the user goes to SelectTabFromUser, and Refresh
// rebuilds the tabs from the control.
class TPageControlPeer : public TQtPeer {
 public:
  explicit TPageControlPeer(TPageControl* c) : TQtPeer(c), pages_(c) {
    auto* w = new QWidget(ParentWidget(c));
    frame_ = new QFrame(w);
    frame_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    tabs_ = new TOwnerTabBar(c, w);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this](int index) {
      // Index changes made while a TSync is active are ignored, including the re-selection made
      // just below, so they are not taken as user choices.
      if (TSync::Active()) return;
      Guard([&] { pages_->SelectTabFromUser(index); });
      TSync sync;
      // The control may keep or change the page it shows; re-reading TabIndex brings the tab bar
      // back in line with it.
      Refresh(ccState);
    });
    Init(w);
  }
  // Keyboard focus on a page control goes to its tab bar.
  QWidget* FocusWidget() const override { return tabs_; }
  // The index of a page's tab (TabIndex counts the tabs shown).
  bool ItemPlace(int index, QWidget*& widget, QRect& rect) override {
    if (index < 0 || index >= tabs_->count()) return false;
    widget = tabs_;
    rect = tabs_->tabRect(index);
    // A tab that has not been laid out has an empty rectangle and counts as unreachable.
    return !rect.isEmpty();
  }

 protected:
  void ApplyBounds() override {
    TQtPeer::ApplyBounds();
    int th = pages_->TabRowHeight();
    // The tab bar is inset by 2 px and is TabRowHeight + 2 px high.
    tabs_->setGeometry(2, 2, control_->Width() - 4, th + 2);
    TRect r = pages_->DisplayRect();
    // The frame reaches 2 px beyond the display rectangle on each side. lower() keeps it beneath
    // the tab bar and the pages.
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
      // The style sheet fixes the tab height, and its 6 px padding on each side adds 12 px. With
      // TabWidth 80, min-width is 68, so each tab is 80 px wide.
      QString style = QString("QTabBar::tab { height: %1px; padding: 0 6px; ").arg(th);
      if (pages_->TabWidth() > 0) style += QString("min-width: %1px; ").arg(pages_->TabWidth() - 12);
      tabs_->setStyleSheet(style + "}");
      // Bounds are applied again because the tab row height may have changed.
      ApplyBounds();
    }
    if (what == ccContent || what == ccState || what == ccOther) tabs_->setCurrentIndex(pages_->TabIndex());
  }
  TPageControl* pages_;
  QTabBar* tabs_;
  QFrame* frame_;
};

// Peer of a progress bar: each state or other change copies the range, position and orientation;
// the percentage text is kept hidden.
class TProgressBarPeer : public TQtPeer {
 public:
  explicit TProgressBarPeer(TProgressBar* c) : TQtPeer(c), bar_(c) { Init(new QProgressBar(ParentWidget(c))); }

 protected:
  void Refresh(TControlChange what) override {
    if (what != ccState && what != ccOther) return;
    auto* p = static_cast<QProgressBar*>(widget_.data());
    p->setRange(bar_->Min(), bar_->Max());
    p->setValue(bar_->Position());
    p->setTextVisible(false);
    p->setOrientation(bar_->Orientation == pbVertical ? Qt::Vertical : Qt::Horizontal);
  }
  TProgressBar* bar_;
};

// Report-style list view peer: a flat QTreeWidget with one top-level row per list item, so row i
// is item i. Clicks, double clicks, finished edits and header clicks go to the TListView.
class TListViewPeer : public TQtPeer {
 public:
  explicit TListViewPeer(TListView* c) : TQtPeer(c), view_(c) {
    auto* t = new QTreeWidget(ParentWidget(c));
    t->setRootIsDecorated(false);
    // With NoEditTriggers, editing opens only through the explicit editItem after a double click.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(t, &QTreeWidget::itemClicked, t, [this, t](QTreeWidgetItem* item, int) {
      if (TSync::Active()) return;
      int index = t->indexOfTopLevelItem(item);
      // The item is found from its row index, and the shift state comes from the modifier keys
      // held at that moment.
      Guard([&] { view_->ClickItem(view_->Items(index), ShiftOf(QApplication::keyboardModifiers())); });
    });
    QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [this, t](QTreeWidgetItem* item, int) {
      if (TSync::Active()) return;
      int index = t->indexOfTopLevelItem(item);
      bool editing = false;
      Guard([&] { editing = view_->Items(index)->EditCaption(); });
      // The caption becomes editable only when EditCaption returns true.
      if (editing) t->editItem(item, 0);
    });
    QObject::connect(t, &QTreeWidget::itemChanged, t, [this, t](QTreeWidgetItem* item, int column) {
      // itemChanged fires for any change to an item. Only a column-0 change to the item that
      // EditingItem names ends the edit.
      if (TSync::Active() || column != 0 || !view_->EditingItem()) return;
      int index = t->indexOfTopLevelItem(item);
      if (view_->EditingItem() != view_->Items(index)) return;
      Guard([&] { view_->EndEdit(S(item->text(0))); });
    });
    QObject::connect(t->header(), &QHeaderView::sectionClicked, t, [this](int col) {
      Guard([&] { view_->ClickColumn(col); });
    });
    Init(t);
  }
  bool ItemPlace(int index, QWidget*& widget, QRect& rect) override {
    return ViewItemPlace(static_cast<QTreeWidget*>(widget_.data()), index, 0, widget, rect);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    if (what != ccContent && what != ccState) return;
    auto* t = static_cast<QTreeWidget*>(widget_.data());
    bool report = view_->ViewStyle() == vsReport;
    if (what == ccContent) {
      t->clear();
      // At least one column is kept even when the view defines none.
      int cols = report ? std::max(view_->ColumnCount(), 1) : 1;
      t->setColumnCount(cols);
      // Headers show only in report style with ShowColumnHeaders set.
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
    // Selection is copied on both content and state changes, bounded by both item counts.
    for (int i = 0; i < view_->ItemCount() && i < t->topLevelItemCount(); ++i)
      t->topLevelItem(i)->setSelected(view_->Items(i)->Selected());
  }
  TListView* view_;
};

// Icon, small icon and list styles of a list view.
class TIconViewPeer : public TQtPeer {
 public:
  // The event wiring is the same as in the report peer, but on a QListWidget where the row number
  // is the item index.
  explicit TIconViewPeer(TListView* c) : TQtPeer(c), view_(c) {
    auto* w = new QListWidget(ParentWidget(c));
    w->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(w, &QListWidget::itemClicked, w, [this, w](QListWidgetItem* item) {
      if (TSync::Active()) return;
      int index = w->row(item);
      Guard([&] { view_->ClickItem(view_->Items(index), ShiftOf(QApplication::keyboardModifiers())); });
    });
    QObject::connect(w, &QListWidget::itemDoubleClicked, w, [this, w](QListWidgetItem* item) {
      if (TSync::Active()) return;
      int index = w->row(item);
      bool editing = false;
      Guard([&] { editing = view_->Items(index)->EditCaption(); });
      if (editing) w->editItem(item);
    });
    QObject::connect(w, &QListWidget::itemChanged, w, [this, w](QListWidgetItem* item) {
      if (TSync::Active() || !view_->EditingItem()) return;
      if (view_->EditingItem() != view_->Items(w->row(item))) return;
      Guard([&] { view_->EndEdit(S(item->text())); });
    });
    Init(w);
  }
  bool ItemPlace(int index, QWidget*& widget, QRect& rect) override {
    return ViewItemPlace(static_cast<QListWidget*>(widget_.data()), index, 0, widget, rect);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  void Refresh(TControlChange what) override {
    if (what != ccContent && what != ccState) return;
    auto* w = static_cast<QListWidget*>(widget_.data());
    bool icons = view_->ViewStyle() == vsIcon;
    if (what == ccContent) {
      w->clear();
      // vsIcon uses icon mode. vsList flows top to bottom in columns, and the other styles flow
      // left to right. With wrapping and Adjust, items are laid out again on resize.
      w->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
      w->setFlow(view_->ViewStyle() == vsList ? QListView::TopToBottom : QListView::LeftToRight);
      w->setWrapping(true);
      w->setResizeMode(QListView::Adjust);
      TCustomImageList* images = icons ? view_->LargeImages : view_->SmallImages;
      // Icons take the size of the chosen image list: large images for vsIcon, small images
      // otherwise.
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

// The report style gets a table with column headers, the other styles a list.
std::unique_ptr<TQtPeer> MakeListViewPeer(TControl* c) {
  auto* view = static_cast<TListView*>(c);
  // ViewStyle is read only when the peer is made.
  if (view->ViewStyle() == vsReport) return std::make_unique<TListViewPeer>(view);
  return std::make_unique<TIconViewPeer>(view);
}

}  // namespace

// Maps each control class to its peer type. List views go through a factory because their peer
// type depends on ViewStyle.
void RegisterComCtrlsPeers(TPeerRegistry& registry) {
  registry.RegisterPeer<TToolBar, TToolBarPeer>();
  registry.RegisterPeer<TToolButton, TToolButtonPeer>();
  registry.RegisterPeer<TStatusBar, TStatusBarPeer>();
  registry.RegisterPeer<TPageControl, TPageControlPeer>();
  registry.RegisterPeer<TProgressBar, TProgressBarPeer>();
  registry.Register(TListView::StaticClass(), MakeListViewPeer);
}

}  // namespace pmv21_qt
