// The archive as folders: each folder a row across the table, its sub-folders and documents below.
import { ChevronDown, ChevronRight, Folder as FolderClosed, FolderOpen } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { formatTotal } from '../format';
import type { DocumentRecord } from './api';
import { DOCUMENT_COLUMNS } from './DocumentCells';
import { buildTree, folderOpen, type Folder } from './rules';

interface ArchiveTreeProps {
  docs: readonly DocumentRecord[];
  /** Documents matching over all pages, when more than those listed may exist. */
  total?: number | null;
  /** False when `total` is only the bound the server counted to. */
  totalExact?: boolean;
  filtered: boolean;
  actions: (doc: DocumentRecord) => ReactNode;
}

const indent = (depth: number) => `${0.5 + 1.1 * depth}rem`;

export function ArchiveTree({
  docs,
  total,
  totalExact = true,
  filtered,
  actions,
}: ArchiveTreeProps) {
  // null until "Espandi tutto" or "Comprimi tutto" is pressed.
  const [allOpen, setAllOpen] = useState<boolean | null>(null);
  const [toggled, setToggled] = useState<ReadonlySet<string>>(new Set());
  const root = buildTree(docs);

  const setAll = (open: boolean) => {
    setAllOpen(open);
    setToggled(new Set());
  };
  const toggle = (path: string) =>
    setToggled((t) => {
      const next = new Set(t);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  const span = DOCUMENT_COLUMNS.length + 1;
  const docRow = (doc: DocumentRecord, depth: number) => (
    <tr key={`d${doc.id}`}>
      {DOCUMENT_COLUMNS.map((c, i) => (
        <td key={c.key} style={i === 0 ? { paddingLeft: indent(depth) } : undefined}>
          {c.cell(doc)}
        </td>
      ))}
      <td className="table__actions">{actions(doc)}</td>
    </tr>
  );
  const folderRows = (folder: Folder): ReactNode[] => {
    const open = folderOpen(folder, allOpen, filtered, toggled);
    const Chevron = open ? ChevronDown : ChevronRight;
    const Icon = open ? FolderOpen : FolderClosed;
    const rows: ReactNode[] = [
      <tr key={`f${folder.path}`}>
        <td colSpan={span} style={{ paddingLeft: indent(folder.depth) }}>
          <button
            type="button"
            className="doc-folder__button"
            aria-expanded={open}
            onClick={() => toggle(folder.path)}
          >
            <Chevron size={14} aria-hidden="true" />
            <Icon size={14} aria-hidden="true" />
            {folder.name} ({folder.count})
          </button>
        </td>
      </tr>,
    ];
    if (open) {
      for (const sub of folder.folders) rows.push(...folderRows(sub));
      for (const doc of folder.documents) rows.push(docRow(doc, folder.depth + 1));
    }
    return rows;
  };

  return (
    <div className="stack">
      <div className="doc-tree__head">
        <button type="button" className="btn btn--compact" onClick={() => setAll(true)}>
          Espandi tutto
        </button>
        <button type="button" className="btn btn--compact" onClick={() => setAll(false)}>
          Comprimi tutto
        </button>
        <span className="text-muted">
          {total != null && (total > docs.length || !totalExact)
            ? `${docs.length} di ${formatTotal(total, totalExact)} documenti`
            : `${docs.length} documenti`}
        </span>
      </div>
      {docs.length === 0 ? (
        <p className="text-muted">Nessun documento.</p>
      ) : (
        <div className="table-wrap" tabIndex={0}>
          <table className="table">
            <thead>
              <tr>
                {DOCUMENT_COLUMNS.map((c) => (
                  <th key={c.key}>{c.label}</th>
                ))}
                <th className="table__actions" />
              </tr>
            </thead>
            <tbody>
              {root.folders.flatMap(folderRows)}
              {root.documents.map((doc) => docRow(doc, 0))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
