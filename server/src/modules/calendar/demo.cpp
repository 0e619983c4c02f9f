// The demo company's agenda: a company calendar with a weekly coordination meeting, a site visit
// and a trade fair, and the administrator's private calendar; some events fall today, so the
// home shows appointments at once.
#include "modules/demo/demo.hpp"

#include <boost/json.hpp>

#include "core/clock.hpp"
#include "modules/calendar/calendar.hpp"
#include "modules/calendar/recurrence.hpp"

namespace keldra::calendar {
namespace {

namespace json = boost::json;

constexpr std::int64_t kDayMs = 86'400'000;

std::string day_after(const std::string& date, int days) {
  return utc_iso(*parse_utc_iso(date + "T00:00:00Z") + days * kDayMs).substr(0, 10);
}

json::object timed(std::int64_t calendar, const char* title, const std::string& date, int hour, int minutes_long,
                   const char* location, const char* rule = "") {
  std::int64_t start = wall_clock_instant(date, hour, 0, "Europe/Rome");
  return {{"calendar_id", calendar},
          {"title", title},
          {"location", location},
          {"all_day", false},
          {"start_at", utc_iso(start)},
          {"end_at", utc_iso(start + minutes_long * 60'000LL)},
          {"rrule", rule},
          {"time_zone", "Europe/Rome"}};
}

}  // namespace

void seed_demo(DemoSeed& seed) {
  std::string today = local_date(now_unix_millis());
  std::int64_t company = seed.call("POST", "/calendar/calendars",
                                   {{"name", "Agenda aziendale"},
                                    {"description", "Riunioni, sopralluoghi e scadenze dell'azienda"},
                                    {"color", "#0d9488"}})
                             .at("id")
                             .as_int64();
  std::int64_t mine =
      seed.call("POST", "/calendar/calendars", {{"name", "Personale"}, {"visibility", "PRIVATE"}, {"color", "#7c3aed"}})
          .at("id")
          .as_int64();
  // Every week on today's weekday, so that the agenda of today is never empty.
  json::object meeting =
      timed(company, "Riunione di coordinamento manutenzione", today, 9, 60, "Sala riunioni", "FREQ=WEEKLY;COUNT=26");
  meeting["description"] = "Avanzamento ordini di lavoro, fermi programmati, priorità della settimana.";
  seed.call("POST", "/calendar/events", meeting);
  seed.call("POST", "/calendar/events",
            {{"calendar_id", company},
             {"title", "Turno di reperibilità"},
             {"all_day", true},
             {"start_at", today + "T00:00:00Z"},
             {"end_at", day_after(today, 1) + "T00:00:00Z"}});
  seed.call("POST", "/calendar/events",
            timed(company, "Sopralluogo linea di verniciatura", day_after(today, 1), 14, 90, "Stabilimento di Padova"));
  seed.call("POST", "/calendar/events",
            {{"calendar_id", company},
             {"title", "Fiera della manutenzione industriale"},
             {"location", "Fiera di Bologna"},
             {"all_day", true},
             {"start_at", day_after(today, 3) + "T00:00:00Z"},
             {"end_at", day_after(today, 5) + "T00:00:00Z"}});
  seed.call("POST", "/calendar/events", timed(mine, "Visita medica", day_after(today, 2), 8, 45, "Poliambulatorio"));

  // Everyone keeps his own appointments in a private calendar of his own.
  const std::vector<std::string> personal = {kEventRead, kEventCreate, kEventUpdate, kEventDelete, kCalendarCreate};
  for (const char* who : {"m.rossi", "g.bianchi", "l.ferrari"}) seed.grant(who, personal);
}

}  // namespace keldra::calendar
