#pragma once
// TBrokers: the program window's one path to the host shell and, through the
// host's service objects, to the application server. It holds who is working
// (user, company, database, program), the system parameters and the user's
// server data, wraps every late-bound call to the host object and to its
// validator, lookup-window and counter services, and shows messages by code.
//
// The broker is owned by the program window. What it needs of that window
// (code pages, handle, lookup state, rights, the message dialog) it asks
// through TBrokerOwner, which the window implements; an owner that is not a
// TBrokerOwner gives the defaults of a plain GB2312 window and shows dialogs
// through the dialog service directly.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Classes.h"
#include "platform/core/StringList.h"
#include "platform/ui/Dialogs.h"
#include "platform/variant/Variant.h"

class TDataSet;

class TBrokerOwner {
 public:
  virtual ~TBrokerOwner();
  virtual uint8_t BrokerInterfaceMode() const = 0;  // 0..4
  virtual std::string BrokerUICodePage() const = 0;
  virtual std::string BrokerSystemCodePage() const = 0;
  virtual int64_t BrokerWindowHandle() = 0;
  virtual std::string BrokerWindowCaption() const = 0;
  // Shows a message dialog the broker composed; answers its modal result.
  virtual int BrokerShowDialog(const TMessageRequest& request) = 0;
  virtual void AfterMessage() = 0;
  virtual uint8_t BrokerLookupState() const = 0;
  virtual void SetBrokerLookupOpenParam(const Variant& value) = 0;
  virtual Variant BrokerLookupReturnValue() const = 0;
  virtual bool BrokerHasRight(int element) const = 0;
  // A built-in text as the user interface shows it.
  virtual std::string BrokerToDisplay(const std::string& text) = 0;
};

class TBrokers : public TComponent {
  PMV21_CLASS(TBrokers, TComponent)

 public:
  explicit TBrokers(TComponent* owner);
  ~TBrokers() override;

  // ---- Who is working ----
  // The upper-case program ID, user, user group (server data "USER_GROUP"),
  // company and database name; the window sets them from the open parameters.
  const std::string& ProgramID() const { return programId_; }
  void SetProgramID(const std::string& value) { programId_ = value; }
  const std::string& UserID() const { return userId_; }
  void SetUserID(const std::string& value) { userId_ = value; }
  const std::string& UserGroup() const { return userGroup_; }
  void SetUserGroup(const std::string& value) { userGroup_ = value; }
  const std::string& CompanyID() const { return companyId_; }
  void SetCompanyID(const std::string& value) { companyId_ = value; }
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value) { databaseName_ = value; }

  // The system parameters, NAME=VALUE lines (SetSysParam, LoadSysParams).
  const TStringList& SysParams() const { return sysParams_; }
  // Which services ConnectServices fetches: 2 validator, 4 lookup window,
  // 8 counter; 15 at creation.
  uint8_t ServiceMask() const { return serviceMask_; }
  void SetServiceMask(uint8_t value) { serviceMask_ = value; }

  // ---- The host and its services ----
  // The host object, handed over by the controller (or, stand-alone, the
  // window's own manager object).
  const Variant& HostObject() const { return hostObject_; }
  void SetHostObject(const Variant& value) { hostObject_ = value; }
  // The service objects ConnectServices fetches from the host; given
  // directly only where no host hands them out.
  const Variant& F2WindowObject() const { return f2WindowObject_; }
  void SetF2WindowObject(const Variant& value) { f2WindowObject_ = value; }
  const Variant& ValidatorObject() const { return validatorObject_; }
  void SetValidatorObject(const Variant& value) { validatorObject_ = value; }
  const Variant& CounterObject() const { return counterObject_; }
  void SetCounterObject(const Variant& value) { counterObject_ = value; }

  // The application server's SvrData answer, NAME=VALUE lines; the data
  // module fills it when it connects and empties it before.
  TStringList& ServerData() { return serverData_; }
  const TStringList& ServerData() const { return serverData_; }
  // Element 7 of the program master record is "Y" (LoadProgramInfo).
  bool ProgramFlag() const { return programFlag_; }
  // Elements 0 (9 for the "437" interface) and 1 of the program master record.
  const std::string& ProgramName() const { return programName_; }
  const std::string& PrintProgram() const { return printProgram_; }

  // ---- Loading parameters and program information ----
  void SetSysParam(const std::string& name, const std::string& value);
  std::string GetSysParam(const std::string& name) const;
  bool ConnectServices();
  void LoadProgramInfo();
  bool LoadSysParams();
  // "MAX_RECORD" of the server data, 0 when missing or not a number, at most 40.
  int MaxRecords() const;

  // ---- Services ----
  // Each call names the program (ProgramID): the host's services read for
  // the user what the user's rights on that program permit (base-data
  // limits, cost fields) - the counter as the third element of its
  // identity array, the validator as a sixth argument, a lookup as element
  // 19 of its parameters.
  void CallServer(const std::string& method, const Variant& params, Variant& output);
  bool CheckValue(const std::string& name, const std::string& code, Variant& output, const Variant& params);
  bool QueryData(const std::string& name, const std::string& code, Variant& output, const Variant& params);
  // The next sequence number of a key: the validator's answer, or "unKnow".
  // The key values are the current record's texts of every field of the
  // list but the last.
  void QueryMaxSeq(TDataSet* dataSet, const std::string& table, std::string& output, const std::string& dateText,
                   const std::string& fieldList);
  std::string GetMessageText(const std::string& kind, const std::string& code);
  // Shows the message of a code; answers the modal result. For kind "W" a
  // result other than OK ends the current operation silently when abortOnCancel.
  int ShowMessageCode(const std::string& kind, const std::string& code, const std::vector<Variant>& args,
                      int codePage = 936, bool abortOnCancel = false, int defaultIndex = 2);
  int MessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, uint8_t interfaceMode,
                    int defaultIndex, const std::string& messageCode = "");
  void LookupData(const std::string& table, const std::string& code, const Variant& param, const std::string& search,
                  bool flagA, bool flagB, int64_t handle, const std::string& x1, const std::string& x2,
                  const std::string& x3, Variant& output);
  // The host's phrase window over the text; false (text cleared) when it was
  // cancelled or there is none.
  bool GetPhrase(std::string& phrase);
  void ShowCharacters(const Variant& number, bool flag, Variant& output, int64_t handle, const std::string& userText,
                      const std::string& companyText);
  void GetCalcValue(const std::string& expression, std::string& output);
  int StartProgram(const std::string& programId, const Variant& parameter, bool showErrors, Variant& output,
                   Variant modes = Variant());
  void QueryProgramName(const std::string& programId, std::string& output);

 private:
  TBrokerOwner* Window() const;
  uint8_t InterfaceMode() const;
  std::string UICodePage() const;
  bool ValidatorCall(const char* member, const std::string& name, const std::string& code, Variant& output,
                     const Variant& params);
  // Converts a built-in GB2312 text for the window's interface mode.
  std::string ConvertForMode(const std::string& text) const;

  std::string programId_;
  std::string userId_;
  std::string userGroup_;
  std::string companyId_;
  std::string databaseName_;
  TStringList sysParams_;
  uint8_t serviceMask_ = 15;
  Variant hostObject_;
  Variant f2WindowObject_;
  Variant validatorObject_;
  Variant counterObject_;
  TStringList serverData_;
  bool programFlag_ = false;
  std::string programName_;
  std::string printProgram_;
};

// The button names of the class library's message dialogs, in the order of
// TMsgDlgBtn; the default-button index of ShowMessageCode counts in this list.
extern const std::vector<std::string> kMessageButtonNames;
