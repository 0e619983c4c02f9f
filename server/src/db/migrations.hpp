#pragma once
// Numbered SQL files per folder (server/migrations/<folder>/<NNN>_<name>.sql), compiled into the
// executable and applied once each, each in its own transaction: core's folder first, then the
// folders the caller names, in its order (the modules' dependency order).
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"

namespace keldra::db {

struct EmbeddedMigration {
  const char* module;
  const char* name;
  const char* sql;
};

const std::vector<EmbeddedMigration>& embedded_migrations();

// The tables of src/core (companies, users, sessions, settings, the audit log), which every module's
// tables may reference.
inline constexpr const char* kCoreMigrations = "core";

// A file that begins with this line is part of PostgreSQL's schema only (what SQLite does by
// itself, such as ending every index with the row id).
inline constexpr std::string_view kOnlyOnPostgres = "-- only on postgresql\n";

// The few type names that differ between the backends, written as {{TOKEN}} in migration files.
std::string apply_dialect(std::string_view sql, Dialect dialect);

// Applies what is missing of core's folder and of `folders`, recording `applied_at` with each file;
// returns the names applied ("core/001_identity", …). Folders named nowhere are left alone: their
// modules are not part of this server.
std::vector<std::string> migrate(Database& db, const std::vector<std::string>& folders, const std::string& applied_at);

}  // namespace keldra::db
