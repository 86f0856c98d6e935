/*
 * Moves length-prefixed Variant messages over TCP, optionally inside TLS, and opens client and
 * listening sockets. A frame is a 4-byte length in host byte order followed by the encoded
 * Variant. Send builds the frame in one buffer and WriteAll pushes it out. Receive reads the
 * header and payload through ReadExact, grows the payload buffer under a budget shared by every
 * socket's frames, and decodes under a per-message budget. StartTls leaves the socket
 * non-blocking, so TLS reads and writes wait in WaitTls whenever OpenSSL asks for more. A decoded
 * message's memory stays charged until ReleaseMessage runs in the next Receive, in SetBudgets or
 * in the destructor.
 */
#include "platform/net/Frames.h"

#include "platform/net/Tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace net {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// A steady clock, so deadlines do not move when the wall clock is set.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The deadline timeoutMs from now; -1 (none) for a negative time-out.
int64_t DeadlineAfter(int timeoutMs) { return timeoutMs < 0 ? -1 : NowMs() + timeoutMs; }

// Binds a socket of the family to the local address; false with the reason.
bool BindTo(int fd, const std::string& address, int family, std::string& error) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST refuses host names, and service "0" lets the system pick the local port. Only
  // the first result is tried.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(address.c_str(), "0", &hints, &found);
  if (rc != 0) {
    error = "no local address " + address + ": " + gai_strerror(rc);
    return false;
  }
  bool bound = bind(fd, found->ai_addr, found->ai_addrlen) == 0;
  if (!bound) error = "cannot use the local address " + address + ": " + ErrnoText(errno);
  freeaddrinfo(found);
  return bound;
}

// What a frame's buffer starts with; it grows as the bytes arrive.
constexpr size_t kFirstReadChunk = kUnsharedFrameMemory;

}  // namespace

// A zero length is never a valid frame, whatever maxFrame is.
bool FrameLengthAllowed(uint64_t length, size_t maxFrame) { return length >= 1 && length <= maxFrame; }

// The socket takes the descriptor over; the destructor closes it. TCP_NODELAY keeps small frames
// from waiting to be combined with later data.
TFrameSocket::TFrameSocket(int fd, size_t maxFrame, size_t maxMemory)
    : fd_(fd), maxFrame_(maxFrame), maxMemory_(maxMemory) {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A peer that vanished without closing (a machine switched off) is found
  // by the system instead of holding its connection until the idle time-out.
  setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

TFrameSocket::~TFrameSocket() {
  // Budget bytes go back first; the TLS session is freed before its descriptor closes.
  ReleaseMessage();
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) close(fd_);
}

void TFrameSocket::WaitTls(int error, int64_t deadline) {
  int wait = -1;
  if (deadline >= 0) {
    int64_t left = deadline - NowMs();
    if (left <= 0) throw ESocketError("The connection timed out");
    wait = static_cast<int>(std::min<int64_t>(left, INT32_MAX));
  }
  // Waits for the direction OpenSSL asked for. An EINTR returns to the caller, which repeats its
  // SSL call. A deadline of -1 waits without limit.
  pollfd p{fd_, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
  int ready = poll(&p, 1, wait);
  if (ready < 0 && errno != EINTR) throw ESocketError("The connection is broken: " + ErrnoText(errno));
  if (ready == 0) throw ESocketError("The connection timed out");
}

void TFrameSocket::StartTls(const TTlsContext& context, const std::string& hostName, int timeoutMs) {
  ssl_ = SSL_new(context.Handle());
  if (!ssl_) throw ESocketError("No TLS session can be made");
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL, 0) | O_NONBLOCK);
  SSL_set_fd(ssl_, fd_);
  if (!context.IsServer()) {
    if (!hostName.empty()) {
      SSL_set_tlsext_host_name(ssl_, hostName.c_str());
      if (context.Verifies()) {
        // An address is checked against the certificate's addresses, a name against its names.
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
        // Setting an IP succeeds only for an address literal; otherwise the name is checked as a
        // host name.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, hostName.c_str()) != 1) SSL_set1_host(ssl_, hostName.c_str());
      }
    }
    SSL_set_connect_state(ssl_);
  } else {
    SSL_set_accept_state(ssl_);
  }
  const int64_t deadline = DeadlineAfter(timeoutMs);
  while (true) {
    // Clearing the queue lets SSL_get_error and ERR_get_error report only this handshake step.
    ERR_clear_error();
    int r = SSL_do_handshake(ssl_);
    if (r == 1) return;
    int error = SSL_get_error(ssl_, r);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      WaitTls(error, deadline);
      continue;
    }
    std::string why;
    long verified = SSL_get_verify_result(ssl_);
    // A refused server certificate gets its own reason; in every other case the first queued
    // OpenSSL error is used, or a default when the queue is empty.
    if (!context.IsServer() && verified != X509_V_OK) {
      why = std::string("the server's certificate is refused: ") + X509_verify_cert_error_string(verified);
    } else {
      char text[256] = "the peer closed the connection";
      if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
      why = text;
    }
    ERR_clear_error();
    throw ESocketError("The TLS handshake failed: " + why);
  }
}

