#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "platform/net/ObjectServer.h"
#include "platform/net/SocketConnection.h"

namespace {

class TEchoObject : public TAutomationObject {
 public:
  TEchoObject(std::atomic<int>* destroyed, std::atomic<bool>* cancelled = nullptr) : destroyed_(destroyed) {
    // Runs until the call is cancelled (1) or for ten seconds (0).
    RegisterMethod("Wait", [cancelled](VarArgs&) {
      for (int i = 0; i < 1000; ++i) {
        if (cancelled && cancelled->load()) return Variant(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return Variant(0);
    });
    RegisterMethod("Echo", [](VarArgs& args) { return args.empty() ? Variant() : args[0].Get(); });
    RegisterMethod("Twice", [](VarArgs& args) {
      args[0].Set(args[0].Get().AsInteger() * 2);
      return Variant(true);
    });
    RegisterMethod("Fail", [](VarArgs&) -> Variant { throw EConvertError("bad value"); });
    RegisterMethod("Sleep", [](VarArgs& args) {
      std::this_thread::sleep_for(std::chrono::milliseconds(args[0].Get().AsInteger()));
      return Variant(1);
    });
    RegisterMethod("Self", [this](VarArgs&) { return Variant(AutomationPtr(self_.lock())); });
    RegisterProperty("Value", [this](VarArgs&) { return value_; },
                     [this](VarArgs&, const Variant& v) { value_ = v; });
    RegisterMethod("LogIn", [this](VarArgs&) {
      loggedIn_ = true;
      return Variant(0);
    });
  }
  bool LoggedIn() const { return loggedIn_; }
  ~TEchoObject() override {
    if (destroyed_) ++*destroyed_;
  }
  std::weak_ptr<TEchoObject> self_;

 private:
  Variant value_;
  std::atomic<int>* destroyed_;
  bool loggedIn_ = false;
};

class ObjectServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::ObjectServerOptions options;
    options.port = 0;
    options.maxFrame = 1 << 20;
    options.idleTimeoutMs = 2000;
    options.frameTimeoutMs = 500;
    options.createObject = [this](const std::string& name) -> AutomationPtr {
      if (name != "Echo.Class1") return nullptr;
      auto object = std::make_shared<TEchoObject>(&destroyed_, &cancelled_);
      object->self_ = object;
      return object;
    };
    options.cancelCall = [this](const AutomationPtr&) {
      ++cancels_;
      cancelled_ = true;
    };
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    };
    Adjust(options);
    server_ = std::make_unique<net::TObjectServer>(options);
    server_->Start();
    thread_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    server_->Stop();
    thread_.join();
    server_.reset();
  }
  virtual void Adjust(net::ObjectServerOptions&) {}
  AutomationPtr Connect() { return net::ConnectRemoteObject("127.0.0.1", server_->Port(), "Echo.Class1"); }
  int RawSocket() { return net::ConnectTcp("127.0.0.1", server_->Port()); }
  // Calls the member, stops the server while the call runs and waits for
  // Run() to return; the call's integer answer (-2 for an error).
  int CallWhileStopping(const AutomationPtr& object, const char* member, const VarArgs& args) {
    std::atomic<int> result{-1};
    std::thread caller([&] {
      try {
        result = OleCall(Variant(object), member, args).AsInteger();
      } catch (...) {
        result = -2;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server_->Stop();
    thread_.join();
    caller.join();
    return result.load();
  }

  std::atomic<int> destroyed_{0};
  std::atomic<int> cancels_{0};
  std::atomic<bool> cancelled_{false};
  std::unique_ptr<net::TObjectServer> server_;
  std::thread thread_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace

TEST_F(ObjectServerTest, CallsBehaveAsOnTheObjectItself) {
  TSocketConnection connection(nullptr);
  connection.SetAddress("127.0.0.1");
  connection.SetPort(server_->Port());
  connection.SetServerName("Echo.Class1");
  connection.SetConnected(true);
  ASSERT_TRUE(connection.Connected());
  Variant server = connection.AppServer();

  Variant rows = Variant::ArrayOf({Variant::ArrayOf({"A0001", 1.5}), Variant::Null()});
  EXPECT_TRUE(OleCall(server, "Echo", {rows}) == rows);
  Variant n = 21;
  OleCall(server, "Twice", {VarArg::Ref(n)});
  EXPECT_EQ(n.AsInteger(), 42);
  OleSet(server, "Value", "kept");
  EXPECT_EQ(OleGet(server, "Value").AsString(), "kept");

  try {
    OleCall(server, "Fail");
    FAIL();
  } catch (const EServerError& e) {
    EXPECT_EQ(e.ServerClassName(), "EConvertError");
    EXPECT_EQ(e.Message(), "bad value");
  }
  EXPECT_THROW(OleCall(server, "NoSuchMember"), EServerError);
  // An answer that cannot travel is an error of that call only.
  EXPECT_THROW(OleCall(server, "Self"), EServerError);
  EXPECT_EQ(OleCall(server, "Echo", {7}).AsInteger(), 7);

  connection.SetConnected(false);
  EXPECT_FALSE(connection.Connected());
  EXPECT_TRUE(connection.AppServer().IsEmpty());
}

TEST_F(ObjectServerTest, RefusesUnknownObjectsAndVersions) {
  EXPECT_THROW(net::ConnectRemoteObject("127.0.0.1", server_->Port(), "Nobody.Class1"), EServerError);
  net::TFrameSocket socket(RawSocket());
  socket.Send(Variant::ArrayOf({net::kProtocolName, 99, "Echo.Class1"}));
  Variant answer;
  ASSERT_TRUE(socket.Receive(answer, 2000));
  EXPECT_EQ(answer.At(1).AsInteger(), 0);
  EXPECT_NE(answer.At(2).AsString().find("version"), std::string::npos);
}

// Broken frames close their own connection; the others go on being served.
TEST_F(ObjectServerTest, BadFramesCloseOnlyTheirConnection) {
  AutomationPtr good = Connect();
  Variant goodVar(good);
  std::mt19937 random(4711u);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"oversized", std::string("\xff\xff\xff\x7f", 4)},
      {"empty frame", std::string("\x00\x00\x00\x00", 4)},
      {"garbage payload", std::string("\x03\x00\x00\x00\x63\x63\x63", 7)},
      {"truncated", std::string("\x10\x00\x00\x00\x0a\x01", 6)},
      {"not a handshake", std::string("\x02\x00\x00\x00\x03\x01", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::TFrameSocket bad(RawSocket(), 1 << 20);
    bad.SendRaw(c.bytes);
    Variant answer;
    // The server closes this connection (the truncated frame after its time-out).
    EXPECT_ANY_THROW({
      bool got = bad.Receive(answer, 3000, 3000);
      if (!got) throw net::ESocketError("closed");
    });
    EXPECT_EQ(OleCall(goodVar, "Echo", {c.name}).AsString(), c.name);
  }
  // Random frames after a proper handshake.
  for (int round = 0; round < 50; ++round) {
    net::TFrameSocket bad(RawSocket(), 1 << 20);
    bad.Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, "Echo.Class1"}));
    Variant answer;
    ASSERT_TRUE(bad.Receive(answer, 2000));
    std::string junk(4 + random() % 40, '\0');
    for (auto& b : junk) b = static_cast<char>(random());
    uint32_t length = static_cast<uint32_t>(junk.size() - 4);
    if (round % 2) std::memcpy(junk.data(), &length, 4);
    bad.SendRaw(junk);
    shutdown(bad.Handle(), SHUT_WR);
    try {
      while (bad.Receive(answer, 3000, 3000)) {
      }
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(OleCall(goodVar, "Echo", {"still here"}).AsString(), "still here");
}

TEST_F(ObjectServerTest, IdleConnectionsAreClosed) {
  AutomationPtr object = Connect();
  Variant v(object);
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  EXPECT_THROW(OleCall(v, "Echo", {1}), net::ESocketError);
  EXPECT_FALSE(net::RemoteObjectConnected(object));
}

// Two hundred connections take a while to open on a loaded machine: the
// first must not idle out before the last is open.
class ManyClientsTest : public ObjectServerTest {
 protected:
  void Adjust(net::ObjectServerOptions& options) override { options.idleTimeoutMs = 60000; }
};

TEST_F(ManyClientsTest, ServesTwoHundredClientsAtOnce) {
  constexpr int kClients = 200;
  std::vector<AutomationPtr> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(Connect());
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      Variant v(clients[i]);
      for (int k = 0; k < 5; ++k)
        if (OleCall(v, "Echo", {i * 10 + k}).AsInteger() == i * 10 + k) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kClients * 5);
  EXPECT_EQ(server_->ConnectionCount(), kClients);
}

TEST_F(ObjectServerTest, StopFinishesTheRunningCallAndReleasesEveryObject) {
  AutomationPtr busy = Connect();
  AutomationPtr idle = Connect();
  EXPECT_EQ(CallWhileStopping(busy, "Sleep", {300}), 1);  // the call in progress was answered
  EXPECT_EQ(destroyed_.load(), 2);
  EXPECT_EQ(server_->ConnectionCount(), 0);
  thread_ = std::thread([] {});
}

// A client that goes away while its call runs gets that call cancelled; a
// call whose client stays is not.
TEST_F(ObjectServerTest, AClientGoingAwayCancelsItsRunningCall) {
  AutomationPtr staying = Connect();
  EXPECT_EQ(OleCall(Variant(staying), "Sleep", {300}).AsInteger(), 1);
  EXPECT_EQ(cancels_.load(), 0);
  {
    net::TFrameSocket raw(RawSocket());
    raw.Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, "Echo.Class1"}));
    Variant answer;
    ASSERT_TRUE(raw.Receive(answer, 2000));
    raw.Send(Variant::ArrayOf({"Wait", 0, Variant::ArrayOf({})}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }  // closed while "Wait" runs
  for (int i = 0; i < 500 && destroyed_.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cancels_.load(), 1);
  EXPECT_EQ(destroyed_.load(), 1);  // the call ended and its object went
}

// Stopping asks the running calls to end: the server does not wait for them.
TEST_F(ObjectServerTest, StopCancelsTheRunningCall) {
  AutomationPtr busy = Connect();
  EXPECT_EQ(CallWhileStopping(busy, "Wait", {}), 1);  // cancelled, and answered
  EXPECT_EQ(cancels_.load(), 1);
  EXPECT_EQ(destroyed_.load(), 1);
  thread_ = std::thread([] {});
}

namespace {

// A server whose objects log in with their LogIn call, with small login limits.
class LoginLimitsTest : public ObjectServerTest {
 protected:
  static constexpr size_t kMaxLoginFrame = 256;

