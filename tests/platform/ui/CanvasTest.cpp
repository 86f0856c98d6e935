// The canvas and the controls that paint on it: what a grid cell, a list or
// combo item and a menu item put on a recording canvas.
#include <gtest/gtest.h>

#include "platform/ui/Canvas.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace {

// Keeps the recorded operations of one kind in recording order, so a test can count and index
// fills, texts or bitmaps without the others.
std::vector<TCanvasOp> OpsOf(const TRecordingCanvas& c, TCanvasOpKind kind) {
  std::vector<TCanvasOp> ops;
  for (const auto& op : c.Ops())
    if (op.Kind == kind) ops.push_back(op);
  return ops;
}

// ---- Clipping ---------------------------------------------------------------------------

TEST(Canvas, EverythingIsCutToTheClipRectangle) {
  // The clip spans 10..50 by 10..30 with right and bottom exclusive, so a fill starting at x 50 or
  // y 30 only touches it and records nothing, and an empty fill records nothing either.
  TRect clip = Rect(10, 10, 50, 30);
  struct Case {
    const char* what;
    TRect fill;
    std::optional<TRect> painted;
  } cases[] = {
      {"inside", Rect(12, 12, 20, 20), Rect(12, 12, 20, 20)},
      {"across the top-left corner", Rect(0, 0, 20, 20), Rect(10, 10, 20, 20)},
      {"across the bottom-right corner", Rect(40, 25, 60, 40), Rect(40, 25, 50, 30)},
      {"touching the right edge from outside", Rect(50, 10, 60, 30), std::nullopt},
      {"touching the bottom edge from outside", Rect(10, 30, 50, 40), std::nullopt},
      {"empty", Rect(20, 20, 20, 25), std::nullopt},
  };
  for (const auto& c : cases) {
    TRecordingCanvas canvas;
    canvas.SetClipRect(clip);
    canvas.FillRect(c.fill);
    auto fills = OpsOf(canvas, coFill);
    if (!c.painted) {
      EXPECT_TRUE(fills.empty()) << c.what;
    } else {
      ASSERT_EQ(fills.size(), 1u) << c.what;
      EXPECT_EQ(fills[0].Rect, *c.painted) << c.what;
    }
  }
}

TEST(Canvas, TextOutsideTheClipIsNotDrawnAndTextAcrossItKeepsTheClip) {
  TRecordingCanvas canvas;
  // A clear brush keeps TextOut from recording a background fill, so the only ops are texts.
  canvas.Brush.Style = bsClear;
  canvas.SetClipRect(Rect(0, 0, 30, 20));
  // Text starting on the exclusive right or bottom edge records nothing; text starting inside but
  // running past the edge is recorded whole with the clip attached, so its Rect passes 30 while
  // Clip.Right stays 30.
  canvas.TextOut(30, 0, "right of it");
  canvas.TextOut(0, 20, "below it");
  EXPECT_TRUE(canvas.Ops().empty());
  canvas.TextOut(20, 2, "across");
  auto texts = OpsOf(canvas, coText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Clip.Right, 30);
  EXPECT_EQ(texts[0].Rect.Left, 20);
  EXPECT_GT(texts[0].Rect.Right, 30);
}

TEST(Canvas, TextRectCutsToTheRectangleWithinTheClipAndRestoresTheClip) {
  TRecordingCanvas canvas;
  canvas.SetClipRect(Rect(0, 0, 100, 100));
  canvas.Brush.Color = clYellow;
  // The rectangle spans 80..140 but the clip ends at 100, so both the brush fill and the text clip
  // are the intersection; the text clip begins at the text's x 82.
  canvas.TextRect(Rect(80, 10, 140, 30), 82, 12, "a long text that does not fit");
  auto fills = OpsOf(canvas, coFill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].Rect, Rect(80, 10, 100, 30));  // the brush behind, cut to both
  auto texts = OpsOf(canvas, coText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Clip.Left, 82);
  EXPECT_EQ(texts[0].Clip.Right, 100);
  // TextRect narrows the clip only while it draws and then puts the earlier clip back.
  EXPECT_EQ(canvas.ClipRect(), Rect(0, 0, 100, 100));
}

// ---- Alignment --------------------------------------------------------------------------

