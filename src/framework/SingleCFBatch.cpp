// The single-table window's batch menu and multi-selection, the record
// attachments (ATTACH rows and the attachment object), the key and required
// marking of the edits after the grid view is loaded, and the editable
// combo boxes that must be filled.
#include <algorithm>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/LibRTTI.h"
#include "framework/KnlBase.h"
#include "framework/KnlRadical.h"
#include "framework/SingleCF.h"
#include "platform/data/DBClient.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/variant/Automation.h"
#include "text/LibStrs.h"

namespace {

// The class the attachment object is created from in ShowAttachments; the same text is put into
// the message shown when that creation fails.
constexpr const char* kAttachmentProgId = "ClipraC.Class1";
// AfterLoadView sets the required colour first and this one after it, so an edit on a field that
// is both key and required ends up in this colour.
constexpr TColor kKeyColor = RGB(0, 200, 200);
constexpr TColor kRequiredColor = RGB(255, 255, 175);
// The height of a horizontal scroll bar, which the stretched columns leave free.
constexpr int kScrollBarHeight = 17;

// A missing component, or one without a Boolean Enabled property, counts as disabled.
// UpdateBatchCommands therefore switches batch print off when miDirectPrint or btnPrint is absent.
bool ItemEnabled(TComponent* owner, const char* name) {
  TComponent* component = owner->FindComponent(name);
  if (component == nullptr) return false;
  Variant value;
  return TryGetPropValue(component, "Enabled", value) && value.Type() == VarType::Boolean && value.AsBoolean();
}

// The dataset behind a control's DataSource property. It is nullptr when the control has no such
// property or when the property does not hold a TDataSource. Callers compare the result with
// cdsMain to keep only the controls bound to it.
TDataSet* DataSetOf(TObject* component) {
  if (component == nullptr || !HasProperty(component, "DataSource")) return nullptr;
  auto* source = dynamic_cast<TDataSource*>(GetObjectProp(component, "DataSource"));
  return source != nullptr ? source->DataSet() : nullptr;
}

// The fields of the "cdsMain" items of a field group list.
std::vector<std::string> MainFields(const std::string& groupList) {
  std::vector<std::string> fields;
  for (const knl::TFieldGroup& group : knl::ParseFieldGroups(groupList))
    if (SameText(group.DataSetName, "cdsMain")) fields.insert(fields.end(), group.Fields.begin(), group.Fields.end());
  return fields;
}

// The comparison ignores case, so field names from the group lists match DataField texts written
// in another case.
bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

}  // namespace

// ---- Batch menu and multi-selection ------------------------------------------------------------

void TfrmSingle::SetupBatchMenu() {
  // P1's click recomputes the batch commands each time the menu opens, so they follow the current
  // mode and print rights. The miBB* items and the plain mi* items share the same handlers.
  if (auto* batch = dynamic_cast<TMenuItem*>(FindComponent("P1"))) batch->OnClick = [this](TObject* s) { P1Click(s); };
  auto wire = [this](const char* name, TNotifyEvent handler) {
    if (auto* item = dynamic_cast<TMenuItem*>(FindComponent(name))) item->OnClick = std::move(handler);
  };
  wire("miBBPrint", [this](TObject* s) { miBBPrintClick(s); });
  wire("miBBSelectAll", [this](TObject* s) { miBBSelectAllClick(s); });
  wire("miSelectAll", [this](TObject* s) { miBBSelectAllClick(s); });
  wire("miBBUnSelectAll", [this](TObject* s) { miBBUnSelectAllClick(s); });
  wire("miUnSelectAll", [this](TObject* s) { miBBUnSelectAllClick(s); });
}

void TfrmSingle::UpdateBatchCommands() {
  // Select all needs everything print needs plus Browse mode (0). For example, in Edit mode (1)
  // with printing allowed, batch print stays enabled, but the selection commands are disabled and
  // the MultiSelected column is hidden.
  const bool print = ItemEnabled(this, "miDirectPrint") && ItemEnabled(this, "btnPrint") && HasReport();
  Enable("miBBPrint", print);
  const bool select = Mode() == 0 && print;
  for (const char* name : {"miBBSelectAll", "miBBUnSelectAll", "miSelectAll", "miUnSelectAll"}) Enable(name, select);
  SetMultiSelectShown(select);
}

