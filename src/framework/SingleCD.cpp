/*
 * Implements the single-table data module on top of TdmBase. The constructor routes cdsMain's
 * reconcile-error, before-open and after-scroll events to member handlers. Most behaviour then
 * asks the owning window through SingleOwner() and falls back to plain behaviour when the owner is
 * no TSingleOwner. A new record gets defaults in a fixed order: carry-over values, mode values,
 * the window's defaults, then server-computed user-defined values. A successful save remembers
 * carry-over values after an insert and refreshes the colour dataset, which SyncColors keeps on
 * the same key as cdsMain at every scroll. Sorting by a title switches cdsMain between index field
 * names and a descending named index.
 */
#include "framework/SingleCD.h"

#include <algorithm>

#include "controls/LibRTTI.h"
#include "framework/KXForm.h"
#include "framework/KnlBase.h"
#include "framework/KnlRadical.h"
#include "module/CorvaneINI.h"
#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/StdCtrls.h"
#include "platform/variant/Automation.h"
#include "server/Brokers.h"
#include "text/LibStrs.h"

namespace {

// Name of the internal marker field added in cdsMainBeforeOpen; its OnGetText handler is looked up
// separately through FieldHandler.
constexpr const char* kMultiSelected = "MultiSelected";

// Fields a column title cannot sort by.
bool Sortable(const TField* field) {
  // Null, calculated and aggregate fields, and the blob-like and unknown types below, answer
  // false; every other type answers true.
  if (field == nullptr) return false;
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkAggregate) return false;
  switch (field->DataType()) {
    case ftDataSet:
    case ftBlob:
    case ftMemo:
    case ftBytes:
    case ftVarBytes:
    case ftUnknown: return false;
    default: return true;
  }
}

}  // namespace

// Each lambda forwards through this to the member handlers below; the owner given to TdmBase is
// what SingleOwner later casts.
TdmSingle::TdmSingle(TComponent* owner) : TdmBase(owner) {
  SetName("dmSingle");
  TClientDataSet* cds = cdsMain();
  cds->OnReconcileError = [this](TClientDataSet* d, EReconcileError& e, TUpdateKind k, TReconcileAction& a) {
    cdsMainReconcileError(d, e, k, a);
  };
  cds->BeforeOpen = [this](TDataSet* d) { cdsMainBeforeOpen(d); };
  cds->AfterScroll = [this](TDataSet* d) { cdsMainAfterScroll(d); };
}

TdmSingle::~TdmSingle() = default;

// Null when the owner is not a TSingleOwner; the callers below check for that before asking the
// window anything.
TSingleOwner* TdmSingle::SingleOwner() const { return dynamic_cast<TSingleOwner*>(Owner()); }

// ---- Keys ---------------------------------------------------------------------------

void TdmSingle::SetKeyFields(const std::string& keys) {
  // The base stores the list first, so KeyFields() below already reads the new value; a list of
  // two names gives a count of 2.
  TdmBase::SetKeyFields(keys);
  keyFieldCount_ = static_cast<int>(knl::SplitNames(KeyFields()).size());
  // The auto-key field is chosen here only when auto-key is already on and no field was chosen; an
  // earlier choice is kept even when the keys change.
  if (autoKey_ && autoKeyField_.empty() && keyFieldCount_ > 0) {
    autoKeyField_ = Trim(knl::SplitNames(KeyFields()).back());
    // Not required, so a record can be posted with no value in the auto-key field.
    if (TField* field = cdsMain()->FindField(autoKeyField_)) field->SetRequired(false);
  }
}

void TdmSingle::SetAutoKey(bool on) {
  // Setting the same value again keeps the current auto-key field.
  if (on == autoKey_) return;
  autoKey_ = on;
  autoKeyField_.clear();
  if (!on || Trim(KeyFields()).empty()) return;
  // Switching off, or on without key fields, leaves no auto-key field; otherwise the trimmed last
  // key name is taken, e.g. keys ending in ME002 make ME002 the auto-key field.
  autoKeyField_ = Trim(knl::SplitNames(KeyFields()).back());
  if (TField* field = cdsMain()->FindField(autoKeyField_)) field->SetRequired(false);
}

// ---- New records --------------------------------------------------------------------

