import { formatDateTime } from './format';
import { useTranslate } from './lang';

/** One open sign-in, as the server lists them for the user himself and for user managers. */
export interface LoginSession {
  id: number;
  client_kind: string;
  terminal_id: string;
  ip_address: string | null;
  user_agent: string;
  created_at: string;
  last_seen_at: string | null;
  current: boolean;
  new_ip: boolean;
}

const when = (value: string | null) => (value ? formatDateTime(value) : '—');

/** The open sessions; `onClose`, when given, puts a close button on every other session. */
export function SessionList({
  sessions,
  onClose,
}: {
  sessions: readonly LoginSession[];
  onClose?: (session: LoginSession) => void;
}) {
  const t = useTranslate();
  if (sessions.length === 0) return <p className="text-muted">{t('Nessuna sessione aperta.')}</p>;
  return (
    <ul className="session-list">
      {sessions.map((s) => (
        <li key={s.id} className="session-list__row">
          <div className="session-list__text">
            <div>
              {s.client_kind === 'MOBILE' ? t('App Android') : t('Computer')}
              {s.terminal_id ? ` · ${s.terminal_id}` : ''}
              {s.current && <span className="badge badge--teal">{t('questa sessione')}</span>}
              {s.new_ip && (
                <span
                  className="badge badge--amber"
                  title={t('Indirizzo mai usato da questo utente negli ultimi 180 giorni')}
                >
                  {t('IP nuovo')}
                </span>
              )}
            </div>
            <div className="text-muted">
              {s.ip_address || '—'} ·{' '}
              {t('accesso {a}, ultimo uso {u}', {
                a: when(s.created_at),
                u: when(s.last_seen_at),
              })}
            </div>
            <div className="session-list__agent text-muted" title={s.user_agent}>
              {s.user_agent}
            </div>
          </div>
          {onClose && !s.current && (
            <button type="button" className="btn" onClick={() => onClose(s)}>
              {t('Chiudi')}
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
