/*
 * Converts between IcsEvent records and iCalendar text through libical. to_ics builds one
 * VCALENDAR: first a VTIMEZONE for each distinct non-UTC zone, then a VEVENT per event. Times are
 * written by timed(), and addresses are checked by valid_email; an attendee known only by name
 * gets a urn:uuid from name_address. parse_ics finds the VCALENDARs (or a lone VEVENT) and passes
 * each VEVENT to Reader::event, which resolves zones against the calendar being read and the
 * fallback zone. Both entry points make libical errors non-fatal before any parsing or building.
 */
#include "modules/calendar/ics.hpp"

#include <libical/ical.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace keldra::calendar {
namespace {

// Unknown zone names fall back to UTC instead of null, so timed() and to_ics write such events as
// UTC and add no VTIMEZONE for them.
icaltimezone* zone_of(const IcsEvent& e) {
  if (e.all_day || e.time_zone == "UTC") return icaltimezone_get_utc_timezone();
  icaltimezone* z = icaltimezone_get_builtin_timezone(e.time_zone.c_str());
  return z ? z : icaltimezone_get_utc_timezone();
}

// A time property of the event: a date for all-day events, the wall clock with TZID otherwise.
icalproperty* timed(icalproperty* (*make)(icaltimetype), const IcsEvent& e, std::int64_t millis) {
  time_t secs = static_cast<time_t>(millis / 1000);
  icaltimezone* utc = icaltimezone_get_utc_timezone();
  // All-day starts are midnight UTC of their day, so reading them in UTC as dates gives the right
  // calendar date; for example, midnight UTC on 1 March becomes the DATE for 1 March.
  if (e.all_day) return make(icaltime_from_timet_with_zone(secs, 1, utc));
  icaltimezone* zone = zone_of(e);
  icaltimetype t = icaltime_from_timet_with_zone(secs, 0, zone);
  // A UTC time keeps its zone, so the library writes it as UTC without a TZID parameter.
  if (zone == utc) return make(t);
  // Clearing the zone writes the bare wall clock; the TZID added below uses the event's IANA name,
  // which matches the VTIMEZONE that to_ics renamed.
  t.zone = nullptr;
  icalproperty* p = make(t);
  icalproperty_add_parameter(p, icalparameter_new_tzid(e.time_zone.c_str()));
  return p;
}

// An empty value adds no property at all, not an empty one.
void add_text(icalcomponent* c, icalproperty* (*make)(const char*), const std::string& value) {
  if (!value.empty()) icalcomponent_add_property(c, make(value.c_str()));
}

// A parameter value (a name as CN) without control characters; quoting is the library's.
std::string parameter_text(const std::string& value) {
  // Control bytes are dropped one at a time and bytes of 0x80 and above are kept, so UTF-8 names
  // survive; for example, "Ann\nLee" becomes "AnnLee".
  std::string out;
  for (char c : value)
    if (!has_control(std::string_view(&c, 1))) out += c;
  return out;
}

// A stable address for an attendee known by name alone, so that the name travels and comes back.
std::string name_address(const std::string& uid, const std::string& name) {
  // FNV-1a over the bytes; hashing uid then name, and name then uid from another seed, gives two
  // independent 64-bit values for the same pair.
  auto fnv = [](std::string_view text, std::uint64_t h) {
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
    return h;
  };
  std::uint64_t a = fnv(name, fnv(uid, 0xcbf29ce484222325ULL)), b = fnv(uid, fnv(name, 0x84222325cbf29ce4ULL));
  char buf[64];
  // Formatted as a UUID with version digit 4 and variant digit 8 fixed. The same uid and name
  // always give the same address, so a re-export names the attendee identically; the text is 45
  // characters and fits buf.
  std::snprintf(buf, sizeof buf, "urn:uuid:%08x-%04x-4%03x-8%03x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>((b >> 48) & 0xfff), static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}

}  // namespace

bool has_control(std::string_view text) {
  // Only C0 controls and DEL count; bytes of 0x80 and above pass as text.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool valid_email(std::string_view a) {
  // The position of the last '@' is also the length of the local part, so at > 64 caps it at 64.
  // An '@' earlier in the string then fails the character check, because '@' is not among the
  // specials.
  if (a.size() > 254 || has_control(a)) return false;
  auto at = a.rfind('@');
  if (at == std::string_view::npos || at == 0 || at > 64 || at + 1 == a.size()) return false;
  std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  const std::string_view specials = "!#$%&'*+/=?^_`{|}~.-";
  // Non-ASCII bytes pass, so UTF-8 local parts are accepted; ASCII bytes must be alphanumeric or
  // one of the specials.
  for (unsigned char c : local)
    if (!std::isalnum(c) && c < 0x80 && specials.find(static_cast<char>(c)) == std::string_view::npos) return false;
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  std::size_t label = 0;
  // The loop runs one past the end so the last label is checked like the others. label == 0
  // rejects empty labels ("a..it", a leading or trailing dot). domain[i - label] is the label's
  // first byte, so "-x.it" and "x-.it" both fail.
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i == domain.size() || domain[i] == '.') {
      if (label == 0 || label > 63 || domain[i - 1] == '-' || domain[i - label] == '-') return false;
      label = 0;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(domain[i]);
    if (!std::isalnum(c) && c < 0x80 && c != '-') return false;
    ++label;
  }
  return true;
}

bool valid_web_url(std::string_view url) {
  std::size_t scheme = url.starts_with("https://") ? 8 : url.starts_with("http://") ? 7 : 0;
  if (scheme == 0 || url.size() <= scheme || url.size() > 2000) return false;
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f || c == '"'; });
}

