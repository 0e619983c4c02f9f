// Every write route the server answers, taken from its own route table, so that a route added
// later is swept without anyone writing a test for it. Each gets, as a superuser, an empty
// object, a body that is not an object, and a valid body (derived from a record the server
// shows, or a seed below) with each field in turn null, of the wrong type, empty, too large for
// its column and far too long; the valid body also goes to records that do not exist and, from
// a user of another company, to records of this one; a user without rights sends the empty and
// the valid body. No reply may be 5xx, the server must stay up, and a refused request must
// leave the database as it found it. Every offence is reported at the end, all at once.
//
// Multipart routes (spreadsheet import, document and calendar attachments) take their content
// as form parts, not JSON: they get the JSON cases only, which they must refuse cleanly.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <set>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

struct Route {
  std::string method;
  std::string path;
  std::string access;
};

// What the database holds, cheaply: per table its rows, the sum of its versions and its latest
// change. Sessions and scheduler runs are left out (every signed-in request and the scheduler
// touch them), and so is nothing else.
class Fingerprint {
 public:
  explicit Fingerprint(TestServer& server) : server_(server) {
    std::vector<std::string> tables;
    auto names = postgres_wanted() ? server.sql(
                                         "SELECT table_name FROM information_schema.tables WHERE table_schema "
                                         "= current_schema() AND table_type = 'BASE TABLE' ORDER BY 1")
                                   : server.sql(
                                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                         "LIKE 'sqlite_%' ORDER BY 1");
    for (const auto& r : names.rows) tables.push_back(r.text(0));
    static const std::set<std::string> kSkipped = {"auth_sessions", "scheduler_job", "scheduler_run",
                                                   "schema_migrations"};
    for (const auto& t : tables) {
      if (kSkipped.count(t)) continue;
      std::set<std::string> columns;
      auto cols = postgres_wanted() ? server.sql(
                                          "SELECT column_name FROM information_schema.columns WHERE "
                                          "table_schema = current_schema() AND table_name = ?",
                                          {t})
                                    : server.sql("SELECT name FROM pragma_table_info(?)", {t});
      for (const auto& c : cols.rows) columns.insert(c.text(0));
      add(t + " rows", "(SELECT COUNT(*) FROM " + t + ")");
      if (columns.count("version")) add(t + " versions", "(SELECT COALESCE(SUM(version), 0) FROM " + t + ")");
      if (columns.count("updated_at")) add(t + " changes", "(SELECT COALESCE(MAX(updated_at), '') FROM " + t + ")");
    }
  }

  std::vector<std::string> take() {
    auto r = server_.sql(sql_);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < labels_.size(); ++i) out.push_back(r.first().text(i));
    return out;
  }

  std::string difference(const std::vector<std::string>& before, const std::vector<std::string>& after) const {
    std::string out;
    for (std::size_t i = 0; i < labels_.size(); ++i)
      if (before[i] != after[i]) out += (out.empty() ? "" : ", ") + labels_[i];
    return out;
  }

 private:
  void add(std::string label, const std::string& expr) {
    sql_ += (sql_.empty() ? "SELECT " : ", ") + expr;
    labels_.push_back(std::move(label));
  }

  TestServer& server_;
  std::string sql_;
  std::vector<std::string> labels_;
};

