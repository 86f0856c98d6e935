#pragma once
// Toolbars, status bars, page controls, progress bars and list views.

#include <memory>
#include <vector>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

class TPopupMenu;
class TPageControl;

// ---------------------------------------------------------------------------
// Toolbar

PMV21_ENUM(TToolButtonStyle, tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider);

class TToolButton : public TGraphicControl {
  PMV21_CLASS(TToolButton, TGraphicControl)
 public:
  explicit TToolButton(TComponent* owner);
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle value);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  bool Down() const { return down_; }
  void SetDown(bool value);
  bool Grouped = false;
  bool AllowAllUp = false;
  TPopupMenu* DropdownMenu() const { return dropdownMenu_; }
  void SetDropdownMenu(TPopupMenu* value);
  int Index() const;  // position on the toolbar
  // A click on the button (a check button toggles Down first).
  void Click() override;
  // A click on the arrow of a drop-down button: its menu opens below it.
  void DropDownClick();
  void SetVisible(bool value) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void ParentChanged() override;

 private:
  TToolButtonStyle style_ = tbsButton;
  int imageIndex_ = -1;
  bool down_ = false;
  TPopupMenu* dropdownMenu_ = nullptr;
};

// Lays its buttons out left to right, in the order of their Left, without
// gaps, starting at Indent.
class TToolBar : public TWinControl {
  PMV21_CLASS(TToolBar, TWinControl)
 public:
  explicit TToolBar(TComponent* owner);
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int value);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int value);
  bool Flat = true;
  bool ShowCaptions = false;
  int Indent = 0;
  TCustomImageList* Images() const { return images_; }
  void SetImages(TCustomImageList* value);
  int ButtonCount() const;
  TToolButton* Buttons(int index) const;  // in layout order
  void ArrangeButtons();
  static constexpr int kDropDownArrowWidth = 14;

 protected:
  void ChildAligned() override { ArrangeButtons(); }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
  TCustomImageList* images_ = nullptr;
  bool arranging_ = false;
};

// ---------------------------------------------------------------------------
// Status bar

PMV21_ENUM(TStatusPanelBevel, pbNone, pbLowered, pbRaised);

class TStatusBar;

class TStatusPanel : public TPersistent {
  PMV21_CLASS(TStatusPanel, TPersistent)
 public:
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& value);
  int Width() const { return width_; }
  void SetWidth(int value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TStatusPanelBevel Bevel = pbLowered;

 private:
  void Changed();
  TStatusBar* bar_;
  std::string text_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusBar : public TWinControl {
  PMV21_CLASS(TStatusBar, TWinControl)
 public:
  explicit TStatusBar(TComponent* owner);
  ~TStatusBar() override;
  int PanelCount() const { return int(panels_.size()); }
  TStatusPanel* Panels(int index) const;  // EListError when out of bounds
  TStatusPanel* AddPanel();
  void ClearPanels();
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool value);
  const std::string& SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& value);
  bool SizeGrip = true;
  void PanelChanged() { Changed(ccContent); }

 private:
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
  bool simplePanel_ = false;
  std::string simpleText_;
};

// ---------------------------------------------------------------------------
// Page control

class TTabSheet : public TWinControl {
  PMV21_CLASS(TTabSheet, TWinControl)
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* value);
  int PageIndex() const;
  void SetPageIndex(int value);
  // Index among the visible tabs; -1 when the tab is hidden.
  int TabIndex() const;
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool value);
  int ImageIndex = -1;
  bool Highlighted = false;
  void SetText(const std::string& value) override;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

// Same signature as TCloseQueryEvent, so the same event type.
using TTabChangingEvent = TCloseQueryEvent;
PMV21_ENUM(TTabStyle, tsTabs, tsButtons, tsFlatButtons);

// Pages with tabs. Only the active page is visible. A change by the user
// (a tab click, Ctrl+Tab, SelectNextPage) asks OnChanging first and runs
// OnChange after; setting ActivePage in code runs neither.
class TPageControl : public TWinControl {
  PMV21_CLASS(TPageControl, TWinControl)
 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  int PageCount() const { return int(pages_.size()); }
  TTabSheet* Pages(int index) const;  // EListError when out of bounds
  TTabSheet* ActivePage() const { return activePage_; }
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return activePage_ ? activePage_->PageIndex() : -1; }
  void SetActivePageIndex(int value);
  // The active page's index among the visible tabs (-1).
  int TabIndex() const { return activePage_ ? activePage_->TabIndex() : -1; }
  int TabCount() const;
  TTabSheet* PageOfTab(int tabIndex) const;
  int TabHeight() const { return tabHeight_; }
  void SetTabHeight(int value);
  int TabWidth() const { return tabWidth_; }
  void SetTabWidth(int value);
  bool MultiLine = false;
  TTabStyle Style = tsTabs;
  TCustomImageList* Images = nullptr;
  // The area the pages fill, inside the tabs and the border.
  TRect DisplayRect() const;
  int TabRowHeight() const;

  // The next or previous visible page after the given one (wrapping).
  TTabSheet* FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const;
  void SelectNextPage(bool goForward, bool checkTabVisible = true);
  // A change asked for by the user; false when OnChanging refused.
  bool ChangeActivePage(TTabSheet* page);
  bool SelectTabFromUser(int tabIndex);
  bool CanChange();
  bool DialogKey(uint16_t key, TShiftState shift) override;

  // Whether the tabs are painted through PaintTab instead of the
  // widgetset's own look; PaintTab paints the tab with the visible-tab
  // index in the rectangle (the control's Canvas() meanwhile).
  virtual bool OwnerDrawsTabs() const { return false; }
  void PaintTab(TCanvas& canvas, int tabIndex, const TRect& rect, bool active);

  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;

 protected:
  virtual void DrawTabFace(TCanvas& /*canvas*/, int /*tabIndex*/, const TRect& /*rect*/,
                           bool /*active*/) {}
  void Resized(int oldWidth, int oldHeight) override;
  void FontChanged() override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void PlacePages();
  std::vector<TTabSheet*> pages_;
  TTabSheet* activePage_ = nullptr;
  int tabHeight_ = 0;
  int tabWidth_ = 0;
};

