#pragma once
// A socket server that serves automation objects: every connection names,
// in its handshake, the object it wants ("Orbal01S.Class1"); the server makes
// one such object for the connection and runs the calls the client sends on
// it, one after the other, on a thread of its own.
//
// A connection logs in in two steps: the handshake, then whatever the
// loggedIn option waits for (the application server: a successful Connect).
// Until then it is held to the login limits: short deadlines (one for the
// handshake, one for the login), a small frame size, and a number of such
// connections, in all and per address. So connections that never log in
// cannot take the memory or the slots of those that work; a connection takes
// one of the maxConnections working slots only when it logs in. When every
// login place is taken, a new connection takes the place of one that has
// not even sent its handshake (the oldest of the address holding the most
// places): connections that send nothing cannot keep a client out. With the authenticate option the handshake also carries a user
// and a password, checked under the same limits; a refusal says the same
// whatever was wrong.
//
// A malformed, oversized or late frame closes that connection only. Running
// out of descriptors refuses new connections at once and without spinning
// until descriptors are free again. Stop() may be called from a signal
// handler: the server stops accepting, ends every connection after the call
// it is running (asking the objects to end their calls soon, see
// cancelCall), and Run() returns once every connection's object is gone.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/Frames.h"
#include "platform/net/LoginThrottle.h"
#include "platform/net/Tls.h"
#include "platform/variant/Automation.h"

namespace net {

struct ObjectServerOptions {
  std::string address = "127.0.0.1";
  int port = kDefaultPort;  // 0: any free port (see TObjectServer::Port)
  size_t maxFrame = kDefaultMaxFrame;
  // The memory one received message may take once decoded (a byte of the
  // wire can become 80); a larger one closes its connection.
  size_t maxFrameMemory = size_t{512} << 20;
  // A connection quiet this long is closed; a program window may stay open
  // untouched for a working day.
  int idleTimeoutMs = 8 * 60 * 60 * 1000;
  int frameTimeoutMs = 30000;          // the rest of a frame once it began
  int maxConnections = 1000;           // connections logged in
  // Connections one user may have open, counted from the handshake that
  // proved the user (only with authenticate); one more is refused.
  int maxConnectionsPerUser = 100;
  // Bounds across every connection: the memory the frames being received
  // may take together (beyond 64 KiB each), and that of the messages being
  // served once decoded (beyond 1 MiB each; at least maxFrameMemory, or the
  // largest messages never go through). A frame past either is read whole
  // and answered with an EMemoryBusy error; its connection goes on.
  size_t maxBufferedMemory = size_t{256} << 20;
  size_t maxDecodedMemory = size_t{1} << 30;
  // Until a connection has logged in: the time it has from being accepted to
  // send its handshake (TLS included) and to log in, the largest frame it may
  // send, and how many such connections may be open, in all and from one
  // address.
  int handshakeTimeoutMs = 5000;
  int loginTimeoutMs = 10000;
  size_t maxLoginFrame = 4096;
  int maxLoginConnections = 64;
  int maxLoginPerAddress = 8;
  // A server context: every connection begins with a TLS handshake (within
  // the login limits). Unset: plain frames.
  std::shared_ptr<TTlsContext> tls;
  // Makes the object a connection asks for; nullptr or an exception refuses
  // the connection with that reason.
  std::function<AutomationPtr(const std::string& serverName)> createObject;
  // Called from another thread when the client of a connection goes away,
  // or the server stops, while a call runs on the connection's object; it
  // should make that call end soon. Unset: calls run to their end.
  std::function<void(const AutomationPtr& object)> cancelCall;
  // Checks the user and password of a handshake for the connection's
  // object (and tells the object who proved themselves); false refuses the
  // connection without saying why (kLoginRefused) and counts toward the
  // locks. An exception says the check could not be made (no database
  // connection, no descriptor left): the answer is kLoginBusy and nothing
  // counts toward a lock. Unset: handshakes carry no credential.
  std::function<bool(IAutomationObject& object, const std::string& user, const std::string& password)>
      authenticate;
  // Wrong passwords in a row that lock a user name for a while (see
  // LoginThrottle.h); only with authenticate. The name is taken as
  // NormalUserName gives it, for the lock and for authenticate alike; a name
  // with a control character is refused as a wrong password.
  LoginThrottleOptions loginThrottle;
  // Wrong passwords in a row from one address, whatever names they gave, that
  // lock the address for a while: guessing across many names is slowed too.
  LoginThrottleOptions addressThrottle{.failures = 20};
  // Whether a connection's object counts as logged in; asked after every call
  // until it says so. Unset: the handshake logs a connection in.
  std::function<bool(IAutomationObject& object)> loggedIn;
  // One line per connection and per error, the text from clients in it
  // escaped (EscapeLogText); stderr when unset.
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
  // Open connections, and those of them not logged in yet.
  int ConnectionCount() const { return active_.load(); }
  int LoginCount() const;
  // The memory taken of the shared bounds now: frames being received, and
  // received messages being served.
  size_t BufferedMemory() const { return frameBudget_.Used(); }
  size_t DecodedMemory() const { return messageBudget_.Used(); }

 private:
  struct Connection;
  void Accept();
  // After accept failed with error: when descriptors ran out, takes the
  // waiting peer with the reserve descriptor and refuses it; then waits a
  // moment, so that a lasting error cannot make the loop spin.
  void AcceptFailed(int error);
  void Serve(std::shared_ptr<Connection> connection);
  AutomationPtr Handshake(Connection& connection, std::string& serverName);
  // Moves a connection from the login limits to a working slot; false when
  // every working slot is taken.
  bool LogIn(Connection& connection);
  // With the mutex held: frees the login place of a connection that has not
  // sent its handshake for a new one (see above) and ends it; that
  // connection, or nullptr when every connection logging in has sent one.
  std::shared_ptr<Connection> DisplaceSilent();
  // Marks the connection's handshake as arrived; false when a newer
  // connection has taken its place meanwhile.
  bool HandshakeArrived(Connection& connection);
  // Counts the connection as one of the user's; false when the user has
  // maxConnectionsPerUser already.
  bool TakeUserPlace(Connection& connection, const std::string& user);
  // How long the connection may wait for the next frame to begin and to end.
  int IdleWait(const Connection& connection) const;
  int FrameWait(const Connection& connection) const;
  void Log(const std::string& line);

  ObjectServerOptions options_;
  int listenFd_ = -1;
  int reserveFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{0};
  bool acceptFailing_ = false;  // the accept loop's own
  mutable std::mutex mutex_;    // the list and the counts below
  std::vector<std::shared_ptr<Connection>> connections_;
  int working_ = 0;
  int loggingIn_ = 0;
  std::map<std::string, int> loggingInFrom_;  // by address
  std::map<std::string, int> ofUser_;         // connections by proved user
  TLoginThrottle throttle_;         // by user name
  TLoginThrottle addressThrottle_;  // by address
  TMemoryBudget frameBudget_, messageBudget_;
  std::mutex logMutex_;
};

}  // namespace net
