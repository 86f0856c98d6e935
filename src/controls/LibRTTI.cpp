/*
 * Run-time-type helpers for forms. Property access by name does nothing, or returns an empty or
 * zero value, when the object or property is missing. Event handlers can be suspended into a saved
 * list and restored from it later. Other helpers write field values past read-only and length
 * limits, recolour or enable controls bound to listed fields, and widen grid columns. The rest
 * copy list-box selections, test a browsing dataset and find the last control by tab order on each
 * page. Each Suspend call pairs with a Resume call through the TMethodList or TDataSourceEvents
 * the caller keeps between them.
 */
#include "controls/LibRTTI.h"

#include <algorithm>

#include "controls/ExtPage.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"

// ---- Property access by name --------------------------------------------------

namespace {

PPropInfo PropOf(TObject* obj, std::string_view name) {
  // A null object or empty name never reaches GetPropInfo, so every ByName helper treats it as a
  // missing property.
  if (!obj || name.empty()) return nullptr;
  return GetPropInfo(obj, name);
}

bool IsEvent(TObject* target, std::string_view name) {
  PPropInfo prop = PropOf(target, name);
  return prop && prop->Kind() == tkMethod;
}

}  // namespace

std::string GetStrPropByName(TObject* obj, std::string_view name) {
  PPropInfo prop = PropOf(obj, name);
  return prop ? GetStrProp(obj, prop) : std::string();
}

void SetStrPropByName(TObject* obj, std::string_view name, const std::string& value) {
  if (PPropInfo prop = PropOf(obj, name)) SetStrProp(obj, prop, value);
}

int64_t GetOrdPropByName(TObject* obj, std::string_view name) {
  PPropInfo prop = PropOf(obj, name);
  return prop ? GetOrdProp(obj, prop) : 0;
}

void SetOrdPropByName(TObject* obj, std::string_view name, int64_t value) {
  if (PPropInfo prop = PropOf(obj, name)) SetOrdProp(obj, prop, value);
}

TMethod GetMethodPropByName(TObject* obj, std::string_view name) {
  PPropInfo prop = PropOf(obj, name);
  // Kind is checked so that a string or ordinal property of that name gives an empty TMethod
  // rather than a misread.
  return prop && prop->Kind() == tkMethod ? GetMethodProp(obj, prop) : TMethod();
}

void SetMethodPropByName(TObject* obj, std::string_view name, const TMethod& value) {
  PPropInfo prop = PropOf(obj, name);
  if (prop && prop->Kind() == tkMethod) SetMethodProp(obj, prop, value);
}

// ---- Event switching -------------------------------------------------------------

const std::vector<std::string>& DataSetEventNames() {
  static const std::vector<std::string> names = {"AfterEdit",   "AfterInsert",  "AfterOpen", "AfterPost",
                                                 "BeforeEdit",  "BeforeInsert", "BeforeOpen", "BeforePost",
                                                 "BeforeScroll", "AfterScroll"};
  return names;
}

void SuspendEvents(TObject* target, const std::vector<std::string>& names, TMethodList& saved) {
  saved.clear();
  for (const auto& name : names) {
    // An entry is pushed for every name, with an empty Name when there is no such event, so saved
    // matches names one for one.
    TMyMethod entry;
    if (IsEvent(target, name)) {
      entry.Name = name;
      entry.Handler = GetMethodProp(target, name);
      // The event stays empty until ResumeEvents puts the saved handler back.
      SetMethodProp(target, name, TMethod());
    }
    saved.push_back(entry);
  }
}

// Backwards, so that a name given twice ends with the handler taken first
// (the second entry holds the none the first one left).
void ResumeEvents(TObject* target, const TMethodList& saved) {
  for (auto entry = saved.rbegin(); entry != saved.rend(); ++entry)
    if (IsEvent(target, entry->Name)) SetMethodProp(target, entry->Name, entry->Handler);
}

void SuspendDataSetEvents(TDataSet* dataSet, TMethodList& saved) {
  SuspendEvents(dataSet, DataSetEventNames(), saved);
}