std::string to_ics(const std::vector<IcsEvent>& events, std::int64_t stamp) {
  // With errors non-fatal, bad input gives null results that are skipped instead of aborting the
  // process.
  icalerror_set_errors_are_fatal(0);
  icalcomponent* cal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
  icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal, icalproperty_new_prodid("-//Keldra//Calendario//IT"));
  std::set<std::string> zones;
  for (const auto& e : events) {
    icaltimezone* zone = zone_of(e);
    // UTC zones, including all-day events and unknown names, get no VTIMEZONE; the set emits each
    // zone name once.
    if (zone == icaltimezone_get_utc_timezone() || !zones.insert(e.time_zone).second) continue;
    // The library names its zones with a prefix of its own; events name them as IANA does.
    icalcomponent* vtz = icalcomponent_new_clone(icaltimezone_get_component(zone));
    if (icalproperty* id = icalcomponent_get_first_property(vtz, ICAL_TZID_PROPERTY))
      icalproperty_set_tzid(id, e.time_zone.c_str());
    icalcomponent_add_component(cal, vtz);
  }
  for (const auto& e : events) {
    icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(ev, icalproperty_new_uid(e.uid.c_str()));
    // Every VEVENT gets the same DTSTAMP, written in UTC.
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
                                       static_cast<time_t>(stamp / 1000), 0, icaltimezone_get_utc_timezone())));
    icalcomponent_add_property(ev, icalproperty_new_sequence(static_cast<int>(e.sequence)));
    icalcomponent_add_property(ev, timed(icalproperty_new_dtstart, e, e.start));
    icalcomponent_add_property(ev, timed(icalproperty_new_dtend, e, e.end));
    if (e.recurrence_id) icalcomponent_add_property(ev, timed(icalproperty_new_recurrenceid, e, *e.recurrence_id));
    add_text(ev, icalproperty_new_summary, e.title);
    add_text(ev, icalproperty_new_description, e.description);
    add_text(ev, icalproperty_new_location, e.location);
    if (valid_web_url(e.url)) add_text(ev, icalproperty_new_url, e.url);
    add_text(ev, icalproperty_new_categories, e.categories);
    // Parsing the whole property lets the library reject an unknown status; it then returns null
    // and STATUS is left out.
    if (icalproperty* s = icalproperty_new_from_string(("STATUS:" + e.status).c_str()))
      icalcomponent_add_property(ev, s);
    icalcomponent_add_property(ev, icalproperty_new_transp(e.busy ? ICAL_TRANSP_OPAQUE : ICAL_TRANSP_TRANSPARENT));
    if (!e.rrule.empty())
      icalcomponent_add_property(ev, icalproperty_new_rrule(icalrecurrencetype_from_string(e.rrule.c_str())));
    // Each excluded start becomes its own EXDATE, written in the same form as DTSTART so that
    // readers match them.
    for (std::int64_t x : e.excluded) icalcomponent_add_property(ev, timed(icalproperty_new_exdate, e, x));
    if (valid_email(e.organizer_email)) {
      icalproperty* o = icalproperty_new_organizer(("mailto:" + e.organizer_email).c_str());
      std::string name = parameter_text(e.organizer_name);
      if (!name.empty()) icalproperty_add_parameter(o, icalparameter_new_cn(name.c_str()));
      icalcomponent_add_property(ev, o);
    }
    for (const auto& a : e.attendees) {
      // An attendee is an address in iCalendar: one known by name alone gets one of its own.
      std::string name = parameter_text(a.name);
      std::string address = valid_email(a.email) ? "mailto:" + a.email
                            : name.empty()       ? std::string()
                                                 : name_address(e.uid, name);
      if (address.empty()) continue;
      icalproperty* p = icalproperty_new_attendee(address.c_str());
      if (!name.empty()) icalproperty_add_parameter(p, icalparameter_new_cn(name.c_str()));
      // A role or status the library does not recognise yields null and is omitted, not written
      // raw.
      if (icalparameter* r =
              a.role.empty() ? nullptr : icalparameter_new_from_value_string(ICAL_ROLE_PARAMETER, a.role.c_str()))
        icalproperty_add_parameter(p, r);
      if (icalparameter* s = a.status.empty()
                                 ? nullptr
                                 : icalparameter_new_from_value_string(ICAL_PARTSTAT_PARAMETER, a.status.c_str()))
        icalproperty_add_parameter(p, s);
      icalcomponent_add_property(ev, p);
    }
    if (e.reminder_minutes) {
      icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
      icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
      icalcomponent_add_property(alarm, icalproperty_new_description(e.title.c_str()));
      icaltriggertype trigger{};
      trigger.time = icaltime_null_time();
      // The negative duration makes a relative trigger before the start: 15 minutes gives -900
      // seconds. A null time marks it relative, and Reader only reads back alarms of that kind.
      trigger.duration = icaldurationtype_from_int(-static_cast<int>(*e.reminder_minutes * 60));
      icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
      icalcomponent_add_component(ev, alarm);
    }
    icalcomponent_add_component(cal, ev);
  }
  // The _r variant returns a string the caller owns, so it is freed here; freeing cal also frees
  // every nested component.
  char* text = icalcomponent_as_ical_string_r(cal);
  std::string out = text ? text : "";
  std::free(text);
  icalcomponent_free(cal);
  return out;
}

