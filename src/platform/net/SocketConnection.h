#pragma once
// TSocketConnection: the client's connection to an application server
// object. Connected, it holds the server object as an automation object
// (AppServer) whose calls travel over the socket and behave as calls on the
// object itself: by-reference arguments come back, and an exception on the
// server is raised again on the client with the server's message.
//
// An object made in this process can be handed to the connection instead
// (SetAppServer); then nothing goes over a socket.

#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Classes.h"
#include "platform/data/DBClient.h"
#include "platform/net/Frames.h"
#include "platform/net/Tls.h"
#include "platform/variant/Automation.h"

// An exception the server raised, with its class name.
class EServerError : public Exception {
 public:
  EServerError(std::string className, std::string message)
      : Exception(std::move(message)), serverClass_(std::move(className)) {}
  const char* ClassName() const override { return "EServerError"; }
  const std::string& ServerClassName() const { return serverClass_; }

 private:
  std::string serverClass_;
};

// It is a remote server for client datasets: their providers are reached
// through the same server object.
class TSocketConnection : public TCustomRemoteServer {
  PMV21_CLASS(TSocketConnection, TCustomRemoteServer)
 public:
  explicit TSocketConnection(TComponent* owner);
  ~TSocketConnection() override;

  const std::string& Address() const { return address_; }
  void SetAddress(const std::string& value);
  int Port() const { return port_; }
  void SetPort(int value);
  const std::string& ServerName() const { return serverName_; }
  void SetServerName(const std::string& value);
  const std::string& ServerGUID() const { return serverGuid_; }
  void SetServerGUID(const std::string& value) { serverGuid_ = value; }
  // The credential the handshake presents to a server that asks for one;
  // changing it closes the connection.
  const std::string& UserName() const { return userName_; }
  void SetUserName(const std::string& value);
  void SetPassword(const std::string& value);
  // A client TLS context: the connection is encrypted and the server's
  // certificate checked as the context says; nullptr (the default): plain.
  void SetTls(std::shared_ptr<net::TTlsContext> value);
  int TimeoutMs() const { return timeoutMs_; }
  void SetTimeoutMs(int value) { timeoutMs_ = value; }

  bool Connected() const override;
  // True connects (ESocketError when the server cannot be reached, EServerError
  // when it refuses), false disconnects.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // The server object: over the socket when connected through it, or the
  // object handed in with SetAppServer. Unassigned when not connected.
  Variant AppServer() const override;
  void SetAppServer(const Variant& object) override;

 private:
  std::string address_;
  int port_ = net::kDefaultPort;
  std::string serverName_;
  std::string serverGuid_;
  std::string userName_, password_;
  std::shared_ptr<net::TTlsContext> tls_;
  int timeoutMs_ = 10 * 60 * 1000;
  Variant appServer_;
  bool local_ = false;
};

namespace net {

// Opens a connection to the named object on address:port, presenting user
// and password when a user is given, over TLS when a client context is
// given; the result is the remote object.
// ESocketError / EServerError as TSocketConnection.
AutomationPtr ConnectRemoteObject(const std::string& address, int port, const std::string& serverName,
                                  int callTimeoutMs = 10 * 60 * 1000, const std::string& user = "",
                                  const std::string& password = "", const std::shared_ptr<TTlsContext>& tls = nullptr);
// Whether a remote object's connection still stands.
bool RemoteObjectConnected(const AutomationPtr& object);
// Closes a remote object's connection; later calls raise ESocketError.
void DisconnectRemoteObject(const AutomationPtr& object);

}  // namespace net
