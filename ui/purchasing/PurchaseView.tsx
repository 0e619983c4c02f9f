import { useState } from 'react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import {
  documentAct,
  openMade,
  type DocumentAct,
  type OpenDocument,
} from '../core/business-documents/act';
import { DocumentHead } from '../core/business-documents/DocumentHead';
import type { DocumentTab } from '../core/business-documents/DocumentTabs';
import { DocumentTabs } from '../core/business-documents/DocumentTabs';
import {
  choiceLabel,
  liveKey,
  partyNameField,
  type Choices,
  type DocumentKind,
} from '../core/business-documents/kind';
import { StatusButtons } from '../core/business-documents/StatusButtons';
import { askText, confirmDialog } from '../core/ask';
import { statusBody } from '../core/business-documents/status';
import { formatDate, formatNumber } from '../core/format';
import { translate, useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { recordPdf } from '../core/printing/pdf';
import { PdfButton, PrintButton } from '../core/printing/PrintButtons';
import { userCan, useSession } from '../core/session';
import { StatusBadge } from '../core/StatusBadge';
import {
  documents,
  purchasingApi,
  type PurchaseDetail,
  type PurchaseHeader,
  type PurchasingChoices,
  type PurchasingLookups,
  type QuoteRow,
} from './api';
import { ComparisonTab } from './ComparisonTab';
import { LiveHeader } from '../core/business-documents/HeaderFields';
import { PurchaseHeaderForm } from './PurchaseHeaderForm';
import { PurchaseLines } from './PurchaseLines';
import { QuoteTable } from './QuoteTable';
import { detailButtons, purchaseFileName, type DetailButtons } from './rules';
import { askSupplier } from './SupplierQuestion';

interface PurchaseViewProps {
  kind: DocumentKind;
  id: number;
  choices: PurchasingChoices;
  lookups: PurchasingLookups;
  /** Opens a document: of this kind here, of another in its own tab. */
  onOpen: OpenDocument;
  /** Something changed here: the list loads again. */
  onChanged: () => void;
}

const NO_CHOICES: Choices = [];

/** The date line under a document's party: the kind's date, then what the kind adds. */
function dateLine(kind: DocumentKind, doc: PurchaseHeader, choices: PurchasingChoices): string {
  const parts = [
    `${translate(kind.dateLabel)} ${formatDate(doc[kind.dateField] as string | null)}`,
  ];
  if (kind.id === 'request') {
    parts.push(
      translate(' · entro {date} · priorità {priority}', {
        date: formatDate(doc.needed_by ?? null),
        priority: choiceLabel(choices.priorities, doc.priority),
      }),
    );
  }
  if (kind.id === 'order') {
    parts.push(
      translate(' · prevista {date} · ricevuto {received}/{ordered}', {
        date: formatDate(doc.expected_date ?? null),
        received: formatNumber(doc.quantity_received ?? 0),
        ordered: formatNumber(doc.quantity_ordered ?? 0),
      }),
    );
  }
  if (doc.payment_term_name) parts.push(` · ${doc.payment_term_name}`);
  if (doc.request_number) parts.push(translate(' · richiesta {n}', { n: doc.request_number }));
  if (doc.order_number) parts.push(translate(' · ordine {n}', { n: doc.order_number }));
  if (doc.workorder_number) parts.push(` · WorkOrder ${doc.workorder_number}`);
  return parts.join('');
}

export function PurchaseView(p: PurchaseViewProps) {
  const t = useTranslate();
  const { kind, id, choices, lookups } = p;
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const api = documents[kind.id as keyof typeof documents];
  const [round, setRound] = useState(0);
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
  const number = doc.number ?? '';
  const deleted = doc.deleted === true;
  const editable = detail.editable && can(`${kind.prefix}.update`);
  const statuses = choices[kind.statusChoice] ?? NO_CHOICES;
  const reload = () => setRound((r) => r + 1);
  const runs = documentAct(action, reload, p.onChanged);
  const act = runs();
  /** Conversions open what they made and leave this document as it is. */
  const convert = runs(false);
  const quoteRows = (member: string) => (detail.reply[member] as QuoteRow[] | undefined) ?? [];
  const openQuote = (quoteId: number) => p.onOpen('quote', quoteId);
  const tabs: DocumentTab[] = [
    {
      id: 'lines',
      label: t('Righe ({n})', { n: detail.lines.length }),
      view: () => (
        <PurchaseLines
          kind={kind}
          detail={detail}
          choices={choices}
          editable={editable}
          onSave={(line, body) =>
            act(
              () => (line ? api.updateLine(doc.id, line, body) : api.addLine(doc.id, body)),
              line ? t('Riga aggiornata.') : t('Riga aggiunta.'),
            )
          }
          onRemove={(line) => void act(() => api.removeLine(doc.id, line), t('Riga eliminata.'))}
        />
      ),
    },
    {
      id: 'data',
      label: t('Dati'),
      view: () => (
        <LiveHeader header={doc}>
          {(form) => (
            <PurchaseHeaderForm
              kind={kind}
              choices={choices}
              lookups={lookups}
              detail={{ ...detail, header: form.base }}
              editable={detail.editable}
              onSaved={() => {
                action.show({ ok: true, text: t('Salvato.') });
                reload();
                p.onChanged();
              }}
              onConflict={reload}
              record={form}
            />
          )}
        </LiveHeader>
      ),
    },
  ];
  const quoteTab = (tabId: string, label: string, member: string) => {
    const rows = quoteRows(member);
    tabs.push({
      id: tabId,
      label: `${label} (${rows.length})`,
      view: () => (
        <QuoteTable
          rows={rows}
          statuses={choices.quote_statuses}
          currentId={doc.id}
          onOpen={openQuote}
        />
      ),
    });
  };
  // Without the quotes' own permission the server sends none: a tab "Offerte (0)" would mislead.
  if (kind.id === 'request' && can('purchasing.quote.read')) {
    quoteTab('quotes', t('Offerte'), 'quotes');
    tabs.push({
      id: 'comparison',
      label: t('Confronto'),
      view: () => (
        <ComparisonTab
          requestId={doc.id}
          round={`${round}.${tick}`}
          statuses={choices.quote_statuses}
          onOpen={openQuote}
        />
      ),
    });
  }
  if (kind.id === 'quote') {
    quoteTab('revisions', t('Revisioni'), 'revisions');
    quoteTab('competitors', t('Concorrenti'), 'competitors');
  }

  const party = String(doc[partyNameField(kind)] ?? '');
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
        title={doc.title || party}
        badges={
          <>
            <StatusBadge
              family="purchasing"
              code={doc.status}
              label={choiceLabel(statuses, doc.status)}
            />
            {doc.is_expired && <span className="badge badge--amber">{t('scaduta')}</span>}
            {doc.is_overdue && <span className="badge badge--light-red">{t('scaduta')}</span>}
          </>
        }
        party={party}
        address={kind.id === 'request' ? null : doc.supplier_address}
        dateLine={dateLine(kind, doc, choices)}
      />
      <PurchaseActions
        kind={kind}
        detail={detail}
        busy={action.busy}
        act={act}
        convert={convert}
        onOpen={p.onOpen}
        onMessage={action.show}
      />
      <MessageLine message={action.message} />
      <DocumentTabs kind={kind} documentId={doc.id} tabs={tabs} />
    </article>
  );
}