// The column and the grid's selection go together: without the grid's
// multi-select option a double click or Space on the column toggles
// nothing. Either is switched only when it changes, as the grid forgets
// its selection when its layout changes.
void TfrmSingle::SetMultiSelectShown(bool shown) {
  if (auto* dm = dynamic_cast<TdmSingle*>(BaseModule()); dm != nullptr && dm->MultiSelectShown() != shown)
    dm->ShowMultiSelect(shown);
  TDBGridOptions options = gdHead_->DBOptions();
  // The options are left untouched when they already agree, because any change makes the grid drop
  // its selected rows.
  if (options.Contains(dgMultiSelect) == shown) return;
  if (shown)
    options.Include(dgMultiSelect);
  else
    options.Exclude(dgMultiSelect);
  gdHead_->SetDBOptions(options);
}

bool TfrmSingle::MultiSelectOn() const { return gdHead_->DBOptions().Contains(dgMultiSelect); }

void TfrmSingle::miBBSelectAllClick(TObject*) {
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  // Without the grid's multi-select option, SetCurrentRowSelected would mark nothing, so the
  // command does nothing.
  if (dm == nullptr || !MultiSelectOn()) return;
  pgHead_->SetActivePage(tbsBrowse_);
  TClientDataSet* cds = dm->cdsMain();
  if (!cds->Active() || cds->IsEmpty()) return;
  // The fetched records only: selecting all fetches no further packets.
  const bool fetch = dm->FetchOnScroll();
  dm->SetFetchOnScroll(false);
  // The bookmark brings the cursor back to the record the user was on. DisableControls keeps the
  // grid from repainting once per record. On an exception the fetch setting and the controls are
  // restored before rethrowing.
  const TBookmark here = cds->GetBookmark();
  cds->DisableControls();
  try {
    // Each step makes the next record current, and the grid adds that current record to its
    // selected rows.
    for (cds->First(); !cds->Eof(); cds->Next()) gdHead_->SetCurrentRowSelected(true);
    cds->GotoBookmark(here);
  } catch (...) {
    cds->EnableControls();
    dm->SetFetchOnScroll(fetch);
    throw;
  }
  cds->EnableControls();
  dm->SetFetchOnScroll(fetch);
}

void TfrmSingle::miBBUnSelectAllClick(TObject*) { gdHead_->ClearSelection(); }

void TfrmSingle::miBBPrintClick(TObject*) {
  TdmBase* dm = BaseModule();
  // PrintRecord runs on the current record, so the loop moves the cursor to each bookmark of a
  // local vector of the selected rows.
  if (dm == nullptr || gdHead_->SelectedRows().empty()) return;
  TClientDataSet* cds = dm->cdsMain();
  const std::vector<TBookmark> rows = gdHead_->SelectedRows();
  cds->DisableControls();
  try {
    for (const TBookmark& row : rows) {
      cds->GotoBookmark(row);
      PrintRecord();
    }
  } catch (...) {
    cds->EnableControls();
    throw;
  }
  // The selection is cleared only after every record has printed, so a print that throws leaves
  // the selection in place for another try.
  gdHead_->ClearSelection();
  cds->EnableControls();
}

// ---- Attachments -------------------------------------------------------------------------------

