// Sign-in, sessions, one-time codes and forced enrolment, against a real server.
#include "api/harness.hpp"

#include <thread>

namespace keldra::test {
namespace {

class Auth : public SharedServer<Auth> {};

// Called with no token at all, so the health check must answer before any sign-in; the fields
// checked here are what a client reads before it signs in.
TEST_F(Auth, HealthAnswersWithoutToken) {
  auto r = server->get("/health");
  ASSERT_EQ(r.status, 200);
  auto j = r.json().as_object();
  EXPECT_EQ(j.at("api_version").as_int64(), 1);
  EXPECT_FALSE(j.at("server_version").as_string().empty());
  EXPECT_EQ(j.at("project_name").as_string(), "Keldra");
  EXPECT_EQ(j.at("maintenance_mode").as_bool(), false);
}

TEST_F(Auth, SignInReturnsTokenAndExactlyTheUserRecord) {
  server->user_with("anna", {"asset.um.read", "asset.um.create"});
  // The username is sent padded with spaces and still finds "anna", so the server trims it before
  // the lookup. An empty "otp" is accepted because this user has no authenticator.
  auto r = server->post("/auth/login", {{"username", " anna "}, {"password", "password-anna"}, {"otp", ""},
                                        {"terminal_id", "UFFICIO-1"}, {"client_kind", "DESKTOP"}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.json().as_object();
  // A session token is 64 characters long; the tests below build a fake one of the same length.
  EXPECT_EQ(j.at("token").as_string().size(), 64u);
  EXPECT_FALSE(j.at("expires_at").as_string().empty());
  auto user = j.at("user").as_object();
  // The keys are collected and sorted so that the order the server emits them in does not matter.
  // The exact-list comparison fails as soon as a member is added to the user record or taken out
  // of it.
  std::vector<std::string> members;
  for (auto& kv : user) members.emplace_back(kv.key());
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"company", "first_name", "id", "is_active", "is_admin_operational",
                                               "is_superuser", "job_title", "last_name", "permissions",
                                               "resource_id", "totp_setup_required", "username"}));
  // The user was given "read" then "create", but the reply lists "create" then "read", so
  // permissions come back sorted by name, not in the order they were granted.
  EXPECT_EQ(user.at("permissions"), (json::array{"asset.um.create", "asset.um.read"}));
  EXPECT_EQ(user.at("company").at("company_name").as_string(), "Azienda");
  EXPECT_FALSE(user.at("totp_setup_required").as_bool());

  std::string token(j.at("token").as_string());
  auto me = server->get("/auth/me", token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json().at("username").as_string(), "anna");

