// Events: occurrences of a range (series expanded, capped), one event with its attendees, and
// the writes: create, edit the whole series, one occurrence or it and the following ones, delete
// the same ways, leave one occurrence out. Private calendars are seen by their owner alone; an
// invited user sees the events he is invited to and nothing else of that calendar.
#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <tuple>

#include "core/api_error.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/calendar/calendar.hpp"
#include "modules/calendar/ics.hpp"
#include "modules/calendar/recurrence.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::calendar {
namespace {

namespace json = boost::json;

// Milliseconds in a day. An all-day event must start and end on a multiple of it, that is, at
// midnight UTC.
constexpr std::int64_t kDayMs = 86'400'000;
// A range asked for at once: a year's views and a little more, so that expansion stays cheap.
constexpr std::int64_t kMaxRangeDays = 400;
// Occurrences one request expands: far more than any view draws, few enough to stay quick.
constexpr std::size_t kMaxOccurrences = 5000;
// A longer list is refused in attendees_from before any item is read.
constexpr std::size_t kMaxAttendees = 200;
// The inclusive upper bound of reminder_minutes; 0 is accepted too.
constexpr std::int64_t kMaxReminderMinutes = 40'320;  // four weeks

// The codes input_of accepts for an event's status, matched exactly and case-sensitively by
// one_of.
const char* const kStatuses[] = {"CONFIRMED", "TENTATIVE", "CANCELLED"};
const char* const kRoles[] = {"REQ-PARTICIPANT", "OPT-PARTICIPANT", "NON-PARTICIPANT", "CHAIR"};
const char* const kAttendeeStatuses[] = {"NEEDS-ACTION", "ACCEPTED", "DECLINED", "TENTATIVE", "DELEGATED"};

// A linear exact comparison: "confirmed" in lower case is not one of kStatuses.
template <std::size_t N>
bool one_of(const std::string& v, const char* const (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list), [&](const char* x) { return v == x; });
}

// The caller's events: in a calendar he sees, or one he is invited to.
std::string readable_condition() {
  // Needs the aliases e and c, so it follows kEventColumns. It binds two placeholders, both the
  // caller's id: the first for owned calendars, the second for invitations.
  return "(" + visible_condition() +
         " OR EXISTS (SELECT 1 FROM calendar_attendee a WHERE a.event_id = e.id AND a.user_id = ?))";
}

// Ends with a space so a WHERE clause can be appended directly. The two counts are per-row
// subqueries, and the calendar columns are aliased so event_of can read them by name.
constexpr const char* kEventColumns =
    "SELECT e.id, e.calendar_id, e.uid, e.master_id, e.recurrence_id, e.title, e.description, e.location, e.url, "
    "e.categories, e.all_day, e.start_at, e.end_at, e.time_zone, e.status, e.busy, e.rrule, e.reminder_minutes, "
    "e.organizer_email, e.organizer_name, e.created_by_name, e.dirty, e.version, c.name AS calendar_name, "
    "c.color AS calendar_color, c.visibility AS calendar_visibility, c.owner_id AS calendar_owner, "
    "c.sync_mode AS calendar_sync_mode, "
    "(SELECT COUNT(*) FROM calendar_attendee a WHERE a.event_id = e.id) AS attendees_count, "
    "(SELECT COUNT(*) FROM documenti_documento d WHERE d.company_id = e.company_id AND d.entity_type = "
    "'calendar_event' "
    "AND d.entity_id = e.id) AS attachments_count "
    "FROM calendar_event e JOIN calendar_calendar c ON c.id = e.calendar_id ";

// One stored event as this file works with it.
struct Event {
  std::int64_t id = 0, calendar_id = 0, version = 0, attendees_count = 0, attachments_count = 0;
  // master_id is set only on an occurrence changed on its own, reminder_minutes only when a
  // reminder is kept, and calendar_owner only when the calendar has an owner.
  std::optional<std::int64_t> master_id, reminder_minutes, calendar_owner;
  std::string uid, recurrence_id, title, description, location, url, categories, start_at, end_at, time_zone, status,
      rrule, organizer_email, organizer_name, created_by_name, calendar_name, calendar_color, calendar_visibility;
  bool all_day = false, busy = true, dirty = false, calendar_visible = false, synced = false;
};

// Columns are looked up by name, so kEventColumns may be reordered or extended without touching
// this.
Event event_of(const db::Row& r) {
  auto i = [&](const char* n) { return r.index_of(n); };
  Event e;
  e.id = r.integer(i("id"));
  e.calendar_id = r.integer(i("calendar_id"));
  e.version = r.integer(i("version"));
  e.attendees_count = r.integer(i("attendees_count"));
  e.attachments_count = r.integer(i("attachments_count"));
  e.master_id = r.opt_integer(i("master_id"));
  e.reminder_minutes = r.opt_integer(i("reminder_minutes"));
  e.calendar_owner = r.opt_integer(i("calendar_owner"));
  e.uid = r.text("uid");
  e.recurrence_id = r.text("recurrence_id");
  e.title = r.text("title");
  e.description = r.text("description");
  e.location = r.text("location");
  e.url = r.text("url");
  e.categories = r.text("categories");
  e.start_at = r.text("start_at");
  e.end_at = r.text("end_at");
  e.time_zone = r.text("time_zone");
  e.status = r.text("status");
  e.rrule = r.text("rrule");
  e.organizer_email = r.text("organizer_email");
  e.organizer_name = r.text("organizer_name");
  e.created_by_name = r.text("created_by_name");
  e.calendar_name = r.text("calendar_name");
  e.calendar_color = r.text("calendar_color");
  e.calendar_visibility = r.text("calendar_visibility");
  e.all_day = r.boolean(i("all_day"));
  e.busy = r.boolean(i("busy"));
  e.dirty = r.boolean(i("dirty"));
  e.synced = r.text("calendar_sync_mode") != "NONE";
  return e;
}

// An empty or unparseable text gives 0, so an empty recurrence_id reads as the epoch instead of
// failing.
std::int64_t millis(const std::string& iso) { return parse_utc_iso(iso).value_or(0); }

// Narrower than readable_condition. An attendee of an event in someone else's private calendar can
// read the event but does not see the calendar.
bool sees_calendar(RequestContext& ctx, const Event& e) {
  return e.calendar_visibility == "COMPANY" || (e.calendar_owner && *e.calendar_owner == ctx.user().id);
}

// Such an attendee therefore never edits, whatever codes he holds. For calendars he sees,
// can_manage decides.
bool can_edit(RequestContext& ctx, const Event& e) {
  return sees_calendar(ctx, e) && can_manage(ctx, e.calendar_visibility, e.calendar_owner);
}

// Parameters bind in order: company, then the caller's id twice for readable_condition. An event
// of another company, or one outside the caller's sight, is simply not found.
std::optional<Event> find_event(RequestContext& ctx, std::int64_t id) {
  auto r =
      ctx.db().query(std::string(kEventColumns) + "WHERE e.id = ? AND e.company_id = ? AND " + readable_condition(),
                     {id, ctx.company_id(), ctx.user().id, ctx.user().id});
  if (r.empty()) return std::nullopt;
  return event_of(r.first());
}

Event readable(RequestContext& ctx, std::int64_t id) {
  auto e = find_event(ctx, id);
  // Unreadable and nonexistent events get the same reply, so the caller cannot tell them apart.
  if (!e) throw ApiError::not_found("Evento non trovato.");
  return *e;
}

