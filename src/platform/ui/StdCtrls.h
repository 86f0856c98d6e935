#pragma once
// Standard controls: labels, edits (with masks), memos, combo boxes, list
// boxes, check list boxes, check boxes, radio buttons, buttons, group boxes.

#include <memory>

#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ItemStrings.h"
#include "platform/ui/Mask.h"

PMV21_ENUM(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase);
PMV21_ENUM(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth);
PMV21_ENUM(TListBoxStyle, lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable);
PMV21_ENUM(TOwnerDrawStateItem, odSelected, odGrayed, odDisabled, odChecked, odFocused,
           odComboBoxEdit);
PMV21_SET(TOwnerDrawState, TOwnerDrawStateItem);
PMV21_EVENT(TItemDroppedEvent, void(TObject* Sender, int From, int To));
PMV21_EVENT(TDrawItemEvent,
            void(TWinControl* Control, int Index, const TRect& Rect, TOwnerDrawState State));

// The look of an item of a list or combo box that its control does not draw
// itself: the bar in the brush colour (the highlight when selected), the text
// at the left, centred vertically and cut to the bar.
void DrawListItem(TCanvas& canvas, const TRect& rect, const std::string& text, TOwnerDrawState state);

PMV21_ENUM(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed,
           csOwnerDrawVariable);
PMV21_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed);

class TCustomLabel : public TGraphicControl {
  PMV21_CLASS(TCustomLabel, TGraphicControl)
 public:
  explicit TCustomLabel(TComponent* owner);
  void SetText(const std::string& value) override;

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  bool ShowAccelChar = true;
  TWinControl* FocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* value);
  // Fits the label to its caption (when AutoSize and not WordWrap).
  void AdjustBounds();

 protected:
  void FontChanged() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  TTextLayout layout_ = tlTop;
  bool transparent_ = false;
  TWinControl* focusControl_ = nullptr;
};

class TLabel : public TCustomLabel {
  PMV21_CLASS(TLabel, TCustomLabel)
 public:
  explicit TLabel(TComponent* owner);
};

// A one-line edit. Positions (SelStart, SelLength, MaxLength) count
// characters. OnChange runs whenever the text changes.
class TCustomEdit : public TWinControl {
  PMV21_CLASS(TCustomEdit, TWinControl)
 public:
  explicit TCustomEdit(TComponent* owner);
  void SetText(const std::string& value) override;

  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase value);
  char32_t PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char32_t value);
  bool AutoSelect = true;
  TBorderStyle BorderStyle = bsSingle;
  bool Modified = false;

  int SelStart() const { return selStart_; }
  void SetSelStart(int value);
  int SelLength() const { return selLength_; }
  void SetSelLength(int value);
  std::string SelText() const;
  void SetSelText(const std::string& value);
  void SelectAll();
  void Clear() { SetText({}); }

  // Text typed or pasted into the widget: sets the text, marks it modified.
  virtual void SetTextFromUser(const std::string& value);

  // Arrows move the caret.
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t& key, TShiftState shift) override;
  void DefaultKeyPress(char32_t& key) override;
  void DoEnter() override;

  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  std::string ApplyCharCase(const std::string& value) const;
  // Inserts a typed character at the caret (headless editing).
  virtual void InsertChar(char32_t ch);
  // The highest caret position: the length of the text shown.
  virtual int CaretLimit() const;

 private:
  int maxLength_ = 0;
  bool readOnly_ = false;
  TEditCharCase charCase_ = ecNormal;
  char32_t passwordChar_ = 0;
  int selStart_ = 0;
  int selLength_ = 0;
};

class TEdit : public TCustomEdit {
  PMV21_CLASS(TEdit, TCustomEdit)
 public:
  explicit TEdit(TComponent* owner);
};

// An edit with an edit mask (Mask.h). Text is the stored value, EditText
// what is shown (with literals and blanks). Leaving an edit whose mask is
// not complete raises EMaskError and keeps the focus there; an empty edit
// (nothing typed) may be left.
PMV21_DECLARE_EXCEPTION(EMaskError, Exception);

class TCustomMaskEdit : public TCustomEdit {
  PMV21_CLASS(TCustomMaskEdit, TCustomEdit)
 public:
  explicit TCustomMaskEdit(TComponent* owner);
  const std::string& EditMask() const { return mask_.Mask(); }
  void SetEditMask(const std::string& value);
  const TEditMask& MaskFormat() const { return mask_; }
  bool IsMasked() const { return !mask_.Empty(); }
  std::string EditText() const;
  void SetEditText(const std::string& shown);
  void SetText(const std::string& value) override;
  void SetTextFromUser(const std::string& value) override;
  // Raises EMaskError when the text is partly typed and incomplete.
  virtual void ValidateEdit();
  void DoExit() override;
  void DefaultKeyPress(char32_t& key) override;

