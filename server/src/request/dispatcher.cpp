/*
 * Turns HTTP requests into responses. handle answers OPTIONS as a CORS preflight, sends /api paths
 * to route, and sends other GET or HEAD requests to static_file when ui_dir is set. Every response
 * from handle or admit gets an X-Request-Id and, for an allowed Origin, CORS headers. intake and
 * admit run before the body is read: intake takes its limits from the matched route, and admit
 * authorizes and runs before_body so a refused request is answered early. route repeats the match
 * and authorization, then calls the handler; failure maps any exception to an error reply.
 */
#include "request/dispatcher.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/api_error.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/services.hpp"
#include "core/sessions.hpp"
#include "core/users.hpp"
#include "http/reply.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

constexpr std::string_view kApiPrefix = "/api";

// The served interface loads everything from this server and talks only to it (REST and the
// event stream share the origin). The QR code of the enrolment is a `data:` image, downloads are
// `blob:` links; nothing else leaves the origin, and no page may frame the interface.
constexpr const char* kInterfacePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; font-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; object-src 'none'; base-uri 'none'; form-action 'self'";

void add_interface_headers(http::Response& res) {
  res.headers.emplace_back("Content-Security-Policy", kInterfacePolicy);
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.headers.emplace_back("Referrer-Policy", "no-referrer");
}

// Substring match on the lowercased name, so "api_key" and "reset_token" count, and so do
// "zipcode" and "monkey".
bool is_sensitive_query(std::string_view name) {
  for (std::string_view marker : {"token", "password", "secret", "otp", "code", "key"})
    if (name.find(marker) != std::string_view::npos) return true;
  return false;
}

// The scheme is compared case-insensitively ("Bearer ", "BEARER "); a header of "Bearer" alone is
// too short and gives "". Trailing spaces are trimmed from the token.
std::string bearer_token(const http::Request& req) {
  const std::string* h = req.header("authorization");
  if (!h || h->size() < 7) return {};
  std::string scheme = h->substr(0, 7);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
  if (scheme != "bearer ") return {};
  std::string token = h->substr(7);
  while (!token.empty() && token.back() == ' ') token.pop_back();
  return token;
}

std::string content_type_for(const std::filesystem::path& p) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The extension is compared case-sensitively: "LOGO.PNG" is served as application/octet-stream.
  std::string ext = p.extension().string();
  for (const auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

// Unique per process start and cheap: a random prefix and a counter.
std::string next_request_id() {
  static const std::string prefix = crypto::random_token().substr(0, 8);
  static std::atomic<std::uint64_t> counter{0};
  char id[32];
  // %08llx pads the counter to at least 8 hex digits, so the third request gets the prefix
  // followed by 00000003. Eight prefix bytes plus at most 16 digits plus NUL fit in 32.
  std::snprintf(id, sizeof id, "%s%08llx", prefix.c_str(), static_cast<unsigned long long>(++counter));
  return id;
}

}  // namespace

// Keeps parameter order and raw encoding and replaces only the values of sensitive names. The name
// is decoded and lowercased first, so "Token=x" or a percent-encoded spelling is caught too.
// "/api/x?Token=abc&page=2" becomes "/api/x?Token=[redacted]&page=2". A parameter without '=' is
// kept as it is.
std::string redacted_target(const http::Request& req) {
  auto q = req.target.find('?');
  if (q == std::string::npos) return req.target;
  std::string out = req.target.substr(0, q + 1);
  std::string_view rest(req.target);
  rest.remove_prefix(q + 1);
  bool first = true;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = part.find('=');
    std::string name = http::percent_decode(part.substr(0, eq), true);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (!first) out += '&';
    first = false;
    if (eq != std::string_view::npos && is_sensitive_query(name)) {
      out += part.substr(0, eq);
      out += "=[redacted]";
    } else {
      out += part;
    }
  }
  return out;
}

http::Intake Dispatcher::intake(const http::Request& head) const {
  std::string_view path = head.path;
  if (head.method != "OPTIONS" && path.rfind(kApiPrefix, 0) == 0) {
    auto m = router_.match(head.method, path.substr(kApiPrefix.size()));
    // The last field is set exactly when admit has work to do before the body: an unmatched route
    // (admit answers 404 or 405), or a route that is not public or has a before_body hook.
    if (!m.route) return {Router::kDefaultBodyLimit, false, false, false, true};  // 404 or 405 before any body
    const Route& r = *m.route;
    return {r.body_limit, r.offload, !r.offload, r.body_to_file,
            r.access.kind != Access::Kind::kPublic || static_cast<bool>(r.before_body)};
  }
  return {Router::kDefaultBodyLimit};
}