Event editable(RequestContext& ctx, std::int64_t id) {
  Event e = readable(ctx, id);
  // Checked after readability: an event the caller cannot see answers not found, and one he sees
  // but cannot change answers forbidden.
  if (!can_edit(ctx, e)) throw ApiError::forbidden("Non puoi modificare gli eventi di questo calendario.");
  return e;
}

// The series as the expansion reads it, with the starts it no longer produces: those left out
// and those that occurrences changed on their own replace.
Series series_of(RequestContext& ctx, const Event& e) {
  // A plain event skips the query, since it has no rule to expand and nothing to exclude.
  Series s{millis(e.start_at), millis(e.end_at), e.all_day, e.time_zone, e.rrule, {}};
  if (e.rrule.empty()) return s;
  // Both kinds of start are stored as UTC ISO text and compared as milliseconds after millis().
  auto ex = ctx.db().query(
      "SELECT occurrence_start FROM calendar_exclusion WHERE event_id = ? UNION ALL "
      "SELECT recurrence_id FROM calendar_event WHERE master_id = ?",
      {e.id, e.id});
  for (const auto& r : ex.rows) s.excluded.insert(millis(r.text(0)));
  return s;
}

// Attendees come back in the order they were saved (position), with id breaking ties. user_id is
// null for external attendees.
json::array attendees_of(RequestContext& ctx, std::int64_t event_id) {
  auto rows = ctx.db().query(
      "SELECT user_id, name, email, role, status FROM calendar_attendee WHERE event_id = ? ORDER BY position, id",
      {event_id});
  json::array out;
  for (const auto& r : rows.rows) {
    auto user = r.opt_integer(0);
    out.push_back(json::object{{"user_id", user ? json::value(*user) : json::value(nullptr)},
                               {"name", r.text(1)},
                               {"email", r.text(2)},
                               {"role", r.text(3)},
                               {"status", r.text(4)}});
  }
  return out;
}

// The record for the event form: the event's own fields plus its attendees, attachments, the
// caller's right to edit and whether its calendar synchronises.
json::object detail(RequestContext& ctx, const Event& e) {
  json::object event{{"id", e.id},
                     {"calendar_id", e.calendar_id},
                     {"title", e.title},
                     {"description", e.description},
                     {"location", e.location},
                     {"url", e.url},
                     {"categories", e.categories},
                     {"all_day", e.all_day},
                     {"start_at", e.start_at},
                     {"end_at", e.end_at},
                     {"time_zone", e.time_zone},
                     {"status", e.status},
                     {"busy", e.busy},
                     {"rrule", e.rrule},
                     {"recurrence_id", e.recurrence_id.empty() ? json::value(nullptr) : json::value(e.recurrence_id)},
                     {"master_id", e.master_id ? json::value(*e.master_id) : json::value(nullptr)},
                     {"reminder_minutes", e.reminder_minutes ? json::value(*e.reminder_minutes) : json::value(nullptr)},
                     {"version", e.version},
                     {"organizer_email", e.organizer_email},
                     {"organizer_name", e.organizer_name},
                     {"dirty", e.dirty}};
  return {{"event", std::move(event)},
          {"attendees", attendees_of(ctx, e.id)},
          {"attachments", attachments_of(ctx, e.id)},
          {"can_edit", can_edit(ctx, e)},
          {"calendar_name", e.calendar_name},
          {"created_by_name", e.created_by_name},
          {"synced", e.synced}};
}

// ---- reading the body -------------------------------------------------------------------------

std::int64_t instant_of(const json::object& body, const char* name, const char* label) {
  // A missing key, a non-string value and an unparseable text all end in the same validation error
  // for that field.
  const json::value* v = body.if_contains(name);
  std::optional<std::int64_t> t = v && v->is_string() ? parse_utc_iso(v->as_string()) : std::nullopt;
  if (!t)
    throw ApiError::validation(
        name, std::string("\"") + label + "\": data e ora in formato ISO-8601 UTC (es. 2026-12-13T08:00:00Z).");
  return *t;
}

// Absent or null keeps `fallback`. Only a JSON boolean is accepted, so "true" sent as text is
// refused.
bool flag_of(const json::object& body, const char* name, bool fallback) {
  const json::value* v = body.if_contains(name);
  if (!v || v->is_null()) return fallback;
  if (!v->is_bool()) throw ApiError::validation(name, std::string("Il campo \"") + name + "\" è vero o falso.");
  return v->as_bool();
}

struct Attendee {
  std::optional<std::int64_t> user_id;
  std::string name, email, role, status;
};

// A save as input_of checked it, with start and end in milliseconds since the epoch, ready for
// insert_event or update_row.
struct EventInput {
  std::int64_t calendar_id = 0;
  std::string title, description, location, url, categories, status, rrule, time_zone;
  bool all_day = false, busy = true;
  std::int64_t start = 0, end = 0;
  std::optional<std::int64_t> reminder_minutes;
  std::optional<std::vector<Attendee>> attendees;  // nothing: kept as they are
};

// The whole list is checked before anything is written; one bad item rejects the whole save.
std::vector<Attendee> attendees_from(RequestContext& ctx, const json::value& v) {
  if (!v.is_array()) throw ApiError::validation("attendees", "I partecipanti sono un elenco.");
  const json::array& list = v.as_array();
  if (list.size() > kMaxAttendees)
    throw ApiError::validation("attendees", "Al più " + std::to_string(kMaxAttendees) + " partecipanti per evento.");
  std::vector<Attendee> out;
  for (const auto& item : list) {
    if (!item.is_object()) throw ApiError::validation("attendees", "Ogni partecipante è un oggetto.");
    const json::object& o = item.as_object();
    Attendee a;
    a.name = body::checked_text(o, "name", {.label = "Nome del partecipante", .max = 200});
    a.email = body::checked_text(o, "email", {.label = "Email del partecipante", .max = 254});
    // Both travel in the .ics as they stand: a line break there would write a property of its own.
    if (has_control(a.name))
      throw ApiError::validation("attendees",
                                 "Il nome del partecipante contiene caratteri di controllo (a capo, "
                                 "tabulazioni): non è ammesso.");
    if (has_control(a.email))
      throw ApiError::validation("attendees",
                                 "L'email del partecipante contiene caratteri di controllo (a capo, "
                                 "tabulazioni): non è ammessa.");
    // An empty role and an empty status take the defaults below before being checked against the
    // accepted lists.
    a.role = body::checked_text(o, "role", {.label = "Ruolo", .max = 40});
    a.status = body::checked_text(o, "status", {.label = "Stato del partecipante", .max = 40});
    if (a.role.empty()) a.role = "REQ-PARTICIPANT";
    if (a.status.empty()) a.status = "NEEDS-ACTION";
    if (!one_of(a.role, kRoles))
      throw ApiError::validation("attendees", "Ruolo del partecipante sconosciuto: " + a.role + ".");
    if (!one_of(a.status, kAttendeeStatuses))
      throw ApiError::validation("attendees", "Stato del partecipante sconosciuto: " + a.status + ".");
    // A linked user must belong to the caller's company. His name replaces whatever the body sent.
    // His email is used only when the body gave none and it passes valid_email.
    if (const json::value* u = o.if_contains("user_id"); u && !u->is_null()) {
      if (!u->is_int64()) throw ApiError::validation("attendees", "L'utente invitato si indica con il suo id.");
      auto r =
          ctx.db().query("SELECT first_name, last_name, username, email FROM users WHERE id = ? AND company_id = ?",
                         {u->as_int64(), ctx.company_id()});
      if (r.empty()) throw ApiError::validation("attendees", "Utente invitato non trovato.");
      a.user_id = u->as_int64();
      // Internal attendees are named as the company knows them.
      std::string name = resource::trimmed(r.first().text(0) + " " + r.first().text(1));
      a.name = name.empty() ? r.first().text(2) : name;
      if (a.email.empty() && valid_email(r.first().text(3))) a.email = r.first().text(3);
      // Only internal attendees are checked for duplicates, by user id; two external attendees
      // with the same email both pass.
      if (std::any_of(out.begin(), out.end(), [&](const Attendee& x) { return x.user_id == a.user_id; }))
        throw ApiError::validation("attendees", "L'utente " + a.name + " è già tra i partecipanti.");
    } else {
      // An external attendee needs at least one of name and email.
      if (a.name.empty() && a.email.empty())
        throw ApiError::validation("attendees", "Un partecipante esterno ha un nome o un indirizzo email.");
    }
    // Applies to both kinds, including an email the body sent for an internal attendee.
    if (!a.email.empty() && !valid_email(a.email))
      throw ApiError::validation("attendees", "Email del partecipante non valida: \"" + a.email + "\".");
    out.push_back(std::move(a));
  }
  return out;
}

