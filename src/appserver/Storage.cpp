/*
 * Picks and opens a storage engine from a database name, and holds the process-wide default
 * statement time limit and the messages for stopped statements. OpenStorage applies the current
 * default to each new connection, so SetDefaultStatementTimeout must run before OpenStorage to
 * affect it.
 */
#include "appserver/Storage.h"

#include <atomic>
#include <cctype>
#include <cstdio>

namespace appserver {

ICursor::~ICursor() = default;
IStorage::~IStorage() = default;

bool IsPostgresConnectionString(std::string_view db) {
  if (db.starts_with("postgresql://") || db.starts_with("postgres://")) return true;
  // key=value pairs such as "host=/run/pg dbname=erp"; a file path has no '='
  // before its first separator.
  size_t eq = db.find('=');
  // A name with no '=', or one starting with '=', is a file path.
  if (eq == std::string_view::npos || eq == 0) return false;
  // The key before the first '=' must be letters, digits or '_': "host=/run/pg" passes,
  // "./a=b.sqlite" fails at '.'.
  for (size_t i = 0; i < eq; ++i) {
    unsigned char c = static_cast<unsigned char>(db[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

namespace {
std::atomic<int> defaultTimeout{kDefaultStatementTimeoutMs};
}  // namespace

// A negative value is stored as 0, meaning no limit.
void SetDefaultStatementTimeout(int milliseconds) { defaultTimeout.store(milliseconds < 0 ? 0 : milliseconds); }
int DefaultStatementTimeout() { return defaultTimeout.load(); }

std::string TimeLimitMessage(int milliseconds) {
  char seconds[32];
  // %g drops needless decimals: 30000 gives "30", 1500 gives "1.5".
  std::snprintf(seconds, sizeof seconds, "%g", milliseconds / 1000.0);
  return std::string("The statement ran longer than the time limit of ") + seconds + " s and was cancelled";
}

std::string CancelledMessage() { return "The statement was cancelled: the client has gone or the server stops"; }

std::unique_ptr<IStorage> OpenStorage(const std::string& db) {
  if (db.empty()) throw EStorageError("No database named");
  std::unique_ptr<IStorage> storage = IsPostgresConnectionString(db) ? OpenPostgresStorage(db) : OpenSqliteStorage(db);
  // With a default of 0 the engine's own setting stays.
  if (int limit = DefaultStatementTimeout(); limit > 0) storage->SetStatementTimeout(limit);
  return storage;
}

}  // namespace appserver
