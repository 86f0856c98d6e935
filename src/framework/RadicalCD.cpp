/*
 * Implements a data module that connects to an application server and a lookup server, fills and
 * labels audit fields, saves datasets, runs code checks and hands out named field display and
 * entry handlers. ConnectServer needs a broker set first: it resets both connections, reads the
 * address from the workstation settings, connects, and sends an identity array to Connect. On
 * acceptance it loads server data, connects the lookup server on the same address, calls
 * AfterConnect and opens nested datasets. SaveDataSet turns FLAG marks into values before applying
 * and uses RemarkPending to put the marks back on records the server did not take. The date,
 * year-month and year handlers all read the shared sys001Value_ order and sys002Text_ separator,
 * and FieldHandler hands them out by name.
 */
#include "framework/RadicalCD.h"

#include <algorithm>

#include "framework/KXForm.h"
#include "controls/LibRTTI.h"
#include "framework/KnlRadical.h"
#include "module/CorvaneINI.h"
#include "platform/core/Published.h"
#include "platform/net/Tls.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/FormBuilder.h"
#include "platform/variant/Automation.h"
#include "server/Brokers.h"
#include "text/LibStrs.h"

namespace {

// Where SaveDataSet's errors are logged.
constexpr const char* kSaveLogSource = "Class knlRadical-311";

// One audit column: its field name, the LangText key, and the default label used when no form text
// is found.
struct TAuditLabel {
  const char* field;
  const char* key;
  const char* label;
};

// Read by LabelAuditFields, which labels only the fields a dataset actually has.
const TAuditLabel kAuditLabels[] = {
    {"COMPANY", "sCompany", "公司编号"},      {"CREATOR", "sCreator", "录入者"},
    {"USR_GROUP", "sGroup", "组编号"},        {"CREATE_DATE", "sCreateDate", "录入日期"},
    {"MODIFIER", "sModifier", "更改者"},      {"MODI_DATE", "sModiDate", "更改日期"},
    {"FLAG", "sFlag", "标识"},
};

// True only for a non-null dataset in edit or insert state; callers use it both as a guard and to
// tell whether a Post is pending.
bool IsEditing(const TDataSet* dataSet) {
  return dataSet && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
}

// Includes ftMemo, unlike the string list in FillNullDefaults; PrepareDisplayTexts installs the
// display converters only on these types.
bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftMemo;
}

// Eight digits with the year first; used whenever the server cannot give today's date.
std::string LocalToday() { return FormatDateTime("yyyymmdd", Now()); }

// A socket server is another machine's: the connection is encrypted
// (net::TTlsContext::ClientFromEnvironment says which certificates it trusts).
// The password the host gives for the socket server (its LoginPassword);
// empty from a host without that member: the server then refuses the login.
std::string HostLoginPassword(TBrokers& broker) {
  // Without a host automation object there is nothing to ask, so the password is empty.
  if (!broker.HostObject().IsObject()) return std::string();
  try {
    // Only EOleError is caught here; any other exception reaches the caller that is connecting.
    return VarToStr(OleCall(broker.HostObject(), "LoginPassword"));
  } catch (const EOleError&) {
    return std::string();
  }
}

}  // namespace

// Builds every component in code: the MIDAS connection to the application server, cdsSaveCondition
// reading through provider pvdConSave over that connection and indexed on NCONDITION, CREATOR and
// PROGRAMME, and the lookup connection. ConnectLookupServer later overwrites the lookup
// connection's local address.
TdmRadical::TdmRadical(TComponent* owner) : TDataModule(owner) {
  SetName("dmRadical");
  midas_ = NewComponent<TSocketConnection>(this, "MIDAS");
  midas_->SetServerName(kRadicalAppServerName);

  cdsSaveCondition_ = NewComponent<TClientDataSet>(this, "cdsSaveCondition");
  cdsSaveCondition_->SetProviderName("pvdConSave");
  cdsSaveCondition_->SetRemoteServer(midas_);
  cdsSaveCondition_->IndexDefs().Add("Index1", "NCONDITION;CREATOR;PROGRAMME", TIndexOptions());
  cdsSaveCondition_->SetIndexName("Index1");

  scLookUpData_ = NewComponent<TSocketConnection>(this, "scLookUpData");
  scLookUpData_->SetServerName(kRadicalLookupServerName);
  scLookUpData_->SetServerGUID(kRadicalLookupServerGUID);
  scLookUpData_->SetAddress("127.0.0.1");

  // connectFlag_ and today_ get their values only when OnCreate runs DataModuleCreate, not in the
  // constructor.
  OnCreate = [this](TObject* sender) { DataModuleCreate(sender); };
  OnDestroy = [this](TObject* sender) { DataModuleDestroy(sender); };
}

TdmRadical::~TdmRadical() = default;

void TdmRadical::DataModuleCreate(TObject*) {
  // Sent as the fifth element of the identity array in ConnectServer.
  connectFlag_ = true;
  today_ = LocalToday();
}

// Closes the dataset before dropping the connection it reads through, then releases the server
// object.
void TdmRadical::DataModuleDestroy(TObject*) {
  cdsSaveCondition_->Close();
  scLookUpData_->SetConnected(false);
  midas_->SetConnected(false);
  serverObject_ = Variant();
}

// ---- Connecting -----------------------------------------------------------------

TBrokers& TdmRadical::RequireBroker() const {
  // Every method that needs the broker goes through here, so a module without one fails with an
  // Exception naming the module.
  if (!broker_) throw Exception(Name() + ": the data module has no broker");
  return *broker_;
}

// Clearing serverObject_ as well makes the later IsObject checks, such as the one in RefreshToday,
// see no server.
void TdmRadical::ResetServer() {
  scLookUpData_->SetConnected(false);
  midas_->SetConnected(false);
  serverObject_ = Variant();
}

// Runs after the lookup server is connected and before nested datasets are opened; its body is
// empty.
void TdmRadical::AfterConnect() {}