std::optional<http::Response> Dispatcher::admit(http::Request& req) {
  // Assigned here so the early reply and the later handle share one id; handle assigns one only
  // when it is still empty.
  if (req.request_id.empty()) req.request_id = next_request_id();
  std::string api_path = req.path.substr(kApiPrefix.size());
  auto match = router_.match(req.method, api_path);
  http::Response res;
  if (!match.route) {
    res = match.other_method ? error_reply(405, "method_not_allowed", "Metodo non ammesso per questo percorso.")
                             : error_reply(404, "not_found", "Percorso non trovato: " + api_path);
  } else {
    // This context serves admission only and is dropped when admit returns; route later builds a
    // new one and authorizes again.
    RequestContext ctx(req, services_, std::move(match.params));
    try {
      authorize(ctx, *match.route);
      if (match.route->before_body) match.route->before_body(ctx);
      // nullopt lets the server go on to read the body and call handle.
      return std::nullopt;
    } catch (...) {
      res = failure(req);
    }
  }
  res.headers.emplace_back("X-Request-Id", req.request_id);
  add_cors(req, res);
  return res;
}

void Dispatcher::add_cors(const http::Request& req, http::Response& res) const {
  const std::string* origin = req.header("origin");
  if (!origin) return;
  const auto& allowed = services_.config.cors_origins;
  // Bearer tokens, never cookies: any origin may call, unless the installation lists its own.
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), *origin) == allowed.end()) return;
  res.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  res.headers.emplace_back("Vary", "Origin");
  res.headers.emplace_back("Access-Control-Expose-Headers", "Content-Disposition, X-Total-Count, X-Total-Count-Exact, X-Next-Cursor, Link");
}

http::Response Dispatcher::handle(http::Request& req) {
  if (req.request_id.empty()) req.request_id = next_request_id();
  http::Response res;
  if (req.method == "OPTIONS") {
    // Preflight is answered for any path, without authentication.
    res = no_content();
    res.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type, X-Terminal-Id, Accept");
    res.headers.emplace_back("Access-Control-Max-Age", "600");
  } else if (req.path == kApiPrefix || req.path.rfind(std::string(kApiPrefix) + "/", 0) == 0) {
    res = route(req);
  } else if (!services_.config.ui_dir.empty() && (req.method == "GET" || req.method == "HEAD")) {
    res = static_file(req);
    // The interface headers go on every static reply, the 404 ones included.
    add_interface_headers(res);
  } else {
    res = error_reply(404, "not_found", "Percorso non trovato.");
  }
  res.headers.emplace_back("X-Request-Id", req.request_id);
  add_cors(req, res);
  return res;
}

http::Response Dispatcher::route(http::Request& req) {
  std::string api_path = req.path.substr(kApiPrefix.size());
  auto match = router_.match(req.method, api_path);
  if (!match.route) {
    if (match.other_method) return error_reply(405, "method_not_allowed", "Metodo non ammesso per questo percorso.");
    return error_reply(404, "not_found", "Percorso non trovato: " + api_path);
  }
  const Route& route = *match.route;
  RequestContext ctx(req, services_, std::move(match.params));
  try {
    authorize(ctx, route);
    if (route.before_body) route.before_body(ctx);
    return route.handler(ctx);
  } catch (...) {
    return failure(req);
  }
}

void Dispatcher::authorize(RequestContext& ctx, const Route& route) {
  if (route.access.kind == Access::Kind::kPublic) return;
  http::Request& req = ctx.request();
  std::string token = bearer_token(req);
  // With token_in_query a ?token= parameter is accepted when no Authorization header is present;
  // redacted_target keeps its value out of the logs.
  if (token.empty() && route.access.token_in_query) token = ctx.query("token").value_or("");
  if (token.empty()) throw ApiError::unauthorized("Accesso richiesto.");
  auto user = authenticate_token(ctx.db(), services_, token);
  if (!user) throw ApiError::unauthorized();
  // Checks run in this order, so a user still enrolling gets the TOTP 403 even during maintenance,
  // and maintenance is reported before a missing permission.
  if (user->totp_setup_required && !route.access.before_enrolment)
    throw ApiError(403, "totp_setup_required", "Prima di continuare occorre configurare l'app di autenticazione.");
  if (!user->is_admin() && services_.settings.flag("maintenance_mode", false))
    throw ApiError(503, "maintenance", "Il sistema è in manutenzione: possono accedere solo gli amministratori.");
  if (!route.access.admits(*user))
    throw ApiError::forbidden(route.access.kind == Access::Kind::kSuperuser
                                  ? "Permesso negato: riservato al superuser."
                                  : "Permesso negato: serve " + route.access.permission + ".");
  // A superuser without a company of his own acts on the default company.
  ctx.set_company_id(user->company_id ? *user->company_id : default_company_id(ctx.db()));
  // req.user is what access() prints in the log line.
  req.user = user->username;
  ctx.set_user(std::move(*user));
}

