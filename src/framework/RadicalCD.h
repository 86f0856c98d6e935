#pragma once
// TdmRadical: the root of every program's data module. The program window
// creates it with itself as owner, hands it the broker and asks it to
// connect. It owns the connection to the application server (MIDAS), the
// connection to the lookup server (scLookUpData) and the saved-condition
// dataset of the query windows (cdsSaveCondition), and the rules every data
// module shares: connecting and loading the server data, today's date from
// the server, the audit fields with the FLAG revision counter, saving a
// dataset, key conditions, and checking codes through the validator.
//
// FLAG while a record is changed and unsaved: see KnlRadical.h (a negative
// mark -(value + 1) of the value it will be saved with).
//
// Field handlers: dates, months, times, durations, percentages and codes are
// stored in fixed layouts (YYYYMMDD, YYYYMM, HHMM, seconds, fractions) and
// shown and typed in the date order (Sys001Value) and separator (Sys002Text)
// read at every call. Display handlers (GetText), edit handlers (SetText),
// validation handlers (Validate: only while editing or inserting; a bad value
// shows its message code and aborts silently) and edit-mask providers are
// public members and reachable by name through FieldHandler.

#include <string>
#include <vector>

#include "platform/data/DBClient.h"
#include "platform/net/SocketConnection.h"
#include "platform/ui/Forms.h"
#include "platform/variant/Variant.h"

class TBrokers;

// An edit-mask or format provider, and a number-format provider by digits.
PMV21_EVENT(TTextOutEvent, void(std::string& Text));
PMV21_EVENT(TDigitsFormatEvent, void(int Digits, std::string& Format));

// The server objects the data module connects to.
inline constexpr const char* kRadicalAppServerName = "Orbal01S.Class1";
inline constexpr const char* kRadicalLookupServerName = "PickwinS.Class1";
inline constexpr const char* kRadicalLookupServerGUID = "{BB19C8CE-93C6-11D2-B924-0080C8938389}";
// The port used when the workstation settings name none.
inline constexpr int kRadicalDefaultPort = 211;

// ConnectServer without an application server in the workstation settings;
// the user has already been shown the settings' message code.
PMV21_DECLARE_EXCEPTION(ENoAppServer, Exception);

class TdmRadical : public TDataModule {
  PMV21_CLASS(TdmRadical, TDataModule)

 public:
  explicit TdmRadical(TComponent* owner);
  ~TdmRadical() override;

  // ---- Components ----
  // The application server, the saved conditions (provider "pvdConSave"
  // over MIDAS) and the lookup server; owned, named as the accessors.
  TSocketConnection* MIDAS() const { return midas_; }
  TClientDataSet* cdsSaveCondition() const { return cdsSaveCondition_; }
  TSocketConnection* scLookUpData() const { return scLookUpData_; }

  // ---- State ----
  // Date order and date separator, copied from the window after connecting.
  int Sys001Value() const { return sys001Value_; }
  void SetSys001Value(int value) { sys001Value_ = value; }
  const std::string& Sys002Text() const { return sys002Text_; }
  void SetSys002Text(const std::string& value) { sys002Text_ = value; }
  // Element 4 of the server's Connect array; true from creation.
  bool ConnectFlag() const { return connectFlag_; }
  // Today as YYYYMMDD (RefreshToday).
  const std::string& Today() const { return today_; }
  // The application server object while connected.
  const Variant& ServerObject() const { return serverObject_; }
  // The window's broker, given before connecting.
  TBrokers* Broker() const { return broker_; }
  void SetBroker(TBrokers* value) { broker_ = value; }

  // The server's answer to Connect in the last ConnectServer: 0 accepted,
  // other values refused; -1 when no Connect was made.
  int ConnectAnswer() const { return connectAnswer_; }

  // Handlers wired to OnCreate and OnDestroy.
  virtual void DataModuleCreate(TObject* sender);
  virtual void DataModuleDestroy(TObject* sender);

