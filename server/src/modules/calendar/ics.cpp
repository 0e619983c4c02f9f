#include "modules/calendar/ics.hpp"

#include <libical/ical.h>

#include <cstdlib>
#include <set>

namespace keldra::calendar {
namespace {

icaltimezone* zone_of(const IcsEvent& e) {
  if (e.all_day || e.time_zone == "UTC") return icaltimezone_get_utc_timezone();
  icaltimezone* z = icaltimezone_get_builtin_timezone(e.time_zone.c_str());
  return z ? z : icaltimezone_get_utc_timezone();
}

// A time property of the event: a date for all-day events, the wall clock with TZID otherwise.
icalproperty* timed(icalproperty* (*make)(icaltimetype), const IcsEvent& e, std::int64_t millis) {
  time_t secs = static_cast<time_t>(millis / 1000);
  icaltimezone* utc = icaltimezone_get_utc_timezone();
  if (e.all_day) return make(icaltime_from_timet_with_zone(secs, 1, utc));
  icaltimezone* zone = zone_of(e);
  icaltimetype t = icaltime_from_timet_with_zone(secs, 0, zone);
  if (zone == utc) return make(t);
  t.zone = nullptr;
  icalproperty* p = make(t);
  icalproperty_add_parameter(p, icalparameter_new_tzid(e.time_zone.c_str()));
  return p;
}

void add_text(icalcomponent* c, icalproperty* (*make)(const char*), const std::string& value) {
  if (!value.empty()) icalcomponent_add_property(c, make(value.c_str()));
}

}  // namespace

std::string to_ics(const std::vector<IcsEvent>& events, std::int64_t stamp) {
  icalerror_set_errors_are_fatal(0);
  icalcomponent* cal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
  icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal, icalproperty_new_prodid("-//Keldra//Calendario//IT"));
  std::set<std::string> zones;
  for (const auto& e : events) {
    icaltimezone* zone = zone_of(e);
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
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
                                       static_cast<time_t>(stamp / 1000), 0, icaltimezone_get_utc_timezone())));
    icalcomponent_add_property(ev, icalproperty_new_sequence(static_cast<int>(e.sequence)));
    icalcomponent_add_property(ev, timed(icalproperty_new_dtstart, e, e.start));
    icalcomponent_add_property(ev, timed(icalproperty_new_dtend, e, e.end));
    if (e.recurrence_id) icalcomponent_add_property(ev, timed(icalproperty_new_recurrenceid, e, *e.recurrence_id));
    add_text(ev, icalproperty_new_summary, e.title);
    add_text(ev, icalproperty_new_description, e.description);
    add_text(ev, icalproperty_new_location, e.location);
    add_text(ev, icalproperty_new_url, e.url);
    add_text(ev, icalproperty_new_categories, e.categories);
    if (icalproperty* s = icalproperty_new_from_string(("STATUS:" + e.status).c_str()))
      icalcomponent_add_property(ev, s);
    icalcomponent_add_property(ev, icalproperty_new_transp(e.busy ? ICAL_TRANSP_OPAQUE : ICAL_TRANSP_TRANSPARENT));
    if (!e.rrule.empty())
      icalcomponent_add_property(ev, icalproperty_new_rrule(icalrecurrencetype_from_string(e.rrule.c_str())));
    for (std::int64_t x : e.excluded) icalcomponent_add_property(ev, timed(icalproperty_new_exdate, e, x));
    if (!e.organizer_email.empty()) {
      icalproperty* o = icalproperty_new_organizer(("mailto:" + e.organizer_email).c_str());
      if (!e.organizer_name.empty()) icalproperty_add_parameter(o, icalparameter_new_cn(e.organizer_name.c_str()));
      icalcomponent_add_property(ev, o);
    }
    for (const auto& a : e.attendees) {
      if (a.email.empty()) continue;  // an attendee is an address in iCalendar
      icalproperty* p = icalproperty_new_attendee(("mailto:" + a.email).c_str());
      if (!a.name.empty()) icalproperty_add_parameter(p, icalparameter_new_cn(a.name.c_str()));
      if (icalparameter* r = icalparameter_new_from_value_string(ICAL_ROLE_PARAMETER, a.role.c_str()))
        icalproperty_add_parameter(p, r);
      if (icalparameter* s = icalparameter_new_from_value_string(ICAL_PARTSTAT_PARAMETER, a.status.c_str()))
        icalproperty_add_parameter(p, s);
      icalcomponent_add_property(ev, p);
    }
    icalcomponent_add_component(cal, ev);
  }
  char* text = icalcomponent_as_ical_string_r(cal);
  std::string out = text ? text : "";
  std::free(text);
  icalcomponent_free(cal);
  return out;
}

}  // namespace keldra::calendar
