// Calendars: who sees them (company ones everyone, private ones their owner alone), who manages
// them, their settings; the choices and people the event form offers; the module's descriptor.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "core/http_client.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/calendar/calendar.hpp"
#include "modules/calendar/recurrence.hpp"
#include "modules/module.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::calendar {
namespace {

namespace json = boost::json;

constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxDescription = 2000;

constexpr const char* kCalendarColumns =
    "SELECT c.id, c.name, c.description, c.color, c.visibility, c.owner_id, c.timezone, c.sync_mode, c.caldav_url, "
    "c.caldav_user, c.caldav_password_sealed, c.sync_interval_minutes, c.last_sync_at, c.last_sync_status, "
    "c.last_sync_error, c.version, "
    "(SELECT COUNT(*) FROM calendar_event e WHERE e.calendar_id = c.id AND e.master_id IS NULL) AS events_count, "
    "(SELECT COUNT(*) FROM calendar_event e WHERE e.calendar_id = c.id AND e.dirty = ?) AS pending_changes "
    "FROM calendar_calendar c ";

json::object calendar_json(RequestContext& ctx, const db::Row& r) {
  std::optional<std::int64_t> owner = r.opt_integer(r.index_of("owner_id"));
  std::string visibility = col(r, "visibility");
  return {{"id", r.integer(r.index_of("id"))},
          {"name", col(r, "name")},
          {"description", col(r, "description")},
          {"color", col(r, "color")},
          {"visibility", visibility},
          {"owner_id", owner ? json::value(*owner) : json::value(nullptr)},
          {"timezone", col(r, "timezone")},
          {"can_manage", can_manage(ctx, visibility, owner)},
          {"sync_mode", col(r, "sync_mode")},
          {"caldav_url", col(r, "caldav_url")},
          {"caldav_user", col(r, "caldav_user")},
          {"password_set", !col(r, "caldav_password_sealed").empty()},
          {"sync_interval_minutes", r.integer(r.index_of("sync_interval_minutes"))},
          {"last_sync_at",
           r.is_null(r.index_of("last_sync_at")) ? json::value(nullptr) : json::value(col(r, "last_sync_at"))},
          {"last_sync_status", col(r, "last_sync_status")},
          {"last_sync_error", col(r, "last_sync_error")},
          {"pending_changes", r.integer(r.index_of("pending_changes"))},
          {"events_count", r.integer(r.index_of("events_count"))},
          {"version", r.integer(r.index_of("version"))}};
}

std::optional<json::object> find_calendar(RequestContext& ctx, std::int64_t id) {
  auto r =
      ctx.db().query(std::string(kCalendarColumns) + "WHERE c.id = ? AND c.company_id = ? AND " + visible_condition(),
                     {true, id, ctx.company_id(), ctx.user().id});
  if (r.empty()) return std::nullopt;
  return calendar_json(ctx, r.first());
}

// "#2563eb" or "#abc": a colour the interface draws as it stands.
bool is_colour(const std::string& c) {
  if ((c.size() != 7 && c.size() != 4) || c[0] != '#') return false;
  return std::all_of(c.begin() + 1, c.end(), [](unsigned char ch) { return std::isxdigit(ch); });
}

struct Settings {
  std::string name, description, color, visibility, timezone;
  std::int64_t sync_interval_minutes = 15;
  std::string sync_mode = "NONE", caldav_url, caldav_user;
  std::string caldav_password;  // empty: the stored one stays
};

// Checks the account of a synchronised calendar and gives the sealed password to store: the new
// one, the stored one while the server and user stay the same, none for the archive's account.
std::string sealed_password(RequestContext& ctx, const Settings& s, const json::object* before,
                            const std::string& stored) {
  if (s.sync_mode == "NONE") return {};
  bool same_account = before && http_client::same_account(std::string(before->at("caldav_url").as_string()),
                                                          std::string(before->at("caldav_user").as_string()),
                                                          s.caldav_url, s.caldav_user);
  if (!s.caldav_password.empty()) return ctx.services().secrets.seal(s.caldav_password);
  if (s.sync_mode == "NEXTCLOUD" && s.caldav_user.empty()) {
    auto archive = archive_account(ctx.services());
    if (!archive)
      throw ApiError::validation("caldav_user",
                                 "L'archivio documenti non usa Nextcloud: indicare utente e password per le app.");
    if (!archive_lends_to(*archive, s.caldav_url))
      throw ApiError::validation("caldav_url",
                                 "L'account dell'archivio vale solo per i suoi calendari sul suo server Nextcloud.");
    return {};
  }
  if (s.caldav_user.empty()) throw ApiError::validation("caldav_user", "Indicare l'utente del server remoto.");
  // A stored password goes only to the server and user it was given for.
  if (stored.empty() || !same_account)
    throw ApiError::validation("caldav_password", "Indicare la password per le app del server remoto.");
  return stored;
}

std::string stored_sealed(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query("SELECT caldav_password_sealed FROM calendar_calendar WHERE id = ?", {id});
  return r.empty() ? std::string() : r.first().text(0);
}

// After a change of remote calendar everything starts again: every event is sent to the new one.
void restart_sync(RequestContext& ctx, std::int64_t id, bool synced) {
  auto& db = ctx.db();
  db.query("DELETE FROM calendar_sync_deletion WHERE calendar_id = ?", {id});
  // A series travels as one file with its changed occurrences: only the series is marked.
  db.query(
      "UPDATE calendar_event SET remote_href = '', etag = '', dirty = ? WHERE calendar_id = ? AND master_id IS NULL",
      {synced, id});
  db.query(
      "UPDATE calendar_event SET remote_href = '', etag = '', dirty = ? WHERE calendar_id = ? AND master_id IS NOT "
      "NULL",
      {false, id});
  db.query(
      "UPDATE calendar_calendar SET sync_token = '', last_sync_at = NULL, last_sync_status = '', last_sync_error = '' "
      "WHERE id = ?",
      {id});
}

Settings settings_of(const json::object& body, const json::object* before) {
  auto prior = [&](const char* k, const char* fallback) -> std::string {
    return before ? std::string(before->at(k).as_string()) : fallback;
  };
  Settings s;
  s.name = body::checked_text(body, "name", {.label = "Nome", .max = kMaxName, .required = true});
  s.description = body.contains("description")
                      ? body::checked_text(body, "description", {.label = "Descrizione", .max = kMaxDescription})
                      : prior("description", "");
  s.color = body.contains("color") ? body::checked_text(body, "color", {.label = "Colore", .max = 7})
                                   : prior("color", "#2563eb");
  if (s.color.empty()) s.color = "#2563eb";
  if (!is_colour(s.color)) throw ApiError::validation("color", "Colore non valido: si indica come #RRGGBB.");
  s.visibility = body.contains("visibility")
                     ? body::checked_text(body, "visibility", {.label = "Visibilità", .max = 10})
                     : prior("visibility", "COMPANY");
  if (s.visibility.empty()) s.visibility = "COMPANY";
  if (s.visibility != "COMPANY" && s.visibility != "PRIVATE")
    throw ApiError::validation("visibility", "La visibilità è COMPANY (azienda) o PRIVATE (privato).");
  s.timezone = body.contains("timezone") ? body::checked_text(body, "timezone", {.label = "Fuso orario", .max = 64})
                                         : prior("timezone", "Europe/Rome");
  if (s.timezone.empty()) s.timezone = "Europe/Rome";
  if (!known_time_zone(s.timezone))
    throw ApiError::validation("timezone", "Fuso orario sconosciuto: \"" + s.timezone + "\".");
  s.sync_mode = body.contains("sync_mode")
                    ? body::checked_text(body, "sync_mode", {.label = "Sincronizzazione", .max = 20})
                    : prior("sync_mode", "NONE");
  if (s.sync_mode.empty()) s.sync_mode = "NONE";
  if (s.sync_mode != "NONE" && s.sync_mode != "NEXTCLOUD" && s.sync_mode != "CALDAV")
    throw ApiError::validation("sync_mode", "La sincronizzazione è NONE (nessuna), NEXTCLOUD o CALDAV.");
  if (s.sync_mode != "NONE") {
    s.caldav_url = body.contains("caldav_url")
                       ? body::checked_text(body, "caldav_url", {.label = "Calendario remoto", .max = 2000})
                       : prior("caldav_url", "");
    s.caldav_user = body.contains("caldav_user")
                        ? body::checked_text(body, "caldav_user", {.label = "Utente", .max = 200})
                        : prior("caldav_user", "");
    if (const json::value* p = body.if_contains("caldav_password"); p && !p->is_null()) {
      if (!p->is_string()) throw ApiError::validation("caldav_password", "La password è un testo.");
      if (p->as_string().size() > 1000) throw ApiError::validation("caldav_password", "Password troppo lunga.");
      s.caldav_password = std::string(p->as_string());
    }
    if (s.caldav_url.empty())
      throw ApiError::validation("caldav_url",
                                 "Scegliere il calendario remoto con «Cerca calendari» o incollarne l'URL.");
    if (!caldav::usable_url(s.caldav_url))
      throw ApiError::validation("caldav_url", "Indirizzo non valido: si accettano solo indirizzi http:// o https://.");
  }
  if (const json::value* i = body.if_contains("sync_interval_minutes"); i && !i->is_null()) {
    if (!i->is_int64() || i->as_int64() < 1 || i->as_int64() > 1440)
      throw ApiError::validation("sync_interval_minutes", "L'intervallo di sincronizzazione va da 1 a 1440 minuti.");
    s.sync_interval_minutes = i->as_int64();
  } else if (before) {
    s.sync_interval_minutes = before->at("sync_interval_minutes").as_int64();
  }
  return s;
}

json::object audited(const json::object& c) {
  json::object out;
  for (const char* k : {"name", "description", "color", "visibility", "timezone", "sync_interval_minutes", "sync_mode",
                        "caldav_url", "caldav_user"})
    out[k] = c.at(k);
  return out;
}

http::Response list(RequestContext& ctx) {
  auto rows = ctx.db().query(std::string(kCalendarColumns) + "WHERE c.company_id = ? AND " + visible_condition() +
                                 " ORDER BY c.visibility, LOWER(c.name), c.id",
                             {true, ctx.company_id(), ctx.user().id});
  json::array out;
  for (const auto& r : rows.rows) out.push_back(calendar_json(ctx, r));
  return json_reply(std::move(out));
}

http::Response get_one(RequestContext& ctx) {
  auto c = find_calendar(ctx, ctx.id_param());
  if (!c) throw ApiError::not_found("Calendario non trovato.");
  return json_reply(std::move(*c));
}

http::Response create(RequestContext& ctx) {
  Settings s = settings_of(ctx.body(), nullptr);
  std::string sealed = sealed_password(ctx, s, nullptr, {});
  return json_reply(ctx.write([&] {
    std::string now = now_utc_iso();
    auto r = ctx.db().query(
        "INSERT INTO calendar_calendar (company_id, name, description, color, visibility, owner_id, "
        "timezone, sync_interval_minutes, sync_mode, caldav_url, caldav_user, caldav_password_sealed, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        {ctx.company_id(), s.name, s.description, s.color, s.visibility, ctx.user().id, s.timezone,
         s.sync_interval_minutes, s.sync_mode, s.caldav_url, s.caldav_user, sealed, now, now});
    std::int64_t id = r.first().integer(0);
    json::object created = *find_calendar(ctx, id);
    AuditEntry e{"CREATE", "calendar", "Calendar", id, s.name};
    for (const auto& [k, v] : audited(created)) record_change(e, k, nullptr, v);
    if (!sealed.empty()) e.changes["password_changed"] = true;
    ctx.audit(e);
    ctx.announce("/calendar/calendars/" + std::to_string(id));
    return created;
  }),
                    201);
}

