#pragma once
// The registry stand-in: one text file in INI form, one section per key with
// its root, for example
//
//   [HKEY_LOCAL_MACHINE\Software\VXT\Corvane]
//   ClientPath=/opt/corvane/client/
//
// The file is named by the environment variable PMV21_REGISTRY; without it,
// $XDG_CONFIG_HOME/pmv21/registry.ini (or ~/.config/pmv21/registry.ini).
// Key paths and value names are compared without regard to case, and a key
// path may be written with or without a leading backslash.

#include <string>
#include <vector>

enum class TRootKey { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS };

// The path of the registry file in use.
std::string RegistryFileName();

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();

  TRootKey RootKey = TRootKey::HKEY_CURRENT_USER;

  // False when the file or the key does not exist (or the file is unreadable).
  bool OpenKeyReadOnly(const std::string& key);
  // Opens the key, creating it when canCreate; false when that fails.
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();
  bool KeyExists(const std::string& key) const;

  bool ValueExists(const std::string& name) const;
  // The value's text; empty when it does not exist.
  std::string ReadString(const std::string& name) const;
  // Writes into the open key and saves the file at once. Raises Exception
  // when no key is open for writing or the file cannot be written.
  void WriteString(const std::string& name, const std::string& value);
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames() const;

  const std::string& CurrentPath() const { return currentPath_; }

 private:
  std::string currentPath_;
  std::string currentSection_;
  bool readOnly_ = true;
};
