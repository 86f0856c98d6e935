/*
 * Implements the scripted dialog service for tests. The constructor installs the service as the
 * current dialog service and the destructor puts the previous one back. Each dialog override goes
 * through `Take`, which accepts only the front expectation in the queue and throws on anything
 * else. Faults go to the per-service `OnFault` or, failing that, the static `FaultHook`. The logs
 * `log_`, `messages_` and `unexpected_` keep a record for the test to inspect afterwards.
 */
#include "platform/ui/ScriptedDialogs.h"

#include "platform/sys/SysUtils.h"

namespace {

// Indexed by `TKind`, so the name order must follow the enum order kMessage, kModal, kFile,
// kShell.
const char* KindName(int kind) {
  static const char* names[] = {"message", "modal", "file", "shell"};
  return names[kind];
}

}  // namespace

std::function<void(const std::string&)> TScriptedDialogService::FaultHook;

// `previous_` is captured while installing, so services created inside one another must be
// destroyed in reverse order to unwind correctly.
TScriptedDialogService::TScriptedDialogService() : previous_(SetDialogService(this)) {}

TScriptedDialogService::~TScriptedDialogService() {
  SetDialogService(previous_);
  // Unmet expectations are only reported through `Fault` here, not thrown, because this runs in a
  // destructor.
  for (const auto& e : expected_) Fault(std::string("expected ") + KindName(e.Kind) + " \"" + e.Match + "\" never came");
}

// `OnFault` wins over `FaultHook`; with neither set, the fault is not reported here.
void TScriptedDialogService::Fault(const std::string& what) {
  if (OnFault) OnFault(what);
  else if (FaultHook) FaultHook(what);
}

TScriptedDialogService& TScriptedDialogService::ExpectMessage(const std::string& textPart,
                                                              TModalResult answer) {
  return ExpectMessage(textPart, [answer](const TMessageRequest&) { return answer; });
}

TScriptedDialogService& TScriptedDialogService::ExpectMessage(
    const std::string& textPart, std::function<TModalResult(const TMessageRequest&)> answer) {
  TExpectation e{kMessage, textPart, std::move(answer), nullptr, {}, true};
  expected_.push_back(std::move(e));
  return *this;
}

TScriptedDialogService& TScriptedDialogService::ExpectModal(
    const std::string& classOrName, std::function<TModalResult(TCustomForm*)> script) {
  TExpectation e{kModal, classOrName, nullptr, std::move(script), {}, true};
  expected_.push_back(std::move(e));
  return *this;
}

// An empty match, so any chooser title fits; the answer lives in `File`.
TScriptedDialogService& TScriptedDialogService::ExpectFile(const std::string& answer) {
  TExpectation e{kFile, {}, nullptr, nullptr, answer, true};
  expected_.push_back(std::move(e));
  return *this;
}

TScriptedDialogService& TScriptedDialogService::ExpectShell(const std::string& targetPart,
                                                            bool result) {
  TExpectation e{kShell, targetPart, nullptr, nullptr, {}, result};
  expected_.push_back(std::move(e));
  return *this;
}

std::string TScriptedDialogService::Report() const {
  std::string out;
  for (const auto& e : expected_)
    out += std::string("still expected: ") + KindName(e.Kind) + " \"" + e.Match + "\"\n";
  for (const auto& u : unexpected_) out += "unexpected: " + u + "\n";
  return out;
}

// Each dialog is logged first, even one that will be refused. Only the front expectation is tried,
// and it must be of the same kind.
TScriptedDialogService::TExpectation TScriptedDialogService::Take(TKind kind,
                                                                 const std::string& subject,
                                                                 const std::string& description) {
  log_.push_back(description);
  bool fits = !expected_.empty() && expected_.front().Kind == kind;
  if (fits) {
    const std::string& match = expected_.front().Match;
    // A modal subject is "Class Name", e.g. "TfrmQuery frmQuery1", so the match may equal either
    // the class before the first space or the name after it (case ignored). Other kinds match by
    // substring.
    if (kind == kModal)
      fits = match.empty() || SameText(match, subject.substr(0, subject.find(' '))) ||
             SameText(match, subject.substr(subject.find(' ') + 1));
    else
      fits = match.empty() || subject.find(match) != std::string::npos;
  }
  if (!fits) {
    unexpected_.push_back(description);
    Fault("unexpected " + description);
    throw EUnexpectedDialog("Unexpected dialog: " + description);
  }
  TExpectation e = std::move(expected_.front());
  expected_.pop_front();
  return e;
}

TModalResult TScriptedDialogService::MessageDialog(const TMessageRequest& request) {
  // The request is recorded before `Take`, so it appears in `Messages` even when it was
  // unexpected.
  messages_.push_back(request);
  TExpectation e = Take(kMessage, request.Text, "message: " + request.Text);
  return e.Message ? e.Message(request) : mrOk;
}

TModalResult TScriptedDialogService::RunModal(TCustomForm* form) {
  std::string subject = form->ClassName() + " " + form->Name();
  TExpectation e = Take(kModal, subject, "modal: " + form->ClassName() + " " + form->Name());
  // `mrNone` from the script leaves whatever modal result the form already set.
  TModalResult result = e.Modal ? e.Modal(form) : mrOk;
  // The script may have freed the form (its owner closed it).
  if (ParamToControl(reinterpret_cast<intptr_t>(form)) == nullptr) return mrCancel;
  if (result != mrNone) form->SetModalResult(result);
  // A form whose close query refuses is recorded and reported like an unexpected dialog, then
  // thrown.
  if (!form->CloseModal()) {
    std::string what = "modal form " + form->ClassName() + " refused to close";
    unexpected_.push_back(what);
    Fault(what);
    throw EUnexpectedDialog(what);
  }
  return form->ModalResult();
}

bool TScriptedDialogService::ChooseFile(TFileRequest& request) {
  TExpectation e = Take(kFile, request.Title, "file: " + request.Title);
  // An empty answer acts as cancel and leaves the request untouched.
  if (e.File.empty()) return false;
  request.FileName = e.File;
  request.Files = {e.File};
  return true;
}

bool TScriptedDialogService::ShellExecute(const std::string& target, const std::string& verb) {
  TExpectation e = Take(kShell, target, "shell " + verb + ": " + target);
  return e.Result;
}
