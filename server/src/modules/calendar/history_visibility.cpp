// Who reads an event's records outside the calendar's own routes (their history in the audit
// log): the same people the calendar shows them to, so another person's private calendar stays
// out of sight there too. Calendars themselves are a collection whose visibility says as much.
#include "core/record_readers.hpp"
#include "modules/calendar/calendar.hpp"
#include "request/context.hpp"

namespace keldra::calendar {

void register_record_readers() {
  RecordReader events{"calendar", "Event", {kEventRead}, [](RequestContext& ctx) -> std::optional<RecordIds> {
                        return RecordIds{
                            "SELECT e.id AS id FROM calendar_event e JOIN calendar_calendar c ON "
                            "c.id = e.calendar_id WHERE e.company_id = ? AND " +
                                visible_condition(),
                            {ctx.company_id(), ctx.user().id}};
                      }};
  record_readers().add(std::move(events));
}

}  // namespace keldra::calendar
