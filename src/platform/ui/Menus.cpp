/*
 * Implements menu item trees, main and popup menus, and the published properties each class
 * exposes by name. Items link both ways: each child keeps a `parent_` pointer, and only the hidden
 * root item owned by a `TMenu` carries `menu_`. A setter that changes an item calls `Changed`,
 * which climbs to that root and reaches `TMenu::MenuChanged`. From there `OnChange` runs and, for
 * a main menu, the form is told. Shortcut keys are dispatched by a depth-first search followed by
 * clicks along the item's chain of parents, and `Popup` records the opening before handing it to
 * the widgetset hook.
 */
#include "platform/ui/Menus.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/ui/Canvas.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

// Empty unless a widgetset assigns it, in which case `Popup` only records the point and the count.
std::function<void(TPopupMenu*, int, int)> TPopupMenu::ShowHook;

// Drops each single "&" (a trailing one included) and turns "&&" into one "&", e.g. "Save &&
// E&xit" -> "Save & Exit".
std::string StripHotkey(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// ---------------------------------------------------------------------------
// TMenuItem

PMV21_PUBLISHED(TMenuItem) {
  b.Property("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption);
  b.Property("ShortCut", &TMenuItem::ShortCut, &TMenuItem::SetShortCut);
  b.Property("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked);
  b.Property("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem);
  b.Property("AutoCheck", &TMenuItem::AutoCheck);
  b.Property("GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex);
  b.Property("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled);
  b.Property("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible);
  b.Property("Default", &TMenuItem::Default, &TMenuItem::SetDefault);
  b.Property("ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex);
  b.Property("Hint", &TMenuItem::Hint);
  b.Event("OnClick", &TMenuItem::OnClick);
  b.Event("OnDrawItem", &TMenuItem::OnDrawItem);
}

// The item's own `OnDrawItem` is enough; otherwise the menu's `OwnerDraw` decides, and an item
// outside any menu answers false.
bool TMenuItem::OwnerDrawn() const {
  if (OnDrawItem) return true;
  TMenu* menu = GetParentMenu();
  return menu && menu->OwnerDraw;
}

// The brush and font colours are set before `OnDrawItem` runs, so a handler starts with the
// selected or disabled look already in place.
void TMenuItem::PaintItem(TCanvas& canvas, const TRect& rect, bool selected) {
  canvas.Brush.Color = selected ? clHighlight : clMenu;
  canvas.Brush.Style = bsSolid;
  canvas.Font.SetColor(!enabled_ ? clGrayText : selected ? clHighlightText : clMenuText);
  if (OnDrawItem) {
    OnDrawItem(this, &canvas, rect, selected);
    return;
  }
  // A separator fills with the plain menu colour even when selected, then draws a shadow line
  // through the vertical middle, e.g. Top 0, Bottom 20 gives y 10, from Left+1 to Right-1.
  if (IsLine()) {
    canvas.Brush.Color = clMenu;
    canvas.FillRect(rect);
    int y = rect.Top + rect.Height() / 2;
    canvas.Pen.Color = clBtnShadow;
    canvas.MoveTo(rect.Left + 1, y);
    canvas.LineTo(rect.Right - 1, y);
    return;
  }
  canvas.FillRect(rect);
  canvas.Brush.Style = bsClear;
  // The caption and shortcut share one text rectangle, 18 pixels in from the left and 8 from the
  // right, aligned to opposite sides; the clear brush keeps the filled bar behind the text.
  TRect text = Rect(rect.Left + 18, rect.Top, rect.Right - 8, rect.Bottom);
  canvas.TextAligned(text, StripHotkey(caption_), taLeftJustify);
  if (shortCut_ != 0) canvas.TextAligned(text, ShortCutToText(shortCut_), taRightJustify);
  canvas.Brush.Style = bsSolid;
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Each child is popped and has `parent_` cleared before it is deleted, so its destructor does not
// call `Remove` on the vector being emptied; last, the item takes itself out of its own parent.
TMenuItem::~TMenuItem() {
  while (!items_.empty()) {
    TMenuItem* child = items_.back();
    items_.pop_back();
    child->parent_ = nullptr;
    delete child;
  }
  if (parent_) parent_->Remove(this);
}

// Mirrors the destructor but frees the children through `Free`, detaching each first for the same
// reason.
void TMenuItem::BeforeDestruction() {
  while (!items_.empty()) {
    TMenuItem* child = items_.back();
    items_.pop_back();
    child->parent_ = nullptr;
    child->Free();
  }
  if (parent_) parent_->Remove(this);
  TComponent::BeforeDestruction();
}

// Only the root reached through `parent_` is asked for `menu_`, so an item in a subtree not yet
// added to a menu answers nullptr.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* item = this;
  while (item->parent_) item = item->parent_;
  return item->menu_;
}

void TMenuItem::Changed() {
  if (TMenu* menu = GetParentMenu()) menu->MenuChanged(this);
}

void TMenuItem::SetCaption(const std::string& value) {
  if (value == caption_) return;
  caption_ = value;
  Changed();
}

void TMenuItem::SetShortCut(TShortCut value) {
  if (value == shortCut_) return;
  shortCut_ = value;
  Changed();
}

// Checking a radio item clears the check of siblings with the same `groupIndex_` through the field
// directly, so only this item reports `Changed`; unchecking touches nobody else.
void TMenuItem::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  if (value && radioItem_ && parent_)
    for (TMenuItem* sibling : parent_->items_)
      if (sibling != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_)
        sibling->checked_ = false;
  Changed();
}

void TMenuItem::SetRadioItem(bool value) {
  if (value == radioItem_) return;
  radioItem_ = value;
  Changed();
}

void TMenuItem::SetGroupIndex(int value) {
  if (value == groupIndex_) return;
  groupIndex_ = value;
  Changed();
}

void TMenuItem::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Changed();
}

void TMenuItem::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  Changed();
}

void TMenuItem::SetDefault(bool value) {
  if (value == default_) return;
  default_ = value;
  Changed();
}

void TMenuItem::SetImageIndex(int value) {
  if (value == imageIndex_) return;
  imageIndex_ = value;
  Changed();
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("Menu index out of bounds (" + std::to_string(index) + ")");
  return items_[size_t(index)];
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// A null item is ignored; an item already in a tree, or `this` or any of its ancestors, throws
// before anything changes. The index is clamped, so Insert(99) on 3 children appends at 3 and
// Insert(-1) puts the item first.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->parent_) throw EInvalidOperation("Menu inserted twice");
  for (const TMenuItem* p = this; p; p = p->parent_)
    if (p == item) throw EInvalidOperation("A menu item cannot hold its own parent");
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  Changed();
}

// An item that is not a direct child is ignored; a removed item is detached but stays alive.
void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
  Changed();
}

// `Items` throws on a bad index before anything is removed or freed.
void TMenuItem::Delete(int index) {
  TMenuItem* item = Items(index);
  Remove(item);
  item->Free();
}

// Deletes from the back, so no index shifts while children are freed.
void TMenuItem::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

// Both captions lose their "&" marks and are compared without regard to case; the first matching
// child wins.
TMenuItem* TMenuItem::Find(const std::string& caption) const {
  for (TMenuItem* item : items_)
    if (SameText(StripHotkey(item->caption_), StripHotkey(caption))) return item;
  return nullptr;
}

void TMenuItem::Click() {
  if (!enabled_) return;
  // A checked radio item stays checked when clicked again, so a click never leaves its group with
  // nothing checked.
  if (AutoCheck && !(radioItem_ && checked_)) SetChecked(!checked_);
  if (OnClick) OnClick(this);
}

// The item is created, named only when a name is given and configured, but not placed in any tree;
// the caller adds it.
TMenuItem* NewItem(TComponent* owner, const std::string& caption, TShortCut shortCut,
                   TNotifyEvent onClick, const std::string& name) {
  auto* item = new TMenuItem(owner);
  if (!name.empty()) item->SetName(name);
  item->SetCaption(caption);
  item->SetShortCut(shortCut);
  item->OnClick = std::move(onClick);
  return item;
}

// The caption "-" is what `IsLine` tests for.
TMenuItem* NewLine(TComponent* owner) { return NewItem(owner, "-"); }

// ---------------------------------------------------------------------------
// TMenu

PMV21_PUBLISHED(TMenu) {
  b.Property("Items", &TMenu::Items);
  b.Property("Images", &TMenu::Images, &TMenu::SetImages);
  b.Property("OwnerDraw", &TMenu::OwnerDraw);
}

// The root item has no component owner; the menu owns it through `items_` and deletes it in the
// destructor, and `menu_` is the back link `GetParentMenu` looks for.
TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {
  items_->menu_ = this;
}

TMenu::~TMenu() { delete items_; }

void TMenu::BeforeDestruction() {
  // The children are freed while the menu is still whole, before the component teardown runs.
  items_->Clear();
  TComponent::BeforeDestruction();
}

// The free notification moves to the new list so `Notification` can clear `images_` when that list
// is destroyed; a null item in `MenuChanged` reports a change to the whole menu.
void TMenu::SetImages(TCustomImageList* value) {
  if (value == images_) return;
  if (images_) images_->RemoveFreeNotification(this);
  images_ = value;
  if (value) value->FreeNotification(this);
  MenuChanged(nullptr);
}

void TMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == images_) images_ = nullptr;
}

void TMenu::MenuChanged(TMenuItem*) {
  if (OnChange) OnChange(this);
}

// Pre-order search: an item is tested before its children, and the first match in tree order wins.
static TMenuItem* FindShortCut(const TMenuItem* parent, TShortCut sc) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (item->ShortCut() == sc) return item;
    if (TMenuItem* found = FindShortCut(item, sc)) return found;
  }
  return nullptr;
}

