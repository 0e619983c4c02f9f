// Calendars: who sees them (company ones everyone, private ones their owner alone), who manages
// them, their settings (a collection of the shared layer); the choices and people the event form offers; the module's
// descriptor.
#include <boost/json.hpp>

#include "core/api_error.hpp"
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
#include "resource/collection.hpp"
#include "resource/values.hpp"

namespace keldra::calendar {
namespace {

namespace json = boost::json;

using resource::Collection;
using resource::Field;

// The colour a calendar gets when none is chosen. It is both the field default and the fallback
// validate writes over an empty "color", so it must itself pass is_colour.
constexpr const char* kDefaultColour = "#2563eb";

// "#2563eb" or "#abc": a colour the interface draws as it stands.
bool is_colour(const std::string& c) {
  // Only lengths 7 and 4 with a leading '#' pass. The size test runs first, so an empty string is
  // rejected before c[0] is read, and "#12345" (length 6) fails here.
  if ((c.size() != 7 && c.size() != 4) || c[0] != '#') return false;
  // Each character after '#' must be a hex digit, in either case. The cast to unsigned char keeps
  // std::isxdigit defined for bytes above 127. "#ABCDEF" and "#abcdef" both pass; "#12345g" fails.
  return std::all_of(c.begin() + 1, c.end(), [](unsigned char ch) { return std::isxdigit(ch); });
}

// A choice left empty takes its default, as when it is absent.
void default_if_empty(json::object& values, const char* name, const char* fallback) {
  // An absent key is left alone, so on an update setting() falls back to the stored value. Only a
  // key sent as empty text is overwritten with the fallback.
  if (auto it = values.find(name); it != values.end() && body::text_of(values, name).empty()) it->value() = fallback;
}

// The settings a write leaves: the body's values over the stored ones.
std::string setting(const json::object& values, const json::object* before, const char* name) {
  // A key the body carries wins even when it is empty; otherwise the stored value is used, or
  // empty text on a create. Example: an update with {"caldav_user": "anna"} yields "anna"; one
  // without that key yields the stored user.
  if (values.contains(name)) return body::text_of(values, name);
  return before ? body::text_of(*before, name) : std::string();
}

// Checks the account of a synchronised calendar: the password the layer kept or sealed must be
// there, but for a Nextcloud calendar read with the archive's own account, which needs none.
void check_account(RequestContext& ctx, json::object& values, const json::object* before) {
  // All three come from the merged view. A partial update that changes only the password is
  // therefore still checked against the stored URL, user and mode.
  std::string url = setting(values, before, "caldav_url"), user = setting(values, before, "caldav_user");
  std::string mode = setting(values, before, "sync_mode");
  if (url.empty())
    throw ApiError::validation("caldav_url",
                               "Scegliere il calendario remoto con «Cerca calendari» o incollarne l'URL.");
  if (!caldav::usable_url(url))
    throw ApiError::validation("caldav_url", "Indirizzo non valido: si accettano solo indirizzi http:// o https://.");
  // Only a password present in values counts. A password known only from the stored record does
  // not make `given` true.
  bool given = body::text_of(values, "caldav_password").size() > 0;
  // NEXTCLOUD with no user borrows the account of the document archive instead of asking for one.
  if (mode == "NEXTCLOUD" && user.empty()) {
    auto archive = archive_account(ctx.services());
    if (!archive)
      throw ApiError::validation("caldav_user",
                                 "L'archivio documenti non usa Nextcloud: indicare utente e password per le app.");
    // The borrowed account is refused for any URL archive_lends_to does not accept, so it cannot
    // be pointed at another server.
    if (!archive_lends_to(*archive, url))
      throw ApiError::validation("caldav_url",
                                 "L'account dell'archivio vale solo per i suoi calendari sul suo server Nextcloud.");
    // No password is stored for a borrowed account.
    values["caldav_password"] = "";
    return;
  }
  // Reached by CALDAV, and by NEXTCLOUD with a user named; both need a user and a password of
  // their own.
  if (user.empty()) throw ApiError::validation("caldav_user", "Indicare l'utente del server remoto.");
  // A stored password goes only to the server and user it was given for: the layer drops it
  // when either changes.
  if (!given) throw ApiError::validation("caldav_password", "Indicare la password per le app del server remoto.");
}

// Runs on create (before is null) and on update; the last argument is ignored. The rights check
// comes first, so a caller without rights gets forbidden rather than a validation error. Defaults
// are filled before any check reads the merged values.
void validate(RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
  if (before && !can_manage(ctx, body::text_of(*before, "visibility"), owner_of(*before)))
    throw ApiError::forbidden("Non puoi gestire questo calendario.");
  // The creator becomes the owner. On an update owner_id is not set here, so ownership stays as
  // stored.
  if (!before) values["owner_id"] = ctx.user().id;
  default_if_empty(values, "color", kDefaultColour);
  default_if_empty(values, "visibility", "COMPANY");
  default_if_empty(values, "timezone", "Europe/Rome");
  default_if_empty(values, "sync_mode", "NONE");
  std::string color = setting(values, before, "color");
  // For example "#2563eb" and "#abc" pass; "blue" and "#12345" fail.
  if (!is_colour(color)) throw ApiError::validation("color", "Colore non valido: si indica come #RRGGBB.");
  std::string visibility = setting(values, before, "visibility");
  if (visibility != "COMPANY" && visibility != "PRIVATE")
    throw ApiError::validation("visibility", "La visibilità è COMPANY (azienda) o PRIVATE (privato).");
  // A private calendar changes hands never: it turns company-wide only by its owner's choice.
  if (before && visibility == "PRIVATE" && body::text_of(*before, "visibility") != "PRIVATE" &&
      owner_of(*before) != ctx.user().id)
    throw ApiError::forbidden("Solo il proprietario del calendario può renderlo privato.");
  std::string zone = setting(values, before, "timezone");
  if (!known_time_zone(zone)) throw ApiError::validation("timezone", "Fuso orario sconosciuto: \"" + zone + "\".");
  std::string mode = setting(values, before, "sync_mode");
  if (mode != "NONE" && mode != "NEXTCLOUD" && mode != "CALDAV")
    throw ApiError::validation("sync_mode", "La sincronizzazione è NONE (nessuna), NEXTCLOUD o CALDAV.");
  // The interval is checked only when the body sends a non-null value. 1 and 1440 (a whole day)
  // are accepted; 0 and 1441 are not.
  if (auto it = values.find("sync_interval_minutes"); it != values.end() && !it->value().is_null()) {
    std::int64_t minutes = it->value().as_int64();
    if (minutes < 1 || minutes > 1440)
      throw ApiError::validation("sync_interval_minutes", "L'intervallo di sincronizzazione va da 1 a 1440 minuti.");
  }
  // With NONE the account fields are emptied whatever the body sent, and check_account is skipped.
  if (mode == "NONE") {
    // A calendar of its own keeps no remote account.
    values["caldav_url"] = "";
    values["caldav_user"] = "";
    values["caldav_password"] = "";
    return;
  }
  // NEXTCLOUD and CALDAV, the only other modes that pass the check above, must carry a usable
  // account.
  check_account(ctx, values, before);
}

// After a change of remote calendar everything starts again: every event is sent to the new one.
void restart_sync(RequestContext& ctx, std::int64_t id, bool synced) {
  // Pending remote deletions are dropped, since they named the old remote calendar. Every href and
  // etag is emptied, so each event is uploaded as new. `synced` is false when the mode became
  // NONE, so then nothing is marked dirty.
  auto& db = ctx.db();
  db.query("DELETE FROM calendar_sync_deletion WHERE calendar_id = ?", {id});
  // A series travels as one file with its changed occurrences: only the series is marked.
  db.query(
      "UPDATE calendar_event SET remote_href = '', etag = '', dirty = ? WHERE calendar_id = ? AND master_id IS NULL",
      {synced, id});
  // Occurrences changed on their own stay clean, because their series' dirty flag carries them in
  // the same remote file.
  db.query(
      "UPDATE calendar_event SET remote_href = '', etag = '', dirty = ? WHERE calendar_id = ? AND master_id IS NOT "
      "NULL",
      {false, id});
  // An empty sync_token and a null last_sync_at make the next synchronisation start from nothing,
  // and the status shown is reset.
  db.query(
      "UPDATE calendar_calendar SET sync_token = '', last_sync_at = NULL, last_sync_status = '', last_sync_error = '' "
      "WHERE id = ?",
      {id});
}

// Only updates reach the comparison. Mode, URL and user are each compared between the resulting
// value and the stored one, and the first difference triggers one restart. Example: switching from
// CALDAV to NONE restarts with synced false, so hrefs are cleared and no event is marked dirty.
void after_write(RequestContext& ctx, std::int64_t id, const json::object& values, const json::object* before) {
  if (!before) return;
  for (const char* k : {"sync_mode", "caldav_url", "caldav_user"})
    if (setting(values, before, k) != body::text_of(*before, k)) {
      restart_sync(ctx, id, setting(values, before, "sync_mode") != "NONE");
      return;
    }
}

// The same rights rule as an update. Children go before their events: attachments one event at a
// time through remove_attachments, then attendees and exclusions by subquery, then the events
// themselves.
void before_delete(RequestContext& ctx, const json::object& before) {
  if (!can_manage(ctx, body::text_of(before, "visibility"), owner_of(before)))
    throw ApiError::forbidden("Non puoi gestire questo calendario.");
  std::int64_t id = before.at("id").as_int64();
  auto& db = ctx.db();
  // Occurrences changed on their own go before the series they name.
  const char* events = "SELECT id FROM calendar_event WHERE calendar_id = ?";
  auto ids = db.query(events, {id});
  for (const auto& r : ids.rows) remove_attachments(ctx, r.integer(0));
  // The event query is pasted in as a subquery, so its single placeholder is still the calendar id
  // bound here.
  db.query(std::string("DELETE FROM calendar_attendee WHERE event_id IN (") + events + ")", {id});
  db.query(std::string("DELETE FROM calendar_exclusion WHERE event_id IN (") + events + ")", {id});
  db.query("DELETE FROM calendar_event WHERE calendar_id = ? AND master_id IS NOT NULL", {id});
  db.query("DELETE FROM calendar_event WHERE calendar_id = ?", {id});
  // The remote calendar is left as it is: nothing is deleted there.
  db.query("DELETE FROM calendar_sync_deletion WHERE calendar_id = ?", {id});
}

// Whether the caller manages each calendar: a figure of the reply, from the record alone.
void with_can_manage(RequestContext& ctx, json::array& records) {
  // Reads only visibility and owner_id from each record, so a list costs no further query.
  for (auto& r : records) {
    json::object& o = r.as_object();
    o["can_manage"] = can_manage(ctx, body::text_of(o, "visibility"), owner_of(o));
  }
}

// Builds the shared-layer collection: its fields, the row filter, the audience of change notices
// and the hooks above. Writing needs the calendar.calendar codes, while reading needs only the
// event read code.
std::shared_ptr<Collection> calendar_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/calendar/calendars";
  c->table = "calendar_calendar";
  c->permission = "calendar.calendar";
  c->read_permission = kEventRead;
  c->app = "calendar";
  c->model = "Calendar";
  c->label_field = "name";
  c->fields = {
      Field::text("name", "Nome").mark_required().mark_searchable().mark_sortable().with_max_length(200),
      Field::text("description", "Descrizione").with_max_length(2000),
      Field::text("color", "Colore").with_max_length(7).with_default(kDefaultColour),
      Field::text("visibility", "Visibilità")
          .mark_filterable()
          .mark_sortable()
          .with_max_length(10)
          .with_default("COMPANY"),
      Field::integer("owner_id", "Proprietario").mark_read_only().mark_nullable(),
      Field::text("timezone", "Fuso orario").with_max_length(64).with_default("Europe/Rome"),
      Field::text("sync_mode", "Sincronizzazione").with_max_length(20).with_default("NONE"),
      Field::text("caldav_url", "Calendario remoto").with_max_length(2000),
      Field::text("caldav_user", "Utente").with_max_length(200),
      Field::secret_text("caldav_password", "Password", "password_set").kept_for_peer("caldav_url", "caldav_user"),
      Field::integer("sync_interval_minutes", "Intervallo di sincronizzazione").with_default(15),
      Field::date_time("last_sync_at", "Ultima sincronizzazione").mark_read_only(),
      Field::text("last_sync_status", "Esito della sincronizzazione").mark_read_only(),
      Field::text("last_sync_error", "Errore della sincronizzazione").mark_read_only(),
      Field::computed_from("events_count", "Eventi", resource::FieldType::kInteger,
                           "SELECT COUNT(*) FROM calendar_event e WHERE e.calendar_id = calendar_calendar.id AND "
                           "e.master_id IS NULL"),
      Field::computed_from("pending_changes", "Modifiche da inviare", resource::FieldType::kInteger,
                           "SELECT COUNT(*) FROM calendar_event e WHERE e.calendar_id = calendar_calendar.id AND "
                           "e.dirty = TRUE"),
  };
  c->default_sort = {"visibility", "name"};
  // The same rule as visible_condition but without the "c." alias, since the layer queries the
  // table directly. The caller's id fills the one placeholder.
  c->visible = [](RequestContext& ctx) -> std::optional<resource::RowCondition> {
    return resource::RowCondition{"visibility = 'COMPANY' OR owner_id = ?", {ctx.user().id}};
  };
  // Company calendars are announced to everyone (nullopt). A private one is announced only to its
  // owner, with 0 when owner_id is missing.
  c->audience = [](const json::object& record) -> std::optional<Audience> {
    if (body::text_of(record, "visibility") != "PRIVATE") return std::nullopt;
    return Audience{owner_of(record).value_or(0), {}};
  };
  c->validate = validate;
  c->after_write = after_write;
  c->before_delete = before_delete;
  c->decorate = with_can_manage;
  // A single record is wrapped in a one-element array, so it gets can_manage exactly as list items
  // do.
  c->present = [](RequestContext& ctx, const json::object& record) -> json::value {
    json::array one{record};
    with_can_manage(ctx, one);
    return std::move(one.at(0));
  };
  return c;
}

// Each pair becomes a two-element array [code, label], kept in the order given.
json::array pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
  json::array out;
  for (const auto& [code, label] : list) out.push_back(json::array{json::value(code), json::value(label)});
  return out;
}

