import { useId, useState, type FormEvent } from 'react';
import { runner, useAction } from './action';
import { apiRequest, errorMessage } from './api';
import { refreshMe } from './auth';
import { Dialog } from './Dialog';
import { EnrolmentForm } from './EnrolmentForm';
import { Field } from './Field';
import { formatDateTime } from './format';
import { useTranslate } from './lang';
import { useLoad } from './load';
import { MessageLine } from './MessageLine';
import { RecoveryCodes } from './RecoveryCodes';
import { SessionList, type LoginSession } from './SessionList';
import { useUi } from './ui';
import './account.css';

interface TotpStatus {
  enabled: boolean;
  confirmed_at: string | null;
  recovery_left: number;
  required: boolean;
}

export const MIN_PASSWORD = 8;

function PasswordSection() {
  const t = useTranslate();
  const id = useId();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [again, setAgain] = useState('');
  const action = useAction(() => true);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (next !== again) {
      action.show({ ok: false, text: t('Le due password non coincidono.') });
      return;
    }
    void action.run(async () => {
      await apiRequest('POST', '/auth/change-password', {
        current_password: current,
        new_password: next,
      });
      setCurrent('');
      setNext('');
      setAgain('');
      return { ok: true, text: t('Password aggiornata: le altre sessioni sono state chiuse.') };
    });
  };

  return (
    <section className="account__section" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="account__title">
        {t('Password')}
      </h3>
      <form className="stack" onSubmit={submit}>
        {/* The browser's password manager finds the account by its name. */}
        <input type="text" autoComplete="username" hidden readOnly value="" />
        <Field label={t('Password attuale')} htmlFor={`${id}-current`}>
          <input
            id={`${id}-current`}
            className="input"
            type="password"
            autoComplete="current-password"
            value={current}
            onChange={(e) => setCurrent(e.target.value)}
          />
        </Field>
        <Field label={t('Nuova password (min 8)')} htmlFor={`${id}-new`}>
          <input
            id={`${id}-new`}
            className="input"
            type="password"
            autoComplete="new-password"
            value={next}
            onChange={(e) => setNext(e.target.value)}
          />
        </Field>
        <Field label={t('Conferma')} htmlFor={`${id}-again`}>
          <input
            id={`${id}-again`}
            className="input"
            type="password"
            autoComplete="new-password"
            value={again}
            onChange={(e) => setAgain(e.target.value)}
          />
        </Field>
        <MessageLine message={action.message} />
        <div>
          <button
            type="submit"
            className="btn btn--primary"
            disabled={action.busy || current === '' || next.length < MIN_PASSWORD}
          >
            {t('Cambia password')}
          </button>
        </div>
      </form>
    </section>
  );
}

type TotpAction = 'enrol' | 'disable' | 'recovery' | null;

