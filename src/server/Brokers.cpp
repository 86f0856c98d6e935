/*
 * Connects the program window to the host shell and to the host's validator, lookup-window and
 * counter services by late-bound calls on Variant objects, and composes message dialogs from
 * message codes. The window supplies code pages, handles, rights and dialog display through
 * TBrokerOwner; without such an owner the defaults are mode 0, code page "936" and a plain
 * MessageDlg. The host object is set first. ConnectServices then fetches the service objects the
 * mask selects and loads the program record. Most calls return an empty or false result when their
 * service object is missing. A message goes through GetMessageText, conversion for the interface
 * mode, argument formatting and MessageDialog.
 */
#include "server/Brokers.h"

#include "platform/core/Published.h"
#include "platform/data/DB.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/variant/Automation.h"
#include "text/LibStrs.h"

PMV21_PUBLISHED(TBrokers) {}

TBrokerOwner::~TBrokerOwner() = default;

// MessageDialog indexes this list by the numeric TMsgDlgBtn value and uses its size to bound the
// default index.
const std::vector<std::string> kMessageButtonNames = {"Yes",   "No",     "OK",  "Cancel",   "Abort", "Retry",
                                                      "Ignore", "All",   "NoToAll", "YesToAll", "Help"};

namespace {


struct KindEntry {
  char kind;
  TMsgDlgType type;
  TMsgDlgButtons buttons;
};

// Only the first letter of the kind counts. An empty kind becomes ' ', and any unknown letter
// gives a custom dialog with OK only. 'W' and 'C' build the same dialog, but ShowMessageCode
// aborts only for 'W'.
KindEntry KindOf(const std::string& kind) {
  const char k = kind.empty() ? ' ' : kind[0];
  switch (k) {
    case 'E': return {k, mtError, {mbOK}};
    case 'W': return {k, mtWarning, {mbOK, mbCancel}};
    case 'C': return {k, mtWarning, {mbOK, mbCancel}};
    case 'D': return {k, mtWarning, {mbYes, mbNo, mbCancel}};
    case 'I': return {k, mtInformation, {mbOK}};
    case 'Q': return {k, mtConfirmation, {mbOK, mbCancel}};
    case 'T': return {k, mtError, {mbYes, mbNo, mbCancel, mbYesToAll}};
    default: return {k, mtCustom, {mbOK}};
  }
}

// The texts of the program-start failures, by the host's answer.
const char* StartErrorText(int code) {
  // Each text has one %s, filled with the program name by StartProgram. Codes outside -1..-7 give
  // an empty text.
  switch (code) {
    case -1: return "[%s]作业程序文档不存在!";
    case -2: return "[%s]作业程序文档装入失败!";
    case -3: return "[%s]作业程序启动时无法录入公用元件!";
    case -4: return "[%s]作业程序启动时取作业权限错误!";
    case -5: return "[%s]作业程序无运行作业权限!";
    case -6: return "[%s]作业程序起始化错误!";
    case -7: return "[%s]作业程序发生不可预知的错误!";
    default: return "";
  }
}

// Answers are read by index only after this check, which needs at least one element in the first
// dimension.
bool IsNonEmptyArray(const Variant& value) {
  return value.IsArray() && value.DimCount() >= 1 && value.HighBound(1) >= value.LowBound(1);
}

}  // namespace

TBrokers::TBrokers(TComponent* owner) : TComponent(owner) {}

TBrokers::~TBrokers() {
  // Releasing the service objects, the host's last.
  f2WindowObject_ = Variant();
  validatorObject_ = Variant();
  counterObject_ = Variant();
  hostObject_ = Variant();
}

TBrokerOwner* TBrokers::Window() const { return dynamic_cast<TBrokerOwner*>(Owner()); }

// With no TBrokerOwner the mode is 0, which ConvertForMode passes through unchanged.
uint8_t TBrokers::InterfaceMode() const {
  TBrokerOwner* w = Window();
  return w ? w->BrokerInterfaceMode() : 0;
}

std::string TBrokers::UICodePage() const {
  TBrokerOwner* w = Window();
  return w ? w->BrokerUICodePage() : "936";
}

// Mode 2 turns the simplified built-in texts into traditional ones. Mode 1 turns traditional into
// simplified. Every other mode leaves the text as it is.
std::string TBrokers::ConvertForMode(const std::string& text) const {
  switch (InterfaceMode()) {
    case 2: return SimplifiedToTraditional(text);
    case 1: return TraditionalToSimplified(text);
    default: return text;
  }
}

