import { useState, type ReactNode } from 'react';
import { DocumentsPanel } from '../documents/DocumentsPanel';
import { HistoryPanel } from '../history/HistoryPanel';
import { useTranslate } from '../lang';
import type { DocumentKind } from './kind';

/** A tab of a document's own: its label and what it shows, drawn only while chosen. */
export interface DocumentTab {
  id: string;
  label: string;
  view: () => ReactNode;
}

interface DocumentTabsProps {
  kind: DocumentKind;
  documentId: number;
  /** The kind's tabs, lines first; the attachments and the history follow them. */
  tabs: readonly DocumentTab[];
}

/** The tabs of a document: the kind's own, then "Documenti" and "Storia". */
export function DocumentTabs({ kind, documentId, tabs }: DocumentTabsProps) {
  const translate = useTranslate();
  const documents: DocumentTab = {
    id: 'documents',
    label: translate('Documenti'),
    view: () => <DocumentsPanel entityType={kind.attachmentEntity} entityId={documentId} />,
  };
  const all: DocumentTab[] = [
    ...tabs,
    documents,
    {
      id: 'history',
      label: translate('Storia'),
      view: () => <HistoryPanel app={kind.app} model={kind.historyModel} id={documentId} />,
    },
  ];
  const [chosen, setChosen] = useState(tabs[0]?.id ?? documents.id);
  // A tab that went away leaves the first one shown.
  const current = all.find((t) => t.id === chosen) ?? tabs[0] ?? documents;
  return (
    <>
      <div className="tabs" role="tablist">
        {all.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            className="tabs__tab"
            aria-selected={t.id === current.id}
            onClick={() => setChosen(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={current.label}>
        {current.view()}
      </div>
    </>
  );
}
