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

struct TAuditLabel {
  const char* field;
  const char* key;
  const char* label;
};

const TAuditLabel kAuditLabels[] = {
    {"COMPANY", "sCompany", "公司编号"},      {"CREATOR", "sCreator", "录入者"},
    {"USR_GROUP", "sGroup", "组编号"},        {"CREATE_DATE", "sCreateDate", "录入日期"},
    {"MODIFIER", "sModifier", "更改者"},      {"MODI_DATE", "sModiDate", "更改日期"},
    {"FLAG", "sFlag", "标识"},
};

bool IsEditing(const TDataSet* dataSet) {
  return dataSet && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
}

bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftMemo;
}

std::string LocalToday() { return FormatDateTime("yyyymmdd", Now()); }

// A socket server is another machine's: the connection is encrypted
// (net::TTlsContext::ClientFromEnvironment says which certificates it trusts).
// The password the host gives for the socket server (its LoginPassword);
// empty from a host without that member: the server then refuses the login.
std::string HostLoginPassword(TBrokers& broker) {
  if (!broker.HostObject().IsObject()) return std::string();
  try {
    return VarToStr(OleCall(broker.HostObject(), "LoginPassword"));
  } catch (const EOleError&) {
    return std::string();
  }
}

}  // namespace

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

  OnCreate = [this](TObject* sender) { DataModuleCreate(sender); };
  OnDestroy = [this](TObject* sender) { DataModuleDestroy(sender); };
}

TdmRadical::~TdmRadical() = default;

void TdmRadical::DataModuleCreate(TObject*) {
  connectFlag_ = true;
  today_ = LocalToday();
}

void TdmRadical::DataModuleDestroy(TObject*) {
  cdsSaveCondition_->Close();
  scLookUpData_->SetConnected(false);
  midas_->SetConnected(false);
  serverObject_ = Variant();
}

// ---- Connecting -----------------------------------------------------------------

TBrokers& TdmRadical::RequireBroker() const {
  if (!broker_) throw Exception(Name() + ": the data module has no broker");
  return *broker_;
}

void TdmRadical::ResetServer() {
  scLookUpData_->SetConnected(false);
  midas_->SetConnected(false);
  serverObject_ = Variant();
}

void TdmRadical::AfterConnect() {}

bool TdmRadical::ConnectServer() {
  TBrokers& broker = RequireBroker();
  connectAnswer_ = -1;
  broker.ServerData().Clear();

  std::string address;
  int port = kRadicalDefaultPort;
  std::string errorCode;
  {
    TCorvaneIniC settings;
    const Variant& servers = settings.Servers;
    const bool hasServer = servers.IsArray() && servers.DimCount() == 2 && servers.HighBound(2) >= servers.LowBound(2);
    if (settings.ErrorCode.empty() && hasServer) {
      const int k = servers.LowBound(2);
      address = Trim(VarToStr(servers.At(servers.LowBound(1), k)));
      if (servers.HighBound(1) > servers.LowBound(1))
        port = StrToIntDef(Trim(VarToStr(servers.At(servers.LowBound(1) + 1, k))), kRadicalDefaultPort);
    }
    if (address.empty()) errorCode = settings.ErrorCode.empty() ? "E;000016" : settings.ErrorCode;
  }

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
    throw ENoAppServer("No application server is set in the workstation settings (" + kind + ";" + digits + ")");
  }

  midas_->SetAddress(address);
  midas_->SetPort(port);
  try {
    if (!midas_->Connected()) {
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
    if (!serverObject_.IsObject()) return false;

    Variant identity =
        Variant::ArrayOf({Variant(broker.ProgramID()), Variant(broker.UserID()), Variant(broker.CompanyID()),
                          Variant(broker.DatabaseName()), Variant(connectFlag_), Variant(broker.ProgramFlag())});
    const Variant answer = OleCall(serverObject_, "Connect", {identity});
    connectAnswer_ = answer.IsNumeric() || answer.IsText() ? StrToIntDef(VarToStr(answer), -1) : -1;
    if (connectAnswer_ != 0) {
      // Refused: no server data, no rights, no data opened; the user is told.
      ResetServer();
      broker.ShowMessageCode("E", "000004", {Variant(" (" + std::to_string(connectAnswer_) + ")")});
      return false;
    }
    broker.ServerData().SetText(VarToStr(OleCall(serverObject_, "SvrData")));
    ConnectLookupServer();
    AfterConnect();
    OpenNestedDataSets();
    return true;
  } catch (...) {
    if (connectAnswer_ != 0) ResetServer();
    throw;
  }
}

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

