#pragma once
// A program module loaded with dlopen, with its two entries.

#include <string>

#include "module/DLLBaseCtrller.h"
#include "module/ScriptBridge.h"

class TModuleLibrary {
 public:
  // Loads the file (RTLD_NOW | RTLD_LOCAL). Loaded() tells whether it
  // worked; Error() says why not.
  explicit TModuleLibrary(const std::string& fileName);
  ~TModuleLibrary();  // unloads; every controller of it must be freed by then
  TModuleLibrary(const TModuleLibrary&) = delete;
  TModuleLibrary& operator=(const TModuleLibrary&) = delete;

  bool Loaded() const { return getController_ != nullptr; }
  const std::string& Error() const { return error_; }
  const std::string& FileName() const { return fileName_; }

  // A new controller; nullptr with Error() set when the module raised or
  // answered none.
  TDLLBaseController* NewController();
  // The script bridge of a controller's window; unassigned when the module
  // has no bridge or the controller no window.
  Variant ScriptBridge(TDLLBaseController* controller);

 private:
  std::string fileName_;
  std::string error_;
  void* handle_ = nullptr;
  TGetControllerFunc getController_ = nullptr;
  TGetScriptBridgeFunc getScriptBridge_ = nullptr;
};
