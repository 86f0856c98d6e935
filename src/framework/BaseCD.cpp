/*
 * Implements the record data module. The constructor builds cdsMain with its data source, wires
 * cdsMain's events to the handlers here, and builds the colour dataset pair. OpenMainData reads
 * the program parameters from the broker and opens both datasets; cdsMain's AfterOpen then
 * re-applies currency digits and reads the server's record total. A field's decimal digits come
 * from the quantity list, the quantity digit groups, or a currency group. A currency group is an
 * "OWNER||TYPE=list" entry in currencyGroups_, whose owner field gives a currency code; the CMSMF
 * digits of that code are cached in currencies_. ApplyNumberFormats hooks the display and entry
 * handlers onto fields through FieldHandler.
 */
#include "framework/BaseCD.h"

#include <algorithm>
#include <cmath>

#include "controls/LibRTTI.h"
#include "framework/KXForm.h"
#include "framework/KnlBase.h"
#include "framework/KnlRadical.h"
#include "module/CorvaneINI.h"
#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/FormBuilder.h"
#include "platform/variant/Automation.h"
#include "platform/xml/XmlDom.h"
#include "server/Brokers.h"
#include "text/LibStrs.h"

namespace {

// Largest packet of the main result.
constexpr int kMaxPacketRecords = 40;
// The quantity digits when "sys068" is not a number.
constexpr int kDefaultQuantityDigits = 3;
// The owner that stands for the base currency.
constexpr const char* kBaseCurrencyOwner = "SYS003";

// True for any field type that derives from TNumericField; other fields get no number handlers and
// are ignored by the entry handler.
bool IsNumericField(TField* field) { return ObjectAs<TNumericField>(field) != nullptr; }

// These texts are the TYPE half of a currency group name, and CurrencyGroupDigits matches on them,
// so renaming one orphans the entries stored under it.
std::string TypeName(TCurrencyDigitType type) {
  switch (type) {
    case cdtPrice: return "cdtPrice";
    case cdtMoney: return "cdtMoney";
    case cdtUnitCost: return "cdtUnitCost";
    case cdtCostsAmount: return "cdtCostsAmount";
  }
  return {};
}

// For example, owner "SYS003" and cdtMoney give "SYS003||cdtMoney".
std::string GroupName(const std::string& owner, TCurrencyDigitType type) { return owner + "||" + TypeName(type); }

// The first cell of a reply of rows, as a 2-D array or an array of row arrays.
const Variant* RowsOf(const Variant& reply, int& count) {
  // An empty, non-array or zero-length reply gives a null pointer and count 0, so callers loop
  // over no rows.
  count = 0;
  if (!reply.IsArray() || reply.HighBound() < reply.LowBound()) return nullptr;
  count = reply.HighBound() - reply.LowBound() + 1;
  return &reply;
}

// Row is not bound-checked; callers keep it below the count from RowsOf. A missing column gives an
// empty Variant, which VarToStr turns into "" and StrToIntDef into 0.
Variant Cell(const Variant& rows, int row, int column) {
  if (rows.DimCount() == 2) {
    const int r = rows.LowBound(1) + row, c = rows.LowBound(2) + column;
    return c <= rows.HighBound(2) ? rows.At(r, c) : Variant();
  }
  const Variant& line = rows.At(rows.LowBound() + row);
  // A row that is not itself an array is treated as a single-cell row at column 0.
  if (!line.IsArray()) return column == 0 ? line : Variant();
  const int c = line.LowBound() + column;
  return c <= line.HighBound() ? line.At(c) : Variant();
}

}  // namespace

// Maps each digit type to its CMSMF column; the trailing 0 is reached only for a value outside the
// four enumerators.
int TCurrencySetting::Digits(TCurrencyDigitType type) const {
  switch (type) {
    case cdtPrice: return PriceDigits;
    case cdtMoney: return MoneyDigits;
    case cdtUnitCost: return UnitCostDigits;
    case cdtCostsAmount: return CostsAmountDigits;
  }
  return 0;
}