std::vector<std::string> segments_of(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

bool is_param(const std::string& segment) { return segment.size() > 2 && segment.front() == '{'; }

// Bodies for routes whose valid body cannot be read back from a record. "@/path" stands for the
// id of a record that path lists.
const std::map<std::string, json::object>& seeds() {
  static const std::map<std::string, json::object> kSeeds = {
      {"POST /warehouse/movements",
       {{"movement_type", "IN"},
        {"item_id", "@/warehouse/items"},
        {"warehouse_id", "@/warehouse/warehouses"},
        {"quantity", "2"},
        {"notes", "Prova"}}},
      {"POST /export/xlsx",
       {{"file_name", "prova"}, {"sheets", json::array{{{"name", "U"}, {"headers", {"A"}}, {"rows", {{"1"}}}}}}}},
      {"PUT /workorder/workorders/{id}/extra-status", {{"extra_status", "BLOCKED"}, {"note", "Prova"}, {"version", 1}}},
      {"PUT /sales/orders/{id}/extra-status", {{"extra_status", "BLOCKED"}, {"note", "Prova"}, {"version", 1}}},
      {"POST /workorder/requests/{id}/reject", {{"notes", "Prova"}}},
      {"POST /purchasing/quotes/from-request/{id}", {{"supplier_resource_id", "@/purchasing/suppliers"}}},
      {"POST /purchasing/orders/from-request/{id}", {{"supplier_resource_id", "@/purchasing/suppliers"}}},
      {"POST /auth/login",
       {{"username", "bersaglio"}, {"password", "password-bersaglio"}, {"otp", ""}, {"terminal_id", "T-1"}}},
      {"POST /auth/change-password", {{"current_password", "wrong-password"}, {"new_password", "another-password-1"}}},
  };
  return kSeeds;
}

// Values of path parameters that are not record ids.
const std::map<std::string, std::string>& named_params() {
  static const std::map<std::string, std::string> kNamed = {
      {"code", "PLANNED"}, {"status", "SENT"}, {"kind", "ums"}, {"app", "asset"}, {"model", "UnitOfMeasure"}};
  return kNamed;
}

class Sweep {
 public:
  explicit Sweep(TestServer& server) : server_(server), fingerprint_(server) {}

  std::string super, nobody, outsider;
  std::vector<std::string> problems;
  int sent = 0;
  std::map<int, int> by_class;  // replies by status class (2, 4, …), for the summary

  // The records of a list, as an array of objects (also when the reply wraps them).
  json::array records(const std::string& path, const std::string& token) {
    auto r = server_.get(path, token);
    if (r.status != 200) return {};
    auto v = r.json();
    if (v.is_array()) return v.as_array();
    if (v.is_object())
      for (const auto& [k, member] : v.as_object())
        if (member.is_array() && !member.as_array().empty() && member.as_array().front().is_object())
          return member.as_array();
    return {};
  }

  // An id from the list at `prefix` (the record's own `name` member when it has one), sparing the
  // accounts the sweep itself signs in with; a draft when there is one, so that edits reach
  // their checks.
  std::string existing_id(const std::string& prefix, const std::string& name) {
    std::string key = prefix + "#" + name;
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    static const std::set<std::string> kOwn = {"admin", "spazzino", "nessuno", "estraneo", "bersaglio"};
    std::string found = "1";
    int best = -1;
    for (const auto& v : records(prefix + (prefix.find('?') == std::string::npos ? "?" : "&") + "limit=50", super)) {
      const auto& o = v.as_object();
      if (auto u = o.find("username");
          u != o.end() && u->value().is_string() && kOwn.count(std::string(u->value().as_string())))
        continue;
      const json::value* id = o.contains(name) ? &o.at(name) : o.contains("id") ? &o.at("id") : nullptr;
      if (!id || !id->is_int64()) continue;
      auto s = o.find("status");
      int score = s != o.end() && s->value().is_string() && (s->value() == "DRAFT" || s->value() == "OPEN") ? 1 : 0;
      if (score > best) best = score, found = std::to_string(id->as_int64());
    }
    ids_[key] = found;
    return found;
  }

  std::string concrete(const std::string& pattern, bool missing) {
    std::string out;
    for (const auto& seg : segments_of(pattern)) {
      if (!is_param(seg)) {
        out += "/" + seg;
        continue;
      }
      std::string name = seg.substr(1, seg.size() - 2);
      if (auto it = named_params().find(name); it != named_params().end())
        out += "/" + it->second;
      else
        out += "/" + (missing ? std::string("999999999") : existing_id(out, name));
    }
    return out;
  }

  json::value placeholders(const json::value& v) {
    if (v.is_string() && v.as_string().starts_with("@/"))
      return std::stoll(existing_id(std::string(v.as_string()).substr(1), "id"));
    if (v.is_object()) {
      json::object o;
      for (const auto& [k, m] : v.as_object()) o[k] = placeholders(m);
      return o;
    }
    return v;
  }

  // A body the route would take: its seed, else what a read of the same path shows (the record
  // for an update, the first record of the list for a creation), else an empty object.
  json::object valid_body(const Route& r, const std::string& path) {
    if (auto it = seeds().find(r.method + " " + r.path); it != seeds().end())
      return placeholders(it->second).as_object();
    auto g = server_.get(path, super);
    if (g.status != 200) return {};
    json::value v = g.json();
    if (v.is_array())
      return v.as_array().empty() || !v.as_array().front().is_object() ? json::object{}
                                                                       : v.as_array().front().as_object();
    if (!v.is_object()) return {};
    json::object o = v.as_object();
    // A detail that wraps its record ({"workorder": {...}, "components": [...]}).
    if (!o.contains("id"))
      for (const auto& [k, m] : o)
        if (m.is_object() && m.as_object().contains("id")) return m.as_object();
    return o;
  }

  // Something the sweep did itself (a sign-in) changed the database: measure again.
  void measure_again() { fresh_ = false; }

  // Sends one case; returns the reply (status 0 when none came).
  Reply send(const Route& r, const std::string& path, const std::string& body, const std::string& token,
             const std::string& what, bool may_write_when_refused = false) {
    std::string where = r.method + " " + path + " [" + what + "]";
    if (!fresh_) before_ = fingerprint_.take();
    ++sent;
    Reply reply;
    try {
      Headers h;
      if (!token.empty()) h.push_back({"Authorization", "Bearer " + token});
      reply = server_.request(r.method, "/api" + path, body, h);
    } catch (const std::exception& e) {
      problems.push_back(where + ": no reply (" + e.what() + ")");
    }
    ++by_class[reply.status / 100];
    if (!server_.alive()) {
      problems.push_back(where + ": the server died");
      server_.restart();
      fresh_ = false;
      return {};
    }
    if (reply.status >= 500) {
      std::string cause;
      std::string log = server_.log();
      if (auto id = reply.headers.find("x-request-id"); id != reply.headers.end())
        if (auto at = log.find("request " + id->second); at != std::string::npos)
          cause = log.substr(at, log.find('\n', at) - at);
      problems.push_back(where + ": " + std::to_string(reply.status) + " " + (cause.empty() ? reply.body : cause));
    }
    if (reply.status >= 400 || reply.status == 0) {
      auto after = fingerprint_.take();
      if (after != before_ && !may_write_when_refused)
        problems.push_back(where + ": refused with " + std::to_string(reply.status) + " but wrote " +
                           fingerprint_.difference(before_, after));
      before_ = std::move(after);
      fresh_ = true;
    } else {
      fresh_ = false;
    }
    return reply;
  }

  // The valid body with each field in turn replaced by every kind of bad value.
  void fields(const Route& r, const std::string& path, json::object base, const std::string& token,
              bool may_write_when_refused = false) {
    const std::string long_text(100000, 'x');
    std::vector<std::string> keys;
    for (const auto& [k, v] : base) keys.emplace_back(k);
    for (const auto& key : keys) {
      const json::value original = base.contains(key) ? base.at(key) : json::value(nullptr);
      json::value wrong = original.is_string()                         ? json::value(12345)
                          : original.is_number() || original.is_bool() ? json::value("abc")
                          : original.is_null()                         ? json::value(json::object{{"x", 1}})
                                                                       : json::value("abc");
      json::value huge =
          original.is_double() ? json::value(1e300)
          : original.is_string() && !original.as_string().empty() &&
                  std::string_view(original.as_string()).find_first_not_of("0123456789.,-") == std::string_view::npos
              ? json::value("99999999999999999999")
              : json::value(std::numeric_limits<std::int64_t>::max());
      std::vector<std::pair<std::string, json::value>> cases;
      cases.emplace_back("null", nullptr);
      cases.emplace_back("wrong type", wrong);
      cases.emplace_back("empty", "");
      cases.emplace_back("too large", huge);
      cases.emplace_back("too long", long_text);
      for (auto& [label, value] : cases) {
        json::object body = base;
        body[key] = value;
        auto reply = send(r, path, json::serialize(body), token, key + " " + label, may_write_when_refused);
        if (reply.status / 100 == 2) base = valid_body(r, path);  // the record moved on: a fresh version
        if (!base.contains(key)) break;
      }
    }
  }

 private:
  TestServer& server_;
  Fingerprint fingerprint_;
  std::vector<std::string> before_;
  bool fresh_ = false;
  std::map<std::string, std::string> ids_;
};

// The route table as `keldra-server routes` prints it: one JSON line among whatever it logs.
json::array printed_routes(TestServer& server) {
  std::string out;
  EXPECT_EQ(server.cli({"routes"}, "", &out), 0) << out;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (out.compare(at, 2, "[{") == 0) return json::parse(out.substr(at, end - at)).as_array();
    at = end + 1;
  }
  ADD_FAILURE() << "no route table in: " << out;
  return {};
}

