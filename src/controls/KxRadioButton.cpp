/*
 * Repaints the captions of system radio and check buttons in the control's own font, and keeps the
 * tab stop on the checked radio button. SystemMarkWidth gives the caption's left edge, and
 * PaintSystemCaption blanks that area and redraws the text. SetChecked and Click both resync
 * TabStop on every TKxRadioButton with the same parent.
 */
#include "controls/KxRadioButton.h"

#include "controls/BtChkBox.h"
#include "platform/core/Published.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Menus.h"

int SystemMarkWidth(int points) {
  struct TStep {
    int upTo, width;
  };
  // Each step covers the sizes above the previous upTo. For example, 10 points passes 8, stops at
  // 15 and gives 19. Sizes above 80 or below 1 get 44.
  static const TStep kSteps[] = {{8, 17},  {15, 19}, {17, 20}, {23, 21}, {29, 23},
                                 {35, 25}, {41, 27}, {43, 29}, {60, 31}, {80, 39}};
  if (points < 1) return 44;
  for (const TStep& step : kSteps)
    if (points <= step.upTo) return step.width;
  return 44;
}

PMV21_PUBLISHED(TKxRadioButton) {
  // Written by name too, the tab stops follow.
  b.Property("Checked", &TKxRadioButton::Checked, &TKxRadioButton::SetChecked);
}

TKxRadioButton::TKxRadioButton(TComponent* owner) : TRadioButton(owner) {
  SetBounds(0, 0, 113, 17);
  SetTabStop(false);
}

void TKxRadioButton::SyncTabStops() {
  if (!Parent()) {
    SetTabStop(Checked());
    return;
  }
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* radio = dynamic_cast<TKxRadioButton*>(Parent()->Controls(i))) radio->SetTabStop(radio->Checked());
}

void TKxRadioButton::SetChecked(bool value) {
  TRadioButton::SetChecked(value);
  SyncTabStops();
}

void TKxRadioButton::Click() {
  TRadioButton::Click();
  SyncTabStops();
}

bool TKxRadioButton::DialogChar(char32_t key) {
  const char32_t accelerator = CaptionAccelerator(Caption());
  // Only A–Z is folded to lower case by adding 32, so an upper-case key matches only when the
  // accelerator is lower case.
  const char32_t typed = key >= 'A' && key <= 'Z' ? key + 32 : key;
  if (accelerator == 0 || typed != accelerator) return false;
  if (CanFocus()) SetFocus();
  return true;
}

TRect TKxRadioButton::CaptionRect() const {
  return Rect(SystemMarkWidth(Font()->Size()), 0, ClientWidth(), ClientHeight());
}

void PaintSystemCaption(TControl* control, TCanvas& canvas, const TRect& caption, TAlignment alignment,
                        TTextLayout layout) {
  TPaintScope scope(control, canvas);
  canvas.Font.Assign(control->Font());
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = control->Color();
  canvas.Pen.Color = control->Color();
  canvas.FillRect(IntersectRect(Rect(caption.Left - 4, caption.Top - 4, caption.Right + 4, caption.Bottom + 4),
                                control->ClientRect()));
  if (!control->IsEnabled()) canvas.Font.SetColor(clGrayText);
  // A clear brush lets the text draw over the fill without painting its own background.
  canvas.Brush.Style = bsClear;
  canvas.TextAligned(caption, StripHotkey(control->Caption()), alignment, layout);
}

void TKxRadioButton::PaintCaption(TCanvas& canvas) {
  PaintSystemCaption(this, canvas, CaptionRect(), taLeftJustify, tlCenter);
}
