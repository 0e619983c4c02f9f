// Who reads punches outside the register (their history in the audit log): as in the register,
// those who manage punches see everyone's, everyone else only their own.
#include "core/record_readers.hpp"
#include "modules/timesheet/timesheet.hpp"
#include "request/context.hpp"

namespace keldra::timesheet {

void register_record_readers() {
  record_readers().add(RecordReader{
      "timesheet",
      "Punch",
      {"timesheet.punch.create", "timesheet.punch.read", "timesheet.punch.manage"},
      [](RequestContext& ctx) -> std::optional<RecordIds> {
        if (ctx.can("timesheet.punch.manage")) return std::nullopt;
        return RecordIds{"SELECT p.id AS id FROM timesheet_punch p WHERE p.company_id = ? AND p.user_id = ?",
                         {ctx.company_id(), ctx.user().id}};
      }});
}

}  // namespace keldra::timesheet
