#pragma once
// TDLLMTCtrller: the module's controller. It creates the program window of
// the class frmRadicalClass names, hooks its show, hide, close and destroy
// events to tell the host, and forwards the host's calls to the window.
//
// This unit and DLLFunc are the top of the library: they know the program
// window; everything below them does not know the module entry.

#include "framework/RadicalCF.h"
#include "module/DLLBaseCtrller.h"

// The controller class GetController makes and the program window class the
// controller creates; set once while the library starts.
extern TClass DLLControllerClass;
extern TClass frmRadicalClass;

class TDLLMTCtrller : public TDLLBaseController {
  PMV21_CLASS(TDLLMTCtrller, TDLLBaseController)

 public:
  TDLLMTCtrller();
  ~TDLLMTCtrller() override;

  TfrmRadical* Window = nullptr;

  std::string GetProgramVersion() override;
  int32_t GetVisible() override;
  void SetVisible(int16_t visible) override;
  int64_t GetWindowHandle() override;
  int32_t Open(const Variant& openParams) override;
  int32_t SetParameters(const Variant& params) override;
  int32_t SetRunMode(int32_t runMode, int32_t permissions, const Variant& modeParam) override;
  void ShowProgramModal(Variant& resultValue) override;
  void CloseWindow(bool skipCloseHook) override;
  int32_t GetProgramInfo(Variant& info) override;
  bool IsClosed() override;

  void WindowShow(TObject* sender) override;
  void WindowHide(TObject* sender) override;
  void WindowDestroy(TObject* sender) override;
  void WindowClose(TObject* sender, int& action) override;

  // The window run mode of a host run-mode code.
  static uint8_t WindowRunMode(int32_t hostCode);

 private:
  void CheckHostVersion();
  void InstallHooks();

  TNotifyEvent savedShow_;
  TNotifyEvent savedHide_;
  TNotifyEvent savedDestroy_;
  TCloseEvent savedClose_;
  TfrmRadical* hooked_ = nullptr;
  bool destroying_ = false;
};

// The full path of the module's library file (at most 260 characters).
std::string ModuleLibraryFileName();
