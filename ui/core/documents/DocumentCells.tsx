// The cells of one document, the same in a record's panel and in the archive.
import type { ReactNode } from 'react';
import { formatDate, formatSize } from '../format';
import type { DocumentRecord } from './api';
import { expiryBadge } from './rules';

export interface DocumentColumn {
  key: string;
  label: string;
  cell: (doc: DocumentRecord) => ReactNode;
}

function Expiry({ doc }: { doc: DocumentRecord }) {
  if (!doc.data_scadenza) return <>—</>;
  const badge = expiryBadge(doc.days_to_expiry);
  return (
    <>
      {formatDate(doc.data_scadenza)}{' '}
      {badge && <span className={`badge badge--${badge.colour}`}>{badge.text}</span>}
    </>
  );
}

function uploadedOn(value: string): string {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleDateString('it-IT');
}

export const DOCUMENT_COLUMNS: readonly DocumentColumn[] = [
  {
    key: 'title',
    label: 'Titolo',
    cell: (d) => (
      <>
        <div>{d.titolo}</div>
        {d.tags && <div className="doc-sub">{d.tags}</div>}
      </>
    ),
  },
  {
    key: 'file',
    label: 'File',
    cell: (d) => (
      <>
        <div className="mono">{d.file_name}</div>
        <div className="doc-sub">{formatSize(d.file_size)}</div>
      </>
    ),
  },
  {
    key: 'category',
    label: 'Categoria',
    cell: (d) =>
      d.categoria_codice && <span className="badge badge--grey">{d.categoria_codice}</span>,
  },
  {
    key: 'number',
    label: 'N. / data',
    cell: (d) => (
      <>
        <div>{d.numero_documento}</div>
        {d.data_documento && <div className="doc-sub">{formatDate(d.data_documento)}</div>}
      </>
    ),
  },
  { key: 'expiry', label: 'Scadenza', cell: (d) => <Expiry doc={d} /> },
  {
    key: 'uploaded',
    label: 'Caricato',
    cell: (d) => (
      <>
        <div>{d.uploaded_by_name}</div>
        <div className="doc-sub">{uploadedOn(d.created_at)}</div>
      </>
    ),
  },
];

interface DocumentActionsProps {
  doc: DocumentRecord;
  canDelete: boolean;
  onDownload: (doc: DocumentRecord) => void;
  onDelete: (doc: DocumentRecord) => void;
}

export function DocumentActions({ doc, canDelete, onDownload, onDelete }: DocumentActionsProps) {
  return (
    <>
      <button
        type="button"
        className="btn btn--compact"
        aria-label={`Scarica ${doc.file_name}`}
        onClick={() => onDownload(doc)}
      >
        Scarica
      </button>
      {canDelete && (
        <button
          type="button"
          className="btn btn--compact btn--danger"
          aria-label={`Elimina ${doc.titolo}`}
          onClick={() => onDelete(doc)}
        >
          Elimina
        </button>
      )}
    </>
  );
}