// The codes listed match those validate and events.cpp accept. nextcloud_available tells the form
// whether the borrowed-account case of check_account can succeed.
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

// Lists only active users of the caller's company, sorted case-insensitively by surname, then
// first name, then username.
http::Response people(RequestContext& ctx) {
  auto rows = ctx.db().query(
      "SELECT id, first_name, last_name, username, email FROM users WHERE company_id = ? AND is_active = ? "
      "ORDER BY LOWER(last_name), LOWER(first_name), LOWER(username)",
      {ctx.company_id(), true});
  json::array out;
  for (const auto& r : rows.rows) {
    // When both names are empty, trimming leaves "" and the username is shown instead.
    std::string name = resource::trimmed(r.text("first_name") + " " + r.text("last_name"));
    out.push_back(json::object{
        {"id", r.integer("id")}, {"name", name.empty() ? r.text("username") : name}, {"email", r.text("email")}});
  }
  return json_reply(std::move(out));
}

}  // namespace

// Expects the calendar table aliased as c and binds one placeholder: the caller's user id.
std::string visible_condition() { return "(c.visibility = 'COMPANY' OR c.owner_id = ?)"; }

// The owner manages his calendar whatever its visibility. A private calendar owned by someone else
// is never managed, not even by an admin. A company calendar is managed by an admin or by anyone
// holding any one of the three event write codes. Example: a user with only the event delete code
// manages every company calendar.
bool can_manage(RequestContext& ctx, const std::string& visibility, std::optional<std::int64_t> owner_id) {
  const SessionUser& u = ctx.user();
  if (owner_id && *owner_id == u.id) return true;
  if (visibility != "COMPANY") return false;
  // Each writing code stands on its own: whoever may change or delete events manages them, the
  // route asks for the code of the action itself.
  return u.is_admin() || ctx.can(kEventCreate) || ctx.can(kEventUpdate) || ctx.can(kEventDelete);
}