void ResumeDataSetEvents(TDataSet* dataSet, const TMethodList& saved) { ResumeEvents(dataSet, saved); }

void SuspendDataSourceEvents(TDataSource* dataSource, TDataSourceEvents& saved) {
  // Reset first, so a null source leaves empty lists and a null DataSet, and resuming then
  // restores nothing.
  saved = TDataSourceEvents();
  if (!dataSource) return;
  // The dataset is captured now, so Resume restores the handlers on that dataset even if the
  // source points elsewhere meanwhile.
  saved.DataSet = dataSource->DataSet();
  SuspendEvents(saved.DataSet, DataSetEventNames(), saved.DataSetEvents);
  SuspendEvents(dataSource, {"OnDataChange", "OnStateChange"}, saved.SourceEvents);
}

void ResumeDataSourceEvents(TDataSource* dataSource, const TDataSourceEvents& saved) {
  ResumeEvents(saved.DataSet, saved.DataSetEvents);
  ResumeEvents(dataSource, saved.SourceEvents);
}

// ---- Fields and controls ----------------------------------------------------------

bool ForceFieldText(TField* field, const std::string& text, bool editText) {
  if (!field) return false;
  struct ReadOnlyRestore {
    TField* f;
    bool was;
    ~ReadOnlyRestore() { f->SetReadOnly(was); }
  } restore{field, field->ReadOnly()};
  field->SetReadOnly(false);
  const TFieldType type = field->DataType();
  // Numeric fields with editText go through SetText and skip the length cut below.
  if (editText && (type == ftSmallint || type == ftInteger || type == ftFloat)) {
    field->SetText(text);
    return true;
  }
  std::string value = text;
  // Only sized string fields are cut, measured in the dataset's code page. With Size 10 and a text
  // 12 units long, the value is cut down to 10.
  if (type != ftMemo && field->Size() > 0 && (type == ftString || type == ftFixedChar || type == ftWideString)) {
    const int codePage = field->DataSet() ? field->DataSet()->DatabaseCodePage() : 936;
    if (CodePageLength(value, codePage) > field->Size()) value = CutToCodePageLength(value, codePage, field->Size());
  }
  field->SetAsString(value);
  return true;
}