void TdmSingle::NewRecordHook(TDataSet* dataSet) {
  // The base hook runs first, then each source of defaults in turn; a later source overwrites an
  // earlier one on the same field.
  TdmBase::NewRecordHook(dataSet);
  // The auto-key serves one record: the next one numbers itself only when
  // the window switches it on again (the field stays not required).
  autoKey_ = false;
  // Names are trimmed before lookup; an entry naming no field of this dataset is skipped.
  for (int i = 0; i < carryOver_.Count(); ++i) {
    TField* field = dataSet->FindField(Trim(carryOver_.Names(i)));
    if (field == nullptr) continue;
    try {
      // The value is trimmed, so the trailing blank added by RememberCarryOver and the single
      // blank of ResetCarryOver both come back as the text before them.
      ForceFieldText(field, Trim(carryOver_.ValueFromIndex(i)));
    } catch (const std::exception&) {
      // A value the field no longer takes is left out.
    }
  }
  // Mode values always go to cdsMain's fields, even when the hook runs for another dataset.
  ApplyModeValues();
  TSingleOwner* owner = SingleOwner();
  // Owner defaults come before user-defined defaults, so a server-computed value wins over a
  // settings default on the same field.
  if (owner) owner->ApplyNewRecordDefaults(dataSet);
  if (owner) ApplyUdfDefaults(dataSet, owner->UdfDefaults());
}

void TdmSingle::ApplyModeValues() {
  const Variant& values = modeValues_;
  // Anything but a 2-D array leaves the record untouched.
  if (!values.IsArray() || values.DimCount() != 2) return;
  const int row0 = values.LowBound(1);
  // At least two rows are needed: the first gives field names and the next their values; with rows
  // 0..1, row 0 names and row 1 values, and any further rows are ignored.
  if (values.HighBound(1) < row0 + 1) return;
  for (int c = values.LowBound(2); c <= values.HighBound(2); ++c) {
    // Each name is read as text with VarToStr; a column naming no field of cdsMain is skipped.
    TField* field = cdsMain()->FindField(VarToStr(values.At(row0, c)));
    if (field != nullptr) field->SetValue(values.At(row0 + 1, c));
  }
}

void TdmSingle::RememberCarryOver() {
  // Walks backwards because Delete shifts later entries down; going forwards would skip the entry
  // after each deleted one.
  for (int i = carryOver_.Count() - 1; i >= 0; --i) {
    const std::string name = Trim(carryOver_.Names(i));
    TField* field = cdsMain()->FindField(name);
    // An entry naming no field of cdsMain stays as it was.
    if (field == nullptr) continue;
    // A null field drops its entry, so later records no longer carry that field; a non-null value
    // gets a trailing blank, so an empty text "ME001=" still keeps its entry as "ME001= ".
    if (field->IsNull())
      carryOver_.Delete(i);
    else
      carryOver_.SetStrings(i, name + "=" + field->AsString() + " ");
  }
}

void TdmSingle::ResetCarryOver() {
  // Names are kept untrimmed and each value becomes one blank, which NewRecordHook trims to an
  // empty text.
  for (int i = 0; i < carryOver_.Count(); ++i) carryOver_.SetStrings(i, carryOver_.Names(i) + "= ");
}

void TdmSingle::ApplyUdfDefaults(TDataSet* dataSet, const TUDFFields* definitions) {
  TBrokers* broker = Broker();
  // Without a dataset, a broker or definitions nothing is assigned.
  if (dataSet == nullptr || broker == nullptr || definitions == nullptr) return;
  // Shared by all definitions of one call, so several failing assignments show the message only
  // once.
  bool told = false;
  for (int i = 0; i < definitions->Count(); ++i) {
    const TUDFField* udf = definitions->GetUdfField(i);
    Variant value;
    // A definition is skipped when QueryUdfData answers false for its key and the values
    // RelatedValues gathers.
    if (!QueryUdfData(broker, udf->DefinitionKey(), RelatedValues(*udf), value)) continue;
    // A target field missing from the dataset is skipped.
    if (TField* target = dataSet->FindField(udf->TargetField())) AssignUdfValue(target, value, told);
  }
}

bool TdmSingle::AssignUdfValue(TField* target, const Variant& value, bool& told) {
  if (target == nullptr) return false;
  try {
    // The value goes in as text through VarToStr, and ForceFieldText's answer is returned.
    return ForceFieldText(target, VarToStr(value));
  } catch (const std::exception&) {
    // told is set even when no broker could show the message, so later fields of the same run stay
    // silent.
    if (!told && Broker() != nullptr) {
      const std::string text = LangText("TfrmSingle", "sUDFError", "自定义栏位(%s)赋值错误，可能是类型不匹配！！");
      Broker()->ShowMessageCode("E", "000032", {Variant(ReplaceText(text, "%s", target->DisplayLabel(), false))});
    }
    told = true;
    return false;
  }
}

// ---- Saving ---------------------------------------------------------------------------