// The body of a save, checked whole before anything is written. `before` fills what a partial
// body leaves out.
EventInput input_of(RequestContext& ctx, const json::object& body, const Event* before) {
  // On a create `has` is true for every key, so each text is read from the body and instant_of
  // refuses a missing start_at or end_at. On an update a key left out keeps the stored value.
  EventInput in;
  auto has = [&](const char* k) { return body.contains(k) || !before; };
  // A null or absent calendar_id keeps the stored calendar on an update; a create must name one.
  if (const json::value* c = body.if_contains("calendar_id"); c && !c->is_null()) {
    if (!c->is_int64()) throw ApiError::validation("calendar_id", "Il calendario si indica con il suo id.");
    in.calendar_id = c->as_int64();
  } else if (before) {
    in.calendar_id = before->calendar_id;
  } else {
    throw ApiError::validation("calendar_id", "Scegliere il calendario dell'evento.");
  }
  in.title = has("title") ? body::checked_text(body, "title", {.label = "Titolo", .max = 200}) : before->title;
  if (in.title.empty()) throw ApiError::validation("title", "Il titolo è obbligatorio.");
  in.description = has("description") ? body::checked_text(body, "description", {.label = "Descrizione", .max = 10'000})
                                      : before->description;
  in.location =
      has("location") ? body::checked_text(body, "location", {.label = "Luogo", .max = 500}) : before->location;
  in.url = has("url") ? body::checked_text(body, "url", {.label = "Collegamento", .max = 2000}) : before->url;
  if (!in.url.empty() && !valid_web_url(in.url))
    throw ApiError::validation("url",
                               "Il collegamento inizia con http:// o https:// e non contiene spazi, virgolette né "
                               "caratteri di controllo (a capo).");
  in.categories = has("categories") ? body::checked_text(body, "categories", {.label = "Categorie", .max = 500})
                                    : before->categories;
  in.status = has("status") ? body::checked_text(body, "status", {.label = "Stato", .max = 20}) : before->status;
  // An empty status becomes CONFIRMED before the list check.
  if (in.status.empty()) in.status = "CONFIRMED";
  if (!one_of(in.status, kStatuses)) throw ApiError::validation("status", "Stato sconosciuto: " + in.status + ".");
  in.all_day = flag_of(body, "all_day", before ? before->all_day : false);
  in.busy = flag_of(body, "busy", before ? before->busy : true);
  in.start = has("start_at") ? instant_of(body, "start_at", "Inizio") : millis(before->start_at);
  in.end = has("end_at") ? instant_of(body, "end_at", "Fine") : millis(before->end_at);
  // All-day example: start 0 and end 86400000 make one day. A start of 3600000 is refused, and so
  // is an end equal to the start.
  if (in.all_day) {
    if (in.start % kDayMs != 0 || in.end % kDayMs != 0)
      throw ApiError::validation("start_at",
                                 "Un evento di tutto il giorno va da mezzanotte UTC del primo giorno a "
                                 "mezzanotte UTC del giorno dopo l'ultimo.");
    if (in.end <= in.start) throw ApiError::validation("end_at", "La fine viene dopo l'inizio.");
  } else if (in.end < in.start) {
    throw ApiError::validation("end_at", "La fine non può precedere l'inizio.");
  }
  // Long enough for any real event, short enough that one occurrence never covers a whole view range.
  if (in.end - in.start > kMaxRangeDays * kDayMs)
    throw ApiError::validation("end_at", "Un evento dura al più " + std::to_string(kMaxRangeDays) + " giorni.");
  // Both ends must fall inside these fixed bounds; the end may reach the upper bound itself.
  if (in.start < *parse_utc_iso("1900-01-01T00:00:00Z") || in.end > *parse_utc_iso("2199-12-31T00:00:00Z"))
    throw ApiError::validation("start_at", "Date fuori dall'intervallo 1900–2199.");
  in.time_zone =
      has("time_zone") ? body::checked_text(body, "time_zone", {.label = "Fuso orario", .max = 64}) : before->time_zone;
  // An empty time zone takes the target calendar's zone. When that calendar is not visible, the
  // fallback is Europe/Rome; whether the calendar may be written to is checked separately.
  if (in.time_zone.empty()) {
    auto c = visible_calendar(ctx, in.calendar_id);
    in.time_zone = c ? c->timezone : "Europe/Rome";
  }
  if (!known_time_zone(in.time_zone))
    throw ApiError::validation("time_zone", "Fuso orario sconosciuto: \"" + in.time_zone + "\".");
  std::string rule =
      has("rrule") ? body::checked_text(body, "rrule", {.label = "Ripetizione", .max = 600}) : before->rrule;
  // The rule is normalised first, then adjusted for all_day and the zone. too_costly then rejects
  // it before anything is written. An empty rule goes through the same steps.
  auto normalised = normalised_rule(rule);
  if (auto* err = std::get_if<RuleError>(&normalised)) throw ApiError::validation("rrule", err->message);
  in.rrule = rule_for_series(std::get<std::string>(normalised), in.all_day, in.time_zone);
  if (auto costly = too_costly(Series{in.start, in.end, in.all_day, in.time_zone, in.rrule, {}}))
    throw ApiError::validation("rrule", costly->message);
  // A present, non-null value is validated and taken. A value sent as null leaves the optional
  // empty, so the reminder is cleared. On an update, an absent key keeps the stored reminder.
  if (const json::value* m = body.if_contains("reminder_minutes"); m && !m->is_null()) {
    if (!m->is_int64() || m->as_int64() < 0 || m->as_int64() > kMaxReminderMinutes)
      throw ApiError::validation("reminder_minutes",
                                 "Il promemoria va da 0 a " + std::to_string(kMaxReminderMinutes) + " minuti prima.");
    in.reminder_minutes = m->as_int64();
  } else if (!body.contains("reminder_minutes") && before) {
    in.reminder_minutes = before->reminder_minutes;
  }
  // An absent or null list leaves attendees empty, which the writers read as "keep the stored
  // ones".
  if (const json::value* a = body.if_contains("attendees"); a && !a->is_null()) in.attendees = attendees_from(ctx, *a);
  return in;
}

// The calendar an event is written to: one the caller manages.
CalendarInfo target_calendar(RequestContext& ctx, std::int64_t id) {
  // A calendar out of the caller's sight is reported as a validation error on calendar_id; one in
  // sight but not managed is forbidden.
  auto c = visible_calendar(ctx, id);
  if (!c) throw ApiError::validation("calendar_id", "Calendario non trovato.");
  if (!c->can_manage) throw ApiError::forbidden("Non puoi aggiungere eventi al calendario «" + c->name + "».");
  return *c;
}

// ---- writing ----------------------------------------------------------------------------------

std::string display_name(RequestContext& ctx) {
  // The full name when the user has one; otherwise the session's username, also when the user row
  // is missing.
  auto u = ctx.db().query("SELECT first_name, last_name, email FROM users WHERE id = ?", {ctx.user().id});
  if (u.empty()) return ctx.user().username;
  std::string full = resource::trimmed(u.first().text(0) + " " + u.first().text(1));
  return full.empty() ? ctx.user().username : full;
}

// Replaces the whole list: old rows are deleted and the new ones are numbered 0, 1, 2… in list
// order, the order attendees_of sorts by.
void write_attendees(RequestContext& ctx, std::int64_t event_id, const std::vector<Attendee>& list) {
  ctx.db().query("DELETE FROM calendar_attendee WHERE event_id = ?", {event_id});
  int position = 0;
  for (const auto& a : list)
    ctx.db().query(
        "INSERT INTO calendar_attendee (event_id, user_id, name, email, role, status, position) VALUES (?, ?, ?, ?, ?, "
        "?, ?)",
        {event_id, a.user_id ? db::Param(*a.user_id) : db::Param(db::Null{}), a.name, a.email, a.role, a.status,
         static_cast<std::int64_t>(position++)});
}

// Null for an empty optional, the value otherwise.
db::Param opt(std::optional<std::int64_t> v) { return v ? db::Param(*v) : db::Param(db::Null{}); }

// A new row: a whole event, a series, or (with `master`) one occurrence changed on its own.
std::int64_t insert_event(RequestContext& ctx, const EventInput& in, const std::string& uid,
                          std::optional<std::int64_t> master = std::nullopt, const std::string& recurrence_id = {}) {
  // Organizer and creator are both the caller: organizer_email comes from his user row (empty when
  // there is none), and both names from display_name. Attendees are written only when the input
  // carries a list. `master` and `recurrence_id` stay null for a series or a plain event.
  std::string now = now_utc_iso();
  auto email = ctx.db().query("SELECT email FROM users WHERE id = ?", {ctx.user().id});
  std::string name = display_name(ctx);
  auto r = ctx.db().query(
      "INSERT INTO calendar_event (company_id, calendar_id, uid, master_id, recurrence_id, title, description, "
      "location, "
      "url, categories, all_day, start_at, end_at, time_zone, status, busy, rrule, reminder_minutes, organizer_email, "
      "organizer_name, created_by, created_by_name, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {ctx.company_id(),
       in.calendar_id,
       uid,
       opt(master),
       recurrence_id.empty() ? db::Param(db::Null{}) : db::Param(recurrence_id),
       in.title,
       in.description,
       in.location,
       in.url,
       in.categories,
       in.all_day,
       utc_iso(in.start),
       utc_iso(in.end),
       in.time_zone,
       in.status,
       in.busy,
       in.rrule,
       opt(in.reminder_minutes),
       email.empty() ? std::string() : email.first().text(0),
       name,
       ctx.user().id,
       name,
       now,
       now});
  std::int64_t id = r.first().integer(0);
  if (in.attendees) write_attendees(ctx, id, *in.attendees);
  return id;
}

// Optimistic locking: the row changes only if its version still equals the one read. Zero affected
// rows, because the row changed meanwhile or is gone, means stale_version. uid, master_id,
// recurrence_id and organizer are never changed here.
void update_row(RequestContext& ctx, std::int64_t id, const EventInput& in, std::int64_t version) {
  auto r = ctx.db().query(
      "UPDATE calendar_event SET calendar_id = ?, title = ?, description = ?, location = ?, url = ?, categories = ?, "
      "all_day = ?, start_at = ?, end_at = ?, time_zone = ?, status = ?, busy = ?, rrule = ?, reminder_minutes = ?, "
      "updated_at = ?, version = version + 1 WHERE id = ? AND company_id = ? AND version = ?",
      {in.calendar_id, in.title, in.description, in.location, in.url, in.categories, in.all_day, utc_iso(in.start),
       utc_iso(in.end), in.time_zone, in.status, in.busy, in.rrule, opt(in.reminder_minutes), now_utc_iso(), id,
       ctx.company_id(), version});
  if (r.affected == 0) throw ApiError::stale_version();
  if (in.attendees) write_attendees(ctx, id, *in.attendees);
}

// The fields compared for the audit trail; attendees enter only as their count.
json::object audited(const Event& e) {
  return {{"calendar_id", e.calendar_id},
          {"title", e.title},
          {"description", e.description},
          {"location", e.location},
          {"url", e.url},
          {"categories", e.categories},
          {"all_day", e.all_day},
          {"start_at", e.start_at},
          {"end_at", e.end_at},
          {"time_zone", e.time_zone},
          {"status", e.status},
          {"busy", e.busy},
          {"rrule", e.rrule},
          {"reminder_minutes", e.reminder_minutes ? json::value(*e.reminder_minutes) : json::value(nullptr)},
          {"attendees_count", e.attendees_count}};
}

// Keys come from whichever side exists, so a create records every field as changed from null and a
// delete every field as changed to null. After auditing it announces the change, handles a move
// between calendars and marks the series for sending.
void audit_change(RequestContext& ctx, const char* operation, const Event* before, const Event* after,
                  json::object extra = {}) {
  const Event& e = after ? *after : *before;
  AuditEntry entry{operation, "calendar", "Event", e.id, e.title};
  entry.parent_model = "Calendar";
  entry.parent_id = e.calendar_id;
  json::object b = before ? audited(*before) : json::object(), a = after ? audited(*after) : json::object();
  for (const auto& [k, v] : after ? a : b) {
    json::value old = before ? b.at(k) : json::value(nullptr);
    json::value now = after ? a.at(k) : json::value(nullptr);
    if (old != now) record_change(entry, k, old, now);
  }
  // Entries in `extra` are added as given, overwriting a field change of the same name.
  for (auto& [k, v] : extra) entry.changes[k] = v;
  ctx.audit(entry);
  ctx.announce(announced_event(ctx, e.id, e.calendar_id));
  if (before && after && before->calendar_id != after->calendar_id) {
    // Moved to another calendar: the old remote calendar loses it, the new one receives it.
    ctx.db().query(
        "INSERT INTO calendar_sync_deletion (calendar_id, remote_href, etag) SELECT ?, remote_href, etag "
        "FROM calendar_event WHERE id = ? AND remote_href <> '' ON CONFLICT DO NOTHING",
        {before->calendar_id, e.id});
    ctx.db().query("UPDATE calendar_event SET remote_href = '', etag = '' WHERE id = ?", {e.id});
  }
  // A change of a series or of one of its occurrences is sent again whole, as one remote file.
  ctx.db().query(
      "UPDATE calendar_event SET dirty = ? WHERE id = ? AND calendar_id IN "
      "(SELECT id FROM calendar_calendar WHERE sync_mode <> 'NONE')",
      {true, e.master_id ? *e.master_id : e.id});
}

// The remote deletion is queued first because it copies href and etag from the event row, which
// the last statement removes. An event never uploaded (empty href) queues nothing.
void delete_rows(RequestContext& ctx, std::int64_t id) {
  // What the remote calendar holds of it goes there too at the next synchronisation.
  ctx.db().query(
      "INSERT INTO calendar_sync_deletion (calendar_id, remote_href, etag) SELECT calendar_id, remote_href, etag "
      "FROM calendar_event WHERE id = ? AND remote_href <> '' ON CONFLICT DO NOTHING",
      {id});
  remove_attachments(ctx, id);
  ctx.db().query("DELETE FROM calendar_attendee WHERE event_id = ?", {id});
  ctx.db().query("DELETE FROM calendar_exclusion WHERE event_id = ?", {id});
  ctx.db().query("DELETE FROM calendar_event WHERE id = ?", {id});
}

// The occurrences a series changed on its own, and the starts it leaves out, from `from` on (or all).
struct Departures {
  std::vector<std::pair<std::int64_t, std::string>> moved;  // override id, recurrence id
  std::vector<std::string> excluded;
};
// `from` is inclusive: an override or exclusion at exactly that start is included. Without `from`,
// everything is returned.
Departures departures(RequestContext& ctx, std::int64_t series_id, std::optional<std::int64_t> from = std::nullopt) {
  Departures d;
  auto moved = ctx.db().query("SELECT id, recurrence_id FROM calendar_event WHERE master_id = ?", {series_id});
  for (const auto& r : moved.rows)
    if (!from || millis(r.text(1)) >= *from) d.moved.emplace_back(r.integer(0), r.text(1));
  auto ex = ctx.db().query("SELECT occurrence_start FROM calendar_exclusion WHERE event_id = ?", {series_id});
  for (const auto& r : ex.rows)
    if (!from || millis(r.text(0)) >= *from) d.excluded.push_back(r.text(0));
  return d;
}

// Hands what departs from the series after a split (or a moved start) to `to_series`, its starts
// following the series' wall clock; what no longer falls on an occurrence is dropped.
void carry_departures(RequestContext& ctx, const Departures& d, std::int64_t from_series, const Series& old_series,
                      std::int64_t to_series, const Series& new_series) {
  // Each exclusion is removed from the old series first, since from_series and to_series may be
  // the same row. It is reinserted at its shifted start only if that start is still an occurrence
  // of the new series.
  for (const auto& start : d.excluded) {
    ctx.db().query("DELETE FROM calendar_exclusion WHERE event_id = ? AND occurrence_start = ?", {from_series, start});
    std::int64_t moved = shifted(millis(start), old_series, new_series);
    if (is_occurrence(new_series, moved))
      ctx.db().query("INSERT INTO calendar_exclusion (event_id, occurrence_start) VALUES (?, ?) ON CONFLICT DO NOTHING",
                     {to_series, utc_iso(moved)});
  }
  // An override is re-attached at its shifted start when that start is still an occurrence.
  // Otherwise it is deleted through delete_rows, which also queues its remote copy for deletion.
  for (const auto& [id, recurrence] : d.moved) {
    std::int64_t moved = shifted(millis(recurrence), old_series, new_series);
    if (is_occurrence(new_series, moved))
      ctx.db().query("UPDATE calendar_event SET master_id = ?, recurrence_id = ? WHERE id = ?",
                     {to_series, utc_iso(moved), id});
    else
      delete_rows(ctx, id);
  }
}

// Only a master with a rule has occurrences to name; a plain event and an override are refused.
std::int64_t occurrence_of(RequestContext& ctx, const json::object& body, const Event& e) {
  if (e.rrule.empty() || e.master_id)
    throw ApiError::validation("scope", "L'evento non è una serie ricorrente: si modifica per intero.");
  std::int64_t start = instant_of(body, "occurrence_start", "Occorrenza");
  if (!is_occurrence(series_of(ctx, e), start))
    throw ApiError::validation("occurrence_start", "La data indicata non è un'occorrenza della serie.");
  return start;
}

// The body's scope wins, then the query string (a DELETE carries no body), then "all".
std::string scope_of(RequestContext& ctx, const json::object& body) {
  std::string scope = body::checked_text(body, "scope", {.label = "Ambito", .max = 20});
  if (scope.empty()) scope = ctx.query("scope").value_or("all");
  if (scope != "all" && scope != "this" && scope != "following")
    throw ApiError::validation("scope",
                               "L'ambito della modifica è all (tutta la serie), this (questa occorrenza) o "
                               "following (questa e le successive).");
  return scope;
}

// ---- routes -----------------------------------------------------------------------------------

// JSON text with every character beyond ASCII written as a JSON escape, so that it may stand in a header.
std::string ascii_json(const json::value& v) {
  // Works on the serialized text, so quotes and control characters are already escaped by
  // boost::json; only bytes from 0x80 up are rewritten.
  std::string text = json::serialize(v), out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::uint32_t cp = c & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < len && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    auto unit = [&](std::uint32_t u) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
      out += buf;
    };
    // Code points above the Basic Multilingual Plane become a surrogate pair. Example: U+1F600
    // gives 0xF600 after the subtraction, so the units are 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

http::Response list(RequestContext& ctx) {
  auto bound = [&](const char* name, const char* label) {
    auto v = ctx.query(name);
    std::optional<std::int64_t> t = v ? parse_utc_iso(*v) : std::nullopt;
    if (!t)
      throw ApiError::validation(name,
                                 std::string("\"") + label + "\": istante ISO-8601 UTC (es. 2026-12-13T00:00:00Z).");
    return *t;
  };
  // Both bounds are required, `to` must exceed `from`, and the span is capped at kMaxRangeDays, so
  // one request never expands more than 400 days.
  std::int64_t from = bound("from", "Dal"), to = bound("to", "Al");
  if (to <= from) throw ApiError::validation("to", "La fine dell'intervallo viene dopo l'inizio.");
  if (to - from > kMaxRangeDays * kDayMs)
    throw ApiError::validation("to", "Si chiedono al più " + std::to_string(kMaxRangeDays) +
                                         " giorni di calendario per volta: restringere l'intervallo.");
  // By default the page holds everything the cap allows.
  std::int64_t limit = ctx.query_int("limit").value_or(static_cast<std::int64_t>(kMaxOccurrences));
  if (limit < 1 || limit > static_cast<std::int64_t>(kMaxOccurrences))
    throw ApiError::validation("limit", "Il limite va da 1 a " + std::to_string(kMaxOccurrences) + ".");

  // A row qualifies if it starts before `to` and either has a rule (expand then filters its
  // occurrences), ends after `from`, or lasts no time and starts at or after `from`. Example: a
  // one-hour event ending exactly at `from` is left out; a zero-length one at `from` is kept.
  std::string sql =
      std::string(kEventColumns) + "WHERE e.company_id = ? AND " + readable_condition() +
      " AND e.start_at < ? AND (e.rrule <> '' OR e.end_at > ? OR (e.end_at = e.start_at AND e.start_at >= ?))";
  // Placeholders in order: company, two user ids for readable_condition, then to, from, from.
  // Later filters append theirs after these.
  db::Params params{ctx.company_id(), ctx.user().id, ctx.user().id, utc_iso(to), utc_iso(from), utc_iso(from)};
  if (ctx.query("calendar_ids")) {
    std::string marks;
    // Each id must be a whole decimal number with nothing after it; a value such as "x" refuses
    // the request. Each id gets its own placeholder, so the values stay bound parameters.
    for (const auto& v : ctx.query_list("calendar_ids")) {
      std::int64_t id = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), id);
      if (ec != std::errc() || end != v.data() + v.size())
        throw ApiError::validation("calendar_ids", "I calendari si indicano con i loro id separati da virgole.");
      marks += marks.empty() ? "?" : ", ?";
      params.emplace_back(id);
    }
    sql += " AND e.calendar_id IN (" + marks + ")";
  }
  // Matches title, location or description, case-insensitively for ASCII letters. The same pattern
  // is bound three times.
  if (auto q = ctx.query("q")) {
    std::string like = "%" + *q + "%";
    std::transform(like.begin(), like.end(), like.begin(), [](unsigned char c) { return std::tolower(c); });
    sql += " AND (LOWER(e.title) LIKE ? OR LOWER(e.location) LIKE ? OR LOWER(e.description) LIKE ?)";
    for (int i = 0; i < 3; ++i) params.emplace_back(like);
  }
  auto rows = ctx.db().query(sql, params);

  struct Found {
    std::int64_t start, end;
    const Event* event;
  };
  std::vector<Event> events;
  // `events` is filled completely before `found` takes pointers into it, so the vector never
  // reallocates while those pointers are in use.
  events.reserve(rows.rows.size());
  for (const auto& r : rows.rows) events.push_back(event_of(r));
  std::vector<Found> found;
  // A series that cannot be expanded is left out of this reply alone: the others still show.
  std::vector<std::string> warnings;
  for (const auto& e : events) {
    Expansion x;
    try {
      // Each series is asked for at most the room left plus one, so going over the cap is detected
      // instead of silently cut. Example: with 4990 found the limit is 11; an eleventh occurrence
      // brings found to 5001 and the request fails.
      x = expand(series_of(ctx, e), from, to, kMaxOccurrences + 1 - std::min(found.size(), kMaxOccurrences));
    } catch (const std::range_error&) {
      warnings.push_back("La serie «" + e.title +
                         "» ha troppe ripetizioni da calcolare: non è mostrata; correggerne "
                         "la regola.");
      continue;
    } catch (const std::invalid_argument&) {
      warnings.push_back("La regola di ripetizione di «" + e.title + "» non è leggibile: non è mostrata; correggerla.");
      continue;
    }
    for (const auto& o : x.occurrences) found.push_back({o.start, o.end, &e});
    // Too many occurrences fail the whole request rather than return an incomplete range.
    if (x.overflow || found.size() > kMaxOccurrences)
      throw ApiError(400, "too_many_occurrences",
                     "L'intervallo contiene più di " + std::to_string(kMaxOccurrences) +
                         " occorrenze: restringere il periodo, la ricerca o i calendari.");
  }
  // Earlier start first; at equal starts the later end comes first (a and b swap places for end),
  // then the lower event id. Example: two 09:00 events ending at 10:00 and 11:00 list the 11:00
  // one first.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.start, b.end, a.event->id) < std::tie(b.start, a.end, b.event->id);
  });
  json::array out;
  // `limit` cuts only the page; the total below still counts everything found.
  for (std::size_t i = 0; i < found.size() && i < static_cast<std::size_t>(limit); ++i) {
    const Found& f = found[i];
    const Event& e = *f.event;
    out.push_back(json::object{{"event_id", e.id},
                               {"calendar_id", e.calendar_id},
                               {"start_at", utc_iso(f.start)},
                               {"end_at", utc_iso(f.end)},
                               {"all_day", e.all_day},
                               {"title", e.title},
                               {"location", e.location},
                               {"color", e.calendar_color},
                               {"status", e.status},
                               {"recurring", !e.rrule.empty()},
                               {"attendees_count", e.attendees_count},
                               {"attachments_count", e.attachments_count},
                               {"calendar_name", e.calendar_name}});
  }
  http::Response reply = json_reply(std::move(out));
  // Every occurrence of the range is counted: a page cut by `limit` says how many there are.
  reply.headers.emplace_back("X-Total-Count", std::to_string(found.size()));
  if (!warnings.empty()) {
    // The reply stays a list: what was left out travels in a header, as JSON with its text escaped.
    json::array w;
    for (auto& x : warnings) w.emplace_back(x);
    // A JSON array of the warning texts, made pure ASCII by ascii_json.
    reply.headers.emplace_back("X-Warnings", ascii_json(w));
  }
  return reply;
}