void TfrmSingle::LoadAttachmentKeys() {
  attachmentKeys_.clear();
  TBrokers* broker = Broker();
  if (broker == nullptr) return;
  // Only rows of this program and company are fetched; DISTINCT lists a record once however many
  // attachments it has.
  const std::string sql = " SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = " + QuotedStr(broker->ProgramID()) +
                          " AND CompanyID = " + QuotedStr(broker->CompanyID());
  try {
    Variant reply;
    broker->CallServer("SimpleSql",
                       Variant::ArrayOf({Variant(sql), Variant("KeyValues"), Variant(broker->DatabaseName()),
                                         Variant("N")}),
                       reply);
    // A row may come back as an array, in which case its first element is the KeyValues text, or
    // as a single value. A reply that is not an array leaves the list empty.
    for (int r = 0; reply.IsArray() && r < VarElementCount(reply); ++r) {
      const Variant row = VarElement(reply, r);
      attachmentKeys_.push_back(VarToStr(row.IsArray() ? VarElement(row, 0) : row));
    }
  } catch (const std::exception& e) {
    // Without the list no record shows attachments; the records themselves stand.
    WriteErrorReport(&e, broker->ProgramID(), std::string("SingleCF attachments ") + e.what());
  }
  // The list is sorted and deduplicated even after a failed call. HasAttachments relies on this
  // order for binary_search and AfterDeleteApplied for lower_bound.
  std::sort(attachmentKeys_.begin(), attachmentKeys_.end());
  attachmentKeys_.erase(std::unique(attachmentKeys_.begin(), attachmentKeys_.end()), attachmentKeys_.end());
}

bool TfrmSingle::HasAttachments() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr || !dm->cdsMain()->Active() || dm->cdsMain()->IsEmpty()) return false;
  // The current key is joined with "||", the same form as the stored KeyValues. Two key values
  // "A01" and "2" are looked up as "A01||2".
  return std::binary_search(attachmentKeys_.begin(), attachmentKeys_.end(), CurrentKeyText("||"));
}

bool TfrmSingle::ShowAttachments() {
  TdmBase* dm = BaseModule();
  TBrokers* broker = Broker();
  // Insert mode (2) has no saved record to attach to. Outside Edit mode (1), the miLast command
  // must also be enabled.
  if (dm == nullptr || broker == nullptr || !attachments_ || Mode() == 2) return false;
  if (Mode() != 1 && !ItemEnabled(this, "miLast")) return false;
  if (!dm->cdsMain()->Active() || dm->cdsMain()->IsEmpty()) return false;
  const std::string keyValues = CurrentKeyText("||");
  std::string keyNames;
  // The key names are joined the same way as the values, in the same order. Key fields Code and
  // Line give "Code||Line", paired with a value text such as "A01||2".
  for (const std::string& name : knl::SplitNames(dm->KeyFields())) keyNames += (keyNames.empty() ? "" : "||") + name;
  Variant clip;
  try {
    // EOleError here means the class cannot be created on this machine; no other step has run yet.
    clip = CreateOleObject(kAttachmentProgId);
  } catch (const EOleError&) {
    // Nothing on this machine keeps attachments: say so rather than nothing.
    std::string text;
    GetLangText("TfrmSingle", "sNoAttachments", text, true, "没有可以打开附件的程序 (%s)");
    broker->ShowMessageCode("E", "000032", {Variant(ReplaceText(text, "%s", kAttachmentProgId, true))});
    return false;
  }
  try {
    // Init takes a single array holding company, user, program, key values, key names and "1", in
    // that order.
    OleCall(clip, "Init",
            {Variant::ArrayOf({Variant(broker->CompanyID()), Variant(broker->UserID()), Variant(broker->ProgramID()),
                               Variant(keyValues), Variant(keyNames), Variant("1")})});
    try {
      // Only a failure to set the property is ignored; a failure of Init or ShowModal goes on to
      // the handlers below.
      OleSet(clip, "ParentHandle", Variant(static_cast<int64_t>(Handle())));
    } catch (const EOleError&) {
      // An object without the property opens on its own.
    }
    OleCall(clip, "ShowModal", {});
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    broker->ShowMessageCode("E", "000032", {Variant(std::string(e.what()))});
    return false;
  }
  // The object may have added or removed the record's attachments.
  LoadAttachmentKeys();
  return true;
}

void TfrmSingle::AfterDeleteApplied(const std::string& keyValues) {
  TfrmBase::AfterDeleteApplied(keyValues);
  // lower_bound keeps the list sorted, and the equality test makes deleting a record without
  // attachments do nothing.
  auto at = std::lower_bound(attachmentKeys_.begin(), attachmentKeys_.end(), keyValues);
  if (at != attachmentKeys_.end() && *at == keyValues) attachmentKeys_.erase(at);
}