bool TdmSingle::SaveDataSet(TDataSet* dataSet) {
  TSingleOwner* owner = SingleOwner();
  // BeforeSaveNew is the window's to run, once, before it saves a new record.
  const bool inserting = owner && owner->RecordMode() == 2;
  // The mode is read before the base save, so the branches below follow the mode the record was
  // saved in.
  const bool saved = TdmBase::SaveDataSet(dataSet);
  // Other datasets, and an owner that is no TSingleOwner, get only the base save.
  if (dataSet != cdsMain() || owner == nullptr) return saved;
  // Carry-over values are remembered only from a successfully inserted record.
  if (inserting && saved) RememberCarryOver();
  // The colour dataset is requeried only when already open: after an insert for the current
  // record, after an edit with the last main query's condition and order.
  if (saved && owner->ColorManaged() && cdsMainColor()->Active()) {
    if (inserting)
      owner->OpenColorForCurrent();
    else
      owner->OpenColorData(owner->LastMainCondition(), owner->LastMainOrder());
    // The window then takes the colours of the current record.
    SyncColors();
  }
  return saved;
}

void TdmSingle::cdsMainReconcileError(TClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction&) {
  // The message is converted and shown by a TKXForm owner that has a converter, otherwise shown
  // unconverted by the broker, and not shown at all with neither; the reconcile action is left as
  // given.
  std::string text = e.Message();
  auto* form = ObjectAs<TKXForm>(Owner());
  if (form != nullptr && form->KxConverter != nullptr) {
    text = form->KxConverter->ToDisplay(text);
    form->ShowMessageDlg(text, mtError, {mbOK});
  } else if (Broker() != nullptr) {
    Broker()->MessageDialog(text, mtError, {mbOK}, 0, 2);
  }
  // Two log entries follow, the error's context and its previous error code, each prefixed with
  // "Single" and the failed-save text.
  try {
    const std::string failed = LangText("TdmSingle", "sFailedSave", "保存失败");
    const std::string program = Broker() ? Broker()->ProgramID() : std::string();
    WriteErrorReport(nullptr, program, "Single" + failed + "Context :" + e.Context());
    WriteErrorReport(nullptr, program, "Single" + failed + "PreviousError :" + std::to_string(e.PreviousError()));
  } catch (const std::exception&) {
    // The log is best effort.
  }
}

// ---- Rights before a change ----------------------------------------------------------

bool TdmSingle::CanModifyRecord() {
  if (!TdmBase::CanModifyRecord()) return false;
  TBrokers* broker = Broker();
  // Without a broker, or with an empty "H11_KEY" server value, the base answer stands.
  if (broker == nullptr || Trim(broker->ServerData().Values("H11_KEY")).empty()) return true;
  TClientDataSet* detail = nullptr;
  // The detail checked is the first client dataset whose master is cdsMain, skipping "cdsBody1";
  // the loop stops as soon as one is found.
  for (int i = 0; i < ComponentCount() && detail == nullptr; ++i) {
    auto* cds = ObjectAs<TClientDataSet>(Components(i));
    if (cds != nullptr && !SameText(cds->Name(), "cdsBody1") && cds->MasterSource() != nullptr &&
        cds->MasterSource()->DataSet() == cdsMain())
      detail = cds;
  }
  // A module without such a detail allows the change.
  if (detail == nullptr) return true;
  std::string list;
  // On refusal list is either "ALL" or entries separated by ";", shown one per line after two line
  // breaks.
  if (CheckDetailPermission(detail, "H11", list)) return true;
  if (list == "ALL")
    broker->ShowMessageCode("E", "200570", {Variant("")});
  else
    broker->ShowMessageCode("E", "200571", {Variant("\n\n" + ReplaceText(list, ";", "\n", true))});
  return false;
}

// ---- Opening and scrolling -------------------------------------------------------------

void TdmSingle::cdsMainBeforeOpen(TDataSet* dataSet) {
  // The base handler runs first; the marker field is made only at the first open, and later opens
  // find it.
  TdmBase::cdsMainBeforeOpen(dataSet);
  // The marker column is an internally calculated field of the module, in
  // front of the program's declared fields or of the packet's columns.
  if (dataSet->FindField(kMultiSelected) == nullptr) {
    TSingleOwner* owner = SingleOwner();
    // Code page 936 or 950 gives the Chinese label, and so does having no owner, since the
    // fallback is "936"; any other code page gives the English one.
    const std::string codePage = owner ? owner->OwnerCodePage() : std::string("936");
    const bool chinese = codePage == "950" || codePage == "936";
    auto* field = NewField<TStringField>(dataSet, kMultiSelected, chinese ? "选定" : "Selected", 1);
    field->SetName(dataSet->Name() + kMultiSelected);
    field->SetFieldKind(fkInternalCalc);
    // Index 0 puts the marker column first.
    field->SetIndex(0);
    field->SetReadOnly(true);
    field->SetVisible(multiSelectShown_);
    // The handler comes from FieldHandler by name, so a descendant overriding FieldHandler can
    // supply another.
    field->OnGetText = FieldHandler("MultiSelectedGetText").As<TFieldGetTextEvent>();
  }
  // Cached at every open, also when the field existed already, for ShowMultiSelect to reach it.
  multiSelectedField_ = dataSet->FindField(kMultiSelected);
  if (TSingleOwner* owner = SingleOwner()) owner->PrepareResultGrid();
}

