// Who is signed in, and the recent sign-in attempts.
import { useState } from 'react';
import { errorText } from '../core/api';
import { DataTable } from '../core/DataTable';
import { formatDateTime } from '../core/format';
import { operationLabel } from '../core/labels';
import { translate, useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { auditApi, type SessionRow } from './api';

function sessionState(s: SessionRow): { text: string; colour: string } {
  if (s.active) return { text: translate('attiva'), colour: 'green' };
  return s.revoked_at
    ? { text: translate('chiusa'), colour: 'grey' }
    : { text: translate('scaduta'), colour: 'pale-grey' };
}

export function SessionsTab() {
  const t = useTranslate();
  const [round, setRound] = useState(0);
  const loaded = useLoad(`audit/sessions#${round}`, auditApi.sessions);
  const data = loaded.data;

  if (loaded.error !== undefined && !data) {
    return (
      <p className="msg msg--error" role="alert">
        {errorText(loaded.error) || t('Errore.')}
      </p>
    );
  }
  if (!data) return <p className="text-muted">{t('Caricamento…')}</p>;
  const active = data.sessions.filter((s) => s.active).length;

  return (
    <div className="stack">
      <div className="row toolbar">
        <span>
          {t(
            '{active} sessioni attive · {failed} utenti/IP con tentativi falliti negli ultimi 15 minuti',
            { active, failed: data.failed_recent.length },
          )}
        </span>
        <button type="button" className="btn" onClick={() => setRound((r) => r + 1)}>
          {t('Aggiorna')}
        </button>
      </div>
      <DataTable<SessionRow>
        columns={[
          {
            key: 'user',
            label: 'Utente',
            cell: (s) => <span className={s.active ? undefined : 'text-muted'}>{s.username}</span>,
          },
          {
            key: 'state',
            label: 'Stato',
            cell: (s) => {
              const state = sessionState(s);
              return <span className={`badge badge--${state.colour}`}>{state.text}</span>;
            },
          },
          { key: 'start', label: 'Avvio', cell: (s) => formatDateTime(s.created_at) },
          { key: 'seen', label: 'Ultima attività', cell: (s) => formatDateTime(s.last_seen_at) },
          { key: 'expires', label: 'Scadenza', cell: (s) => formatDateTime(s.expires_at) },
          { key: 'ip', label: 'IP', cell: (s) => s.ip_address },
          { key: 'terminal', label: 'Terminale', cell: (s) => s.terminal_id },
        ]}
        rows={data.sessions}
        rowKey={(s) => s.id}
        empty="Nessuna sessione."
      />
      {data.failed_recent.length > 0 && (
        <section className="card" aria-label={t('Tentativi falliti recenti')}>
          <h3 className="card__title">{t('Tentativi falliti recenti')}</h3>
          <ul>
            {data.failed_recent.map((f) => (
              <li key={f.key}>
                {f.key}: <strong>{f.count}</strong>
              </li>
            ))}
          </ul>
        </section>
      )}
      <DataTable
        columns={[
          { key: 'when', label: 'Quando', cell: (e) => formatDateTime(e.timestamp) },
          {
            key: 'event',
            label: 'Evento',
            cell: (e) => (
              <span
                className={`badge badge--${e.operation === 'LOGIN_FAILED' ? 'light-red' : 'light-blue'}`}
              >
                {t(operationLabel(e.operation))}
              </span>
            ),
          },
          { key: 'user', label: 'Utente', cell: (e) => e.username || e.object_repr },
          { key: 'ip', label: 'IP', cell: (e) => e.ip_address },
          { key: 'terminal', label: 'Terminale', cell: (e) => e.terminal_id },
          { key: 'detail', label: 'Dettaglio', cell: (e) => e.object_repr },
        ]}
        rows={data.events}
        rowKey={(e) => e.id}
        empty="Nessun accesso registrato."
      />
    </div>
  );
}