 protected:
  void InsertChar(char32_t ch) override;
  int CaretLimit() const override;

 private:
  TEditMask mask_;
  std::string shown_;
};

class TMaskEdit : public TCustomMaskEdit {
  PMV21_CLASS(TMaskEdit, TCustomMaskEdit)
 public:
  explicit TMaskEdit(TComponent* owner);
};

class TCustomMemo : public TCustomEdit {
  PMV21_CLASS(TCustomMemo, TCustomEdit)
 public:
  explicit TCustomMemo(TComponent* owner);
  ~TCustomMemo() override;
  // The lines; Text is the lines joined with CR LF.
  TItemStrings* Lines() const { return lines_.get(); }
  void SetLines(TItemStrings* value) { lines_->Assign(value); }
  bool WordWrap = true;
  TScrollStyle ScrollBars = ssNone;
  bool WantReturns = true;
  bool WantTabs = false;
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyPress(char32_t& key) override;

 protected:
  void Change() override;  // the lines follow the text

 private:
  std::unique_ptr<TItemStrings> lines_;
  bool syncing_ = false;
};

class TMemo : public TCustomMemo {
  PMV21_CLASS(TMemo, TCustomMemo)
 public:
  explicit TMemo(TComponent* owner);
};

// A combo box. Items may read "display<TAB>value" when MapList is set: the
// list shows the display part and Value answers the value part.
class TCustomComboBox : public TWinControl {
  PMV21_CLASS(TCustomComboBox, TWinControl)
 public:
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;

  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  TItemStrings* Items() const { return items_.get(); }
  void SetItems(TItemStrings* value) { items_->Assign(value); }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int value);
  void SetText(const std::string& value) override;
  int DropDownCount = 8;
  // Sorted keeps the items in alphabetical order, case ignored.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  int MaxLength = 0;
  bool MapList() const { return mapList_; }
  void SetMapList(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // The shown part of an item and its value part (the item itself without
  // MapList or without a tab).
  std::string DisplayOf(int index) const;
  std::string ValueOf(int index) const;
  // The value of the selected item ("" when none); selecting by value.
  std::string Value() const;
  void SetValue(const std::string& value);
  bool DroppedDown() const { return droppedDown_; }
  void SetDroppedDown(bool value);
  int ItemHeight = 16;

  // Owner-drawn styles paint their items through PaintItem (the control's
  // Canvas() meanwhile): OnDrawItem when assigned, else DrawListItem.
  bool OwnerDrawsItems() const { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }
  void PaintItem(TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state);
  TDrawItemEvent OnDrawItem;

  // The user picked an item / typed text: OnClick then OnChange.
  virtual void SelectFromUser(int index);
  virtual void SetTextFromUser(const std::string& value);

  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t& key, TShiftState shift) override;

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

 private:
  void ItemsChanged();
  TComboBoxStyle style_ = csDropDown;
  std::unique_ptr<TItemStrings> items_;
  int itemIndex_ = -1;
  bool mapList_ = false;
  bool sorted_ = false;
  bool sorting_ = false;
  bool readOnly_ = false;
  bool droppedDown_ = false;
};

class TComboBox : public TCustomComboBox {
  PMV21_CLASS(TComboBox, TCustomComboBox)
 public:
  explicit TComboBox(TComponent* owner);
};

class TCustomListBox : public TWinControl {
  PMV21_CLASS(TCustomListBox, TWinControl)
 public:
  explicit TCustomListBox(TComponent* owner);
  ~TCustomListBox() override;

