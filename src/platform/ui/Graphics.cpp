/*
 * Converts TColor values to RGB, publishes the colour and cursor constants by name, and implements
 * TFont, TBitmap and the fallback text measurement. TFont and TBitmap keep their state in private
 * fields and call their own Changed after each real change, which fires OnChange. Setters that
 * receive the value already held return without notifying. TBitmap stores a row-major vector of
 * RGB pixels, and its drawing methods pass colours through ColorToRGB before storing them.
 * TextExtent calls the function installed by SetTextMeasure and only estimates sizes when none is
 * installed.
 */
#include "platform/ui/Graphics.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Published.h"

namespace {

// Classic system palette, indexed by the low byte of a system colour.
constexpr int32_t kSystemColors[] = {
    RGB(200, 200, 200),  // scroll bar
    RGB(0, 128, 128),    // background
    RGB(10, 36, 106),    // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(212, 208, 200),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(212, 208, 200),  // active border
    RGB(212, 208, 200),  // inactive border
    RGB(128, 128, 128),  // app workspace
    RGB(10, 36, 106),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(212, 208, 200),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // gray text
    RGB(0, 0, 0),        // button text
    RGB(212, 208, 200),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(64, 64, 64),     // 3-D dark shadow
    RGB(212, 208, 200),  // 3-D light
    RGB(0, 0, 0),        // info text
    RGB(255, 255, 225),  // info background
};

// std::lround rounds halves away from zero, so the point/pixel conversions in TFont behave the
// same for positive and negative values.
long Round(double v) { return std::lround(v); }

}  // namespace

// A negative colour is a system colour: its low byte indexes the palette above, so clBtnFace
// (0xFF00000F) picks entry 15, and a low byte past the palette's end yields 0. Any other colour
// keeps only its low three bytes.
int32_t ColorToRGB(TColor color) {
  if (color < 0) {
    size_t index = static_cast<uint32_t>(color) & 0xFF;
    if (index < std::size(kSystemColors)) return kSystemColors[index];
    return 0;
  }
  // clNone and clDefault are positive, so they must be caught before the mask below; without this
  // check clDefault would mask to 0, which is black.
  if (color == clNone || color == clDefault) return clWhite;
  return color & 0xFFFFFF;
}

const TTypeInfo* ColorTypeInfo() {
  // The type info is built and its names are registered once, on the first call, through a
  // function-local static. Later calls return the same pointer. The full int32 range is required
  // because system colours are negative.
  static const TTypeInfo* type = [] {
    const TTypeInfo* t = MakeIntegerTypeInfo("TColor", INT32_MIN, INT32_MAX);
    RegisterIntegerConsts(
        t, {{clBlack, "clBlack"},         {clMaroon, "clMaroon"},
            {clGreen, "clGreen"},         {clOlive, "clOlive"},
            {clNavy, "clNavy"},           {clPurple, "clPurple"},
            {clTeal, "clTeal"},           {clGray, "clGray"},
            {clSilver, "clSilver"},       {clRed, "clRed"},
            {clLime, "clLime"},           {clYellow, "clYellow"},
            {clBlue, "clBlue"},           {clFuchsia, "clFuchsia"},
            {clAqua, "clAqua"},           {clWhite, "clWhite"},
            {clNone, "clNone"},           {clDefault, "clDefault"},
            {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"},
            {clActiveCaption, "clActiveCaption"}, {clInactiveCaption, "clInactiveCaption"},
            {clMenu, "clMenu"},           {clWindow, "clWindow"},
            {clWindowFrame, "clWindowFrame"}, {clMenuText, "clMenuText"},
            {clWindowText, "clWindowText"}, {clCaptionText, "clCaptionText"},
            {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
            {clBtnFace, "clBtnFace"},     {clBtnShadow, "clBtnShadow"},
            {clGrayText, "clGrayText"},   {clBtnText, "clBtnText"},
            {clInactiveCaptionText, "clInactiveCaptionText"},
            {clBtnHighlight, "clBtnHighlight"}, {clInfoText, "clInfoText"},
            {clInfoBk, "clInfoBk"}});
    return t;
  }();
  return type;
}

const TTypeInfo* CursorTypeInfo() {
  static const TTypeInfo* type = [] {
    // TCursor is int16_t, hence the 16-bit range; every cursor constant registered here is zero or
    // negative.
    const TTypeInfo* t = MakeIntegerTypeInfo("TCursor", -32768, 32767);
    RegisterIntegerConsts(t, {{crDefault, "crDefault"},     {crNone, "crNone"},
                              {crArrow, "crArrow"},         {crCross, "crCross"},
                              {crIBeam, "crIBeam"},         {crSizeWE, "crSizeWE"},
                              {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},
                              {crHSplit, "crHSplit"},       {crVSplit, "crVSplit"},
                              {crSQLWait, "crSQLWait"},     {crNo, "crNo"},
                              {crAppStart, "crAppStart"},   {crHandPoint, "crHandPoint"}});
    return t;
  }();
  return type;
}

// ---------------------------------------------------------------------------
// TFont

PMV21_PUBLISHED(TFont) {
  b.Property("Charset", &TFont::Charset, &TFont::SetCharset);
  // Color is tied to the TColor type info built above, which carries the registered colour names.
  b.Property("Color", &TFont::Color, &TFont::SetColor).PropType = ColorTypeInfo();
  b.Property("Height", &TFont::Height, &TFont::SetHeight);
  b.Property("Name", &TFont::Name, &TFont::SetName);
  b.Property("Pitch", &TFont::Pitch, &TFont::SetPitch);
  b.Property("Size", &TFont::Size, &TFont::SetSize);
  b.Property("Style", &TFont::Style, &TFont::SetStyle);
  b.Event("OnChange", &TFont::OnChange);
}

TFont::TFont() = default;
TFont::~TFont() = default;

// This is the single notification point. Every setter and Assign reach it only after a value has
// actually changed.
void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& value) {
  // An empty name is ignored, so the font keeps its previous name.
  if (value.empty() || value == name_) return;
  name_ = value;
  Changed();
}

// Converts pixels to points at 96 per inch: Height -12 gives round(12 * 72 / 96) = 9. A positive
// Height yields a negative Size.
int TFont::Size() const { return static_cast<int>(Round(-height_ * 72.0 / 96.0)); }

// The result is stored as a negative pixel height. Size 10 gives round(13.33) = 13, so Height
// becomes -13, which reads back as round(9.75) = 10.
void TFont::SetSize(int value) { SetHeight(-static_cast<int>(Round(value * 96.0 / 72.0))); }

void TFont::SetHeight(int value) {
  if (value == height_) return;
  height_ = value;
  Changed();
}

void TFont::SetStyle(TFontStyles value) {
  if (value == style_) return;
  style_ = value;
  Changed();
}

void TFont::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Changed();
}

