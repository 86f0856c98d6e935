// The user-defined fields of the single-table window: the prepared edits of
// tbsUDF, their binding and labels, the definitions the server keeps, the
// values it computes when a related field changes, and the F2 lookup.
#include <cstdio>
#include <set>
#include <tuple>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/KxcEdit.h"
#include "controls/LibRTTI.h"
#include "framework/SingleCF.h"
#include "module/CorvaneINI.h"
#include "platform/data/DBClient.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "text/LibStrs.h"

namespace {

// Row r sits at kUdfTop + r*kUdfRowHeight; e.g. row 6 is at 8 + 6*24 = 152. The two columns give
// the x of the left and right edits.
constexpr int kUdfLeftColumn = 100;
constexpr int kUdfRightColumn = 330;
constexpr int kUdfTop = 8;
constexpr int kUdfRowHeight = 24;

// Pads to two digits: 7 gives UDF07 and 51 gives UDF51.
std::string UdfName(int number) {
  char name[8];
  std::snprintf(name, sizeof name, "UDF%02d", number);
  return name;
}

// A settings value of two NUL characters stands for none.
std::string SettingText(const std::string& value) {
  return value == std::string("\0\0", 2) ? std::string() : value;
}

}  // namespace

// Rows 0-5: UDF01-06 left, UDF51-56 right; rows 6-11: UDF07-12 left,
// UDF57-62 right. Tab order pairs the edits of a row.
void TfrmSingle::CreateUdfControls() {
  // Twelve rows of one left and one right edit give 24 edits: UDF01-12 and UDF51-62.
  for (int row = 0; row < 12; ++row) {
    const int top = kUdfTop + row * kUdfRowHeight;
    const int left = row + 1;    // UDF01..UDF12 by row
    const int right = 51 + row;  // UDF51..UDF62 by row
    // E.g. row 0 has captions 1 and 7; row 6 (UDF07, UDF57) has captions 13 and 19.
    const int leftCaption = row < 6 ? row + 1 : row + 7;
    const int rightCaption = row < 6 ? row + 7 : row + 13;
    for (const auto& [number, caption, x] :
         {std::tuple{left, leftCaption, kUdfLeftColumn}, std::tuple{right, rightCaption, kUdfRightColumn}}) {
      // Each edit is 100 by 21 and named "ed" plus the UDF name. It stays hidden until
      // SetupUserFields binds it.
      auto* edit = NewControl<TKxBtnDBEdit>(this, tbsUDF_, "ed" + UdfName(number), x, top, 100, 21);
      edit->SetLabelCaption("自定义项" + std::to_string(caption));
      edit->SetVisible(false);
    }
  }
  // The combos UDF01-12 take the same places as the left edits with the same numbers.
  // SetupUserFields moves the bound ones off-screen.
  for (int number = 1; number <= 12; ++number) {
    auto* combo = NewControl<TKxDBComboBox>(this, tbsUDF_, "cbo" + UdfName(number), kUdfLeftColumn,
                                            kUdfTop + (number - 1) * kUdfRowHeight, 100, 21);
    // A drop-down list allows only picking, not typing.
    combo->SetStyle(csDropDownList);
    combo->DropDownCount = 8;
    combo->SetLabelCaption("自定义项" + std::to_string(number));
    combo->SetVisible(false);
  }
}

void TfrmSingle::LoadUserFields() {
  // Needs the single-table module and a broker; otherwise the fields are left unbound.
  if (dynamic_cast<TdmSingle*>(BaseModule()) == nullptr || Broker() == nullptr) return;
  const std::string program = Broker()->ProgramID();
  // Handlers from earlier definitions are given back before new definitions are loaded.
  UnhookRelatedUdfs();
  try {
    // Definitions with related fields ("Y") hook recomputation; those without ("N") are kept as
    // defaults.
    LoadRelatedUdfs(program, "Z01");
    defaultUdfs_ = LoadUdfDefinitions(program, "Z01", "N");
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // Without definitions the user-defined fields are plain input.
    WriteErrorReport(&e, program, std::string("SingleCF user-defined definitions: ") + e.what());
  }
  // Binding runs even when loading the definitions failed.
  SetupUserFields();
}

