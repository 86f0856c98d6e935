// The tabs of TExtPageControl on a recording canvas.
#include <gtest/gtest.h>

#include "controls/ExtPage.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Forms.h"

namespace {

// Three tab sheets are added to a page control owned by the form, and the middle one's tab is
// hidden.
struct Tabs : ::testing::Test {
  TForm form{nullptr};
  TExtPageControl* pages = new TExtPageControl(&form);
  TRecordingCanvas canvas;
  void SetUp() override {
    pages->SetParent(&form);
    for (const char* caption : {"一般(&G)", "隐藏", "单身"}) {
      auto* page = new TTabSheet(&form);
      page->SetCaption(caption);
      page->SetPageControl(pages);
    }
    // With page 1 hidden, tab index 1 is the third page, 单身.
    pages->Pages(1)->SetTabVisible(false);
  }
  // Expects exactly one text op. With none, it returns an empty op, so the checks after it don't
  // index an empty vector.
  TCanvasOp OnlyText() const {
    std::vector<TCanvasOp> texts;
    for (const auto& op : canvas.Ops())
      if (op.Kind == coText) texts.push_back(op);
    EXPECT_EQ(texts.size(), 1u);
    return texts.empty() ? TCanvasOp{} : texts[0];
  }
};

// The active tab is filled 2 pixels inside its rectangle in the active caption colours, with bold
// text. An inactive tab fills the whole rectangle in the inactive colours, without bold.
TEST_F(Tabs, TheDefaultLookPaintsTheCaptionColoursOfTheActiveAndTheOtherTabs) {
  ASSERT_TRUE(pages->OwnerDrawsTabs());
  const TRect tab = Rect(0, 0, 80, 24);
  struct Case {
    int tabIndex;
    bool active;
    TRect fill;
    TColor brush, font;
    bool bold;
    std::string caption;
  } cases[] = {
      {0, true, Rect(2, 2, 78, 22), clActiveCaption, clCaptionText, true, "一般(G)"},
      {1, false, Rect(0, 0, 80, 24), clInactiveCaption, clInactiveCaptionText, false, "单身"},
  };
  for (const auto& c : cases) {
    canvas.Clear();
    canvas.Font.SetStyle({fsBold});  // whatever the canvas had before
    pages->PaintTab(canvas, c.tabIndex, tab, c.active);
    // The first recorded op is the background fill.
    EXPECT_EQ(canvas.Ops().front().Rect, c.fill) << c.tabIndex;
    EXPECT_EQ(canvas.FillAt(c.fill.Left, c.fill.Top), c.brush) << c.tabIndex;
    // Nothing is painted just left of the fill.
    EXPECT_EQ(canvas.FillAt(c.fill.Left - 1, c.fill.Top), clNone) << c.tabIndex;
    TCanvasOp text = OnlyText();
    EXPECT_EQ(text.Text, c.caption) << c.tabIndex;  // the hidden page's tab is skipped
    EXPECT_EQ(text.Color, c.font) << c.tabIndex;
    EXPECT_EQ(text.Font->Style().Contains(fsBold), c.bold) << c.tabIndex;
    // Centred both ways in the caption rectangle, whose top moves down 2 for an inactive tab.
    TRect caption = c.fill;
    if (!c.active) caption.Top += 2;
    EXPECT_EQ(text.Rect.Left - caption.Left, caption.Right - text.Rect.Right) << c.tabIndex;
    EXPECT_LE(std::abs((text.Rect.Top - caption.Top) - (caption.Bottom - text.Rect.Bottom)), 1) << c.tabIndex;
  }
}

// With OnDrawTab set, PaintTab calls it instead of drawing the default look. Canvas() returns the
// recording canvas only during the call and is null afterwards.
TEST_F(Tabs, OnDrawTabPaintsOnTheControlsCanvasInsteadOfTheDefaultLook) {
  std::vector<int> drawn;
  pages->OnDrawTab = [&](TObject* control, int tabIndex, const TRect& rect, bool active) {
    TCanvas* c = static_cast<TExtPageControl*>(control)->Canvas();
    ASSERT_NE(c, nullptr);
    // tabIndex * 10 + active packs both into one number: 10 is tab 1, inactive.
    drawn.push_back(tabIndex * 10 + active);
    c->Brush.Color = clLime;
    c->FillRect(rect);
  };
  pages->PaintTab(canvas, 1, Rect(80, 0, 160, 24), false);
  EXPECT_EQ(drawn, std::vector<int>{10});
  ASSERT_EQ(canvas.Ops().size(), 1u);
  EXPECT_EQ(canvas.FillAt(80, 0), clLime);
  EXPECT_EQ(pages->Canvas(), nullptr);
}

}  // namespace
