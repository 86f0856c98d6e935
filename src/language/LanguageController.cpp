/*
 * Applies XML language packages to component trees. GetLangPath and GetLangMsg find a package from
 * the workstation settings and read single message texts from it. A controller loads one document,
 * from its inline lines or from its file. Its reader walks a component and everything that
 * component owns, pairing each component name with an element, and TReaderFactory builds a
 * per-component reader that turns each attribute into a property path. ApplyAttribute resolves
 * that path through grids, list views, status bars and string lists, and falls back to
 * SetPropByPath. Each attribute that fails is logged once per distinct text and skipped.
 */
#include "language/LanguageController.h"

#include <mutex>
#include <set>

#include "platform/core/Published.h"
#include "platform/core/StringList.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

PMV21_PUBLISHED(TLangReader) {}

PMV21_PUBLISHED(TLanguageController) {
  b.Property("Active", &TLanguageController::Active, &TLanguageController::SetActive);
  b.Event("AfterClose", &TLanguageController::AfterClose);
  b.Event("AfterOpen", &TLanguageController::AfterOpen);
  b.Event("BeforeClose", &TLanguageController::BeforeClose);
  b.Event("BeforeOpen", &TLanguageController::BeforeOpen);
  b.Event("AfterLoadComponent", &TLanguageController::AfterLoadComponent);
  b.Event("BeforeLoadComponent", &TLanguageController::BeforeLoadComponent);
  b.Property("ExcludeControls", &TLanguageController::ExcludeControls, &TLanguageController::SetExcludeControls);
}

PMV21_PUBLISHED(TKxLangController) {
  b.Property("LangPackageName", &TKxLangController::LangPackageName, &TKxLangController::SetLangPackageName);
  b.Property("DesignType", &TKxLangController::DesignType, &TKxLangController::SetDesignType);
}

// ---- Free functions -----------------------------------------------------------

void ReportLanguageFault(const std::string& text) {
  // Both are static, so one set lasts the whole run. The mutex guards only the set, and the log
  // write happens outside the lock; a fault whose text differs, such as another file name, is
  // logged again.
  static std::mutex mutex;
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!reported.insert(text).second) return;
  }
  WriteLogLine("Language package: " + text);
}

// The comparison is exact: any other text yields "", which makes GetLangPath answer "" and callers
// fall back to built-in texts.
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
  // No separator is inserted after the settings path: with a root of "D:\App\" and code page 950,
  // the folder is "D:\App\MultiLanguage\CHT\".
  const std::string folder = root + "MultiLanguage" + PathDelim + code + PathDelim;
  if (!DirectoryExists(folder)) {
    ReportLanguageFault("the language folder " + folder + " does not exist; the built-in texts are shown");
    return {};
  }
  return folder;
}

std::string GetLangMsg(TDesignType designType, const std::string& packageName, const std::string& key,
                       const std::string& defaultText) {
  const std::string fileName = GetLangPath(designType) + packageName + ".Lng";
  if (!FileExists(fileName)) return defaultText;
  try {
    TXmlDocument document;
    document.Load(fileName);
    const TXmlNode root = document.DocumentElement();
    if (root.IsNull()) return defaultText;
    // The first element named key anywhere in the document is used. A missing element or a missing
    // Msg attribute gives the default, as does a read failure caught below.
    const TXmlNode msg = root.SelectSingleNode("//" + key + "/@Msg");
    if (!msg.IsNull()) return msg.NodeValue();
  } catch (const std::exception& e) {
    ReportLanguageFault(fileName + " cannot be read: " + e.what());
  }
  return defaultText;
}

void GetLangMsg(TDesignType designType, const std::string& packageName, const std::string& key,
                std::string& output, const std::string& defaultText) {
  output = GetLangMsg(designType, packageName, key, defaultText);
}

