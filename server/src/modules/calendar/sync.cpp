// Two-way synchronisation of a calendar with a remote CalDAV (or Nextcloud) calendar, on request
// and periodically on the scheduler. Remote changes come in first (by sync token, or by comparing
// ETags), then local deletions and changes go out with If-Match. Where both sides changed the
// same event the remote version wins and the local one is kept in the audit log. Network calls
// never run inside a database transaction, and one calendar's failure is recorded on it alone.
#include <boost/json.hpp>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "core/api_error.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/scheduler.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"
#include "http/router.hpp"
#include "modules/calendar/caldav.hpp"
#include "modules/calendar/calendar.hpp"
#include "modules/calendar/ics.hpp"
#include "modules/calendar/recurrence.hpp"
#include "modules/documenti/documents.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::calendar {
namespace {

namespace json = boost::json;

// Limits for checked: an event lasting more than 400 days, that is 34,560,000,000 ms, is refused
// on import.
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kMaxEventDays = 400;
// Calendars the periodic job synchronises at the same time: a slow peer holds one of them only.
constexpr std::size_t kParallelCalendars = 4;

// The only values kept for event status, attendee role and attendee status; one_of replaces
// anything else with a default.
const char* const kStatuses[] = {"CONFIRMED", "TENTATIVE", "CANCELLED"};
const char* const kRoles[] = {"REQ-PARTICIPANT", "OPT-PARTICIPANT", "NON-PARTICIPANT", "CHAIR"};
const char* const kAttendeeStatuses[] = {"NEEDS-ACTION", "ACCEPTED", "DECLINED", "TENTATIVE", "DELEGATED"};

// Matching is exact and case-sensitive, so a status "tentative" is not found and becomes the
// fallback "CONFIRMED".
template <std::size_t N>
std::string one_of(const std::string& v, const char* const (&list)[N], const char* fallback) {
  for (const char* x : list)
    if (v == x) return v;
  return fallback;
}

// Cuts to at most `max` bytes, not characters, without splitting a UTF-8 sequence: it steps back
// while the byte at the cut is a continuation byte (10xxxxxx). For "caffè" (6 bytes, è is two
// bytes) and max 5, s[5] is a continuation byte, so the cut moves to 4 and the result is "caff".
std::string clipped(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  return s;
}

// Counters of one synchronisation run plus the messages gathered on the way; to_json is the reply
// body of the manual sync route.
struct Result {
  std::int64_t pulled = 0, pushed = 0, deleted_local = 0, deleted_remote = 0, conflicts = 0;
  std::vector<std::string> errors;
  json::object to_json() const {
    json::array e;
    for (const auto& x : errors) e.push_back(json::value(x));
    return {{"pulled", pulled},
            {"pushed", pushed},
            {"deleted_local", deleted_local},
            {"deleted_remote", deleted_remote},
            {"conflicts", conflicts},
            {"errors", std::move(e)}};
  }
};

// Calendars being synchronised by this process: a second run of the same one waits its turn.
std::mutex running_mutex;
// Ids of calendars with a run in progress in this process, read and changed only under
// running_mutex by Running.
std::set<std::int64_t> running;

// Claims a calendar for the lifetime of the object: `held` is true only when this object inserted
// the id, and the destructor erases it only then, so a refused claim never releases another run's
// entry. sync_now answers 409 on a refused claim; the scheduler skips the calendar.
struct Running {
  std::int64_t id;
  bool held;
  explicit Running(std::int64_t calendar) : id(calendar) {
    std::lock_guard lock(running_mutex);
    held = running.insert(id).second;
  }
  ~Running() {
    if (!held) return;
    std::lock_guard lock(running_mutex);
    running.erase(id);
  }
};

// One calendar_calendar row as a sync needs it: `sealed` is the stored password in sealed form,
// `token` the sync token of the last successful pull, `timezone` the default for remote events
// without a known zone.
struct Target {
  std::int64_t id = 0, company_id = 0;
  std::string name, mode, url, user, sealed, token, timezone;
};

// Columns are read in the order of Target's fields; no row gives nullopt.
std::optional<Target> load_target(db::Connection& db, std::int64_t id) {
  auto r = db.query(
      "SELECT id, company_id, name, sync_mode, caldav_url, caldav_user, caldav_password, sync_token, timezone "
      "FROM calendar_calendar WHERE id = ?",
      {id});
  if (r.empty()) return std::nullopt;
  const db::Row& row = r.first();
  return Target{row.integer(0), row.integer(1), row.text(2), row.text(3), row.text(4),
                row.text(5),    row.text(6),    row.text(7), row.text(8)};
}

}  // namespace

// ---- accounts ---------------------------------------------------------------------------------

std::optional<caldav::Account> archive_account(Services& services) {
  // An account exists only when document storage is NEXTCLOUD and its address, user and password
  // are all filled in.
  documents::StorageConfig c = documents::current_config(services);
  if (c.backend != "NEXTCLOUD" || c.nextcloud_url.empty() || c.nextcloud_user.empty() || c.nextcloud_password.empty())
    return std::nullopt;
  // The archive names the user's files folder; calendars live under the same server.
  std::string base = c.nextcloud_url;
  // Everything from "/remote.php/" on is cut, then trailing slashes, so
  // "host/remote.php/dav/files/anna/" becomes "host".
  if (auto at = base.find("/remote.php/"); at != std::string::npos) base.resize(at);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return caldav::Account{base, {c.nextcloud_user, c.nextcloud_password}};
}

