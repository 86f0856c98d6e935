/*
 * Runs a TCP server that gives each accepted connection its own thread, which does the handshake
 * and login and then answers calls on the object the client named. Run polls the listening socket
 * and a wake pipe, reaps finished connections and calls Accept. Stop writes to the pipe, so Run
 * ends and shuts down reading on each open connection. The server mutex guards the counts of
 * connections logging in (overall and per address), working (logged in) and per user. A connection
 * holds a login place from Accept until LogIn or its end, when Serve gives back whatever it still
 * holds.
 */
#include "platform/net/ObjectServer.h"

#include "platform/net/Credentials.h"
#include "platform/sys/TextFiles.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace net {

namespace {

// Answers a handshake with a refusal; the peer may be gone already.
void Refuse(TFrameSocket& socket, const std::string& reason) {
  try {
    socket.Send(Variant::ArrayOf({kProtocolName, 0, reason}));
  } catch (const std::exception&) {
  }
}

// Opens a descriptor on /dev/null that is held only to be closed when the process runs out of
// descriptors, so that one more accept can succeed; -1 when it cannot be opened.
int OpenReserve() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Connections the system keeps waiting for accept.
constexpr int kBacklog = 512;
// How long the accept loop rests after accept failed for want of resources.
constexpr int kAcceptBackoffMs = 100;

}  // namespace

// Shared by the accept loop, which lists it in connections_, and by the thread that serves it; the
// struct owns both the socket and that thread.
struct TObjectServer::Connection {
  std::unique_ptr<TFrameSocket> socket;
  std::string address;  // of the peer, without the port
  std::string peer;     // address:port, for the log
  std::thread thread;
  // Set as the last step of Serve, after every count is given back; Run reaps the connection only
  // once it is set.
  std::atomic<bool> done{false};
  // Written under the server's mutex, by its own thread but for
  // holdsLoginPlace and displaced.
  bool loggedIn = false;
  bool handshakeArrived = false;
  bool holdsLoginPlace = false;  // counted in loggingIn_ and loggingInFrom_
  std::string user;              // counted in ofUser_ when not empty
  // Atomic because DisplaceSilent sets it on the accepting thread while Serve's catch reads it
  // without the mutex.
  std::atomic<bool> displaced{false};
  // Both are set at accept. IdleWait uses whichever comes first until the handshake arrives, and
  // the login deadline after that.
  std::chrono::steady_clock::time_point handshakeDeadline, loginDeadline;
};

TObjectServer::TObjectServer(ObjectServerOptions options)
    : options_(std::move(options)),
      throttle_(options_.loginThrottle),
      addressThrottle_(options_.addressThrottle),
      frameBudget_(options_.maxBufferedMemory),
      messageBudget_(options_.maxDecodedMemory) {}

// Stop only sets the flag. When Run never ran, the connections still listed are shut down and
// joined here, before the descriptors close.
TObjectServer::~TObjectServer() {
  Stop();
  std::vector<std::shared_ptr<Connection>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(connections_);
  }
  for (auto& c : left) {
    c->socket->Shutdown();
    if (c->thread.joinable()) c->thread.join();
  }
  if (listenFd_ >= 0) close(listenFd_);
  if (reserveFd_ >= 0) close(reserveFd_);
  if (wakePipe_[0] >= 0) close(wakePipe_[0]);
  if (wakePipe_[1] >= 0) close(wakePipe_[1]);
}

