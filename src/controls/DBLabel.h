#pragma once
// TDBLabel: a label that attaches itself to a control (FocusControl): it
// stands beside it (Pos, Gap) and, for a data-aware control, shows the
// display label of the control's field as its caption.

#include <cstdint>

#include "platform/ui/StdCtrls.h"

PMV21_ENUM(TPos, psTop, psLeft, psRight, psBottom);

class TDBLabel : public TLabel {
  PMV21_CLASS(TDBLabel, TLabel)
 public:
  explicit TDBLabel(TComponent* owner);

  // Another TDBLabel of the same owner already attached to the control
  // refuses the assignment with "不能同时有两个 DBLabel 指到同一个 Control.".
  void SetFocusControl(TWinControl* value);
  bool AutoAlign() const { return autoAlign_; }
  void SetAutoAlign(bool value);
  bool AutoCaption() const { return autoCaption_; }
  void SetAutoCaption(bool value);
  uint8_t Gap() const { return gap_; }
  void SetGap(uint8_t value);
  TPos Pos() const { return pos_; }
  void SetPos(TPos value);

  // The caption from the control's field (AutoCaption; errors are
  // swallowed, a missing dataset or field changes nothing).
  void RefreshCaption();
  // The place beside the control (AutoAlign): psTop and psBottom left-aligned
  // with it, psLeft and psRight centred on it; never left of or above 0.
  void RefreshPosition();

 private:
  void Refresh();
  bool autoAlign_ = true;
  bool autoCaption_ = true;
  uint8_t gap_ = 4;
  TPos pos_ = psLeft;
};
