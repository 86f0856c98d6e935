// The settings document the record window reads from the server: required
// fields and grid settings.
#include <algorithm>

#include "controls/LibRTTI.h"
#include "framework/BaseCF.h"
#include "platform/core/TypInfo.h"
#include "platform/sys/SysUtils.h"
#include "platform/xml/XmlDom.h"
#include "text/LibStrs.h"

namespace {

constexpr const char* kEmptyTemplate =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><!-- XimoERP用户设置 --><MT_User CompanyID=\"\" ProgID=\"\">"
    "<Components/></MT_User>";

// "N||FALSE||0" holds the upper-cased text: false; anything else (the
// empty text too) true.
bool BooleanOf(const std::string& value) {
  // Worked cases: "false" upper-cases to "FALSE", which occurs in the text, so false; "yes" gives
  // "YES", which does not occur, so true.
  return value.empty() || std::string("N||FALSE||0").find(UpperCase(value)) == std::string::npos;
}

// Wraps an ID in single quotes for the path's ID filter, doubling any quote inside, so "A'B"
// becomes "'A''B'".
std::string Quoted(const std::string& id) { return "'" + ReplaceText(id, "'", "''", false) + "'"; }

class TRecordSettingsDocument : public TSettingsDocument {
 public:
  // Starts from the empty template so that root_ always has a document element; a loaded text
  // replaces it only when it parsed and has a root element of its own.
  TRecordSettingsDocument(const std::string& xml, TCodeConverter* converter) : converter_(converter) {
    document_.LoadXML(kEmptyTemplate);
    if (!Trim(xml).empty()) {
      try {
        TXmlDocument loaded;
        loaded.LoadXML(xml);
        if (!loaded.DocumentElement().IsNull()) document_ = loaded;
      } catch (const std::exception&) {
        // An unreadable text leaves the empty document.
      }
    }
    root_ = document_.DocumentElement();
    // Every document gets a "Components" element, so later lookups of component values always find
    // their parent.
    if (root_.SelectSingleNode("Components").IsNull()) root_.AppendElement("Components");
  }

  std::string GetIdList(const std::string& path) override {
    std::string list;
    // Each selected node adds one item, an empty ID too, so two nodes with IDs "frm_00123" and
    // "abc" give "00123,abc".
    for (const TXmlNode& node : root_.SelectNodes(path)) {
      const std::string id = node.GetAttribute("ID");
      if (!list.empty()) list += ",";
      list += id.size() > 5 ? id.substr(id.size() - 5) : id;
    }
    return list;
  }

  // The fields of the grid's dataset take the section's values; "Index"
  // children order them, compared as texts.
  void ApplyGridSettings(TComponent* grid, const std::string& section) override {
    if (grid == nullptr || section.empty()) return;
    const TXmlNode sectionNode = root_.SelectSingleNode(section);
    // Only a grid with a "DataSource" property whose data source has a dataset can take settings;
    // otherwise nothing changes.
    if (sectionNode.IsNull() || !HasProperty(grid, "DataSource")) return;
    auto* source = dynamic_cast<TDataSource*>(GetObjectProp(grid, "DataSource"));
    TDataSet* dataSet = source ? source->DataSet() : nullptr;
    if (dataSet == nullptr) return;
    std::vector<std::pair<std::string, TField*>> order;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
      TField* field = dataSet->Fields(i);
      const TXmlNode element = sectionNode.SelectSingleNode("Field[@ID=" + Quoted(field->FieldName()) + "]");
      // Memo fields and fields without a "Field" element of their ID are left as they are.
      if (element.IsNull() || field->DataType() == ftMemo) continue;
      for (const TXmlNode& child : element.ChildNodes()) {
        if (!child.IsElement()) continue;
        if (child.NodeName() == "Index") {
          // Positions are collected here and set only after every other property of every field
          // has been applied.
          order.emplace_back(child.Text(), field);
          continue;
        }
        ApplyProperty(field, child.NodeName(), ToDisplay(child.Text()));
      }
    }
    // Sorting before SetIndex moves the fields in ascending order, so with "2" for Price and "0"
    // for Code, Code goes to position 0 first and then Price to 2; equal texts keep dataset order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A text that is no number leaves the field at its current position.
    for (const auto& [index, field] : order) field->SetIndex(StrToIntDef(Trim(index), field->Index()));
  }

  std::string GetComponentValue(const std::string& id, const std::string& child) override {
    return ChildText(root_.SelectSingleNode("Components"), "Component", id, child);
  }

  std::string GetFieldValue(const std::string& section, const std::string& id, const std::string& child) override {
    // Without a section name there is no path to select, so the result is "".
    if (section.empty()) return {};
    return ChildText(root_.SelectSingleNode(section), "Field", id, child);
  }

  // Default texts belong to the combo boxes of the full settings document;
  // this document has none to give.
  void ApplyNewRecordDefaults(TComponent*) override {}

 private:
  std::string ToDisplay(const std::string& text) const { return converter_ ? converter_->ToDisplay(text) : text; }

  static std::string ChildText(const TXmlNode& parent, const std::string& element, const std::string& id,
                               const std::string& child) {
    // An empty child name or a missing parent gives "" before any path is built.
    if (parent.IsNull() || child.empty()) return {};
    const TXmlNode node = parent.SelectSingleNode(element + "[@ID=" + Quoted(id) + "]");
    if (node.IsNull()) return {};
    const TXmlNode value = node.SelectSingleNode(child);
    return value.IsNull() ? std::string() : value.Text();
  }

  static void ApplyProperty(TObject* target, const std::string& name, const std::string& value) {
    Variant current;
    // The property's current value picks the conversion; a name the target does not have is
    // skipped.
    if (!TryGetPropValue(target, name, current)) return;
    if (current.Type() == VarType::Boolean)
      SetPropValue(target, name, Variant(BooleanOf(value)));
    else if (current.Type() == VarType::Integer || current.Type() == VarType::SmallInt)
      SetPropValue(target, name, Variant(StrToInt(Trim(value))));
    else
      SetPropValue(target, name, Variant(value));
  }

  TXmlDocument document_;
  TXmlNode root_;
  TCodeConverter* converter_;
};

}  // namespace

// The caller owns the document; the converter pointer is kept, not owned, and must outlive it.
std::unique_ptr<TSettingsDocument> NewSettingsDocument(const std::string& xml, TCodeConverter* converter) {
  return std::make_unique<TRecordSettingsDocument>(xml, converter);
}
