/*
 * Reads the code pages and the interface and database modes from the workstation settings that
 * match the design type. It reads them at construction and again on every change of the design
 * type. Display and database conversions go through ConvertValue or copy the value straight to the
 * output, and the text overloads wrap a string in a Variant and read the result back with
 * VarToStr.
 */
#include "language/CodeConverter.h"

#include "platform/core/Published.h"

PMV21_PUBLISHED(TCodeConverter) {
  b.Property("DesignType", &TCodeConverter::DesignType, &TCodeConverter::SetDesignType);
}

// designType_ starts as dtClient, so a new converter holds the client settings until SetDesignType
// is called.
TCodeConverter::TCodeConverter(TComponent* owner) : TComponent(owner) { ReadSettings(); }

void TCodeConverter::SetDesignType(TDesignType value) {
  designType_ = value;
  ReadSettings();
}

// The lambda is generic because the server and client settings are different types with the same
// field names.
void TCodeConverter::ReadSettings() {
  auto copy = [this](const auto& settings) {
    systemCodePage_ = settings.SystemCodePage;
    uiCodePage_ = settings.UICodePage;
    dbCodePage_ = settings.DBCodePage;
    interfaceMode_ = settings.InterfaceMode;
    databaseMode_ = settings.DatabaseMode;
  };
  if (designType_ == dtServer) {
    copy(TCorvaneIniS());
  } else {
    copy(TCorvaneIniC());
  }
}

// The mode is not consulted; output receives value as it is.
void TCodeConverter::ConvertValue(uint8_t, const Variant& value, Variant& output) { output = value; }
void TCodeConverter::ToDisplay(const Variant& value, Variant& output) { ConvertValue(interfaceMode_, value, output); }
void TCodeConverter::FromDisplay(const Variant& value, Variant& output) { output = value; }
void TCodeConverter::FromDatabase(const Variant& value, Variant& output) { ConvertValue(databaseMode_, value, output); }
void TCodeConverter::ToDatabase(const Variant& value, Variant& output) { output = value; }

std::string TCodeConverter::ToDisplay(const std::string& text) {
  Variant output;
  ToDisplay(Variant(text), output);
  return VarToStr(output);
}

std::string TCodeConverter::FromDisplay(const std::string& text) {
  Variant output;
  FromDisplay(Variant(text), output);
  return VarToStr(output);
}

void TCodeConverter::ConvertForm(TComponent*, const std::string&, bool) {}

void TCodeConverter::SetFontForMode(uint8_t, TFont*) {}

TModalResult TCodeConverter::ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  // An empty text returns mrNone without calling MessageDlg.
  if (text.empty()) return mrNone;
  return MessageDlg(text, type, buttons);
}