// ---- Identity and parameters ---------------------------------------------------

void TBrokers::SetSysParam(const std::string& name, const std::string& value) {
  // An empty name is ignored. A name IndexOfName already finds has its line replaced, so each name
  // appears only once.
  if (name.empty()) return;
  const int i = sysParams_.IndexOfName(name);
  if (i >= 0) {
    sysParams_.SetStrings(i, name + "=" + value);
  } else {
    sysParams_.Add(name + "=" + value);
  }
}

std::string TBrokers::GetSysParam(const std::string& name) const {
  return name.empty() ? std::string() : sysParams_.Values(name);
}

// A service is fetched only when its mask bit is set and it is not already held, so objects set
// directly survive repeated calls. Any failure, including one in LoadProgramInfo, gives three
// beeps and false; objects already fetched stay.
bool TBrokers::ConnectServices() {
  try {
    if (!hostObject_.IsObject()) return false;
    if ((serviceMask_ & 2) && !validatorObject_.IsObject()) validatorObject_ = OleCall(hostObject_, "Com_Validator");
    if ((serviceMask_ & 4) && !f2WindowObject_.IsObject()) f2WindowObject_ = OleCall(hostObject_, "Com_F2Window");
    if ((serviceMask_ & 8) && !counterObject_.IsObject()) counterObject_ = OleCall(hostObject_, "Com_Counter");
    LoadProgramInfo();
    return true;
  } catch (...) {
    for (int i = 0; i < 3; ++i) Beep();
    return false;
  }
}

void TBrokers::LoadProgramInfo() {
  // Cleared first, so a failed lookup does not leave an earlier program's name.
  programName_.clear();
  Variant info;
  // Table "ADMMB", code "06", for this program and database; this fails when there is no
  // validator.
  if (!CheckValue("ADMMB", "06", info, Variant::ArrayOf({Variant(programId_), Variant(databaseName_)}))) return;
  if (!IsNonEmptyArray(info)) return;
  const int low = info.LowBound(1);
  const int count = info.HighBound(1) - low + 1;
  // Elements past the end read as empty. For example, an 8-element record sets the name, print
  // program and flag, but neither alternative name.
  auto element = [&](int i) { return i < count ? VarToStr(info.At(low + i)) : std::string(); };
  programName_ = element(0);
  printProgram_ = element(1);
  programFlag_ = element(7) == "Y";
  // For "437" the English name replaces the name even when it is empty.
  if (count > 9 && UICodePage() == "437") programName_ = element(9);
  // A traditional Chinese interface shows the traditional name the record
  // keeps after the English one, when it has one.
  if (count > 10 && UICodePage() == "950" && !Trim(element(10)).empty()) programName_ = element(10);
}

// The counter answers a two-dimensional array: the first row holds names and the next row values,
// one column per parameter. The pairs go through SetSysParam, so names already present are
// overwritten and the others stay. No counter, an empty answer or any other shape returns false.
bool TBrokers::LoadSysParams() {
  Variant answer;
  if (!counterObject_.IsEmpty()) {
    Variant company = companyId_;
    // The company goes as a by-reference copy, so anything the service writes back never reaches
    // companyId_.
    answer = OleCall(counterObject_, "GetSysInfo", {VarArg::Ref(company)});
  }
  if (answer.IsEmpty()) return false;
  if (!answer.IsArray() || answer.DimCount() != 2) return false;
  for (int i = answer.LowBound(2); i <= answer.HighBound(2); ++i)
    SetSysParam(VarToStr(answer.At(answer.LowBound(1), i)), VarToStr(answer.At(answer.LowBound(1) + 1, i)));
  return true;
}

int TBrokers::MaxRecords() const {
  // "25" gives 25, "100" gives 40, and "abc" or a missing entry gives 0.
  const int value = StrToIntDef(Trim(serverData_.Values("MAX_RECORD")), 0);
  return value > 40 ? 40 : value;
}

// ---- Services -------------------------------------------------------------------

void TBrokers::CallServer(const std::string& method, const Variant& params, Variant& output) {
  // Without a counter the output is emptied. Errors raised by the counter itself are not caught
  // here.
  if (!counterObject_.IsObject()) {
    output = Variant();
    return;
  }
  Variant name = method;
  Variant parameters = params;
  // The third argument identifies the call as company, database and program.
  output = OleCall(counterObject_, "GETCOUNTER",
                   {VarArg::Ref(name), VarArg::Ref(parameters),
                    Variant::ArrayOf({Variant(companyId_), Variant(databaseName_), Variant(programId_)})});
}

