#include "controls/ExtPage.h"

#include "platform/core/Published.h"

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
  if (TTabSheet* page = PageOfTab(tabIndex)) look.Caption = page->Caption();
  return look;
}
