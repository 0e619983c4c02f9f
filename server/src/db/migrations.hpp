#pragma once
// Numbered SQL files per module (server/migrations/<module>/<NNN>_<name>.sql), compiled into the
// executable and applied once each, in module order, each in its own transaction.
#include <string>
#include <vector>

#include "db/database.hpp"

namespace keldra::db {

struct EmbeddedMigration {
  const char* module;
  const char* name;
  const char* sql;
};

const std::vector<EmbeddedMigration>& embedded_migrations();

// The few type names that differ between the backends, written as {{TOKEN}} in migration files.
std::string apply_dialect(std::string_view sql, Dialect dialect);

// Applies what is missing; returns the names applied ("core/001_initial", …).
std::vector<std::string> migrate(Database& db);

}  // namespace keldra::db
