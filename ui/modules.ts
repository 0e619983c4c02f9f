// The modules of this interface, in the order the sidebar and the palette show them: the one list
// the frame reads. Adding a module is adding its folder and one line here.
import { company } from './company';
import type { ModuleDescriptor } from './core/module';
import { audit } from './audit';
import { calendar } from './calendar';
import { documenti } from './documents';
import { maintenance } from './maintenance';
import * as planned from './planned';
import { printing } from './printing';
import { purchasing } from './purchasing';
import { registry } from './registry';
import { sales } from './sales';
import { timesheet } from './timesheet';
import { users } from './users';
import { warehouse } from './warehouse';
import { workorder } from './workorder';

export const MODULES: readonly ModuleDescriptor[] = [
  registry,
  warehouse,
  workorder,
  maintenance,
  purchasing,
  sales,
  planned.reporting,
  planned.hr,
  timesheet,
  calendar,
  documenti,
  planned.pdf,
  printing,
  planned.query,
  users,
  company,
  planned.configuration,
  planned.backup,
  audit,
];
