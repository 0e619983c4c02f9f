import type { Column } from '../core/DataTable';
import { formatDateTime } from '../core/format';
import { useTick } from '../core/live';
import { RecordList } from '../core/records/RecordList';
import { usePagedList } from '../core/records/usePagedList';
import { StatusBadge } from '../core/StatusBadge';
import type { PrintJobRow } from './api';

const COLUMNS: readonly Column<PrintJobRow>[] = [
  { key: 'when', label: 'Quando', cell: (j) => formatDateTime(j.created_at) },
  { key: 'kind', label: 'Tipo', cell: (j) => <span className="badge badge--grey">{j.kind}</span> },
  { key: 'title', label: 'Titolo', cell: (j) => j.title },
  { key: 'printer', label: 'Stampante', cell: (j) => j.printer_name },
  { key: 'copies', label: 'Copie', numeric: true, cell: (j) => j.copies },
  { key: 'status', label: 'Stato', cell: (j) => <StatusBadge family="printjob" code={j.status} /> },
  { key: 'message', label: 'Esito', cell: (j) => j.message },
  { key: 'user', label: 'Utente', cell: (j) => j.username },
  { key: 'terminal', label: 'Terminale', cell: (j) => j.terminal_id },
];

const NO_FILTERS = {};

/** The print log, as the server returns it, a page at a time. */
export function Jobs() {
  const tick = useTick('printing/jobs');
  const list = usePagedList<PrintJobRow>('/printing/jobs', NO_FILTERS, tick);
  return (
    <RecordList
      list={list}
      toolbar={{ onRefresh: () => void list.reload() }}
      columns={COLUMNS}
      rowKey={(j) => j.id}
      empty="Nessun lavoro di stampa."
    />
  );
}
