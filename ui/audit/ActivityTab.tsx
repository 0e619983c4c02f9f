// What one user did over a period: counts by operation, module and day, and the latest entries.
import { useId, useMemo, useState } from 'react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import { BarChart } from '../core/charts/BarChart';
import { moduleLabel, operationLabel } from '../core/labels';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { userCan, useSession } from '../core/session';
import { auditApi, type KeyCount } from './api';
import { EntryTable } from './EntryTable';
import { dayEnd, dayStart, utcDay } from './period';

// The default period is fixed when the interface starts, as the rest of the screen assumes.
const STARTED = new Date();
const DEFAULT_FROM = utcDay(STARTED, 30);
const DEFAULT_TO = utcDay(STARTED);
const MAX_DAYS = 30;

const bars = (rows: readonly KeyCount[], label: (key: string) => string) =>
  rows.map((r) => ({ key: label(r.key), value: r.count }));

export function ActivityTab() {
  const t = useTranslate();
  const id = useId();
  const user = useSession((s) => s.user);
  const canList = userCan(user, 'users.user.read');
  const [userId, setUserId] = useState('');
  const [from, setFrom] = useState(DEFAULT_FROM);
  const [to, setTo] = useState(DEFAULT_TO);
  const users = useLoad(canList ? 'kuvo/users' : null, auditApi.users);
  const query = useMemo(() => ({ date_from: dayStart(from), date_to: dayEnd(to) }), [from, to]);
  const chosen = userId.trim();
  const activity = useLoad(
    chosen === '' ? null : `audit/users/${chosen}/activity?${JSON.stringify(query)}`,
    () => auditApi.activity(chosen, query),
  );

  const exporting = useAction(activity.open);
  const exportCsv = (username: string) =>
    exporting.run(async () => {
      await auditApi.exportCsv({ user_id: chosen, ...query }, `attivita-${username}.csv`);
      return null;
    });

  // The users to choose from; without the list (no right to it, or it failed) the id is typed.
  const userList = canList && users.error === undefined;
  const data = chosen === '' ? undefined : activity.data;
  return (
    <div className="stack">
      <div className="row toolbar">
        <label htmlFor={`${id}-user`}>{t('Utente')}</label>
        {userList ? (
          <select
            id={`${id}-user`}
            className="input"
            value={userId}
            onChange={(e) => setUserId(e.target.value)}
          >
            <option value="">—</option>
            {(users.data ?? []).map((u) => (
              <option key={u.id} value={String(u.id)}>
                {`${u.username} ${u.first_name} ${u.last_name}`.trim()}
              </option>
            ))}
          </select>
        ) : (
          <input
            id={`${id}-user`}
            className="input"
            placeholder={t('id utente')}
            inputMode="numeric"
            value={userId}
            onChange={(e) => setUserId(e.target.value)}
          />
        )}
        <label htmlFor={`${id}-from`}>{t('Dal')}</label>
        <input
          id={`${id}-from`}
          className="input"
          type="date"
          value={from}
          onChange={(e) => setFrom(e.target.value)}
        />
        <label htmlFor={`${id}-to`}>{t('Al')}</label>
        <input
          id={`${id}-to`}
          className="input"
          type="date"
          value={to}
          onChange={(e) => setTo(e.target.value)}
        />
        {data && (
          <button type="button" className="btn" onClick={() => void exportCsv(data.username)}>
            CSV
          </button>
        )}
      </div>
      <MessageLine message={exporting.message} />
      {chosen === '' ? (
        <p className="text-muted">{t('Scegli un utente per vedere cosa ha fatto nel periodo.')}</p>
      ) : activity.error !== undefined ? (
        <p className="msg msg--error" role="alert">
          {errorText(activity.error) || t('Errore.')}
        </p>
      ) : !data ? (
        <p className="text-muted">{t('Caricamento…')}</p>
      ) : (
        <>
          <div className="audit-cards">
            <section
              className="card"
              aria-label={t('Eventi di {u} nel periodo', { u: data.username })}
            >
              <h3 className="card__title">
                {t('Eventi di {u} nel periodo', { u: data.username })}
              </h3>
              <strong>{data.total}</strong>
            </section>
            <section className="card" aria-label={t('Per operazione')}>
              <h3 className="card__title">{t('Per operazione')}</h3>
              <BarChart rows={bars(data.by_operation, (k) => t(operationLabel(k)))} money={false} />
            </section>
            <section className="card" aria-label={t('Per modulo')}>
              <h3 className="card__title">{t('Per modulo')}</h3>
              <BarChart rows={bars(data.by_app, (k) => t(moduleLabel(k)))} money={false} />
            </section>
            <section className="card" aria-label={t('Per giorno')}>
              <h3 className="card__title">{t('Per giorno')}</h3>
              <BarChart rows={bars(data.by_day, (k) => k)} money={false} max={MAX_DAYS} />
            </section>
          </div>
          <EntryTable rows={data.recent} empty={t('Nessun evento.')} />
        </>
      )}
    </div>
  );
}
