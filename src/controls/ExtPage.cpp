/*
 * The tabs are owner-drawn: the base control calls DrawTabFace for each tab. DrawTabFace gives
 * OnDrawTab the first chance and otherwise paints the TTabLook built by DefaultTabLook. The look
 * is plain data, so its rectangles and colours are computed without touching a canvas.
 */
#include "controls/ExtPage.h"

#include "platform/core/Published.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Menus.h"

PMV21_PUBLISHED(TExtPageControl) { b.Event("OnDrawTab", &TExtPageControl::OnDrawTab); }

TExtPageControl::TExtPageControl(TComponent* owner) : TPageControl(owner) {}

bool TExtPageControl::DrawTab(int tabIndex, const TRect& rect, bool active) {
  if (!OnDrawTab) return false;
  OnDrawTab(this, tabIndex, rect, active);
  return true;
}

TTabLook TExtPageControl::DefaultTabLook(int tabIndex, const TRect& rect, bool active) const {
  TTabLook look;
  look.FillRect = rect;
  // The active tab is inset 2 pixels on every side, bold, in the active caption colours. An
  // inactive tab fills its whole rectangle and its caption is lowered 2 pixels instead.
  if (active) {
    look.FillRect.Left += 2;
    look.FillRect.Top += 2;
    look.FillRect.Right -= 2;
    look.FillRect.Bottom -= 2;
    look.FontColor = clCaptionText;
    look.Bold = true;
    look.Brush = clActiveCaption;
  } else {
    look.FontColor = clInactiveCaptionText;
    look.Bold = false;
    look.Brush = clInactiveCaption;
  }
  look.CaptionRect = look.FillRect;
  if (!active) look.CaptionRect.Top += 2;
  // A tab index with no page leaves the caption empty.
  if (TTabSheet* page = PageOfTab(tabIndex)) look.Caption = page->Caption();
  return look;
}

void TExtPageControl::DrawTabFace(TCanvas& canvas, int tabIndex, const TRect& rect, bool active) {
  if (DrawTab(tabIndex, rect, active)) return;
  TTabLook look = DefaultTabLook(tabIndex, rect, active);
  canvas.Brush.Color = look.Brush;
  canvas.Brush.Style = bsSolid;
  canvas.FillRect(look.FillRect);
  canvas.Font.SetColor(look.FontColor);
  // Only the bold flag is set or cleared; the canvas font's other styles stay as they were.
  TFontStyles style = canvas.Font.Style();
  if (look.Bold) style.Include(fsBold);
  else style.Exclude(fsBold);
  canvas.Font.SetStyle(style);
  canvas.Brush.Style = bsClear;
  // The caption is passed through StripHotkey, so its accelerator marker is not drawn on the tab.
  canvas.TextAligned(look.CaptionRect, StripHotkey(look.Caption), taCenter, tlCenter);
}