json::object managed(RequestContext& ctx, std::int64_t id) {
  auto c = find_calendar(ctx, id);
  if (!c) throw ApiError::not_found("Calendario non trovato.");
  if (!c->at("can_manage").as_bool()) throw ApiError::forbidden("Non puoi gestire questo calendario.");
  return *c;
}

http::Response update(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  const json::object& body = ctx.body();
  return json_reply(ctx.write([&] {
    json::object before = managed(ctx, id);
    const json::value* version = body.if_contains("version");
    if (!version || !version->is_int64()) throw ApiError::validation("version", "Manca la versione del calendario.");
    // Versions are whole numbers of the column's size: anything larger is simply not this one.
    if (version->as_int64() < 0 || version->as_int64() > INT32_MAX) throw ApiError::stale_version();
    Settings s = settings_of(body, &before);
    // A private calendar changes hands never: it turns company-wide only by its owner's choice.
    auto owner = before.at("owner_id");
    if (s.visibility == "PRIVATE" && (!owner.is_int64() || owner.as_int64() != ctx.user().id) &&
        before.at("visibility") != "PRIVATE")
      throw ApiError::forbidden("Solo il proprietario del calendario può renderlo privato.");
    std::string stored = stored_sealed(ctx, id);
    std::string sealed = sealed_password(ctx, s, &before, stored);
    auto r = ctx.db().query(
        "UPDATE calendar_calendar SET name = ?, description = ?, color = ?, visibility = ?, timezone = ?, "
        "sync_interval_minutes = ?, sync_mode = ?, caldav_url = ?, caldav_user = ?, caldav_password_sealed = ?, "
        "updated_at = ?, version = version + 1 WHERE id = ? AND company_id = ? AND version = ?",
        {s.name, s.description, s.color, s.visibility, s.timezone, s.sync_interval_minutes, s.sync_mode, s.caldav_url,
         s.caldav_user, sealed, now_utc_iso(), id, ctx.company_id(), version->as_int64()});
    if (r.affected == 0) throw ApiError::stale_version();
    if (before.at("sync_mode").as_string() != s.sync_mode || before.at("caldav_url").as_string() != s.caldav_url ||
        before.at("caldav_user").as_string() != s.caldav_user)
      restart_sync(ctx, id, s.sync_mode != "NONE");
    json::object after = *find_calendar(ctx, id);
    AuditEntry e{"UPDATE", "calendar", "Calendar", id, s.name};
    json::object a = audited(after), b = audited(before);
    for (const auto& [k, v] : a)
      if (b.at(k) != v) record_change(e, k, b.at(k), v);
    if (sealed != stored) e.changes["password_changed"] = true;
    ctx.audit(e);
    ctx.announce("/calendar/calendars/" + std::to_string(id));
    return after;
  }));
}

