import { useState } from 'react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import { confirmDialog } from '../core/ask';
import {
  documentAct,
  openMade,
  type DocumentAct,
  type OpenDocument,
} from '../core/business-documents/act';
import { DocumentHead } from '../core/business-documents/DocumentHead';
import type { Body } from '../core/business-documents/api';
import {
  documentFileName,
  liveKey,
  type DocumentKind,
  type DocumentLine,
} from '../core/business-documents/kind';
import { StatusButtons } from '../core/business-documents/StatusButtons';
import { DIALOG_ASK, statusBody } from '../core/business-documents/status';
import { formatDate } from '../core/format';
import { useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { recordPdf } from '../core/printing/pdf';
import { ArchiveButton, PdfButton, PrintButton } from '../core/printing/PrintButtons';
import { userCan, useSession } from '../core/session';
import {
  orders,
  quotes,
  salesApi,
  type SalesChoices,
  type SalesDetail,
  type SalesLookups,
} from './api';
import { SalesTabs } from './SalesTabs';
import { ExtrasRow, NoteDialog, type NoteMode } from './OrderExtras';
import { extraBadges, extrasOf, isFrozen, orderQuestions } from './rules';
import { StatusBadges } from './StatusBadges';

interface DocumentViewProps {
  kind: DocumentKind;
  id: number;
  choices: SalesChoices;
  lookups: SalesLookups;
  /** Opens a document: of this kind here, of another in its own tab. */
  onOpen: OpenDocument;
  /** Something changed here: the list loads again. */
  onChanged: () => void;
}

export function DocumentView(p: DocumentViewProps) {
  const t = useTranslate();
  const { kind, id, choices } = p;
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const api = kind.id === 'quote' ? quotes : orders;
  const [round, setRound] = useState(0);
  const [dialog, setDialog] = useState<NoteMode | null>(null);
  const tick = useTick(liveKey(kind));
  const loaded = useLoad(`${kind.collection}/${id}#${round}.${tick}`, () => api.detail(id));
  const action = useAction(loaded.open);
  const detail = loaded.data;

  if (!detail) {
    return (
      <p className="text-muted">
        {loaded.error === undefined ? t('Caricamento…') : errorText(loaded.error)}
      </p>
    );
  }
  const doc = detail.header;
  const number = String(doc[kind.numberField] ?? '');
  const isOrder = kind.id === 'order';
  const deleted = doc.deleted === true;
  const editable = detail.editable && can(`${kind.prefix}.update`);
  const reload = () => setRound((r) => r + 1);

  const act = documentAct(action, reload, p.onChanged)();

  const sendNote = async (mode: NoteMode, note: string, remove: boolean) => {
    if (mode.kind === 'delete') {
      await act(() => salesApi.removeOrder(doc.id, note), t('Ordine eliminato.'));
      return;
    }
    const text = remove
      ? t('Stato aggiunto tolto.')
      : mode.code === 'CANCELLED' && !extrasOf(doc).includes('CANCELLED')
        ? t('Ordine annullato.')
        : t('Stato aggiunto salvato.');
    await act(() => salesApi.extraStatus(doc.id, doc.version, mode.code, note, remove), text);
  };

  const frozen = isOrder && isFrozen(doc);
  const badges = isOrder
    ? extraBadges(
        doc,
        (detail.reply.allowed_extra_statuses as string[] | undefined) ?? [],
        choices.sales_order_extra_statuses,
        can('sales.salesorder.update'),
      )
    : [];
  const dateLine = [
    `${t(kind.dateLabel)} ${formatDate(doc[kind.dateField] as string | null)}`,
    kind.id === 'quote' && doc.validity_date
      ? t(' · validità {date}', { date: formatDate(doc.validity_date) })
      : '',
    doc.payment_term_name ? ` · ${doc.payment_term_name}` : '',
    doc.payment_method_name ? ` · ${doc.payment_method_name}` : '',
  ].join('');

  return (
    <article className="card stack" aria-label={number}>
      <DocumentHead
        header={doc}
        number={
          <>
            {number}
            {doc.root_number &&
              t(' · revisione {r} di {n}', { r: doc.revision ?? '', n: doc.root_number })}
          </>
        }
        deleted={deleted}
        title={doc.title || doc.customer_name}
        badges={
          <>
            <StatusBadges row={doc} kind={kind} choices={choices} />
            {doc.is_expired && <span className="badge badge--amber">{t('scaduto')}</span>}
          </>
        }
        party={doc.customer_name ?? ''}
        address={doc.customer_address}
        dateLine={dateLine}
      />
      {isOrder && (
        <ExtrasRow
          order={doc}
          badges={badges}
          labels={choices.sales_order_extra_statuses}
          onOpen={setDialog}
        />
      )}
      <SalesActions
        kind={kind}
        detail={detail}
        editable={editable}
        busy={action.busy}
        act={act}
        onOpen={p.onOpen}
        onMessage={action.show}
        onDeleteOrder={() => setDialog({ kind: 'delete' })}
      />
      <MessageLine message={action.message} />
      <SalesTabs
        kind={kind}
        detail={detail}
        choices={choices}
        lookups={p.lookups}
        editable={editable && !frozen}
        onOpen={p.onOpen}
        onSaveLine={(line: DocumentLine | null, body: Body) =>
          act(
            () => (line ? api.updateLine(doc.id, line, body) : api.addLine(doc.id, body)),
            line ? t('Riga aggiornata.') : t('Riga aggiunta.'),
          )
        }
        onRemoveLine={(line) => void act(() => api.removeLine(doc.id, line), t('Riga eliminata.'))}
        onFromWorkOrders={(components, services) =>
          act(
            () => salesApi.linesFromWorkOrders(kind, doc.id, components, services),
            t('{n} righe aggiunte dai WorkOrder.', { n: components.length + services.length }),
          )
        }
        onHeaderSaved={() => {
          action.show({ ok: true, text: t('Salvato.') });
          reload();
          p.onChanged();
        }}
        onConflict={reload}
      />
      {dialog && isOrder && (
        <NoteDialog
          order={doc}
          mode={dialog}
          labels={choices.sales_order_extra_statuses}
          onSend={(note, removeIt) => sendNote(dialog, note, removeIt)}
          onClose={() => setDialog(null)}
        />
      )}
    </article>
  );
}

/** The document's buttons: status, revision, order, customer data, print, delete and restore. */
function SalesActions({
  kind,
  detail,
  editable,
  busy,
  act,
  onOpen,
  onMessage,
  onDeleteOrder,
}: {
  kind: DocumentKind;
  detail: SalesDetail;
  editable: boolean;
  busy: boolean;
  act: DocumentAct;
  onOpen: OpenDocument;
  onMessage: (message: Message | null) => void;
  /** An order is deleted with a note, in the view's own dialog. */
  onDeleteOrder: () => void;
}) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const api = kind.id === 'quote' ? quotes : orders;
  const doc = detail.header;
  const number = String(doc[kind.numberField] ?? '');
  const isOrder = kind.id === 'order';
  const deleted = doc.deleted === true;

  const changeStatus = async (target: string, label: string) => {
    const more = isOrder ? orderQuestions(can('warehouse.movement.create')) : undefined;
    const body = await statusBody(target, DIALOG_ASK, more);
    if (body === null) return;
    void act(() => api.status(doc.id, target, body), t('{label}: fatto.', { label }));
  };

  const remove = async () => {
    if (isOrder) {
      onDeleteOrder();
      return;
    }
    const ok = await confirmDialog({
      title: t('Eliminare {kind} {n}?', { kind: t(kind.label).toLowerCase(), n: number }),
      confirmLabel: t('Elimina'),
      danger: true,
    });
    if (!ok) return;
    void act(() => api.remove(doc.id), t('Eliminato.'));
  };

  return (
    <div className="row toolbar">
      {can(`${kind.prefix}.update`) && (
        <StatusButtons
          kind={kind}
          status={doc.status}
          allowed={detail.allowed_statuses}
          busy={busy}
          onChoose={(target, label) => void changeStatus(target, label)}
        />
      )}
      {kind.id === 'quote' &&
        !deleted &&
        (
          [
            // The new revision is what the user works on next: it opens, as the order does.
            [
              'sales.quote.create',
              t('Nuova revisione'),
              'quote',
              () => salesApi.revision(doc.id),
              t('Nuova revisione creata.'),
            ],
            [
              'sales.salesorder.create',
              t('Crea ordine'),
              'order',
              () => salesApi.orderFromQuote(doc.id),
              t('Ordine creato.'),
            ],
          ] as const
        ).map(
          ([right, label, made, work, success]) =>
            can(right) && (
              <button
                key={made}
                type="button"
                className="btn"
                disabled={busy}
                onClick={() => void act(work, success, openMade(onOpen, made, made, success))}
              >
                {label}
              </button>
            ),
        )}
      {editable && (
        <button
          type="button"
          className="btn"
          disabled={busy}
          onClick={() =>
            void act(() => api.refreshParty(doc.id), t("Dati cliente aggiornati dall'anagrafica."))
          }
        >
          {t('Aggiorna cliente')}
        </button>
      )}
      <PdfButton
        kind={kind.printKind}
        id={doc.id}
        fileName={documentFileName(number, '.pdf')}
        onMessage={onMessage}
      />
      <ArchiveButton kind={kind.printKind} id={doc.id} onMessage={onMessage} />
      <PrintButton
        fetchPdf={() => recordPdf(kind.printKind, doc.id)}
        title={number}
        sourceApp="sales"
        sourceRef={number}
        onMessage={onMessage}
      />
      {!deleted && can(`${kind.prefix}.delete`) && (
        <button type="button" className="btn btn--danger" onClick={() => void remove()}>
          {t('Elimina')}
        </button>
      )}
      {isOrder && deleted && can('sales.salesorder.delete') && (
        <button
          type="button"
          className="btn"
          onClick={() => void act(() => salesApi.restoreOrder(doc.id), t('Ordine ripristinato.'))}
        >
          {t('Ripristina')}
        </button>
      )}
    </div>
  );
}
