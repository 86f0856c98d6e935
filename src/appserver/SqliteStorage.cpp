// The SQLite engine: one connection to a database file.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "appserver/Storage.h"

namespace appserver {
namespace {

using Clock = std::chrono::steady_clock;

struct Limits;

// Interrupts statements that run past their time limit. The progress
// handler alone cannot hold the limit: the engine calls it between its
// steps, and one step (a LIKE of a long text, say) can take longer than
// the limit, so a statement of a few such steps would run on for minutes.
// One thread serves every connection of the process; it is made at the
// first statement with a limit and lives as long as the process.
class Watchdog {
 public:
  static Watchdog& Instance() {
    static Watchdog* watchdog = new Watchdog;  // never destroyed: connections may outlive static objects
    return *watchdog;
  }
  // The statement of these limits runs on db until Disarm; past the deadline
  // the limits are marked timed out and db is interrupted.
  void Arm(Limits* limits, sqlite3* db, Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    bool earliest = armed_.empty() || deadline < Earliest();
    armed_[limits] = {db, deadline};
    if (earliest) wake_.notify_one();
  }
  void Disarm(Limits* limits) {
    std::lock_guard lock(mutex_);
    armed_.erase(limits);
  }

 private:
  struct Armed {
    sqlite3* db;
    Clock::time_point deadline;
  };
  Clock::time_point Earliest() const {
    Clock::time_point t = Clock::time_point::max();
    for (const auto& [limits, armed] : armed_) t = std::min(t, armed.deadline);
    return t;
  }
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Limits*, Armed> armed_;
  bool started_ = false;
};

// The time limit and the cancel of one connection. The progress handler asks
// it every few thousand steps of the engine whether to stop; the watchdog
// interrupts a statement that is still running at its deadline.
struct Limits {
  std::atomic<bool> cancelled{false};
  int timeoutMs = 0;
  Clock::time_point deadline = Clock::time_point::max();
  std::atomic<bool> timedOut{false};