// Shared by CheckValue and QueryData. It answers the service's boolean, and false when there is no
// validator or the call raises; output holds whatever the service wrote.
bool TBrokers::ValidatorCall(const char* member, const std::string& name, const std::string& code, Variant& output,
                             const Variant& params) {
  try {
    if (!validatorObject_.IsObject()) return false;
    Variant database = databaseName_;
    Variant parameters = params;
    return OleCall(validatorObject_, member,
                   {Variant(name), Variant(code), VarArg::Ref(database), VarArg::Ref(parameters), VarArg::Ref(output),
                    Variant(programId_)})
        .AsBoolean();
  } catch (...) {
    return false;
  }
}

bool TBrokers::CheckValue(const std::string& name, const std::string& code, Variant& output, const Variant& params) {
  return ValidatorCall("CheckValue", name, code, output, params);
}

bool TBrokers::QueryData(const std::string& name, const std::string& code, Variant& output, const Variant& params) {
  return ValidatorCall("QueryData", name, code, output, params);
}

void TBrokers::QueryMaxSeq(TDataSet* dataSet, const std::string& table, std::string& output,
                           const std::string& dateText, const std::string& fieldList) {
  // "unKnow" stays the answer for no validator, no dataset, a false answer or any exception.
  output = "unKnow";
  try {
    if (!validatorObject_.IsObject() || dataSet == nullptr) return;
    const std::vector<std::string> fields = SplitString(fieldList, ',');
    std::vector<Variant> keys;
    // Every field but the last gives a key, read from the current record by its trimmed name. For
    // "A,B,SEQ" the values of A and B are sent, together with the whole list. An unknown field
    // raises, and the catch below handles it.
    for (size_t i = 0; i + 1 < fields.size(); ++i) keys.emplace_back(dataSet->FieldByName(Trim(fields[i]))->AsString());
    Variant tableArg = table;
    Variant fieldsArg = fieldList;
    Variant keysArg = Variant::ArrayOf(keys);
    Variant dateArg = dateText;
    Variant programArg = programId_;
    Variant databaseArg = databaseName_;
    Variant result = "";
    const bool ok = OleCall(validatorObject_, "QueryMaxSeq",
                            {VarArg::Ref(tableArg), VarArg::Ref(fieldsArg), VarArg::Ref(keysArg), VarArg::Ref(dateArg),
                             VarArg::Ref(programArg), VarArg::Ref(databaseArg), VarArg::Ref(result)})
                        .AsBoolean();
    if (ok) output = VarToStr(result);
  } catch (...) {
    output = "unKnow";
  }
}

std::string TBrokers::GetMessageText(const std::string& kind, const std::string& code) {
  // Without a host the text is empty, but ShowMessageCode still formats and shows it.
  if (!hostObject_.IsObject()) return {};
  return VarToStr(OleCall(hostObject_, "GetMessage", {Variant(kind), Variant(code)}));
}

int TBrokers::ShowMessageCode(const std::string& kind, const std::string& code, const std::vector<Variant>& args,
                              int /*codePage*/, bool abortOnCancel, int defaultIndex) {
  const KindEntry entry = KindOf(kind);
  // Kind 'T' takes its text from the error messages ("E") but keeps its own buttons.
  std::string text = GetMessageText(entry.kind == 'T' ? "E" : kind, code);
  text = ConvertForMode(text);
  TBrokerOwner* w = Window();
  if (w && (w->BrokerUICodePage() == "950" || w->BrokerSystemCodePage() == "950")) text += "    ";
  text += " ";
  try {
    text = FormatArgs(text, args);
  } catch (const EConvertError&) {
    // A message text whose placeholders do not fit the arguments is still
    // shown, followed by the arguments, rather than lost.
    for (const Variant& arg : args) text += VarToStr(arg) + " ";
  }
  // The appended question is converted too, so it matches the rest of the text.
  if (entry.kind == 'T') text += "\n" + ConvertForMode("是否继续?");

  // The dialog's message code joins kind and code, for example "E;000032".
  const int result = MessageDialog(text, entry.type, entry.buttons, InterfaceMode(), defaultIndex, kind + ";" + code);
  // Abort raises, so in that case AfterMessage is not called and no result is returned.
  if (entry.kind == 'W' && result != mrOk && abortOnCancel) Abort();
  if (w) w->AfterMessage();
  return result;
}

