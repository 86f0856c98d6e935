/*
 * Implements the framework's base window. The constructor sets a fixed look, creates the owned
 * converter and language controller, and wires OnCreate and OnShow to the virtual handlers.
 * FormCreate then adjusts every owned component once. FormShow applies language packages through
 * LanguageChain and ApplyPackages unless a descendant cleared languageOnShow_. ApplyPackages
 * repoints the shared controller's package name for each class, so after a call it is left on the
 * last name tried.
 */
#include "framework/KXForm.h"
#include <algorithm>

#include "platform/core/Published.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Graphics.h"

// Publishes the two owned components under their field names; each entry has a getter and a null
// setter.
PMV21_PUBLISHED(TKXForm) {
  b.Property("KxConverter", [](TKXForm* f) { return f->KxConverter; }, nullptr);
  b.Property("LangController", [](TKXForm* f) { return f->LangController; }, nullptr);
}

TKXForm::TKXForm(TComponent* owner) : TForm(owner) {
  SetName("KXForm");
  SetCaption("KXForm");
  Font()->SetName("宋体");
  Font()->SetHeight(-13);
  SetColor(clBtnFace);
  KeyPreview = true;
  Position = poScreenCenter;
  Scaled = false;
  SetShowHint(true);
  KxConverter = NewComponent<TCodeConverter>(this, "KxConverter");
  LangController = NewComponent<TKxLangController>(this, "LangController");
  // The lambdas call the virtual handlers, so a descendant's override runs even though the events
  // are set here.
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
}

void TKXForm::FormCreate(TObject*) {
  // Each creation starts unconverted, with languages applied on show; a descendant may clear
  // languageOnShow_ after calling this.
  converted_ = false;
  languageOnShow_ = true;
  const bool english = UICodePage() == "437";
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* component = Components(i);
    // Every component that has an ImeName property gets it cleared, whatever its type.
    if (HasProperty(component, "ImeName")) TrySetPropValue(component, "ImeName", Variant(""));
    if (english && HasProperty(component, "Font")) {
      TrySetPropValue(component, "Font.Charset", Variant(134));
      TrySetPropValue(component, "Font.Name", Variant("Tahoma"));
    }
    if (auto* speed = dynamic_cast<TSpeedButton*>(component)) {
      // Only a button with a single, non-empty image gets the generated one; a button with two or
      // more images keeps its own.
      if (speed->NumGlyphs() == 1 && !speed->Glyph()->Empty()) {
        TBitmap glyph;
        glyph.CopyFrom(*speed->Glyph());
        MakeDisabledGlyph(glyph);
        speed->SetGlyph(&glyph);
        // The glyph now holds two images side by side, and NumGlyphs 2 makes the button use the
        // right one, its second image, as the disabled image.
        speed->SetNumGlyphs(2);
      }
    } else if (auto* bit = dynamic_cast<TBitBtn*>(component)) {
      if (bit->NumGlyphs() == 1 && !bit->Glyph()->Empty()) {
        TBitmap glyph;
        glyph.CopyFrom(*bit->Glyph());
        MakeDisabledGlyph(glyph);
        bit->SetGlyph(&glyph);
        bit->SetNumGlyphs(2);
      }
    }
  }
}

void TKXForm::FormShow(TObject*) {
  // The whole chain is applied, so the form's own class package comes last and overrides those of
  // its base classes.
  if (languageOnShow_) ApplyLanguage(this, true);
}

std::vector<std::string> TKXForm::LanguageChain(TComponent* target, bool wholeChain, bool stopAtKXForm) {
  std::vector<std::string> names;
  if (target == nullptr) return names;
  if (!wholeChain) return {target->ClassName()};
  // ClassChain runs from the target's class up to TObject.
  for (const std::string& name : target->ClassType()->ClassChain()) {
    if (name == "TForm" || (stopAtKXForm && name == "TKXForm")) break;
    // Inserting at the front turns the upward chain into base-first order. Example: for TOrderForm
    // derived from TBaseForm derived from TKXForm, the result is TKXForm, TBaseForm, TOrderForm,
    // or TBaseForm, TOrderForm with stopAtKXForm.
    names.insert(names.begin(), name);
  }
  return names;
}