// ---- Binding and labels ----------------------------------------------------------------------

void TfrmSingle::SetupUserFields() {
  TfrmBase::SetupUserFields();
  // Counts the bound fields; the count numbers the default labels.
  udfBound_ = 0;
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  const std::string codePage = OwnerCodePage();
  // Code pages 950 and 936 read label column 1; any other code page reads column 2.
  const int labelColumn = codePage == "950" || codePage == "936" ? 1 : 2;
  Variant labels;
  bool labelsRead = false;
  // Tries UDF01 through UDF100. Only names that have both an edit and a field in cdsMain are
  // bound.
  for (int i = 1; i <= 100; ++i) {
    const std::string name = UdfName(i);
    auto* edit = dynamic_cast<TDBEdit*>(FindComponent("ed" + name));
    TField* field = dm->cdsMain()->FindField(name);
    if (edit == nullptr || field == nullptr) continue;
    BindField(edit, dm->dsMain(), name);
    // The field is hidden, so it does not show as a grid column.
    field->SetVisible(false);
    auto* combo = dynamic_cast<TDBComboBox*>(FindComponent("cbo" + name));
    if (combo != nullptr) {
      BindField(combo, dm->dsMain(), name);
      // The combo is bound too, but parked at x = -1000, out of sight.
      combo->SetLeft(-1000);
    }
    // Label rows are fetched once, on the first bound field.
    if (!labelsRead && Broker() != nullptr) {
      labelsRead = true;
      Broker()->QueryData("ADMMD", "03", labels, Variant::ArrayOf({Variant(ServerParam("M11_TABLE"))}));
    }
    ++udfBound_;
    std::string label;
    // When several rows match, the last one wins.
    for (int r = 0; labels.IsArray() && r < VarElementCount(labels); ++r) {
      const Variant row = VarElement(labels, r);
      if (SameText(Trim(VarToStr(VarElement(row, 0))), name)) label = Trim(VarToStr(VarElement(row, labelColumn)));
    }
    if (label.empty()) {
      // Without a label, %d takes the bound count; e.g. the third bound field shows 3 even when it
      // is UDF52.
      GetLangText("TfrmSingle", "sUdfFieldDisplay", label, false, "自定义项%d");
      label = ReplaceText(label, "%d", std::to_string(udfBound_), false);
    }
    field->SetDisplayLabel(label);
    if (auto* kx = dynamic_cast<TKxDBEdit*>(edit)) kx->SetLabelCaption(label);
    if (auto* kx = dynamic_cast<TKxDBComboBox*>(combo)) kx->SetLabelCaption(label);
    edit->SetVisible(true);
  }
}

void TfrmSingle::SetUdfHints() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  TClientDataSet* cds = dm->cdsMain();
  for (int i = 0; i < cds->FieldCount(); ++i) {
    const std::string name = cds->Fields(i)->FieldName();
    // Only UDF fields that have a button edit get hints.
    if (!StartsText("UDF", name)) continue;
    auto* edit = dynamic_cast<TKxBtnDBEdit*>(FindComponent("ed" + name));
    if (edit == nullptr) continue;
    TSettingsDocument* settings = SettingsDocument();
    const std::string source = settings ? SettingText(settings->GetComponentValue(edit->Name(), "DataSource")) : "";
    std::string hint;
    // A data source other than "Custom" gets a "query" hint naming the label; otherwise it gets
    // the phrase-lookup hint. The control's hint adds an "[F2]" prefix.
    if (!source.empty() && !SameText(source, "Custom")) {
      GetLangText("TfrmSingle", "sQuery", hint, true, "%s查询");
      hint = ReplaceText(hint, "%s", edit->LabelCaption(), false);
    } else {
      GetLangText("TfrmSingle", "sHINT_PHRASE", hint, true, "常用语查询");
    }
    edit->SetButtonHint(hint);
    edit->SetHint("[F2]" + hint);
  }
}

