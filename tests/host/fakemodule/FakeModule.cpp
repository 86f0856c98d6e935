// A small program module for the host's tests: a Qt window with an edit
// (edME001), a button (btnAdd) and a label (lblInfo), driven through the
// controller protocol and the script bridge like the real module.
//
// Keys: Escape closes the window as its close button would; F1 asks the host
// for help; F2 looks up an item (INVMB 01) with the edit's text and puts the
// chosen code into the edit; F3 shows the message E 000038 with the host's
// text; F4 starts the program FAKE02; F5 replaces the edit's text by the
// host calculator's value of it. btnAdd asks Q 000001 (OK: lblInfo "added",
// otherwise "cancelled"). The version check against the host shows a plain
// message box, as the real module does before its window can answer.
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "module/DLLBaseCtrller.h"
#include "module/ScriptBridge.h"
#include "platform/core/Exceptions.h"
#include "platform/variant/Automation.h"

namespace {

// Forward declaration, needed because the window keeps a pointer to its controller and the
// controller keeps a pointer to its window.
class TFakeController;

// The module's only window. Deleting it always reports back through the controller's Destroyed,
// which is how the controller learns that it has no window any more.
class TFakeWindow : public QWidget {
 public:
  explicit TFakeWindow(TFakeController* controller);
  ~TFakeWindow() override;

  // Not owned. The destructor calls into it, so the controller must outlive every window it
  // creates.
  TFakeController* Controller;
  QLineEdit* edME001;
  QPushButton* btnAdd;
  QLabel* lblInfo;
  // When this holds an object (set through the bridge's SetMessageSink), Message sends its
  // questions there instead of showing a box.
  Variant Sink;
  // Copied into the controller by Destroyed when the window goes away.
  int ResultCode = 2;

  // Answers 1 for OK or Yes and any other value for the rest. A sink answer of 0 also counts as
  // OK; a local box that is not answered Yes gives 2.
  int Message(const std::string& kind, const std::string& code, const std::string& text);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

class TFakeController : public TDLLBaseController {
 public:
  // The close hook still runs here, because CloseWindow is called with false.
  ~TFakeController() override {
    if (Window) CloseWindow(false);
  }

  std::string GetProgramVersion() override { return Window ? "1.0" : ""; }
  // Returns -1 while the window exists and is shown, and 0 in every other case, including when
  // there is no window.
  int32_t GetVisible() override { return Window && Window->isVisible() ? -1 : 0; }
  void SetVisible(int16_t visible) override {
    if (!Window) return;
    Window->setVisible(visible != 0);
    if (visible) Window->raise();
  }
  // Returns 0 when there is no window.
  int64_t GetWindowHandle() override { return Window ? static_cast<int64_t>(Window->winId()) : 0; }