TMenuItem* TMenu::FindItem(TShortCut shortCut) const {
  // Zero means no shortcut, so it is never searched; otherwise every item without a shortcut would
  // match.
  return shortCut ? FindShortCut(items_, shortCut) : nullptr;
}

bool TMenu::IsShortCut(uint16_t key, TShiftState shift) {
  TMenuItem* item = FindItem(ShortCut(key, shift));
  if (!item) return false;
  std::vector<TMenuItem*> chain;
  // The chain runs root-first and leaves out the invisible root; e.g. for File > Export > CSV it
  // is File, Export, CSV. If Export is disabled, only File's click runs, and the key still counts
  // as taken.
  for (TMenuItem* p = item; p && p != items_; p = p->Parent()) chain.insert(chain.begin(), p);
  for (TMenuItem* p : chain) {
    if (!p->Enabled()) break;
    p->Click();
  }
  return true;
}

// ---------------------------------------------------------------------------
// TMainMenu, TPopupMenu

PMV21_PUBLISHED(TMainMenu) { b.Property("AutoMerge", &TMainMenu::AutoMerge); }

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner) {}

// The base notice runs first, so `OnChange` runs before the form updates its menu bar.
void TMainMenu::MenuChanged(TMenuItem* item) {
  TMenu::MenuChanged(item);
  if (form_) form_->MenuChanged();
}

PMV21_PUBLISHED(TPopupMenu) {
  b.Property("AutoPopup", &TPopupMenu::AutoPopup);
  b.Property("Alignment", &TPopupMenu::Alignment);
  b.Event("OnPopup", &TPopupMenu::OnPopup);
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

// The point and count are recorded and `OnPopup` runs before the show hook, so a handler can
// adjust the items before they are seen.
void TPopupMenu::Popup(int x, int y) {
  PopupPoint = {x, y};
  ++PopupCount;
  if (OnPopup) OnPopup(this);
  if (ShowHook) ShowHook(this, x, y);
}
