// The user administration: who may grant what to whom, who may act on whose account, the last
// superuser, the actions that end a user's sessions, password rules, deletion, company boundaries.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Everything needed to read, create, edit and delete users and grant permissions, plus one
// warehouse read code, with neither the superuser nor the operational administrator flag.
const std::vector<std::string> kManager = {"users.user.read",       "users.user.create",      "users.user.update",
                                           "users.user.delete",     "users.permission.read",  "users.permission.update",
                                           "users.admin_operational.update", "warehouse.item.read"};

// Throws when the name is missing, so a helper built on it fails loudly instead of using a wrong
// id.
std::int64_t user_id(TestServer& s, const std::string& name) {
  auto r = s.sql("SELECT id FROM users WHERE username = ?", {name});
  if (r.empty()) throw std::runtime_error("no user " + name);
  return r.first().integer(0);
}

// Looks the id up on every call, so it works for users created during the test; rest is appended
// as given, such as "/permissions".
std::string path_of(TestServer& s, const std::string& name, const std::string& rest = "") {
  return "/kuvo/users/" + std::to_string(user_id(s, name)) + rest;
}

// Sorted by code, so a snapshot taken before a refused call compares equal to one taken after only
// when nothing changed.
std::vector<std::string> permissions_of(TestServer& s, const std::string& name) {
  std::vector<std::string> out;
  auto r = s.sql("SELECT code FROM user_permissions WHERE user_id = ? ORDER BY code", {user_id(s, name)});
  for (const auto& row : r.rows) out.push_back(row.text(0));
  return out;
}

// An administrator must enrol an authenticator before anything else.
std::string enrol(TestServer& s, const std::string& token) {
  // Setup returns the secret, and confirming with a code computed from it enrols the
  // authenticator; the reply of confirm is not checked.
  auto setup = s.post("/auth/totp/setup", json::object{}, token);
  std::string secret(setup.json().at("secret").as_string());
  s.post("/auth/totp/confirm", {{"code", totp_now(secret)}}, token);
  return secret;
}

// Shared tokens set once by prepare: a superuser, a manager holding kManager, and an operational
// administrator whose authenticator is enrolled before any other call.
class Users : public SharedServer<Users> {
 public:
  static void prepare() {
    admin = server->admin_token();
    manager = server->user_with("gestore", kManager);
    operational = server->user_with("operativo", {}, {"--admin-operational"});
    enrol(*server, operational);
  }

 protected:
  static inline std::string admin, manager, operational;
};

