/*
 * Declares the PostgreSQL backend of the Database interface: it keeps only the connection URL and
 * passes it to each new connection and each listener it opens.
 */
#pragma once
#include <string>

#include "db/database.hpp"

namespace keldra::db {

class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(std::string url) : url_(std::move(url)) {}
  Dialect dialect() const override { return Dialect::kPostgres; }
  std::unique_ptr<Listener> listen(const std::string& channel, std::function<void(std::string)> on_message,
                                   std::function<void()> on_gap) override;

 protected:
  std::unique_ptr<Connection> connect() override;

 private:
  std::string url_;
};

}  // namespace keldra::db
