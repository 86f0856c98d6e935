#pragma once
// TKXForm: the base of every window of the framework. It owns the window's
// code converter and language controller, clears the input-method names of
// its components, switches fonts for an English interface, gives one-image
// buttons a generated disabled image, and applies the language packages of
// a class chain.

#include <cstdint>
#include <string>

#include "language/CodeConverter.h"
#include "language/LanguageController.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

class TBitmap;

class TKXForm : public TForm {
  PMV21_CLASS(TKXForm, TForm)

 public:
  explicit TKXForm(TComponent* owner);

  TCodeConverter* KxConverter = nullptr;
  TKxLangController* LangController = nullptr;

  // Handlers wired to OnCreate and OnShow; descendants extend them and call
  // the inherited one first.
  virtual void FormCreate(TObject* sender);
  virtual void FormShow(TObject* sender);

  // Applies the language packages of the target's class chain, from the
  // most basic class below TForm to the target's own class (only its own
  // with wholeChain false), so a later package overrides an earlier one.
  // ApplyLanguageOwn also stops below TKXForm. A missing package is skipped;
  // one that cannot be read is written to the error log and skipped.
  virtual void ApplyLanguage(TComponent* target, bool wholeChain);
  virtual void ApplyLanguageOwn(TComponent* target, bool wholeChain);
  // The package names ApplyLanguage / ApplyLanguageOwn try, in order.
  static std::vector<std::string> LanguageChain(TComponent* target, bool wholeChain, bool stopAtKXForm);

  // Converts the window to the interface code page, once in its life.
  void ConvertOnce();
  bool Converted() const { return converted_; }
  TModalResult ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

  std::string SystemCodePage() const { return KxConverter->SystemCodePage(); }
  std::string UICodePage() const { return KxConverter->UICodePage(); }
  uint8_t InterfaceMode() const { return KxConverter->InterfaceMode(); }
  uint8_t DatabaseMode() const { return KxConverter->DatabaseMode(); }

  // A language text: the package's message, else the built-in default (passed
  // through ToDisplay first when convert is set).
  void GetLangText(const std::string& package, const std::string& key, std::string& output, bool convert,
                   const std::string& defaultText);

 protected:
  // Whether the language packages are applied when the window is shown.
  bool languageOnShow_ = true;

 private:
  void ApplyPackages(TComponent* target, const std::vector<std::string>& names);
  bool converted_ = false;
};

// Doubles a one-image glyph: the image at the left, its embossed disabled
// form at the right.
void MakeDisabledGlyph(TBitmap& glyph);