  // Each sign-in gets its own token.
  EXPECT_NE(server->login("anna", "password-anna"), token);
}

// An unknown username and a wrong password get the same 401 and the same code, so the reply does
// not tell which usernames exist. A missing password and a non-string username are refused as
// validation errors before any check of credentials.
TEST_F(Auth, RefusalsCarryTheirCodes) {
  server->user_with("bruno", {});
  struct Case {
    json::object body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {{{"username", "bruno"}, {"password", "wrong-password"}}, 401, "invalid_credentials"},
      {{{"username", "nobody"}, {"password", "whatever-pass"}}, 401, "invalid_credentials"},
      {{{"username", "bruno"}}, 400, "validation"},
      {{{"username", 12}, {"password", "x"}}, 400, "validation"},
  };
  for (const auto& c : cases) {
    auto r = server->post("/auth/login", c.body);
    EXPECT_EQ(r.status, c.status) << json::serialize(c.body);
    EXPECT_EQ(r.error(), c.error) << r.body;
    // Every refusal carries a readable message as well as its code.
    EXPECT_FALSE(r.json().at("message").as_string().empty());
  }
}

TEST_F(Auth, MissingExpiredOrRevokedTokensGet401) {
  std::string token = server->user_with("carla", {});
  EXPECT_EQ(server->get("/auth/me").status, 401);
  // The token has the right length but matches no session, and it is refused like a missing one.
  EXPECT_EQ(server->get("/auth/me", std::string(64, 'a')).status, 401);
  EXPECT_EQ(server->get("/auth/me", "not-a-token").error(), "unauthorized");
  // Past its absolute expiry, or idle for too long, a session is over.
  std::string expiring = server->login("carla", "password-carla");
  std::string idle = server->login("carla", "password-carla");
  // The two logins just above made the two newest sessions, so MAX(id) - 1 is the "expiring" one
  // and MAX(id) the "idle" one. This holds only while session ids grow in sign-in order.
  server->sql("UPDATE auth_sessions SET expires_at = '2000-01-01T00:00:00.000Z' WHERE id = "
              "(SELECT MAX(id) - 1 FROM auth_sessions)");
  server->sql("UPDATE auth_sessions SET last_seen_at = '2000-01-01T00:00:00.000Z' WHERE id = "
              "(SELECT MAX(id) FROM auth_sessions)");
  EXPECT_EQ(server->get("/auth/me", expiring).status, 401);
  EXPECT_EQ(server->get("/auth/me", idle).status, 401);
  // Logout answers 204 with no body, and the token it was sent with stops working at once.
  auto out = server->post("/auth/logout", json::object{}, token);
  EXPECT_EQ(out.status, 204);
  EXPECT_EQ(server->get("/auth/me", token).status, 401);
}

TEST_F(Auth, AccountCommandsEndEverySessionOfTheUser) {
  // An old session must not outlive an authenticator reset (it could enrol a new one) nor a
  // disabled account; enabling lets the user sign in again but revives nothing.
  std::string before = server->user_with("ottavio", {});
  std::string other = server->user_with("olga", {});
  // Each session has served a request, so that the server keeps it: the command line, a process of
  // its own, must still end it at the next request.
  ASSERT_EQ(server->get("/auth/me", before).status, 200);
  ASSERT_EQ(server->get("/auth/me", other).status, 200);
  // SQLite: at the very next request. PostgreSQL: as the command line's NOTIFY arrives, a moment
  // after its commit.
  auto ended = [&](const std::string& token) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = server->get("/auth/me", token).status;
    while (status == 200 && postgres_wanted() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      status = server->get("/auth/me", token).status;
    }
    return status == 401;
  };
  ASSERT_EQ(server->cli({"user", "reset-totp", "ottavio"}), 0);
  EXPECT_TRUE(ended(before));
  // The ended session cannot start enrolling a new authenticator, which is the point of ending it
  // on reset.
  auto enrol = server->post("/auth/totp/setup", json::object{}, before);
  EXPECT_EQ(enrol.status, 401);
  EXPECT_EQ(server->get("/auth/me", other).status, 200);  // only that user's sessions end

  std::string fresh = server->login("ottavio", "password-ottavio");
  ASSERT_EQ(server->get("/auth/me", fresh).status, 200);
  ASSERT_EQ(server->cli({"user", "disable", "ottavio"}), 0);
  EXPECT_TRUE(ended(fresh));
  // While the account is disabled, even the right password is refused with 401.
  EXPECT_EQ(server->post("/auth/login", {{"username", "ottavio"}, {"password", "password-ottavio"}}).status, 401);
  ASSERT_EQ(server->cli({"user", "enable", "ottavio"}), 0);
  // Enabling the account does not bring back the session that the disable ended; only a new
  // sign-in works.
  EXPECT_EQ(server->get("/auth/me", fresh).status, 401);
  auto again = server->post("/auth/login", {{"username", "ottavio"}, {"password", "password-ottavio"}});
  EXPECT_EQ(again.status, 200) << again.body;

  // The command line exits non-zero for a username that does not exist.
  EXPECT_NE(server->cli({"user", "disable", "nessuno"}), 0);
}

