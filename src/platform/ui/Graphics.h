#pragma once
// Colours, fonts, cursors and bitmaps of the control model.
//
// A colour is a TColor: 0x00BBGGRR for an RGB colour, or a system colour
// (clBtnFace, clWindow, ...) with the top byte 0xFF that a widgetset resolves
// through ColorToRGB. Pixel data of TBitmap holds plain RGB colours.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Classes.h"

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours: 0xFF000000 + the index of the system colour.
constexpr TColor clScrollBar = int32_t(0xFF000000);
constexpr TColor clBackground = int32_t(0xFF000001);
constexpr TColor clActiveCaption = int32_t(0xFF000002);
constexpr TColor clInactiveCaption = int32_t(0xFF000003);
constexpr TColor clMenu = int32_t(0xFF000004);
constexpr TColor clWindow = int32_t(0xFF000005);
constexpr TColor clWindowFrame = int32_t(0xFF000006);
constexpr TColor clMenuText = int32_t(0xFF000007);
constexpr TColor clWindowText = int32_t(0xFF000008);
constexpr TColor clCaptionText = int32_t(0xFF000009);
constexpr TColor clHighlight = int32_t(0xFF00000D);
constexpr TColor clHighlightText = int32_t(0xFF00000E);
constexpr TColor clBtnFace = int32_t(0xFF00000F);
constexpr TColor clBtnShadow = int32_t(0xFF000010);
constexpr TColor clGrayText = int32_t(0xFF000011);
constexpr TColor clBtnText = int32_t(0xFF000012);
constexpr TColor clInactiveCaptionText = int32_t(0xFF000013);
constexpr TColor clBtnHighlight = int32_t(0xFF000014);
constexpr TColor clInfoText = int32_t(0xFF000017);
constexpr TColor clInfoBk = int32_t(0xFF000018);

// The RGB value of a colour (system colours through a fixed classic palette).
int32_t ColorToRGB(TColor color);
constexpr TColor RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
inline int GetRValue(TColor c) { return c & 0xFF; }
inline int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
// Type information of TColor (names clRed, clBtnFace, ... readable and writable).
const TTypeInfo* ColorTypeInfo();

// Cursors.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSQLWait = -17;
const TTypeInfo* CursorTypeInfo();

// Character sets of fonts (the class library's numbers).
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t SYMBOL_CHARSET = 2;
constexpr uint8_t GB2312_CHARSET = 134;
constexpr uint8_t CHINESEBIG5_CHARSET = 136;
constexpr uint8_t OEM_CHARSET = 255;

PMV21_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut);
PMV21_SET(TFontStyles, TFontStyle);
PMV21_ENUM(TFontPitch, fpDefault, fpVariable, fpFixed);

// A font. Size is in points, Height in pixels (negative: character height
// without internal leading), at 96 pixels per inch: Height = -Size * 96 / 72.
class TFont : public TPersistent {
  PMV21_CLASS(TFont, TPersistent)
 public:
  TFont();
  ~TFont() override;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  int Size() const;
  void SetSize(int value);
  int Height() const { return height_; }
  void SetHeight(int value);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  uint8_t Charset() const { return charset_; }
  void SetCharset(uint8_t value);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch value);

  void Assign(TPersistent* source) override;
  bool SameAs(const TFont& other) const;

  TNotifyEvent OnChange;

 private:
  void Changed();
  std::string name_ = "宋体";
  int height_ = -12;  // 9 points
  TFontStyles style_;
  TColor color_ = clWindowText;
  uint8_t charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
};

// A bitmap: width x height RGB colours, row by row, and the colour that
// counts as transparent (by default the colour of the bottom-left pixel).
class TBitmap : public TPersistent {
  PMV21_CLASS(TBitmap, TPersistent)
 public:
  TBitmap();
  TBitmap(int width, int height, TColor fill = clWhite);
  ~TBitmap() override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Resizes; kept pixels stay, new ones are white.
  void SetSize(int width, int height);
  void SetWidth(int value) { SetSize(value, height_); }
  void SetHeight(int value) { SetSize(width_, value); }
  TColor Pixel(int x, int y) const;  // clNone outside
  void SetPixel(int x, int y, TColor color);  // ignored outside
  void Fill(TColor color);
  void FillRect(int x, int y, int w, int h, TColor color);
  // Copies the pixels of `source` to (x, y); with `transparent` the
  // source's transparent colour is left out.
  void Draw(int x, int y, const TBitmap& source, bool transparent = false);
  // Becomes a copy of the w x h part of `source` at (x, y).
  void CopyPart(const TBitmap& source, int x, int y, int w, int h);
  void Clear() { SetSize(0, 0); }

  TColor TransparentColor() const;
  void SetTransparentColor(TColor value) { transparentColor_ = value; }
  bool Transparent = true;

  const std::vector<TColor>& Pixels() const { return pixels_; }
  void Assign(TPersistent* source) override;
  void CopyFrom(const TBitmap& other);

  TNotifyEvent OnChange;

 private:
  void Changed();
  int width_ = 0;
  int height_ = 0;
  std::vector<TColor> pixels_;
  TColor transparentColor_ = clDefault;  // clDefault: bottom-left pixel
};

// The size of a text drawn in a font. A widgetset installs real measuring;
// without one a character outside ASCII counts as wide as the font is high
// and any other as half of that.
struct TSize {
  int cx = 0;
  int cy = 0;
};
TSize TextExtent(const TFont& font, const std::string& text);
void SetTextMeasure(std::function<TSize(const TFont&, const std::string&)> measure);
