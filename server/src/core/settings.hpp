#pragma once
// Installation settings kept in the database (maintenance mode, project name, …), read through a
// short-lived cache because every authenticated request consults some of them.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace keldra {
namespace db {
class Connection;
class Database;
}  // namespace db

class Settings {
 public:
  explicit Settings(db::Database& db) : db_(db) {}
  std::optional<std::string> get(const std::string& key);
  bool flag(const std::string& key, bool fallback);
  void set(db::Connection& conn, const std::string& key, const std::string& value);
  void invalidate();

 private:
  // Changes made by another process (the command line) show up within this long.
  static constexpr std::chrono::seconds kCacheLifetime{2};
  void load_locked();
  db::Database& db_;
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::chrono::steady_clock::time_point loaded_at_{};
  bool loaded_ = false;
};

}  // namespace keldra
