/*
 * Loads a speed button's picture strip by number from a replaceable glyph source. SetGlyphIndex
 * asks the installed MaxID and Load functions and falls back to the bitmap library for whichever
 * is empty.
 */
#include "controls/GSpdBtn.h"

#include <string>

#include "bitmaps/BmpLib.h"
#include "platform/core/Published.h"
#include "platform/ui/Dialogs.h"

namespace {

// This is a function-local static, so SetGlyphLibrary and every button share one instance.
TGlyphLibrary& Library() {
  static TGlyphLibrary library;
  return library;
}

// Each function falls back on its own: installing only Load still takes the maximum from
// GetMaxBmpID.
int MaxGlyphID() { return Library().MaxID ? Library().MaxID() : GetMaxBmpID(); }
bool LoadGlyph(TBitmap* bitmap, int id) { return Library().Load ? Library().Load(bitmap, id) : LoadBmp(bitmap, id); }

}  // namespace

void SetGlyphLibrary(const TGlyphLibrary& library) { Library() = library; }

PMV21_PUBLISHED(TGSpeedButton) {
  b.Property("GlyphIndex", &TGSpeedButton::GlyphIndex, &TGSpeedButton::SetGlyphIndex);
  b.Property("HintIndex", &TGSpeedButton::HintIndex, ShownField(&TGSpeedButton::HintIndex));
}

TGSpeedButton::TGSpeedButton(TComponent* owner) : TSpeedButton(owner) {}

void TGSpeedButton::SetGlyphIndex(int value) {
  if (value == glyphIndex_) return;
  glyphIndex_ = value;
  SetCaption(std::to_string(value));
  try {
    if (value <= 0 || value > MaxGlyphID()) {
      Glyph()->Clear();
      return;
    }
    TBitmap picture;
    if (!LoadGlyph(&picture, value) || picture.Empty()) {
      // No picture of that number: none rather than the previous number's.
      Glyph()->Clear();
      return;
    }
    Glyph()->Assign(&picture);
    SetCaption({});
    // Frames lie side by side in one strip, so a strip 64 wide and 16 high gives 64 / 16 = 4
    // glyphs.
    SetNumGlyphs(picture.Width() / picture.Height());
  } catch (const std::exception&) {
    Glyph()->Clear();
    MessageDlg("读取 BMP 发生错误", mtError, {mbOK});
  }
}