int TBrokers::MessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            uint8_t interfaceMode, int defaultIndex, const std::string& messageCode) {
  TMessageRequest request;
  request.Text = text;
  // Blanks are appended except in mode 0 on a system whose ANSI code page is 936.
  if (!(interfaceMode == 0 && SystemAnsiCodePage() == 936)) request.Text += "      ";
  request.Type = type;
  request.Buttons = buttons;
  request.MessageCode = messageCode;
  // An English ("437") interface keeps the dialog's own captions. Other interfaces get the
  // library's captions, converted to traditional in mode 2.
  if (UICodePage() != "437") {
    for (int b = mbYes; b <= mbHelp; ++b) {
      const auto button = static_cast<TMsgDlgBtn>(b);
      if (!buttons.Contains(button)) continue;
      std::string caption = ButtonCaption(kMessageButtonNames[static_cast<size_t>(b)]);
      if (interfaceMode == 2) caption = SimplifiedToTraditional(caption);
      request.ButtonCaptions.emplace_back(button, caption);
    }
  }
  // An index outside the list leaves the request's default. ShowMessageCode's default of 2 is "OK"
  // in kMessageButtonNames.
  if (defaultIndex >= 0 && defaultIndex < static_cast<int>(kMessageButtonNames.size()))
    request.DefaultButton = defaultIndex;
  if (interfaceMode <= 4) {
    request.FontName = "SimSun";
    request.FontCharset = interfaceMode == 2 || interfaceMode == 3 ? 136 : 134;
  }
  TBrokerOwner* w = Window();
  // Without an owner the dialog has no caption and goes straight to MessageDlg.
  if (w == nullptr) return MessageDlg(request);
  request.Caption = w->BrokerWindowCaption();
  return w->BrokerShowDialog(request);
}

void TBrokers::LookupData(const std::string& table, const std::string& code, const Variant& param,
                          const std::string& search, bool flagA, bool flagB, int64_t handle, const std::string& x1,
                          const std::string& x2, const std::string& x3, Variant& output) {
  // The owner's lookup state decides. State 1 stores the open parameters on the window and returns
  // without output. State 2 returns the value the window holds. Any other state, or no owner,
  // calls the lookup-window service with a 20-element parameter array.
  TBrokerOwner* w = Window();
  const uint8_t state = w ? w->BrokerLookupState() : 0;
  if (state == 1) {
    // In state 1, x2 and x3 are passed only when x1 is not empty.
    const bool extra = !x1.empty();
    w->SetBrokerLookupOpenParam(Variant::ArrayOf({
        Variant(table), Variant(code), param, Variant(1), Variant(search), Variant(databaseName_), Variant(0),
        Variant(extra ? x1 : ""), Variant(extra ? x2 : ""), Variant(extra ? x3 : ""), Variant(""), Variant(""),
        Variant(""), Variant("9")}));
    return;
  }
  if (state == 2) {
    output = w->BrokerLookupReturnValue();
    return;
  }
  // A handle of 0 falls back to the window's own handle, and to 0 without an owner.
  const int64_t windowHandle = handle != 0 ? handle : (w ? w->BrokerWindowHandle() : 0);
  const bool right3335 = w && (w->BrokerHasRight(33) || w->BrokerHasRight(35));
  const bool right3234 = w && (w->BrokerHasRight(32) || w->BrokerHasRight(34));
  Variant params = Variant::ArrayOf({
      Variant(table), Variant(code), param, Variant(flagA), Variant(search), Variant(companyId_),
      Variant(databaseName_), Variant(windowHandle), Variant(1), Variant(flagB), Variant(0), Variant(x1), Variant(x2),
      Variant(x3), Variant(serverData_.Values("BaseLimited")), Variant(right3335), Variant(right3234), hostObject_,
      Variant(userId_), Variant(programId_)});
  if (f2WindowObject_.IsObject()) {
    output = OleCall(f2WindowObject_, "F2GetData", {VarArg::Ref(params)});
  } else {
    output = Variant();
  }
}

bool TBrokers::GetPhrase(std::string& phrase) {
  if (!f2WindowObject_.IsObject()) {
    phrase.clear();
    return false;
  }
  TBrokerOwner* w = Window();
  Variant text = phrase;
  const int result = OleCall(f2WindowObject_, "GetPhrase2",
                             {Variant(userId_), Variant(companyId_), Variant(w ? w->BrokerWindowHandle() : 0),
                              VarArg::Ref(text)})
                         .AsInteger();
  // A negative answer means cancelled: the phrase is cleared and false is returned. Otherwise the
  // phrase takes the text the service wrote back.
  phrase = result < 0 ? std::string() : VarToStr(text);
  return result >= 0;
}