void TObjectServer::Log(const std::string& text) {
  // Lines carry what clients sent (names, members, error texts): none of it
  // may end the line or begin another.
  const std::string line = EscapeLogText(text);
  std::lock_guard<std::mutex> lock(logMutex_);
  // The log mutex also keeps the callback from running on two threads at once.
  if (options_.log) {
    options_.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

void TObjectServer::Start() {
  // The pipe's read end is polled next to the listening socket so that Stop can wake Run at once;
  // it is non-blocking so that Stop's write never blocks.
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw ESocketError("Cannot make a pipe");
  listenFd_ = ListenTcp(options_.address, options_.port, kBacklog, &port_);
  // accept must not block when the peer poll saw has gone again.
  fcntl(listenFd_, F_SETFL, fcntl(listenFd_, F_GETFL, 0) | O_NONBLOCK);
  // Kept for the moment descriptors run out (AcceptFailed).
  reserveFd_ = OpenReserve();
}

// Counts only the connections that hold a login place, not the logged-in ones.
int TObjectServer::LoginCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loggingIn_;
}

// May be called from any thread. The byte only wakes the poll: if the pipe is full the byte is
// lost, but the flag is set already.
void TObjectServer::Stop() {
  stopping_.store(true);
  if (wakePipe_[1] >= 0) {
    char c = 1;
    ssize_t ignored = write(wakePipe_[1], &c, 1);
    (void)ignored;
  }
}

void TObjectServer::Run() {
  while (!stopping_.load()) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // The one-second time-out lets finished connections be reaped even when nothing arrives.
    int ready = poll(p, 2, 1000);
    // A poll error other than an interrupt ends the loop, as a stop would.
    if (ready < 0 && errno != EINTR) break;
    // Finished connections leave the list.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done.load()) {
          // done is set as the last step of Serve, so this join returns promptly.
          if ((*it)->thread.joinable()) (*it)->thread.join();
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // A wake byte or a time-out only leads to another round. The pipe is never drained, so after
    // Stop it stays readable and the loop ends on the flag.
    if (ready <= 0 || stopping_.load() || !(p[0].revents & POLLIN)) continue;
    Accept();
  }
  // Stopping: no new connections; every open one ends after its current call.
  close(listenFd_);
  listenFd_ = -1;
  std::vector<std::shared_ptr<Connection>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(connections_);
  }
  // Shutting down reading makes a waiting Receive see a close, so each thread ends after its
  // current call. The joins happen outside the mutex because Serve takes that mutex on its way
  // out.
  for (auto& c : left) shutdown(c->socket->Handle(), SHUT_RD);
  for (auto& c : left)
    if (c->thread.joinable()) c->thread.join();
}

namespace {

// While a call runs, watches its connection: when the peer goes away (or the
// server stops) the object is asked once to end the call.
class TCallWatch {
 public:
  // Without a cancel function no thread starts, and Begin and End only set flags.
  TCallWatch(int fd, const std::atomic<bool>& stopping, std::function<void()> cancel)
      : fd_(fd), stopping_(stopping), cancel_(std::move(cancel)) {
    if (cancel_) thread_ = std::thread([this] { Watch(); });
  }
  // over_ is set under the mutex, so a Watch between two checks sees it at its next wait.
  ~TCallWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Begin() { Set(true); }
  void End() { Set(false); }

 private:
  // Each Begin or End clears cancelled_, so each new call can be cancelled once.
  void Set(bool inCall) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inCall_ = inCall;
      cancelled_ = false;
    }
    changed_.notify_all();
  }
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      // Sleeps while no call runs, or while the running call has been cancelled already.
      changed_.wait(lock, [this] { return over_ || (inCall_ && !cancelled_); });
      if (over_) return;
      lock.unlock();
      pollfd p{fd_, POLLRDHUP, 0};
      // The mutex is released during the 200 ms poll so that Begin, End and the destructor need
      // not wait for it. The short time-out is also how a stop is noticed while the peer is still
      // there.
      int ready = poll(&p, 1, 200);
      bool gone = (ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) || stopping_.load();
      lock.lock();
      // Checked again after relocking, because the call may have ended during the poll; then
      // nothing is cancelled.
      if (gone && inCall_ && !cancelled_) {
        cancelled_ = true;
        lock.unlock();
        // cancel_ runs without the mutex, so it may take its time without blocking End.
        cancel_();
        lock.lock();
      }
    }
  }

  int fd_;
  const std::atomic<bool>& stopping_;
  std::function<void()> cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inCall_ = false, cancelled_ = false, over_ = false;
  std::thread thread_;
};

}  // namespace
void TObjectServer::Accept() {
  sockaddr_storage from{};
  socklen_t len = sizeof from;
  // The listening socket is non-blocking, so a peer that has gone since poll gives EAGAIN, which
  // AcceptFailed ignores.
  int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    AcceptFailed(errno);
    return;
  }
  acceptFailing_ = false;
  // A reserve that could not be reopened after AcceptFailed is tried again once an accept has
  // succeeded.
  if (reserveFd_ < 0) reserveFd_ = OpenReserve();
  char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
  getnameinfo(reinterpret_cast<sockaddr*>(&from), len, host, sizeof host, serv, sizeof serv,
              NI_NUMERICHOST | NI_NUMERICSERV);
  auto connection = std::make_shared<Connection>();
  // Until login the frame bound is the smaller of maxLoginFrame and maxFrame; LogIn raises it to
  // maxFrame.
  connection->socket = std::make_unique<TFrameSocket>(fd, std::min(options_.maxLoginFrame, options_.maxFrame),
                                                      options_.maxFrameMemory);
  connection->socket->SetBudgets(&frameBudget_, &messageBudget_);
  connection->address = host;
  connection->peer = std::string(host) + ":" + serv;
  const auto now = std::chrono::steady_clock::now();
  connection->handshakeDeadline = now + std::chrono::milliseconds(options_.handshakeTimeoutMs);
  connection->loginDeadline = now + std::chrono::milliseconds(options_.loginTimeoutMs);
  std::string refusal;
  std::shared_ptr<Connection> displaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] inserts a zero count for a new address; the erase after this block removes it
    // again when the connection was refused.
    if (loggingInFrom_[connection->address] >= options_.maxLoginPerAddress) {
      refusal = "The server has too many connections logging in from " + connection->address;
    } else if (loggingIn_ >= options_.maxLoginConnections && !(displaced = DisplaceSilent())) {
      refusal = "The server has too many connections logging in";
    } else {
      try {
        // The thread starts before the counts rise, but Serve needs this same mutex before it can
        // give any of them back, so it always sees them raised.
        connection->thread = std::thread([this, connection] { Serve(connection); });
        ++loggingIn_;
        ++loggingInFrom_[connection->address];
        connection->holdsLoginPlace = true;
        ++active_;
        connections_.push_back(connection);
      } catch (const std::system_error& e) {
        refusal = std::string("The server cannot take more connections now: ") + e.what();
      }
    }
    if (loggingInFrom_[connection->address] == 0) loggingInFrom_.erase(connection->address);
  }
  // Logging and the refusal wait until the mutex is released, so sending to a slow peer holds no
  // lock.
  if (displaced) Log("dropped " + displaced->peer + ": it sent nothing, and " + connection->peer + " needed its place");
  if (!refusal.empty()) {
    Log("refused " + connection->peer + ": " + refusal);
    Refuse(*connection->socket, refusal);
  }
}