  // A statement (or a portion of one) begins.
  void Arm() {
    if (cancelled.load()) throw EStorageError(CancelledMessage());
    timedOut = false;
    deadline = timeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
  }
  static int Progress(void* self) {
    auto* limits = static_cast<Limits*>(self);
    if (limits->cancelled.load()) return 1;
    if (Clock::now() > limits->deadline) {
      limits->timedOut = true;
      return 1;
    }
    return 0;
  }
  // The message of an interrupted statement.
  std::string Interrupted(sqlite3* db) const {
    if (cancelled.load()) return CancelledMessage();
    if (timedOut) return TimeLimitMessage(timeoutMs);
    return sqlite3_errmsg(db);
  }
};

void Watchdog::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (armed_.empty()) {
      wake_.wait(lock);
      continue;
    }
    Clock::time_point next = Earliest();
    if (Clock::now() < next) {
      wake_.wait_until(lock, next);
      continue;
    }
    // Under the lock: a statement disarms before its connection can go.
    for (auto it = armed_.begin(); it != armed_.end();) {
      if (it->second.deadline <= Clock::now()) {
        it->first->timedOut = true;
        sqlite3_interrupt(it->second.db);
        it = armed_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Watches one statement, or one portion of a cursor's, on its connection
// while it lives (the limits armed before); running: whether a statement
// runs at all.
class Watched {
 public:
  Watched(Limits& limits, sqlite3* db, bool running = true) : limits_(limits), armed_(running && limits.timeoutMs > 0) {
    if (armed_) Watchdog::Instance().Arm(&limits_, db, limits_.deadline);
  }
  ~Watched() {
    if (armed_) Watchdog::Instance().Disarm(&limits_);
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

 private:
  Limits& limits_;
  bool armed_;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql, bool singleOnly, Limits* limits = nullptr)
      : db_(db), limits_(limits) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) throw EStorageError(sqlite3_errmsg(db));
    if (stmt_ == nullptr) throw EStorageError("Empty statement");
    if (singleOnly && tail != nullptr) {
      for (const char* p = tail; p < sql.data() + sql.size(); ++p) {
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') {
          sqlite3_finalize(stmt_);
          stmt_ = nullptr;
          throw EStorageError("Only one statement may be run at a time");
        }
      }
    }
  }
  // A statement prepared before (kept by the storage): reset, not finalized, at the end.
  SqliteStatement(sqlite3* db, sqlite3_stmt* kept, Limits* limits)
      : db_(db), limits_(limits), stmt_(kept), kept_(true) {}
  ~SqliteStatement() {
    if (kept_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  // Hands the statement over to a keeper: this object no longer finalizes it.
  sqlite3_stmt* Keep() {
    kept_ = true;
    return stmt_;
  }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }

  void Bind(const std::vector<Variant>& params) {
    int expected = sqlite3_bind_parameter_count(stmt_);
    if (expected != static_cast<int>(params.size()))
      throw EStorageError("The statement takes " + std::to_string(expected) + " values, " +
                          std::to_string(params.size()) + " given");
    for (size_t i = 0; i < params.size(); ++i) {
      const Variant& v = params[i];
      int index = static_cast<int>(i) + 1;
      int rc = SQLITE_OK;
      switch (v.Type()) {
        case VarType::Empty:
        case VarType::Null:
          rc = sqlite3_bind_null(stmt_, index);
          break;
        case VarType::Boolean:
          rc = sqlite3_bind_int(stmt_, index, v.AsBoolean() ? 1 : 0);
          break;
        case VarType::SmallInt:
        case VarType::Integer:
        case VarType::Int64:
          rc = sqlite3_bind_int64(stmt_, index, v.AsInt64());
          break;
        case VarType::Double:
        case VarType::Currency:
        case VarType::Date:
          rc = sqlite3_bind_double(stmt_, index, v.AsDouble());
          break;
        case VarType::String: {
          std::string s = v.AsString();
          rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()),
                                 SQLITE_TRANSIENT);
          break;
        }
        default:
          throw EStorageError(std::string("A value of type ") + VarTypeName(v.Type()) +
                              " cannot be stored");
      }
      if (rc != SQLITE_OK) throw EStorageError(sqlite3_errmsg(db_));
    }
  }

  std::vector<std::string> ColumnNames() const {
    std::vector<std::string> names;
    int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(stmt_, i));
    return names;
  }

  // Steps once: true with a row, false when done.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if (rc == SQLITE_INTERRUPT && limits_) throw EStorageError(limits_->Interrupted(db_));
    throw EStorageError(sqlite3_errmsg(db_));
  }

  Row ReadRow() const {
    int n = sqlite3_column_count(stmt_);
    Row row;
    row.reserve(n);
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_NULL:
          row.push_back(Variant::Null());
          break;
        case SQLITE_INTEGER: {
          int64_t value = sqlite3_column_int64(stmt_, i);
          if (value >= INT32_MIN && value <= INT32_MAX)
            row.emplace_back(static_cast<int>(value));
          else
            row.emplace_back(value);
          break;
        }
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_column_double(stmt_, i));
          break;
        default: {
          const unsigned char* text = sqlite3_column_text(stmt_, i);
          int size = sqlite3_column_bytes(stmt_, i);
          row.emplace_back(std::string(reinterpret_cast<const char*>(text), size));
          break;
        }
      }
    }
    return row;
  }

 private:
  sqlite3* db_;
  Limits* limits_;
  sqlite3_stmt* stmt_ = nullptr;
  bool kept_ = false;
};

