/*
 * Hosts a program module loaded from a shared library and drives it either by hand or from a
 * script of commands. Run sets up the data services and the host object, then loads the main
 * program through LoadProgram, which wires each controller's notifications into its TProgram
 * record, and enters RunInteractive or RunScript. In the script mode Step takes one command per
 * event-loop turn and hands it to Execute. Timers running every 50 ms answer message boxes through
 * WatchDialogs and detect modal windows through WatchModal, while the module's own messages arrive
 * through TMessageSink at OnMessage. The answers_ and lookupChoices_ queues that script commands
 * fill are used up by those callbacks, and Finish and FinishNow free every program and end the
 * event loop with an exit code taken from the failure count.
 */
#include "host/HostApp.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <exception>

#include "appserver/ServerObjects.h"
#include "host/LookupWindow.h"
#include "module/CorvaneINI.h"
#include "platform/net/Credentials.h"
#include "platform/sys/Registry.h"
#include "platform/sys/SysUtils.h"
#include "text/LibStrs.h"

namespace {

}  // namespace

// The message sink the script mode gives the module. The module may keep it
// after the host is gone; then it answers every dialog with its default.
class TMessageSink : public TAutomationObject {
 public:
  // Message takes up to five arguments, and any missing one reads as an empty string; it returns
  // OnMessage's answer, or 0 once Detach has cleared the host pointer.
  explicit TMessageSink(THostApp* app) : app_(app) {
    RegisterMethod("Message", [this](VarArgs& a) {
      const auto arg = [&a](size_t i) { return i < a.size() ? VarToStr(a[i].Get()) : std::string(); };
      return Variant(app_ ? app_->OnMessage(arg(0), arg(1), arg(2), arg(3), arg(4)) : 0);
    });
  }
  std::string AutomationClassName() const override { return "MessageSink"; }
  // ~THostApp calls this, so a sink the module still holds stops reaching the freed host.
  void Detach() { app_ = nullptr; }

 private:
  THostApp* app_;
};