http::Response remove(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  ctx.write([&] {
    json::object before = managed(ctx, id);
    auto& db = ctx.db();
    // Occurrences changed on their own go before the series they name.
    const char* events = "SELECT id FROM calendar_event WHERE calendar_id = ?";
    auto ids = db.query(events, {id});
    for (const auto& r : ids.rows) remove_attachments(ctx, r.integer(0));
    db.query(std::string("DELETE FROM calendar_attendee WHERE event_id IN (") + events + ")", {id});
    db.query(std::string("DELETE FROM calendar_exclusion WHERE event_id IN (") + events + ")", {id});
    db.query("DELETE FROM calendar_event WHERE calendar_id = ? AND master_id IS NOT NULL", {id});
    db.query("DELETE FROM calendar_event WHERE calendar_id = ?", {id});
    // The remote calendar is left as it is: nothing is deleted there.
    db.query("DELETE FROM calendar_sync_deletion WHERE calendar_id = ?", {id});
    db.query("DELETE FROM calendar_calendar WHERE id = ? AND company_id = ?", {id, ctx.company_id()});
    AuditEntry e{"DELETE", "calendar", "Calendar", id, std::string(before.at("name").as_string())};
    for (const auto& [k, v] : audited(before)) record_change(e, k, v, nullptr);
    e.changes["events_count"] = before.at("events_count");
    ctx.audit(e);
    ctx.announce("/calendar/calendars/" + std::to_string(id));
  });
  return no_content();
}

