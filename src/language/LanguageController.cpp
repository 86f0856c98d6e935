#include "language/LanguageController.h"

#include "platform/core/Published.h"
#include "platform/sys/Environment.h"

PMV21_PUBLISHED(TKxLangController) {
  b.Property("Active", &TKxLangController::Active, &TKxLangController::SetActive);
  b.Property("LangPackageName", &TKxLangController::LangPackageName, &TKxLangController::SetLangPackageName);
  b.Property("DesignType", &TKxLangController::DesignType, &TKxLangController::SetDesignType);
}

std::string GetLangCode(const std::string& codePage) {
  if (codePage == "936") return "CHS";
  if (codePage == "950") return "CHT";
  if (codePage == "437") return "ENG";
  return {};
}

std::string GetLangPath(TDesignType designType) {
  std::string root;
  std::string code;
  if (designType == dtServer) {
    TCorvaneIniS settings;
    root = settings.ServerPath;
    code = GetLangCode(settings.UICodePage);
  } else {
    TCorvaneIniC settings;
    root = settings.ClientPath;
    code = GetLangCode(settings.UICodePage);
  }
  if (code.empty()) return {};
  const std::string folder = root + "MultiLanguage" + PathDelim + code + PathDelim;
  return DirectoryExists(folder) ? folder : std::string();
}

TKxLangController::TKxLangController(TComponent* owner) : TComponent(owner) {}

void TKxLangController::SetLangPackageName(const std::string& value) {
  if (value == packageName_) return;
  packageName_ = value;
  SetFileName(GetLangPath(designType_) + value + ".Lng");
}

void TKxLangController::SetFileName(const std::string& value) {
  if (value == fileName_) return;
  fileName_ = value;
  active_ = false;
}

bool TKxLangController::PackageExists() const { return !fileName_.empty() && FileExists(fileName_); }

void TKxLangController::LoadComponent(TComponent*) {}

std::string TKxLangController::GetLangMsg(TDesignType, const std::string&, const std::string&,
                                          const std::string& defaultText) {
  return defaultText;
}
