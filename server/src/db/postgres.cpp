#include "db/postgres.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <array>
#include <stdexcept>
#include <unordered_map>

namespace keldra::db {
namespace {

constexpr std::size_t kMaxPreparedStatements = 256;

std::string param_text(const Param& p, bool& is_null) {
  is_null = false;
  struct Visitor {
    bool& null;
    std::string operator()(Null) const {
      null = true;
      return {};
    }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v);
      return buf;
    }
    std::string operator()(const std::string& v) const { return v; }
    // "1"/"0" is valid input both for boolean and for integer columns.
    std::string operator()(bool v) const { return v ? "1" : "0"; }
  };
  return std::visit(Visitor{is_null}, p);
}

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& url) {
    conn_ = PQconnectdb(url.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(conn_);
      PQfinish(conn_);
      throw std::runtime_error("cannot connect to PostgreSQL: " + msg);
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    run_simple("SET client_min_messages TO WARNING");
    // A write waits for the one before it as long as SQLite's writers do, then fails instead of
    // hanging its request.
    run_simple("SET lock_timeout = '10s'");
  }
  ~PostgresConnection() override { PQfinish(conn_); }

  Dialect dialect() const override { return Dialect::kPostgres; }

  Result query(std::string_view sql, const Params& params) override { return take(exec(sql, params), "query failed"); }

  void each(std::string_view sql, const Params& params, const std::function<void(const RowView&)>& fn) override {
    PGresult* res = exec(sql, params);
    struct Clear {
      PGresult* r;
      ~Clear() { PQclear(r); }
    } clear{res};
    check(res, "query failed");
    struct View final : RowView {
      PGresult* r;
      int row = 0;
      std::size_t n;
      std::size_t size() const override { return n; }
      bool is_null(std::size_t i) const override { return PQgetisnull(r, row, static_cast<int>(i)); }
      std::string_view text(std::size_t i) const override {
        return {PQgetvalue(r, row, static_cast<int>(i)), static_cast<std::size_t>(PQgetlength(r, row, static_cast<int>(i)))};
      }
    } view;
    view.r = res;
    view.n = static_cast<std::size_t>(PQnfields(res));
    for (int i = 0, rows = PQntuples(res); i < rows; ++i) {
      view.row = i;
      fn(view);
    }
  }

  PGresult* exec(std::string_view sql, const Params& params) {
    const std::string& name = prepared_name(sql);
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      bool null = false;
      texts[i] = param_text(params[i], null);
      values[i] = null ? nullptr : texts[i].c_str();
    }
    return PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(), nullptr, nullptr, 0);
  }

  void execute_script(std::string_view sql) override { run_simple(std::string(sql)); }

  void begin(bool for_write) override {
    run_simple("BEGIN");
    in_tx_ = true;
    // Writers take their turn first, as SQLite's BEGIN IMMEDIATE makes them: every later lock of
    // a write (a counter, a locked row, the audit chain) is then taken by one writer at a time,
    // and two writers can never hold them in opposite orders and deadlock.
    if (for_write) lock_sequence("writers");
  }
  void commit() override {
    in_tx_ = false;
    run_simple("COMMIT");
    committed();
  }
  void rollback() override {
    in_tx_ = false;
    rolled_back();
    run_simple("ROLLBACK");
  }
  bool in_transaction() const override { return in_tx_ || PQtransactionStatus(conn_) != PQTRANS_IDLE; }

  void notify(std::string_view channel, const std::string& payload) override {
    // The channel is per schema, so that databases that share a server never hear each other.
    query("SELECT pg_notify(? || '_' || md5(current_schema()), ?)", {std::string(channel), payload});
  }
  void lock_sequence(std::string_view name) override {
    // FNV-1a: the same key in every server process, whatever the build.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    query("SELECT pg_advisory_xact_lock(?)", {static_cast<std::int64_t>(h & 0x7fffffffffffffffull)});
  }

 private:
  const std::string& prepared_name(std::string_view sql) {
    std::string key(sql);
    if (auto it = prepared_.find(key); it != prepared_.end()) return it->second;
    if (prepared_.size() >= kMaxPreparedStatements) {
      run_simple("DEALLOCATE ALL");
      prepared_.clear();
    }
    std::string name = "k" + std::to_string(++counter_);
    std::string pg = to_postgres_placeholders(sql);
    take(PQprepare(conn_, name.c_str(), pg.c_str(), 0, nullptr), "prepare failed");
    return prepared_.emplace(std::move(key), std::move(name)).first->second;
  }

  void run_simple(const std::string& sql) { take(PQexec(conn_, sql.c_str()), "statement failed"); }

  // Throws the error of a failed result (the caller still owns and clears it).
  void check(PGresult* res, std::string_view what) {
    auto status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string msg = std::string(what) + ": " + PQerrorMessage(conn_);
      const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
      std::string code = state ? state : "";
      if (code == "23505") throw ConstraintError(ConstraintError::Kind::kUnique, msg);
      if (code == "23503") throw ConstraintError(ConstraintError::Kind::kForeignKey, msg);
      if (code.rfind("23", 0) == 0) throw ConstraintError(ConstraintError::Kind::kOther, msg);
      throw std::runtime_error(msg);
    }
  }

  Result take(PGresult* res, std::string_view what) {
    struct Clear {
      PGresult* r;
      ~Clear() { PQclear(r); }
    } clear{res};
    check(res, what);
    Result result;
    int ncol = PQnfields(res), nrow = PQntuples(res);
    auto columns = std::make_shared<std::vector<std::string>>();
    columns->reserve(ncol);
    for (int i = 0; i < ncol; ++i) columns->emplace_back(PQfname(res, i));
    result.columns = columns;
    result.rows.reserve(nrow);
    for (int r = 0; r < nrow; ++r) {
      std::vector<Cell> cells(ncol);
      for (int c = 0; c < ncol; ++c) {
        if (PQgetisnull(res, r, c)) continue;
        cells[c].null = false;
        cells[c].text.assign(PQgetvalue(res, r, c), PQgetlength(res, r, c));
      }
      result.rows.emplace_back(result.columns, std::move(cells));
    }
    const char* affected = PQcmdTuples(res);
    result.affected = (affected && *affected) ? std::stoll(affected) : nrow;
    return result;
  }

  PGconn* conn_ = nullptr;
  bool in_tx_ = false;
  std::unordered_map<std::string, std::string> prepared_;
  std::uint64_t counter_ = 0;
};

