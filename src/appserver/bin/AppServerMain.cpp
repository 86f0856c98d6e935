// pmv21-appserver: the application server behind a TCP socket.
//
//   pmv21-appserver [--db DB] [--listen ADDRESS:PORT] [--settings CorvaneS.ini]
//                   [--idle-timeout SECONDS] [--max-frame BYTES] [LIMITS]
//                   [--statement-timeout SECONDS] [--allow-superuser]
//                   [--tls-cert FILE --tls-key FILE] [--lock-after N]
//                   [--lock-address-after N]
//
// DB is a SQLite file or a PostgreSQL connection string; without --db the
// server workstation settings name it (CorvaneS.ini, section "DBE Setting";
// ./CorvaneS.ini, else the one in the server folder the registry names).
// The default address is 127.0.0.1:2110; the settings may name another
// ("Server Setting", "Listen"). SIGTERM and SIGINT stop the server cleanly,
// cancelling the statements that run. Every statement runs under a time limit
// (default 30 s, 0: none); a client that goes away cancels its statement. The
// server refuses to connect to PostgreSQL as a superuser (see pmv21-admin
// server-role) unless --allow-superuser is given. A connection proves its
// user with a password in the handshake (pmv21-admin password sets it), and
// Connect accepts only that user; it logs in with a successful Connect;
// until then the login limits hold it (see Usage and ObjectServer.h). A user
// name is locked for a while after wrong passwords in a row, and so is an
// address that sent wrong passwords in a row for whatever names. Plain frames are
// served on a loopback address only: any other address needs TLS.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "module/CorvaneINI.h"
#include "platform/core/Exceptions.h"
#include "platform/net/ObjectServer.h"
#include "platform/sys/IniFiles.h"

namespace {

net::TObjectServer* g_server = nullptr;

void OnSignal(int) {
  if (g_server) g_server->Stop();
}

int Usage() {
  const net::ObjectServerOptions d;
  std::fprintf(stderr,
               "usage: pmv21-appserver [--db DB] [--listen ADDRESS:PORT] [--settings FILE]\n"
               "                       [--idle-timeout SECONDS] [--max-frame BYTES] [LIMITS]\n"
               "                       [--statement-timeout SECONDS] [--allow-superuser]\n"
               "  --db        a SQLite file or a PostgreSQL connection string; default: the\n"
               "              settings file's \"DBE Setting\" MainDBType/MainDBName\n"
               "  --listen    address and port to serve, default 127.0.0.1:%d\n"
               "  --settings  the server settings file, default ./CorvaneS.ini, else the\n"
               "              CorvaneS.ini of the server folder the registry names\n"
               "  --statement-timeout SECONDS a statement running longer is cancelled, default %d\n"
               "                              (0: no limit)\n"
               "  --allow-superuser           connect to PostgreSQL even as a superuser\n"
               "  --tls-cert FILE --tls-key FILE  serve TLS only, with this certificate (PEM,\n"
               "                              with its chain) and key; needed for any address\n"
               "                              but a loopback one\n"
               "  --lock-after N              wrong passwords in a row that lock a user name,\n"
               "                              default %d (0: never); the lock lasts %d s, each\n"
               "                              further one twice as long, up to %d minutes\n"
               "  --lock-address-after N      wrong passwords in a row from one address, for any\n"
               "                              names, that lock the address, default %d (0: never)\n"
               "  --idle-timeout SECONDS      close a quiet connection, default %d\n"
               "  --max-frame BYTES           largest frame, default %zu\n"
               "  --max-frame-memory BYTES    memory a received message may take, default %zu\n"
               "  --max-connections N         connections logged in, default %d\n"
               "  --max-connections-per-user N  connections one user may have, default %d\n"
               "  --max-buffered-memory BYTES memory of the frames being received, all\n"
               "                              connections together, default %zu\n"
               "  --max-decoded-memory BYTES  memory of the received messages being served, all\n"
               "                              connections together, default %zu\n"
               "Until a connection has called Connect successfully:\n"
               "  --handshake-timeout SECONDS time it has to send its handshake, default %d\n"
               "  --login-timeout SECONDS     time it has to log in, default %d\n"
               "  --max-login-frame BYTES     largest frame, default %zu\n"
               "  --max-login-connections N   such connections in all, default %d\n"
               "  --max-login-per-address N   such connections from one address, default %d\n",
               net::kDefaultPort, appserver::kDefaultStatementTimeoutMs / 1000, d.loginThrottle.failures,
               d.loginThrottle.firstLockMs / 1000, d.loginThrottle.maxLockMs / 60000, d.addressThrottle.failures,
               d.idleTimeoutMs / 1000, d.maxFrame,
               d.maxFrameMemory, d.maxConnections, d.maxConnectionsPerUser, d.maxBufferedMemory, d.maxDecodedMemory,
               d.handshakeTimeoutMs / 1000, d.loginTimeoutMs / 1000, d.maxLoginFrame, d.maxLoginConnections,
               d.maxLoginPerAddress);
  return 2;
}

// The database the server workstation settings of this machine name: the
// "CorvaneS.ini" of the server folder the registry stand-in gives.
std::string DatabaseFromWorkstation() {
  TCorvaneIniS workstation;
  if (!workstation.Loaded() || workstation.IniFileName.empty())
    throw Exception("The server workstation settings (CorvaneS.ini in the server folder) cannot be read");
  return appserver::DatabaseFromServerSettings(workstation.IniFileName);
}

// A whole number from 1 to max; std::invalid_argument naming the option.
long long Positive(const std::string& option, const std::string& text, long long max) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > max)
    throw std::invalid_argument(option + " takes a whole number from 1 to " + std::to_string(max) + ", not " + text);
  return value;
}