// Must be called from inside a catch block: the bare throw rethrows the exception being handled,
// and calling it with none would terminate the process.
http::Response Dispatcher::failure(const http::Request& req) {
  try {
    throw;
  } catch (const ApiError& e) {
    return error_reply(e.status(), e.code(), e.what(), e.details());
  } catch (const db::ConstraintError& e) {
    log::warn("request " + req.request_id + " constraint: " + e.what());
    // The constraint text goes only to the log; the client gets a fixed message chosen by the kind
    // of constraint.
    return error_reply(409, "conflict",
                       e.kind() == db::ConstraintError::Kind::kForeignKey
                           ? "Operazione non possibile: il record è collegato ad altri dati."
                           : "Operazione non possibile: esiste già un record con gli stessi dati.");
  } catch (const std::exception& e) {
    log::error("request " + req.request_id + " " + req.method + " " + redacted_target(req) + " failed: " + e.what());
  } catch (...) {
    log::error("request " + req.request_id + " " + req.method + " " + redacted_target(req) + " failed");
  }
  // The reply carries the request id so a user's report can be matched to the logged line.
  return error_reply(500, "internal", "Errore interno del server (rif. " + req.request_id + ").");
}

http::Response Dispatcher::static_file(const http::Request& req) {
  namespace fs = std::filesystem;
  // "/" maps to index.html; other paths drop their leading slash.
  std::string rel = req.path == "/" ? "index.html" : req.path.substr(1);
  // Only plain names inside the interface folder: no "..", no absolute or hidden paths.
  bool plain = rel.find('\0') == std::string::npos && rel.find('\\') == std::string::npos;
  // A segment that is empty or starts with '.' rejects the path, which excludes ".." and hidden
  // names.
  for (const auto& segment : split_path(rel))
    if (segment.empty() || segment[0] == '.') plain = false;
  if (!plain) return error_reply(404, "not_found", "File non trovato.");
  fs::path p = fs::path(services_.config.ui_dir) / rel;
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Client-side routes fall back to the page; missing assets stay missing.
    if (!fs::path(rel).extension().empty()) return error_reply(404, "not_found", "File non trovato.");
    p = fs::path(services_.config.ui_dir) / "index.html";
    if (::stat(p.c_str(), &st) != 0) return error_reply(404, "not_found", "File non trovato.");
  }
  // Modification time in nanoseconds, used as the cache validator, so an edited file is read
  // again.
  auto mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  std::string key = p.string();
  std::string content;
  bool hit = false;
  {
    // The lock covers only the lookup, and the file is read outside it. Two threads can read the
    // same file at once; the later store replaces the earlier one.
    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(key);
    if (it != cache_.end() && it->second.mtime == mtime) {
      content = it->second.content;
      hit = true;
    }
  }
  if (!hit) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return error_reply(404, "not_found", "File non trovato.");
    std::ostringstream ss;
    ss << in.rdbuf();
    content = ss.str();
    std::lock_guard lock(cache_mutex_);
    // The old entry's bytes are subtracted before the new size is added, so cached_bytes_ stays
    // equal to the sum of cached contents.
    if (auto it = cache_.find(key); it != cache_.end()) {
      cached_bytes_ -= it->second.content.size();
      cache_.erase(it);
    }
    // A file that would pass kMaxCachedBytes is served but not cached; no other entries are
    // evicted to make room.
    if (cached_bytes_ + content.size() <= kMaxCachedBytes) {
      cached_bytes_ += content.size();
      cache_[key] = CachedFile{mtime, content};
    }
  }
  http::Response res;
  res.content_type = content_type_for(p);
  res.body = std::move(content);
  bool hashed = rel.rfind("assets/", 0) == 0;
  // Files under assets/ may be cached for a year without revalidation; every other file is
  // revalidated on each request.
  res.headers.emplace_back("Cache-Control", hashed ? "public, max-age=31536000, immutable" : "no-cache");
  return res;
}

http::Response Dispatcher::error(const http::Request& req, int status, std::string code, std::string message) {
  // Adds CORS headers but no X-Request-Id.
  auto res = error_reply(status, code, message);
  add_cors(req, res);
  return res;
}

void Dispatcher::access(const http::AccessEntry& e) {
  const http::Request& r = *e.request;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1fms", e.millis);
  // Produces lines such as "GET /api/x?token=[redacted] 200 512B 3.2ms ip=…", followed by
  // terminal, user and request id when present.
  std::string line = r.method + " " + redacted_target(r) + " " + std::to_string(e.status) + " " +
                     std::to_string(e.bytes) + "B " + ms + " ip=" + r.remote_address;
  if (auto* t = r.header("x-terminal-id")) line += " terminal=" + t->substr(0, 64);
  if (!r.user.empty()) line += " user=" + r.user;
  line += " req=" + r.request_id;
  log::info(line);
}

void Dispatcher::shutdown() {
  log::info("stop signal received: closing event streams and the listener");
  // Only the event streams are closed here.
  services_.events.shutdown();
}

}  // namespace keldra