// One connection of its own that LISTENs, polled by its own thread; lost connections are opened
// again every second, and the first message after one is preceded by on_gap.
class PostgresListener final : public Listener {
 public:
  PostgresListener(std::string url, std::string channel, std::function<void(std::string)> on_message,
                   std::function<void()> on_gap)
      : url_(std::move(url)),
        channel_(std::move(channel)),
        on_message_(std::move(on_message)),
        on_gap_(std::move(on_gap)),
        thread_([this] { run(); }) {}
  ~PostgresListener() override {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    bool missed = false;
    while (!stop_) {
      PGconn* conn = open();
      if (conn) {
        if (missed) deliver_gap();
        listen_on(conn);
        PQfinish(conn);
      }
      if (stop_) break;
      missed = true;
      for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // A listening connection, or null when the server cannot be reached now.
  PGconn* open() {
    PGconn* conn = PQconnectdb(url_.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      PQfinish(conn);
      return nullptr;
    }
    std::string name;
    if (PGresult* r = PQexecParams(conn, "SELECT $1::text || '_' || md5(current_schema())", 1, nullptr,
                                   std::array<const char*, 1>{channel_.c_str()}.data(), nullptr, nullptr, 0)) {
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) name = PQgetvalue(r, 0, 0);
      PQclear(r);
    }
    // The name is ours (a prefix of letters and a hex digest): safe to quote as an identifier.
    bool ok = !name.empty();
    if (ok) {
      PGresult* r = PQexec(conn, ("LISTEN \"" + name + "\"").c_str());
      ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    if (!ok) {
      PQfinish(conn);
      return nullptr;
    }
    return conn;
  }

  // Until the connection is lost or the listener stops.
  void listen_on(PGconn* conn) {
    pollfd p{PQsocket(conn), POLLIN, 0};
    while (!stop_) {
      p.revents = 0;
      int n = poll(&p, 1, 200);
      if (n < 0 && errno != EINTR) return;
      if (n > 0) {
        if (!PQconsumeInput(conn)) return;
        while (PGnotify* m = PQnotifies(conn)) {
          std::string payload = m->extra ? m->extra : "";
          PQfreemem(m);
          try {
            on_message_(std::move(payload));
          } catch (...) {
            // A message the receiver cannot use must not end the listening.
          }
        }
      }
      if (PQstatus(conn) != CONNECTION_OK) return;
    }
  }

  void deliver_gap() {
    try {
      on_gap_();
    } catch (...) {
    }
  }

  const std::string url_;
  const std::string channel_;
  const std::function<void(std::string)> on_message_;
  const std::function<void()> on_gap_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace

std::unique_ptr<Listener> PostgresDatabase::listen(const std::string& channel,
                                                   std::function<void(std::string)> on_message,
                                                   std::function<void()> on_gap) {
  return std::make_unique<PostgresListener>(url_, channel, std::move(on_message), std::move(on_gap));
}

std::unique_ptr<Connection> PostgresDatabase::connect() { return std::make_unique<PostgresConnection>(url_); }

}  // namespace keldra::db
