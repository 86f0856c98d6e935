// pmv21-admin: creates and fills a company database, and the database role
// the server connects as.
//
//   pmv21-admin init --db DB [--demo]
//   pmv21-admin server-role --db DB --role NAME [--password TEXT]
//
// DB is a SQLite file path or a PostgreSQL connection string (for
// server-role: PostgreSQL, as the database's owner or a superuser).
#include <cstdio>
#include <cstring>
#include <string>

#include "appserver/Database.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pmv21-admin init --db DB [--demo]\n"
               "       pmv21-admin server-role --db DB --role NAME [--password TEXT]\n"
               "  DB   a SQLite file path, or a PostgreSQL connection string\n"
               "       (\"host=... dbname=...\" or \"postgresql://...\")\n"
               "  --demo  adds the demo company with three users (MANAGER, CLERK, VIEWER)\n"
               "  server-role  makes the PostgreSQL login role the server connects as: no\n"
               "       superuser, owns nothing, reads and writes the application's tables only\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  bool init = std::strcmp(argv[1], "init") == 0, role = std::strcmp(argv[1], "server-role") == 0;
  if (!init && !role) return Usage();
  std::string db, roleName, password;
  bool demo = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
      db = argv[++i];
    } else if (role && std::strcmp(argv[i], "--role") == 0 && i + 1 < argc) {
      roleName = argv[++i];
    } else if (role && std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      password = argv[++i];
    } else if (init && std::strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else {
      return Usage();
    }
  }
  if (db.empty() || (role && roleName.empty())) return Usage();
  // Creating a database may take longer than a client's statement.
  appserver::SetDefaultStatementTimeout(0);
  try {
    auto storage = appserver::OpenStorage(db);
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
