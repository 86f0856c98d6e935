/*
 * The data module for one cost record per item and year-month: it declares the fields of cdsMain
 * in code, binds their events by name through FieldHandler, derives unit and total production
 * costs from quantities and amounts, and refuses changes in a closed month or a second record for
 * the same item and month. While a user edits, the quantity and amount validators push unrounded
 * results into the calculated fields with ForceFieldText. cdsMainCalcFields recomputes the same
 * figures, rounded to each field's digits. SetupFieldGroups hands the field groups below to the
 * currency and quantity formatting of the base module.
 */
#include "programs/pmv21/Pmv21CD.h"

#include <utility>

#include "controls/LibRTTI.h"
#include "framework/KnlBase.h"
#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/FormBuilder.h"
#include "server/Brokers.h"

namespace {

// Fields SetupFieldGroups formats as unit costs; the amount and quantity groups follow.
constexpr const char* kUnitCostGroup = "CdsMain:ME007C,ME008C,ME009C,ME010C,ME011C1";
constexpr const char* kCostAmountGroup = "CdsMain:ME007,ME008,ME009,ME010,ME011,ME011C,ME012,ME013";
constexpr const char* kQuantityFields = "CdsMain:ME003,ME004,ME005,ME006,ME014";
// ME014 belongs here too: it feeds the unit processing cost ME010C.
constexpr const char* kCostFields =
    "CdsMain:ME007,ME008,ME009,ME010,ME011C,ME007C,ME008C,ME009C,ME010C,ME011C1,ME003,ME004,ME005,ME006,"
    "ME014,ME011,ME012,ME013";
// Returned by ItemLinkList; it names only the item-number field ME001.
constexpr const char* kItemLinks = "cdsMain:ME001";

// Every cost formula reads its inputs through this, as floats.
double Value(TDataSet* dataSet, const char* name) { return dataSet->FieldByName(name)->AsFloat(); }

// The quotient, or 0 when the divisor is not positive.
double PerUnit(double amount, double quantity) { return quantity > 0 ? amount / quantity : 0; }

}  // namespace

PMV21_PUBLISHED(TdmPmv21) {}

// DeclareFields must run after the provider is named, so the fields exist before the dataset is
// opened.
TdmPmv21::TdmPmv21(TComponent* owner) : TdmSingle(owner) {
  SetName("dmPmv21");
  cdsMain()->SetProviderName("pvdMain");
  DeclareFields();
}

const char* TdmPmv21::CostFieldList() { return kCostFields; }
const char* TdmPmv21::ItemLinkList() { return kItemLinks; }

void TdmPmv21::DeclareFields() {
  TClientDataSet* cds = cdsMain();
  // Each field's component name is "cdsMain" plus its field name, e.g. "cdsMainME001"; a width of
  // 0 is passed on unchanged.
  auto text = [&](const char* name, const char* label, int size, int width = 0) {
    auto* field = NewField<TStringField>(cds, name, label, size, width);
    field->SetName(std::string("cdsMain") + name);
    return field;
  };
  // Calculated fields store nothing; cdsMainCalcFields fills them.
  auto number = [&](const char* name, const char* label, bool calculated = false) {
    auto* field = NewField<TFloatField>(cds, name, label);
    field->SetName(std::string("cdsMain") + name);
    if (calculated) field->SetFieldKind(fkCalculated);
    return field;
  };
  // Looks up a handler by name and casts it to a field-notify event.
  auto notify = [this](const char* handler) { return FieldHandler(handler).As<TFieldNotifyEvent>(); };

  TField* item = text("ME001", "产品品号", 20);
  item->OnSetText = FieldHandler("cdsMainME001SetText").As<TFieldSetTextEvent>();
  item->OnValidate = notify("cdsMainME001Validate");
  text("ME001C2", "单位", 4);
  text("ME001C", "品名", 60, 30)->SetReadOnly(true);
  text("ME001C1", "规格", 60, 30)->SetReadOnly(true);
  TField* month = text("ME002", "年月", 6, 8);
  month->OnGetText = FieldHandler("YMFieldGetText").As<TFieldGetTextEvent>();
  month->OnSetText = FieldHandler("YMFieldSetText").As<TFieldSetTextEvent>();
  month->OnValidate = notify("cdsMainME002Validate");
  const std::pair<const char*, const char*> quantities[] = {{"ME003", "生产入库"},     {"ME004", "委外进货"},
                                                             {"ME005", "材料在制约量"}, {"ME006", "人工制费在制约量"},
                                                             {"ME014", "加工费用在制约量"}};
  // All five quantities share one validator, so changing any of them recalculates every unit cost.
  for (const auto& [name, label] : quantities) number(name, label)->OnValidate = notify("cdsMainME003Validate");
  // The four cost amounts share a validator that refreshes the production cost ME011C and the unit
  // costs.
  number("ME007", "材料成本")->OnValidate = notify("cdsMainME007Validate");
  number("ME008", "人工成本")->OnValidate = notify("cdsMainME007Validate");
  number("ME009", "制造费用")->OnValidate = notify("cdsMainME007Validate");
  number("ME010", "加工费用")->OnValidate = notify("cdsMainME007Validate");
  number("ME011C", "生产成本", true);
  // ME011 to ME013 are plain stored amounts with no validator and enter no formula here.
  number("ME011", "下阶人工成本");
  number("ME012", "下阶制造费用");
  number("ME013", "下阶加工费用");
  number("ME007C", "单位材料成本", true);
  number("ME008C", "单位人工成本", true);
  number("ME009C", "单位制造费用", true);
  number("ME010C", "单位加工费用", true);
  number("ME011C1", "单位生产成本", true);

  // Audit and user-defined fields: kept, not shown.
  number("FLAG", "FLAG")->SetVisible(false);
  text("MODI_DATE", "MODI_DATE", 17, 23)->SetVisible(false);
  text("CREATE_DATE", "CREATE_DATE", 17, 23)->SetVisible(false);
  for (const char* name : {"MODIFIER", "USR_GROUP", "CREATOR", "COMPANY"}) text(name, name, 10)->SetVisible(false);
  for (int i = 1; i <= 12; ++i) {
    // Two-digit numbering: i = 3 gives "UDF03" and i = 11 gives "UDF11"; only the first six get a
    // width of 20.
    const std::string name = (i < 10 ? "UDF0" : "UDF") + std::to_string(i);
    text(name.c_str(), name.c_str(), 255, i <= 6 ? 20 : 0)->SetVisible(false);
  }
  // The numeric user-defined fields, UDF51 to UDF62.
  for (int i = 51; i <= 62; ++i) {
    const std::string name = "UDF" + std::to_string(i);
    number(name.c_str(), name.c_str())->SetVisible(false);
  }

  // The dataset events are bound last, once every field they read has been declared.
  cds->OnCalcFields = FieldHandler("cdsMainCalcFields").As<TDataSetNotifyEvent>();
  cds->BeforePost = FieldHandler("cdsMainBeforePost").As<TDataSetNotifyEvent>();
}