json::array pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
  json::array out;
  for (const auto& [code, label] : list) out.push_back(json::array{json::value(code), json::value(label)});
  return out;
}

http::Response choices(RequestContext& ctx) {
  return json_reply(json::object{
      {"statuses", pairs({{"CONFIRMED", "Confermato"}, {"TENTATIVE", "Provvisorio"}, {"CANCELLED", "Annullato"}})},
      {"roles", pairs({{"REQ-PARTICIPANT", "Partecipante"},
                       {"OPT-PARTICIPANT", "Facoltativo"},
                       {"NON-PARTICIPANT", "Per conoscenza"},
                       {"CHAIR", "Presidente"}})},
      {"attendee_statuses", pairs({{"NEEDS-ACTION", "In attesa"},
                                   {"ACCEPTED", "Accettato"},
                                   {"DECLINED", "Rifiutato"},
                                   {"TENTATIVE", "Forse"},
                                   {"DELEGATED", "Delegato"}})},
      {"visibilities", pairs({{"COMPANY", "Azienda"}, {"PRIVATE", "Privato"}})},
      {"sync_modes", pairs({{"NONE", "Nessuna"}, {"NEXTCLOUD", "Nextcloud"}, {"CALDAV", "Server CalDAV"}})},
      {"nextcloud_available", archive_account(ctx.services()).has_value()}});
}

