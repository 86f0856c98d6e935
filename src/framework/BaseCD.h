#pragma once
// TdmBase: the data module of every record-maintenance program. Adds to the
// root data module the main dataset (cdsMain over the program's provider,
// opened in packets once the program parameters have arrived), the colour
// dataset, and the number rules: quantity digits, currency digits from
// CMSMF, precision limits from NUMFD, and the display and entry handlers of
// number fields. Number entry never stores a value the text does not say:
// unreadable text is refused naming the field.

#include <map>
#include <memory>
#include <string>

#include "framework/RadicalCD.h"
#include "platform/core/Classes.h"
#include "platform/core/StringList.h"

// The digits a currency gives a number field.
PMV21_ENUM(TCurrencyDigitType, cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount);

// The digits of one currency (a CMSMF row); all 0 for an unknown code.
struct TCurrencySetting {
  int UnitCostDigits = 0;  // MF005
  std::string Code;        // MF001
  int MoneyDigits = 0;     // MF004
  int PriceDigits = 0;     // MF003
  int CostsAmountDigits = 0;  // MF006
  int Digits(TCurrencyDigitType type) const;
};

// What the record window answers the record data module.
class TRecordOwner {
 public:
  virtual ~TRecordOwner() = default;
  // The window is editing the record (not inserting, not browsing).
  virtual bool RecordEditMode() const = 0;
  // The record moved: refresh rights and the record counter.
  virtual void RecordScrolled() = 0;
  // The required-field check before posting (it shows its own message).
  virtual bool RequiredFieldsFilled() = 0;
};

class TdmBase : public TdmRadical {
  PMV21_CLASS(TdmBase, TdmRadical)

 public:
  explicit TdmBase(TComponent* owner);
  ~TdmBase() override;

  // ---- Components ----
  TClientDataSet* cdsMain() const { return cdsMain_; }
  TDataSource* dsMain() const { return dsMain_; }
  TClientDataSet* cdsMainColor() const { return cdsMainColor_; }
  TDataSource* dsMainColor() const { return dsMainColor_; }

  // ---- State ----
  const std::string& KeyFields() const { return keyFields_; }
  const std::string& JoinedColumns() const { return joinedColumns_; }
  const std::string& DetailColumns() const { return detailColumns_; }
  const std::string& DetailJoin() const { return detailJoin_; }
  // FIELD=PRECISION.SCALE lines from NUMFD.
  const TStringList& NumberLimits() const { return numberLimits_; }
  // Records the last query matched on the server ("GetRecCount").
  int TotalRecords() const { return totalRecords_; }
  bool FetchOnScroll() const { return fetchOnScroll_; }
  void SetFetchOnScroll(bool value) { fetchOnScroll_ = value; }
  const std::string& QuantityFields() const { return quantityFields_; }
  const std::string& MainTable() const { return mainTable_; }
  bool MoneyAutoZero() const { return moneyAutoZero_; }
  void SetMoneyAutoZero(bool value) { moneyAutoZero_ = value; }
  bool MoneyThousand() const { return moneyThousand_; }
  void SetMoneyThousand(bool value) { moneyThousand_ = value; }
  bool QuantityAutoZero() const { return quantityAutoZero_; }
  void SetQuantityAutoZero(bool value) { quantityAutoZero_ = value; }
  bool QuantityThousand() const { return quantityThousand_; }
  void SetQuantityThousand(bool value) { quantityThousand_ = value; }
  // N=FIELD,FIELD lines: the listed fields show N decimals.
  TStringList& QuantityDigitGroups() { return quantityDigitGroups_; }

  // Closes every dataset of the module and the connections.
  void DataModuleDestroy(TObject* sender) override;

  // ---- Overridable operations ----
  bool IsLocalServer() override;
  void AfterConnect() override;
  virtual void SetKeyFields(const std::string& keys);
  virtual void ParseMainSelect(const std::string& sql);
  virtual void ParseDetailSelect(const std::string& sql);
  virtual void DataSourcesReady() {}
  // Appends the NUMFD rows of the table not yet listed.
  virtual void LoadNumberLimits(const std::string& table);
  // Re-applies the currency digits of the currency field groups (see the .cpp).
  virtual void ApplyCurrencyFormats(TDataSet* dataSet, TField* currencyField, const std::string& code);
  // Gives a currency-code field without OnChange the handler that re-applies
  // the digits of its currency.
  virtual void HookCurrencyField(TField* field);
  // Whether the user's base-data rights cover every row of a detail dataset
  // (prefix "H11", "F11", ...). Not covered: false, and the list names up to
  // four refused rows by key ("ALL" when none is permitted). A server that
  // cannot answer refuses too (logged), rather than letting every row pass.
  virtual bool CheckDetailPermission(TDataSet* dataSet, const std::string& prefix, std::string& list);
  virtual bool CanModifyRecord() { return true; }
  // Opens cdsMain with the program parameters; true when it is open.
  virtual bool OpenMainData();
  // Visible and ReadOnly of the audit fields of cdsMain.
  virtual void ShowAuditFields(bool visible);