TdmBase::TdmBase(TComponent* owner) : TdmRadical(owner) {
  SetName("dmBase");
  // Packets start at 20 records; OpenMainData replaces this with the server's MAX_RECORD once the
  // parameters are known.
  cdsMain_ = NewComponent<TClientDataSet>(this, "cdsMain");
  cdsMain_->FetchOnDemand = false;
  cdsMain_->SetPacketRecords(20);
  cdsMain_->SetRemoteServer(MIDAS());
  cdsMain_->BeforeOpen = [this](TDataSet* d) { cdsMainBeforeOpen(d); };
  cdsMain_->AfterOpen = [this](TDataSet* d) { cdsMainAfterOpen(d); };
  cdsMain_->AfterEdit = [this](TDataSet* d) { cdsMainAfterEdit(d); };
  cdsMain_->BeforePost = [this](TDataSet* d) { cdsMainBeforePost(d); };
  cdsMain_->BeforeScroll = [this](TDataSet* d) { cdsMainBeforeScroll(d); };
  cdsMain_->AfterScroll = [this](TDataSet* d) { cdsMainAfterScroll(d); };
  cdsMain_->OnNewRecord = [this](TDataSet* d) { cdsMainNewRecord(d); };
  dsMain_ = NewComponent<TDataSource>(this, "dsMain");
  dsMain_->SetDataSet(cdsMain_);
  cdsMainColor_ = NewComponent<TClientDataSet>(this, "cdsMainColor");
  cdsMainColor_->FetchOnDemand = false;
  cdsMainColor_->SetPacketRecords(20);
  cdsMainColor_->SetRemoteServer(MIDAS());
  dsMainColor_ = NewComponent<TDataSource>(this, "dsMainColor");
}

TdmBase::~TdmBase() = default;

void TdmBase::DataModuleDestroy(TObject* sender) {
  // Datasets are closed before the base module tears down its connections, and the currency cache
  // is dropped with them.
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* dataSet = ObjectAs<TDataSet>(Components(i))) dataSet->Close();
  currencies_.clear();
  TdmRadical::DataModuleDestroy(sender);
}

bool TdmBase::IsLocalServer() { return IsLocalHost(MIDAS()->Address()); }

void TdmBase::AfterConnect() { OpenMainData(); }

// Null when the owner does not implement TRecordOwner; each handler that asks it then skips the
// window's part.
TRecordOwner* TdmBase::RecordOwner() const { return dynamic_cast<TRecordOwner*>(Owner()); }

void TdmBase::SetKeyFields(const std::string& keys) {
  // The comparison ignores case, so "mb001" does not replace a stored "MB001" and the old spelling
  // stays.
  if (!SameText(keys, keyFields_)) keyFields_ = keys;
}

void TdmBase::ParseMainSelect(const std::string& sql) { joinedColumns_ = knl::ParseMainSelect(sql); }

void TdmBase::ParseDetailSelect(const std::string& sql) { knl::ParseDetailSelect(sql, detailColumns_, detailJoin_); }

// ---- Opening --------------------------------------------------------------------

bool TdmBase::OpenMainData() {
  // Without a broker every parameter reads as "" and the main dataset opens with the defaults
  // below.
  TBrokers* broker = Broker();
  const TStringList* data = broker ? &broker->ServerData() : nullptr;
  auto param = [&](const char* name) { return data ? data->Values(name) : std::string(); };
  // A missing or unreadable MAX_RECORD gives full packets, never empty ones.
  int packet = StrToIntDef(Trim(param("MAX_RECORD")), kMaxPacketRecords);
  // For example, "25" gives 25, while "0", "-3", "100" or "abc" all give 40.
  if (packet <= 0 || packet > kMaxPacketRecords) packet = kMaxPacketRecords;
  cdsMain_->SetPacketRecords(packet);
  mainTable_ = param("M11_TABLE");
  SetKeyFields(param("M11_KEY"));
  // The selects are parsed only when system parameter SYS150 starts with an upper-case "Y".
  if (broker && broker->GetSysParam("SYS150").starts_with("Y")) {
    ParseMainSelect(param("M11_SELECT"));
    ParseDetailSelect(param("D11_SELECT"));
  }
  cdsMain_->Open();
  LabelAuditFields(cdsMain_);
  // Captured before the colour dataset opens, so the result reports only on cdsMain.
  const bool opened = cdsMain_->Active();
  try {
    // The colour dataset is fetched in packets of the same size as the main one.
    cdsMainColor_->SetPacketRecords(cdsMain_->PacketRecords());
    cdsMainColor_->SetRemoteServer(MIDAS());
    cdsMainColor_->SetProviderName("pvdColor");
    cdsMainColor_->Open();
  } catch (const std::exception&) {
    // Colour conditions are optional: the colour dataset stays closed.
  }
  return opened;
}

