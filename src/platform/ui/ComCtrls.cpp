/*
 * Implements tool buttons and their toolbar, status bar panels, tab sheets in a page control, a
 * progress bar, and a list view with columns and items, and registers each class's published
 * properties and events. Child objects report back to their container: buttons take their size
 * from the toolbar and ask it to rearrange, panels call PanelChanged, and columns and items call
 * ListChanged or SelectionChanged. The page control keeps the ordered pages_ list, which sheets
 * also edit directly, and it manages the active page, focus and the OnChanging and OnChange events
 * together. State changes end in Changed calls.
 */
#include "platform/ui/ComCtrls.h"

#include "platform/ui/Canvas.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

// ---------------------------------------------------------------------------
// Tool buttons

PMV21_PUBLISHED(TToolButton) {
  b.Property("Caption", &TToolButton::Caption, &TToolButton::SetCaption);
  b.Property("Style", &TToolButton::Style, &TToolButton::SetStyle);
  b.Property("ImageIndex", &TToolButton::ImageIndex, &TToolButton::SetImageIndex);
  b.Property("Down", &TToolButton::Down, &TToolButton::SetDown);
  // Grouped and AllowAllUp are plain fields with no setter method; SetDown and Click read them.
  b.Property("Grouped", &TToolButton::Grouped, ShownField(&TToolButton::Grouped));
  b.Property("AllowAllUp", &TToolButton::AllowAllUp, ShownField(&TToolButton::AllowAllUp));
  b.Property("DropdownMenu", &TToolButton::DropdownMenu, &TToolButton::SetDropdownMenu);
}

// 23x22 is only the start; ParentChanged resizes the button once it sits on a toolbar.
TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

// Null when the button has no parent or its parent is not a toolbar.
static TToolBar* BarOf(const TToolButton* b) { return dynamic_cast<TToolBar*>(b->Parent()); }

void TToolButton::SetStyle(TToolButtonStyle value) {
  if (value == style_) return;
  style_ = value;
  // Separators and dividers are fixed at 8 wide. Other styles take the bar's ButtonWidth, plus the
  // arrow width for drop-downs; without a bar the width stays as it is.
  if (value == tbsSeparator || value == tbsDivider)
    SetWidth(8);
  else if (TToolBar* bar = BarOf(this))
    SetWidth(bar->ButtonWidth() + (value == tbsDropDown ? TToolBar::kDropDownArrowWidth : 0));
  Changed(ccOther);
  // A width change moves every button to the right of this one, so the bar lays them out again.
  if (TToolBar* bar = BarOf(this)) bar->ArrangeButtons();
}

void TToolButton::SetImageIndex(int value) {
  if (value == imageIndex_) return;
  imageIndex_ = value;
  Changed(ccContent);
}

void TToolButton::SetDown(bool value) {
  if (value == down_) return;
  down_ = value;
  // Grouped check buttons act like radio buttons across the whole parent: pressing one releases
  // every other grouped check button that is down. They are changed directly rather than through
  // SetDown, so no cascade of calls follows.
  if (value && Grouped && style_ == tbsCheck && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TToolButton*>(Parent()->Controls(i));
          b && b != this && b->Grouped && b->style_ == tbsCheck && b->down_) {
        b->down_ = false;
        b->Changed(ccState);
      }
  Changed(ccState);
}

void TToolButton::SetDropdownMenu(TPopupMenu* value) {
  if (value == dropdownMenu_) return;
  if (dropdownMenu_) dropdownMenu_->RemoveFreeNotification(this);
  dropdownMenu_ = value;
  // The free notification lets Notification clear the pointer when the menu is destroyed.
  if (value) value->FreeNotification(this);
}

void TToolButton::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove && component == dropdownMenu_) dropdownMenu_ = nullptr;
}

void TToolButton::ParentChanged() {
  if (TToolBar* bar = BarOf(this)) {
    // The height always follows the bar; separators and dividers keep their own width.
    SetHeight(bar->ButtonHeight());
    if (style_ != tbsSeparator && style_ != tbsDivider)
      SetWidth(bar->ButtonWidth() + (style_ == tbsDropDown ? TToolBar::kDropDownArrowWidth : 0));
    bar->ArrangeButtons();
  }
}

