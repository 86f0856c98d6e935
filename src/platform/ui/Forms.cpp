/*
 * Implements forms, data modules, hint windows, the application's message queue and the screen's
 * registry of forms. Each form adds itself to Screen's form list when built and removes itself
 * when destroyed. Activation moves a form to the end of that list, and Deactivate walks the list
 * backwards to choose the next visible form. Focus moves through SetFocusedControl, which runs
 * exits up from the last entered control and then enters down to the target. Keys pass through
 * HandleKeyDown, HandleKeyPress and HandleKeyUp to shortcuts, dialog keys, the form's preview and
 * the active control. Closes, releases and paints go through Application's queue, which
 * ProcessMessages drains, sending exceptions to HandleException.
 */
#include "platform/ui/Forms.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"

namespace {

// Decodes one UTF-8 character at `i` (advancing it); U+FFFD for bad bytes.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  // The lead byte picks the count of continuation bytes: 0xC3 shifted right by 5 is 6, giving 1;
  // 0xE2 shifted right by 4 is 14, giving 2; 0xF0 shifted right by 3 is 30, giving 3. A stray
  // continuation byte (0x80 to 0xBF) matches none, gives -1, and is consumed as one U+FFFD.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra < 0) return 0xFFFD;
  // The mask keeps the lead byte's payload bits (0x1F, 0x0F or 0x07). Example: "é" is C3 A9, so cp
  // is 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // A truncated sequence or a non-continuation byte gives U+FFFD without consuming that byte, so
    // the byte is decoded again as the next character.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// The character a key types, 0 for none.
char32_t CharOfKey(uint16_t key, TShiftState shift) {
  bool sh = shift.Contains(ssShift);
  if (key >= 'A' && key <= 'Z') {
    // Ctrl with a letter gives its control code: Ctrl+A is 1 and Ctrl+M is 13.
    if (shift.Contains(ssCtrl)) return key - 'A' + 1;
    if (shift.Contains(ssAlt)) return 0;
    // Letter keys arrive as uppercase codes; without Shift they are moved to lowercase, so 'Q'
    // types 'q'.
    return sh ? key : key - 'A' + 'a';
  }
  if (shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return 0;
  // Shift with a digit falls through to the switch and types nothing.
  if (key >= '0' && key <= '9' && !sh) return key;
  // Numpad digits type the digit whether or not Shift is held.
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return '0' + (key - VK_NUMPAD0);
  switch (key) {
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_SPACE: return ' ';
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DIVIDE: return '/';
    case VK_DECIMAL: return '.';
    default: return 0;
  }
}

// True when inner is outer itself or lies anywhere up its parent chain; a null inner gives false.
bool Contains(const TControl* outer, const TControl* inner) {
  for (const TControl* c = inner; c; c = c->Parent())
    if (c == outer) return true;
  return false;
}

TApplication gApplication(nullptr);
TScreen gScreen(nullptr);

}  // namespace

// Application and Screen point at the file-level instances above.
TApplication* Application = &gApplication;
TScreen* Screen = &gScreen;

// ---------------------------------------------------------------------------
// TCustomForm

PMV21_PUBLISHED(TCustomForm) {
  b.Property("Caption", &TCustomForm::Caption, &TCustomForm::SetCaption);
  b.Property("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth);
  b.Property("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight);
  b.Property("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle);
  b.Property("BorderIcons", &TCustomForm::BorderIcons, ShownField(&TCustomForm::BorderIcons));
  b.Property("Position", &TCustomForm::Position, ShownField(&TCustomForm::Position));
  b.Property("FormStyle", &TCustomForm::FormStyle, ShownField(&TCustomForm::FormStyle));
  b.Property("KeyPreview", &TCustomForm::KeyPreview, ShownField(&TCustomForm::KeyPreview));
  b.Property("Scaled", &TCustomForm::Scaled, ShownField(&TCustomForm::Scaled));
  b.Property("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState);
  b.Property("Menu", &TCustomForm::Menu, &TCustomForm::SetMenu);
  b.Property("ActiveControl", &TCustomForm::ActiveControl, &TCustomForm::SetActiveControl);
  b.Property("ModalResult", &TCustomForm::ModalResult, &TCustomForm::SetModalResult);
  b.Event("OnCreate", &TCustomForm::OnCreate);
  b.Event("OnDestroy", &TCustomForm::OnDestroy);
  b.Event("OnShow", &TCustomForm::OnShow);
  b.Event("OnHide", &TCustomForm::OnHide);
  b.Event("OnClose", &TCustomForm::OnClose);
  b.Event("OnCloseQuery", &TCustomForm::OnCloseQuery);
  b.Event("OnActivate", &TCustomForm::OnActivate);
  b.Event("OnDeactivate", &TCustomForm::OnDeactivate);
  b.Event("OnPaint", &TCustomForm::OnPaint);
  b.Event("OnShortCut", &TCustomForm::OnShortCut);
}

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  // Uses the base setter, bypassing the form's SetVisible override, so no OnShow or activation
  // runs during construction.
  TControl::SetVisible(false);
  SetParentFont(false);
  SetParentShowHint(false);
  SetBounds(0, 0, 320, 240);
  Screen->forms_.push_back(this);
}

TCustomForm::~TCustomForm() {
  // Tells a running ShowModal that the form is gone, so it touches no member once the dialog
  // service returns.
  if (modalAlive_) *modalAlive_ = false;
  auto& forms = Screen->forms_;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (Screen->activeForm_ == this) Screen->activeForm_ = nullptr;
  if (Application->MainForm == this) Application->MainForm = nullptr;
}

void TCustomForm::AfterConstruction() {
  // created_ keeps OnCreate from running twice if AfterConstruction is called again.
  if (created_) return;
  created_ = true;
  if (OnCreate) OnCreate(this);
}

void TCustomForm::BeforeDestruction() {
  // destroyed_ lets OnDestroy run only once, while the base teardown still runs on every call.
  if (!destroyed_) {
    destroyed_ = true;
    // Activity is dropped directly rather than through Deactivate, so no OnDeactivate runs and no
    // other form is activated here.
    if (active_) {
      active_ = false;
      if (Screen->activeForm_ == this) Screen->activeForm_ = nullptr;
    }
    if (OnDestroy) OnDestroy(this);
  }
  TWinControl::BeforeDestruction();
}

int TCustomForm::FrameWidth() const {
  switch (borderStyle_) {
    case bsNone: return 0;
    case bsSizeable:
    case bsSizeToolWin: return 8;
    default: return 6;
  }
}

int TCustomForm::FrameHeight() const {
  int h = FrameWidth();
  // Example: bsSizeable with a menu gives 8 + 19 + 20 = 47, so the default 320x240 form has a
  // 312x193 client area.
  if (borderStyle_ != bsNone) h += kCaptionHeight;
  if (menu_) h += kMenuBarHeight;
  return h;
}

// Both sizes are clamped at 0, so a form smaller than its frame reports an empty client area.
int TCustomForm::ClientWidth() const { return std::max(Width() - FrameWidth(), 0); }
int TCustomForm::ClientHeight() const { return std::max(Height() - FrameHeight(), 0); }

void TCustomForm::SetBorderStyle(TBorderStyle value) {
  if (value == borderStyle_) return;
  // The client size is captured before the style changes so the outer bounds keep it. A 320x240
  // bsSizeable form without a menu has a 312x213 client; switching it to bsNone shrinks the form
  // to 312x213.
  int cw = ClientWidth(), ch = ClientHeight();
  borderStyle_ = value;
  SetBounds(Left(), Top(), cw + FrameWidth(), ch + FrameHeight());
  Changed(ccOther);
}

void TCustomForm::SetWindowState(TWindowState value) {
  if (value == windowState_) return;
  windowState_ = value;
  Changed(ccWindowState);
}

void TCustomForm::SetMenu(TMainMenu* value) {
  if (value == menu_) return;
  // Keeps the client size in the same way as SetBorderStyle, so adding a menu makes the form
  // kMenuBarHeight taller.
  int cw = ClientWidth(), ch = ClientHeight();
  // The old menu is detached and its free notification dropped before the new one is linked, so
  // freeing the old menu later does not clear menu_.
  if (menu_) {
    menu_->SetForm(nullptr);
    menu_->RemoveFreeNotification(this);
  }
  menu_ = value;
  if (value) {
    value->FreeNotification(this);
    value->SetForm(this);
  }
  SetBounds(Left(), Top(), cw + FrameWidth(), ch + FrameHeight());
  Changed(ccMenu);
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  // A menu freed elsewhere only clears the pointer; the bounds stay the same, so the client area
  // grows by the menu bar height.
  if (operation == opRemove && component == menu_) {
    menu_ = nullptr;
    Changed(ccMenu);
  }
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == activeControl_) return;
  // The control must lie on this form; the form itself is rejected.
  if (control && (control == this || control->ParentForm() != this))
    throw EInvalidOperation("Invalid control for the form's active control");
  // On a visible, active form this moves the real focus and runs exits and enters. Otherwise it
  // only records the control that Activate will focus later.
  if (control && Visible() && active_) {
    if (!control->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    SetFocusedControl(control);
    return;
  }
  activeControl_ = control;
  Changed(ccFocus);
}

void TCustomForm::SetFocusedControl(TWinControl* control) {
  // Null means the form itself, which is then stored as a null activeControl_.
  if (!control) control = this;
  if (control != this && control->ParentForm() != this)
    throw EInvalidOperation("The control is not on this form");
  // Exits start from entered_, the control whose OnEnter ran last.
  TWinControl* start = entered_ ? entered_ : this;
  if (start == control) {
    activeControl_ = control == this ? nullptr : control;
    Changed(ccFocus);
    return;
  }
  // activeControl_ is set before any OnExit or OnEnter handler runs, so the check in the descent
  // can tell when a handler moved the focus elsewhere.
  activeControl_ = control == this ? nullptr : control;
  TWinControl* cur = start;
  try {
    // Climbs from start, running DoExit on each control that does not contain the target. If the
    // climb passes the top, cur becomes null and the form is used as the common ancestor.
    while (cur && !cur->ContainsControl(control)) {
      cur->DoExit();
      cur = cur->Parent();
    }
  } catch (...) {
    // The control being left refused: the focus stays there.
    entered_ = start;
    activeControl_ = start == this ? nullptr : start;
    Changed(ccFocus);
    throw;
  }
  entered_ = cur ? cur : this;
  // Descends from the common ancestor. Each round walks up from the target to find the child
  // directly under entered_ and enters it. Example: with form > panel > edit and entered_ at the
  // form, the first round enters the panel and the second enters the edit.
  while (entered_ != control) {
    TWinControl* next = control;
    while (next->Parent() && next->Parent() != entered_) next = next->Parent();
    // Stops when the target does not lie below entered_.
    if (next->Parent() != entered_) break;
    entered_ = next;
    next->DoEnter();
    // An OnEnter that moved the focus again has already finished that move in its own call, so
    // this one returns without a further Changed.
    if (activeControl_ != (control == this ? nullptr : control)) return;  // moved on by OnEnter
  }
  Changed(ccFocus);
}

void TCustomForm::ControlRemoving(TControl* control) {
  // If the removed control is or contains the entered control, entered_ falls back to the removed
  // control's parent, so later exits never run on the removed control.
  if (Contains(control, entered_)) entered_ = control->Parent();
  if (Contains(control, activeControl_)) {
    activeControl_ = nullptr;
    Changed(ccFocus);
  }
}

// Hiding clears only the active control; entered_ stays as it is.
void TCustomForm::ControlHiding(TControl* control) {
  if (Contains(control, activeControl_)) {
    activeControl_ = nullptr;
    Changed(ccFocus);
  }
}

void TCustomForm::SetVisible(bool value) {
  if (value == Visible()) return;
  if (value) {
    // Peers are created, then OnShow runs while the form is still hidden, then it becomes visible
    // and is activated.
    if (WidgetSet()) CreatePeers();
    DoShow();
    TControl::SetVisible(true);
    Activate();
    // A form without a widget peer queues a paint, so OnPaint runs at the next ProcessMessages or
    // Update.
    if (!Peer()) PostMessage(Handle(), WM_PAINT);
  } else {
    // OnHide runs while the form is still visible.
    DoHide();
    TControl::SetVisible(false);
    Deactivate();
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::Activate() {
  if (!Visible()) return;
  // Only the first activation runs this block; a repeated Activate only re-establishes the focus
  // below.
  if (!active_) {
    TCustomForm* previous = Screen->activeForm_;
    if (previous && previous != this) previous->Deactivate();
    active_ = true;
    Screen->activeForm_ = this;
    auto& forms = Screen->forms_;
    // The form moves to the end of forms_, so the list runs from the least to the most recently
    // activated form.
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    forms.push_back(this);
    Changed(ccWindowState);
    if (OnActivate) OnActivate(this);
  }
  TWinControl* target = activeControl_;
  // When no control is remembered, or the remembered one cannot take the focus, FindNextControl is
  // asked for one starting from no control.
  if (!target || !target->CanFocus()) target = FindNextControl(nullptr, true, true, false);
  if (target && target != entered_) SetFocusedControl(target);
}

void TCustomForm::Deactivate() {
  if (!active_) return;
  active_ = false;
  if (Screen->activeForm_ == this) Screen->activeForm_ = nullptr;
  Changed(ccWindowState);
  if (OnDeactivate) OnDeactivate(this);
  // If no form became active in the meantime (for example from OnDeactivate), the most recently
  // activated other visible form takes over.
  if (!Screen->activeForm_)
    for (auto it = Screen->forms_.rbegin(); it != Screen->forms_.rend(); ++it)
      if (*it != this && (*it)->Visible()) {
        (*it)->Activate();
        break;
      }
}

void TCustomForm::BringFormToFront() {
  // A hidden form only gets the change notification.
  if (Visible()) Activate();
  Changed(ccWindowState);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  // The handler vetoes by setting canClose to false; without a handler the answer is true.
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::Close() {
  // A modal form only gets mrCancel here; its queries and OnClose run in CloseModal during the
  // modal run.
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  // closing_ blocks re-entry, for example an OnClose that calls Close again.
  if (closing_ || !CloseQuery()) return;
  closing_ = true;
  // MDI children minimize by default and other forms hide; OnClose may change the action.
  TCloseAction action = FormStyle == fsMDIChild ? caMinimize : caHide;
  try {
    DoClose(action);
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
  // caNone cancels the close. Any other action on the main form terminates the application before
  // the form hides, minimizes or is released.
  if (action == caNone) return;
  if (Application->MainForm == this) Application->Terminate();
  if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    // Freed, not hidden first: a form that frees itself is shown until it
    // goes, and its OnHide does not run.
    Release();
  }
}

// released_ makes repeated calls queue only one free.
void TCustomForm::Release() {
  if (released_) return;
  released_ = true;
  Application->ReleaseForm(this);
}

void TCustomForm::SetModalResult(TModalResult value) {
  // No equality check is made, so every call notifies a change.
  modalResult_ = value;
  Changed(ccWindowState);
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || modal_)
    throw EInvalidOperation("Cannot make a visible window modal");
  modal_ = true;
  modalResult_ = mrNone;
  closeAction_ = caHide;
  // The form may be freed while it is shown (its owner closes it); then
  // nothing of it may be touched once the dialog service returns.
  bool alive = true;
  // modalAlive_ points at this local flag, which the destructor clears.
  modalAlive_ = &alive;
  try {
    Show();
    DialogService().RunModal(this);
  } catch (...) {
    // If the form was freed during the show, the exception is rethrown without touching any
    // member.
    if (!alive) throw;
    modalAlive_ = nullptr;
    modal_ = false;
    if (Visible()) Hide();
    throw;
  }
  if (!alive) return mrCancel;
  modalAlive_ = nullptr;
  modal_ = false;
  if (Visible()) Hide();
  // A caFree chosen by OnClose in CloseModal frees the form through the queue after it is hidden.
  if (closeAction_ == caFree) Release();
  return modalResult_;
}

bool TCustomForm::CloseModal() {
  // mrNone means nothing has asked the form to close.
  if (modalResult_ == mrNone) return false;
  TCloseAction action = caHide;
  bool can = CloseQuery();
  if (can) DoClose(action);
  // On a veto or caNone the result goes back to mrNone, so the modal run keeps going.
  if (!can || action == caNone) {
    modalResult_ = mrNone;
    Changed(ccWindowState);
    return false;
  }
  closeAction_ = action;
  return true;
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::Update() {
  TWinControl::Update();
  // A headless form handles its queued paints for this handle now instead of waiting for
  // ProcessMessages.
  if (!Peer() && HandleAllocated()) Application->ProcessMessagesOf(Handle(), WM_PAINT);
}

void TCustomForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_CLOSE: Close(); return;
    case WM_PAINT: Paint(); return;
    case WM_NEXTDLGCTL:
      // With LParam 0, WParam 0 selects the next control and any other value the previous one.
      // Otherwise WParam is a handle, focused only if its control is on this form and can take the
      // focus.
      if (m.LParam == 0)
        SelectNext(activeControl_, m.WParam == 0, true);
      else if (auto* c = FindControl(m.WParam); c && c->ParentForm() == this && c->CanFocus())
        c->SetFocus();
      return;
    default: TWinControl::WndProc(m);
  }
}

// ---------------------------------------------------------------------------
// Keys

bool TCustomForm::IsShortCut(uint16_t key, TShiftState shift) {
  // Popup menus are searched from the focused control up through its parents to the form. The
  // first match wins, then OnShortCut, then the main menu.
  TWinControl* target = activeControl_ ? activeControl_ : this;
  for (TControl* c = target; c; c = c->Parent())
    if (c->PopupMenu() && c->PopupMenu()->IsShortCut(key, shift)) return true;
  bool handled = false;
  if (OnShortCut) OnShortCut(key, shift, handled);
  if (handled) return true;
  return menu_ && menu_->IsShortCut(key, shift);
}

bool TCustomForm::DialogKey(uint16_t key, TShiftState shift) {
  // Any combination with Alt skips dialog handling here.
  if (!shift.Contains(ssAlt)) {
    // Ctrl+Tab is left to the base class.
    if (key == VK_TAB && !shift.Contains(ssCtrl)) {
      SelectNext(activeControl_, !shift.Contains(ssShift), true);
      return true;
    }
    if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
      if (activeControl_ && activeControl_->Parent())
        activeControl_->Parent()->SelectNext(activeControl_, key == VK_RIGHT || key == VK_DOWN,
                                             false);
      // Arrow keys count as handled whenever a control is focused, even one with no parent.
      return activeControl_ != nullptr;
    }
  }
  return TWinControl::DialogKey(key, shift);
}

bool TCustomForm::HandleKeyDown(uint16_t& key, TShiftState shift) {
  TWinControl* target = activeControl_ ? activeControl_ : this;
  if (IsShortCut(key, shift)) {
    key = 0;
    return true;
  }
  switch (key) {
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_RETURN:
    case VK_ESCAPE:
      // Navigation keys reach DialogKey only when the focused control does not want them.
      if (!target->WantsKey(key, shift) && DialogKey(key, shift)) {
        key = 0;
        return true;
      }
      break;
    default: break;
  }
  // With KeyPreview the form's OnKeyDown runs first, and a zeroed key never reaches the control.
  // When the form itself is the target, this step is skipped so its handler runs only once.
  if (KeyPreview && target != this) {
    KeyDown(key, shift);
    if (!key) return true;
  }
  target->KeyDown(key, shift);
  if (!key) return true;
  // Default handling runs only for controls without native input.
  if (!target->HasNativeInput()) target->DefaultKeyDown(key, shift);
  // True only when default handling used up the key.
  return key == 0;
}

bool TCustomForm::HandleKeyPress(char32_t& key) {
  TWinControl* target = activeControl_ ? activeControl_ : this;
  if (KeyPreview && target != this) {
    KeyPress(key);
    if (!key) return true;
  }
  target->KeyPress(key);
  if (!key) return true;
  if (!target->HasNativeInput()) target->DefaultKeyPress(key);
  // Answers false even after default handling ran.
  return false;
}

void TCustomForm::HandleKeyUp(uint16_t& key, TShiftState shift) {
  TWinControl* target = activeControl_ ? activeControl_ : this;
  if (KeyPreview && target != this) {
    KeyUp(key, shift);
    if (!key) return;
  }
  target->KeyUp(key, shift);
}

void TCustomForm::PressKey(uint16_t key, TShiftState shift) {
  uint16_t k = key;
  // A character is typed only when the key down was not swallowed. It is derived from k, which
  // KeyDown handlers may have changed.
  if (!HandleKeyDown(k, shift)) {
    char32_t ch = CharOfKey(k, shift);
    if (ch) HandleKeyPress(ch);
  }
  // The key up always carries the original key code.
  uint16_t up = key;
  HandleKeyUp(up, shift);
}

void TCustomForm::TypeText(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    // Each code point becomes one key press, with no key down or key up.
    char32_t ch = NextCodePoint(text, i);
    HandleKeyPress(ch);
  }
}

// ---------------------------------------------------------------------------
// TForm, TDataModule, THintWindow

PMV21_PUBLISHED(TForm) {}
TForm::TForm(TComponent* owner) : TCustomForm(owner) {}

PMV21_PUBLISHED(TDataModule) {
  b.Event("OnCreate", &TDataModule::OnCreate);
  b.Event("OnDestroy", &TDataModule::OnDestroy);
}

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) {
  // Data modules register in Screen's list as forms do and leave it in the destructor.
  Screen->dataModules_.push_back(this);
}

TDataModule::~TDataModule() {
  auto& list = Screen->dataModules_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TDataModule::AfterConstruction() {
  if (created_) return;
  created_ = true;
  if (OnCreate) OnCreate(this);
}

void TDataModule::BeforeDestruction() {
  if (!destroyed_) {
    destroyed_ = true;
    if (OnDestroy) OnDestroy(this);
  }
  TComponent::BeforeDestruction();
}

PMV21_PUBLISHED(THintWindow) {}

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  TControl::SetVisible(false);
  SetColor(clInfoBk);
}

void THintWindow::ActivateHint(const TRect& rect, const std::string& hint) {
  SetCaption(hint);
  SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
  TControl::SetVisible(true);
}

void THintWindow::ReleaseHint() { TControl::SetVisible(false); }

// ---------------------------------------------------------------------------
// TApplication

PMV21_PUBLISHED(TApplication) {
  b.Property("Title", &TApplication::Title);
  b.Property("ShowHint", &TApplication::ShowHint);
  b.Property("HintPause", &TApplication::HintPause);
  b.Property("HintHidePause", &TApplication::HintHidePause);
}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}
TApplication::~TApplication() = default;

void TApplication::PostMessage(HWND handle, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  // Queued only; the message runs at ProcessMessages. OnMessagePosted lets a widgetset wake its
  // loop.
  queue_.push_back({handle, TMessage{msg, wParam, lParam, 0}, nullptr});
  if (OnMessagePosted) OnMessagePosted();
}

intptr_t TApplication::SendMessage(HWND handle, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  TWinControl* c = FindControl(handle);
  // Runs at once; an unknown handle answers 0.
  return c ? c->Perform(msg, wParam, lParam) : 0;
}

void TApplication::ReleaseForm(TCustomForm* form) {
  // Release entries carry handle 0 and the form pointer; ProcessMessagesOf skips them.
  queue_.push_back({0, TMessage{CM_RELEASE, 0, 0, 0}, form});
  if (OnMessagePosted) OnMessagePosted();
}

void TApplication::ProcessMessages() {
  // Messages posted while handling wait for the next call, as a message
  // loop would take them.
  size_t n = queue_.size();
  // n is taken before the loop, so messages posted by handlers wait for the next call. The empty
  // check stops the loop when a handler has already drained the queue, for example through Update.
  for (size_t i = 0; i < n && !queue_.empty(); ++i) {
    Posted p = queue_.front();
    queue_.pop_front();
    try {
      if (p.release) {
        // The form is freed only when ParamToControl still resolves its param to a control.
        if (ParamToControl(ControlToParam(p.release))) p.release->Free();
      } else if (TWinControl* c = FindControl(p.handle)) {
        c->WndProc(p.message);
      }
    } catch (const std::exception& e) {
      // Only std::exception is caught; the failing message is dropped and the rest of the round
      // still runs.
      HandleException(e);
    }
  }
}

void TApplication::ProcessMessagesOf(HWND handle, uint32_t msg) {
  std::deque<Posted> mine;
  // Matching entries are removed from the queue before any is handled, so messages their handlers
  // post stay queued.
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (!it->release && it->handle == handle && it->message.Msg == msg) {
      mine.push_back(*it);
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
  for (Posted& p : mine) {
    try {
      if (TWinControl* c = FindControl(p.handle)) c->WndProc(p.message);
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
}

void TApplication::HandleException(const std::exception& e) {
  // EAbort ends silently.
  if (dynamic_cast<const EAbort*>(&e)) return;
  if (OnException) {
    OnException(e);
    return;
  }
  ShowException(e);
}

void TApplication::ShowException(const std::exception& e) {
  std::string msg = e.what();
  // A full stop is added when the last byte is above '.': "Failed" becomes "Failed.", while
  // "Failed." and "Bad!" ('!' is below '.') stay unchanged.
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  MessageBox(msg, Title, MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return DialogService().MessageDialog(MessageBoxRequest(text, caption, flags));
}

void PostMessage(HWND handle, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  Application->PostMessage(handle, msg, wParam, lParam);
}

intptr_t SendMessage(HWND handle, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  return Application->SendMessage(handle, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// TScreen, THourglass

PMV21_PUBLISHED(TScreen) {}

TScreen::TScreen(TComponent* owner)
    : TComponent(owner),
      iconFont_(std::make_unique<TFont>()),
      hintFont_(std::make_unique<TFont>()),
      menuFont_(std::make_unique<TFont>()) {}

TScreen::~TScreen() = default;

void TScreen::SetCursor(TCursor value) {
  if (value == cursor_) return;
  cursor_ = value;
  if (OnCursorChanged) OnCursorChanged();
}

TCustomForm* TScreen::Forms(int index) const {
  if (index < 0 || index >= FormCount()) throw EListError("Form index out of bounds");
  return forms_[size_t(index)];
}

TDataModule* TScreen::DataModules(int index) const {
  if (index < 0 || index >= DataModuleCount()) throw EListError("Data module index out of bounds");
  return dataModules_[size_t(index)];
}

TWinControl* TScreen::ActiveControl() const {
  // Null when no form is active.
  return activeForm_ ? activeForm_->ActiveControl() : nullptr;
}

// SetCursor skips unchanged values, so a guard asking for the current cursor fires no
// OnCursorChanged.
THourglass::THourglass(TCursor cursor) : saved_(Screen->Cursor()) { Screen->SetCursor(cursor); }
THourglass::~THourglass() { Screen->SetCursor(saved_); }
