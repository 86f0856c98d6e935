// pmv21-appserver: the application server behind a TCP socket.
//
//   pmv21-appserver [--db DB] [--listen ADDRESS:PORT] [--settings CorvaneS.ini]
//                   [--idle-timeout SECONDS] [--max-frame BYTES]
//                   [--statement-timeout SECONDS] [--allow-superuser]
//
// DB is a SQLite file or a PostgreSQL connection string; without --db the
// server workstation settings name it (CorvaneS.ini, section "DBE Setting";
// ./CorvaneS.ini, else the one in the server folder the registry names).
// The default address is 127.0.0.1:2110; the settings may name another
// ("Server Setting", "Listen"). SIGTERM and SIGINT stop the server cleanly,
// cancelling the statements that run. Every statement runs under a time limit
// (default 30 s, 0: none); a client that goes away cancels its statement. The
// server refuses to connect to PostgreSQL as a superuser (see pmv21-admin
// server-role) unless --allow-superuser is given.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "appserver/Database.h"
#include "appserver/ServerObjects.h"
#include "platform/net/ObjectServer.h"
#include "platform/sys/IniFiles.h"

namespace {

net::TObjectServer* g_server = nullptr;

void OnSignal(int) {
  if (g_server) g_server->Stop();
}

int Usage() {
  std::fprintf(stderr,
               "usage: pmv21-appserver [--db DB] [--listen ADDRESS:PORT] [--settings FILE]\n"
               "                       [--idle-timeout SECONDS] [--max-frame BYTES]\n"
               "                       [--statement-timeout SECONDS] [--allow-superuser]\n"
               "  --db        a SQLite file or a PostgreSQL connection string; default: the\n"
               "              settings file's \"DBE Setting\" MainDBType/MainDBName\n"
               "  --listen    address and port to serve, default 127.0.0.1:%d\n"
               "  --settings  the server settings file, default ./CorvaneS.ini, else the\n"
               "              CorvaneS.ini of the server folder the registry names\n"
               "  --statement-timeout  a statement running longer is cancelled, default %d\n"
               "  --allow-superuser    connect to PostgreSQL even as a superuser\n",
               net::kDefaultPort, appserver::kDefaultStatementTimeoutMs / 1000);
  return 2;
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
  std::string db, listen, settings;
  int idleSeconds = 8 * 60 * 60;
  long maxFrame = static_cast<long>(net::kDefaultMaxFrame);
  double statementSeconds = appserver::kDefaultStatementTimeoutMs / 1000.0;
  bool allowSuperuser = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--db") db = value();
      else if (a == "--listen") listen = value();
      else if (a == "--settings") settings = value();
      else if (a == "--idle-timeout") idleSeconds = std::stoi(value());
      else if (a == "--max-frame") maxFrame = std::stol(value());
      else if (a == "--statement-timeout") statementSeconds = std::stod(value());
      else if (a == "--allow-superuser") allowSuperuser = true;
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
      db = settings.empty() ? appserver::DatabaseFromWorkstation() : appserver::DatabaseFromServerSettings(settings);
    if (listen.empty() && !settings.empty()) listen = TIniFile(settings).ReadString("Server Setting", "Listen", "");
    net::ObjectServerOptions options;
    net::ParseAddressPort(listen.empty() ? "127.0.0.1" : listen, net::kDefaultPort, options.address, options.port);
    options.idleTimeoutMs = idleSeconds * 1000;
    options.maxFrame = static_cast<size_t>(maxFrame);
    options.log = LogLine;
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
    LogLine("serving " + options.address + ":" + std::to_string(server.Port()) + " on " +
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