  // ---- Overridable operations ----
  // Fills the audit fields of a record about to be posted: a new record gets
  // company, creator, group, creation date and the FLAG mark of value 1; an
  // edited record modifier, modification date and the mark of FLAG + 1
  // (999 + 1 is 0). A record whose FLAG is already a mark is left alone, so a
  // change counts once however often it is edited before saving. Read-only
  // audit fields are filled too. Other states: nothing.
  virtual void FillAuditFields(TDataSet* dataSet);
  // Whether the application server runs in this process.
  virtual bool IsLocalServer() = 0;
  // Runs after a connection the server accepted (descendants open data here).
  virtual void AfterConnect();
  // Connects to the application server named by the workstation settings
  // (in process for "127.0.0.1") and loads the server data into the broker.
  // True when the server accepted. When the server refuses it tells the
  // user ("E" "000004"; ConnectAnswer is the refusal) and answers false: the
  // broker's server data stay empty and nothing is opened. Without a
  // configured server it shows the settings' message code and raises
  // ENoAppServer without trying to connect (ConnectAnswer -1). Failures to
  // reach a server (sockets, a missing server class) are raised.
  virtual bool ConnectServer();
  // Connects scLookUpData to the lookup server at MIDAS's address. True.
  virtual bool ConnectLookupServer();
  // Posts the dataset, turns every FLAG mark of its changed records into its
  // value (records of nested datasets, and of other master records of a
  // detail dataset, included), and applies the change log with no error
  // allowed. True when no record was refused; refused records keep their
  // changes and get their marks back, so a later edit does not count them
  // again. Errors are written to the alert log and raised again.
  virtual bool SaveDataSet(TDataSet* dataSet);
  // Opens every nested dataset of the module that is closed while its
  // master is open.
  virtual void OpenNestedDataSets();

  // ---- Routines ----
  // Today from the server's Whatis("TODAY"); the local date when the server
  // fails or there is none.
  void RefreshToday();
  // Labels the audit fields of the dataset in the user's language.
  void LabelAuditFields(TDataSet* dataSet);
  bool IsAuditField(const std::string& name) const;
  // Every audit field: Visible and ReadOnly := flag.
  void SetAuditFieldsState(TDataSet* dataSet, bool flag);
  // Converts the display labels of every client dataset of the module for
  // display and gives text fields their display-text handlers.
  void PrepareDisplayTexts();
  // In a record being edited or inserted: every null string field becomes
  // "", every null small-integer, integer or float field 0, with its
  // OnValidate handler switched off meanwhile.
  void FillNullDefaults(TDataSet* dataSet);
  // See knl::BuildKeyCondition.
  void BuildKeyCondition(TDataSet* dataSet, const std::string& fieldList, std::string& condition,
                         const std::string& prefix, const std::string& aliasList = "");
  // Checks the field's code with the validator. An empty field passes. The
  // parameters default to the field's value. On failure, severity "E" shows
  // "E" "000001" and aborts silently, "W" shows "W" "000004" and aborts
  // unless the user answers OK; any other severity shows nothing.
  bool CheckCode(TField* field, const std::string& checkName, const std::string& severity, Variant& output,
                 Variant params, const std::string& code);
  // CheckCode, then, while the record is edited or inserted and the check
  // passed: an empty field clears the target fields (names separated by
  // ","), otherwise target i gets element i of the validator's answer.
  bool CheckCodeAndFill(TField* field, const std::string& checkName, const std::string& severity,
                        const Variant& params, const std::string& targetList, const std::string& code);
  bool CheckCodeQuiet(TField* field, const std::string& checkName, Variant& output, const Variant& params,
                      const std::string& code);
  // CheckCodeQuiet with output [n, value 1, ..., value n] (n 0: nothing came back).
  bool CheckCodeList(TField* field, const std::string& checkName, Variant& output, const Variant& params,
                     const std::string& code);

  // ---- Field handlers ----
  // The handler of the given name bound to this module ("DateFieldGetText",
  // "TimeFieldValidate", "YMFieldEditMask", ...), of its event type
  // (TFieldGetTextEvent, TFieldSetTextEvent, TFieldNotifyEvent,
  // TTextOutEvent, TDigitsFormatEvent); empty for an unknown
  // name. Descendants add their own names by overriding it.
  virtual TMethod FieldHandler(const std::string& name);
  // The name under which this module's FieldHandler handed out the display
  // or entry handler an event holds ("DateFieldGetText"); empty for a
  // handler made elsewhere or bound to another module.
  std::string FieldHandlerName(const TFieldGetTextEvent& event) const;
  std::string FieldHandlerName(const TFieldSetTextEvent& event) const;

