// pmv21-admin: creates and fills a company database.
//
//   pmv21-admin init --db DB [--demo]
//
// DB is a SQLite file path or a PostgreSQL connection string.
#include <cstdio>
#include <cstring>
#include <string>

#include "appserver/Database.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pmv21-admin init --db DB [--demo]\n"
               "  DB   a SQLite file path, or a PostgreSQL connection string\n"
               "       (\"host=... dbname=...\" or \"postgresql://...\")\n"
               "  --demo  adds the demo company with three users (MANAGER, CLERK, VIEWER)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "init") != 0) return Usage();
  std::string db;
  bool demo = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
      db = argv[++i];
    } else if (std::strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else {
      return Usage();
    }
  }
  if (db.empty()) return Usage();
  try {
    auto storage = appserver::OpenStorage(db);
    appserver::InitDatabase(*storage);
    if (demo) appserver::AddDemoCompany(*storage);
    std::printf("Database ready%s.\n", demo ? " with the demo company" : "");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pmv21-admin: %s\n", e.what());
    return 1;
  }
}