TEST(Canvas, AlignedTextSitsWhereItsAlignmentAndLayoutSay) {
  const TRect r = Rect(10, 20, 110, 60);  // 100 x 40
  TRecordingCanvas probe;
  // The text size is measured on a separate canvas so expected positions follow the recording
  // canvas's own metrics.
  TSize size = probe.TextExtent("abc");
  ASSERT_GT(size.cx, 0);
  ASSERT_LT(size.cx, 100);
  // Centring halves the spare space in integers: with width 100 and a text 18 wide the left would
  // be 10 + 82 / 2 = 51.
  struct Case {
    TAlignment alignment;
    TTextLayout layout;
    int x, y;
  } cases[] = {
      {taLeftJustify, tlTop, 10, 20},
      {taRightJustify, tlTop, 110 - size.cx, 20},
      {taCenter, tlCenter, 10 + (100 - size.cx) / 2, 20 + (40 - size.cy) / 2},
      {taLeftJustify, tlBottom, 10, 60 - size.cy},
  };
  for (const auto& c : cases) {
    TRecordingCanvas canvas;
    canvas.Brush.Style = bsClear;
    canvas.TextAligned(r, "abc", c.alignment, c.layout);
    auto texts = OpsOf(canvas, coText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Rect.Left, c.x) << int(c.alignment) << "/" << int(c.layout);
    EXPECT_EQ(texts[0].Rect.Top, c.y) << int(c.alignment) << "/" << int(c.layout);
  }
}

TEST(Canvas, RightAlignedTextWiderThanItsRectangleKeepsItsEndAndIsCut) {
  TRecordingCanvas canvas;
  canvas.Brush.Style = bsClear;
  // Right alignment pins the text's end to the rectangle's right edge even when it is wider, so it
  // starts left of 0 and the clip keeps only 0..10.
  canvas.TextAligned(Rect(0, 0, 10, 20), "much too long", taRightJustify);
  auto texts = OpsOf(canvas, coText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Rect.Right, 10);
  EXPECT_EQ(texts[0].Clip.Left, 0);
  EXPECT_EQ(texts[0].Clip.Right, 10);
}

// ---- Lines ------------------------------------------------------------------------------

TEST(Canvas, LinesLeaveOutTheirEndPointInEitherDirection) {
  // A line covers its start pixel and stops one short of its end: from x 8 to x 2 it covers 3..8,
  // recorded as Rect(3, 5, 9, 6), while 2 to 8 covers 2..7; PenPos moves to the end either way.
  struct Case {
    TPoint from, to;
    TRect covered;
  } cases[] = {
      {{2, 5}, {8, 5}, Rect(2, 5, 8, 6)},
      {{8, 5}, {2, 5}, Rect(3, 5, 9, 6)},
      {{4, 1}, {4, 7}, Rect(4, 1, 5, 7)},
      {{4, 7}, {4, 1}, Rect(4, 2, 5, 8)},
  };
  for (const auto& c : cases) {
    TRecordingCanvas canvas;
    canvas.Pen.Color = clRed;
    canvas.MoveTo(c.from.X, c.from.Y);
    canvas.LineTo(c.to.X, c.to.Y);
    auto fills = OpsOf(canvas, coFill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Rect, c.covered) << c.from.X << "," << c.from.Y;
    EXPECT_EQ(fills[0].Color, clRed);
    EXPECT_EQ(canvas.PenPos().X, c.to.X);
  }
}

// ---- Bitmaps ----------------------------------------------------------------------------

TEST(Canvas, ATransparentBitmapLeavesItsTransparentColourOut) {
  // A 3 x 3 fuchsia bitmap with a blue centre; drawn transparent, its fuchsia pixels leave the
  // white fill beneath visible.
  TBitmap glyph(3, 3, clFuchsia);  // the bottom-left pixel: transparent
  glyph.SetPixel(1, 1, clBlue);
  for (bool transparent : {true, false}) {
    TRecordingCanvas canvas;
    canvas.Brush.Color = clWhite;
    canvas.FillRect(Rect(0, 0, 20, 20));
    canvas.Draw(5, 5, glyph, transparent);
    EXPECT_EQ(canvas.FillAt(6, 6), clBlue);
    // (5, 5) is the bitmap's top-left pixel, fuchsia in the bitmap, which shows only when drawn
    // opaque.
    EXPECT_EQ(canvas.FillAt(5, 5), transparent ? clWhite : clFuchsia);
    EXPECT_EQ(canvas.FillAt(8, 8), clWhite);  // right of and below the bitmap
  }
}

