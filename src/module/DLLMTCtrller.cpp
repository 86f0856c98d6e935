/*
 * The library's controller: it creates the program window of the class frmRadicalClass holds and
 * passes the host's calls on to it. Open must run first; until it does, and after the window is
 * destroyed, the host's calls return -1, 0, an empty string or nothing. Open checks the host's
 * dependency version and hooks the window's show, hide, close and destroy events. Each hook runs
 * the handler the window had before, then notifies the host. WindowDestroy keeps the window's
 * result and clears Window, so IsClosed and ShowProgramModal still work after the window is gone.
 */
#include "module/DLLMTCtrller.h"

#include "platform/core/Published.h"
#include "platform/ui/Dialogs.h"
#include "platform/variant/Automation.h"

PMV21_PUBLISHED(TDLLMTCtrller) {}

TClass DLLControllerClass = nullptr;
TClass frmRadicalClass = nullptr;

namespace {

// The unit's initialisation: the controller class of this library.
struct ControllerUnitInit {
  ControllerUnitInit() {
    // Only an unset class is filled in, so a class assigned before this runs is kept.
    if (DLLControllerClass == nullptr) DLLControllerClass = TDLLMTCtrller::StaticClass();
  }
} controllerUnitInit;

constexpr const char* kTooOld = "This program's version is too old, please update.";
constexpr const char* kHostTooOld = "VardenWorkCenter version too old,please update.";
constexpr const char* kHostTooOldBang = "VardenWorkCenter version too old,please update!";
constexpr int32_t kHostVersion = 8000;

}  // namespace

std::string ModuleLibraryFileName() {
  std::string name = CurrentModuleFileName();
  if (name.size() > 260) name.resize(260);
  return name;
}

TDLLMTCtrller::TDLLMTCtrller() = default;

TDLLMTCtrller::~TDLLMTCtrller() {
  // Passing false runs the close hook before the window is freed, so the host is notified.
  if (Window != nullptr) CloseWindow(false);
}

// ---- Opening -----------------------------------------------------------------------

int32_t TDLLMTCtrller::Open(const Variant& openParams) {
  int32_t result = -1;
  if (Window == nullptr) {
    if (frmRadicalClass == nullptr)
      throw Exception("VXT DLL Internal Error :\rNot Assign \"frmRadicalClass\" varible");
    TObject* object = frmRadicalClass->Create(nullptr);
    Window = dynamic_cast<TfrmRadical*>(object);
    if (Window == nullptr) {
      if (object != nullptr) object->Free();
      throw Exception("VXT DLL Internal Error :\r\"frmRadicalClass\" is no program window");
    }
    // If AfterConstruction throws, Window is cleared before the window is freed, so the controller
    // never keeps a freed window; the hooks are not installed yet.
    try {
      Window->AfterConstruction();
    } catch (...) {
      TfrmRadical* window = Window;
      Window = nullptr;
      window->Free();
      throw;
    }
    Window->SetModuleFileName(ModuleLibraryFileName());
    CheckHostVersion();
    Window->Broker()->SetHostObject(HostObject);
    DoOpened();
  }
  // This runs on every Open. A second Open reuses the existing window and only initialises the
  // program again; the result is 0 only when InitializeProgram succeeds.
  InstallHooks();
  if (Window->InitializeProgram(openParams)) result = 0;
  return result;
}

void TDLLMTCtrller::CheckHostVersion() {
  try {
    Variant version = OleCall(HostObject, "DependencyVersion");
    // Only a host that reports exactly kHostVersion passes. A host reporting 8100 gives
    // VarCompare(8000, 8100) < 0, so this program is too old; a host reporting 7900 fails the next
    // test, so the host is too old.
    if (VarCompare(Variant(kHostVersion), version) < 0) {
      ShowMessage(kTooOld);
      throw Exception(kTooOld);
    }
    version = OleCall(HostObject, "DependencyVersion");
    if (VarCompare(Variant(kHostVersion), version) > 0) {
      ShowMessage(kHostTooOld);
      throw Exception(kHostTooOld);
    }
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    ShowMessage(kHostTooOldBang);
    throw Exception(std::string(kHostTooOldBang) + e.Message());
  }
}

void TDLLMTCtrller::InstallHooks() {
  // Hooks are installed once per window. WindowDestroy clears hooked_, so a later window is hooked
  // again.
  if (Window == nullptr || hooked_ == Window) return;
  hooked_ = Window;
  savedShow_ = Window->OnShow;
  savedHide_ = Window->OnHide;
  savedDestroy_ = Window->OnDestroy;
  savedClose_ = Window->OnClose;
  Window->OnShow = [this](TObject* sender) { WindowShow(sender); };
  Window->OnHide = [this](TObject* sender) { WindowHide(sender); };
  Window->OnDestroy = [this](TObject* sender) { WindowDestroy(sender); };
  // The action goes through an int because WindowClose takes an int, and whatever it changes is
  // written back.
  Window->OnClose = [this](TObject* sender, TCloseAction& action) {
    int value = static_cast<int>(action);
    WindowClose(sender, value);
    action = static_cast<TCloseAction>(value);
  };
}

// ---- The host's calls --------------------------------------------------------------------

std::string TDLLMTCtrller::GetProgramVersion() { return Window != nullptr ? Window->VersionText() : std::string(); }

