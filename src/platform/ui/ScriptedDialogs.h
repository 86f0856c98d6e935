#pragma once
// A dialog service for tests: each dialog the code under test opens must
// have been expected, in order, and is answered from the script. Anything
// else (an unexpected dialog, or one that does not match the next
// expectation) raises EUnexpectedDialog and is recorded in Unexpected(), so
// a test fails even when the code swallows the exception.
//
//   TScriptedDialogService dialogs;          // installed until destroyed
//   dialogs.ExpectMessage("保存失败", mrOk);
//   dialogs.ExpectModal("TfrmQuery", [](TCustomForm* f) { return mrOk; });
//   ... run the code ...
//   EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"

class TScriptedDialogService : public TDialogService {
 public:
  TScriptedDialogService();
  ~TScriptedDialogService() override;

  // A message dialog whose text contains `textPart` (empty: any text),
  // answered with `answer` or by a function that sees the request.
  TScriptedDialogService& ExpectMessage(const std::string& textPart, TModalResult answer);
  TScriptedDialogService& ExpectMessage(const std::string& textPart,
                                        std::function<TModalResult(const TMessageRequest&)> answer);
  // A modal form of that class or name; the script works on the shown form
  // and answers its modal result (the form's OnCloseQuery may still refuse:
  // that is an error of the script).
  TScriptedDialogService& ExpectModal(const std::string& classOrName,
                                      std::function<TModalResult(TCustomForm*)> script);
  // A file chooser, answered with a file ("" cancels).
  TScriptedDialogService& ExpectFile(const std::string& answer);
  // A shell call whose target contains `targetPart`.
  TScriptedDialogService& ExpectShell(const std::string& targetPart, bool result = true);

  // Every expectation was met and nothing unexpected was asked.
  bool AllDone() const { return expected_.empty() && unexpected_.empty(); }
  // What is still expected and what came unexpected, for a failure message.
  std::string Report() const;
  const std::vector<std::string>& Unexpected() const { return unexpected_; }
  // Every dialog seen, in order ("message: text", "modal: TfrmX", ...).
  const std::vector<std::string>& Log() const { return log_; }
  // Every message request seen.
  const std::vector<TMessageRequest>& Messages() const { return messages_; }

  // Told of every unexpected dialog (and, when the service is destroyed, of
  // every expectation left unmet), so that a test fails even when the code
  // under test swallows the exception. A test program sets the static hook
  // once, e.g. to [](const std::string& s) { ADD_FAILURE() << s; }; a
  // service may have its own.
  std::function<void(const std::string&)> OnFault;
  static std::function<void(const std::string&)> FaultHook;

  TModalResult MessageDialog(const TMessageRequest& request) override;
  TModalResult RunModal(TCustomForm* form) override;
  bool ChooseFile(TFileRequest& request) override;
  bool ShellExecute(const std::string& target, const std::string& verb) override;

 private:
  enum TKind { kMessage, kModal, kFile, kShell };
  struct TExpectation {
    TKind Kind;
    std::string Match;
    std::function<TModalResult(const TMessageRequest&)> Message;
    std::function<TModalResult(TCustomForm*)> Modal;
    std::string File;
    bool Result = true;
  };
  // The next expectation when it is of that kind and matches; otherwise
  // records the fault and raises.
  TExpectation Take(TKind kind, const std::string& subject, const std::string& description);
  void Fault(const std::string& what);

  TDialogService* previous_;
  std::deque<TExpectation> expected_;
  std::vector<std::string> unexpected_;
  std::vector<std::string> log_;
  std::vector<TMessageRequest> messages_;
};