void TdmSingle::MultiSelectedGetText(TField*, std::string& text, bool) {
  TSingleOwner* owner = SingleOwner();
  // The marker stores nothing: its text is Y or N from the owner's current selection, and N
  // without an owner.
  text = owner && owner->CurrentRecordSelected() ? "Y" : "N";
}

void TdmSingle::ShowMultiSelect(bool shown) {
  // The flag is kept so that a field made at a later open starts with it; an existing field
  // changes now.
  multiSelectShown_ = shown;
  if (multiSelectedField_ != nullptr) multiSelectedField_->SetVisible(shown);
}

void TdmSingle::cdsMainAfterScroll(TDataSet* dataSet) {
  TSingleOwner* owner = SingleOwner();
  // While the owner still holds the host's parameters, scrolling skips the colour sync.
  if (owner == nullptr || !owner->HoldsHostParameters()) SyncColors();
  TdmBase::cdsMainAfterScroll(dataSet);
}

void TdmSingle::SyncColors() {
  TSingleOwner* owner = SingleOwner();
  if (owner == nullptr || !owner->ColorManaged()) return;
  try {
    TClientDataSet* colors = cdsMainColor();
    // At most one more packet per call is fetched, only while the colour dataset holds fewer
    // records than cdsMain.
    if (colors->Active() && colors->RecordCount() < cdsMain()->RecordCount() && colors->MorePackets())
      colors->GetNextPacket();
    // Colours are reset before the lookup, so a record with no colour row, or a failed lookup,
    // keeps the plain colours.
    owner->ResetColors();
    if (!colors->Active() || !cdsMain()->Active()) return;
    const std::vector<std::string> keys = knl::SplitNames(KeyFields());
    std::vector<Variant> values;
    std::string names;
    for (const std::string& key : keys) {
      TField* field = cdsMain()->FindField(key);
      // A key field missing from cdsMain ends the lookup with the colours reset.
      if (field == nullptr) return;
      values.push_back(field->Value());
      names += (names.empty() ? "" : ";") + key;
    }
    if (values.empty()) return;
    // One key is located by its value alone, several by an array in key order; keys ME001 and
    // ME002 give names "ME001;ME002" and a two-element array.
    const Variant keyValues = values.size() == 1 ? values[0] : Variant::ArrayOf(values);
    if (colors->Locate(names, keyValues, {})) owner->TakeColors(colors);
  } catch (const std::exception&) {
    // Colours are decoration: a failure leaves the rows plain.
  }
}

// ---- Sorting ---------------------------------------------------------------------------

void TdmSingle::SortByField(const std::string& fieldName) {
  TSingleOwner* owner = SingleOwner();
  // An owner that forbids title sorting stops everything; without an owner sorting is allowed.
  if (owner != nullptr && !owner->ColumnSortAllowed()) return;
  TClientDataSet* cds = cdsMain();
  // The count before reordering, compared after it below.
  const int before = cds->Active() ? cds->RecordCount() : 0;
  if (fieldName.empty()) {
    // Clearing when nothing is sorted does nothing; otherwise the default index field names
    // return.
    if (sortField_ == nullptr) return;
    sortField_ = nullptr;
    cds->SetIndexName("");
    cds->SetIndexFieldNames(defaultOrder_);
  } else {
    TField* field = cds->FindField(fieldName);
    // Unsortable fields, and any mode but browse (0), leave the order unchanged.
    if (!Sortable(field)) return;
    if (owner != nullptr && owner->RecordMode() != 0) return;
    // The order is taken as descending when it runs on a named index rather than on index field
    // names, which is how the descending branch below sets it.
    const bool descending = cds->IndexFieldNames().empty() && !cds->IndexName().empty();
    // Cycle on one field: first click ascending by field name, second descending, third ascending
    // again; another field starts ascending.
    if (field != sortField_) {
      sortField_ = field;
      cds->SetIndexName("");
      cds->SetIndexFieldNames(field->FieldName());
    } else if (!descending) {
      // The descending index is named after the field and found or added, then its fields,
      // descending fields and options are set again each time.
      const std::string name = field->FieldName();
      TIndexDef* def = cds->IndexDefs().Find(name);
      if (def == nullptr) def = &cds->IndexDefs().Add(name, name, {ixDescending});
      def->Fields = name;
      def->DescFields = name;
      def->Options = {ixDescending};
      cds->SetIndexFieldNames("");
      cds->SetIndexName(name);
    } else {
      // Back from descending to ascending by field name.
      cds->SetIndexName("");
      cds->SetIndexFieldNames(field->FieldName());
    }
  }
  // Only when the record count changed is the cursor stepped forward and back, with data-source
  // events suspended and controls disabled, before the events are restored.
  if (cds->Active() && cds->RecordCount() != before) {
    try {
      TDataSourceEvents saved;
      SuspendDataSourceEvents(dsMain(), saved);
      {
        TControlsDisabled controls(cds);
        cds->Next();
        cds->Prior();
      }
      ResumeDataSourceEvents(dsMain(), saved);
    } catch (const std::exception& e) {
      // A failure here is logged, not raised.
      WriteErrorReport(&e, Broker() ? Broker()->ProgramID() : std::string(), std::string("Single-763:") + e.what());
    }
  }
}

