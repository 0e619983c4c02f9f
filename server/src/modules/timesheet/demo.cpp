// Attendance in the demo company: the demo people may punch, and the maintenance manager keeps
// the register.
#include "modules/demo/demo.hpp"
#include "modules/timesheet/timesheet.hpp"

namespace keldra::timesheet {

void seed_demo(DemoSeed& seed) {
  seed.grant("m.rossi", {"timesheet.punch.create", "timesheet.punch.read", "timesheet.punch.manage",
                         "timesheet.punch.delete", "timesheet.entry.read", "timesheet.entry.approve"});
  seed.grant("g.bianchi", {"timesheet.punch.create", "timesheet.punch.read", "timesheet.entry.read"});
  seed.grant("l.ferrari", {"timesheet.punch.create", "timesheet.punch.read", "timesheet.entry.read"});
}

}  // namespace keldra::timesheet