namespace {

// One line of output per message: line breaks become blanks, trailing
// blanks (the module pads its texts) go.
std::string OneLine(const std::string& text) {
  // Each \r and \n becomes its own blank: "A\r\nB  " becomes "A  B" once the trailing blanks are
  // trimmed.
  std::string line;
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  return TrimRight(line);
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// {3, 7} gives "3 7"; an empty list gives "(none)", so an empty list is easy to tell apart in
// expect-notify failures.
std::string Join(const std::vector<int>& values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text.empty() ? "(none)" : text;
}

// A value the script writes: a whole number as an integer, else the text.
Variant ScriptValue(const std::string& text) {
  // Text that IsWholeNumber accepts, such as "42", becomes a 64-bit integer; "A-1" stays text.
  if (IsWholeNumber(text)) return Variant(static_cast<int64_t>(ScriptInteger(text)));
  return Variant(text);
}

// Any number outside 1 to 10 gives NoButton, for which QMessageBox::button finds no button, and
// WatchDialogs then falls back to matching the caption.
QMessageBox::StandardButton StandardButtonOf(int modalResult) {
  switch (modalResult) {
    case 1: return QMessageBox::Ok;
    case 2: return QMessageBox::Cancel;
    case 3: return QMessageBox::Abort;
    case 4: return QMessageBox::Retry;
    case 5: return QMessageBox::Ignore;
    case 6: return QMessageBox::Yes;
    case 7: return QMessageBox::No;
    case 8: return QMessageBox::YesToAll;
    case 9: return QMessageBox::NoToAll;
    case 10: return QMessageBox::YesToAll;
    default: return QMessageBox::NoButton;
  }
}

}  // namespace

// out and err are kept as references, so both streams must outlive the host.
THostApp::THostApp(const THostOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err) {}

// FreeAll runs first. The sink is detached afterwards, so a module that still holds it gets
// default answers instead of reaching a freed host.
THostApp::~THostApp() {
  FreeAll();
  if (messageSink_) messageSink_->Detach();
}

void THostApp::Print(const std::string& line) {
  // std::endl flushes each line, so lines reach the stream at once, even when a script later ends
  // through _exit.
  out_ << line << std::endl;
}

void THostApp::Fail(int line, const std::string& why) {
  // The failure count decides the exit code in both modes; a FAIL line never stops the script.
  ++failures_;
  Print("FAIL line " + std::to_string(line) + ": " + why);
}

// ---------------------------------------------------------------------------
// Set-up

void THostApp::SetUpServices() {
  std::string language = "zh_CN";
  {
    TCorvaneIniC client;
    // UICodePage "437" selects English texts and "950" selects zh_TW; any other page, or missing
    // client settings, keeps zh_CN.
    english_ = client.Loaded() && client.UICodePage == "437";
    if (english_) language = "en";
    if (client.Loaded() && client.UICodePage == "950") language = "zh_TW";
  }
  std::string db = options_.Db;
  // Without a database in the options, it comes from the server settings. If those are missing or
  // unreadable, only an error is written and services_ stays empty, but the host object below is
  // still created.
  if (db.empty()) {
    TCorvaneIniS server;
    if (!server.Loaded()) {
      err_ << "pmv21-host: no server settings (" << RegistryFileName()
           << " names no ServerPath with a CorvaneS.ini); the host services are not available\n";
    } else {
      try {
        db = appserver::DatabaseFromServerSettings(server.IniFileName);
      } catch (const std::exception& e) {
        err_ << "pmv21-host: " << e.what() << "; the host services are not available\n";
      }
    }
  }
  if (!db.empty())
    services_ = std::make_shared<appserver::THostDataServices>(db, options_.Company, options_.User, language);
  // LoginPassword runs here, so any prompt comes before the first controller is loaded and given
  // this host object.
  hostObject_ = std::make_shared<THostObject>(services_, options_.DependencyVersion, this, LoginPassword());
}

// A module of this workstation connects to a socket server unless the
// client settings name the in-process address; then the host asks for the
// user's password once: PMV21_PASSWORD, else the terminal (not echoed),
// else a dialog when no script runs.
std::string THostApp::LoginPassword() const {
  {
    // The inner block only decides whether a password is needed. It needs a two-dimensional
    // Servers array with at least one column whose first entry is a non-local address; in every
    // other case the password is empty.
    TCorvaneIniC client;
    const Variant& servers = client.Servers;
    if (!client.Loaded() || !servers.IsArray() || servers.DimCount() != 2 ||
        servers.HighBound(2) < servers.LowBound(2))
      return std::string();
    std::string address = Trim(VarToStr(servers.At(servers.LowBound(1), servers.LowBound(2))));
    if (address.empty() || IsLocalHost(address)) return std::string();
  }
  if (const char* env = std::getenv("PMV21_PASSWORD")) return env;
  if (isatty(STDIN_FILENO)) return net::ReadSecretLine("Password of " + options_.User + ": ");
  // With no terminal and a script running, nothing prompts; a cancelled dialog also yields an
  // empty password.
  if (!options_.Script.empty()) return std::string();
  bool ok = false;
  QString text = QInputDialog::getText(nullptr, "pmv21-host", QString::fromStdString("Password of " + options_.User + ":"),
                                       QLineEdit::Password, QString(), &ok);
  return ok ? text.toStdString() : std::string();
}

std::string THostApp::ModulePath() const {
  if (!options_.Module.empty()) return QFileInfo(QString::fromStdString(options_.Module)).absoluteFilePath().toStdString();
  // Without a module option, the library is PMV21C.so in the lib folder beside the executable's
  // folder.
  return QDir(QCoreApplication::applicationDirPath() + "/../lib").absoluteFilePath("PMV21C.so").toStdString();
}

THostApp::TProgram* THostApp::LoadProgram(const std::string& fileName, const std::string& id) {
  std::shared_ptr<TModuleLibrary> library;
  // A library already loaded for another program with the same file name is shared through its
  // shared_ptr rather than loaded again.
  for (const auto& p : programs_)
    if (p->Library && p->Library->FileName() == fileName) library = p->Library;
  if (!library) library = std::make_shared<TModuleLibrary>(fileName);
  if (!library->Loaded()) {
    err_ << "pmv21-host: " << library->Error() << "\n";
    return nullptr;
  }
  TDLLBaseController* controller = library->NewController();
  if (!controller) {
    err_ << "pmv21-host: " << library->Error() << "\n";
    return nullptr;
  }
  auto program = std::make_unique<TProgram>();
  program->Id = id;
  program->Library = library;
  program->Controller = controller;
  TProgram* p = program.get();
  // Every controller gets the same host object, which is why Run sets up the services before
  // loading any program.
  controller->HostObject = Variant(std::static_pointer_cast<IAutomationObject>(hostObject_));
  // The handler keeps a raw pointer to the TProgram; programs_ owns it through a unique_ptr until
  // FreeAll clears the list.
  controller->OnNotify = [this, p](int32_t code, TDLLBaseController* sender) {
    p->Notifications.push_back(code);
    Print(p->Id.empty() ? "notify " + std::to_string(code) : "notify " + p->Id + " " + std::to_string(code));
    // On destruction the result is copied from the sender while it still exists, the bridge is
    // dropped, and a RunInteractive wait on the main program ends.
    if (code == kNotifyDestroyed) {
      p->Destroyed = true;
      p->Bridge = Variant();
      if (sender) {
        p->ResultCode = sender->ResultCode;
        p->ResultValue = sender->ResultValue;
      }
      if (p == main_ && waitLoop_) waitLoop_->quit();
    }
  };
  programs_.push_back(std::move(program));
  // In the script mode the bridge is requested right away, so messages sent during Open reach the
  // sink.
  if (scripted_) RefreshBridge(*p, true);
  return p;
}

void THostApp::FreeProgram(TProgram& program) {
  // The bridge is released before the controller it came from. The controller pointer is cleared
  // before Free, so the record no longer points at it even when Free raises; that error is only
  // reported.
  program.Bridge = Variant();
  if (program.Controller) {
    TDLLBaseController* controller = program.Controller;
    program.Controller = nullptr;
    try {
      controller->Free();
    } catch (const std::exception& e) {
      err_ << "pmv21-host: freeing the controller raised: " << e.what() << "\n";
    }
  }
}

void THostApp::FreeAll() {
  // Programs started later go first; the libraries are unloaded when the
  // last program of each has been freed.
  for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) FreeProgram(**it);
  // Events posted while freeing are handled before clear() drops the last references to the
  // libraries.
  QCoreApplication::processEvents();
  main_ = nullptr;
  programs_.clear();
}

