// Attendance in the demo company: the demo people may punch, the maintenance manager keeps the
// register, and the last working days hold their punches at three sites of the plant (one taken
// away from its zone, one forgotten exit corrected by hand).
#include "modules/demo/demo.hpp"

#include <chrono>
#include <cstdio>

#include "core/audit.hpp"
#include "core/clock.hpp"
#include "db/database.hpp"
#include "modules/timesheet/timesheet.hpp"
#include "modules/timesheet/zone.hpp"

namespace keldra::timesheet {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr int kDaysBack = 7;
// About a metre of latitude, in degrees.
constexpr double kMetre = 1.0 / 111'195.0;

struct DemoWorker {
  const char* username;
  const char* site;  // where they punch
};
constexpr DemoWorker kWorkers[] = {{"m.rossi", "AR#T101"}, {"g.bianchi", "AR#P102"}, {"l.ferrari", "AR#P101"}};

bool weekend(std::int64_t unix_millis) {
  using namespace std::chrono;
  int y = 0;
  unsigned m = 0, d = 0;
  std::sscanf(local_date(unix_millis).c_str(), "%d-%u-%u", &y, &m, &d);
  weekday wd{sys_days{year{y} / month{m} / day{d}}};
  return wd == Saturday || wd == Sunday;
}

void write_punches(db::Connection& conn, const AuditActor& actor, const std::map<std::string, std::int64_t>& users) {
  std::int64_t company = *actor.company_id;
  auto locations = work_locations(conn, company);
  auto site = [&](const std::string& code) -> const WorkLocation* {
    for (const auto& l : locations)
      if (l.code == code) return &l;
    return nullptr;
  };
  std::int64_t now = now_unix_millis();
  for (int back = kDaysBack; back >= 1; --back) {
    std::int64_t day = business_day_start(now - back * kDayMs);
    if (weekend(day + 12 * kHourMs)) continue;
    int n = 0;
    for (const auto& w : kWorkers) {
      const WorkLocation* l = site(w.site);
      if (!l || !l->latitude) continue;
      int jitter = (back * 7 + n * 13) % 20;
      ++n;
      for (const char* kind : {"IN", "OUT"}) {
        bool in = std::string(kind) == "IN";
        NewPunch p;
        p.company_id = company;
        p.user_id = users.at(w.username);
        p.kind = kind;
        p.punched_at = day + (in ? 8 * kHourMs - 10 * kMinuteMs : 17 * kHourMs) + jitter * kMinuteMs;
        p.location = l;
        p.client_kind = "DESKTOP";
        // One exit forgotten and added by hand the next morning.
        if (!in && back == 2 && n == 2) {
          p.method = "MANUAL";
          p.notes = "telefono scarico";
        } else {
          // One entry taken from the car park, well outside the zone.
          double north = in && back == 3 && n == 3 ? 180.0 : static_cast<double>(jitter);
          p.method = "GPS";
          p.latitude = *l->latitude + north * kMetre;
          p.longitude = *l->longitude;
          p.accuracy_m = 8 + jitter;
          ZoneCheck z = check_zone(distance_m(*p.latitude, *p.longitude, *l->latitude, *l->longitude), *p.accuracy_m,
                                   static_cast<double>(l->radius_m));
          p.in_area = z.in_area;
          if (z.outside_m) p.distance_m = std::llround(*z.outside_m);
        }
        std::int64_t id = insert_punch(conn, p);
        write_audit(conn,
                    AuditEntry{"CREATE", "timesheet", "Punch", id,
                               std::string(w.username) + ", " + (in ? "entrata" : "uscita") + " del " +
                                   local_date_time(p.punched_at) + " · " + l->code + " " + l->description},
                    actor);
      }
    }
  }
}

}  // namespace

void seed_demo(DemoSeed& seed) {
  seed.grant("m.rossi", {"timesheet.punch.create", "timesheet.punch.read", "timesheet.punch.manage",
                         "timesheet.punch.delete", "timesheet.entry.read", "timesheet.entry.approve"});
  seed.grant("g.bianchi", {"timesheet.punch.create", "timesheet.punch.read", "timesheet.entry.read"});
  seed.grant("l.ferrari", {"timesheet.punch.create", "timesheet.punch.read", "timesheet.entry.read"});
  seed.after_people(write_punches);
}

}  // namespace keldra::timesheet
