// The change-event stream: it ends with its session and carries only what its user may read.
#include "api/harness.hpp"

#include <atomic>
#include <functional>
#include <thread>

namespace keldra::test {
namespace {

// Keep-alives every second, so that "within one keep-alive" is quick to wait for.
TestServer::Options quick_keepalive() { return {.env = {{"KELDRA_EVENT_KEEPALIVE_SECONDS", "1"}}}; }

TEST(EventStreams, AStreamEndsWithinOneKeepAliveOfItsSession) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server(quick_keepalive());
  server.user_with("sara", {});
  struct Case {
    const char* how;
    std::function<void(const std::string& token)> end;
  };
  const Case cases[] = {
      {"sign-out", [&](const std::string& token) { server.post("/auth/logout", json::object{}, token); }},
      {"new password",
       [&](const std::string&) { server.cli({"user", "reset-password", "sara"}, "password-sara\n"); }},
      {"authenticator reset", [&](const std::string&) { server.cli({"user", "reset-totp", "sara"}); }},
      {"disabled account",
       [&](const std::string&) {
         server.cli({"user", "disable", "sara"});
         server.cli({"user", "enable", "sara"});
       }},
      {"expiry",
       [&](const std::string&) {
         server.sql("UPDATE auth_sessions SET expires_at = '2000-01-01T00:00:00.000Z' WHERE revoked_at IS NULL");
       }},
  };
  for (const auto& c : cases) {
    std::string token = server.login("sara", "password-sara");
    EventReader events(server.port(), token);
    ASSERT_TRUE(events.wait_for(": connected", 3000)) << c.how;
    // A live session keeps its stream over keep-alives.
    ASSERT_TRUE(events.wait_for_count(": keep-alive", 2, 3500)) << c.how << ": " << events.received();
    c.end(token);
    EXPECT_TRUE(events.wait_closed(2500)) << c.how << ": " << events.received();
  }
}

TEST(EventStreams, ABusyStreamIsReCheckedAsOftenAsAnIdleOne) {
  // Changes arriving faster than the keep-alive must not postpone the check.
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server(quick_keepalive());
  std::string token = server.user_with("tea", {});
  std::string writer = server.user_with("scrivano", {"asset.um.create"});
  EventReader events(server.port(), token);
  ASSERT_TRUE(events.wait_for(": connected", 3000));
  server.post("/auth/logout", json::object{}, token);
  std::atomic<bool> done{false};
  std::thread changes([&] {
    for (int i = 0; i < 40 && !done; ++i) {
      server.post("/asset/ums", {{"symbol", "b" + std::to_string(i)}, {"text", "Busy"}}, writer);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  EXPECT_TRUE(events.wait_closed(3000)) << events.received();
  done = true;
  changes.join();
}

TEST(EventStreams, AChangeReachesOnlyTheStreamsWhoseUserMayReadIt) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server(quick_keepalive());
  std::string keeper = server.user_with("custode", {"printing.printer.read", "printing.printer.create", "asset.um.create"});
  std::string printing = server.user_with("stampa", {"printing.job.create"});  // reads printers to pick one
  std::string outsider = server.user_with("estraneo", {});
  EventReader keeper_events(server.port(), keeper), printing_events(server.port(), printing),
      outsider_events(server.port(), outsider);
  for (auto* e : {&keeper_events, &printing_events, &outsider_events}) ASSERT_TRUE(e->wait_for(": connected", 3000));

  auto printer = server.post("/printing/printers", {{"nome", "Laser"}}, keeper);
  ASSERT_EQ(printer.status, 201) << printer.body;
  std::string printer_path = "/api/printing/printers/" + std::to_string(printer.json().at("id").as_int64());
  // Units of measure are read by every signed-in user.
  auto um = server.post("/asset/ums", {{"symbol", "q"}, {"text", "Quintali"}}, keeper);
  ASSERT_EQ(um.status, 201) << um.body;
  std::string um_path = "/api/asset/ums/" + std::to_string(um.json().at("id").as_int64());

  for (auto* e : {&keeper_events, &printing_events, &outsider_events})
    EXPECT_TRUE(e->wait_for(um_path, 3000)) << e->received();
  EXPECT_NE(keeper_events.received().find(printer_path), std::string::npos) << keeper_events.received();
  EXPECT_NE(printing_events.received().find(printer_path), std::string::npos) << printing_events.received();
  EXPECT_EQ(outsider_events.received().find("/printing/"), std::string::npos) << outsider_events.received();

  // A permission granted while the stream is open counts from the next keep-alive on.
  server.sql("INSERT INTO user_permissions (user_id, code) SELECT id, 'printing.printer.read' FROM users "
             "WHERE username = 'estraneo'");
  ASSERT_TRUE(outsider_events.wait_for_count(": keep-alive", 2, 3500));
  auto second = server.post("/printing/printers", {{"nome", "Zebra"}}, keeper);
  ASSERT_EQ(second.status, 201) << second.body;
  EXPECT_TRUE(outsider_events.wait_for("/api/printing/printers/" + std::to_string(second.json().at("id").as_int64()),
                                       3000))
      << outsider_events.received();
}

}  // namespace
}  // namespace keldra::test