namespace {

// Cuts at the separator into trimmed parts, stopping at the first empty one.
std::vector<std::string> FieldParts(const std::string& list, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Using <= lets a trailing separator yield an empty last part that ends the loop. For example,
  // "A, B,,C" gives only A and B.
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    std::string part = Trim(std::string_view(list).substr(start, end - start));
    if (part.empty()) break;
    parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

bool BoundToOneOf(TComponent* component, const std::vector<std::string>& fields) {
  if (!HasProperty(component, "DataField")) return false;
  const std::string dataField = GetStrPropByName(component, "DataField");
  // Field names compare without regard to case.
  return std::any_of(fields.begin(), fields.end(), [&](const std::string& f) { return SameText(f, dataField); });
}

}  // namespace

void SetColorByFields(TComponent* window, const std::string& fields, char separator, TColor color) {
  if (!window) return;
  const std::vector<std::string> names = FieldParts(fields, separator);
  for (int i = 0; i < window->ComponentCount(); ++i) {
    TComponent* component = window->Components(i);
    if (!BoundToOneOf(component, names)) continue;
    // Combo boxes, radio groups and check boxes change only to HighlightFieldColor; any other
    // colour leaves them as they are.
    const bool picky = dynamic_cast<TDBComboBox*>(component) || dynamic_cast<TDBRadioGroup*>(component) ||
                       dynamic_cast<TDBCheckBox*>(component);
    if (picky && color != HighlightFieldColor) continue;
    SetOrdPropByName(component, "Color", color);
  }
}

void SetEnabledByFields(TComponent* window, const std::string& fields, char separator, bool enabled) {
  if (!window) return;
  std::vector<std::string> names;
  // Only the text before the first space of each part is kept, so a part "Qty 10" matches the
  // field Qty.
  for (std::string& part : FieldParts(fields, separator)) names.push_back(part.substr(0, part.find(' ')));
  for (int i = 0; i < window->ComponentCount(); ++i) {
    TComponent* component = window->Components(i);
    if (BoundToOneOf(component, names)) SetOrdPropByName(component, "Enabled", enabled ? 1 : 0);
  }
}

void FitGridColumns(TCustomDBGrid* grid) {
  if (!grid) return;
  TDataSet* dataSet = grid->DataSet();
  if (!dataSet || !dataSet->Active() || dataSet->FieldCount() == 0) return;
  const int columns = grid->ColumnCount();
  if (columns == 0) return;
  struct EnabledRestore {
    TCustomDBGrid* g;
    bool was;
    ~EnabledRestore() { g->SetEnabled(was); }
  } restore{grid, grid->Enabled()};
  // The grid stays disabled while widths change; the destructor restores its former state.
  grid->SetEnabled(false);
  const int first = grid->IndicatorCols();
  // The total counts indicator and data columns at one pixel of grid line each, plus the
  // scroll-bar allowance and 2.
  int total = HorizontalScrollBarHeight + 2;
  for (int col = 0; col < first + columns; ++col) total += grid->ColWidths(col) + 1;
  if (total < grid->ClientWidth()) {
    // Spare width goes equally to data columns only. With client 500, total 440 and 4 columns,
    // each gets 15; the remainder of the division is left unused.
    const int extra = (grid->ClientWidth() - total) / columns;
    for (int col = first; col < first + columns; ++col) grid->SetColWidths(col, grid->ColWidths(col) + extra);
  } else if (grid->Parent()) {
    // When the columns overflow, the parent is widened to the full total instead of the columns
    // being narrowed.
    grid->Parent()->SetClientWidth(total);
  }
}

void AddSelectedItems(TCustomListBox* source, TCustomListBox* target) {
  if (!source || !target) return;
  TItemStrings* from = source->Items();
  TItemStrings* to = target->Items();
  for (int i = 0; i < from->Count(); ++i) {
    if (!source->Selected(i)) continue;
    const std::string& text = from->Strings(i);
    bool held = false;
    // Text already in the target is skipped by exact comparison, so repeated calls add each item
    // once.
    for (int j = 0; j < to->Count() && !held; ++j) held = to->Strings(j) == text;
    if (!held) to->Add(text);
  }
}

bool IsBrowsing(TDataSet* dataSet) {
  if (!dataSet) return false;
  try {
    if (!dataSet->Active()) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Bof and Eof together mean an empty dataset, which does not count as browsing.
  return dataSet->State() == dsBrowse && !(dataSet->Bof() && dataSet->Eof());
}

std::string ComponentName(const TComponent* component) { return component ? component->Name() : std::string(); }

// ---- Page control ---------------------------------------------------------------

TComponent* LastControls(TExtPageControl* pageControl, std::vector<std::string>& names) {
  if (!pageControl) return nullptr;
  int count = pageControl->PageCount();
  // A trailing TbsBrowse and then a TbsUDF page are left out, only in that order, and at most 16
  // pages are scanned.
  if (count > 0 && pageControl->Pages(count - 1)->Name() == "TbsBrowse") --count;
  if (count > 0 && pageControl->Pages(count - 1)->Name() == "TbsUDF") --count;
  count = std::min(count, 16);
  TComponent* owner = pageControl->Owner();
  std::string last;
  for (int p = 0; p < count && owner; ++p) {
    TTabSheet* page = pageControl->Pages(p);
    TWinControl* best = nullptr;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* control = dynamic_cast<TWinControl*>(owner->Components(i));
      // Candidates belong to the page control's owner, sit directly on the page, and are visible
      // and enabled.
      if (!control || control->Parent() != page || !control->Visible() || !control->Enabled()) continue;
      // The highest TabOrder wins; on a tie the first one found stays.
      if (!best || control->TabOrder() > best->TabOrder()) best = control;
    }
    if (best) {
      names.push_back(best->Name());
      last = best->Name();
    }
  }
  // Returns the control chosen on the last page that had one, found again by name; names gets one
  // entry per such page.
  return last.empty() ? nullptr : owner->FindComponent(last);
}