TEST(Canvas, APartOfAStripIsDrawnAndCutToTheStripAndTheClip) {
  // Four 16-pixel glyphs side by side, each with its own red level, make a 64-pixel strip.
  TBitmap strip(64, 16);
  for (int i = 0; i < 4; ++i) strip.FillRect(i * 16, 0, 16, 16, RGB(i * 60, 0, 0));
  // A source part leaving the strip is cut and the destination shrinks by the same amount on the
  // same side: starting at -4 drops 4 columns, so the destination moves to x 4 and both become 12
  // wide; a clip from 104 drops 4 columns from dest and source alike.
  struct Case {
    const char* what;
    std::optional<TRect> clip;
    TRect dest, source;
    TRect rect, part;
  } cases[] = {
      {"the second glyph", std::nullopt, Bounds(100, 10, 16, 16), Bounds(16, 0, 16, 16),
       Bounds(100, 10, 16, 16), Bounds(16, 0, 16, 16)},
      {"a part beyond the strip", std::nullopt, Bounds(0, 0, 16, 16), Bounds(56, 0, 16, 16),
       Bounds(0, 0, 8, 16), Bounds(56, 0, 8, 16)},
      {"a part starting left of the strip", std::nullopt, Bounds(0, 0, 16, 16), Bounds(-4, 0, 16, 16),
       Bounds(4, 0, 12, 16), Bounds(0, 0, 12, 16)},
      {"cut by the clip on the left", Rect(104, 0, 200, 200), Bounds(100, 10, 16, 16),
       Bounds(32, 0, 16, 16), Rect(104, 10, 116, 26), Rect(36, 0, 48, 16)},
  };
  for (const auto& c : cases) {
    TRecordingCanvas canvas;
    canvas.SetClipRect(c.clip);
    canvas.DrawPart(c.dest, strip, c.source);
    auto ops = OpsOf(canvas, coBitmap);
    ASSERT_EQ(ops.size(), 1u) << c.what;
    EXPECT_EQ(ops[0].Rect, c.rect) << c.what;
    EXPECT_EQ(ops[0].Source, c.part) << c.what;
  }
  TRecordingCanvas canvas;
  // A source starting at x 64, the strip's width, holds nothing and records no op.
  canvas.DrawPart(Bounds(0, 0, 16, 16), strip, Bounds(64, 0, 16, 16));
  EXPECT_TRUE(canvas.Ops().empty());
}

// ---- Grid cells -------------------------------------------------------------------------

// A grid that notes when its post-draw hook runs.
class TNotingGrid : public TStringGrid {
 public:
  using TStringGrid::TStringGrid;
  // Points at a vector owned by the test; it must be set before painting because CellPainted
  // writes through it.
  std::vector<std::string>* log = nullptr;

 protected:
  // The test expects OwnerDrawsCells to be true for this subclass and false for a plain
  // TStringGrid.
  void CellPainted(TCanvas&, int, int, const TRect&, TGridDrawState) override {
    log->push_back("painted");
  }
};

// The grid is created with the form as owner, with cell colour clWindow, fixed colour clBtnFace, a
// data cell at 1,1 and a fixed-column cell at 0,1.
struct GridCells : ::testing::Test {
  TForm form{nullptr};
  TStringGrid* grid = new TStringGrid(&form);
  TRecordingCanvas canvas;
  void SetUp() override {
    grid->SetParent(&form);
    grid->SetColor(clWindow);
    grid->FixedColor = clBtnFace;
    grid->SetCells(1, 1, "12.50");
    grid->SetCells(0, 1, "row");
  }
};

TEST_F(GridCells, TheDefaultLookFillsInTheCellColourAndAlignsTheText) {
  grid->SetColAlignment(1, taRightJustify);
  grid->PaintCell(canvas, 1, 1, Rect(64, 24, 128, 48));
  EXPECT_EQ(canvas.FillAt(65, 25), clWindow);
  auto texts = OpsOf(canvas, coText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Text, "12.50");
  EXPECT_EQ(texts[0].Rect.Right, 126);  // right-aligned inside a 2-pixel margin
  EXPECT_EQ(texts[0].Clip.Right, 126);

  // Clear drops the recorded ops so the next checks see only the fixed cell.
  canvas.Clear();
  grid->PaintCell(canvas, 0, 1, Rect(0, 24, 64, 48));
  EXPECT_EQ(canvas.FillAt(1, 25), clBtnFace);  // a fixed cell
}

