import { useTranslate } from '../lang';
import type { User } from '../session';
import { AlertsBell } from './AlertsBell';
import {
  AccountButton,
  ConnectionDot,
  LanguageSelect,
  SignOutButton,
  ThemeButton,
} from './controls';

export function Header({ user, onPalette }: { user: User; onPalette: () => void }) {
  const t = useTranslate();
  return (
    <header className="header">
      <div className="header__company">
        {user.company?.company_name ?? t('Nessuna azienda (superuser)')}
      </div>
      <div className="header__tools">
        <strong data-testid="signed-in-user">{user.username}</strong>
        {user.is_superuser && <span className="badge badge--amber">superuser</span>}
        {user.is_admin_operational && (
          <span className="badge badge--light-blue">{t('amm. operativo')}</span>
        )}
        <ConnectionDot />
        <AlertsBell />
        <button
          type="button"
          className="btn btn--compact"
          title={t('Palette comandi (Ctrl+K)')}
          aria-label={t('Palette comandi (Ctrl+K)')}
          onClick={onPalette}
        >
          ⌘K
        </button>
        <LanguageSelect />
        <ThemeButton />
        <AccountButton />
        <SignOutButton />
      </div>
    </header>
  );
}
