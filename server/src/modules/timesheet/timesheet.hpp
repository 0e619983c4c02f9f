#pragma once
// What the files of the attendance module share: work locations with their effective position,
// and the punch record.
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
namespace db {
class Connection;
}
}  // namespace keldra

namespace keldra::timesheet {

// Radius of a location whose zone says none.
constexpr std::int64_t kDefaultRadiusM = 200;

// An area or line of the functional-location tree, with the position it takes (its own or its
// nearest positioned ancestor's).
struct WorkLocation {
  std::int64_t id = 0;
  std::string code;
  std::string description;
  std::string type;  // ARE or LIN
  std::string path;
  std::optional<double> latitude, longitude;
  std::int64_t radius_m = kDefaultRadiusM;
  bool own_geo = false;
  std::string geo_from;
  std::string nfc_tag;
};

// Every work location of the company, by code.
std::vector<WorkLocation> work_locations(db::Connection& conn, std::int64_t company_id);
boost::json::object location_json(const WorkLocation& l);
void register_location_routes(Router& router);

// Start of the business day (local midnight, in unix milliseconds) that holds `unix_millis`.
std::int64_t business_day_start(std::int64_t unix_millis);

// A punch as it is stored; `insert_punch` writes it (the caller audits it) and returns its id.
struct NewPunch {
  std::int64_t company_id = 0;
  std::int64_t user_id = 0;
  std::optional<std::int64_t> person_id;
  std::string kind;
  std::int64_t punched_at = 0;  // unix milliseconds
  const WorkLocation* location = nullptr;
  std::string method;
  std::string client_kind;
  std::optional<double> latitude, longitude, accuracy_m;
  std::optional<bool> in_area;
  std::optional<std::int64_t> distance_m;
  std::string notes;
};
std::int64_t insert_punch(db::Connection& conn, const NewPunch& p);

void register_punch_routes(Router& router);
void seed_demo(DemoSeed& seed);

}  // namespace keldra::timesheet
