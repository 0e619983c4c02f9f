import { guardConflict, type Runner } from '../core/action';
import { useState, type ReactNode } from 'react';
import { Pencil, Trash2 } from 'lucide-react';
import { DataTable } from '../core/DataTable';
import { formatDateTime, formatMoney, formatNumber } from '../core/format';
import { codeLabel, useTranslate } from '../core/lang';
import type { Message } from '../core/MessageLine';
import { DecimalInput } from '../core/DecimalInput';
import {
  workorderApi,
  type Component,
  type Operation,
  type WorkOrder,
  type WorkOrderDetail,
} from './api';
import { ComponentDialog } from './ComponentDialog';
import { workOrderRowActions } from './contributions';
import { OperationDialog } from './OperationDialog';
import { decimalText, isShort, lineCost, operationStep, usedBody } from './rules';

interface LinesTabProps {
  tab: 'buy' | 'produce';
  detail: WorkOrderDetail;
  editable: boolean;
  run: Runner;
  /** For the row buttons other modules add (the purchase request of one line). */
  onMessage: (message: Message) => void;
  onChanged: () => void;
  /** A dialog saved: say so, and load the detail and the list again. */
  onDone: (text: string) => void;
}

function Extended({ text }: { text: string }) {
  if (!text) return null;
  return (
    <details>
      <summary className="text-muted">Descrizione estesa</summary>
      <p className="wo-detail-text">{text}</p>
    </details>
  );
}

/** The "Usata" input: sends the component when it loses focus with a changed text. */
function UsedInput({ c, onSend }: { c: Component; onSend: (text: string) => Promise<void> }) {
  const stored = decimalText(c.quantity_used);
  const [text, setText] = useState(stored);
  return (
    <DecimalInput
      className="input wo-used"
      aria-label={`Usata ${c.item_internal_code || c.description}`}
      value={text}
      onChange={setText}
      onBlur={() => {
        if (text.trim() !== stored) void onSend(text);
      }}
    />
  );
}

interface SectionProps {
  buy: boolean;
  wo: WorkOrder;
  editable: boolean;
  run: Runner;
  onMessage: (message: Message) => void;
  onChanged: () => void;
}

function EditRemove({ onEdit, onRemove }: { onEdit: () => void; onRemove: () => void }) {
  const t = useTranslate();
  return (
    <>
      <button
        type="button"
        className="btn btn--icon"
        title={t('Modifica')}
        aria-label={t('Modifica')}
        onClick={onEdit}
      >
        <Pencil size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="btn btn--icon"
        title={t('Rimuovi')}
        aria-label={t('Rimuovi')}
        onClick={onRemove}
      >
        <Trash2 size={14} aria-hidden="true" />
      </button>
    </>
  );
}

/** The buttons other modules add to the rows of the "Acquisti" tab (the cart). */
function AddedRowButtons({
  on,
  id,
  buy,
  wo,
  onMessage,
  onChanged,
}: Omit<SectionProps, 'editable' | 'run'> & { on: 'component' | 'operation'; id: number }) {
  if (!buy) return null;
  return (
    <>
      {workOrderRowActions(on).map(({ id: key, view: View }) => (
        <View
          key={key}
          workorder={wo}
          line={{ id, kind: on }}
          onMessage={onMessage}
          onChanged={onChanged}
        />
      ))}
    </>
  );
}

