/*
 * Client side of the object protocol: ConnectRemoteObject opens a TCP socket, optionally starts
 * TLS, sends the handshake and wraps the socket in TRemoteObject, whose Invoke sends each call as
 * one frame and waits for one reply frame. TSocketConnection keeps the address, port, server name,
 * credentials and TLS context, and holds in appServer_ either such a remote object or a local one,
 * with local_ telling which. Changing the address, port, name, user, password or TLS context drops
 * the current connection, so the next SetConnected(true) handshakes with the settings then in
 * force.
 */
#include "platform/net/SocketConnection.h"

#include "platform/core/Published.h"

namespace net {
namespace {

// A proxy whose only changing state is socket_; once it is reset, by Disconnect or by a failed
// call, the object stays closed and every later call raises ESocketError.
class TRemoteObject : public IAutomationObject {
 public:
  TRemoteObject(std::unique_ptr<TFrameSocket> socket, std::string serverName, int timeoutMs)
      : socket_(std::move(socket)), serverName_(std::move(serverName)), timeoutMs_(timeoutMs) {}

  std::string AutomationClassName() const override { return serverName_; }

  bool IsConnected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_ != nullptr;
  }

  Variant Invoke(const std::string& member, DispatchKind kind, VarArgs& args) override {
    // The mutex keeps one request and its reply together on the socket when several threads call
    // the same object; IsConnected and Disconnect wait for a running call to end.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!socket_) throw ESocketError("The connection to the server " + serverName_ + " is closed");
    std::vector<Variant> values;
    // Arguments are sent by value: by-reference ones are read now and written back below from the
    // reply.
    for (const auto& a : args) values.push_back(a.Get());
    Variant reply;
    try {
      socket_->Send(Variant::ArrayOf({member, static_cast<int>(kind), Variant::ArrayOf(std::move(values))}));
      if (!socket_->Receive(reply, timeoutMs_, timeoutMs_))
        throw ESocketError("The server closed the connection");
    } catch (const std::exception& e) {
      // The call's fate is unknown: this connection is finished.
      socket_.reset();
      throw ESocketError(std::string("The call ") + member + " to the server failed: " + e.what());
    }
    // A reply is a one-dimensional array of at least three items: a status, then the result and
    // the out-arguments, or on failure the server's exception class and message. Anything else
    // leaves the stream in an unknown state, so the socket is dropped.
    if (!reply.IsArray() || reply.DimCount() != 1 || reply.HighBound() - reply.LowBound() < 2) {
      socket_.reset();
      throw ESocketError("The server's answer to " + member + " cannot be read");
    }
    int low = reply.LowBound();
    // A server exception keeps the connection open: the exchange completed, so the next call can
    // follow.
    if (reply.At(low).AsInteger() != 0)
      throw EServerError(VarToStr(reply.At(low + 1)), VarToStr(reply.At(low + 2)));
    const Variant& out = reply.At(low + 2);
    // Out-arguments are matched by position: with 3 arguments and an out list of 2, only the first
    // two by-reference arguments are updated, and a non-array leaves them all untouched.
    if (out.IsArray() && out.DimCount() == 1) {
      int n = out.HighBound() - out.LowBound() + 1;
      for (int i = 0; i < n && i < static_cast<int>(args.size()); ++i)
        if (args[i].IsByRef()) args[i].Set(out.At(out.LowBound() + i));
    }
    return reply.At(low + 1);
  }

  void Disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    socket_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<TFrameSocket> socket_;
  std::string serverName_;
  int timeoutMs_;
};

}  // namespace

// Handshake: protocol name, version and server name, plus user and password only when a user is
// given. The answer is protocol name, version and an optional reason; TLS setup and the answer use
// fixed 30000 ms waits rather than callTimeoutMs.
AutomationPtr ConnectRemoteObject(const std::string& address, int port, const std::string& serverName,
                                  int callTimeoutMs, const std::string& user, const std::string& password,
                                  const std::shared_ptr<TTlsContext>& tls) {
  auto socket = std::make_unique<TFrameSocket>(ConnectTcp(address, port));
  if (tls) socket->StartTls(*tls, address, 30000);
  if (user.empty())
    socket->Send(Variant::ArrayOf({kProtocolName, kProtocolVersion, serverName}));
  else
    socket->Send(Variant::ArrayOf({kProtocolName, kProtocolVersion, serverName, user, password}));
  Variant answer;
  try {
    if (!socket->Receive(answer, 30000, 30000)) throw ESocketError("The server closed the connection");
  } catch (const EWireError& e) {
    throw ESocketError(std::string("The server's handshake cannot be read: ") + e.what());
  }
  if (!answer.IsArray() || answer.DimCount() != 1 || answer.HighBound() < answer.LowBound() + 1 ||
      VarToStr(answer.At(answer.LowBound())) != kProtocolName)
    throw ESocketError("The server at " + address + " does not speak this protocol");
  int low = answer.LowBound();
  if (answer.At(low + 1).AsInteger() != kProtocolVersion) {
    std::string reason = answer.HighBound() >= low + 2 ? VarToStr(answer.At(low + 2)) : "";
    // A different version is the server's refusal; it comes back as an EServerError whose server
    // class is ESocketError, told apart from a failure on this side.
    throw EServerError("ESocketError", "The server refused the connection: " + reason);
  }
  return std::make_shared<TRemoteObject>(std::move(socket), serverName, callTimeoutMs);
}