void TdmBase::ShowAuditFields(bool visible) { SetAuditFieldsState(cdsMain_, visible); }

// ---- cdsMain handlers -------------------------------------------------------------

void TdmBase::cdsMainNewRecord(TDataSet* dataSet) {
  // The hook sees the audit fields already filled and runs before the null defaults are applied.
  FillAuditFields(dataSet);
  NewRecordHook(dataSet);
  FillNullDefaults(dataSet);
}

void TdmBase::cdsMainAfterEdit(TDataSet* dataSet) {
  // Audit fields are refilled only when the window reports an edit, not for inserts; with no owner
  // window nothing happens.
  if (TRecordOwner* owner = RecordOwner(); owner && owner->RecordEditMode()) FillAuditFields(dataSet);
}

void TdmBase::cdsMainBeforeScroll(TDataSet* dataSet) {
  // fetchOnScroll_ is true by default and can be turned off through the published FetchOnScroll
  // property.
  if (fetchOnScroll_) FetchPacketAtEnd(dataSet, dsMain_);
}

void TdmBase::cdsMainAfterScroll(TDataSet*) {
  try {
    if (TRecordOwner* owner = RecordOwner()) owner->RecordScrolled();
  } catch (const std::exception&) {
    // Refreshing the window never stops the move.
  }
}

void TdmBase::cdsMainBeforePost(TDataSet*) {
  // Abort stops the post; with no owner window the post goes ahead unchecked.
  if (TRecordOwner* owner = RecordOwner(); owner && !owner->RequiredFieldsFilled()) Abort();
}

void TdmBase::cdsMainAfterOpen(TDataSet* dataSet) {
  ApplyCurrencyFormatsAfterOpen();
  // The total is read only when a server object is present; otherwise totalRecords_ keeps its last
  // value.
  if (ServerObject().IsObject()) totalRecords_ = static_cast<int>(OleCall(ServerObject(), "GetRecCount").AsInt64());
  // An open that brings records scrolls to the first, which refreshes the
  // window; an empty result scrolls nowhere, and the window must still stop
  // offering the commands and the counter of the records it had before.
  if (dataSet != nullptr && dataSet->IsEmpty()) cdsMainAfterScroll(dataSet);
}

// ---- Digits ----------------------------------------------------------------------

int TdmBase::QuantityDigits() {
  // The text is cached once read; while SYS068 reads as empty it is asked again on each call.
  if (sys068_.empty() && Broker()) sys068_ = Broker()->GetSysParam("sys068");
  // For example, "4" gives 4, and "" or "x" gives 3.
  return StrToIntDef(Trim(sys068_), kDefaultQuantityDigits);
}

int TdmBase::QuantityGroupDigits(const std::string& name) const {
  // Entries are "N=FIELD,FIELD" lines; the first entry whose list holds the name decides.
  for (int i = 0; i < quantityDigitGroups_.Count(); ++i)
    if (knl::IsListItem(quantityDigitGroups_.ValueFromIndex(i), name)) {
      // A number attached to the entry wins over the one it is named with.
      if (std::optional<int> attached = quantityDigitGroups_.AttachedInteger(i)) return *attached;
      // A name part that is not a number gives -1, the same as no matching entry.
      return StrToIntDef(Trim(quantityDigitGroups_.Names(i)), -1);
    }
  return -1;
}

std::string TdmBase::CurrencyCodeOf(const std::string& owner) {
  // The base-currency owner is resolved through the system parameter, not through a field.
  if (owner == kBaseCurrencyOwner) return Broker() ? Broker()->GetSysParam("SYS003") : std::string();
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* field = ObjectAs<TField>(Components(i)); field && field->Name() == owner) return field->AsString();
  return {};
}

