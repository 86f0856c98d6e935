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

#include "framework/KXForm.h"
#include "server/Brokers.h"

class TdmRadical;
class TField;
class TToolBar;

// User messages: run the F2, F3, F4 and F11 handling for the control the
// message's second parameter names (ControlToParam).
constexpr uint32_t WM_KEYF2 = 1034;
constexpr uint32_t WM_KEYF3 = 1035;
constexpr uint32_t WM_KEYF4 = 1036;
constexpr uint32_t WM_KEYF11 = 1037;

class TfrmRadical : public TKXForm, public TBrokerOwner {
  PMV21_CLASS(TfrmRadical, TKXForm)

 public:
  explicit TfrmRadical(TComponent* owner);
  ~TfrmRadical() override;

  // ---- What the window holds ----
  int32_t Sys001Value = 1;
  std::string Sys002Text;
  std::string VersionText;
  std::bitset<64> Rights;           // the user's rights
  std::bitset<16> AllowedCommands;  // 0 add, 1 edit, 2 query, 3 delete, 4 print
  TdmRadical* DataModule = nullptr;
  uint8_t SQLType = 0;
  Variant ExtraHostParam;
  std::string ParamText;
  Variant ParamValue;
  uint8_t RunMode = 0;
  std::string PrintProgram;
  int64_t HostWindow = 0;
  std::string GroupList;
  TBrokers* Broker = nullptr;
  Variant ModeParam;
  Variant ResultValue;
  int32_t ResultCode = 0;
  std::string ProfilePath;
  std::string ModuleFileName;
  std::string ExPower;
  uint8_t LookupState = 0;
  bool FastInput = false;
  bool CloseOnPaint = false;
  Variant LookupOpenParam;
  Variant LookupReturnValue;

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
  bool HasRight(int element) const { return element >= 0 && element < 64 && Rights.test(element); }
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
  uint8_t BrokerLookupState() const override { return LookupState; }
  void SetBrokerLookupOpenParam(const Variant& value) override { LookupOpenParam = value; }
  Variant BrokerLookupReturnValue() const override { return LookupReturnValue; }
  bool BrokerHasRight(int element) const override { return HasRight(element); }
  std::string BrokerToDisplay(const std::string& text) override { return KxConverter->ToDisplay(text); }

 protected:
  // Creates the data module of DataModuleClass with the window as owner
  // (the concrete window's creation handler calls it).
  void CreateDataModule();

 private:
  // The control a message names in its second parameter (ControlToParam).
  TWinControl* ControlOfParam(intptr_t param);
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
