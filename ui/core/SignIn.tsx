import { useId, useState, type FormEvent } from 'react';
import { ApiError } from './api';
import { login } from './auth';
import { Field } from './Field';
import { LANGUAGES, setLang, useLang, useTranslate } from './lang';
import { HealthStatus, useServerHealth } from './ServerHealth';
import { useSession } from './session';

const ADDRESS_EXAMPLE = 'http://keldra.azienda.local:8080';

export function SignIn() {
  const t = useTranslate();
  const lang = useLang((s) => s.lang);
  const { serverUrl, terminalId, setServer, setTerminal } = useSession();
  const health = useServerHealth();
  const ids = {
    user: useId(),
    password: useId(),
    otp: useId(),
    server: useId(),
    terminal: useId(),
  };

  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [otpShown, setOtpShown] = useState(false);
  const [otp, setOtp] = useState('');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(() => terminalId === '');

  const canSubmit =
    !running && username.trim() !== '' && password !== '' && (!otpShown || otp.trim() !== '');

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    setError(null);
    setRunning(true);
    try {
      // On success the root view moves on by itself.
      await login(username.trim(), password, otpShown ? otp.trim() : '');
    } catch (failure) {
      if (failure instanceof ApiError && failure.code === 'totp_required') {
        setOtpShown(true);
        setOtp('');
      } else if (failure instanceof ApiError) {
        setError(failure.message);
      } else {
        setError(t("Errore inatteso durante l'accesso."));
      }
    } finally {
      setRunning(false);
    }
  };

  const healthStatus = <HealthStatus outcome={health} />;
  const subtitle =
    health && 'info' in health
      ? health.info.project_name
      : t('Gestionale asset, magazzino, WorkOrder, acquisti e vendite');

  return (
    <main className="gate">
      <div className="gate-card">
        <div className="gate-card__brand">
          <img className="gate-card__mark" src="/branding/marchio-av.png" alt="" />
          <h1 className="gate-card__title">Keldra</h1>
          <p className="gate-card__subtitle">{subtitle}</p>
        </div>

        <form className="stack" onSubmit={submit}>
          {!settingsOpen && healthStatus}
          <Field label={t('Utente')} htmlFor={ids.user}>
            <input
              id={ids.user}
              className="input"
              autoFocus
              autoComplete="username"
              value={username}
              onChange={(e) => {
                setUsername(e.target.value);
                setOtpShown(false);
                setOtp('');
              }}
            />
          </Field>
          <Field label={t('Password')} htmlFor={ids.password}>
            <input
              id={ids.password}
              className="input"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </Field>
          {otpShown && (
            <Field
              label={t("Codice dell'app di autenticazione")}
              htmlFor={ids.otp}
              hint={t(
                "Le 6 cifre che compaiono nell'app sul telefono, oppure uno dei codici di recupero.",
              )}
            >
              <input
                id={ids.otp}
                className="input input--mono"
                autoFocus
                inputMode="numeric"
                autoComplete="one-time-code"
                placeholder="123456"
                value={otp}
                onChange={(e) => setOtp(e.target.value)}
              />
            </Field>
          )}
          {error && (
            <p className="box box--error" role="alert" data-testid="sign-in-error">
              {error}
            </p>
          )}
          <button type="submit" className="btn btn--primary btn--block" disabled={!canSubmit}>
            {running ? t('Accesso…') : t('Accedi')}
          </button>
        </form>

        <div className="gate-card__foot">
          <button type="button" className="link" onClick={() => setSettingsOpen((open) => !open)}>
            {t('Impostazioni terminale')}
          </button>
          <span className="row">
            {LANGUAGES.map((l) => (
              <button
                key={l.code}
                type="button"
                className={l.code === lang ? 'link link--strong' : 'link'}
                aria-pressed={l.code === lang}
                onClick={() => setLang(l.code)}
              >
                {l.label}
              </button>
            ))}
          </span>
        </div>

        {settingsOpen && (
          <div className="settings">
            <Field label={t('Indirizzo del server')} htmlFor={ids.server}>
              <input
                id={ids.server}
                className="input"
                inputMode="url"
                spellCheck={false}
                placeholder={ADDRESS_EXAMPLE}
                value={serverUrl}
                onChange={(e) => setServer(e.target.value)}
              />
            </Field>
            {healthStatus}
            <Field
              label={t('Nome del terminale')}
              htmlFor={ids.terminal}
              hint={t('Compare nel registro modifiche e identifica la stampante predefinita.')}
            >
              <input
                id={ids.terminal}
                className="input"
                placeholder="UFFICIO-TECNICO-1"
                value={terminalId}
                onChange={(e) => setTerminal(e.target.value.toUpperCase())}
              />
            </Field>
          </div>
        )}
      </div>
    </main>
  );
}
