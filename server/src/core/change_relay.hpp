#pragma once
// Change announcements across server processes that share one database: they travel with the
// commit, and every process, the one that wrote included, publishes them to its streams as the
// database delivers them, in commit order across all processes (PostgreSQL: NOTIFY; SQLite, which
// one process owns: delivered within the process at commit). Changes of access (ended sessions,
// changed rights) travel the same way, so that every process forgets what it keeps of them and
// their event streams re-check at once wherever they are open.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace keldra {

class EventHub;

class ChangeRelay {
 public:
  ChangeRelay() = default;
  ChangeRelay(const ChangeRelay&) = delete;
  ChangeRelay& operator=(const ChangeRelay&) = delete;

  // Inside the write transaction, before it commits: the message leaves only if it commits.
  void send(db::Connection& conn, std::int64_t company_id, const std::vector<std::string>& paths) const;
  // Starts hearing the other processes (nothing where the database cannot carry messages). A
  // lost connection to the database is made again; the streams are then told to reload, since
  // changes made meanwhile were not heard. `on_access_changed` runs when access changed somewhere
  // (and after a gap, when that may have been missed), before the streams re-check.
  void start(db::Database& database, EventHub& hub, std::function<void()> on_access_changed);
  void stop();
  // Whether announcements reach the streams through the database (and not directly).
  bool active() const { return listener_ != nullptr; }

  // What `send` puts on the wire, in messages small enough for the database; and the reading of
  // one of them (empty when malformed).
  struct Heard {
    std::int64_t company_id = 0;
    std::vector<std::string> paths;
    bool access_changed = false;  // sessions ended or rights changed: every stream re-checks its own now
  };
  static constexpr const char* kChannel = "keldra_changes";
  // Sent by whatever ends sessions or changes rights, inside its write transaction (see
  // `core/sessions`).
  static std::string access_changed_message() { return R"({"s":1})"; }
  static std::vector<std::string> encode(std::int64_t company_id, const std::vector<std::string>& paths);
  static Heard decode(const std::string& message);

 private:
  std::unique_ptr<db::Listener> listener_;
};

}  // namespace keldra