// ---- Marking the edits and stretching the grid --------------------------------------------------

void TfrmSingle::AfterLoadView() {
  TfrmBase::AfterLoadView();
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  const std::vector<std::string> required = MainFields(RequiredFields());
  const std::vector<std::string> keys = knl::SplitNames(dm->KeyFields());
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(Components(i));
    // The result grid is skipped, as are controls bound to any dataset other than cdsMain.
    // Controls without a DataField are skipped next.
    if (control == nullptr || control == gdHead_ || DataSetOf(control) != dm->cdsMain()) continue;
    const std::string field = GetStrPropByName(control, "DataField");
    if (field.empty()) continue;
    // A combo, radio group or check box keeps its own look.
    const bool plain = !control->InheritsFrom("TCustomComboBox") && !control->InheritsFrom("TDBRadioGroup") &&
                       !control->InheritsFrom("TCustomCheckBox");
    if (plain && Listed(required, field)) control->SetColor(kRequiredColor);
    if (Listed(keys, field)) control->SetColor(kKeyColor);
  }
  StretchGridColumns();
}

// Spare width goes to the columns; a grid too narrow for them scrolls
// (widening its page would put columns out of reach).
void TfrmSingle::StretchGridColumns() {
  TDataSet* dataSet = gdHead_->DataSet();
  const int columns = gdHead_->ColumnCount();
  if (dataSet == nullptr || columns == 0 || dataSet->FieldCount() == 0) return;
  int total = 0;
  // Each visible column adds its width plus 1 for the grid line. A hidden column reports a
  // negative width, which counts as 0 but still adds the 1. A scroll bar's height plus 2 is
  // reserved on top.
  for (int c = 0; c < columns; ++c) total += std::max(gdHead_->ColWidths(gdHead_->GridColOf(c)), 0) + 1;
  total += kScrollBarHeight + 2;
  if (total >= gdHead_->ClientWidth()) return;
  // The spare width is divided by the dataset's field count, not by the column count. With
  // ClientWidth 600, total 400 and 4 fields, each visible column grows by 50; if there are fewer
  // columns than fields, part of the spare width stays unused.
  const int extra = (gdHead_->ClientWidth() - total) / dataSet->FieldCount();
  if (extra <= 0) return;
  for (int c = 0; c < columns; ++c) {
    const int gridCol = gdHead_->GridColOf(c);
    const int width = gdHead_->ColWidths(gridCol);
    if (width < 0) continue;  // a hidden column
    gdHead_->Columns(c)->Width = width + extra;
    // Both the column's own Width and the grid's width for that column are set to the new value.
    gdHead_->SetColWidths(gridCol, width + extra);
  }
}

// ---- Editable combo boxes -----------------------------------------------------------------------

void TfrmSingle::RequireEditableCombos() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  // Nothing is made required when both the system and interface code pages are 936.
  if (BrokerSystemCodePage() == "936" && BrokerUICodePage() == "936") return;
  const std::vector<std::string> required = MainFields(RequiredFields());
  std::string added;
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* combo = dynamic_cast<TCustomComboBox*>(Components(i));
    // Only editable drop-down combos bound to cdsMain qualify; the user-defined cboUDF combos are
    // left alone.
    if (combo == nullptr || combo->Style() != csDropDown || DataSetOf(combo) != dm->cdsMain()) continue;
    if (StartsText("cboUDF", combo->Name())) continue;
    TField* field = dm->cdsMain()->FindField(GetStrPropByName(combo, "DataField"));
    if (field == nullptr || field->ReadOnly()) continue;
    // Fields that are already required, or already added by another combo, are skipped. Two combos
    // on field Unit add it once.
    if (Listed(required, field->FieldName()) || knl::IsListItem(added, field->FieldName())) continue;
    added += (added.empty() ? "" : ",") + field->FieldName();
  }
  // All the collected fields are merged as one cdsMain group, for example "cdsMain:Unit,Color".
  if (!added.empty()) MergeRequiredFields("cdsMain:" + added);
}
