import { useMemo, useState } from 'react';
import type { OpenDocument } from '../core/business-documents/act';
import { DocumentList } from '../core/business-documents/DocumentList';
import { liveKey, type Choices, type DocumentKind } from '../core/business-documents/kind';
import { useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import type { Message } from '../core/MessageLine';
import { MultiChoice } from '../core/MultiChoice';
import { useDebounced } from '../core/records/useDebounced';
import { usePagedList } from '../core/records/usePagedList';
import { userCan, useSession } from '../core/session';
import type { SalesChoices, SalesHeader, SalesLookups } from './api';
import { DocumentView } from './DocumentView';
import { StatusBadges } from './StatusBadges';
import { HeaderForm } from './HeaderForm';
import { listParams, statusFilterEmpty } from './rules';

const NO_CHOICES: Choices = [];

interface SalesDocumentsProps {
  kind: DocumentKind;
  choices: SalesChoices;
  lookups: SalesLookups;
  /** The document to show first (one another screen asked for). */
  initialId: number | null;
  /** What made the document shown first, said above it. */
  initialMessage?: Message | null;
  /** Opens a document of any kind in its own tab. */
  onOpen: OpenDocument;
}

/** One kind's list with its filters on the left; the open document or the new form on the right. */
export function SalesDocuments({
  kind,
  choices,
  lookups,
  initialId,
  initialMessage,
  onOpen,
}: SalesDocumentsProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const statuses = choices[kind.statusChoice] ?? NO_CHOICES;
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState<string[]>([]);
  const [extra, setExtra] = useState<string[]>([]);
  const [deleted, setDeleted] = useState(false);
  const [latest, setLatest] = useState(kind.id === 'quote');
  const q = useDebounced(search.trim());
  const params = useMemo(
    () => listParams(kind, statuses, { q, status, extra, deleted, latest }),
    [kind, statuses, q, status, extra, deleted, latest],
  );
  const list = usePagedList<SalesHeader>(kind.collection, params, useTick(liveKey(kind)));
  const [selectedId, setSelectedId] = useState<number | null>(initialId);
  const [creating, setCreating] = useState(0);
  const [message, setMessage] = useState<Message | null>(initialMessage ?? null);

  const extraOptions: Array<readonly [string, string]> = [
    ['NONE', t('Senza stato aggiunto')],
    ...choices.sales_order_extra_statuses.filter(([code]) => code !== 'DELETED'),
  ];
  const filters = (
    <>
      <MultiChoice
        title={t('Stato')}
        emptyText={statusFilterEmpty(statuses)}
        options={statuses}
        value={status}
        onChange={setStatus}
      />
      {kind.id === 'order' && (
        <MultiChoice
          title={t('Stato aggiunto')}
          emptyText={t('Stato aggiunto: escluso Annullato')}
          options={extraOptions}
          value={extra}
          onChange={setExtra}
        />
      )}
      {kind.id === 'quote' && (
        <label className="check">
          <input type="checkbox" checked={latest} onChange={(e) => setLatest(e.target.checked)} />
          {t('ultime revisioni')}
        </label>
      )}
      <label className="check">
        <input type="checkbox" checked={deleted} onChange={(e) => setDeleted(e.target.checked)} />
        {t('eliminati')}
      </label>
    </>
  );

  return (
    <DocumentList
      kind={kind}
      list={list}
      search={search}
      onSearch={setSearch}
      filters={filters}
      onNew={
        userCan(user, `${kind.prefix}.create`)
          ? () => {
              setMessage(null);
              setSelectedId(null);
              setCreating((c) => c + 1);
            }
          : undefined
      }
      selectedId={selectedId}
      onPick={(row) => {
        setCreating(0);
        setSelectedId(row.id);
      }}
      badges={(row) => <StatusBadges row={row} kind={kind} choices={choices} />}
      message={message}
    >
      {creating > 0 ? (
        <HeaderForm
          key={creating}
          kind={kind}
          choices={choices}
          lookups={lookups}
          detail={null}
          editable
          onSaved={(detail) => {
            setCreating(0);
            setSelectedId(detail.header.id);
            setMessage({
              ok: true,
              text: t('{kind} {n} creato.', {
                kind: t(kind.label),
                n: String(detail.header[kind.numberField] ?? ''),
              }),
            });
            void list.reload();
          }}
          onCancel={() => setCreating(0)}
        />
      ) : selectedId !== null ? (
        <DocumentView
          key={selectedId}
          kind={kind}
          id={selectedId}
          choices={choices}
          lookups={lookups}
          onOpen={(k, id, made) => {
            if (k !== kind.id) {
              onOpen(k, id, made);
              return;
            }
            setSelectedId(id);
            setMessage(made ?? null);
          }}
          onChanged={() => void list.reload()}
        />
      ) : (
        <p className="text-muted">{t('Seleziona un documento o creane uno nuovo.')}</p>
      )}
    </DocumentList>
  );
}
