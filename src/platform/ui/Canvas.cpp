/*
 * Turns TCanvas drawing calls into clipped TCanvasOp primitives and hands each one to the virtual
 * Paint through Put. Each operation first cuts its area to the optional clip rectangle and drops
 * the call when nothing is left. TextRect narrows that clip for one call and restores it
 * afterwards. TRecordingCanvas answers queries over the ops it kept, and TPaintScope lends a
 * control a canvas for the length of a paint.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cstdlib>

// There is no overlap check: disjoint rectangles give a negative width or height, which callers
// catch with IsEmpty. Example: (0,0,10,10) and (5,5,20,20) give (5,5,10,10).
TRect IntersectRect(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}

static bool IsEmpty(const TRect& r) { return r.Width() <= 0 || r.Height() <= 0; }

void TCanvas::Put(TCanvasOp op) { Paint(op); }

void TCanvas::FillClipped(const TRect& r, TColor color) {
  TRect area = clip_ ? IntersectRect(r, *clip_) : r;
  if (IsEmpty(area)) return;
  TCanvasOp op;
  op.Kind = coFill;
  op.Rect = area;
  op.Color = color;
  Put(std::move(op));
}

void TCanvas::FillRect(const TRect& r) {
  if (Brush.Style == bsClear) return;
  FillClipped(r, Brush.Color);
}

void TCanvas::FrameRect(const TRect& r) {
  if (IsEmpty(r)) return;
  // The top and bottom strips span the full width, while the sides leave out the corner rows, so
  // no pixel is filled twice. For a rectangle one pixel high the side strips come out empty and
  // are dropped.
  FillClipped(Rect(r.Left, r.Top, r.Right, r.Top + 1), Brush.Color);
  FillClipped(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), Brush.Color);
  FillClipped(Rect(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1), Brush.Color);
  FillClipped(Rect(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1), Brush.Color);
}

void TCanvas::LineTo(int x, int y) {
  TPoint from = penPos_;
  penPos_ = {x, y};
  // A pen width below 1 still draws one pixel.
  int w = std::max(Pen.Width, 1);
  // Straight lines are cut to the clip here; a slanted one is passed whole
  // when it lies in the clip at both ends, and dropped otherwise.
  if (from.X == x || from.Y == y) {
    // The pixels the line covers, the end point left out.
    TRect covered;
    if (from.X == x) {
      int top = from.Y, bottom = y;
      if (y < from.Y) top = y + 1, bottom = from.Y + 1;
      // A reversed line shifts by one so that the start pixel is kept and the end left out: (5,8)
      // to (5,2) covers rows 3 to 8. The width is centred on x, and an even width puts its extra
      // pixel on the right: width 3 covers x-1 to x+1. A zero-length line gives an empty rect and
      // draws nothing.
      covered = Rect(x - (w - 1) / 2, top, x - (w - 1) / 2 + w, bottom);
    } else {
      int left = from.X, right = x;
      if (x < from.X) left = x + 1, right = from.X + 1;
      covered = Rect(left, y - (w - 1) / 2, right, y - (w - 1) / 2 + w);
    }
    FillClipped(covered, Pen.Color);
    return;
  }
  if (clip_ && (!clip_->Contains(from.X, from.Y) || !clip_->Contains(x, y))) return;
  TCanvasOp op;
  op.Kind = coLine;
  op.Rect = Rect(from.X, from.Y, x, y);
  op.Color = Pen.Color;
  op.Width = w;
  Put(std::move(op));
}

TSize TCanvas::TextExtent(const std::string& text) const { return ::TextExtent(Font, text); }

void TCanvas::TextOut(int x, int y, const std::string& text) {
  TSize size = TextExtent(text);
  TRect box = Bounds(x, y, size.cx, size.cy);
  // op.Rect keeps the whole box so the text still starts where asked; only op.Clip is cut.
  TRect clip = clip_ ? IntersectRect(box, *clip_) : box;
  if (IsEmpty(clip)) return;
  if (Brush.Style != bsClear) FillClipped(box, Brush.Color);
  TCanvasOp op;
  op.Kind = coText;
  op.Rect = box;
  op.Text = text;
  // The font is copied so that later changes to Font leave a recorded op as it was drawn.
  auto font = std::make_shared<TFont>();
  font->Assign(&Font);
  op.Font = std::move(font);
  op.Color = Font.Color();
  op.Clip = clip;
  Put(std::move(op));
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  std::optional<TRect> saved = clip_;
  // The narrowed clip lasts for this call only and is restored at the end, also when nothing is
  // drawn.
  clip_ = saved ? IntersectRect(r, *saved) : r;
  if (!IsEmpty(*clip_)) {
    if (Brush.Style != bsClear) FillClipped(r, Brush.Color);
    TBrushStyle style = Brush.Style;
    // The brush has already filled all of r, so TextOut is stopped from filling its own box a
    // second time.
    Brush.Style = bsClear;
    TextOut(x, y, text);
    Brush.Style = style;
  }
  clip_ = saved;
}

void TCanvas::TextAligned(const TRect& r, const std::string& text, TAlignment alignment,
                          TTextLayout layout) {
  TSize size = TextExtent(text);
  int x = r.Left;
  // Example: r.Left 10, width 100, a text 40 wide and centred gives x = 10 + 30 = 40. Text wider
  // than r starts left of it and is cut by TextRect.
  if (alignment == taRightJustify) x = r.Right - size.cx;
  else if (alignment == taCenter) x = r.Left + (r.Width() - size.cx) / 2;
  int y = r.Top;
  if (layout == tlBottom) y = r.Bottom - size.cy;
  else if (layout == tlCenter) y = r.Top + (r.Height() - size.cy) / 2;
  TextRect(r, x, y, text);
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap, bool transparent) {
  DrawPart(Bounds(x, y, bitmap.Width(), bitmap.Height()), bitmap,
           Rect(0, 0, bitmap.Width(), bitmap.Height()), transparent);
}

void TCanvas::DrawPart(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                       bool transparent) {
  // The source is cut to the bitmap and the destination to the clip; both
  // cuts apply to the other side as well.
  TRect src = IntersectRect(source, Rect(0, 0, bitmap.Width(), bitmap.Height()));
  // Example: bitmap 6x4, source (-2,0,8,5) and dest (10,10,20,15). src becomes (0,0,6,4), w is 10
  // and h is 5, and dst starts 2 further right at (12,10) with size 6x4. A source wholly outside
  // the bitmap gives a negative size and is dropped below.
  int w = std::min(dest.Width(), source.Width()), h = std::min(dest.Height(), source.Height());
  TRect dst = Bounds(dest.Left + (src.Left - source.Left), dest.Top + (src.Top - source.Top),
                     std::min(w - (src.Left - source.Left), src.Width()),
                     std::min(h - (src.Top - source.Top), src.Height()));
  if (clip_) {
    TRect cut = IntersectRect(dst, *clip_);
    // Clipping on the left or top moves the source start by the same amount; the far edges follow
    // from dst's size further down.
    src.Left += cut.Left - dst.Left;
    src.Top += cut.Top - dst.Top;
    dst = cut;
  }
  if (IsEmpty(dst)) return;
  src.Right = src.Left + dst.Width();
  src.Bottom = src.Top + dst.Height();
  TCanvasOp op;
  op.Kind = coBitmap;
  op.Rect = dst;
  op.Bitmap = &bitmap;
  op.Source = src;
  op.Transparent = transparent;
  Put(std::move(op));
}

std::vector<std::string> TRecordingCanvas::Texts() const {
  std::vector<std::string> texts;
  for (const auto& op : ops_)
    if (op.Kind == coText) texts.push_back(op.Text);
  return texts;
}

TColor TRecordingCanvas::FillAt(int x, int y) const {
  // The newest op is checked first. The first fill, or bitmap pixel that is not transparent,
  // covering the point wins. Lines and texts are passed over, and a transparent pixel lets older
  // ops show through.
  for (auto it = ops_.rbegin(); it != ops_.rend(); ++it) {
    if (it->Kind == coFill && it->Rect.Contains(x, y)) return it->Color;
    if (it->Kind == coBitmap && it->Rect.Contains(x, y)) {
      // The bitmap coordinate is the point's offset inside op.Rect added to Source's top-left
      // corner.
      TColor c = it->Bitmap->Pixel(it->Source.Left + x - it->Rect.Left, it->Source.Top + y - it->Rect.Top);
      if (!(it->Transparent && c == it->Bitmap->TransparentColor())) return c;
    }
  }
  return clNone;
}

TPaintScope::TPaintScope(TControl* control, TCanvas& canvas)
    : control_(control), previous_(control->canvas_) {
  control_->canvas_ = &canvas;
  // The canvas font and brush colour start out as the control's own.
  canvas.Font.Assign(control->Font());
  canvas.Brush.Color = control->Color();
}

TPaintScope::~TPaintScope() { control_->canvas_ = previous_; }
