#pragma once
// TKXCheckBox: the system check box whose caption the program paints again
// with the control's own font after the system has painted it, right of the
// mark (top-left aligned) or left of it (right-aligned), placed by the font
// size as the system lays out its mark.

#include "platform/ui/StdCtrls.h"

class TCanvas;

class TKXCheckBox : public TCheckBox {
  PMV21_CLASS(TKXCheckBox, TCheckBox)

 public:
  explicit TKXCheckBox(TComponent* owner);

  // The caption's rectangle on the client area.
  TRect CaptionRect() const;
  // Paints the caption over what the system drew: the rectangle grown by 4
  // filled with the control's colour, then the caption.
  void PaintCaption(TCanvas& canvas);
};
