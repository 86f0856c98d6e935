// Fuzz target of the wire: the bytes a client may send, fed through the frame
// reader and the variant decoder. Anything but a clean result or EWireError /
// ESocketError is a fault.
//
// With clang the target links libFuzzer:
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja && cmake --build build-fuzz --target fuzz_wire
//   build-fuzz/bin/fuzz_wire -max_total_time=60
// Other compilers get a driver that runs the files named on the command line,
// or a fixed-seed run of random inputs without arguments.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/Frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // The decoder alone.
  try {
    DecodeVariant(bytes);
  } catch (const EWireError&) {
  }
  // The frame reader on a socket, with a small frame bound.
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = write(fds[0], bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fds[0]);
  net::TFrameSocket reader(fds[1], 1 << 16);
  try {
    Variant message;
    while (reader.Receive(message, 100, 100)) {
    }
  } catch (const EWireError&) {
  } catch (const net::ESocketError&) {
  }
  return 0;
}