// ---------------------------------------------------------------------------
// Progress bar

PMV21_ENUM(TProgressBarOrientation, pbHorizontal, pbVertical);

class TProgressBar : public TWinControl {
  PMV21_CLASS(TProgressBar, TWinControl)
 public:
  explicit TProgressBar(TComponent* owner);
  int Min() const { return min_; }
  void SetMin(int value);
  int Max() const { return max_; }
  void SetMax(int value);
  int Position() const { return position_; }
  void SetPosition(int value);  // kept between Min and Max
  int Step = 10;
  void StepIt() { SetPosition(position_ + Step); }
  void StepBy(int delta) { SetPosition(position_ + delta); }
  TProgressBarOrientation Orientation = pbHorizontal;
  bool Smooth = false;

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

// ---------------------------------------------------------------------------
// List view

PMV21_ENUM(TViewStyle, vsIcon, vsSmallIcon, vsList, vsReport);

class TListView;

class TListColumn : public TPersistent {
  PMV21_CLASS(TListColumn, TPersistent)
 public:
  explicit TListColumn(TListView* owner) : owner_(owner) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  int Width() const { return width_; }
  void SetWidth(int value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  int Index() const;

 private:
  void Changed();
  TListView* owner_;
  std::string caption_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TListItem : public TPersistent {
  PMV21_CLASS(TListItem, TPersistent)
 public:
  explicit TListItem(TListView* owner);
  ~TListItem() override;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  TItemStrings* SubItems() const { return subItems_.get(); }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  bool Selected() const { return selected_; }
  void SetSelected(bool value);
  void* Data = nullptr;
  int Index() const;
  TListView* ListView() const { return owner_; }
  // Starts editing the caption in place; false when the view is read-only
  // or OnEditing refuses.
  bool EditCaption();
  void Delete();

 private:
  friend class TListView;
  void Changed();
  TListView* owner_;
  std::string caption_;
  std::unique_ptr<TItemStrings> subItems_;
  int imageIndex_ = -1;
  bool checked_ = false;
  bool selected_ = false;
};

PMV21_EVENT(TLVEditingEvent, void(TObject* Sender, TListItem* Item, bool& AllowEdit));
PMV21_EVENT(TLVEditedEvent, void(TObject* Sender, TListItem* Item, std::string& S));
PMV21_EVENT(TLVSelectItemEvent, void(TObject* Sender, TListItem* Item, bool Selected));
PMV21_EVENT(TLVColumnClickEvent, void(TObject* Sender, TListColumn* Column));

class TListView : public TWinControl {
  PMV21_CLASS(TListView, TWinControl)
 public:
  explicit TListView(TComponent* owner);
  ~TListView() override;
  void BeforeDestruction() override;

  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle value);
  int ColumnCount() const { return int(columns_.size()); }
  TListColumn* Columns(int index) const;
  TListColumn* AddColumn(const std::string& caption = {}, int width = 50);
  void ClearColumns();
  int ItemCount() const { return int(items_.size()); }
  TListItem* Items(int index) const;
  TListItem* AddItem(const std::string& caption = {});
  TListItem* InsertItem(int index, const std::string& caption = {});
  void DeleteItem(int index);
  void ClearItems();
  TListItem* FindCaption(const std::string& caption) const;
  TListItem* Selected() const;  // the first selected item
  void SetSelected(TListItem* item);
  int ItemIndex() const;
  void SetItemIndex(int value);
  int SelCount() const;
  TCustomImageList* LargeImages = nullptr;
  TCustomImageList* SmallImages = nullptr;
  bool ReadOnly = false;
  bool RowSelect = false;
  bool MultiSelect = false;
  bool Checkboxes = false;
  bool GridLines = false;
  bool ShowColumnHeaders = true;

  // In-place editing of captions.
  bool BeginEdit(TListItem* item);
  TListItem* EditingItem() const { return editing_; }
  // Ends the edit with the typed text (OnEdited may change it); cancel
  // keeps the old caption.
  void EndEdit(const std::string& text, bool cancel = false);
  // The user clicked an item / a column title.
  void ClickItem(TListItem* item, TShiftState shift = {});
  void ClickColumn(int index);

  TLVEditingEvent OnEditing;
  TLVEditedEvent OnEdited;
  TLVSelectItemEvent OnSelectItem;
  TLVColumnClickEvent OnColumnClick;

  void ListChanged() { Changed(ccContent); }
  void SelectionChanged(TListItem* item);

 private:
  TViewStyle viewStyle_ = vsIcon;
  std::vector<std::unique_ptr<TListColumn>> columns_;
  std::vector<std::unique_ptr<TListItem>> items_;
  TListItem* editing_ = nullptr;
};
