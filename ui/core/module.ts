// What a module tells the frame about itself. Each module folder exports one descriptor; the list
// of them is made at the root of the interface and handed to the frame, which never imports a
// module: the sidebar, the palette, the home and the main area all read that list.
import type { ComponentType } from 'react';
import type { LucideIcon } from 'lucide-react';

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
  view?: ComponentType;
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
}
