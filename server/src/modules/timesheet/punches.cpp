// Punches: the user's own status, punching in and out (position, NFC tag or none), manual
// corrections, the register, voiding and deleting. The server's clock is the punch time.
#include <boost/json.hpp>
#include <cmath>
#include <tuple>

#include "core/api_error.hpp"
#include "core/audience.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/timesheet/timesheet.hpp"
#include "modules/timesheet/zone.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/collection.hpp"
#include "resource/values.hpp"

namespace keldra::timesheet {
namespace {

namespace json = boost::json;

// Both durations are in milliseconds, matching the unix-millis instants used throughout.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 86'400'000;
// The register shows this many days; corrections reach no further back.
constexpr std::int64_t kRegisterDays = 30;
// Upper length for every free text read from a body: client_kind, nfc_tag, notes and reason.
constexpr std::size_t kMaxText = 500;

// Permission codes checked by the routes, the collection layer and the choices reply.
const std::string kPunch = "timesheet.punch.create";
const std::string kRead = "timesheet.punch.read";
const std::string kManage = "timesheet.punch.manage";
const std::string kDelete = "timesheet.punch.delete";
const std::string kApprove = "timesheet.entry.approve";

// Ends with a space so callers can append "WHERE ..." directly. The left join to asset_resource
// gives null person names when a punch has no person.
constexpr const char* kPunchColumns =
    "SELECT p.id, p.kind, p.punched_at, p.location_id, p.location_code, p.location_name, p.method, p.client_kind, "
    "p.latitude, p.longitude, p.accuracy_m, p.in_area, p.distance_m, p.notes, p.voided_at, p.void_reason, p.user_id, "
    "p.person_id, u.username, u.first_name, u.last_name, r.name AS person_first_name, r.lastname AS person_last_name "
    "FROM timesheet_punch p JOIN users u ON u.id = p.user_id LEFT JOIN asset_resource r ON r.id = p.person_id ";

// Trimming avoids a stray space when one part is empty; both empty give "".
std::string joined_name(const std::string& first, const std::string& last) {
  return resource::trimmed(first + " " + last);
}

// opt turns a SQL NULL into JSON null and otherwise calls the given reader. full_name prefers the
// user's own name and falls back to the linked person's name only when the user's is empty.
// site_name repeats location_name.
json::object punch_json(const db::Row& r) {
  auto opt = [&r](const char* c, auto read) { return r.is_null(c) ? json::value(nullptr) : json::value(read(c)); };
  auto real = [&r](const char* c) { return r.real(c); };
  auto integer = [&r](const char* c) { return r.integer(c); };
  std::string full_name = joined_name(r.text("first_name"), r.text("last_name"));
  if (full_name.empty()) full_name = joined_name(r.text("person_first_name"), r.text("person_last_name"));
  return {{"id", r.integer("id")},
          {"kind", r.text("kind")},
          {"punched_at", r.text("punched_at")},
          {"location_id", opt("location_id", integer)},
          {"location_code", r.text("location_code")},
          {"location_name", r.text("location_name")},
          {"site_name", r.text("location_name")},
          {"method", r.text("method")},
          {"client_kind", r.text("client_kind")},
          {"latitude", opt("latitude", real)},
          {"longitude", opt("longitude", real)},
          {"accuracy_m", opt("accuracy_m", real)},
          {"in_area", opt("in_area", [&r](const char* c) { return r.boolean(c); })},
          {"distance_m", opt("distance_m", integer)},
          {"notes", r.text("notes")},
          {"voided_at", opt("voided_at", [&r](const char* c) { return r.text(c); })},
          {"void_reason", r.text("void_reason")},
          {"user_id", r.integer("user_id")},
          {"person_id", opt("person_id", integer)},
          {"username", r.text("username")},
          {"full_name", full_name}};
}

// Scoped to the caller's company, so an id belonging to another company yields nullopt, the same
// as a missing id.
std::optional<json::object> find_punch(RequestContext& ctx, std::int64_t id) {
  auto r = ctx.db().query(std::string(kPunchColumns) + "WHERE p.id = ? AND p.company_id = ?", {id, ctx.company_id()});
  if (r.empty()) return std::nullopt;
  return punch_json(r.first());
}

// An unparseable punched_at counts as 0, the epoch.
std::int64_t millis_of(const json::object& punch) {
  return parse_utc_iso(punch.at("punched_at").as_string()).value_or(0);
}

// "entrata del 13/12/2026 08:02 · AR#P101 Pretrattamento", as people read a punch in messages.
std::string describe(const json::object& punch) {
  // Any kind other than "IN" reads as an exit.
  std::string out = punch.at("kind") == "IN" ? "entrata" : "uscita";
  out += " del " + local_date_time(millis_of(punch));
  std::string where = resource::trimmed(std::string(punch.at("location_code").as_string()) + " " +
                                        std::string(punch.at("location_name").as_string()));
  // The place is omitted when both code and name are empty, as for a manual punch with no
  // location.
  if (!where.empty()) out += " · " + where;
  return out;
}

// The user's punch that counts just before (or, with `after`, just after) an instant; voided ones
// no longer count.
std::optional<json::object> neighbour(RequestContext& ctx, std::int64_t user_id, std::int64_t at, bool after) {
  // "Before" includes a punch at exactly the instant (<=); "after" is strictly later. Ordering by
  // id as well picks the latest-inserted of several punches sharing a timestamp, or the earliest
  // one after.
  std::string sql = std::string(kPunchColumns) +
                    "WHERE p.company_id = ? AND p.user_id = ? AND p.voided_at IS NULL AND " +
                    (after ? "p.punched_at > ? ORDER BY p.punched_at, p.id"
                           : "p.punched_at <= ? ORDER BY p.punched_at DESC, p.id DESC") +
                    " LIMIT 1";
  auto r = ctx.db().query(sql, {ctx.company_id(), user_id, utc_iso(at)});
  if (r.empty()) return std::nullopt;
  return punch_json(r.first());
}

// Entries and exits alternate, at least a minute apart: a repeat is a double tap or a forgotten
// punch, and either way the person must see the punch that is already there.
void check_sequence(RequestContext& ctx, std::int64_t user_id, const std::string& kind, std::int64_t at,
                    bool check_next) {
  // A neighbour of the same kind always conflicts. Otherwise a gap under one minute in either
  // direction conflicts. Example: last punch IN at 08:00:00, new OUT at 08:00:40, gap 40 000 ms <
  // 60 000 ms, rejected.
  auto check = [&](const std::optional<json::object>& other, const char* which) {
    if (!other) return;
    std::int64_t gap = std::llabs(at - millis_of(*other));
    if (other->at("kind").as_string() == kind)
      throw ApiError::conflict(std::string(which) + " timbratura è già un'" + (kind == "IN" ? "entrata" : "uscita") +
                               ": " + describe(*other) + ". Entrata e uscita si alternano.");
    if (gap < kMinute)
      throw ApiError::conflict("Meno di un minuto dalla timbratura " + describe(*other) +
                               ": timbratura non registrata.");
  };
  // Live punches are stamped now, so only the previous one is checked. Manual ones may land
  // between two existing punches, so check_next also checks the following one.
  check(neighbour(ctx, user_id, at, false), check_next ? "La precedente" : "L'ultima");
  if (check_next) check(neighbour(ctx, user_id, at, true), "La successiva");
}

// kind must be exactly the string "IN" or "OUT"; case and type are not relaxed.
std::string required_kind(const json::object& body) {
  const json::value* k = body.if_contains("kind");
  if (!k || !k->is_string() || (k->as_string() != "IN" && k->as_string() != "OUT"))
    throw ApiError::validation("kind", "Il tipo di timbratura è IN (entrata) o OUT (uscita).");
  return std::string(k->as_string());
}

// Absent and explicit null mean the same thing. Any JSON number, integer or real, is accepted as a
// double.
std::optional<double> optional_number(const json::object& body, const char* name, const char* label) {
  const json::value* v = body.if_contains(name);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) throw ApiError::validation(name, std::string("La ") + label + " deve essere un numero.");
  return v->to_number<double>();
}

struct Position {
  double latitude, longitude, accuracy_m;
};

// All three absent means no reading. Coordinates are required in pairs: a lone latitude fails on
// "longitude". A position without accuracy is rejected, but accuracy alone fails on "latitude".
std::optional<Position> position_of(const json::object& body) {
  auto lat = optional_number(body, "latitude", "latitudine");
  auto lon = optional_number(body, "longitude", "longitudine");
  auto acc = optional_number(body, "accuracy_m", "precisione");
  if (!lat && !lon && !acc) return std::nullopt;
  if (!lat || !lon)
    throw ApiError::validation(lat ? "longitude" : "latitude",
                               "Indicare sia la latitudine sia la longitudine, o nessuna delle due.");
  if (*lat < -90 || *lat > 90) throw ApiError::validation("latitude", "La latitudine deve stare tra -90 e 90.");
  if (*lon < -180 || *lon > 180) throw ApiError::validation("longitude", "La longitudine deve stare tra -180 e 180.");
  if (!acc)
    throw ApiError::validation("accuracy_m", "Con la posizione va indicata la sua precisione (accuracy_m, in metri).");
  if (*acc < 0) throw ApiError::validation("accuracy_m", "La precisione della posizione non può essere negativa.");
  return Position{*lat, *lon, *acc};
}

// An empty client_kind is allowed and stored as "".
std::string client_kind_of(const json::object& body) {
  std::string kind = body::checked_text(body, "client_kind", {.label = "client_kind", .max = kMaxText});
  if (!kind.empty() && kind != "DESKTOP" && kind != "MOBILE")
    throw ApiError::validation("client_kind", "Il tipo di client è DESKTOP o MOBILE.");
  return kind;
}

// The id must belong to one of the company's areas or lines, so ids of other assets are rejected.
// The returned pointer points into locations and is valid only while that vector lives.
const WorkLocation* chosen_location(const json::object& body, const std::vector<WorkLocation>& locations) {
  const json::value* v = body.if_contains("location_id");
  if (!v || v->is_null()) return nullptr;
  if (!v->is_int64()) throw ApiError::validation("location_id", "Il luogo di lavoro si indica con il suo id.");
  for (const auto& l : locations)
    if (l.id == v->as_int64()) return &l;
  throw ApiError::validation("location_id", "Luogo di lavoro non trovato: si timbra su un'area o una linea.");
}

// A tag UID as readers print it, in capitals without separators (as work zones keep it).
std::string normalised_tag(const std::string& text) {
  // Colons, hyphens and spaces are dropped and hex letters uppercased, e.g. "04:a2-1f" becomes
  // "04A21F". Empty input yields "", which callers treat as no tag.
  std::string tag;
  for (char c : text) {
    if (c == ':' || c == '-' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw ApiError::validation("nfc_tag", "Il tag NFC deve essere un UID esadecimale (cifre 0-9 e lettere A-F).");
    tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return tag;
}

// Without a chosen location: among the zones the reading falls in, the most precise one (smallest
// radius, own position before an inherited one); when it falls in none, the zone with the nearest edge.
const WorkLocation* nearest_location(const std::vector<WorkLocation>& locations, const Position& at) {
  // Ranks are compared as tuples: inside beats outside. Among inside zones the smaller radius
  // wins; among outside ones the shorter distance to the edge. Then own position beats inherited,
  // then centre distance. Example, both outside: A radius 50 at 80 m gives 30, B radius 20 at 40 m
  // gives 20, so B wins. With strict <, ties keep the earlier, lower code. Returns null when no
  // location has a position.
  const WorkLocation* best = nullptr;
  std::tuple<int, double, int, double> best_rank;
  for (const auto& l : locations) {
    if (!l.latitude) continue;
    double d = distance_m(at.latitude, at.longitude, *l.latitude, *l.longitude);
    auto radius = static_cast<double>(l.radius_m);
    bool inside = check_zone(d, at.accuracy_m, radius).in_area.value_or(false);
    std::tuple<int, double, int, double> rank{inside ? 0 : 1, inside ? radius : d - radius, l.own_geo ? 0 : 1, d};
    if (!best || rank < best_rank) {
      best = &l;
      best_rank = rank;
    }
  }
  return best;
}

// Yields a person only if the user's resource belongs to the same company; a null resource_id
// gives nullopt through opt_integer.
std::optional<std::int64_t> linked_person(RequestContext& ctx) {
  auto r = ctx.db().query(
      "SELECT u.resource_id FROM users u JOIN asset_resource r ON r.id = u.resource_id AND r.company_id = ? "
      "WHERE u.id = ?",
      {ctx.company_id(), ctx.user().id});
  return r.empty() ? std::nullopt : r.first().opt_integer(0);
}

// A punch is news to the person who punched and to those who manage punches.
Audience audience_of(const json::object& punch) { return Audience{punch.at("user_id").as_int64(), kManage}; }

// The fields written to the audit log, read from punch_json output, which always sets each of
// them.
json::object audited_values(const json::object& p) {
  json::object out;
  for (const char* f : {"kind", "punched_at", "location_code", "method", "latitude", "longitude", "accuracy_m",
                        "in_area", "distance_m", "notes"})
    out[f] = p.at(f);
  return out;
}

// The name falls back to the username when neither user nor person has one.
std::string repr(const json::object& p) {
  std::string who = std::string(p.at("full_name").as_string());
  if (who.empty()) who = std::string(p.at("username").as_string());
  return who + ", " + describe(p);
}

// Inserts, then re-reads the row so the audit entry, the announcement and the reply all show the
// stored values as punch_json renders them. Every audited field is logged as a change from null.
json::object record_new(RequestContext& ctx, const NewPunch& p) {
  std::int64_t id = insert_punch(ctx.db(), p);
  json::object punch = *find_punch(ctx, id);
  AuditEntry e{"CREATE", "timesheet", "Punch", id, repr(punch)};
  for (const auto& [k, v] : audited_values(punch)) record_change(e, k, json::value(nullptr), v);
  ctx.audit(e);
  ctx.announce(with_audience("/timesheet/punches/" + std::to_string(id), audience_of(punch)));
  return punch;
}

// Body fields are validated before the write starts. The punch time is always the server's clock,
// never a value from the body.
http::Response punch(RequestContext& ctx) {
  const json::object& body = ctx.body();
  std::string client_kind = client_kind_of(body);
  std::string tag = normalised_tag(body::checked_text(body, "nfc_tag", {.label = "Tag NFC", .max = kMaxText}));
  // With a tag, any position and kind in the body are not read: presence and kind come from the
  // tag.
  std::optional<Position> position = tag.empty() ? position_of(body) : std::nullopt;
  std::string kind = tag.empty() ? required_kind(body) : std::string();
  json::object created = ctx.write([&]() {
    NewPunch p;
    p.company_id = ctx.company_id();
    p.user_id = ctx.user().id;
    p.person_id = linked_person(ctx);
    p.punched_at = now_unix_millis();
    p.client_kind = client_kind;
    auto locations = work_locations(ctx.db(), ctx.company_id());
    p.location = chosen_location(body, locations);
    if (!tag.empty()) {
      // Touching the site's tag is being there; the tag names the site and presence the kind.
      const WorkLocation* tagged = nullptr;
      // The loop does not break, so if two locations share a tag, the last one in code order is
      // used.
      for (const auto& l : locations)
        if (l.nfc_tag == tag) tagged = &l;
      if (!tagged) throw ApiError::validation("nfc_tag", "Il tag NFC " + tag + " non è associato a un'area o linea.");
      // Comparing pointers works because both point into the same locations vector.
      if (p.location && p.location != tagged)
        throw ApiError::validation("nfc_tag", "Il tag NFC appartiene a " + tagged->code + ", non al luogo scelto.");
      p.location = tagged;
      auto last = neighbour(ctx, p.user_id, p.punched_at, false);
      // The kind is inferred: OUT if the last non-voided punch up to now is an entry, otherwise
      // IN. This includes the case with no punch at all. A same-kind conflict cannot arise, but
      // the one-minute check still applies.
      p.kind = last && last->at("kind") == "IN" ? "OUT" : "IN";
      p.method = "NFC";
      p.in_area = true;
    } else if (position) {
      p.kind = kind;
      p.method = "GPS";
      p.latitude = position->latitude;
      p.longitude = position->longitude;
      p.accuracy_m = position->accuracy_m;
      // Can stay null when no location has a position; the punch is then stored with GPS data but
      // no location or zone result.
      if (!p.location) p.location = nearest_location(locations, *position);
      // A chosen location with no position of its own or inherited gets no zone check, leaving
      // in_area and distance_m null.
      if (p.location && p.location->latitude) {
        double d = distance_m(position->latitude, position->longitude, *p.location->latitude, *p.location->longitude);
        ZoneCheck z = check_zone(d, position->accuracy_m, static_cast<double>(p.location->radius_m));
        p.in_area = z.in_area;
        // The distance is stored, rounded to whole metres, only when check_zone reports one
        // outside the zone.
        if (z.outside_m) p.distance_m = std::llround(*z.outside_m);
      }
    } else {
      // No reading: the person was told it is recorded as a manual punch.
      p.kind = kind;
      p.method = "MANUAL";
    }
    // Runs after location and kind are settled, inside the write callback, so a conflict throws
    // before insert_punch is reached.
    check_sequence(ctx, p.user_id, p.kind, p.punched_at, false);
    return record_new(ctx, p);
  });
  return json_reply(std::move(created), 201);
}

// The time, notes and window are validated before the write. The time comes from the body, but
// only within the last kRegisterDays days and never in the future.
http::Response manual(RequestContext& ctx) {
  const json::object& body = ctx.body();
  std::string kind = required_kind(body);
  const json::value* at = body.if_contains("punched_at");
  // A non-string punched_at is treated like an unparseable one.
  std::optional<std::int64_t> when = at && at->is_string() ? parse_iso_instant(at->as_string()) : std::nullopt;
  if (!when)
    throw ApiError::validation("punched_at",
                               "Data e ora della timbratura in formato ISO-8601 con fuso orario "
                               "(es. 2026-12-13T08:30:00+01:00 o 2026-12-13T07:30:00Z).");
  std::string notes = body::checked_text(body, "notes", {.label = "Motivo", .max = kMaxText});
  if (notes.empty()) throw ApiError::validation("notes", "Il motivo della correzione è obbligatorio.");
  std::int64_t now = now_unix_millis();
  if (*when > now) throw ApiError::validation("punched_at", "Non si timbra in anticipo: data e ora sono nel futuro.");
  // 30 days is 2 592 000 000 ms back from the server's now.
  if (*when < now - kRegisterDays * kDay)
    throw ApiError::validation("punched_at", "Le correzioni arrivano fino a " + std::to_string(kRegisterDays) +
                                                 " giorni fa: per date precedenti rivolgersi al responsabile.");
  json::object created = ctx.write([&]() {
    NewPunch p;
    p.company_id = ctx.company_id();
    p.user_id = ctx.user().id;
    p.person_id = linked_person(ctx);
    p.kind = kind;
    p.punched_at = *when;
    auto locations = work_locations(ctx.db(), ctx.company_id());
    p.location = chosen_location(body, locations);
    p.method = "MANUAL";
    // Unlike punch, client_kind is validated here inside the write.
    p.client_kind = client_kind_of(body);
    p.notes = notes;
    // Both neighbours are checked. Example: IN 08:00 and OUT 17:00 exist; a manual IN at 12:00
    // finds the previous punch is already IN and is rejected.
    check_sequence(ctx, p.user_id, p.kind, p.punched_at, true);
    return record_new(ctx, p);
  });
  return json_reply(std::move(created), 201);
}

// Hours between entries and exits that fall within today; an entry still open runs until now.
double hours_today(const json::array& recent, std::int64_t day_start, std::int64_t now) {
  // Pairs each entry with the next exit. Extra entries while one is open, and exits with none
  // open, are ignored. Each pair is clipped to day_start. Example: IN 22:00 yesterday, OUT 06:00,
  // then IN 08:00 still open at 10:30 gives 6 h + 2.5 h = 8.5.
  std::int64_t worked = 0;
  std::optional<std::int64_t> open;
  for (const auto& v : recent) {
    const json::object& p = v.as_object();
    std::int64_t t = millis_of(p);
    if (p.at("kind") == "IN") {
      if (!open) open = t;
    } else if (open) {
      // Clamping to 0 drops a pair that ended before the day began.
      worked += std::max<std::int64_t>(0, t - std::max(*open, day_start));
      open.reset();
    }
  }
  if (open) worked += std::max<std::int64_t>(0, now - std::max(*open, day_start));
  // Rounded to two decimals of an hour.
  return std::round(static_cast<double>(worked) / 3'600'000.0 * 100) / 100;
}

http::Response me(RequestContext& ctx) {
  std::int64_t now = now_unix_millis();
  // Looking back one fixed day from day_start catches an entry opened the evening before.
  std::int64_t day_start = business_day_start(now);
  json::array recent, today;
  // Yesterday too: a shift that began before midnight counts from midnight.
  auto rows =
      ctx.db().query(std::string(kPunchColumns) +
                         "WHERE p.company_id = ? AND p.user_id = ? AND p.voided_at IS NULL AND p.punched_at >= ? "
                         "ORDER BY p.punched_at, p.id",
                     {ctx.company_id(), ctx.user().id, utc_iso(day_start - kDay)});
  for (const auto& r : rows.rows) {
    json::object p = punch_json(r);
    // today lists only punches since the day start; recent also keeps the earlier ones so
    // hours_today can pair them.
    if (millis_of(p) >= day_start) today.push_back(p);
    recent.push_back(std::move(p));
  }
  // Presence comes from the last punch at any date, not limited to the query window, so an entry
  // left open for days still reads as present.
  auto last = neighbour(ctx, ctx.user().id, now, false);
  bool present = last && last->at("kind") == "IN";
  return json_reply(json::object{{"present", present},
                                 {"hours_today", hours_today(recent, day_start, now)},
                                 {"last", last ? json::value(*last) : json::value(nullptr)},
                                 {"today", std::move(today)}});
}

// Each flag answers for the caller only.
http::Response choices(RequestContext& ctx) {
  return json_reply(json::object{{"can_approve_entries", ctx.can(kApprove)},
                                 {"can_manage_punches", ctx.can(kManage)},
                                 {"can_delete_punches", ctx.can(kDelete)}});
}

// Lists only active users of the company, sorted case-insensitively by last name, first name, then
// username.
http::Response people(RequestContext& ctx) {
  json::array out;
  auto rows = ctx.db().query(
      "SELECT id, first_name, last_name, username FROM users WHERE company_id = ? AND is_active = ? "
      "ORDER BY LOWER(last_name), LOWER(first_name), LOWER(username)",
      {ctx.company_id(), true});
  for (const auto& r : rows.rows)
    out.push_back(
        json::object{{"id", r.integer(0)}, {"full_name", joined_name(r.text(1), r.text(2))}, {"username", r.text(3)}});
  return json_reply(std::move(out));
}

// Without manage, the list is forced to the caller's own punches, and asking for another user is
// forbidden. Managers may filter by a user or see everyone. Voided punches are included, limited
// to the last kRegisterDays days.
http::Response register_list(RequestContext& ctx) {
  bool everyone = ctx.can(kManage);
  std::optional<std::int64_t> user_id = ctx.query_int("user_id");
  if (user_id && *user_id != ctx.user().id) {
    if (!everyone) throw ApiError::forbidden("Si vedono solo le proprie timbrature.");
    // An id outside the company gives 404 rather than an empty list.
    if (ctx.db().query("SELECT 1 FROM users WHERE id = ? AND company_id = ?", {*user_id, ctx.company_id()}).empty())
      throw ApiError::not_found("Utente non trovato.");
  }
  if (!everyone) user_id = ctx.user().id;
  std::string sql = std::string(kPunchColumns) + "WHERE p.company_id = ? AND p.punched_at >= ?";
  db::Params params{ctx.company_id(), utc_iso(now_unix_millis() - kRegisterDays * kDay)};
  if (user_id) {
    sql += " AND p.user_id = ?";
    params.push_back(*user_id);
  }
  json::array out;
  auto rows = ctx.db().query(sql + " ORDER BY p.punched_at DESC, p.id DESC", params);
  for (const auto& r : rows.rows) out.push_back(punch_json(r));
  return json_reply(std::move(out));
}

// Voiding keeps the punch in the register, struck through, with the reason; it no longer counts.
json::value void_punch(RequestContext& ctx, const json::object& record, const json::object& body) {
  std::int64_t id = record.at("id").as_int64();
  std::string reason = body::checked_text(body, "reason", {.label = "Motivo", .max = kMaxText});
  if (reason.empty()) throw ApiError::validation("reason", "Per annullare una timbratura serve il motivo.");
  // Re-reads the punch by id for its current state before checking and changing it.
  auto before = find_punch(ctx, id);
  // Voiding twice is a conflict, so the first reason and time are kept.
  if (!before->at("voided_at").is_null()) throw ApiError::conflict("La timbratura è già annullata.");
  std::string now = now_utc_iso();
  // voided_by records the caller, and the version is bumped along with updated_at.
  ctx.db().query(
      "UPDATE timesheet_punch SET voided_at = ?, void_reason = ?, voided_by = ?, updated_at = ?, version = version + 1 "
      "WHERE id = ? AND company_id = ?",
      {now, reason, ctx.user().id, now, id, ctx.company_id()});
  AuditEntry e{"UPDATE", "timesheet", "Punch", id, repr(*before)};
  record_change(e, "voided_at", json::value(nullptr), json::value(now));
  record_change(e, "void_reason", json::value(""), json::value(reason));
  ctx.audit(e);
  // Returns the punch as stored after the update.
  return *find_punch(ctx, id);
}

// Removes the row for good. The audit entry records every audited field going to null, and the
// punch's owner and managers are told.
http::Response delete_punch(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  ctx.write([&] {
    auto before = find_punch(ctx, id);
    if (!before) throw ApiError::not_found("Timbratura non trovata.");
    ctx.db().query("DELETE FROM timesheet_punch WHERE id = ? AND company_id = ?", {id, ctx.company_id()});
    AuditEntry e{"DELETE", "timesheet", "Punch", id, repr(*before)};
    for (const auto& [k, v] : audited_values(*before)) record_change(e, k, v, json::value(nullptr));
    ctx.audit(e);
    ctx.announce(with_audience("/timesheet/punches/" + std::to_string(id), audience_of(*before)));
  });
  return no_content();
}

}  // namespace

// Binary search over the two days before the instant for the first moment with the same local
// date; the loop ends at one-second precision. hi always lies on that date, so rounding hi down to
// a whole second gives local midnight as unix millis.
std::int64_t business_day_start(std::int64_t unix_millis) {
  // The business zone is never more than a day off UTC: search the second the date changes.
  std::string day = local_date(unix_millis);
  std::int64_t lo = unix_millis - 2 * kDay, hi = unix_millis;
  while (hi - lo > 1000) {
    std::int64_t mid = lo + (hi - lo) / 2;
    (local_date(mid) == day ? hi : lo) = mid;
  }
  return hi / 1000 * 1000;
}

// opt maps an empty optional to NULL. Location code and name are copied into the row, so the punch
// keeps them whatever later happens to the asset.
std::int64_t insert_punch(db::Connection& conn, const NewPunch& p) {
  auto opt = [](const auto& v) -> db::Param {
    if (!v) return db::Null{};
    return *v;
  };
  db::Param location_id = p.location ? db::Param(p.location->id) : db::Param(db::Null{});
  auto r = conn.query(
      "INSERT INTO timesheet_punch (company_id, user_id, person_id, kind, punched_at, location_id, location_code, "
      "location_name, method, client_kind, latitude, longitude, accuracy_m, in_area, distance_m, notes, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {p.company_id, p.user_id, opt(p.person_id), p.kind, utc_iso(p.punched_at), location_id,
       p.location ? p.location->code : std::string(), p.location ? p.location->description : std::string(), p.method,
       p.client_kind, opt(p.latitude), opt(p.longitude), opt(p.accuracy_m), opt(p.in_area), opt(p.distance_m), p.notes,
       now_utc_iso(), now_utc_iso()});
  // The new id comes from RETURNING.
  return r.first().integer(0);
}

// Every field is read-only and the generic list and write routes are off. Through the layer, a
// punch can only be read, or voided with manage.
std::shared_ptr<resource::Collection> punch_collection() {
  using resource::Field;
  auto c = std::make_shared<resource::Collection>();
  c->path = "/timesheet/punches";
  c->table = "timesheet_punch";
  c->permission = "timesheet.punch";
  c->also_read_by = {kPunch, kManage};
  c->app = "timesheet";
  c->model = "Punch";
  c->label_field = "punched_at";
  // Punches are made by punching (the server's clock) and corrected by new ones: no field is
  // written through the layer, which reads them, voids them and keeps them to their owner.
  const std::pair<const char*, const char*> texts[] = {{"kind", "Tipo"},
                                                       {"location_code", "Codice luogo"},
                                                       {"location_name", "Luogo"},
                                                       {"method", "Modo"},
                                                       {"client_kind", "Client"},
                                                       {"notes", "Note"},
                                                       {"void_reason", "Motivo dell'annullamento"}};
  for (const auto& [name, label] : texts) c->fields.push_back(Field::text(name, label).mark_read_only());
  c->fields.push_back(Field::date_time("punched_at", "Ora").mark_read_only());
  c->fields.push_back(Field::date_time("voided_at", "Annullata il").mark_read_only());
  const std::pair<const char*, const char*> integers[] = {
      {"user_id", "Utente"}, {"person_id", "Persona"}, {"location_id", "Luogo"}, {"distance_m", "Distanza (m)"}};
  for (const auto& [name, label] : integers)
    c->fields.push_back(Field::integer(name, label).mark_read_only().mark_nullable());
  const std::pair<const char*, const char*> reals[] = {
      {"latitude", "Latitudine"}, {"longitude", "Longitudine"}, {"accuracy_m", "Precisione (m)"}};
  for (const auto& [name, label] : reals) c->fields.push_back(Field::real(name, label).mark_read_only());
  c->fields.push_back(Field::boolean("in_area", "Nell'area").mark_read_only().mark_nullable());
  // Listing, creating and deleting go through register_list, punch, manual and delete_punch.
  c->routes = {.list = false, .create = false, .update = false, .remove = false};
  // Each reads their own punches; those who manage punches read everyone's, here and in history.
  c->visible = [](RequestContext& ctx) -> std::optional<resource::RowCondition> {
    if (ctx.can(kManage)) return std::nullopt;
    return resource::RowCondition{"user_id = ?", {ctx.user().id}};
  };
  c->audience = [](const json::object& punch) -> std::optional<Audience> { return audience_of(punch); };
  c->actions = {{"void", kManage, void_punch}};
  return c;
}

void register_punch_routes(Router& router) {
  // Only about the caller: every signed-in user may ask what they may do.
  router.add("GET", "/timesheet/choices", Access::signed_in(), choices);
  router.add("GET", "/timesheet/me", Access::permission_code(kPunch), me);
  router.add("POST", "/timesheet/punch", Access::permission_code(kPunch), punch);
  router.add("POST", "/timesheet/punches/manual", Access::permission_code(kPunch), manual);
  // The people picker serves managers and approvers, not those who only punch.
  router.add("GET", "/timesheet/people", Access::permission_code(kManage).or_permission(kApprove), people);
  // Each reads their own punches; those who manage punches read everyone's.
  router.add("GET", "/timesheet/punches", Access::permission_code(kManage).or_permission(kPunch).or_permission(kRead),
             register_list);
  // Deleting needs its own permission; manage alone only allows voiding.
  router.add("DELETE", "/timesheet/punches/{id}", Access::permission_code(kDelete), delete_punch);
  resource::register_collection(router, punch_collection());
}

}  // namespace keldra::timesheet
