#pragma once
// Length-prefixed frames over a TCP socket, each carrying one encoded Variant
// (VariantCodec.h), and the handshake that opens a connection.
//
// A frame is a 32-bit little-endian payload length followed by the payload.
// A length of 0 or above the receiver's maximum frame size is refused
// (EWireError) and the receiver drops the connection. The receiver's buffer
// grows with the bytes that arrive, not with the length announced, and the
// decoded message may take at most the receiver's memory bound.
//
// Handshake, the first frame each way:
//   client: ["PMV21", protocol version, server object name, user, password]
//           (user and password only for a server that asks for them)
//   server: ["PMV21", protocol version]            accepted
//           ["PMV21", 0, reason]                   refused; the server closes
// Calls after it:
//   client: [member, kind (0 method, 1 get, 2 put), arguments (array)]
//   server: [0, result, arguments as the callee left them]
//           [1, exception class, message]

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/MemoryBudget.h"
#include "platform/net/VariantCodec.h"

struct ssl_st;

namespace net {

class TTlsContext;

inline constexpr const char* kProtocolName = "PMV21";
inline constexpr int kProtocolVersion = 1;
inline constexpr size_t kDefaultMaxFrame = size_t{64} << 20;
// No bound on the memory of a decoded message (see TFrameSocket).
inline constexpr size_t kUnboundedMemory = SIZE_MAX;
// The application server's usual port (211 would need privileges).
inline constexpr int kDefaultPort = 2110;

// What a server that checks passwords answers a handshake whose user or
// password is wrong or missing.
inline constexpr const char* kLoginRefused = "The user name or the password is not right";
// What it answers when it cannot check them now (it lacks a resource, such
// as a database connection); the same login may be tried again later.
inline constexpr const char* kLoginBusy = "The server is busy and cannot check the login now: try again in a moment";

// A socket could not be opened, connected or used.
PMV21_DECLARE_EXCEPTION(ESocketError, Exception);

// Whether a frame may carry length payload bytes: 1 up to maxFrame, both
// inclusive.
bool FrameLengthAllowed(uint64_t length, size_t maxFrame);

// One connected socket that sends and receives frames; closes it with itself.
// maxFrame bounds the frames both ways, maxMemory what a received message may
// take once decoded (DecodeVariant).
class TFrameSocket {
 public:
  explicit TFrameSocket(int fd, size_t maxFrame = kDefaultMaxFrame, size_t maxMemory = kUnboundedMemory);
  ~TFrameSocket();
  TFrameSocket(const TFrameSocket&) = delete;
  TFrameSocket& operator=(const TFrameSocket&) = delete;

  // Sends one frame. ESocketError when the peer is gone.
  void Send(const Variant& message);
  void SendRaw(std::string_view payload);
  // Receives one frame. False when the peer closed the connection before a
  // frame began (or Shutdown was called). EWireError for a malformed or
  // oversized frame, ESocketError for a time-out or a broken connection.
  // EMemoryBusy when the shared budgets (SetBudgets) have no room for the
  // frame or its message: the frame was read whole and the next one may
  // follow. idleTimeoutMs bounds the wait for a frame to begin,
  // frameTimeoutMs the rest of it; -1 waits for ever.
  bool Receive(Variant& message, int idleTimeoutMs = -1, int frameTimeoutMs = 30000);

  // Budgets shared with other sockets: frames take the memory they buffer
  // beyond kUnsharedFrameMemory from frames until the frame is decoded;
  // messages take the memory they are decoded into beyond
  // kUnsharedMessageMemory from messages until ReleaseMessage (or the next
  // Receive, or the socket's end). nullptr: no such budget.
  void SetBudgets(TMemoryBudget* frames, TMemoryBudget* messages);
  // The last message received is no longer held by anyone: its memory goes
  // back to the budget.
  void ReleaseMessage();

  // Runs the TLS handshake on the connection (as the context's side) within
  // timeoutMs; every frame after it is encrypted. hostName: the server's
  // name or address a client verifies the certificate against.
  // ESocketError when the handshake fails or the certificate is refused.
  void StartTls(const TTlsContext& context, const std::string& hostName, int timeoutMs);
  bool Encrypted() const { return ssl_ != nullptr; }

  // Ends reading and writing from any thread: a blocked Receive returns.
  void Shutdown();
  int Handle() const { return fd_; }
  size_t MaxFrame() const { return maxFrame_; }
  size_t MaxMemory() const { return maxMemory_; }
  // Changes both bounds for the frames that follow.
  void SetLimits(size_t maxFrame, size_t maxMemory);

 private:
  // Reads exactly n bytes by the deadline (a steady-clock time in ms, -1:
  // none); false on a clean close before the first byte when allowClose is set.
  bool ReadExact(char* buffer, size_t n, int64_t deadline, bool allowClose);
  void WriteAll(const char* data, size_t size);
  // Waits for the TLS layer's want (SSL_ERROR_WANT_READ/WRITE) by deadline.
  void WaitTls(int error, int64_t deadline);

  int fd_;
  ssl_st* ssl_ = nullptr;
  size_t maxFrame_;
  size_t maxMemory_;
  TMemoryBudget* frameBudget_ = nullptr;
  TMemoryBudget* messageBudget_ = nullptr;
  size_t messageTaken_ = 0;  // of messageBudget_, by the last message
};

// The memory a frame being received may take without the shared budget.
inline constexpr size_t kUnsharedFrameMemory = size_t{64} << 10;

// Splits "ADDRESS:PORT" (the port may be missing: defaultPort).
void ParseAddressPort(const std::string& text, int defaultPort, std::string& address, int& port);

// Whether every address the name or number stands for is a loopback one
// (127.0.0.0/8, ::1); false for one that cannot be resolved.
bool IsLoopbackAddress(const std::string& address);

// Connects to address:port within timeoutMs, from the local address source
// when one is given. ESocketError naming the address.
int ConnectTcp(const std::string& address, int port, int timeoutMs = 10000, const std::string& source = "");
// Binds and listens; the port actually bound is returned in *boundPort (for
// port 0). ESocketError naming the address.
int ListenTcp(const std::string& address, int port, int backlog, int* boundPort);

}  // namespace net
