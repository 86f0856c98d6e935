/*
 * Implements the base control tree: TControl keeps bounds, visibility, enabled state, colour, font
 * and hint in fields and reports each change to its widget-set peer through Changed, while
 * TWinControl owns child controls, a tab-order list, handles and alignment. Children are linked
 * and unlinked only through InsertControl and RemoveControl, which also pull the parent's font and
 * colour, create or destroy peers and realign. A registry of live controls and a handle map let
 * raw values be turned back into controls. Resizing a container first moves anchored children,
 * then Realign lays out aligned children in top, bottom, left, right, client order.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/UserInput.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/core/Published.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

namespace {

// Null until SetWidgetSet is called; while null, CreatePeers does nothing and SaveFormImage
// returns false.
TWidgetSet* gWidgetSet = nullptr;

// Holds every control from its constructor to its destructor; a function-local static, so it
// exists before the first control registers.
std::set<const TControl*>& LiveControls() {
  static std::set<const TControl*> live;
  return live;
}

// Maps the handles handed out by TWinControl::Handle to their controls; ~TWinControl removes its
// entry.
std::map<HWND, TWinControl*>& Handles() {
  static std::map<HWND, TWinControl*> handles;
  return handles;
}

// Only ever incremented, so each handle is handed out once.
HWND gNextHandle = 0x100;

}  // namespace

TControlPeer::~TControlPeer() = default;
TWidgetSet::~TWidgetSet() = default;
TUserInput::~TUserInput() = default;

// This base version captures nothing, so SaveFormImage reports false unless the widget set
// supplies its own.
bool TWidgetSet::GrabFormToPng(TCustomForm*, const std::string&) { return false; }

// False for a null form, no widget set, or a failed grab.
bool SaveFormImage(TCustomForm* form, const std::string& fileName) {
  return form != nullptr && WidgetSet() != nullptr && WidgetSet()->GrabFormToPng(form, fileName);
}

TWidgetSet* WidgetSet() { return gWidgetSet; }
void SetWidgetSet(TWidgetSet* widgetSet) { gWidgetSet = widgetSet; }

TWinControl* FindControl(HWND handle) {
  auto it = Handles().find(handle);
  return it == Handles().end() ? nullptr : it->second;
}

// The value is looked up in the live set rather than dereferenced, so anything that is not a live
// control yields null.
TControl* ParamToControl(intptr_t param) {
  auto* c = reinterpret_cast<const TControl*>(param);
  return LiveControls().count(c) ? const_cast<TControl*>(c) : nullptr;
}

// Text before the first '|': "Save|Saves the file" gives "Save"; without a bar the whole hint is
// returned.
std::string GetShortHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

// Text after the first '|': "Save|Saves the file" gives "Saves the file"; without a bar both
// halves are the whole hint.
std::string GetLongHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// ---------------------------------------------------------------------------
// TControl

PMV21_PUBLISHED(TControl) {
  // Registers each property and event by name with its accessors.
  b.Property("Left", &TControl::Left, &TControl::SetLeft);
  b.Property("Top", &TControl::Top, &TControl::SetTop);
  b.Property("Width", &TControl::Width, &TControl::SetWidth);
  b.Property("Height", &TControl::Height, &TControl::SetHeight);
  b.Property("Align", &TControl::Align, &TControl::SetAlign);
  b.Property("Anchors", &TControl::Anchors, &TControl::SetAnchors);
  b.Property("Visible", &TControl::Visible, &TControl::SetVisible);
  b.Property("Enabled", &TControl::Enabled, &TControl::SetEnabled);
  b.Property("Color", &TControl::Color, &TControl::SetColor).PropType = ColorTypeInfo();
  b.Property("ParentColor", &TControl::ParentColor, &TControl::SetParentColor);
  b.Property("Font", &TControl::Font, &TControl::SetFont);
  b.Property("ParentFont", &TControl::ParentFont, &TControl::SetParentFont);
  b.Property("Hint", &TControl::Hint, &TControl::SetHint);
  b.Property("ShowHint", &TControl::ShowHint, &TControl::SetShowHint);
  b.Property("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint);
  b.Property("Cursor", &TControl::Cursor, &TControl::SetCursor).PropType = CursorTypeInfo();
  b.Property("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
  // HelpContext is a plain field, so ShownField stands in for a setter method.
  b.Property("HelpContext", &TControl::HelpContext, ShownField(&TControl::HelpContext));
  b.Event("OnClick", &TControl::OnClick);
  b.Event("OnDblClick", &TControl::OnDblClick);
  b.Event("OnMouseDown", &TControl::OnMouseDown);
  b.Event("OnMouseUp", &TControl::OnMouseUp);
  b.Event("OnMouseMove", &TControl::OnMouseMove);
}

// fontFromParent_ is only set while ParentFontChanged copies the parent's font, so any other font
// change clears ParentFont and later parent changes stop overwriting it.
TControl::TControl(TComponent* owner) : TComponent(owner), font_(std::make_unique<TFont>()) {
  LiveControls().insert(this);
  font_->OnChange = [this](TObject*) {
    if (!fontFromParent_) parentFont_ = false;
    Changed(ccFont);
    FontChanged();
  };
}

// Leaving the live set first makes ParamToControl stop resolving this control while it is torn
// down.
TControl::~TControl() {
  LiveControls().erase(this);
  peer_.reset();
  if (parent_) parent_->RemoveControl(this);
}

// RemoveControl clears parent_, so the destructor's second detach is skipped after this one ran.
void TControl::BeforeDestruction() {
  DestroyPeers();
  if (parent_) parent_->RemoveControl(this);
  TComponent::BeforeDestruction();
}

// Without a peer nothing is reported; the new state lives only in the fields.
void TControl::Changed(TControlChange what) {
  if (peer_) peer_->Changed(what);
}

// Paints at once only with a peer and every control up the parent chain visible.
void TControl::Update() {
  if (peer_ && IsShowing()) peer_->PaintNow();
}

void TControl::CreatePeers() {
  if (!peer_ && WidgetSet()) peer_ = WidgetSet()->CreatePeer(this);
}

void TControl::DestroyPeers() { peer_.reset(); }

// ContainsControl walks up from the new parent, so a windowed control cannot be moved under one of
// its own descendants; InsertControl sets parent_.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (auto* self = dynamic_cast<TWinControl*>(this); self && parent && self->ContainsControl(parent))
    throw EInvalidOperation("A control cannot be the parent of its own parent");
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

// Negative sizes become 0 and unchanged bounds return without notifying; Resized runs only when
// the size changed, and an aligned control makes its parent realign.
void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  int oldWidth = width_, oldHeight = height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed(ccBounds);
  if (oldWidth != width || oldHeight != height) Resized(oldWidth, oldHeight);
  if (parent_ && (align_ != alNone)) parent_->Realign();
}

void TControl::Resized(int, int) {}

// Keeps the frame difference: Width 100 with ClientWidth 96 and SetClientWidth(200) gives Width
// 204.
void TControl::SetClientWidth(int value) { SetWidth(value + (width_ - ClientWidth())); }
void TControl::SetClientHeight(int value) { SetHeight(value + (height_ - ClientHeight())); }

// Sums offsets up to but not including the root, so the result is relative to the form: a control
// at (5,5) in a panel at (10,20) gives (15,25).
TPoint TControl::FormOrigin() const {
  TPoint p;
  for (const TControl* c = this; c && c->parent_; c = c->parent_) {
    p.X += c->left_;
    p.Y += c->top_;
  }
  return p;
}

void TControl::SetAlign(TAlign value) {
  if (value == align_) return;
  align_ = value;
  if (parent_) parent_->Realign();
}

// Hiding tells the parent form, unless this is the form, and realigns because Realign skips
// invisible controls.
void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  Changed(ccVisible);
  if (!value)
    if (TCustomForm* form = ParentForm(); form && form != this) form->ControlHiding(this);
  if (parent_ && align_ != alNone) parent_->Realign();
}

// Showing only when this control and every parent up the chain are visible.
bool TControl::IsShowing() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void TControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Changed(ccEnabled);
  if (!value)
    if (TCustomForm* form = ParentForm(); form && form != this) form->ControlHiding(this);
}

// Enabled only when this control and every parent up the chain are enabled.
bool TControl::IsEnabled() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

// An explicit colour clears ParentColor even when the value is unchanged; a windowed control then
// passes the colour to children that follow their parent.
void TControl::SetColor(TColor value) {
  parentColor_ = false;
  if (value == color_) return;
  color_ = value;
  Changed(ccColor);
  if (auto* self = dynamic_cast<TWinControl*>(this)) self->ParentColorChanged();
}

// Turning it on copies the parent's colour at once; turning it off keeps the current colour.
void TControl::SetParentColor(bool value) {
  parentColor_ = value;
  if (value) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  if (!parentColor_ || !parent_) return;
  if (color_ != parent_->color_) {
    color_ = parent_->color_;
    Changed(ccColor);
  }
}

void TControl::SetParentFont(bool value) {
  parentFont_ = value;
  if (value) ParentFontChanged();
}

// The flag keeps the font's OnChange handler from clearing parentFont_ during the copy, and it is
// reset on failure so later edits still clear it.
void TControl::ParentFontChanged() {
  if (!parentFont_ || !parent_) return;
  fontFromParent_ = true;
  try {
    font_->Assign(parent_->Font());
  } catch (...) {
    fontFromParent_ = false;
    throw;
  }
  fontFromParent_ = false;
}

void TControl::FontChanged() {}

void TControl::SetText(const std::string& value) {
  if (value == text_) return;
  text_ = value;
  Changed(ccText);
}

void TControl::SetHint(const std::string& value) {
  if (value == hint_) return;
  hint_ = value;
  Changed(ccHint);
}

// While ParentShowHint is set, the parent's effective value is used, recursively up the chain.
bool TControl::ShowHint() const {
  if (parentShowHint_ && parent_) return parent_->ShowHint();
  return showHint_;
}

// An explicit value stops following the parent.
void TControl::SetShowHint(bool value) {
  parentShowHint_ = false;
  showHint_ = value;
  Changed(ccHint);
}

void TControl::SetParentShowHint(bool value) {
  parentShowHint_ = value;
  Changed(ccHint);
}

void TControl::SetCursor(TCursor value) {
  if (value == cursor_) return;
  cursor_ = value;
  Changed(ccCursor);
}

// Free notification makes Notification clear the pointer when the menu is destroyed.
void TControl::SetPopupMenu(TPopupMenu* value) {
  if (popupMenu_ == value) return;
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = value;
  if (value) value->FreeNotification(this);
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

// Null when the topmost control is not a form.
TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}

// A top-level form is raised through the form; any other control moves to the end of its parent's
// child list, the end SendToBack does not use.
void TControl::BringToFront() {
  if (auto* form = dynamic_cast<TCustomForm*>(this); form && !parent_) {
    form->BringFormToFront();
    return;
  }
  if (!parent_) return;
  auto& list = parent_->controls_;
  list.erase(std::find(list.begin(), list.end(), this));
  list.push_back(this);
  parent_->Changed(ccChildren);
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& list = parent_->controls_;
  list.erase(std::find(list.begin(), list.end(), this));
  list.insert(list.begin(), this);
  parent_->Changed(ccChildren);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

// Reports three kinds of change at once, for fields set without their setters.
void TControl::FieldChanged() {
  for (TControlChange what : {ccContent, ccState, ccOther}) Changed(what);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

// After OnMouseUp, a right click opens the first AutoPopup menu found from this control up through
// its parents, at the click point in form coordinates; PopupComponent is the clicked control, not
// the menu's owner.
void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  if (button == mbRight) {
    for (TControl* c = this; c; c = c->parent_)
      if (c->popupMenu_ && c->popupMenu_->AutoPopup) {
        TPoint origin = FormOrigin();
        c->popupMenu_->PopupComponent = this;
        c->popupMenu_->Popup(origin.X + x, origin.Y + y);
        break;
      }
  }
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

// Runs WndProc synchronously; Result stays 0 unless a handler sets it.
intptr_t TControl::Perform(uint32_t msg, intptr_t wParam, intptr_t lParam) {
  TMessage m{msg, wParam, lParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage&) {}

// ---------------------------------------------------------------------------
// TGraphicControl, TCustomControl

PMV21_PUBLISHED(TGraphicControl) {}
TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}

PMV21_PUBLISHED(TCustomControl) {}
TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

// ---------------------------------------------------------------------------
// TWinControl

PMV21_PUBLISHED(TWinControl) {
  b.Property("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop);
  b.Property("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder);
  b.Event("OnEnter", &TWinControl::OnEnter);
  b.Event("OnExit", &TWinControl::OnExit);
  b.Event("OnKeyDown", &TWinControl::OnKeyDown);
  b.Event("OnKeyUp", &TWinControl::OnKeyUp);
  b.Event("OnKeyPress", &TWinControl::OnKeyPress);
  b.Event("OnResize", &TWinControl::OnResize);
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Children go last to first, each removed before deletion so its own destructor finds no parent to
// detach from.
TWinControl::~TWinControl() {
  if (handle_) Handles().erase(handle_);
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    RemoveControl(c);
    delete c;
  }
}

// Peers go first, then children are removed and freed last to first.
void TWinControl::BeforeDestruction() {
  DestroyPeers();
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    RemoveControl(c);
    c->Free();
  }
  TControl::BeforeDestruction();
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount())
    throw EListError("Control index out of bounds (" + std::to_string(index) + ")");
  return controls_[size_t(index)];
}

// Walks up from control, so a control contains itself.
bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c; c = c->parent_)
    if (c == this) return true;
  return false;
}

// Appends to the child list and, for windowed controls, to the end of the tab order; parent_ is
// set first because the font and colour calls read it, and peers are made only when this control
// already has one.
void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  if (auto* w = dynamic_cast<TWinControl*>(control)) tabList_.push_back(w);
  control->parent_ = this;
  control->ParentFontChanged();
  control->ParentColorChanged();
  if (peer_) control->CreatePeers();
  control->ParentChanged();
  Changed(ccChildren);
  if (control->align_ != alNone) Realign();
}

// Not a child means no-op; the form is told before the peers go and parent_ is cleared.
void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it == controls_.end()) return;
  if (TCustomForm* form = ParentForm()) form->ControlRemoving(control);
  control->DestroyPeers();
  controls_.erase(it);
  auto t = std::find(tabList_.begin(), tabList_.end(), control);
  if (t != tabList_.end()) tabList_.erase(t);
  control->parent_ = nullptr;
  control->ParentChanged();
  Changed(ccChildren);
  if (control->align_ != alNone) Realign();
}

// Parent's peer first, then children; DestroyPeers goes the other way, children in reverse first.
void TWinControl::CreatePeers() {
  TControl::CreatePeers();
  for (TControl* c : controls_) c->CreatePeers();
}

void TWinControl::DestroyPeers() {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) (*it)->DestroyPeers();
  TControl::DestroyPeers();
}

void TWinControl::SetTabStop(bool value) {
  if (value == tabStop_) return;
  tabStop_ = value;
  Changed(ccState);
}

// Position in the parent's tab list; -1 without a parent.
int TWinControl::TabOrder() const {
  if (!parent_) return -1;
  const auto& list = parent_->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : int(it - list.begin());
}

// Out-of-range values put the control first or last: with three controls, SetTabOrder(10) leaves
// it at index 2.
void TWinControl::SetTabOrder(int value) {
  if (!parent_) return;
  auto& list = parent_->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  value = std::clamp(value, 0, int(list.size()));
  list.insert(list.begin() + value, this);
}

// Depth-first: each control is followed by its own descendants.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (TWinControl* c : tabList_) {
    list.push_back(c);
    c->GetTabOrderList(list);
  }
}

bool TWinControl::Focused() const {
  TCustomForm* form = ParentForm();
  return form && form->ActiveControl() == this;
}

bool TWinControl::CanFocus() const {
  TCustomForm* form = ParentForm();
  if (!form) return false;
  return IsShowing() && IsEnabled();
}

void TWinControl::SetFocus() {
  TCustomForm* form = ParentForm();
  if (!form) throw EInvalidOperation("Cannot focus a control that is not on a form");
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  form->SetFocusedControl(this);
}

// Searches the flattened tab order after current, wrapping; a null or unknown current makes the
// first step land on index 0 forward or n-1 backward. With four entries, current at 2 and forward,
// indexes 3, 0 and 1 are tried and reaching 2 again stops; with a single entry, current itself can
// be returned. checkParent limits results to direct children.
TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                          bool checkParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int n = int(list.size());
  int start = -1;
  if (current)
    for (int i = 0; i < n; ++i)
      if (list[size_t(i)] == current) start = i;
  if (start < 0) start = goForward ? n - 1 : 0;
  int i = start;
  for (int step = 0; step < n; ++step) {
    i = goForward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[size_t(i)];
    if (c == current && step > 0) break;
    if ((!checkTabStop || c->TabStop()) && (!checkParent || c->parent_ == this) && c->CanFocus())
      return c;
  }
  return nullptr;
}

// Parent checking is on exactly when tab-stop checking is off.
void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
  TWinControl* next = FindNextControl(current, goForward, checkTabStop, !checkTabStop);
  if (next) next->SetFocus();
}

// Assigned on first request and registered so FindControl can map it back.
HWND TWinControl::Handle() {
  if (!handle_) {
    handle_ = gNextHandle++;
    Handles()[handle_] = this;
  }
  return handle_;
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char32_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

bool TWinControl::WantsKey(uint16_t, TShiftState) const { return false; }

// Iterates a copy so handlers that change the children cannot break the loop; the first showing
// windowed child that takes the key stops it.
bool TWinControl::DialogKey(uint16_t key, TShiftState shift) {
  for (TControl* c : std::vector<TControl*>(controls_))
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->IsShowing() && w->DialogKey(key, shift))
      return true;
  return false;
}

void TWinControl::DefaultKeyDown(uint16_t&, TShiftState) {}
void TWinControl::DefaultKeyPress(char32_t&) {}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// Skipped while Realign sets the size. With akRight alone a child shifts by the change; with
// akLeft too it stretches: width 200 to 250 grows a 100-wide child to 150. Same for bottom and
// top.
void TWinControl::Resized(int oldWidth, int oldHeight) {
  int dw = Width() - oldWidth, dh = Height() - oldHeight;
  if (!aligning_ && (dw || dh)) {
    for (TControl* c : controls_) {
      if (c->align_ != alNone) continue;
      TAnchors a = c->anchors_;
      int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
      if (a.Contains(akRight)) {
        if (a.Contains(akLeft)) w += dw; else l += dw;
      }
      if (a.Contains(akBottom)) {
        if (a.Contains(akTop)) h += dh; else t += dh;
      }
      c->SetBounds(l, t, w, h);
    }
  }
  Realign();
  if (OnResize) OnResize(this);
}

// aligning_ blocks re-entry from the SetBounds calls below and is reset if one throws. Visible
// children of each alignment are sorted by position (bottom and right by far edge, descending) and
// stacked inward: top heights 20 and 30 in a rect from 0 land at 0 and 20, leaving top at 50;
// alClient takes what remains.
void TWinControl::Realign() {
  if (aligning_) return;
  aligning_ = true;
  try {
    TRect r = AlignRect();
    auto pick = [&](TAlign a) {
      std::vector<TControl*> list;
      for (TControl* c : controls_)
        if (c->align_ == a && c->visible_) list.push_back(c);
      std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
        switch (a) {
          case alTop: return x->top_ < y->top_;
          case alBottom: return x->top_ + x->height_ > y->top_ + y->height_;
          case alLeft: return x->left_ < y->left_;
          case alRight: return x->left_ + x->width_ > y->left_ + y->width_;
          default: return false;
        }
      });
      return list;
    };
    for (TControl* c : pick(alTop)) {
      c->SetBounds(r.Left, r.Top, r.Width(), c->height_);
      r.Top += c->height_;
    }
    for (TControl* c : pick(alBottom)) {
      c->SetBounds(r.Left, r.Bottom - c->height_, r.Width(), c->height_);
      r.Bottom -= c->height_;
    }
    for (TControl* c : pick(alLeft)) {
      c->SetBounds(r.Left, r.Top, c->width_, std::max(r.Height(), 0));
      r.Left += c->width_;
    }
    for (TControl* c : pick(alRight)) {
      c->SetBounds(r.Right - c->width_, r.Top, c->width_, std::max(r.Height(), 0));
      r.Right -= c->width_;
    }
    for (TControl* c : pick(alClient))
      c->SetBounds(r.Left, r.Top, std::max(r.Width(), 0), std::max(r.Height(), 0));
  } catch (...) {
    aligning_ = false;
    throw;
  }
  aligning_ = false;
  ChildAligned();
}

// Each child copies the font only if its ParentFont is set.
void TWinControl::FontChanged() {
  for (TControl* c : controls_) c->ParentFontChanged();
}

void TWinControl::ParentColorChanged() {
  TControl::ParentColorChanged();
  for (TControl* c : controls_) c->ParentColorChanged();
}