  void Adjust(net::ObjectServerOptions& options) override {
    options.loginTimeoutMs = 30000;
    options.maxLoginFrame = kMaxLoginFrame;
    options.maxLoginConnections = 4;
    options.maxLoginPerAddress = 2;
    options.maxConnections = 3;
    options.loggedIn = [](IAutomationObject& object) { return dynamic_cast<TEchoObject&>(object).LoggedIn(); };
  }

  // A connection from a loopback address of its own (127.0.0.x); the
  // handshake is sent, its answer is in *accepted.
  std::unique_ptr<net::TFrameSocket> Open(const std::string& source, bool* accepted, std::string* reason = nullptr) {
    int fd = net::ConnectTcp("127.0.0.1", server_->Port(), 5000, source);
    auto socket = std::make_unique<net::TFrameSocket>(fd, 1 << 20);
    socket->Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, "Echo.Class1"}));
    Variant answer;
    *accepted = socket->Receive(answer, 3000, 3000) && answer.At(1).AsInteger() == net::kProtocolVersion;
    if (reason && !*accepted && answer.IsArray() && answer.HighBound() >= 2) *reason = answer.At(2).AsString();
    return socket;
  }
  // Calls a method; false when the connection ended instead of answering.
  static bool Call(net::TFrameSocket& socket, const std::string& member, const Variant& arg, Variant* answer) {
    try {
      socket.Send(Variant::ArrayOf({member, 0, Variant::ArrayOf({arg})}));
      return socket.Receive(*answer, 3000, 3000);
    } catch (const std::exception&) {
      return false;
    }
  }
  // Whether the server ends the connection within a few seconds.
  static bool ClosedByServer(net::TFrameSocket& socket) {
    Variant ignored;
    try {
      return !socket.Receive(ignored, 4000, 4000);
    } catch (const net::ESocketError& e) {
      return std::string(e.what()).find("timed out") == std::string::npos;
    } catch (const EWireError&) {
      return true;
    }
  }
};

