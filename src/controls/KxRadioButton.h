#pragma once
// TKxRadioButton: the system radio button whose caption the program paints
// again with the control's own font after the system has painted it, so the
// caption looks the same in every code page. Checking one unchecks the
// radio buttons beside it (same parent); the checked one is the tab stop of
// its group.

#include <string>

#include "platform/ui/Canvas.h"
#include "platform/ui/StdCtrls.h"

// The width of the system's mark (radio or check) at a font size in points.
int SystemMarkWidth(int points);
// Paints a system button's caption again over what the system drew: the
// rectangle grown by 4 (within the control) filled with the control's
// colour, then the caption in the control's font (grey when disabled).
void PaintSystemCaption(TControl* control, TCanvas& canvas, const TRect& caption, TAlignment alignment,
                        TTextLayout layout);

class TKxRadioButton : public TRadioButton {
  PMV21_CLASS(TKxRadioButton, TRadioButton)

 public:
  explicit TKxRadioButton(TComponent* owner);

  // Checks or unchecks; TabStop follows the state here and beside it.
  void SetChecked(bool value);
  void Click() override;
  // The caption's accelerator character focuses the control when it can
  // take the focus. True when the key was its accelerator.
  bool DialogChar(char32_t key);

  // The caption's rectangle: from the mark's width to the right edge.
  TRect CaptionRect() const;
  // Paints the caption over what the system drew: the rectangle grown by 4
  // filled with the control's colour, then the caption, single-line and
  // vertically centred, in the control's font.
  void PaintCaption(TCanvas& canvas);

 private:
  void SyncTabStops();
};