namespace {

// Frees a libical-allocated string when it goes out of scope; used as a temporary, it lives until
// text() has copied the string.
struct Owned {
  char* p;
  ~Owned() { std::free(p); }
  std::string text() const { return p ? p : ""; }
};

// The value as people read it: text values without their iCalendar escapes.
std::string plain_value(icalproperty* p) {
  icalvalue* v = p ? icalproperty_get_value(p) : nullptr;
  if (!v) return {};
  // TEXT values come back unescaped; other kinds, such as a URL, come back as their iCalendar form
  // and are copied at once into the result.
  const char* text = icalvalue_isa(v) == ICAL_TEXT_VALUE ? icalvalue_get_text(v) : icalvalue_as_ical_string(v);
  return text ? text : "";
}

std::string text_of(icalcomponent* c, icalproperty_kind kind) {
  return plain_value(icalcomponent_get_first_property(c, kind));
}

// The e-mail of a calendar address: a valid "mailto:" alone (others, urn:uuid among them, have none).
std::string address(const char* value) {
  std::string v = value ? value : "";
  // The prefix match ignores case, so "MAILTO:" works; a urn:uuid address yields no e-mail, so a
  // name-only attendee comes back with just its name.
  if (v.size() < 7 || strncasecmp(v.c_str(), "mailto:", 7) != 0) return {};
  v.erase(0, 7);
  return valid_email(v) ? v : std::string();
}

// A parameter's value with the caret escapes the library writes (^' for a quote, ^n for a line
// break, ^^ for the caret) read back; a line break becomes a blank.
std::string parameter(icalproperty* p, const char* name) {
  std::string raw = Owned{icalproperty_get_parameter_as_string_r(p, name)}.text(), out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char next = i + 1 < raw.size() ? raw[i + 1] : '\0';
    // Example: O^'Neil^nLtd reads as O"Neil Ltd; any other caret sequence is kept as it stands,
    // and parameter_text then drops control bytes.
    if (raw[i] == '^' && (next == '\'' || next == 'n' || next == 'N' || next == '^')) {
      out += next == '\'' ? '"' : next == '^' ? '^' : ' ';
      ++i;
    } else {
      out += raw[i];
    }
  }
  return parameter_text(out);
}

// calendar is the VCALENDAR currently being read; parse_ics switches it per calendar so that
// VTIMEZONE lookups search that calendar's own zones.
struct Reader {
  icalcomponent* calendar;
  std::string fallback;