// Accepts only the DAV root, the user's principal and the user's calendars on the archive's own
// server; the user segment is compared with a trailing slash, so user "anna" does not reach
// "calendars/annabel/".
bool archive_lends_to(const caldav::Account& archive, const std::string& url) {
  // The archive's account serves its user's calendars on its own server, nothing else there (its
  // files least of all): the DAV root and that user's principal and calendars.
  std::string key = caldav::href_key(url);
  // "calendars/anna/../../files/anna/" would climb out (the client squashes dot segments).
  for (std::size_t at = key.find("/."); at != std::string::npos; at = key.find("/.", at + 1)) {
    // A segment that is "." or ".." (followed by the end, "/" or "?") refuses the address;
    // "/.well-known" passes because the character after the dot is "w".
    std::string_view rest = std::string_view(key).substr(at + 2);
    if (rest.empty() || rest[0] == '/' || rest[0] == '?' || (rest[0] == '.' && (rest.size() == 1 || rest[1] == '/')))
      return false;
  }
  // Backslashes are refused outright, whatever they would mean to the remote server.
  if (key.find('\\') != std::string::npos) return false;
  // The key is built from href_key of the archive's base address, so it compares with `key`, which
  // went through the same function.
  std::string dav = caldav::href_key(archive.url) + "/remote.php/dav/";
  const std::string& user = archive.credentials.user;
  // The DAV root itself, with or without its final slash.
  if (key == dav || key + "/" == dav) return true;
  for (const std::string& under : {dav + "principals/users/" + user + "/", dav + "calendars/" + user + "/"})
    if (key.starts_with(under) || key + "/" == under) return true;
  return false;
}

// The lent account carries the archive's credentials for `url`; `permits` captures a copy of the
// archive, so it can check every address passed to it against archive_lends_to after the caller's
// object is gone.
caldav::Account lent_account(const caldav::Account& archive, const std::string& url, bool private_allowed) {
  caldav::Account a{url, archive.credentials, private_allowed, {}};
  a.permits = [archive](const std::string& to) { return archive_lends_to(archive, to); };
  return a;
}

// An address that already contains "/remote.php/" is kept as given; otherwise "host/" becomes
// "host/remote.php/dav/".
std::string nextcloud_dav(const std::string& url) {
  if (url.find("/remote.php/") != std::string::npos) return url;
  std::string base = url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/remote.php/dav/";
}

