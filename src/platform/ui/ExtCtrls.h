#pragma once
// Panels, bevels, radio groups, splitters, images, bitmap and speed buttons,
// and the gauge.

#include <memory>
#include <vector>

#include "platform/ui/StdCtrls.h"

class TCustomPanel : public TCustomControl {
  PMV21_CLASS(TCustomPanel, TCustomControl)
 public:
  explicit TCustomPanel(TComponent* owner);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut value);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TRect AlignRect() const override;

 private:
  TBevelCut bevelInner_ = bvNone;
  TBevelCut bevelOuter_ = bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
  PMV21_CLASS(TPanel, TCustomPanel)
 public:
  explicit TPanel(TComponent* owner);
};

PMV21_ENUM(TBevelShape, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer);
PMV21_ENUM(TBevelStyle, bsLowered, bsRaised);

class TBevel : public TGraphicControl {
  PMV21_CLASS(TBevel, TGraphicControl)
 public:
  explicit TBevel(TComponent* owner);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape value);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle value);

 private:
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

// A group box of radio buttons made from Items, laid out in Columns. The
// buttons are children of the group; ItemIndex names the checked one.
class TCustomRadioGroup : public TCustomGroupBox {
  PMV21_CLASS(TCustomRadioGroup, TCustomGroupBox)
 public:
  explicit TCustomRadioGroup(TComponent* owner);
  ~TCustomRadioGroup() override;
  TItemStrings* Items() const { return items_.get(); }
  void SetItems(TItemStrings* value) { items_->Assign(value); }
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int value);
  int Columns() const { return columns_; }
  void SetColumns(int value);
  int ButtonCount() const { return int(buttons_.size()); }
  TRadioButton* Buttons(int index) const;
  // The user checked button `index`: ItemIndex follows, then OnClick.
  virtual void SelectFromUser(int index);
  bool CanModify = true;

 protected:
  void Resized(int oldWidth, int oldHeight) override;
  void FontChanged() override;

 private:
  void UpdateButtons();
  void ArrangeButtons();
  std::unique_ptr<TItemStrings> items_;
  std::vector<TRadioButton*> buttons_;
  int itemIndex_ = -1;
  int columns_ = 1;
  bool updating_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
  PMV21_CLASS(TRadioGroup, TCustomRadioGroup)
 public:
  explicit TRadioGroup(TComponent* owner);
};

// Resizes the control aligned just before it (on the same side).
class TSplitter : public TGraphicControl {
  PMV21_CLASS(TSplitter, TGraphicControl)
 public:
  explicit TSplitter(TComponent* owner);
  int MinSize = 30;
  bool Beveled = false;
  // The control the splitter resizes; nullptr when there is none.
  TControl* FindControl() const;
  // The user dragged the splitter by `delta` pixels (right / down positive).
  void MoveBy(int delta);
  TNotifyEvent OnMoved;
};

class TImage : public TGraphicControl {
  PMV21_CLASS(TImage, TGraphicControl)
 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;
  TBitmap* Picture() const { return picture_.get(); }
  void SetPicture(TBitmap* value) { picture_->Assign(value); }
  bool Stretch = false;
  bool Center = false;
  bool Transparent = false;

 private:
  std::unique_ptr<TBitmap> picture_;
};

PMV21_ENUM(TButtonLayout, blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom);
PMV21_ENUM(TBitBtnKind, bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry,
           bkIgnore, bkAll);
// Image states of a glyph strip: up, disabled, clicked, down.
PMV21_ENUM(TButtonState, bsUp, bsDisabled, bsDown, bsExclusive);

// The image of a glyph strip for a button state. A strip holds NumGlyphs
// images side by side; a state without its own image uses the first one,
// and the disabled image, when the strip has none, is made from the first:
// its dark pixels become the shadow colour over a highlight copy one pixel
// lower right, everything else transparent.
void GlyphImage(const TBitmap& glyph, int numGlyphs, TButtonState state, TBitmap& out);
// The number of images of a newly assigned glyph: width / height when the
// width is a whole multiple of the height (more than four counts as one);
// otherwise `current` stays.
int GlyphCountOf(const TBitmap& glyph, int current);

class TBitBtn : public TButton {
  PMV21_CLASS(TBitBtn, TButton)
 public:
  explicit TBitBtn(TComponent* owner);
  ~TBitBtn() override;
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(TBitmap* value) { glyph_->Assign(value); }
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int value);
  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind value);
  TButtonLayout Layout = blGlyphLeft;
  int Margin = -1;
  int Spacing = 4;

 private:
  std::unique_ptr<TBitmap> glyph_;
  int numGlyphs_ = 1;
  TBitBtnKind kind_ = bkCustom;
};

// A flat or raised button that takes no focus. Buttons with a GroupIndex
// stay down when clicked; of the buttons beside it with the same group
// index only one is down (none when AllowAllUp).
class TSpeedButton : public TGraphicControl {
  PMV21_CLASS(TSpeedButton, TGraphicControl)
 public:
  explicit TSpeedButton(TComponent* owner);
  ~TSpeedButton() override;
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(TBitmap* value) { glyph_->Assign(value); }
  // Images in the strip, 1 to 4; assigning a glyph sets it (GlyphCountOf).
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int value);
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  int GroupIndex = 0;
  bool AllowAllUp = false;
  bool Down() const { return down_; }
  void SetDown(bool value);
  TButtonLayout Layout = blGlyphLeft;
  int Margin = -1;
  int Spacing = 4;
  void Click() override;
  // The image the button shows now.
  void CurrentImage(TBitmap& out) const;

 private:
  std::unique_ptr<TBitmap> glyph_;
  int numGlyphs_ = 1;
  bool flat_ = false;
  bool down_ = false;
};

PMV21_ENUM(TGaugeKind, gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle);

class TGauge : public TGraphicControl {
  PMV21_CLASS(TGauge, TGraphicControl)
 public:
  explicit TGauge(TComponent* owner);
  int MinValue() const { return minValue_; }
  void SetMinValue(int value);
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int value);
  int Progress() const { return progress_; }
  void SetProgress(int value);  // kept between MinValue and MaxValue
  void AddProgress(int value) { SetProgress(progress_ + value); }
  int PercentDone() const;
  TGaugeKind Kind = gkHorizontalBar;
  bool ShowText = true;
  TColor ForeColor = clNavy;
  TColor BackColor = clWhite;

 private:
  int minValue_ = 0;
  int maxValue_ = 100;
  int progress_ = 0;
};
