#pragma once
// Method + path pattern ("/asset/ums/{id}") to handler. Every route states who may call it where
// it is registered, so that the route table can be walked and checked as a whole.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"

namespace keldra {

class RequestContext;
struct SessionUser;

struct Access {
  enum class Kind { kPublic, kSignedIn, kPermission, kSuperuser };
  Kind kind = Kind::kSignedIn;
  std::string permission;
  // Further codes that each open the route as well (readers of a list who are not its keepers).
  std::vector<std::string> also;
  // Reachable while an administrator has not yet enrolled an authenticator (sign-out, enrolment, /auth/me).
  bool before_enrolment = false;
  // Event streams cannot send headers: only they take the token from the query (?token=).
  bool token_in_query = false;

  static Access anyone() { return {Kind::kPublic, {}, {}, true}; }
  static Access signed_in() { return {Kind::kSignedIn, {}, {}, false}; }
  static Access stream() { return {Kind::kSignedIn, {}, {}, false, true}; }
  static Access enrolling() { return {Kind::kSignedIn, {}, {}, true}; }
  static Access permission_code(std::string code) { return {Kind::kPermission, std::move(code), {}, false}; }
  static Access superuser() { return {Kind::kSuperuser, {}, {}, false}; }
  // Whether a signed-in user passes this rule (sign-in itself is the caller's check).
  bool admits(const SessionUser& user) const;
  Access& or_permission(std::string code) {
    also.push_back(std::move(code));
    return *this;
  }
};

using RouteHandler = std::function<http::Response(RequestContext&)>;

struct Route {
  std::string method;
  std::string pattern;
  std::vector<std::string> segments;  // "{name}" marks a parameter
  Access access;
  RouteHandler handler;
  std::size_t body_limit;
  // Long work (documents, workbooks): runs on the worker pool so that it never holds an I/O thread.
  bool offload = false;
  // Uploads: the body is written to a temporary file while it arrives, never held in memory
  // (`Request::payload()` and `http::parse_multipart(request)` read it back).
  bool body_to_file = false;
  // A check of the caller beyond `access` that needs only the header and the path (an import
  // kind's own permission): it runs, signed in, before a body on its way is read, and again
  // before the handler. Throws ApiError to refuse.
  std::function<void(RequestContext&)> before_body;
};

class Router {
 public:
  // JSON bodies are small; routes that take files declare their own limit.
  static constexpr std::size_t kDefaultBodyLimit = 1024 * 1024;

  // The route just added, for the rare settings beyond these (`offload`).
  Route& add(std::string method, std::string pattern, Access access, RouteHandler handler,
             std::size_t body_limit = kDefaultBodyLimit);

  struct Match {
    const Route* route = nullptr;
    http::Pairs params;
    bool other_method = false;  // the path exists with another method (405)
  };
  Match match(std::string_view method, std::string_view path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

std::vector<std::string> split_path(std::string_view path);

}  // namespace keldra
