#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "db/database.hpp"

namespace keldra::db {

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)), writer_(std::make_shared<std::timed_mutex>()) {}
  Dialect dialect() const override { return Dialect::kSqlite; }

 protected:
  std::unique_ptr<Connection> connect() override;

 private:
  std::string path_;
  // Write transactions of this process queue here rather than in SQLite's busy handler, which
  // polls with sleeps of up to 100 ms: with a sync at every commit that polling, not the disk,
  // would set the pace of concurrent writers.
  std::shared_ptr<std::timed_mutex> writer_;
};

}  // namespace keldra::db
