// A 2xx reply to a write is a promise that the write is kept: the server is killed with SIGKILL
// while it is busy on every front (several writers on several I/O threads, an event stream
// fanning their changes out, workbooks built on the worker pool), started again on the same
// database, and every acknowledged write must be there whole, with the audit chain intact.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

using namespace std::chrono_literals;

TEST(CrashSafety, EveryAcknowledgedWriteSurvivesSigkillWholeAndTheAuditChainVerifies) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server({.env = {{"KELDRA_THREADS", "4"}, {"KELDRA_WORKERS", "2"}}});
  std::string writer = server.user_with("scrittore", {"asset.um.read", "asset.um.create"});
  std::string watcher = server.user_with("osservatore", {"asset.um.read"});
  EventReader events(server.port(), watcher);
  ASSERT_TRUE(events.wait_for(": connected", 5000));

  // Any reply or failure after the kill is fine; only a 2xx is a promise.
  std::mutex mutex;
  std::map<std::int64_t, std::string> acknowledged;  // id -> symbol
  std::atomic<bool> stop{false};
  std::atomic<int> exports{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; !stop; ++i) {
        std::string symbol = "w" + std::to_string(w) + "-" + std::to_string(i);
        try {
          auto r = server.post("/asset/ums", {{"symbol", symbol}, {"text", "Crash " + symbol}}, writer);
          if (r.status / 100 != 2) continue;
          std::lock_guard lock(mutex);
          acknowledged[r.json().at("id").as_int64()] = symbol;
        } catch (const std::exception&) {
          return;  // the server is gone
        }
      }
    });
  threads.emplace_back([&] {
    json::object sheet{{"file_name", "carico"},
                       {"sheets", json::array{{{"name", "U"}, {"headers", {"Simbolo"}}, {"rows", {{"kg"}, {"m"}}}}}}};
    while (!stop) {
      try {
        if (server.post("/export/xlsx", sheet, writer).status == 200) ++exports;
      } catch (const std::exception&) {
        return;
      }
    }
  });

  auto acked = [&] {
    std::lock_guard lock(mutex);
    return acknowledged.size();
  };
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((acked() < 80 || exports == 0) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  server.kill();
  stop = true;
  for (auto& t : threads) t.join();
  ASSERT_GE(acknowledged.size(), 80u) << "the writers were too slow to load the server: " << server.log();
  EXPECT_TRUE(events.wait_for("event: changed", 1000)) << events.received();

  server.restart();
  for (const auto& [id, symbol] : acknowledged) {
    auto row = server.sql("SELECT symbol FROM asset_um WHERE id = ?", {id});
    ASSERT_EQ(row.rows.size(), 1u) << "acknowledged write " << symbol << " (id " << id << ") is lost";
    EXPECT_EQ(row.first().text(0), symbol);
  }
  // Nothing half-written either: each unit written, acknowledged or not, has its audit entry and
  // each audit entry its unit.
  auto unaudited = server.sql(
      "SELECT COUNT(*) FROM asset_um u WHERE NOT EXISTS (SELECT 1 FROM audit_log a WHERE a.model = 'UnitOfMeasure' "
      "AND a.operation = 'CREATE' AND a.object_id = u.id)");
  EXPECT_EQ(unaudited.first().integer(0), 0) << "units without their audit entry";
  auto phantom = server.sql(
      "SELECT COUNT(*) FROM audit_log a WHERE a.model = 'UnitOfMeasure' AND a.operation = 'CREATE' "
      "AND NOT EXISTS (SELECT 1 FROM asset_um u WHERE u.id = a.object_id)");
  EXPECT_EQ(phantom.first().integer(0), 0) << "audit entries of units that are not there";

  std::string out;
  EXPECT_EQ(server.cli({"audit", "verify"}, "", &out), 0) << out;
  // The restarted server serves what it acknowledged before it died.
  auto [id, symbol] = *acknowledged.rbegin();
  auto read = server.get("/asset/ums/" + std::to_string(id), server.login("scrittore", "password-scrittore"));
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.json().at("symbol").as_string(), symbol);
}

}  // namespace
}  // namespace keldra::test