// The connections results are read on, one per open result: a result that
// stays open between packets keeps a read transaction, and with it the
// snapshot it began with. On the writing connection that would lock the
// session out of writing once another connection has written; on a
// connection shared with another result, a new result would not see what
// the session wrote meanwhile. A connection is used again once its result
// has gone. Cursors must go before their storage.
class ReaderPool {
 public:
  using Open = std::function<sqlite3*()>;
  explicit ReaderPool(Open open) : open_(std::move(open)) {}
  ~ReaderPool() {
    for (sqlite3* db : all_) sqlite3_close_v2(db);
  }
  sqlite3* Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        sqlite3* db = idle_.back();
        idle_.pop_back();
        return db;
      }
    }
    sqlite3* db = open_();
    std::lock_guard lock(mutex_);
    all_.push_back(db);
    return db;
  }
  void GiveBack(sqlite3* db) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(db);
      return;
    }
    all_.erase(std::remove(all_.begin(), all_.end(), db), all_.end());
    sqlite3_close_v2(db);
  }
  void Interrupt() {
    std::lock_guard lock(mutex_);
    for (sqlite3* db : all_) sqlite3_interrupt(db);
  }

 private:
  static constexpr size_t kMaxIdle = 4;
  Open open_;
  std::mutex mutex_;
  std::vector<sqlite3*> all_, idle_;
};

// A reader connection taken for one result; given back when the result goes
// (after its statement: the lease is declared before it).
class ReaderLease {
 public:
  explicit ReaderLease(ReaderPool& pool) : pool_(pool), db_(pool.Take()) {}
  ~ReaderLease() { pool_.GiveBack(db_); }
  ReaderLease(const ReaderLease&) = delete;
  ReaderLease& operator=(const ReaderLease&) = delete;
  sqlite3* get() const { return db_; }

 private:
  ReaderPool& pool_;
  sqlite3* db_;
};

class SqliteCursor : public ICursor {
 public:
  SqliteCursor(ReaderPool& pool, std::string_view sql, const std::vector<Variant>& params, Limits& limits)
      : lease_(pool), stmt_(lease_.get(), sql, true, &limits), limits_(limits) {
    if (!sqlite3_stmt_readonly(stmt_.get())) throw EStorageError("A cursor may only read");
    stmt_.Bind(params);
    // The names after the first step: a connection that has not read since
    // another one changed the table learns its new shape there.
    Watched watched(limits_, lease_.get());
    pending_ = stmt_.Step();
    done_ = !pending_;
    columns_ = stmt_.ColumnNames();
  }
  const std::vector<std::string>& Columns() const override { return columns_; }
  bool Fetch(size_t maxRows, std::vector<Row>& out) override {
    if (!done_) limits_.Arm();
    Watched watched(limits_, lease_.get(), !done_);
    for (size_t i = 0; i < maxRows; ++i) {
      if (pending_) {
        pending_ = false;
        out.push_back(stmt_.ReadRow());
        continue;
      }
      if (done_ || !stmt_.Step()) {
        done_ = true;
        return false;
      }
      out.push_back(stmt_.ReadRow());
    }
    return true;
  }

 private:
  ReaderLease lease_;
  SqliteStatement stmt_;
  Limits& limits_;
  std::vector<std::string> columns_;
  bool pending_ = false;  // the first step's row, not read yet
  bool done_ = false;
};