void TdmRadical::OpenNestedDataSets() {
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* dataSet = ObjectAs<TDataSet>(Components(i));
    if (!dataSet || dataSet->Active()) continue;
    TDataSetField* field = dataSet->DataSetField();
    if (field && field->DataSet() && field->DataSet()->Active()) dataSet->Open();
  }
}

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
  if (!IsEditing(dataSet)) return;
  TField* flag = dataSet->FindField("FLAG");
  const int value = knl::FlagOf(flag);
  if (value < 0) return;  // already counted
  auto put = [&](const char* name, const std::string& text) {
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

void TdmRadical::LabelAuditFields(TDataSet* dataSet) {
  if (!dataSet) return;
  for (const auto& entry : kAuditLabels) {
    TField* field = dataSet->FindField(entry.field);
    if (!field) continue;
    field->SetDisplayLabel(LangText(entry.key, entry.label));
    if (SameText(entry.field, "CREATE_DATE") || SameText(entry.field, "MODI_DATE")) InstallDateTimeGetText(field);
  }
}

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
  if (auto* form = ObjectAs<TKXForm>(Owner())) {
    std::string text;
    form->GetLangText("TdmRadical", key, text, true, defaultText);
    return text;
  }
  return defaultText;
}

std::string TdmRadical::ToDisplay(const std::string& text) {
  auto* form = ObjectAs<TKXForm>(Owner());
  return form && form->KxConverter ? form->KxConverter->ToDisplay(text) : text;
}

void TdmRadical::InstallDateTimeGetText(TField*) {}
void TdmRadical::InstallDOGetText(TField*) {}
void TdmRadical::InstallDOSetText(TField*) {}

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
  condition = knl::BuildKeyCondition(dataSet, fieldList, prefix, aliasList);
}

// ---- Saving ---------------------------------------------------------------------------

// A record whose mark was turned into its value, or whose nested records'
// were: a top record by its bookmark, a nested one by its position among the
// rows of its master record.
struct TdmRadical::TFlagMarks {
  TBookmark Row = 0;
  bool Own = false;
  std::vector<std::pair<TDataSet*, std::vector<TFlagMarks>>> Nested;
};