int TdmBase::CurrencyGroupDigits(const std::string& name) {
  for (int i = 0; i < currencyGroups_.Count(); ++i) {
    // The first entry whose group list holds the field decides; entries without "||" or with an
    // unknown type text are passed over.
    if (!knl::IsListItem(currencyGroups_.ValueFromIndex(i), name)) continue;
    const std::string entry = currencyGroups_.Names(i);
    const size_t bar = entry.find("||");
    if (bar == std::string::npos) continue;
    const std::string owner = entry.substr(0, bar), typeName = entry.substr(bar + 2);
    for (TCurrencyDigitType type : {cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount})
      if (TypeName(type) == typeName) return GetCurrencyDigits(CurrencyCodeOf(owner), type);
  }
  return -1;
}

int TdmBase::FieldDigits(const std::string& fieldName) {
  // The sources are tried in order: the plain quantity list (system quantity digits), then the
  // quantity digit groups, then the currency groups.
  if (fieldName.empty()) return -1;
  if (knl::IsListItem(quantityFields_, fieldName)) return QuantityDigits();
  if (int digits = QuantityGroupDigits(fieldName); digits != -1) return digits;
  return CurrencyGroupDigits(fieldName);
}

int TdmBase::GetCurrencyDigits(const std::string& code, TCurrencyDigitType type) {
  // An empty code gives -1, which callers treat as no digit rule.
  if (code.empty()) return -1;
  auto found = currencies_.find(code);
  // A code is queried from CMSMF only once: a miss is stored as an all-zero setting so later calls
  // read 0 without asking the server again.
  if (found == currencies_.end()) {
    Variant reply;
    if (TBrokers* broker = Broker())
      broker->CallServer("SimpleSql",
                         Variant::ArrayOf({Variant("select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF "
                                                   "where MF001=" + QuotedStr(code)),
                                           Variant("MF001,MF003,MF004,MF005,MF006"), Variant(broker->DatabaseName()),
                                           Variant("N")}),
                         reply);
    int count = 0;
    if (RowsOf(reply, count)) {
      for (int r = 0; r < count; ++r) {
        TCurrencySetting setting;
        setting.Code = VarToStr(Cell(reply, r, 0));
        setting.PriceDigits = StrToIntDef(VarToStr(Cell(reply, r, 1)), 0);
        setting.MoneyDigits = StrToIntDef(VarToStr(Cell(reply, r, 2)), 0);
        setting.UnitCostDigits = StrToIntDef(VarToStr(Cell(reply, r, 3)), 0);
        setting.CostsAmountDigits = StrToIntDef(VarToStr(Cell(reply, r, 4)), 0);
        // Rows are filed under the code the server returned; emplace leaves an existing entry
        // untouched.
        currencies_.emplace(setting.Code, setting);
      }
    }
    // If the returned code differs from the one asked for, this find misses and the asked-for code
    // gets an all-zero entry.
    found = currencies_.find(code);
    if (found == currencies_.end()) found = currencies_.emplace(code, TCurrencySetting{0, code, 0, 0, 0}).first;
  }
  return found->second.Digits(type);
}

// ---- Limits and entry ---------------------------------------------------------------

double TdmBase::CheckNumberLimit(const std::string& fieldName, int digits, bool report, double value) {
  // Fields without a NUMFD line are never limited.
  const int index = numberLimits_.IndexOfName(fieldName);
  if (index < 0) return value;
  const std::string limitText = knl::NumberLimitText(numberLimits_.ValueFromIndex(index), digits);
  double limit = 0;
  if (limitText.empty() || !TryStrToFloat(limitText, limit)) return value;
  auto label = [&] {
    TField* field = cdsMain_->FindField(fieldName);
    return field ? field->DisplayLabel() : fieldName;
  };
  // For example, with limit text "999.99", 1000 gives 0 with message 100280, and -1000 gives 0
  // with message 100288 naming "-999.99".
  if (CompareFloat(value, limit) > 0) {
    if (report && Broker()) Broker()->ShowMessageCode("E", "100280", {Variant(label()), Variant(limitText)});
    return 0;
  }
  if (CompareFloat(value, -limit) < 0) {
    if (report && Broker()) Broker()->ShowMessageCode("E", "100288", {Variant(label()), Variant("-" + limitText)});
    return 0;
  }
  return value;
}