function ComponentsSection({
  components,
  onEdit,
  ...p
}: SectionProps & { components: Component[]; onEdit: (c: Component | null) => void }) {
  const t = useTranslate();
  const { buy, wo, editable, run } = p;
  return (
    <LinesSection
      title={buy ? t('Componenti acquistati') : t('Componenti prodotti')}
      count={components.length}
      addLabel={t('Componente')}
      onAdd={editable ? () => onEdit(null) : null}
      hint={
        <>
          {buy
            ? t(
                'La quantità usata di un articolo di magazzino genera lo scarico (o il reso se diminuisce) con riferimento al WorkOrder, se "Consumo a magazzino" è attivo; alla chiusura dell\'esecuzione il residuo richiesto viene scaricato da solo. I componenti esterni hanno un fornitore e non muovono il magazzino. Il carrello apre una richiesta d\'acquisto per il singolo componente.',
              )
            : t(
                "Componenti realizzati internamente (officina, lavorazioni): non entrano nelle richieste d'acquisto; il costo è quello di produzione.",
              )}
        </>
      }
    >
      <DataTable<Component>
        columns={[
          {
            key: 'code',
            label: t('Codice'),
            cell: (c) => (
              <span className="mono">{c.item_id === null ? 'esterno' : c.item_internal_code}</span>
            ),
          },
          {
            key: 'name',
            label: t('Componente'),
            cell: (c) => (
              <>
                {c.item_id === null ? c.description : c.item_name}
                <Extended text={c.detailed_description} />
              </>
            ),
          },
          { key: 'supplier', label: t('Fornitore'), cell: (c) => c.supplier_name || '—' },
          {
            key: 'required',
            label: t('Richiesta'),
            numeric: true,
            cell: (c) =>
              `${formatNumber(c.quantity_required)}${c.um_symbol ? ` ${c.um_symbol}` : ''}`,
          },
          {
            key: 'used',
            label: t('Usata'),
            numeric: true,
            cell: (c) =>
              editable ? (
                <UsedInput
                  key={`${c.id}.${c.version}`}
                  c={c}
                  onSend={(text) =>
                    run(
                      () => workorderApi.updateComponent(wo.id, c.id, usedBody(c, text)),
                      c.item_id === null
                        ? t('Quantità aggiornata.')
                        : t('Consumo registrato (movimento di magazzino creato).'),
                    )
                  }
                />
              ) : (
                formatNumber(c.quantity_used)
              ),
          },
          {
            key: 'stock',
            label: t('Giacenza'),
            numeric: true,
            cell: (c) =>
              c.item_id === null ? (
                '—'
              ) : isShort(c) ? (
                <strong className="text-error" title={t('Giacenza insufficiente')}>
                  {formatNumber(c.item_stock)}
                </strong>
              ) : (
                formatNumber(c.item_stock)
              ),
          },
          {
            key: 'cost',
            label: t('Costo un.'),
            numeric: true,
            cell: (c) => formatMoney(c.unit_cost ?? c.item_unit_cost),
          },
          {
            key: 'price',
            label: t('Prezzo un.'),
            numeric: true,
            cell: (c) => formatMoney(c.unit_selling_price),
          },
          {
            key: 'total',
            label: t('Tot. costo'),
            numeric: true,
            cell: (c) => formatMoney(lineCost(c)),
          },
        ]}
        rows={components}
        rowKey={(c) => c.id}
        empty={t('Nessun componente.')}
        actions={
          editable
            ? (c) => (
                <>
                  <AddedRowButtons on="component" id={c.id} {...p} />
                  <EditRemove
                    onEdit={() => onEdit(c)}
                    onRemove={() =>
                      void run(
                        () => workorderApi.removeComponent(wo.id, c.id),
                        t('Componente rimosso.'),
                      )
                    }
                  />
                </>
              )
            : undefined
        }
      />
    </LinesSection>
  );
}

function OperationsSection({
  services,
  onEdit,
  ...p
}: SectionProps & { services: Operation[]; onEdit: (s: Operation | null) => void }) {
  const t = useTranslate();
  const { buy, wo, editable, run } = p;
  return (
    <LinesSection
      title={buy ? t('Operazioni acquistate') : t('Operazioni effettuate')}
      count={services.length}
      addLabel={t('Operazione')}
      onAdd={editable ? () => onEdit(null) : null}
      hint={
        <>
          {buy
            ? t(
                "Prestazioni acquistate da un fornitore: entrano nella richiesta d'acquisto, anche singolarmente con il carrello.",
              )
            : t(
                "Manodopera e prestazioni effettuate internamente e rese al cliente: entrano nel preventivo e nell'ordine di vendita.",
              )}{' '}
          {t("Avvia e completa l'operazione per registrare le date.")}
        </>
      }
    >
      <DataTable<Operation>
        columns={[
          {
            key: 'description',
            label: t('Operazione'),
            cell: (s) => (
              <>
                {s.description}
                <Extended text={s.detailed_description} />
              </>
            ),
          },
          {
            key: 'kind',
            label: t('Natura'),
            cell: (s) => (
              <span
                className={s.service_kind === 'PURCHASED' ? 'badge wo-kind--purchased' : 'badge'}
              >
                {codeLabel('kind', s.service_kind)}
              </span>
            ),
          },
          { key: 'assigned', label: t('Assegnato a'), cell: (s) => s.assigned_to_name || '—' },
          { key: 'supplier', label: t('Fornitore'), cell: (s) => s.supplier_name || '—' },
          { key: 'status', label: t('Stato'), cell: (s) => codeLabel('svcstatus', s.status) },
          { key: 'cost', label: t('Costo'), numeric: true, cell: (s) => formatMoney(s.cost) },
          {
            key: 'price',
            label: t('Prezzo'),
            numeric: true,
            cell: (s) => formatMoney(s.selling_price),
          },
          {
            key: 'dates',
            label: t('Date'),
            cell: (s) =>
              [
                s.execution_start_date ? `inizio ${formatDateTime(s.execution_start_date)}` : '',
                s.completion_date ? `fine ${formatDateTime(s.completion_date)}` : '',
              ]
                .filter(Boolean)
                .join(' · '),
          },
        ]}
        rows={services}
        rowKey={(s) => s.id}
        empty={t('Nessuna operazione.')}
        actions={
          editable
            ? (s) => {
                const step = operationStep(s.status);
                return (
                  <>
                    <AddedRowButtons on="operation" id={s.id} {...p} />
                    {step && (
                      <button
                        type="button"
                        className="btn btn--compact"
                        onClick={() =>
                          void run(
                            () => workorderApi.operationStep(wo.id, s.id, step.code),
                            t(step.done),
                          )
                        }
                      >
                        {t(step.label)}
                      </button>
                    )}
                    <EditRemove
                      onEdit={() => onEdit(s)}
                      onRemove={() =>
                        void run(
                          () => workorderApi.removeOperation(wo.id, s.id),
                          t('Operazione rimossa.'),
                        )
                      }
                    />
                  </>
                );
              }
            : undefined
        }
      />
    </LinesSection>
  );
}

