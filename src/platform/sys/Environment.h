#pragma once
// What the program asks of the operating system: the user, folders, files,
// the bell and the desktop's "open".

#include <functional>
#include <string>

constexpr char PathDelim = '/';

// The login name of the user running the program (empty when unknown).
std::string GetUserName();
// Full path of the running executable, links resolved ("" when unknown).
std::string ExecutableFileName();
// Folder of the running executable, with a trailing separator.
std::string ExecutableFolder();
// Full path of the file this code was loaded from: the library when it runs
// inside a library a host loaded, the executable otherwise.
std::string LoadedModuleFileName();
// The temporary folder ($TMPDIR, else /tmp), with a trailing separator.
std::string TempFolder();

std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Folder part including the trailing separator ("" when there is none).
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);  // with the dot
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& path);
// Creates the folder with all missing parents; false when that fails.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& fileName);

// The bell. Tests count beeps through the hook.
void Beep();
// Opens a file or address with the desktop's default program (xdg-open);
// false when it could not be started.
bool ShellOpen(const std::string& target);

// Hooks for tests: replace what Beep and ShellOpen do; pass nullptr to restore.
void SetBeepHook(std::function<void()> hook);
void SetShellOpenHook(std::function<bool(const std::string&)> hook);
