import { useTranslate } from '../lang';
import type { ModuleDescriptor } from '../module';
import { useSession } from '../session';
import { Brand, NavList } from './NavList';

export function Sidebar({ entries }: { entries: readonly ModuleDescriptor[] }) {
  const t = useTranslate();
  const terminal = useSession((s) => s.terminalId);
  return (
    <aside className="sidebar">
      <Brand />
      <NavList entries={entries} />
      <div className="sidebar__foot">
        {t('Terminale')}: {terminal === '' ? '—' : terminal}
      </div>
    </aside>
  );
}
