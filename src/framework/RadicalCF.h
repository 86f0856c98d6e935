#pragma once
// TfrmRadical: the root of every program window, the window the controller
// creates for the host. It owns the broker, holds what the host hands over
// (user, company, database, parameters, run mode, allowed commands),
// computes the user's rights from the server's answer, gives the window its
// title, handles F1 to F4, F11 and Enter for the whole window, and carries
// the lookup (F2) protocol.

#include <bitset>
#include <cstdint>
#include <string>

#include "controls/F2Button.h"
#include "framework/KXForm.h"
#include "server/Brokers.h"

class TdmRadical;
class TField;
class TToolBar;

// User messages: run the F2, F3, F4 and F11 handling for the control the
// message's second parameter names (ControlToParam).
constexpr uint32_t WM_KEYF2 = WM_F2LOOKUP;  // 1034, what the lookup buttons send
constexpr uint32_t WM_KEYF3 = 1035;
constexpr uint32_t WM_KEYF4 = 1036;
constexpr uint32_t WM_KEYF11 = 1037;

class TfrmRadical : public TKXForm, public TBrokerOwner {
  PMV21_CLASS(TfrmRadical, TKXForm)

 public:
  explicit TfrmRadical(TComponent* owner);
  ~TfrmRadical() override;

  // ---- What the window holds ----
  // System parameters "SYS001" (date order; 1 when missing or not a number)
  // and "SYS002" (date separator), read by LoadRights.
  int32_t Sys001Value() const { return sys001Value_; }
  const std::string& Sys002Text() const { return sys002Text_; }
  // The program's version text, given to the host; the concrete window sets it.
  const std::string& VersionText() const { return versionText_; }
  // The user's rights (BuildRights); HasRight tests one element.
  const std::bitset<64>& Rights() const { return rights_; }
  // The commands the host allows: 0 add, 1 edit, 2 query, 3 delete, 4 print
  // (5 to 8 carried); all at creation, only the controller takes some away.
  const std::bitset<16>& AllowedCommands() const { return allowedCommands_; }
  void SetAllowedCommands(const std::bitset<16>& value) { allowedCommands_ = value; }
  // The data module CreateDataModule made; none before.
  TdmRadical* DataModule() const { return dataModule_; }
  // The application server's answer to WhatIs "SQLTYPE".
  uint8_t SQLType() const { return sqlType_; }
  // Element 4 of the open parameters.
  const Variant& ExtraHostParam() const { return extraHostParam_; }
  // The text and value of the host's SetParameters.
  const std::string& ParamText() const { return paramText_; }
  void SetParamText(const std::string& value) { paramText_ = value; }
  const Variant& ParamValue() const { return paramValue_; }
  void SetParamValue(const Variant& value) { paramValue_ = value; }
  // The window's run mode, as the controller maps the host's; 0 at creation.
  uint8_t RunMode() const { return runMode_; }
  void SetRunMode(uint8_t value) { runMode_ = value; }
  // The print program of the program master record, trimmed; empty when none.
  const std::string& PrintProgram() const { return printProgram_; }
  // Element 3 of the open parameters: the host's window.
  int64_t HostWindow() const { return hostWindow_; }
  // The user's "GROUP_LIST" and "EX_POWER" texts from the server.
  const std::string& GroupList() const { return groupList_; }
  const std::string& ExPower() const { return exPower_; }
  // The window's broker, created by FormCreate and owned by the window.
  TBrokers* Broker() const { return broker_; }
  // The mode parameter of the host's SetRunMode (run modes 7, 8 and 10).
  const Variant& ModeParam() const { return modeParam_; }
  void SetModeParam(const Variant& value) { modeParam_ = value; }
  // The result reported to the host; descendants set it.
  const Variant& ResultValue() const { return resultValue_; }
  int32_t ResultCode() const { return resultCode_; }
  // The per-user profile folder of the workstation settings (SetupWindow).
  const std::string& ProfilePath() const { return profilePath_; }
  // The module's file name, given by the controller; stand-alone, the
  // executable's name (IsHosted).
  const std::string& ModuleFileName() const { return moduleFileName_; }
  void SetModuleFileName(const std::string& value) { moduleFileName_ = value; }
  // 0 normal; 1 collecting lookup parameters (GetBaseClassParam); 2 handing
  // back a chosen value (SetReturn).
  uint8_t LookupState() const { return lookupState_; }
  // The fast-input option given to lookups.
  bool FastInput() const { return fastInput_; }
  // Whether the window closes at its first paint (a failed stand-alone start).
  bool CloseOnPaint() const { return closeOnPaint_; }
  // What lookup state 1 collected and what state 2 hands back.
  const Variant& LookupOpenParam() const { return lookupOpenParam_; }
  const Variant& LookupReturnValue() const { return lookupReturnValue_; }

  // ---- Virtual operations, in their order ----
  virtual void KeyF2(uint16_t& key, TWinControl* control);
  virtual void KeyF3(uint16_t& key, TWinControl* control);
  virtual void KeyF4(uint16_t& key, TWinControl* control);
  virtual void KeyF11(uint16_t& key, TWinControl* control);
  virtual void AfterShow();
  virtual void SpareHook();
  virtual void AfterInitialize();
  virtual void LoadRights();
  virtual void SetupWindow();
  virtual int ExecProgram(const std::string& programId, const std::string& paramText);
  virtual void GetProgramName(const std::string& programId, std::string& name);
  virtual void LoadRequiredFields();
  virtual void SetupUserFields();
  virtual bool InitializeProgram(const Variant& openParams);
  virtual void UpdateCommands();
  // The class of the window's data module; the concrete window names its own.
  virtual TClass DataModuleClass();