void TKXForm::ApplyPackages(TComponent* target, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    LangController->SetLangPackageName(name);
    if (!LangController->PackageExists()) continue;
    try {
      LangController->SetActive(true);
      // Each package is loaded onto the target in turn, so a later class's texts overwrite what an
      // earlier one set.
      LangController->LoadComponent(target);
    } catch (const LanguageControllerError& e) {
      // A package that cannot be read leaves the target as it stands.
      ReportLanguageFault(LangController->FileName() + " cannot be read: " + e.Message());
    }
  }
}

void TKXForm::ApplyLanguage(TComponent* target, bool wholeChain) {
  ApplyPackages(target, LanguageChain(target, wholeChain, false));
}

void TKXForm::ApplyLanguageOwn(TComponent* target, bool wholeChain) {
  ApplyPackages(target, LanguageChain(target, wholeChain, true));
}

void TKXForm::ConvertOnce() {
  if (converted_) return;
  KxConverter->ConvertForm(this, "", true);
  converted_ = true;
}

TModalResult TKXForm::ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return KxConverter->ShowMessageDlg(text, type, buttons);
}

void TKXForm::GetLangText(const std::string& package, const std::string& key, std::string& output, bool convert,
                          const std::string& defaultText) {
  // When convert is set, the default passed to GetLangMsg is already in display form.
  const std::string fallback = convert ? KxConverter->ToDisplay(defaultText) : defaultText;
  output = LangController->GetLangMsg(LangController->DesignType(), package, key, fallback);
}

// ---- Disabled glyphs ---------------------------------------------------------

void MakeDisabledGlyph(TBitmap& glyph) {
  const int w = glyph.Width();
  const int h = glyph.Height();
  if (w == 0 || h == 0) return;
  const TColor transparent = glyph.TransparentColor();

  // The mask: dark pixels, and light pixels at the edge of the image.
  std::vector<bool> mask(static_cast<size_t>(w) * h, false);
  auto isTransparent = [&](int x, int y) {
    // Clamping makes a neighbour outside the image read the pixel itself, which is not
    // transparent, so the image border alone never marks a pixel as edge.
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return glyph.Pixel(x, y) == transparent;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const TColor c = glyph.Pixel(x, y);
      if (c == transparent) continue;
      const int sum = (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
      // The three colour bytes are summed, and a sum below 384 means an average under 128. For
      // example, grey (100,100,100) sums to 300 and is dark, while (200,200,200) sums to 600 and
      // is not.
      const bool dark = sum < 384;
      const bool edge = isTransparent(x - 1, y) || isTransparent(x + 1, y) || isTransparent(x, y - 1) ||
                        isTransparent(x, y + 1);
      if (dark || edge) mask[static_cast<size_t>(y) * w + x] = true;
    }
  }

  // Embossed: the mask in the highlight colour one pixel down and right, then
  // in the shadow colour at the origin.
  TBitmap disabled(w, h, ColorToRGB(clBtnFace));
  const TColor highlight = ColorToRGB(clBtnHighlight);
  const TColor shadow = ColorToRGB(clBtnShadow);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (mask[static_cast<size_t>(y) * w + x]) disabled.SetPixel(x + 1, y + 1, highlight);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (mask[static_cast<size_t>(y) * w + x]) disabled.SetPixel(x, y, shadow);

  TBitmap source;
  // The copy is needed because SetSize and Fill below overwrite the glyph's own pixels.
  source.CopyFrom(glyph);
  glyph.SetSize(w * 2, h);
  // Filling with the transparent colour leaves any area that neither half covers see-through.
  glyph.Fill(transparent);
  glyph.Draw(0, 0, source);
  glyph.Draw(w, 0, disabled);
  glyph.SetTransparentColor(transparent);
}
