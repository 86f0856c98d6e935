/*
 * A check box that draws one picture per state (unchecked, checked, grayed). A picture is either
 * set through the published glyph properties or loaded from the bitmap library by name, and a
 * plain box is drawn when none is loaded. Each picture is a strip of one or two images, and the
 * second image is shown while the box is disabled. Painting draws the background, then the
 * caption, then the focus frame, then the picture. The caption's accelerator key toggles the state
 * through SetStateQuiet.
 */
#include "controls/BtChkBox.h"

#include <algorithm>

#include "bitmaps/BmpLib.h"
#include "platform/core/Published.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Menus.h"

namespace {

// Indexed by the state value, so the order must follow TCheckBoxState.
const char* const kGlyphNames[] = {"UNCHECKED", "CHECKED", "GRAYED"};  // by TCheckBoxState

// The plain box drawn without a picture.
constexpr int kPlainBox = 13;

// With AllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it, unchecked and
// checked alternate. The default branch covers grayed.
TCheckBoxState NextState(TCheckBoxState state, bool allowGrayed) {
  switch (state) {
    case cbUnchecked: return allowGrayed ? cbGrayed : cbChecked;
    case cbChecked: return cbUnchecked;
    default: return cbChecked;
  }
}

}  // namespace

// Returns the lowercased ASCII character after the first single '&'; "&&" is a literal ampersand
// and is skipped. "Save && &Close" gives 'c'. A trailing '&' or a non-ASCII byte gives 0.
char32_t CaptionAccelerator(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(caption[i + 1]);
    return c < 0x80 ? static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c) : 0;
  }
  return 0;
}

PMV21_PUBLISHED(TBitCheckBox) {
  b.Property("CheckedGlyph", &TBitCheckBox::CheckedGlyph, &TBitCheckBox::SetCheckedGlyph);
  b.Property("UncheckedGlyph", &TBitCheckBox::UncheckedGlyph, &TBitCheckBox::SetUncheckedGlyph);
  b.Property("GrayedGlyph", &TBitCheckBox::GrayedGlyph, &TBitCheckBox::SetGrayedGlyph);
  b.Property("CheckedNumGlyphs", &TBitCheckBox::CheckedNumGlyphs, &TBitCheckBox::SetCheckedNumGlyphs);
  b.Property("UncheckedNumGlyphs", &TBitCheckBox::UncheckedNumGlyphs, &TBitCheckBox::SetUncheckedNumGlyphs);
  b.Property("GrayedNumGlyphs", &TBitCheckBox::GrayedNumGlyphs, &TBitCheckBox::SetGrayedNumGlyphs);
}

TBitCheckBox::TBitCheckBox(TComponent* owner) : TCustomCheckBox(owner) {
  SetBounds(0, 0, 97, 17);
  SetTabStop(true);
  // Every state starts with its library picture, or the plain box when none loads.
  for (TCheckBoxState state : {cbUnchecked, cbChecked, cbGrayed}) {
    glyphs_[state] = std::make_unique<TBitmap>();
    SetGlyph(state, nullptr);
  }
}

TBitCheckBox::~TBitCheckBox() = default;

void TBitCheckBox::SetGlyph(TCheckBoxState state, TBitmap* value) {
  TBitmap& glyph = *glyphs_[state];
  // A null or empty bitmap brings back the library picture.
  if (value && !value->Empty()) {
    glyph.CopyFrom(*value);
  } else {
    glyph.Clear();
    LoadBmpByName(&glyph, kGlyphNames[state]);  // none loaded: the plain box
  }
  // The image count follows from the shape: a 36x18 strip gives 2, a 14x14 image gives 1. Any
  // other width leaves the count as it was.
  if (!glyph.Empty() && glyph.Width() % glyph.Height() == 0) SetNumGlyphs(state, glyph.Width() / glyph.Height());
  Invalidate();
}

void TBitCheckBox::SetNumGlyphs(TCheckBoxState state, int value) {
  // Out-of-range counts are pulled into 1..2, so 3 becomes 2.
  numGlyphs_[state] = std::clamp(value, 1, 2);
  Invalidate();
}

void TBitCheckBox::Click() {
  TCustomCheckBox::Click();
  if (CanFocus() && !Focused()) SetFocus();
}

void TBitCheckBox::ToggleQuiet() {
  // A read-only box ignores the accelerator's toggle.
  if (ReadOnly) return;
  SetStateQuiet(NextState(State(), AllowGrayed()));
}