void TObjectServer::AcceptFailed(int error) {
  if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED) return;
  // Acts only on a descriptor limit, and only while a reserve exists. Closing the reserve frees
  // one descriptor for each accept in turn, since each refused socket closes when its TFrameSocket
  // leaves scope.
  if ((error == EMFILE || error == ENFILE) && reserveFd_ >= 0) {
    // The waiting peers stay in the backlog and keep the listening socket
    // readable: take them with the reserve descriptor, tell them, and let
    // them go.
    close(reserveFd_);
    // Takes at most kBacklog peers; the loop ends as soon as accept fails, as it does once the
    // backlog is empty.
    for (int fd, n = 0; n < kBacklog && (fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++n) {
      TFrameSocket refused(fd);
      Refuse(refused, "The server cannot take more connections now");
    }
    reserveFd_ = OpenReserve();
  }
  // Only the first failure of a run is logged; a successful accept clears acceptFailing_.
  if (!acceptFailing_) Log("cannot accept connections: " + std::string(std::strerror(error)));
  acceptFailing_ = true;
  pollfd p{wakePipe_[0], POLLIN, 0};
  // The back-off waits on the wake pipe, so Stop still cuts it short.
  poll(&p, 1, kAcceptBackoffMs);
}

// Called with the mutex held. Among the connections that hold a login place and have sent no
// handshake, it picks one whose address holds the most login places; the strict comparison keeps
// the oldest on a tie. Example: A from X (X holds 3) and B from Y (Y holds 5): B is taken.
std::shared_ptr<TObjectServer::Connection> TObjectServer::DisplaceSilent() {
  std::shared_ptr<Connection> victim;
  int most = 0;
  for (const auto& c : connections_) {  // the oldest first
    if (!c->holdsLoginPlace || c->handshakeArrived) continue;
    auto from = loggingInFrom_.find(c->address);
    int held = from == loggingInFrom_.end() ? 0 : from->second;
    if (held > most) {
      most = held;
      victim = c;
    }
  }
  if (!victim) return nullptr;
  // The victim's places are given back here. Clearing holdsLoginPlace keeps Serve from counting
  // them down twice, and displaced makes HandshakeArrived stop it.
  victim->holdsLoginPlace = false;
  victim->displaced = true;
  --loggingIn_;
  auto from = loggingInFrom_.find(victim->address);
  if (from != loggingInFrom_.end() && --from->second <= 0) loggingInFrom_.erase(from);
  // Shutdown makes the victim's blocked Receive return, so its thread ends.
  victim->socket->Shutdown();
  return victim;
}

