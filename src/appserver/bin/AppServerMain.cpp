// pmv21-appserver: the application server behind a TCP socket.
//
//   pmv21-appserver [--db DB] [--listen ADDRESS:PORT] [--settings CorvaneS.ini]
//                   [--idle-timeout SECONDS] [--max-frame BYTES]
//
// DB is a SQLite file or a PostgreSQL connection string; without --db the
// server workstation settings name it (CorvaneS.ini, section "DBE Setting";
// ./CorvaneS.ini, else the one in the server folder the registry names).
// The default address is 127.0.0.1:2110; the settings may name another
// ("Server Setting", "Listen"). SIGTERM and SIGINT stop the server cleanly.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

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
  std::fprintf(stderr,
               "usage: pmv21-appserver [--db DB] [--listen ADDRESS:PORT] [--settings FILE]\n"
               "                       [--idle-timeout SECONDS] [--max-frame BYTES]\n"
               "  --db        a SQLite file or a PostgreSQL connection string; default: the\n"
               "              settings file's \"DBE Setting\" MainDBType/MainDBName\n"
               "  --listen    address and port to serve, default 127.0.0.1:%d\n"
               "  --settings  the server settings file, default ./CorvaneS.ini, else the\n"
               "              CorvaneS.ini of the server folder the registry names\n",
               net::kDefaultPort);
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
    net::ObjectServerOptions options;
    net::ParseAddressPort(listen.empty() ? "127.0.0.1" : listen, net::kDefaultPort, options.address, options.port);
    options.idleTimeoutMs = idleSeconds * 1000;
    options.maxFrame = static_cast<size_t>(maxFrame);
    options.log = LogLine;
    // The database must open before the server accepts anyone.
    appserver::OpenStorage(db);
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