TEST_F(GridCells, OnDrawCellSeesTheStateAndTheCanvasAndDefaultDrawingOffLeavesItAlone) {
  struct Seen {
    int col, row;
    TGridDrawState state;
    TColor brush;
  };
  std::vector<Seen> seen;
  // The handler reaches the grid's Canvas through sender, records the brush it was handed, then
  // frames the cell in red.
  grid->OnDrawCell = [&](TObject* sender, int col, int row, const TRect& rect, TGridDrawState state) {
    TCanvas* c = static_cast<TCustomGrid*>(sender)->Canvas();
    ASSERT_NE(c, nullptr);
    seen.push_back({col, row, state, c->Brush.Color});
    c->Brush.Color = clRed;
    c->FrameRect(rect);
  };
  // Col and Row at 1 make 1,1 the selected cell; 0,1 lies in the fixed column; 2,2 is neither, so
  // its state is empty.
  grid->SetCol(1);
  grid->SetRow(1);
  grid->PaintCell(canvas, 1, 1, Rect(0, 0, 10, 10));
  grid->PaintCell(canvas, 0, 1, Rect(0, 0, 10, 10));
  grid->PaintCell(canvas, 2, 2, Rect(0, 0, 10, 10));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].state.Contains(gdSelected));
  EXPECT_FALSE(seen[0].state.Contains(gdFixed));
  EXPECT_EQ(seen[0].brush, clWindow);  // the cell's colour, before the handler changes it
  EXPECT_TRUE(seen[1].state.Contains(gdFixed));
  EXPECT_FALSE(seen[1].state.Contains(gdSelected));
  EXPECT_TRUE(seen[2].state.Empty());
  EXPECT_EQ(grid->Canvas(), nullptr);  // only while painting
  // With DefaultDrawing on the grid also draws the texts; 2,2 holds none, so only two appear.
  EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"12.50", "row"}));

  canvas.Clear();
  // With DefaultDrawing off the grid paints nothing itself, no text and no background, so only the
  // handler's red frame is left.
  grid->DefaultDrawing = false;
  grid->PaintCell(canvas, 1, 1, Rect(0, 0, 10, 10));
  EXPECT_TRUE(canvas.Texts().empty());
  EXPECT_EQ(canvas.FillAt(5, 5), clNone);  // the handler framed only
  EXPECT_EQ(canvas.FillAt(0, 0), clRed);
}

TEST_F(GridCells, ThePostDrawHookRunsAfterTheHandlerForEveryCell) {
  auto* noting = new TNotingGrid(&form);
  std::vector<std::string> log;
  noting->log = &log;
  noting->OnDrawCell = [&](TObject*, int, int, const TRect&, TGridDrawState) { log.push_back("handler"); };
  // The hook runs after the handler whether DefaultDrawing is on or off.
  noting->PaintCell(canvas, 1, 1, Rect(0, 0, 10, 10));
  noting->DefaultDrawing = false;
  noting->PaintCell(canvas, 0, 0, Rect(0, 0, 10, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"handler", "painted", "handler", "painted"}));
  EXPECT_FALSE(TStringGrid(nullptr).OwnerDrawsCells());
  EXPECT_TRUE(noting->OwnerDrawsCells());
}

TEST_F(GridCells, ACheckBoxCellShowsABoxFilledOnlyWhenChecked) {
  // A check-box editor on column 2 replaces the text '1' or '0' with a box whose inside is filled
  // only for '1'.
  TCellEditor check;
  check.Kind = ekCheckBox;
  grid->SetColEditor(2, check);
  grid->SetCells(2, 1, "1");
  grid->SetCells(2, 2, "0");
  for (int row : {1, 2}) {
    canvas.Clear();
    grid->PaintCell(canvas, 2, row, Rect(0, 0, 40, 20));
    EXPECT_TRUE(canvas.Texts().empty());
    EXPECT_NE(canvas.FillAt(13, 3), clWindow) << row;  // the frame (13 x 13, centred)
    EXPECT_EQ(canvas.FillAt(14, 4), clWindow) << row;
    // The cell's centre lies inside the box and differs from the background only in the checked
    // row.
    EXPECT_EQ(canvas.FillAt(20, 10) != clWindow, row == 1) << row;
  }
}

// ---- List, combo and menu items -------------------------------------------------------------