void TdmBase::LoadNumberLimits(const std::string& table) {
  if (table.empty() || !Broker()) return;
  Variant reply;
  // A failed query leaves the list as it was.
  if (!Broker()->QueryData("NUMFD", "01", reply, Variant::ArrayOf({Variant(table)}))) return;
  int count = 0;
  if (!RowsOf(reply, count)) return;
  for (int r = 0; r < count; ++r) {
    const std::string name = VarToStr(Cell(reply, r, 0));
    // The first row for a field wins; later rows with the same name are skipped.
    if (name.empty() || numberLimits_.IndexOfName(name) >= 0) continue;
    // A row ("QTY", 16, 4) becomes "QTY=16.4", read back by CheckNumberLimit.
    numberLimits_.Add(name + "=" + VarToStr(Cell(reply, r, 1)) + "." + VarToStr(Cell(reply, r, 2)));
  }
}

void TdmBase::NumberFieldSetText(TField* sender, const std::string& text) {
  // For a non-numeric field the handler returns and the text is not stored.
  if (!IsNumericField(sender)) return;
  double value = 0;
  std::string number = Trim(text);
  // Thousands separators are dropped, so " 1,234.5 " becomes "1234.5"; a text left empty stores 0,
  // not null.
  number.erase(std::remove(number.begin(), number.end(), ','), number.end());
  number = Trim(number);
  if (!number.empty() && !TryStrToFloat(number, value))
    throw EConvertError("'" + Trim(text) + "' is not a valid number for " + sender->DisplayLabel());
  const int digits = FieldDigits(sender->FieldName());
  // Rounding happens before the limit check, so the limit sees the value that will be stored.
  value = knl::RoundEntry(value, digits);
  value = CheckNumberLimit(sender->FieldName(), digits, true, value);
  sender->SetValue(Variant(value));
}

// ---- Formats ---------------------------------------------------------------------------

std::string TdmBase::NumberFormat(int digits, bool thousand, bool autoZero) const {
  // Digits 2 with both flags give "#,##0.00"; without autoZero "#,##0.##"; digits -1 or 0 give no
  // decimal places.
  return Format("#%s##0.%s", thousand ? "," : "", std::string(static_cast<size_t>(std::max(digits, 0)), autoZero ? '0' : '#').c_str());
}

void TdmBase::MoneyFieldGetText(TField* sender, std::string& text, bool) {
  // A null field shows empty text, and a field with no currency digit rule keeps its plain
  // AsString text.
  text = sender->IsNull() ? std::string() : sender->AsString();
  if (text.empty()) return;
  const int digits = CurrencyGroupDigits(sender->FieldName());
  if (digits == -1) return;
  // The value is rounded to the currency digits first, then formatted with the money flags.
  std::string formatted = FormatFloat(NumberFormat(digits, moneyThousand_, moneyAutoZero_),
                                      RoundFloat(sender->AsFloat(), digits));
  // A format with no or only optional decimals can end in a bare point, which is dropped, so 5
  // shows as "5".
  if (!formatted.empty() && formatted.back() == '.') formatted.pop_back();
  text = formatted;
}

void TdmBase::QuantityFieldGetText(TField* sender, std::string& text, bool) {
  text = sender->IsNull() ? std::string() : sender->AsString();
  if (text.empty()) return;
  // The quantity list takes precedence over the quantity groups, the same order FieldDigits uses.
  int digits = knl::IsListItem(quantityFields_, sender->FieldName()) ? QuantityDigits() : -1;
  if (digits == -1) digits = QuantityGroupDigits(sender->FieldName());
  if (digits == -1) return;
  // Unlike the money text, the value is not rounded first; the format alone decides the shown
  // decimals.
  std::string formatted = FormatFloat(NumberFormat(digits, quantityThousand_, quantityAutoZero_), sender->AsFloat());
  if (!formatted.empty() && formatted.back() == '.') formatted.pop_back();
  text = formatted;
}