// Settings Servers is a two-dimensional array whose first column holds the address in its first
// row and the port in its second. With bounds [0..1][0..0] holding a host name and "211", the port
// is 211. A missing or unparsable port falls back to kRadicalDefaultPort.
bool TdmRadical::ConnectServer() {
  TBrokers& broker = RequireBroker();
  // -1 means no answer yet; the catch block at the end uses it to decide whether to reset.
  connectAnswer_ = -1;
  // Cleared up front so that a failed connect keeps no server data from an earlier one.
  broker.ServerData().Clear();

  std::string address;
  int port = kRadicalDefaultPort;
  std::string errorCode;
  {
    TCorvaneIniC settings;
    const Variant& servers = settings.Servers;
    // A server needs a two-dimensional array with at least one column.
    const bool hasServer = servers.IsArray() && servers.DimCount() == 2 && servers.HighBound(2) >= servers.LowBound(2);
    if (settings.ErrorCode.empty() && hasServer) {
      const int k = servers.LowBound(2);
      address = Trim(VarToStr(servers.At(servers.LowBound(1), k)));
      if (servers.HighBound(1) > servers.LowBound(1))
        port = StrToIntDef(Trim(VarToStr(servers.At(servers.LowBound(1) + 1, k))), kRadicalDefaultPort);
    }
    // With no address, the settings' own error code is used, and "E;000016" when the settings
    // report none.
    if (address.empty()) errorCode = settings.ErrorCode.empty() ? "E;000016" : settings.ErrorCode;
  }

  // Runs before both the error path and the connect, so no earlier connection survives either way.
  ResetServer();
  if (!errorCode.empty()) {
    // Nothing to connect to: say so instead of trying an empty address.
    std::string kind = GetToken(errorCode, ";", 1);
    std::string digits = GetToken(errorCode, ";", 2);
    if (digits.empty()) {
      digits = kind;
      kind = "E";
    }
    broker.ShowMessageCode(kind, digits, {});
    // The user has already been shown the message; callers get ENoAppServer rather than a false
    // return.
    throw ENoAppServer("No application server is set in the workstation settings (" + kind + ";" + digits + ")");
  }

  midas_->SetAddress(address);
  midas_->SetPort(port);
  try {
    if (!midas_->Connected()) {
      // A local address gets an in-process automation object created by name, with no login. A
      // remote one logs in with the user ID, the host's password and TLS, then takes the server
      // object from the connection.
      if (IsLocalHost(address)) {
        serverObject_ = CreateOleObject(kRadicalAppServerName);
        midas_->SetAppServer(serverObject_);
      } else {
        midas_->SetUserName(broker.UserID());
        midas_->SetPassword(HostLoginPassword(broker));
        midas_->SetTls(net::TTlsContext::ClientFromEnvironment());
        midas_->SetConnected(true);
        serverObject_ = midas_->AppServer();
      }
    }
    // No server object ends the attempt quietly with false and no message.
    if (!serverObject_.IsObject()) return false;

    // The server's Connect receives this single array in the order program, user, company,
    // database, connectFlag_, program flag.
    Variant identity =
        Variant::ArrayOf({Variant(broker.ProgramID()), Variant(broker.UserID()), Variant(broker.CompanyID()),
                          Variant(broker.DatabaseName()), Variant(connectFlag_), Variant(broker.ProgramFlag())});
    const Variant answer = OleCall(serverObject_, "Connect", {identity});
    // Only an answer of 0 counts as accepted. A non-numeric, non-text or unparsable answer becomes
    // -1.
    connectAnswer_ = answer.IsNumeric() || answer.IsText() ? StrToIntDef(VarToStr(answer), -1) : -1;
    if (connectAnswer_ != 0) {
      // Refused: no server data, no rights, no data opened; the user is told.
      ResetServer();
      broker.ShowMessageCode("E", "000004", {Variant(" (" + std::to_string(connectAnswer_) + ")")});
      return false;
    }
    // The lookup server copies midas_'s address and port, so it must connect after the main
    // connection. Nested datasets open last, after the AfterConnect hook.
    broker.ServerData().SetText(VarToStr(OleCall(serverObject_, "SvrData")));
    ConnectLookupServer();
    AfterConnect();
    OpenNestedDataSets();
    return true;
  } catch (...) {
    // An exception raised after an accepted Connect leaves the connection up. Any earlier failure
    // resets both connections before the exception is rethrown.
    if (connectAnswer_ != 0) ResetServer();
    throw;
  }
}

// Copies the main connection's address, port and user name, and uses the same local-or-TLS choice
// as ConnectServer. It always returns true; failures arrive as exceptions.
bool TdmRadical::ConnectLookupServer() {
  scLookUpData_->SetConnected(false);
  scLookUpData_->SetAddress(midas_->Address());
  scLookUpData_->SetPort(midas_->Port());
  if (!scLookUpData_->Connected()) {
    if (IsLocalHost(scLookUpData_->Address())) {
      scLookUpData_->SetAppServer(CreateOleObject(kRadicalLookupServerName));
    } else {
      scLookUpData_->SetUserName(midas_->UserName());
      scLookUpData_->SetPassword(HostLoginPassword(RequireBroker()));
      scLookUpData_->SetTls(net::TTlsContext::ClientFromEnvironment());
      scLookUpData_->SetConnected(true);
    }
  }
  return true;
}

// Makes one pass in component order. A detail dataset opens only if its master (the DataSetField's
// dataset) is already active when the detail is reached.
void TdmRadical::OpenNestedDataSets() {
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* dataSet = ObjectAs<TDataSet>(Components(i));
    if (!dataSet || dataSet->Active()) continue;
    TDataSetField* field = dataSet->DataSetField();
    if (field && field->DataSet() && field->DataSet()->Active()) dataSet->Open();
  }
}

// Asks the server's Whatis for TODAY. An empty answer, no server, or a std::exception falls back
// to the local date.
void TdmRadical::RefreshToday() {
  if (serverObject_.IsObject()) {
    try {
      std::string today = VarToStr(OleCall(serverObject_, "Whatis", {Variant("TODAY")}));
      if (!today.empty()) {
        today_ = today;
        return;
      }
    } catch (const std::exception&) {
      // The local date stands in.
    }
  }
  today_ = LocalToday();
}

// ---- Audit fields -------------------------------------------------------------------

void TdmRadical::FillAuditFields(TDataSet* dataSet) {
  // On insert it stamps company, creator, create date, group and the mark of flag 1. On edit it
  // stamps modifier, modify date and the mark of the next flag value. A negative FlagOf is treated
  // as a mark already set in this edit, so the fields are filled only once.
  if (!IsEditing(dataSet)) return;
  TField* flag = dataSet->FindField("FLAG");
  const int value = knl::FlagOf(flag);
  if (value < 0) return;  // already counted
  auto put = [&](const char* name, const std::string& text) {
    // Fields the dataset lacks are skipped, so tables without some audit columns still work.
    if (TField* field = dataSet->FindField(name)) ForceFieldText(field, text, true);
  };
  TBrokers& broker = RequireBroker();
  if (dataSet->State() == dsInsert) {
    put("COMPANY", broker.CompanyID());
    put("CREATOR", broker.UserID());
    put("CREATE_DATE", today_);
    put("USR_GROUP", broker.UserGroup());
    put("FLAG", std::to_string(knl::FlagMark(1)));
  } else {
    put("MODIFIER", broker.UserID());
    put("MODI_DATE", today_);
    put("FLAG", std::to_string(knl::FlagMark(knl::NextFlag(value))));
  }
}

bool TdmRadical::IsAuditField(const std::string& name) const { return knl::IsAuditFieldName(name); }

// CREATE_DATE and MODI_DATE also get the date-time display handler.
void TdmRadical::LabelAuditFields(TDataSet* dataSet) {
  if (!dataSet) return;
  for (const auto& entry : kAuditLabels) {
    TField* field = dataSet->FindField(entry.field);
    if (!field) continue;
    field->SetDisplayLabel(LangText(entry.key, entry.label));
    if (SameText(entry.field, "CREATE_DATE") || SameText(entry.field, "MODI_DATE")) InstallDateTimeGetText(field);
  }
}

// Visible and read-only both take flag: true shows the fields read-only, false hides them and
// leaves them editable. Bound controls are disabled while this runs.
void TdmRadical::SetAuditFieldsState(TDataSet* dataSet, bool flag) {
  if (!dataSet) return;
  TControlsDisabled controls(dataSet);
  for (const auto& name : knl::AuditFieldNames()) {
    if (TField* field = dataSet->FindField(name)) {
      field->SetVisible(flag);
      field->SetReadOnly(flag);
    }
  }
}

// ---- Display texts and defaults -----------------------------------------------------------

std::string TdmRadical::LangText(const std::string& key, const std::string& defaultText) {
  // Uses "TdmRadical" as the package name.
  return LangText("TdmRadical", key, defaultText);
}