  virtual void GetProgramID(std::string& programId);
  virtual void GetHelpContext(const std::string& prefix, std::string& context);
  void AfterMessage() override;

  // ---- Handlers wired to the form's events ----
  void FormCreate(TObject* sender) override;
  void FormShow(TObject* sender) override;
  virtual void FormDestroy(TObject* sender);
  virtual void FormClose(TObject* sender, TCloseAction& action);
  virtual void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  virtual void FormKeyPress(TObject* sender, char32_t& key);
  virtual void FormResize(TObject* sender);
  virtual void FormPaint(TObject* sender);

  // ---- For descendants and the data module ----
  bool IsHosted();
  // Builds the rights from the server's "POWER_DATA", "GROUP_LIST" and
  // "EX_POWER" texts.
  void BuildRights(const std::string& powerData, const std::string& groupList, const std::string& exPower);
  bool HasRight(int element) const { return element >= 0 && element < 64 && rights_.test(element); }
  void LookupField(TField* field, const std::string& table, const std::string& code, const Variant& param);
  void LookupFields(TField* field, std::string fieldList, const std::string& table, const std::string& code,
                    const Variant& param, bool flagA, bool flagB);
  void RebindDataSources(TComponent* dataSource);
  void ArrangeToolButtons(TToolBar* toolBar);
  void ConvertValue(uint8_t mode, const Variant& value, Variant& output);
  Variant FromDatabase(const Variant& value);
  Variant ToDisplay(const Variant& value);
  Variant FromDisplay(const Variant& value);
  void ShowHelp();
  // The lookup protocol of the host's lookup combo box: the parameters its
  // own lookup needs, and the value it chose.
  Variant GetBaseClassParam(TWinControl* child);
  void SetReturn(TWinControl* child, const Variant& value);

  void WndProc(TMessage& message) override;

  // ---- TBrokerOwner ----
  uint8_t BrokerInterfaceMode() const override { return KxConverter->InterfaceMode(); }
  std::string BrokerUICodePage() const override { return KxConverter->UICodePage(); }
  std::string BrokerSystemCodePage() const override { return KxConverter->SystemCodePage(); }
  int64_t BrokerWindowHandle() override { return Handle(); }
  std::string BrokerWindowCaption() const override { return Caption(); }
  int BrokerShowDialog(const TMessageRequest& request) override { return MessageDlg(request); }
  uint8_t BrokerLookupState() const override { return lookupState_; }
  void SetBrokerLookupOpenParam(const Variant& value) override { lookupOpenParam_ = value; }
  Variant BrokerLookupReturnValue() const override { return lookupReturnValue_; }
  bool BrokerHasRight(int element) const override { return HasRight(element); }
  std::string BrokerToDisplay(const std::string& text) override { return KxConverter->ToDisplay(text); }

 protected:
  // What descendants set: the version text, the rights (an extended
  // LoadRights), the result for the host, the fast-input option of the
  // user's settings, and closing at the first paint.
  void SetVersionText(const std::string& value) { versionText_ = value; }
  void SetRights(const std::bitset<64>& value) { rights_ = value; }
  void SetResultValue(const Variant& value) { resultValue_ = value; }
  void SetResultCode(int32_t value) { resultCode_ = value; }
  void SetFastInput(bool value) { fastInput_ = value; }
  void SetCloseOnPaint(bool value) { closeOnPaint_ = value; }

  // Creates the data module of DataModuleClass with the window as owner
  // (the concrete window's creation handler calls it).
  void CreateDataModule();

 private:
  // The control a message names in its second parameter (ControlToParam).
  TWinControl* ControlOfParam(intptr_t param);

  int32_t sys001Value_ = 1;
  std::string sys002Text_;
  std::string versionText_;
  std::bitset<64> rights_;
  std::bitset<16> allowedCommands_;
  TdmRadical* dataModule_ = nullptr;
  uint8_t sqlType_ = 0;
  Variant extraHostParam_;
  std::string paramText_;
  Variant paramValue_;
  uint8_t runMode_ = 0;
  std::string printProgram_;
  int64_t hostWindow_ = 0;
  std::string groupList_;
  TBrokers* broker_ = nullptr;
  Variant modeParam_;
  Variant resultValue_;
  int32_t resultCode_ = 0;
  std::string profilePath_;
  std::string moduleFileName_;
  std::string exPower_;
  uint8_t lookupState_ = 0;
  bool fastInput_ = false;
  bool closeOnPaint_ = false;
  Variant lookupOpenParam_;
  Variant lookupReturnValue_;
};

// The module's own file name (the library's path when the code runs inside
// a library loaded by a host; the executable's otherwise).
std::string CurrentModuleFileName();
// Whether the code runs inside a library loaded by a host.
bool RunningInLibrary();
// Whether a file name names a library (".so", ".dll").
bool IsLibraryFileName(const std::string& fileName);
// Tests pretend to run inside a library of that name ("" ends it).
void SetModuleFileNameForTesting(const std::string& fileName);
