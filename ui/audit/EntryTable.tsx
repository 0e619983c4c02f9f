// Audit entries as a table: the log, a user's recent entries.
import { formatDateTime } from '../core/format';
import type { AuditEntry } from '../core/history/audit';
import { moduleLabel, operationLabel } from '../core/labels';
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
  if (rows.length === 0) return <p className="text-muted">{empty}</p>;
  return (
    <div className="table-wrap" tabIndex={0}>
      <table className="table">
        <thead>
          <tr>
            <th>Quando</th>
            <th>Operazione</th>
            <th>Modulo</th>
            <th>Oggetto</th>
            {withUser && <th>Utente</th>}
            <th>Terminale</th>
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
                  <span className="badge badge--light-blue">{operationLabel(e.operation)}</span>
                </td>
                <td>{moduleLabel(e.app)}</td>
                <td>
                  <span className="audit-repr" title={e.object_repr}>
                    {e.model_name} · {e.object_repr}
                  </span>
                </td>
                {withUser && <td>{e.username || 'sistema'}</td>}
                <td>{e.terminal_id}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