  // Only the first call builds the window and checks the version. Later calls just take the new
  // user from element 0 and retitle the window.
  int32_t Open(const Variant& params) override {
    if (!Window) {
      Window = new TFakeWindow(this);
      Variant version;
      try {
        // A host that cannot answer DependencyVersion is treated as reporting -1, so it fails the
        // check below like any other wrong version.
        version = OleCall(HostObject, "DependencyVersion");
      } catch (const Exception&) {
        version = Variant(-1);
      }
      if (!(version == Variant(8000))) {
        QMessageBox::critical(nullptr, "FAKE01", "VardenWorkCenter version too old,please update!");
        throw Exception("VardenWorkCenter version too old,please update!");
      }
      // Runs only after the version check passes, so a host with a wrong version never receives
      // the opened notification.
      DoOpened();
    }
    User = VarToStr(params.At(0));
    Window->setWindowTitle(QString::fromStdString("FAKE01 " + User));
    return 0;
  }
  // Element 1 of the array becomes the label's text, for example {x, "hello"} shows "hello". A
  // call that is not an array, or comes before Open, returns -1.
  int32_t SetParameters(const Variant& params) override {
    if (!Window || !params.IsArray()) return -1;
    Window->lblInfo->setText(QString::fromStdString(VarToStr(params.At(1))));
    return 0;
  }
  int32_t SetRunMode(int32_t runMode, int32_t permissions, const Variant&) override {
    if (!Window) return -1;
    RunMode = runMode;
    // Bit 1 of permissions grants adding. For example, 6 & 1 == 0, so btnAdd is disabled; 7 leaves
    // it as it was.
    if ((permissions & 1) == 0) Window->btnAdd->setEnabled(false);
    return 0;
  }
  void ShowProgramModal(Variant& resultValue) override {
    if (!Window) return;
    Window->setWindowModality(Qt::ApplicationModal);
    Window->show();
    // A nested loop that ends when the window's QObject base emits destroyed. By then ~TFakeWindow
    // has already called Destroyed, so ResultValue is already set.
    QEventLoop loop;
    QObject::connect(Window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    resultValue = ResultValue;
    // The window is already gone at this point, so this returns at once. It stays as a guard for
    // the case where the loop ended another way.
    CloseWindow(false);
  }
  // Does not clear Window itself. delete runs ~TFakeWindow, which calls Destroyed, and that sets
  // Window to nullptr.
  void CloseWindow(bool skipCloseHook) override {
    if (!Window) return;
    if (!skipCloseHook) {
      int action = 0;
      WindowClose(nullptr, action);
    }
    delete Window;
  }
  int32_t GetProgramInfo(Variant& info) override {
    if (!Window) return -1;
    info = Variant::ArrayOf({Variant(User), Variant("DEMO"), Variant("FAKE01"), Variant("Fake program")});
    return 0;
  }
  bool IsClosed() override { return Window == nullptr; }

  // From the window.
  void Destroyed(TFakeWindow* window) {
    // A window that is no longer the current one, for example an old one reaching its deferred
    // deletion after a new one was built, changes nothing.
    if (Window != window) return;
    ResultCode = window->ResultCode;
    ResultValue = Variant(std::string("done"));
    WindowDestroy(nullptr);
    Window = nullptr;
  }

  TFakeWindow* Window = nullptr;
  std::string User;
  int32_t RunMode = 0;
};

// Each widget gets an objectName so that the bridge's findChild lookups can find it by that name.
TFakeWindow::TFakeWindow(TFakeController* controller) : Controller(controller) {
  setObjectName("frmFake01");
  auto* layout = new QVBoxLayout(this);
  edME001 = new QLineEdit(this);
  edME001->setObjectName("edME001");
  btnAdd = new QPushButton("Add", this);
  btnAdd->setObjectName("btnAdd");
  lblInfo = new QLabel(this);
  lblInfo->setObjectName("lblInfo");
  layout->addWidget(edME001);
  layout->addWidget(btnAdd);
  layout->addWidget(lblInfo);
  resize(320, 160);
  QObject::connect(btnAdd, &QPushButton::clicked, this, [this] {
    // Message answers 1 only for OK or Yes. Any other answer shows "cancelled".
    lblInfo->setText(Message("Q", "000001", "Add a record?") == 1 ? "added" : "cancelled");
  });
}

// Every path that destroys the window (CloseWindow, ShowProgramModal, closeEvent's deleteLater)
// passes through here.
TFakeWindow::~TFakeWindow() { Controller->Destroyed(this); }

int TFakeWindow::Message(const std::string& kind, const std::string& code, const std::string& text) {
  if (Sink.IsObject()) {
    const int answer = OleCall(Sink, "Message", {Variant(kind), Variant(code), Variant(text), Variant("OK,Cancel"),
                                                 Variant("OK")})
                           .AsInteger();
    return answer == 0 ? 1 : answer;
  }
  return QMessageBox::question(this, "FAKE01", QString::fromStdString(text)) == QMessageBox::Yes ? 1 : 2;
}

void TFakeWindow::showEvent(QShowEvent*) { Controller->WindowShow(nullptr); }
void TFakeWindow::closeEvent(QCloseEvent*) {
  int action = 0;
  Controller->WindowClose(nullptr, action);
  // Deletion is deferred to the event loop, so after Escape the controller still reports a window
  // until events are processed, for example through the bridge's ProcessMessages.
  deleteLater();
}

// The bridge.
class TFakeBridge : public TAutomationObject {
 public:
  // Keeps only the controller. Every method looks the window up anew through W(), so a bridge kept
  // after the window closes reports "the window is closed" instead of reaching a deleted widget.
  explicit TFakeBridge(TFakeController* controller) : c_(controller) {
    RegisterMethod("Press", [this](VarArgs& a) { return Press(VarToStr(a.at(0).Get())); });
    RegisterMethod("Click", [this](VarArgs& a) {
      // Looked up first, so that an unknown name is reported as "no component" before the rule
      // that only btnAdd can be clicked.
      Component(VarToStr(a.at(0).Get()));
      if (VarToStr(a.at(0).Get()) != "btnAdd") throw EOleError("cannot click " + VarToStr(a.at(0).Get()));
      // A button disabled by SetRunMode's permissions cannot be clicked from a script; the script
      // gets an error instead.
      if (!W()->btnAdd->isEnabled()) throw EOleError("btnAdd is disabled");
      W()->btnAdd->click();
      return Variant();
    });
    RegisterMethod("Focus", [this](VarArgs& a) {
      Component(VarToStr(a.at(0).Get()))->setFocus();
      return Variant();
    });
    RegisterMethod("TypeText", [this](VarArgs& a) {
      auto* edit = qobject_cast<QLineEdit*>(Component(VarToStr(a.at(0).Get())));
      if (!edit) throw EOleError("no edit " + VarToStr(a.at(0).Get()));
      edit->setText(QString::fromStdString(VarToStr(a.at(1).Get())));
      return Variant();
    });
    RegisterMethod("GetProperty", [this](VarArgs& a) { return GetProperty(VarToStr(a.at(0).Get())); });
    RegisterMethod("FieldValue", [this](VarArgs& a) {
      // Only the single field cdsMain.ME001 exists, and it mirrors the edit's current text.
      if (VarToStr(a.at(0).Get()) != "cdsMain" || VarToStr(a.at(1).Get()) != "ME001")
        throw EOleError("no field " + VarToStr(a.at(0).Get()) + "." + VarToStr(a.at(1).Get()));
      return Variant(W()->edME001->text().toStdString());
    });
    RegisterMethod("Screenshot", [this](VarArgs& a) {
      // Returns whether the PNG could be written to the given path.
      return Variant(W()->grab().save(QString::fromStdString(VarToStr(a.at(0).Get())), "PNG"));
    });
    RegisterMethod("ProcessMessages", [](VarArgs&) {
      QApplication::processEvents();
      return Variant();
    });
    RegisterMethod("SetMessageSink", [this](VarArgs& a) {
      W()->Sink = a.at(0).Get();
      return Variant();
    });
  }