void TFrameSocket::WriteAll(const char* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    if (ssl_) {
      ERR_clear_error();
      // OpenSSL writes with write(): a peer that is gone would raise SIGPIPE
      // in a program that does not ignore it. Blocked for the write, a
      // SIGPIPE it raised is taken before the mask goes back.
      sigset_t pipe, old;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      sigset_t pending;
      pthread_sigmask(SIG_BLOCK, &pipe, &old);
      sigpending(&pending);
      const bool pipeWasPending = sigismember(&pending, SIGPIPE) == 1;
      // Each SSL_write is capped at INT32_MAX bytes because it takes an int length.
      int n = SSL_write(ssl_, data + sent, static_cast<int>(std::min<size_t>(size - sent, INT32_MAX)));
      // A SIGPIPE that was already pending before the write is left for the program; only one
      // raised by this write is consumed, and the zero time-out means sigtimedwait never blocks.
      if (n <= 0 && !pipeWasPending) {
        timespec none{0, 0};
        sigtimedwait(&pipe, nullptr, &none);
      }
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      int error = SSL_get_error(ssl_, n);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        // Writes have no deadline; only OpenSSL's want decides which way to wait.
        WaitTls(error, -1);
        continue;
      }
      throw ESocketError("The connection is broken (TLS)");
    }
    // MSG_NOSIGNAL keeps plain sockets from raising SIGPIPE. Partial sends loop until every byte
    // is out.
    ssize_t n = send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ESocketError("The connection is broken: " + ErrnoText(errno));
    }
    sent += static_cast<size_t>(n);
  }
}

// Both directions close but the descriptor stays open until the destructor.
void TFrameSocket::Shutdown() { shutdown(fd_, SHUT_RDWR); }

void TFrameSocket::SetBudgets(TMemoryBudget* frames, TMemoryBudget* messages) {
  // Bytes charged so far go back to the old budget before the pointers change.
  ReleaseMessage();
  frameBudget_ = frames;
  messageBudget_ = messages;
}

void TFrameSocket::ReleaseMessage() {
  if (messageBudget_ && messageTaken_ > 0) messageBudget_->Give(messageTaken_);
  messageTaken_ = 0;
}

void TFrameSocket::SetLimits(size_t maxFrame, size_t maxMemory) {
  maxFrame_ = maxFrame;
  maxMemory_ = maxMemory;
}

void TFrameSocket::Send(const Variant& message) {
  std::string payload;
  payload.resize(4);
  // The four reserved bytes hold the length. Example: a 300-byte encoding makes a 304-byte buffer
  // whose header reads 300, sent in one WriteAll.
  EncodeVariant(message, payload);
  size_t size = payload.size() - 4;
  if (!FrameLengthAllowed(size, maxFrame_)) throw EWireError("The message is larger than the largest frame allowed");
  uint32_t length = static_cast<uint32_t>(size);
  std::memcpy(payload.data(), &length, 4);
  WriteAll(payload.data(), payload.size());
}