void TdmPmv21::SetupFieldGroups() {
  SetCurrencyGroup(nullptr, cdtUnitCost, kUnitCostGroup);
  SetCurrencyGroup(nullptr, cdtCostsAmount, kCostAmountGroup);
  SetQuantityFields(kQuantityFields);
  ApplyBaseCurrencyFormats();
}

// Without a broker, no month counts as closed.
bool TdmPmv21::IsClosedMonth(const std::string& yearMonth) const {
  if (Broker() == nullptr) return false;
  // The closing month is the first six characters of the trimmed Sys011 parameter.
  const std::string closing = Trim(Broker()->GetSysParam("Sys011")).substr(0, 6);
  // An empty month is not closed: the required-field check refuses it.
  return !closing.empty() && !yearMonth.empty() && yearMonth < closing;
}

// The base rule is checked first; an inactive or empty dataset is never blocked by the month.
bool TdmPmv21::CanModifyRecord() {
  if (!TdmSingle::CanModifyRecord()) return false;
  TClientDataSet* cds = cdsMain();
  if (!cds->Active() || cds->IsEmpty()) return true;
  if (!IsClosedMonth(cds->FieldByName("ME002")->AsString())) return true;
  // Shows message 100013 before refusing.
  if (Broker() != nullptr) Broker()->ShowMessageCode("E", "100013", {});
  return false;
}

// ---- Handlers ----

void TdmPmv21::cdsMainME001SetText(TField* sender, const std::string& text) {
  BarCodeFieldSetText(sender, text, "INVMB", "63", Variant(text));
}

void TdmPmv21::cdsMainME001Validate(TField* sender) {
  // The three read-only fields are passed by name together with the INVMB code check.
  CheckCodeAndFill(sender, "INVMB", "E", Variant(), "ME001C,ME001C1,ME001C2", "01");
}

// The month format is validated first; Abort then cancels the entry for a closed month.
void TdmPmv21::cdsMainME002Validate(TField* sender) {
  YMFieldValidate(sender);
  if (!IsClosedMonth(sender->AsString())) return;
  if (Broker() != nullptr) Broker()->ShowMessageCode("E", "100013", {});
  Abort();
}

// Example: ME003 = 80, ME004 = 20, ME005 = 25 and ME007 = 500 give q = 100 and c7 = 500 / 125 = 4.
// ME006 divides both the labour and the overhead amounts, and a divisor of zero or below gives 0.
// The results are unrounded.
void TdmPmv21::RecalculateUnitCosts(TDataSet* d) {
  const double q = Value(d, "ME003") + Value(d, "ME004");
  const double c7 = PerUnit(Value(d, "ME007"), q + Value(d, "ME005"));
  const double c8 = PerUnit(Value(d, "ME008"), q + Value(d, "ME006"));
  const double c9 = PerUnit(Value(d, "ME009"), q + Value(d, "ME006"));
  const double c10 = PerUnit(Value(d, "ME010"), q + Value(d, "ME014"));
  // ForceFieldText is used because these targets are calculated fields.
  ForceFieldText(d->FieldByName("ME007C"), FloatToStr(c7));
  ForceFieldText(d->FieldByName("ME008C"), FloatToStr(c8));
  ForceFieldText(d->FieldByName("ME009C"), FloatToStr(c9));
  ForceFieldText(d->FieldByName("ME010C"), FloatToStr(c10));
  ForceFieldText(d->FieldByName("ME011C1"), FloatToStr(c7 + c8 + c9 + c10));
}

