#pragma once
// Language packages: one XML file per class ("<client folder>MultiLanguage/
// <CHS|CHT|ENG>/<class>.Lng") carrying the captions, hints, list items and
// messages of a window or data module in one interface language.
//
// An element named after a component (the first in document order wins)
// carries its texts: each attribute name is a property path ("Caption",
// "Font.Name", "Items_3", "Columns_0.Caption", "Panels.Items_1.Text",
// "Columns.Items_0.Title.Caption" of a data grid) and its
// value the text to set. The document element's attributes go to the form or
// data module itself. An element named after a message key carries the text
// in its "Msg" attribute.
//
// Texts stay UTF-8 as the document holds them; nothing is converted to a code
// page on the way. An attribute that cannot be applied (no such property, a
// value of the wrong kind, a list index far beyond the list) is skipped and
// written to the error log; the rest of the package still applies.

#include <memory>
#include <string>

#include "module/CorvaneINI.h"
#include "platform/core/Classes.h"
#include "platform/core/Exceptions.h"
#include "platform/core/TypInfo.h"
#include "platform/ui/ItemStrings.h"
#include "platform/xml/XmlDom.h"

PMV21_DECLARE_EXCEPTION(LanguageControllerError, Exception);

PMV21_EVENT(TLoadComponentEvent, void(TComponent* xComponent, const TXmlNode& xComponentNode));

// "936" -> "CHS", "950" -> "CHT", "437" -> "ENG"; "" for any other.
std::string GetLangCode(const std::string& codePage);
// The language folder of the design type, read afresh from the settings,
// with a trailing separator; "" when the code page has no folder code or the
// folder does not exist (the latter is written to the error log once).
std::string GetLangPath(TDesignType designType);
// The "Msg" text of the element named `key` in the package, else the
// default. Never raises; the package is read afresh on every call.
std::string GetLangMsg(TDesignType designType, const std::string& packageName, const std::string& key,
                       const std::string& defaultText);
// The same, with the answer in `output` (how the windows call it).
void GetLangMsg(TDesignType designType, const std::string& packageName, const std::string& key,
                std::string& output, const std::string& defaultText);

// Writes the text to the error log, once per run for the same text.
void ReportLanguageFault(const std::string& text);

// Sets a published property by dotted path; integer properties with an
// identifier map take names ("clRed"), enumeration and set names may carry
// blanks. False when anything failed; never raises.
bool SetPropByPath(TObject* obj, const std::string& path, const Variant& value);
// The object held by the published class property `name`; nullptr when there
// is no such property or it is not of a class type.
TObject* GetObjectPropByName(TObject* obj, const std::string& name);

// How far beyond its end an "Items_N" path may grow a string list: an index
// at or past Count + kMaxItemsGrowth is refused.
constexpr int kMaxItemsGrowth = 256;

// Applies one component element to one component.
class ILangRead {
 public:
  virtual ~ILangRead() = default;
  virtual TComponent* GetComponent() const = 0;
  virtual TXmlNode GetComponentNode() const = 0;
  virtual void SetComponent(TComponent* component) = 0;
  virtual void SetComponentNode(const TXmlNode& node) = 0;
  // By position (an integer) or by attribute name (a text); other kinds read
  // nothing.
  virtual void ReadAttribute(const Variant& index) = 0;
  virtual void ReadAttributes() = 0;
};

class TComponentRead : public ILangRead {
 public:
  TComponentRead(TComponent* component, const TXmlNode& node) : component_(component), node_(node) {}

  TComponent* GetComponent() const override { return component_; }
  TXmlNode GetComponentNode() const override { return node_; }
  void SetComponent(TComponent* component) override { component_ = component; }
  void SetComponentNode(const TXmlNode& node) override { node_ = node; }
  void ReadAttribute(const Variant& index) override;
  void ReadAttributes() override;

 protected:
  // Applies one attribute: its name is the path, its text the value. False
  // (and a line in the error log) when it could not be applied.
  virtual bool ApplyAttribute(const TXmlNode& attribute);

 private:
  TComponent* component_;
  TXmlNode node_;
};