// A maxConnectionsPerUser of zero refuses every user; the erase removes the entry that operator[]
// has just made.
bool TObjectServer::TakeUserPlace(Connection& connection, const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  int& count = ofUser_[user];
  if (count >= options_.maxConnectionsPerUser) {
    if (count == 0) ofUser_.erase(user);
    return false;
  }
  ++count;
  connection.user = user;
  return true;
}

// Runs under the mutex, so a handshake and DisplaceSilent cannot both win. Once the flag is set
// the connection can no longer be displaced, and a displaced one is dropped even though its frame
// arrived.
bool TObjectServer::HandshakeArrived(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection.displaced) return false;
  connection.handshakeArrived = true;
  return true;
}

// Before login the wait is bounded by the time left to the deadline, not by idleTimeoutMs.
// Example: with a 5 s handshake and a 30 s login deadline, 2 s after accept the wait is 3000 ms.
int TObjectServer::IdleWait(const Connection& connection) const {
  if (connection.loggedIn) return options_.idleTimeoutMs;
  const bool handshake = !connection.handshakeArrived && connection.handshakeDeadline < connection.loginDeadline;
  int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(
                     (handshake ? connection.handshakeDeadline : connection.loginDeadline) -
                     std::chrono::steady_clock::now())
                     .count();
  // A passed deadline throws, and Serve then drops the connection.
  if (left <= 0) throw ESocketError(handshake ? "the handshake time-out passed" : "the login time-out passed");
  return static_cast<int>(std::min<int64_t>(left, INT32_MAX));
}

int TObjectServer::FrameWait(const Connection& connection) const {
  if (connection.loggedIn) return options_.frameTimeoutMs;
  return std::min(options_.frameTimeoutMs, IdleWait(connection));
}

// Moves the connection from the login counts to working_. Returns false, changing nothing, when
// maxConnections are working already.
bool TObjectServer::LogIn(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (working_ >= options_.maxConnections) return false;
  ++working_;
  --loggingIn_;
  auto from = loggingInFrom_.find(connection.address);
  if (from != loggingInFrom_.end() && --from->second <= 0) loggingInFrom_.erase(from);
  connection.holdsLoginPlace = false;
  connection.loggedIn = true;
  connection.socket->SetLimits(options_.maxFrame, options_.maxFrameMemory);
  return true;
}

