import { useEffect, useState } from 'react';
import { DataTable, type Column } from '../core/DataTable';
import { formatDateTime } from '../core/format';
import { StatusBadge } from '../core/StatusBadge';
import { printingApi, type PrintJobRow } from './api';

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

/** The print log, as the server returns it, read once when the tab opens. */
export function Jobs() {
  const [jobs, setJobs] = useState<PrintJobRow[]>([]);

  useEffect(() => {
    let open = true;
    printingApi.jobs().then(
      (list) => open && setJobs(list),
      () => undefined,
    );
    return () => {
      open = false;
    };
  }, []);

  return (
    <DataTable
      columns={COLUMNS}
      rows={jobs}
      rowKey={(j) => j.id}
      empty="Nessun lavoro di stampa."
    />
  );
}