std::vector<Route> route_table(TestServer& server) {
  std::vector<Route> routes;
  for (const auto& r : printed_routes(server))
    routes.push_back({std::string(r.at("method").as_string()), std::string(r.at("path").as_string()),
                      std::string(r.at("access").as_string())});
  return routes;
}

std::vector<std::string> permission_codes(TestServer& server) {
  std::set<std::string> codes;
  for (const auto& r : printed_routes(server)) {
    if (!r.at("permission").as_string().empty()) codes.insert(std::string(r.at("permission").as_string()));
    if (r.as_object().contains("also"))
      for (const auto& c : r.at("also").as_array()) codes.insert(std::string(c.as_string()));
  }
  return {codes.begin(), codes.end()};
}

TEST(Robustness, EveryWriteRouteRefusesBadInputCleanlyAndWritesNothingWhenItRefuses) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  // Outgoing calls (CalDAV, WebDAV) would go to a closed port on this machine, never elsewhere;
  // the scheduler looks once at start and not again while the sweep runs.
  TestServer server({.env = {{"ALL_PROXY", "http://127.0.0.1:9"},
                             {"HTTP_PROXY", "http://127.0.0.1:9"},
                             {"HTTPS_PROXY", "http://127.0.0.1:9"},
                             {"NO_PROXY", ""},
                             {"KELDRA_SCHEDULER_SECONDS", "86400"}},
                     .demo = true});
  auto started = std::chrono::steady_clock::now();
  std::vector<Route> routes = route_table(server);
  ASSERT_GT(routes.size(), 100u);

  std::string out;
  ASSERT_EQ(server.cli({"company", "add", "Altra Officina S.r.l."}, "", &out), 0) << out;
  std::string other_company = out.substr(0, out.find('\n'));
  std::vector<std::string> every_flag;
  for (const auto& code : permission_codes(server)) every_flag.insert(every_flag.end(), {"--permission", code});
  every_flag.insert(every_flag.end(), {"--company-id", other_company});

  Sweep sweep(server);
  ASSERT_EQ(server.cli({"user", "add", "spazzino", "--superuser"}, "password-spazzino\n", &out), 0) << out;
  sweep.super = server.enrolled_token("spazzino", "password-spazzino");
  sweep.nobody = server.user_with("nessuno", {});
  sweep.outsider = server.user_with("estraneo", {}, every_flag);
  server.user_with("bersaglio", {});

  // Lists make the rows a company starts with (settings, defaults) on first use: both companies
  // have them before anything is measured.
  for (const auto& r : routes)
    if (r.method == "GET" && r.path.find('{') == std::string::npos && !r.path.starts_with("/events")) {
      server.get(r.path, sweep.super);
      server.get(r.path, sweep.outsider);
    }

  int swept = 0, accounts = 0, with_body = 0;
  for (const auto& r : routes) {
    if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") continue;
    ++swept;
    // The account's own routes act on the caller's session and sign-in: each runs on a fresh
    // session of an account of its own, so that a sign-out or a new authenticator it accepts
    // cannot end the sweep's. Refused sign-ins are recorded by design (audit, throttle).
    if (r.path.starts_with("/auth/")) {
      bool login = r.path == "/auth/login";
      auto fresh = [&] {
        std::string token = login ? std::string() : server.user_with("usa-e-getta-" + std::to_string(++accounts), {});
        sweep.measure_again();
        return token;
      };
      std::string token = fresh();
      sweep.send(r, r.path, "{}", token, "empty object", login);
      token = fresh();
      sweep.send(r, r.path, "[]", token, "not an object", login);
      token = fresh();
      sweep.fields(r, r.path, sweep.valid_body(r, r.path), token, login);
      continue;
    }
    std::string path = sweep.concrete(r.path, false);
    json::object base = sweep.valid_body(r, path);
    std::string text = json::serialize(base);
    sweep.send(r, path, "{}", sweep.nobody, "no rights, empty object");
    sweep.send(r, path, text, sweep.nobody, "no rights, valid body");
    sweep.send(r, path, "{}", sweep.super, "empty object");
    sweep.send(r, path, "[]", sweep.super, "not an object");
    sweep.send(r, path, "{\"a\":", sweep.super, "not JSON");
    sweep.fields(r, path, base, sweep.super);
    if (!base.empty()) ++with_body;
    if (r.path.find('{') != std::string::npos) {
      text = json::serialize(sweep.valid_body(r, path));
      sweep.send(r, sweep.concrete(r.path, true), text, sweep.super, "record that does not exist");
      sweep.send(r, path, text, sweep.outsider, "record of another company");
    }
  }
  auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::string report;
  for (const auto& p : sweep.problems) report += "\n  " + p;
  EXPECT_TRUE(sweep.problems.empty()) << sweep.problems.size() << " offending cases over " << swept
                                      << " write routes:" << report;
  std::cout << "[ sweep    ] " << swept << " write routes (" << with_body << " with a valid body), " << sweep.sent
            << " requests in " << took.count() << " s:";
  for (const auto& [cls, n] : sweep.by_class) std::cout << " " << n << " × " << cls << "xx";
  std::cout << "\n";
}

