/*
 * Per-request state handed to handlers. Path and query parameters are read on demand. The JSON
 * body is parsed once and cached, and the database connection is taken on first use and kept for
 * the rest of the request. Inside write(), announcements and undo steps collect; relay runs before
 * commit, then written publishes locally, or not_written runs the undo steps newest first.
 */
#include "request/context.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <charconv>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/services.hpp"

namespace keldra {

RequestContext::RequestContext(http::Request& request, Services& services, http::Pairs params)
    : request_(request), services_(services), params_(std::move(params)) {}

const std::string& RequestContext::param(std::string_view name) const {
  for (const auto& [k, v] : params_)
    if (k == name) return v;
  // An unknown name is a routing mistake, not a client error; the dispatcher's failure turns this
  // logic_error into a 500.
  throw std::logic_error("route has no parameter " + std::string(name));
}

std::int64_t RequestContext::id_param(std::string_view name) const {
  const std::string& text = param(name);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars accepts a leading '-' but no '+' or spaces, so "12abc", "0", "-3", " 5" and
  // out-of-range values all give 404.
  if (ec != std::errc() || p != text.data() + text.size() || v <= 0) throw ApiError::not_found();
  return v;
}

std::optional<std::string> RequestContext::query(std::string_view name) const {
  for (const auto& [k, v] : request_.query)
    if (k == name) return v.empty() ? std::nullopt : std::optional<std::string>(v);
  return std::nullopt;
}

std::vector<std::string> RequestContext::query_list(std::string_view name) const {
  std::vector<std::string> out;
  auto v = query(name);
  if (!v) return out;
  std::size_t pos = 0;
  for (;;) {
    auto comma = v->find(',', pos);
    std::string item = v->substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // Empty items are dropped: "A,,B," gives {A, B}.
    if (!item.empty()) out.push_back(std::move(item));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

bool RequestContext::query_flag(std::string_view name) const {
  auto v = query(name);
  return v && (*v == "true" || *v == "1");
}

std::optional<std::int64_t> RequestContext::query_int(std::string_view name) const {
  auto v = query(name);
  if (!v) return std::nullopt;
  std::int64_t out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  // An empty value never gets here because query returns nullopt for it; "5x" or " 5" give 400.
  if (ec != std::errc() || p != v->data() + v->size())
    throw ApiError::validation(name, "Il parametro \"" + std::string(name) + "\" deve essere un numero intero.");
  return out;
}

const boost::json::object& RequestContext::body() {
  if (body_) return *body_;
  std::string_view text = request_.payload();
  // A payload of only whitespace is treated as {}.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    body_.emplace();
    return *body_;
  }
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) throw ApiError(400, "bad_json", "Il corpo della richiesta non è un JSON valido.");
  if (!v.is_object()) throw ApiError(400, "bad_json", "Il corpo della richiesta deve essere un oggetto JSON.");
  body_.emplace(std::move(v.as_object()));
  return *body_;
}

const SessionUser& RequestContext::user() const {
  if (!user_) throw ApiError::unauthorized();
  return *user_;
}

void RequestContext::set_user(SessionUser user) { user_ = std::move(user); }

std::int64_t RequestContext::company_id() const {
  if (!company_id_) throw ApiError::unauthorized();
  return *company_id_;
}

std::string RequestContext::terminal() const {
  std::string t = request_.header_or("x-terminal-id");
  // A display name for logs and audit entries; keep it short and printable.
  if (t.size() > 64) t.resize(64);
  std::erase_if(t, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  return t;
}

db::Connection& RequestContext::db() {
  // Acquired on the first call and kept in conn_ for the life of the context, so every call
  // returns the same connection and thus the same open transaction.
  if (!conn_) conn_.emplace(services_.database->acquire());
  return **conn_;
}

void RequestContext::announce(std::string path) { announcements_.push_back(std::move(path)); }

void RequestContext::relay() {
  if (!company_id_ || announcements_.empty()) return;
  std::vector<std::string> paths;
  paths.reserve(announcements_.size());
  for (const auto& p : announcements_) paths.push_back("/api" + p);
  // Runs inside write() before commit on the same connection, so the send commits or rolls back
  // together with the write.
  services_.relay.send(db(), *company_id_, paths);
}

void RequestContext::written() {
  // Relayed announcements come back through the database, in commit order with the other
  // processes' ones.
  if (company_id_ && !services_.relay.active())
    for (const auto& p : announcements_) services_.events.publish(*company_id_, "/api" + p);
  // Cleared whether or not anything was published, so a later write on this context starts with an
  // empty list.
  announcements_.clear();
  undo_.clear();
}

void RequestContext::not_written() {
  announcements_.clear();
  // The list is moved out first, so an undo step that registers another step cannot change the
  // list being walked. Steps run newest first; one that throws is logged and the rest still run.
  auto undo = std::move(undo_);
  undo_.clear();
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    try {
      (*it)();
    } catch (const std::exception& e) {
      log::warn(std::string("undoing part of a failed write: ") + e.what());
    }
  }
}

AuditActor RequestContext::actor() const {
  // An anonymous request leaves the user fields at their defaults; company_id stays empty until
  // authorization sets it.
  AuditActor a;
  if (user_) {
    a.user_id = user_->id;
    a.username = user_->username;
  }
  a.company_id = company_id_;
  a.terminal_id = terminal();
  a.ip_address = request_.remote_address;
  a.request_id = request_.request_id;
  return a;
}

void RequestContext::audit(const AuditEntry& entry) { write_audit(db(), entry, actor()); }

}  // namespace keldra
