/*
 * Reads a colour definition document into a list of coloured items, binds each item to a control
 * of the window found by name, and applies the colours of a server-computed colour dataset to grid
 * cells and to plain controls. LoadColorComponents fills the list that every other method walks.
 * In the body section each item other than "gdBody1" stands for a column of that grid.
 * SaveControlColors records each control's own colours; ApplyControlColors changes only
 * backgrounds whose saved colour is white, window or highlight text; RestoreControlColors puts the
 * saved colours back.
 */
#include "query/libColormanage.h"

#include "platform/core/Exceptions.h"
#include "platform/data/DB.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBGrids.h"
#include "platform/xml/XmlDom.h"
#include "text/LibStrs.h"

namespace {

// A colour of an info text or a condition: a decimal number (negative ones
// are system colours); EConvertError for anything else.
TColor ColorOf(const std::string& text) {
  // The text is trimmed before parsing, so " 255 " gives 255. A text such as "red" raises
  // EConvertError, which both Apply methods catch.
  int64_t value = 0;
  if (!TryStrToInt64(Trim(text), value)) throw EConvertError("'" + text + "' is not a colour");
  return TColor(value);
}

// Inverts each channel: red (255,0,0) becomes (0,255,255).
TColor Complement(TColor c) { return RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c)); }

// Grids are coloured per cell through ApplyCellColors, so the control-wide methods skip anything
// derived from either grid base class.
bool IsGridControl(const TControl* control) {
  return control != nullptr && (control->InheritsFrom("TCustomGrid") || control->InheritsFrom("TCustomDBGrid"));
}

}  // namespace

// Takes the text after the first "NAME=" up to the next ";" or the end. For
// "bkcolor=255;colorx=0", "bkcolor" gives "255" and "colorx" gives "0".
std::string ColorInfoValue(const std::string& info, const std::string& name) {
  const std::string key = name + "=";
  const size_t at = info.find(key);
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size();
  const size_t end = info.find(';', begin);
  std::string value = info.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  return value == "'" ? std::string() : value;
}

TColorComponents::TColorComponents(TComponent* window) : window_(window) {}

TColorComponents::~TColorComponents() = default;

void TColorComponents::LoadColorComponents(const std::string& section, const std::string& xml) {
  // Cleared first, so a failed load leaves the collection empty rather than holding the previous
  // section.
  items_.clear();
  TXmlNodeList components;
  try {
    TXmlDocument document;
    document.LoadXML(xml);
    // The section text goes into the XPath as it stands.
    components = document.DocumentElement().SelectNodes("//colormanager/" + section + "/component[@enable=\"Y\"]");
  } catch (const std::exception&) {
    // Any parse or XPath failure becomes this one fixed message; the underlying message is
    // dropped.
    throw Exception("颜色管理xml格式错误");
  }
  const bool body = SameText(section, "body");
  for (int i = 0; i < components.Count(); ++i) {
    const TXmlNode node = components.Item(i);
    auto item = std::make_unique<TColorComponent>();
    item->Name = node.GetAttribute("name");
    // In the body section, a component other than "gdBody1" names a column: its Column is its own
    // name and its control is the grid "gdBody1". Elsewhere, and for "gdBody1" itself, Column
    // stays empty and the control of that name is used.
    const bool wholeControl = !body || SameText(item->Name, "gdBody1");
    if (!wholeControl) item->Column = item->Name;
    // With no window, or no TControl of that name, Component stays null. Such items are skipped by
    // every colouring method and never match FindColorComponent.
    if (window_ != nullptr)
      item->Component = dynamic_cast<TControl*>(window_->FindComponent(wholeControl ? item->Name : "gdBody1"));
    const TXmlNodeList conditions = node.SelectNodes("condition");
    for (int c = 0; c < conditions.Count(); ++c) {
      const TXmlNode condition = conditions.Item(c);
      TColorCondition rule;
      rule.Value = condition.GetAttribute("value");
      rule.FontColor = condition.GetAttribute("colorx");
      rule.BackColor = condition.GetAttribute("bkcolor");
      rule.Caption = condition.GetAttribute("msg");
      item->Conditions.push_back(rule);
    }
    items_.push_back(std::move(item));
  }
}

// Matches the bound control's name, not the item's Name, so a body column is found as "gdBody1"
// plus its column. Both comparisons ignore case.
TColorComponent* TColorComponents::FindColorComponent(const std::string& name, const std::string& column) const {
  for (const auto& item : items_)
    if (item->Component != nullptr && SameText(item->Component->Name(), name) && SameText(item->Column, column))
      return item.get();
  return nullptr;
}

// The control is not checked; an empty column matches the first whole-control item.
TColorComponent* TColorComponents::FindColorColumn(const std::string& column) const {
  for (const auto& item : items_)
    if (SameText(item->Column, column)) return item.get();
  return nullptr;
}