// ---- Definitions ---------------------------------------------------------------------------

std::unique_ptr<TUDFFields> TfrmSingle::LoadUdfDefinitions(const std::string& program, const std::string& kind,
                                                           const std::string& filter) {
  auto definitions = std::make_unique<TUDFFields>();
  TBrokers* broker = Broker();
  if (broker == nullptr) return definitions;
  // "Y" keeps definitions with TL012 set, "N" those without, and any other filter keeps all.
  const std::string where = filter == "Y" ? " TL012 <> '' " : filter == "N" ? " TL012 = '' " : " 1=1 ";
  const std::string sql =
      " SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK  LEFT JOIN $$ADMTL ADMTL ON TK001 = TL001 AND TL010 = 'Y' "
      " WHERE " + where + " AND TK003 = 'Y' AND TL005 = " + QuotedStr(kind) + " AND TL003 = " + QuotedStr(program) +
      " ORDER BY TL011 ";
  Variant reply;
  broker->CallServer("SimpleSql",
                     Variant::ArrayOf({Variant(sql), Variant("TL006,TL013,TL012"), Variant(broker->DatabaseName()),
                                       Variant("N")}),
                     reply);
  for (int r = 0; reply.IsArray() && r < VarElementCount(reply); ++r) {
    const Variant row = VarElement(reply, r);
    const std::string target = Trim(VarToStr(VarElement(row, 0)));
    if (target.empty()) continue;  // a group without fields
    TUDFField* udf = definitions->AddUdfField();
    udf->SetTargetField(target);
    udf->SetDefinitionKey(Trim(VarToStr(VarElement(row, 1))));
    // TL012 holds ";"-separated table.field entries. Each is resolved to a main-table field, which
    // may be null.
    for (const std::string& part : SplitString(VarToStr(VarElement(row, 2)), ';')) {
      if (Trim(part).empty()) continue;
      udf->RelatedFields().AddRelatedField(Trim(part))->SetField(UdfRelatedField(Trim(part)));
    }
  }
  return definitions;
}

TField* TfrmSingle::UdfRelatedField(const std::string& text) {
  const size_t dot = text.find('.');
  // Entries must have the form table.field; a text without a dot gives no field.
  if (dot == std::string::npos) return nullptr;
  const std::string table = Trim(text.substr(0, dot));
  const std::string name = Trim(text.substr(dot + 1));
  // Definitions may end a name with a marker character: the name without
  // it counts when the whole name is no field.
  TField* field = MainTableField(table, name);
  // E.g. a name "ABC1" is tried as "ABC" when "ABC1" is no field.
  if (field == nullptr && name.size() > 1) field = MainTableField(table, name.substr(0, name.size() - 1));
  // Fields the dataset made for itself go when it closes: not kept.
  if (field != nullptr && field->Owner() == field->DataSet()) return nullptr;
  return field;
}

void TfrmSingle::LoadRelatedUdfs(const std::string& program, const std::string& kind) {
  // Earlier hooks are undone before the definitions are replaced.
  UnhookRelatedUdfs();
  relatedUdfs_ = LoadUdfDefinitions(program, kind, "Y");
  // Tracks the fields already given a hook.
  std::set<TField*> hooked;
  for (int i = 0; i < relatedUdfs_->Count(); ++i) {
    TUDFRelatedFields& related = relatedUdfs_->GetUdfField(i)->RelatedFields();
    for (int j = 0; j < related.Count(); ++j) {
      TUDFRelatedField* entry = related.GetRelatedField(j);
      TField* field = entry->Field();
      if (field == nullptr) continue;
      // Every entry records the field's handler as it is at that moment. Only the first entry of a
      // field holds the original handler; later entries see the hook.
      entry->SetPreviousOnChange(field->OnChange);
      if (!hooked.insert(field).second) continue;  // one hook per field
      // The hook chains: the earlier handler runs first, then the recomputation.
      field->OnChange = [this, entry](TField* sender) {
        if (entry->PreviousOnChange()) entry->PreviousOnChange()(sender);
        RelatedFieldChanged(sender);
      };
    }
  }
}