http::Response get_one(RequestContext& ctx) { return json_reply(detail(ctx, readable(ctx, ctx.id_param()))); }

// Everything runs inside ctx.write. The input is checked, the target calendar must be managed, and
// the new event gets a fresh uid of 32 token characters plus "@keldra". It is read back so the
// audit and the reply show the stored row.
http::Response create(RequestContext& ctx) {
  const json::object& body = ctx.body();
  return json_reply(ctx.write([&] {
    EventInput in = input_of(ctx, body, nullptr);
    target_calendar(ctx, in.calendar_id);
    std::int64_t id = insert_event(ctx, in, crypto::random_token().substr(0, 32) + "@keldra");
    Event made = readable(ctx, id);
    audit_change(ctx, "CREATE", nullptr, &made);
    return detail(ctx, made);
  }),
                    201);
}

// Required on every update, as an integer.
std::int64_t version_of(const json::object& body) {
  const json::value* v = body.if_contains("version");
  if (!v || !v->is_int64()) throw ApiError::validation("version", "Manca la versione dell'evento.");
  return v->as_int64();
}

http::Response update(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  const json::object& body = ctx.body();
  return json_reply(ctx.write([&] {
    Event before = editable(ctx, id);
    std::string scope = scope_of(ctx, body);
    std::int64_t version = version_of(body);
    // A stale version is refused before any input is parsed; update_row checks it again in SQL.
    if (version != before.version) throw ApiError::stale_version();
    EventInput in = input_of(ctx, body, &before);
    // Moving to another calendar is allowed only for a whole master or plain event, and the new
    // calendar must be managed too.
    if (in.calendar_id != before.calendar_id) {
      if (before.master_id || (scope != "all"))
        throw ApiError::validation("calendar_id", "Un'occorrenza si sposta di calendario solo con tutta la serie.");
      target_calendar(ctx, in.calendar_id);
    }
    // An override is always edited as itself, whatever scope was sent.
    if (before.master_id) {
      // One occurrence changed on its own stays one occurrence of its series.
      if (!in.rrule.empty())
        throw ApiError::validation("rrule", "Un'occorrenza di una serie non ha una regola propria.");
      scope = "all";
    }
    // "this" makes a new override row that shares the series' uid and has the occurrence start as
    // its recurrence id.
    if (scope == "this") {
      std::int64_t occurrence = occurrence_of(ctx, body, before);
      // Without a new start_at, the override takes the occurrence's slot with the series' length.
      // Example: a one-hour series edited for the occurrence at 08:00Z gets 08:00Z–09:00Z.
      if (!body.contains("start_at")) {
        std::int64_t length = in.end - in.start;
        in.start = occurrence;
        in.end = occurrence + length;
      }
      in.rrule.clear();
      // The override stays in the series' calendar and has no rule of its own.
      in.calendar_id = before.calendar_id;
      // When the body has no list, the series' attendees are copied, so the override starts with
      // the same people.
      if (!in.attendees) {
        std::vector<Attendee> copied;
        for (const auto& a : attendees_of(ctx, before.id)) {
          const json::object& o = a.as_object();
          copied.push_back(
              {o.at("user_id").is_int64() ? std::optional<std::int64_t>(o.at("user_id").as_int64()) : std::nullopt,
               std::string(o.at("name").as_string()), std::string(o.at("email").as_string()),
               std::string(o.at("role").as_string()), std::string(o.at("status").as_string())});
        }
        in.attendees = std::move(copied);
      }
      std::int64_t made_id = insert_event(ctx, in, before.uid, before.id, utc_iso(occurrence));
      Event made = readable(ctx, made_id);
      audit_change(ctx, "CREATE", nullptr, &made, {{"series_id", before.id}, {"recurrence_id", utc_iso(occurrence)}});
      return detail(ctx, made);
    }
    // "following" on the first occurrence is the same as "all" and falls through to the code
    // below.
    if (scope == "following") {
      std::int64_t occurrence = occurrence_of(ctx, body, before);
      Series old_series = series_of(ctx, before);
      if (occurrence != old_series.start) {
        // The series ends before this occurrence; a new one carries it and the following ones.
        if (body.contains("start_at") == false) {
          std::int64_t length = in.end - in.start;
          in.start = occurrence;
          in.end = occurrence + length;
        }
        // Applies only when the body keeps the old rule. Exclusions are cleared from `whole`, so
        // skipped occurrences still count. Example: COUNT=10 with three occurrences before the
        // split gives COUNT=7, and the result never drops below 1. Only the COUNT=n part, up to
        // the next ';', is replaced.
        if (!body.contains("rrule")) {
          // A COUNT of the old rule counts from the old start: the new series keeps the remainder.
          std::size_t count_at = in.rrule.find("COUNT=");
          if (count_at != std::string::npos) {
            // std::stoll reads the digits after "COUNT=" and stops at the ';' that follows them.
            std::int64_t total = std::stoll(in.rrule.substr(count_at + 6));
            Series whole = old_series;
            whole.excluded.clear();
            std::int64_t before_split = static_cast<std::int64_t>(
                expand(whole, whole.start, occurrence, kMaxOccurrences * 40).occurrences.size());
            std::size_t end = in.rrule.find(';', count_at);
            in.rrule.replace(count_at, end == std::string::npos ? std::string::npos : end - count_at,
                             "COUNT=" + std::to_string(std::max<std::int64_t>(1, total - before_split)));
          }
        }
        // Later overrides and exclusions are collected before the cut, while the old rule still
        // produces those starts.
        Departures later = departures(ctx, before.id, occurrence);
        // The old series keeps only the occurrences before the split.
        std::string cut = rule_ending_before(old_series, occurrence);
        ctx.db().query("UPDATE calendar_event SET rrule = ?, updated_at = ?, version = version + 1 WHERE id = ?",
                       {cut, now_utc_iso(), before.id});
        // The same copy of attendees as for "this", read straight from the table.
        if (!in.attendees) {
          auto r = ctx.db().query(
              "SELECT user_id, name, email, role, status FROM calendar_attendee WHERE event_id = ? "
              "ORDER BY position, id",
              {before.id});
          std::vector<Attendee> copied;
          for (const auto& a : r.rows) copied.push_back({a.opt_integer(0), a.text(1), a.text(2), a.text(3), a.text(4)});
          in.attendees = std::move(copied);
        }
        // The new series gets a fresh uid: it is a separate event and a separate remote file.
        std::int64_t made_id = insert_event(ctx, in, crypto::random_token().substr(0, 32) + "@keldra");
        // The old rule re-anchored at the split occurrence is the reference carry_departures
        // shifts from. That occurrence is also new_series' start when start_at was not sent.
        Series anchored = old_series;
        anchored.start = occurrence;
        Series new_series{in.start, in.end, in.all_day, in.time_zone, in.rrule, {}};
        carry_departures(ctx, later, before.id, anchored, made_id, new_series);
        Event cut_series = readable(ctx, before.id);
        // Two audit entries: the old series as cut, and the new one as created with a link back.
        audit_change(ctx, "UPDATE", &before, &cut_series, {{"split_at", utc_iso(occurrence)}});
        Event made = readable(ctx, made_id);
        audit_change(ctx, "CREATE", nullptr, &made, {{"split_from", before.id}});
        return detail(ctx, made);
      }
      // From the first occurrence on is the whole series.
    }
    // Both are read before update_row, since afterwards series_of and departures would see the new
    // row.
    Series old_series = series_of(ctx, before);
    Departures all = before.rrule.empty() ? Departures{} : departures(ctx, before.id);
    update_row(ctx, before.id, in, version);
    // If the rule was removed, overrides and exclusions are dropped. If start, rule, zone or
    // all-day changed, they follow the new series. Otherwise they are left untouched.
    if (!all.moved.empty() || !all.excluded.empty()) {
      Series new_series{in.start, in.end, in.all_day, in.time_zone, in.rrule, {}};
      if (in.rrule.empty()) {
        // No longer a series: its changed occurrences go with the rule.
        for (const auto& [moved_id, r] : all.moved) delete_rows(ctx, moved_id);
        ctx.db().query("DELETE FROM calendar_exclusion WHERE event_id = ?", {before.id});
      } else if (old_series.start != new_series.start || before.rrule != in.rrule || before.time_zone != in.time_zone ||
                 before.all_day != in.all_day) {
        carry_departures(ctx, all, before.id, old_series, before.id, new_series);
      }
    }
    Event after = readable(ctx, before.id);
    audit_change(ctx, "UPDATE", &before, &after);
    return detail(ctx, after);
  }));
}

