// Who reads the maintenance records that are not collections outside their routes (their history
// in the audit log, among a work order's): signed reports with the reports' permission, meter
// readings as their meter, and a board layout by its owner alone.
#include "core/record_readers.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "request/context.hpp"

namespace keldra::maintenance {

void register_record_readers() {
  record_readers().add(plain_reader("workorder", "WorkOrderReport", {"workorder.report.read"}));
  record_readers().add(plain_reader("workorder", "MeterReading", {"workorder.meter.read", "asset.asset.read"}));
  record_readers().add(RecordReader{
      "workorder", "BoardLayout", {"workorder.workorder.read"}, [](RequestContext& ctx) -> std::optional<RecordIds> {
        return RecordIds{
            "SELECT l.id AS id FROM workorder_board_layout l WHERE "
            "l.company_id = ? AND l.user_id = ?",
            {ctx.company_id(), ctx.user().id}};
      }});
}

}  // namespace keldra::maintenance
