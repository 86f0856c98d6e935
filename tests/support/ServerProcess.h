#pragma once
// A pmv21-appserver process on a free port of the loopback address, killed
// with the object unless a test ends it itself.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Frames.h"

namespace testdb {

// The folder of the test program, where the server and admin programs are built.
inline std::string BinDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

class ServerProcess {
 public:
  // logFile: where its stderr goes ("/dev/null" to drop it); options are
  // added to its command line; maxFiles > 0 limits its open descriptors.
  ServerProcess(const std::string& db, const std::string& logFile, const std::vector<std::string>& options = {},
                rlim_t maxFiles = 0)
      : ServerProcess(WithDatabase(db, options), logFile, "", {}, maxFiles) {}
  // args: the server's arguments but --listen; folder: its working folder
  // ("" for ours); environment: "NAME=value" settings it starts with.
  ServerProcess(const std::vector<std::string>& args, const std::string& logFile, const std::string& folder = "",
                const std::vector<std::string>& environment = {}, rlim_t maxFiles = 0) {
    // A free port: bind to 0 and let it go again.
    int probe = net::ListenTcp("127.0.0.1", 0, 1, &port_);
    close(probe);
    // Everything the child needs is made before the fork.
    std::string listen = "127.0.0.1:" + std::to_string(port_);
    std::string exe = BinDir() + "/pmv21-appserver";
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--listen");
    all.push_back(listen);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = environment;
    rlimit limit{maxFiles, maxFiles};
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      for (std::string& setting : settings) putenv(setting.data());
      if (maxFiles > 0) setrlimit(RLIMIT_NOFILE, &limit);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    // Wait until it accepts, or until it has ended.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      try {
        close(net::ConnectTcp("127.0.0.1", port_, 100));
        return;
      } catch (...) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) Signal(SIGKILL);
  }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // Sends the signal and waits for the process; its wait status (at once
  // when it has already ended).
  int Signal(int sig) {
    if (pid_ <= 0) return status_;
    kill(pid_, sig);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  static std::vector<std::string> WithDatabase(const std::string& db, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--db", db};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  pid_t pid_ = -1;
  int status_ = 0;
  int port_ = 0;
};

}  // namespace testdb