Variant THostApp::OpenParams() const {
  // Five elements: the user, the company, the database, a zero and the host's name.
  return Variant::ArrayOf({Variant(options_.User), Variant(options_.Company), Variant(options_.Database),
                           Variant(static_cast<int64_t>(0)), Variant(std::string("pmv21-host"))});
}

// The module may answer a bridge as soon as the controller exists (so that
// the messages of Open reach the sink) or only once its window exists; the
// host asks at both times.
void THostApp::RefreshBridge(TProgram& program, bool installSink) {
  const Variant bridge = program.Library->ScriptBridge(program.Controller);
  // An answer that is not an object leaves any bridge found earlier in place.
  if (!bridge.IsObject()) return;
  program.Bridge = bridge;
  if (!installSink) return;
  // One sink serves all programs and is created when first needed.
  if (!messageSink_) messageSink_ = std::make_shared<TMessageSink>(this);
  OleCall(program.Bridge, "SetMessageSink", {Variant(std::static_pointer_cast<IAutomationObject>(messageSink_))});
}

QWidget* THostApp::ProgramWidget(TProgram& program) {
  if (!program.Controller || program.Controller->IsClosed()) return nullptr;
  const int64_t handle = program.Controller->GetWindowHandle();
  // The fallbacks, in order: the widget behind the controller's window handle, the active window,
  // then the first visible top-level widget that is not a dialog.
  if (handle != 0)
    if (QWidget* widget = QWidget::find(static_cast<WId>(handle))) return widget->window();
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && !qobject_cast<QDialog*>(widget)) return widget;
  return nullptr;
}

bool THostApp::UserClose(TProgram& program) {
  QWidget* widget = ProgramWidget(program);
  if (!widget) return false;
  widget->close();
  return true;
}

bool THostApp::SaveScreenshot(TProgram& program, const std::string& fileName) {
  const std::string path = QFileInfo(QString::fromStdString(fileName)).absoluteFilePath().toStdString();
  // The target folder is created first. The module's own Screenshot is tried, and a grab of the
  // program widget saves the PNG only when that call fails or no bridge exists.
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  bool saved = false;
  if (program.Bridge.IsObject()) {
    try {
      saved = OleCall(program.Bridge, "Screenshot", {Variant(path)}).AsBoolean();
    } catch (const std::exception& e) {
      err_ << "pmv21-host: the module could not save the screenshot: " << e.what() << "\n";
    }
  }
  if (!saved)
    if (QWidget* widget = ProgramWidget(program)) saved = widget->grab().save(QString::fromStdString(path), "PNG");
  if (saved) Print("screenshot " + path);
  return saved;
}

// ---------------------------------------------------------------------------
// Front end

int THostApp::ChooseLookupRow(const std::string& table, const std::string& code, const std::string& search,
                              const TTextRows& rows) {
  // Interactive use shows the lookup window. In a script the default is the first row (-1 when
  // there are none), unless a queued choice exists: that choice is used up and matched against
  // each row's first column. With rows A-1001 and A-1002 and the choice "A-1002", the result is 1;
  // "cancel" in any case gives -1 silently, and an unmatched code gives -1 and a failure.
  if (!scripted_) return ShowLookupWindow(table, code, search, rows, english_);
  int chosen = rows.empty() ? -1 : 0;
  if (!lookupChoices_.empty()) {
    const std::string wanted = lookupChoices_.front();
    lookupChoices_.pop_front();
    chosen = -1;
    if (!SameText(wanted, "cancel"))
      for (size_t i = 0; i < rows.size() && chosen < 0; ++i)
        if (!rows[i].empty() && rows[i][0] == wanted) chosen = static_cast<int>(i);
    if (chosen < 0 && !SameText(wanted, "cancel"))
      Fail(currentLine_, "lookup " + table + " " + code + ": no candidate row " + wanted);
  }
  Print("lookup " + table + " " + code + " -> " +
        (chosen < 0 ? std::string("cancel") : OrDash(rows[chosen].empty() ? "" : rows[chosen][0])));
  return chosen;
}

bool THostApp::AskPhrase(std::string& phrase) {
  // Scripts never get the phrase dialog: the call is logged and counts as cancelled.
  if (scripted_) {
    Print("phrase -> cancel");
    return false;
  }
  bool ok = false;
  const QString text = QInputDialog::getText(QApplication::activeWindow(), english_ ? "Phrase" : "常用短语",
                                             english_ ? "Text:" : "内容:", QLineEdit::Normal,
                                             QString::fromStdString(phrase), &ok);
  if (ok) phrase = text.toStdString();
  return ok;
}

void THostApp::ShowHelp(const std::string& prefix, const std::string& context) {
  if (scripted_) {
    Print("help " + OrDash(prefix) + " " + OrDash(context));
    return;
  }
  QMessageBox::information(QApplication::activeWindow(), english_ ? "Help" : "帮助",
                           QString::fromStdString((english_ ? "No help is installed for the topic " : "未安装帮助主题 ") +
                                                  prefix + " " + context));
}