TEST_F(Auth, AdministratorsMustEnrolBeforeAnythingElse) {
  // The built-in administrator signs in with the password alone, since no authenticator is
  // enrolled yet.
  std::string token = server->login("admin", server->admin_password());
  auto me = server->get("/auth/me", token);
  ASSERT_EQ(me.status, 200);
  EXPECT_TRUE(me.json().at("totp_setup_required").as_bool());
  auto blocked = server->get("/asset/ums", token);
  // Until enrolment is done, any other call is refused with 403 and the code
  // "totp_setup_required", not with a missing-permission error.
  EXPECT_EQ(blocked.status, 403);
  EXPECT_EQ(blocked.error(), "totp_setup_required");

  auto setup = server->post("/auth/totp/setup", json::object{}, token);
  ASSERT_EQ(setup.status, 200) << setup.body;
  std::string svg(setup.json().at("qr_svg").as_string());
  // rfind with position 0 is a prefix test: the QR image must start with "<svg", and it must hold
  // no script element.
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  std::string secret(setup.json().at("secret").as_string());

  // A code that is not the current one is a 400, and enrolment stays unconfirmed.
  auto wrong = server->post("/auth/totp/confirm", {{"code", "000000"}}, token);
  EXPECT_EQ(wrong.status, 400);
  auto confirm = server->post("/auth/totp/confirm", {{"code", totp_now(secret)}}, token);
  ASSERT_EQ(confirm.status, 200) << confirm.body;
  // Confirming returns ten recovery codes, once; only the first one is used below.
  auto codes = confirm.json().at("recovery_codes").as_array();
  EXPECT_EQ(codes.size(), 10u);

  EXPECT_EQ(server->get("/asset/ums", token).status, 200);
  EXPECT_FALSE(server->get("/auth/me", token).json().at("totp_setup_required").as_bool());

  // From now on the password alone is not enough.
  auto no_code = server->post("/auth/login", {{"username", "admin"}, {"password", server->admin_password()}});
  EXPECT_EQ(no_code.status, 401);
  EXPECT_EQ(no_code.error(), "totp_required");

  // A code is good once: the step just used for enrolment is refused, a recovery code works once.
  auto replay = server->post("/auth/login",
                             {{"username", "admin"}, {"password", server->admin_password()}, {"otp", totp_now(secret)}});
  EXPECT_EQ(replay.status, 401);
  EXPECT_EQ(replay.error(), "totp_invalid");
  std::string recovery(codes[0].as_string());
  auto first = server->post("/auth/login",
                            {{"username", "admin"}, {"password", server->admin_password()}, {"otp", recovery}});
  EXPECT_EQ(first.status, 200) << first.body;
  auto second = server->post("/auth/login",
                             {{"username", "admin"}, {"password", server->admin_password()}, {"otp", recovery}});
  EXPECT_EQ(second.status, 401);
  EXPECT_EQ(second.error(), "totp_invalid");

  // The next step's code (one step of drift) is accepted, once.
  auto next = server->post("/auth/login", {{"username", "admin"}, {"password", server->admin_password()},
                                           {"otp", totp_now(secret, 1)}});
  EXPECT_EQ(next.status, 200) << next.body;
}

// A session alone does not bind an authenticator (a stolen one would lock the owner out): the
// password is asked, except in the forced enrolment of an administrator's first sign-in.
TEST_F(Auth, EnrolmentAsksForThePasswordOutsideTheForcedOne) {
  std::string token = server->user_with("gino", {});
  struct Case {
    json::object body;
    int status;
    const char* error;
  };
  // Each case fails on the password field: a missing one, a wrong one, and one that is not a
  // string.
  const Case cases[] = {
      {json::object{}, 400, "validation"},
      {{{"password", "non-la-sua"}}, 400, "invalid_password"},
      {{{"password", 42}}, 400, "validation"},
  };
  for (const auto& c : cases) {
    auto r = server->post("/auth/totp/setup", c.body, token);
    EXPECT_EQ(r.status, c.status) << json::serialize(c.body) << ": " << r.body;
    EXPECT_EQ(r.error(), c.error) << r.body;
    EXPECT_EQ(r.json().at("details").at("field"), "password") << r.body;
  }
  // The refusal message is in Italian and says that the current password is wrong.
  EXPECT_NE(server->post("/auth/totp/setup", {{"password", "non-la-sua"}}, token)
                .json()
                .at("message")
                .as_string()
                .find("password attuale non è corretta"),
            json::string::npos);
  // Nothing was started: a code cannot be confirmed.
  EXPECT_EQ(server->post("/auth/totp/confirm", {{"code", "123456"}}, token).status, 409);

  auto setup = server->post("/auth/totp/setup", {{"password", "password-gino"}}, token);
  ASSERT_EQ(setup.status, 200) << setup.body;
  std::string secret(setup.json().at("secret").as_string());
  ASSERT_EQ(server->post("/auth/totp/confirm", {{"code", totp_now(secret)}}, token).status, 200);
  EXPECT_EQ(server->get("/auth/totp", token).json().at("enabled"), true);

  // The forced enrolment: the session that just signed in with the password goes on without it.
  std::string forced = server->user_with("gina-admin", {}, {"--admin-operational"});
  ASSERT_TRUE(server->get("/auth/me", forced).json().at("totp_setup_required").as_bool());
  auto forced_setup = server->post("/auth/totp/setup", json::object{}, forced);
  ASSERT_EQ(forced_setup.status, 200) << forced_setup.body;
  std::string forced_secret(forced_setup.json().at("secret").as_string());
  EXPECT_EQ(server->post("/auth/totp/confirm", {{"code", totp_now(forced_secret)}}, forced).status, 200);
  EXPECT_FALSE(server->get("/auth/me", forced).json().at("totp_setup_required").as_bool());
}

