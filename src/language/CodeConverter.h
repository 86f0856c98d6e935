#pragma once
// TCodeConverter: the window's conversion of texts between the code page the
// program is designed in (GB2312), the code page of the user interface and
// the code page of the database.
//
// The code pages and the two conversion modes come from the workstation
// settings of the converter's design type. The conversions themselves are
// not in this build yet: every conversion answers its input unchanged and
// ConvertForm leaves the window as designed.

#include <cstdint>
#include <string>

#include "module/CorvaneINI.h"
#include "platform/core/Classes.h"
#include "platform/ui/Dialogs.h"
#include "platform/variant/Variant.h"

class TFont;

class TCodeConverter : public TComponent {
  PMV21_CLASS(TCodeConverter, TComponent)

 public:
  explicit TCodeConverter(TComponent* owner);

  TDesignType DesignType() const { return designType_; }
  // Reads the settings of the new design type.
  void SetDesignType(TDesignType value);

  const std::string& SystemCodePage() const { return systemCodePage_; }
  const std::string& UICodePage() const { return uiCodePage_; }
  const std::string& DBCodePage() const { return dbCodePage_; }
  uint8_t InterfaceMode() const { return interfaceMode_; }
  uint8_t DatabaseMode() const { return databaseMode_; }

  void ConvertValue(uint8_t mode, const Variant& value, Variant& output);
  void ToDisplay(const Variant& value, Variant& output);
  void FromDisplay(const Variant& value, Variant& output);
  void FromDatabase(const Variant& value, Variant& output);
  void ToDatabase(const Variant& value, Variant& output);
  // Text forms of the above.
  std::string ToDisplay(const std::string& text);
  std::string FromDisplay(const std::string& text);

  void ConvertForm(TComponent* form, const std::string& listFlag, bool convertAll);
  void SetFontForMode(uint8_t mode, TFont* font);
  // A message box; an empty text shows nothing and answers 0.
  TModalResult ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

 private:
  void ReadSettings();

  TDesignType designType_ = dtClient;
  std::string systemCodePage_ = "936";
  std::string uiCodePage_ = "936";
  std::string dbCodePage_ = "936";
  uint8_t interfaceMode_ = 0;
  uint8_t databaseMode_ = 0;
};