void TdmPmv21::cdsMainME003Validate(TField* sender) { RecalculateUnitCosts(sender->DataSet()); }

// Sums only the four own-level amounts into ME011C, then refreshes the unit costs.
void TdmPmv21::cdsMainME007Validate(TField* sender) {
  TDataSet* d = sender->DataSet();
  ForceFieldText(d->FieldByName("ME011C"),
                 FloatToStr(Value(d, "ME007") + Value(d, "ME008") + Value(d, "ME009") + Value(d, "ME010")));
  RecalculateUnitCosts(d);
}

// The same formulas as RecalculateUnitCosts, but each result is rounded to the digits of its own
// field.
void TdmPmv21::cdsMainCalcFields(TDataSet* d) {
  auto rounded = [this](const char* digitsOf, double value) {
    return knl::RoundEntry(value, FieldDigits(digitsOf));
  };
  auto set = [d](const char* name, double value) { d->FieldByName(name)->SetAsString(FloatToStr(value)); };
  const double q = Value(d, "ME003") + Value(d, "ME004");
  const double c7 = rounded("ME007C", PerUnit(Value(d, "ME007"), q + Value(d, "ME005")));
  const double c8 = rounded("ME008C", PerUnit(Value(d, "ME008"), q + Value(d, "ME006")));
  const double c9 = rounded("ME009C", PerUnit(Value(d, "ME009"), q + Value(d, "ME006")));
  // ME011C1 below adds the already rounded parts and is rounded again.
  const double c10 = rounded("ME010C", PerUnit(Value(d, "ME010"), q + Value(d, "ME014")));
  set("ME007C", c7);
  set("ME008C", c8);
  set("ME009C", c9);
  set("ME010C", c10);
  set("ME011C1", rounded("ME011C1", c7 + c8 + c9 + c10));
  // The lower-level costs ME011 to ME013 are no part of the production cost.
  set("ME011C", rounded("ME010", Value(d, "ME007") + Value(d, "ME008") + Value(d, "ME009") + Value(d, "ME010")));
}

// The base check runs first. Only inserts are checked: when CheckCodeQuiet succeeds for the item
// and month in CSTME, message 000002 names both labels joined by "+" and the post is aborted.
void TdmPmv21::cdsMainBeforePost(TDataSet* d) {
  TdmBase::cdsMainBeforePost(d);
  if (d->State() != dsInsert) return;
  TField* item = d->FieldByName("ME001");
  TField* month = d->FieldByName("ME002");
  Variant output;
  if (!CheckCodeQuiet(item, "CSTME", output, Variant::ArrayOf({Variant(item->AsString()), Variant(month->AsString())}),
                      "01"))
    return;
  if (Broker() != nullptr)
    Broker()->ShowMessageCode("E", "000002", {Variant(item->DisplayLabel() + "+" + month->DisplayLabel())});
  Abort();
}

// Names match case-insensitively; each bound lambda captures this module. Any name not listed
// falls back to the base class.
TMethod TdmPmv21::FieldHandler(const std::string& name) {
  using TNotify = void (TdmPmv21::*)(TField*);
  // The four validators share one signature, so a table of member pointers serves them all.
  const std::pair<const char*, TNotify> validators[] = {{"cdsMainME001Validate", &TdmPmv21::cdsMainME001Validate},
                                                        {"cdsMainME002Validate", &TdmPmv21::cdsMainME002Validate},
                                                        {"cdsMainME003Validate", &TdmPmv21::cdsMainME003Validate},
                                                        {"cdsMainME007Validate", &TdmPmv21::cdsMainME007Validate}};
  for (const auto& [handlerName, handler] : validators)
    if (SameText(name, handlerName))
      return TMethod::From(TFieldNotifyEvent([this, handler = handler](TField* f) { (this->*handler)(f); }));
  if (SameText(name, "cdsMainME001SetText"))
    return TMethod::From(TFieldSetTextEvent([this](TField* f, const std::string& t) { cdsMainME001SetText(f, t); }));
  if (SameText(name, "cdsMainCalcFields"))
    return TMethod::From(TDataSetNotifyEvent([this](TDataSet* d) { cdsMainCalcFields(d); }));
  if (SameText(name, "cdsMainBeforePost"))
    return TMethod::From(TDataSetNotifyEvent([this](TDataSet* d) { cdsMainBeforePost(d); }));
  return TdmSingle::FieldHandler(name);
}