http::Response people(RequestContext& ctx) {
  auto rows = ctx.db().query(
      "SELECT id, first_name, last_name, username, email FROM users WHERE company_id = ? AND is_active = ? "
      "ORDER BY LOWER(last_name), LOWER(first_name), LOWER(username)",
      {ctx.company_id(), true});
  json::array out;
  for (const auto& r : rows.rows) {
    std::string name = resource::trimmed(col(r, "first_name") + " " + col(r, "last_name"));
    out.push_back(json::object{{"id", r.integer(r.index_of("id"))},
                               {"name", name.empty() ? col(r, "username") : name},
                               {"email", col(r, "email")}});
  }
  return json_reply(std::move(out));
}

}  // namespace

std::string visible_condition() { return "(c.visibility = 'COMPANY' OR c.owner_id = ?)"; }

bool can_manage(RequestContext& ctx, const std::string& visibility, std::optional<std::int64_t> owner_id) {
  const SessionUser& u = ctx.user();
  if (owner_id && *owner_id == u.id) return true;
  if (visibility != "COMPANY") return false;
  // Each writing code stands on its own: whoever may change or delete events manages them, the
  // route asks for the code of the action itself.
  return u.is_admin() || ctx.can(kEventCreate) || ctx.can(kEventUpdate) || ctx.can(kEventDelete);
}

std::optional<CalendarInfo> visible_calendar(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query(
      "SELECT c.id, c.name, c.color, c.visibility, c.owner_id, c.timezone FROM calendar_calendar c "
      "WHERE c.id = ? AND c.company_id = ? AND " +
          visible_condition(),
      {id, ctx.company_id(), ctx.user().id});
  if (r.empty()) return std::nullopt;
  const db::Row& row = r.first();
  CalendarInfo c{row.integer(0),
                 col(row, "name"),
                 col(row, "color"),
                 col(row, "visibility"),
                 row.opt_integer(row.index_of("owner_id")),
                 col(row, "timezone")};
  c.can_manage = can_manage(ctx, c.visibility, c.owner_id);
  return c;
}

void register_calendar_routes(Router& router) {
  router.add("GET", "/calendar/choices", Access::permission_code(kEventRead), choices);
  router.add("GET", "/calendar/people", Access::permission_code(kEventRead), people);
  router.add("GET", "/calendar/calendars", Access::permission_code(kEventRead), list);
  router.add("GET", "/calendar/calendars/{id}", Access::permission_code(kEventRead), get_one);
  router.add("POST", "/calendar/calendars", Access::permission_code(kCalendarCreate), create);
  router.add("PUT", "/calendar/calendars/{id}", Access::permission_code(kCalendarUpdate), update);
  router.add("DELETE", "/calendar/calendars/{id}", Access::permission_code(kCalendarDelete), remove);
}

}  // namespace keldra::calendar

namespace keldra {

Module calendar_module() {
  return Module{
      .name = "calendar",
      .dependencies = {"documenti"},
      .migrations = "calendar",
      .permissions = {{"calendar.event", {"read", "create", "update", "delete"}, "Eventi del calendario"},
                      {"calendar.calendar", {"create", "update", "delete"}, "Calendari"}},
      .install =
          [](Router& router, Services&) {
            calendar::register_calendar_routes(router);
            calendar::register_event_routes(router);
            calendar::register_attachment_routes(router);
            calendar::register_sync_routes(router);
            calendar::register_record_readers();
          },
      .demo = calendar::seed_demo,
  };
}

}  // namespace keldra
