/*
 * Implements the standard controls: labels, edits, mask edits, memos, combo boxes, list boxes,
 * check list boxes, check boxes, radio buttons, buttons and group boxes. Each control keeps its
 * state in fields and tells the widget about changes through `Changed` with a change kind.
 * Programmatic setters change the model quietly. User input arrives through the `...FromUser`,
 * `ClickItem`, `DefaultKeyPress` and `DefaultKeyDown` paths, which also set `Modified` or run
 * `OnChange`, `Click` and the like. Text positions count code points, and item lists live in
 * `TItemStrings`, whose change notice runs the owner's `ItemsChanged`.
 */
#include "platform/ui/StdCtrls.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Utf.h"

namespace {

// Counts code points, not bytes: "资料" counts 2.
int CharCount(const std::string& s) { return int(Utf8ToU32(s).size()); }

}  // namespace

// ---------------------------------------------------------------------------
// Labels

PMV21_PUBLISHED(TCustomLabel) {
  b.Property("Caption", &TCustomLabel::Caption, &TCustomLabel::SetCaption);
  b.Property("Alignment", &TCustomLabel::Alignment, &TCustomLabel::SetAlignment);
  b.Property("AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize);
  b.Property("WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap);
  b.Property("Layout", &TCustomLabel::Layout, &TCustomLabel::SetLayout);
  b.Property("Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent);
  b.Property("ShowAccelChar", &TCustomLabel::ShowAccelChar, ShownField(&TCustomLabel::ShowAccelChar));
  b.Property("FocusControl", &TCustomLabel::FocusControl, &TCustomLabel::SetFocusControl);
}

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  SetParentColor(true);
  SetBounds(0, 0, 65, 17);
}

// Resizes after every caption change, as long as AutoSize applies.
void TCustomLabel::SetText(const std::string& value) {
  TGraphicControl::SetText(value);
  AdjustBounds();
}

void TCustomLabel::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  Changed(ccOther);
}

void TCustomLabel::SetAutoSize(bool value) {
  // Has no early return, so setting AutoSize to true again re-measures the label.
  autoSize_ = value;
  AdjustBounds();
}

void TCustomLabel::SetWordWrap(bool value) {
  if (value == wordWrap_) return;
  wordWrap_ = value;
  Changed(ccOther);
  AdjustBounds();
}

void TCustomLabel::SetLayout(TTextLayout value) {
  if (value == layout_) return;
  layout_ = value;
  Changed(ccOther);
}

void TCustomLabel::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  Changed(ccColor);
}

void TCustomLabel::SetFocusControl(TWinControl* value) {
  if (value == focusControl_) return;
  if (focusControl_) focusControl_->RemoveFreeNotification(this);
  focusControl_ = value;
  if (value) value->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove && component == focusControl_) focusControl_ = nullptr;
}

void TCustomLabel::FontChanged() { AdjustBounds(); }

// Sizing applies only with AutoSize and without WordWrap. An empty caption is measured as one
// space, so the label keeps a line's height. Right-justified labels keep their right edge: Left
// 100, Width 65, new width 40 gives Left 125.
void TCustomLabel::AdjustBounds() {
  if (!autoSize_ || wordWrap_) return;
  std::string shown = ShowAccelChar ? StripHotkey(Caption()) : Caption();
  TSize size = TextExtent(*Font(), shown.empty() ? std::string(" ") : shown);
  int left = Left();
  if (alignment_ == taRightJustify) left = Left() + Width() - size.cx;
  SetBounds(left, Top(), size.cx, size.cy);
}

PMV21_PUBLISHED(TLabel) {}
TLabel::TLabel(TComponent* owner) : TCustomLabel(owner) {}

// ---------------------------------------------------------------------------
// Edits

