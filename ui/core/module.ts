// What a module tells the frame about itself. Each module folder exports one descriptor; the list
// of them is made at the root of the interface and handed to the frame, which never imports a
// module: the sidebar, the palette, the home and the main area all read that list.
import type { ComponentType } from 'react';
import type { LucideIcon } from 'lucide-react';
import type { ScreenTab } from './TabbedScreen';

/** What the frame hands every screen: the list of modules, for screens that gather others' parts. */
export interface ScreenProps {
  modules: readonly ModuleDescriptor[];
}

/** A tab one module adds to another module's screen. */
export interface ContributedTab extends ScreenTab {
  /** The tab's content, loaded on first use. */
  view: ComponentType;
}

/** What a record detail hands the parts other modules add to it. */
export interface DetailPartProps {
  recordId: number;
}

/** A part one module adds to another module's record detail (meters on the asset detail). */
export interface DetailPart {
  id: string;
  /** Italian label of its own tab. */
  label: string;
  /** Shown only with this permission; always when absent. */
  permission?: string;
  /** Drawn below that tab of the detail instead of as a tab of its own. */
  under?: string;
  view: ComponentType<DetailPartProps>;
}

export type ModuleGroup = 'Generale' | 'Moduli' | 'Trasversali' | 'Sistema';

export interface ModuleDescriptor {
  /** The screen id: what `go` takes and the alerts name. */
  id: string;
  /** Italian label; shown through `translate`. */
  label: string;
  group: ModuleGroup;
  /** Any one of these codes opens the entry; none means everyone. */
  permission: readonly string[];
  icon: LucideIcon;
  /** The screen, loaded on first use; absent while the module is not built. */
  view?: ComponentType<ScreenProps>;
  /** Offered before it is built: the sidebar and the home mark it "non ancora disponibile". */
  planned?: boolean;
  /** Only adds tabs and parts to other modules' screens: no entry of its own anywhere. */
  partsOnly?: boolean;
  /** Only superusers see it, whatever their codes. */
  superuser?: boolean;
  /** Part of the mobile build's module subset. */
  mobile?: boolean;
  /**
   * Among the home's quick links: lower ranks first; the codes that show the link when they
   * differ from the entry's.
   */
  home?: { rank: number; permission?: readonly string[] };
  /** Audit log apps whose activity entries lead to this screen. */
  apps?: readonly string[];
  /** Audit model names of the documents this screen opens, with the document kind of each. */
  documents?: Readonly<Record<string, string>>;
  /**
   * Tabs this module adds to other modules' screens, keyed by the id of the screen that shows
   * them; that screen places them after its own, in the order of the list of modules.
   */
  contributes?: Readonly<Record<string, readonly ContributedTab[]>>;
  /** Parts this module adds to other modules' record details, keyed by the detail's name. */
  detailParts?: Readonly<Record<string, readonly DetailPart[]>>;
}

/** The tabs the modules add to one screen, in the order of the list of modules. */
export function contributedTabs(
  modules: readonly ModuleDescriptor[],
  screen: string,
): ContributedTab[] {
  return modules.flatMap((m) => m.contributes?.[screen] ?? []);
}

/** The parts the modules add to one record detail, in the order of the list of modules. */
export function detailParts(modules: readonly ModuleDescriptor[], detail: string): DetailPart[] {
  return modules.flatMap((m) => m.detailParts?.[detail] ?? []);
}
