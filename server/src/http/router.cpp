/*
 * Holds the route table: registration rejects patterns that would shadow each other, and matching
 * picks, among routes with the same segment count, the one with the most literal segments. When
 * only other methods fit the path, it reports that for a 405. Access::admits judges a signed-in
 * user against a route's rule.
 */
#include "http/router.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/session_user.hpp"

namespace keldra {

bool Access::admits(const SessionUser& user) const {
  switch (kind) {
    // Sign-in itself is checked by the caller, so these kinds always pass here.
    case Kind::kPublic:
    case Kind::kSignedIn:
      return true;
    case Kind::kPermission:
      // The main permission or any one of the extra codes opens the route.
      return user.can(permission) ||
             std::any_of(also.begin(), also.end(), [&](const std::string& code) { return user.can(code); });
    case Kind::kSuperuser:
      return user.is_superuser;
  }
  return false;
}

// Empty segments are dropped: "/a//b/" gives ["a","b"] and "/" gives an empty list.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < path.size()) {
    auto slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) out.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

Route& Router::add(std::string method, std::string pattern, Access access, RouteHandler handler,
                   std::size_t body_limit) {
  auto segments = split_path(pattern);
  // Two patterns that differ only in parameter names would shadow each other.
  auto shape = [](const std::vector<std::string>& segs) {
    std::vector<std::string> out;
    // "/codes/{id}" and "/codes/{code}" both reduce to ["codes","{}"], so the second add throws
    // logic_error.
    for (const auto& s : segs) out.push_back(!s.empty() && s.front() == '{' ? "{}" : s);
    return out;
  };
  for (const auto& r : routes_)
    if (r.method == method && shape(r.segments) == shape(segments))
      throw std::logic_error("duplicate route " + method + " " + pattern);
  // The returned reference points into the vector and stays valid only until the next add.
  return routes_.emplace_back(Route{std::move(method), std::move(pattern), std::move(segments), std::move(access),
                                    std::move(handler), body_limit});
}

Router::Match Router::match(std::string_view method, std::string_view path) const {
  auto parts = split_path(path);
  Match best;
  // A literal segment beats a parameter at the same place ("/codes/next" over "/codes/{id}").
  int best_literals = -1;
  for (const auto& r : routes_) {
    if (r.segments.size() != parts.size()) continue;
    http::Pairs params;
    int literals = 0;
    bool ok = true;
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
      const auto& seg = r.segments[i];
      // A parameter takes the segment of the already percent-decoded path as it stands.
      if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}') {
        params.emplace_back(seg.substr(1, seg.size() - 2), parts[i]);
      } else if (seg == parts[i]) {
        ++literals;
      } else {
        ok = false;
      }
    }
    if (!ok) continue;
    // The path fits but the method does not: this is remembered and the search goes on.
    if (r.method != method) {
      best.other_method = true;
      continue;
    }
    // The strict comparison keeps the earlier route on a tie; for GET "/codes/next", "/codes/next"
    // has 2 literals and beats "/codes/{id}" with 1.
    if (literals > best_literals) {
      best_literals = literals;
      best.route = &r;
      best.params = std::move(params);
    }
  }
  // A null route with other_method set means 405; with both unset, no route exists.
  return best;
}

}  // namespace keldra
