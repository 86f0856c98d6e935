#pragma once
// TBitCheckBox: a check box that draws its own mark from pictures, so that
// it looks the same on every system: one picture per state ("CHECKED",
// "UNCHECKED", "GRAYED" from the bitmap library unless others are given),
// each holding one image, or two side by side (enabled, disabled). Without
// a picture a plain box is drawn. PaintTo draws the control on a canvas.

#include <memory>
#include <string>

#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"

class TCanvas;

class TBitCheckBox : public TCustomCheckBox {
  PMV21_CLASS(TBitCheckBox, TCustomCheckBox)

 public:
  explicit TBitCheckBox(TComponent* owner);
  ~TBitCheckBox() override;

  // The picture of each state; nullptr or an empty picture loads the
  // library's one. A picture whose width is a multiple of its height sets
  // the image count to width / height (kept to 1..2).
  TBitmap* CheckedGlyph() const { return glyphs_[cbChecked].get(); }
  void SetCheckedGlyph(TBitmap* value) { SetGlyph(cbChecked, value); }
  TBitmap* UncheckedGlyph() const { return glyphs_[cbUnchecked].get(); }
  void SetUncheckedGlyph(TBitmap* value) { SetGlyph(cbUnchecked, value); }
  TBitmap* GrayedGlyph() const { return glyphs_[cbGrayed].get(); }
  void SetGrayedGlyph(TBitmap* value) { SetGlyph(cbGrayed, value); }
  // Images in each picture: 1 or 2 (values outside are brought inside).
  int CheckedNumGlyphs() const { return numGlyphs_[cbChecked]; }
  void SetCheckedNumGlyphs(int value) { SetNumGlyphs(cbChecked, value); }
  int UncheckedNumGlyphs() const { return numGlyphs_[cbUnchecked]; }
  void SetUncheckedNumGlyphs(int value) { SetNumGlyphs(cbUnchecked, value); }
  int GrayedNumGlyphs() const { return numGlyphs_[cbGrayed]; }
  void SetGrayedNumGlyphs(int value) { SetNumGlyphs(cbGrayed, value); }
  TBitmap* Glyph(TCheckBoxState state) const { return glyphs_[state].get(); }
  int NumGlyphs(TCheckBoxState state) const { return numGlyphs_[state]; }

  // A click: toggles, runs OnClick once, then takes the focus when it can.
  void Click() override;
  // The caption's accelerator character (without regard to case): an
  // enabled control that can take the focus takes it and, once focused,
  // toggles without OnClick. True when the key was its accelerator.
  virtual bool DialogChar(char32_t key);

  // Where the parts go: the caption's rectangle and the left edge of the
  // mark; the width of one image (13 for the plain box).
  TRect CaptionRect(const TCanvas& canvas) const;
  int GlyphLeft() const;
  int ImageWidth(TCheckBoxState state) const;
  // Draws the control: background, caption (grey when disabled, with its
  // highlight copy), focus frame, then the mark of the state.
  void PaintTo(TCanvas& canvas);

 protected:
  // Toggles without OnClick (the accelerator's toggle).
  virtual void ToggleQuiet();

 private:
  void SetGlyph(TCheckBoxState state, TBitmap* value);
  void SetNumGlyphs(TCheckBoxState state, int value);
  void DrawPlainBox(TCanvas& canvas, int left, int top, bool enabled) const;

  std::unique_ptr<TBitmap> glyphs_[3];
  int numGlyphs_[3] = {1, 1, 1};
};

// The accelerator character of a caption ("&Save" -> 's'), lower-cased
// (ASCII); 0 when there is none ("&&" is a plain "&").
char32_t CaptionAccelerator(const std::string& caption);
