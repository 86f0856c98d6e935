#pragma once
// TF2Button: the small lookup button beside an edit. A click focuses its
// edit (F2Control) and asks the edit's owner window for the lookup, exactly
// as the F2 key does: the message WM_F2LOOKUP with the edit in LParam.

#include <cstdint>

#include "controls/GSpdBtn.h"

// The lookup message: run the F2 lookup for the control named by LParam
// (ControlToParam), WParam 0. Sent at once to the window of the control's owner.
constexpr uint32_t WM_F2LOOKUP = WM_USER + 10;

// Sends the lookup message for `control` to its owner's window (the owner
// when it is a windowed control, else the control's form); nothing when
// there is none.
void SendLookupMessage(TWinControl* control);

// Focuses `control` when it can take the focus and, when it then has it,
// sends the lookup message for it. Nothing for a missing or disabled control.
void FocusAndLookup(TWinControl* control);

class TF2Button : public TGSpeedButton {
  PMV21_CLASS(TF2Button, TGSpeedButton)
 public:
  explicit TF2Button(TComponent* owner);
  ~TF2Button() override;

  // The edit served. Another TF2Button of the same owner already serving the
  // control refuses the assignment with "不能同时有两个 F2Button 指到同一个 Edit.".
  TWinControl* F2Control() const { return f2Control_; }
  void SetF2Control(TWinControl* value);
  // With AutoAlign the button stands Gap pixels right of its control, as
  // high as the control and square, whenever one of the three changes.
  bool AutoAlign() const { return autoAlign_; }
  void SetAutoAlign(bool value);
  uint8_t Gap() const { return gap_; }
  void SetGap(uint8_t value);
  void Align();

  // OnClick first, then the lookup for the control (FocusAndLookup).
  void Click() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TWinControl* f2Control_ = nullptr;
  bool autoAlign_ = true;
  uint8_t gap_ = 2;
};