std::string TdmRadical::LangText(const std::string& package, const std::string& key,
                                 const std::string& defaultText) {
  // Only an owner that is a TKXForm can supply text; any other owner gets the default.
  if (auto* form = ObjectAs<TKXForm>(Owner())) {
    std::string text;
    form->GetLangText(package, key, text, true, defaultText);
    return text;
  }
  return defaultText;
}

// Returns the text unchanged when there is no owning form or converter; FromDisplay below follows
// the same rule.
std::string TdmRadical::ToDisplay(const std::string& text) {
  auto* form = ObjectAs<TKXForm>(Owner());
  return form && form->KxConverter ? form->KxConverter->ToDisplay(text) : text;
}

std::string TdmRadical::FromDisplay(const std::string& text) {
  auto* form = ObjectAs<TKXForm>(Owner());
  return form && form->KxConverter ? form->KxConverter->FromDisplay(text) : text;
}

// The three installers take their handlers from FieldHandler by name, and each name they use is in
// its table.
void TdmRadical::InstallDateTimeGetText(TField* field) {
  field->OnGetText = FieldHandler("DateTimeFieldGetText").As<TFieldGetTextEvent>();
}
void TdmRadical::InstallDOGetText(TField* field) {
  field->OnGetText = FieldHandler("DOGetText").As<TFieldGetTextEvent>();
}
void TdmRadical::InstallDOSetText(TField* field) {
  field->OnSetText = FieldHandler("DOSetText").As<TFieldSetTextEvent>();
}

// For every client dataset, this converts the labels for display. It installs the display
// converters only on text fields that have no handler yet, so handlers already assigned are kept.
void TdmRadical::PrepareDisplayTexts() {
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* dataSet = ObjectAs<TClientDataSet>(Components(i));
    if (!dataSet) continue;
    TControlsDisabled controls(dataSet);
    for (int f = 0; f < dataSet->FieldCount(); ++f) {
      TField* field = dataSet->Fields(f);
      const std::string label = field->DisplayLabel();
      const std::string shown = ToDisplay(label);
      if (shown != label) field->SetDisplayLabel(shown);
      if (!IsTextType(field->DataType())) continue;
      if (!field->OnGetText) InstallDOGetText(field);
      if (!field->OnSetText) InstallDOSetText(field);
    }
  }
}

// Only stored fields that are null change. String types get "" and small integer, integer or float
// types get "0"; every other type stays null. OnValidate is suspended so the defaults bypass the
// field validators.
void TdmRadical::FillNullDefaults(TDataSet* dataSet) {
  if (!IsEditing(dataSet)) return;
  for (int i = 0; i < dataSet->FieldCount(); ++i) {
    TField* field = dataSet->Fields(i);
    if (!field->IsStored() || !field->IsNull()) continue;
    const TFieldType type = field->DataType();
    const char* text = nullptr;
    if (type == ftString || type == ftFixedChar || type == ftWideString)
      text = "";
    else if (type == ftSmallint || type == ftInteger || type == ftFloat)
      text = "0";
    if (!text) continue;
    TEventsSuspended validate(field, {"OnValidate"});
    ForceFieldText(field, text, true);
  }
}

void TdmRadical::BuildKeyCondition(TDataSet* dataSet, const std::string& fieldList, std::string& condition,
                                   const std::string& prefix, const std::string& aliasList) {
  // Returns the result through the out parameter instead of as a value.
  condition = knl::BuildKeyCondition(dataSet, fieldList, prefix, aliasList);
}

// ---- Saving ---------------------------------------------------------------------------

// A record whose mark was turned into its value, or whose nested records'
// were: a top record by its bookmark, a nested one by its position among the
// rows of its master record.
struct TdmRadical::TFlagMarks {
  // A bookmark for a top dataset, and a RecNo among the master record's rows for a nested one, as
  // NormaliseFlags sets it.
  TBookmark Row = 0;
  // True when this record's own FLAG was turned from its mark into its value.
  bool Own = false;
  // For each nested dataset, the marks its rows produced while this record was current.
  std::vector<std::pair<TDataSet*, std::vector<TFlagMarks>>> Nested;
};

namespace {

// Collects only nested datasets that are already active, because only those can be walked.
std::vector<TDataSet*> OpenNestedOf(TDataSet* dataSet) {
  std::vector<TDataSet*> nested;
  for (int i = 0; i < dataSet->FieldCount(); ++i)
    if (auto* field = ObjectAs<TDataSetField>(dataSet->Fields(i)))
      if (field->NestedDataSet() && field->NestedDataSet()->Active()) nested.push_back(field->NestedDataSet());
  return nested;
}

// Lifts a client dataset's master link for its lifetime, so that every row
// is visited, not only those of the master's current record.
class TMasterLinkLifted {
 public:
  // Only a client dataset with a master source and master fields is unlinked; otherwise fields_
  // stays empty and there is nothing to restore.
  explicit TMasterLinkLifted(TDataSet* dataSet) : client_(ObjectAs<TClientDataSet>(dataSet)) {
    if (client_ && client_->MasterSource() && !client_->MasterFields().empty()) {
      fields_ = client_->MasterFields();
      client_->SetMasterFields("");
    }
  }
  ~TMasterLinkLifted() { Restore(); }
  // Clearing fields_ makes Restore idempotent, so the destructor does nothing after an explicit
  // call.
  void Restore() {
    if (!fields_.empty()) client_->SetMasterFields(fields_);
    fields_.clear();
  }
  TMasterLinkLifted(const TMasterLinkLifted&) = delete;
  TMasterLinkLifted& operator=(const TMasterLinkLifted&) = delete;

 private:
  TClientDataSet* client_;
  std::string fields_;
};

}  // namespace

// Visits each row and recurses into its nested datasets while that row is current. It turns a
// negative FLAG mark into its value, posts the row, and records in marks what changed so
// RemarkPending can undo it. Events are suspended and controls disabled throughout.
void TdmRadical::NormaliseFlags(TDataSet* dataSet, bool topLevel, std::vector<TFlagMarks>& marks) {
  if (!dataSet || !dataSet->Active()) return;
  TField* flag = dataSet->FindField("FLAG");
  const std::vector<TDataSet*> nested = OpenNestedOf(dataSet);
  // A dataset with neither a FLAG field nor open nested datasets has nothing to change.
  if (!flag && nested.empty()) return;

  TEventsSuspended events(dataSet, DataSetEventNames());
  TControlsDisabled controls(dataSet);
  auto* client = ObjectAs<TClientDataSet>(dataSet);
  // A top dataset's marks can only sit on records of its change log.
  const bool onlyChanged = topLevel && client && !dataSet->DataSetField();
  const TBookmark current = dataSet->GetBookmark();
  // Only the top dataset is unlinked. Nested ones must stay tied to their master so the recursion
  // sees just the current record's rows.
  TMasterLinkLifted unlinked(topLevel ? dataSet : nullptr);
  std::vector<TBookmark> rows;
  // Bookmarks are gathered before any edit, so the later posts do not disturb this walk.
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
    if (!onlyChanged || client->UpdateStatus() != usUnmodified) rows.push_back(dataSet->GetBookmark());

  // Nested records last to first, as their order may follow an index.
  if (!topLevel) std::reverse(rows.begin(), rows.end());
  for (TBookmark row : rows) {
    // A row may no longer be valid after earlier posts, so it is skipped.
    if (!dataSet->BookmarkValid(row)) continue;
    dataSet->GotoBookmark(row);
    TFlagMarks mark;
    mark.Row = topLevel ? row : dataSet->RecNo();
    for (TDataSet* child : nested) {
      std::vector<TFlagMarks> childMarks;
      // Children are handled while this row is current, so the child shows this record's detail
      // rows.
      NormaliseFlags(child, false, childMarks);
      if (!childMarks.empty()) mark.Nested.emplace_back(child, std::move(childMarks));
    }
    const int value = knl::FlagOf(flag);
    if (flag && value < 0) {
      if (dataSet->State() == dsBrowse) dataSet->Edit();
      ForceFieldText(flag, std::to_string(knl::FlagValueOfMark(value)), true);
      mark.Own = true;
    }
    // Each row is posted before the next move, so no edit is pending when the walk moves on.
    if (IsEditing(dataSet)) dataSet->Post();
    // Only rows with something recorded are kept.
    if (mark.Own || !mark.Nested.empty()) marks.push_back(std::move(mark));
  }
  unlinked.Restore();
  // A bookmark of 0 means there was no current record to return to.
  if (current != 0 && dataSet->BookmarkValid(current)) dataSet->GotoBookmark(current);
}

