// The bitmap library: every picture the framework asks for is there, in the
// strip layout the buttons count their glyphs by, with a greyed disabled half.
#include <gtest/gtest.h>

#include "bitmaps/BmpLib.h"
#include "platform/ui/Graphics.h"

namespace {

// A colour is grey when its red, green and blue parts are equal, so black and white count as grey
// too.
bool IsGrey(TColor c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c); }

TEST(BmpLib, EveryToolbarPictureIsANormalAndAGreyedImageOfEighteenPixels) {
  // Each strip is 36 by 18 pixels: the normal glyph fills columns 0 to 17 and the disabled glyph
  // 18 to 35, so pixel x is checked against pixel 18 + x.
  for (const char* name : {"ADD", "QUERY", "EDIT", "DELETE", "PRINT", "FIRST", "PRIOR", "NEXT", "LAST",
                           "REFRESH", "SAVE", "CANCEL", "COLORQUERY", "CALCULATOR", "LOOKUP", "ITEM"}) {
    TBitmap b;
    ASSERT_TRUE(LoadBmpByName(&b, name)) << name;
    ASSERT_EQ(b.Width(), 36) << name;
    ASSERT_EQ(b.Height(), 18) << name;
    TColor t = b.TransparentColor();
    int normalColoured = 0, drawn = 0;
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 18; ++x) {
        TColor normal = b.Pixel(x, y), disabled = b.Pixel(18 + x, y);
        // Both halves must be transparent at the same pixels, so the disabled glyph has the normal
        // glyph's outline.
        EXPECT_EQ(normal == t, disabled == t) << name << " at " << x << "," << y;
        if (normal == t) continue;
        ++drawn;
        if (!IsGrey(normal)) ++normalColoured;
        EXPECT_TRUE(IsGrey(disabled)) << name << " at " << x << "," << y;
      }
    EXPECT_GT(drawn, 40) << name;  // a picture, not a blank
    // This check is needed beside the grey check, because a normal half drawn all in grey would
    // pass that one.
    EXPECT_GT(normalColoured, 0) << name;
    EXPECT_EQ(b.Pixel(0, 0), t) << name << ": the corner shows what lies under the picture";
  }
}

TEST(BmpLib, CheckBoxPicturesAreSingleImagesThatDifferByTheirMark) {
  TBitmap checked, unchecked, grayed;
  ASSERT_TRUE(LoadBmpByName(&checked, "CHECKED"));
  ASSERT_TRUE(LoadBmpByName(&unchecked, "UNCHECKED"));
  ASSERT_TRUE(LoadBmpByName(&grayed, "GRAYED"));
  // Each check-box picture is square and wider than 8 pixels; below, their pixel data must differ
  // pairwise.
  for (TBitmap* b : {&checked, &unchecked, &grayed}) {
    EXPECT_EQ(b->Width(), b->Height());
    EXPECT_GT(b->Width(), 8);
  }
  EXPECT_NE(checked.Pixels(), unchecked.Pixels());
  EXPECT_NE(grayed.Pixels(), unchecked.Pixels());
  EXPECT_NE(grayed.Pixels(), checked.Pixels());
}

TEST(BmpLib, NumberedPicturesAndTheNumbersWithoutOne) {
  EXPECT_GE(GetMaxBmpID(), 68);
  TBitmap lookup, item, byName;
  ASSERT_TRUE(LoadBmp(&lookup, 8));
  ASSERT_TRUE(LoadBmpByName(&byName, "LOOKUP"));
  // Number 8 and the name LOOKUP load the same pixels, while number 68 is a two-image strip of its
  // own.
  EXPECT_EQ(lookup.Pixels(), byName.Pixels());
  ASSERT_TRUE(LoadBmp(&item, 68));
  EXPECT_EQ(item.Width(), 2 * item.Height());
  EXPECT_NE(item.Pixels(), lookup.Pixels());
  // None of these numbers has a picture, so the load returns false and leaves the 3 by 2 red
  // bitmap as it was.
  for (int id : {0, -1, 9, GetMaxBmpID() + 1}) {
    TBitmap b(3, 2, clRed);
    EXPECT_FALSE(LoadBmp(&b, id)) << id;
    EXPECT_EQ(b.Width(), 3) << id << ": a failed load leaves the bitmap alone";
    EXPECT_EQ(b.Pixel(0, 0), clRed) << id;
  }
  TBitmap b(3, 2, clRed);
  EXPECT_FALSE(LoadBmpByName(&b, "NOSUCH"));
  EXPECT_EQ(b.Width(), 3);
  // A null target makes either loader return false.
  EXPECT_FALSE(LoadBmp(nullptr, 8));
  EXPECT_FALSE(LoadBmpByName(nullptr, "ADD"));
}

}  // namespace
