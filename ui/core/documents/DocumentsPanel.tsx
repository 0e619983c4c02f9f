// A record's attachments (with an entity) or the whole archive as folders (without one).
import { useState } from 'react';
import { runner, useAction } from '../action';
import { errorText } from '../api';
import { askChoice } from '../ask';
import { DataTable } from '../DataTable';
import { useTick } from '../live';
import { useLoad } from '../load';
import { countText, MoreRows } from '../records/RecordList';
import { usePagedList } from '../records/usePagedList';
import { MessageLine, type Message } from '../MessageLine';
import { userCan, useSession } from '../session';
import {
  documentsApi,
  DOCUMENTS_PATH,
  listParams,
  type DocumentFilter,
  type DocumentRecord,
} from './api';
import { ArchiveTree } from './ArchiveTree';
import { DocumentActions, DOCUMENT_COLUMNS } from './DocumentCells';
import { deleteQuestion, filterActive, purgeNote } from './rules';
import { UploadArea } from './UploadArea';
import './documents.css';

interface DocumentsPanelProps {
  /** The record the documents belong to; none for the archive. */
  entityType?: string;
  entityId?: number;
  filter?: DocumentFilter;
}

export function DocumentsPanel({ entityType, entityId, filter }: DocumentsPanelProps) {
  const user = useSession((s) => s.user);
  const entity =
    entityType !== undefined && entityId !== undefined ? { type: entityType, id: entityId } : null;
  // The lines of the last batch or action: a refused file must stay in sight after the rest went.
  const [messages, setMessages] = useState<readonly Message[]>([]);
  const tick = useTick('documenti');
  // Offered only when they load; a panel without them still lists and uploads.
  const categories = useLoad('documenti/categorie', () =>
    documentsApi.categories().catch(() => []),
  );
  // A page at a time, as every list: more on request, and the count of all says what is left.
  const list = usePagedList<DocumentRecord>(DOCUMENTS_PATH, listParams(entity, filter), tick);
  const reload = () => void list.reload();
  // An action's outcome takes the place of the last batch's lines.
  const action = useAction(list.open);
  const run: typeof action.run = (work) => {
    setMessages([]);
    return action.run(work);
  };

  const download = (doc: DocumentRecord) =>
    run(async () => {
      await documentsApi.download(doc);
      return null;
    });
  const remove = async (doc: DocumentRecord) => {
    // One question with both answers: only the attachment goes, or the stored file with it.
    const chosen = await askChoice({
      title: deleteQuestion(doc),
      message: purgeNote(doc),
      choices: [
        { value: 'keep', label: "Elimina solo l'allegato" },
        { value: 'purge', label: 'Elimina anche il file', danger: true },
      ],
    });
    if (chosen === null) return;
    await runner({ run }, reload)(() => documentsApi.remove(doc.id, chosen === 'purge'));
  };

  const canDelete = userCan(user, 'documenti.documento.delete');
  const actions = (doc: DocumentRecord) => (
    <DocumentActions
      doc={doc}
      canDelete={canDelete}
      onDownload={(d) => void download(d)}
      onDelete={(d) => void remove(d)}
    />
  );
  const docs = list.rows;

  let body;
  if (list.error !== undefined) {
    body = <MessageLine message={{ ok: false, text: errorText(list.error) }} />;
  } else if (list.loading && docs.length === 0) {
    body = <p className="text-muted">Caricamento…</p>;
  } else if (entity) {
    body = (
      <DataTable
        columns={DOCUMENT_COLUMNS}
        rows={docs}
        rowKey={(d) => d.id}
        empty="Nessun allegato."
        actions={actions}
      />
    );
  } else {
    body = (
      <ArchiveTree
        docs={docs}
        total={list.total}
        totalExact={list.totalExact}
        filtered={filterActive(filter)}
        actions={actions}
      />
    );
  }

  return (
    <div className="stack">
      {entity && userCan(user, 'documenti.documento.create') && (
        <UploadArea
          entity={entity}
          categories={categories.data ?? []}
          onStart={() => {
            setMessages([]);
            action.show(null);
          }}
          onLine={(line) => list.open() && setMessages((all) => [...all, line])}
          onDone={reload}
        />
      )}
      {messages.map((m, i) => (
        <MessageLine key={i} message={m} />
      ))}
      <MessageLine message={action.message} />
      {body}
      {list.hasMore && (
        <p className="row">
          <span className="text-muted">{countText(docs.length, list.total, true, list.totalExact)}</span>
          <MoreRows list={list} />
        </p>
      )}
    </div>
  );
}