function AuthenticatorSection() {
  const t = useTranslate();
  const id = useId();
  const [round, setRound] = useState(0);
  const status = useLoad(`auth/totp#${round}`, () => apiRequest<TotpStatus>('GET', '/auth/totp'));
  const [action, setAction] = useState<TotpAction>(null);
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const request = useAction(status.open);
  const [codes, setCodes] = useState<string[] | null>(null);
  const s = status.data;

  const open = (next: TotpAction) => {
    request.show(null);
    setCodes(null);
    setPassword('');
    setCode('');
    setAction(next);
  };
  const reload = () => setRound((r) => r + 1);

  // A refusal keeps the form open with what was typed; on a 409 the status is read again too.
  const run = runner(request, reload);
  const done = () => {
    setPassword('');
    setCode('');
    setAction(null);
  };

  const disable = (e: FormEvent) => {
    e.preventDefault();
    void run(
      () => apiRequest('POST', '/auth/totp/disable', { password, code }),
      t('App di autenticazione disattivata.'),
      done,
    );
  };
  const renew = (e: FormEvent) => {
    e.preventDefault();
    void run(
      () => apiRequest<{ recovery_codes: string[] }>('POST', '/auth/totp/recovery', { code }),
      undefined,
      (reply) => {
        setCodes(reply.recovery_codes);
        done();
      },
    );
  };

  const codeField = (
    <Field label={t("Codice dell'app")} htmlFor={`${id}-code`}>
      <input
        id={`${id}-code`}
        className="input input--mono"
        autoComplete="one-time-code"
        value={code}
        onChange={(e) => setCode(e.target.value.trim())}
      />
    </Field>
  );
  const cancel = (
    <button type="button" className="btn" onClick={() => open(null)}>
      {t('Annulla')}
    </button>
  );

  return (
    <section className="account__section" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="account__title">
        {t('App di autenticazione')}
      </h3>
      {!s ? (
        status.error !== undefined ? (
          <p className="text-error" role="alert">
            {errorMessage(status.error)}
          </p>
        ) : (
          <p className="text-muted">{t('Caricamento…')}</p>
        )
      ) : (
        <p data-testid="totp-status">
          {s.enabled
            ? t('Attiva dal {d}. Codici di recupero rimasti: {n}.', {
                d: s.confirmed_at ? formatDateTime(s.confirmed_at) : '—',
                n: s.recovery_left,
              })
            : t("Non attiva: all'accesso basta la password.")}
          {s.required && <span className="badge badge--amber">{t('obbligatoria')}</span>}
        </p>
      )}
      {s && action === null && (
        <div className="row">
          {!s.enabled && (
            <button type="button" className="btn btn--primary" onClick={() => open('enrol')}>
              {t('Configura')}
            </button>
          )}
          {s.enabled && (
            <>
              <button type="button" className="btn" onClick={() => open('recovery')}>
                {t('Nuovi codici di recupero')}
              </button>
              <button type="button" className="btn btn--danger" onClick={() => open('disable')}>
                {t('Disattiva')}
              </button>
            </>
          )}
        </div>
      )}
      {action === 'enrol' && (
        <EnrolmentForm
          onDone={() => {
            setAction(null);
            reload();
            // The user record catches up; a failure here leaves the next start to do it.
            refreshMe().catch(() => undefined);
          }}
        />
      )}
      {action === 'disable' && (
        <form className="stack" onSubmit={disable}>
          {s?.enabled && s.required && (
            <p className="box box--warning">
              {t(
                'Per il tuo profilo è obbligatoria: dopo averla disattivata dovrai configurarla di nuovo.',
              )}
            </p>
          )}
          <Field label={t('Password')} htmlFor={`${id}-password`}>
            <input
              id={`${id}-password`}
              className="input"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </Field>
          {codeField}
          <div className="row">
            {cancel}
            <button
              type="submit"
              className="btn btn--danger"
              disabled={request.busy || password === '' || code === ''}
            >
              {t('Disattiva')}
            </button>
          </div>
        </form>
      )}
      {action === 'recovery' && (
        <form className="stack" onSubmit={renew}>
          {codeField}
          <div className="row">
            {cancel}
            <button type="submit" className="btn btn--primary" disabled={request.busy || code === ''}>
              {t('Genera')}
            </button>
          </div>
        </form>
      )}
      <MessageLine message={request.message} />
      {codes && <RecoveryCodes codes={codes} />}
    </section>
  );
}

function SessionsSection() {
  const t = useTranslate();
  const id = useId();
  const [round, setRound] = useState(0);
  const list = useLoad(`auth/sessions#${round}`, () =>
    apiRequest<LoginSession[]>('GET', '/auth/sessions'),
  );
  const request = useAction(list.open);

  // The list is read again whatever the outcome: a session closed elsewhere is gone either way.
  const act = (work: () => Promise<unknown>) =>
    request.run(async () => {
      try {
        await work();
      } finally {
        setRound((r) => r + 1);
      }
      return null;
    });

  const sessions = list.data;
  return (
    <section className="account__section" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="account__title">
        {t('Sessioni aperte')}
      </h3>
      {sessions === undefined ? (
        list.error === undefined && <p className="text-muted">{t('Caricamento…')}</p>
      ) : (
        <>
          {sessions.length > 1 && (
            <div>
              <button
                type="button"
                className="btn"
                onClick={() =>
                  void act(() => apiRequest('POST', '/auth/sessions/revoke-others', {}))
                }
              >
                {t('Chiudi tutte le altre')}
              </button>
            </div>
          )}
          <SessionList
            sessions={sessions}
            onClose={(s) => void act(() => apiRequest('DELETE', `/auth/sessions/${s.id}`))}
          />
        </>
      )}
      <MessageLine
        message={
          request.message ??
          (list.error === undefined ? null : { ok: false, text: errorMessage(list.error) })
        }
      />
    </section>
  );
}

/** The user's own account security: password, authenticator app and open sessions. */
export function AccountDialog() {
  const t = useTranslate();
  const setAccountOpen = useUi((s) => s.setAccountOpen);
  return (
    <Dialog title={t("Sicurezza dell'account")} width={640} onClose={() => setAccountOpen(false)}>
      <div className="account">
        <PasswordSection />
        <AuthenticatorSection />
        <SessionsSection />
      </div>
    </Dialog>
  );
}
