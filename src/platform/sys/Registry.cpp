#include "platform/sys/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/Exceptions.h"
#include "platform/sys/Environment.h"
#include "platform/sys/IniDocument.h"
#include "platform/sys/SysUtils.h"

namespace {

const char* RootName(TRootKey root) {
  switch (root) {
    case TRootKey::HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case TRootKey::HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case TRootKey::HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case TRootKey::HKEY_USERS: return "HKEY_USERS";
  }
  // Reached only for a value outside the four enumerators.
  return "HKEY_CURRENT_USER";
}

std::string HomeFolder() {
  // HOME wins when set and non-empty; otherwise the effective user's password entry is used;
  // otherwise the result is empty.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

// "Software\VXT\Corvane", "\Software\VXT\Corvane\" -> "Software\VXT\Corvane".
std::string NormalizeKey(const std::string& key) {
  // Blanks are trimmed first, then the leading and trailing backslashes; doubled inner backslashes
  // are kept.
  std::string t = Trim(key);
  size_t b = 0;
  size_t e = t.size();
  while (b < e && t[b] == '\\') ++b;
  while (e > b && t[e - 1] == '\\') --e;
  return t.substr(b, e - b);
}

std::string SectionFor(TRootKey root, const std::string& path) {
  // A root alone opens the root's own section, for example "HKEY_CURRENT_USER"; "Software\App"
  // under it gives "HKEY_CURRENT_USER\Software\App".
  return path.empty() ? std::string(RootName(root)) : std::string(RootName(root)) + "\\" + path;
}

// A key exists when it has a section of its own or a subkey has one.
bool KeyExistsIn(const TIniDocument& doc, const std::string& section) {
  if (doc.SectionExists(section)) return true;
  // The trailing backslash keeps "...\App" from matching a sibling "...\Apple".
  const std::string prefix = section + "\\";
  for (const std::string& s : doc.Sections())
    if (StartsText(prefix, s)) return true;
  return false;
}

}  // namespace

std::string RegistryFileName() {
  // PMV21_REGISTRY is taken as given, even when relative, and XDG_CONFIG_HOME is used only when
  // absolute.
  if (const char* file = std::getenv("PMV21_REGISTRY"); file != nullptr && *file != '\0')
    return file;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
    return IncludeTrailingPathDelimiter(config) + "pmv21/registry.ini";
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return IncludeTrailingPathDelimiter(home) + ".config/pmv21/registry.ini";
}

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  const std::string path = NormalizeKey(key);
  const std::string section = SectionFor(RootKey, path);
  TIniDocument doc;
  // A missing file fails too, and a failure leaves the previously open key open.
  if (doc.LoadFromFile(RegistryFileName()) != TIniDocument::TLoadResult::Loaded) return false;
  if (!KeyExistsIn(doc, section)) return false;
  currentPath_ = path;
  currentSection_ = section;
  readOnly_ = true;
  return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const std::string path = NormalizeKey(key);
  const std::string section = SectionFor(RootKey, path);
  const std::string fileName = RegistryFileName();
  TIniDocument doc;
  const TIniDocument::TLoadResult loaded = doc.LoadFromFile(fileName);
  // A missing file is fine here, because the key may still be created.
  if (loaded == TIniDocument::TLoadResult::Unreadable) return false;
  if (!KeyExistsIn(doc, section)) {
    // A root alone, with an empty path, is never created.
    if (!canCreate || path.empty() || fileName.empty()) return false;
    try {
      TIniDocument::CheckSectionName(section);
      TIniWriteLock lock;
      // The file is reloaded under the lock, since another writer may have changed it after the
      // first load.
      if (doc.LoadFromFile(fileName) == TIniDocument::TLoadResult::Unreadable) return false;
      doc.AddSection(section);
      const std::string folder = ExtractFilePath(fileName);
      if (!folder.empty() && !ForceDirectories(folder)) return false;
      doc.SaveToFile(fileName);
    } catch (const Exception&) {
      return false;
    }
  }
  currentPath_ = path;
  currentSection_ = section;
  readOnly_ = false;
  return true;
}

void TRegistry::CloseKey() {
  currentPath_.clear();
  currentSection_.clear();
  readOnly_ = true;
}

bool TRegistry::KeyExists(const std::string& key) const {
  TIniDocument doc;
  if (doc.LoadFromFile(RegistryFileName()) != TIniDocument::TLoadResult::Loaded) return false;
  // Uses RootKey and the given path, whatever key is open.
  return KeyExistsIn(doc, SectionFor(RootKey, NormalizeKey(key)));
}

bool TRegistry::ValueExists(const std::string& name) const {
  if (currentSection_.empty()) return false;
  TIniDocument doc;
  doc.LoadFromFile(RegistryFileName());
  std::string value;
  return doc.FindValue(currentSection_, Trim(name), value);
}

std::string TRegistry::ReadString(const std::string& name) const {
  if (currentSection_.empty()) return {};
  TIniDocument doc;
  doc.LoadFromFile(RegistryFileName());
  std::string value;
  // An empty value and a missing one both give empty text; ValueExists tells them apart.
  return doc.FindValue(currentSection_, Trim(name), value) ? value : std::string();
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (currentSection_.empty() || readOnly_)
    throw Exception("No registry key is open for writing the value \"" + name + "\"");
  TIniDocument::CheckKeyName(name);
  TIniDocument::CheckValue(value);
  const std::string fileName = RegistryFileName();
  TIniWriteLock lock;
  TIniDocument doc;
  // A file that exists but cannot be read is never overwritten.
  if (doc.LoadFromFile(fileName) == TIniDocument::TLoadResult::Unreadable)
    throw EInOutError(0, "Cannot read the registry file \"" + fileName + "\" to change it");
  // If the section vanished after OpenKey, SetValue adds it again at the end.
  doc.SetValue(currentSection_, Trim(name), value);
  const std::string folder = ExtractFilePath(fileName);
  if (!folder.empty()) ForceDirectories(folder);  // a failure shows in the save below
  doc.SaveToFile(fileName);
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (currentSection_.empty() || readOnly_) return false;
  const std::string fileName = RegistryFileName();
  TIniWriteLock lock;
  TIniDocument doc;
  // Returns false without saving when the file is missing or unreadable or the name is absent;
  // DeleteKey removes every duplicate line of the name.
  if (doc.LoadFromFile(fileName) != TIniDocument::TLoadResult::Loaded) return false;
  if (!doc.DeleteKey(currentSection_, Trim(name))) return false;
  doc.SaveToFile(fileName);
  return true;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (currentSection_.empty()) return names;
  TIniDocument doc;
  doc.LoadFromFile(RegistryFileName());
  for (auto& kv : doc.SectionValues(currentSection_)) names.push_back(std::move(kv.first));
  return names;
}
