#pragma once
// The controller a host drives a program module through. Host and module
// share this declaration: the order of the 18 virtual operations below is the
// calling protocol and must never change.
//
// The module exports one C function, GetController, that answers a new
// controller (of the class DLLControllerClass names); the host owns it and
// frees it with Free() before it unloads the module.
//
//   host: controller = GetController();
//         controller->HostObject = hostObject;  controller->OnNotify = ...;
//         controller->Open(openParams);          // user, company, database, handle, extra
//         controller->SetParameters(params);  controller->SetRunMode(code, permissions, modeParam);
//         controller->ShowProgramModal(result);  // or SetVisible(true) and wait for 304
//         controller->Free();
//
// Notifications: 256 opened, 272 shown, 288 hidden, 320 closed, 304 destroyed
// (ResultCode and ResultValue are filled by then).

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Classes.h"
#include "platform/variant/Variant.h"

class TDLLBaseController;

// The controller's notification: the code, then the controller sending it.
using TNotifyCodeEvent = std::function<void(int32_t code, TDLLBaseController* sender)>;

enum : int32_t {
  kNotifyOpened = 256,
  kNotifyShown = 272,
  kNotifyHidden = 288,
  kNotifyDestroyed = 304,
  kNotifyClosed = 320,
};

class TDLLBaseController : public TObject {
  PMV21_CLASS(TDLLBaseController, TObject)

 public:
  TDLLBaseController() = default;

  Variant HostObject;
  int32_t ResultCode = 0;
  Variant ResultValue;
  TNotifyCodeEvent OnNotify;

  // 1 to 11: the operations every controller implements.
  virtual std::string GetProgramVersion() = 0;
  // 32-bit Boolean: -1 (all bits set) for true, 0 for false.
  virtual int32_t GetVisible() = 0;
  virtual void SetVisible(int16_t visible) = 0;
  virtual int64_t GetWindowHandle() = 0;
  // 0 on success, -1 on failure.
  virtual int32_t Open(const Variant& openParams) = 0;
  virtual int32_t SetParameters(const Variant& params) = 0;
  virtual int32_t SetRunMode(int32_t runMode, int32_t permissions, const Variant& modeParam) = 0;
  virtual void ShowProgramModal(Variant& resultValue) = 0;
  virtual void CloseWindow(bool skipCloseHook) = 0;
  virtual int32_t GetProgramInfo(Variant& info) = 0;
  virtual bool IsClosed() = 0;

  // 12 to 18.
  virtual void DoOpened();
  virtual void WindowShow(TObject* sender);
  virtual void WindowHide(TObject* sender);
  virtual void WindowDestroy(TObject* sender);
  // action: the window's close action (a TCloseAction value), in and out.
  virtual void WindowClose(TObject* sender, int& action);
  virtual void Notify(int32_t code);
  virtual void ReservedHook();
};

// The exported entry: a new controller. The host finds it with dlsym.
extern "C" TDLLBaseController* GetController();
using TGetControllerFunc = TDLLBaseController* (*)();