  // The zone a time property names: the server's own copy first (the IANA rules it expands
  // with), then the VTIMEZONE the file carries; the fallback for floating times and unknown names.
  std::pair<icaltimezone*, std::string> zone(icalproperty* p) {
    const char* tzid = nullptr;
    if (icalparameter* z = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) tzid = icalparameter_get_tzid(z);
    if (tzid && *tzid) {
      std::string name = tzid;
      // Some programs write the zone as a path ("/freeassociation.sourceforge.net/Europe/Rome").
      for (std::size_t at = 0; at < name.size(); ++at) {
        icaltimezone* z = icaltimezone_get_builtin_timezone(name.c_str() + at);
        if (z) return {z, name.substr(at)};
        at = name.find('/', at);
        if (at == std::string::npos) break;
      }
      if (name == "UTC" || name == "Etc/UTC" || name == "GMT") return {icaltimezone_get_utc_timezone(), "UTC"};
      // The file's own zone rules convert the time, but the name reported is the fallback, since
      // the server does not know the file's name.
      if (icaltimezone* z = icalcomponent_get_timezone(calendar, tzid)) return {z, fallback};
    }
    // With no TZID, or one that cannot be resolved, the fallback is used; if the fallback is
    // unknown too, the result is UTC named "UTC".
    icaltimezone* z = icaltimezone_get_builtin_timezone(fallback.c_str());
    return {z ? z : icaltimezone_get_utc_timezone(), z ? fallback : "UTC"};
  }

