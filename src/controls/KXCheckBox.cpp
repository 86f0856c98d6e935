#include "controls/KXCheckBox.h"

#include "controls/KxRadioButton.h"
#include "platform/core/Published.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Menus.h"

namespace {

// How far the caption's right edge moves at a font size, with the caption
// left of the mark.
int RightAdjustment(int points) {
  if (points == 12) return 14;
  if (points == 16 || points == 17 || points == 42 || points == 43) return -10;
  if (points >= 24 && points <= 29) return -4;
  if (points >= 30 && points <= 35) return -6;
  if (points >= 36 && points <= 41) return -8;
  if (points >= 44 && points <= 60) return -12;
  if (points >= 61 && points <= 80) return -20;
  if (points > 80) return -25;
  return 0;
}

// How far the caption's top moves at a font size, with the caption left of
// the mark.
int TopAdjustment(int points) {
  if (points == 12 || (points >= 18 && points <= 23)) return -2;
  if (points == 16 || points == 17) return -1;
  if (points >= 24 && points <= 29) return -4;
  if (points >= 30 && points <= 35) return -6;
  if (points >= 36 && points <= 41) return -8;
  if (points == 42 || points == 43) return -10;
  if (points >= 44 && points <= 60) return -12;
  if (points >= 61 && points <= 80) return -20;
  if (points > 80) return -25;
  return 0;
}

}  // namespace

PMV21_PUBLISHED(TKXCheckBox) {}

TKXCheckBox::TKXCheckBox(TComponent* owner) : TCheckBox(owner) {}

TRect TKXCheckBox::CaptionRect() const {
  const int points = Font()->Size();
  const TRect client = ClientRect();
  if (Alignment() == taRightJustify)
    return Rect(SystemMarkWidth(points), points == 9 ? 2 : 0, client.Right, client.Bottom);
  // Left of the mark: the caption ends where the mark's column begins. Fonts
  // of 1 to 8 points use the 9-point place rather than one outside the control.
  const int length = CodePageLength(StripHotkey(Caption()), SystemAnsiCodePage());
  const int w = Width() - 6 * length;
  const int top = client.Top + (Height() - 17) / 2 + 2 + TopAdjustment(points);
  return Rect(client.Left, top, client.Right - w + RightAdjustment(points), client.Bottom);
}

void TKXCheckBox::PaintCaption(TCanvas& canvas) {
  const bool right = Alignment() == taRightJustify;
  PaintSystemCaption(this, canvas, CaptionRect(), right ? taLeftJustify : taRightJustify, tlTop);
}