  // ---- Number rules ----
  // The fields of the groups in the base currency (system parameter SYS003)
  // take its digits and the amount texts.
  void ApplyBaseCurrencyGroups();
  // Edit format and handlers for the fields of a field group list (digits
  // -1: as many as the value has).
  void ApplyNumberFormats(const std::string& groupList, int digits, bool money);
  void SetQuantityFields(const std::string& list);
  // OWNER||TYPE = group list; owner "" stands for the base currency (SYS003).
  void SetCurrencyGroup(TField* owner, TCurrencyDigitType type, const std::string& groupList);
  std::string GetCurrencyGroup(TField* owner, TCurrencyDigitType type) const;
  // The digits of a currency (cached; 0 for an unknown code, -1 for none).
  int GetCurrencyDigits(const std::string& code, TCurrencyDigitType type);
  // Decimal digits of a field: quantity list, quantity groups, currency
  // groups; -1 when none applies.
  int FieldDigits(const std::string& fieldName);
  // The value, or 0 when it exceeds the field's NUMFD limit (told when report).
  double CheckNumberLimit(const std::string& fieldName, int digits, bool report, double value);
  // Reads the four display flags from the user's "NumberFieldsSetting".
  void LoadNumberSettings();

  // ---- Handlers ----
  void cdsMainNewRecord(TDataSet* dataSet);
  void cdsMainAfterEdit(TDataSet* dataSet);
  void cdsMainBeforeScroll(TDataSet* dataSet);
  void cdsMainAfterScroll(TDataSet* dataSet);
  void cdsMainBeforePost(TDataSet* dataSet);
  void cdsMainBeforeOpen(TDataSet*) {}
  void cdsMainAfterOpen(TDataSet* dataSet);
  // Number entry: "" is 0, "," are dropped, rounded to the field's digits,
  // limited. Text that is no number is refused (EConvertError naming the
  // field) and the field keeps its value.
  void NumberFieldSetText(TField* sender, const std::string& text);
  void MoneyFieldGetText(TField* sender, std::string& text, bool displayText);
  void QuantityFieldGetText(TField* sender, std::string& text, bool displayText);
  TMethod FieldHandler(const std::string& name) override;

 protected:
  // New-record hook between the audit fields and the null defaults.
  virtual void NewRecordHook(TDataSet*) {}
  TRecordOwner* RecordOwner() const;
  void SetTotalRecords(int value) { totalRecords_ = value; }
  std::string& SingleText1() { return singleText1_; }
  std::string& SingleText2() { return singleText2_; }

 private:
  int QuantityDigits();
  int QuantityGroupDigits(const std::string& name) const;
  int CurrencyGroupDigits(const std::string& name);
  std::string NumberFormat(int digits, bool thousand, bool autoZero) const;
  std::string CurrencyCodeOf(const std::string& owner);
  void ApplyCurrencyFormatsAfterOpen();

  TClientDataSet* cdsMain_ = nullptr;
  TDataSource* dsMain_ = nullptr;
  TClientDataSet* cdsMainColor_ = nullptr;
  TDataSource* dsMainColor_ = nullptr;

  std::string keyFields_;
  std::string joinedColumns_;
  std::string detailColumns_;
  std::string detailJoin_;
  TStringList numberLimits_;
  int totalRecords_ = 0;
  bool fetchOnScroll_ = true;
  std::string quantityFields_;
  std::string mainTable_;
  std::string singleText1_, singleText2_;
  bool moneyAutoZero_ = true, moneyThousand_ = true, quantityAutoZero_ = true, quantityThousand_ = true;
  TStringList quantityDigitGroups_;
  std::string sys068_;
  TStringList currencyGroups_;
  std::map<std::string, TCurrencySetting> currencies_;
};
