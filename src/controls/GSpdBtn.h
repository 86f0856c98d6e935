#pragma once
// TGSpeedButton: a speed button whose picture comes from the bitmap library
// by number (GlyphIndex). A number without a picture shows as the caption.

#include <functional>

#include "platform/ui/ExtCtrls.h"

class TGSpeedButton : public TSpeedButton {
  PMV21_CLASS(TGSpeedButton, TSpeedButton)
 public:
  explicit TGSpeedButton(TComponent* owner);

  // Picture number, 0 for none. Setting another number shows it as the
  // caption, then loads its picture: on success the caption goes and the
  // strip's images count width / height; 0, a number above the library's
  // highest or one without a picture leaves no picture; an error while
  // loading shows "读取 BMP 发生错误".
  int GlyphIndex() const { return glyphIndex_; }
  void SetGlyphIndex(int value);
  int HintIndex = 0;  // stored only

 private:
  int glyphIndex_ = 0;
};

// Where the buttons take their pictures from: the bitmap library, unless
// another is set (tests; an empty one restores the library).
struct TGlyphLibrary {
  std::function<int()> MaxID;
  std::function<bool(TBitmap*, int)> Load;
};
void SetGlyphLibrary(const TGlyphLibrary& library);