void TBrokers::ShowCharacters(const Variant& number, bool flag, Variant& output, int64_t handle,
                              const std::string& userText, const std::string& companyText) {
  if (!f2WindowObject_.IsObject()) {
    output = Variant();
    return;
  }
  TBrokerOwner* w = Window();
  // Empty user or company texts fall back to the broker's own, and the handle goes as decimal
  // text.
  Variant user = userText.empty() ? userId_ : userText;
  Variant company = companyText.empty() ? companyId_ : companyText;
  Variant num = number;
  Variant handleText = std::to_string(handle != 0 ? handle : (w ? w->BrokerWindowHandle() : 0));
  output = OleCall(f2WindowObject_, "ShowCharaters",
                   {VarArg::Ref(user), VarArg::Ref(company), VarArg::Ref(num), Variant(flag), VarArg::Ref(handleText)});
}

void TBrokers::GetCalcValue(const std::string& expression, std::string& output) {
  if (!f2WindowObject_.IsObject()) {
    output.clear();
    return;
  }
  TBrokerOwner* w = Window();
  try {
    Variant text = expression;
    output = VarToStr(OleCall(f2WindowObject_, "GetCalcValue",
                              {VarArg::Ref(text), Variant(w ? w->BrokerWindowHandle() : 0)}));
  } catch (const std::exception&) {
    // A failed call shows error 000032 with this built-in text, converted for display when there
    // is an owner, and clears the output.
    const std::string message = w ? w->BrokerToDisplay("请更新PickwinC.dll") : "请更新PickwinC.dll";
    ShowMessageCode("E", "000032", {Variant(message)});
    output.clear();
  }
}

int TBrokers::StartProgram(const std::string& programId, const Variant& parameter, bool showErrors,
                           Variant& output, Variant modes) {
  // With no host, -1 is returned and no message is shown.
  if (hostObject_.IsEmpty() || hostObject_.IsNull()) return -1;
  TBrokerOwner* w = Window();
  Variant identity = Variant::ArrayOf(
      {Variant(userId_), Variant(companyId_), Variant(programId), Variant(w ? w->BrokerWindowHandle() : 0)});
  output = Variant();
  // Without modes the array {0, 4, empty} is used.
  if (modes.IsEmpty() || modes.IsNull()) modes = Variant::ArrayOf({Variant(0), Variant(4), Variant()});
  Variant param = parameter;
  Variant two = 2;
  const int result = OleCall(hostObject_, "ExecWork",
                             {VarArg::Ref(identity), VarArg::Ref(param), VarArg::Ref(modes), VarArg::Ref(two),
                              VarArg::Ref(output)})
                         .AsInteger();
  // A non-negative result, or any result when showErrors is false, returns at once. A negative
  // result is shown with the program's name and then still returned; -5, for example, shows the
  // text for a program without run permission.
  if (!showErrors || result >= 0) return result;

  std::string name;
  QueryProgramName(programId, name);
  std::string text = ConvertForMode(StartErrorText(result));
  try {
    // A text that cannot take the name, such as the empty text of an unknown code, is shown
    // unformatted.
    text = FormatArgs(text, {Variant(ConvertForMode(name))});
  } catch (const EConvertError&) {
  }
  ShowMessageCode("E", "000032", {Variant(text)});
  return result;
}

void TBrokers::QueryProgramName(const std::string& programId, std::string& output) {
  // Starting with the ID means any failure below leaves the ID as the name.
  output = programId;
  Variant answer;
  CallServer("SimpleSQL",
             Variant::ArrayOf({Variant("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001=" + QuotedStr(programId)),
                               Variant("MB002,MB011,MB012,MB013"), Variant(databaseName_), Variant("N")}),
             answer);
  // The answer is a list of rows. Only the first row is read, and it must itself be a non-empty
  // array.
  if (!IsNonEmptyArray(answer)) return;
  const Variant& row = answer.At(answer.LowBound(1));
  if (!IsNonEmptyArray(row)) return;
  // The English name for an English interface; for a traditional Chinese
  // one the traditional name the program record keeps, when it has one.
  auto column = [&](int index) {
    return row.LowBound(1) + index <= row.HighBound(1) ? VarToStr(row.At(row.LowBound(1) + index)) : std::string();
  };
  // Column 1 (MB011) for "437", column 0 (MB002) otherwise. For "950", a non-blank column 2
  // (MB012) replaces the name.
  output = column(UICodePage() == "437" ? 1 : 0);
  if (UICodePage() == "950" && !Trim(column(2)).empty()) output = column(2);
}