// Returns nullopt for a calendar of another company, or for a private one owned by someone else.
// Parameters bind in order: id, company, user.
std::optional<CalendarInfo> visible_calendar(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query(
      "SELECT c.id, c.name, c.color, c.visibility, c.owner_id, c.timezone FROM calendar_calendar c "
      "WHERE c.id = ? AND c.company_id = ? AND " +
          visible_condition(),
      {id, ctx.company_id(), ctx.user().id});
  if (r.empty()) return std::nullopt;
  const db::Row& row = r.first();
  CalendarInfo c{
      row.integer(0),      row.text("name"), row.text("color"), row.text("visibility"), row.opt_integer("owner_id"),
      row.text("timezone")};
  c.can_manage = can_manage(ctx, c.visibility, c.owner_id);
  return c;
}

void register_calendar_routes(Router& router) {
  router.add("GET", "/calendar/choices", Access::permission_code(kEventRead), choices);
  router.add("GET", "/calendar/people", Access::permission_code(kEventRead), people);
  resource::register_collection(router, calendar_collection());
}

// A null, absent or non-integer owner_id yields nullopt.
std::optional<std::int64_t> owner_of(const json::object& calendar) {
  const json::value* v = calendar.if_contains("owner_id");
  return v && v->is_int64() ? std::optional<std::int64_t>(v->as_int64()) : std::nullopt;
}

