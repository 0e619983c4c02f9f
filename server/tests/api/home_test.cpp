// What the frame and the home dashboard read: alerts, recent activity, the offered client version.
#include "api/harness.hpp"

#include <thread>

namespace keldra::test {
namespace {

class Home : public SharedServer<Home> {
 protected:
  // Settings written by the command line reach the server within its cache lifetime.
  static void set_setting(const std::string& key, const std::string& value) {
    // ASSERT_EQ in a void helper only returns from the helper, so a failed command still lets the
    // calling test run on and fail later on stale values.
    ASSERT_EQ(server->cli({"setting", "set", key, value}), 0);
    // Sleeping 2.1 s assumes the settings cache lives at most two seconds; a shorter sleep would
    // let the next request read the old value.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
};

// With no client_update settings, the offered version equals the server_version reported by
// /health, the notes are empty and the platforms object is empty.
TEST_F(Home, ClientUpdateComesFromTheSettings) {
  auto plain = server->get("/client/update");
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(plain.json().at("version"), server->get("/health").json().at("server_version"));
  EXPECT_EQ(plain.json().at("notes").as_string(), "");
  EXPECT_TRUE(plain.json().at("platforms").as_object().empty());

  // These two settings skip the wait because the set_setting call below sleeps once, after all
  // three keys have been written.
  ASSERT_EQ(server->cli({"setting", "set", "client_update.version", "1.0.8"}), 0);
  ASSERT_EQ(server->cli({"setting", "set", "client_update.notes", "Correzioni di stampa"}), 0);
  // The value mixes an object entry with a number entry ("broken": 3); the expectation below shows
  // only the object entry reaches the offered platforms.
  set_setting("client_update.platforms",
              R"({"linux-x86_64": {"url": "https://example.invalid/keldra.deb"}, "broken": 3})");
  auto offered = server->get("/client/update").json();
  EXPECT_EQ(offered.at("version").as_string(), "1.0.8");
  EXPECT_EQ(offered.at("notes").as_string(), "Correzioni di stampa");
  EXPECT_EQ(offered.at("platforms"),
            json::parse(R"({"linux-x86_64": {"url": "https://example.invalid/keldra.deb"}})"));
}

// Two users each create one unit of measure; each sees only their own activity, while the audit
// permission shows everyone's, newest first.
TEST_F(Home, ActivityShowsOwnEntriesOrEveryonesWithTheAuditPermission) {
  std::string mine = server->user_with("ada", {"asset.um.create"});
  std::string other = server->user_with("bea", {"asset.um.create"});
  std::string auditor = server->user_with("cleo", {"audit.log.read"});
  ASSERT_EQ(server->post("/asset/ums", {{"symbol", "ada1"}, {"text", "di Ada"}}, mine).status, 201);
  ASSERT_EQ(server->post("/asset/ums", {{"symbol", "bea1"}}, other).status, 201);

  // Each user_with call signs the user in, yet the list holds only the one create, so sign-ins are
  // not logged as activity.
  auto own = server->get("/home/activity", mine).json().as_array();
  ASSERT_EQ(own.size(), 1u);  // sign-ins are not activity
  const auto& e = own[0].as_object();
  EXPECT_EQ(e.at("operation").as_string(), "CREATE");
  EXPECT_EQ(e.at("username").as_string(), "ada");
  EXPECT_EQ(e.at("object_repr").as_string(), "ada1");
  EXPECT_EQ(e.at("model_name").as_string(), "UnitOfMeasure");
  EXPECT_EQ(e.at("app").as_string(), "asset");
  EXPECT_TRUE(e.at("object_id").is_int64());
  EXPECT_EQ(e.at("to_state").as_string(), "");
  EXPECT_FALSE(e.at("timestamp").as_string().empty());

  // ASSERT_GE rather than an exact count, since other rows may already be in the shared log.
  auto all = server->get("/home/activity", auditor).json().as_array();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].at("object_repr").as_string(), "bea1");  // newest first
  EXPECT_EQ(all[1].at("object_repr").as_string(), "ada1");
}

// An ordinary account gets an empty alert list, and a request with no token gets 401 rather than
// an empty list.
TEST_F(Home, AlertsIncludeTheAccountsOwn) {
  std::string plain = server->user_with("dino", {});
  EXPECT_TRUE(server->get("/alerts", plain).json().as_array().empty());
  EXPECT_EQ(server->get("/alerts").status, 401);

  // An administrator allowed in without an authenticator is reminded to set one up.
  set_setting("totp_required_admins", "false");
  // Signing in only works once the setting above has reached the server, which is why set_setting
  // waits.
  std::string admin = server->login("admin", server->admin_password());
  auto alerts = server->get("/alerts", admin).json().as_array();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].at("severity").as_string(), "warning");
  EXPECT_EQ(alerts[0].at("screen").as_string(), "account");
  // The account alert points to a screen and carries no entity_id key at all, not even a null one.
  EXPECT_FALSE(alerts[0].as_object().contains("entity_id"));
}

}  // namespace
}  // namespace keldra::test