// Reverses NormaliseFlags after a failed save. For each recorded record still pending, it recurses
// into the nested marks first, then writes FlagMark(value) back into the record's own FLAG.
void TdmRadical::RemarkPending(TDataSet* dataSet, bool topLevel, const std::vector<TFlagMarks>& marks) {
  if (marks.empty() || !dataSet->Active()) return;
  // Any pending edit is cancelled first, so it is not posted along with the restored marks.
  if (IsEditing(dataSet)) dataSet->Cancel();
  TField* flag = dataSet->FindField("FLAG");
  auto* client = ObjectAs<TClientDataSet>(dataSet);
  TEventsSuspended events(dataSet, DataSetEventNames());
  TControlsDisabled controls(dataSet);
  const TBookmark current = dataSet->GetBookmark();
  TMasterLinkLifted unlinked(topLevel ? dataSet : nullptr);
  for (const TFlagMarks& mark : marks) {
    if (topLevel) {
      // Records the server took have left the change log: their values stand.
      if (!dataSet->BookmarkValid(mark.Row)) continue;
      dataSet->GotoBookmark(mark.Row);
      // An unmodified record has been accepted by the server and keeps its value.
      if (client && client->UpdateStatus() == usUnmodified) continue;
    } else {
      // A nested position outside 1..RecordCount is skipped rather than moved to.
      if (mark.Row < 1 || mark.Row > dataSet->RecordCount()) continue;
      dataSet->SetRecNo(static_cast<int>(mark.Row));
    }
    for (const auto& [child, childMarks] : mark.Nested) RemarkPending(child, false, childMarks);
    const int value = knl::FlagOf(flag);
    // Only records whose own flag was converted get a mark back, and only while the flag still
    // reads non-negative.
    if (mark.Own && flag && value >= 0) {
      if (dataSet->State() == dsBrowse) dataSet->Edit();
      ForceFieldText(flag, std::to_string(knl::FlagMark(value)), true);
    }
    if (IsEditing(dataSet)) dataSet->Post();
  }
  unlinked.Restore();
  if (current != 0 && dataSet->BookmarkValid(current)) dataSet->GotoBookmark(current);
}

// Posts any pending edit, turns marks into values, then applies with ApplyUpdates(0) and returns
// true only with zero errors. A dataset that is not a client dataset returns true without applying
// anything. When errors are reported, the marks are put back.
bool TdmRadical::SaveDataSet(TDataSet* dataSet) {
  if (!dataSet) throw Exception(Name() + ": no dataset to save");
  auto* client = ObjectAs<TClientDataSet>(dataSet);
  std::vector<TFlagMarks> marks;
  try {
    if (IsEditing(dataSet)) dataSet->Post();
    NormaliseFlags(dataSet, true, marks);
    // Posts again so ApplyUpdates sees no pending edit left by the normalising walk.
    if (IsEditing(dataSet)) dataSet->Post();
    if (!client) return true;  // nothing to apply
    const int errors = client->ApplyUpdates(0);
    if (errors > 0) RemarkPending(client, true, marks);
    return errors == 0;
  } catch (const Exception& e) {
    // Only Exception is logged here; the log goes to kSaveLogSource with "D", then the marks are
    // restored and the exception rethrown.
    WriteAlertLog(kSaveLogSource, e.Message(), "D");
    if (!marks.empty()) {
      try {
        RemarkPending(dataSet, true, marks);
      } catch (const std::exception&) {
        // The first error is the one to report.
      }
    }
    throw;
  }
}

// ---- Code checks --------------------------------------------------------------------

bool TdmRadical::CheckCode(TField* field, const std::string& checkName, const std::string& severity,
                           Variant& output, Variant params, const std::string& code) {
  // An empty or null field always passes. Blank params become a one-element array holding the
  // field's value, and a scalar becomes a one-element array.
  if (!field || field->AsString().empty()) return true;
  if (params.IsEmpty() || params.IsNull() || (params.IsText() && Trim(params.AsString()).empty()))
    params = Variant::ArrayOf({Variant(field->AsString())});
  else if (!params.IsArray())
    params = Variant::ArrayOf({params});
  TBrokers& broker = RequireBroker();
  // A failed check with severity "E" shows the error and calls Abort. With "W", any answer other
  // than 1 calls Abort, and answer 1 returns false. Any other severity, such as "N", returns false
  // silently.
  if (broker.CheckValue(checkName, code, output, params)) return true;
  if (severity == "E") {
    broker.ShowMessageCode("E", "000001", {Variant(field->DisplayLabel())});
    Abort();
  }
  if (severity == "W") {
    if (broker.ShowMessageCode("W", "000004", {Variant(field->DisplayLabel())}, 936, true) != 1) Abort();
  }
  return false;
}

bool TdmRadical::CheckCodeAndFill(TField* field, const std::string& checkName, const std::string& severity,
                                  const Variant& params, const std::string& targetList, const std::string& code) {
  Variant output;
  // When the check passes in edit state, the output fills the targets by position. With targets
  // "A,B" and output [x, y], A gets x and B gets y; a target beyond the output's range is left
  // alone. An empty source field clears every target.
  const bool ok = CheckCode(field, checkName, severity, output, params, code);
  TDataSet* dataSet = field ? field->DataSet() : nullptr;
  if (!ok || !IsEditing(dataSet)) return ok;
  const std::vector<std::string> targets = knl::SplitNames(targetList);
  const bool empty = field->AsString().empty();
  // A non-empty field fills targets only from a one-dimensional output array.
  if (!empty && !(output.IsArray() && output.DimCount() == 1)) return ok;
  for (size_t i = 0; i < targets.size(); ++i) {
    TField* target = targets[i].empty() ? nullptr : dataSet->FindField(targets[i]);
    if (!target) continue;
    if (empty) {
      ForceFieldText(target, "");
    } else {
      const int index = output.LowBound() + static_cast<int>(i);
      if (index <= output.HighBound()) ForceFieldText(target, VarToStr(output.At(index)));
    }
  }
  return ok;
}

bool TdmRadical::CheckCodeQuiet(TField* field, const std::string& checkName, Variant& output,
                                const Variant& params, const std::string& code) {
  // Severity "N" shows no message and never aborts.
  return CheckCode(field, checkName, "N", output, params, code);
}

