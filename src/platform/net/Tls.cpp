/*
 * Builds OpenSSL contexts for frame sockets: NewContext makes a server or client context limited
 * to TLS 1.2 and later, and the factories load the certificate and key or set up peer
 * verification. Each factory wraps the raw context in a TTlsContext before loading anything, so a
 * failing load throws and the destructor frees the context.
 */
#include "platform/net/Tls.h"

#include <cstdlib>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/net/Frames.h"

namespace net {
namespace {

// Reports the oldest queued OpenSSL error and empties the queue, so a stale error never shows up
// in a later message.
std::string LastError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

SSL_CTX* NewContext(bool server) {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!ctx) throw ESocketError("No TLS context: " + LastError());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // SSL_write may report part of a buffer as written, and a write retried after it could not
  // proceed may pass the rest from another address.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return ctx;
}

}  // namespace

TTlsContext::~TTlsContext() { SSL_CTX_free(ctx_); }

std::shared_ptr<TTlsContext> TTlsContext::Server(const std::string& certificateFile, const std::string& keyFile) {
  SSL_CTX* ctx = NewContext(true);
  std::shared_ptr<TTlsContext> context(new TTlsContext(ctx, true, false));
  if (SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1)
    throw ESocketError("The certificate " + certificateFile + " cannot be used: " + LastError());
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    throw ESocketError("The key " + keyFile + " cannot be used: " + LastError());
  if (SSL_CTX_check_private_key(ctx) != 1)
    throw ESocketError("The key " + keyFile + " does not belong to the certificate " + certificateFile);
  return context;
}

std::shared_ptr<TTlsContext> TTlsContext::Client(const std::string& caFile, bool verify) {
  SSL_CTX* ctx = NewContext(false);
  std::shared_ptr<TTlsContext> context(new TTlsContext(ctx, false, verify));
  if (verify) {
    // An empty caFile trusts the system's default authorities; otherwise the authorities in the
    // file.
    int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
    if (loaded != 1) throw ESocketError("The authorities " + caFile + " cannot be read: " + LastError());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  return context;
}

std::shared_ptr<TTlsContext> TTlsContext::ClientFromEnvironment() {
  const char* ca = std::getenv("PMV21_TLS_CA");
  const char* verify = std::getenv("PMV21_TLS_VERIFY");
  // Verification stays on unless PMV21_TLS_VERIFY is exactly "0"; "false" or "no" still verify.
  return Client(ca ? ca : "", !(verify && std::string(verify) == "0"));
}

}  // namespace net