int THostApp::StartProgram(const std::string& programId, const Variant& param, const Variant& mode) {
  // The id "inv01" looks for "INV01C.so", first beside the main module and then in each
  // WorkDLLPaths folder; the first file that exists wins.
  const std::string fileName = UpperCase(programId) + "C.so";
  std::vector<std::string> folders{QFileInfo(QString::fromStdString(ModulePath())).absolutePath().toStdString() + "/"};
  {
    TCorvaneIniC client;
    for (const auto& folder : client.WorkDLLPaths) folders.push_back(folder);
  }
  std::string found;
  for (const auto& folder : folders)
    if (QFileInfo::exists(QString::fromStdString(folder + fileName))) {
      found = folder + fileName;
      break;
    }
  // Status codes: -1 when no file is found, -2 when the library or controller fails, -6 when Open
  // fails or raises, 0 when the program starts.
  int status = -1;
  if (!found.empty()) {
    TProgram* program = LoadProgram(found, UpperCase(programId));
    status = program ? 0 : -2;
    if (program) {
      try {
        if (program->Controller->Open(OpenParams()) != 0) status = -6;
      } catch (const std::exception& e) {
        err_ << "pmv21-host: " << programId << ": " << e.what() << "\n";
        status = -6;
      }
      if (status == 0) {
        if (!param.IsEmpty() && !param.IsNull())
          program->Controller->SetParameters(Variant::ArrayOf({Variant(), param}));
        int32_t runMode = 0;
        Variant modeParam;
        // Element 0 of a one-dimensional mode array is the run mode and element 2 is its
        // parameter; element 1 is skipped. An unreadable element 0 leaves the mode at 0.
        if (mode.IsArray() && mode.DimCount() == 1) {
          try {
            runMode = mode.At(mode.LowBound()).AsInteger();
          } catch (const std::exception&) {
          }
          if (mode.HighBound() >= mode.LowBound() + 2) modeParam = mode.At(mode.LowBound() + 2);
        }
        program->Controller->SetRunMode(runMode, -1, modeParam);
        if (scripted_) RefreshBridge(*program, true);
        program->Controller->SetVisible(-1);
      } else {
        // A program that failed to open is freed but stays in programs_ until FreeAll.
        FreeProgram(*program);
      }
    }
  }
  if (scripted_) Print("exec " + UpperCase(programId) + " " + std::to_string(status));
  return status;
}

int THostApp::OnMessage(const std::string& kind, const std::string& code, const std::string& text,
                        const std::string&, const std::string&) {
  // Every message is recorded for the expect commands before any answer is chosen.
  messages_.push_back({kind, code, text});
  Print("message " + OrDash(kind) + " " + OrDash(code) + " " + OneLine(text));
  // The first queued answer whose kind and code match is used once and removed; when none matches,
  // 0 is returned.
  for (auto it = answers_.begin(); it != answers_.end(); ++it)
    if (MessagePartMatches(it->Kind, kind) && MessagePartMatches(it->Code, code)) {
      const int result = it->Result;
      answers_.erase(it);
      return result;
    }
  return 0;
}

// A message box the module shows outside its message sink (before its window
// exists, for example) is answered here in the script mode, and on the
// offscreen platform without a script: by a queued answer for kind "-" and
// code "-", else by its default button.
void THostApp::WatchDialogs() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // The property marks a box as already handled, so the 50 ms timer does not answer it twice.
  if (!box || !box->isVisible() || box->property("pmv21Answered").toBool()) return;
  box->setProperty("pmv21Answered", true);
  const std::string text = box->text().toStdString();
  // Boxes seen here are recorded with an empty kind and code, and only answers whose parts match
  // empty ones apply to them.
  messages_.push_back({"", "", text});
  Print("message - - " + OneLine(text));
  QAbstractButton* button = nullptr;
  for (auto it = answers_.begin(); it != answers_.end(); ++it)
    if (MessagePartMatches(it->Kind, "") && MessagePartMatches(it->Code, "")) {
      button = box->button(StandardButtonOf(it->Result));
      // Buttons added with their own captions: by the English caption.
      for (QAbstractButton* b : box->buttons())
        if (!button && SameText(b->text().remove('&').toStdString(), ButtonName(it->Result))) button = b;
      answers_.erase(it);
      break;
    }
  // With no queued answer or no matching button, the fallbacks are the default button, then the
  // escape button, then the first button; otherwise the box is closed with result 0.
  if (!button) button = box->defaultButton();
  if (!button) button = box->escapeButton();
  if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
  if (button)
    button->click();
  else
    box->done(0);
}

// ---------------------------------------------------------------------------
// Without a script

int THostApp::Run(const std::vector<TScriptCommand>& commands) {
  // The services come before the first LoadProgram, which hands hostObject_ to the controller, and
  // scripted_ is set before it so that LoadProgram can fetch the bridge.
  SetUpServices();
  const std::string module = ModulePath();
  scripted_ = !options_.Script.empty();
  main_ = LoadProgram(module, "");
  if (!main_) return kExitNoModule;
  if (scripted_) {
    commands_ = commands;
    return RunScript();
  }
  return RunInteractive();
}

