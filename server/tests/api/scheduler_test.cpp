// The scheduler in a running server: a run that a crash left RUNNING is closed as ERROR at the next
// start, a due job runs once however many processes share the database, and the session clean-up
// deletes only sessions that ended long ago.
#include <thread>

#include "api/harness.hpp"
#include "core/clock.hpp"

namespace keldra::test {
namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

std::string ago(std::int64_t ms) { return utc_iso(now_unix_millis() - ms); }

// Waits until `sql` counts `want` rows, up to a few seconds; returns the last count.
std::int64_t wait_count(TestServer& server, const std::string& sql, const db::Params& params, std::int64_t want) {
  std::int64_t n = -1;
  for (int i = 0; i < 100; ++i) {
    n = server.sql(sql, params).first().integer(0);
    if (n == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return n;
}

TestServer::Options fast() { return TestServer::Options{{{"KELDRA_SCHEDULER_SECONDS", "1"}}}; }

TEST(Scheduler, ARunLeftRunningByACrashBecomesAnErrorAtTheNextStart) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server(fast());
  server.kill();
  std::string started = ago(3600 * 1000);
  server.sql(
      "INSERT INTO scheduler_run (job, started_at, outcome, runner) VALUES ('workorder.preventive', ?, 'RUNNING', "
      "'gone')",
      {started});
  server.restart();
  auto run = server.sql("SELECT outcome, ended_at, error FROM scheduler_run WHERE runner = 'gone'");
  ASSERT_EQ(run.rows.size(), 1u);
  EXPECT_EQ(run.first().text(0), "ERROR");
  EXPECT_FALSE(run.first().is_null(1));
  EXPECT_NE(run.first().text(2), "");
  // And the job runs again, recorded with its outcome.
  EXPECT_GE(wait_count(server,
                       "SELECT COUNT(*) FROM scheduler_run WHERE job = 'workorder.preventive' AND outcome = 'OK' AND "
                       "started_at > ?",
                       {started}, 1),
            1);
}

TEST(Scheduler, ADueJobRunsOnceAcrossTwoProcesses) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer first(fast());
  TestServer::Options options = fast();
  options.database_of = &first;
  TestServer second(options);
  const std::string count = "SELECT COUNT(*) FROM scheduler_run WHERE job = 'core.sessions.cleanup' AND started_at > ?";
  std::string now = now_utc_iso();
  EXPECT_EQ(wait_count(first, count, {std::string("")}, 1), 1);
  // Its slot falls due again while both processes look every second: one of them takes it.
  first.sql("UPDATE scheduler_job SET next_run_at = ? WHERE name = 'core.sessions.cleanup'", {ago(1000)});
  EXPECT_EQ(wait_count(first, count, {now}, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(first.sql(count, {now}).first().integer(0), 1);
  EXPECT_EQ(first.sql("SELECT COUNT(*) FROM scheduler_run WHERE job = 'core.sessions.cleanup' AND outcome <> 'OK'")
                .first()
                .integer(0),
            0);
}

TEST(Scheduler, SessionCleanUpDeletesOnlySessionsThatEndedLongAgo) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server(fast());
  server.user_with("persona", {});
  std::int64_t admin = server.sql("SELECT id FROM users WHERE username = 'persona'").first().integer(0);
  server.stop();
  auto add = [&](const char* hash, std::int64_t created_days, std::optional<std::int64_t> revoked_days,
                 std::int64_t expires_days) {
    server.sql(
        "INSERT INTO auth_sessions (user_id, token_hash, created_at, last_seen_at, expires_at, revoked_at) VALUES (?, "
        "?, "
        "?, ?, ?, ?)",
        {admin, std::string(hash), ago(created_days * kDayMs), ago(created_days * kDayMs), ago(expires_days * kDayMs),
         revoked_days ? db::Param(ago(*revoked_days * kDayMs)) : db::Param(db::Null{})});
  };
  add("old-signed-out", 400, 399, 393);
  add("old-expired", 300, std::nullopt, 293);
  add("recent-signed-out", 30, 29, 23);  // still needed to tell a known address from a new one
  server.sql("UPDATE scheduler_job SET next_run_at = ? WHERE name = 'core.sessions.cleanup'", {ago(1000)});
  server.restart();
  const std::string old = "SELECT COUNT(*) FROM auth_sessions WHERE token_hash IN ('old-signed-out', 'old-expired')";
  EXPECT_EQ(wait_count(server, old, {}, 0), 0);
  EXPECT_EQ(server.sql("SELECT COUNT(*) FROM auth_sessions WHERE token_hash = 'recent-signed-out'").first().integer(0),
            1);
  // The session signed in above is open and stays.
  EXPECT_GE(server.sql("SELECT COUNT(*) FROM auth_sessions WHERE revoked_at IS NULL").first().integer(0), 1);
}

}  // namespace
}  // namespace keldra::test