void TToolButton::SetVisible(bool value) {
  TGraphicControl::SetVisible(value);
  // Hidden buttons take no space, so showing or hiding one shifts the others.
  if (TToolBar* bar = BarOf(this)) bar->ArrangeButtons();
}

// The position is in left-to-right order, as Buttons sorts by Left; -1 when the button is not on a
// toolbar.
int TToolButton::Index() const {
  TToolBar* bar = BarOf(this);
  if (!bar) return -1;
  for (int i = 0; i < bar->ButtonCount(); ++i)
    if (bar->Buttons(i) == this) return i;
  return -1;
}

void TToolButton::Click() {
  // Disabled buttons, separators and dividers fire no Click.
  if (!IsEnabled() || style_ == tbsSeparator || style_ == tbsDivider) return;
  // A check button goes down when up. When down, it comes up only if it is not grouped or
  // AllowAllUp is set, so a group always keeps one button down.
  if (style_ == tbsCheck) {
    if (!down_) SetDown(true);
    else if (!Grouped || AllowAllUp) SetDown(false);
  }
  TGraphicControl::Click();
}

void TToolButton::DropDownClick() {
  if (!IsEnabled() || !dropdownMenu_) return;
  TPoint origin = FormOrigin();
  dropdownMenu_->PopupComponent = this;
  // The menu opens just below the button, and PopupComponent tells it which button opened it.
  dropdownMenu_->Popup(origin.X, origin.Y + Height());
}

// ---------------------------------------------------------------------------
// Toolbar

PMV21_PUBLISHED(TToolBar) {
  b.Property("ButtonWidth", &TToolBar::ButtonWidth, &TToolBar::SetButtonWidth);
  b.Property("ButtonHeight", &TToolBar::ButtonHeight, &TToolBar::SetButtonHeight);
  b.Property("Flat", &TToolBar::Flat, ShownField(&TToolBar::Flat));
  b.Property("ShowCaptions", &TToolBar::ShowCaptions, ShownField(&TToolBar::ShowCaptions));
  b.Property("Indent", &TToolBar::Indent, ShownField(&TToolBar::Indent));
  b.Property("Images", &TToolBar::Images, &TToolBar::SetImages);
}

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

int TToolBar::ButtonCount() const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i))) ++n;
  return n;
}

// The list is rebuilt and sorted by Left on each call. The stable sort keeps child order for
// buttons at the same Left. Throws EListError out of range.
TToolButton* TToolBar::Buttons(int index) const {
  std::vector<TToolButton*> list;
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i))) list.push_back(b);
  std::stable_sort(list.begin(), list.end(),
                   [](TToolButton* a, TToolButton* b) { return a->Left() < b->Left(); });
  if (index < 0 || index >= int(list.size())) throw EListError("Tool button index out of bounds");
  return list[size_t(index)];
}

void TToolBar::SetButtonWidth(int value) {
  // Widths below 1 become 1; separators and dividers keep their 8.
  buttonWidth_ = std::max(value, 1);
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i)); b && b->Style() != tbsSeparator &&
                                                           b->Style() != tbsDivider)
      b->SetWidth(buttonWidth_ + (b->Style() == tbsDropDown ? kDropDownArrowWidth : 0));
  ArrangeButtons();
}

void TToolBar::SetButtonHeight(int value) {
  buttonHeight_ = std::max(value, 1);
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i))) b->SetHeight(buttonHeight_);
  ArrangeButtons();
}

void TToolBar::SetImages(TCustomImageList* value) {
  if (value == images_) return;
  if (images_) images_->RemoveFreeNotification(this);
  images_ = value;
  if (value) value->FreeNotification(this);
  Changed(ccContent);
}

void TToolBar::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && component == images_) images_ = nullptr;
}

