/*
 * Click and the free functions all end in SendLookupMessage, which sends WM_F2LOOKUP for the edit
 * to its owner's window. The button keeps a raw pointer to its edit and registers for free
 * notification. Notification clears that pointer when the edit goes, and the destructor
 * unregisters. Position and size are recomputed whenever the edit, AutoAlign or Gap changes.
 */
#include "controls/F2Button.h"

#include "platform/core/Published.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

void SendLookupMessage(TWinControl* control) {
  if (!control) return;
  // The owner is used when it is a windowed control; otherwise the form holding the control.
  TControl* window = dynamic_cast<TWinControl*>(control->Owner());
  if (!window) window = control->ParentForm();
  if (window) window->Perform(WM_F2LOOKUP, 0, ControlToParam(control));
}

void FocusAndLookup(TWinControl* control) {
  if (!control || !control->Enabled()) return;
  if (control->CanFocus()) control->SetFocus();
  // The message is sent only if the control actually holds the focus after the attempt.
  if (control->Focused()) SendLookupMessage(control);
}

PMV21_PUBLISHED(TF2Button) {
  b.Property("AutoAlign", &TF2Button::AutoAlign, &TF2Button::SetAutoAlign);
  b.Property("F2Control", &TF2Button::F2Control, &TF2Button::SetF2Control);
  b.Property("Gap", &TF2Button::Gap, &TF2Button::SetGap);
}

TF2Button::TF2Button(TComponent* owner) : TGSpeedButton(owner) {
  SetGlyphIndex(8);
  SetFlat(true);
}

TF2Button::~TF2Button() {
  if (f2Control_) f2Control_->RemoveFreeNotification(this);
}

void TF2Button::SetF2Control(TWinControl* value) {
  // Reassigning the current edit returns at once, without the duplicate check or any realignment.
  if (value == f2Control_) return;
  if (value && Owner())
    for (int i = 0; i < Owner()->ComponentCount(); ++i)
      if (auto* other = dynamic_cast<TF2Button*>(Owner()->Components(i));
          other && other != this && other->F2Control() == value) {
        MessageDlg("不能同时有两个 F2Button 指到同一个 Edit.", mtError, {mbOK});
        return;
      }
  // The old edit is unregistered before switching, so its removal no longer clears the new
  // pointer.
  if (f2Control_) f2Control_->RemoveFreeNotification(this);
  f2Control_ = value;
  if (value) {
    value->FreeNotification(this);
    Align();
  }
}

void TF2Button::SetAutoAlign(bool value) {
  autoAlign_ = value;
  Align();
}

void TF2Button::SetGap(uint8_t value) {
  gap_ = value;
  Align();
}

void TF2Button::Align() {
  if (!f2Control_ || !autoAlign_) return;
  int h = f2Control_->Height();
  // The button is a square of the edit's height. An edit at left 100, width 120, height 21, with
  // gap 2, puts the button at x 222, top equal to the edit's, 21 by 21.
  SetBounds(f2Control_->Left() + f2Control_->Width() + gap_, f2Control_->Top(), h, h);
}

void TF2Button::Click() {
  // A disabled button does nothing: no OnClick and no lookup.
  if (!IsEnabled()) return;
  TGSpeedButton::Click();
  FocusAndLookup(f2Control_);
}

void TF2Button::Notification(TComponent* component, TOperation operation) {
  TGSpeedButton::Notification(component, operation);
  if (operation == opRemove && component == f2Control_) f2Control_ = nullptr;
}