bool TColorComponents::ApplyCellColors(TCustomDBGrid* grid, TField* field, TColor& brush, TFont* font,
                                       TDataSet* colors, const Variant& keyValues, const std::string& keyFields) {
  // Nothing to colour counts as success, and brush and font are left as they are.
  if (grid == nullptr || field == nullptr || colors == nullptr || !colors->Active()) return true;
  bool anyColumnIsField = false;
  for (const auto& item : items_)
    if (!item->Column.empty() && SameText(item->Column, field->FieldName())) anyColumnIsField = true;
  // Whether the colour dataset holds one info column named after the grid, which covers the whole
  // row.
  const bool gridField = colors->FindField(grid->Name()) != nullptr;
  bool ok = true;
  for (const auto& item : items_) {
    if (item->Component != grid) continue;
    try {
      // An item colours only its own column's cells. A whole-grid item colours every cell of the
      // row only when that grid column exists and no column item names this field. Example: field
      // "gdBody1" in the dataset, one whole-grid item and no column items makes byColumn false for
      // every field.
      const bool byColumn = !gridField || !item->Column.empty() || anyColumnIsField;
      if (byColumn && !SameText(item->Column, field->FieldName())) continue;
      // The key list uses "," but Locate takes ";". When no record is found, the cell keeps its
      // colours.
      if (!colors->Locate(ReplaceText(keyFields, ",", ";", true), keyValues, {})) continue;
      TField* infoField = colors->FindField(item->Column.empty() ? grid->Name() : item->Column);
      const std::string info = infoField != nullptr ? infoField->AsString() : std::string();
      if (info.empty()) continue;
      const std::string back = ColorInfoValue(info, "bkcolor");
      const std::string fore = ColorInfoValue(info, "colorx");
      // Each matching item overwrites what earlier items set, and the brush changes even when font
      // is null.
      if (!back.empty()) brush = ColorOf(back);
      if (font != nullptr) {
        if (!fore.empty()) font->SetColor(ColorOf(fore));
        TFontStyles style = font->Style();
        // In cells, styles are only added to the font's current style, never removed.
        if (ColorInfoValue(info, "bold") == "Y") style.Include(fsBold);
        if (ColorInfoValue(info, "italic") == "Y") style.Include(fsItalic);
        font->SetStyle(style);
        // Text in the colour of its background would vanish.
        if (brush == font->Color()) font->SetColor(Complement(brush));
      }
    } catch (const std::exception&) {
      // A bad colour makes the result false, but the loop goes on with the remaining items.
      ok = false;
    }
  }
  return ok;
}

void TColorComponents::ApplyControlColors(TDataSet* colors) {
  // The dataset's current record is used as it stands.
  if (colors == nullptr || !colors->Active() || colors->IsEmpty()) return;
  for (const auto& item : items_) {
    TControl* control = item->Component;
    if (control == nullptr || IsGridControl(control) || control->Font() == nullptr) continue;
    TField* infoField = colors->FindField(control->Name());
    const std::string info = infoField != nullptr ? infoField->AsString() : std::string();
    try {
      TFont* font = control->Font();
      // The style is cleared first, so bold or italic from an earlier record does not remain when
      // the info text lacks them.
      font->SetStyle({});
      const std::string back = ColorInfoValue(info, "bkcolor");
      const std::string fore = ColorInfoValue(info, "colorx");
      const TColor saved = item->SavedColor;
      // SavedColor starts as clWhite, so without SaveControlColors every control qualifies.
      if (!back.empty() && (saved == clWhite || saved == clWindow || saved == clHighlightText))
        control->SetColor(ColorOf(back));
      if (!fore.empty()) {
        const TColor color = ColorOf(fore);
        // Compared with the background as it is after the change above, so the text never takes
        // its background's colour.
        font->SetColor(color == control->Color() ? Complement(color) : color);
      }
      TFontStyles style;
      if (ColorInfoValue(info, "bold") == "Y") style.Include(fsBold);
      if (ColorInfoValue(info, "italic") == "Y") style.Include(fsItalic);
      font->SetStyle(style);
    } catch (const std::exception&) {
      // A bad colour falls back to white and a plain font, not to the saved colours.
      control->SetColor(clWhite);
      control->Font()->SetStyle({});
    }
  }
}

// Needs to run before ApplyControlColors, since the saved colour decides which backgrounds may
// change and is what RestoreControlColors puts back.
void TColorComponents::SaveControlColors() {
  for (const auto& item : items_) {
    TControl* control = item->Component;
    if (control == nullptr || IsGridControl(control)) continue;
    // The whole font is copied, but RestoreControlColors puts back only its colour and style.
    if (control->Font() != nullptr) item->SavedFont.Assign(control->Font());
    item->SavedColor = control->Color();
  }
}

void TColorComponents::RestoreControlColors() {
  for (const auto& item : items_) {
    TControl* control = item->Component;
    if (control == nullptr || IsGridControl(control)) continue;
    if (control->Font() != nullptr) {
      control->Font()->SetColor(item->SavedFont.Color());
      control->Font()->SetStyle(item->SavedFont.Style());
    }
    control->SetColor(item->SavedColor);
  }
}