// Combo boxes keep their selected index across a change of their items.
class TCustomComboBoxRead : public TComponentRead {
 public:
  using TComponentRead::TComponentRead;
  void ReadAttributes() override;
};

class TReaderFactory {
 public:
  static std::unique_ptr<ILangRead> CreateReader(TComponent* component, const TXmlNode& node);
};

// Applies an open document to component trees.
class TLangReader : public TObject {
  PMV21_CLASS(TLangReader, TObject)

 public:
  explicit TLangReader(const TXmlDocument& document);

  // The document to the component and, recursively, to all it owns.
  virtual void LoadComponent(TComponent* component);

  // Names (trimmed, without regard to case) whose own texts are kept; the
  // components they own are still translated.
  TItemStrings* ExcludeControls() const { return exclude_.get(); }
  TLoadComponentEvent BeforeLoadComponent;
  TLoadComponentEvent AfterLoadComponent;

 protected:
  virtual void DoBeforeLoadComponent(TComponent* component, const TXmlNode& node);
  virtual void DoAfterLoadComponent(TComponent* component, const TXmlNode& node);

 private:
  bool Excluded(const std::string& name) const;
  void Apply(TComponent* component, const TXmlNode& node);
  std::unique_ptr<TItemStrings> exclude_;
  TXmlDocument document_;
};

class TLanguageController : public TComponent {
  PMV21_CLASS(TLanguageController, TComponent)

 public:
  explicit TLanguageController(TComponent* owner);
  ~TLanguageController() override;

  // True when a document with a document element is loaded. Writing true
  // opens (LanguageControllerError when there is nothing to load or it does
  // not parse; the controller stays closed), false closes. While the owner is
  // being loaded, writing only records the wish; Loaded acts on it.
  bool Active() const;
  void SetActive(bool value);
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value);
  // Inline XML text; when not empty it is loaded instead of FileName.
  TItemStrings* Lines() const { return lines_.get(); }
  TItemStrings* ExcludeControls() const { return exclude_.get(); }
  // Copies the list; nullptr empties it.
  void SetExcludeControls(TItemStrings* value);
  // The reader of the open document; LanguageControllerError when closed.
  TLangReader* Reader() const;

  TLoadComponentEvent BeforeLoadComponent;
  TLoadComponentEvent AfterLoadComponent;
  TNotifyEvent BeforeClose;
  TNotifyEvent BeforeOpen;
  TNotifyEvent AfterOpen;
  TNotifyEvent AfterClose;

  void Loaded() override;

 protected:
  virtual void DoAfterClose();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoBeforeOpen();
  virtual void DoAfterLoadComponent(TComponent* component, const TXmlNode& node);
  virtual void DoBeforeLoadComponent(TComponent* component, const TXmlNode& node);

 private:
  void Open();
  void Close();
  void LinesChanged();
  void ExcludeChanged();

  std::string fileName_;
  std::unique_ptr<TXmlDocument> document_;
  std::unique_ptr<TItemStrings> exclude_;
  std::unique_ptr<TLangReader> reader_;
  std::unique_ptr<TItemStrings> lines_;
  bool streamedActive_ = false;
  bool changingLines_ = false;
};

class TKxLangController : public TLanguageController {
  PMV21_CLASS(TKxLangController, TLanguageController)

 public:
  explicit TKxLangController(TComponent* owner);

  TDesignType DesignType() const { return designType_; }
  void SetDesignType(TDesignType value) { designType_ = value; }
  const std::string& LangPackageName() const { return packageName_; }
  // A new name builds FileName from GetLangPath; the same name changes nothing.
  void SetLangPackageName(const std::string& value);

  // Whether FileName names an existing file.
  bool PackageExists() const;
  // Applies the open package to the component (Reader()->LoadComponent).
  void LoadComponent(TComponent* component);
  std::string GetLangMsg(TDesignType designType, const std::string& package, const std::string& key,
                         const std::string& defaultText) const {
    return ::GetLangMsg(designType, package, key, defaultText);
  }

 private:
  TDesignType designType_ = dtClient;
  std::string packageName_;
};