// Any override of that start is deleted first, so the occurrence vanishes entirely, and the
// exclusion insert can be repeated harmlessly. The version bump makes the exported sequence rise,
// and audit_change marks the series for sending.
void exclude_occurrence(RequestContext& ctx, const Event& series, std::int64_t occurrence) {
  std::string start = utc_iso(occurrence);
  auto moved =
      ctx.db().query("SELECT id FROM calendar_event WHERE master_id = ? AND recurrence_id = ?", {series.id, start});
  for (const auto& r : moved.rows) delete_rows(ctx, r.integer(0));
  ctx.db().query("INSERT INTO calendar_exclusion (event_id, occurrence_start) VALUES (?, ?) ON CONFLICT DO NOTHING",
                 {series.id, start});
  ctx.db().query("UPDATE calendar_event SET updated_at = ?, version = version + 1 WHERE id = ?",
                 {now_utc_iso(), series.id});
  Event after = readable(ctx, series.id);
  audit_change(ctx, "UPDATE", &series, &after, {{"excluded", start}});
}

// Needs the series to be editable and the start to be one of its occurrences.
http::Response exclude(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  const json::object& body = ctx.body();
  return json_reply(ctx.write([&] {
    Event series = editable(ctx, id);
    exclude_occurrence(ctx, series, occurrence_of(ctx, body, series));
    return detail(ctx, readable(ctx, id));
  }));
}