namespace {

// The account a stored calendar synchronises with.
caldav::Account stored_account(Services& services, const Target& t) {
  // Default: the stored address and user with an empty password, filled in below when a sealed one
  // exists.
  caldav::Account a{t.url, {t.user, {}}, services.config.peer_private_hosts, {}};
  // A Nextcloud calendar without its own user borrows the archive's account, and only for
  // addresses the archive lends; either refusal throws CalDavError, which run_sync records as this
  // calendar's error.
  if (t.mode == "NEXTCLOUD" && t.user.empty()) {
    auto archive = archive_account(services);
    if (!archive)
      throw caldav::CalDavError("L'archivio documenti non usa più Nextcloud: indicare utente e password per le app.");
    // The archive's password goes only to its user's calendars on the archive's own server.
    if (!archive_lends_to(*archive, t.url))
      throw caldav::CalDavError(
          "Il calendario remoto non è tra i calendari dell'account Nextcloud dell'archivio documenti: indicare "
          "utente e password per le app.");
    return lent_account(*archive, t.url, services.config.peer_private_hosts);
  }
  // Unsealing fails, for example, after the server key changed; that stops the run instead of
  // connecting with an empty password.
  if (!t.sealed.empty()) {
    auto opened = services.secrets.open(t.sealed);
    if (!opened)
      throw caldav::CalDavError(
          "La password salvata non si può più leggere (chiave del server cambiata): reinserirla.");
    a.credentials.password = *opened;
  }
  return a;
}

// ---- applying what came from the remote side ---------------------------------------------------

struct LocalRow {
  // A series master (master_id NULL) as held locally; `dirty` marks a local change not yet stored
  // on the remote side.
  std::int64_t id = 0, version = 0;
  std::string uid, title, href, etag;
  bool dirty = false;
};

std::vector<LocalRow> local_series(db::Connection& db, std::int64_t calendar) {
  auto r = db.query(
      "SELECT id, version, uid, title, remote_href, etag, dirty FROM calendar_event "
      "WHERE calendar_id = ? AND master_id IS NULL",
      {calendar});
  std::vector<LocalRow> out;
  for (const auto& row : r.rows)
    out.push_back({row.integer(0), row.integer(1), row.text(2), row.text(3), row.text(4), row.text(5), row.boolean(6)});
  return out;
}

// The local version of a series as the audit log keeps it when the remote side replaces it.
json::object snapshot(db::Connection& db, std::int64_t id) {
  // Gives an empty object when the row no longer exists; reminder_minutes is JSON null when unset.
  auto r = db.query(
      "SELECT title, description, location, url, categories, all_day, start_at, end_at, time_zone, status, busy, "
      "rrule, reminder_minutes, version FROM calendar_event WHERE id = ?",
      {id});
  if (r.empty()) return {};
  const db::Row& row = r.first();
  auto reminder = row.opt_integer(12);
  return {{"title", row.text(0)},
          {"description", row.text(1)},
          {"location", row.text(2)},
          {"url", row.text(3)},
          {"categories", row.text(4)},
          {"all_day", row.boolean(5)},
          {"start_at", row.text(6)},
          {"end_at", row.text(7)},
          {"time_zone", row.text(8)},
          {"status", row.text(9)},
          {"busy", row.boolean(10)},
          {"rrule", row.text(11)},
          {"reminder_minutes", reminder ? json::value(*reminder) : json::value(nullptr)},
          {"version", row.integer(13)}};
}

// Writes an audit entry with parent Calendar and "source": "sync" (overwriting any "source" in
// `changes`), then announces the changed event.
void audit_sync(RequestContext& ctx, const char* operation, std::int64_t id, const std::string& title,
                std::int64_t calendar, json::object changes) {
  AuditEntry e{operation, "calendar", "Event", id, title};
  e.parent_model = "Calendar";
  e.parent_id = calendar;
  e.changes = std::move(changes);
  e.changes["source"] = "sync";
  ctx.audit(e);
  ctx.announce(announced_event(ctx, id, calendar));
}

// A remote event after checked, with its rule already normalised and adapted by rule_for_series.
struct Checked {
  IcsEvent e;
  std::string rrule;
};

// A remote event as this server keeps events; the reason when it cannot be kept.
std::variant<Checked, std::string> checked(IcsEvent e, const Target& t) {
  // Messages name the event by title, or by uid when the title is empty.
  std::string label = e.title.empty() ? e.uid : e.title;
  // The remote event is rejected unless it starts no earlier than 1900-01-01 and ends no later
  // than 2199-12-31.
  if (e.start < *parse_utc_iso("1900-01-01T00:00:00Z") || e.end > *parse_utc_iso("2199-12-31T00:00:00Z"))
    return "«" + label + "» cade fuori dagli anni 1900–2199: non importato.";
  if (e.end - e.start > kMaxEventDays * kDayMs)
    return "«" + label + "» dura più di " + std::to_string(kMaxEventDays) + " giorni: non importato.";
  // A refused rule rejects the whole event with the rule's own message.
  auto rule = normalised_rule(e.rrule);
  if (auto* err = std::get_if<RuleError>(&rule)) return "«" + label + "»: " + err->message + " Non importato.";
  // The zone is replaced before rule_for_series and too_costly use it, so an unknown remote zone
  // falls back to the calendar's zone.
  if (!known_time_zone(e.time_zone)) e.time_zone = t.timezone;
  std::string rrule = rule_for_series(std::get<std::string>(rule), e.all_day, e.time_zone);
  // The cost check runs on the adapted rule, the one that would be stored.
  if (auto costly = too_costly(Series{e.start, e.end, e.all_day, e.time_zone, rrule, {}}))
    return "«" + label + "»: " + costly->message + " Non importato.";
  // Field limits are in bytes; an empty title is stored as "(senza titolo)".
  e.title = clipped(e.title.empty() ? "(senza titolo)" : e.title, 200);
  e.description = clipped(e.description, 10'000);
  e.location = clipped(e.location, 500);
  if (!valid_web_url(e.url)) e.url.clear();
  if (!valid_email(e.organizer_email)) e.organizer_email.clear();
  e.categories = clipped(e.categories, 500);
  e.status = one_of(e.status, kStatuses, "CONFIRMED");
  // A reminder outside 0 to 40,320 minutes (28 days) is dropped rather than clamped.
  if (e.reminder_minutes && (*e.reminder_minutes < 0 || *e.reminder_minutes > 40'320)) e.reminder_minutes.reset();
  // Attendees beyond the first 200 are dropped.
  if (e.attendees.size() > 200) e.attendees.resize(200);
  return Checked{std::move(e), rrule};
}

// Turns an absent optional into SQL NULL.
db::Param opt(std::optional<std::int64_t> v) { return v ? db::Param(*v) : db::Param(db::Null{}); }

// Users invited here without an e-mail travel by name: `by_name` gives them back their account.
using KnownByName = std::map<std::string, std::int64_t>;

// Attendee name to user id for the attendees of `event` that are linked to a user; with two
// attendees of the same name, emplace keeps the first.
KnownByName users_by_name(db::Connection& db, std::int64_t event) {
  KnownByName out;
  auto r = db.query("SELECT name, user_id FROM calendar_attendee WHERE event_id = ? AND user_id IS NOT NULL", {event});
  for (const auto& row : r.rows) out.emplace(row.text(0), row.integer(1));
  return out;
}

// Rows are written in remote order with consecutive positions; `users` links each user at most
// once per event, so a second attendee resolving to the same user is stored with a NULL user.
void write_attendees(RequestContext& ctx, std::int64_t event, const IcsEvent& e, std::int64_t company,
                     const KnownByName& by_name = {}) {
  int position = 0;
  std::set<std::int64_t> users;
  for (const auto& a : e.attendees) {
    std::optional<std::int64_t> user;
    // Without an e-mail the attendee can only be matched by name from `by_name`; with one, the
    // match is a case-insensitive e-mail within the company, ignoring users with an empty e-mail.
    if (a.email.empty()) {
      if (auto known = by_name.find(a.name); known != by_name.end() && users.insert(known->second).second)
        user = known->second;
    } else {
      auto u = ctx.db().query("SELECT id FROM users WHERE company_id = ? AND LOWER(email) = LOWER(?) AND email <> ''",
                              {company, a.email});
      if (!u.empty() && users.insert(u.first().integer(0)).second) user = u.first().integer(0);
    }
    ctx.db().query(
        "INSERT INTO calendar_attendee (event_id, user_id, name, email, role, status, position) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {event, opt(user), clipped(a.name, 200), clipped(a.email, 254), one_of(a.role, kRoles, "REQ-PARTICIPANT"),
         one_of(a.status, kAttendeeStatuses, "NEEDS-ACTION"), static_cast<std::int64_t>(position++)});
  }
}

// Inserts a remote event as a fresh, not dirty row; with `master` set it is a moved occurrence,
// stored without rule, href and etag because the master row speaks for the remote file.
std::int64_t insert_row(RequestContext& ctx, const Target& t, const Checked& c, std::optional<std::int64_t> master,
                        const std::string& href, const std::string& etag, const KnownByName& known = {}) {
  const IcsEvent& e = c.e;
  std::string now = now_utc_iso();
  auto r = ctx.db().query(
      "INSERT INTO calendar_event (company_id, calendar_id, uid, master_id, recurrence_id, title, description, "
      "location, url, categories, all_day, start_at, end_at, time_zone, status, busy, rrule, reminder_minutes, "
      "organizer_email, organizer_name, created_by_name, remote_href, etag, dirty, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {t.company_id,
       t.id,
       clipped(e.uid, 500),
       opt(master),
       e.recurrence_id ? db::Param(utc_iso(*e.recurrence_id)) : db::Param(db::Null{}),
       e.title,
       e.description,
       e.location,
       e.url,
       e.categories,
       e.all_day,
       utc_iso(e.start),
       utc_iso(e.end),
       e.time_zone,
       e.status,
       e.busy,
       master ? std::string() : c.rrule,
       opt(e.reminder_minutes),
       clipped(e.organizer_email, 254),
       clipped(e.organizer_name, 200),
       clipped(e.organizer_name.empty() ? e.organizer_email : e.organizer_name, 200),
       master ? std::string() : href,
       master ? std::string() : etag,
       false,
       now,
       now});
  // RETURNING id yields exactly one row for the inserted event, so first() is read unchecked.
  std::int64_t id = r.first().integer(0);
  write_attendees(ctx, id, e, t.company_id, known);
  return id;
}

// Upper-cases the body and looks for "BEGIN:VEVENT" at its start or after a newline; apply_remote
// uses it to tell a file without events, skipped quietly, from one whose events could not be
// parsed.
bool holds_event(const std::string& body) {
  std::string upper;
  upper.reserve(body.size());
  for (char c : body) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("\nBEGIN:VEVENT") != std::string::npos || upper.rfind("BEGIN:VEVENT", 0) == 0;
}

// Replaces (or creates) the local series that `href` holds with the remote one.
void apply_remote(RequestContext& ctx, const Target& t, const std::string& href, const std::string& etag,
                  const std::string& body, Result& res, bool conflict_known) {
  // Components without a time zone of their own get the calendar's.
  std::vector<IcsEvent> parsed = parse_ics(body, t.timezone);
  // A task, a journal entry: the collection may hold them, this calendar keeps events alone.
  if (parsed.empty() && !holds_event(body)) return;
  std::optional<Checked> master;
  std::vector<Checked> moved;
  // One rejected component rejects the whole file before anything is written, so a series is never
  // stored in part; a second component without recurrence_id is dropped.
  for (auto& e : parsed) {
    auto c = checked(std::move(e), t);
    if (auto* why = std::get_if<std::string>(&c)) {
      res.errors.push_back(*why);
      return;
    }
    Checked& ok = std::get<Checked>(c);
    if (!ok.e.recurrence_id && !master)
      master = std::move(ok);
    else if (ok.e.recurrence_id)
      moved.push_back(std::move(ok));
  }
  // Without a master, the first moved occurrence becomes a plain event and the remaining moved
  // ones are dropped at the end, since its rule is empty.
  if (!master) {
    // An invitation to one occurrence alone: kept as an event of its own.
    if (moved.empty()) {
      // The message shows only the last path segment of the href.
      res.errors.push_back("Evento remoto non leggibile: " + href.substr(href.rfind('/') + 1) + ".");
      return;
    }
    master = std::move(moved.front());
    master->e.recurrence_id.reset();
    moved.erase(moved.begin());
  }
  // The local side is found and rewritten inside one ctx.write, after all network work for this
  // file is done.
  ctx.write([&] {
    auto& db = ctx.db();
    std::string key = caldav::href_key(href);
    std::optional<LocalRow> local;
    // A local series matches by normalised href or by uid; when several match, the last one listed
    // wins.
    for (auto& row : local_series(db, t.id))
      if ((!row.href.empty() && caldav::href_key(row.href) == key) || row.uid == master->e.uid) local = row;
    std::int64_t id;
    KnownByName known;
    if (local) {
      // A conflict is either known by the caller (a refused If-Match on push) or shown by a local
      // change still marked dirty.
      bool conflict = conflict_known || local->dirty;
      json::object changes{{"remote_etag", etag}};
      if (conflict) {
        // Both sides changed it: the remote version wins, the local one stays here.
        changes["conflict"] = "remote_wins";
        changes["local_version"] = snapshot(db, local->id);
        ++res.conflicts;
      }
      // Moved occurrences are deleted and rebuilt from the remote file; the users they linked by
      // name are collected first, so rebuilt attendees without e-mail keep their accounts.
      auto overrides = db.query("SELECT id FROM calendar_event WHERE master_id = ?", {local->id});
      for (const auto& r : overrides.rows) {
        known.merge(users_by_name(db, r.integer(0)));
        remove_attachments(ctx, r.integer(0));
        db.query("DELETE FROM calendar_attendee WHERE event_id = ?", {r.integer(0)});
        db.query("DELETE FROM calendar_event WHERE id = ?", {r.integer(0)});
      }
      // Exclusions are replaced by the remote ones written after the update.
      db.query("DELETE FROM calendar_exclusion WHERE event_id = ?", {local->id});
      known.merge(users_by_name(db, local->id));
      db.query("DELETE FROM calendar_attendee WHERE event_id = ?", {local->id});
      const IcsEvent& e = master->e;
      // Overwrites the series with the remote version, clears dirty and bumps version, so a push
      // already in flight keeps the row dirty by its version check.
      db.query(
          "UPDATE calendar_event SET uid = ?, title = ?, description = ?, location = ?, url = ?, categories = ?, "
          "all_day = ?, start_at = ?, end_at = ?, time_zone = ?, status = ?, busy = ?, rrule = ?, "
          "reminder_minutes = ?, organizer_email = ?, organizer_name = ?, remote_href = ?, etag = ?, dirty = ?, "
          "updated_at = ?, version = version + 1 WHERE id = ?",
          {clipped(e.uid, 500),
           e.title,
           e.description,
           e.location,
           e.url,
           e.categories,
           e.all_day,
           utc_iso(e.start),
           utc_iso(e.end),
           e.time_zone,
           e.status,
           e.busy,
           master->rrule,
           opt(e.reminder_minutes),
           clipped(e.organizer_email, 254),
           clipped(e.organizer_name, 200),
           href,
           etag,
           false,
           now_utc_iso(),
           local->id});
      write_attendees(ctx, local->id, e, t.company_id, known);
      id = local->id;
      audit_sync(ctx, conflict ? "SYNC_CONFLICT" : "UPDATE", id, e.title, t.id, std::move(changes));
    } else {
      id = insert_row(ctx, t, *master, std::nullopt, href, etag);
      audit_sync(ctx, "CREATE", id, master->e.title, t.id, {{"remote_etag", etag}});
    }
    // ON CONFLICT DO NOTHING absorbs an exclusion listed twice in the remote file.
    for (std::int64_t x : master->e.excluded)
      db.query("INSERT INTO calendar_exclusion (event_id, occurrence_start) VALUES (?, ?) ON CONFLICT DO NOTHING",
               {id, utc_iso(x)});
    // Moved occurrences are kept only under a recurring master; they take the master's href and
    // etag only to pass insert_row's signature, which stores them empty.
    if (!master->rrule.empty())
      for (const auto& m : moved) insert_row(ctx, t, m, id, href, etag, known);
  });
  // Counts one pulled file, however many occurrences it held.
  ++res.pulled;
}

// The remote side deleted the series: it goes here too (a local change is kept in the audit log).
void delete_local(RequestContext& ctx, const Target& t, const LocalRow& row, Result& res) {
  // Dirty is read again inside the write because the row may have changed or gone since it was
  // listed; a row already gone is left as it is.
  ctx.write([&] {
    auto& db = ctx.db();
    auto still = db.query("SELECT dirty FROM calendar_event WHERE id = ?", {row.id});
    if (still.empty()) return;
    json::object changes{{"remote_href", row.href}};
    if (still.first().boolean(0)) {
      changes["conflict"] = "remote_wins";
      changes["local_version"] = snapshot(db, row.id);
      ++res.conflicts;
    } else {
      // The local version is kept in the audit log even without a conflict.
      changes["local_version"] = snapshot(db, row.id);
    }
    delete_series(ctx, row.id);
    audit_sync(ctx, "DELETE", row.id, row.title, t.id, std::move(changes));
  });
  ++res.deleted_local;
}

// The remote file name depends on the uid alone: the first 40 hex digits of its SHA-256 plus
// ".ics", so the same series always maps to the same member name.
std::string member_name(const std::string& uid) { return crypto::sha256_hex(uid).substr(0, 40) + ".ics"; }

// Stores the outcome on the calendar; the token is written only while caldav_url is still the
// address synchronised, so a token does not land on a calendar pointed elsewhere meanwhile.
void record(RequestContext& ctx, const Target& t, const std::string& status, const std::string& error,
            const std::optional<std::string>& token) {
  ctx.write([&] {
    if (token)
      ctx.db().query("UPDATE calendar_calendar SET sync_token = ? WHERE id = ? AND caldav_url = ?",
                     {*token, t.id, t.url});
    ctx.db().query(
        "UPDATE calendar_calendar SET last_sync_at = ?, last_sync_status = ?, last_sync_error = ? WHERE id = ?",
        {now_utc_iso(), status, clipped(error, 2000), t.id});
    ctx.announce(announced_calendar(ctx, t.id));
  });
}

// Order of a run: remote changes come in, then remote deletions apply here, then local deletions
// and local changes go out; the token advances only when every pulled change was read.
Result run_sync(RequestContext& ctx, const Target& t) {
  Result res;
  std::optional<std::string> token;
  try {
    // Any CalDavError from here on ends the run at the catch below, recorded as ERROR with the
    // token left unchanged.
    caldav::Account account = stored_account(ctx.services(), t);
    if (!caldav::usable_url(account.url)) throw caldav::CalDavError("Manca l'indirizzo del calendario remoto.");
    caldav::Changes changes = caldav::changes_since(account, t.token);

    // Remote → local.
    std::map<std::string, LocalRow> by_href;
    // Local series that have a remote file, keyed by normalised href.
    for (auto& row : local_series(ctx.db(), t.id))
      if (!row.href.empty()) by_href[caldav::href_key(row.href)] = row;
    // Deleted here since: the deletion below meets the remote change (If-Match) and settles it.
    std::set<std::string> deleted_here;
    auto gone =
        ctx.db().query("SELECT id, remote_href, etag FROM calendar_sync_deletion WHERE calendar_id = ?", {t.id});
    for (const auto& row : gone.rows) deleted_here.insert(caldav::href_key(row.text(1)));
    std::set<std::string> listed;
    std::vector<std::string> removed = changes.removed;
    for (const auto& m : changes.changed) {
      std::string key = caldav::href_key(m.href);
      listed.insert(key);
      // A change to a file deleted here is not applied; the conditional delete below finds the
      // ETag changed and brings the remote version back.
      if (deleted_here.count(key)) continue;
      auto local = by_href.find(key);
      // A file whose ETag equals the stored one is not fetched again.
      if (local != by_href.end() && !m.etag.empty() && local->second.etag == m.etag) continue;
      caldav::Resource r = caldav::fetch(account, m.href);
      // A listed file that has vanished by the time it is fetched counts as removed.
      if (r.status == 404) {
        removed.push_back(m.href);
        continue;
      }
      if (r.status != 200) {
        res.errors.push_back("Lettura di " + m.href.substr(m.href.rfind('/') + 1) + ": il server ha risposto " +
                             std::to_string(r.status) + ".");
        continue;
      }
      apply_remote(ctx, t, m.href, r.etag.empty() ? m.etag : r.etag, r.body, res, false);
    }
    // What could not be read is asked for again next time: the token stays where it was.
    bool pulled_all = res.errors.empty();
    // When the listing is complete, a local series whose href is not in it was deleted remotely.
    if (changes.complete)
      for (const auto& [key, row] : by_href)
        if (!listed.count(key)) removed.push_back(row.href);
    for (const auto& href : removed) {
      auto local = by_href.find(caldav::href_key(href));
      if (local != by_href.end()) delete_local(ctx, t, local->second, res);
    }

    // Local deletions → remote.
    for (const auto& row : gone.rows) {
      std::string href = row.text(1);
      long status = caldav::remove(account, href, row.text(2));
      // 412: the file changed remotely since; the remote version is fetched and stored again here.
      if (status == 412) {
        // Changed there since: the remote version wins and comes back.
        caldav::Resource r = caldav::fetch(account, href);
        if (r.status == 200) {
          ++res.conflicts;
          apply_remote(ctx, t, href, r.etag, r.body, res, false);
        }
      } else if (status >= 200 && status < 300) {
        ++res.deleted_remote;
      } else if (status != 404) {
        res.errors.push_back("Eliminazione sul server remoto non riuscita (" + std::to_string(status) + ").");
        continue;
      }
      ctx.write([&] { ctx.db().query("DELETE FROM calendar_sync_deletion WHERE id = ?", {row.integer(0)}); });
    }

    // Local changes → remote.
    auto dirty = ctx.db().query(
        "SELECT id FROM calendar_event WHERE calendar_id = ? AND master_id IS NULL AND dirty = ? ORDER BY id",
        {t.id, true});
    for (const auto& row : dirty.rows) {
      auto file = series_file(ctx, row.integer(0));
      if (!file) continue;
      // A series never sent gets a name derived from its uid under the calendar address and is
      // stored without If-Match.
      std::string href =
          file->remote_href.empty() ? caldav::member_url(t.url, member_name(file->uid)) : file->remote_href;
      caldav::Resource put = caldav::store(account, href, to_ics(file->events, now_unix_millis()),
                                           file->remote_href.empty() ? "" : file->etag);
      // 412: the stored ETag no longer matches; the remote side wins by replacing the local
      // series, or by deleting it when the file is gone.
      if (put.status == 412) {
        // Changed (or deleted) there since the last synchronisation: the remote side wins.
        caldav::Resource r = caldav::fetch(account, href);
        if (r.status == 200) {
          apply_remote(ctx, t, href, r.etag, r.body, res, true);
        } else if (r.status == 404) {
          ++res.conflicts;
          delete_local(ctx, t, {file->id, file->version, file->uid, file->title, href, file->etag, true}, res);
        }
        continue;
      }
      // The server's reply body, when it sent one, goes into the message.
      if (put.status < 200 || put.status >= 300) {
        res.errors.push_back("«" + file->title + "» non inviato: il server ha risposto " + std::to_string(put.status) +
                             (put.body.empty() ? "" : " (" + put.body + ")") + ".");
        continue;
      }
      // Without an ETag in the reply the next change could not be sent conditionally: ask for it.
      if (put.etag.empty()) put.etag = caldav::fetch(account, href).etag;
      // Dirty clears only if the version is still the one sent: sent at version 7 and edited
      // during the upload to 8, the series stays dirty for the next run.
      ctx.write([&] {
        // A change made while it travelled stays to be sent.
        ctx.db().query(
            "UPDATE calendar_event SET remote_href = ?, etag = ?, dirty = CASE WHEN version = ? THEN ? ELSE dirty END "
            "WHERE id = ?",
            {href, put.etag, file->version, false, file->id});
        ctx.announce(announced_event(ctx, file->id));
      });
      ++res.pushed;
    }
    // The token reported by the remote side becomes the stored one only here, after every stage
    // ran.
    if (pulled_all) token = changes.token;
  } catch (const caldav::CalDavError& e) {
    res.errors.push_back(e.what());
    record(ctx, t, "ERROR", e.what(), std::nullopt);
    return res;
  }
  // Messages are joined with "; " and record clips the result to 2000 bytes.
  std::string joined;
  for (const auto& e : res.errors) joined += (joined.empty() ? "" : "; ") + e;
  record(ctx, t, res.errors.empty() ? "OK" : "WARNING", joined, token);
  return res;
}

// ---- routes -----------------------------------------------------------------------------------

// The account a connection request names: typed credentials, the calendar's stored password
// when none is typed, or the archive's Nextcloud account.
caldav::Account requested_account(RequestContext& ctx) {
  // Reads mode, address, user and password from the request body; validation failures are
  // ApiErrors raised before any network call.
  const json::object& body = ctx.body();
  std::string mode = body::checked_text(body, "mode", {.max = 20});
  if (mode != "CALDAV" && mode != "NEXTCLOUD")
    throw ApiError::validation("mode", "Indicare il tipo di server: NEXTCLOUD o CALDAV.");
  std::string url = body::checked_text(body, "url", {.max = 2000}),
              user = body::checked_text(body, "user", {.max = 200});
  std::string password;
  if (const json::value* p = body.if_contains("password"); p && p->is_string()) password = std::string(p->as_string());
  // With calendar_id, the caller must be able to manage that calendar to reuse its stored
  // password.
  if (const json::value* id = body.if_contains("calendar_id"); id && !id->is_null()) {
    if (!id->is_int64()) throw ApiError::validation("calendar_id", "Il calendario si indica con il suo id.");
    auto c = visible_calendar(ctx, id->as_int64());
    if (!c) throw ApiError::not_found("Calendario non trovato.");
    if (!c->can_manage) throw ApiError::forbidden("Non puoi gestire questo calendario.");
    auto t = load_target(ctx.db(), c->id);
    // The stored password fills in only when none was typed and same_account accepts the requested
    // address and user against the stored ones; blank address and user count as the stored ones.
    if (password.empty() && !t->sealed.empty() &&
        http_client::same_account(t->url, t->user, url.empty() ? t->url : url, user.empty() ? t->user : user)) {
      // The stored password goes only to the server it was given for.
      if (user.empty()) user = t->user;
      // An unreadable stored password becomes empty, and the request then fails with "Indicare la
      // password".
      password = ctx.services().secrets.open(t->sealed).value_or("");
      if (url.empty()) url = t->url;
    }
  }
  bool private_allowed = ctx.services().config.peer_private_hosts;
  // Nextcloud with neither user nor password borrows the archive's account, its server address by
  // default, and only for addresses the archive lends.
  if (mode == "NEXTCLOUD" && user.empty() && password.empty()) {
    auto archive = archive_account(ctx.services());
    if (!archive)
      throw ApiError::validation(
          "user", "L'archivio documenti non usa Nextcloud: indicare indirizzo, utente e password per le app.");
    url = nextcloud_dav(url.empty() ? archive->url : url);
    if (!archive_lends_to(*archive, url))
      throw ApiError::validation("url",
                                 "L'account dell'archivio vale solo per i suoi calendari sul suo server Nextcloud.");
    return lent_account(*archive, url, private_allowed);
  }
  // A Nextcloud address without "/remote.php/" gets the DAV root appended.
  if (mode == "NEXTCLOUD" && !url.empty()) url = nextcloud_dav(url);
  if (url.empty()) throw ApiError::validation("url", "Indicare l'indirizzo del server.");
  if (!caldav::usable_url(url))
    throw ApiError::validation("url", "Indirizzo non valido: si accettano solo indirizzi http:// o https://.");
  if (user.empty()) throw ApiError::validation("user", "Indicare l'utente.");
  if (password.empty()) throw ApiError::validation("password", "Indicare la password.");
  // An account with typed or reused credentials and no address check of its own.
  return {url, {user, password}, private_allowed, {}};
}

// Failures of the remote server reach the client as 502 with the remote message.
ApiError peer_error(const caldav::CalDavError& e) { return ApiError(502, "caldav_error", e.what()); }

// Lists the remote calendars reachable with the requested account; requested_account's errors pass
// through, remote failures become 502.
http::Response discover(RequestContext& ctx) {
  caldav::Account a = requested_account(ctx);
  try {
    json::array out;
    for (const auto& c : caldav::discover(a))
      out.push_back(
          json::object{{"url", c.url}, {"name", c.name}, {"color", c.color}, {"supports_events", c.supports_events}});
    return json_reply(std::move(out));
  } catch (const caldav::CalDavError& e) {
    throw peer_error(e);
  }
}

// Creates a calendar on the remote server, named "Keldra" when no name is given, and audits it
// without a local id.
http::Response create_remote(RequestContext& ctx) {
  caldav::Account a = requested_account(ctx);
  std::string name = body::checked_text(ctx.body(), "name", {.max = 200});
  if (name.empty()) name = "Keldra";
  std::string color = body::checked_text(ctx.body(), "color", {.max = 9});
  try {
    std::string url = caldav::create_calendar(a, name, color);
    ctx.write([&] {
      AuditEntry e{"CREATE", "calendar", "RemoteCalendar", std::nullopt, name};
      e.changes["url"] = url;
      ctx.audit(e);
    });
    return json_reply(json::object{{"url", url}, {"name", name}}, 201);
  } catch (const caldav::CalDavError& e) {
    throw peer_error(e);
  }
}

// Manual run of one calendar: it must be visible, manageable and synchronised, and not already
// running in this process.
http::Response sync_now(RequestContext& ctx) {
  std::int64_t id = ctx.id_param();
  auto c = visible_calendar(ctx, id);
  if (!c) throw ApiError::not_found("Calendario non trovato.");
  if (!c->can_manage) throw ApiError::forbidden("Non puoi gestire questo calendario.");
  auto t = load_target(ctx.db(), id);
  if (!t || t->mode == "NONE")
    throw ApiError::validation("sync_mode", "Il calendario non è sincronizzato con un server remoto.");
  Running guard(id);
  // A refused claim answers 409 instead of waiting.
  if (!guard.held) throw ApiError(409, "sync_running", "La sincronizzazione di questo calendario è già in corso.");
  return json_reply(run_sync(ctx, *t).to_json());
}

// One calendar on the scheduler's behalf: its changes are the scheduler's in the audit log.
Result sync_as_scheduler(Services& services, const Target& t) {
  // A synthetic request and a superuser "scheduler" user of the calendar's company give run_sync
  // the context a route would, so audit entries name the scheduler.
  http::Request req;
  req.method = "POST";
  req.path = "/scheduler";
  req.target = req.path;
  req.remote_address = "scheduler";
  req.request_id = "scheduler-calendar-" + std::to_string(t.id) + "-" + std::to_string(now_unix_millis());
  req.headers.emplace_back("x-terminal-id", "SCHEDULER");
  RequestContext ctx(req, services);
  SessionUser system;
  system.username = "scheduler";
  system.is_active = true;
  system.is_superuser = true;
  system.company_id = t.company_id;
  ctx.set_user(system);
  ctx.set_company_id(t.company_id);
  return run_sync(ctx, t);
}

std::string sync_due(Services& services) {
  std::vector<Target> due;
  {
    // The connection is scoped to this block, so it is released before any calendar starts its
    // network work.
    auto conn = services.database->acquire();
    auto rows = conn->query(
        "SELECT id, sync_interval_minutes, last_sync_at, updated_at FROM calendar_calendar WHERE sync_mode <> 'NONE' "
        "ORDER BY id");
    std::int64_t now = now_unix_millis();
    for (const auto& r : rows.rows) {
      // A calendar never synchronised is always due.
      std::optional<std::int64_t> last = r.is_null(2) ? std::nullopt : parse_utc_iso(r.text(2));
      // Settings saved since the last run start one at once.
      bool saved_since = last && parse_utc_iso(r.text(3)).value_or(0) > *last;
      // Interval in minutes: with 30 and a last run at 10:00, the calendar is skipped until 10:30
      // unless its settings were saved after the last run.
      if (last && *last + r.integer(1) * 60'000 > now && !saved_since) continue;
      if (auto t = load_target(*conn, r.integer(0))) due.push_back(*t);
    }
  }
  std::size_t done = 0, failed = 0;
  // Calendars run in batches of four; each batch waits for all of its runs before the next starts.
  for (std::size_t from = 0; from < due.size(); from += kParallelCalendars) {
    std::vector<std::future<bool>> batch;
    for (std::size_t i = from; i < due.size() && i < from + kParallelCalendars; ++i)
      batch.push_back(std::async(std::launch::async, [&services, t = due[i]] {
        Running guard(t.id);
        // A calendar already running, for example by a manual sync, is skipped and counted as
        // done.
        if (!guard.held) return true;
        try {
          return sync_as_scheduler(services, t).errors.empty();
        } catch (const std::exception&) {
          // A database failure on one calendar leaves the others to run.
          return false;
        }
      }));
    // A run that returned warnings counts as failed, like one that threw.
    for (auto& f : batch) (f.get() ? done : failed)++;
  }
  if (due.empty()) return "nessun calendario da sincronizzare";
  return std::to_string(done) + " calendari sincronizzati, " + std::to_string(failed) + " con errori";
}

}  // namespace

// Both remote-account routes need calendar create or update permission; the manual sync needs
// update.
void register_sync_routes(Router& router) {
  router
      .add("POST", "/calendar/caldav/discover", Access::permission_code(kCalendarCreate).or_permission(kCalendarUpdate),
           discover)
      .offload = true;
  router
      .add("POST", "/calendar/caldav/create", Access::permission_code(kCalendarCreate).or_permission(kCalendarUpdate),
           create_remote)
      .offload = true;
  router.add("POST", "/calendar/calendars/{id}/sync", Access::permission_code(kCalendarUpdate), sync_now).offload =
      true;
  // Which calendars run is decided per calendar by sync_due from their own intervals.
  scheduler::jobs().add({"calendar.sync", std::chrono::seconds(0), sync_due});
}

}  // namespace keldra::calendar