bool TBitCheckBox::DialogChar(char32_t key) {
  const char32_t accelerator = CaptionAccelerator(Caption());
  const char32_t typed = key >= 'A' && key <= 'Z' ? key + 32 : key;
  // A match returns true even when the box is disabled, so the key is consumed. The state toggles
  // only if taking focus succeeded.
  if (accelerator == 0 || typed != accelerator) return false;
  if (IsEnabled() && CanFocus()) {
    SetFocus();
    if (Focused()) ToggleQuiet();
  }
  return true;
}

int TBitCheckBox::ImageWidth(TCheckBoxState state) const {
  const TBitmap& glyph = *glyphs_[state];
  // A 36-pixel strip of two images gives 18.
  return glyph.Empty() ? kPlainBox : glyph.Width() / numGlyphs_[state];
}

int TBitCheckBox::GlyphLeft() const {
  // Right justification puts the picture at the left with the caption after it; otherwise the
  // picture sits at the right edge.
  return Alignment() == taRightJustify ? 0 : ClientWidth() - ImageWidth(State());
}

TRect TBitCheckBox::CaptionRect(const TCanvas& canvas) const {
  const std::string& caption = Caption();
  TRect r;
  r.Left = Alignment() == taRightJustify ? ImageWidth(State()) + 4 : 1;
  int width = canvas.TextWidth(caption);
  // One '&' is not drawn, so its width comes off once, even for "&&".
  if (caption.find('&') != std::string::npos) width -= canvas.TextWidth("&");
  r.Right = r.Left + width;
  const int textHeight = canvas.TextHeight(caption.empty() ? "W" : caption);
  // Vertically centred, raised by 2 and made 3 taller, then clipped to the client area.
  r.Top = (ClientHeight() - textHeight) / 2 - 2;
  r.Bottom = r.Top + textHeight + 3;
  return IntersectRect(r, ClientRect());
}

void TBitCheckBox::DrawPlainBox(TCanvas& canvas, int left, int top, bool enabled) const {
  const TRect box = Rect(left, top, left + kPlainBox, top + kPlainBox);
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = enabled ? clWindow : clBtnFace;
  canvas.FillRect(box);
  canvas.Brush.Color = enabled ? clWindowText : clGrayText;
  canvas.FrameRect(box);
  if (State() == cbGrayed) {
    canvas.Brush.Color = clGrayText;
    canvas.FillRect(Rect(left + 3, top + 3, left + kPlainBox - 3, top + kPlainBox - 3));
  } else if (State() == cbChecked) {  // a tick
    canvas.Pen.Color = enabled ? clWindowText : clGrayText;
    canvas.Pen.Width = 2;
    canvas.MoveTo(left + 3, top + 6);
    canvas.LineTo(left + 5, top + 9);
    canvas.LineTo(left + 10, top + 3);
  }
}

void TBitCheckBox::PaintTo(TCanvas& canvas) {
  TPaintScope scope(this, canvas);
  canvas.Font.Assign(Font());
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color();
  canvas.FillRect(ClientRect());

  const TRect caption = CaptionRect(canvas);
  const std::string text = StripHotkey(Caption());
  canvas.Brush.Style = bsClear;
  if (IsEnabled()) {
    canvas.TextAligned(caption, text, taLeftJustify, tlCenter);
  } else {
    // The disabled caption is drawn twice: a highlight offset by one pixel, then grey text on top.
    canvas.Font.SetColor(clBtnHighlight);
    canvas.TextAligned(Rect(caption.Left + 1, caption.Top + 1, caption.Right + 1, caption.Bottom + 1), text,
                       taLeftJustify, tlCenter);
    canvas.Font.SetColor(clGrayText);
    canvas.TextAligned(caption, text, taLeftJustify, tlCenter);
  }
  if (Focused()) {
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = Font()->Color();
    canvas.FrameRect(IntersectRect(Rect(caption.Left - 1, caption.Top - 1, caption.Right + 1, caption.Bottom + 1),
                                   ClientRect()));
  }

  const TBitmap& glyph = *glyphs_[State()];
  const int width = ImageWidth(State());
  const int left = GlyphLeft();
  if (glyph.Empty()) {
    DrawPlainBox(canvas, left, (ClientHeight() - kPlainBox) / 2, IsEnabled());
    return;
  }
  // The second image of the strip is used only when disabled and the strip holds two images.
  const int image = !IsEnabled() && numGlyphs_[State()] == 2 ? 1 : 0;
  const int top = (ClientHeight() - glyph.Height()) / 2;
  // The source slice for image 1 with width 18 spans x 18 to 36.
  canvas.DrawPart(Rect(left, top, left + width, top + glyph.Height()), glyph,
                  Rect(image * width, 0, (image + 1) * width, glyph.Height()), true);
}
