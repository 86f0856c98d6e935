#pragma once
// A canvas: where owner-drawn controls paint. It carries the brush, the pen
// and the font, and the drawing operations; the clip rectangle and the text
// placement are worked out here, so every canvas lays out the same way and
// a concrete canvas only puts the resulting primitives somewhere. Headless,
// TRecordingCanvas keeps them as a list for tests; the Qt widgetset paints
// them with a QPainter.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

PMV21_ENUM(TBrushStyle, bsSolid, bsClear);

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};

// Where a text goes inside its rectangle.
PMV21_ENUM(TTextLayout, tlTop, tlCenter, tlBottom);

// One drawing primitive, in the canvas's coordinates, already clipped.
// Fill: Rect in Color. Line: from (Rect.Left, Rect.Top) to (Rect.Right,
// Rect.Bottom) in Color, Width thick. Text: Text at (Rect.Left, Rect.Top) in
// Font, drawn only inside Clip. Bitmap: the part Source of Bitmap at
// (Rect.Left, Rect.Top), without its transparent colour when Transparent
// (Bitmap points at the drawn bitmap; a recorded op is valid while it lives).
PMV21_ENUM(TCanvasOpKind, coFill, coLine, coText, coBitmap);
struct TCanvasOp {
  TCanvasOpKind Kind = coFill;
  TRect Rect;
  TColor Color = clBlack;
  int Width = 1;
  std::string Text;
  std::shared_ptr<const TFont> Font;  // Text: a copy of the canvas font
  TRect Clip;
  const TBitmap* Bitmap = nullptr;
  TRect Source;
  bool Transparent = false;
};

class TCanvas {
 public:
  TCanvas() = default;
  virtual ~TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush Brush;
  TPen Pen;
  TFont Font;

  // Everything drawn is cut to the clip rectangle (none: unlimited).
  std::optional<TRect> ClipRect() const { return clip_; }
  void SetClipRect(std::optional<TRect> value) { clip_ = value; }

  // The rectangle in the brush colour (nothing with a clear brush).
  void FillRect(const TRect& r);
  // A one-pixel outline of the rectangle in the brush colour.
  void FrameRect(const TRect& r);
  // The pen's position and a line from it to (x, y), the end point left out.
  void MoveTo(int x, int y) { penPos_ = {x, y}; }
  void LineTo(int x, int y);
  TPoint PenPos() const { return penPos_; }
  // Text in the font with its top-left at (x, y); the brush fills behind it
  // unless the brush is clear.
  void TextOut(int x, int y, const std::string& text);
  // Text placed in the rectangle and cut to it.
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  // Text on one line, aligned inside the rectangle and cut to it.
  void TextAligned(const TRect& r, const std::string& text, TAlignment alignment,
                   TTextLayout layout = tlCenter);
  TSize TextExtent(const std::string& text) const;
  int TextWidth(const std::string& text) const { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) const { return TextExtent(text).cy; }
  // The bitmap with its top-left at (x, y); with `transparent` its
  // transparent colour is left out.
  void Draw(int x, int y, const TBitmap& bitmap, bool transparent = false);
  // The part `source` of the bitmap into `dest` (same size; no stretching).
  void DrawPart(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                bool transparent = false);

 protected:
  virtual void Paint(const TCanvasOp& op) = 0;

 private:
  void Put(TCanvasOp op);
  void FillClipped(const TRect& r, TColor color);
  std::optional<TRect> clip_;
  TPoint penPos_;
};

// Keeps what is drawn.
class TRecordingCanvas : public TCanvas {
 public:
  const std::vector<TCanvasOp>& Ops() const { return ops_; }
  void Clear() { ops_.clear(); }
  // The texts drawn, in order.
  std::vector<std::string> Texts() const;
  // The colour the last fill painted at (x, y); clNone when none did.
  TColor FillAt(int x, int y) const;

 protected:
  void Paint(const TCanvasOp& op) override { ops_.push_back(op); }

 private:
  std::vector<TCanvasOp> ops_;
};

// The intersection of two rectangles (empty: Width or Height <= 0).
TRect IntersectRect(const TRect& a, const TRect& b);

// Gives a control its canvas while it paints (TControl::Canvas()).
class TPaintScope {
 public:
  TPaintScope(TControl* control, TCanvas& canvas);
  ~TPaintScope();
  TPaintScope(const TPaintScope&) = delete;
  TPaintScope& operator=(const TPaintScope&) = delete;

 private:
  TControl* control_;
  TCanvas* previous_;
};