// output becomes [count, values...]: a two-element answer gives [2, a, b], a scalar gives [1, v],
// and an empty answer gives [0].
bool TdmRadical::CheckCodeList(TField* field, const std::string& checkName, Variant& output,
                               const Variant& params, const std::string& code) {
  Variant answer;
  const bool ok = CheckCodeQuiet(field, checkName, answer, params, code);
  std::vector<Variant> values;
  if (answer.IsArray() && answer.DimCount() == 1) {
    for (int i = answer.LowBound(); i <= answer.HighBound(); ++i) values.push_back(answer.At(i));
  } else if (!answer.IsEmpty() && !answer.IsNull()) {
    values.push_back(answer);
  }
  values.insert(values.begin(), Variant(static_cast<int>(values.size())));
  output = Variant::ArrayOf(values);
  return ok;
}

// ---- Field handlers -------------------------------------------------------------------

namespace {

bool IsDateType(TFieldType type) { return type == ftDate || type == ftDateTime || type == ftTime; }

// A number read from a part of a typed text; 0 when it is none.
int PartNumber(const std::string& text) { return StrToIntDef(Trim(text), 0); }

// Month-day texts are checked against a leap year, so 02/29 passes.
constexpr const char* kLeapYear = "2000";

// The display and entry handlers FieldHandler hands out: bound to the module
// and named, so that FieldHandlerName can tell which one a field carries.
struct TNamedGetText {
  TdmRadical* module;
  const char* name;
  void (TdmRadical::*method)(TField*, std::string&, bool);
  void operator()(TField* f, std::string& t, bool d) const { (module->*method)(f, t, d); }
};
struct TNamedSetText {
  TdmRadical* module;
  const char* name;
  void (TdmRadical::*method)(TField*, const std::string&);
  void operator()(TField* f, const std::string& t) const { (module->*method)(f, t); }
};

}  // namespace

// Shows the code through the broker, then calls Abort.
void TdmRadical::Reject(const std::string& code) {
  RequireBroker().ShowMessageCode("E", code, {});
  Abort();
}

// 2 digits for dt_YYMMDD, 3 for dt_YYYMMDD and 4 for every other order.
std::string TdmRadical::YearMask() const {
  if (sys001Value_ == dt_YYMMDD) return "99";
  if (sys001Value_ == dt_YYYMMDD) return "999";
  return "9999";
}

// Time

void TdmRadical::TimeFieldGetText(TField* sender, std::string& text, bool) {
  // Stored "0930" is shown as "09:30"; a text shorter than two characters is shown unchanged.
  text = sender->IsNull() ? std::string() : sender->AsString();
  if (text.size() >= 2) text.insert(2, ":");
}

void TdmRadical::TimeFieldSetText(TField* sender, const std::string& text) {
  // "  :  " is what the mask "99:99;1; " leaves when nothing is typed, because the blank character
  // is a space and literals are kept.
  if (text == "  :  " || Trim(text).empty()) {
    sender->Clear();
    return;
  }
  // Each part is padded to two digits, so "9:5" is stored as "0905"; a part that is not a number
  // becomes 00.
  sender->SetAsString(ZeroPad(2, PartNumber(GetToken(text, ":", 1))) + ZeroPad(2, PartNumber(GetToken(text, ":", 2))));
}

void TdmRadical::TimeFieldValidate(TField* sender) {
  if (!IsEditing(sender->DataSet())) return;
  const std::string value = sender->AsString();
  if (value.empty()) return;
  int hours = -1, minutes = -1;
  // Needs exactly four digits with hours 0..23 and minutes 0..59, so "2460" is rejected.
  const bool ok = value.size() == 4 && TryStrToInt(value.substr(0, 2), hours) &&
                  TryStrToInt(value.substr(2, 2), minutes) && hours >= 0 && hours <= 23 && minutes >= 0 &&
                  minutes <= 59;
  if (!ok) Reject("100187");
}

void TdmRadical::TimeFieldEditMask(std::string& mask) { mask = "99:99;1; "; }

// Day and month

void TdmRadical::DayFieldSetText(TField* sender, const std::string& text) {
  if (Trim(text).empty()) {
    sender->Clear();
    return;
  }
  // Unlike PartNumber, StrToInt raises on non-numeric text; "7" is stored as "07".
  sender->SetAsString(ZeroPad(2, StrToInt(Trim(text))));
}

void TdmRadical::DayFieldValidate(TField* sender) {
  if (!IsEditing(sender->DataSet()) || sender->AsString().empty()) return;
  const int day = StrToIntDef(Trim(sender->AsString()), 0);
  // Accepts 1..31 whatever the month.
  if (day < 1 || day > 31) Reject("000005");
}

void TdmRadical::DayFieldEditMask(std::string& mask) { mask = "99;1; "; }

// Months share the day's two-digit padding.
void TdmRadical::MonthFieldSetText(TField* sender, const std::string& text) { DayFieldSetText(sender, text); }

void TdmRadical::MonthFieldValidate(TField* sender) {
  if (!IsEditing(sender->DataSet()) || sender->AsString().empty()) return;
  const int month = StrToIntDef(Trim(sender->AsString()), 0);
  if (month < 1 || month > 12) Reject("100002");
}

void TdmRadical::MonthFieldEditMask(std::string& mask) { mask = "99;1; "; }

// Date

void TdmRadical::DateFieldGetText(TField* sender, std::string& text, bool) {
  text.clear();
  if (sender->IsNull()) return;
  try {
    // Date-typed fields are read directly, while string fields are parsed from yyyymmdd by
    // YmdToDate.
    const TDateTime date = IsDateType(sender->DataType()) ? sender->AsDateTime() : YmdToDate(sender->AsString());
    text = DateToText(sys001Value_, sys002Text_, date);
  } catch (const EConvertError&) {
    text = sender->AsString();  // shown as stored rather than lost
  }
}

void TdmRadical::DateFieldSetText(TField* sender, const std::string& text) {
  if (IsDateType(sender->DataType())) {
    // A result of 0 or below clears the field instead of storing an empty date.
    const TDateTime date = TextToDate(text, sys001Value_, sys002Text_);
    if (date > 0)
      sender->SetAsDateTime(date);
    else
      sender->Clear();
    return;
  }
  std::string ymd;
  TextToYmd(text, sys001Value_, sys002Text_, ymd);
  // For string fields, an empty result or "0" clears the field; anything else is stored as
  // yyyymmdd text.
  if (ymd.empty() || ymd == "0")
    sender->Clear();
  else
    sender->SetAsString(ymd);
}

void TdmRadical::DateFieldValidate(TField* sender) {
  if (!IsEditing(sender->DataSet()) || sender->IsNull()) return;
  // Both storage kinds are checked in the same yyyymmdd form.
  const std::string ymd = IsDateType(sender->DataType()) ? FormatDateTime("yyyymmdd", sender->AsDateTime())
                                                         : sender->AsString();
  if (!IsValidYmd(ymd)) Reject("000005");
}

void TdmRadical::DateFieldEditMask(std::string& mask) {
  const std::string& sep = sys002Text_;
  // Orders that put the day or month first put the year last. With "/" and dt_DDMMYYYY the mask is
  // "99/99/9999;1; ", and with dt_YYMMDD it is "99/99/99;1; ".
  if (sys001Value_ == dt_MMDDYYYY || sys001Value_ == dt_DDMMYYYY)
    mask = "99" + sep + "99" + sep + YearMask() + ";1; ";
  else
    mask = YearMask() + sep + "99" + sep + "99;1; ";
}

