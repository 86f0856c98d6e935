// pmv21-admin: creates and fills a company database, and the database role
// the server connects as.
//
//   pmv21-admin init --db DB [--demo]
//   pmv21-admin server-role --db DB --role NAME [--password TEXT]
//   pmv21-admin password --db DB --user NAME
//
// init makes the tables, or brings those of an earlier version to the
// current shape keeping their rows, and writes the base data.
// password sets the password a user logs in to the socket server with; it
// is read from PMV21_PASSWORD when set, else from the terminal (not shown)
// or one line of standard input, never from the command line.
// DB is a SQLite file path or a PostgreSQL connection string (for
// server-role: PostgreSQL, as the database's owner or a superuser).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "appserver/Database.h"
#include "platform/net/Credentials.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pmv21-admin init --db DB [--demo]\n"
               "       pmv21-admin server-role --db DB --role NAME [--password TEXT]\n"
               "       pmv21-admin password --db DB --user NAME\n"
               "  DB   a SQLite file path, or a PostgreSQL connection string\n"
               "       (\"host=... dbname=...\" or \"postgresql://...\")\n"
               "  init  makes the tables (or brings an earlier version's to this one, keeping\n"
               "       every row) and writes the base data\n"
               "  --demo  adds the demo company with four users (MANAGER, CLERK, VIEWER,\n"
               "       ASSISTANT)\n"
               "  server-role  makes the PostgreSQL login role the server connects as: no\n"
               "       superuser, owns nothing, reads and writes the application's tables only\n"
               "  password  sets the user's login password for the socket server, read from\n"
               "       PMV21_PASSWORD, else from the terminal or standard input\n");
  return 2;
}

std::string NewPassword() {
  if (const char* env = std::getenv("PMV21_PASSWORD")) return env;
  std::string first = net::ReadSecretLine("New password: ");
  if (isatty(STDIN_FILENO) && net::ReadSecretLine("Again: ") != first) throw std::runtime_error("The passwords differ");
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  bool init = std::strcmp(argv[1], "init") == 0, role = std::strcmp(argv[1], "server-role") == 0;
  bool setPassword = std::strcmp(argv[1], "password") == 0;
  if (!init && !role && !setPassword) return Usage();
  std::string db, roleName, password, user;
  bool demo = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
      db = argv[++i];
    } else if (role && std::strcmp(argv[i], "--role") == 0 && i + 1 < argc) {
      roleName = argv[++i];
    } else if (role && std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      password = argv[++i];
    } else if (setPassword && std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      user = argv[++i];
    } else if (init && std::strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else {
      return Usage();
    }
  }
  if (db.empty() || (role && roleName.empty()) || (setPassword && user.empty())) return Usage();
  // Creating a database may take longer than a client's statement.
  appserver::SetDefaultStatementTimeout(0);
  try {
    auto storage = appserver::OpenStorage(db);
    if (setPassword) {
      appserver::SetUserPassword(*storage, user, NewPassword());
      std::printf("Password of %s set.\n", user.c_str());
      return 0;
    }
    if (role) {
      appserver::CreateServerRole(*storage, roleName, password);
      std::printf("Role %s ready: connect the server with user=%s.\n", roleName.c_str(), roleName.c_str());
      return 0;
    }
    appserver::InitDatabase(*storage);
    if (demo) appserver::AddDemoCompany(*storage);
    std::printf("Database ready%s.\n", demo ? " with the demo company" : "");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pmv21-admin: %s\n", e.what());
    return 1;
  }
}