TEST(OwnerDrawnItems, AListOrComboItemGoesToOnDrawItemOnlyInAnOwnerDrawStyle) {
  TForm form(nullptr);
  auto* list = new TListBox(&form);
  list->SetParent(&form);
  list->Items()->Add("first");
  list->Items()->Add("second");
  auto* combo = new TComboBox(&form);
  combo->SetParent(&form);
  // With MapList on, only the text before the tab is shown.
  combo->SetMapList(true);
  combo->Items()->Add("Shown\tstored");
  std::vector<std::pair<int, bool>> calls;
  TDrawItemEvent handler = [&](TWinControl* control, int index, const TRect& rect, TOwnerDrawState state) {
    calls.push_back({index, state.Contains(odSelected)});
    control->Canvas()->TextOut(rect.Left, rect.Top, "own");
  };
  list->OnDrawItem = handler;
  combo->OnDrawItem = handler;

  TRecordingCanvas canvas;
  // In the standard styles each item draws itself, a selected one with clHighlight behind
  // clHighlightText, and the handler is not called.
  list->PaintItem(canvas, 1, Rect(0, 13, 100, 26), {odSelected});
  combo->PaintItem(canvas, 0, Rect(0, 0, 100, 16), {});
  EXPECT_TRUE(calls.empty());  // standard styles draw the items themselves
  EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"second", "Shown"}));
  EXPECT_EQ(canvas.FillAt(1, 20), clHighlight);
  EXPECT_EQ(OpsOf(canvas, coText)[0].Color, clHighlightText);

  canvas.Clear();
  // In the owner-draw styles the handler gets each item's index and selected state; index 2 is
  // past the list's two items and reaches no handler.
  list->Style = lbOwnerDrawFixed;
  combo->SetStyle(csOwnerDrawFixed);
  list->PaintItem(canvas, 1, Rect(0, 13, 100, 26), {odSelected});
  combo->PaintItem(canvas, 0, Rect(0, 0, 100, 16), {});
  list->PaintItem(canvas, 2, Rect(0, 26, 100, 39), {});  // no such item
  EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, true}, {0, false}}));
  EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"own", "own"}));
}

TEST(OwnerDrawnItems, AMenuItemDrawsItsCaptionAndShortcutOrLetsItsHandlerDraw) {
  TForm form(nullptr);
  auto* menu = new TPopupMenu(&form);
  // The '&' marks an accelerator and is dropped from the painted caption.
  TMenuItem* open = NewItem(&form, "打开(&O)", ShortCut('O', TShiftState{ssCtrl}));
  TMenuItem* line = NewLine(&form);
  menu->Items()->Add(open);
  menu->Items()->Add(line);
  EXPECT_FALSE(open->OwnerDrawn());
  // OwnerDrawn follows the owning menu's OwnerDraw flag.
  menu->OwnerDraw = true;
  EXPECT_TRUE(open->OwnerDrawn());

  TRecordingCanvas canvas;
  // Selected, so painted on clHighlight; caption and shortcut are two separate texts, the shortcut
  // right-aligned.
  open->PaintItem(canvas, Rect(0, 0, 200, 20), true);
  EXPECT_EQ(canvas.FillAt(1, 1), clHighlight);
  auto texts = OpsOf(canvas, coText);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].Text, "打开(O)");
  EXPECT_EQ(texts[1].Text, ShortCutToText(open->ShortCut()));
  EXPECT_EQ(texts[1].Rect.Right, 192);  // at the right, inside the margin

  canvas.Clear();
  // A separator draws a shadow-coloured line across the middle of its rectangle and no text.
  line->PaintItem(canvas, Rect(0, 20, 200, 28), false);
  EXPECT_TRUE(canvas.Texts().empty());
  EXPECT_EQ(canvas.FillAt(100, 24), clBtnShadow);

  canvas.Clear();
  bool selectedSeen = false;
  // Once OnDrawItem is set, the handler draws instead of the default look and receives the
  // selected flag.
  open->OnDrawItem = [&](TObject*, TCanvas* c, const TRect& r, bool selected) {
    selectedSeen = selected;
    c->TextOut(r.Left, r.Top, "mine");
  };
  open->PaintItem(canvas, Rect(0, 0, 200, 20), true);
  EXPECT_TRUE(selectedSeen);
  EXPECT_EQ(canvas.Texts(), std::vector<std::string>{"mine"});
}

}  // namespace