// ---- Routines --------------------------------------------------------------------------

void TdmSingle::FetchAll(TDataSet* dataSet) {
  auto* cds = ObjectAs<TClientDataSet>(dataSet);
  // Anything but an open client dataset is ignored.
  if (cds == nullptr || !cds->Active()) return;
  // Stops when no packets remain or a fetch brings no records.
  while (cds->MorePackets() && cds->GetNextPacket() > 0) {
  }
  cds->First();
}

int TdmSingle::GroupDigits(const std::string& fieldName, int defaultDigits) {
  // Whole items only: "ME007" is no item of "cdsMain:ME007C".
  for (int group = 0; group <= 10; ++group) {
    // Groups 0 to 10 are read by their number as text and searched in order, so a field listed in
    // groups 2 and 4 gets 2 digits.
    const std::string list = QuantityDigitGroups().Values(std::to_string(group));
    if (knl::IsListItem(list, fieldName)) return group;
  }
  return defaultDigits;
}

std::string TdmSingle::ComboDisplayText(TDataSet* dataSet, TComponent* window, const std::string& text,
                                        const std::string& fieldName) {
  // No window or an empty text returns the text unchanged.
  if (window == nullptr || text.empty()) return text;
  for (int i = 0; i < window->ComponentCount(); ++i) {
    auto* combo = ObjectAs<TDBComboBox>(window->Components(i));
    // Only the first combo box bound to this field of this dataset counts: after its items are
    // scanned the text returns even when none matched.
    if (combo == nullptr || !SameText(combo->DataField(), fieldName)) continue;
    if (combo->DataSource() == nullptr || combo->DataSource()->DataSet() != dataSet) continue;
    for (int line = 0; line < combo->Items()->Count(); ++line) {
      const std::string& item = combo->Items()->Strings(line);
      // A substring match: the first item containing the text anywhere wins, and the part before
      // its first tab is returned, e.g. text "A" and item "A\tApple" give "A"; an item with no tab
      // is returned whole.
      if (item.find(text) == std::string::npos) continue;
      return item.substr(0, item.find('\t'));
    }
    return text;
  }
  return text;
}

void TdmSingle::ApplyBaseCurrencyFormats() { ApplyBaseCurrencyGroups(); }

TMethod TdmSingle::FieldHandler(const std::string& name) {
  // Names are compared case-insensitively; only MultiSelectedGetText is answered here, every other
  // name goes to the base.
  if (SameText(name, "MultiSelectedGetText"))
    return TMethod::From(
        TFieldGetTextEvent([this](TField* f, std::string& t, bool d) { MultiSelectedGetText(f, t, d); }));
  return TdmBase::FieldHandler(name);
}

PMV21_PUBLISHED(TdmSingle) {
  b.Property("AutoKey", &TdmSingle::AutoKey, &TdmSingle::SetAutoKey);
  b.Property("DefaultOrder", &TdmSingle::DefaultOrder, &TdmSingle::SetDefaultOrder);
  b.Property("MultiSelectShown", &TdmSingle::MultiSelectShown, &TdmSingle::ShowMultiSelect);
  // KeyFieldCount has no setter, so it is read-only by name; MultiSelectShown's setter also
  // updates an existing marker field.
  b.Property("KeyFieldCount", &TdmSingle::KeyFieldCount, nullptr);
}
