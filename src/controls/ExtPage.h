#pragma once
// TExtPageControl: the page control of the record and query windows. Its tabs
// are owner-drawn on the control's canvas: OnDrawTab draws a tab when
// assigned (on Canvas()), otherwise the caption colours are used
// (DefaultTabLook).

#include <string>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Graphics.h"

PMV21_EVENT(TDrawTabEvent, void(TObject* Control, int TabIndex, const TRect& Rect, bool Active));

// How a tab is drawn by default: the rectangle to fill, its colours, and
// where the caption goes.
struct TTabLook {
  TRect FillRect;     // filled with Brush
  TRect CaptionRect;  // caption drawn single-line, centred both ways
  TColor Brush = 0;
  TColor FontColor = 0;
  bool Bold = false;
  std::string Caption;
};

class TExtPageControl : public TPageControl {
  PMV21_CLASS(TExtPageControl, TPageControl)
 public:
  explicit TExtPageControl(TComponent* owner);

  // Draws the tab with the visible-tab index: OnDrawTab when assigned,
  // otherwise nothing is asked of the handler and false is returned so the
  // caller paints DefaultTabLook.
  bool DrawTab(int tabIndex, const TRect& rect, bool active);
  // The default look of a tab (tabIndex counts visible tabs only).
  TTabLook DefaultTabLook(int tabIndex, const TRect& rect, bool active) const;

  TDrawTabEvent OnDrawTab;

  bool OwnerDrawsTabs() const override { return true; }

 protected:
  void DrawTabFace(TCanvas& canvas, int tabIndex, const TRect& rect, bool active) override;
};