// Bodies that once got a 500, a crash or a silent wrong answer, on the demo company.
class BadInput : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (postgres_wanted() && !postgres_available()) return;
    server = new TestServer(TestServer::Options{{}, true});
    admin = server->admin_token();
    auto tree = server->get("/asset/assets", admin).json();
    for (const auto& n : tree.as_array())
      if (n.at("code_text") == "EQ#PMP010101") pump = n.at("asset").at("id").as_int64();
    auto resources = server->get("/asset/resources?limit=1000", admin).json();
    for (const auto& r : resources.as_array()) {
      std::string_view code = r.at("code_text").as_string();
      if (code.starts_with("SU#")) suppliers.push_back(r.at("id").as_int64());
      if (code.starts_with("CO#")) customers.push_back(r.at("id").as_int64());
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }

 protected:
  static std::string id_of(const Reply& r, const char* member = nullptr) {
    EXPECT_EQ(r.status / 100, 2) << r.body;
    auto v = r.json();
    return std::to_string((member ? v.at(member) : v).at("id").as_int64());
  }
  static std::string first_id(const std::string& list) {
    return std::to_string(server->get(list, admin).json().as_array().at(0).at("id").as_int64());
  }
  static std::int64_t audit_mark() {
    return server->sql("SELECT COALESCE(MAX(id), 0) FROM audit_log").first().integer(0);
  }
  static Reply send(const std::string& method, const std::string& path, const json::value& body) {
    return server->request(method, "/api" + path, method == "GET" ? "" : json::serialize(body),
                           {{"Authorization", "Bearer " + admin}});
  }

  static inline TestServer* server = nullptr;
  static inline std::string admin;
  static inline std::int64_t pump = 0;
  static inline std::vector<std::int64_t> suppliers, customers;
};