http::Response remove(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  json::object body;
  // A DELETE carries no body, so the occurrence start comes from the query string and is put in a
  // body object for occurrence_of and scope_of.
  if (auto start = ctx.query("occurrence_start")) body["occurrence_start"] = *start;
  ctx.write([&] {
    Event e = editable(ctx, id);
    std::string scope = scope_of(ctx, body);
    // Whatever the scope, deleting an override removes its row and then excludes its start from
    // the series; each step writes its own audit entry.
    if (e.master_id) {
      // Deleting an occurrence changed on its own leaves that occurrence out of its series.
      Event series = readable(ctx, *e.master_id);
      delete_rows(ctx, e.id);
      audit_change(ctx, "DELETE", &e, nullptr);
      exclude_occurrence(ctx, series, millis(e.recurrence_id));
      return;
    }
    // "this" leaves the occurrence out of the series without deleting the series.
    if (scope == "this") return exclude_occurrence(ctx, e, occurrence_of(ctx, body, e));
    // "following" from a later occurrence drops the overrides and exclusions from that start on,
    // then cuts the rule before it. From the first occurrence it falls through to deleting
    // everything.
    if (scope == "following") {
      std::int64_t occurrence = occurrence_of(ctx, body, e);
      Series s = series_of(ctx, e);
      if (occurrence != s.start) {
        Departures later = departures(ctx, e.id, occurrence);
        for (const auto& [moved_id, r] : later.moved) delete_rows(ctx, moved_id);
        for (const auto& start : later.excluded)
          ctx.db().query("DELETE FROM calendar_exclusion WHERE event_id = ? AND occurrence_start = ?", {e.id, start});
        ctx.db().query("UPDATE calendar_event SET rrule = ?, updated_at = ?, version = version + 1 WHERE id = ?",
                       {rule_ending_before(s, occurrence), now_utc_iso(), e.id});
        Event after = readable(ctx, e.id);
        audit_change(ctx, "UPDATE", &e, &after, {{"deleted_from", utc_iso(occurrence)}});
        return;
      }
    }
    // Whole deletion: overrides first, then the event, each queuing its remote copy for deletion.
    for (const auto& [moved_id, r] : departures(ctx, e.id).moved) delete_rows(ctx, moved_id);
    delete_rows(ctx, e.id);
    audit_change(ctx, "DELETE", &e, nullptr);
  });
  return no_content();
}