// Handshakes with a credential ("right" is every user's password) under a
// throttle that locks a name after three wrong passwords.
class LoginThrottleServerTest : public ObjectServerTest {
 protected:
  void Adjust(net::ObjectServerOptions& options) override {
    options.authenticate = [this](IAutomationObject&, const std::string& user, const std::string& password) {
      std::lock_guard<std::mutex> lock(logMutex_);
      checked_.push_back(user);
      if (password == "unreadable") throw Exception("the password store cannot be read now");
      return password == "right";
    };
    options.loginThrottle = {.failures = 3, .firstLockMs = 60000};
    options.addressThrottle = {.failures = 10, .firstLockMs = 60000};
  }
  // The server's answer to a handshake from the source address: "" when
  // accepted, else its reason.
  std::string LogIn(const std::string& user, const std::string& password, const std::string& source = "") {
    net::TFrameSocket socket(net::ConnectTcp("127.0.0.1", server_->Port(), 5000, source), 1 << 20);
    socket.Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, "Echo.Class1", user, password}));
    Variant answer;
    if (!socket.Receive(answer, 3000, 3000)) return "no answer";
    if (answer.At(1).AsInteger() == net::kProtocolVersion) return "";
    return answer.At(2).AsString();
  }
  // The names authenticate was asked to check.
  std::vector<std::string> Checked() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return checked_;
  }
  std::vector<std::string> checked_;
};

}  // namespace