void TdmBase::ApplyNumberFormats(const std::string& groupList, int digits, bool money) {
  // The digits here set only the edit format, for example 2 gives "##0.##"; the display handlers
  // work out their digits on each call.
  const std::string editFormat =
      digits == -1 ? std::string("##0.#######") : "##0." + std::string(static_cast<size_t>(std::clamp(digits, 0, 20)), '#');
  for (const knl::TFieldGroup& group : knl::ParseFieldGroups(groupList)) {
    auto* dataSet = ObjectAs<TDataSet>(FindComponent(group.DataSetName));
    if (!dataSet) continue;
    // The dataset's events are switched off while its fields are changed and come back when this
    // scope ends, once per group.
    TEventsSuspended events(dataSet, DataSetEventNames());
    for (const std::string& name : group.Fields) {
      TField* field = dataSet->FindField(name);
      if (!field || !IsNumericField(field) || !field->DataSet()) continue;
      // Handlers already set on a field are kept; only empty OnGetText and OnSetText are filled.
      if (!field->OnGetText)
        field->OnGetText = FieldHandler(money ? "MoneyFieldGetText" : "QuantityFieldGetText").As<TFieldGetTextEvent>();
      field->SetEditFormat(editFormat);
      if (!field->OnSetText) field->OnSetText = FieldHandler("NumberFieldSetText").As<TFieldSetTextEvent>();
    }
  }
}

void TdmBase::SetQuantityFields(const std::string& list) {
  // An unchanged list is not re-applied.
  if (list == quantityFields_) return;
  quantityFields_ = list;
  // Digits 0 gives the edit format "##0." for these fields.
  ApplyNumberFormats(list, 0, false);
}

void TdmBase::SetCurrencyGroup(TField* owner, TCurrencyDigitType type, const std::string& groupList) {
  // A null owner stands for the base currency and is stored under "SYS003".
  const std::string name = GroupName(owner ? owner->Name() : std::string(kBaseCurrencyOwner), type);
  const int index = currencyGroups_.IndexOfName(name);
  // A group of the same name is replaced and moves to the end of the list.
  if (index >= 0) currencyGroups_.Delete(index);
  currencyGroups_.Add(name + "=" + groupList);
  if (owner) HookCurrencyField(owner);
}

std::string TdmBase::GetCurrencyGroup(TField* owner, TCurrencyDigitType type) const {
  return currencyGroups_.Values(GroupName(owner ? owner->Name() : std::string(kBaseCurrencyOwner), type));
}

void TdmBase::HookCurrencyField(TField* field) {
  // A field that already has an OnChange keeps it and gets no currency handler.
  if (!field || field->OnChange) return;
  // The changed field's own text is used as the currency code.
  field->OnChange = [this](TField* sender) { ApplyCurrencyFormats(sender->DataSet(), sender, sender->AsString()); };
}

void TdmBase::ApplyCurrencyFormats(TDataSet* dataSet, TField* currencyField, const std::string& code) {
  std::vector<TField*> owners;
  if (currencyField) {
    // A given field counts only when it belongs to the given dataset.
    if (currencyField->DataSet() == dataSet) owners.push_back(currencyField);
  } else {
    for (int i = 0; i < currencyGroups_.Count(); ++i) {
      const std::string entry = currencyGroups_.Names(i);
      const std::string owner = entry.substr(0, entry.find("||"));
      // Base-currency entries are handled by ApplyBaseCurrencyGroups instead.
      if (owner == kBaseCurrencyOwner) continue;
      auto* field = ObjectAs<TField>(FindComponent(owner));
      // A null dataset takes every owner field; each owner is taken once even if it owns several
      // groups.
      if (field && (!dataSet || field->DataSet() == dataSet) &&
          std::find(owners.begin(), owners.end(), field) == owners.end())
        owners.push_back(field);
    }
  }
  for (TField* field : owners) {
    for (TCurrencyDigitType type : {cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount}) {
      // An empty code makes each owner field use its own current text as the currency.
      const std::string currency = code.empty() ? field->AsString() : code;
      const std::string groups = currencyGroups_.Values(GroupName(field->Name(), type));
      if (!Trim(groups).empty()) ApplyNumberFormats(groups, GetCurrencyDigits(currency, type), true);
    }
  }
}

