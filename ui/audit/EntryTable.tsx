// Audit entries as a table: the log, a user's recent entries.
import { formatDateTime } from '../core/format';
import type { AuditEntry } from '../core/history/audit';
import { moduleLabel, operationLabel } from '../core/labels';
import { useTranslate } from '../core/lang';
import './audit.css';

interface EntryTableProps {
  rows: readonly AuditEntry[];
  empty: string;
  /** The log names who acted; one user's activity does not. */
  withUser?: boolean;
  selected?: number;
  onOpen?: (entry: AuditEntry) => void;
}

export function EntryTable({ rows, empty, withUser, selected, onOpen }: EntryTableProps) {
  const t = useTranslate();
  if (rows.length === 0) return <p className="text-muted">{empty}</p>;
  return (
    <div className="table-wrap" tabIndex={0}>
      <table className="table">
        <thead>
          <tr>
            <th>{t('Quando')}</th>
            <th>{t('Operazione')}</th>
            <th>{t('Modulo')}</th>
            <th>{t('Oggetto')}</th>
            {withUser && <th>{t('Utente')}</th>}
            <th>{t('Terminale')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((e) => {
            const classes = [
              onOpen ? 'audit-row' : '',
              e.id === selected ? 'audit-row--selected' : '',
            ]
              .filter(Boolean)
              .join(' ');
            return (
              <tr key={e.id} className={classes || undefined} onClick={onOpen && (() => onOpen(e))}>
                <td>
                  {onOpen ? (
                    <button type="button" className="audit-row__open">
                      {formatDateTime(e.timestamp)}
                    </button>
                  ) : (
                    formatDateTime(e.timestamp)
                  )}
                </td>
                <td>
                  <span className="badge badge--light-blue">{t(operationLabel(e.operation))}</span>
                </td>
                <td>{t(moduleLabel(e.app))}</td>
                <td>
                  <span className="audit-repr" title={e.object_repr}>
                    {e.model_name} · {e.object_repr}
                  </span>
                </td>
                {withUser && <td>{e.username || t('sistema')}</td>}
                <td>{e.terminal_id}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