TObject* GetObjectPropByName(TObject* obj, const std::string& name) {
  if (obj == nullptr) return nullptr;
  // The name is trimmed before lookup. Non-class properties and any exception thrown while reading
  // the property both answer nullptr, so callers treat every failure alike.
  PPropInfo prop = GetPropInfo(obj, Trim(name));
  if (prop == nullptr || prop->Kind() != tkClass) return nullptr;
  try {
    return GetObjectProp(obj, prop);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool SetPropByPath(TObject* obj, const std::string& path, const Variant& value) {
  try {
    if (obj == nullptr) return false;
    const size_t dot = path.find('.');
    if (dot != std::string::npos) {
      // The path splits at the first dot and recurses, so "Font.Name" reads the Font object and
      // then sets Name on it. A missing step yields nullptr, which the next call turns into false.
      return SetPropByPath(GetObjectPropByName(obj, path.substr(0, dot)), path.substr(dot + 1), value);
    }
    PPropInfo prop = GetPropInfo(obj, Trim(path));
    if (prop == nullptr) return false;
    const TTypeInfo* type = prop->PropType;
    // A text such as "clRed" is mapped by IdentToInt and stored as an ordinal. Text that is no
    // known identifier, such as "255", falls through to SetPropValue.
    if ((type->Kind == tkInteger || type->Kind == tkInt64) && HasIntegerConsts(type) && value.IsText()) {
      int64_t ord = 0;
      if (IdentToInt(type, Trim(value.AsString()), ord)) {
        SetOrdProp(obj, prop, ord);
        return true;
      }
    }
    if ((type->Kind == tkEnumeration || type->Kind == tkSet) && value.IsText()) {
      SetPropValue(obj, prop, Variant(Trim(value.AsString())));
      return true;
    }
    SetPropValue(obj, prop, value);
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Readers ------------------------------------------------------------------

namespace {

// "Items_3" -> ("Items", 3); ("Hint", -1) without "_" or without a number
// after it; a negative number stays as it is.
void SplitIndexed(const std::string& segment, std::string& name, int& index) {
  // "Items_3" gives ("Items", 3). "Font_Name" fails TryStrToInt, so the name stays whole and the
  // index is -1. Only the first underscore counts, so "A_B_2" tries "B_2" and also stays whole.
  index = -1;
  name = segment;
  const size_t underscore = segment.find('_');
  if (underscore == std::string::npos) return;
  int n = 0;
  if (!TryStrToInt(segment.substr(underscore + 1), n)) return;
  name = segment.substr(0, underscore);
  index = n;
}

// Line `index` of a list of texts, growing the list with empty lines up to a
// bound. False when refused.
template <class List>
bool SetListLine(List* list, int index, const std::string& value) {
  if (index < 0 || index >= list->Count() + kMaxItemsGrowth) return false;
  while (list->Count() <= index) list->Add("");
  list->SetStrings(index, value);
  return true;
}

// The rest of a path below a grid column ("Title.Caption", "Width"); the
// columns of a data grid are plain records, not published objects.
bool ApplyToGridColumn(TColumn* column, const std::string& rest, const std::string& value) {
  // The rest is matched without regard to case against a fixed set; any other rest, such as a bare
  // "Caption", is refused.
  if (SameText(rest, "Title.Caption") || SameText(rest, "Title")) {
    column->Title = value;
    return true;
  }
  if (SameText(rest, "Width")) return TryStrToInt(Trim(value), column->Width);
  if (SameText(rest, "Visible") || SameText(rest, "ReadOnly")) {
    const std::string flag = Trim(value);
    // Only "True" or "False", trimmed and in any case, are accepted.
    if (!SameText(flag, "True") && !SameText(flag, "False")) return false;
    (SameText(rest, "Visible") ? column->Visible : column->ReadOnly) = SameText(flag, "True");
    return true;
  }
  return false;
}

}  // namespace

void TComponentRead::ReadAttribute(const Variant& index) {
  if (node_.IsNull()) return;
  const TXmlNodeList attributes = node_.Attributes();
  TXmlNode attribute;
  // An integer selects an attribute by position and a text selects it by name. Any other variant
  // kind, or a lookup that finds nothing, returns without logging.
  switch (index.Type()) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
      attribute = attributes.Item(static_cast<int>(index.AsInt64()));
      break;
    case VarType::String:
      attribute = attributes.NamedItem(index.AsString());
      break;
    default:
      return;
  }
  if (attribute.IsNull()) return;
  if (!ApplyAttribute(attribute)) {
    // The log line names the element, the attribute and its text, and the component as Name
    // (ClassName).
    const std::string who = component_ != nullptr ? component_->Name() + " (" + component_->ClassName() + ")" : "";
    ReportLanguageFault("element <" + node_.NodeName() + ">: attribute " + attribute.NodeName() + "=\"" +
                        attribute.NodeValue() + "\" cannot be applied to " + who + "; skipped");
  }
}

void TComponentRead::ReadAttributes() {
  if (node_.IsNull()) return;
  const int count = node_.Attributes().Count();
  for (int i = 0; i < count; ++i) ReadAttribute(Variant(i));
}

bool TComponentRead::ApplyAttribute(const TXmlNode& attribute) {
  const std::string path = attribute.NodeName();
  const std::string value = attribute.NodeType() == ntAttribute ? attribute.NodeValue() : std::string();
  TObject* obj = component_;
  if (obj == nullptr) return false;

  std::vector<std::string> segments;
  size_t start = 0;
  // The name is cut at every dot into trimmed segments, and the text after the last dot stays in
  // last. "Font.Name" walks Font and sets Name; "Caption" has no segments at all.
  for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
    segments.push_back(Trim(path.substr(start, dot - start)));
    start = dot + 1;
  }
  const std::string last = path.substr(start);

  // Set while the walk stands on the columns of a grid or the panels of a
  // status bar, which only an index leaves.
  bool onList = false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    // A data grid ends the walk. After an optional "Columns" step, the next segment must be
    // Items_N or Columns_N within the column count. For example, "Columns.Items_0.Title.Caption"
    // takes column 0 and passes "Title.Caption" on.
    if (auto* grid = dynamic_cast<TCustomDBGrid*>(obj)) {
      // "Columns.Items_N.<rest>" or "Columns_N.<rest>" of a data grid.
      if (!onList && SameText(segment, "Columns")) {
        onList = true;
        continue;
      }
      std::string name;
      int index = -1;
      SplitIndexed(segment, name, index);
      if (index < 0 || index >= grid->ColumnCount() || !(SameText(name, "Items") || SameText(name, "Columns")))
        return false;
      std::string rest;
      for (size_t j = i + 1; j < segments.size(); ++j) rest += segments[j] + ".";
      return ApplyToGridColumn(grid->Columns(index), rest + Trim(last), value);
    }
    // A plain segment reads a published object property, except "Panels" on a status bar, which
    // only marks that an Items_N step must follow.
    if (segment.find('_') == std::string::npos) {
      // A status bar's panels are reached through the bar itself.
      if (!onList && dynamic_cast<TStatusBar*>(obj) != nullptr && SameText(segment, "Panels")) {
        onList = true;
        continue;
      }
      obj = GetObjectPropByName(obj, segment);
      if (obj == nullptr) return false;
      continue;
    }
    std::string name;
    int index = -1;
    SplitIndexed(segment, name, index);
    // N must not be negative. List views and status bars check N against their counts, while any
    // other object reads the property named before the underscore and ignores N.
    if (index < 0 || !(SameText(name, "Items") || SameText(name, "Columns"))) return false;
    if (auto* view = dynamic_cast<TListView*>(obj)) {
      if (SameText(name, "Columns")) {
        if (index >= view->ColumnCount()) return false;
        obj = view->Columns(index);
      } else {
        if (index >= view->ItemCount()) return false;
        obj = view->Items(index);
      }
    } else if (auto* bar = dynamic_cast<TStatusBar*>(obj)) {
      if (!SameText(name, "Items") || index >= bar->PanelCount()) return false;
      obj = bar->Panels(index);
      onList = false;
    } else {
      obj = GetObjectPropByName(obj, name);
      if (obj == nullptr) return false;
    }
  }
  // A path that ends on a grid's "Columns" or a bar's "Panels" without an index has nothing to
  // set.
  if (onList) return false;

  std::string name;
  int index = -1;
  SplitIndexed(Trim(last), name, index);
  if (obj == component_ && index >= 0) {
    obj = GetObjectPropByName(obj, name);
    if (obj == nullptr) return false;
  }
  if (auto* strings = dynamic_cast<TItemStrings*>(obj)) return SetListLine(strings, index, value);
  if (auto* list = dynamic_cast<TStringList*>(obj)) return SetListLine(list, index, value);
  if (auto* item = dynamic_cast<TListItem*>(obj)) {
    if (SameText(name, "Caption")) {
      item->SetCaption(value);
      return true;
    }
  }
  return SetPropByPath(obj, name, Variant(value));
}

void TCustomComboBoxRead::ReadAttributes() {
  // The index is read before the items are replaced. It is restored afterwards only while it is
  // below the new item count.
  auto* combo = dynamic_cast<TCustomComboBox*>(GetComponent());
  const int itemIndex = combo != nullptr ? combo->ItemIndex() : -1;
  TComponentRead::ReadAttributes();
  if (combo != nullptr && itemIndex < combo->Items()->Count()) combo->SetItemIndex(itemIndex);
}

std::unique_ptr<ILangRead> TReaderFactory::CreateReader(TComponent* component, const TXmlNode& node) {
  if (dynamic_cast<TCustomComboBox*>(component) != nullptr)
    return std::make_unique<TCustomComboBoxRead>(component, node);
  return std::make_unique<TComponentRead>(component, node);
}

TLangReader::TLangReader(const TXmlDocument& document)
    : exclude_(std::make_unique<TItemStrings>()), document_(document) {}

void TLangReader::DoBeforeLoadComponent(TComponent* component, const TXmlNode& node) {
  if (BeforeLoadComponent) BeforeLoadComponent(component, node);
}

void TLangReader::DoAfterLoadComponent(TComponent* component, const TXmlNode& node) {
  if (AfterLoadComponent) AfterLoadComponent(component, node);
}

bool TLangReader::Excluded(const std::string& name) const {
  const std::string trimmed = Trim(name);
  for (const std::string& entry : exclude_->List())
    if (SameText(Trim(entry), trimmed)) return true;
  return false;
}

void TLangReader::Apply(TComponent* component, const TXmlNode& node) {
  DoBeforeLoadComponent(component, node);
  TReaderFactory::CreateReader(component, node)->ReadAttributes();
  DoAfterLoadComponent(component, node);
}

void TLangReader::LoadComponent(TComponent* component) {
  if (component == nullptr) return;
  // A form or data module first gets the document element's attributes. An element named after it
  // is applied afterwards, so that element wins for any property both set.
  if (dynamic_cast<TCustomForm*>(component) != nullptr || dynamic_cast<TDataModule*>(component) != nullptr) {
    const TXmlNode root = document_.DocumentElement();
    if (!root.IsNull()) Apply(component, root);
  }
  const std::string& name = component->Name();
  if (!name.empty() && !Excluded(name)) {
    TXmlNode node;
    try {
      node = document_.SelectSingleNode("//" + name);
    } catch (const EXmlError&) {
      node = TXmlNode();  // a name that is no XML name has no element
    }
    if (!node.IsNull()) Apply(component, node);
  }
  // Owned components are visited even under an excluded or unnamed component; only that
  // component's own element is skipped.
  for (int i = 0; i < component->ComponentCount(); ++i) LoadComponent(component->Components(i));
}

// ---- Controller ----------------------------------------------------------------

TLanguageController::TLanguageController(TComponent* owner)
    : TComponent(owner), exclude_(std::make_unique<TItemStrings>()), lines_(std::make_unique<TItemStrings>()) {
  // A change to the exclude list reaches the open reader, and a change to the inline lines closes
  // the controller.
  exclude_->OnChange = [this](TObject*) { ExcludeChanged(); };
  lines_->OnChange = [this](TObject*) { LinesChanged(); };
}

TLanguageController::~TLanguageController() {
  exclude_->OnChange = nullptr;
  lines_->OnChange = nullptr;
}

bool TLanguageController::Active() const { return document_ != nullptr && !document_->DocumentElement().IsNull(); }

void TLanguageController::SetActive(bool value) {
  // While streaming, the value is only stored, so opening waits for Loaded.
  if (IsLoading()) {
    streamedActive_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    Open();
  } else {
    Close();
  }
}

void TLanguageController::Loaded() {
  TComponent::Loaded();
  if (streamedActive_) SetActive(true);
}

void TLanguageController::SetFileName(const std::string& value) {
  if (value == fileName_) return;
  fileName_ = value;
  // Clearing can close the controller through LinesChanged, and fileName_ is assigned first so
  // that handler keeps it. The explicit Close does not depend on that notification.
  lines_->Clear();
  Close();
}

void TLanguageController::SetExcludeControls(TItemStrings* value) {
  if (value == nullptr) {
    exclude_->Clear();
  } else {
    exclude_->Assign(value);
  }
}

TLangReader* TLanguageController::Reader() const {
  if (!Active()) throw LanguageControllerError("No active LanguageController!");
  return reader_.get();
}

void TLanguageController::LinesChanged() {
  Close();
  // Non-empty inline XML drops the file name, so only one source remains.
  if (lines_->Count() > 0) fileName_.clear();
}

void TLanguageController::ExcludeChanged() {
  if (reader_) reader_->ExcludeControls()->Assign(exclude_.get());
}

void TLanguageController::Open() {
  DoBeforeOpen();
  document_.reset();
  reader_.reset();
  auto document = std::make_unique<TXmlDocument>();
  // Lines take precedence over FileName. On any throw, document_ and reader_ stay null, so the
  // controller stays closed and AfterOpen does not fire.
  try {
    if (lines_->Count() > 0) {
      document->LoadXML(lines_->Text());
    } else if (fileName_.empty()) {
      throw LanguageControllerError("Cannot Find File " + fileName_ + "!");
    } else {
      document->Load(fileName_);
    }
  } catch (const EXmlError& e) {
    throw LanguageControllerError(e.Message());
  }
  if (document->DocumentElement().IsNull()) throw LanguageControllerError("The language package has no document element");
  document_ = std::move(document);
  reader_ = std::make_unique<TLangReader>(*document_);
  reader_->ExcludeControls()->Assign(exclude_.get());
  // The handlers are copied now, so later changes to the controller's handlers do not reach a
  // reader that is already open.
  reader_->BeforeLoadComponent = BeforeLoadComponent;
  reader_->AfterLoadComponent = AfterLoadComponent;
  DoAfterOpen();
}

void TLanguageController::Close() {
  // The document and reader are always dropped, but BeforeClose and AfterClose fire only when
  // something was open.
  if (!Active()) {
    document_.reset();
    reader_.reset();
    return;
  }
  DoBeforeClose();
  document_.reset();
  reader_.reset();
  DoAfterClose();
}

void TLanguageController::DoAfterClose() {
  if (AfterClose) AfterClose(this);
}
void TLanguageController::DoAfterOpen() {
  if (AfterOpen) AfterOpen(this);
}
void TLanguageController::DoBeforeClose() {
  if (BeforeClose) BeforeClose(this);
}
void TLanguageController::DoBeforeOpen() {
  if (BeforeOpen) BeforeOpen(this);
}
void TLanguageController::DoAfterLoadComponent(TComponent* component, const TXmlNode& node) {
  if (AfterLoadComponent) AfterLoadComponent(component, node);
}
void TLanguageController::DoBeforeLoadComponent(TComponent* component, const TXmlNode& node) {
  if (BeforeLoadComponent) BeforeLoadComponent(component, node);
}

TKxLangController::TKxLangController(TComponent* owner) : TLanguageController(owner) {}

void TKxLangController::SetLangPackageName(const std::string& value) {
  if (value == packageName_) return;
  packageName_ = value;
  // The folder comes from designType_ at this moment, so changing DesignType later does not
  // rebuild FileName. When GetLangPath answers "", the name stays relative.
  SetFileName(GetLangPath(designType_) + value + ".Lng");
}

bool TKxLangController::PackageExists() const { return !FileName().empty() && FileExists(FileName()); }

// This raises LanguageControllerError when no package is open.
void TKxLangController::LoadComponent(TComponent* component) { Reader()->LoadComponent(component); }