void TdmBase::ApplyBaseCurrencyGroups() {
  if (Broker() == nullptr) return;
  // Every base-currency group takes the digits of the code in SYS003.
  const std::string base = Broker()->GetSysParam("SYS003");
  for (TCurrencyDigitType type : {cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount}) {
    const std::string groups = GetCurrencyGroup(nullptr, type);
    if (!Trim(groups).empty()) ApplyNumberFormats(groups, GetCurrencyDigits(base, type), true);
  }
}

void TdmBase::ApplyCurrencyFormatsAfterOpen() {
  // The base currency's groups too: a data module given its broker after
  // the window applied them (the host's order) had amounts without their
  // digits (545.1 on the head page where the grid drew 545.10).
  ApplyBaseCurrencyGroups();
  std::vector<TField*> done;
  for (int i = 0; i < currencyGroups_.Count(); ++i) {
    const std::string entry = currencyGroups_.Names(i);
    auto* field = ObjectAs<TField>(FindComponent(entry.substr(0, entry.find("||"))));
    // Each owner field is processed once, however many groups it owns; names that are no field of
    // the module are skipped.
    if (!field || std::find(done.begin(), done.end(), field) != done.end()) continue;
    done.push_back(field);
    // Firing OnChange re-applies the digits of the field's current currency when the handler is
    // the one HookCurrencyField installs.
    if (field->OnChange) field->OnChange(field);
  }
}

void TdmBase::LoadNumberSettings() {
  try {
    TBrokers* broker = Broker();
    if (!broker) return;
    Variant reply;
    broker->CallServer("GetUserDefine",
                       Variant::ArrayOf({Variant(broker->CompanyID()), Variant(broker->UserID()),
                                         Variant(broker->ProgramID()), Variant("NumberFieldsSetting")}),
                       reply);
    const std::string xml = VarToStr(reply);
    // An empty reply leaves all four flags as they were.
    if (xml.empty()) return;
    TXmlDocument document;
    document.LoadXML(xml);
    const TXmlNode root = document.DocumentElement();
    struct TFlag {
      const char* name;
      bool* flag;
    } flags[] = {{"QuantityFieldAutoZero", &quantityAutoZero_}, {"QuantityFieldThousand", &quantityThousand_},
                 {"MoneyFieldAutoZero", &moneyAutoZero_},       {"MoneyFieldThousand", &moneyThousand_}};
    for (const TFlag& f : flags) {
      const TXmlNode node = root.SelectSingleNode(f.name);
      *f.flag = !node.IsNull() && node.IsElement() ? SameText(Trim(node.Text()), "True") : true;
    }
  } catch (const std::exception&) {
    // The flags stay as they are.
  }
}

// ---- Detail permissions --------------------------------------------------------------

