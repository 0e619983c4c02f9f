#include "modules/demo/demo.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "core/api_error.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/services.hpp"
#include "core/users.hpp"
#include "http/context.hpp"
#include "http/router.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

// Runs one API call as the given user, exactly as the dispatcher would after sign-in.
json::value call(Services& services, Router& router, const SessionUser& user, std::int64_t company_id,
                 const std::string& method, const std::string& path, const json::object& body) {
  http::Request req;
  req.method = method;
  req.path = "/api" + path;
  req.target = req.path;
  req.body = json::serialize(body);
  req.remote_address = "demo";
  req.request_id = "demo";
  req.headers.emplace_back("x-terminal-id", "DEMO");
  auto match = router.match(method, path);
  if (!match.route) throw std::logic_error("demo data calls a missing route " + method + " " + path);
  RequestContext ctx(req, services, std::move(match.params));
  ctx.set_user(user);
  ctx.set_company_id(company_id);
  auto res = match.route->handler(ctx);
  if (res.status >= 300) throw std::runtime_error("demo call " + method + " " + path + " failed: " + res.body);
  return res.body.empty() ? json::value(nullptr) : json::parse(res.body);
}

struct DemoUser {
  const char* username;
  const char* first_name;
  const char* last_name;
  const char* job_title;
  std::vector<std::string> permissions;
};

}  // namespace

bool seed_demo(Services& services, Router& router) {
  auto conn = services.database->acquire();
  auto existing = conn->query("SELECT COUNT(*) FROM asset_um");
  if (existing.first().integer(0) > 0) return false;

  std::int64_t company;
  std::int64_t admin_id;
  {
    db::Transaction tx(*conn);
    company = default_company_id(*conn);
    conn->query(
        "UPDATE companies SET company_name = ?, vat_number = ?, fiscal_code = ?, address = ?, city = ?, zip_code = ?, "
        "province = ?, email = ?, phone = ? WHERE id = ?",
        {std::string("Officine Meccaniche Brenta S.r.l."), std::string("IT03456780289"), std::string("03456780289"),
         std::string("Via dell'Industria 14"), std::string("Padova"), std::string("35129"), std::string("PD"),
         std::string("info@officinebrenta.example"), std::string("+39 049 8071234"), company});
    auto admin = conn->query("SELECT id FROM users WHERE is_superuser = ? ORDER BY id LIMIT 1", {true});
    admin_id = admin.first().integer(0);
    tx.commit();
  }
  auto admin = load_session_user(*conn, services, admin_id);
  SessionUser actor = *admin;

  const std::pair<const char*, const char*> ums[] = {
      {"pz", "Pezzi"}, {"kg", "Chilogrammi"}, {"m", "Metri"},   {"m²", "Metri quadrati"}, {"l", "Litri"},
      {"h", "Ore"},    {"conf", "Confezione"}, {"cm", "Centimetri"}, {"t", "Tonnellate"},
  };
  for (auto [symbol, text] : ums)
    call(services, router, actor, company, "POST", "/asset/ums", {{"symbol", symbol}, {"text", text}});
  const std::pair<const char*, const char*> currencies[] = {
      {"EUR", "Euro"}, {"USD", "Dollaro statunitense"}, {"CHF", "Franco svizzero"}, {"GBP", "Sterlina britannica"}};
  for (auto [symbol, text] : currencies)
    call(services, router, actor, company, "POST", "/asset/currencies", {{"symbol", symbol}, {"text", text}});

  const std::vector<DemoUser> users = {
      {"m.rossi", "Marco", "Rossi", "Responsabile manutenzione",
       {"asset.asset.read", "asset.asset.create", "asset.asset.update", "asset.code.read", "asset.um.read",
        "workorder.workorder.read", "workorder.workorder.create", "workorder.workorder.update",
        "workorder.request.read", "workorder.request.approve", "warehouse.stock.read", "calendar.event.read"}},
      {"g.bianchi", "Giulia", "Bianchi", "Ufficio acquisti",
       {"purchasing.request.read", "purchasing.request.create", "purchasing.quote.read", "purchasing.purchaseorder.read",
        "purchasing.purchaseorder.create", "warehouse.stock.read", "warehouse.item.read", "asset.um.read",
        "asset.currency.read"}},
      {"l.ferrari", "Luca", "Ferrari", "Magazziniere",
       {"warehouse.stock.read", "warehouse.item.read", "warehouse.movement.read", "warehouse.movement.create",
        "timesheet.punch.create"}},
  };
  // Demo passwords are random too; they are written once, readable only by the owner.
  std::string listing;
  {
    db::Transaction tx(*conn);
    for (const auto& u : users) {
      NewUser nu;
      nu.username = u.username;
      nu.password = crypto::random_password(14);
      nu.first_name = u.first_name;
      nu.last_name = u.last_name;
      nu.job_title = u.job_title;
      nu.company_id = company;
      nu.permissions = u.permissions;
      std::int64_t id = create_user(*conn, nu);
      AuditActor a{actor.id, actor.username, company, "DEMO", "demo", "demo"};
      write_audit(*conn, AuditEntry{"CREATE", "users", "User", id, u.username}, a);
      listing += std::string(u.username) + " " + nu.password + "\n";
    }
    tx.commit();
  }
  std::string path = services.config.state_dir + "/demo-users.txt";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    bool ok = ::write(fd, listing.data(), listing.size()) == static_cast<ssize_t>(listing.size());
    ::close(fd);
    if (ok) log::info("demo data created; demo users and their passwords are in " + path);
  }
  return true;
}

}  // namespace keldra