void TdmRadical::DateTimeFieldGetText(TField* sender, std::string& text, bool) {
  text.clear();
  if (sender->IsNull()) return;
  try {
    const TDateTime value =
        IsDateType(sender->DataType()) ? sender->AsDateTime() : TextToDateTime(sender->AsString());
    // A value of 0 is shown as empty.
    if (value != 0) text = DateTimeToText(sys001Value_, sys002Text_, value);
  } catch (const EConvertError&) {
    text = sender->AsString();
  }
}

// Month-day

void TdmRadical::MDFieldGetText(TField* sender, std::string& text, bool) {
  text.clear();
  if (sender->IsNull()) return;
  const std::string value = sender->AsString();
  const std::string month = value.substr(0, 2), day = value.size() > 2 ? value.substr(2, 2) : std::string();
  // Stored MMDD "0229" with "/" shows "02/29", or "29/02" under dt_DDMMYYYY.
  text = sys001Value_ == dt_DDMMYYYY ? day + sys002Text_ + month : month + sys002Text_ + day;
}

void TdmRadical::MDFieldSetText(TField* sender, const std::string& text) {
  if (Trim(text).empty() || text == "  " + sys002Text_ + "  ") {
    sender->Clear();
    return;
  }
  int month = PartNumber(GetToken(text, sys002Text_, 1));
  int day = PartNumber(GetToken(text, sys002Text_, 2));
  // Swapping under dt_DDMMYYYY keeps the stored form month first in every order.
  if (sys001Value_ == dt_DDMMYYYY) std::swap(month, day);
  sender->SetAsString(ZeroPad(2, month) + ZeroPad(2, day));
}

void TdmRadical::MDFieldValidate(TField* sender) {
  if (!IsEditing(sender->DataSet()) || sender->AsString().empty()) return;
  if (!IsValidYmd(kLeapYear + sender->AsString())) Reject("000005");
}

void TdmRadical::MDFieldEditMask(std::string& mask) { mask = "99" + sys002Text_ + "99;1; "; }

// Year-month and year

void TdmRadical::YMFieldGetText(TField* sender, std::string& text, bool) {
  text.clear();
  const std::string value = sender->IsNull() ? std::string() : sender->AsString();
  if (Trim(value).empty()) return;
  // Stored YYYYMM; the parts are compared as text, so an empty part or "0" shows nothing, and so
  // does an order of 0 or below.
  const std::string year = value.substr(0, 4), month = value.size() > 4 ? value.substr(4, 2) : std::string();
  if (year <= "0" || month <= "0" || sys001Value_ <= 0) return;
  try {
    switch (sys001Value_) {
      case dt_YYYYMMDD: text = ZeroPad(4, StrToInt(year)) + sys002Text_ + month; break;
      case dt_MMDDYYYY:
      case dt_DDMMYYYY: text = month + sys002Text_ + ZeroPad(4, StrToInt(year)); break;
      // Year-minus-1911 orders: stored 1999 shows 88 under dt_YYMMDD and "088" under dt_YYYMMDD.
      case dt_YYMMDD: text = std::to_string(StrToInt(year) - 1911) + sys002Text_ + month; break;
      case dt_YYYMMDD: text = ZeroPad(3, StrToInt(year) - 1911) + sys002Text_ + month; break;
      default: break;
    }
  } catch (const EConvertError&) {
    text.clear();
  }
}

void TdmRadical::YMFieldSetText(TField* sender, const std::string& text) {
  if (Trim(text).empty()) {
    sender->Clear();
    return;
  }
  sender->SetAsString(YearMonthToStored(text, sys001Value_, sys002Text_));
}

// Splits at the first separator and reads the parts in the order's sequence. Under dt_YYMMDD with
// "/", "88/5" becomes "1999"+"05". Both parts must compare greater than "0" as text, otherwise the
// result is empty; the month is padded as typed, not parsed.
std::string TdmRadical::YearMonthToStored(const std::string& text, int order, const std::string& separator) {
  std::string rest = text, first;
  CutToken(rest, separator, first);
  const std::string p1 = Trim(first), p2 = Trim(rest);
  std::string stored;
  if (p1 > "0" && p2 > "0") {
    switch (order) {
      case dt_YYYYMMDD: stored = PadLeft(std::to_string(PartNumber(p1)), 4, '0') + PadLeft(p2, 2, '0'); break;
      case dt_MMDDYYYY:
      case dt_DDMMYYYY: stored = PadLeft(std::to_string(PartNumber(p2)), 4, '0') + PadLeft(p1, 2, '0'); break;
      case dt_YYMMDD:
      case dt_YYYMMDD: stored = PadLeft(std::to_string(PartNumber(p1) + 1911), 4, '0') + PadLeft(p2, 2, '0'); break;
      default: break;
    }
  }
  return stored;
}

void TdmRadical::YMFieldValidate(TField* sender) {
  if (!IsEditing(sender->DataSet()) || Trim(sender->AsString()).empty()) return;
  const std::string value = sender->AsString();
  const int year = StrToIntDef(value.substr(0, 4), 0);
  // Accepts years 1753..9999 and months 1..12; a value shorter than six characters reads month 0
  // and is rejected.
  if (year < 1753 || year > 9999) Reject("200820");
  const int month = value.size() < 6 ? 0 : StrToIntDef(value.substr(4, 2), 0);
  if (month < 1 || month > 12) Reject("100002");
}

void TdmRadical::YMFieldEditMask(std::string& mask) {
  if (sys001Value_ == dt_MMDDYYYY || sys001Value_ == dt_DDMMYYYY)
    mask = "99" + sys002Text_ + YearMask() + ";1; ";
  else
    mask = YearMask() + sys002Text_ + "99;1; ";
}

void TdmRadical::YearFieldGetText(TField* sender, std::string& text, bool) {
  text.clear();
  // Only the first four stored characters are read as the year.
  const std::string year = sender->IsNull() ? std::string() : sender->AsString().substr(0, 4);
  if (year <= "0" || sys001Value_ <= 0) return;
  try {
    // Any positive order up to dt_DDMMYYYY shows four digits; the two year-minus-1911 orders
    // subtract 1911.
    if (sys001Value_ <= dt_DDMMYYYY)
      text = ZeroPad(4, StrToInt(year));
    else if (sys001Value_ == dt_YYMMDD)
      text = std::to_string(StrToInt(year) - 1911);
    else if (sys001Value_ == dt_YYYMMDD)
      text = ZeroPad(3, StrToInt(year) - 1911);
  } catch (const EConvertError&) {
    text.clear();
  }
}

void TdmRadical::YearFieldSetText(TField* sender, const std::string& text) {
  if (Trim(text).empty()) {
    sender->Clear();
    return;
  }
  sender->SetAsString(YearToStored(text, sys001Value_));
}

// Text that is not an integer, or an order outside the known ones, gives an empty result. Under
// the 1911 orders "88" becomes "1999".
std::string TdmRadical::YearToStored(const std::string& text, int order) {
  int year = 0;
  std::string stored;
  if (TryStrToInt(Trim(text), year)) {
    if (order >= dt_YYYYMMDD && order <= dt_DDMMYYYY)
      stored = PadLeft(std::to_string(year), 4, '0');
    else if (order == dt_YYMMDD || order == dt_YYYMMDD)
      stored = PadLeft(std::to_string(year + 1911), 4, '0');
  }
  return stored;
}