// A modal form shown (not a message box) while a command runs: the script
// goes on inside its loop.
void THostApp::WatchModal() {
  // Fires at most once per command. A visible modal window that is not a message box and differs
  // from the one active before the command means the command is blocked inside it, so the next
  // Step is queued to run within that modal loop.
  if (modalWatch_ == nullptr || finishing_) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible() || qobject_cast<QMessageBox*>(modal)) return;
  if (modal == modalWatch_->Before) return;
  modalWatch_->Fired = true;
  modalWatch_ = nullptr;
  QTimer::singleShot(0, this, [this] { Step(); });
}

int THostApp::RunInteractive() {
  TDLLBaseController* controller = main_->Controller;
  // On the offscreen platform nobody can answer a message box: the host
  // answers it with its default button, as in a script.
  QTimer watcher;
  if (QGuiApplication::platformName() == "offscreen") {
    connect(&watcher, &QTimer::timeout, this, [this] { WatchDialogs(); });
    watcher.start(50);
  }
  // This stays -1 when Open raises, so both kinds of failure end in kExitOpenFailed.
  int32_t opened = -1;
  try {
    opened = controller->Open(OpenParams());
  } catch (const std::exception& e) {
    err_ << "pmv21-host: Open failed: " << e.what() << "\n";
  }
  if (opened != 0) {
    err_ << "pmv21-host: the program did not open\n";
    FreeAll();
    return kExitOpenFailed;
  }
  // Without a script no sink is installed; the bridge serves only the module's screenshot.
  RefreshBridge(*main_, false);
  if (options_.HasParam) controller->SetParameters(Variant::ArrayOf({Variant(), Variant(options_.Param)}));
  controller->SetRunMode(options_.RunMode, options_.Permissions, Variant());

  if (!options_.Screenshot.empty()) {
    // Once the window is up and has painted: save it, then close it as its
    // close button would.
    QTimer::singleShot(700, this, [this] {
      if (!main_ || !main_->Controller || main_->Controller->IsClosed()) return;
      if (!SaveScreenshot(*main_, options_.Screenshot)) {
        err_ << "pmv21-host: no screenshot could be saved\n";
        ++failures_;
      }
      if (!UserClose(*main_) && main_->Controller) main_->Controller->CloseWindow(false);
      // A window that keeps itself open (its close asks to save, the
      // default answer saves, the save fails) must not keep the host
      // waiting: it is closed without its close hook, and the exit code
      // says so.
      QTimer::singleShot(1000, this, [this] {
        if (!main_ || main_->Destroyed || !main_->Controller || main_->Controller->IsClosed()) return;
        err_ << "pmv21-host: the window refused to close; closed without its close hook\n";
        closeRefused_ = true;
        main_->Controller->CloseWindow(true);
      });
    });
  }
  if (options_.Modal) {
    Variant result;
    // ShowProgramModal returns when the window closes; the ResultCode printed is the one saved on
    // destruction.
    controller->ShowProgramModal(result);
    Print("result " + std::to_string(main_->ResultCode) + " " + VarToStr(result));
  } else {
    controller->SetVisible(-1);
    if (!main_->Destroyed && !controller->IsClosed()) {
      QEventLoop loop;
      // waitLoop_ lets the OnNotify handler quit this loop when the main program is destroyed; it
      // is cleared before the loop object goes out of scope.
      waitLoop_ = &loop;
      // The end comes with notification 304; a window gone without it ends
      // the wait as well.
      QTimer poll;
      connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!main_->Controller || main_->Controller->IsClosed()) loop.quit();
      });
      poll.start(500);
      loop.exec();
      waitLoop_ = nullptr;
    }
    Print("result " + std::to_string(main_->ResultCode) + " " + VarToStr(main_->ResultValue));
  }
  FreeAll();
  // A forced close outranks failures in the exit code.
  if (closeRefused_) return kExitCloseRefused;
  return failures_ == 0 ? kExitOk : kExitFailed;
}

// ---------------------------------------------------------------------------
// The script

int THostApp::RunScript() {
  QTimer watcher;
  connect(&watcher, &QTimer::timeout, this, [this] {
    WatchDialogs();
    WatchModal();
  });
  watcher.start(50);
  // The timeout ends the process with _exit, which skips destructors, so output is flushed by hand
  // first.
  QTimer::singleShot(options_.TimeoutSeconds * 1000, this, [this] {
    Print("FAIL line " + std::to_string(currentLine_) + ": the script did not end within " +
          std::to_string(options_.TimeoutSeconds) + " s");
    out_.flush();
    std::fflush(nullptr);
    _exit(kExitFailed);
  });
  // The first Step is queued so that it runs inside exec.
  QTimer::singleShot(0, this, [this] { Step(); });
  const int code = QApplication::exec();
  // Only FinishNow sets finished_; if exec returns without it, something other than FinishNow
  // ended the loop.
  if (!finished_) {
    Print("FAIL line " + std::to_string(currentLine_) + ": the event loop ended before the script");
    return kExitFailed;
  }
  return code;
}