TEST_F(Users, CreateReadAndEditWithProfileAndVersion) {
  // Created with a preset: the spaces around the first name are trimmed, last_login is null and
  // the permissions come from the preset.
  auto created = server->post("/kuvo/users", {{"username", "nuovo"}, {"password", "Lampione-Verde-42"},
                                              {"first_name", " Nina "}, {"department", "Magazzino"},
                                              {"preset", "magazzino"}}, admin);
  ASSERT_EQ(created.status, 201) << created.body;
  auto user = created.json().as_object();
  EXPECT_EQ(user.at("first_name"), "Nina");
  EXPECT_EQ(user.at("last_login"), nullptr);
  auto perms = user.at("permissions").as_array();
  ASSERT_FALSE(perms.empty());
  // The warehouse's own work, the registry and the archive read, and what every profile holds.
  for (const auto& p : perms) {
    std::string code(p.as_string());
    // The app is the text before the first dot of the code, so "warehouse.item.read" gives
    // warehouse.
    std::string app = code.substr(0, code.find('.'));
    bool reading = code.ends_with(".read");
    EXPECT_TRUE(app == "warehouse" || app == "printing" || app == "pdf" || app == "calendar" ||
                ((app == "asset" || app == "documenti") && reading) || code.starts_with("purchasing.request.") ||
                code.starts_with("timesheet.punch."))
        << code;
  }
  std::string path = "/kuvo/users/" + std::to_string(user.at("id").as_int64());
  std::int64_t version = user.at("version").as_int64();

  // Saving with the read version succeeds; reusing that old version gives 409, and the next
  // version with an e-mail lacking @ gives 400 and changes nothing.
  auto saved = server->put(path, {{"version", version}, {"job_title", "Magazziniera"}, {"email", "nina@esempio.it"}}, admin);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json().at("job_title"), "Magazziniera");
  EXPECT_EQ(server->put(path, {{"version", version}, {"job_title", "Altro"}}, admin).status, 409);
  EXPECT_EQ(server->put(path, {{"version", version + 1}, {"email", "senza-chiocciola"}}, admin).status, 400);
  EXPECT_EQ(server->get(path, admin).json().at("job_title"), "Magazziniera");

  auto catalogue = server->get("/kuvo/catalog", manager);
  ASSERT_EQ(catalogue.status, 200);
  bool found = false;
  auto catalogue_json = catalogue.json();
  // The catalogue splits each code into app, model and action, as checked here for
  // users.user.update.
  for (const auto& p : catalogue_json.at("permissions").as_array())
    if (p.at("code") == "users.user.update") {
      found = true;
      EXPECT_EQ(p.at("app"), "users");
      EXPECT_EQ(p.at("model"), "user");
      EXPECT_EQ(p.at("action"), "update");
    }
  EXPECT_TRUE(found);
  EXPECT_FALSE(catalogue_json.at("presets").as_array().empty());
  // An unknown preset name is refused with 400.
  EXPECT_EQ(server->post("/kuvo/users/" + std::to_string(user.at("id").as_int64()) + "/preset",
                         {{"preset", "inesistente"}, {"add", true}}, admin)
                .status,
            400);
}

TEST_F(Users, WithoutPermissionEveryCallIsRefused) {
  // A user holding only a warehouse read code is refused every user call, even on his own record,
  // and his permissions stay as they were.
  std::string nobody = server->user_with("nessuno", {"warehouse.item.read"});
  std::string target = path_of(*server, "nessuno");
  EXPECT_EQ(server->get("/kuvo/users", nobody).status, 403);
  EXPECT_EQ(server->get("/kuvo/catalog", nobody).status, 403);
  EXPECT_EQ(server->get(target, nobody).status, 403);
  EXPECT_EQ(server->post("/kuvo/users", {{"username", "x1"}, {"password", "Lampione-Verde-42"}}, nobody).status, 403);
  EXPECT_EQ(server->put(target + "/permissions", {{"codes", json::array{"warehouse.item.create"}}}, nobody).status, 403);
  EXPECT_EQ(server->post(target + "/admin-operational", {{"is_admin_operational", true}}, nobody).status, 403);
  EXPECT_EQ(permissions_of(*server, "nessuno"), std::vector<std::string>{"warehouse.item.read"});
}