bool TdmBase::CheckDetailPermission(TDataSet* dataSet, const std::string& prefix, std::string& list) {
  list.clear();
  // An inactive or empty dataset has nothing to refuse and passes.
  if (!dataSet || !dataSet->Active() || dataSet->RecordCount() == 0) return true;
  // The prefix always ends in one underscore: "H11" and "H11_" both give "H11_".
  const std::string p = !prefix.empty() && prefix.back() == '_' ? prefix : prefix + "_";
  TBrokers* broker = Broker();
  auto param = [&](const std::string& name) { return broker ? broker->ServerData().Values(name) : std::string(); };
  const std::string programId = broker ? broker->ProgramID() : std::string();
  const std::string keyColumns = param(p + "KEY");
  std::string condition;
  // A prefix starting with F builds the key condition from cdsBody1's D11 key; any other prefix
  // uses cdsMain and the module's key fields.
  if (!p.empty() && (p[0] == 'F' || p[0] == 'f')) {
    auto* body = ObjectAs<TDataSet>(FindComponent("cdsBody1"));
    condition = body ? knl::BuildKeyCondition(body, param("D11_KEY"), param("D11_TABLE"), keyColumns) : std::string();
  } else {
    condition = knl::BuildKeyCondition(cdsMain_, keyFields_, param(p + "TABLE"), keyColumns);
  }
  Variant reply;
  try {
    reply = OleCall(ServerObject(), "GetBaseLimitedRecs",
                    {Variant(p), Variant(condition), Variant(dataSet->RecordCount())});
  } catch (const std::exception& e) {
    WriteErrorReport(&e, programId, std::string("BaseCD-876(对单身或子单身加基础数据权限时出错):") + e.what());
    return false;
  }
  bool result = false;
  try {
    // The first reply element is the number of permitted rows; a reply that is not an array counts
    // as 0 and refuses all rows.
    const int permitted = reply.IsArray() ? static_cast<int>(reply.At(reply.LowBound()).AsInt64()) : 0;
    if (permitted == 0) {
      list = "ALL";
      return false;
    }
    // A negative count or one equal to the row count means every row is covered.
    if (permitted < 0 || permitted == dataSet->RecordCount()) return true;
    const Variant& keys = reply.At(reply.LowBound() + 1);
    std::vector<std::string> allowed;
    for (int i = keys.LowBound(); i <= keys.HighBound(); ++i) allowed.push_back(VarToStr(keys.At(i)));
    std::vector<TField*> keyFields;
    for (std::string name : knl::SplitNames(keyColumns)) {
      // Qualified column names such as "T.MB001" are matched on the part after the last dot.
      if (const size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
      if (TField* field = dataSet->FindField(name)) keyFields.push_back(field);
    }
    // Controls stay disabled during the scan and are enabled again when this scope ends, also if
    // the scan throws.
    TControlsDisabled controls(dataSet);
    const TBookmark current = dataSet->GetBookmark();
    int refused = 0;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
      std::string key;
      for (size_t i = 0; i < keyFields.size(); ++i)
        key += (i ? "-" : "") + PadRight(keyFields[i]->AsString(), keyFields[i]->Size());
      if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
      list += (list.empty() ? "" : ";") + key;
      // After the fourth refused row the scan stops and ";..." marks that more may follow.
      if (++refused == 4) {
        list += ";...";
        break;
      }
    }
    // The cursor goes back to the record it was on, when that bookmark still exists.
    if (current != 0 && dataSet->BookmarkValid(current)) dataSet->GotoBookmark(current);
  } catch (const std::exception& e) {
    WriteErrorReport(&e, programId, std::string("BaseCD-876(解读对单身或子单身加基础数据权限的结果时出错):") + e.what());
  }
  // Every path that reaches this point returns false, with the list holding whatever keys the scan
  // found.
  return result;
}

// Names are matched without regard to case; names not handled here are passed on to the base
// module.
TMethod TdmBase::FieldHandler(const std::string& name) {
  if (SameText(name, "NumberFieldSetText"))
    return TMethod::From(TFieldSetTextEvent([this](TField* f, const std::string& t) { NumberFieldSetText(f, t); }));
  if (SameText(name, "MoneyFieldGetText"))
    return TMethod::From(TFieldGetTextEvent([this](TField* f, std::string& t, bool d) { MoneyFieldGetText(f, t, d); }));
  if (SameText(name, "QuantityFieldGetText"))
    return TMethod::From(
        TFieldGetTextEvent([this](TField* f, std::string& t, bool d) { QuantityFieldGetText(f, t, d); }));
  return TdmRadical::FieldHandler(name);
}

// These properties are reachable by name; KeyFields, MainTable and TotalRecords have no setter and
// stay read-only that way.
PMV21_PUBLISHED(TdmBase) {
  b.Property("FetchOnScroll", &TdmBase::FetchOnScroll, &TdmBase::SetFetchOnScroll);
  b.Property("MoneyAutoZero", &TdmBase::MoneyAutoZero, &TdmBase::SetMoneyAutoZero);
  b.Property("MoneyThousand", &TdmBase::MoneyThousand, &TdmBase::SetMoneyThousand);
  b.Property("QuantityAutoZero", &TdmBase::QuantityAutoZero, &TdmBase::SetQuantityAutoZero);
  b.Property("QuantityThousand", &TdmBase::QuantityThousand, &TdmBase::SetQuantityThousand);
  b.Property("KeyFields", &TdmBase::KeyFields, nullptr);
  b.Property("MainTable", &TdmBase::MainTable, nullptr);
  b.Property("TotalRecords", &TdmBase::TotalRecords, nullptr);
}
