#pragma once
// TKxLangController: the language packages of a window or data module, one
// XML file per class ("<client folder>MultiLanguage/<CHS|CHT|ENG>/<class>.Lng").
//
// This build finds the package files but does not apply them yet:
// LoadComponent leaves the component as designed and GetLangMsg answers the
// built-in text.

#include <string>

#include "module/CorvaneINI.h"
#include "platform/core/Classes.h"

// "936" -> "CHS", "950" -> "CHT", "437" -> "ENG"; "" for any other.
std::string GetLangCode(const std::string& codePage);
// The language folder of the design type, with a trailing separator; "" when
// the code page has no folder code or the folder does not exist.
std::string GetLangPath(TDesignType designType);

class TKxLangController : public TComponent {
  PMV21_CLASS(TKxLangController, TComponent)

 public:
  explicit TKxLangController(TComponent* owner);

  TDesignType DesignType() const { return designType_; }
  void SetDesignType(TDesignType value) { designType_ = value; }
  const std::string& LangPackageName() const { return packageName_; }
  void SetLangPackageName(const std::string& value);
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value);
  bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }

  // Whether the package file of LangPackageName exists.
  bool PackageExists() const;
  void LoadComponent(TComponent* component);
  std::string GetLangMsg(TDesignType designType, const std::string& package, const std::string& key,
                         const std::string& defaultText);

 private:
  TDesignType designType_ = dtClient;
  std::string packageName_;
  std::string fileName_;
  bool active_ = false;
};