void TdmRadical::YearFieldEditMask(std::string& mask) { mask = YearMask() + ";1; "; }

// Percent

void TdmRadical::PercentFieldGetText(TField* sender, std::string& text, bool) {
  // The stored value is a fraction: 0.125 is shown as "12.50%".
  text = sender->IsNull() ? std::string() : Format("%3.2f%%", sender->AsFloat() * 100);
}

void TdmRadical::PercentFieldSetText(TField* sender, const std::string& text) {
  // Splits at the first '.' and drops '%' and spaces, so "12.5%" becomes 12.5 and is stored as
  // 0.125. Blank text stores 0, not null.
  const std::string whole = Trim(GetToken(text, ".", 1));
  std::string decimals = GetToken(text, ".", 2);
  decimals = Trim(decimals.substr(0, decimals.find('%')));
  std::string number = Trim(whole.substr(0, whole.find('%')));
  if (!decimals.empty()) number += "." + decimals;
  double value = 0;
  if (!number.empty() && !TryStrToFloat(number, value))
    throw EConvertError("'" + Trim(text) + "' is not a valid percentage for " + sender->DisplayLabel());
  sender->SetAsFloat(value / 100);
}

void TdmRadical::PercentFieldEditMask(std::string& mask) { mask = "###.##%;1; "; }

// Duration

void TdmRadical::SecondFldGetText(TField* sender, std::string& text, bool) {
  text = sender->IsNull() ? std::string() : SecondsToText(sender->AsInteger());
}

void TdmRadical::SecondFldSetText(TField* sender, const std::string& text) {
  // "0" alone means zero seconds, without the normalising below.
  if (text == "0") {
    sender->SetAsInteger(0);
    return;
  }
  // Each part is padded to the form HHHH:MM:SS, so "1:2:3" becomes "0001:02:03"; the length check
  // then requires exactly ten characters.
  const std::string duration = ZeroPad(4, PartNumber(GetToken(text, ":", 1))) + ":" +
                               ZeroPad(2, PartNumber(GetToken(text, ":", 2))) + ":" +
                               ZeroPad(2, PartNumber(GetToken(text, ":", 3)));
  int hours = -1, minutes = -1, seconds = -1;
  const bool valid = duration.size() == 10 && TryStrToInt(duration.substr(0, 4), hours) && hours >= 0 &&
                     TryStrToInt(duration.substr(5, 2), minutes) && minutes >= 0 && minutes <= 59 &&
                     TryStrToInt(duration.substr(8, 2), seconds) && seconds >= 0 && seconds <= 59;
  if (!valid) Reject("100187");
  // The first element of AddDurations' result array is stored as the integer total.
  const Variant total = AddDurations(duration, "0000:00:00", 1);
  sender->SetAsInteger(static_cast<int>(total.At(total.LowBound()).AsInt64()));
}

void TdmRadical::SecondFieldEditMask(std::string& mask) { mask = "9999:99:99;1; "; }

// Display texts and number formats

void TdmRadical::DOGetText(TField* sender, std::string& text, bool) {
  // Null is shown as empty; otherwise the form's converter decides the shown text, and DOSetText
  // reverses it on entry.
  text = sender->IsNull() ? std::string() : ToDisplay(sender->AsString());
}

void TdmRadical::DOSetText(TField* sender, const std::string& text) { sender->SetAsString(FromDisplay(text)); }

void TdmRadical::NumberFieldDisplayFormat(int digits, std::string& format) {
  // Digits 0 gives up to seven optional decimals, and a positive count gives fixed zeros capped at
  // 11, so 2 gives "#,##0.00". A negative count leaves the format unchanged.
  if (digits == 0)
    format = "#,##0.#######";
  else if (digits > 0)
    format = "#,##0." + std::string(std::min(digits, 11), '0');
}

void TdmRadical::NumberFieldEditFormat(std::string& format) { format = "##0.#######"; }

// Code entry

void TdmRadical::EnterCode(TField* field, const std::string& text, const std::string& parameter,
                           const std::string& table, const std::string& code, const Variant& params) {
  // Parameter "1" or empty text stores the typed text as converted. Otherwise the table is looked
  // up with params (text elements converted) or with the typed value. The first cell of the answer
  // is stored, or the typed text when there is no answer. Parameter "2" asks with code+1, so "61"
  // becomes "62" and "01" becomes "2".
  TBrokers& broker = RequireBroker();
  const std::string typed = FromDisplay(text);
  if (parameter == "1" || text.empty()) {
    field->SetAsString(typed);
    return;
  }
  Variant lookup;
  if (params.IsArray() && params.DimCount() == 1 && params.HighBound() >= params.LowBound()) {
    std::vector<Variant> values;
    for (int i = params.LowBound(); i <= params.HighBound(); ++i) {
      const Variant& v = params.At(i);
      values.push_back(v.IsText() ? Variant(FromDisplay(v.AsString())) : v);
    }
    lookup = Variant::ArrayOf(values);
  } else {
    lookup = Variant::ArrayOf({Variant(typed)});
  }
  const std::string askCode = parameter == "2" ? std::to_string(StrToIntDef(code, 0) + 1) : code;
  Variant answer;
  broker.LookupData(table, askCode, lookup, "", false, true, 0, "", "", "", answer);
  if (answer.IsArray() && answer.DimCount() >= 1 && answer.HighBound() >= answer.LowBound()) {
    Variant first = answer.DimCount() == 2 ? answer.At(answer.LowBound(1), answer.LowBound(2))
                                           : answer.At(answer.LowBound());
    // A first cell that is itself an array contributes its first element.
    if (first.IsArray() && first.HighBound() >= first.LowBound()) first = first.At(first.LowBound());
    field->SetAsString(VarToStr(first));
  } else {
    field->SetAsString(typed);
  }
  // After a lookup the window's edit of the field takes the focus.
  field->FocusControl();
}

void TdmRadical::CostFieldSetText(TField* sender, const std::string& text, const std::string& table,
                                  const std::string& code, const Variant& params) {
  // The system parameters SYS056, SYS054 and SYS055 choose the entry mode for costs, customers and
  // providers.
  EnterCode(sender, text, RequireBroker().GetSysParam("SYS056"), table, code, params);
}

void TdmRadical::CustomerFieldSetText(TField* sender, const std::string& text) {
  EnterCode(sender, text, RequireBroker().GetSysParam("SYS054"), "COPMA", "61", Variant());
}

void TdmRadical::ProviderFieldSetText(TField* sender, const std::string& text, const std::string& code) {
  EnterCode(sender, text, RequireBroker().GetSysParam("SYS055"), "PURMA", code, Variant());
}

