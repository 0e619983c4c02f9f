#pragma once
// Everything a handler knows about its request: who calls, for which company, from which
// terminal, with which body and query, and the database handle it writes through.
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/audit.hpp"
#include "core/session_user.hpp"
#include "db/database.hpp"
#include "http/request.hpp"

namespace keldra {

struct Services;

class RequestContext {
 public:
  RequestContext(http::Request& request, Services& services, http::Pairs params = {});
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  http::Request& request() { return request_; }
  Services& services() { return services_; }

  const std::string& param(std::string_view name) const;
  // A positive integer path parameter; anything else names no record (404).
  std::int64_t id_param(std::string_view name = "id") const;

  // A query parameter with an empty value is no filter at all.
  std::optional<std::string> query(std::string_view name) const;
  std::vector<std::string> query_list(std::string_view name) const;    // "A,B" -> {A, B}
  bool query_flag(std::string_view name) const;                        // "true" or "1"
  std::optional<std::int64_t> query_int(std::string_view name) const;  // 400 when not a whole number

  // The JSON body: {} when empty; 400 when it is not a JSON object.
  const boost::json::object& body();

  bool signed_in() const { return user_.has_value(); }
  const SessionUser& user() const;
  void set_user(SessionUser user);
  std::int64_t company_id() const;
  void set_company_id(std::int64_t id) { company_id_ = id; }
  bool can(std::string_view code) const { return user_ && user_->can(code); }
  std::string terminal() const;

  db::Connection& db();

  // Write transaction; the change announcements made inside are published only after commit.
  template <class F>
  auto write(F&& fn) -> std::invoke_result_t<F&> {
    db::Connection& conn = db();
    if (conn.in_transaction()) return fn();
    try {
      db::Transaction tx(conn, true);
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        fn();
        relay();
        tx.commit();
        written();
      } else {
        auto result = fn();
        relay();
        tx.commit();
        written();
        return result;
      }
    } catch (...) {
      not_written();
      throw;
    }
  }
  // Undoes, when the write transaction does not commit, what the database cannot roll back (a
  // file stored outside it, say). Runs once; outside a write transaction it is never called.
  void if_not_written(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
  // The API path of a changed resource ("/asset/ums/3"); "/api" is prefixed when sent.
  void announce(std::string path);
  // Forgets the announcements of work that was rolled back (dry runs).
  void discard_announcements() { announcements_.clear(); }
  void audit(const AuditEntry& entry);
  AuditActor actor() const;

 private:
  void relay();        // the announcements to the other server processes, with the commit
  void written();      // after commit: announcements published, undo steps forgotten
  void not_written();  // after a rollback: announcements forgotten, undo steps run

  http::Request& request_;
  Services& services_;
  http::Pairs params_;
  std::optional<boost::json::object> body_;
  std::optional<SessionUser> user_;
  std::optional<std::int64_t> company_id_;
  std::optional<db::PooledConnection> conn_;
  std::vector<std::string> announcements_;
  std::vector<std::function<void()>> undo_;
};

}  // namespace keldra