void THostApp::Step() {
  if (finishing_) return;
  if (next_ >= commands_.size()) {
    Finish();
    return;
  }
  // next_ advances before Execute, so a Step started inside a modal loop that this command opened
  // takes the following command, not this one again.
  const TScriptCommand& command = commands_[next_++];
  currentLine_ = command.Line;
  bool goOn = true;
  // A command that opens a modal window of the module (F6: the query window)
  // returns only when it closes; the watch goes on with the script inside
  // that window's loop, and this step then leaves the next one to it.
  // `show modal` carries on by itself.
  TModalWatch watch;
  watch.Before = QApplication::activeModalWidget();
  if (command.Name != "show") modalWatch_ = &watch;
  try {
    goOn = Execute(command);
  } catch (const std::exception& e) {
    Fail(command.Line, command.Name + ": " + e.what());
  }
  if (modalWatch_ == &watch) modalWatch_ = nullptr;
  // If the watch fired, another Step already runs the script inside the modal loop, so none is
  // queued here.
  if (watch.Fired) return;
  if (goOn) {
    // The module gets a turn to handle its own pending messages before the next command; errors
    // raised there are ignored.
    if (main_ && main_->Bridge.IsObject()) {
      try {
        OleCall(main_->Bridge, "ProcessMessages");
      } catch (const std::exception&) {
      }
    }
    QTimer::singleShot(0, this, [this] { Step(); });
  }
}

TDLLBaseController& THostApp::Controller(const char* what) {
  // The text completes a sentence: after free, "hide" is reported through Step's catch as "hide:
  // the controller is freed; cannot hide".
  if (!main_ || !main_->Controller) throw Exception(std::string("the controller is freed; cannot ") + what);
  return *main_->Controller;
}

Variant& THostApp::Bridge(const char* what) {
  if (!main_ || !main_->Bridge.IsObject())
    throw Exception(std::string("no program window to ") + what);
  return main_->Bridge;
}

