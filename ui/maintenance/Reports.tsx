import { confirmDialog } from '../core/ask';
import { useEffect, useId, useState } from 'react';
import { runner, useAction } from '../core/action';
import { errorText } from '../core/api';
import { DataTable } from '../core/DataTable';
import { Field } from '../core/Field';
import { formatDateTime } from '../core/format';
import { useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { MessageLine } from '../core/MessageLine';
import { recordPdf } from '../core/printing/pdf';
import { ArchiveButton, PdfButton, PrintButton } from '../core/printing/PrintButtons';
import { userCan, useSession, type User } from '../core/session';
import type { WorkOrderSlotProps } from '../workorder/contributions';
import { maintenanceApi, type SignedReport } from './api';
import { SignaturePad } from './SignaturePad';
import './maintenance.css';
import { ChoiceOptions } from '../core/ChoiceOptions';

const OUTCOMES: ReadonlyArray<[string, string, string]> = [
  ['ACCEPTED', 'Accettato', 'badge--green'],
  ['ACCEPTED_WITH_RESERVATIONS', 'Accettato con riserva', 'badge--amber'],
  ['REJECTED', 'Non accettato', 'badge--light-red'],
];

const SIGNABLE = ['PLANNED', 'IN_EXECUTION', 'COMPLETED'];

/** The form's place among what the work-order detail keeps. */
const KEPT = 'reports/form';

/** What the reports need of the work order. */
type ReportedWorkOrder = WorkOrderSlotProps['workorder'];

export function OutcomeBadge({ code }: { code: string }) {
  const known = OUTCOMES.find(([c]) => c === code);
  return <span className={`badge ${known?.[2] ?? 'badge--grey'}`}>{known?.[1] ?? code}</span>;
}

/** The report's file name: its number with the first "#" made file-safe. */
export function reportFileName(number: string): string {
  return `${number.replace('#', '-')}.pdf`;
}

function technicianOf(user: User | null): string {
  if (!user) return '';
  return `${user.first_name ?? ''} ${user.last_name ?? ''}`.trim() || user.username;
}

interface Draft {
  outcome: string;
  work_summary: string;
  customer_comments: string;
  customer_name: string;
  customer_role: string;
  technician_name: string;
}

function ReportForm({
  wo,
  draft,
  onDraft,
  onClose,
  onDone,
}: {
  wo: ReportedWorkOrder;
  draft: Draft;
  onDraft: (d: Draft) => void;
  onClose: () => void;
  onDone: () => void;
}) {
  const t = useTranslate();
  const id = useId();
  const [customerSignature, setCustomerSignature] = useState<string | null>(null);
  const [technicianSignature, setTechnicianSignature] = useState<string | null>(null);
  const action = useAction(() => true);
  const busy = action.busy;
  const set = (change: Partial<Draft>) => onDraft({ ...draft, ...change });

  // The tab closes the form and says what was registered.
  const submit = () =>
    action.run(async () => {
      await maintenanceApi.createReport(wo.id, {
        ...draft,
        customer_signature: customerSignature,
        technician_signature: technicianSignature,
      });
      onDone();
      return null;
    });

  return (
    <form
      className="card stack"
      aria-label={t('Rapporto di intervento')}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <h3>
        {t('Rapporto di intervento')} — {wo.number}
      </h3>
      <div className="form-grid">
        <Field label={t('Esito *')} htmlFor={`${id}-outcome`}>
          <select
            id={`${id}-outcome`}
            className="input"
            value={draft.outcome}
            onChange={(e) => set({ outcome: e.target.value })}
          >
            <ChoiceOptions choices={OUTCOMES} />
          </select>
        </Field>
        <Field label={t('Referente del cliente *')} htmlFor={`${id}-customer`}>
          <input
            id={`${id}-customer`}
            className="input"
            required
            value={draft.customer_name}
            onChange={(e) => set({ customer_name: e.target.value })}
          />
        </Field>
        <Field label={t('Ruolo')} htmlFor={`${id}-role`}>
          <input
            id={`${id}-role`}
            className="input"
            value={draft.customer_role}
            onChange={(e) => set({ customer_role: e.target.value })}
          />
        </Field>
        <Field label={t('Tecnico *')} htmlFor={`${id}-tech`}>
          <input
            id={`${id}-tech`}
            className="input"
            required
            value={draft.technician_name}
            onChange={(e) => set({ technician_name: e.target.value })}
          />
        </Field>
        <Field label={t('Lavori eseguiti')} htmlFor={`${id}-summary`} span={4}>
          <MarkdownField
            id={`${id}-summary`}
            rows={4}
            value={draft.work_summary}
            onChange={(work_summary) => set({ work_summary })}
          />
        </Field>
        <Field
          label={`${t('Commenti del cliente')}${draft.outcome !== 'ACCEPTED' ? ' *' : ''}`}
          htmlFor={`${id}-comments`}
          span={4}
        >
          <MarkdownField
            id={`${id}-comments`}
            rows={2}
            value={draft.customer_comments}
            onChange={(customer_comments) => set({ customer_comments })}
          />
        </Field>
      </div>
      <div className="signature-pair">
        <SignaturePad
          label={t('Firma digitale del cliente (facoltativa)')}
          onChange={setCustomerSignature}
          disabled={busy}
        />
        <SignaturePad
          label={t('Firma digitale del tecnico (facoltativa)')}
          onChange={setTechnicianSignature}
          disabled={busy}
        />
      </div>
      <p className="field__hint">
        {t(
          'Le firme a schermo sono facoltative: senza, il PDF riporta i campi firma da compilare a penna. Il rapporto registrato non si modifica: per correggerlo se ne registra un altro.',
        )}
      </p>
      <MessageLine message={action.message} />
      <div className="row">
        <button type="button" className="btn" onClick={onClose}>
          {t('Annulla')}
        </button>
        <button type="submit" className="btn btn--primary" disabled={busy}>
          {t('Registra rapporto')}
        </button>
      </div>
    </form>
  );
}

/** "Rapporti firmati": the work order's signed reports and the form that registers one. */
/** The form as it was left: open or not, and what was typed in it. */
interface FormState {
  open: boolean;
  draft: Draft;
}

export function ReportsTab({
  workorder: wo,
  kept,
}: {
  workorder: ReportedWorkOrder;
  /** Where the form stays while the tab is closed; without it, it lasts as long as the tab. */
  kept?: Map<string, unknown>;
}) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const tick = useTick('workorder');
  const [round, setRound] = useState(0);
  const [form, setForm] = useState<FormState>(
    () =>
      (kept?.get(KEPT) as FormState | undefined) ?? {
        open: false,
        draft: {
          outcome: 'ACCEPTED',
          work_summary: wo.execution_notes ?? '',
          customer_comments: '',
          customer_name: '',
          customer_role: '',
          technician_name: technicianOf(user),
        },
      },
  );
  useEffect(() => {
    kept?.set(KEPT, form);
  }, [kept, form]);
  const { open, draft } = form;
  const setOpen = (value: boolean) => setForm((f) => ({ ...f, open: value }));
  const setDraft = (value: Draft) => setForm((f) => ({ ...f, draft: value }));
  const list = useLoad(`workorder/${wo.id}/reports#${round}.${tick}`, () =>
    maintenanceApi.reports(wo.id),
  );
  const action = useAction(list.open);
  const reload = () => setRound((n) => n + 1);

  const openForm = () => {
    // An emptied summary or technician takes its default again.
    setForm(({ draft: d }) => ({
      open: true,
      draft: {
        ...d,
        work_summary: d.work_summary || wo.execution_notes || '',
        technician_name: d.technician_name || technicianOf(user),
      },
    }));
    action.show(null);
  };

  const remove = async (r: SignedReport) => {
    const ok = await confirmDialog({
      title: t('Eliminare il rapporto firmato?'),
      confirmLabel: t('Elimina'),
      danger: true,
    });
    if (!ok) return;
    await runner(action, reload)(() => maintenanceApi.deleteReport(r.id));
  };

  const gate = can('workorder.report.create') ? (
    SIGNABLE.includes(wo.status ?? '') ? (
      !open && (
        <button type="button" className="btn btn--primary" onClick={openForm}>
          {t('Nuovo rapporto (firme a schermo o su PDF)')}
        </button>
      )
    ) : (
      <p className="text-muted">
        {t('Il rapporto si firma su un WorkOrder pianificato, in esecuzione o completato.')}
      </p>
    )
  ) : null;

  return (
    <div className="stack">
      {gate}
      {open ? (
        <ReportForm
          wo={wo}
          draft={draft}
          onDraft={setDraft}
          onClose={() => setOpen(false)}
          onDone={() => {
            setOpen(false);
            action.show({ ok: true, text: t('Rapporto firmato registrato.') });
            reload();
          }}
        />
      ) : (
        <MessageLine message={action.message} />
      )}
      {list.error !== undefined && !list.data && (
        <MessageLine message={{ ok: false, text: errorText(list.error) }} />
      )}
      <DataTable<SignedReport>
        columns={[
          {
            key: 'number',
            label: t('Rapporto'),
            cell: (r) => <span className="mono">{r.report_number}</span>,
          },
          { key: 'at', label: t('Data e ora'), cell: (r) => formatDateTime(r.signed_at) },
          {
            key: 'outcome',
            label: t('Esito'),
            cell: (r) => (
              <>
                <OutcomeBadge code={r.outcome} />
                {r.customer_comments && <div className="text-muted">{r.customer_comments}</div>}
              </>
            ),
          },
          {
            key: 'customer',
            label: t('Cliente'),
            cell: (r) => [r.customer_name, r.customer_role].filter(Boolean).join(' · '),
          },
          { key: 'tech', label: t('Tecnico'), cell: (r) => r.technician_name },
          {
            key: 'signatures',
            label: t('Firme'),
            cell: (r) =>
              `cliente ${r.customer_signed ? '✓' : '—'} · tecnico ${r.technician_signed ? '✓' : '—'}`,
          },
        ]}
        rows={list.data ?? []}
        rowKey={(r) => r.id}
        empty={list.data ? t('Nessun rapporto firmato.') : 'Caricamento…'}
        actions={(r) => (
          <span className="row">
            <PdfButton
              kind="woreport"
              id={r.id}
              fileName={reportFileName(r.report_number)}
              onMessage={action.show}
            />
            <ArchiveButton kind="woreport" id={r.id} onMessage={action.show} />
            <PrintButton
              fetchPdf={() => recordPdf('woreport', r.id)}
              title={r.report_number}
              sourceApp="workorder"
              sourceRef={`${wo.number} ${r.report_number}`}
              onMessage={action.show}
            />
            {can('workorder.report.delete') && (
              <button
                type="button"
                className="btn btn--icon"
                title={t('Elimina')}
                aria-label={t('Elimina il rapporto {n}', { n: r.report_number })}
                onClick={() => void remove(r)}
              >
                ×
              </button>
            )}
          </span>
        )}
      />
    </div>
  );
}
