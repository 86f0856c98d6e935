#include "platform/net/ObjectServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

namespace net {

struct TObjectServer::Connection {
  std::unique_ptr<TFrameSocket> socket;
  std::string peer;
  std::thread thread;
  std::atomic<bool> done{false};
};

TObjectServer::TObjectServer(ObjectServerOptions options) : options_(std::move(options)) {}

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
  if (wakePipe_[0] >= 0) close(wakePipe_[0]);
  if (wakePipe_[1] >= 0) close(wakePipe_[1]);
}

void TObjectServer::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (options_.log) {
    options_.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

void TObjectServer::Start() {
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw ESocketError("Cannot make a pipe");
  listenFd_ = ListenTcp(options_.address, options_.port, 512, &port_);
}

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
    int ready = poll(p, 2, 1000);
    if (ready < 0 && errno != EINTR) break;
    // Finished connections leave the list.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done.load()) {
          if ((*it)->thread.joinable()) (*it)->thread.join();
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (ready <= 0 || stopping_.load() || !(p[0].revents & POLLIN)) continue;
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<sockaddr*>(&from), len, host, sizeof host, serv, sizeof serv,
                NI_NUMERICHOST | NI_NUMERICSERV);
    auto connection = std::make_shared<Connection>();
    connection->socket = std::make_unique<TFrameSocket>(fd, options_.maxFrame);
    connection->peer = std::string(host) + ":" + serv;
    if (active_.load() >= options_.maxConnections) {
      Log("refused " + connection->peer + ": too many connections");
      try {
        connection->socket->Send(Variant::ArrayOf({kProtocolName, 0, "The server has too many connections"}));
      } catch (...) {
      }
      continue;
    }
    ++active_;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(connection);
    connection->thread = std::thread([this, connection] { Serve(connection); });
  }
  // Stopping: no new connections; every open one ends after its current call.
  close(listenFd_);
  listenFd_ = -1;
  std::vector<std::shared_ptr<Connection>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(connections_);
  }
  for (auto& c : left) shutdown(c->socket->Handle(), SHUT_RD);
  for (auto& c : left)
    if (c->thread.joinable()) c->thread.join();
}

namespace {

// While a call runs, watches its connection: when the peer goes away (or the
// server stops) the object is asked once to end the call.
class TCallWatch {
 public:
  TCallWatch(int fd, const std::atomic<bool>& stopping, std::function<void()> cancel)
      : fd_(fd), stopping_(stopping), cancel_(std::move(cancel)) {
    if (cancel_) thread_ = std::thread([this] { Watch(); });
  }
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
      changed_.wait(lock, [this] { return over_ || (inCall_ && !cancelled_); });
      if (over_) return;
      lock.unlock();
      pollfd p{fd_, POLLRDHUP, 0};
      int ready = poll(&p, 1, 200);
      bool gone = (ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) || stopping_.load();
      lock.lock();
      if (gone && inCall_ && !cancelled_) {
        cancelled_ = true;
        lock.unlock();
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

void TObjectServer::Serve(std::shared_ptr<Connection> connection) {
  TFrameSocket& socket = *connection->socket;
  const std::string& peer = connection->peer;
  AutomationPtr object;
  std::string serverName;
  std::unique_ptr<TCallWatch> watch;
  try {
    Variant hello;
    if (!socket.Receive(hello, options_.frameTimeoutMs, options_.frameTimeoutMs))
      throw EWireError("closed before the handshake");
    if (!hello.IsArray() || hello.DimCount() != 1 || hello.HighBound() - hello.LowBound() < 2 ||
        VarToStr(hello.At(hello.LowBound())) != kProtocolName)
      throw EWireError("not a handshake of this protocol");
    int low = hello.LowBound();
    int version = hello.At(low + 1).IsNumeric() ? hello.At(low + 1).AsInteger() : -1;
    serverName = VarToStr(hello.At(low + 2));
    if (version != kProtocolVersion) {
      socket.Send(Variant::ArrayOf({kProtocolName, 0,
                                    "The server speaks protocol version " +
                                        std::to_string(kProtocolVersion) + ", the client " +
                                        std::to_string(version)}));
      throw EWireError("protocol version " + std::to_string(version) + " refused");
    }
    try {
      if (options_.createObject) object = options_.createObject(serverName);
    } catch (const std::exception& e) {
      socket.Send(Variant::ArrayOf({kProtocolName, 0, std::string(e.what())}));
      throw EWireError("no object " + serverName + ": " + e.what());
    }
    if (!object) {
      socket.Send(Variant::ArrayOf({kProtocolName, 0, "The server has no object " + serverName}));
      throw EWireError("no object " + serverName);
    }
    socket.Send(Variant::ArrayOf({kProtocolName, kProtocolVersion}));
    Log("connected " + peer + " " + serverName);
    if (options_.cancelCall) {
      watch = std::make_unique<TCallWatch>(socket.Handle(), stopping_, [this, object, peer] {
        Log("cancelling the call of " + peer + ": " + (stopping_.load() ? "the server stops" : "the client has gone"));
        options_.cancelCall(object);
      });
    }

    Variant request;
    while (!stopping_.load() && socket.Receive(request, options_.idleTimeoutMs, options_.frameTimeoutMs)) {
      if (!request.IsArray() || request.DimCount() != 1 || request.HighBound() - request.LowBound() != 2)
        throw EWireError("a call that is not [member, kind, arguments]");
      int low = request.LowBound();
      std::string member = VarToStr(request.At(low));
      int kind = request.At(low + 1).IsNumeric() ? request.At(low + 1).AsInteger() : -1;
      if (kind < 0 || kind > 2) throw EWireError("a call of unknown kind");
      Variant argsIn = request.At(low + 2);
      std::vector<Variant> values;
      if (argsIn.IsArray()) {
        if (argsIn.DimCount() != 1) throw EWireError("arguments that are not a list");
        for (int i = argsIn.LowBound(); i <= argsIn.HighBound(); ++i) values.push_back(argsIn.At(i));
      } else if (!argsIn.IsEmpty()) {
        throw EWireError("arguments that are not a list");
      }
      VarArgs args;
      for (auto& v : values) args.push_back(VarArg::Ref(v));
      std::string frame(4, '\0');
      try {
        if (watch) watch->Begin();
        struct EndWatch {
          TCallWatch* watch;
          ~EndWatch() {
            if (watch) watch->End();
          }
        } endWatch{watch.get()};
        Variant result = object->Invoke(member, static_cast<DispatchKind>(kind), args);
        EncodeVariant(Variant::ArrayOf({0, result, Variant::ArrayOf(values)}), frame);
        if (frame.size() - 4 > socket.MaxFrame())
          throw EWireError("The answer is larger than the largest frame allowed");
      } catch (const std::exception& e) {
        // Also a result that cannot travel (an object) is an error of the call.
        Log("error " + peer + " " + member + ": " + e.what());
        frame.resize(4);
        EncodeVariant(Variant::ArrayOf({1, ExceptionClassName(e), std::string(e.what())}), frame);
      }
      uint32_t length = static_cast<uint32_t>(frame.size() - 4);
      std::memcpy(frame.data(), &length, 4);
      socket.SendRaw(frame);
    }
    Log("closed " + peer);
  } catch (const std::exception& e) {
    Log("dropped " + peer + (serverName.empty() ? "" : " " + serverName) + ": " + e.what());
  }
  // The watch ends before the object it may cancel. The object goes next:
  // its storage rolls back what is still open. Then the peer learns at once
  // that the connection is over.
  watch.reset();
  object.reset();
  socket.Shutdown();
  --active_;
  connection->done.store(true);
}

}  // namespace net