void TdmRadical::BarCodeFieldSetText(TField* sender, const std::string& text, const std::string& table,
                                     const std::string& code, const Variant& params) {
  // Empty text stores an empty string rather than null.
  if (text.empty()) {
    sender->SetAsString("");
    return;
  }
  TBrokers& broker = RequireBroker();
  // When barCodeTypeField_ reads "2", INVMH code "01" is tried first. A non-empty first cell is
  // stored; otherwise entry falls through to EnterCode.
  if (barCodeTypeField_ && barCodeTypeField_->AsString() == "2") {
    Variant answer;
    broker.LookupData("INVMH", "01", Variant::ArrayOf({Variant(FromDisplay(text))}), "", false, true, 0, "", "", "",
                      answer);
    if (answer.IsArray() && answer.HighBound() >= answer.LowBound()) {
      Variant first = answer.DimCount() == 2 ? answer.At(answer.LowBound(1), answer.LowBound(2))
                                             : answer.At(answer.LowBound());
      if (first.IsArray() && first.HighBound() >= first.LowBound()) first = first.At(first.LowBound());
      if (!VarToStr(first).empty()) {
        sender->SetAsString(VarToStr(first));
        sender->FocusControl();
        return;
      }
    }
  }
  std::string parameter = broker.GetSysParam("SYS053");
  // An unknown setting keeps what the user typed rather than dropping it.
  if (parameter != "1" && parameter != "2" && parameter != "3") parameter = "1";
  EnterCode(sender, text, parameter, table, code, params);
}

TMethod TdmRadical::FieldHandler(const std::string& name) {
  const char* current = "";  // the name of the entry being made
  // Get-text and set-text handlers are TNamedGetText or TNamedSetText values that hold a raw
  // pointer to this module, so the module must outlive any field that carries them. Validate and
  // mask handlers are plain lambdas with no name.
  auto getText = [&](void (TdmRadical::*m)(TField*, std::string&, bool)) {
    return TMethod::From(TFieldGetTextEvent(TNamedGetText{this, current, m}));
  };
  auto setText = [&](void (TdmRadical::*m)(TField*, const std::string&)) {
    return TMethod::From(TFieldSetTextEvent(TNamedSetText{this, current, m}));
  };
  auto validate = [&](void (TdmRadical::*m)(TField*)) {
    return TMethod::From(TFieldNotifyEvent([this, m](TField* f) { (this->*m)(f); }));
  };
  auto mask = [&](void (TdmRadical::*m)(std::string&)) {
    return TMethod::From(TTextOutEvent([this, m](std::string& t) { (this->*m)(t); }));
  };
  struct TEntry {
    const char* name;
    std::function<TMethod()> make;
  };
  const TEntry entries[] = {
      {"TimeFieldGetText", [&] { return getText(&TdmRadical::TimeFieldGetText); }},
      {"TimeFieldSetText", [&] { return setText(&TdmRadical::TimeFieldSetText); }},
      {"TimeFieldValidate", [&] { return validate(&TdmRadical::TimeFieldValidate); }},
      {"TimeFieldEditMask", [&] { return mask(&TdmRadical::TimeFieldEditMask); }},
      {"DayFieldSetText", [&] { return setText(&TdmRadical::DayFieldSetText); }},
      {"DayFieldValidate", [&] { return validate(&TdmRadical::DayFieldValidate); }},
      {"DayFieldEditMask", [&] { return mask(&TdmRadical::DayFieldEditMask); }},
      {"MonthFieldSetText", [&] { return setText(&TdmRadical::MonthFieldSetText); }},
      {"MonthFieldValidate", [&] { return validate(&TdmRadical::MonthFieldValidate); }},
      {"MonthFieldEditMask", [&] { return mask(&TdmRadical::MonthFieldEditMask); }},
      {"DateFieldGetText", [&] { return getText(&TdmRadical::DateFieldGetText); }},
      {"DateFieldSetText", [&] { return setText(&TdmRadical::DateFieldSetText); }},
      {"DateFieldValidate", [&] { return validate(&TdmRadical::DateFieldValidate); }},
      {"DateFieldEditMask", [&] { return mask(&TdmRadical::DateFieldEditMask); }},
      {"DateTimeFieldGetText", [&] { return getText(&TdmRadical::DateTimeFieldGetText); }},
      {"MDFieldGetText", [&] { return getText(&TdmRadical::MDFieldGetText); }},
      {"MDFieldSetText", [&] { return setText(&TdmRadical::MDFieldSetText); }},
      {"MDFieldValidate", [&] { return validate(&TdmRadical::MDFieldValidate); }},
      {"MDFieldEditMask", [&] { return mask(&TdmRadical::MDFieldEditMask); }},
      {"YMFieldGetText", [&] { return getText(&TdmRadical::YMFieldGetText); }},
      {"YMFieldSetText", [&] { return setText(&TdmRadical::YMFieldSetText); }},
      {"YMFieldValidate", [&] { return validate(&TdmRadical::YMFieldValidate); }},
      {"YMFieldEditMask", [&] { return mask(&TdmRadical::YMFieldEditMask); }},
      {"YearFieldGetText", [&] { return getText(&TdmRadical::YearFieldGetText); }},
      {"YearFieldSetText", [&] { return setText(&TdmRadical::YearFieldSetText); }},
      {"YearFieldEditMask", [&] { return mask(&TdmRadical::YearFieldEditMask); }},
      {"PercentFieldGetText", [&] { return getText(&TdmRadical::PercentFieldGetText); }},
      {"PercentFieldSetText", [&] { return setText(&TdmRadical::PercentFieldSetText); }},
      {"PercentFieldEditMask", [&] { return mask(&TdmRadical::PercentFieldEditMask); }},
      {"SecondFldGetText", [&] { return getText(&TdmRadical::SecondFldGetText); }},
      {"SecondFldSetText", [&] { return setText(&TdmRadical::SecondFldSetText); }},
      {"SecondFieldEditMask", [&] { return mask(&TdmRadical::SecondFieldEditMask); }},
      {"DOGetText", [&] { return getText(&TdmRadical::DOGetText); }},
      {"DOSetText", [&] { return setText(&TdmRadical::DOSetText); }},
      {"NumberFieldDisplayFormat",
       [&] {
         return TMethod::From(
             TDigitsFormatEvent([this](int d, std::string& f) { NumberFieldDisplayFormat(d, f); }));
       }},
      {"NumberFieldEditFormat",
       [&] { return TMethod::From(TTextOutEvent([this](std::string& f) { NumberFieldEditFormat(f); })); }},
      {"CustomerFieldSetText", [&] { return setText(&TdmRadical::CustomerFieldSetText); }},
  };
  // Names match case-insensitively; a name not in the table returns an empty TMethod.
  for (const TEntry& entry : entries) {
    if (!SameText(entry.name, name)) continue;
    // Must be set before make() runs, because getText and setText read current by reference when
    // they build the named handler; it points to the table's literal, which outlives the handler.
    current = entry.name;
    return entry.make();
  }
  return TMethod();
}

std::string TdmRadical::FieldHandlerName(const TFieldGetTextEvent& event) const {
  // A name is returned only for a TNamedGetText bound to this module; any other callable, or one
  // from another module, gives an empty string.
  const TNamedGetText* named = event.target<TNamedGetText>();
  return named && named->module == this ? named->name : std::string();
}

std::string TdmRadical::FieldHandlerName(const TFieldSetTextEvent& event) const {
  const TNamedSetText* named = event.target<TNamedSetText>();
  return named && named->module == this ? named->name : std::string();
}

// Registers three properties by name, each with its getter and setter member.
PMV21_PUBLISHED(TdmRadical) {
  b.Property("Sys001Value", &TdmRadical::Sys001Value, &TdmRadical::SetSys001Value);
  b.Property("Sys002Text", &TdmRadical::Sys002Text, &TdmRadical::SetSys002Text);
  b.Property("Today", &TdmRadical::Today, &TdmRadical::SetToday);
}
