#pragma once
// A socket server that serves automation objects: every connection names,
// in its handshake, the object it wants ("Orbal01S.Class1"); the server makes
// one such object for the connection and runs the calls the client sends on
// it, one after the other, on a thread of its own.
//
// A malformed, oversized or late frame closes that connection only. Stop()
// may be called from a signal handler: the server stops accepting, ends every
// connection after the call it is running (asking the objects to end their
// calls soon, see cancelCall), and Run() returns once every connection's
// object is gone.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/Frames.h"
#include "platform/variant/Automation.h"

namespace net {

struct ObjectServerOptions {
  std::string address = "127.0.0.1";
  int port = kDefaultPort;  // 0: any free port (see TObjectServer::Port)
  size_t maxFrame = kDefaultMaxFrame;
  // A connection quiet this long is closed; a program window may stay open
  // untouched for a working day.
  int idleTimeoutMs = 8 * 60 * 60 * 1000;
  int frameTimeoutMs = 30000;          // the rest of a frame once it began
  int maxConnections = 1000;
  // Makes the object a connection asks for; nullptr or an exception refuses
  // the connection with that reason.
  std::function<AutomationPtr(const std::string& serverName)> createObject;
  // Called from another thread when the client of a connection goes away,
  // or the server stops, while a call runs on the connection's object; it
  // should make that call end soon. Unset: calls run to their end.
  std::function<void(const AutomationPtr& object)> cancelCall;
  // One line per connection and per error; stderr when unset.
  std::function<void(const std::string& line)> log;
};

class TObjectServer {
 public:
  explicit TObjectServer(ObjectServerOptions options);
  ~TObjectServer();

  // Binds and listens. ESocketError when the address cannot be used.
  void Start();
  int Port() const { return port_; }
  // Serves until Stop(); then waits for every connection to end.
  void Run();
  // Safe to call from a signal handler or any thread.
  void Stop();
  int ConnectionCount() const { return active_.load(); }

 private:
  struct Connection;
  void Serve(std::shared_ptr<Connection> connection);
  void Log(const std::string& line);

  ObjectServerOptions options_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{0};
  std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::mutex logMutex_;
};

}  // namespace net