// sequence is the version minus one; exclusions are read in sorted order; attendee user ids are
// not carried into the file.
IcsEvent ics_of(RequestContext& ctx, const Event& e) {
  IcsEvent out{.uid = e.uid,
               .start = millis(e.start_at),
               .end = millis(e.end_at),
               .all_day = e.all_day,
               .time_zone = e.time_zone,
               .title = e.title,
               .description = e.description,
               .location = e.location,
               .url = e.url,
               .categories = e.categories,
               .status = e.status,
               .busy = e.busy,
               .rrule = e.rrule,
               .organizer_name = e.organizer_name,
               .organizer_email = e.organizer_email,
               .sequence = e.version - 1,
               .reminder_minutes = e.reminder_minutes};
  if (!e.recurrence_id.empty()) out.recurrence_id = millis(e.recurrence_id);
  auto ex = ctx.db().query(
      "SELECT occurrence_start FROM calendar_exclusion WHERE event_id = ? ORDER BY occurrence_start", {e.id});
  for (const auto& r : ex.rows) out.excluded.push_back(millis(r.text(0)));
  for (const auto& a : attendees_of(ctx, e.id)) {
    const json::object& o = a.as_object();
    out.attendees.push_back({std::string(o.at("name").as_string()), std::string(o.at("email").as_string()),
                             std::string(o.at("role").as_string()), std::string(o.at("status").as_string())});
  }
  return out;
}

