// The single-table window's result grid: sorting by a title click, the
// key and link columns, following a link by Ctrl+click, the colour
// conditions (cell and control colours, the colour menu and filter), the
// multi-select column's Space key, and the calculator.
#include <algorithm>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/LibRTTI.h"
#include "framework/KnlBase.h"
#include "framework/KnlRadical.h"
#include "framework/SingleCF.h"
#include "platform/data/DBClient.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/variant/Automation.h"
#include "query/KxColorQBE.h"
#include "query/KxQBE.h"
#include "query/libColormanage.h"
#include "text/LibStrs.h"

namespace {

constexpr const char* kMultiSelected = "MultiSelected";
// Separates the names held in linkFields_: LoadLinkFields joins names with it and IsLinkField
// splits on it.
constexpr char kLinkSeparator = '\x03';
// Title font colour of key-field columns, set in gdHeadCalcTitleAttributes.
constexpr TColor kKeyColor = RGB(0, 200, 200);
// Cell font colour of link-field cells, which are also underlined.
constexpr TColor kLinkColor = RGB(0, 0, 255);

// The rows of a "SimpleSql" reply as texts (an array of row arrays).
std::vector<std::vector<std::string>> SqlRows(TBrokers* broker, const std::string& sql, const std::string& columns) {
  // With no broker there are no rows. A reply that is not an array also gives an empty result.
  std::vector<std::vector<std::string>> rows;
  if (broker == nullptr) return rows;
  Variant reply;
  broker->CallServer("SimpleSql",
                     Variant::ArrayOf({Variant(sql), Variant(columns), Variant(broker->DatabaseName()), Variant("N")}),
                     reply);
  if (!reply.IsArray()) return rows;
  // The bounds come from the reply itself, so an array indexed from 1 is read in full.
  for (int r = reply.LowBound(); r <= reply.HighBound(); ++r) {
    const Variant& line = reply.At(r);
    std::vector<std::string> row;
    // An element that is not an array becomes a one-text row, so At() on any later column of it
    // gives "".
    if (line.IsArray())
      for (int c = line.LowBound(); c <= line.HighBound(); ++c) row.push_back(VarToStr(line.At(c)));
    else
      row.push_back(VarToStr(line));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A column past the end of the row reads as empty text, so short rows never throw; e.g. At({"A"},
// 1) gives "".
std::string At(const std::vector<std::string>& row, size_t index) { return index < row.size() ? row[index] : ""; }

// A value as an SQL literal's inside: its quotes doubled.
std::string Literal(const std::string& value) { return ReplaceText(value, "'", "''", true); }

// Resolves the dataset through the published DataSource property. The result is null when the
// control has no such property, it holds no TDataSource, or that source has no dataset.
TDataSet* DataSetOf(TObject* component) {
  if (component == nullptr || !HasProperty(component, "DataSource")) return nullptr;
  auto* source = dynamic_cast<TDataSource*>(GetObjectProp(component, "DataSource"));
  return source != nullptr ? source->DataSet() : nullptr;
}

// True only when a ReadOnly property exists, holds a Boolean and that Boolean is true; a property
// of another type counts as writable.
bool ReadOnlyControl(TObject* control) {
  Variant value;
  return TryGetPropValue(control, "ReadOnly", value) && value.Type() == VarType::Boolean && value.AsBoolean();
}

// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, size_t count) {
  // at walks byte offsets. Each step passes one lead byte and then the continuation bytes
  // (10xxxxxx) after it. E.g. "aéb" with count 2: at goes to 1, then past é's two bytes to 3,
  // giving "aé".
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

}  // namespace

// ---- Set-up ------------------------------------------------------------------------------

void TfrmSingle::SetupResultGrid() {
  TFDBGrid* grid = gdHead();
  // The result grid's cells cannot be typed into.
  grid->ReadOnly = true;
  // Every handler captures this, so the handlers reach into the form. GridDataLive guards the
  // paint and hint handlers that read the datasets.
  grid->OnTitleClick = [this](TObject* s, TColumn* c) { gdHeadTitleButtonClick(s, c); };
  grid->OnCellClick = [this](TObject* s, TColumn* c, TShiftState shift) { gdHeadCellClick(s, c, shift); };
  grid->OnCalcCellColors = [this](TObject* s, TField* f, bool h, TFont* font, TColor& b) {
    gdHeadCalcCellColors(s, f, h, font, b);
  };
  grid->OnCalcTitleAttributes = [this](TObject* s, TField* f, TFont* font, TColor& b) {
    gdHeadCalcTitleAttributes(s, f, font, b);
  };
  grid->OnCalcTitleImage = [this](TObject* s, TField* f, int& image) { gdHeadCalcTitleImage(s, f, image); };
  grid->OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) { gdHeadKeyDown(s, key, shift); };
  grid->OnCellHint = [this](TObject* s, TField* f, std::string& hint) { gdHeadCellHint(s, f, hint); };
  grid->OnMouseMove = [this](TObject* s, TShiftState shift, int x, int y) { gdHeadMouseMove(s, shift, x, y); };
  grid->OnKeyUp = [this](TObject* s, uint16_t& key, TShiftState shift) { gdHeadKeyUp(s, key, shift); };
  // Hints must be on for the texts set by gdHeadCellHint and gdHeadMouseMove to appear.
  grid->SetShowHint(true);
  // The colour-query button is wired only when the form holds a component of that name.
  if (auto* button = dynamic_cast<TToolButton*>(FindComponent("btnColorQuery")))
    button->OnClick = [this](TObject* s) { btnColorQueryClick(s); };
}

// False while the form or its data module is being destroyed. The paint, hint and colour handlers
// check it before touching the datasets.
bool TfrmSingle::GridDataLive() const {
  TdmBase* dm = BaseModule();
  return !IsDestroying() && dm != nullptr && !dm->IsDestroying();
}

// ---- Sorting and titles ------------------------------------------------------------------

void TfrmSingle::gdHeadTitleButtonClick(TObject*, TColumn* column) {
  // Sorting needs the single-table module; with any other module, title clicks do nothing.
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  if (dm == nullptr || column == nullptr || column->Field() == nullptr) return;
  // The multi-select column is never a sort key. The name is compared without regard to case.
  if (SameText(column->Field()->FieldName(), kMultiSelected)) return;
  // The module picks the order. Invalidate repaints the titles so gdHeadCalcTitleImage can show
  // the new sort image.
  dm->SortByField(column->Field()->FieldName());
  gdHead()->Invalidate();
}

void TfrmSingle::gdHeadCalcTitleImage(TObject*, TField* field, int& image) {
  // -1 shows no image. Only the title of the module's current sort field gets one.
  image = -1;
  if (!GridDataLive()) return;
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  if (dm == nullptr || field == nullptr || dm->SortField() != field) return;
  // Descending while a descending index (named after the field) is in use.
  TClientDataSet* cds = dm->cdsMain();
  // Image 1 when the dataset is ordered through a named index with no IndexFieldNames; image 0
  // when it is ordered by IndexFieldNames.
  image = cds->IndexFieldNames().empty() && !cds->IndexName().empty() ? 1 : 0;
}

void TfrmSingle::gdHeadCalcTitleAttributes(TObject*, TField* field, TFont* font, TColor&) {
  if (!GridDataLive()) return;
  TdmBase* dm = BaseModule();
  if (dm == nullptr || field == nullptr || font == nullptr) return;
  // KeyFields is a name list; every column whose field is in it has its title drawn in kKeyColor.
  if (knl::IsListItem(dm->KeyFields(), field->FieldName())) font->SetColor(kKeyColor);
}

// ---- Cells ---------------------------------------------------------------------------------

void TfrmSingle::gdHeadCalcCellColors(TObject* sender, TField* field, bool highlight, TFont* font,
                                      TColor& background) {
  if (font == nullptr || field == nullptr || !GridDataLive()) return;
  // Each cell starts from a black, plain font. A highlighted cell keeps the grid's own selection
  // colour.
  if (!highlight) font->SetColor(clBlack);
  font->SetStyle({});
  // Link styling and colour conditions apply only in mode 0; in other modes cells stay plain.
  if (Mode() != 0) return;
  if (IsLinkField(field->FieldName())) {
    font->SetColor(kLinkColor);
    font->SetStyle(TFontStyles{fsUnderline});
  }
  TdmBase* dm = BaseModule();
  // Condition colours need colour management on, a loaded TColorComponents and an open colour
  // dataset.
  if (!colorManaged_ || colorComponents_ == nullptr || dm == nullptr || !dm->cdsMainColor()->Active()) return;
  // The grid's record is cdsMain's current one while its cell is coloured.
  std::vector<Variant> values;
  // Key values are gathered in KeyFields order. If any key field is missing, the cell gets no
  // condition colour.
  for (const std::string& key : knl::SplitNames(dm->KeyFields())) {
    TField* keyField = dm->cdsMain()->FindField(key);
    if (keyField == nullptr) return;
    values.push_back(keyField->Value());
  }
  if (values.empty()) return;
  // A single key is passed as a bare value and several as an array; e.g. keys "A;B" give [a, b].
  const Variant keyValues = values.size() == 1 ? values[0] : Variant::ArrayOf(values);
  colorComponents_->ApplyCellColors(dynamic_cast<TCustomDBGrid*>(sender), field, background, font,
                                    dm->cdsMainColor(), keyValues, dm->KeyFields());
}

void TfrmSingle::gdHeadCellHint(TObject*, TField* field, std::string& hint) {
  // Cleared first, so a cell that is neither a link nor coloured shows no hint.
  hint.clear();
  if (Mode() != 0 || field == nullptr || !GridDataLive()) return;
  // A non-blank link cell gets the link hint. This takes precedence over any colour message.
  if (!Trim(field->AsString()).empty() && IsLinkField(field->FieldName())) {
    GetLangText("TfrmSingle", "sGridHint", hint, true, "按住CTRL并单击鼠标以跟踪链接");
    return;
  }
  TdmBase* dm = BaseModule();
  if (!colorManaged_ || dm == nullptr || !dm->cdsMainColor()->Active()) return;
  TClientDataSet* colors = dm->cdsMainColor();
  // The colour dataset's gdHead column holds the colour info; its "msg" entry is the hint.
  TField* info = colors->FindField("gdHead");
  if (info == nullptr) return;
  try {
    std::vector<Variant> values;
    std::string names;
    for (const std::string& key : knl::SplitNames(dm->KeyFields())) {
      TField* keyField = dm->cdsMain()->FindField(key);
      if (keyField == nullptr) return;
      values.push_back(keyField->Value());
      // The key names are joined with ";" for a multi-field Locate, in the same order as the
      // values.
      names += (names.empty() ? "" : ";") + key;
    }
    if (values.empty()) return;
    // If the current record has no row in the colour dataset, there is no message.
    if (!colors->Locate(names, values.size() == 1 ? values[0] : Variant::ArrayOf(values), {})) return;
    const std::string message = ColorInfoValue(info->AsString(), "msg");
    // When KxConverter is set, it turns the stored message into display text.
    hint = KxConverter ? KxConverter->ToDisplay(message) : message;
  } catch (const std::exception&) {
    hint.clear();  // colours are decoration
  }
}

void TfrmSingle::gdHeadKeyDown(TObject*, uint16_t& key, TShiftState shift) {
  // Ctrl arms a link only while a hint is up. gdHeadMouseMove sets one only over a non-blank link
  // cell in mode 0.
  if (key == VK_CONTROL) {
    // The mouse rests on a link cell (its hint is up): Ctrl arms the link.
    if (Mode() == 0 && !gdHead()->Hint().empty()) {
      linkArmed_ = true;
      gdHead()->SetCursor(crHandPoint);
    }
    // A Ctrl press ends here, so UpdateCommands does not run for it.
    return;
  }
  // Only Space with no modifier goes further; Shift+Space and similar combinations return before
  // UpdateCommands.
  if (key != VK_SPACE || !shift.Empty()) return;
  TField* field = gdHead()->SelectedField();
  if (field != nullptr && field->FieldName() == kMultiSelected) {
    TDataSet* dataSet = field->DataSet();
    // The row's selection is toggled only on an open, non-empty dataset. The key is zeroed either
    // way, so the grid does nothing more with it.
    if (dataSet != nullptr && dataSet->Active() && !dataSet->IsEmpty())
      gdHead()->SetCurrentRowSelected(!gdHead()->CurrentRowSelected());
    key = 0;
  }
  // This runs for any unmodified Space, whatever column is selected.
  UpdateCommands();
}

// ---- Links ---------------------------------------------------------------------------------

void TfrmSingle::gdHeadMouseMove(TObject*, TShiftState shift, int x, int y) {
  TFDBGrid* grid = gdHead();
  bool overLink = false;
  if (Mode() == 0 && GridDataLive()) {
    const TGridCoord at = grid->MouseCoord(x, y);
    // Title rows give no field, so hovering over titles never counts as a link.
    TField* field = at.Y >= grid->TitleRows() ? grid->ColumnField(at.X) : nullptr;
    if (field != nullptr && IsLinkField(field->FieldName()))
      grid->WithRowRecord(at.Y, [&] { overLink = !Trim(field->AsString()).empty(); });
  }
  std::string hint;
  if (overLink) GetLangText("TfrmSingle", "sGridHint", hint, true, "按住CTRL并单击鼠标以跟踪链接");
  // An empty hint removes the link hint when the mouse leaves a link cell.
  grid->SetHint(hint);
  // Moving with Ctrl held over a link arms it; moving anywhere else disarms it.
  linkArmed_ = overLink && shift.Contains(ssCtrl);
  grid->SetCursor(linkArmed_ ? crHandPoint : crDefault);
}

void TfrmSingle::gdHeadKeyUp(TObject*, uint16_t&, TShiftState) {
  // Releasing any key disarms the link and resets the cursor, not only releasing Ctrl.
  linkArmed_ = false;
  gdHead()->SetCursor(crDefault);
}

bool TfrmSingle::IsLinkField(const std::string& fieldName) const {
  // An empty list or name is never a link. The comparison ignores case and skips blank items.
  if (linkFields_.empty() || fieldName.empty()) return false;
  for (const std::string& item : SplitString(linkFields_, kLinkSeparator))
    if (!item.empty() && SameText(item, fieldName)) return true;
  return false;
}

void TfrmSingle::LoadLinkFields() {
  if (Broker() == nullptr) return;
  try {
    // Reads this program's ADMMR rows; both MR004 and MR005 name a field that acts as a link
    // source.
    const auto rows = SqlRows(Broker(), "SELECT MR004,MR005 FROM ADMMR WHERE MR001= " + QuotedStr(Broker()->ProgramID()),
                              "MR004,MR005");
    for (const auto& row : rows)
      for (size_t c = 0; c < 2; ++c) {
        const std::string name = Trim(At(row, c));
        // Blank names and names already listed are skipped, so each field name is stored once.
        if (name.empty() || IsLinkField(name)) continue;
        // The separator goes only between names; e.g. adding A then B gives A, separator, B.
        linkFields_ += (linkFields_.empty() ? "" : std::string(1, kLinkSeparator)) + name;
      }
    linkArmed_ = false;
  } catch (const std::exception& e) {
    // Without links the grid still shows the result.
    WriteErrorReport(&e, Broker()->ProgramID(), std::string("SingleCF links ") + e.what());
  }
}

void TfrmSingle::gdHeadCellClick(TObject* sender, TColumn* column, TShiftState shift) {
  // Only a Ctrl+click in mode 0 on a column with a field follows a link.
  if (!shift.Contains(ssCtrl) || Mode() != 0 || column == nullptr || column->Field() == nullptr) return;
  if (!IsLinkField(column->Field()->FieldName())) return;
  FollowLink(dynamic_cast<TCustomDBGrid*>(sender), column->Field()->DataSet());
  linkArmed_ = false;
}

std::string TfrmSingle::LinkCondition(const TLinkDefinition& link, const std::string& a, const std::string& b,
                                      int sqlType) {
  // Source names, and likewise target names, are compared trimmed and without regard to case.
  // Equal names mean that one column is used.
  const bool oneSource = SameText(Trim(link.Source1), Trim(link.Source2));
  const bool oneTarget = SameText(Trim(link.Target1), Trim(link.Target2));
  const bool aBlank = Trim(a).empty(), bBlank = Trim(b).empty();
  // One source into one target: e.g. a = O'K gives Target1='O''K'. A blank a gives no condition.
  if (oneSource && oneTarget) return aBlank ? std::string() : link.Target1 + "='" + Literal(a) + "'";
  // Two sources into two targets give both comparisons joined by "and". The condition is empty
  // only when both values are blank.
  if (!oneSource && !oneTarget)
    return aBlank && bBlank ? std::string()
                            : link.Target1 + "='" + Literal(a) + "' and " + link.Target2 + "='" + Literal(b) + "'";
  if (!oneSource)  // two sources into one target column
    return aBlank && bBlank ? std::string() : link.Target1 + "='" + Literal(a + link.Separator + b) + "'";
  // From here on there is one source and two target columns.
  if (aBlank) return {};
  if (!link.Separator.empty()) {
    // One source holding both target values, split at the separator.
    const size_t at = a.find(link.Separator);
    const std::string a1 = a.substr(0, at);
    // When a holds no separator, a1 is the whole of a and a2 is empty.
    const std::string a2 = at == std::string::npos ? std::string() : a.substr(at + link.Separator.size());
    if (Trim(a1).empty() && Trim(a2).empty()) return {};
    const std::string joined = Literal(a1 + link.Separator + a2);
    // SQL type 0 concatenates with + and SUBSTRING, other types with ||. E.g. a = AB-12, separator
    // "-", type 0: SUBSTRING(T1,1,2)+'-'+SUBSTRING(T2,1,2)='AB-12'. The lengths are byte counts.
    if (sqlType == 0)
      return "SUBSTRING(" + link.Target1 + ",1," + std::to_string(a1.size()) + ")+'" + Literal(link.Separator) +
             "'+SUBSTRING(" + link.Target2 + ",1," + std::to_string(a2.size()) + ")='" + joined + "'";
    return link.Target1 + "||'" + Literal(link.Separator) + "'||" + link.Target2 + "='" + joined + "'";
  }
  // One source, two target columns side by side.
  const std::string joinedColumns = link.Target1 + (sqlType == 0 ? "+" : "||") + link.Target2;
  // E.g. type 1 gives T1||T2='…', compared with at most the first 15 characters of a.
  return joinedColumns + "='" + Literal(FirstChars(a, 15)) + "'";
}

bool TfrmSingle::FollowLink(TCustomDBGrid* grid, TDataSet* dataSet) {
  // False means no program was opened.
  if (grid == nullptr || dataSet == nullptr || Broker() == nullptr) return false;
  THourglass hourglass;
  TField* selected = grid->SelectedField();
  // A blank selected value gives nothing to follow.
  if (selected == nullptr || Trim(selected->AsString()).empty()) return false;
  const std::string program = Broker()->ProgramID();
  const std::string name = selected->FieldName();
  // Fetches this program's ADMMR rows that list the field as either source, ordered by MR011.
  // linkOf reads the columns by position.
  const auto rows = SqlRows(Broker(),
                            "SELECT * FROM ADMMR AS ADMMR  WHERE MR001=" + QuotedStr(program) +
                                " and (MR004=" + QuotedStr(name) + " or MR005=" + QuotedStr(name) + ")  order by MR011",
                            "MR002,MR003,MR004,MR005,MR006,MR007,MR008,MR009,MR010,MR011");
  if (rows.empty()) return false;
  // By position: 1 is the selector field, 2 and 3 the sources, 4 the program, 5 and 6 the targets,
  // 7 the separator (not trimmed, so spaces count) and 8 the selector value.
  auto linkOf = [](const std::vector<std::string>& row) {
    TLinkDefinition link;
    link.Selector = Trim(At(row, 1));
    link.Source1 = Trim(At(row, 2));
    link.Source2 = Trim(At(row, 3));
    link.Program = Trim(At(row, 4));
    link.Target1 = Trim(At(row, 5));
    link.Target2 = Trim(At(row, 6));
    link.Separator = At(row, 7);
    link.SelectorValue = Trim(At(row, 8));
    return link;
  };
  // Gives the text of a field of the clicked record; an empty or unknown field name gives "".
  auto text = [&](const std::string& field) {
    TField* f = field.empty() ? nullptr : dataSet->FindField(field);
    return f != nullptr ? f->AsString() : std::string();
  };
  // The first row, the lowest MR011, is used unless it names a selector field.
  TLinkDefinition link = linkOf(rows.front());
  if (!link.Selector.empty()) {
    // The row whose selector value is the record's; rows without one are passed over.
    const std::string value = Trim(text(link.Selector));
    bool found = false;
    for (const auto& row : rows) {
      TLinkDefinition candidate = linkOf(row);
      // Matches exactly after trimming, so case matters. Rows with a blank selector value are
      // never chosen.
      if (candidate.SelectorValue.empty() || candidate.SelectorValue != value) continue;
      link = candidate;
      found = true;
      break;
    }
    if (!found) return false;
  }
  if (link.Program.empty()) return false;
  // The record's source texts become the opened program's condition; a blank condition opens
  // nothing.
  const std::string condition = LinkCondition(link, text(link.Source1), text(link.Source2), SQLType());
  if (condition.empty()) return false;
  // Returns true only after ExecProgram has been called.
  ExecProgram(link.Program, condition);
  return true;
}

// ---- Colour conditions ------------------------------------------------------------------------

void TfrmSingle::LoadColorSettings() {
  if (Broker() == nullptr) return;
  std::string xml;
  try {
    const auto rows = SqlRows(Broker(),
                              "SELECT NH003 FROM $$ADMNH WHERE NH001 = " + QuotedStr(UpperCase(Broker()->ProgramID())),
                              "NH003");
    if (!rows.empty()) xml = At(rows.front(), 0);
  } catch (const std::exception& e) {
    // On error, xml stays empty and the overload below still runs.
    WriteErrorReport(&e, Broker()->ProgramID(), std::string("SingleCF colours ") + e.what());
  }
  LoadColorSettings(xml);
}

void TfrmSingle::LoadColorSettings(const std::string& xml) {
  // A fresh set replaces any earlier one on every call, even for blank XML, so colorComponents_ is
  // non-null after any load.
  colorComponents_ = std::make_unique<TColorComponents>(this);
  if (Trim(xml).empty()) return;
  try {
    colorComponents_->LoadColorComponents("head", xml);
  } catch (const std::exception& e) {
    // A definition that cannot be read colours nothing.
    if (Broker() != nullptr) WriteErrorReport(&e, Broker()->ProgramID(), std::string("SingleCF colours ") + e.what());
  }
}

void TfrmSingle::BuildColorMenu() {
  auto* menu = dynamic_cast<TPopupMenu*>(FindComponent("pmColorCondition"));
  TColorComponent* grid = colorComponents_ ? colorComponents_->FindColorComponent("gdHead") : nullptr;
  // With no menu, no gdHead component or no conditions, the menu is left as it was.
  if (menu == nullptr || grid == nullptr || grid->Conditions.empty()) return;
  menu->Items()->Clear();
  // Owner drawing lets OnDrawItem paint each item in its condition's colours.
  menu->OwnerDraw = true;
  for (size_t i = 0; i < grid->Conditions.size(); ++i) {
    const TColorCondition& condition = grid->Conditions[i];
    const std::string caption = KxConverter ? KxConverter->ToDisplay(condition.Caption) : condition.Caption;
    TMenuItem* item = NewMenuItem(menu->Items(), "mnuColor" + std::to_string(i), caption);
    // The item's Hint holds its condition index as text, which ColorMenuClick reads back.
    item->Hint = std::to_string(i);
    item->OnClick = [this, item](TObject*) { ColorMenuClick(item); };
    // The condition is captured by copy, so drawing keeps the colours it had when the menu was
    // built.
    item->OnDrawItem = [item, condition](TObject*, TCanvas* canvas, const TRect& rect, bool) {
      int64_t back = 0, fore = 0;
      canvas->Brush.Style = bsSolid;
      // Colours are stored as integer text. An unreadable back colour falls back to clWindow; an
      // unreadable font colour leaves the canvas font as it is.
      canvas->Brush.Color = TryStrToInt64(Trim(condition.BackColor), back) ? TColor(back) : clWindow;
      if (TryStrToInt64(Trim(condition.FontColor), fore)) canvas->Font.SetColor(TColor(fore));
      canvas->FillRect(rect);
      canvas->TextOut(rect.Left + 4, rect.Top + 2, StripHotkey(item->Caption()));
    };
  }
}

void TfrmSingle::ColorMenuClick(TMenuItem* item) {
  TColorComponent* grid = colorComponents_ ? colorComponents_->FindColorComponent("gdHead") : nullptr;
  if (grid == nullptr || item == nullptr) return;
  // An unreadable Hint gives -1, which clears every selection.
  const int chosen = StrToIntDef(item->Hint, -1);
  // Exactly the clicked condition ends up selected; all the others are cleared.
  for (size_t i = 0; i < grid->Conditions.size(); ++i) grid->Conditions[i].Selected = int(i) == chosen;
  ApplyColorFilter();
}

bool TfrmSingle::ApplyColorFilter() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return false;
  // Keeps the user's own condition so that it can be stored again and rerun on failure.
  const std::string last = LastMainCondition();
  std::string colorPart;
  if (TColorComponent* grid = colorComponents_ ? colorComponents_->FindColorComponent("gdHead") : nullptr)
    for (const TColorCondition& condition : grid->Conditions)
      if (condition.Selected) colorPart += " ( " + condition.Value + " ) or ";
  std::string condition = last;
  if (!colorPart.empty()) {
    // Removes the trailing "or " (three characters), leaving a trailing space.
    colorPart.resize(colorPart.size() - 3);
    // The last condition is ANDed in unless it is blank or already part of colorPart. E.g. X with
    // A selected gives (X) and ( ( A ) ).
    condition = !Trim(last).empty() && colorPart.find(last) == std::string::npos
                    ? "(" + last + ") and (" + colorPart + ")"
                    : colorPart;
  }
  const std::string prefix = Broker() ? Broker()->DatabaseName() + ".." : std::string();
  // "$$" becomes the database name plus "..", or is removed when there is no broker.
  condition = ReplaceText(condition, "$$", prefix, true);
  bool done = false;
  try {
    THourglass hourglass;
    try {
      // For SQL type 0 with a server object, the top-row limit is sent first; it is 0 when the QBE
      // form shows no limit.
      if (SQLType() == 0 && dm->ServerObject().IsObject()) {
        TQBEForm* qbe = QBEForm();
        OleCall(dm->ServerObject(), "SetTopRow", {Variant(qbe && qbe->RowLimitShown() ? qbe->GetTopRow() : 0)});
      }
      RunMainQuery(dm->cdsMain(), condition, LastMainOrder());
      // The stored condition stays without the colour part, so the next colour filter builds on
      // the user's query.
      SetLastMainCondition(last);
      done = true;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception&) {
      SetLastMainCondition(last);
      if (Broker() != nullptr) Broker()->ShowMessageCode("E", "000032", {Variant("颜色筛选出错！！")});
      // On failure, a message is shown and the plain last condition is rerun.
      RunMainQuery(dm->cdsMain(), last, LastMainOrder());
    }
    // Returns to browse mode and refreshes for the new current record.
    SetMode(0);
    RecordChanged(dm->cdsMain());
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // A failure of the fallback query also lands here.
    ShowQueryFailure(e);
  }
  // The browse page and grid focus are restored after success or failure; only an abort skips
  // this.
  pgHead()->SetActivePage(tbsBrowse());
  if (gdHead()->CanFocus()) gdHead()->SetFocus();
  // True only when the colour query itself ran.
  return done;
}

void TfrmSingle::btnColorQueryClick(TObject*) {
  TColorComponent* grid = colorComponents_ ? colorComponents_->FindColorComponent("gdHead") : nullptr;
  if (colorQbe_ == nullptr || grid == nullptr) return;
  // If the dialog is cancelled, nothing changes.
  if (!colorQbe_->ExecuteColorQBE(colorManaged_, grid->Conditions)) return;
  // Unchecking colour management restores control colours, hides the button, turns management off
  // and rearranges the toolbar. The filter is applied in both cases.
  if (!colorQbe_->IsColorManageChecked()) {
    ResetColors();
    if (auto* button = dynamic_cast<TToolButton*>(FindComponent("btnColorQuery"))) button->SetVisible(false);
    colorManaged_ = false;
    ArrangeToolButtons(ToolBar1());
  }
  ApplyColorFilter();
}

void TfrmSingle::ResetColors() {
  // Does nothing during destruction or before any colour settings are loaded.
  if (colorComponents_ != nullptr && GridDataLive()) colorComponents_->RestoreControlColors();
}

void TfrmSingle::TakeColors(TDataSet* colors) {
  // Colours the controls from the given colour dataset under the same guard as ResetColors.
  if (colorComponents_ != nullptr && GridDataLive()) colorComponents_->ApplyControlColors(colors);
}

// ---- Calculator -----------------------------------------------------------------------------------

void TfrmSingle::btnCalcClick(TObject*) { Calculator(ActiveControl()); }

void TfrmSingle::Calculator(TWinControl* control) {
  if (Broker() == nullptr) return;
  try {
    // Controls are recognised by class name, so descendants count as well.
    const bool grid = control != nullptr && (control->InheritsFrom("TCustomDBGrid") || control->InheritsFrom("TCustomGrid"));
    const bool combo = control != nullptr && control->InheritsFrom("TCustomComboBox");
    const bool edit = control != nullptr && control->InheritsFrom("TCustomEdit");
    TField* field = nullptr;
    if (grid) {
      if (auto* dbGrid = dynamic_cast<TCustomDBGrid*>(control)) field = dbGrid->SelectedField();
    } else if (edit && DataSetOf(control) != nullptr) {
      // For a data-aware edit, the field is DataField on the edit's dataset.
      field = DataSetOf(control)->FindField(GetStrPropByName(control, "DataField"));
    }
    std::string result;
    // For a combo box, or any control that is neither grid nor edit, the calculator opens empty
    // and its result is dropped.
    if (!grid && (combo || !edit)) {
      // Nothing here takes a number: the calculator only shows.
      Broker()->GetCalcValue("", result);
      return;
    }
    // The calculator starts from the field's display text, or from the control's Text when it has
    // no field.
    const std::string shown = field != nullptr ? field->Text() : GetStrPropByName(control, "Text");
    Broker()->GetCalcValue(shown, result);
    result = Trim(result);
    if (result.empty()) return;
    if (field == nullptr) {
      // An unbound edit gets the result as its Text unless it is read-only.
      if (edit && !ReadOnlyControl(control)) SetPropValue(control, "Text", Variant(result));
      return;
    }
    // A read-only field is never changed. For an edit, a disabled or read-only control also keeps
    // its value.
    if (field->ReadOnly() || (!grid && (!control->Enabled() || ReadOnlyControl(control)))) return;
    TDataSet* dataSet = field->DataSet();
    if (dataSet == nullptr || !dataSet->CanModify()) return;
    // The dataset is put into Edit only while the form is editing; in browse mode the result is
    // dropped.
    if (dataSet->State() != dsEdit && dataSet->State() != dsInsert) {
      if (!Editing()) return;
      dataSet->Edit();
    }
    // A percentage shows the value times 100 with "%": the calculator's
    // fraction goes back through the field's own text rule.
    const std::string editText = field->Text();
    // E.g. a field showing "12%" with a result of 0.5 gets the text "50".
    if (editText.ends_with("%")) {
      double value = 0;
      if (!TryStrToFloat(result, value)) return;
      ForceFieldText(field, FloatToStr(value * 100), true);
    } else {
      ForceFieldText(field, result, true);
    }
  } catch (const EAbort&) {
    // Aborts pass through; other errors are swallowed.
    throw;
  } catch (const std::exception&) {
    // The calculator's failure leaves the value as it was.
  }
}