 private:
  // Every method except ProcessMessages goes through here or through Component, so none of them
  // works without an open window.
  TFakeWindow* W() {
    if (!c_->Window) throw EOleError("the window is closed");
    return c_->Window;
  }
  QWidget* Component(const std::string& name) {
    // "Self" names the window itself; any other name is matched against the objectNames of the
    // window's children.
    if (name == "Self") return W();
    auto* widget = W()->findChild<QWidget*>(QString::fromStdString(name));
    if (!widget) throw EOleError("no component " + name);
    return widget;
  }
  Variant GetProperty(const std::string& path) {
    // For a path without a dot, find returns npos, and npos + 1 wraps to 0. "lblInfo" then asks
    // the label for a property called "lblInfo", which ends in "no property lblInfo".
    const size_t dot = path.find('.');
    QWidget* widget = Component(path.substr(0, dot));
    const std::string property = path.substr(dot + 1);
    // Caption of "Self" is the window title set by Open. Text of "Self" matches none of the widget
    // kinds below, so it is refused.
    if (property == "Caption" && widget == W()) return Variant(W()->windowTitle().toStdString());
    if (property == "Caption" || property == "Text") {
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) return Variant(edit->text().toStdString());
      if (auto* label = qobject_cast<QLabel*>(widget)) return Variant(label->text().toStdString());
      if (auto* button = qobject_cast<QPushButton*>(widget)) return Variant(button->text().toStdString());
    }
    // Works for every widget, including "Self".
    if (property == "Enabled") return Variant(widget->isEnabled());
    throw EOleError("no property " + path);
  }
  Variant Press(const std::string& key) {
    TFakeWindow* w = W();
    const Variant host = c_->HostObject;
    if (key == "Escape") {
      w->close();
    } else if (key == "F1") {
      OleCall(host, "CallHelp", {Variant::ArrayOf({Variant("FAKE01"), Variant("7")})});
    } else if (key == "F2") {
      // Slot 0 holds "INVMB", slot 1 holds "01", slot 4 holds the search text, and the other slots
      // stay empty. The array is passed by reference, so the host may write into it.
      Variant params = Variant::CreateArray(0, 18);
      params.At(0) = "INVMB";
      params.At(1) = "01";
      params.At(4) = w->edME001->text().toStdString();
      const Variant chosen = OleCall(OleCall(host, "Com_F2Window"), "F2GetData", {VarArg::Ref(params)});
      // The code is taken from row 0, column 0 of the returned array. A result that is not an
      // array leaves the edit unchanged.
      if (chosen.IsArray()) w->edME001->setText(QString::fromStdString(VarToStr(chosen.At(0).At(0))));
    } else if (key == "F3") {
      w->Message("E", "000038", VarToStr(OleCall(host, "GetMessage", {Variant("E"), Variant("000038")})));
    } else if (key == "F4") {
      // Starts FAKE02 under the same user as this window. The status it returns is shown in
      // lblInfo.
      Variant identity = Variant::ArrayOf({Variant(c_->User), Variant("DEMO"), Variant("FAKE02"), Variant(0)});
      Variant param, mode = Variant::ArrayOf({Variant(0), Variant(4), Variant()}), two(2), output;
      const int status = OleCall(host, "ExecWork",
                                 {VarArg::Ref(identity), VarArg::Ref(param), VarArg::Ref(mode), VarArg::Ref(two),
                                  VarArg::Ref(output)})
                             .AsInteger();
      w->lblInfo->setText(QString::number(status));
    } else if (key == "F5") {
      const Variant value = OleCall(OleCall(host, "Com_F2Window"), "GetCalcValue",
                                    {Variant(w->edME001->text().toStdString()), Variant(0)});
      // Whatever the calculator returns replaces the edit's text, for example "2*3" might become
      // "6".
      w->edME001->setText(QString::fromStdString(VarToStr(value)));
    } else if (key == "F6") {
      // What a module would present to a socket server.
      w->lblInfo->setText(QString::fromStdString(VarToStr(OleCall(host, "LoginPassword"))));
    } else {
      // Keys other than Escape and F1 to F6 are errors reported back to the script.
      throw EOleError("the fake window has no key " + key);
    }
    return Variant();
  }

  TFakeController* c_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TDLLBaseController* GetController() {
  return new TFakeController();
}

extern "C" __attribute__((visibility("default"))) bool GetScriptBridge(TDLLBaseController* controller,
                                                                       Variant* bridge) {
  auto* fake = dynamic_cast<TFakeController*>(controller);
  // A bridge is offered only for this module's own controller, and only while it has a window.
  if (!fake || !fake->Window) return false;
  *bridge = Variant(AutomationPtr(std::make_shared<TFakeBridge>(fake)));
  return true;
}
