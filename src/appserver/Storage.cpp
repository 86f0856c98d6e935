#include "appserver/Storage.h"

#include <cctype>

namespace appserver {

ICursor::~ICursor() = default;
IStorage::~IStorage() = default;

bool IsPostgresConnectionString(std::string_view db) {
  if (db.starts_with("postgresql://") || db.starts_with("postgres://")) return true;
  // key=value pairs such as "host=/run/pg dbname=erp"; a file path has no '='
  // before its first separator.
  size_t eq = db.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  for (size_t i = 0; i < eq; ++i) {
    unsigned char c = static_cast<unsigned char>(db[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

std::unique_ptr<IStorage> OpenStorage(const std::string& db) {
  if (db.empty()) throw EStorageError("No database named");
  if (IsPostgresConnectionString(db)) return OpenPostgresStorage(db);
  return OpenSqliteStorage(db);
}

}  // namespace appserver