// Who may grant what to whom. Each row starts from the same targets.
TEST_F(Users, GrantRules) {
  // Targets: a plain user, a second superuser and a second operational administrator.
  server->user_with("semplice", {"warehouse.item.read", "sales.settings.read"});
  server->user_with("super2", {}, {"--superuser"});
  server->user_with("opera2", {}, {"--admin-operational"});
  struct Case {
    const char* what;
    const std::string* actor;
    const char* method;
    const char* target;
    const char* rest;
    json::value body;
    int status;
  };
  // Pointers to the fixture's static tokens, so each row names its actor without copying the
  // token.
  const std::string* m = &manager;
  const std::string* o = &operational;
  const std::string* a = &admin;
  // The rows run in order on the same targets and build on each other: the second leaves the plain
  // user with only sales.settings.read, which the manager lacks, so the third, removing it, is
  // refused.
  const Case cases[] = {
      {"grants a code he lacks", m, "PUT", "semplice", "/permissions",
       {{"codes", {"warehouse.item.read", "sales.settings.read", "warehouse.item.create"}}}, 403},
      {"revokes a code he holds, keeping one he lacks", m, "PUT", "semplice", "/permissions",
       {{"codes", {"sales.settings.read"}}}, 200},
      {"revokes a code he lacks", m, "PUT", "semplice", "/permissions", {{"codes", json::array{}}}, 403},
      {"profile with codes he lacks", m, "POST", "semplice", "/preset", {{"preset", "vendite"}, {"add", true}}, 403},
      {"unknown code", a, "PUT", "semplice", "/permissions", {{"codes", {"nope.nope.read"}}}, 400},
      {"plain manager makes an administrator", m, "POST", "semplice", "/admin-operational",
       {{"is_admin_operational", true}}, 403},
      {"plain manager acts on an administrator", m, "POST", "opera2", "/active", {{"is_active", false}}, 403},
      {"plain manager resets a superuser's password", m, "POST", "super2", "/password",
       {{"new_password", "Lampione-Verde-42"}}, 403},
      {"plain manager resets a stronger user's password", m, "POST", "semplice", "/password",
       {{"new_password", "Lampione-Verde-42"}}, 403},
      {"administrator changes a superuser", o, "POST", "super2", "/active", {{"is_active", false}}, 403},
      {"administrator grants superuser", o, "POST", "semplice", "/superuser", {{"is_superuser", true}}, 403},
      {"administrator grants anything", o, "POST", "semplice", "/preset", {{"preset", "vendite"}, {"add", false}}, 200},
      {"administrator makes an administrator", o, "POST", "semplice", "/admin-operational",
       {{"is_admin_operational", true}}, 200},
      {"administrator takes it back", o, "POST", "semplice", "/admin-operational", {{"is_admin_operational", false}},
       200},
      {"manager edits his own permissions", m, "PUT", "gestore", "/permissions", {{"codes", json::array{}}}, 403},
      {"administrator drops his own flag", o, "POST", "operativo", "/admin-operational",
       {{"is_admin_operational", false}}, 403},
      {"superuser deactivates himself", a, "POST", "admin", "/active", {{"is_active", false}}, 403},
      {"superuser deletes himself", a, "DELETE", "admin", "", nullptr, 403},
      {"superuser grants superuser", a, "POST", "semplice", "/superuser", {{"is_superuser", true}}, 200},
      {"superuser takes it back", a, "POST", "semplice", "/superuser", {{"is_superuser", false}}, 200},
      {"superuser changes a superuser", a, "POST", "super2", "/active", {{"is_active", false}}, 200},
  };
  for (const auto& c : cases) {
    auto before = permissions_of(*server, c.target);
    auto path = path_of(*server, c.target, c.rest);
    // Dispatches on the method name; a DELETE row's body is not sent.
    Reply r = std::string(c.method) == "DELETE" ? server->del(path, *c.actor)
              : std::string(c.method) == "PUT"  ? server->put(path, c.body, *c.actor)
                                                : server->post(path, c.body, *c.actor);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // A refused row must leave the target's permissions exactly as the snapshot taken before it.
    if (c.status >= 400) {
      EXPECT_EQ(permissions_of(*server, c.target), before) << c.what;
    }
  }
  // After his own deactivation and deletion were refused, the superuser is still active and still
  // a superuser.
  auto self = server->sql("SELECT is_active, is_superuser FROM users WHERE username = 'admin'");
  EXPECT_TRUE(self.first().boolean(0) && self.first().boolean(1));
}