/** The document's buttons: status, approval, conversions, revision, print and delete. */
function PurchaseActions({
  kind,
  detail,
  busy,
  act,
  convert,
  onOpen,
  onMessage,
}: {
  kind: DocumentKind;
  detail: PurchaseDetail;
  busy: boolean;
  act: DocumentAct;
  /** Conversions open what they made and leave this document as it is. */
  convert: DocumentAct;
  onOpen: OpenDocument;
  onMessage: (message: Message | null) => void;
}) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const api = documents[kind.id as keyof typeof documents];
  const doc = detail.header;
  const number = doc.number ?? '';
  const deleted = doc.deleted === true;
  const buttons = detailButtons(kind, detail, user);
  const convertTo = (target: string, work: () => Promise<unknown>, success: string) =>
    void convert(work, success, openMade(onOpen, target, target, success));

  const changeStatus = async (target: string, label: string) => {
    const body = await statusBody(target);
    if (body === null) return;
    void act(() => api.status(doc.id, target, body), t('{label}: fatto.', { label }));
  };
  const remove = async () => {
    const ok = await confirmDialog({
      title: t('Eliminare {n}?', { n: number }),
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
      <RequestButtons
        id={doc.id}
        number={number}
        buttons={buttons}
        busy={busy}
        act={act}
        convertTo={convertTo}
      />
      {buttons.revision && (
        <button
          type="button"
          className="btn"
          disabled={busy}
          onClick={() =>
            // The new revision is what the user works on next: it opens.
            void act(
              () => purchasingApi.revision(doc.id),
              t('Nuova revisione creata.'),
              openMade(onOpen, 'quote', 'quote', t('Nuova revisione creata.')),
            )
          }
        >
          {t('Nuova revisione')}
        </button>
      )}
      {buttons.orderFromQuote && (
        <button
          type="button"
          className="btn"
          disabled={busy}
          onClick={() =>
            convertTo(
              'order',
              () => purchasingApi.orderFromQuote(doc.id),
              t("Ordine creato dall'offerta (accettata; le concorrenti sono rifiutate)."),
            )
          }
        >
          {t('Crea ordine')}
        </button>
      )}
      {buttons.refreshSupplier && (
        <button
          type="button"
          className="btn"
          disabled={busy}
          onClick={() =>
            void act(
              () => api.refreshParty(doc.id),
              t("Dati fornitore aggiornati dall'anagrafica."),
            )
          }
        >
          {t('Aggiorna fornitore')}
        </button>
      )}
      <PdfButton
        kind={kind.printKind}
        id={doc.id}
        fileName={purchaseFileName(number)}
        onMessage={onMessage}
      />
      <PrintButton
        fetchPdf={() => recordPdf(kind.printKind, doc.id)}
        title={number}
        sourceApp="purchasing"
        sourceRef={number}
        onMessage={onMessage}
      />
      {!deleted && can(`${kind.prefix}.delete`) && (
        <button type="button" className="btn btn--danger" onClick={() => void remove()}>
          {t('Elimina')}
        </button>
      )}
    </div>
  );
}

/** The buttons of a request: approve or reject it, ask a supplier for a quote, order at once. */
function RequestButtons({
  id,
  number,
  buttons,
  busy,
  act,
  convertTo,
}: {
  id: number;
  number: string;
  buttons: DetailButtons;
  busy: boolean;
  act: DocumentAct;
  /** Runs a conversion and opens what it made. */
  convertTo: (target: string, work: () => Promise<unknown>, success: string) => void;
}) {
  const t = useTranslate();
  const approve = async () => {
    const notes = await askText({
      title: t('Approvare la richiesta {n}?', { n: number }),
      label: t('Nota di approvazione (facoltativa)'),
      confirmLabel: t('Approva'),
      multiline: true,
    });
    if (notes === null) return;
    void act(() => purchasingApi.approve(id, notes), t('Richiesta approvata.'));
  };
  const reject = async () => {
    const notes = await askText({
      title: t('Rifiutare la richiesta {n}?', { n: number }),
      label: t('Motivazione del rifiuto'),
      confirmLabel: t('Rifiuta'),
      required: true,
      multiline: true,
      danger: true,
    });
    if (notes === null) return;
    void act(() => purchasingApi.reject(id, notes), t('Richiesta rifiutata.'));
  };
  const withSupplier = async (
    make: (supplier: number) => Promise<unknown>,
    success: string,
    target: string,
    question: { title: string; confirmLabel: string },
  ) => {
    const supplier = await askSupplier(question);
    if (supplier === null) return;
    convertTo(target, () => make(supplier), success);
  };
  return (
    <>
      {buttons.approve && (
        <>
          <button
            type="button"
            className="btn btn--primary"
            disabled={busy}
            onClick={() => void approve()}
          >
            {t('Approva')}
          </button>
          <button
            type="button"
            className="btn btn--danger"
            disabled={busy}
            onClick={() => void reject()}
          >
            {t('Rifiuta')}
          </button>
        </>
      )}
      {(
        [
          buttons.requestQuote && {
            label: t('Richiedi offerta'),
            make: (s: number) => purchasingApi.quoteFromRequest(id, s),
            success: t('Offerta creata dalla richiesta.'),
            target: 'quote',
            title: t('Richiedi offerta per {n}', { n: number }),
            confirmLabel: t('Richiedi offerta'),
          },
          buttons.orderDirectly && {
            label: t('Ordina direttamente'),
            make: (s: number) => purchasingApi.orderFromRequest(id, s),
            success: t('Ordine creato dalla richiesta.'),
            target: 'order',
            title: t('Ordina direttamente {n}', { n: number }),
            confirmLabel: t('Crea ordine'),
          },
        ] as const
      ).map(
        (b) =>
          b && (
            <button
              key={b.target}
              type="button"
              className="btn"
              disabled={busy}
              onClick={() =>
                void withSupplier(b.make, b.success, b.target, {
                  title: b.title,
                  confirmLabel: b.confirmLabel,
                })
              }
            >
              {b.label}
            </button>
          ),
      )}
    </>
  );
}