TEST_F(BadInput, AreRefusedWithTheFieldNamedAndChangeNothing) {
  std::string warehouse = first_id("/warehouse/warehouses");
  auto items = server->get("/warehouse/items?limit=2", admin).json().as_array();
  std::int64_t item = items.at(0).at("id").as_int64(), other_item = items.at(1).at("id").as_int64();
  std::int64_t w = std::stoll(warehouse);
  // A location holding two items, to be switched to single-item.
  std::string mixed =
      id_of(send("POST", "/warehouse/locations", {{"warehouse_id", w}, {"aisle", "MX"}, {"allow_mixed", true}}));
  for (auto i : {item, other_item})
    id_of(send("POST", "/warehouse/stock", {{"item_id", i}, {"warehouse_location_id", std::stoll(mixed)}}));
  auto mixed_version = server->get("/warehouse/locations/" + mixed, admin).json().at("version");
  std::string request = id_of(send("POST", "/purchasing/requests", {{"title", "Ricambi pompa"}}), "request");
  std::string lines = "/purchasing/requests/" + request + "/lines";
  auto preventive = send("POST", "/workorder/workorders",
                         {{"title", "Ingrassaggio"},
                          {"workorder_type", "MAINTENANCE"},
                          {"asset_location_id", pump},
                          {"maintenance_type", "PREVENTIVE"}});
  std::string wo = id_of(preventive, "workorder");
  auto wo_version = preventive.json().at("workorder").at("version");

  struct Case {
    const char* method;
    std::string path;
    json::value body;
    int status;
    const char* field;  // named in the error's details
  };
  const Case cases[] = {
      {"POST",
       "/workorder/workorders",
       {{"title", "Senza asset"}, {"workorder_type", "MAINTENANCE"}},
       400,
       "asset_location_id"},
      {"POST",
       "/workorder/workorders",
       {{"title", "Asset nullo"}, {"workorder_type", "PRODUCTION"}, {"asset_location_id", nullptr}},
       400,
       "asset_location_id"},
      {"PUT",
       "/workorder/workorders/" + wo,
       {{"maintenance_type", nullptr}, {"version", wo_version}},
       400,
       "maintenance_type"},
      {"POST", "/warehouse/locations", {{"aisle", "Z9"}}, 400, "warehouse_id"},
      {"POST", "/warehouse/stock", {{"warehouse_location_id", std::stoll(mixed)}}, 400, "item_id"},
      {"POST", "/warehouse/stock", {{"item_id", item}}, 400, "warehouse_location_id"},
      {"PUT",
       "/warehouse/locations/" + mixed,
       {{"allow_mixed", false}, {"version", mixed_version}},
       409,
       "allow_mixed"},
      {"POST",
       "/warehouse/movements",
       {{"movement_type", "IN"}, {"item_id", item}, {"warehouse_id", w}, {"quantity", "100000000000000"}},
       400,
       "quantity"},
      {"GET", "/warehouse/movements?date_from=garbage", nullptr, 400, "date_from"},
      {"GET", "/warehouse/movements?date_to=2026-02-30", nullptr, 400, "date_to"},
      {"POST", "/purchasing/requests", {{"title", ""}}, 400, "title"},
      {"POST", "/purchasing/quotes", {{"title", "   "}}, 400, "title"},
      {"POST", "/purchasing/orders", json::object{}, 400, "title"},
      {"POST", lines, {{"description", "Girante"}, {"quantity", "-2"}}, 400, "quantity"},
      {"POST",
       lines,
       {{"description", "Girante"}, {"quantity", "1"}, {"unit_of_measure", "barili"}},
       400,
       "unit_of_measure"},
      {"POST",
       lines,
       {{"description", "Girante"}, {"quantity", "1000000000"}, {"unit_price", "1000000000"}},
       400,
       "quantity"},
      {"POST",
       lines,
       {{"description", "Girante"}, {"sequence", std::numeric_limits<std::int64_t>::max()}},
       400,
       "sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + json::serialize(c.body));
    std::int64_t mark = audit_mark();
    auto r = send(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    auto v = r.json();
    ASSERT_TRUE(v.is_object() && v.as_object().contains("details")) << r.body;
    EXPECT_EQ(v.at("details").at("field"), c.field) << r.body;
    EXPECT_EQ(audit_mark(), mark) << "a refused request wrote to the log";
  }
  // The switch names what the location holds.
  auto switched = send("PUT", "/warehouse/locations/" + mixed, {{"allow_mixed", false}, {"version", mixed_version}});
  for (const auto& i : items)
    EXPECT_NE(switched.body.find(std::string(i.at("internal_code").as_string())), std::string::npos) << switched.body;
  EXPECT_EQ(server->get("/workorder/workorders/" + wo, admin).json().at("workorder").at("maintenance_type"),
            "PREVENTIVE");
}

TEST_F(BadInput, NotFoundMessagesAgreeWithTheirNoun) {
  const std::pair<const char*, const char*> cases[] = {
      {"/purchasing/requests/999999999", "Richiesta d'acquisto non trovata."},
      {"/purchasing/quotes/999999999", "Offerta fornitore non trovata."},
      {"/purchasing/orders/999999999", "Ordine d'acquisto non trovato."},
      {"/sales/quotes/999999999", "Preventivo non trovato."},
  };
  for (const auto& [path, message] : cases) {
    auto r = server->get(path, admin);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.json().at("message"), message) << path;
  }
}

// The note of an added status reaches the history, and a new note keeps who set the status.
TEST_F(BadInput, AddedStatusNotesAreInTheHistoryAndAnEditKeepsWhoSetThem) {
  auto created = send("POST", "/workorder/workorders",
                      {{"title", "Bloccato"}, {"workorder_type", "MAINTENANCE"}, {"asset_location_id", pump}});
  std::string path = "/workorder/workorders/" + id_of(created, "workorder");
  auto version = [&] { return server->get(path, admin).json().at("workorder").at("version"); };
  auto set = server->put(path + "/extra-status",
                         {{"extra_status", "BLOCKED"}, {"note", "Manca la girante"}, {"version", version()}}, admin);
  ASSERT_EQ(set.status, 200) << set.body;
  std::string editor = server->user_with("capoturno", {"workorder.workorder.read", "workorder.workorder.update"});
  auto edited =
      server->put(path + "/extra-status",
                  {{"extra_status", "BLOCKED"}, {"note", "Girante ordinata"}, {"version", version()}}, editor);
  ASSERT_EQ(edited.status, 200) << edited.body;

  auto note = server->get(path, admin).json().at("workorder").at("extra_status_notes").at("BLOCKED").as_object();
  EXPECT_EQ(note.at("note"), "Girante ordinata");
  EXPECT_EQ(note.at("set_by"), "admin");
  EXPECT_EQ(note.at("edited_by"), "capoturno");

  auto history =
      server->get("/audit/history/workorder/WorkOrder/" + path.substr(path.rfind('/') + 1), admin).json().as_array();
  std::vector<std::string> notes;
  for (const auto& e : history)
    if (e.at("operation") == "TRANSITION" && e.at("after_state").is_object())
      notes.emplace_back(e.at("after_state").at("extra_status_notes").at("BLOCKED").at("note").as_string());
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{"Girante ordinata", "Manca la girante"}));
}