bool THostApp::Execute(const TScriptCommand& c) {
  const std::string& name = c.Name;
  const auto arg = [&c](size_t i) -> const std::string& { return c.Args[i]; };
  // The arguments as an array of values, exactly as many as written.
  const auto valueArray = [&c] {
    std::vector<Variant> elements;
    for (const auto& a : c.Args) elements.push_back(ScriptValue(a));
    return Variant::ArrayOf(elements);
  };

  // Returning false means the command has queued the next Step itself (show modal, wait);
  // returning true lets Step queue it.
  if (name == "open") {
    Open(OpenParams());
  } else if (name == "open-with") {
    Open(valueArray());
  } else if (name == "set-parameters") {
    // One argument sends the text alone and two send [name, value]; either way the parameters are
    // the array [empty, param], the shape that StartProgram and RunInteractive also pass.
    Variant param = c.Args.size() == 1 ? Variant(arg(0)) : Variant::ArrayOf({Variant(arg(0)), ScriptValue(arg(1))});
    Print("set-parameters " + std::to_string(Controller("set parameters").SetParameters(Variant::ArrayOf({Variant(), param}))));
  } else if (name == "set-parameters-array") {
    Print("set-parameters " + std::to_string(Controller("set parameters").SetParameters(valueArray())));
  } else if (name == "set-run-mode") {
    Variant modeParam = c.Args.size() > 2 ? ScriptValue(arg(2)) : Variant();
    // For run modes that take field values, the third argument becomes a 2 x n array: if
    // ParseModeValues yields (A, 1) and (B, 2), row 0 holds A and B and row 1 holds 1 and 2.
    if (c.Args.size() > 2 && IsModeValuesRunMode(ScriptInteger(arg(0)))) {
      // NAME=VALUE;... : row 0 the field names, row 1 their values.
      const auto values = ParseModeValues(arg(2));
      modeParam = Variant::CreateArray(0, 1, 0, static_cast<int>(values.size()) - 1);
      for (size_t i = 0; i < values.size(); ++i) {
        modeParam.At(0, static_cast<int>(i)) = Variant(values[i].first);
        modeParam.At(1, static_cast<int>(i)) = Variant(values[i].second);
      }
    }
    const int32_t result = Controller("set the run mode")
                               .SetRunMode(static_cast<int32_t>(ScriptInteger(arg(0))),
                                           static_cast<int32_t>(ScriptInteger(arg(1))), modeParam);
    Print("set-run-mode " + std::to_string(result));
  } else if (name == "show") {
    TDLLBaseController& controller = Controller("show");
    if (arg(0) == "modeless") {
      controller.SetVisible(-1);
      Print("show modeless");
    } else {
      // Step is queued before ShowProgramModal blocks, so the following commands run inside the
      // modal loop; modalDepth_ lets free refuse to run and lets Finish wait until the show
      // returns.
      Print("show modal");
      // The script goes on inside the modal show; this command ends when the
      // window has closed.
      ++modalDepth_;
      QTimer::singleShot(0, this, [this] { Step(); });
      Variant result;
      try {
        controller.ShowProgramModal(result);
        Print("result " + std::to_string(main_ ? main_->ResultCode : 0) + " " + VarToStr(result));
      } catch (const std::exception& e) {
        Fail(c.Line, std::string("show modal: ") + e.what());
      }
      --modalDepth_;
      // A Finish reached inside the modal show completes here, once the outermost show has
      // returned.
      if (finishPending_ && modalDepth_ == 0) FinishNow();
      return false;
    }
  } else if (name == "hide") {
    Controller("hide").SetVisible(0);
  } else if (name == "close") {
    // Any argument at all asks for CloseWindow(true).
    Controller("close").CloseWindow(!c.Args.empty());
  } else if (name == "user-close") {
    if (!main_ || !UserClose(*main_)) throw Exception("no program window to close");
  } else if (name == "free") {
    if (modalDepth_ > 0) throw Exception("the modal show is still running: close the window first");
    Controller("free");
    // main_ stays set after free, without a controller, so later expect commands can still read
    // its saved results.
    FreeProgram(*main_);
    Print("free");
  } else if (name == "press") {
    OleCall(Bridge("press a key in"), "Press", {Variant(arg(0))});
  } else if (name == "click") {
    OleCall(Bridge("click in"), "Click", {Variant(arg(0))});
  } else if (name == "focus") {
    OleCall(Bridge("focus in"), "Focus", {Variant(arg(0))});
  } else if (name == "type") {
    OleCall(Bridge("type in"), "TypeText", {Variant(arg(0)), Variant(arg(1))});
  } else if (name == "type-cell") {
    OleCall(Bridge("type in"), "TypeCell",
            {Variant(arg(0)), Variant(static_cast<int32_t>(ScriptInteger(arg(1)))),
             Variant(static_cast<int32_t>(ScriptInteger(arg(2)))), Variant(arg(3))});
  } else if (name == "click-cell") {
    OleCall(Bridge("click in"), "ClickCell",
            {Variant(arg(0)), Variant(static_cast<int32_t>(ScriptInteger(arg(1)))),
             Variant(static_cast<int32_t>(ScriptInteger(arg(2)))), Variant(c.Args.size() > 3 ? arg(3) : "")});
  } else if (name == "double-click") {
    OleCall(Bridge("double-click in"), "DoubleClick", {Variant(arg(0))});
  } else if (name == "double-click-cell") {
    OleCall(Bridge("double-click in"), "DoubleClickCell",
            {Variant(arg(0)), Variant(static_cast<int32_t>(ScriptInteger(arg(1)))),
             Variant(static_cast<int32_t>(ScriptInteger(arg(2))))});
  } else if (name == "input") {
    OleCall(Bridge("give input to"), "SetInput", {Variant(arg(0))});
  } else if (name == "click-item") {
    OleCall(Bridge("click in"), "ClickItem", {Variant(arg(0)), Variant(arg(1))});
  } else if (name == "edit-item") {
    OleCall(Bridge("edit in"), "EditItem", {Variant(arg(0)), Variant(arg(1)), Variant(arg(2))});
  } else if (name == "answer") {
    // Queued for the next matching message: OnMessage uses it for the sink's messages, and
    // WatchDialogs for boxes shown outside the sink.
    answers_.push_back({arg(0), arg(1), ButtonResult(arg(2))});
  } else if (name == "lookup") {
    lookupChoices_.push_back(arg(0));
  } else if (name == "expect") {
    const std::string got = VarToStr(OleCall(Bridge("read"), "GetProperty", {Variant(arg(0))}));
    if (got != arg(1)) Fail(c.Line, arg(0) + " is \"" + got + "\", not \"" + arg(1) + "\"");
  } else if (name == "expect-field") {
    const size_t dot = arg(0).find('.');
    const std::string got = VarToStr(OleCall(Bridge("read a field of"), "FieldValue",
                                             {Variant(arg(0).substr(0, dot)), Variant(arg(0).substr(dot + 1))}));
    if (got != arg(1)) Fail(c.Line, arg(0) + " is \"" + got + "\", not \"" + arg(1) + "\"");
  } else if (name == "set-field") {
    const size_t dot = arg(0).find('.');
    OleCall(Bridge("set a field of"), "SetFieldValue",
            {Variant(arg(0).substr(0, dot)), Variant(arg(0).substr(dot + 1)), Variant(arg(1))});
  } else if (name == "expect-message") {
    // Only the last message is checked, but every message so far counts as seen for
    // expect-no-message; the optional text argument is matched as a substring.
    messagesChecked_ = messages_.size();
    if (messages_.empty()) {
      Fail(c.Line, "no message dialog was shown");
    } else {
      const TMessage& last = messages_.back();
      const bool textOk = c.Args.size() < 3 || last.Text.find(arg(2)) != std::string::npos;
      if (!MessagePartMatches(arg(0), last.Kind) || !MessagePartMatches(arg(1), last.Code) || !textOk)
        Fail(c.Line, "the last message was " + OrDash(last.Kind) + " " + OrDash(last.Code) + " \"" +
                         OneLine(last.Text) + "\"");
    }
  } else if (name == "expect-no-message") {
    for (size_t i = messagesChecked_; i < messages_.size(); ++i)
      Fail(c.Line, "a message was shown: " + OrDash(messages_[i].Kind) + " " + OrDash(messages_[i].Code) + " \"" +
                       OneLine(messages_[i].Text) + "\"");
    messagesChecked_ = messages_.size();
  } else if (name == "expect-notify") {
    std::vector<int> wanted;
    for (const auto& a : c.Args) wanted.push_back(static_cast<int>(ScriptInteger(a)));
    // The whole notification list of the main program is compared in order, so expect-notify 5 7
    // fails against 5 7 9.
    const std::vector<int> got = main_ ? main_->Notifications : std::vector<int>();
    if (got != wanted) Fail(c.Line, "notifications were " + Join(got) + ", not " + Join(wanted));
  } else if (name == "expect-result") {
    if (!main_) throw Exception("no program");
    // After destruction the ResultCode saved by the OnNotify handler is read instead of asking the
    // controller.
    const int32_t got = main_->Destroyed || !main_->Controller ? main_->ResultCode : main_->Controller->ResultCode;
    if (got != ScriptInteger(arg(0)))
      Fail(c.Line, "ResultCode is " + std::to_string(got) + ", not " + arg(0));
  } else if (name == "expect-open") {
    if (lastOpen_ != arg(0)) Fail(c.Line, "open was " + (lastOpen_.empty() ? "not called" : lastOpen_) + ", not " + arg(0));
  } else if (name == "expect-closed") {
    const bool closed = !main_ || !main_->Controller || main_->Controller->IsClosed();
    if (closed != (arg(0) == "true")) Fail(c.Line, std::string("the window is ") + (closed ? "closed" : "open"));
  } else if (name == "expect-visible") {
    const int32_t visible = Controller("ask whether the window is visible").GetVisible();
    // -1 reads as true and 0 as false; any other answer is compared as its number.
    const std::string got = visible == -1 ? "true" : visible == 0 ? "false" : std::to_string(visible);
    if (got != arg(0)) Fail(c.Line, "GetVisible answered " + got + ", not " + arg(0));
  } else if (name == "expect-version") {
    const std::string got = Controller("ask for the version").GetProgramVersion();
    if (got != arg(0)) Fail(c.Line, "the version is \"" + got + "\", not \"" + arg(0) + "\"");
  } else if (name == "expect-program-info") {
    Variant info;
    const int32_t result = Controller("ask for the program information").GetProgramInfo(info);
    std::string got = std::to_string(result);
    // Success must bring an array of exactly four elements indexed 0 to 3; the expected text is
    // the arguments joined with blanks, such as 0 a b c d.
    if (result == 0) {
      if (!info.IsArray() || info.DimCount() != 1 || info.LowBound() != 0 || info.HighBound() != 3) {
        got += " (not an array of 4 elements from 0)";
      } else {
        for (int i = 0; i <= 3; ++i) got += " " + VarToStr(info.At(i));
      }
    }
    std::string wanted;
    for (const auto& a : c.Args) wanted += (wanted.empty() ? "" : " ") + a;
    if (got != wanted) Fail(c.Line, "GetProgramInfo answered \"" + got + "\", not \"" + wanted + "\"");
  } else if (name == "expect-status") {
    const std::string got = VarToStr(OleCall(Bridge("read the status bar of"), "StatusText",
                                             {Variant(static_cast<int32_t>(ScriptInteger(arg(0))))}));
    if (got != arg(1)) Fail(c.Line, "status panel " + arg(0) + " is \"" + got + "\", not \"" + arg(1) + "\"");
  } else if (name == "screenshot") {
    if (!main_ || !SaveScreenshot(*main_, arg(0))) throw Exception("no screenshot could be saved to " + arg(0));
  } else if (name == "paint") {
    // At once, as a screen would show the window now (bench/compare startup
    // ends there).
    QWidget* widget = main_ ? ProgramWidget(*main_) : nullptr;
    if (!widget) throw Exception("no program window to paint");
    widget->repaint();
  } else if (name == "wait") {
    // The next command runs after the given number of milliseconds; returning false keeps Step
    // from queueing it at once.
    QTimer::singleShot(static_cast<int>(ScriptInteger(arg(0))), this, [this] { Step(); });
    return false;
  }
  return true;
}

