// Frames over TLS on a socket pair: they travel, and writing to a peer that
// has gone is an error of the call, not a SIGPIPE that ends the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>
#include <thread>

#include "platform/net/Frames.h"
#include "platform/net/Tls.h"
#include "support/TempFolder.h"

namespace {

TEST(Tls, FramesTravelAndAGonePeerIsAnErrorNotASignal) {
  // The default action of SIGPIPE, as in a program that does not ignore it.
  struct sigaction deflt {}, saved{};
  deflt.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &deflt, &saved);
  test_support::TempFolder keys;
  const std::string cert = keys.Path("c.pem"), key = keys.Path("c.key");
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=peer -keyout '" + key +
                              "' -out '" + cert + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto server = std::make_unique<net::TFrameSocket>(fds[0]);
  net::TFrameSocket client(fds[1]);
  auto serverContext = net::TTlsContext::Server(cert, key);
  std::thread accepting([&] { server->StartTls(*serverContext, "", 10000); });
  client.StartTls(*net::TTlsContext::Client(cert, true), "", 10000);
  accepting.join();
  EXPECT_TRUE(client.Encrypted());

  client.Send(Variant::ArrayOf({"hello", 1}));
  Variant got;
  ASSERT_TRUE(server->Receive(got, 5000));
  EXPECT_EQ(VarToStr(got.At(got.LowBound())), "hello");

  server.reset();
  const std::string big(1 << 20, 'x');
  EXPECT_THROW(
      for (int i = 0; i < 64; ++i) client.Send(Variant(big)), net::ESocketError);
  sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