// Reads the first frame, checks the protocol name and version, creates the named object and, when
// authenticate is set, checks the login. Every refusal is sent to the peer before an EWireError
// ends the connection. The acceptance is sent last.
AutomationPtr TObjectServer::Handshake(Connection& connection, std::string& serverName) {
  TFrameSocket& socket = *connection.socket;
  Variant hello;
  if (!socket.Receive(hello, IdleWait(connection), FrameWait(connection)) || !HandshakeArrived(connection))
    throw EWireError("closed before the handshake");
  // At least three elements are needed: protocol name, version and server object name. User and
  // password are optional.
  if (!hello.IsArray() || hello.DimCount() != 1 || hello.HighBound() - hello.LowBound() < 2 ||
      VarToStr(hello.At(hello.LowBound())) != kProtocolName)
    throw EWireError("not a handshake of this protocol");
  int low = hello.LowBound();
  // A version that is not a number becomes -1 and is refused.
  int version = hello.At(low + 1).IsNumeric() ? hello.At(low + 1).AsInteger() : -1;
  serverName = VarToStr(hello.At(low + 2));
  if (version != kProtocolVersion) {
    Refuse(socket, "The server speaks protocol version " + std::to_string(kProtocolVersion) + ", the client " +
                       std::to_string(version));
    throw EWireError("protocol version " + std::to_string(version) + " refused");
  }
  AutomationPtr object;
  try {
    if (options_.createObject) object = options_.createObject(serverName);
  } catch (const std::exception& e) {
    Refuse(socket, e.what());
    throw EWireError("no object " + serverName + ": " + e.what());
  }
  if (!object) {
    Refuse(socket, "The server has no object " + serverName);
    throw EWireError("no object " + serverName);
  }
  if (options_.authenticate) {
    std::string user = hello.HighBound() >= low + 3 ? VarToStr(hello.At(low + 3)) : std::string();
    std::string password = hello.HighBound() >= low + 4 ? VarToStr(hello.At(low + 4)) : std::string();
    // The message, which carries the password, is let go before the check.
    hello = Variant();
    bool proved = false;
    std::string name;
    const std::string& from = connection.address;
    // The address lock is checked before the name. A locked address or name skips the password
    // check, and the reply is the same refusal as for a wrong password.
    if (long long ms = addressThrottle_.LockedFor(from); ms > 0) {
      Log("login from " + connection.peer + " refused: the address is locked for " + std::to_string(ms / 1000 + 1) +
          " s after wrong passwords");
    } else if (!NormalUserName(user, name)) {
      Log("login from " + connection.peer + " refused: a user name with control characters, " + user);
      if (addressThrottle_.Failed(from)) Log("logins from " + from + " locked after wrong passwords");
    } else if (long long ms = throttle_.LockedFor(name); ms > 0) {
      Log("login of " + name + " from " + connection.peer + " refused: locked for " + std::to_string(ms / 1000 + 1) +
          " s after wrong passwords");
    } else {
      bool checked = false;
      try {
        proved = options_.authenticate(*object, name, password);
        checked = true;
      } catch (const std::exception& e) {
        Log("cannot check the password of " + name + " from " + connection.peer + ": " + e.what());
      }
      if (!checked) {
        // Nothing was learnt of the password: it counts toward no lock.
        Refuse(socket, kLoginBusy);
        throw EWireError("login not checked: the server is busy");
      }
      if (proved) {
        // A right password ends the runs of both the name and the address.
        throttle_.Succeeded(name);
        addressThrottle_.Succeeded(from);
      } else {
        if (throttle_.Failed(name)) Log("login of " + name + " locked after wrong passwords, the last from " + connection.peer);
        if (addressThrottle_.Failed(from)) Log("logins from " + from + " locked after wrong passwords");
      }
    }
    if (!proved) {
      // The same answer whether the user is unknown or the password wrong.
      Refuse(socket, kLoginRefused);
      throw EWireError("login refused");
    }
    // The user place is taken only after the password has proved right; Serve gives it back at its
    // end through connection.user.
    if (!TakeUserPlace(connection, name)) {
      Refuse(socket, "The user " + name + " has " + std::to_string(options_.maxConnectionsPerUser) +
                         " connections open already, as many as the server allows one user");
      throw EWireError("too many connections of " + name);
    }
  }
  // With a loggedIn callback, login is decided later in Serve, after a call; without one, passing
  // this point logs the connection in.
  if (!options_.loggedIn && !LogIn(connection)) {
    Refuse(socket, "The server has too many connections");
    throw EWireError("too many connections");
  }
  socket.Send(Variant::ArrayOf({kProtocolName, kProtocolVersion}));
  return object;
}