void TToolBar::ArrangeButtons() {
  // Calls made while the layout is running, for instance from the buttons' own SetBounds, return
  // at once.
  if (arranging_) return;
  arranging_ = true;
  try {
    int n = ButtonCount();
    std::vector<TToolButton*> list;
    // The order is taken before any button moves, since moving changes Left and with it the order
    // Buttons returns.
    for (int i = 0; i < n; ++i) list.push_back(Buttons(i));
    int x = Indent;
    // Visible buttons are laid out left to right from Indent, and hidden ones keep their bounds.
    // Example: Indent 0, widths 23, 8, 23 give x 0, 23, 31.
    for (TToolButton* b : list) {
      if (!b->Visible()) continue;
      b->SetBounds(x, 0, b->Width(), buttonHeight_);
      x += b->Width();
    }
  } catch (...) {
    // The guard is reset before the exception goes on, or later layouts would always be skipped.
    arranging_ = false;
    throw;
  }
  arranging_ = false;
}

// ---------------------------------------------------------------------------
// Status bar

PMV21_PUBLISHED(TStatusPanel) {
  b.Property("Text", &TStatusPanel::Text, &TStatusPanel::SetText);
  b.Property("Width", &TStatusPanel::Width, &TStatusPanel::SetWidth);
  b.Property("Alignment", &TStatusPanel::Alignment, &TStatusPanel::SetAlignment);
  // Bevel has no setter and sends no change notification.
  b.Property("Bevel", &TStatusPanel::Bevel);
}

void TStatusPanel::Changed() {
  // A panel with no bar changes silently.
  if (bar_) bar_->PanelChanged();
}

void TStatusPanel::SetText(const std::string& value) {
  if (value == text_) return;
  text_ = value;
  Changed();
}

void TStatusPanel::SetWidth(int value) {
  if (value == width_) return;
  width_ = value;
  Changed();
}

void TStatusPanel::SetAlignment(TAlignment value) {
  // Unlike the other setters, this one notifies even when the value is the same.
  alignment_ = value;
  Changed();
}