  // Time "HHMM": shown "HH:MM"; typed "h:m" stored zero-padded; "  :  "
  // clears. Valid: empty, or four characters with hours 0..23 and minutes
  // 0..59 ("E" "100187").
  void TimeFieldGetText(TField* sender, std::string& text, bool displayText);
  void TimeFieldSetText(TField* sender, const std::string& text);
  void TimeFieldValidate(TField* sender);
  void TimeFieldEditMask(std::string& mask);
  // Day "DD" (1..31, "E" "000005") and month "MM" (1..12, "E" "100002"):
  // a blank text clears, a number is stored zero-padded, other text raises
  // the conversion error.
  void DayFieldSetText(TField* sender, const std::string& text);
  void DayFieldValidate(TField* sender);
  void DayFieldEditMask(std::string& mask);
  void MonthFieldSetText(TField* sender, const std::string& text);
  void MonthFieldValidate(TField* sender);
  void MonthFieldEditMask(std::string& mask);
  // Date: a date field, or a text field "YYYYMMDD"; shown and typed in the
  // date order. A text that is no date clears the field. Valid: an existing
  // date from 1753-01-01 to 9999-12-31 ("E" "000005").
  void DateFieldGetText(TField* sender, std::string& text, bool displayText);
  void DateFieldSetText(TField* sender, const std::string& text);
  void DateFieldValidate(TField* sender);
  void DateFieldEditMask(std::string& mask);
  // Date and time of a date field or of a text "YYYYMMDDhhnnsszzz".
  void DateTimeFieldGetText(TField* sender, std::string& text, bool displayText);
  // Month-day "MMDD": "MM/DD" (order 3: "DD/MM"). Valid: a day that exists
  // in some year, so 02/29 passes ("E" "000005").
  void MDFieldGetText(TField* sender, std::string& text, bool displayText);
  void MDFieldSetText(TField* sender, const std::string& text);
  void MDFieldValidate(TField* sender);
  void MDFieldEditMask(std::string& mask);
  // Year-month "YYYYMM" and year "YYYY", with the year as the date order
  // shows it (orders 4 and 5 count from 1912). Text that cannot be read
  // stores an empty text. Year-month valid: empty, or year 1753..9999
  // ("E" "200820") and month 1..12 ("E" "100002").
  void YMFieldGetText(TField* sender, std::string& text, bool displayText);
  void YMFieldSetText(TField* sender, const std::string& text);
  void YMFieldValidate(TField* sender);
  void YMFieldEditMask(std::string& mask);
  // A typed year-month in the date order and separator as YMFieldSetText
  // stores it ("2003/1" -> "200301"); empty when the parts cannot be read.
  // The month is padded, not checked.
  static std::string YearMonthToStored(const std::string& text, int order, const std::string& separator);
  // A typed year as YearFieldSetText stores it (orders 4 and 5: "92" ->
  // "2003"); empty when it is no integer or the order is not 1 to 5.
  static std::string YearToStored(const std::string& text, int order);
  void YearFieldGetText(TField* sender, std::string& text, bool displayText);
  void YearFieldSetText(TField* sender, const std::string& text);
  void YearFieldEditMask(std::string& mask);
  // Percent: a fraction shown as "12.50%". Typed "12.5%" stores 0.125; a
  // blank text stores 0; text that is no number is refused (EConvertError
  // naming the field) and the field keeps its value.
  void PercentFieldGetText(TField* sender, std::string& text, bool displayText);
  void PercentFieldSetText(TField* sender, const std::string& text);
  void PercentFieldEditMask(std::string& mask);
  // Duration in seconds, shown and typed "hhhh:nn:ss"; minutes or seconds
  // above 59 are refused ("E" "100187").
  void SecondFldGetText(TField* sender, std::string& text, bool displayText);
  void SecondFldSetText(TField* sender, const std::string& text);
  void SecondFieldEditMask(std::string& mask);
  // Text converted for display and back (the owner window's converter).
  void DOGetText(TField* sender, std::string& text, bool displayText);
  void DOSetText(TField* sender, const std::string& text);
  // Display format of a number with digits decimals: 0 "#,##0.#######",
  // 1..11 "#,##0.00..." (more count as 11); negative leaves format as it is.
  void NumberFieldDisplayFormat(int digits, std::string& format);
  void NumberFieldEditFormat(std::string& format);