// A quote becomes one live order: a draft converted is accepted (no longer editable), and an
// order deleted and made again cannot be restored beside the new one.
TEST_F(BadInput, AQuoteKeepsOneLiveOrderAndLeavesTheDraftWhenConverted) {
  auto q = send("POST", "/sales/quotes", {{"title", "Pompa"}, {"customer_resource_id", customers.at(0)}});
  std::string qid = id_of(q, "quote");
  ASSERT_EQ(send("POST", "/sales/quotes/" + qid + "/lines", {{"description", "Pompa"}, {"unit_price", "10"}}).status,
            201);
  auto first = send("POST", "/sales/orders/from-quote/" + qid, json::object{});
  std::string first_id = id_of(first, "order");
  auto quote = server->get("/sales/quotes/" + qid, admin).json().at("quote");
  EXPECT_EQ(quote.at("status"), "ACCEPTED");
  EXPECT_EQ(
      server->put("/sales/quotes/" + qid, {{"title", "Cambiato"}, {"version", quote.at("version")}}, admin).status,
      409);

  ASSERT_EQ(send("DELETE", "/sales/orders/" + first_id, {{"note", "Rifatto"}}).status, 204);
  std::string second_id = id_of(send("POST", "/sales/orders/from-quote/" + qid, json::object{}), "order");
  auto restored = send("POST", "/sales/orders/" + first_id + "/restore", json::object{});
  EXPECT_EQ(restored.status, 409) << restored.body;
  EXPECT_NE(restored.body.find(std::string(
                server->get("/sales/orders/" + second_id, admin).json().at("order").at("order_number").as_string())),
            std::string::npos);
  EXPECT_EQ(server->sql("SELECT COUNT(*) FROM sales_order WHERE quote_id = ? AND deleted_at IS NULL", {std::stoll(qid)})
                .first()
                .integer(0),
            1);
}

