import { useId, useState, type FormEvent } from 'react';
import { apiRequest, errorMessage } from './api';
import { Field } from './Field';
import { useTranslate } from './lang';
import { useLoad } from './load';
import { RecoveryCodes } from './RecoveryCodes';

interface Setup {
  qr_svg: string;
  secret: string;
}

/** The secret in groups of four, easier to type by hand. */
export function groupSecret(secret: string): string {
  return secret.replace(/(.{4})(?=.)/g, '$1 ');
}

/** The server's QR markup as an image: shown as it is, but never able to run anything in the page. */
function svgImage(markup: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
}

/**
 * Enrols an authenticator app: shows the secret, checks a first code, hands out recovery codes.
 * Outside the forced enrolment (`forced`) the current password comes first: a session alone does
 * not bind a new authenticator.
 */
export function EnrolmentForm({
  onDone,
  forced = false,
}: {
  onDone: () => void;
  forced?: boolean;
}) {
  const t = useTranslate();
  const codeId = useId();
  const passwordId = useId();
  // The forced enrolment asks for a fresh secret once, as the form opens.
  const started = useLoad(forced ? 'auth/totp/setup' : null, () =>
    apiRequest<Setup>('POST', '/auth/totp/setup', {}),
  );
  const [unlocked, setUnlocked] = useState<Setup | null>(null);
  const setup = started.data ?? unlocked;
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [running, setRunning] = useState(false);
  const [failure, setError] = useState<string | null>(null);
  const [recoveryCodes, setRecoveryCodes] = useState<string[] | null>(null);
  const error = failure ?? (started.error === undefined ? null : errorMessage(started.error));

  const begin = async (e: FormEvent) => {
    e.preventDefault();
    setRunning(true);
    setError(null);
    try {
      setUnlocked(await apiRequest<Setup>('POST', '/auth/totp/setup', { password }));
      setPassword('');
    } catch (refusal) {
      setError(errorMessage(refusal));
    } finally {
      setRunning(false);
    }
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setRunning(true);
    setError(null);
    try {
      const reply = await apiRequest<{ recovery_codes: string[] }>('POST', '/auth/totp/confirm', {
        code,
      });
      setRecoveryCodes(reply.recovery_codes);
    } catch (refusal) {
      setError(errorMessage(refusal));
    } finally {
      setRunning(false);
    }
  };

  if (recoveryCodes) {
    return (
      <div className="stack">
        <p className="text-ok" style={{ margin: 0 }}>
          {t(
            "App di autenticazione attivata: d'ora in poi all'accesso ti verrà chiesto il codice.",
          )}
        </p>
        <RecoveryCodes codes={recoveryCodes} />
        <button type="button" className="btn btn--primary" onClick={onDone}>
          {t('Ho salvato i codici')}
        </button>
      </div>
    );
  }

  if (!forced && !setup) {
    return (
      <form className="stack" onSubmit={begin}>
        <p style={{ margin: 0 }}>{t("Per configurare l'app conferma la tua password.")}</p>
        <Field label={t('Password attuale')} htmlFor={passwordId}>
          <input
            id={passwordId}
            className="input"
            type="password"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </Field>
        {error && (
          <p className="box box--error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" className="btn btn--primary" disabled={password === '' || running}>
          {t('Continua')}
        </button>
      </form>
    );
  }

  return (
    <form className="stack" onSubmit={submit}>
      <ol className="steps">
        <li>
          {t(
            "Installa sul telefono un'app di autenticazione (Google Authenticator, Microsoft Authenticator, Aegis, 2FAS…).",
          )}
        </li>
        <li>{t('Inquadra il codice QR, oppure inserisci a mano il codice segreto.')}</li>
        <li>{t("Scrivi qui il codice di 6 cifre che compare nell'app.")}</li>
      </ol>
      {setup && (
        <>
          <div className="qr">
            <img src={svgImage(setup.qr_svg)} alt={t('Codice QR')} />
          </div>
          <div className="secret" data-testid="totp-secret">
            {groupSecret(setup.secret)}
          </div>
        </>
      )}
      <Field label={t('Codice di 6 cifre')} htmlFor={codeId}>
        <input
          id={codeId}
          className="input input--mono"
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={6}
          value={code}
          onChange={(e) => setCode(e.target.value.replace(/\D/g, '').slice(0, 6))}
        />
      </Field>
      {error && (
        <p className="box box--error" role="alert">
          {error}
        </p>
      )}
      <button
        type="submit"
        className="btn btn--primary"
        disabled={!setup || code.length !== 6 || running}
      >
        {t('Attiva')}
      </button>
    </form>
  );
}