TEST_F(Users, PasswordRules) {
  struct Case {
    const char* username;
    const char* password;
    const char* reason;  // empty: accepted
  };
  // Too short, equal to the username apart from case, and common passwords are each refused with a
  // reason in details; the last one is accepted.
  const Case cases[] = {
      {"pw1", "Corta12", "too_short"},
      {"Marcello1990", "marcello1990", "same_as_username"},
      {"pw2", "password123", "too_common"},
      {"pw3", "Qwerty123", "too_common"},
      {"pw4", "iloveyou1", "too_common"},
      {"pw5", "Lampione-Verde-42", ""},
  };
  for (const auto& c : cases) {
    auto r = server->post("/kuvo/users", {{"username", c.username}, {"password", c.password}}, admin);
    if (*c.reason) {
      EXPECT_EQ(r.status, 400) << c.password;
      EXPECT_EQ(r.json().at("details").at("reason"), c.reason) << c.password;
    } else {
      EXPECT_EQ(r.status, 201) << r.body;
    }
  }
  // The same rules on a reset, which then changes nothing.
  auto reset = server->post(path_of(*server, "pw5", "/password"), {{"new_password", "pw5"}}, admin);
  EXPECT_EQ(reset.status, 400);
  EXPECT_EQ(server->post("/auth/login", {{"username", "pw5"}, {"password", "Lampione-Verde-42"}}).status, 200);
}

// Every action that locks a user out ends his sessions at once: the next request and the event
// stream both see it.
TEST(UserSessions, EveryLockingActionEndsTheSessions) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  // The event keepalive is set to one second; each case then waits up to 2500 ms for the stream to
  // close.
  TestServer server({.env = {{"KELDRA_EVENT_KEEPALIVE_SECONDS", "1"}}});
  std::string admin = server.admin_token();
  struct Case {
    const char* what;
    const char* rest;
    const char* method;
    json::value body;
  };
  const Case cases[] = {
      {"deactivation", "/active", "POST", {{"is_active", false}}},
      {"password reset", "/password", "POST", {{"new_password", "Lampione-Verde-42"}}},
      {"authenticator reset", "/totp/reset", "POST", json::object{}},
      {"closing his sessions", "/sessions/revoke", "POST", json::object{}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new target per case, since each action locks the previous one out.
    std::string name = "bersaglio" + std::to_string(n++);
    std::string token = server.user_with(name, {});
    // The token from user_with and a second login with the password-<name> convention used here
    // give the two sessions the list must show.
    std::string second = server.login(name, "password-" + name);
    EventReader events(server.port(), token);
    // The stream must be open before the action, so its closing can be seen afterwards.
    ASSERT_TRUE(events.wait_for(": connected", 3000)) << c.what;
    std::string path = path_of(server, name, c.rest);
    auto listed = server.get(path_of(server, name, "/sessions"), admin);
    EXPECT_EQ(listed.json().as_array().size(), 2u) << c.what;
    Reply r = server.post(path, c.body, admin);
    ASSERT_LT(r.status, 300) << c.what << ": " << r.body;
    // Closing the sessions reports how many it ended, here both.
    if (std::string(c.rest) == "/sessions/revoke") {
      EXPECT_EQ(r.json().at("revoked"), 2) << c.what;
    }
    // Both tokens are refused at once, and the open event stream is closed.
    EXPECT_EQ(server.get("/auth/me", token).status, 401) << c.what;
    EXPECT_EQ(server.get("/auth/me", second).status, 401) << c.what;
    EXPECT_TRUE(events.wait_closed(2500)) << c.what << ": " << events.received();
  }
}

TEST(UserSessions, TheLastActiveSuperuserStays) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server;
  std::string out;
  // The CLI refuses to disable the only superuser and says so in its output.
  EXPECT_NE(server.cli({"user", "disable", "admin"}, "", &out), 0);
  EXPECT_NE(out.find("ultimo superuser"), std::string::npos) << out;
  std::string admin = server.admin_token();
  // With a second superuser, one of them may go; then the other is the last one.
  server.user_with("riserva", {}, {"--superuser"});
  // With a second superuser one may be disabled, which leaves the first as the last one again; his
  // token keeps working.
  EXPECT_EQ(server.cli({"user", "disable", "riserva"}, "", &out), 0) << out;
  EXPECT_NE(server.cli({"user", "disable", "admin"}, "", &out), 0);
  EXPECT_EQ(server.get("/auth/me", admin).status, 200);
}

