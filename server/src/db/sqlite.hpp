#pragma once
#include <string>

#include "db/database.hpp"

namespace keldra::db {

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)) {}
  Dialect dialect() const override { return Dialect::kSqlite; }

 protected:
  std::unique_ptr<Connection> connect() override;

 private:
  std::string path_;
};

}  // namespace keldra::db
