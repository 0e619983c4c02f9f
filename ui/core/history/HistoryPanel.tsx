// What happened to one record, from the audit log: placed in the record's detail view.
import { errorText } from '../api';
import { DataTable, type Column } from '../DataTable';
import { formatDateTime } from '../format';
import { operationLabel } from '../labels';
import { useTranslate } from '../lang';
import { useTick } from '../live';
import { useLoad } from '../load';
import { recordHistory, stateLabel, transitionNote, type AuditEntry } from './audit';

interface HistoryPanelProps {
  /** Module key of the audit entries ("asset"). */
  app: string;
  /** Record type ("Asset"). */
  model: string;
  id: number;
}

export function HistoryPanel({ app, model, id }: HistoryPanelProps) {
  const t = useTranslate();
  // Every write of the module is logged: its announcements bring the new entries in.
  const tick = useTick(app);
  const loaded = useLoad(`audit/history/${app}/${model}/${id}#${tick}`, () =>
    recordHistory(app, model, id),
  );

  if (loaded.error !== undefined) {
    const text = errorText(loaded.error);
    return (
      <p className="msg msg--error" role="alert">
        {text || t('Errore.')}
      </p>
    );
  }
  if (loaded.data === undefined) return <p className="text-muted">{t('Caricamento…')}</p>;

  const columns: readonly Column<AuditEntry>[] = [
    { key: 'when', label: t('Quando'), cell: (e) => formatDateTime(e.timestamp) },
    {
      key: 'op',
      label: t('Operazione'),
      cell: (e) => (
        <>
          <span className="badge badge--light-blue">{t(operationLabel(e.operation))}</span>
          {e.from_state && ` ${stateLabel(e.from_state)} → ${stateLabel(e.to_state ?? '—')}`}
        </>
      ),
    },
    { key: 'object', label: t('Oggetto'), cell: (e) => `${e.model_name} · ${e.object_repr}` },
    {
      key: 'details',
      label: t('Dettagli'),
      cell: (e) => {
        const note = e.operation === 'TRANSITION' ? transitionNote(e) : null;
        return note !== null ? <em>“{note}”</em> : (e.changed_fields ?? []).join(', ');
      },
    },
    {
      key: 'user',
      label: t('Utente'),
      cell: (e) => `${e.username || t('sistema')}${e.terminal_id ? ` · ${e.terminal_id}` : ''}`,
    },
  ];
  return (
    <DataTable
      columns={columns}
      rows={loaded.data}
      rowKey={(e) => e.id}
      empty={t('Nessun evento registrato.')}
    />
  );
}
