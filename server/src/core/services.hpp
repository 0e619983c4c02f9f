#pragma once
// What every handler can reach: configuration, database, event hub, secrets, settings, throttles,
// the permission catalogue, and the registries that modules fill: alert rules, spreadsheet import
// kinds, printable records, label sources, the members of records' related replies and the kinds
// of record that carry documents.
#include <memory>

#include "core/alerts.hpp"
#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/document_entities.hpp"
#include "core/events.hpp"
#include "core/imports.hpp"
#include "core/label_sources.hpp"
#include "core/permissions.hpp"
#include "core/printables.hpp"
#include "core/related.hpp"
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
  PermissionCatalogue permissions;
  AlertRegistry alerts;
  ImportRegistry imports;
  PrintableRegistry printables;
  LabelSourceRegistry label_sources;
  RelatedRegistry related;
  DocumentEntityRegistry document_entities;
};

}  // namespace keldra