// A rejected quote stays in the comparison but is never proposed as the best offer.
TEST_F(BadInput, ARejectedQuoteIsNeverTheCheapest) {
  std::string request = id_of(send("POST", "/purchasing/requests", {{"title", "Cuscinetti"}}), "request");
  std::string path = "/purchasing/requests/" + request;
  ASSERT_EQ(send("POST", path + "/lines", {{"description", "Cuscinetto"}, {"quantity", "4"}}).status, 201);
  ASSERT_EQ(send("POST", path + "/status/SUBMITTED", json::object{}).status, 200);
  ASSERT_EQ(send("POST", path + "/approve", {{"notes", "ok"}}).status, 200);
  std::vector<std::string> quotes;
  for (const char* price : {"5", "9"}) {
    auto made = send("POST", "/purchasing/quotes/from-request/" + request,
                     {{"supplier_resource_id", suppliers.at(quotes.size())}});
    std::string qid = id_of(made, "quote");
    auto l = made.json().at("lines").at(0);
    ASSERT_EQ(send("PUT", "/purchasing/quotes/" + qid + "/lines/" + std::to_string(l.at("id").as_int64()),
                   {{"unit_price", price}, {"version", l.at("version")}})
                  .status,
              200);
    quotes.push_back(qid);
  }
  ASSERT_EQ(send("POST", "/purchasing/quotes/" + quotes[0] + "/status/REJECTED", json::object{}).status, 200);
  auto cmp = server->get(path + "/comparison", admin).json();
  ASSERT_EQ(cmp.at("quotes").as_array().size(), 2u);
  EXPECT_EQ(cmp.at("cheapest"), 1);
  EXPECT_EQ(cmp.at("rows").at(0).at("best"), 1);
}

}  // namespace
}  // namespace keldra::test