// A user who has worked stays in the records under his name: he is disabled, never deleted.
TEST_F(Users, OnlyAUserWithoutActivityIsDeleted) {
  // Users created from the administration have never signed in.
  for (const char* name : {"mai-entrato", "tentato"})
    ASSERT_EQ(server->post("/kuvo/users", {{"username", name}, {"password", "Lampione-Verde-42"}}, admin).status, 201);
  // Someone else guessing his password is not his doing.
  EXPECT_EQ(server->post("/auth/login", {{"username", "tentato"}, {"password", "non-la-sua"}}).status, 401);
  for (const char* name : {"mai-entrato", "tentato"}) {
    // A failed login attempt by someone else does not count as activity, so both are deleted and
    // their rows are gone.
    EXPECT_EQ(server->del(path_of(*server, name), admin).status, 204) << name;
    EXPECT_TRUE(server->sql("SELECT 1 FROM users WHERE username = ?", {std::string(name)}).empty()) << name;
  }

  // This user has signed in, so deletion is refused with 409 and reason has_activity, and he stays
  // active and listed.
  server->user_with("operoso", {});  // signing in is recorded
  std::string path = path_of(*server, "operoso");
  auto refused = server->del(path, admin);
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(refused.json().at("details").at("reason"), "has_activity");
  EXPECT_NE(refused.json().at("message").as_string().find("Disattivarlo"), json::string::npos) << refused.body;
  auto still = server->get(path, admin);
  ASSERT_EQ(still.status, 200);
  EXPECT_EQ(still.json().at("is_active"), true);
  bool listed = false;
  auto list = server->get("/kuvo/users", admin).json();
  for (const auto& u : list.as_array()) listed |= u.at("username") == "operoso";
  EXPECT_TRUE(listed);
  // Deactivation is the way out, and it can be undone.
  EXPECT_EQ(server->post(path + "/active", {{"is_active", false}}, admin).status, 200);
  EXPECT_EQ(server->post("/auth/login", {{"username", "operoso"}, {"password", "password-operoso"}}).status, 401);
  EXPECT_EQ(server->post(path + "/active", {{"is_active", true}}, admin).status, 200);
  EXPECT_EQ(server->post("/auth/login", {{"username", "operoso"}, {"password", "password-operoso"}}).status, 200);
}

// Every action on someone else's account needs every permission its owner holds: a manager must
// not take over, watch or shut out a user stronger than himself.
TEST_F(Users, AccountActionsNeedEveryPermissionTheTargetHolds) {
  // Created from the administration, never signed in: deletable when reachable.
  for (const char* name : {"forte", "debole"})
    ASSERT_EQ(server->post("/kuvo/users", {{"username", name}, {"password", "Lampione-Verde-42"}}, admin).status, 201);
  // forte holds sales.settings.read, which the manager lacks; debole holds only
  // warehouse.item.read, which the manager has.
  ASSERT_EQ(server
                ->put(path_of(*server, "forte", "/permissions"),
                      {{"codes", {"warehouse.item.read", "sales.settings.read"}}}, admin)
                .status,
            200);
  ASSERT_EQ(server->put(path_of(*server, "debole", "/permissions"), {{"codes", {"warehouse.item.read"}}}, admin).status,
            200);
  // allowed is the status expected against the weaker target; against the stronger one every row
  // expects 403.
  struct Case {
    const char* what;
    const char* method;
    const char* rest;
    json::value body;
    int allowed;
  };
  // In this order: the version is read just before the data is saved, deletion comes last.
  const Case cases[] = {
      {"change his e-mail", "PUT", "", nullptr, 200},
      {"list his sessions", "GET", "/sessions", nullptr, 200},
      {"close his sessions", "POST", "/sessions/revoke", json::object{}, 200},
      {"reset his authenticator", "POST", "/totp/reset", json::object{}, 204},
      {"reset his password", "POST", "/password", {{"new_password", "Ombrello-Giallo-17"}}, 204},
      {"deactivate him", "POST", "/active", {{"is_active", false}}, 200},
      {"reactivate him", "POST", "/active", {{"is_active", true}}, 200},
      {"delete him", "DELETE", "", nullptr, 204},
  };
  // forte is tried first: each action is refused as not_held. On debole each succeeds, ending with
  // his deletion.
  for (const char* target : {"forte", "debole"}) {
    bool stronger = std::string(target) == "forte";
    for (const auto& c : cases) {
      std::string path = path_of(*server, target, c.rest);
      std::string method = c.method;
      // The PUT sends the version read by the superuser just before saving, so a refusal can only
      // come from the permission check.
      Reply r =
          method == "GET"      ? server->get(path, manager)
          : method == "DELETE" ? server->del(path, manager)
          : method == "PUT"
              ? server->put(path,
                            {{"version", server->get(path, admin).json().at("version")}, {"email", "nuova@esempio.it"}},
                            manager)
              : server->post(path, c.body, manager);
      if (stronger) {
        EXPECT_EQ(r.status, 403) << target << ", " << c.what << ": " << r.body;
        EXPECT_EQ(r.json().at("details").at("reason"), "not_held") << c.what;
      } else {
        EXPECT_EQ(r.status, c.allowed) << target << ", " << c.what << ": " << r.body;
      }
    }
  }
  // The stronger one is untouched.
  auto forte = server->get(path_of(*server, "forte"), admin).json();
  EXPECT_EQ(forte.at("email"), "");
  EXPECT_EQ(forte.at("is_active"), true);
  EXPECT_EQ(server->post("/auth/login", {{"username", "forte"}, {"password", "Lampione-Verde-42"}}).status, 200);
  EXPECT_TRUE(server->sql("SELECT 1 FROM users WHERE username = 'debole'").empty());
}