class SqliteStorage : public IStorage {
 public:
  explicit SqliteStorage(const std::string& path) : path_(path), readers_([this] { return Connect(0); }) {
    db_ = Connect(SQLITE_OPEN_CREATE);
    try {
      ExecuteScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStorage() override {
    for (auto& [text, stmt] : prepared_) sqlite3_finalize(stmt);
    if (InTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  SqlDialect Dialect() const override { return SqlDialect::SQLite; }

  int64_t Execute(std::string_view sql, const std::vector<Variant>& params) override {
    limits_.Arm();
    SqliteStatement stmt = Prepared(sql);
    stmt.Bind(params);
    Watched watched(limits_, db_);
    while (stmt.Step()) {
    }
    return sqlite3_changes64(db_);
  }

  QueryResult Query(std::string_view sql, const std::vector<Variant>& params) override {
    limits_.Arm();
    SqliteStatement stmt = Prepared(sql);
    stmt.Bind(params);
    Watched watched(limits_, db_);
    QueryResult result;
    // The names after the first step: a kept statement is prepared again
    // there when its tables changed.
    bool row = stmt.Step();
    result.columns = stmt.ColumnNames();
    for (; row; row = stmt.Step()) result.rows.push_back(stmt.ReadRow());
    return result;
  }

  QueryResult QueryReadOnly(std::string_view sql, const std::vector<Variant>& params) override {
    limits_.Arm();
    SqliteStatement stmt(db_, sql, true, &limits_);
    if (!sqlite3_stmt_readonly(stmt.get()))
      throw EStorageError("Only a statement that reads may be run here");
    stmt.Bind(params);
    Watched watched(limits_, db_);
    QueryResult result;
    result.columns = stmt.ColumnNames();
    while (stmt.Step()) result.rows.push_back(stmt.ReadRow());
    return result;
  }

  // A result read packet by packet reads on a connection of its own (see
  // ReaderPool) and sees what was committed when it opened.
  std::unique_ptr<ICursor> OpenCursor(std::string_view sql,
                                      const std::vector<Variant>& params) override {
    limits_.Arm();
    return std::make_unique<SqliteCursor>(readers_, sql, params, limits_);
  }

  void ExecuteScript(std::string_view sql) override {
    limits_.Arm();
    std::string text(sql);
    char* error = nullptr;
    int rc = SQLITE_OK;
    {
      Watched watched(limits_, db_);
      rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    }
    if (rc != SQLITE_OK) {
      std::string message = rc == SQLITE_INTERRUPT ? limits_.Interrupted(db_) : error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw EStorageError(message);
    }
  }

  // IMMEDIATE takes the write lock at once, so two writers wait for each
  // other instead of failing when a read lock is upgraded.
  void Begin() override { ExecuteScript("BEGIN IMMEDIATE"); }
  void Commit() override { ExecuteScript("COMMIT"); }
  // A rollback runs also after Cancel.
  void Rollback() override {
    if (!InTransaction()) return;
    char* error = nullptr;
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw EStorageError(message);
    }
  }
  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

  void SetStatementTimeout(int milliseconds) override { limits_.timeoutMs = milliseconds < 0 ? 0 : milliseconds; }
  void Cancel() override {
    limits_.cancelled.store(true);
    sqlite3_interrupt(db_);
    readers_.Interrupt();
  }

 private:
  // The statement of this text, prepared once per connection: the server
  // runs the same few statements over and over.
  SqliteStatement Prepared(std::string_view sql) {
    auto found = prepared_.find(sql);
    if (found != prepared_.end()) return SqliteStatement(db_, found->second, &limits_);
    if (prepared_.size() >= kMaxPrepared) {
      for (auto& [text, stmt] : prepared_) sqlite3_finalize(stmt);
      prepared_.clear();
    }
    SqliteStatement fresh(db_, sql, true, &limits_);
    sqlite3_stmt* kept = fresh.Keep();
    prepared_.emplace(std::string(sql), kept);
    return SqliteStatement(db_, kept, &limits_);
  }

  // A connection to the file, waiting for writers and watched by the limits.
  sqlite3* Connect(int extraFlags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | extraFlags, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      throw EStorageError("Cannot open the database " + path_ + ": " + message);
    }
    // Many server connections share the file: wait for a writer instead of
    // failing at once, and let readers run beside it.
    sqlite3_busy_timeout(db, 15000);
    sqlite3_extended_result_codes(db, 0);
    sqlite3_progress_handler(db, 1000, &Limits::Progress, &limits_);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxLikePattern);
    return db;
  }

  static constexpr size_t kMaxPrepared = 200;
  std::string path_;
  sqlite3* db_ = nullptr;
  Limits limits_;
  std::map<std::string, sqlite3_stmt*, std::less<>> prepared_;
  ReaderPool readers_;
};

}  // namespace

std::unique_ptr<IStorage> OpenSqliteStorage(const std::string& path) {
  return std::make_unique<SqliteStorage>(path);
}

}  // namespace appserver