namespace {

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
  explicit TMasterLinkLifted(TDataSet* dataSet) : client_(ObjectAs<TClientDataSet>(dataSet)) {
    if (client_ && client_->MasterSource() && !client_->MasterFields().empty()) {
      fields_ = client_->MasterFields();
      client_->SetMasterFields("");
    }
  }
  ~TMasterLinkLifted() { Restore(); }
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

void TdmRadical::NormaliseFlags(TDataSet* dataSet, bool topLevel, std::vector<TFlagMarks>& marks) {
  if (!dataSet || !dataSet->Active()) return;
  TField* flag = dataSet->FindField("FLAG");
  const std::vector<TDataSet*> nested = OpenNestedOf(dataSet);
  if (!flag && nested.empty()) return;

  TEventsSuspended events(dataSet, DataSetEventNames());
  TControlsDisabled controls(dataSet);
  auto* client = ObjectAs<TClientDataSet>(dataSet);
  // A top dataset's marks can only sit on records of its change log.
  const bool onlyChanged = topLevel && client && !dataSet->DataSetField();
  const TBookmark current = dataSet->GetBookmark();
  TMasterLinkLifted unlinked(topLevel ? dataSet : nullptr);
  std::vector<TBookmark> rows;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
    if (!onlyChanged || client->UpdateStatus() != usUnmodified) rows.push_back(dataSet->GetBookmark());

  // Nested records last to first, as their order may follow an index.
  if (!topLevel) std::reverse(rows.begin(), rows.end());
  for (TBookmark row : rows) {
    if (!dataSet->BookmarkValid(row)) continue;
    dataSet->GotoBookmark(row);
    TFlagMarks mark;
    mark.Row = topLevel ? row : dataSet->RecNo();
    for (TDataSet* child : nested) {
      std::vector<TFlagMarks> childMarks;
      NormaliseFlags(child, false, childMarks);
      if (!childMarks.empty()) mark.Nested.emplace_back(child, std::move(childMarks));
    }
    const int value = knl::FlagOf(flag);
    if (flag && value < 0) {
      if (dataSet->State() == dsBrowse) dataSet->Edit();
      ForceFieldText(flag, std::to_string(knl::FlagValueOfMark(value)), true);
      mark.Own = true;
    }
    if (IsEditing(dataSet)) dataSet->Post();
    if (mark.Own || !mark.Nested.empty()) marks.push_back(std::move(mark));
  }
  unlinked.Restore();
  if (current != 0 && dataSet->BookmarkValid(current)) dataSet->GotoBookmark(current);
}

void TdmRadical::RemarkPending(TDataSet* dataSet, bool topLevel, const std::vector<TFlagMarks>& marks) {
  if (marks.empty() || !dataSet->Active()) return;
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
      if (client && client->UpdateStatus() == usUnmodified) continue;
    } else {
      if (mark.Row < 1 || mark.Row > dataSet->RecordCount()) continue;
      dataSet->SetRecNo(static_cast<int>(mark.Row));
    }
    for (const auto& [child, childMarks] : mark.Nested) RemarkPending(child, false, childMarks);
    const int value = knl::FlagOf(flag);
    if (mark.Own && flag && value >= 0) {
      if (dataSet->State() == dsBrowse) dataSet->Edit();
      ForceFieldText(flag, std::to_string(knl::FlagMark(value)), true);
    }
    if (IsEditing(dataSet)) dataSet->Post();
  }
  unlinked.Restore();
  if (current != 0 && dataSet->BookmarkValid(current)) dataSet->GotoBookmark(current);
}

bool TdmRadical::SaveDataSet(TDataSet* dataSet) {
  if (!dataSet) throw Exception(Name() + ": no dataset to save");
  auto* client = ObjectAs<TClientDataSet>(dataSet);
  std::vector<TFlagMarks> marks;
  try {
    if (IsEditing(dataSet)) dataSet->Post();
    NormaliseFlags(dataSet, true, marks);
    if (IsEditing(dataSet)) dataSet->Post();
    if (!client) return true;  // nothing to apply
    const int errors = client->ApplyUpdates(0);
    if (errors > 0) RemarkPending(client, true, marks);
    return errors == 0;
  } catch (const Exception& e) {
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
  if (!field || field->AsString().empty()) return true;
  if (params.IsEmpty() || params.IsNull() || (params.IsText() && Trim(params.AsString()).empty()))
    params = Variant::ArrayOf({Variant(field->AsString())});
  else if (!params.IsArray())
    params = Variant::ArrayOf({params});
  TBrokers& broker = RequireBroker();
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
  const bool ok = CheckCode(field, checkName, severity, output, params, code);
  TDataSet* dataSet = field ? field->DataSet() : nullptr;
  if (!ok || !IsEditing(dataSet)) return ok;
  const std::vector<std::string> targets = knl::SplitNames(targetList);
  const bool empty = field->AsString().empty();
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
  return CheckCode(field, checkName, "N", output, params, code);
}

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

PMV21_PUBLISHED(TdmRadical) {
  b.Property("Sys001Value", &TdmRadical::Sys001Value, &TdmRadical::SetSys001Value);
  b.Property("Sys002Text", &TdmRadical::Sys002Text, &TdmRadical::SetSys002Text);
  b.Property("Today", &TdmRadical::Today, &TdmRadical::SetToday);
}
