// The PostgreSQL engine: one libpq connection.
#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "appserver/Storage.h"
#include "platform/sys/SysUtils.h"

namespace appserver {
namespace {

// Type identifiers of the built-in types the results are read by.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// "?" placeholders outside literals, quoted names and comments become $1, $2, ...
std::string NumberPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int n = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == c) {
          if (end + 1 < sql.size() && sql[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      size_t stop = end < sql.size() ? end + 1 : sql.size();
      out.append(sql.substr(i, stop - i));
      i = stop - 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      if (end == std::string_view::npos) end = sql.size();
      out.append(sql.substr(i, end - i));
      i = end - 1;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result) {}
  ~PgResult() { PQclear(result_); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

Variant ReadValue(PGresult* result, int row, int col) {
  if (PQgetisnull(result, row, col)) return Variant::Null();
  const char* text = PQgetvalue(result, row, col);
  switch (PQftype(result, col)) {
    case kBoolOid:
      return Variant(text[0] == 't');
    case kInt2Oid:
    case kInt4Oid:
      return Variant(static_cast<int>(std::strtol(text, nullptr, 10)));
    case kInt8Oid: {
      long long value = std::strtoll(text, nullptr, 10);
      if (value >= INT32_MIN && value <= INT32_MAX) return Variant(static_cast<int>(value));
      return Variant(static_cast<int64_t>(value));
    }
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return Variant(std::strtod(text, nullptr));
    default:
      return Variant(std::string(text, PQgetlength(result, row, col)));
  }
}

QueryResult ReadResult(PGresult* result) {
  QueryResult out;
  int cols = PQnfields(result);
  int rows = PQntuples(result);
  for (int c = 0; c < cols; ++c) out.columns.emplace_back(PQfname(result, c));
  out.rows.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    Row row;
    row.reserve(cols);
    for (int c = 0; c < cols; ++c) row.push_back(ReadValue(result, r, c));
    out.rows.push_back(std::move(row));
  }
  return out;
}

class PostgresStorage;

class PgCursor : public ICursor {
 public:
  PgCursor(PostgresStorage& owner, std::string name, std::vector<std::string> columns)
      : owner_(owner), name_(std::move(name)), columns_(std::move(columns)) {}
  ~PgCursor() override;
  const std::vector<std::string>& Columns() const override { return columns_; }
  bool Fetch(size_t maxRows, std::vector<Row>& out) override;

 private:
  PostgresStorage& owner_;
  std::string name_;
  std::vector<std::string> columns_;
  bool done_ = false;
};

// A result read whole when it was opened (a small one): no cursor left on
// the server.
class PgReadCursor : public ICursor {
 public:
  PgReadCursor(std::vector<std::string> columns, std::vector<Row> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}
  const std::vector<std::string>& Columns() const override { return columns_; }
  bool Fetch(size_t maxRows, std::vector<Row>& out) override {
    for (; maxRows > 0 && next_ < rows_.size(); --maxRows) out.push_back(std::move(rows_[next_++]));
    return next_ < rows_.size();
  }

 private:
  std::vector<std::string> columns_;
  std::vector<Row> rows_;
  size_t next_ = 0;
};

class PostgresStorage : public IStorage {
 public:
  explicit PostgresStorage(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string message = PQerrorMessage(conn_);
      PQfinish(conn_);
      throw EStorageError("Cannot connect to the database: " + TrimRight(message));
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    cancel_ = PQgetCancel(conn_);
    Command("SET client_encoding TO 'UTF8'");
  }
  ~PostgresStorage() override {
    PQfinish(conn_);
    if (cancel_) PQfreeCancel(cancel_);
  }

  SqlDialect Dialect() const override { return SqlDialect::PostgreSQL; }

  int64_t Execute(std::string_view sql, const std::vector<Variant>& params) override {
    PgResult result(Run(sql, params, true));
    const char* count = PQcmdTuples(result.get());
    return count && *count ? std::strtoll(count, nullptr, 10) : 0;
  }

  QueryResult Query(std::string_view sql, const std::vector<Variant>& params) override {
    PgResult result(Run(sql, params, true));
    return ReadResult(result.get());
  }

  QueryResult QueryReadOnly(std::string_view sql, const std::vector<Variant>& params) override {
    // The extended protocol takes one statement only; a read-only transaction
    // refuses anything that writes.
    if (InTransaction()) {
      Command("SAVEPOINT pmv21_read");
      try {
        Command("SET TRANSACTION READ ONLY");
      } catch (...) {
      }
      try {
        PgResult result(Run(sql, params, true));
        QueryResult out = ReadResult(result.get());
        Command("RELEASE SAVEPOINT pmv21_read");
        return out;
      } catch (...) {
        Command("ROLLBACK TO SAVEPOINT pmv21_read");
        throw;
      }
    }
    Command("BEGIN READ ONLY");
    try {
      PgResult result(Run(sql, params, true));
      QueryResult out = ReadResult(result.get());
      Command("COMMIT");
      return out;
    } catch (...) {
      PQclear(PQexec(conn_, "ROLLBACK"));
      throw;
    }
  }

  // The first rows are read by a plain (prepared) statement: a result that
  // fits in them needs no cursor. A larger one is read again through a
  // cursor WITH HOLD, which keeps it across the transactions of later
  // applies. Both read in a read-only transaction of their own unless one is
  // open.
  std::unique_ptr<ICursor> OpenCursor(std::string_view sql,
                                      const std::vector<Variant>& params) override {
    const std::string limited = "SELECT * FROM (" + std::string(WithoutEnd(sql)) + "\n) pmv21_q LIMIT " +
                                std::to_string(kFirstRows + 1);
    const bool own = !InTransaction();
    QueryResult first;
    if (own) {
      // Its own read-only transaction in the same round trip.
      PgResult head(Pipelined("BEGIN READ ONLY", NumberPlaceholders(limited), params, "COMMIT"));
      first = ReadResult(head.get());
      if (first.rows.size() <= kFirstRows)
        return std::make_unique<PgReadCursor>(std::move(first.columns), std::move(first.rows));
      Command("BEGIN READ ONLY");
    }
    try {
      if (!own) {
        PgResult head(Run(limited, params, true));
        first = ReadResult(head.get());
      }
      std::unique_ptr<ICursor> cursor;
      if (first.rows.size() <= kFirstRows) {
        cursor = std::make_unique<PgReadCursor>(std::move(first.columns), std::move(first.rows));
      } else {
        std::string name = "pmv21_c" + std::to_string(++cursorCount_);
        PgResult r(Run("DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + std::string(sql), params, false, true));
        cursor = std::make_unique<PgCursor>(*this, name, std::move(first.columns));
      }
      if (own) Command("COMMIT");
      return cursor;
    } catch (...) {
      if (own) PQclear(PQexec(conn_, "ROLLBACK"));
      throw;
    }
  }

  void ExecuteScript(std::string_view sql) override {
    std::string text(sql);
    if (cancelled_.load()) throw EStorageError(CancelledMessage());
    if (pendingBegin_) {
      pendingBegin_ = false;
      Command("BEGIN");
    }
    PgResult result(Await(PQsendQuery(conn_, text.c_str())));
    Check(result.get());
  }

  // BEGIN goes out with the transaction's first statement (one round trip
  // less); a transaction that ran nothing costs nothing.
  void Begin() override {
    if (cancelled_.load()) throw EStorageError(CancelledMessage());
    if (InTransaction())
      Command("BEGIN");  // the database's warning, as before
    else
      pendingBegin_ = true;
  }
  void Commit() override {
    if (pendingBegin_) {
      pendingBegin_ = false;
      return;
    }
    Command("COMMIT");
  }
  // A rollback runs also after Cancel.
  void Rollback() override {
    if (pendingBegin_) {
      pendingBegin_ = false;
      return;
    }
    if (!InTransaction()) return;
    PgResult result(PQexec(conn_, "ROLLBACK"));
    Check(result.get());
  }

  void SetStatementTimeout(int milliseconds) override {
    timeoutMs_ = milliseconds < 0 ? 0 : milliseconds;
    Command("SET statement_timeout = " + std::to_string(timeoutMs_));
  }
  void Cancel() override {
    cancelled_.store(true);
    char error[256];
    if (cancel_) PQcancel(cancel_, error, sizeof error);
  }
  bool InTransaction() const override {
    if (pendingBegin_) return true;
    PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
  }

  // Runs one statement; the caller owns the result. A statement with "?"
  // placeholders (numbered) is prepared once per connection and run by name
  // after, unless unprepared says it may not be (a DECLARE).
  PGresult* Run(std::string_view sql, const std::vector<Variant>& params, bool numbered, bool unprepared = false) {
    if (cancelled_.load()) throw EStorageError(CancelledMessage());
    std::string text = numbered || unprepared ? NumberPlaceholders(sql) : std::string(sql);
    if (pendingBegin_) {
      pendingBegin_ = false;
      if (numbered) return Pipelined("BEGIN", text, params, nullptr);
      Command("BEGIN");
    }
    std::vector<std::string> values;
    std::vector<const char*> pointers;
    BindValues(params, values, pointers);
    if (!numbered) {
      PGresult* result = Await(PQsendQueryParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                                                 pointers.data(), nullptr, nullptr, 0));
      CheckOrClear(result);
      return result;
    }
    for (int attempt = 0;; ++attempt) {
      const std::string& name = PreparedName(text, static_cast<int>(params.size()));
      PGresult* result = Await(PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(params.size()),
                                                   pointers.data(), nullptr, nullptr, 0));
      // A table changed under a prepared statement ("cached plan must not
      // change result type"): prepared again, once, where no transaction
      // was spoiled by the failure.
      const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
      if (attempt == 0 && state && std::strcmp(state, "0A000") == 0) {
        prepared_.erase(text);
        PQclear(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
        if (!InTransaction()) {
          PQclear(result);
          continue;
        }
      }
      CheckOrClear(result);
      return result;
    }
  }

  PGconn* conn() const { return conn_; }

 private:
  // Runs a statement without values or result.
  void Command(std::string_view sql) { PQclear(Run(sql, {}, false)); }

  // The statement without the blanks and semicolons it may end with.
  static std::string_view WithoutEnd(std::string_view sql) {
    while (!sql.empty() && (std::isspace(static_cast<unsigned char>(sql.back())) || sql.back() == ';'))
      sql.remove_suffix(1);
    return sql;
  }

  // Rows a cursor reads at once when it opens; a result of no more needs no
  // cursor on the server.
  static constexpr size_t kFirstRows = 256;
  static constexpr size_t kMaxPrepared = 200;

  void CheckOrClear(PGresult* result) {
    try {
      Check(result);
    } catch (...) {
      PQclear(result);
      throw;
    }
  }

  // The values as texts for libpq (nullptr: null).
  static void BindValues(const std::vector<Variant>& params, std::vector<std::string>& values,
                         std::vector<const char*>& pointers) {
    values.assign(params.size(), std::string());
    pointers.assign(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      const Variant& v = params[i];
      switch (v.Type()) {
        case VarType::Empty:
        case VarType::Null:
          pointers[i] = nullptr;
          continue;
        case VarType::Boolean:
          values[i] = v.AsBoolean() ? "1" : "0";
          break;
        case VarType::Double:
        case VarType::Currency:
        case VarType::Date: {
          char buffer[40];
          std::snprintf(buffer, sizeof buffer, "%.17g", v.AsDouble());
          values[i] = buffer;
          break;
        }
        case VarType::Array:
        case VarType::Dispatch:
          throw EStorageError(std::string("A value of type ") + VarTypeName(v.Type()) +
                              " cannot be stored");
        default:
          values[i] = v.AsString();
          break;
      }
      pointers[i] = values[i].c_str();
    }
  }

  // The statement (prepared; text with $n placeholders) between the commands
  // before and after (either may be null), sent at once in libpq's
  // pipeline: one round trip. The statement's result, or the first error
  // raised; with a command after, a failure rolls back.
  PGresult* Pipelined(const char* before, const std::string& text, const std::vector<Variant>& params,
                      const char* after, bool retried = false) {
    if (cancelled_.load()) throw EStorageError(CancelledMessage());
    std::vector<std::string> values;
    std::vector<const char*> pointers;
    BindValues(params, values, pointers);
    const std::string name = PreparedName(text, static_cast<int>(params.size()));
    const int n = static_cast<int>(params.size());
    if (!PQenterPipelineMode(conn_)) throw EStorageError(TrimRight(PQerrorMessage(conn_)));
    PGresult* wanted = nullptr;
    PGresult* error = nullptr;
    const int mine = before ? 1 : 0;
    if ((!before || PQsendQueryParams(conn_, before, 0, nullptr, nullptr, nullptr, nullptr, 0)) &&
        PQsendQueryPrepared(conn_, name.c_str(), n, pointers.data(), nullptr, nullptr, 0) &&
        (!after || PQsendQueryParams(conn_, after, 0, nullptr, nullptr, nullptr, nullptr, 0)) &&
        PQpipelineSync(conn_)) {
      // Each statement's results end with a null; the sync ends them all.
      int statement = 0, nulls = 0;
      while (PQstatus(conn_) == CONNECTION_OK && nulls < 8) {
        PGresult* r = PQgetResult(conn_);
        if (!r) {
          ++statement;
          ++nulls;
          continue;
        }
        nulls = 0;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
          PQclear(r);
          break;
        }
        if (status == PGRES_FATAL_ERROR && !error)
          error = r;
        else if (statement == mine && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) && !wanted)
          wanted = r;
        else
          PQclear(r);
      }
    }
    PQexitPipelineMode(conn_);
    if (error || !wanted) {
      // Without a result the connection was lost: Check reports its error.
      PQclear(wanted);
      if (after && InTransaction()) PQclear(PQexec(conn_, "ROLLBACK"));
      PgResult failed(error);
      const char* state = error ? PQresultErrorField(error, PG_DIAG_SQLSTATE) : nullptr;
      if (!retried && state && std::strcmp(state, "0A000") == 0) {
        // The table changed shape under the prepared statement: prepared
        // again, once, where no transaction was spoiled by the failure.
        prepared_.erase(text);
        PQclear(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
        if (!InTransaction()) return Pipelined(before, text, params, after, true);
      }
      Check(failed.get());
      throw EStorageError(TrimRight(PQerrorMessage(conn_)));
    }
    return wanted;
  }

  // The name the statement is prepared under on this connection, preparing
  // it the first time.
  const std::string& PreparedName(const std::string& text, int paramCount) {
    auto found = prepared_.find(text);
    if (found != prepared_.end()) return found->second;
    if (prepared_.size() >= kMaxPrepared) {
      PgResult gone(Await(PQsendQuery(conn_, "DEALLOCATE ALL")));
      Check(gone.get());
      prepared_.clear();
    }
    std::string name = "pmv21_s" + std::to_string(++preparedCount_);
    PgResult made(Await(PQsendPrepare(conn_, name.c_str(), text.c_str(), paramCount, nullptr)));
    Check(made.get());
    return prepared_.emplace(text, std::move(name)).first->second;
  }

  // The result of what was sent: the last one (the first error ends a
  // script). The database's own statement_timeout does not cover everything
  // (a held cursor is filled at COMMIT without it): past the time limit and
  // a moment more the statement is cancelled from here.
  PGresult* Await(int sent) {
    if (!sent) return nullptr;
    using Clock = std::chrono::steady_clock;
    auto deadline = timeoutMs_ > 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs_ + 500) : Clock::time_point::max();
    while (PQisBusy(conn_)) {
      int wait = -1;
      if (deadline != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        wait = static_cast<int>(std::max<long long>(0, left));
      }
      pollfd p{PQsocket(conn_), POLLIN, 0};
      int ready = poll(&p, 1, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        char error[256];
        if (cancel_) PQcancel(cancel_, error, sizeof error);
        deadline = Clock::time_point::max();
        continue;
      }
      if (!PQconsumeInput(conn_)) break;
    }
    PGresult* last = nullptr;
    while (PGresult* next = PQgetResult(conn_)) {
      if (last) {
        // An error stays the answer; later results are only read away.
        if (PQresultStatus(last) == PGRES_FATAL_ERROR) {
          PQclear(next);
          continue;
        }
        PQclear(last);
      }
      last = next;
    }
    return last;
  }

  static std::string Trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  }

  void Check(PGresult* result) {
    ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
      return;
    // 57014: cancelled, by the time limit or by Cancel.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::strcmp(state, "57014") == 0)
      throw EStorageError(cancelled_.load() ? CancelledMessage() : TimeLimitMessage(timeoutMs_));
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    if (message.empty()) message = PQerrorMessage(conn_);
    throw EStorageError(TrimRight(message));
  }

  PGconn* conn_ = nullptr;
  PGcancel* cancel_ = nullptr;
  std::atomic<bool> cancelled_{false};
  int timeoutMs_ = 0;
  int cursorCount_ = 0;
  int preparedCount_ = 0;
  bool pendingBegin_ = false;  // Begin was called; BEGIN is not sent yet
  std::map<std::string, std::string> prepared_;  // statement text -> name
};

PgCursor::~PgCursor() {
  if (PQstatus(owner_.conn()) == CONNECTION_OK && PQtransactionStatus(owner_.conn()) != PQTRANS_INERROR)
    PQclear(PQexec(owner_.conn(), ("CLOSE " + name_).c_str()));
}

bool PgCursor::Fetch(size_t maxRows, std::vector<Row>& out) {
  if (done_ || maxRows == 0) return !done_;
  PgResult result(owner_.Run("FETCH " + std::to_string(maxRows) + " FROM " + name_, {}, false));
  QueryResult part = ReadResult(result.get());
  for (auto& row : part.rows) out.push_back(std::move(row));
  if (part.rows.size() < maxRows) done_ = true;
  return !done_;
}

}  // namespace

std::unique_ptr<IStorage> OpenPostgresStorage(const std::string& conninfo) {
  return std::make_unique<PostgresStorage>(conninfo);
}

}  // namespace appserver