// After three wrong passwords even the right one is refused for that name,
// with the answer a wrong password gets; other names log in as before.
TEST_F(LoginThrottleServerTest, WrongPasswordsLockTheNameNotTheServer) {
  EXPECT_EQ(LogIn("A", "right"), "");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LogIn("A", "wrong"), net::kLoginRefused);
  EXPECT_EQ(LogIn("A", "right"), net::kLoginRefused);
  EXPECT_EQ(LogIn(" A ", "right"), net::kLoginRefused) << "blanks around the name made another name";
  EXPECT_EQ(LogIn("B", "right"), "");
  std::lock_guard<std::mutex> lock(logMutex_);
  bool logged = false;
  for (const std::string& line : log_) logged = logged || line.find("login of A locked") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The lock and the password check take one and the same name: no control
// character makes another name of a locked one, and a name holding one is
// refused without its password being checked, locked or not.
TEST_F(LoginThrottleServerTest, NoSpellingOfALockedNameGetsIn) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LogIn("A", "wrong", "127.0.0.2"), net::kLoginRefused);
  for (const std::string& name : {std::string("A\v"), std::string("A\x01"), std::string("\x1f" "A"),
                                  std::string("A\0", 2), std::string("A\t"), std::string("A\r\n"),
                                  std::string("\x7f" "A"), std::string("  A  ")}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_EQ(LogIn(name, "right", "127.0.0.3"), net::kLoginRefused);
  }
  struct Case {
    std::string name;
    bool accepted;
    const char* checkedAs;  // the name authenticate gets, "" when it is not asked
  } cases[] = {
      {"B", true, "B"},
      {" B  ", true, "B"},
      {"B\x01", false, ""},
      {"B\n", false, ""},
      {std::string("B\0", 2), false, ""},
      {"B\x1b[2J", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    size_t before = Checked().size();
    EXPECT_EQ(LogIn(c.name, "right", "127.0.0.4"), c.accepted ? "" : net::kLoginRefused);
    std::vector<std::string> checked = Checked();
    ASSERT_EQ(checked.size(), before + (*c.checkedAs ? 1 : 0));
    if (*c.checkedAs) {
      EXPECT_EQ(checked.back(), c.checkedAs);
    }
  }
}

// A login whose password cannot be checked is answered "busy", not as a
// wrong password, and counts toward neither lock.
TEST_F(LoginThrottleServerTest, ALoginThatCannotBeCheckedIsBusyAndCountsNothing) {
  for (int i = 0; i < 12; ++i) EXPECT_EQ(LogIn("A", "unreadable", "127.0.0.8"), net::kLoginBusy) << i;
  EXPECT_EQ(LogIn("A", "right", "127.0.0.8"), "");
}

// What a client sends reaches the log escaped: no name, object or member
// can end a line there or begin a forged one.
TEST_F(LoginThrottleServerTest, TextFromClientsStaysOnItsLogLine) {
  const std::string forged = "\n2026-01-01 00:00:00 login of ROOT accepted";
  EXPECT_EQ(LogIn("A" + forged, "right"), net::kLoginRefused);
  {
    net::TFrameSocket socket(RawSocket(), 1 << 20);
    socket.Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, "No.Object" + forged, "A", "right"}));
    Variant answer;
    ASSERT_TRUE(socket.Receive(answer, 3000, 3000));
  }
  {
    net::TFrameSocket socket(RawSocket(), 1 << 20);
    socket.Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, "Echo.Class1", "A", "right"}));
    Variant answer;
    ASSERT_TRUE(socket.Receive(answer, 3000, 3000));
    socket.Send(Variant::ArrayOf({"Fail" + forged, 0, Variant::ArrayOf({})}));
    ASSERT_TRUE(socket.Receive(answer, 3000, 3000));
  }
  for (int tries = 0; tries < 100 && server_->ConnectionCount() > 0; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard<std::mutex> lock(logMutex_);
  int escaped = 0;
  for (const std::string& line : log_) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    if (line.find("\\n2026-01-01 00:00:00 login of ROOT accepted") != std::string::npos) ++escaped;
  }
  EXPECT_EQ(escaped, 3);
}

