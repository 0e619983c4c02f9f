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

// A record only its owner sees (a private calendar) is announced to its owner alone, under its
// plain path; everyone else who reads the collection hears of the company-wide ones only.
TEST(EventStreams, APrivateRecordsChangeReachesItsOwnerAlone) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server(quick_keepalive());
  std::vector<std::string> rights{"calendar.event.read", "calendar.calendar.create", "calendar.calendar.update"};
  std::string owner = server.user_with("titolare", rights), colleague = server.user_with("collega", rights);
  EventReader owner_events(server.port(), owner), colleague_events(server.port(), colleague);
  for (auto* e : {&owner_events, &colleague_events}) ASSERT_TRUE(e->wait_for(": connected", 3000));

  auto mine = server.post("/calendar/calendars", {{"name", "Mio"}, {"visibility", "PRIVATE"}}, owner);
  ASSERT_EQ(mine.status, 201) << mine.body;
  auto shared = server.post("/calendar/calendars", {{"name", "Officina"}}, owner);
  ASSERT_EQ(shared.status, 201) << shared.body;
  std::string mine_path = "/api/calendar/calendars/" + std::to_string(mine.json().at("id").as_int64());
  std::string shared_path = "/api/calendar/calendars/" + std::to_string(shared.json().at("id").as_int64());
  for (auto* e : {&owner_events, &colleague_events}) EXPECT_TRUE(e->wait_for(shared_path, 3000)) << e->received();
  EXPECT_NE(owner_events.received().find("\"" + mine_path + "\""), std::string::npos) << owner_events.received();
  EXPECT_EQ(colleague_events.received().find(mine_path), std::string::npos) << colleague_events.received();
  EXPECT_EQ(owner_events.received().find("#for"), std::string::npos) << owner_events.received();
}

// Ending a session closes its event stream at once, not at the next keep-alive (20 s here).
TEST(EventStreams, AnEndedSessionsStreamClosesAtOnce) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server;
  std::string token = server.user_with("uscente", {});
  std::string other = server.login("uscente", "password-uscente");
  EventReader mine(server.port(), token), theirs(server.port(), other);
  ASSERT_TRUE(mine.wait_for(": connected", 3000));
  ASSERT_TRUE(theirs.wait_for(": connected", 3000));
  ASSERT_EQ(server.post("/auth/logout", json::object{}, token).status, 204);
  EXPECT_TRUE(mine.wait_closed(3000)) << mine.received();
  EXPECT_FALSE(theirs.wait_closed(500)) << "the user's other session was ended too";
}

// Several server processes on one PostgreSQL database: what one commits reaches the streams of
// all of them, once, in commit order, and a lost listening connection makes them reload.
TEST(EventStreams, ProcessesOnOneDatabaseHearEachOther) {
  if (!postgres_wanted()) GTEST_SKIP() << "a SQLite database belongs to one process";
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer a;
  TestServer b(TestServer::Options{{}, false, &a});
  std::string token = a.user_with("relay", {"asset.um.create"});
  EventReader on_a(a.port(), token), on_b(b.port(), token);
  ASSERT_TRUE(on_a.wait_for(": connected", 3000));
  ASSERT_TRUE(on_b.wait_for(": connected", 3000));

  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    auto& via = i % 2 ? b : a;
    auto r = via.post("/asset/ums", {{"symbol", "r" + std::to_string(i)}, {"text", "Relay"}}, token);
    ASSERT_EQ(r.status, 201) << r.body;
    paths.push_back("\"/api/asset/ums/" + std::to_string(r.json().at("id").as_int64()) + "\"");
  }
  for (auto* events : {&on_a, &on_b}) {
    ASSERT_TRUE(events->wait_for(paths.back(), 3000)) << events->received();
    std::size_t at = 0;
    for (const auto& p : paths) {
      std::size_t found = events->received().find(p);
      ASSERT_NE(found, std::string::npos) << p << " never arrived";
      EXPECT_GT(found + 1, at) << p << " arrived out of order";
      EXPECT_EQ(events->received().find(p, found + 1), std::string::npos) << p << " arrived twice";
      at = found + 1;
    }
  }

  // The listening connection of b is cut: once back, b's streams are told to reload.
  auto schema = a.sql("SELECT current_schema()");
  std::string listen = "LISTEN \"keldra_changes_";
  a.sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = ? || md5(?) || '\"' AND pid <> "
        "pg_backend_pid()",
        {listen, std::string(schema.first().text(0))});
  EXPECT_TRUE(on_b.wait_for("event: resync", 5000)) << on_b.received();

  // Each process keeps the sessions it checked (b has this token's since its posts above), and
  // forgets them as the other tells it access changed: a right taken away on one process, then a
  // sign-out, hold on the other as soon as the message arrives, long before the kept entry lapses.
  std::string admin = a.admin_token();
  auto id = std::to_string(a.get("/auth/me", token).json().at("id").as_int64());
  auto soon = [](const std::function<bool()>& holds) {
    for (int i = 0; i < 100; ++i) {
      if (holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_EQ(a.put("/kuvo/users/" + id + "/permissions", {{"codes", json::array{}}}, admin).status, 200);
  EXPECT_TRUE(soon([&] { return b.post("/asset/ums", {{"symbol", "no"}, {"text", "No"}}, token).status == 403; }));
  ASSERT_EQ(a.post("/auth/logout", json::object{}, token).status, 204);
  EXPECT_TRUE(soon([&] { return b.get("/asset/ums", token).status == 401; }));
}

}  // namespace
}  // namespace keldra::test
