#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "db/database.hpp"

namespace keldra::db {

// One write transaction of this process at a time; the others wait their turn, for a while.
class WriteGate {
 public:
  bool enter(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_for(lock, patience, [this] { return !busy_; })) return false;
    busy_ = true;
    return true;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)), writers_(std::make_shared<WriteGate>()) {}
  Dialect dialect() const override { return Dialect::kSqlite; }

 protected:
  std::unique_ptr<Connection> connect() override;

 private:
  std::string path_;
  // Write transactions of this process queue here rather than in SQLite's busy handler, which
  // polls with sleeps of up to 100 ms: with a sync at every commit that polling, not the disk,
  // would set the pace of concurrent writers.
  std::shared_ptr<WriteGate> writers_;
};

}  // namespace keldra::db
