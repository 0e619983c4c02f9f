// The mobile build's frame pieces: a slim header and the sidebar as a drawer from the left.
import { Menu, X } from 'lucide-react';
import { useTranslate } from '../lang';
import type { ModuleDescriptor } from '../module';
import { Overlay } from '../Overlay';
import type { User } from '../session';
import { useUi } from '../ui';
import { AlertsBell } from './AlertsBell';
import {
  AccountButton,
  ConnectionDot,
  LanguageSelect,
  SignOutButton,
  ThemeButton,
} from './controls';
import { Brand, NavList } from './NavList';

export function MobileHeader({
  entries,
  onMenu,
}: {
  entries: readonly ModuleDescriptor[];
  onMenu: () => void;
}) {
  const t = useTranslate();
  const screen = useUi((s) => s.screen);
  const current = entries.find((nav) => nav.id === screen);
  return (
    <header className="header">
      <button
        type="button"
        className="btn btn--icon"
        title={t('Menu')}
        aria-label={t('Menu')}
        onClick={onMenu}
      >
        <Menu size={20} />
      </button>
      <div className="header__title">{current ? t(current.label) : 'Keldra'}</div>
      <div className="header__tools">
        <ConnectionDot />
        <AlertsBell />
        <SignOutButton iconOnly />
      </div>
    </header>
  );
}

export function Drawer({
  user,
  entries,
  onClose,
}: {
  user: User;
  entries: readonly ModuleDescriptor[];
  onClose: () => void;
}) {
  const t = useTranslate();
  const who = [user.username, user.company?.company_name].filter(Boolean).join(' · ');
  return (
    <Overlay className="drawer-backdrop" onClose={onClose}>
      <aside className="sidebar drawer" role="dialog" aria-modal="true" aria-label={t('Menu')}>
        <div className="drawer__head">
          <Brand />
          <button
            type="button"
            className="btn btn--icon"
            title={t('Chiudi')}
            aria-label={t('Chiudi')}
            onClick={onClose}
          >
            <X size={20} />
          </button>
        </div>
        <NavList entries={entries} onChoose={onClose} />
        <div className="sidebar__foot drawer__foot">
          <div>{who}</div>
          <div className="row">
            <LanguageSelect />
            <ThemeButton />
            <AccountButton />
          </div>
        </div>
      </aside>
    </Overlay>
  );
}