// The event as a file for other calendar programs: a series with the occurrences it changed.
http::Response ics(RequestContext& ctx) {
  // The export is audited inside ctx.write, even though the route only reads.
  Event e = readable(ctx, ctx.id_param());
  std::vector<IcsEvent> events{ics_of(ctx, e)};
  if (!e.rrule.empty())
    for (const auto& [moved_id, r] : departures(ctx, e.id).moved)
      if (auto moved = find_event(ctx, moved_id)) events.push_back(ics_of(ctx, *moved));
  ctx.write([&] {
    AuditEntry entry{"EXPORT", "calendar", "Event", e.id, e.title};
    entry.changes["format"] = "ics";
    ctx.audit(entry);
  });
  return file_reply(to_ics(events, now_unix_millis()), "text/calendar; charset=utf-8", e.title + ".ics");
}

}  // namespace

// Unlike find_event, load applies no company or visibility condition. An override or a missing
// event gives nullopt: only masters and plain events make a file, with their overrides appended.
std::optional<SeriesFile> series_file(RequestContext& ctx, std::int64_t id) {
  auto load = [&](std::int64_t which) -> std::optional<Event> {
    auto r = ctx.db().query(std::string(kEventColumns) + "WHERE e.id = ?", {which});
    if (r.empty()) return std::nullopt;
    return event_of(r.first());
  };
  auto e = load(id);
  if (!e || e->master_id) return std::nullopt;
  // href and etag are read separately because kEventColumns does not select them.
  auto remote = ctx.db().query("SELECT remote_href, etag FROM calendar_event WHERE id = ?", {id});
  SeriesFile out{
      e->id, e->version, e->uid, e->title, remote.first().text(0), remote.first().text(1), {ics_of(ctx, *e)}};
  if (!e->rrule.empty())
    for (const auto& [moved_id, r] : departures(ctx, e->id).moved)
      if (auto moved = load(moved_id)) out.events.push_back(ics_of(ctx, *moved));
  return out;
}

// Clearing remote_href first means delete_rows queues no remote deletion for these rows.
void delete_series(RequestContext& ctx, std::int64_t id) {
  ctx.db().query("UPDATE calendar_event SET remote_href = '' WHERE id = ? OR master_id = ?", {id, id});
  for (const auto& [moved_id, r] : departures(ctx, id).moved) delete_rows(ctx, moved_id);
  delete_rows(ctx, id);
}

// Detail under the read rule; event_for_edit below also requires the right to edit.
json::object event_detail(RequestContext& ctx, std::int64_t id) { return detail(ctx, readable(ctx, id)); }
json::object event_for_edit(RequestContext& ctx, std::int64_t id) { return detail(ctx, editable(ctx, id)); }

void register_event_routes(Router& router) {
  router.add("GET", "/calendar/events", Access::permission_code(kEventRead), list);
  router.add("GET", "/calendar/events/{id}", Access::permission_code(kEventRead), get_one);
  router.add("POST", "/calendar/events", Access::permission_code(kEventCreate), create);
  router.add("PUT", "/calendar/events/{id}", Access::permission_code(kEventUpdate), update);
  router.add("DELETE", "/calendar/events/{id}", Access::permission_code(kEventDelete), remove);
  router.add("GET", "/calendar/events/{id}/ics", Access::permission_code(kEventRead), ics);
  // Leaving out one occurrence needs either the delete code or the update code.
  router.add("POST", "/calendar/events/{id}/exclude", Access::permission_code(kEventDelete).or_permission(kEventUpdate),
             exclude);
}

}  // namespace keldra::calendar
