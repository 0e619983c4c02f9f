// The attendance module: punches with position and the work locations people punch at.
#include "modules/module.hpp"
#include "modules/timesheet/timesheet.hpp"

namespace keldra {

Module timesheet_module() {
  return Module{
      .name = "timesheet",
      .dependencies = {"asset"},
      .migrations = "timesheet",
      // manage: everyone's punches, the register and voiding.
      .permissions = {{"timesheet.punch", {"create", "read", "manage", "delete"}, "Timbrature"},
                      {"timesheet.entry", {"read", "approve"}, "Ore lavorate"}},
      .install =
          [](Router& router, Services&) {
            timesheet::register_punch_routes(router);
            timesheet::register_location_routes(router);
          },
      .demo = timesheet::seed_demo,
  };
}

}  // namespace keldra