// No header is added; the caller's bytes go out as they are.
void TFrameSocket::SendRaw(std::string_view payload) { WriteAll(payload.data(), payload.size()); }

// allowClose lets a close before the first byte return false, which is a clean end. A close after
// any byte has arrived is a broken frame.
bool TFrameSocket::ReadExact(char* buffer, size_t n, int64_t deadline, bool allowClose) {
  size_t got = 0;
  while (ssl_ && got < n) {
    ERR_clear_error();
    int r = SSL_read(ssl_, buffer + got, static_cast<int>(std::min<size_t>(n - got, INT32_MAX)));
    if (r > 0) {
      got += static_cast<size_t>(r);
      continue;
    }
    int error = SSL_get_error(ssl_, r);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      WaitTls(error, deadline);
      continue;
    }
    // SSL_ERROR_SYSCALL with an empty error queue is end of stream without a TLS close alert, and
    // is treated like a close.
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
      ERR_clear_error();
      if (got == 0 && allowClose) return false;
      throw EWireError("The connection closed in the middle of a frame");
    }
    ERR_clear_error();
    throw ESocketError("The connection is broken (TLS)");
  }
  while (got < n) {
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = deadline - NowMs();
      if (left <= 0) throw ESocketError("The connection timed out");
      wait = static_cast<int>(std::min<int64_t>(left, INT32_MAX));
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw ESocketError("The connection is broken: " + ErrnoText(errno));
    }
    if (ready == 0) throw ESocketError("The connection timed out");
    ssize_t r = recv(fd_, buffer + got, n - got, 0);
    if (r < 0) {
      // EAGAIN can follow a poll on the non-blocking socket StartTls leaves; the loop simply polls
      // again.
      if (errno == EINTR || errno == EAGAIN) continue;
      throw ESocketError("The connection is broken: " + ErrnoText(errno));
    }
    if (r == 0) {
      if (got == 0 && allowClose) return false;
      throw EWireError("The connection closed in the middle of a frame");
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

bool TFrameSocket::Receive(Variant& message, int idleTimeoutMs, int frameTimeoutMs) {
  ReleaseMessage();
  char header[4];
  // The first byte may wait as long as the connection may idle.
  if (!ReadExact(header, 1, DeadlineAfter(idleTimeoutMs), true)) return false;
  const int64_t deadline = DeadlineAfter(frameTimeoutMs);
  // The other three header bytes and the payload share one frame deadline.
  ReadExact(header + 1, 3, deadline, false);
  uint32_t length;
  std::memcpy(&length, header, 4);
  if (length == 0) throw EWireError("An empty frame");
  if (!FrameLengthAllowed(length, maxFrame_))
    throw EWireError("A frame of " + std::to_string(length) + " bytes is larger than the " +
                     std::to_string(maxFrame_) + " allowed");
  // The buffer at most doubles what has arrived: a peer that announces a
  // large frame and sends little makes us hold little. Beyond the first
  // chunk the buffer is taken from the budget the frames of every socket
  // share.
  std::string payload;
  size_t got = 0;
  // Gives taken bytes back to the frame budget on every exit, including exceptions thrown by
  // ReadExact.
  struct Taken {
    TMemoryBudget* budget;
    size_t bytes = 0;
    ~Taken() {
      if (budget && bytes > 0) budget->Give(bytes);
    }
  } taken{frameBudget_};
  bool room = true;
  while (got < length) {
    // With C = kFirstReadChunk and a length of 10C, the buffer grows to C, 2C, 4C, 8C, then 10C.
    size_t size = std::min<size_t>(length, std::max(kFirstReadChunk, 2 * got));
    if (frameBudget_ && size > kFirstReadChunk) {
      // Only the growth is taken, so taken.bytes always equals size - C. Example: at 4C the step
      // takes 4C - C - C = 2C, after C at 2C.
      const size_t want = size - kFirstReadChunk - taken.bytes;
      if (!frameBudget_->Take(want)) {
        room = false;
        break;
      }
      taken.bytes += want;
    }
    payload.resize(size);
    ReadExact(payload.data() + got, size - got, deadline, false);
    got = size;
  }
  if (!room) {
    // The rest is read and dropped, so that the connection stays in step.
    std::string().swap(payload);
    // Returned before draining, so other connections can use the memory meanwhile.
    frameBudget_->Give(taken.bytes);
    taken.bytes = 0;
    char scratch[16384];
    while (got < length) {
      const size_t n = std::min<size_t>(sizeof scratch, length - got);
      ReadExact(scratch, n, deadline, false);
      got += n;
    }
    // Thrown only after the whole frame has been consumed, so the next Receive starts at a header.
    throw EMemoryBusy("The server has no memory for more incoming messages now (" +
                      std::to_string(frameBudget_->Limit()) +
                      " bytes for every connection's frames together): send it again in a moment");
  }
  // DecodeVariant charges messageBudget_ and records the amount in messageTaken_ for
  // ReleaseMessage.
  message = DecodeVariant(payload, maxMemory_, messageBudget_, &messageTaken_);
  return true;
}

void ParseAddressPort(const std::string& text, int defaultPort, std::string& address, int& port) {
  // Splits at the last colon. Example: "db:5432" gives "db" and 5432, while "db:" or "db:x"
  // throws.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    address = text;
    port = defaultPort;
    return;
  }
  address = text.substr(0, colon);
  std::string number = text.substr(colon + 1);
  char* end = nullptr;
  long value = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || value < 0 || value > 65535)
    throw ESocketError("Not a port number: " + number);
  port = static_cast<int>(value);
}

