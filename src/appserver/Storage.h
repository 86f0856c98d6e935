#pragma once
// Storage: the one interface the application server talks to a database
// through, with two engines behind it.
//
//   SQLite      a file path ("demo.sqlite"); the default
//   PostgreSQL  a libpq connection string ("host=... dbname=..." or
//               "postgresql://..."), for a shared installation
//
// SQL the server composes itself writes "?" for every value and passes the
// values separately; the engines bind them, so no value is ever spliced into
// a statement. Each IStorage object is one database connection and is used by
// one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/variant/Variant.h"

namespace appserver {

// A database refused a statement or the connection failed; the message is the
// database's own.
PMV21_DECLARE_EXCEPTION(EStorageError, Exception);

enum class SqlDialect { SQLite, PostgreSQL };

using Row = std::vector<Variant>;

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

// A result read in portions, for results too large to hold at once.
class ICursor {
 public:
  virtual ~ICursor();
  virtual const std::vector<std::string>& Columns() const = 0;
  // Appends up to maxRows rows to out; false once the result is exhausted
  // (the rows appended by that call are still valid).
  virtual bool Fetch(size_t maxRows, std::vector<Row>& out) = 0;
};

class IStorage {
 public:
  virtual ~IStorage();

  virtual SqlDialect Dialect() const = 0;

  // Runs one statement; the number of rows it changed.
  virtual int64_t Execute(std::string_view sql, const std::vector<Variant>& params = {}) = 0;
  // Runs one statement and reads its whole result.
  virtual QueryResult Query(std::string_view sql, const std::vector<Variant>& params = {}) = 0;
  // Runs a statement that may only read: a statement that would write, or
  // more than one statement, is refused by the engine (EStorageError).
  virtual QueryResult QueryReadOnly(std::string_view sql,
                                    const std::vector<Variant>& params = {}) = 0;
  // Opens a read statement whose rows are fetched in portions. The cursor
  // must be released before the storage; it reads a stable snapshot.
  virtual std::unique_ptr<ICursor> OpenCursor(std::string_view sql,
                                              const std::vector<Variant>& params = {}) = 0;
  // Runs several statements without values (schema scripts).
  virtual void ExecuteScript(std::string_view sql) = 0;

  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // Every statement (and every portion a cursor fetches) that runs longer
  // than this is cancelled with EStorageError saying so; 0: no limit. Set
  // outside a transaction.
  virtual void SetStatementTimeout(int milliseconds) = 0;
  // From any thread, while the storage lives: the running statement ends
  // soon with EStorageError, and so does every later one (a rollback still
  // runs). For a client that is gone or a server that stops.
  virtual void Cancel() = 0;
};

// The longest LIKE pattern, in bytes: longer ones are refused (SQLite spends
// time on a LIKE in proportion to the pattern's length times the text's, in
// one step its time limit cannot interrupt).
inline constexpr int kMaxLikePattern = 1000;

// The statement time limit every storage opened by OpenStorage starts with
// (milliseconds, 0: none); by default kDefaultStatementTimeoutMs.
inline constexpr int kDefaultStatementTimeoutMs = 30000;
void SetDefaultStatementTimeout(int milliseconds);
int DefaultStatementTimeout();

// The message of a statement stopped by the time limit or by Cancel.
std::string TimeLimitMessage(int milliseconds);
std::string CancelledMessage();

// True when the text names a PostgreSQL database (a URI or key=value pairs).
bool IsPostgresConnectionString(std::string_view db);

// Opens the database DB names. EStorageError when it cannot be opened.
std::unique_ptr<IStorage> OpenStorage(const std::string& db);
std::unique_ptr<IStorage> OpenSqliteStorage(const std::string& path);
std::unique_ptr<IStorage> OpenPostgresStorage(const std::string& conninfo);

// Runs a function inside a transaction: committed when it returns, rolled back
// when it throws (and the exception passed on).
template <typename F>
auto InTransaction(IStorage& storage, F&& body) -> decltype(body()) {
  storage.Begin();
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      storage.Commit();
    } else {
      auto result = body();
      storage.Commit();
      return result;
    }
  } catch (...) {
    if (storage.InTransaction()) storage.Rollback();
    throw;
  }
}

}  // namespace appserver