TEST_F(Users, AnotherCompanysUsersAreInvisible) {
  std::string out;
  // The CLI prints the new company's id on its first line.
  ASSERT_EQ(server->cli({"company", "add", "Altra S.r.l."}, "", &out), 0) << out;
  std::string company = out.substr(0, out.find('\n'));
  server->user_with("straniero", {}, {"--company-id", company});
  std::string theirs = server->user_with("capo-altrove", kManager, {"--company-id", company});
  std::string stranger = path_of(*server, "straniero");
  // Across companies every call answers 404, in both directions, and the list leaves the other
  // company's user out; a superuser reaches him.
  EXPECT_EQ(server->get(stranger, manager).status, 404);
  EXPECT_EQ(server->put(stranger, {{"version", 1}, {"first_name", "X"}}, manager).status, 404);
  EXPECT_EQ(server->post(stranger + "/active", {{"is_active", false}}, manager).status, 404);
  EXPECT_EQ(server->del(stranger, manager).status, 404);
  EXPECT_EQ(server->get(path_of(*server, "gestore"), theirs).status, 404);
  auto mine = server->get("/kuvo/users", manager).json();
  for (const auto& u : mine.as_array()) EXPECT_NE(u.at("username"), "straniero");
  // Superusers see every company.
  EXPECT_EQ(server->get(stranger, admin).status, 200);
}

TEST(UserDemo, DemoUsersHaveProfilesAndOneIsAPerson) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server({.demo = true});
  std::string admin = server.admin_token();
  auto list = server.get("/kuvo/users", admin).json();
  bool linked = false;
  for (const auto& u : list.as_array())
    if (u.at("username") == "a.conte") {
      // The demo user checked here must be linked to a resource and hold permissions.
      linked = u.at("resource_id").is_int64();
      EXPECT_FALSE(u.at("permissions").as_array().empty());
      // The link must be a person of the same company; another kind of resource is refused.
      auto other = server.sql(
          "SELECT r.id FROM asset_resource r JOIN asset_resource_type t ON t.id = r.type_id WHERE t.type_id <> "
          "'RTYPE001' LIMIT 1");
      ASSERT_FALSE(other.empty());
      std::string path = "/kuvo/users/" + std::to_string(u.at("id").as_int64());
      // Linking to that resource is refused with 400; clearing the link with the same version then
      // succeeds, since the refused save did not raise the version.
      auto bad = server.put(path, {{"version", u.at("version")}, {"resource_id", other.first().integer(0)}}, admin);
      EXPECT_EQ(bad.status, 400) << bad.body;
      auto cleared = server.put(path, {{"version", u.at("version")}, {"resource_id", nullptr}}, admin);
      EXPECT_EQ(cleared.json().at("resource_id"), nullptr) << cleared.body;
    }
  EXPECT_TRUE(linked);
}

