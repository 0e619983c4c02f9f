/*
 * Seeds a fresh installation with demo data, and refuses once the audit log shows the company is
 * in use. One transaction fills in the default company and finds the first superuser. A DemoSeed
 * acting as that user then runs each module's demo hook: its calls go through the router's
 * handlers, while its grants and people steps are only recorded. Every grant must name a listed
 * demo person. A second transaction then creates those people with random passwords and their
 * grants, a third runs the recorded people steps with their new ids, and the user list is written
 * to a private file.
 */
#include "modules/demo/demo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <stdexcept>

#include "core/audit.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/services.hpp"
#include "core/users.hpp"
#include "http/router.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

// Anything audited besides accounts and sign-ins means the company is in use: the demo never
// writes over real data.
constexpr const char* kHoldsData = "SELECT 1 FROM audit_log WHERE app NOT IN ('auth', 'users') LIMIT 1";

// The people of the demo company. Each module grants them what its screens need (DemoSeed::grant).
struct DemoPerson {
  const char* username;
  const char* first_name;
  const char* last_name;
  const char* job_title;
};
constexpr DemoPerson kPeople[] = {
    {"m.rossi", "Marco", "Rossi", "Responsabile manutenzione"},
    {"g.bianchi", "Giulia", "Bianchi", "Ufficio acquisti"},
    {"l.ferrari", "Luca", "Ferrari", "Magazziniere"},
};

void write_private_file(const std::string& path, const std::string& text) {
  // Mode 0600 gives only the owner access to a newly created file; an existing file is truncated
  // and rewritten. On a failed open or a short write nothing is logged, and seeding still
  // succeeds.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (ok) log::info("demo data created; demo users and their passwords are in " + path);
}

}  // namespace

json::value DemoSeed::call(const std::string& method, const std::string& path, const json::object& body) {
  http::Request req;
  req.method = method;
  // The router is matched on the path without the /api prefix, while the request carries the full
  // path as the dispatcher would see it.
  req.path = "/api" + path;
  req.target = req.path;
  req.body = json::serialize(body);
  req.remote_address = "demo";
  req.request_id = "demo";
  req.headers.emplace_back("x-terminal-id", "DEMO");
  // Route parameters such as {id} come from the match and are passed to the context.
  auto match = router_.match(method, path);
  if (!match.route) throw std::logic_error("demo data calls a missing route " + method + " " + path);
  RequestContext ctx(req, services_, std::move(match.params));
  ctx.set_user(actor_);
  ctx.set_company_id(company_id_);
  auto res = match.route->handler(ctx);
  // Any status from 300 up, redirects included, stops the seeding with the reply body in the
  // message.
  if (res.status >= 300) throw std::runtime_error("demo call " + method + " " + path + " failed: " + res.body);
  // An empty body, such as a 204 reply has, comes back as null instead of failing to parse.
  return res.body.empty() ? json::value(nullptr) : json::parse(res.body);
}

void DemoSeed::grant(const std::string& username, const std::vector<std::string>& codes) {
  // Codes are appended, so several modules granting to the same person add to one list; duplicates
  // are kept.
  auto& held = grants_[username];
  held.insert(held.end(), codes.begin(), codes.end());
}

bool seed_demo(Services& services, Router& router, const std::vector<const Module*>& modules) {
  auto conn = services.database->acquire();
  // Audited activity outside accounts and sign-ins means the company is in use: nothing is written
  // and false is returned.
  if (!conn->query(kHoldsData).empty()) return false;

  std::int64_t company;
  std::int64_t admin_id;
  {
    db::Transaction tx(*conn);
    company = default_company_id(*conn);
    // The companies row gets the demo name, codes, address and contacts in the same transaction
    // that finds the administrator.
    conn->query(
        "UPDATE companies SET company_name = ?, vat_number = ?, fiscal_code = ?, address = ?, city = ?, zip_code = ?, "
        "province = ?, email = ?, phone = ? WHERE id = ?",
        {std::string("Officine Meccaniche Brenta S.r.l."), std::string("IT03456780289"), std::string("03456780289"),
         std::string("Via dell'Industria 14"), std::string("Padova"), std::string("35129"), std::string("PD"),
         std::string("info@officinebrenta.example"), std::string("+39 049 8071234"), company});
    // The first superuser by id acts for every demo call; its session is loaded after the commit.
    auto admin = conn->query("SELECT id FROM users WHERE is_superuser = ? ORDER BY id LIMIT 1", {true});
    admin_id = admin.first().integer(0);
    tx.commit();
  }
  SessionUser actor = *load_session_user(*conn, services, admin_id);

  DemoSeed seed(services, router, actor, company);
  // Modules run in the order given. Each one only records grants and people steps, so no demo
  // account exists yet.
  for (const Module* m : modules)
    if (m->demo) m->demo(seed);
  // Accounts are made only for kPeople, so a grant to any other name would be lost; it fails the
  // whole seeding instead.
  for (const auto& [username, codes] : seed.grants())
    if (std::none_of(std::begin(kPeople), std::end(kPeople),
                     [&](const DemoPerson& p) { return username == p.username; }))
      throw std::logic_error("demo data grants permissions to " + username + ", who is not a demo person");

  // Demo passwords are random too; they are written once, readable only by the owner.
  std::string listing;
  std::map<std::string, std::int64_t> user_ids;
  AuditActor a{actor.id, actor.username, company, "DEMO", "demo", "demo"};
  {
    db::Transaction tx(*conn);
    for (const auto& p : kPeople) {
      NewUser nu;
      nu.username = p.username;
      // Each password is 14 random characters, known only through the listing written at the end.
      nu.password = crypto::random_password(14);
      nu.first_name = p.first_name;
      nu.last_name = p.last_name;
      nu.job_title = p.job_title;
      nu.company_id = company;
      // A person no module granted anything gets an account with no permissions.
      if (auto g = seed.grants().find(p.username); g != seed.grants().end()) nu.permissions = g->second;
      std::int64_t id = create_user(*conn, services.permissions, nu);
      user_ids[p.username] = id;
      write_audit(*conn, AuditEntry{"CREATE", "users", "User", id, p.username}, a);
      listing += std::string(p.username) + " " + nu.password + "\n";
    }
    tx.commit();
  }
  // People steps need the ids in user_ids, so they run only after the accounts commit, all in one
  // transaction.
  if (!seed.people_steps().empty()) {
    db::Transaction tx(*conn);
    for (const auto& step : seed.people_steps()) step(*conn, a, user_ids);
    tx.commit();
  }
  // The file holds one "username password" line per demo person.
  write_private_file(services.config.state_dir + "/demo-users.txt", listing);
  return true;
}

}  // namespace keldra
