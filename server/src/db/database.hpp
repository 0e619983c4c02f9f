#pragma once
// One storage interface with two backends (SQLite embedded, PostgreSQL). SQL is written once in
// the subset both understand, with `?` placeholders; the PostgreSQL backend rewrites them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keldra::db {

enum class Dialect { kSqlite, kPostgres };

// A bound parameter. Booleans travel as 1/0 so that both backends store the same thing.
struct Null {};
using Param = std::variant<Null, std::int64_t, double, std::string, bool>;
using Params = std::vector<Param>;

// A result cell is its text form (NULL aside): every column type reads back uniformly, and
// typed readers on Row do the conversion once, where the caller knows the field's type.
struct Cell {
  bool null = true;
  std::string text;
};

class Row {
 public:
  using Columns = std::shared_ptr<const std::vector<std::string>>;
  Row(Columns columns, std::vector<Cell> cells) : columns_(std::move(columns)), cells_(std::move(cells)) {}
  std::size_t size() const { return cells_.size(); }
  const std::string& column(std::size_t i) const { return (*columns_)[i]; }
  bool is_null(std::size_t i) const { return cells_.at(i).null; }
  const std::string& text(std::size_t i) const { return cells_.at(i).text; }
  std::optional<std::string> opt_text(std::size_t i) const;
  std::int64_t integer(std::size_t i) const;  // 0 for NULL
  std::optional<std::int64_t> opt_integer(std::size_t i) const;
  bool boolean(std::size_t i) const;  // 1/0 from SQLite, t/f from PostgreSQL
  double real(std::size_t i) const;
  std::size_t index_of(std::string_view column) const;  // throws when absent
  // The same reads by column name (its name or `AS` alias in the query), for queries of more than
  // a few columns, where a position is easy to get wrong.
  bool is_null(std::string_view c) const { return is_null(index_of(c)); }
  const std::string& text(std::string_view c) const { return text(index_of(c)); }
  std::optional<std::string> opt_text(std::string_view c) const { return opt_text(index_of(c)); }
  std::int64_t integer(std::string_view c) const { return integer(index_of(c)); }
  std::optional<std::int64_t> opt_integer(std::string_view c) const { return opt_integer(index_of(c)); }
  bool boolean(std::string_view c) const { return boolean(index_of(c)); }
  double real(std::string_view c) const { return real(index_of(c)); }

 private:
  Columns columns_;
  std::vector<Cell> cells_;
};

// A row seen in place while a query runs: no copies, valid only inside the callback. Lists
// are written straight from it into the reply text.
class RowView {
 public:
  virtual ~RowView() = default;
  virtual std::size_t size() const = 0;
  virtual bool is_null(std::size_t i) const = 0;
  virtual std::string_view text(std::size_t i) const = 0;
  // An integer column (0 when it holds none); a backend that keeps numbers as numbers overrides
  // this to skip turning them into text and back, which lists do for every row.
  virtual std::int64_t integer(std::size_t i) const;
};

class Result {
 public:
  Row::Columns columns;
  std::vector<Row> rows;
  std::int64_t affected = 0;

  Result() = default;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result(Result&&) = default;
  Result& operator=(Result&&) = default;

  bool empty() const { return rows.empty(); }
  const Row& first() const { return rows.at(0); }
};

// Unique and foreign-key violations surface as their own type so that the collection layer can
// turn a lost race into a clear 409 instead of a 500.
class ConstraintError : public std::runtime_error {
 public:
  enum class Kind { kUnique, kForeignKey, kOther };
  ConstraintError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;
  virtual Result query(std::string_view sql, const Params& params = {}) = 0;
  virtual void each(std::string_view sql, const Params& params, const std::function<void(const RowView&)>& fn) = 0;
  // Runs several statements without parameters (migrations).
  virtual void execute_script(std::string_view sql) = 0;
  // `for_write` takes the write lock at once (BEGIN IMMEDIATE on SQLite, the writers' advisory
  // lock on PostgreSQL) so that read-then-write sequences such as counters and the audit chain
  // never interleave, and locks taken inside a write can never deadlock with another write's.
  virtual void begin(bool for_write) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool in_transaction() const = 0;
  // Serialises writers of one logical sequence (audit chain, numbering) inside the current
  // transaction. SQLite already holds the write lock; PostgreSQL takes an advisory lock.
  virtual void lock_sequence(std::string_view name) = 0;
  // Sends `payload` to the listeners of `channel` (Database::listen) when the current transaction
  // commits, or at once outside one. Nothing where the backend has no listeners.
  virtual void notify(std::string_view channel, const std::string& payload);
  // Whether another connection, of this process or another, committed since this one last asked:
  // true on the first call, and always where the backend cannot tell. Reads no table.
  virtual bool changed_elsewhere() { return true; }
  // Runs `fn` in this process once the current transaction commits (at once outside one);
  // forgotten when it rolls back.
  void after_commit(std::function<void()> fn);

 protected:
  // Called by the backends as their transaction ends.
  void committed();
  void rolled_back() { after_commit_.clear(); }

 private:
  std::vector<std::function<void()>> after_commit_;
};

class Database;

// A connection borrowed from the pool; returned when this goes out of scope.
class PooledConnection {
 public:
  PooledConnection(Database* owner, std::unique_ptr<Connection> conn) : owner_(owner), conn_(std::move(conn)) {}
  PooledConnection(PooledConnection&&) = default;
  PooledConnection& operator=(PooledConnection&&) = delete;
  ~PooledConnection();
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  Database* owner_;
  std::unique_ptr<Connection> conn_;
};

// Messages that other processes on the same database send on a channel (see Database::listen).
class Listener {
 public:
  virtual ~Listener() = default;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  PooledConnection acquire();
  void release(std::unique_ptr<Connection> conn);

  // Calls `on_message` with each payload sent on `channel` (a lower-case identifier) by any
  // connection to this database, in commit order, on a thread of the listener's own; `on_gap`
  // when messages may have been missed (the listening connection was lost and is back). Null
  // when the backend has no such facility: one process then owns its database alone.
  virtual std::unique_ptr<Listener> listen(const std::string& channel, std::function<void(std::string)> on_message,
                                           std::function<void()> on_gap);

  // "sqlite:<path>" (or a bare path) or "postgresql://…"/"postgres://…".
  static std::unique_ptr<Database> open(const std::string& url);

 protected:
  virtual std::unique_ptr<Connection> connect() = 0;

 private:
  // Idle connections kept for reuse; bounded so that a burst does not pin file handles forever.
  static constexpr std::size_t kMaxIdle = 16;
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

// Commits on commit(), rolls back when destroyed before that (exceptions included).
class Transaction {
 public:
  Transaction(Connection& conn, bool for_write = true) : conn_(conn) { conn_.begin(for_write); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

// `?` placeholders to `$n`, skipping quoted text.
std::string to_postgres_placeholders(std::string_view sql);

}  // namespace keldra::db
