// The reference host started against a socket server asks on its terminal
// for the user's password, without echo, and gives what was typed to the
// module (the fake module shows its LoginPassword on F6).
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempFolder.h"

namespace {

std::string BinDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// Reads what the terminal shows until the text appears or the time is up
// (or the other side has closed); true when it appeared.
bool ReadUntil(int master, const std::string& text, std::string& seen, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[512];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return seen.find(text) != std::string::npos;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

TEST(HostPassword, AskedOnTheTerminalWithoutEchoAndGivenToTheModule) {
  const std::string host = BinDir() + "/pmv21-host";
  const std::string module = BinDir() + "/../lib/fake/FAKE01C.so";
  if (!std::filesystem::exists(module)) GTEST_SKIP() << "the fake module is not built: " << module;
  test_support::TempFolder folder;
  // An installation whose client settings name a socket server.
  std::filesystem::create_directories(folder.Path() + "client");
  test_support::WriteFile(folder.Path() + "registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" +
                                                              folder.Path() + "client/\nProfileType=0\n");
  test_support::WriteFile(folder.Path() + "client/CorvaneC.ini", "[Server Information]\nComputerName=localhost\nServerPort=1\n");
  test_support::WriteFile(folder.Path() + "login.script",
                          "open\nshow modeless\npress F6\nexpect lblInfo.Text typed-secret\nuser-close\n");
  const std::string registry = "PMV21_REGISTRY=" + folder.Path() + "registry.ini";
  const std::string script = folder.Path() + "login.script";

  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0) << "no terminal to run the host on";
  if (pid == 0) {
    putenv(const_cast<char*>(registry.c_str()));
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("PMV21_PASSWORD");
    execl(host.c_str(), host.c_str(), "--module", module.c_str(), "--script", script.c_str(), "--timeout", "60",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool asked = ReadUntil(master, "Password of MANAGER: ", seen, 60);
  if (asked) {
    const char typed[] = "typed-secret\n";
    EXPECT_EQ(write(master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  }
  size_t prompt = seen.size();
  bool ended = ReadUntil(master, "script ", seen, 90);
  ReadUntil(master, "\n", seen, 5);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(asked) << "the host did not ask; it showed:\n" << seen;
  EXPECT_NE(seen.find("script ok"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("typed-secret", prompt), std::string::npos) << "the password was echoed:\n" << seen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
}
