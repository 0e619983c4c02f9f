import { useTranslate } from '../lang';
import type { ModuleDescriptor } from '../module';
import { groupEntries } from '../navigation';
import { useUi } from '../ui';

/** The visible entries under their group headings; the current screen is highlighted. */
export function NavList({
  entries,
  onChoose,
}: {
  entries: readonly ModuleDescriptor[];
  onChoose?: () => void;
}) {
  const t = useTranslate();
  const screen = useUi((s) => s.screen);
  const go = useUi((s) => s.go);
  return (
    <nav className="nav" aria-label="Moduli">
      {groupEntries(entries).map(({ group, entries: items }) => (
        <div key={group} className="nav__group">
          <div className="nav__heading">{t(group)}</div>
          {items.map(({ id, label, icon: Icon, planned }) => (
            <button
              key={id}
              type="button"
              className={id === screen ? 'nav__item nav__item--current' : 'nav__item'}
              aria-current={id === screen ? 'page' : undefined}
              onClick={() => {
                go(id);
                onChoose?.();
              }}
            >
              <Icon size={17} aria-hidden />
              <span>{t(label)}</span>
              {planned && <span className="badge badge--grey">{t('non ancora disponibile')}</span>}
            </button>
          ))}
        </div>
      ))}
    </nav>
  );
}

export function Brand() {
  return (
    <div className="brand">
      <img className="brand__mark" src="/branding/marchio-av.png" alt="" />
      <span className="brand__name">Keldra</span>
    </div>
  );
}