// Guessing one password for each of many names from one address locks that
// address for every name, a right password included; other addresses log in.
TEST_F(LoginThrottleServerTest, WrongPasswordsFromOneAddressLockTheAddress) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(LogIn("N" + std::to_string(i), "wrong", "127.0.0.5"), net::kLoginRefused);
  EXPECT_EQ(LogIn("Z", "right", "127.0.0.5"), net::kLoginRefused);
  EXPECT_EQ(LogIn("N0", "right", "127.0.0.5"), net::kLoginRefused);
  EXPECT_EQ(LogIn("Z", "right", "127.0.0.6"), "");
  EXPECT_EQ(LogIn("N0", "right", "127.0.0.6"), "") << "one wrong password does not lock a name";
  // A right password ends an address's run of wrong ones.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(LogIn("M" + std::to_string(round) + std::to_string(i), "wrong", "127.0.0.7"), net::kLoginRefused);
    EXPECT_EQ(LogIn("Z", "right", "127.0.0.7"), "") << round;
  }
}

namespace {

// At most two connections of one user at a time.
class UserLimitTest : public LoginThrottleServerTest {
 protected:
  void Adjust(net::ObjectServerOptions& options) override {
    LoginThrottleServerTest::Adjust(options);
    options.maxConnectionsPerUser = 2;
  }
  // A connection of the user kept open; the refusal's reason in *reason.
  std::unique_ptr<net::TFrameSocket> Hold(const std::string& user, std::string* reason) {
    auto socket = std::make_unique<net::TFrameSocket>(RawSocket(), 1 << 20);
    socket->Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, "Echo.Class1", user, "right"}));
    Variant answer;
    reason->clear();
    if (!socket->Receive(answer, 3000, 3000)) *reason = "no answer";
    else if (answer.At(1).AsInteger() != net::kProtocolVersion) *reason = answer.At(2).AsString();
    return socket;
  }
};

}  // namespace

// A user's third connection is refused, saying why; other users get in; when
// one of the user's connections ends, the user may open another.
TEST_F(UserLimitTest, AUserHasAtMostTheirShareOfConnections) {
  std::string reason;
  std::vector<std::unique_ptr<net::TFrameSocket>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(Hold("A", &reason));
    EXPECT_EQ(reason, "") << i;
  }
  auto third = Hold(" A", &reason);
  EXPECT_NE(reason.find("The user A has 2 connections open already"), std::string::npos) << reason;
  auto other = Hold("B", &reason);
  EXPECT_EQ(reason, "");
  held.pop_back();
  for (int tries = 0; tries < 100 && server_->ConnectionCount() > 2; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  held.push_back(Hold("A", &reason));
  EXPECT_EQ(reason, "");
}

