#pragma once
// Demo data for a fresh installation: a small company written through the same route handlers the
// API uses. The runner fills in the company, lets every module add its own data (its demo.cpp) in
// dependency order, and then creates the demo people with what the modules granted them.
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/audit.hpp"
#include "core/session_user.hpp"
#include "modules/module.hpp"

namespace keldra {

class DemoSeed {
 public:
  DemoSeed(Services& services, Router& router, SessionUser actor, std::int64_t company_id)
      : services_(services), router_(router), actor_(std::move(actor)), company_id_(company_id) {}

  // One API call as the company's administrator, exactly as the dispatcher would run it after
  // sign-in; throws when the route is missing or refuses. Returns the reply body (null when empty).
  boost::json::value call(const std::string& method, const std::string& path, const boost::json::object& body = {});

  // Gives a demo person (see demo.cpp) permission codes for this module's screens.
  void grant(const std::string& username, const std::vector<std::string>& codes);
  const std::map<std::string, std::vector<std::string>>& grants() const { return grants_; }

  Services& services() { return services_; }

  // Data that belongs to the demo people themselves (their punches): written once their accounts
  // exist, inside one transaction, with their user ids by username and the demo's audit actor.
  using PeopleStep = std::function<void(db::Connection&, const AuditActor&, const std::map<std::string, std::int64_t>&)>;
  void after_people(PeopleStep step) { people_steps_.push_back(std::move(step)); }
  const std::vector<PeopleStep>& people_steps() const { return people_steps_; }

 private:
  Services& services_;
  Router& router_;
  SessionUser actor_;
  std::int64_t company_id_;
  std::map<std::string, std::vector<std::string>> grants_;
  std::vector<PeopleStep> people_steps_;
};

// Returns false when the database already holds data (nothing is written then).
bool seed_demo(Services& services, Router& router, const std::vector<const Module*>& modules);

}  // namespace keldra
