// Who reads the maintenance records that are not collections outside their routes (their history
// in the audit log, among a work order's): signed reports with the reports' permission, meter
// readings as their meter. Board layouts, seen by their owner alone, are a collection saying so.
#include "core/record_readers.hpp"
#include "modules/maintenance/maintenance.hpp"

namespace keldra::maintenance {

void register_record_readers() {
  record_readers().add(plain_reader("workorder", "WorkOrderReport", {"workorder.report.read"}));
  record_readers().add(plain_reader("workorder", "MeterReading", {"workorder.meter.read", "asset.asset.read"}));
}

}  // namespace keldra::maintenance