  // Code entry: stores the typed code, or the code the lookup service finds
  // for it, by a system parameter: "1" the typed code, "2" the lookup with
  // the code + 1, otherwise the lookup with the code. Parameters default to
  // the typed text. An empty text clears the field.
  void CostFieldSetText(TField* sender, const std::string& text, const std::string& table = "ACTMA",
                        const std::string& code = "66", const Variant& params = Variant());
  void CustomerFieldSetText(TField* sender, const std::string& text);
  void ProviderFieldSetText(TField* sender, const std::string& text, const std::string& code);
  // As CostFieldSetText with "SYS053"; a bar-code type field of "2" first
  // asks the bar-code table. "SYS053" other than 1..3 stores the typed code.
  void BarCodeFieldSetText(TField* sender, const std::string& text, const std::string& table = "INVMB",
                           const std::string& code = "63", const Variant& params = Variant());
  // The field whose text "2" makes BarCodeFieldSetText ask the bar-code
  // table first (none: never).
  TField* BarCodeTypeField() const { return barCodeTypeField_; }
  void SetBarCodeTypeField(TField* value) { barCodeTypeField_ = value; }

 protected:
  // What the data module derives itself; descendants may set it.
  void SetConnectFlag(bool value) { connectFlag_ = value; }
  void SetToday(const std::string& value) { today_ = value; }
  void SetServerObject(const Variant& value) { serverObject_ = value; }

  // A built-in text in the user's language: the owner window's language
  // text of package "TdmRadical", else the default.
  std::string LangText(const std::string& key, const std::string& defaultText);
  // The same from another package (a descendant's class name).
  std::string LangText(const std::string& package, const std::string& key, const std::string& defaultText);
  // A built-in or database text as the owner window shows it (unchanged
  // without a window).
  std::string ToDisplay(const std::string& text);

  // A typed text converted back for storing (unchanged without a window).
  std::string FromDisplay(const std::string& text);

  // InstallDateTimeGetText gives the creation and modification dates their
  // date-time display; InstallDOGetText and InstallDOSetText give a text
  // field its display-text conversion.
  void InstallDateTimeGetText(TField* field);
  void InstallDOGetText(TField* field);
  void InstallDOSetText(TField* field);

 private:
  TBrokers& RequireBroker() const;
  void ResetServer();
  // The records whose FLAG marks a save turned into values.
  struct TFlagMarks;
  // Turns FLAG marks into values, collecting the records it changed.
  void NormaliseFlags(TDataSet* dataSet, bool topLevel, std::vector<TFlagMarks>& marks);
  // Gives the records still waiting in the change log their marks back.
  void RemarkPending(TDataSet* dataSet, bool topLevel, const std::vector<TFlagMarks>& marks);
  // The year part of a date mask in the current order.
  std::string YearMask() const;
  // Shows the error message code and aborts silently.
  [[noreturn]] void Reject(const std::string& code);
  // Stores the typed code or the code the lookup finds (code entry).
  void EnterCode(TField* field, const std::string& text, const std::string& parameter, const std::string& table,
                 const std::string& code, const Variant& params);

  TSocketConnection* midas_ = nullptr;
  TClientDataSet* cdsSaveCondition_ = nullptr;
  TSocketConnection* scLookUpData_ = nullptr;
  int sys001Value_ = 1;
  std::string sys002Text_;
  bool connectFlag_ = true;
  std::string today_;
  Variant serverObject_;
  TBrokers* broker_ = nullptr;
  int connectAnswer_ = -1;
  TField* barCodeTypeField_ = nullptr;
};
