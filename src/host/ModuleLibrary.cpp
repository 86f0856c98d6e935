/*
 * Loads a module with dlopen and looks up its required GetController entry and its optional
 * GetScriptBridge entry. A missing GetController unloads the library at once, so Loaded() only
 * tells whether that entry was found. Failures are kept in error_ instead of being thrown,
 * including exceptions GetController raises.
 */
#include "host/ModuleLibrary.h"

#include <dlfcn.h>

#include <exception>

TModuleLibrary::TModuleLibrary(const std::string& fileName) : fileName_(fileName) {
  handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : "cannot load " + fileName;
    return;
  }
  getController_ = reinterpret_cast<TGetControllerFunc>(dlsym(handle_, "GetController"));
  if (!getController_) {
    error_ = fileName + " exports no GetController";
    dlclose(handle_);
    handle_ = nullptr;
    return;
  }
  getScriptBridge_ = reinterpret_cast<TGetScriptBridgeFunc>(dlsym(handle_, "GetScriptBridge"));
}

TModuleLibrary::~TModuleLibrary() {
  if (handle_) dlclose(handle_);
}

TDLLBaseController* TModuleLibrary::NewController() {
  if (!getController_) return nullptr;
  try {
    TDLLBaseController* controller = getController_();
    if (!controller) error_ = fileName_ + ": GetController answered no controller";
    return controller;
  } catch (const std::exception& e) {
    error_ = e.what();
  } catch (...) {
    error_ = fileName_ + ": GetController failed";
  }
  return nullptr;
}

Variant TModuleLibrary::ScriptBridge(TDLLBaseController* controller) {
  Variant bridge;
  if (!getScriptBridge_ || !controller) return bridge;
  // A false answer drops whatever the entry wrote into the bridge.
  if (!getScriptBridge_(controller, &bridge)) return Variant();
  return bridge;
}