void TObjectServer::Serve(std::shared_ptr<Connection> connection) {
  TFrameSocket& socket = *connection->socket;
  const std::string& peer = connection->peer;
  AutomationPtr object;
  std::string serverName;
  std::unique_ptr<TCallWatch> watch;
  try {
    // TLS, when it is set, comes before the handshake and is bounded by the connection's first
    // deadline.
    if (options_.tls) socket.StartTls(*options_.tls, "", FrameWait(*connection));
    object = Handshake(*connection, serverName);
    Log("connected " + peer + " " + serverName);
    // The watch needs the object, so it starts only after the handshake.
    if (options_.cancelCall) {
      watch = std::make_unique<TCallWatch>(socket.Handle(), stopping_, [this, object, peer] {
        Log("cancelling the call of " + peer + ": " + (stopping_.load() ? "the server stops" : "the client has gone"));
        options_.cancelCall(object);
      });
    }

    Variant request;
    while (!stopping_.load()) {
      try {
        if (!socket.Receive(request, IdleWait(*connection), FrameWait(*connection))) break;
      } catch (const EMemoryBusy& e) {
        // The frame was read whole: its call is answered with the refusal.
        Log("refused a call of " + peer + ": " + e.what());
        // The first four bytes are kept free for the length and filled in after encoding.
        std::string frame(4, '\0');
        EncodeVariant(Variant::ArrayOf({1, ExceptionClassName(e), e.Message()}), frame);
        uint32_t length = static_cast<uint32_t>(frame.size() - 4);
        std::memcpy(frame.data(), &length, 4);
        socket.SendRaw(frame);
        continue;
      }
      // The call's values are gone (at the end of this round) before its
      // message's memory goes back.
      struct Release {
        TFrameSocket& socket;
        ~Release() { socket.ReleaseMessage(); }
      } release{socket};
      // Exactly three elements are needed: member, kind and arguments.
      if (!request.IsArray() || request.DimCount() != 1 || request.HighBound() - request.LowBound() != 2)
        throw EWireError("a call that is not [member, kind, arguments]");
      int low = request.LowBound();
      std::string member = VarToStr(request.At(low));
      int kind = request.At(low + 1).IsNumeric() ? request.At(low + 1).AsInteger() : -1;
      if (kind < 0 || kind > 2) throw EWireError("a call of unknown kind");
      Variant argsIn = request.At(low + 2);
      std::vector<Variant> values;
      // Empty arguments mean none. values holds the arguments that the callee may change through
      // the references, and they go back in the answer.
      if (argsIn.IsArray()) {
        if (argsIn.DimCount() != 1) throw EWireError("arguments that are not a list");
        for (int i = argsIn.LowBound(); i <= argsIn.HighBound(); ++i) values.push_back(argsIn.At(i));
      } else if (!argsIn.IsEmpty()) {
        throw EWireError("arguments that are not a list");
      }
      // The request and its argument list are cleared before the call, so only values still holds
      // the arguments.
      request = Variant();
      argsIn = Variant();
      VarArgs args;
      for (auto& v : values) args.push_back(VarArg::Ref(v));
      std::string frame(4, '\0');
      try {
        if (watch) watch->Begin();
        // Ends the watch on any exit from the try, so a call that threw is not cancelled later.
        struct EndWatch {
          TCallWatch* watch;
          ~EndWatch() {
            if (watch) watch->End();
          }
        } endWatch{watch.get()};
        Variant result = object->Invoke(member, static_cast<DispatchKind>(kind), args);
        EncodeVariant(Variant::ArrayOf({0, result, Variant::ArrayOf(values)}), frame);
        // An answer too large for a frame is turned into an error answer by the catch below.
        if (!FrameLengthAllowed(frame.size() - 4, options_.maxFrame))
          throw EWireError("The answer is larger than the largest frame allowed");
      } catch (const std::exception& e) {
        // Also a result that cannot travel (an object) is an error of the call.
        Log("error " + peer + " " + member + ": " + e.what());
        frame.resize(4);
        EncodeVariant(Variant::ArrayOf({1, ExceptionClassName(e), std::string(e.what())}), frame);
      }
      bool refused = false;
      // Before login, the loggedIn callback decides after each call whether the client has now
      // logged in; only then is the connection moved to working_.
      if (!connection->loggedIn && options_.loggedIn && options_.loggedIn(*object) && !LogIn(*connection)) {
        // Logged in, but every working slot is taken: the answer says so.
        frame.resize(4);
        ESocketError full("The server has too many connections");
        EncodeVariant(Variant::ArrayOf({1, ExceptionClassName(full), full.Message()}), frame);
        refused = true;
      }
      uint32_t length = static_cast<uint32_t>(frame.size() - 4);
      std::memcpy(frame.data(), &length, 4);
      socket.SendRaw(frame);
      // The refusal is sent first, and then the throw drops the connection.
      if (refused) throw EWireError("too many connections");
    }
    Log("closed " + peer);
  } catch (const std::exception& e) {
    // A displaced connection was logged when it was.
    if (!connection->displaced)
      Log("dropped " + peer + (serverName.empty() ? "" : " " + serverName) + ": " + e.what() +
          (connection->loggedIn ? "" : " (not logged in)"));
  }
  // The watch ends before the object it may cancel. The object goes next:
  // its storage rolls back what is still open. Then the peer learns at once
  // that the connection is over.
  watch.reset();
  object.reset();
  socket.Shutdown();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connection->user.empty()) {
      auto of = ofUser_.find(connection->user);
      if (of != ofUser_.end() && --of->second <= 0) ofUser_.erase(of);
    }
    if (connection->loggedIn) {
      --working_;
    } else if (connection->holdsLoginPlace) {
      connection->holdsLoginPlace = false;
      --loggingIn_;
      auto from = loggingInFrom_.find(connection->address);
      if (from != loggingInFrom_.end() && --from->second <= 0) loggingInFrom_.erase(from);
    }
  }
  // active_ drops before done is set, so the connection no longer counts by the time Run reaps it.
  --active_;
  connection->done.store(true);
}

}  // namespace net
