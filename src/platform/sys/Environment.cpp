/*
 * Wraps POSIX calls for file names, folders, the user, the executable, the temporary folder, a
 * beep and opening a file or link with xdg-open. Path helpers are pure string work on '/'
 * separated names, apart from the existence checks and ForceDirectories, which ask the file
 * system. Beep and ShellOpen each consult a hook that tests can install; the hooks live in
 * function-local statics guarded by one mutex, and are copied under the lock and then called
 * outside it.
 */
#include "platform/sys/Environment.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// One mutex guards both hooks; function-local statics are built on first use, so the hooks work
// even when called during static initialisation.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}
std::function<bool(const std::string&)>& ShellOpenHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Prefers the password database entry of the effective user, then the USER and LOGNAME variables;
// empty when none gives a name.
std::string GetUserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no limit (-1); 16384 bytes is then used as the buffer size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw {};
  passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_name != nullptr && *result->pw_name != '\0')
    return result->pw_name;
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  if (const char* user = std::getenv("LOGNAME"); user != nullptr) return user;
  return {};
}

namespace {

// The path with links resolved; "" when it cannot be.
std::string ResolvedPath(const char* path) {
  // realpath needs a buffer of PATH_MAX bytes and fails for a path that does not exist.
  char buffer[PATH_MAX];
  return ::realpath(path, buffer) != nullptr ? std::string(buffer) : std::string();
}

// An address inside this code, for asking which file it was loaded from.
const int kModuleAnchor = 0;

}  // namespace

// /proc/self/exe is a link to the running executable; resolving it gives its absolute path, or ""
// when /proc is not available.
std::string ExecutableFileName() { return ResolvedPath("/proc/self/exe"); }

// ExtractFilePath keeps the trailing delimiter, so the folder ends in '/'.
std::string ExecutableFolder() { return ExtractFilePath(ExecutableFileName()); }

// Names the file this code was loaded from, which is a shared library when it lives in one; the
// address of kModuleAnchor tells dladdr which loaded object to look in.
std::string LoadedModuleFileName() {
  Dl_info info{};
  if (::dladdr(&kModuleAnchor, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0') {
    const std::string resolved = ResolvedPath(info.dli_fname);
    return resolved.empty() ? std::string(info.dli_fname) : resolved;
  }
  return ExecutableFileName();
}

// TMPDIR when set and non-empty, with a trailing '/' added; otherwise "/tmp/".
std::string TempFolder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
    return IncludeTrailingPathDelimiter(tmp);
  return "/tmp/";
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == PathDelim) return path;
  return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  std::string result = path;
  // The root folder keeps its separator.
  while (result.size() > 1 && result.back() == PathDelim) result.pop_back();
  return result;
}

