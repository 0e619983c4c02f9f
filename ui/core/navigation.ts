// The modules of the sidebar and of the command palette, in display order, and who may see them.
import type { LucideIcon } from 'lucide-react';
import {
  Boxes,
  Building2,
  CalendarDays,
  ChartColumn,
  Clock,
  Database,
  FilePen,
  FileText,
  HardDrive,
  History,
  House,
  IdCard,
  Printer,
  Receipt,
  Settings,
  ShoppingCart,
  UserCog,
  Warehouse,
  Wrench,
} from 'lucide-react';
import { userCan, type User } from './session';
import type { ScreenId } from './ui';

export interface NavEntry {
  id: ScreenId;
  /** Italian label; shown through `translate`. */
  label: string;
  group: 'Generale' | 'Moduli' | 'Trasversali' | 'Sistema';
  /** Any one of these codes opens the entry; none means everyone. */
  permission: readonly string[];
  superuser: boolean;
  /** Part of the mobile build's module subset. */
  mobile: boolean;
  icon: LucideIcon;
}

function entry(
  id: ScreenId,
  label: string,
  group: NavEntry['group'],
  permission: readonly string[],
  icon: LucideIcon,
  flags: { superuser?: boolean; mobile?: boolean } = {},
): NavEntry {
  return {
    id,
    label,
    group,
    permission,
    icon,
    superuser: flags.superuser ?? false,
    mobile: flags.mobile ?? false,
  };
}

export const NAVIGATION: readonly NavEntry[] = [
  entry('home', 'Home', 'Generale', [], House, { mobile: true }),
  entry('asset', 'Anagrafica', 'Moduli', ['asset.asset.read'], Boxes, { mobile: true }),
  entry('warehouse', 'Magazzino', 'Moduli', ['warehouse.stock.read'], Warehouse, { mobile: true }),
  entry(
    'workorder',
    'WorkOrder',
    'Moduli',
    ['workorder.workorder.read', 'workorder.request.read'],
    Wrench,
    { mobile: true },
  ),
  entry('purchasing', 'Acquisti', 'Moduli', ['purchasing.request.read'], ShoppingCart, {
    mobile: true,
  }),
  entry('sales', 'Vendite', 'Moduli', ['sales.quote.read'], Receipt, { mobile: true }),
  entry('reporting', 'Reporting', 'Moduli', ['reporting.statistics.read'], ChartColumn),
  entry('hr', 'Risorse umane', 'Moduli', ['hr.absence.read', 'hr.employee.read'], IdCard, {
    mobile: true,
  }),
  entry(
    'timesheet',
    'Presenze',
    'Moduli',
    ['timesheet.punch.create', 'timesheet.entry.read', 'timesheet.site.read'],
    Clock,
    { mobile: true },
  ),
  entry('calendar', 'Calendario', 'Trasversali', ['calendar.event.read'], CalendarDays, {
    mobile: true,
  }),
  entry('documenti', 'Documenti', 'Trasversali', ['documenti.documento.read'], FileText, {
    mobile: true,
  }),
  entry('pdf', 'Componi PDF', 'Trasversali', ['pdf.document.create'], FilePen, { mobile: true }),
  entry('printing', 'Stampanti', 'Trasversali', ['printing.printer.read'], Printer),
  entry('query', 'Interrogazione libera', 'Trasversali', ['query.sql.read'], Database),
  entry('users', 'Utenti e permessi', 'Sistema', ['users.user.read'], UserCog),
  entry(
    'company',
    'Azienda',
    'Sistema',
    ['users.company.read', 'sales.settings.read', 'sales.taxcalculator.read'],
    Building2,
  ),
  entry('configuration', 'Configurazione', 'Sistema', ['users.configuration.read'], Settings),
  entry('backup', 'Backup e Privacy', 'Sistema', ['users.configuration.update'], HardDrive, {
    superuser: true,
  }),
  entry('audit', 'Registro modifiche', 'Sistema', ['audit.log.read'], History),
];

export function isVisible(nav: NavEntry, user: User | null, mobile: boolean): boolean {
  if (nav.superuser && !user?.is_superuser) return false;
  if (mobile && !nav.mobile) return false;
  return nav.permission.length === 0 || nav.permission.some((code) => userCan(user, code));
}

export function visibleEntries(user: User | null, mobile: boolean): NavEntry[] {
  return NAVIGATION.filter((nav) => isVisible(nav, user, mobile));
}

/** Groups in the order they first occur; entries keep their order within a group. */
export function groupEntries(entries: readonly NavEntry[]): Array<{
  group: NavEntry['group'];
  entries: NavEntry[];
}> {
  const groups: Array<{ group: NavEntry['group']; entries: NavEntry[] }> = [];
  for (const nav of entries) {
    const last = groups.find((g) => g.group === nav.group);
    if (last) last.entries.push(nav);
    else groups.push({ group: nav.group, entries: [nav] });
  }
  return groups;
}