PMV21_PUBLISHED(TCustomEdit) {
  b.Property("Text", &TCustomEdit::Text, &TCustomEdit::SetText);
  b.Property("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength);
  b.Property("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly);
  b.Property("CharCase", &TCustomEdit::CharCase, &TCustomEdit::SetCharCase);
  b.Property("AutoSelect", &TCustomEdit::AutoSelect, ShownField(&TCustomEdit::AutoSelect));
  b.Property("BorderStyle", &TCustomEdit::BorderStyle, ShownField(&TCustomEdit::BorderStyle));
  b.Event("OnChange", &TCustomEdit::OnChange);
}

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
  SetTabStop(true);
}

// Only ASCII letters change case; the bytes of multibyte UTF-8 characters are all at least 0x80,
// so they pass through untouched.
std::string TCustomEdit::ApplyCharCase(const std::string& value) const {
  std::string s = value;
  if (charCase_ == ecUpperCase)
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  if (charCase_ == ecLowerCase)
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  return s;
}

// Programmatic: does not set `Modified`. It runs `OnChange` only when the text differs after the
// case rule, clamps the caret to the new length and drops the selection.
void TCustomEdit::SetText(const std::string& value) {
  std::string v = ApplyCharCase(value);
  if (v == Text()) return;
  TWinControl::SetText(v);
  selStart_ = std::min(selStart_, CaretLimit());
  selLength_ = 0;
  Change();
}

// Virtual, so a mask edit lets the caret reach every mask position instead.
int TCustomEdit::CaretLimit() const { return CharCount(Text()); }

// The caret shifts by the change in length: "abc" with the caret at 3 becoming "abcde" puts it at
// 5, clamped to [0, new length].
void TCustomEdit::SetTextFromUser(const std::string& value) {
  if (value == Text()) return;
  Modified = true;
  int oldLen = CharCount(Text());
  std::string v = ApplyCharCase(value);
  TWinControl::SetText(v);
  int newLen = CharCount(v);
  selStart_ = std::clamp(selStart_ + (newLen - oldLen), 0, newLen);
  selLength_ = 0;
  Change();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetMaxLength(int value) {
  // Negative values become 0, which `InsertChar` treats as no limit.
  maxLength_ = std::max(value, 0);
  Changed(ccState);
}

void TCustomEdit::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  readOnly_ = value;
  Changed(ccState);
}

void TCustomEdit::SetCharCase(TEditCharCase value) {
  if (value == charCase_) return;
  charCase_ = value;
  Changed(ccState);
  // Re-applies the new case rule to the current text, which runs `OnChange` when the text changes.
  SetText(Text());
}

void TCustomEdit::SetPasswordChar(char32_t value) {
  passwordChar_ = value;
  Changed(ccState);
}

void TCustomEdit::SetSelStart(int value) {
  // Moving the caret always drops the selection.
  selStart_ = std::clamp(value, 0, CaretLimit());
  selLength_ = 0;
  Changed(ccState);
}

void TCustomEdit::SetSelLength(int value) {
  // The selection cannot run past the end: with 5 characters and the caret at 2, the most is 3.
  selLength_ = std::clamp(value, 0, CaretLimit() - selStart_);
  Changed(ccState);
}

std::string TCustomEdit::SelText() const {
  return U32ToUtf8(Utf8ToU32(Text()).substr(size_t(selStart_), size_t(selLength_)));
}

// Replaces the selection in code points, through `SetTextFromUser` so `Modified` and `OnChange`
// follow. The caret then lands after the inserted text, overriding the shift that method computed:
// "hello" with "ell" selected and replaced by "a" gives "hao" with the caret at 2.
void TCustomEdit::SetSelText(const std::string& value) {
  std::u32string t = Utf8ToU32(Text());
  std::u32string v = Utf8ToU32(value);
  t.replace(size_t(selStart_), size_t(selLength_), v);
  int caret = selStart_ + int(v.size());
  SetTextFromUser(U32ToUtf8(t));
  selStart_ = std::min(caret, int(t.size()));
  selLength_ = 0;
}

void TCustomEdit::SelectAll() {
  selStart_ = 0;
  selLength_ = CharCount(Text());
  Changed(ccState);
}

void TCustomEdit::DoEnter() {
  // Selects before the base enter handling runs.
  if (AutoSelect) SelectAll();
  TWinControl::DoEnter();
}

void TCustomEdit::InsertChar(char32_t ch) {
  std::u32string t = Utf8ToU32(Text());
  // The limit counts what remains once the selection is replaced: MaxLength 5, 5 characters, 2
  // selected gives 3, so typing is allowed.
  if (maxLength_ > 0 && int(t.size()) - selLength_ >= maxLength_) {
    Beep();
    return;
  }
  SetSelText(CodePointToUtf8(ch));
}

void TCustomEdit::DefaultKeyPress(char32_t& key) {
  // Backspace with no selection selects the character before the caret and deletes it; at the
  // start of the text nothing happens.
  if (key == 8) {
    if (readOnly_) return;
    if (selLength_ == 0 && selStart_ > 0) {
      --selStart_;
      selLength_ = 1;
    }
    if (selLength_ > 0) SetSelText({});
    return;
  }
  // Other control characters and DEL are dropped silently; printable keys in a read-only edit beep
  // instead.
  if (key < 32 || key == 127) return;
  if (readOnly_) {
    Beep();
    return;
  }
  InsertChar(key);
}

bool TCustomEdit::WantsKey(uint16_t key, TShiftState) const {
  return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

// Delete removes the selection or the character after the caret. Right jumps past a selection,
// e.g. start 2 with length 3 goes to 5. `SetSelStart` clamps Left at 0 and Right at the end.
void TCustomEdit::DefaultKeyDown(uint16_t& key, TShiftState) {
  int len = CharCount(Text());
  switch (key) {
    case VK_DELETE:
      if (readOnly_) return;
      if (selLength_ == 0 && selStart_ < len) selLength_ = 1;
      if (selLength_ > 0) SetSelText({});
      break;
    case VK_LEFT: SetSelStart(selStart_ - 1); break;
    case VK_RIGHT: SetSelStart(selStart_ + std::max(selLength_, 1)); break;
    case VK_HOME: SetSelStart(0); break;
    case VK_END: SetSelStart(len); break;
    default: break;
  }
}

PMV21_PUBLISHED(TEdit) {}
TEdit::TEdit(TComponent* owner) : TCustomEdit(owner) {}

// ---------------------------------------------------------------------------
// Mask edits

PMV21_PUBLISHED(TCustomMaskEdit) {
  b.Property("EditMask", &TCustomMaskEdit::EditMask, &TCustomMaskEdit::SetEditMask);
}

TCustomMaskEdit::TCustomMaskEdit(TComponent* owner) : TCustomEdit(owner) {}

void TCustomMaskEdit::SetEditMask(const std::string& value) {
  // The stored text is read before the mask is replaced, then formatted under the new mask; `Text`
  // becomes that shown text unformatted again, so it fits the new mask.
  std::string stored = Text();
  mask_ = TEditMask(value);
  shown_ = mask_.Format(stored);
  Changed(ccState);
  TCustomEdit::SetText(mask_.Unformat(shown_));
}

int TCustomMaskEdit::CaretLimit() const {
  // In a masked edit the caret may reach every mask position, blank ones included.
  return IsMasked() ? mask_.Length() : TCustomEdit::CaretLimit();
}

std::string TCustomMaskEdit::EditText() const { return IsMasked() ? shown_ : Text(); }

void TCustomMaskEdit::SetEditText(const std::string& shown) {
  if (!IsMasked()) {
    TCustomEdit::SetText(shown);
    return;
  }
  shown_ = mask_.Format(mask_.SaveLiterals() ? mask_.Unformat(shown) : mask_.Unformat(shown));
  std::u32string t = Utf8ToU32(shown);
  // Keep what was typed position by position.
  std::u32string s = Utf8ToU32(mask_.Format(""));
  for (size_t i = 0; i < s.size() && i < t.size(); ++i)
    if (!mask_.IsLiteral(int(i)) && t[i] != U' ') s[i] = t[i];
  shown_ = U32ToUtf8(s);
  TCustomEdit::SetText(mask_.Unformat(shown_));
  Changed(ccText);
}

void TCustomMaskEdit::SetText(const std::string& value) {
  if (!IsMasked()) {
    TCustomEdit::SetText(value);
    return;
  }
  // The value is read as stored text; `Text` then holds the formatted text unformatted again, not
  // the raw value.
  shown_ = mask_.Format(value);
  TCustomEdit::SetText(mask_.Unformat(shown_));
  Changed(ccText);
}

void TCustomMaskEdit::SetTextFromUser(const std::string& value) {
  if (!IsMasked()) {
    TCustomEdit::SetTextFromUser(value);
    return;
  }
  // The widget hands over the shown text (blanks as spaces).
  Modified = true;
  SetEditText(value);
}

void TCustomMaskEdit::InsertChar(char32_t ch) {
  if (!IsMasked()) {
    TCustomEdit::InsertChar(ch);
    return;
  }
  std::u32string s = Utf8ToU32(shown_);
  // `Type` writes the character at the caret or the next input position and answers the position
  // after it; a refused character beeps and nothing changes.
  int next = mask_.Type(s, SelStart(), ch);
  if (next < 0) {
    Beep();
    return;
  }
  Modified = true;
  shown_ = U32ToUtf8(s);
  TCustomEdit::SetText(mask_.Unformat(shown_));
  Changed(ccText);
  SetSelStart(next);
}

void TCustomMaskEdit::DefaultKeyPress(char32_t& key) {
  // Masked backspace walks back over literals to the previous input position, blanks it and puts
  // the caret there. E.g. for "12/3" with the caret at 3 it skips "/" and blanks "2", leaving the
  // caret at 1. The selection is not used.
  if (IsMasked() && key == 8) {
    if (ReadOnly()) return;
    int pos = SelStart() - 1;
    while (pos >= 0 && mask_.IsLiteral(pos)) --pos;
    if (pos < 0) return;
    std::u32string s = Utf8ToU32(shown_);
    s[size_t(pos)] = mask_.Blank();
    shown_ = U32ToUtf8(s);
    Modified = true;
    TCustomEdit::SetText(mask_.Unformat(shown_));
    Changed(ccText);
    SetSelStart(pos);
    return;
  }
  TCustomEdit::DefaultKeyPress(key);
}

void TCustomMaskEdit::ValidateEdit() {
  // An empty stored text is not checked, so a blank field can be left.
  if (!IsMasked() || Text().empty()) return;
  int bad = mask_.FirstInvalid(shown_);
  if (bad >= 0) {
    // The caret moves to the first bad position before the error is thrown.
    SetSelStart(bad);
    throw EMaskError("Invalid input value.  Use escape key to abandon changes");
  }
}

void TCustomMaskEdit::DoExit() {
  // A validation error is thrown before the base exit handling, so the base `DoExit` does not run
  // then.
  ValidateEdit();
  TCustomEdit::DoExit();
}

PMV21_PUBLISHED(TMaskEdit) {}
TMaskEdit::TMaskEdit(TComponent* owner) : TCustomMaskEdit(owner) {}

// ---------------------------------------------------------------------------
// Memos

PMV21_PUBLISHED(TCustomMemo) {
  b.Property("Lines", &TCustomMemo::Lines, &TCustomMemo::SetLines);
  b.Property("WordWrap", &TCustomMemo::WordWrap, ShownField(&TCustomMemo::WordWrap));
  b.Property("ScrollBars", &TCustomMemo::ScrollBars, ShownField(&TCustomMemo::ScrollBars));
  b.Property("WantReturns", &TCustomMemo::WantReturns, ShownField(&TCustomMemo::WantReturns));
  b.Property("WantTabs", &TCustomMemo::WantTabs, ShownField(&TCustomMemo::WantTabs));
}

TCustomMemo::TCustomMemo(TComponent* owner)
    : TCustomEdit(owner), lines_(std::make_unique<TItemStrings>()) {
  SetBounds(0, 0, 185, 89);
  AutoSelect = false;
  // The lines report a text with a line break after every line, so the final two characters are
  // cut to drop the last one: lines "a","b" give "a\r\nb". `syncing_` stops the echo through
  // `Change`, and it is reset even when the update throws.
  lines_->OnChange = [this](TObject*) {
    if (syncing_) return;
    std::string t = lines_->Text();
    if (t.size() >= 2) t.resize(t.size() - 2);  // no line break after the last line
    syncing_ = true;
    try {
      TCustomEdit::SetText(t);
    } catch (...) {
      syncing_ = false;
      throw;
    }
    syncing_ = false;
  };
}

// Clears the callback that captures `this` before the members are torn down.
TCustomMemo::~TCustomMemo() { lines_->OnChange = nullptr; }

// Pushes the text into the lines unless the change came from them; `OnChange` runs either way.
void TCustomMemo::Change() {
  if (!syncing_) {
    syncing_ = true;
    try {
      lines_->SetText(Text());
    } catch (...) {
      syncing_ = false;
      throw;
    }
    syncing_ = false;
  }
  TCustomEdit::Change();
}

bool TCustomMemo::WantsKey(uint16_t key, TShiftState shift) const {
  // Ctrl+Return and Ctrl+Tab are always left to the form, even when the memo takes Return or Tab.
  if (key == VK_RETURN) return WantReturns && !shift.Contains(ssCtrl);
  if (key == VK_TAB) return WantTabs && !shift.Contains(ssCtrl);
  return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

void TCustomMemo::DefaultKeyPress(char32_t& key) {
  // Return inserts "\r\n" when allowed. Tab is inserted only with WantTabs and not read-only;
  // otherwise it reaches the base class, which drops it as a control character.
  if (key == 13) {
    if (ReadOnly() || !WantReturns) return;
    SetSelText("\r\n");
    return;
  }
  if (key == 9 && WantTabs && !ReadOnly()) {
    SetSelText("\t");
    return;
  }
  TCustomEdit::DefaultKeyPress(key);
}

PMV21_PUBLISHED(TMemo) {}
TMemo::TMemo(TComponent* owner) : TCustomMemo(owner) {}

// ---------------------------------------------------------------------------
// Combo boxes

// An item of a list or combo box on the control's canvas: the brush and font
// start as the control's (the highlight colours for a selected item).
static void PaintOwnerItem(TWinControl* control, TCanvas& canvas, int index, const TRect& rect,
                           TOwnerDrawState state, const TDrawItemEvent& onDrawItem,
                           const std::string& text) {
  TPaintScope scope(control, canvas);
  if (state.Contains(odSelected)) {
    canvas.Brush.Color = clHighlight;
    canvas.Font.SetColor(clHighlightText);
  }
  if (onDrawItem) onDrawItem(control, index, rect, state);
  else DrawListItem(canvas, rect, text, state);
}

PMV21_PUBLISHED(TCustomComboBox) {
  b.Property("Style", &TCustomComboBox::Style, &TCustomComboBox::SetStyle);
  b.Property("Items", &TCustomComboBox::Items, &TCustomComboBox::SetItems);
  b.Property("ItemIndex", &TCustomComboBox::ItemIndex, &TCustomComboBox::SetItemIndex);
  b.Property("Text", &TCustomComboBox::Text, &TCustomComboBox::SetText);
  b.Property("DropDownCount", &TCustomComboBox::DropDownCount, ShownField(&TCustomComboBox::DropDownCount));
  b.Property("Sorted", &TCustomComboBox::Sorted, &TCustomComboBox::SetSorted);
  b.Property("MaxLength", &TCustomComboBox::MaxLength, ShownField(&TCustomComboBox::MaxLength));
  b.Property("MapList", &TCustomComboBox::MapList, &TCustomComboBox::SetMapList);
  b.Property("ReadOnly", &TCustomComboBox::ReadOnly, &TCustomComboBox::SetReadOnly);
  b.Event("OnChange", &TCustomComboBox::OnChange);
  b.Event("OnDropDown", &TCustomComboBox::OnDropDown);
  b.Event("OnCloseUp", &TCustomComboBox::OnCloseUp);
  b.Property("ItemHeight", &TCustomComboBox::ItemHeight, ShownField(&TCustomComboBox::ItemHeight));
  b.Event("OnDrawItem", &TCustomComboBox::OnDrawItem);
}

namespace {

// The items of a sorted list or combo box in alphabetical order, case
// ignored; sorting is set while the items are put back (their change
// notice comes again).
void SortItems(TItemStrings& items, bool& sorting) {
  if (sorting) return;
  std::vector<std::string> list = items.List();
  std::vector<std::string> sorted = list;
  // A stable sort keeps items that differ only in case in their old order. An already sorted list
  // is not written back, so no extra notice is sent.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  if (sorted == list) return;
  sorting = true;
  items.SetList(sorted);
  sorting = false;
}

}  // namespace

void TCustomComboBox::PaintItem(TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state) {
  // Indexes outside the list are ignored. The handler runs only when the control draws its items
  // itself, and the default text is the display part, so a map list hides its values.
  if (index < 0 || index >= items_->Count()) return;
  PaintOwnerItem(this, canvas, index, rect, state, OwnerDrawsItems() ? OnDrawItem : nullptr,
                 DisplayOf(index));
}

// Fills with the current brush, draws the text 2 pixels in on a clear background and then restores
// the caller's brush style.
void DrawListItem(TCanvas& canvas, const TRect& rect, const std::string& text, TOwnerDrawState state) {
  if (state.Contains(odDisabled)) canvas.Font.SetColor(clGrayText);
  canvas.FillRect(rect);
  TBrushStyle style = canvas.Brush.Style;
  canvas.Brush.Style = bsClear;
  canvas.TextAligned(Rect(rect.Left + 2, rect.Top, rect.Right, rect.Bottom), text, taLeftJustify);
  canvas.Brush.Style = style;
}

TCustomComboBox::TCustomComboBox(TComponent* owner)
    : TWinControl(owner), items_(std::make_unique<TItemStrings>()) {
  SetBounds(0, 0, 145, 21);
  SetColor(clWindow);
  SetTabStop(true);
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
}

TCustomComboBox::~TCustomComboBox() { items_->OnChange = nullptr; }

void TCustomComboBox::ItemsChanged() {
  if (sorted_) SortItems(*items_, sorting_);
  // After items shrink, an index past the end becomes -1; the index keeps its number and does not
  // follow its item through a sort.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Changed(ccContent);
}

// With MapList an item "Beijing\t010" shows "Beijing" and has the value "010"; without a tab, both
// parts are the whole item.
std::string TCustomComboBox::DisplayOf(int index) const {
  const std::string& item = items_->Strings(index);
  if (!mapList_) return item;
  size_t tab = item.find('\t');
  return tab == std::string::npos ? item : item.substr(0, tab);
}

std::string TCustomComboBox::ValueOf(int index) const {
  const std::string& item = items_->Strings(index);
  if (!mapList_) return item;
  size_t tab = item.find('\t');
  return tab == std::string::npos ? item : item.substr(tab + 1);
}

std::string TCustomComboBox::Value() const {
  return itemIndex_ >= 0 ? ValueOf(itemIndex_) : std::string();
}

// Selects the first item with that value, or nothing when none has it.
void TCustomComboBox::SetValue(const std::string& value) {
  for (int i = 0; i < items_->Count(); ++i)
    if (ValueOf(i) == value) {
      SetItemIndex(i);
      return;
    }
  SetItemIndex(-1);
}

void TCustomComboBox::SetSorted(bool value) {
  // Clearing Sorted leaves the current order as it is.
  sorted_ = value;
  if (value) ItemsChanged();
}

void TCustomComboBox::SetStyle(TComboBoxStyle value) {
  if (value == style_) return;
  style_ = value;
  Changed(ccOther);
}

void TCustomComboBox::SetMapList(bool value) {
  if (value == mapList_) return;
  mapList_ = value;
  Changed(ccContent);
  // The shown text is refreshed because the display part of the selected item changed.
  if (itemIndex_ >= 0) TWinControl::SetText(DisplayOf(itemIndex_));
}

void TCustomComboBox::SetReadOnly(bool value) {
  readOnly_ = value;
  Changed(ccState);
}

// Out-of-range values become -1, which clears the text; programmatic, so no `OnChange` runs.
void TCustomComboBox::SetItemIndex(int value) {
  if (value < -1 || value >= items_->Count()) value = -1;
  itemIndex_ = value;
  TWinControl::SetText(value >= 0 ? DisplayOf(value) : std::string());
  Changed(ccState);
}

// Looks the text up among the display parts. A drop-down list only accepts items: an unknown text
// selects nothing and shows empty. The other styles keep any text, with the index of the first
// match or -1.
void TCustomComboBox::SetText(const std::string& value) {
  int found = -1;
  for (int i = 0; i < items_->Count(); ++i)
    if (DisplayOf(i) == value) {
      found = i;
      break;
    }
  if (style_ == csDropDownList) {
    SetItemIndex(found);
    return;
  }
  itemIndex_ = found;
  TWinControl::SetText(value);
  Changed(ccState);
}

// Only a real change runs `OnDropDown` or `OnCloseUp`.
void TCustomComboBox::SetDroppedDown(bool value) {
  if (value == droppedDown_) return;
  droppedDown_ = value;
  if (value && OnDropDown) OnDropDown(this);
  if (!value && OnCloseUp) OnCloseUp(this);
  Changed(ccState);
}

void TCustomComboBox::SelectFromUser(int index) {
  // When read-only, the change notice alone makes the widget show the model's item again.
  if (readOnly_) {
    Changed(ccState);  // the widget shows the model's item again
    return;
  }
  // Selection, then `Click`, then `OnChange`, in that order.
  SetItemIndex(index);
  Click();
  if (OnChange) OnChange(this);
}

void TCustomComboBox::SetTextFromUser(const std::string& value) {
  if (value == Text()) return;
  // Typing is refused when read-only or in a drop-down list; the notice restores the model's text
  // in the widget.
  if (readOnly_ || style_ == csDropDownList) {
    Changed(ccText);
    return;
  }
  SetText(value);
  if (OnChange) OnChange(this);
}

bool TCustomComboBox::WantsKey(uint16_t key, TShiftState) const {
  // Return and Escape are taken only while the list is open, so default and cancel buttons get
  // them otherwise.
  return key == VK_UP || key == VK_DOWN || ((key == VK_RETURN || key == VK_ESCAPE) && droppedDown_);
}

void TCustomComboBox::DefaultKeyDown(uint16_t& key, TShiftState) {
  // Down from no selection picks item 0; neither key moves past the ends.
  if (key == VK_DOWN && itemIndex_ + 1 < items_->Count()) SelectFromUser(itemIndex_ + 1);
  if (key == VK_UP && itemIndex_ > 0) SelectFromUser(itemIndex_ - 1);
}

PMV21_PUBLISHED(TComboBox) {}
TComboBox::TComboBox(TComponent* owner) : TCustomComboBox(owner) {}

// ---------------------------------------------------------------------------
// List boxes

PMV21_PUBLISHED(TCustomListBox) {
  b.Property("Items", &TCustomListBox::Items, &TCustomListBox::SetItems);
  b.Property("ItemIndex", &TCustomListBox::ItemIndex, &TCustomListBox::SetItemIndex);
  b.Property("MultiSelect", &TCustomListBox::MultiSelect, &TCustomListBox::SetMultiSelect);
  b.Property("Sorted", &TCustomListBox::Sorted, &TCustomListBox::SetSorted);
  b.Property("ItemHeight", &TCustomListBox::ItemHeight, ShownField(&TCustomListBox::ItemHeight));
  b.Property("Columns", &TCustomListBox::Columns, ShownField(&TCustomListBox::Columns));
  b.Property("Style", &TCustomListBox::Style, ShownField(&TCustomListBox::Style));
  b.Event("OnDrawItem", &TCustomListBox::OnDrawItem);
  b.Event("OnItemDropped", &TCustomListBox::OnItemDropped);
}

void TCustomListBox::PaintItem(TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state) {
  if (index < 0 || index >= items_->Count()) return;
  PaintOwnerItem(this, canvas, index, rect, state, OwnerDrawsItems() ? OnDrawItem : nullptr,
                 items_->Strings(index));
}

TCustomListBox::TCustomListBox(TComponent* owner)
    : TWinControl(owner), items_(std::make_unique<TItemStrings>()) {
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
  SetTabStop(true);
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
}

TCustomListBox::~TCustomListBox() { items_->OnChange = nullptr; }

void TCustomListBox::ItemsChanged() {
  if (sorted_) SortItems(*items_, sorting_);
  // Selection flags follow the count by position: new items start unselected, and flags of removed
  // items are dropped.
  selected_.resize(size_t(items_->Count()), false);
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Changed(ccContent);
}

void TCustomListBox::SetItemIndex(int value) {
  if (value < -1 || value >= items_->Count()) value = -1;
  itemIndex_ = value;
  // Single selection mirrors the index in the flags; with MultiSelect the flags are left alone.
  if (!multiSelect_) {
    std::fill(selected_.begin(), selected_.end(), false);
    if (value >= 0) selected_[size_t(value)] = true;
  }
  Changed(ccState);
}

void TCustomListBox::SetMultiSelect(bool value) {
  multiSelect_ = value;
  Changed(ccOther);
}

bool TCustomListBox::Selected(int index) const {
  items_->Strings(index);  // bounds check
  // The size check covers flags not yet resized to a grown list.
  return index < int(selected_.size()) && selected_[size_t(index)];
}

void TCustomListBox::SetSelected(int index, bool value) {
  items_->Strings(index);
  selected_.resize(size_t(items_->Count()), false);
  // In single selection, deselecting any item clears the index, even when it was not the selected
  // one.
  if (!multiSelect_) {
    SetItemIndex(value ? index : -1);
    return;
  }
  selected_[size_t(index)] = value;
  Changed(ccState);
}

int TCustomListBox::SelCount() const {
  return int(std::count(selected_.begin(), selected_.end(), true));
}

void TCustomListBox::ClearSelection() {
  std::fill(selected_.begin(), selected_.end(), false);
  // With MultiSelect the index stays as the focused item.
  if (!multiSelect_) itemIndex_ = -1;
  Changed(ccState);
}

void TCustomListBox::SetSorted(bool value) {
  sorted_ = value;
  if (value) ItemsChanged();
}

int TCustomListBox::ItemAtPos(const TPoint& pos, bool existing) const {
  const int count = Items()->Count();
  // Outside the client area, or with no item height, the answer is -1 when `existing` is set,
  // otherwise the count (the place after the last item).
  if (pos.X < 0 || pos.X >= ClientWidth() || pos.Y < 0 || pos.Y >= ClientHeight() || ItemHeight <= 0)
    return existing ? -1 : count;
  // ItemHeight 16, TopIndex 3 and y 40 give item 3 + 40/16 = 5.
  const int index = TopIndex + pos.Y / ItemHeight;
  if (index < count) return index;
  return existing ? -1 : count;
}

TRect TCustomListBox::ItemRect(int index) const {
  // Items above TopIndex get a negative top.
  return Bounds(0, (index - TopIndex) * ItemHeight, ClientWidth(), ItemHeight);
}

void TCustomListBox::ClickItem(int index, TShiftState shift) {
  if (index < 0 || index >= items_->Count()) return;
  if (multiSelect_) {
    selected_.resize(size_t(items_->Count()), false);
    // Ctrl toggles one item. Shift selects the range from the current index, e.g. 2 then Shift on
    // 5 selects 2 to 5 only. A plain click, or Shift with no current item, selects just the
    // clicked one.
    if (shift.Contains(ssCtrl)) {
      selected_[size_t(index)] = !selected_[size_t(index)];
    } else if (shift.Contains(ssShift) && itemIndex_ >= 0) {
      std::fill(selected_.begin(), selected_.end(), false);
      for (int i = std::min(itemIndex_, index); i <= std::max(itemIndex_, index); ++i)
        selected_[size_t(i)] = true;
    } else {
      std::fill(selected_.begin(), selected_.end(), false);
      selected_[size_t(index)] = true;
    }
    itemIndex_ = index;
    Changed(ccState);
  } else {
    SetItemIndex(index);
  }
  // `Click` runs in both selection modes.
  Click();
}

void TCustomListBox::DropItemFromUser(int from, int to) {
  const int count = items_->Count();
  if (!DragItems || from < 0 || from >= count) return;
  // A target outside the list means the last item; the list itself is not changed here, only
  // `OnItemDropped` is told.
  if (to < 0 || to >= count) to = count - 1;
  if (OnItemDropped) OnItemDropped(this, from, to);
}

bool TCustomListBox::WantsKey(uint16_t key, TShiftState) const {
  return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT;
}

void TCustomListBox::DefaultKeyDown(uint16_t& key, TShiftState shift) {
  const int count = items_->Count();
  int target = -1;
  if (key == VK_DOWN) target = std::min(itemIndex_ + 1, count - 1);
  if (key == VK_UP) target = std::max(itemIndex_ - 1, 0);
  // A page: the items the list shows, less one.
  const int page = std::max(ItemHeight > 0 ? Height() / ItemHeight - 1 : 1, 1);
  if (key == VK_NEXT) target = std::min(itemIndex_ + page, count - 1);
  if (key == VK_PRIOR) target = std::max(itemIndex_ - page, 0);
  if (key == VK_HOME) target = 0;
  if (key == VK_END) target = count - 1;
  // On an empty list every target is out of range, so the key is not consumed; otherwise it is,
  // and Shift passes on so Shift+arrows extend a multiple selection.
  if (target < 0 || target >= count) return;
  key = 0;
  if (target != itemIndex_) ClickItem(target, shift);
}

PMV21_PUBLISHED(TListBox) {}
TListBox::TListBox(TComponent* owner) : TCustomListBox(owner) {}

PMV21_PUBLISHED(TCheckListBox) {
  b.Property("AllowGrayed", &TCheckListBox::AllowGrayed, ShownField(&TCheckListBox::AllowGrayed));
  b.Event("OnClickCheck", &TCheckListBox::OnClickCheck);
}

TCheckListBox::TCheckListBox(TComponent* owner) : TCustomListBox(owner) {}

void TCheckListBox::ItemsChanged() {
  // Check states are resized before the base handling and stay by position like the selection
  // flags.
  states_.resize(size_t(Items()->Count()), cbUnchecked);
  TCustomListBox::ItemsChanged();
}

TCheckBoxState TCheckListBox::State(int index) const {
  Items()->Strings(index);
  return index < int(states_.size()) ? states_[size_t(index)] : cbUnchecked;
}

void TCheckListBox::SetState(int index, TCheckBoxState value) {
  Items()->Strings(index);
  states_.resize(size_t(Items()->Count()), cbUnchecked);
  if (states_[size_t(index)] == value) return;
  states_[size_t(index)] = value;
  Changed(ccContent);
}

void TCheckListBox::ToggleFromUser(int index) {
  TCheckBoxState s = State(index);
  // With AllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it, unchecked and
  // checked alternate, and grayed goes to checked.
  TCheckBoxState next = s == cbUnchecked ? (AllowGrayed ? cbGrayed : cbChecked)
                        : s == cbChecked ? cbUnchecked
                                         : cbChecked;
  SetState(index, next);
  if (OnClickCheck) OnClickCheck(this);
}

void TCheckListBox::DefaultKeyPress(char32_t& key) {
  // Space toggles only when an item is current, and the key is consumed.
  if (key != ' ' || ItemIndex() < 0) return;
  key = 0;
  ToggleFromUser(ItemIndex());
}

// ---------------------------------------------------------------------------
// Check boxes, radio buttons, buttons

PMV21_PUBLISHED(TButtonControl) {
  b.Property("Caption", &TButtonControl::Caption, &TButtonControl::SetCaption);
}
TButtonControl::TButtonControl(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

PMV21_PUBLISHED(TCustomCheckBox) {
  b.Property("State", &TCustomCheckBox::State, &TCustomCheckBox::SetState);
  b.Property("Checked", &TCustomCheckBox::Checked, &TCustomCheckBox::SetChecked);
  b.Property("AllowGrayed", &TCustomCheckBox::AllowGrayed, &TCustomCheckBox::SetAllowGrayed);
  b.Property("Alignment", &TCustomCheckBox::Alignment, &TCustomCheckBox::SetAlignment);
  b.Property("ReadOnly", &TCustomCheckBox::ReadOnly, ShownField(&TCustomCheckBox::ReadOnly));
}

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 97, 17);
}

// Changes the state without running any click.
void TCustomCheckBox::SetStateQuiet(TCheckBoxState value) {
  if (value == state_) return;
  state_ = value;
  Changed(ccState);
}

void TCustomCheckBox::SetState(TCheckBoxState value) {
  if (value == state_) return;
  SetStateQuiet(value);
  // Calls the base `Click` (the click notice), not this class's `Click`, which would toggle again.
  if (!clicking_) TButtonControl::Click();
}

void TCustomCheckBox::SetAllowGrayed(bool value) {
  allowGrayed_ = value;
  Changed(ccOther);
}

void TCustomCheckBox::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(ccOther);
}

void TCustomCheckBox::Toggle() {
  switch (state_) {
    // With AllowGrayed the cycle is unchecked, grayed, checked, unchecked.
    case cbUnchecked: SetState(allowGrayed_ ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCustomCheckBox::Click() {
  // Read-only: the notice makes the widget show the unchanged state again.
  if (ReadOnly) {
    Changed(ccState);
    return;
  }
  Toggle();
}

void TCustomCheckBox::DefaultKeyPress(char32_t& key) {
  if (key == ' ') Click();
}

PMV21_PUBLISHED(TCheckBox) {}
TCheckBox::TCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}

PMV21_PUBLISHED(TRadioButton) {
  b.Property("Checked", &TRadioButton::Checked, &TRadioButton::SetChecked);
  b.Property("Alignment", &TRadioButton::Alignment, &TRadioButton::SetAlignment);
}

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 113, 17);
}

void TRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  Changed(ccState);
  if (!value) return;
  // Every other radio button under the same parent is unchecked. Their `SetChecked(false)` returns
  // before the click code, so only this button clicks.
  if (Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); r && r != this)
        r->SetChecked(false);
  // `inClick_` stops a nested click of this button while its own click runs, and is reset even
  // when the handler throws.
  if (!inClick_) {
    inClick_ = true;
    try {
      TButtonControl::Click();
    } catch (...) {
      inClick_ = false;
      throw;
    }
    inClick_ = false;
  }
}