  TItemStrings* Items() const { return items_.get(); }
  void SetItems(TItemStrings* value) { items_->Assign(value); }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int value);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  bool Selected(int index) const;
  void SetSelected(int index, bool value);
  int SelCount() const;
  void ClearSelection();
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  int ItemHeight = 13;  // a widgetset shows standard items this high
  int Columns = 0;
  int TopIndex = 0;     // the first item shown (a widgetset keeps it as scrolled)
  TListBoxStyle Style = lbStandard;
  // The item at a point of the client area, from TopIndex and ItemHeight:
  // -1 off the items (with existing false, below the last item: Count).
  int ItemAtPos(const TPoint& pos, bool existing) const;
  // The rectangle of an item on the client area (above it or below it when
  // scrolled out of sight).
  TRect ItemRect(int index) const;

  // Owner-drawn styles paint their items through PaintItem (the control's
  // Canvas() meanwhile): OnDrawItem when assigned, else DrawListItem.
  bool OwnerDrawsItems() const { return Style != lbStandard; }
  void PaintItem(TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state);
  TDrawItemEvent OnDrawItem;

  // The user clicked an item (with Ctrl / Shift for multi-selection).
  void ClickItem(int index, TShiftState shift = {});
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t& key, TShiftState shift) override;

  // With DragItems the user may drag an item within the list; dropping it
  // runs OnItemDropped with its index and the index of the item it was
  // dropped on (the last index when dropped below the items). The list
  // itself moves nothing; drops from elsewhere are not offered.
  bool DragItems = false;
  TItemDroppedEvent OnItemDropped;
  void DropItemFromUser(int from, int to);

 protected:
  virtual void ItemsChanged();
  std::vector<bool> selected_;

 private:
  std::unique_ptr<TItemStrings> items_;
  int itemIndex_ = -1;
  bool multiSelect_ = false;
  bool sorted_ = false;
  bool sorting_ = false;
};

class TListBox : public TCustomListBox {
  PMV21_CLASS(TListBox, TCustomListBox)
 public:
  explicit TListBox(TComponent* owner);
};

class TCheckListBox : public TCustomListBox {
  PMV21_CLASS(TCheckListBox, TCustomListBox)
 public:
  explicit TCheckListBox(TComponent* owner);
  bool AllowGrayed = false;
  TCheckBoxState State(int index) const;
  void SetState(int index, TCheckBoxState value);
  bool Checked(int index) const { return State(index) == cbChecked; }
  void SetChecked(int index, bool value) { SetState(index, value ? cbChecked : cbUnchecked); }
  // The user toggled an item's mark: OnClickCheck runs.
  void ToggleFromUser(int index);
  void DefaultKeyPress(char32_t& key) override;
  TNotifyEvent OnClickCheck;

 protected:
  void ItemsChanged() override;

 private:
  std::vector<TCheckBoxState> states_;
};

class TButtonControl : public TWinControl {
  PMV21_CLASS(TButtonControl, TWinControl)
 public:
  explicit TButtonControl(TComponent* owner);
};

// Check box with three states; setting the state runs OnClick, as a click does.
class TCustomCheckBox : public TButtonControl {
  PMV21_CLASS(TCustomCheckBox, TButtonControl)
 public:
  explicit TCustomCheckBox(TComponent* owner);
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState value);
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool ReadOnly = false;
  // Unchecked -> grayed (when allowed) or checked; checked -> unchecked;
  // grayed -> checked.
  virtual void Toggle();
  // A click of the user: toggles.
  void Click() override;
  void DefaultKeyPress(char32_t& key) override;

 protected:
  void SetStateQuiet(TCheckBoxState value);

 private:
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
  TAlignment alignment_ = taRightJustify;
  bool clicking_ = false;
};

class TCheckBox : public TCustomCheckBox {
  PMV21_CLASS(TCheckBox, TCustomCheckBox)
 public:
  explicit TCheckBox(TComponent* owner);
};

// Checking a radio button unchecks the radio buttons beside it (same parent).
class TRadioButton : public TButtonControl {
  PMV21_CLASS(TRadioButton, TButtonControl)
 public:
  explicit TRadioButton(TComponent* owner);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  void Click() override;
  void DefaultKeyPress(char32_t& key) override;

 private:
  bool checked_ = false;
  TAlignment alignment_ = taRightJustify;
  bool inClick_ = false;
};

class TButton : public TButtonControl {
  PMV21_CLASS(TButton, TButtonControl)
 public:
  explicit TButton(TComponent* owner);
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel = false;
  int ModalResult = 0;  // given to the form when clicked
  void Click() override;
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  bool DialogKey(uint16_t key, TShiftState shift) override;
  void DefaultKeyDown(uint16_t& key, TShiftState shift) override;
  void DefaultKeyPress(char32_t& key) override;

 private:
  bool default_ = false;
};

class TCustomGroupBox : public TCustomControl {
  PMV21_CLASS(TCustomGroupBox, TCustomControl)
 public:
  explicit TCustomGroupBox(TComponent* owner);
  TRect AlignRect() const override;
};

class TGroupBox : public TCustomGroupBox {
  PMV21_CLASS(TGroupBox, TCustomGroupBox)
 public:
  explicit TGroupBox(TComponent* owner);
};