// Each demo user, once the administrator gives him a password, does what his job asks of him on an
// ordinary day; and whatever the job, he clocks in and keeps appointments in a calendar of his own.
TEST(UserDemo, EveryDemoUserCanDoHisDaysJob) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server({.demo = true});
  std::string admin = server.admin_token();
  // The integer in the first row's first column, or an exception naming the query when there is no
  // row.
  auto first = [&](const std::string& sql) {
    auto r = server.sql(sql);
    if (r.empty()) throw std::runtime_error("no row for " + sql);
    return r.first().integer(0);
  };
  std::int64_t item = first("SELECT id FROM warehouse_item WHERE name = 'Olio idraulico HLP 46'");
  std::int64_t store = first("SELECT warehouse_id FROM warehouse_item WHERE name = 'Olio idraulico HLP 46'");
  std::string item_path = "/warehouse/items/" + std::to_string(item);
  std::string item_sheet = "/pdf/print/item/" + std::to_string(item);
  // A receipt of 4 units of the demo oil into the warehouse that already holds it.
  json::object receipt{{"movement_type", "IN"},
                       {"item_id", item},
                       {"warehouse_id", store},
                       {"quantity", "4"},
                       {"reference_number", "DDT 118"}};
  json::object request{{"title", "Olio idraulico per il rabbocco di fine mese"}};
  struct Step {
    const char* method;
    std::string path;
    json::object body;
  };
  struct Case {
    const char* username;
    std::vector<Step> job;
  };
  // Each demo user and the calls his job needs; every call must answer below 300.
  const std::vector<Case> cases = {
      // The demo company's people, granted by each module's demo data.
      {"m.rossi", {{"GET", "/workorder/workorders", {}}, {"GET", "/warehouse/stock", {}}, {"GET", item_sheet, {}}}},
      {"g.bianchi",
       {{"GET", "/purchasing/orders", {}},
        {"GET", "/sales/quotes", {}},
        {"GET", item_path, {}},
        {"GET", item_sheet, {}}}},
      {"l.ferrari",
       {{"POST", "/warehouse/movements", receipt}, {"GET", "/warehouse/movements", {}}, {"GET", item_sheet, {}}}},
      // The users made with a profile.
      {"a.conte", {{"GET", "/workorder/workorders", {}}, {"GET", item_path, {}}, {"GET", item_sheet, {}}}},
      {"s.colombo", {{"GET", "/sales/quotes", {}}, {"GET", item_path, {}}, {"GET", item_sheet, {}}}},
      {"p.greco", {{"GET", "/purchasing/orders", {}}, {"GET", "/sales/orders", {}}, {"GET", item_path, {}}}},
      {"f.riva", {{"POST", "/warehouse/movements", receipt}, {"GET", item_sheet, {}}}},
      {"e.marini",
       {{"POST", "/purchasing/requests", request}, {"GET", "/purchasing/orders", {}}, {"GET", item_sheet, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username);
    std::string path = "/kuvo/users/" + std::to_string(user_id(server, c.username));
    // The administrator sets a known password, so each demo user can sign in.
    ASSERT_EQ(server.post(path + "/password", {{"new_password", "Giornata-Tipo-2024"}}, admin).status, 204);
    std::string token = server.login(c.username, "Giornata-Tipo-2024");
    for (const auto& step : c.job) {
      SCOPED_TRACE(std::string(step.method) + " " + step.path);
      auto r =
          step.method == std::string("GET") ? server.get(step.path, token) : server.post(step.path, step.body, token);
      EXPECT_LT(r.status, 300) << r.body;
    }
    // Whatever the job, each user punches in without a position, creates a private calendar and
    // adds an all-day event to it.
    auto in = server.post("/timesheet/punch", {{"kind", "IN"}, {"client_kind", "DESKTOP"}}, token);
    EXPECT_EQ(in.status, 201) << in.body;
    auto calendar = server.post("/calendar/calendars", {{"name", "La mia agenda"}, {"visibility", "PRIVATE"}}, token);
    ASSERT_EQ(calendar.status, 201) << calendar.body;
    auto appointment = server.post("/calendar/events",
                                   {{"calendar_id", calendar.json().at("id")},
                                    {"title", "Visita medica"},
                                    {"all_day", true},
                                    {"start_at", "2030-03-04T00:00:00Z"},
                                    {"end_at", "2030-03-05T00:00:00Z"}},
                                   token);
    EXPECT_EQ(appointment.status, 201) << appointment.body;
  }
}

TEST_F(Users, ChangesAreAuditedWithoutSecrets) {
  server->user_with("audito", {"warehouse.item.read"});
  ASSERT_EQ(server->post(path_of(*server, "audito", "/password"), {{"new_password", "Segreto-Fresco-77"}}, admin).status, 204);
  ASSERT_EQ(server->put(path_of(*server, "audito", "/permissions"), {{"codes", json::array{}}}, admin).status, 200);
  // Audit rows about this user written by the superuser: one must be a PERMISSION_CHANGE and one
  // must mention the word password, but no row may hold the new password.
  auto rows = server->sql("SELECT operation, changes FROM audit_log WHERE object_repr = 'audito' AND app = 'users' "
                          "AND username = 'admin'");
  bool permission_change = false, password = false;
  for (const auto& r : rows.rows) {
    permission_change |= r.text(0) == "PERMISSION_CHANGE";
    password |= r.text(1).find("password") != std::string::npos;
    EXPECT_EQ(r.text(1).find("Segreto-Fresco-77"), std::string::npos);
  }
  EXPECT_TRUE(password);
  EXPECT_TRUE(permission_change);
  // Neither the new password nor the first one, password-audito, may appear in the server log.
  EXPECT_EQ(server->log().find("Segreto-Fresco-77"), std::string::npos);
  EXPECT_EQ(server->log().find("password-audito"), std::string::npos);
}

// The interface keeps the list of codes it may test for; a code the catalogue loses, or a new
// one, must reach it (its own test checks every code it uses against this list).
TEST_F(Users, TheInterfacesListOfCodesIsTheCatalogue) {
  // This file's path as compiled: relative to the build folder when the compiler cache shortens it.
  std::filesystem::path source(__FILE__);
  // When __FILE__ is relative it is taken from two levels above the folder holding the server
  // binary.
  if (source.is_relative()) source = std::filesystem::path(KELDRA_SERVER_BIN).parent_path().parent_path() / source;
  // Three levels above this file's folder, then ui/users.
  std::ifstream file(source.parent_path() / "../../../ui/users/permission-codes.json");
  ASSERT_TRUE(file) << "ui/users/permission-codes.json is missing";
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> kept, served;
  auto listed = json::parse(text.str());
  for (const auto& c : listed.as_array()) kept.emplace_back(c.as_string());
  auto catalogue = server->get("/kuvo/catalog", admin).json();
  for (const auto& p : catalogue.at("permissions").as_array()) served.emplace_back(p.at("code").as_string());
  // Only the served codes are sorted, so the file must already list its codes in sorted order to
  // compare equal.
  std::sort(served.begin(), served.end());
  json::array expected;
  for (const auto& c : served) expected.emplace_back(c);
  // On a mismatch the message prints the sorted list as JSON, ready to replace the file's content.
  EXPECT_EQ(kept, served) << "write this to ui/users/permission-codes.json:\n" << json::serialize(expected);
}

}  // namespace
}  // namespace keldra::test