void TRadioButton::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(ccOther);
}

void TRadioButton::Click() {
  // Checking runs the click through `SetChecked`; an already checked button only clicks.
  if (checked_) {
    TButtonControl::Click();
    return;
  }
  SetChecked(true);
}

void TRadioButton::DefaultKeyPress(char32_t& key) {
  if (key == ' ') Click();
}

PMV21_PUBLISHED(TButton) {
  b.Property("Default", &TButton::Default, &TButton::SetDefault);
  b.Property("Cancel", &TButton::Cancel, ShownField(&TButton::Cancel));
  b.Property("ModalResult", &TButton::ModalResult, ShownField(&TButton::ModalResult));
}

TButton::TButton(TComponent* owner) : TButtonControl(owner) { SetBounds(0, 0, 75, 25); }

void TButton::SetDefault(bool value) {
  default_ = value;
  Changed(ccOther);
}

void TButton::Click() {
  // The form's modal result is set before the click handler runs, so the handler still sees or
  // changes it.
  if (ModalResult != 0)
    if (TCustomForm* form = ParentForm()) form->SetModalResult(ModalResult);
  TButtonControl::Click();
}

bool TButton::WantsKey(uint16_t key, TShiftState) const { return key == VK_RETURN; }

bool TButton::DialogKey(uint16_t key, TShiftState shift) {
  // Keys with modifiers are never dialog keys, nor are any keys for hidden or disabled buttons.
  if (!shift.Empty() || !IsShowing() || !IsEnabled()) return false;
  if (key == VK_RETURN && default_) {
    TCustomForm* form = ParentForm();
    // When a button has focus, Return is left to that button rather than the default one.
    if (form && dynamic_cast<TButton*>(form->ActiveControl())) return false;
    Click();
    return true;
  }
  if (key == VK_ESCAPE && Cancel) {
    Click();
    return true;
  }
  return false;
}

void TButton::DefaultKeyDown(uint16_t& key, TShiftState) {
  // Return is consumed and clicks the button.
  if (key == VK_RETURN) {
    key = 0;
    Click();
  }
}

void TButton::DefaultKeyPress(char32_t& key) {
  if (key == ' ') Click();
}

// ---------------------------------------------------------------------------
// Group boxes

PMV21_PUBLISHED(TCustomGroupBox) {
  b.Property("Caption", &TCustomGroupBox::Caption, &TCustomGroupBox::SetCaption);
}

TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 185, 105);
}

TRect TCustomGroupBox::AlignRect() const {
  // The client rectangle starts below one line of caption text with 2-pixel margins: 185x105 with
  // text 16 high gives (2, 16, 183, 103); the max calls keep right not left of 2 and bottom not
  // above the caption.
  int captionHeight = TextExtent(*Font(), "0").cy;
  return Rect(2, captionHeight, std::max(Width() - 2, 2), std::max(Height() - 2, captionHeight));
}

PMV21_PUBLISHED(TGroupBox) {}
TGroupBox::TGroupBox(TComponent* owner) : TCustomGroupBox(owner) {}
