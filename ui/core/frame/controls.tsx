// The global controls that the desktop header and the mobile drawer both show.
import { LogOut, Moon, ShieldCheck, Sun } from 'lucide-react';
import { LANGUAGES, setLang, useLang, useTranslate, type Lang } from '../lang';
import { logout } from '../auth';
import { useLive } from '../live';
import { useSession } from '../session';
import { useUi } from '../ui';

export function ConnectionDot() {
  const t = useTranslate();
  const connected = useLive((s) => s.connected);
  const title = t(
    connected ? 'Notifiche in tempo reale attive' : 'Notifiche in tempo reale non connesse',
  );
  return (
    <span
      className={connected ? 'live-dot live-dot--on' : 'live-dot'}
      role="img"
      title={title}
      aria-label={title}
      data-testid="live-dot"
    />
  );
}

export function LanguageSelect() {
  const t = useTranslate();
  const lang = useLang((s) => s.lang);
  return (
    <select
      className="input input--compact"
      title={t("Lingua dell'interfaccia")}
      aria-label={t("Lingua dell'interfaccia")}
      value={lang}
      onChange={(e) => setLang(e.target.value as Lang)}
    >
      {LANGUAGES.map((l) => (
        <option key={l.code} value={l.code}>
          {l.label}
        </option>
      ))}
    </select>
  );
}

export function ThemeButton() {
  const t = useTranslate();
  const theme = useSession((s) => s.theme);
  const setTheme = useSession((s) => s.setTheme);
  return (
    <button
      type="button"
      className="btn btn--icon"
      title={t('Tema')}
      aria-label={t('Tema')}
      onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}
    >
      {theme === 'dark' ? <Sun size={18} /> : <Moon size={18} />}
    </button>
  );
}

export function AccountButton() {
  const t = useTranslate();
  const setAccountOpen = useUi((s) => s.setAccountOpen);
  const title = t("Sicurezza dell'account: password, app di autenticazione, sessioni");
  return (
    <button
      type="button"
      className="btn btn--icon"
      title={title}
      aria-label={title}
      onClick={() => setAccountOpen(true)}
    >
      <ShieldCheck size={18} />
    </button>
  );
}

export function SignOutButton({ iconOnly = false }: { iconOnly?: boolean }) {
  const t = useTranslate();
  return (
    <button
      type="button"
      className={iconOnly ? 'btn btn--icon' : 'btn'}
      title={iconOnly ? t('Esci') : undefined}
      aria-label={iconOnly ? t('Esci') : undefined}
      onClick={() => void logout()}
    >
      <LogOut size={16} />
      {!iconOnly && t('Esci')}
    </button>
  );
}
