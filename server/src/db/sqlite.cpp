/*
 * Implements the SQLite backend. Each connection opens the file itself, caches prepared statements
 * by SQL text, and turns SQLite errors into ConstraintError or runtime_error. Write transactions
 * in this process pass the shared WriteGate before BEGIN IMMEDIATE and release it on commit,
 * rollback or destruction. Notifications sent inside a transaction wait in pending_ and reach the
 * shared LocalChannels only after COMMIT succeeds. Listeners are registrations in LocalChannels,
 * removed when the listener is destroyed.
 */
#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <unordered_map>

namespace keldra::db {
namespace {

// Writers wait for each other instead of failing at once; WAL keeps readers unblocked.
constexpr int kBusyTimeoutMs = 10000;
// Prepared statements kept per connection; the server uses a bounded set of SQL texts.
constexpr std::size_t kMaxCachedStatements = 256;

// Extended result codes are enabled in the constructor, so the low byte gives the primary code.
// For example, SQLITE_CONSTRAINT_UNIQUE (2067) & 0xff = 19 = SQLITE_CONSTRAINT, which becomes
// kUnique; other constraint codes become kOther.
[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what) {
  std::string msg = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  int primary = rc & 0xff;
  if (primary == SQLITE_CONSTRAINT) {
    auto kind = ConstraintError::Kind::kOther;
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) kind = ConstraintError::Kind::kUnique;
    if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) kind = ConstraintError::Kind::kForeignKey;
    throw ConstraintError(kind, msg);
  }
  throw std::runtime_error(msg);
}

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(const std::string& path, std::shared_ptr<WriteGate> writers, std::shared_ptr<LocalChannels> channels)
      : writers_(std::move(writers)), channels_(std::move(channels)) {
    // With NOMUTEX, SQLite does no locking for this connection, so only one thread may use it at a
    // time.
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      // A failed open may still return a handle, which must be closed; sqlite3_close accepts null.
      sqlite3_close(db_);
      throw std::runtime_error("cannot open SQLite database " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    // This still covers locks held by other processes, which the in-process WriteGate does not
    // see.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // FULL syncs the write-ahead log at every commit, so that an acknowledged write survives a
    // power cut as well as a crash (NORMAL would sync only at checkpoints). The log is folded into
    // the database by SQLite's automatic checkpoint (every 1000 pages), nothing else.
    execute_script("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL;");
  }

  // Statements are finalized before the close so that the close can succeed. end_write frees the
  // gate if the connection dies during a write; otherwise waiting writers would time out.
  ~SqliteConnection() override {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);  // rolls back a transaction still open
    end_write();
  }

  Dialect dialect() const override { return Dialect::kSqlite; }

  // Collects every row through the four-argument each, which fills the column names before the
  // first row. All rows share that single names vector.
  Result query(std::string_view sql, const Params& params) override {
    Result result;
    auto columns = std::make_shared<std::vector<std::string>>();
    each(sql, params, [&](const RowView& row) {
      std::vector<Cell> cells(row.size());
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (row.is_null(i)) continue;
        cells[i].null = false;
        cells[i].text.assign(row.text(i));
      }
      result.rows.emplace_back(columns, std::move(cells));
    }, columns.get());
    result.columns = columns;
    // sqlite3_changes counts the rows touched by the last INSERT, UPDATE or DELETE on this
    // connection.
    result.affected = sqlite3_changes(db_);
    return result;
  }

  void each(std::string_view sql, const Params& params, const std::function<void(const RowView&)>& fn) override {
    each(sql, params, fn, nullptr);
  }

  void each(std::string_view sql, const Params& params, const std::function<void(const RowView&)>& fn,
            std::vector<std::string>* column_names) {
    // The cached statement is shared by every caller of the same SQL. The Reset guard runs on
    // every exit, including a throw from bind or fn, and leaves the statement rewound and unbound.
    sqlite3_stmt* stmt = prepare(sql);
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    // SQLite numbers its parameters from 1.
    for (std::size_t i = 0; i < params.size(); ++i) bind(stmt, static_cast<int>(i + 1), params[i]);
    struct View final : RowView {
      sqlite3_stmt* s;
      std::size_t n;
      std::size_t size() const override { return n; }
      bool is_null(std::size_t i) const override { return sqlite3_column_type(s, static_cast<int>(i)) == SQLITE_NULL; }
      std::string_view text(std::size_t i) const override {
        auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, static_cast<int>(i)));
        return t ? std::string_view(t, sqlite3_column_bytes(s, static_cast<int>(i))) : std::string_view();
      }
      std::int64_t integer(std::size_t i) const override {
        if (sqlite3_column_type(s, static_cast<int>(i)) == SQLITE_INTEGER) return sqlite3_column_int64(s, static_cast<int>(i));
        return RowView::integer(i);
      }
    } view;
    view.s = stmt;
    view.n = static_cast<std::size_t>(sqlite3_column_count(stmt));
    // Names are read before stepping, so a query that returns no rows still reports its columns.
    if (column_names)
      for (std::size_t i = 0; i < view.n; ++i) column_names->emplace_back(sqlite3_column_name(stmt, static_cast<int>(i)));
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(db_, rc, "query failed");
      fn(view);
    }
  }

  void execute_script(std::string_view sql) override {
    char* err = nullptr;
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      throw std::runtime_error("SQL script failed: " + msg);
    }
  }

  // A reader uses a plain deferred BEGIN and skips the gate. A writer first waits up to 10 s for
  // the gate, then takes SQLite's write lock at once; if BEGIN IMMEDIATE throws, the gate is
  // released.
  void begin(bool for_write) override {
    if (!for_write) return execute_script("BEGIN");
    // The same wait as SQLite's own for the write lock, after which the request fails.
    if (!writers_->enter(std::chrono::milliseconds(kBusyTimeoutMs)))
      throw std::runtime_error("SQLite: timed out waiting for the write lock");
    writing_ = true;
    try {
      execute_script("BEGIN IMMEDIATE");  // other processes (the command line) still meet here
    } catch (...) {
      end_write();
      throw;
    }
  }
  // If COMMIT throws, nothing is delivered. Otherwise the messages go out before end_write, while
  // the gate is still held, so receivers get them in commit order.
  void commit() override {
    execute_script("COMMIT");
    auto messages = std::move(pending_);
    pending_.clear();
    for (const auto& [channel, payload] : messages) channels_->deliver(channel, payload);
    end_write();
    committed();
  }
  // ROLLBACK is sent only while a transaction is still open, so this also works after a failed
  // BEGIN or COMMIT.
  void rollback() override {
    pending_.clear();
    rolled_back();
    if (!sqlite3_get_autocommit(db_)) execute_script("ROLLBACK");
    end_write();
  }
  void notify(std::string_view channel, const std::string& payload) override {
    if (in_transaction())
      pending_.emplace_back(std::string(channel), payload);
    else
      channels_->deliver(std::string(channel), payload);
  }
  bool in_transaction() const override { return !sqlite3_get_autocommit(db_); }
  void lock_sequence(std::string_view) override {}
  // SQLite's own count of the commits other connections made, kept per connection.
  bool changed_elsewhere() override {
    std::int64_t version = 0;
    each("PRAGMA data_version", {}, [&](const RowView& row) { version = row.integer(0); });
    bool changed = version != data_version_;
    data_version_ = version;
    return changed;
  }

 private:
  // When the cache is full, every cached statement is finalized and dropped before the new one is
  // stored. A text that fails to prepare never enters the cache.
  sqlite3_stmt* prepare(std::string_view sql) {
    std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "prepare failed");
    if (cache_.size() >= kMaxCachedStatements) {
      for (auto& [s, st] : cache_) sqlite3_finalize(st);
      cache_.clear();
    }
    cache_.emplace(std::move(key), stmt);
    return stmt;
  }

  // SQLITE_TRANSIENT makes SQLite copy the text, so the Param need not outlive the statement.
  static void bind(sqlite3_stmt* stmt, int idx, const Param& p) {
    struct Visitor {
      sqlite3_stmt* s;
      int i;
      int operator()(Null) const { return sqlite3_bind_null(s, i); }
      int operator()(std::int64_t v) const { return sqlite3_bind_int64(s, i, v); }
      int operator()(double v) const { return sqlite3_bind_double(s, i, v); }
      int operator()(const std::string& v) const {
        return sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      }
      int operator()(bool v) const { return sqlite3_bind_int(s, i, v ? 1 : 0); }
    };
    int rc = std::visit(Visitor{stmt, idx}, p);
    if (rc != SQLITE_OK) throw std::runtime_error("bind failed");
  }

  // The gate is left only if this connection entered it, so commit, rollback and the destructor
  // can all call this.
  void end_write() {
    if (writing_) writers_->leave();
    writing_ = false;
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::shared_ptr<WriteGate> writers_;
  std::shared_ptr<LocalChannels> channels_;
  std::vector<std::pair<std::string, std::string>> pending_;  // sent in the open transaction
  bool writing_ = false;
  std::int64_t data_version_ = -1;  // as last seen by changed_elsewhere
};

class LocalListener final : public Listener {
 public:
  LocalListener(std::shared_ptr<LocalChannels> channels, std::uint64_t id) : channels_(std::move(channels)), id_(id) {}
  ~LocalListener() override { channels_->remove(id_); }

 private:
  std::shared_ptr<LocalChannels> channels_;
  std::uint64_t id_;
};

}  // namespace

// Every connection shares the database's gate and channels; that is what serializes writers and
// routes notifications between them.
std::unique_ptr<Connection> SqliteDatabase::connect() {
  return std::make_unique<SqliteConnection>(path_, writers_, channels_);
}

// Nothing is ever missed within one process: `on_gap` is not needed.
std::unique_ptr<Listener> SqliteDatabase::listen(const std::string& channel, std::function<void(std::string)> on_message,
                                                 std::function<void()>) {
  return std::make_unique<LocalListener>(channels_, channels_->add(channel, std::move(on_message)));
}

}  // namespace keldra::db
