#pragma once
// TLS for frame sockets (OpenSSL): a server context with its certificate and
// key, a client context that verifies the server's certificate against the
// system's authorities or a given file, unless told not to.

#include <memory>
#include <string>

struct ssl_ctx_st;

namespace net {

class TTlsContext {
 public:
  ~TTlsContext();
  TTlsContext(const TTlsContext&) = delete;
  TTlsContext& operator=(const TTlsContext&) = delete;

  // A server's context; ESocketError naming the file that cannot be used.
  static std::shared_ptr<TTlsContext> Server(const std::string& certificateFile, const std::string& keyFile);
  // A client's context. caFile: the authorities to trust ("" : the
  // system's); verify false accepts any certificate (and name).
  static std::shared_ptr<TTlsContext> Client(const std::string& caFile = "", bool verify = true);

  // The client context of this workstation: the authorities of the file
  // PMV21_TLS_CA names, else the system's; PMV21_TLS_VERIFY=0 verifies
  // nothing (a test server with a certificate made for the day).
  static std::shared_ptr<TTlsContext> ClientFromEnvironment();

  bool IsServer() const { return server_; }
  bool Verifies() const { return verify_; }
  ssl_ctx_st* Handle() const { return ctx_; }

 private:
  TTlsContext(ssl_ctx_st* ctx, bool server, bool verify) : ctx_(ctx), server_(server), verify_(verify) {}
  ssl_ctx_st* ctx_;
  bool server_;
  bool verify_;
};

}  // namespace net