// Company calendars, and private ones without an owner, are announced on the plain path. A private
// calendar with an owner carries that owner as its audience.
std::string announced_calendar(RequestContext& ctx, std::int64_t id) {
  std::string path = "/calendar/calendars/" + std::to_string(id);
  auto r = ctx.db().query("SELECT owner_id FROM calendar_calendar WHERE id = ? AND visibility = 'PRIVATE'", {id});
  if (r.empty() || r.first().is_null(0)) return path;
  return with_audience(std::move(path), Audience{r.first().integer(0), {}});
}

// When the caller does not pass the calendar, it is read from the event; a missing event gets the
// plain path. The audience rule then matches announced_calendar.
std::string announced_event(RequestContext& ctx, std::int64_t id, std::optional<std::int64_t> calendar_id) {
  std::string path = "/calendar/events/" + std::to_string(id);
  if (!calendar_id) {
    auto r = ctx.db().query("SELECT calendar_id FROM calendar_event WHERE id = ?", {id});
    if (r.empty()) return path;
    calendar_id = r.first().integer(0);
  }
  auto r =
      ctx.db().query("SELECT owner_id FROM calendar_calendar WHERE id = ? AND visibility = 'PRIVATE'", {*calendar_id});
  if (r.empty() || r.first().is_null(0)) return path;
  return with_audience(std::move(path), Audience{r.first().integer(0), {}});
}

}  // namespace keldra::calendar

namespace keldra {

// Depends on the documents module, whose documenti_documento table the event queries count
// attachments in. The permission lists here hold the codes the routes check.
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
