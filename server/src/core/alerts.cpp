/*
 * Runs every registered rule in registration order against one request, then orders the pooled
 * alerts by severity.
 */
#include "core/alerts.hpp"

#include <algorithm>

#include "core/log.hpp"

namespace keldra {

boost::json::object Alert::to_json() const {
  boost::json::object o;
  o["severity"] = severity;
  o["title"] = title;
  o["detail"] = detail;
  o["screen"] = screen;
  if (!entity.empty()) o["entity"] = entity;
  if (entity_id) o["entity_id"] = *entity_id;
  return o;
}

void AlertRegistry::add(std::string name, Rule rule) { rules_.emplace_back(std::move(name), std::move(rule)); }

std::vector<Alert> AlertRegistry::collect(RequestContext& ctx) const {
  std::vector<Alert> out;
  for (const auto& [name, rule] : rules_) {
    // Only std::exception is caught, and alerts a rule added before throwing stay in out.
    try {
      rule(ctx, out);
    } catch (const std::exception& e) {
      log::error("alert rule " + name + " failed: " + e.what());
    }
  }
  // Any severity other than danger or warning ranks with info. stable_sort keeps rule order within
  // a rank.
  auto rank = [](const std::string& s) { return s == "danger" ? 0 : s == "warning" ? 1 : 2; };
  std::stable_sort(out.begin(), out.end(), [&](const Alert& a, const Alert& b) { return rank(a.severity) < rank(b.severity); });
  return out;
}

}  // namespace keldra