// The fields get their own handlers back (the first entry of a field holds it).
void TfrmSingle::UnhookRelatedUdfs() {
  if (!relatedUdfs_) return;
  // Only while the data module (and so its fields) still exists.
  TComponent* dm = DataModule();
  bool present = false;
  // The data module is looked for among the form's components. If it is not there, its fields are
  // not touched.
  for (int i = 0; dm != nullptr && i < ComponentCount() && !present; ++i) present = Components(i) == dm;
  if (present) {
    std::set<TField*> restored;
    for (int i = 0; i < relatedUdfs_->Count(); ++i) {
      const TUDFRelatedFields& related = relatedUdfs_->GetUdfField(i)->RelatedFields();
      for (int j = 0; j < related.Count(); ++j) {
        TUDFRelatedField* entry = related.GetRelatedField(j);
        // Each field is restored once, from its first entry.
        if (entry->Field() != nullptr && restored.insert(entry->Field()).second)
          entry->Field()->OnChange = entry->PreviousOnChange();
      }
    }
  }
  // The definitions are dropped either way.
  relatedUdfs_.reset();
}

// ---- Recomputing -------------------------------------------------------------------------

bool TfrmSingle::QueryUdfValue(const TUDFField* definition, const TStringList* values, Variant& value) {
  value = Variant();
  if (definition == nullptr || Broker() == nullptr) return false;
  // The related values, built here with no value list, go to QueryUdfData under the definition's
  // key.
  QueryUdfData(Broker(), definition->DefinitionKey(), RelatedValues(*definition, values), value);
  return true;
}

void TfrmSingle::RelatedFieldChanged(TField* field) {
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  // Only changes to cdsMain fields trigger recomputation.
  if (dm == nullptr || field == nullptr || field->DataSet() != dm->cdsMain() || !relatedUdfs_) return;
  // One message for the change, also when targets feed further definitions.
  if (udfBusy_.empty()) udfTold_ = false;
  for (int i = 0; i < relatedUdfs_->Count(); ++i) {
    const TUDFField* udf = relatedUdfs_->GetUdfField(i);
    // Skips definitions not related to this field, and those already being computed, so a target
    // that feeds its own source does not recurse.
    if (FindRelatedField(udf->RelatedFields(), field) == nullptr || udfBusy_.count(udf) != 0) continue;
    TField* target = dm->cdsMain()->FindField(udf->TargetField());
    if (target == nullptr) continue;
    udfBusy_.insert(udf);
    try {
      Variant value;
      // Assigning the target can fire its own hook and recompute further definitions inside this
      // loop.
      if (QueryUdfValue(udf, nullptr, value)) dm->AssignUdfValue(target, value, udfTold_);
    } catch (const EAbort&) {
      // The busy mark is removed before rethrowing, so later changes are not blocked.
      udfBusy_.erase(udf);
      throw;
    } catch (const std::exception& e) {
      // The server could not say: the target stays as it was.
      WriteErrorReport(&e, Broker() ? Broker()->ProgramID() : std::string(), std::string("SingleCF QueryUDFData: ") + e.what());
      // Only the first failure in a change shows a message.
      if (!udfTold_ && Broker() != nullptr) Broker()->ShowMessageCode("E", "000032", {Variant(std::string(e.what()))});
      udfTold_ = true;
    }
    udfBusy_.erase(udf);
  }
}

