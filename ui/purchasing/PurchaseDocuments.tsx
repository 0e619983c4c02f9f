import { useMemo, useState } from 'react';
import { runner, useAction } from '../core/action';
import { DocumentList } from '../core/business-documents/DocumentList';
import type { OpenDocument } from '../core/business-documents/act';
import { liveKey, type Choices, type DocumentKind } from '../core/business-documents/kind';
import { statusFilterEmpty } from '../core/business-documents/list';
import { useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import type { Message } from '../core/MessageLine';
import { MultiChoice } from '../core/MultiChoice';
import { useDebounced } from '../core/records/useDebounced';
import { usePagedList } from '../core/records/usePagedList';
import { userCan, useSession } from '../core/session';
import { StatusBadge } from '../core/StatusBadge';
import { choiceLabel } from '../core/business-documents/kind';
import {
  purchasingApi,
  type PurchaseHeader,
  type PurchasingChoices,
  type PurchasingLookups,
} from './api';
import { PurchaseHeaderForm } from './PurchaseHeaderForm';
import { PurchaseView } from './PurchaseView';
import { listParams } from './rules';

const NO_CHOICES: Choices = [];

interface PurchaseDocumentsProps {
  kind: DocumentKind;
  choices: PurchasingChoices;
  lookups: PurchasingLookups;
  /** The document to show first (one another screen asked for). */
  initialId: number | null;
  /** What made the document shown first, said above it. */
  initialMessage?: Message | null;
  /** Opens a document of any kind in its own tab. */
  onOpen: OpenDocument;
}

/** One kind's list with its filters on the left; the open document or the new form on the right. */
export function PurchaseDocuments(p: PurchaseDocumentsProps) {
  const t = useTranslate();
  const { kind, choices, lookups } = p;
  const user = useSession((s) => s.user);
  const statuses = choices[kind.statusChoice] ?? NO_CHOICES;
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState<string[]>([]);
  const [deleted, setDeleted] = useState(false);
  const [awaiting, setAwaiting] = useState(false);
  const [latest, setLatest] = useState(kind.id === 'quote');
  const q = useDebounced(search.trim());
  const params = useMemo(
    () => listParams(kind, statuses, { q, status, deleted, awaiting, latest }),
    [kind, statuses, q, status, deleted, awaiting, latest],
  );
  const list = usePagedList<PurchaseHeader>(kind.collection, params, useTick(liveKey(kind)));
  const [selectedId, setSelectedId] = useState<number | null>(p.initialId);
  const [creating, setCreating] = useState(0);
  const action = useAction(list.open);
  const { busy } = action;
  // The message the screen opened with, until the first action says something.
  const [initial, setInitial] = useState<Message | null>(p.initialMessage ?? null);
  const message = action.message ?? initial;
  const setMessage = (next: Message | null) => {
    setInitial(null);
    action.show(next);
  };

  const fromReorder = () =>
    runner(action, () => void list.reload())(
      () => purchasingApi.fromReorder(),
      (made) => t('Richiesta {n} creata dal riordino.', { n: made.request.number }),
      (made) => {
        setCreating(0);
        if (typeof made.request.id === 'number') setSelectedId(made.request.id);
      },
    );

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
        <label className="check">
          <input
            type="checkbox"
            checked={awaiting}
            onChange={(e) => setAwaiting(e.target.checked)}
          />
          {t('in attesa di ricevimento')}
        </label>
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

  const canCreate = userCan(user, `${kind.prefix}.create`);
  return (
    <DocumentList
      kind={kind}
      list={list}
      search={search}
      onSearch={setSearch}
      filters={filters}
      extra={
        kind.id === 'request' &&
        canCreate && (
          <button
            type="button"
            className="btn"
            title={t('Una richiesta con gli articoli di magazzino sotto il punto di riordino')}
            disabled={busy}
            onClick={() => void fromReorder()}
          >
            {t('Da riordino')}
          </button>
        )
      }
      onNew={
        canCreate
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
      badges={(row) => (
        <StatusBadge
          family="purchasing"
          code={row.status}
          label={choiceLabel(statuses, row.status)}
        />
      )}
      message={message}
    >
      {creating > 0 ? (
        <PurchaseHeaderForm
          key={creating}
          kind={kind}
          choices={choices}
          lookups={lookups}
          detail={null}
          onSaved={(detail) => {
            setCreating(0);
            setSelectedId(detail.header.id);
            setMessage({
              ok: true,
              text: t('{kind} {n} creata.', {
                kind: t(kind.label),
                n: detail.header.number ?? '',
              }),
            });
            void list.reload();
          }}
          onCancel={() => setCreating(0)}
        />
      ) : selectedId !== null ? (
        <PurchaseView
          key={selectedId}
          kind={kind}
          id={selectedId}
          choices={choices}
          lookups={lookups}
          onOpen={(k, id, made) => {
            if (k !== kind.id) {
              p.onOpen(k, id, made);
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