bool IsLoopbackAddress(const std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (address.empty() || getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0) return false;
  bool loopback = found != nullptr;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      loopback = loopback && (ip >> 24) == 127;
    } else if (a->ai_family == AF_INET6) {
      loopback = loopback && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    } else {
      loopback = false;
    }
  }
  freeaddrinfo(found);
  return loopback;
}

int ConnectTcp(const std::string& address, int port, int timeoutMs, const std::string& source) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
  if (rc != 0)
    throw ESocketError("Cannot find the server " + address + ": " + gai_strerror(rc));
  std::string lastError = "no address";
  // Addresses are tried in resolver order; the error reported is the last one met.
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = ErrnoText(errno);
      continue;
    }
    if (!source.empty() && !BindTo(fd, source, a->ai_family, lastError)) {
      close(fd);
      continue;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int c = connect(fd, a->ai_addr, a->ai_addrlen);
    // A non-blocking connect bounds the wait by timeoutMs, and SO_ERROR then gives its result. A
    // negative timeoutMs makes poll wait without limit.
    if (c < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int ready;
      do {
        ready = poll(&p, 1, timeoutMs);
      } while (ready < 0 && errno == EINTR);
      if (ready == 0) {
        lastError = "timed out";
        close(fd);
        continue;
      }
      int error = 0;
      socklen_t len = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      c = error == 0 ? 0 : -1;
      errno = error;
    }
    if (c < 0) {
      lastError = ErrnoText(errno);
      close(fd);
      continue;
    }
    // The original flags are restored, so the returned socket blocks again.
    fcntl(fd, F_SETFL, flags);
    freeaddrinfo(found);
    return fd;
  }
  freeaddrinfo(found);
  throw ESocketError("Cannot connect to " + address + ":" + service + ": " + lastError);
}

int ListenTcp(const std::string& address, int port, int backlog, int* boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  // An empty address becomes nullptr, which with AI_PASSIVE listens on the wildcard address.
  int rc = getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw ESocketError("Cannot listen on " + address + ": " + gai_strerror(rc));
  std::string lastError = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = ErrnoText(errno);
      continue;
    }
    int one = 1;
    // SO_REUSEADDR lets a restarted server bind while old connections on the port are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) < 0 || listen(fd, backlog) < 0) {
      lastError = ErrnoText(errno);
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // With port 0 the system picks the port, and *boundPort reports it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    if (boundPort) {
      *boundPort = bound.ss_family == AF_INET6
                       ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    freeaddrinfo(found);
    return fd;
  }
  freeaddrinfo(found);
  throw ESocketError("Cannot listen on " + address + ":" + service + ": " + lastError);
}

}  // namespace net
