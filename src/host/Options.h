#pragma once
// The command line of pmv21-host.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"

PMV21_DECLARE_EXCEPTION(EUsageError, Exception);

struct THostOptions {
  std::string Module;          // "" : PMV21C.so of the build (../lib beside bin/)
  std::string User = "MANAGER";
  std::string Company = "DEMO";
  std::string Database;        // the database name of the open parameters; "" : the company
  int32_t RunMode = 0;
  int32_t Permissions = -1;    // every bit set: nothing removed
  std::string Param;           // parameter text for SetParameters; none when empty
  bool HasParam = false;
  bool Modal = false;
  std::string Script;
  std::string Screenshot;
  std::string Db;              // the host services' database; "" : from the server settings
  int TimeoutSeconds = 120;    // a script that runs longer fails
  int DependencyVersion = 8000;  // what the host object's DependencyVersion answers
  bool Help = false;
};

// Raises EUsageError naming the bad option.
THostOptions ParseHostOptions(const std::vector<std::string>& args);

const char* HostUsage();

// Exit codes of pmv21-host.
enum : int {
  kExitOk = 0,
  kExitFailed = 1,        // an expectation or a script command failed, or no screenshot
  kExitUsage = 2,         // bad command line or script text
  kExitNoModule = 3,      // the module cannot be loaded or answers no controller
  kExitOpenFailed = 4,    // Open answered -1 or raised (without a script)
  kExitCloseRefused = 5,  // the window refused to close (without a script) and was closed without its hook
};
