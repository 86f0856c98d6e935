#pragma once
// Length-prefixed frames over a TCP socket, each carrying one encoded Variant
// (VariantCodec.h), and the handshake that opens a connection.
//
// A frame is a 32-bit little-endian payload length followed by the payload.
// A length of 0 or above the receiver's maximum frame size is refused
// (EWireError) and the receiver drops the connection.
//
// Handshake, the first frame each way:
//   client: ["PMV21", protocol version, server object name]
//   server: ["PMV21", protocol version]            accepted
//           ["PMV21", 0, reason]                   refused; the server closes
// Calls after it:
//   client: [member, kind (0 method, 1 get, 2 put), arguments (array)]
//   server: [0, result, arguments as the callee left them]
//           [1, exception class, message]

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/VariantCodec.h"

namespace net {

inline constexpr const char* kProtocolName = "PMV21";
inline constexpr int kProtocolVersion = 1;
inline constexpr size_t kDefaultMaxFrame = size_t{64} << 20;
// The application server's usual port (211 would need privileges).
inline constexpr int kDefaultPort = 2110;

// A socket could not be opened, connected or used.
PMV21_DECLARE_EXCEPTION(ESocketError, Exception);

// One connected socket that sends and receives frames; closes it with itself.
class TFrameSocket {
 public:
  explicit TFrameSocket(int fd, size_t maxFrame = kDefaultMaxFrame);
  ~TFrameSocket();
  TFrameSocket(const TFrameSocket&) = delete;
  TFrameSocket& operator=(const TFrameSocket&) = delete;

  // Sends one frame. ESocketError when the peer is gone.
  void Send(const Variant& message);
  void SendRaw(std::string_view payload);
  // Receives one frame. False when the peer closed the connection before a
  // frame began (or Shutdown was called). EWireError for a malformed or
  // oversized frame, ESocketError for a time-out or a broken connection.
  // idleTimeoutMs bounds the wait for a frame to begin, frameTimeoutMs the
  // rest of it; -1 waits for ever.
  bool Receive(Variant& message, int idleTimeoutMs = -1, int frameTimeoutMs = 30000);

  // Ends reading and writing from any thread: a blocked Receive returns.
  void Shutdown();
  int Handle() const { return fd_; }
  size_t MaxFrame() const { return maxFrame_; }

 private:
  // Reads exactly n bytes; false on a clean close before the first byte when
  // allowClose is set.
  bool ReadExact(char* buffer, size_t n, int timeoutMs, bool allowClose);

  int fd_;
  size_t maxFrame_;
};

// Splits "ADDRESS:PORT" (the port may be missing: defaultPort).
void ParseAddressPort(const std::string& text, int defaultPort, std::string& address, int& port);

// Connects to address:port within timeoutMs. ESocketError naming the address.
int ConnectTcp(const std::string& address, int port, int timeoutMs = 10000);
// Binds and listens; the port actually bound is returned in *boundPort (for
// port 0). ESocketError naming the address.
int ListenTcp(const std::string& address, int port, int backlog, int* boundPort);

}  // namespace net
