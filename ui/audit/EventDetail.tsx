// One audit entry in full: who, what, where from, and the fields before and after.
import type { ReactNode } from 'react';
import { formatDateTime } from '../core/format';
import { stateValue, type AuditEntry } from '../core/history/audit';
import { operationLabel } from '../core/labels';
import { useTranslate } from '../core/lang';
import { stateRows } from './period';

export function EventDetail({ entry, onClose }: { entry: AuditEntry; onClose: () => void }) {
  const t = useTranslate();
  const e = entry;
  const facts: Array<[string, ReactNode]> = [
    [
      t('Operazione'),
      `${t(operationLabel(e.operation))}${e.from_state ? ` (${e.from_state} → ${e.to_state ?? ''})` : ''}`,
    ],
    [t('Oggetto'), `${e.app}.${e.model_name} #${e.object_id} — ${e.object_repr}`],
  ];
  if (e.parent_model) facts.push([t('Padre'), `${e.parent_model} #${e.parent_id ?? ''}`]);
  facts.push(
    [
      t('Utente'),
      `${e.username || t('sistema')} · ${e.ip_address || '—'} · ${e.terminal_id || '—'}`,
    ],
    [t('Quando'), `${formatDateTime(e.timestamp)} · req ${e.request_id ?? ''}`],
  );
  if (e.reference) facts.push([t('Riferimento'), e.reference]);
  if (e.hash) facts.push(['Hash', <span className="mono doc-sub">{e.hash}</span>]);

  const rows = stateRows(e.before_state, e.after_state);
  const changed = new Set(e.changed_fields ?? []);
  const whole = e.operation === 'CREATE' || e.operation === 'DELETE';

  return (
    <aside className="card stack audit-detail" aria-label={t('Evento #{id}', { id: e.id })}>
      <div className="row toolbar">
        <h2 className="card__title">{t('Evento #{id}', { id: e.id })}</h2>
        <button type="button" className="btn btn--compact" onClick={onClose}>
          {t('Chiudi')}
        </button>
      </div>
      <dl className="facts">
        {facts.map(([label, value]) => (
          <div key={label} className="facts__item">
            <dt className="field__label">{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {rows.length > 0 && (
        <div className="table-wrap" tabIndex={0}>
          <table className="table">
            <thead>
              <tr>
                <th>{t('Campo')}</th>
                <th>{t('Prima')}</th>
                <th>{t('Dopo')}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr
                  key={r.field}
                  className={whole || changed.has(r.field) ? 'audit-changed' : undefined}
                >
                  <td className="mono">{r.field}</td>
                  <td>{stateValue(r.before)}</td>
                  <td>{stateValue(r.after)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </aside>
  );
}