std::string ExtractFilePath(const std::string& fileName) {
  // Keeps the trailing delimiter: "/a/b.txt" gives "/a/"; a name with no '/' gives "".
  const size_t slash = fileName.rfind(PathDelim);
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& fileName) {
  const size_t slash = fileName.rfind(PathDelim);
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// A dot before the last '/' belongs to a folder: "/a.d/b" has no extension, while "/a/b.tar.gz"
// gives ".gz".
std::string ExtractFileExt(const std::string& fileName) {
  const size_t slash = fileName.rfind(PathDelim);
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  const std::string current = ExtractFileExt(fileName);
  // Replaces the last extension or appends one: ("b.txt", ".csv") gives "b.csv" and ("b", ".csv")
  // gives "b.csv".
  return fileName.substr(0, fileName.size() - current.size()) + ext;
}

bool FileExists(const std::string& fileName) {
  struct stat st {};
  // False for folders and for an empty name; follows links, since stat does.
  return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) { return !path.empty() && IsDirectory(path); }

// Creates every missing folder on the way to path, for example "/a/b/c" tries "/a", "/a/b", then
// "/a/b/c"; true when path ends up being a folder.
bool ForceDirectories(const std::string& path) {
  const std::string full = ExcludeTrailingPathDelimiter(path);
  if (full.empty()) return false;
  if (IsDirectory(full)) return true;
  // Create each missing folder from the top down.
  size_t pos = full[0] == PathDelim ? 1 : 0;
  for (;;) {
    const size_t slash = full.find(PathDelim, pos);
    const std::string part = full.substr(0, slash);
    if (!part.empty() && !IsDirectory(part)) {
      // Another process may create the folder between the check and mkdir; EEXIST is accepted as
      // long as the folder now exists.
      if (::mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(part))) return false;
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  // Confirms the result, since an existing file in the path stops any folder from being made.
  return IsDirectory(full);
}

bool DeleteFile(const std::string& fileName) {
  return !fileName.empty() && ::unlink(fileName.c_str()) == 0;
}

// Calls the installed hook if any; otherwise writes the bell character only when standard error is
// a terminal, so logs and pipes get no stray byte.
void Beep() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = BeepHook();
  }
  if (hook) {
    hook();
    return;
  }
  if (::isatty(STDERR_FILENO) == 1) {
    const ssize_t written = ::write(STDERR_FILENO, "\a", 1);
    (void)written;
  }
}

// Opens target with the desktop's default handler through xdg-open and returns whether the program
// started; an installed hook replaces all of this.
bool ShellOpen(const std::string& target) {
  std::function<bool(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = ShellOpenHook();
  }
  if (hook) return hook(target);
  // An embedded NUL would cut the argument short when it is passed to exec.
  if (target.empty() || target.find('\0') != std::string::npos) return false;
  // A name starting with '-' would be read as an option.
  const std::string argument = target[0] == '-' ? "./" + target : target;

  // Everything the child needs is prepared before fork.
  const char* argv[] = {"xdg-open", argument.c_str(), nullptr};
  // O_CLOEXEC keeps these descriptors out of the started program; dup2 below makes copies on 0 and
  // 1 that do stay open.
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int report[2];
  // The write end is close-on-exec, so a successful exec closes it and the parent's read sees end
  // of file.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (devNull >= 0) ::close(devNull);
    return false;
  }
  // Fork twice so the program runs detached: the middle child exits at once
  // and is reaped here; the grandchild is adopted and never becomes a zombie.
  // The grandchild reports a failed exec through the pipe; a successful exec
  // closes the pipe, which is all the parent waits for.
  const pid_t child = ::fork();
  // A failed fork closes everything opened above before returning.
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    if (devNull >= 0) ::close(devNull);
    return false;
  }
  // The child leaves the caller's session, then forks again; only the grandchild goes on to exec.
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    // The middle child exits 0 when the second fork worked and 1 when it failed, which is the
    // status the parent checks.
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    if (devNull >= 0) {
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(devNull, STDOUT_FILENO);
    }
    ::execvp(argv[0], const_cast<char* const*>(argv));
    // errno is saved at once, since the write could change it; only a failed exec reaches here.
    const int code = errno;
    const ssize_t written = ::write(report[1], &code, sizeof code);
    (void)written;
    ::_exit(127);
  }
  ::close(report[1]);
  if (devNull >= 0) ::close(devNull);
  // The parent has closed its write end, so only the grandchild can keep the pipe open; waitpid is
  // retried when a signal interrupts it.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit status 0 from the middle child only means the second fork worked.
  bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  int code = 0;
  ssize_t n;
  // Blocks until the grandchild's exec succeeds (end of file, n is 0) or it writes its errno after
  // a failed exec.
  while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  // Any data in the pipe is a failed exec.
  if (n > 0) started = false;
  ::close(report[0]);
  return started;
}

// An empty function removes the hook and restores the default bell.
void SetBeepHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  BeepHook() = std::move(hook);
}

void SetShellOpenHook(std::function<bool(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  ShellOpenHook() = std::move(hook);
}
