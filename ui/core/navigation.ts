// Who may see which module, and how the sidebar groups them. The modules come from the list the
// interface's root hands to the frame; home is the frame's own and always comes first.
import { House } from 'lucide-react';
import type { ModuleDescriptor, ModuleGroup } from './module';
import { userCan, type User } from './session';

export const HOME: ModuleDescriptor = {
  id: 'home',
  label: 'Home',
  group: 'Generale',
  permission: [],
  icon: House,
  mobile: true,
};

export function isVisible(nav: ModuleDescriptor, user: User | null, mobile: boolean): boolean {
  if (nav.partsOnly) return false;
  if (nav.superuser && !user?.is_superuser) return false;
  if (mobile && !nav.mobile) return false;
  return nav.permission.length === 0 || nav.permission.some((code) => userCan(user, code));
}

/** Home, then the modules the user may open, in the order of the list. */
export function visibleEntries(
  modules: readonly ModuleDescriptor[],
  user: User | null,
  mobile: boolean,
): ModuleDescriptor[] {
  return [HOME, ...modules].filter((nav) => isVisible(nav, user, mobile));
}

/** Groups in the order they first occur; entries keep their order within a group. */
export function groupEntries(entries: readonly ModuleDescriptor[]): Array<{
  group: ModuleGroup;
  entries: ModuleDescriptor[];
}> {
  const groups: Array<{ group: ModuleGroup; entries: ModuleDescriptor[] }> = [];
  for (const nav of entries) {
    const last = groups.find((g) => g.group === nav.group);
    if (last) last.entries.push(nav);
    else groups.push({ group: nav.group, entries: [nav] });
  }
  return groups;
}