void TFont::SetCharset(uint8_t value) {
  if (value == charset_) return;
  charset_ = value;
  Changed();
}

void TFont::SetPitch(TFontPitch value) {
  if (value == pitch_) return;
  pitch_ = value;
  Changed();
}

// Compares the six stored attributes; OnChange is not compared.
bool TFont::SameAs(const TFont& o) const {
  return name_ == o.name_ && height_ == o.height_ && style_ == o.style_ && color_ == o.color_ &&
         charset_ == o.charset_ && pitch_ == o.pitch_;
}

// Copies every attribute from another TFont and fires OnChange once, or not at all when SameAs
// already holds. Any other kind of source goes to TPersistent::Assign. OnChange itself is not
// copied.
void TFont::Assign(TPersistent* source) {
  if (auto* f = ObjectAs<TFont>(source)) {
    if (SameAs(*f)) return;
    name_ = f->name_;
    height_ = f->height_;
    style_ = f->style_;
    color_ = f->color_;
    charset_ = f->charset_;
    pitch_ = f->pitch_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------
// TBitmap

PMV21_PUBLISHED(TBitmap) {
  b.Property("Width", &TBitmap::Width, &TBitmap::SetWidth);
  b.Property("Height", &TBitmap::Height, &TBitmap::SetHeight);
  // Transparent is registered with the field alone because it is a public field with no setter.
  b.Property("Transparent", &TBitmap::Transparent);
  b.Event("OnChange", &TBitmap::OnChange);
}

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int width, int height, TColor fill) {
  // The bitmap is sized first so that Fill covers the whole new area; FillRect resolves fill
  // through ColorToRGB.
  SetSize(width, height);
  Fill(fill);
}
TBitmap::~TBitmap() = default;

void TBitmap::Changed() {
  if (OnChange) OnChange(this);
}

// Negative sizes become 0. The overlapping top-left block is copied into a new white buffer. For
// example, resizing 4x3 to 2x5 keeps columns 0-1 of rows 0-2 and makes rows 3-4 white. An
// unchanged size returns without notifying.
void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  std::vector<TColor> pixels(size_t(width) * size_t(height), clWhite);
  for (int y = 0; y < std::min(height, height_); ++y)
    for (int x = 0; x < std::min(width, width_); ++x)
      pixels[size_t(y) * width + x] = pixels_[size_t(y) * width_ + x];
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  Changed();
}

TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
  // Pixels are row-major: the pixel at (x, y) is at index y * width + x.
  return pixels_[size_t(y) * width_ + x];
}

// Unlike the other mutators, SetPixel does not fire OnChange. It stores the resolved RGB, so a
// system colour such as clBtnFace is kept as its palette value.
void TBitmap::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[size_t(y) * width_ + x] = ColorToRGB(color);
}

void TBitmap::Fill(TColor color) { FillRect(0, 0, width_, height_, color); }

// The rectangle is clipped to the bitmap. For example, FillRect(-2, 1, 5, 10) on a 4x4 bitmap
// fills columns 0-2 of rows 1-3. OnChange fires even when the clipped area is empty.
void TBitmap::FillRect(int x, int y, int w, int h, TColor color) {
  TColor rgb = ColorToRGB(color);
  for (int j = std::max(y, 0); j < std::min(y + h, height_); ++j)
    for (int i = std::max(x, 0); i < std::min(x + w, width_); ++i) pixels_[size_t(j) * width_ + i] = rgb;
  Changed();
}

// Source pixels are compared with the source's transparent colour as stored RGB, and each pixel is
// clipped separately against this bitmap. Only the transparent argument decides the skipping;
// neither bitmap's Transparent field is read.
void TBitmap::Draw(int x, int y, const TBitmap& source, bool transparent) {
  TColor t = source.TransparentColor();
  for (int j = 0; j < source.height_; ++j)
    for (int i = 0; i < source.width_; ++i) {
      TColor c = source.pixels_[size_t(j) * source.width_ + i];
      if (transparent && c == t) continue;
      int dx = x + i, dy = y + j;
      if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_) continue;
      pixels_[size_t(dy) * width_ + dx] = c;
    }
  Changed();
}

// The part is read through Pixel, so any area outside the source becomes white. The transparent
// colour is read before pixels_ is replaced, which matters when source is this bitmap, because its
// bottom-left pixel may change. A default transparent colour is fixed to the source's concrete
// bottom-left colour.
void TBitmap::CopyPart(const TBitmap& source, int x, int y, int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  std::vector<TColor> pixels(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      TColor c = source.Pixel(x + i, y + j);
      pixels[size_t(j) * w + i] = c == clNone ? clWhite : c;
    }
  TColor t = source.TransparentColor();
  pixels_ = std::move(pixels);
  width_ = w;
  height_ = h;
  transparentColor_ = source.transparentColor_ == clDefault ? t : source.transparentColor_;
  Transparent = source.Transparent;
  Changed();
}

// An explicit colour goes through ColorToRGB. Otherwise the bottom-left pixel is used, at index
// (height - 1) * width. An empty bitmap with no explicit colour returns clNone.
TColor TBitmap::TransparentColor() const {
  if (transparentColor_ != clDefault) return ColorToRGB(transparentColor_);
  if (Empty()) return clNone;
  return pixels_[size_t(height_ - 1) * width_];
}

void TBitmap::CopyFrom(const TBitmap& other) {
  // Copying from itself returns without firing OnChange. OnChange is never copied from the other
  // bitmap.
  if (&other == this) return;
  width_ = other.width_;
  height_ = other.height_;
  pixels_ = other.pixels_;
  transparentColor_ = other.transparentColor_;
  Transparent = other.Transparent;
  Changed();
}

void TBitmap::Assign(TPersistent* source) {
  // A null source empties the bitmap to 0x0 through SetSize.
  if (!source) {
    Clear();
    return;
  }
  if (auto* b = ObjectAs<TBitmap>(source)) {
    CopyFrom(*b);
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------
// Text measuring

namespace {
// This process-wide measurer stays empty until SetTextMeasure installs one. Installing an empty
// function brings back the estimate below.
std::function<TSize(const TFont&, const std::string&)> gMeasure;
}

void SetTextMeasure(std::function<TSize(const TFont&, const std::string&)> measure) {
  gMeasure = std::move(measure);
}

// Only lead bytes are counted, so each UTF-8 character is counted once. For Height -12, px = 12:
// "ab" measures 6 + 6 = 12 wide, a three-byte character measures 12, and the height is 12 + 3 =
// 15.
TSize TextExtent(const TFont& font, const std::string& text) {
  if (gMeasure) return gMeasure(font, text);
  int px = std::abs(font.Height());
  int width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      width += px / 2;
    } else if ((c & 0xC0) != 0x80) {
      width += px;
    }
  }
  return {width, px + px / 4};
}
