/*
 * Caches the whole settings table for two seconds under one mutex: get reloads it when stale or
 * invalidated, flag reads through get, and set writes the row then invalidates, so this process
 * sees its own change at once.
 */
#include "core/settings.hpp"

#include "db/database.hpp"

namespace keldra {

void Settings::load_locked() {
  auto now = std::chrono::steady_clock::now();
  if (loaded_ && now - loaded_at_ < kCacheLifetime) return;
  auto conn = db_.acquire();
  auto rows = conn->query("SELECT key, value FROM settings");
  values_.clear();
  for (const auto& r : rows.rows) values_[r.text(0)] = r.text(1);
  loaded_at_ = now;
  loaded_ = true;
}

std::optional<std::string> Settings::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  load_locked();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool Settings::flag(const std::string& key, bool fallback) {
  auto v = get(key);
  if (!v) return fallback;
  // Any other stored text counts as off; the fallback applies only to an absent key.
  return *v == "true" || *v == "1";
}

void Settings::set(db::Connection& conn, const std::string& key, const std::string& value) {
  conn.query("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
             {key, value});
  invalidate();
}

void Settings::invalidate() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
}

}  // namespace keldra