// A visible window gives -1, the automation value for true.
int32_t TDLLMTCtrller::GetVisible() { return Window != nullptr && Window->Visible() ? -1 : 0; }

void TDLLMTCtrller::SetVisible(int16_t visible) {
  if (Window == nullptr) return;
  Window->SetVisible(visible != 0);
  if (visible != 0 && Window != nullptr) {
    if (Window->WindowState() == wsMinimized) Window->SetWindowState(wsNormal);
    Window->BringFormToFront();
  }
}

int64_t TDLLMTCtrller::GetWindowHandle() { return Window != nullptr ? Window->Handle() : 0; }

int32_t TDLLMTCtrller::SetParameters(const Variant& params) {
  // Element 1 is either a plain value used as the text or a pair. For example ["x","abc"] sets the
  // text "abc", and ["x",["abc",5]] sets the text "abc" and the value 5. Any exception, such as a
  // too short array, gives -1.
  if (Window == nullptr || params.IsNull() || !params.IsArray()) return -1;
  try {
    const Variant element = params.At(1);
    if (element.IsNull() || !element.IsArray()) {
      Window->SetParamText(VarToStr(element));
    } else {
      Window->SetParamText(VarToStr(element.At(0)));
      Window->SetParamValue(element.At(1));
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

uint8_t TDLLMTCtrller::WindowRunMode(int32_t hostCode) {
  // Codes 1 to 5, 7 and 8 stay as they are, while 10, 12 and 13 become 9, 10 and 11. Any other
  // code, such as 6 or 9, gives 0.
  switch (hostCode) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8:
      return static_cast<uint8_t>(hostCode);
    case 10: return 9;
    case 12: return 10;
    case 13: return 11;
    default: return 0;
  }
}

int32_t TDLLMTCtrller::SetRunMode(int32_t runMode, int32_t permissions, const Variant& modeParam) {
  if (Window == nullptr) return -1;
  // Each bit that is 0 takes one command away; bits never add one back.
  const struct {
    int32_t bit;
    int element;
  } kCommands[] = {{1, 0}, {2, 3}, {4, 2}, {8, 1}, {16, 4}, {32, 5}, {64, 6}, {128, 7}};
  std::bitset<16> allowed = Window->AllowedCommands();
  for (const auto& c : kCommands)
    if ((permissions & c.bit) == 0) allowed.reset(c.element);
  Window->SetAllowedCommands(allowed);
  Window->UpdateCommands();
  Window->SetRunMode(WindowRunMode(runMode));
  // These tests use the host's codes, before they are mapped.
  if (runMode == 7 || runMode == 8 || runMode == 10) Window->SetModeParam(modeParam);
  return 0;
}

void TDLLMTCtrller::ShowProgramModal(Variant& resultValue) {
  if (Window == nullptr) return;
  Window->ShowModal();
  // A window the host closed during the show is gone: its result value was
  // taken when it was destroyed.
  resultValue = Window != nullptr ? Window->ResultValue() : ResultValue;
  // This runs the close hook, then frees the window; if the window is already gone, it returns at
  // once.
  CloseWindow(false);
}

void TDLLMTCtrller::CloseWindow(bool skipCloseHook) {
  // While WindowDestroy runs its handlers, a close coming from them does nothing.
  if (Window == nullptr || destroying_) return;
  if (!skipCloseHook) {
    // The action the hook returns is ignored, and the window is freed anyway.
    int action = static_cast<int>(caHide);
    WindowClose(Window, action);
  }
  // Window is tested again because the close handlers may have destroyed the window.
  if (Window != nullptr) Window->Free();
}

int32_t TDLLMTCtrller::GetProgramInfo(Variant& info) {
  if (Window == nullptr) return -1;
  const TBrokers* broker = Window->Broker();
  info = Variant::ArrayOf({Variant(broker->UserID()), Variant(broker->CompanyID()), Variant(broker->ProgramID()),
                           Variant(broker->ProgramName())});
  return 0;
}

bool TDLLMTCtrller::IsClosed() { return Window == nullptr; }

// ---- The window's events -------------------------------------------------------------------

void TDLLMTCtrller::WindowShow(TObject* sender) {
  if (savedShow_) savedShow_(sender);
  Notify(kNotifyShown);
}

void TDLLMTCtrller::WindowHide(TObject* sender) {
  if (savedHide_) savedHide_(sender);
  Notify(kNotifyHidden);
}

void TDLLMTCtrller::WindowDestroy(TObject* sender) {
  if (Window != nullptr) {
    destroying_ = true;
    // The results are kept so a result can still be read once the window is gone.
    ResultCode = Window->ResultCode();
    ResultValue = Window->ResultValue();
    if (savedDestroy_) savedDestroy_(sender);
    Notify(kNotifyDestroyed);
  }
  // Clearing hooked_ lets the next window that Open creates get its hooks.
  Window = nullptr;
  hooked_ = nullptr;
  destroying_ = false;
}

void TDLLMTCtrller::WindowClose(TObject* sender, int& action) {
  if (savedClose_) {
    auto closeAction = static_cast<TCloseAction>(action);
    savedClose_(sender, closeAction);
    action = static_cast<int>(closeAction);
  }
  Notify(kNotifyClosed);
}
