/*
 * Holds the storage code shared by both backends: typed readers that turn a Row's text cells into
 * numbers and booleans, the connection pool behind Database::acquire and release, the choice of
 * backend from a URL, the Transaction guard, placeholder rewriting for PostgreSQL, and the
 * after-commit queue. A PooledConnection hands its connection back through Database::release when
 * destroyed; release rolls back any open transaction and caps the idle list at kMaxIdle. Backends
 * call committed or rolled_back as a transaction ends, which runs or drops what after_commit
 * queued.
 */
#include "db/database.hpp"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "db/postgres.hpp"
#include "db/sqlite.hpp"

namespace keldra::db {

std::optional<std::string> Row::opt_text(std::size_t i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

std::int64_t Row::integer(std::size_t i) const { return opt_integer(i).value_or(0); }

std::int64_t RowView::integer(std::size_t i) const {
  std::string_view t = text(i);
  std::int64_t v = 0;
  // The from_chars result is not checked: a failure leaves v at 0 and trailing text is ignored, so
  // "12abc" reads as 12 and "" as 0.
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

std::optional<std::int64_t> Row::opt_integer(std::size_t i) const {
  const Cell& c = cells_.at(i);
  if (c.null) return std::nullopt;
  std::int64_t v = 0;
  // from_chars stops without error at the first character that cannot belong to an integer, so
  // "3.0" already gives 3. The error branch is reached when the text does not start with an
  // integer or the value does not fit in 64 bits.
  auto [p, ec] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), v);
  if (ec != std::errc()) {
    // Aggregates over integer columns can come back as "3.0" on SQLite.
    return static_cast<std::int64_t>(std::strtod(c.text.c_str(), nullptr));
  }
  return v;
}

bool Row::boolean(std::size_t i) const {
  const Cell& c = cells_.at(i);
  if (c.null || c.text.empty()) return false;
  // Any other text, "0" and "f" among them, reads as false.
  return c.text == "1" || c.text == "t" || c.text == "true" || c.text == "TRUE";
}

double Row::real(std::size_t i) const {
  const Cell& c = cells_.at(i);
  return c.null ? 0.0 : std::strtod(c.text.c_str(), nullptr);
}

std::size_t Row::index_of(std::string_view column) const {
  // Linear search: with two columns of the same name, the first is returned.
  for (std::size_t i = 0; i < columns_->size(); ++i)
    if ((*columns_)[i] == column) return i;
  throw std::out_of_range("no column " + std::string(column));
}

struct Database::Pool {
  std::mutex mutex;
  std::vector<std::unique_ptr<Connection>> idle;
};

PooledConnection::~PooledConnection() {
  if (conn_ && owner_) owner_->release(std::move(conn_));
}

PooledConnection Database::acquire() {
  if (!pool_) throw std::logic_error("database pool not initialised");
  {
    // The lock covers only the idle list. A new connection is opened after the lock is released,
    // so a slow connect does not hold up other threads.
    std::lock_guard lock(pool_->mutex);
    if (!pool_->idle.empty()) {
      // The most recently returned connection is reused first.
      auto conn = std::move(pool_->idle.back());
      pool_->idle.pop_back();
      return PooledConnection(this, std::move(conn));
    }
  }
  return PooledConnection(this, connect());
}

void Database::release(std::unique_ptr<Connection> conn) {
  // A connection handed back in the middle of a transaction is suspect: drop it.
  if (conn->in_transaction()) {
    try {
      conn->rollback();
    } catch (...) {
      // A connection that cannot even roll back is not pooled; it is destroyed along with `conn`.
      return;
    }
  }
  std::lock_guard lock(pool_->mutex);
  // Beyond kMaxIdle the connection is not kept and closes when `conn` goes out of scope.
  if (pool_->idle.size() < kMaxIdle) pool_->idle.push_back(std::move(conn));
}

std::unique_ptr<Database> Database::open(const std::string& url) {
  std::unique_ptr<Database> db;
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
    db = std::make_unique<PostgresDatabase>(url);
  } else {
    std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
    if (path.rfind("//", 0) == 0) path = path.substr(2);
    db = std::make_unique<SqliteDatabase>(path);
  }
  // The pool must exist before the release below, which locks its mutex.
  db->pool_ = std::make_shared<Pool>();
  // Fail at start-up, not at the first request, when the database cannot be reached.
  db->release(db->connect());
  return db;
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      // A destructor must not throw, so a failing rollback is swallowed. If commit() itself threw,
      // done_ is still false and this rollback runs.
      conn_.rollback();
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  conn_.commit();
  done_ = true;
}

std::string to_postgres_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  // A quote opens on ' or " and closes on the same character. A doubled quote, as in 'it''s',
  // closes and reopens at once, so the text stays quoted. Example: "a = ? AND b = '?'" becomes "a
  // = $1 AND b = '?'".
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

void Connection::notify(std::string_view, const std::string&) {}

void Connection::after_commit(std::function<void()> fn) {
  if (in_transaction())
    after_commit_.push_back(std::move(fn));
  else
    fn();
}

void Connection::committed() {
  // The list is moved out before it runs, so a function that queues more work through after_commit
  // does not change the vector being walked. clear() leaves the moved-from member in a known empty
  // state.
  auto actions = std::move(after_commit_);
  after_commit_.clear();
  for (auto& fn : actions) fn();
}

std::unique_ptr<Listener> Database::listen(const std::string&, std::function<void(std::string)>,
                                           std::function<void()>) {
  return nullptr;
}

}  // namespace keldra::db
