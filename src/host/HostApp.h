#pragma once
// The reference host: loads the program module, hands its controller the
// host object, drives the controller's operations, and either waits for a
// person to close the window or runs a script of commands (Script.h).

#include <QObject>
#include <QPointer>

#include <deque>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/HostObject.h"
#include "host/ModuleLibrary.h"
#include "host/Options.h"
#include "host/Script.h"

class QWidget;
class QEventLoop;
class TMessageSink;

class THostApp : public QObject, public IHostFrontEnd {
 public:
  THostApp(const THostOptions& options, std::ostream& out, std::ostream& err);
  ~THostApp() override;

  // Runs what the options ask for; the exit code. commands: the parsed
  // script (empty without --script). Needs a QApplication.
  int Run(const std::vector<TScriptCommand>& commands);

  // IHostFrontEnd
  int ChooseLookupRow(const std::string& table, const std::string& code, const std::string& search,
                      const TTextRows& rows) override;
  bool AskPhrase(std::string& phrase) override;
  void ShowHelp(const std::string& prefix, const std::string& context) override;
  int StartProgram(const std::string& programId, const Variant& param, const Variant& mode) override;

  // A message dialog of the module, from its message sink: the answer.
  int OnMessage(const std::string& kind, const std::string& code, const std::string& text,
                const std::string& buttons, const std::string& defaultButton);

 private:
  struct TProgram {
    std::string Id;  // "" for the program of the command line
    std::shared_ptr<TModuleLibrary> Library;
    TDLLBaseController* Controller = nullptr;
    std::vector<int> Notifications;
    Variant Bridge;
    bool Destroyed = false;      // notification 304 came
    int32_t ResultCode = 0;      // as the controller held them at 304
    Variant ResultValue;
  };
  struct TMessage {
    std::string Kind, Code, Text;
  };
  struct TQueuedAnswer {
    std::string Kind, Code;
    int Result = 0;
  };

  void Print(const std::string& line);
  void Fail(int line, const std::string& why);

  void SetUpServices();
  // The password the module presents to a socket server; "" on the
  // in-process address.
  std::string LoginPassword() const;
  std::string ModulePath() const;
  TProgram* LoadProgram(const std::string& fileName, const std::string& id);
  void FreeProgram(TProgram& program);
  void FreeAll();
  Variant OpenParams() const;
  void RefreshBridge(TProgram& program, bool installSink);
  QWidget* ProgramWidget(TProgram& program);
  bool UserClose(TProgram& program);
  bool SaveScreenshot(TProgram& program, const std::string& fileName);

  int RunInteractive();
  int RunScript();
  void Step();
  // true: go on with the next command at once; false: the command schedules it.
  bool Execute(const TScriptCommand& command);
  void Open(const Variant& openParams);
  void Finish();
  void FinishNow();
  void WatchDialogs();
  TDLLBaseController& Controller(const char* what);
  Variant& Bridge(const char* what);

  THostOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  bool english_ = false;
  std::shared_ptr<appserver::THostDataServices> services_;
  std::shared_ptr<THostObject> hostObject_;
  std::shared_ptr<TMessageSink> messageSink_;
  std::list<std::unique_ptr<TProgram>> programs_;
  TProgram* main_ = nullptr;
  QEventLoop* waitLoop_ = nullptr;
  bool closeRefused_ = false;  // without a script: closed without its hook

  // Script state.
  bool scripted_ = false;
  std::vector<TScriptCommand> commands_;
  size_t next_ = 0;
  int currentLine_ = 0;
  int failures_ = 0;
  int modalDepth_ = 0;
  // The running command's watch for a modal window it opens: when one shows,
  // the script goes on inside that window's loop (see Step).
  struct TModalWatch {
    bool Fired = false;
    // The modal window shown when the command began: a command acting in
    // it (a click that waits for the mouse) opens no new one.
    QPointer<QWidget> Before;
  };
  TModalWatch* modalWatch_ = nullptr;
  void WatchModal();
  bool finishing_ = false;
  bool finishPending_ = false;
  bool finished_ = false;
  std::string lastOpen_;  // "0", "-1", "raised"; "" before any open
  std::vector<TMessage> messages_;
  size_t messagesChecked_ = 0;  // messages_ before it: seen by expect-message / expect-no-message
  std::deque<TQueuedAnswer> answers_;
  std::deque<std::string> lookupChoices_;
};