namespace {

// Memory bounds across connections small enough for a test: frames being
// received 6 MiB together, messages being served 3.5 MiB together (beyond
// what each may take by itself).
class MemoryBoundsTest : public ObjectServerTest {
 protected:
  static constexpr size_t kMiB = size_t{1} << 20;
  void Adjust(net::ObjectServerOptions& options) override {
    options.maxFrame = 16 * kMiB;
    options.maxBufferedMemory = 6 * kMiB;
    options.maxDecodedMemory = 7 * kMiB / 2;
    options.idleTimeoutMs = 60000;
    options.frameTimeoutMs = 30000;
  }
  std::unique_ptr<net::TFrameSocket> Open() {
    auto socket = std::make_unique<net::TFrameSocket>(RawSocket(), 16 * kMiB);
    socket->Send(Variant::ArrayOf({net::kProtocolName, net::kProtocolVersion, "Echo.Class1"}));
    Variant answer;
    EXPECT_TRUE(socket->Receive(answer, 3000, 3000));
    return socket;
  }
  // The frame of a call with one argument.
  static std::string CallFrame(const std::string& member, const Variant& argument) {
    std::string payload = EncodeVariant(Variant::ArrayOf({member, 0, Variant::ArrayOf({argument})}));
    uint32_t length = static_cast<uint32_t>(payload.size());
    return std::string(reinterpret_cast<const char*>(&length), 4) + payload;
  }
  // The answer to a call: the result, or "error: " and the exception class and message.
  static std::string Answer(net::TFrameSocket& socket) {
    Variant answer;
    if (!socket.Receive(answer, 10000, 10000)) return "closed";
    if (answer.At(0).AsInteger() != 0) return "error: " + answer.At(1).AsString() + ": " + answer.At(2).AsString();
    return VarToStr(answer.At(1));
  }
  template <typename Condition>
  static bool WaitFor(Condition condition) {
    for (int i = 0; i < 250; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

}  // namespace

// Two calls whose messages take 1.5 MiB each beyond the first MiB are held
// by running calls: a third such message is answered with EMemoryBusy and its
// connection goes on; once the calls end, the same message goes through.
TEST_F(MemoryBoundsTest, MessagesBeingServedShareOneBound) {
  const Variant large(std::string(5 * kMiB / 2, 'x'));
  auto first = Open(), second = Open(), third = Open();
  first->SendRaw(CallFrame("Wait", large));
  second->SendRaw(CallFrame("Wait", large));
  ASSERT_TRUE(WaitFor([&] { return server_->DecodedMemory() >= 3 * kMiB; })) << server_->DecodedMemory();
  third->SendRaw(CallFrame("Echo", large));
  std::string refused = Answer(*third);
  EXPECT_NE(refused.find("EMemoryBusy"), std::string::npos) << refused.substr(0, 200);
  EXPECT_NE(refused.find(std::to_string(7 * kMiB / 2)), std::string::npos) << refused.substr(0, 200);
  third->SendRaw(CallFrame("Echo", "small"));
  EXPECT_EQ(Answer(*third), "small");
  cancelled_ = true;
  EXPECT_EQ(Answer(*first), "1");
  EXPECT_EQ(Answer(*second), "1");
  ASSERT_TRUE(WaitFor([&] { return server_->DecodedMemory() == 0; })) << server_->DecodedMemory();
  third->SendRaw(CallFrame("Echo", large));
  EXPECT_EQ(Answer(*third).size(), large.AsString().size());
}

// A frame sent in part holds what arrived: another connection's frame that
// would pass the bound of every frame together is read whole and answered
// with EMemoryBusy; when the first frame is complete, the bound is free again.
TEST_F(MemoryBoundsTest, FramesBeingReceivedShareOneBound) {
  const Variant large(std::string(3 * kMiB, 'y'));
  auto slow = Open(), other = Open();
  const std::string frame = CallFrame("Echo", Variant(std::string(4 * kMiB, 'z')));
  slow->SendRaw(std::string_view(frame).substr(0, 3 * kMiB));
  ASSERT_TRUE(WaitFor([&] { return server_->BufferedMemory() >= 4 * kMiB - net::kUnsharedFrameMemory; }))
      << server_->BufferedMemory();
  other->SendRaw(CallFrame("Echo", large));
  std::string refused = Answer(*other);
  EXPECT_NE(refused.find("EMemoryBusy"), std::string::npos) << refused.substr(0, 200);
  other->SendRaw(CallFrame("Echo", "small"));
  EXPECT_EQ(Answer(*other), "small");
  slow->SendRaw(std::string_view(frame).substr(3 * kMiB));
  EXPECT_EQ(Answer(*slow).size(), 4 * kMiB);
  EXPECT_EQ(server_->BufferedMemory(), 0u);
  other->SendRaw(CallFrame("Echo", large));
  EXPECT_EQ(Answer(*other).size(), large.AsString().size());
}

namespace {

class LoginDeadlineTest : public LoginLimitsTest {
 protected:
  // Long enough that a loaded machine still answers the handshake and a
  // first call well within it.
  static constexpr int kLoginTimeoutMs = 1000;
  void Adjust(net::ObjectServerOptions& options) override {
    LoginLimitsTest::Adjust(options);
    options.loginTimeoutMs = kLoginTimeoutMs;
    // The logged-in connection waits through every case: its idle time-out
    // must not be what ends it.
    options.idleTimeoutMs = 60000;
  }
};

}  // namespace

// Whatever a connection does before it logs in, it must have logged in by
// the deadline, counted from its start; a connection that logged in stays.
TEST_F(LoginDeadlineTest, ConnectionsThatDoNotLogInAreClosedAtTheDeadline) {
  bool accepted = false;
  auto working = Open("127.0.0.1", &accepted);
  Variant answer;
  ASSERT_TRUE(accepted && Call(*working, "LogIn", Variant(), &answer));

  enum Behaviour { kSilent, kHandshakeOnly, kBusy };
  struct Case {
    const char* name;
    Behaviour behaviour;
  } cases[] = {{"no handshake", kSilent}, {"handshake only", kHandshakeOnly}, {"calls without logging in", kBusy}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<net::TFrameSocket> idle;
    if (c.behaviour == kSilent) {
      idle = std::make_unique<net::TFrameSocket>(RawSocket(), 1 << 20);
      EXPECT_TRUE(ClosedByServer(*idle));
    } else {
      idle = Open("127.0.0.2", &accepted);
      ASSERT_TRUE(accepted);
      if (c.behaviour == kHandshakeOnly) {
        EXPECT_TRUE(ClosedByServer(*idle));
      } else {
        // Calls every 50 ms do not keep it open.
        int calls = 0;
        while (Call(*idle, "Echo", calls, &answer) && calls < 200) {
          ++calls;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_GT(calls, 0);
        EXPECT_LT(calls, 200);
      }
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(elapsed.count(), kLoginTimeoutMs - 50);
  }
  // Well past the deadline the logged-in connection is served.
  ASSERT_TRUE(Call(*working, "Echo", "still here", &answer));
  EXPECT_EQ(answer.At(1).AsString(), "still here");
  for (int tries = 0; tries < 100 && server_->LoginCount() > 0; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server_->LoginCount(), 0);
}

namespace {

class HandshakeDeadlineTest : public LoginLimitsTest {
 protected:
  static constexpr int kHandshakeTimeoutMs = 300;
  static constexpr int kLoginTimeoutMs = 3000;
  void Adjust(net::ObjectServerOptions& options) override {
    LoginLimitsTest::Adjust(options);
    options.handshakeTimeoutMs = kHandshakeTimeoutMs;
    options.loginTimeoutMs = kLoginTimeoutMs;
  }
};

}  // namespace

// A connection that has not sent its handshake by the handshake deadline is
// closed then, long before the login deadline; one that sent it has until
// the login deadline.
TEST_F(HandshakeDeadlineTest, ASilentConnectionIsClosedAtTheHandshakeDeadline) {
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  net::TFrameSocket silent(RawSocket(), 1 << 20);
  EXPECT_TRUE(ClosedByServer(silent));
  EXPECT_GE(elapsed(), kHandshakeTimeoutMs - 50);
  EXPECT_LT(elapsed(), kLoginTimeoutMs);

  start = std::chrono::steady_clock::now();
  bool accepted = false;
  auto shaken = Open("127.0.0.2", &accepted);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(ClosedByServer(*shaken));
  EXPECT_GE(elapsed(), kLoginTimeoutMs - 50);
}

// At most four connections log in at a time, two from one address; one that
// logs in frees its place.
TEST_F(LoginLimitsTest, ConnectionsLoggingInAreCappedInAllAndPerAddress) {
  struct Step {
    const char* source;
    bool accepted;
    const char* reason;
  } steps[] = {
      {"127.0.0.1", true, ""},
      {"127.0.0.1", true, ""},
      {"127.0.0.1", false, "from 127.0.0.1"},
      {"127.0.0.2", true, ""},
      {"127.0.0.2", true, ""},
      {"127.0.0.3", false, "too many connections logging in"},
  };
  std::vector<std::unique_ptr<net::TFrameSocket>> open;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.source) + " after " + std::to_string(open.size()));
    bool accepted = false;
    std::string reason;
    auto socket = Open(step.source, &accepted, &reason);
    EXPECT_EQ(accepted, step.accepted);
    EXPECT_NE(reason.find(step.reason), std::string::npos) << reason;
    if (accepted) open.push_back(std::move(socket));
  }
  // The first logs in: another may start, from its address too.
  Variant answer;
  ASSERT_TRUE(Call(*open[0], "LogIn", Variant(), &answer));
  bool accepted = false;
  auto next = Open("127.0.0.1", &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(server_->LoginCount(), 4);
  EXPECT_EQ(server_->ConnectionCount(), 5);
}

namespace {

// A connection from the source address that sends nothing, once the server
// counts it among the connections logging in.
std::unique_ptr<net::TFrameSocket> Silent(net::TObjectServer& server, const std::string& source) {
  const int before = server.LoginCount();
  auto socket = std::make_unique<net::TFrameSocket>(net::ConnectTcp("127.0.0.1", server.Port(), 5000, source));
  for (int tries = 0; tries < 250 && server.LoginCount() == before; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return socket;
}

// Whether the server has ended the connection (waits up to waitMs for it).
bool Ended(net::TFrameSocket& socket, int waitMs) {
  pollfd p{socket.Handle(), POLLIN, 0};
  char byte;
  return poll(&p, 1, waitMs) > 0 && recv(socket.Handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

// With every login place taken, a new connection takes the place of one that
// has sent nothing: the oldest of the address holding the most places. A
// connection whose handshake has arrived keeps its place; when only such
// connections are left, the new one is refused.
TEST_F(LoginLimitsTest, SilentConnectionsGiveWayToNewOnes) {
  bool accepted = false;
  auto shaken = Open("127.0.0.2", &accepted);
  ASSERT_TRUE(accepted);
  std::vector<std::unique_ptr<net::TFrameSocket>> silent;
  for (const char* source : {"127.0.0.3", "127.0.0.4", "127.0.0.3"}) silent.push_back(Silent(*server_, source));
  ASSERT_EQ(server_->LoginCount(), 4);

  struct Step {
    const char* source;  // a new connection that sends its handshake
    int ends;            // the silent connection it displaces, -1 none
    bool accepted;
  } steps[] = {
      {"127.0.0.5", 0, true},   // 127.0.0.3 holds two places
      {"127.0.0.6", 1, true},   // one place each: the oldest goes
      {"127.0.0.7", 2, true},
      {"127.0.0.8", -1, false},  // every place is a handshake's
  };
  std::vector<std::unique_ptr<net::TFrameSocket>> shakers;
  std::vector<bool> ended(silent.size(), false);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.source);
    std::string reason;
    shakers.push_back(Open(step.source, &accepted, &reason));
    EXPECT_EQ(accepted, step.accepted) << reason;
    if (step.ends >= 0) {
      EXPECT_TRUE(Ended(*silent[step.ends], 3000));
      ended[step.ends] = true;
    }
    for (size_t i = 0; i < silent.size(); ++i)
      if (!ended[i]) {
        EXPECT_FALSE(Ended(*silent[i], 50)) << i;
      }
  }
  EXPECT_FALSE(Ended(*shaken, 50));
  Variant answer;
  ASSERT_TRUE(Call(*shaken, "LogIn", Variant(), &answer));
  EXPECT_EQ(answer.At(0).AsInteger(), 0);
}

// Connections that never log in do not count against the working slots;
// a login beyond them is refused, and a freed slot is taken again.
TEST_F(LoginLimitsTest, WorkingSlotsGoOnlyToConnectionsThatLogIn) {
  std::vector<std::unique_ptr<net::TFrameSocket>> idle, working;
  bool accepted = false;
  Variant answer;
  for (const char* source : {"127.0.0.2", "127.0.0.2", "127.0.0.3"}) {
    idle.push_back(Open(source, &accepted));
    ASSERT_TRUE(accepted);
  }
  for (int i = 0; i < 3; ++i) {
    working.push_back(Open("127.0.0.1", &accepted));
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(Call(*working.back(), "LogIn", Variant(), &answer));
    EXPECT_EQ(answer.At(0).AsInteger(), 0) << i;
  }
  EXPECT_EQ(server_->ConnectionCount(), 6);

  // The fourth login: every working slot is taken.
  auto late = Open("127.0.0.1", &accepted);
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(Call(*late, "LogIn", Variant(), &answer));
  EXPECT_EQ(answer.At(0).AsInteger(), 1);
  EXPECT_NE(answer.At(2).AsString().find("too many connections"), std::string::npos);
  EXPECT_TRUE(ClosedByServer(*late));
  for (auto& w : working) {
    ASSERT_TRUE(Call(*w, "Echo", 5, &answer));
    EXPECT_EQ(answer.At(1).AsInteger(), 5);
  }

  // One working connection ends: its slot is free for the next login.
  // (The server ends the refused and the closed connection on their threads.)
  working.pop_back();
  for (int tries = 0; tries < 100 && server_->ConnectionCount() > 5; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  late = Open("127.0.0.1", &accepted);
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(Call(*late, "LogIn", Variant(), &answer));
  EXPECT_EQ(answer.At(0).AsInteger(), 0);
}

// Frames before the login are small, the largest allowed one included;
// after it the connection's frames may be as large as any.
TEST_F(LoginLimitsTest, FramesBeforeTheLoginAreSmall) {
  const size_t callSize = EncodeVariant(Variant::ArrayOf({"Echo", 0, Variant::ArrayOf({""})})).size();
  auto text = [&](size_t frameSize) { return std::string(frameSize - callSize, 'x'); };
  // Each case from an address of its own: the server may not have seen the
  // end of the last case's connection yet, and the per-address limit is 2.
  struct Case {
    const char* name;
    const char* source;
    bool logIn;
    size_t frameSize;
    bool answered;
  } cases[] = {
      {"largest login frame", "127.0.0.2", false, kMaxLoginFrame, true},
      {"one byte more", "127.0.0.3", false, kMaxLoginFrame + 1, false},
      {"logged in", "127.0.0.4", true, 100000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool accepted = false;
    auto socket = Open(c.source, &accepted);
    ASSERT_TRUE(accepted);
    Variant answer;
    if (c.logIn) {
      ASSERT_TRUE(Call(*socket, "LogIn", Variant(), &answer));
    }
    std::string sent = text(c.frameSize);
    bool answered = Call(*socket, "Echo", sent, &answer);
    EXPECT_EQ(answered, c.answered);
    if (answered) {
      EXPECT_EQ(answer.At(1).AsString().size(), sent.size());
    }
  }
}