PMV21_PUBLISHED(TStatusBar) {
  b.Property("SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel);
  b.Property("SimpleText", &TStatusBar::SimpleText, &TStatusBar::SetSimpleText);
  b.Property("SizeGrip", &TStatusBar::SizeGrip, ShownField(&TStatusBar::SizeGrip));
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 150, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

TStatusPanel* TStatusBar::Panels(int index) const {
  if (index < 0 || index >= PanelCount())
    throw EListError("Status panel index out of bounds (" + std::to_string(index) + ")");
  return panels_[size_t(index)].get();
}

TStatusPanel* TStatusBar::AddPanel() {
  // The bar owns its panels; the returned pointer stays valid until ClearPanels or the bar's
  // destruction.
  panels_.push_back(std::make_unique<TStatusPanel>(this));
  Changed(ccContent);
  return panels_.back().get();
}

void TStatusBar::ClearPanels() {
  // This destroys every panel, so pointers returned earlier by AddPanel or Panels no longer point
  // at live panels.
  panels_.clear();
  Changed(ccContent);
}

void TStatusBar::SetSimplePanel(bool value) {
  simplePanel_ = value;
  Changed(ccContent);
}

void TStatusBar::SetSimpleText(const std::string& value) {
  simpleText_ = value;
  Changed(ccContent);
}

// ---------------------------------------------------------------------------
// Tab sheets

PMV21_PUBLISHED(TTabSheet) {
  b.Property("Caption", &TTabSheet::Caption, &TTabSheet::SetCaption);
  b.Property("PageControl", &TTabSheet::PageControl, &TTabSheet::SetPageControl);
  b.Property("PageIndex", &TTabSheet::PageIndex, &TTabSheet::SetPageIndex);
  b.Property("TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible);
  b.Property("ImageIndex", &TTabSheet::ImageIndex, ShownField(&TTabSheet::ImageIndex));
  b.Property("Highlighted", &TTabSheet::Highlighted, ShownField(&TTabSheet::Highlighted));
  b.Event("OnShow", &TTabSheet::OnShow);
  b.Event("OnHide", &TTabSheet::OnHide);
}

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  // Sheets start hidden; only SetActivePage shows one.
  TControl::SetVisible(false);
  SetAlign(alNone);
}

TTabSheet::~TTabSheet() {
  // Leaving the list here keeps pages_ free of a dead pointer and moves the active page on when
  // this sheet was active.
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* value) {
  if (value == pageControl_) return;
  // RemovePage clears pageControl_, and InsertPage sets it to the new control, appends the sheet
  // at the end and sizes it. Passing null only removes and unparents.
  if (pageControl_) pageControl_->RemovePage(this);
  SetParent(value);
  if (value) value->InsertPage(this);
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& pages = pageControl_->pages_;
  // pages_ holds every sheet, including those whose tab is hidden; compare TabIndex.
  return int(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(int value) {
  if (!pageControl_) return;
  auto& pages = pageControl_->pages_;
  pages.erase(std::find(pages.begin(), pages.end(), this));
  // The clamp uses the list after erasing. Example: with 3 pages, moving page 0 to index 5 clamps
  // to 2, which puts it last.
  value = std::clamp(value, 0, int(pages.size()));
  pages.insert(pages.begin() + value, this);
  pageControl_->Changed(ccContent);
}

// Only visible tabs before this one count. Example: pages A, B with a hidden tab, and C give C the
// tab index 1; a sheet whose own tab is hidden gets -1.
int TTabSheet::TabIndex() const {
  if (!pageControl_ || !tabVisible_) return -1;
  int n = 0;
  for (TTabSheet* p : pageControl_->pages_) {
    if (p == this) return n;
    if (p->tabVisible_) ++n;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool value) {
  if (value == tabVisible_) return;
  tabVisible_ = value;
  if (pageControl_) {
    pageControl_->Changed(ccContent);
    if (!value && pageControl_->activePage_ == this) {
      // tabVisible_ is already false here, so the search skips this sheet and yields another sheet
      // with a visible tab, or null, which leaves no page active.
      TTabSheet* next = pageControl_->FindNextPage(this, true, true);
      pageControl_->SetActivePage(next != this ? next : nullptr);
    }
  }
}

void TTabSheet::SetText(const std::string& value) {
  TWinControl::SetText(value);
  if (pageControl_) pageControl_->Changed(ccContent);
}

// ---------------------------------------------------------------------------
// Page control

PMV21_PUBLISHED(TPageControl) {
  b.Property("ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage);
  b.Property("TabHeight", &TPageControl::TabHeight, &TPageControl::SetTabHeight);
  b.Property("TabWidth", &TPageControl::TabWidth, &TPageControl::SetTabWidth);
  b.Property("MultiLine", &TPageControl::MultiLine, ShownField(&TPageControl::MultiLine));
  b.Property("Style", &TPageControl::Style, ShownField(&TPageControl::Style));
  b.Event("OnChanging", &TPageControl::OnChanging);
  b.Event("OnChange", &TPageControl::OnChange);
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 289, 193);
  SetTabStop(true);
}

TPageControl::~TPageControl() {
  // Clearing the back-pointers stops the sheets' destructors from calling RemovePage on a
  // destroyed control.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount())
    throw EListError("Page index out of bounds (" + std::to_string(index) + ")");
  return pages_[size_t(index)];
}

int TPageControl::TabCount() const {
  return int(std::count_if(pages_.begin(), pages_.end(), [](TTabSheet* p) { return p->tabVisible_; }));
}

// Maps a visible-tab index to its sheet; a negative or too large index gives nullptr.
TTabSheet* TPageControl::PageOfTab(int tabIndex) const {
  int n = 0;
  for (TTabSheet* p : pages_)
    if (p->tabVisible_ && n++ == tabIndex) return p;
  return nullptr;
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  page->pageControl_ = this;
  PlacePages();
  Changed(ccContent);
  // The first page inserted becomes active.
  if (!activePage_) SetActivePage(page);
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  // The next page is chosen before the erase because FindNextPage searches from the page's own
  // position. When it comes back to the page itself, no other visible tab exists.
  TTabSheet* next = activePage_ == page ? FindNextPage(page, true, true) : activePage_;
  if (next == page) next = nullptr;
  pages_.erase(it);
  page->pageControl_ = nullptr;
  if (activePage_ == page) {
    // activePage_ is nulled first, so SetActivePage neither hides the removed sheet nor fires its
    // OnHide.
    activePage_ = nullptr;
    SetActivePage(next);
  }
  Changed(ccContent);
}

void TPageControl::PaintTab(TCanvas& canvas, int tabIndex, const TRect& rect, bool active) {
  TPaintScope scope(this, canvas);
  DrawTabFace(canvas, tabIndex, rect, active);
}

int TPageControl::TabRowHeight() const {
  // A tabHeight_ of 0 means automatic: the height of "0" in the font plus 6, at least 18. Example:
  // a text height of 13 gives 19.
  return tabHeight_ > 0 ? tabHeight_ : std::max(TextExtent(*Font(), "0").cy + 6, 18);
}

TRect TPageControl::DisplayRect() const {
  // There is a 4-pixel margin on each side, with the top below the tab row. Example: height 193
  // and a tab row of 19 give top 23 and bottom 189. The max calls keep the size non-negative on a
  // small control.
  int top = TabRowHeight() + 4;
  return Rect(4, top, std::max(Width() - 4, 4), std::max(Height() - 4, top));
}

void TPageControl::PlacePages() {
  TRect r = DisplayRect();
  // Every sheet gets the same bounds, hidden ones too, so showing a sheet needs no resize.
  for (TTabSheet* p : pages_) p->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void TPageControl::Resized(int oldWidth, int oldHeight) {
  PlacePages();
  TWinControl::Resized(oldWidth, oldHeight);
}

void TPageControl::FontChanged() {
  TWinControl::FontChanged();
  PlacePages();
}

void TPageControl::SetTabHeight(int value) {
  tabHeight_ = std::max(value, 0);
  PlacePages();
  Changed(ccContent);
}

void TPageControl::SetTabWidth(int value) {
  // The tab width does not move the display area, so unlike SetTabHeight this skips PlacePages.
  tabWidth_ = std::max(value, 0);
  Changed(ccContent);
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A page that belongs to another control is ignored.
  if (page && page->pageControl_ != this) return;
  if (page == activePage_) return;
  TCustomForm* form = ParentForm();
  // Focus inside the page being left moves out of it first: a control that
  // refuses to be left keeps the page.
  if (form && activePage_ && form->ActiveControl() && activePage_->ContainsControl(form->ActiveControl())) {
    if (CanFocus()) {
      // Focus goes to the page control when it can take it, and to the old page itself otherwise.
      form->SetFocusedControl(this);
    } else {
      form->SetFocusedControl(activePage_);
    }
  }
  TTabSheet* old = activePage_;
  activePage_ = page;
  // The new page is shown before the old one is hidden, so OnShow fires before OnHide.
  if (page) {
    page->TControl::SetVisible(true);
    if (page->OnShow) page->OnShow(page);
  }
  if (old) {
    old->TControl::SetVisible(false);
    if (old->OnHide) old->OnHide(old);
  }
  Changed(ccState);
}

void TPageControl::SetActivePageIndex(int value) {
  // An index out of range leaves no page active.
  SetActivePage(value >= 0 && value < PageCount() ? pages_[size_t(value)] : nullptr);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const {
  int n = PageCount();
  if (n == 0) return nullptr;
  auto it = std::find(pages_.begin(), pages_.end(), current);
  // When current is not found, the first sheet checked is the first page going forward and the
  // last going backward. Example: with 3 pages, index 2 going forward checks 0 next. After a full
  // cycle current itself may come back; nullptr when no tab qualifies.
  int start = it == pages_.end() ? (goForward ? n - 1 : 0) : int(it - pages_.begin());
  int i = start;
  for (int step = 0; step < n; ++step) {
    i = goForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* p = pages_[size_t(i)];
    if (!checkTabVisible || p->tabVisible_) return p;
  }
  return nullptr;
}

bool TPageControl::CanChange() {
  bool allow = true;
  // OnChanging can veto the switch by setting allow to false.
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

bool TPageControl::ChangeActivePage(TTabSheet* page) {
  // Null gives false; the page that is already active gives true with no events.
  if (!page || page == activePage_) return page != nullptr;
  if (!CanChange()) {
    Changed(ccState);  // the widget shows the page that stays
    return false;
  }
  SetActivePage(page);
  // SetActivePage ignores a page of another control, and OnShow or OnHide may switch pages again,
  // so the result is checked before OnChange fires.
  if (activePage_ != page) return false;
  if (OnChange) OnChange(this);
  return true;
}

bool TPageControl::SelectTabFromUser(int tabIndex) {
  TTabSheet* page = PageOfTab(tabIndex);
  if (!page) {
    // An unknown tab still signals a state change so the widget shows the real active tab again.
    Changed(ccState);
    return false;
  }
  return ChangeActivePage(page);
}

void TPageControl::SelectNextPage(bool goForward, bool checkTabVisible) {
  TTabSheet* page = FindNextPage(activePage_, goForward, checkTabVisible);
  // Nothing happens when no other page qualifies.
  if (page && page != activePage_) ChangeActivePage(page);
}

bool TPageControl::DialogKey(uint16_t key, TShiftState shift) {
  TCustomForm* form = ParentForm();
  bool focusInside = form && form->ActiveControl() && ContainsControl(form->ActiveControl());
  // Ctrl+Tab moves forward and Ctrl+Shift+Tab backward, but only while focus is on this control or
  // inside it.
  if (key == VK_TAB && shift.Contains(ssCtrl) && focusInside) {
    SelectNextPage(!shift.Contains(ssShift));
    return true;
  }
  return TWinControl::DialogKey(key, shift);
}

// ---------------------------------------------------------------------------
// Progress bar

PMV21_PUBLISHED(TProgressBar) {
  b.Property("Min", &TProgressBar::Min, &TProgressBar::SetMin);
  b.Property("Max", &TProgressBar::Max, &TProgressBar::SetMax);
  b.Property("Position", &TProgressBar::Position, &TProgressBar::SetPosition);
  b.Property("Step", &TProgressBar::Step, ShownField(&TProgressBar::Step));
  b.Property("Orientation", &TProgressBar::Orientation, ShownField(&TProgressBar::Orientation));
  b.Property("Smooth", &TProgressBar::Smooth, ShownField(&TProgressBar::Smooth));
}

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 150, 16); }

void TProgressBar::SetMin(int value) {
  // Min cannot pass Max, and the position is clamped again. Example: Min 200 with Max 100 sets Min
  // to 100.
  min_ = std::min(value, max_);
  SetPosition(position_);
  Changed(ccState);
}

void TProgressBar::SetMax(int value) {
  // Example: Min 0, Max 100 and Position 50, then SetMax(30), leave Max 30 and Position 30.
  max_ = std::max(value, min_);
  SetPosition(position_);
  Changed(ccState);
}

void TProgressBar::SetPosition(int value) {
  value = std::clamp(value, min_, max_);
  if (value == position_) return;
  position_ = value;
  Changed(ccState);
}

// ---------------------------------------------------------------------------
// List view

PMV21_PUBLISHED(TListColumn) {
  b.Property("Caption", &TListColumn::Caption, &TListColumn::SetCaption);
  b.Property("Width", &TListColumn::Width, &TListColumn::SetWidth);
  b.Property("Alignment", &TListColumn::Alignment, &TListColumn::SetAlignment);
}

// owner_ must be set; every column change goes to the list view.
void TListColumn::Changed() { owner_->ListChanged(); }
void TListColumn::SetCaption(const std::string& value) { caption_ = value; Changed(); }
void TListColumn::SetWidth(int value) { width_ = value; Changed(); }
void TListColumn::SetAlignment(TAlignment value) { alignment_ = value; Changed(); }

int TListColumn::Index() const {
  for (int i = 0; i < owner_->ColumnCount(); ++i)
    if (owner_->Columns(i) == this) return i;
  return -1;
}

PMV21_PUBLISHED(TListItem) {
  b.Property("Caption", &TListItem::Caption, &TListItem::SetCaption);
  b.Property("ImageIndex", &TListItem::ImageIndex, &TListItem::SetImageIndex);
  b.Property("Checked", &TListItem::Checked, &TListItem::SetChecked);
  b.Property("Selected", &TListItem::Selected, &TListItem::SetSelected);
}

TListItem::TListItem(TListView* owner) : owner_(owner), subItems_(std::make_unique<TItemStrings>()) {
  // Changes to the sub-items count as changes to the item.
  subItems_->OnChange = [this](TObject*) { Changed(); };
}

// The callback captures this, so it is detached before subItems_ is destroyed after this body.
TListItem::~TListItem() { subItems_->OnChange = nullptr; }

void TListItem::Changed() { owner_->ListChanged(); }
void TListItem::SetCaption(const std::string& value) {
  if (value == caption_) return;
  caption_ = value;
  Changed();
}
void TListItem::SetImageIndex(int value) { imageIndex_ = value; Changed(); }
void TListItem::SetChecked(bool value) { checked_ = value; Changed(); }

void TListItem::SetSelected(bool value) {
  if (value == selected_) return;
  // Without MultiSelect, every other selected item is cleared first, each reported through
  // SelectionChanged before this one.
  if (value && !owner_->MultiSelect)
    for (int i = 0; i < owner_->ItemCount(); ++i)
      if (TListItem* other = owner_->Items(i); other != this && other->selected_) {
        other->selected_ = false;
        owner_->SelectionChanged(other);
      }
  selected_ = value;
  owner_->SelectionChanged(this);
}

int TListItem::Index() const {
  for (int i = 0; i < owner_->ItemCount(); ++i)
    if (owner_->Items(i) == this) return i;
  return -1;
}

bool TListItem::EditCaption() { return owner_->BeginEdit(this); }
// The item is destroyed by DeleteItem; do not use it after this call.
void TListItem::Delete() { owner_->DeleteItem(Index()); }

PMV21_PUBLISHED(TListView) {
  b.Property("ViewStyle", &TListView::ViewStyle, &TListView::SetViewStyle);
  b.Property("ReadOnly", &TListView::ReadOnly, ShownField(&TListView::ReadOnly));
  b.Property("RowSelect", &TListView::RowSelect, ShownField(&TListView::RowSelect));
  b.Property("MultiSelect", &TListView::MultiSelect, ShownField(&TListView::MultiSelect));
  b.Property("Checkboxes", &TListView::Checkboxes, ShownField(&TListView::Checkboxes));
  b.Property("GridLines", &TListView::GridLines, ShownField(&TListView::GridLines));
  b.Property("ShowColumnHeaders", &TListView::ShowColumnHeaders, ShownField(&TListView::ShowColumnHeaders));
  b.Event("OnEditing", &TListView::OnEditing);
  b.Event("OnEdited", &TListView::OnEdited);
  b.Event("OnSelectItem", &TListView::OnSelectItem);
  b.Event("OnColumnClick", &TListView::OnColumnClick);
}

TListView::TListView(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 250, 150);
  SetColor(clWindow);
  SetTabStop(true);
}

TListView::~TListView() = default;

void TListView::BeforeDestruction() {
  // No edit may point at items that are about to be destroyed.
  editing_ = nullptr;
  TWinControl::BeforeDestruction();
}

void TListView::SetViewStyle(TViewStyle value) {
  bool report = viewStyle_ == vsReport;
  viewStyle_ = value;
  // Peers are rebuilt only when an existing peer switches between report and non-report styles.
  if (Peer() && report != (value == vsReport)) {
    // A widgetset shows reports and icon lists with different widgets.
    DestroyPeers();
    CreatePeers();
  }
  Changed(ccContent);
}

TListColumn* TListView::Columns(int index) const {
  if (index < 0 || index >= ColumnCount()) throw EListError("Column index out of bounds");
  return columns_[size_t(index)].get();
}

TListColumn* TListView::AddColumn(const std::string& caption, int width) {
  columns_.push_back(std::make_unique<TListColumn>(this));
  TListColumn* c = columns_.back().get();
  // Each setter calls ListChanged, so adding a column notifies twice.
  c->SetCaption(caption);
  c->SetWidth(width);
  return c;
}

void TListView::ClearColumns() {
  columns_.clear();
  ListChanged();
}

TListItem* TListView::Items(int index) const {
  if (index < 0 || index >= ItemCount()) throw EListError("List item index out of bounds");
  return items_[size_t(index)].get();
}

TListItem* TListView::AddItem(const std::string& caption) { return InsertItem(ItemCount(), caption); }

TListItem* TListView::InsertItem(int index, const std::string& caption) {
  // Example: index 10 with 3 items appends at 3. The caption is set directly, so only one
  // ListChanged follows.
  index = std::clamp(index, 0, ItemCount());
  auto item = std::make_unique<TListItem>(this);
  item->caption_ = caption;
  TListItem* result = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  ListChanged();
  return result;
}

void TListView::DeleteItem(int index) {
  // Items throws on a bad index before anything is erased.
  TListItem* item = Items(index);
  // An edit on the deleted item ends here so EndEdit never touches it. Deleting a selected item
  // fires no OnSelectItem.
  if (editing_ == item) editing_ = nullptr;
  items_.erase(items_.begin() + index);
  ListChanged();
}

void TListView::ClearItems() {
  editing_ = nullptr;
  items_.clear();
  ListChanged();
}

TListItem* TListView::FindCaption(const std::string& caption) const {
  for (const auto& item : items_)
    if (item->caption_ == caption) return item.get();
  return nullptr;
}

// The first selected item in list order.
TListItem* TListView::Selected() const {
  for (const auto& item : items_)
    if (item->selected_) return item.get();
  return nullptr;
}

// Each deselection fires OnSelectItem before the new item is selected; null just clears the
// selection.
void TListView::SetSelected(TListItem* item) {
  for (const auto& i : items_)
    if (i.get() != item && i->selected_) i->SetSelected(false);
  if (item) item->SetSelected(true);
}

int TListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->Index() : -1;
}

void TListView::SetItemIndex(int value) {
  SetSelected(value >= 0 && value < ItemCount() ? items_[size_t(value)].get() : nullptr);
}

int TListView::SelCount() const {
  return int(std::count_if(items_.begin(), items_.end(), [](const auto& i) { return i->selected_; }));
}

void TListView::SelectionChanged(TListItem* item) {
  Changed(ccState);
  // OnSelectItem receives the item's new selection state.
  if (OnSelectItem) OnSelectItem(this, item, item->selected_);
}

bool TListView::BeginEdit(TListItem* item) {
  // ReadOnly, or a veto from OnEditing, keeps the item out of edit mode.
  if (!item || ReadOnly) return false;
  bool allow = true;
  if (OnEditing) OnEditing(this, item, allow);
  if (!allow) return false;
  editing_ = item;
  Changed(ccState);
  return true;
}

void TListView::EndEdit(const std::string& text, bool cancel) {
  TListItem* item = editing_;
  // The edit is cleared before the handlers run. With no edit running, nothing happens.
  editing_ = nullptr;
  if (!item) return;
  if (!cancel) {
    std::string s = text;
    // OnEdited may rewrite the text before it becomes the caption, which notifies only when the
    // caption really changes.
    if (OnEdited) OnEdited(this, item, s);
    item->SetCaption(s);
  }
  Changed(ccState);
}

void TListView::ClickItem(TListItem* item, TShiftState shift) {
  if (!item) return;
  // Ctrl-click toggles one item in MultiSelect mode; any other click selects just this item. Click
  // fires either way.
  if (MultiSelect && shift.Contains(ssCtrl)) {
    item->SetSelected(!item->Selected());
  } else {
    SetSelected(item);
  }
  Click();
}

void TListView::ClickColumn(int index) {
  // Clicks on a column index out of range are ignored.
  if (index < 0 || index >= ColumnCount()) return;
  if (OnColumnClick) OnColumnClick(this, columns_[size_t(index)].get());
}