export function LinesTab({
  tab,
  detail,
  editable,
  run,
  onMessage,
  onChanged,
  onDone,
}: LinesTabProps) {
  const t = useTranslate();
  const buy = tab === 'buy';
  const procurement = buy ? 'BUY' : 'PRODUCE';
  const kind = buy ? 'PURCHASED' : 'RENDERED';
  const wo = detail.workorder;
  const components = detail.components.filter((c) => c.procurement === procurement);
  const services = detail.services.filter((s) => s.service_kind === kind);
  const [component, setComponent] = useState<Component | null | undefined>(undefined);
  const [operation, setOperation] = useState<Operation | null | undefined>(undefined);
  // A dialog's save that meets another user's change loads the detail again beside its message.
  const guarded = (work: () => Promise<unknown>) => guardConflict(work, onChanged);

  return (
    <div className="stack">
      <p className="text-muted">
        {buy
          ? t(
              "Acquisti (Buy): componenti da acquistare (magazzino o fornitore) e operazioni affidate a fornitori. Da qui partono le richieste d'acquisto.",
            )
          : t(
              'Vendite (Produce): componenti prodotti internamente e operazioni effettuate dal personale, rese al cliente. Da qui parte il preventivo di vendita.',
            )}
      </p>
      <ComponentsSection
        components={components}
        buy={buy}
        wo={wo}
        editable={editable}
        run={run}
        onMessage={onMessage}
        onChanged={onChanged}
        onEdit={setComponent}
      />
      <OperationsSection
        services={services}
        buy={buy}
        wo={wo}
        editable={editable}
        run={run}
        onMessage={onMessage}
        onChanged={onChanged}
        onEdit={setOperation}
      />
      {component !== undefined && (
        <ComponentDialog
          procurement={procurement}
          component={component}
          save={(body) =>
            guarded(() =>
              component
                ? workorderApi.updateComponent(wo.id, component.id, body)
                : workorderApi.addComponent(wo.id, body),
            )
          }
          onSaved={() => {
            setComponent(undefined);
            onDone(component ? t('Componente aggiornato.') : t('Componente aggiunto.'));
          }}
          onClose={() => setComponent(undefined)}
        />
      )}
      {operation !== undefined && (
        <OperationDialog
          kind={kind}
          operation={operation}
          save={(body) =>
            guarded(() =>
              operation
                ? workorderApi.updateOperation(wo.id, operation.id, body)
                : workorderApi.addOperation(wo.id, body),
            )
          }
          onSaved={() => {
            setOperation(undefined);
            onDone(operation ? t('Operazione aggiornata.') : t('Operazione aggiunta.'));
          }}
          onClose={() => setOperation(undefined)}
        />
      )}
    </div>
  );
}

/** A work order's list of lines: its title with the count, the add button, a hint, the table. */
function LinesSection(p: {
  title: string;
  count: number;
  addLabel: string;
  /** None for a work order that cannot be changed. */
  onAdd: (() => void) | null;
  hint: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="stack" aria-label={p.title}>
      <div className="row lookup__head">
        <h3 className="card__title">
          {p.title} ({p.count})
        </h3>
        {p.onAdd && (
          <button type="button" className="btn" onClick={p.onAdd}>
            {p.addLabel}
          </button>
        )}
      </div>
      <p className="lookup__hint">{p.hint}</p>
      {p.children}
    </section>
  );
}