// Seconds from 0 (none) to max, fractions allowed; std::invalid_argument
// naming the option.
double Seconds(const std::string& option, const std::string& text, long long max) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !(value >= 0) || value > static_cast<double>(max))
    throw std::invalid_argument(option + " takes seconds from 0 to " + std::to_string(max) + ", not " + text);
  return value;
}

// Whether a server object's client has connected (called Connect successfully).
bool ObjectLoggedIn(IAutomationObject& object) {
  if (auto* server = dynamic_cast<appserver::TAppServerObject*>(&object)) return server->Session().Connected();
  if (auto* lookup = dynamic_cast<appserver::TLookupServerObject*>(&object)) return lookup->Session().Connected();
  return false;
}

// Checks a handshake's credential on the server object's session.
bool Authenticate(IAutomationObject& object, const std::string& user, const std::string& password) {
  if (auto* server = dynamic_cast<appserver::TAppServerObject*>(&object))
    return server->Session().Authenticate(user, password);
  if (auto* lookup = dynamic_cast<appserver::TLookupServerObject*>(&object))
    return lookup->Session().Authenticate(user, password);
  return false;
}

void LogLine(const std::string& line) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string db, listen, settings, certificate, key;
  net::ObjectServerOptions options;
  constexpr long long kMaxSeconds = INT32_MAX / 1000;
  double statementSeconds = appserver::kDefaultStatementTimeoutMs / 1000.0;
  bool allowSuperuser = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    auto number = [&](long long max) { return Positive(a, value(), max); };
    try {
      if (a == "--db") db = value();
      else if (a == "--listen") listen = value();
      else if (a == "--settings") settings = value();
      else if (a == "--idle-timeout") options.idleTimeoutMs = static_cast<int>(number(kMaxSeconds) * 1000);
      else if (a == "--max-frame") options.maxFrame = static_cast<size_t>(number(UINT32_MAX));
      else if (a == "--max-frame-memory") options.maxFrameMemory = static_cast<size_t>(number(INT64_MAX));
      else if (a == "--max-connections") options.maxConnections = static_cast<int>(number(INT32_MAX));
      else if (a == "--max-connections-per-user") options.maxConnectionsPerUser = static_cast<int>(number(INT32_MAX));
      else if (a == "--max-buffered-memory") options.maxBufferedMemory = static_cast<size_t>(number(INT64_MAX));
      else if (a == "--max-decoded-memory") options.maxDecodedMemory = static_cast<size_t>(number(INT64_MAX));
      else if (a == "--handshake-timeout") options.handshakeTimeoutMs = static_cast<int>(number(kMaxSeconds) * 1000);
      else if (a == "--login-timeout") options.loginTimeoutMs = static_cast<int>(number(kMaxSeconds) * 1000);
      else if (a == "--max-login-frame") options.maxLoginFrame = static_cast<size_t>(number(UINT32_MAX));
      else if (a == "--max-login-connections") options.maxLoginConnections = static_cast<int>(number(INT32_MAX));
      else if (a == "--max-login-per-address") options.maxLoginPerAddress = static_cast<int>(number(INT32_MAX));
      else if (a == "--statement-timeout") statementSeconds = Seconds(a, value(), kMaxSeconds);
      else if (a == "--allow-superuser") allowSuperuser = true;
      else if (a == "--tls-cert") certificate = value();
      else if (a == "--tls-key") key = value();
      else if (a == "--lock-after" || a == "--lock-address-after") {
        std::string n = value();
        (a == "--lock-after" ? options.loginThrottle : options.addressThrottle).failures =
            n == "0" ? 0 : static_cast<int>(Positive(a, n, INT32_MAX));
      }
      else return Usage();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pmv21-appserver: %s\n", e.what());
      return Usage();
    }
  }
  try {
    // Without --settings: ./CorvaneS.ini, else the workstation's server settings.
    if (settings.empty() && std::filesystem::exists("CorvaneS.ini")) settings = "CorvaneS.ini";
    if (db.empty())
      db = settings.empty() ? DatabaseFromWorkstation() : appserver::DatabaseFromServerSettings(settings);
    if (listen.empty() && !settings.empty()) listen = TIniFile(settings).ReadString("Server Setting", "Listen", "");
    net::ParseAddressPort(listen.empty() ? "127.0.0.1" : listen, net::kDefaultPort, options.address, options.port);
    if (certificate.empty() != key.empty()) throw std::runtime_error("--tls-cert and --tls-key go together");
    if (!certificate.empty()) options.tls = net::TTlsContext::Server(certificate, key);
    // Passwords and cost figures cross the network only encrypted.
    if (!options.tls && !net::IsLoopbackAddress(options.address))
      throw std::runtime_error("serving " + options.address +
                               " needs TLS (--tls-cert and --tls-key); plain frames only on a loopback address");
    options.log = LogLine;
    options.loggedIn = ObjectLoggedIn;
    options.authenticate = Authenticate;
    appserver::SetDefaultStatementTimeout(static_cast<int>(statementSeconds * 1000));
    options.cancelCall = appserver::CancelServerCall;
    // The database must open before the server accepts anyone, and not as a
    // superuser: what a client reaches would reach the database's server.
    if (appserver::IsSuperuser(*appserver::OpenStorage(db)) && !allowSuperuser)
      throw std::runtime_error(
          "the database connection is a superuser's; connect as the role pmv21-admin server-role makes "
          "(or start with --allow-superuser)");
    options.createObject = [db](const std::string& name) -> AutomationPtr {
      if (name == appserver::kAppServerProgId) return std::make_shared<appserver::TAppServerObject>(db);
      if (name == appserver::kLookupServerProgId) return std::make_shared<appserver::TLookupServerObject>(db);
      return nullptr;
    };
    net::TObjectServer server(options);
    server.Start();
    g_server = &server;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    LogLine("serving " + options.address + ":" + std::to_string(server.Port()) + (options.tls ? " (TLS)" : "") + " on " +
            (appserver::IsPostgresConnectionString(db) ? std::string("PostgreSQL") : "SQLite " + db));
    server.Run();
    g_server = nullptr;
    LogLine("stopped");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pmv21-appserver: %s\n", e.what());
    return 1;
  }
}