// ---- Lookup ------------------------------------------------------------------------------

void TfrmSingle::KeyF2(uint16_t& key, TWinControl* control) {
  TfrmBase::KeyF2(key, control);
  TdmBase* dm = BaseModule();
  // The base handler runs first. Only controls whose name starts with edUDF get the UDF lookup.
  if (dm == nullptr || control == nullptr || !StartsText("edUDF", control->Name())) return;
  UdfLookup(dm->cdsMain(), control);
  // The key is consumed, so F2 goes no further.
  key = 0;
}

void TfrmSingle::UdfLookup(TDataSet* dataSet, TWinControl* control, const std::string& gridName) {
  TBrokers* broker = Broker();
  if (dataSet == nullptr || control == nullptr || broker == nullptr) return;
  TField* field = nullptr;
  std::string id;
  if (auto* grid = dynamic_cast<TCustomDBGrid*>(control)) {
    // For a grid, id stays empty and the attributes are read per grid field under gridName.
    field = grid->SelectedField();
  } else if (auto* edit = dynamic_cast<TDBEdit*>(control)) {
    field = dataSet->FindField(edit->DataField());
    id = edit->Name();
  }
  if (field == nullptr) return;
  TSettingsDocument* settings = SettingsDocument();
  // Reads a lookup attribute of the named control or of the grid field. A value of two NULs reads
  // as none.
  auto attribute = [&](const char* name) {
    if (settings == nullptr) return std::string();
    return SettingText(id.empty() ? settings->GetFieldValue(gridName, field->FieldName(), name)
                                  : settings->GetComponentValue(id, name));
  };
  const std::string source = attribute("DataSource");
  std::string text;
  if (!source.empty() && !SameText(source, "Custom")) {
    const std::string refFile = attribute("RefFileID");
    // Splits at the first "-": "A-B" gives A and B; without a dash, the result is A and "".
    const size_t dash = refFile.find('-');
    const std::string first = refFile.substr(0, dash);
    const std::string second = dash == std::string::npos ? std::string() : refFile.substr(dash + 1);
    Variant link;
    // If the F2LINK check fails, no lookup is made.
    if (!broker->CheckValue("F2LINK", "01", link, Variant::ArrayOf({Variant("1"), Variant(first), Variant(second)})))
      return;
    // Ten condition slots are filled in RefCondID order. Extra names are ignored, and unknown
    // fields leave "".
    std::vector<Variant> conditions(10, Variant(""));
    const std::vector<std::string> names = SplitString(attribute("RefCondID"), ',');
    for (size_t i = 0; i < names.size() && i < conditions.size(); ++i)
      if (TField* condition = dataSet->FindField(Trim(names[i]))) conditions[i] = Variant(condition->AsString());
    Variant answer;
    broker->LookupData(VarToStr(VarElement(link, 0)), VarToStr(VarElement(link, 1)), Variant::ArrayOf(conditions), "",
                       false, false, 0, attribute("F2Field"), attribute("F2FieldID"), attribute("RefFieldID"), answer);
    if (!answer.IsArray() || VarElementCount(answer) == 0) return;  // nothing chosen: the field stays
    const Variant row = VarElement(answer, 0);
    // The columns of the first chosen row are joined with ","; e.g. [X, Y] gives "X,Y".
    for (int i = 0; i < VarElementCount(row); ++i) text += (i > 0 ? "," : "") + VarToStr(VarElement(row, i));
  } else {
    text = field->AsString();
    // A cancelled phrase window leaves the field as it was.
    if (!broker->GetPhrase(text)) return;
  }
  // Enters Edit only while the form is editing; otherwise the chosen text is dropped.
  if (dataSet->State() != dsEdit && dataSet->State() != dsInsert) {
    if (!Editing()) return;
    dataSet->Edit();
  }
  ForceFieldText(field, text);
}
