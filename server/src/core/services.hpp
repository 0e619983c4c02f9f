#pragma once
// What every handler can reach: configuration, database, event hub, secrets, settings, throttles,
// the alert rules, spreadsheet import kinds and printable records of every module.
#include <memory>

#include "core/alerts.hpp"
#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/events.hpp"
#include "core/imports.hpp"
#include "core/printables.hpp"
#include "core/settings.hpp"
#include "core/throttle.hpp"
#include "db/database.hpp"

namespace keldra {

struct Services {
  Services(Config c, std::unique_ptr<db::Database> d, crypto::SecretBox s)
      : config(std::move(c)), database(std::move(d)), secrets(s), settings(*database) {}
  Config config;
  std::unique_ptr<db::Database> database;
  crypto::SecretBox secrets;
  Settings settings;
  EventHub events;
  AttemptThrottle throttle;
  AlertRegistry alerts;
  ImportRegistry imports;
  PrintableRegistry printables;
};

}  // namespace keldra