TEST_F(Auth, SignInsAndFailuresAreAuditedWithoutSecrets) {
  server->user_with("dario", {});
  server->post("/auth/login", {{"username", "dario"}, {"password", "not-his-password"}});
  std::string token = server->login("dario", "password-dario");
  server->post("/auth/logout", json::object{}, token);
  auto rows = server->sql(
      "SELECT operation, terminal_id, ip_address, changes FROM audit_log WHERE username = ? ORDER BY id", {"dario"});
  std::vector<std::string> ops;
  for (const auto& r : rows.rows) ops.push_back(r.text(0));
  // user_with signs in once before the failure.
  ASSERT_EQ(ops, (std::vector<std::string>{"LOGIN", "LOGIN_FAILED", "LOGIN", "LOGOUT"}));
  // rows[2] is the explicit login. Its terminal and address are the ones the harness's requests
  // carry.
  EXPECT_EQ(rows.rows[2].text(1), "TEST-1");
  EXPECT_EQ(rows.rows[2].text(2), "127.0.0.1");
  // The failed attempt's password is recorded in no audit row's changes.
  for (const auto& r : rows.rows) EXPECT_EQ(r.text(3).find("not-his-password"), std::string::npos) << r.text(3);
  // The log never holds a password or a token, whatever was sent.
  std::string log = server->log();
  EXPECT_EQ(log.find("not-his-password"), std::string::npos);
  EXPECT_EQ(log.find("password-dario"), std::string::npos);
  EXPECT_EQ(log.find(token), std::string::npos);
}

// A server of its own, so the failure count built up here does not throttle the shared server's
// tests.
TEST(AuthLimits, RepeatedFailuresAreThrottledWithAClearMessage) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server;
  server.user_with("elena", {});
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(server.post("/auth/login", {{"username", "elena"}, {"password", "wrong-" + std::to_string(i)}}).status,
              401);
  // After five failures even the right password gets 429, so the block comes from the count of
  // failures alone.
  auto blocked = server.post("/auth/login", {{"username", "elena"}, {"password", "password-elena"}});
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(blocked.error(), "too_many_attempts");
  EXPECT_NE(std::string(blocked.json().at("message").as_string()).find("riprovare tra"), std::string::npos);
}

// Wrong passwords typed into the account's forms count against the same sign-in budget, so a
// stolen session cannot guess the password there.
TEST(AuthLimits, WrongPasswordsInTheAccountFormsCountAsFailedSignIns) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server;
  std::string token = server.user_with("ivo", {});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(server.post("/auth/totp/setup", {{"password", "wrong-" + std::to_string(i)}}, token).status, 400);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(server.post("/auth/login", {{"username", "IVO"}, {"password", "wrong-" + std::to_string(i)}}).status,
              401);
  auto blocked = server.post("/auth/totp/setup", {{"password", "password-ivo"}}, token);
  EXPECT_EQ(blocked.status, 429) << blocked.body;
  EXPECT_EQ(server.post("/auth/login", {{"username", "ivo"}, {"password", "password-ivo"}}).status, 429);
}

// A server of its own, because the maintenance setting would block every other test.
TEST(AuthLimits, MaintenanceModeLetsOnlyAdministratorsIn) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server;
  std::string token = server.user_with("franco", {"asset.um.read"});
  ASSERT_EQ(server.cli({"setting", "set", "maintenance_mode", "true"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // settings cache lifetime
  EXPECT_TRUE(server.get("/health").json().at("maintenance_mode").as_bool());
  auto login = server.post("/auth/login", {{"username", "franco"}, {"password", "password-franco"}});
  EXPECT_EQ(login.status, 503);
  EXPECT_EQ(login.error(), "maintenance");
  EXPECT_EQ(server.get("/asset/ums", token).error(), "maintenance");
  // The administrator still signs in with the password alone, since a new server's admin has no
  // authenticator yet.
  EXPECT_EQ(server.post("/auth/login", {{"username", "admin"}, {"password", server.admin_password()}}).status, 200);
}

}  // namespace
}  // namespace keldra::test
