#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>

#include "platform/net/Frames.h"

namespace {

// Two frame sockets joined to each other, each with its own largest frame.
struct SocketPair {
  SocketPair(size_t sendMax, size_t receiveMax) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    sender = std::make_unique<net::TFrameSocket>(fds[0], sendMax);
    receiver = std::make_unique<net::TFrameSocket>(fds[1], receiveMax);
  }
  std::unique_ptr<net::TFrameSocket> sender, receiver;
};

// A text message whose encoding is exactly size bytes (type byte, length, text).
Variant MessageOfSize(size_t size) { return Variant(std::string(size - 5, 'x')); }

std::string Header(uint32_t length) { return std::string(reinterpret_cast<const char*>(&length), 4); }

}  // namespace

// The largest frame is allowed, one byte more is not; the same bound on both sides.
TEST(Frames, TheLargestFrameIsAllowedAndOneByteMoreIsNot) {
  struct Case {
    uint64_t length;
    size_t maxFrame;
    bool allowed;
  } cases[] = {
      {net::kDefaultMaxFrame, net::kDefaultMaxFrame, true},
      {net::kDefaultMaxFrame + 1, net::kDefaultMaxFrame, false},
      {1, net::kDefaultMaxFrame, true},
      {0, net::kDefaultMaxFrame, false},
      {UINT32_MAX, net::kDefaultMaxFrame, false},
      {4096, 4096, true},
      {4097, 4096, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(net::FrameLengthAllowed(c.length, c.maxFrame), c.allowed) << c.length << " of " << c.maxFrame;

  constexpr size_t kMax = 1000;
  for (size_t size : {kMax - 1, kMax, kMax + 1}) {
    SCOPED_TRACE(size);
    bool fits = size <= kMax;
    // The receiver's bound: the sender may send anything.
    {
      SocketPair pair(kMax * 2, kMax);
      pair.sender->Send(MessageOfSize(size));
      Variant got;
      if (fits) {
        ASSERT_TRUE(pair.receiver->Receive(got, 2000, 2000));
        EXPECT_EQ(got.AsString().size(), size - 5);
      } else {
        EXPECT_THROW(pair.receiver->Receive(got, 2000, 2000), EWireError);
      }
    }
    // The sender's bound.
    {
      SocketPair pair(kMax, kMax * 2);
      if (fits) {
        EXPECT_NO_THROW(pair.sender->Send(MessageOfSize(size)));
      } else {
        EXPECT_THROW(pair.sender->Send(MessageOfSize(size)), EWireError);
      }
    }
  }
}

// The buffer of a frame grows as its bytes arrive: frames around the steps
// of its growth come back whole, also when their bytes come in pieces.
TEST(Frames, FramesArrivingInPiecesComeBackWhole) {
  for (size_t size : {size_t{5}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{131073}, size_t{300001}}) {
    SCOPED_TRACE(size);
    SocketPair pair(size_t{1} << 20, size_t{1} << 20);
    std::string text(size - 5, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    std::string frame = Header(static_cast<uint32_t>(size)) + EncodeVariant(Variant(text));
    std::thread writer([&] {
      // Pieces of odd sizes with pauses, so that reads end anywhere.
      for (size_t at = 0; at < frame.size(); at += 40000) {
        pair.sender->SendRaw(std::string_view(frame).substr(at, 40000));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    Variant got;
    ASSERT_TRUE(pair.receiver->Receive(got, 5000, 5000));
    writer.join();
    EXPECT_TRUE(got.AsString() == text);
  }
}

// A frame announced and not finished is an error, whatever its size; the
// receiver's bound on memory refuses a message that would decode too large.
TEST(Frames, UnfinishedAndTooLargeMessagesAreRefused) {
  {
    SocketPair pair(net::kDefaultMaxFrame, net::kDefaultMaxFrame);
    pair.sender->SendRaw(Header(static_cast<uint32_t>(net::kDefaultMaxFrame)) + std::string("\x09", 1));
    shutdown(pair.sender->Handle(), SHUT_WR);
    Variant got;
    EXPECT_THROW(pair.receiver->Receive(got, 2000, 2000), EWireError);
  }
  {
    // 100 empty elements: 106 bytes, and 101 values once decoded.
    Variant list = Variant::CreateArray(0, 99);
    std::string payload = EncodeVariant(list);
    for (size_t memory : {101 * sizeof(Variant), 101 * sizeof(Variant) - 1}) {
      SocketPair pair(1000, 1000);
      pair.receiver->SetLimits(1000, memory);
      pair.sender->SendRaw(Header(static_cast<uint32_t>(payload.size())) + payload);
      Variant got;
      if (memory == 101 * sizeof(Variant)) {
        ASSERT_TRUE(pair.receiver->Receive(got, 2000, 2000));
        EXPECT_EQ(got.HighBound(), 99);
      } else {
        EXPECT_THROW(pair.receiver->Receive(got, 2000, 2000), EWireError);
      }
    }
  }
}

// Frames take the memory they buffer beyond 64 KiB from a budget their
// sockets share: a frame that fits it exactly comes in, one byte more is read
// whole and refused with EMemoryBusy, the memory goes back either way, and
// the next frame on the same connection comes in.
TEST(Frames, FramesBufferWithinTheBudgetSocketsShare) {
  constexpr size_t kBudget = 100 << 10;
  net::TMemoryBudget frames(kBudget);
  for (size_t size : {net::kUnsharedFrameMemory + kBudget, net::kUnsharedFrameMemory + kBudget + 1}) {
    SCOPED_TRACE(size);
    SocketPair pair(size_t{1} << 20, size_t{1} << 20);
    pair.receiver->SetBudgets(&frames, nullptr);
    std::thread writer([&] {
      pair.sender->Send(MessageOfSize(size));
      pair.sender->Send(Variant("next"));
    });
    Variant got;
    if (size <= net::kUnsharedFrameMemory + kBudget) {
      ASSERT_TRUE(pair.receiver->Receive(got, 5000, 5000));
      EXPECT_EQ(got.AsString().size(), size - 5);
    } else {
      try {
        pair.receiver->Receive(got, 5000, 5000);
        ADD_FAILURE() << "taken";
      } catch (const EMemoryBusy& e) {
        EXPECT_NE(e.Message().find(std::to_string(kBudget)), std::string::npos) << e.Message();
      }
    }
    EXPECT_EQ(frames.Used(), 0u);
    ASSERT_TRUE(pair.receiver->Receive(got, 5000, 5000));
    EXPECT_EQ(got.AsString(), "next");
    writer.join();
  }
}

// Received messages take the memory they are decoded into beyond 1 MiB from
// a budget their sockets share until they are released: while one socket
// holds its message, another's is refused; once released, it comes in.
TEST(Frames, MessagesHeldTakeFromTheBudgetUntilReleased) {
  net::TMemoryBudget messages(size_t{1} << 20);
  const Variant large(std::string((size_t{7} << 18), 'x'));  // 1.75 MiB
  SocketPair first(size_t{4} << 20, size_t{4} << 20), second(size_t{4} << 20, size_t{4} << 20);
  first.receiver->SetBudgets(nullptr, &messages);
  second.receiver->SetBudgets(nullptr, &messages);
  std::thread writer([&] {
    first.sender->Send(large);
    second.sender->Send(large);
    second.sender->Send(large);
  });
  Variant held, got;
  ASSERT_TRUE(first.receiver->Receive(held, 5000, 5000));
  EXPECT_GT(messages.Used(), 0u);
  EXPECT_THROW(second.receiver->Receive(got, 5000, 5000), EMemoryBusy);
  first.receiver->ReleaseMessage();
  EXPECT_EQ(messages.Used(), 0u);
  ASSERT_TRUE(second.receiver->Receive(got, 5000, 5000));
  EXPECT_EQ(got.AsString().size(), large.AsString().size());
  writer.join();
  // Small messages take nothing of it.
  second.receiver->ReleaseMessage();
  first.sender->Send(Variant(std::string(1000, 'y')));
  ASSERT_TRUE(first.receiver->Receive(got, 5000, 5000));
  EXPECT_EQ(messages.Used(), 0u);
}

// Only loopback addresses may be served without TLS.
TEST(Frames, LoopbackAddresses) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true}, {"127.1.2.3", true}, {"::1", true},         {"localhost", true},
      {"0.0.0.0", false},  {"::", false},       {"10.0.0.1", false},   {"128.0.0.1", false},
      {"", false},         {"no-such-host.invalid", false},
  };
  for (const auto& c : cases) EXPECT_EQ(net::IsLoopbackAddress(c.address), c.loopback) << c.address;
}