void THostApp::Open(const Variant& openParams) {
  TDLLBaseController& controller = Controller("open");
  try {
    // lastOpen_ becomes "0", "-1" or "raised" for expect-open; the bridge and sink are fetched
    // only if the controller is not closed after Open.
    lastOpen_ = controller.Open(openParams) == 0 ? "0" : "-1";
    Print("open " + lastOpen_);
  } catch (const std::exception& e) {
    lastOpen_ = "raised";
    Print("open raised " + OneLine(e.what()));
  }
  if (!controller.IsClosed()) RefreshBridge(*main_, true);
}

void THostApp::Finish() {
  // finishing_ also stops Step and WatchModal, so no command runs after this point.
  if (finishing_) return;
  finishing_ = true;
  if (!options_.Screenshot.empty() && main_ && main_->Controller && !main_->Controller->IsClosed())
    if (!SaveScreenshot(*main_, options_.Screenshot)) Fail(currentLine_, "no screenshot could be saved");
  if (modalDepth_ > 0) {
    // The modal show ends first; it finishes the script when it returns.
    finishPending_ = true;
    // A user close, or else CloseWindow(false), ends the modal show; Execute then calls FinishNow
    // when the show returns.
    if (main_ && !UserClose(*main_) && main_->Controller) main_->Controller->CloseWindow(false);
    return;
  }
  FinishNow();
}

void THostApp::FinishNow() {
  // Every program is freed before the loop ends, and the exit code passed to the loop comes from
  // the failure count.
  if (finished_) return;
  finished_ = true;
  FreeAll();
  Print(failures_ == 0 ? "script ok" : "script failed: " + std::to_string(failures_) + " failure(s)");
  QCoreApplication::exit(failures_ == 0 ? kExitOk : kExitFailed);
}
