#pragma once
// Alerts shown in the header bell and on the home dashboard. Each module contributes rules that
// look at the caller's data (overdue items, failed jobs, the account itself); the registry only
// collects and orders what they find.
#include <boost/json/object.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keldra {

class RequestContext;

struct Alert {
  std::string severity;  // "danger", "warning" or "info"
  std::string title;
  std::string detail;
  std::string screen;  // a screen id, or "account"
  std::string entity;  // document kind inside the screen, when the alert names one
  std::optional<std::int64_t> entity_id;

  boost::json::object to_json() const;
};

class AlertRegistry {
 public:
  // A rule adds the alerts it finds for the caller; it checks the caller's permissions itself.
  using Rule = std::function<void(RequestContext&, std::vector<Alert>&)>;
  void add(std::string name, Rule rule);
  // Every rule's alerts, most urgent first. A failing rule is logged and skipped, so that one
  // module's fault never hides the others' alerts.
  std::vector<Alert> collect(RequestContext& ctx) const;

 private:
  std::vector<std::pair<std::string, Rule>> rules_;
};

}  // namespace keldra