bool RemoteObjectConnected(const AutomationPtr& object) {
  // Any object not made by ConnectRemoteObject, a null pointer included, yields false;
  // DisconnectRemoteObject ignores it likewise.
  auto remote = std::dynamic_pointer_cast<TRemoteObject>(object);
  return remote && remote->IsConnected();
}

void DisconnectRemoteObject(const AutomationPtr& object) {
  if (auto remote = std::dynamic_pointer_cast<TRemoteObject>(object)) remote->Disconnect();
}

}  // namespace net

TSocketConnection::TSocketConnection(TComponent* owner) : TCustomRemoteServer(owner) {}

TSocketConnection::~TSocketConnection() { SetConnected(false); }

// Each setter below closes an open connection only when the value really changes; an equal value
// keeps the connection.
void TSocketConnection::SetAddress(const std::string& value) {
  if (value != address_) {
    SetConnected(false);
    address_ = value;
  }
}

void TSocketConnection::SetPort(int value) {
  if (value != port_) {
    SetConnected(false);
    port_ = value;
  }
}

void TSocketConnection::SetServerName(const std::string& value) {
  if (value != serverName_) {
    SetConnected(false);
    serverName_ = value;
  }
}

void TSocketConnection::SetUserName(const std::string& value) {
  if (value != userName_) {
    SetConnected(false);
    userName_ = value;
  }
}

void TSocketConnection::SetPassword(const std::string& value) {
  if (value != password_) {
    SetConnected(false);
    password_ = value;
  }
}

// No comparison here: even the same context closes the connection.
void TSocketConnection::SetTls(std::shared_ptr<net::TTlsContext> value) {
  SetConnected(false);
  tls_ = std::move(value);
}

// A local object counts as connected as long as it is held; a remote one only while its socket
// stands.
bool TSocketConnection::Connected() const {
  if (!appServer_.IsObject()) return false;
  return local_ || net::RemoteObjectConnected(appServer_.AsObject());
}

void TSocketConnection::SetConnected(bool value) {
  if (value) {
    // An open connection is kept as it is, with no second handshake.
    if (Connected()) return;
    if (address_.empty()) throw net::ESocketError("No server address is set");
    if (serverName_.empty()) throw net::ESocketError("No server name is set");
    // appServer_ is replaced only after the handshake succeeds; a throw leaves it as it was.
    appServer_ = Variant(net::ConnectRemoteObject(address_, port_, serverName_, timeoutMs_, userName_, password_, tls_));
    local_ = false;
  } else {
    // Only a remote object's socket is closed; a local object is just released by this holder.
    if (appServer_.IsObject() && !local_) net::DisconnectRemoteObject(appServer_.AsObject());
    appServer_ = Variant();
    local_ = false;
  }
}

Variant TSocketConnection::AppServer() const { return Connected() ? appServer_ : Variant(); }

// A non-object leaves the connection closed and AppServer unassigned.
void TSocketConnection::SetAppServer(const Variant& object) {
  SetConnected(false);
  if (object.IsObject()) {
    appServer_ = object;
    local_ = true;
  }
}

// Password has no entry here and is set only through SetPassword; ServerGUID is published but
// SetConnected does not use it.
PMV21_PUBLISHED(TSocketConnection) {
  b.Property("Address", &TSocketConnection::Address, &TSocketConnection::SetAddress);
  b.Property("Port", &TSocketConnection::Port, &TSocketConnection::SetPort);
  b.Property("ServerName", &TSocketConnection::ServerName, &TSocketConnection::SetServerName);
  b.Property("ServerGUID", &TSocketConnection::ServerGUID, &TSocketConnection::SetServerGUID);
  b.Property("UserName", &TSocketConnection::UserName, &TSocketConnection::SetUserName);
  b.Property("Connected", &TSocketConnection::Connected, &TSocketConnection::SetConnected);
}