  // Unix milliseconds of a time property's value; `date` says whether it was a date.
  std::optional<std::int64_t> instant(icalproperty* p, icaltimetype t, bool* date = nullptr,
                                      std::string* zone_name = nullptr) {
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
    // The library takes a month 50 or a day 56 as they come and counts on from them: a date that
    // is not one is no date, rather than one millions of years away that nothing can write back.
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > icaltime_days_in_month(t.month, t.year) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 60)
      return std::nullopt;
    // zone_name is set only for timed values, so for a date the caller's preset stays.
    if (date) *date = t.is_date;
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    time_t secs;
    if (t.is_date) {
      // Dates are read as midnight UTC, which is the form IcsEvent keeps for all-day days.
      secs = icaltime_as_timet_with_zone(t, utc);
    } else if (icaltime_is_utc(t)) {
      secs = icaltime_as_timet_with_zone(t, utc);
      if (zone_name) *zone_name = "UTC";
    } else {
      auto [z, name] = zone(p);
      // Clearing the zone makes the conversion apply z's rules to the bare wall clock.
      t.zone = nullptr;
      secs = icaltime_as_timet_with_zone(t, z);
      if (zone_name) *zone_name = name;
    }
    return static_cast<std::int64_t>(secs) * 1000;
  }

  std::optional<IcsEvent> event(icalcomponent* ev) {
    IcsEvent e;
    e.uid = text_of(ev, ICAL_UID_PROPERTY);
    icalproperty* start = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    if (e.uid.empty() || !start) return std::nullopt;
    // Preset so that a date start, or a time resolved to the fallback, leaves the fallback name in
    // place.
    e.time_zone = fallback;
    auto s = instant(start, icalproperty_get_dtstart(start), &e.all_day, &e.time_zone);
    if (!s) return std::nullopt;
    e.start = *s;
    constexpr std::int64_t kDay = 86'400'000;
    if (icalproperty* end = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
      // DTEND is read with its own TZID and does not change time_zone; an unreadable value falls
      // back to the start.
      e.end = instant(end, icalproperty_get_dtend(end)).value_or(e.start);
    } else if (icalproperty* d = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
      // The duration is in seconds, so PT1H adds 3 600 000 ms.
      e.end = e.start + static_cast<std::int64_t>(icaldurationtype_as_int(icalproperty_get_duration(d))) * 1000;
    } else {
      e.end = e.all_day ? e.start + kDay : e.start;
    }
    // All-day events always carry the fallback zone and last at least one day; a timed event
    // ending before its start is clamped to zero length.
    if (e.all_day) {
      e.time_zone = fallback;
      if (e.end <= e.start) e.end = e.start + kDay;
    } else if (e.end < e.start) {
      e.end = e.start;
    }
    e.title = text_of(ev, ICAL_SUMMARY_PROPERTY);
    e.description = text_of(ev, ICAL_DESCRIPTION_PROPERTY);
    e.location = text_of(ev, ICAL_LOCATION_PROPERTY);
    e.url = text_of(ev, ICAL_URL_PROPERTY);
    if (!valid_web_url(e.url)) e.url.clear();
    // Several CATEGORIES properties are joined with commas into one string.
    for (icalproperty* c = icalcomponent_get_first_property(ev, ICAL_CATEGORIES_PROPERTY); c;
         c = icalcomponent_get_next_property(ev, ICAL_CATEGORIES_PROPERTY)) {
      std::string v = plain_value(c);
      if (v.empty()) continue;
      if (!e.categories.empty()) e.categories += ",";
      e.categories += v;
    }
    // Any other status, including a missing STATUS, reads as CONFIRMED.
    switch (icalcomponent_get_status(ev)) {
      case ICAL_STATUS_TENTATIVE:
        e.status = "TENTATIVE";
        break;
      case ICAL_STATUS_CANCELLED:
        e.status = "CANCELLED";
        break;
      default:
        e.status = "CONFIRMED";
    }
    // busy stays true unless TRANSP is explicitly TRANSPARENT.
    if (icalproperty* t = icalcomponent_get_first_property(ev, ICAL_TRANSP_PROPERTY))
      e.busy = icalproperty_get_transp(t) != ICAL_TRANSP_TRANSPARENT;
    if (icalproperty* r = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)) {
      icalrecurrencetype rule = icalproperty_get_rrule(r);
      // The rule is re-serialised by the library instead of copied from the text.
      e.rrule = Owned{icalrecurrencetype_as_string_r(&rule)}.text();
    }
    for (icalproperty* x = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); x;
         x = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY))
      if (auto t = instant(x, icalproperty_get_exdate(x))) e.excluded.push_back(*t);
    if (icalproperty* r = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
      e.recurrence_id = instant(r, icalproperty_get_recurrenceid(r));
    if (icalproperty* o = icalcomponent_get_first_property(ev, ICAL_ORGANIZER_PROPERTY)) {
      e.organizer_email = address(icalproperty_get_organizer(o));
      e.organizer_name = parameter(o, "CN");
    }
    for (icalproperty* a = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY); a;
         a = icalcomponent_get_next_property(ev, ICAL_ATTENDEE_PROPERTY)) {
      IcsAttendee at{parameter(a, "CN"), address(icalproperty_get_attendee(a)), parameter(a, "ROLE"),
                     parameter(a, "PARTSTAT")};
      // An attendee with neither a name nor a valid mailto address is dropped.
      if (!at.name.empty() || !at.email.empty()) e.attendees.push_back(std::move(at));
    }
    if (icalproperty* q = icalcomponent_get_first_property(ev, ICAL_SEQUENCE_PROPERTY))
      e.sequence = icalproperty_get_sequence(q);
    for (icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
      icalproperty* t = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
      if (!t) continue;
      icaltriggertype trigger = icalproperty_get_trigger(t);
      if (!icaltime_is_null_time(trigger.time)) continue;  // an alarm at a fixed time is no reminder before the start
      int secs = icaldurationtype_as_int(trigger.duration);
      // Triggers after the start are skipped and the first one at or before it wins; for example,
      // -PT15M gives 15, and -90 seconds truncates to 1 minute.
      if (secs > 0) continue;
      e.reminder_minutes = -secs / 60;
      break;
    }
    return e;
  }
};

}  // namespace

std::vector<IcsEvent> parse_ics(const std::string& text, const std::string& fallback_zone) {
  icalerror_set_errors_are_fatal(0);
  std::vector<IcsEvent> out;
  icalcomponent* root = icalparser_parse_string(text.c_str());
  if (!root) return out;
  // hold frees the whole parsed tree on every return path, since events keep only copied strings.
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> hold(root, icalcomponent_free);
  Reader reader{root, fallback_zone};
  auto take = [&](icalcomponent* ev) {
    // Once the cap is reached, later events are ignored while the walk simply runs on.
    if (out.size() >= kMaxIcsEvents) return;
    if (auto e = reader.event(ev)) out.push_back(std::move(*e));
  };
  // A bare VEVENT has no calendar around it, so reader.calendar stays that VEVENT and only
  // built-in zones and the fallback apply.
  if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) {
    take(root);
    return out;
  }
  // The parser wraps several top-level components in an XROOT.
  std::vector<icalcomponent*> calendars;
  if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
    calendars.push_back(root);
  } else {
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
      calendars.push_back(c);
  }
  for (icalcomponent* cal : calendars) {
    // Each calendar's events resolve TZIDs against that calendar's own VTIMEZONEs.
    reader.calendar = cal;
    for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
      take(ev);
  }
  return out;
}

}  // namespace keldra::calendar
