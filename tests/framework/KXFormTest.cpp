// The base window: language chains, fonts of an English interface and the
// disabled images of one-image buttons.
#include "framework/KXForm.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/core/Published.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "support/TempFolder.h"

// Form with one edit, one label and two speed buttons: one has a single 16×16 white image with a
// black pixel at (3,3); the other has a 32×16 image already declared as two images.
class TLangA : public TKXForm {
  PMV21_CLASS(TLangA, TKXForm)
 public:
  explicit TLangA(TComponent* owner) : TKXForm(owner) {
    edit = new TEdit(this);
    label = new TLabel(this);
    speed = new TSpeedButton(this);
    twoImages = new TSpeedButton(this);
    TBitmap one(16, 16, clWhite);
    one.SetPixel(3, 3, clBlack);
    speed->SetGlyph(&one);
    TBitmap two(32, 16, clWhite);
    twoImages->SetGlyph(&two);
    twoImages->SetNumGlyphs(2);
  }
  TEdit* edit;
  TLabel* label;
  TSpeedButton* speed;
  TSpeedButton* twoImages;
};
PMV21_PUBLISHED(TLangA) {}

// Adds one more class level, so a chain read from TLangB has an entry for TLangA below it.
class TLangB : public TLangA {
  PMV21_CLASS(TLangB, TLangA)
 public:
  using TLangA::TLangA;
};
PMV21_PUBLISHED(TLangB) {}

class TdmLang : public TDataModule {
  PMV21_CLASS(TdmLang, TDataModule)
 public:
  using TDataModule::TDataModule;
};
PMV21_PUBLISHED(TdmLang) {}

namespace {

using test_support::ScopedEnv;
using test_support::TempFolderTest;

using Names = std::vector<std::string>;

TEST(KXFormLanguage, PackagesOfTheClassChainFromTheMostBasic) {
  TLangB* form = CreateForm<TLangB>(nullptr);
  // With the first flag true the chain runs from the most basic class down; the second flag drops
  // TKXForm. With the first flag false, only the object's own class is given.
  EXPECT_EQ(TKXForm::LanguageChain(form, true, false), (Names{"TKXForm", "TLangA", "TLangB"}));
  EXPECT_EQ(TKXForm::LanguageChain(form, true, true), (Names{"TLangA", "TLangB"}));
  EXPECT_EQ(TKXForm::LanguageChain(form, false, false), Names{"TLangB"});
  auto* dm = new TdmLang(form);
  // A data module's chain still runs up to TObject even with the second flag set, because TKXForm
  // is not in it.
  EXPECT_EQ(TKXForm::LanguageChain(dm, true, true),
            (Names{"TObject", "TPersistent", "TComponent", "TDataModule", "TdmLang"}));
  form->Free();
}

class KXFormSettingsTest : public TempFolderTest {
 protected:
  // Writes a registry file, named by an environment variable, that points the client path at the
  // temporary folder, plus a client ini with the UI code page; the form reads both when it is
  // created.
  void Install(const std::string& uiCodePage) {
    registry_.emplace("PMV21_REGISTRY", Path("registry.ini").c_str());
    WriteFile(Path("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder_ + "\n");
    WriteFile(Path("CorvaneC.ini"), "[CodePage]\nUICodePage=" + uiCodePage + "\n");
  }
  // Optional so the variable is set only once Install runs; emplace on each loop pass replaces the
  // previous value, and it is restored when the fixture ends.
  std::optional<ScopedEnv> registry_;
};

TEST_F(KXFormSettingsTest, AnEnglishInterfaceSwitchesFonts) {
  for (const char* codePage : {"437", "936", "950"}) {
    SCOPED_TRACE(codePage);
    Install(codePage);
    TLangA* form = CreateForm<TLangA>(nullptr);
    // Only code page 437 switches edits and labels to Tahoma and sets charset 134; the other pages
    // keep the other font.
    const bool english = std::string(codePage) == "437";
    EXPECT_EQ(form->UICodePage(), codePage);
    EXPECT_EQ(form->edit->Font()->Name(), english ? "Tahoma" : "宋体");
    EXPECT_EQ(form->label->Font()->Name(), english ? "Tahoma" : "宋体");
    if (english) {
      EXPECT_EQ(form->edit->Font()->Charset(), 134);
    }
    form->Free();
  }
}

TEST(KXFormGlyphs, OneImageButtonsGetADisabledImage) {
  TLangA* form = CreateForm<TLangA>(nullptr);
  // A single-image button is widened to two images (16 to 32 pixels), with the original image kept
  // in the left half.
  EXPECT_EQ(form->speed->NumGlyphs(), 2);
  EXPECT_EQ(form->speed->Glyph()->Width(), 32);
  EXPECT_EQ(form->speed->Glyph()->Height(), 16);
  EXPECT_EQ(form->speed->Glyph()->Pixel(3, 3), clBlack);  // the image itself at the left
  EXPECT_EQ(form->twoImages->NumGlyphs(), 2);
  // A button that already has two images keeps its glyph as it is.
  EXPECT_EQ(form->twoImages->Glyph()->Width(), 32);  // untouched
  form->Free();
}

TEST(KXFormGlyphs, TheMaskEmbossesDarkPixelsAndLightEdges) {
  TBitmap glyph(4, 3, clWhite);
  glyph.SetPixel(1, 1, clBlack);   // dark: in the mask
  glyph.SetPixel(2, 1, clYellow);  // light, but next to the transparent colour: in the mask
  glyph.SetPixel(1, 0, clSilver);  // light at the border next to white: in the mask
  // Doubles the width to 8 and draws the disabled image in the right half: masked pixels become
  // the shadow colour, and a pixel one down and right of a masked pixel becomes the highlight
  // colour.
  MakeDisabledGlyph(glyph);
  ASSERT_EQ(glyph.Width(), 8);
  const TColor face = ColorToRGB(clBtnFace);
  const TColor shadow = ColorToRGB(clBtnShadow);
  const TColor highlight = ColorToRGB(clBtnHighlight);
  auto disabled = [&](int x, int y) { return glyph.Pixel(4 + x, y); };
  EXPECT_EQ(disabled(1, 1), shadow);
  EXPECT_EQ(disabled(2, 1), shadow);
  EXPECT_EQ(disabled(1, 0), shadow);
  EXPECT_EQ(disabled(2, 2), highlight);  // one pixel down and right of a masked pixel
  EXPECT_EQ(disabled(3, 0), face);
  // The left half stays the original image.
  EXPECT_EQ(glyph.Pixel(1, 1), clBlack);
  EXPECT_EQ(glyph.Pixel(0, 0), clWhite);
}

}  // namespace
