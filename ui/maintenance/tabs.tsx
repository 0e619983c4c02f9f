// The maintenance tabs of the work-order screen and of its detail, fed by what those hand over.
import {
  useWorkOrderScreen,
  WORKORDERS_TAB,
  type WorkOrderSlotProps,
} from '../workorder/contributions';
import { ReportsTab } from './Reports';
import { Requests } from './Requests';
import { Schedules } from './Schedules';

export function RequestsTab() {
  const { choices, given, open } = useWorkOrderScreen();
  return (
    <Requests
      choices={choices}
      initialNumber={given}
      onOpenWorkOrder={(number) => open(WORKORDERS_TAB, number)}
    />
  );
}

export function SchedulesTab() {
  const { choices, open } = useWorkOrderScreen();
  return <Schedules choices={choices} onOpenWorkOrder={(number) => open(WORKORDERS_TAB, number)} />;
}

/** "Rapporti firmati" of the work-order detail. */
export function WorkOrderReports({ workorder, kept }: WorkOrderSlotProps) {
  return <ReportsTab workorder={workorder} kept={kept} />;
}
