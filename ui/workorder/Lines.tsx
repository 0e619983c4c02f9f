import { useId, useState } from 'react';
import { Pencil, Trash2 } from 'lucide-react';
import { DataTable } from '../core/DataTable';
import { Dialog } from '../core/Dialog';
import { Field } from '../core/Field';
import { formatDateTime, formatMoney, formatNumber } from '../core/format';
import { codeLabel, useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { SearchSelect } from '../core/records/SearchSelect';
import { workorderApi, type Component, type Operation, type WorkOrderDetail } from './api';
import {
  componentBody,
  componentDraft,
  componentValid,
  decimalText,
  isShort,
  lineCost,
  operationBody,
  operationDraft,
  operationStep,
  personName,
  supplierName,
  usedBody,
  type ComponentDraft,
  type OperationDraft,
} from './rules';
import type { Run } from './api';
import type { Message } from '../core/MessageLine';
import { DecimalInput } from '../core/DecimalInput';
import { workOrderRowActions } from './contributions';

interface LinesTabProps {
  tab: 'buy' | 'produce';
  detail: WorkOrderDetail;
  editable: boolean;
  run: Run;
  /** For the row buttons other modules add (the purchase request of one line). */
  onMessage: (message: Message) => void;
  onChanged: () => void;
}

interface FoundItem {
  id: number;
  internal_code: string;
  name: string;
  total_stock: number | string;
  unit_cost: number | string;
  warehouse_name: string;
}

const ITEM_SEARCH = { only_active: 'true' } as const;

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
function UsedInput({ c, onSend }: { c: Component; onSend: (text: string) => Promise<boolean> }) {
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

export function LinesTab({ tab, detail, editable, run, onMessage, onChanged }: LinesTabProps) {
  const t = useTranslate();
  const buy = tab === 'buy';
  const procurement = buy ? 'BUY' : 'PRODUCE';
  const kind = buy ? 'PURCHASED' : 'RENDERED';
  const wo = detail.workorder;
  const components = detail.components.filter((c) => c.procurement === procurement);
  const services = detail.services.filter((s) => s.service_kind === kind);
  const [component, setComponent] = useState<Component | null | undefined>(undefined);
  const [operation, setOperation] = useState<Operation | null | undefined>(undefined);

  const actions = (edit: () => void, remove: () => void) => (
    <>
      <button
        type="button"
        className="btn btn--icon"
        title={t('Modifica')}
        aria-label={t('Modifica')}
        onClick={edit}
      >
        <Pencil size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="btn btn--icon"
        title={t('Rimuovi')}
        aria-label={t('Rimuovi')}
        onClick={remove}
      >
        <Trash2 size={14} aria-hidden="true" />
      </button>
    </>
  );
  /** The buttons other modules add to the rows of the "Acquisti" tab (the cart). */
  const contributed = (on: 'component' | 'operation', id: number) =>
    buy &&
    workOrderRowActions(on).map(({ id: key, view: View }) => (
      <View
        key={key}
        workorder={wo}
        line={{ id, kind: on }}
        onMessage={onMessage}
        onChanged={onChanged}
      />
    ));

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
      <section
        className="stack"
        aria-label={buy ? t('Componenti acquistati') : t('Componenti prodotti')}
      >
        <div className="row lookup__head">
          <h3 className="card__title">
            {buy ? t('Componenti acquistati') : t('Componenti prodotti')} ({components.length})
          </h3>
          {editable && (
            <button type="button" className="btn" onClick={() => setComponent(null)}>
              {t('Componente')}
            </button>
          )}
        </div>
        <p className="lookup__hint">
          {buy
            ? t(
                'La quantità usata di un articolo di magazzino genera lo scarico (o il reso se diminuisce) con riferimento al WorkOrder, se "Consumo a magazzino" è attivo; alla chiusura dell\'esecuzione il residuo richiesto viene scaricato da solo. I componenti esterni hanno un fornitore e non muovono il magazzino. Il carrello apre una richiesta d\'acquisto per il singolo componente.',
              )
            : t(
                "Componenti realizzati internamente (officina, lavorazioni): non entrano nelle richieste d'acquisto; il costo è quello di produzione.",
              )}
        </p>
        <DataTable<Component>
          columns={[
            {
              key: 'code',
              label: t('Codice'),
              cell: (c) => (
                <span className="mono">
                  {c.item_id === null ? 'esterno' : c.item_internal_code}
                </span>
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
                    {contributed('component', c.id)}
                    {actions(
                      () => setComponent(c),
                      () =>
                        void run(
                          () => workorderApi.removeComponent(wo.id, c.id),
                          t('Componente rimosso.'),
                        ),
                    )}
                  </>
                )
              : undefined
          }
        />
      </section>
      <section
        className="stack"
        aria-label={buy ? t('Operazioni acquistate') : t('Operazioni effettuate')}
      >
        <div className="row lookup__head">
          <h3 className="card__title">
            {buy ? t('Operazioni acquistate') : t('Operazioni effettuate')} ({services.length})
          </h3>
          {editable && (
            <button type="button" className="btn" onClick={() => setOperation(null)}>
              {t('Operazione')}
            </button>
          )}
        </div>
        <p className="lookup__hint">
          {buy
            ? t(
                "Prestazioni acquistate da un fornitore: entrano nella richiesta d'acquisto, anche singolarmente con il carrello.",
              )
            : t(
                "Manodopera e prestazioni effettuate internamente e rese al cliente: entrano nel preventivo e nell'ordine di vendita.",
              )}{' '}
          {t("Avvia e completa l'operazione per registrare le date.")}
        </p>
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
                      {contributed('operation', s.id)}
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
                      {actions(
                        () => setOperation(s),
                        () =>
                          void run(
                            () => workorderApi.removeOperation(wo.id, s.id),
                            t('Operazione rimossa.'),
                          ),
                      )}
                    </>
                  );
                }
              : undefined
          }
        />
      </section>
      {component !== undefined && (
        <ComponentDialog
          procurement={procurement}
          component={component}
          onSave={(body) =>
            run(
              () =>
                component
                  ? workorderApi.updateComponent(wo.id, component.id, body)
                  : workorderApi.addComponent(wo.id, body),
              component ? t('Componente aggiornato.') : t('Componente aggiunto.'),
            )
          }
          onClose={() => setComponent(undefined)}
        />
      )}
      {operation !== undefined && (
        <OperationDialog
          kind={kind}
          operation={operation}
          onSave={(body) =>
            run(
              () =>
                operation
                  ? workorderApi.updateOperation(wo.id, operation.id, body)
                  : workorderApi.addOperation(wo.id, body),
              operation ? t('Operazione aggiornata.') : t('Operazione aggiunta.'),
            )
          }
          onClose={() => setOperation(undefined)}
        />
      )}
    </div>
  );
}

interface LineDialogProps<Line> {
  onSave: (body: Record<string, unknown>) => Promise<boolean>;
  onClose: () => void;
  component?: Line | null;
}

export function useSuppliers() {
  return useLoad('asset/resources?type_id=RTYPE004', workorderApi.suppliers).data ?? [];
}

function ComponentDialog({
  procurement,
  component,
  onSave,
  onClose,
}: LineDialogProps<Component> & { procurement: string; component: Component | null }) {
  const t = useTranslate();
  const id = useId();
  const suppliers = useSuppliers();
  const [draft, setDraft] = useState<ComponentDraft>(() => componentDraft(procurement, component));
  const [item, setItem] = useState<FoundItem | null>(null);
  const [saving, setSaving] = useState(false);
  const change = (next: Partial<ComponentDraft>) => setDraft((d) => ({ ...d, ...next }));
  const stock = draft.source === 'stock';
  const buy = draft.procurement === 'BUY';
  const sourceLocked = component !== null && Number(component.quantity_used) !== 0;

  const submit = async () => {
    setSaving(true);
    try {
      await onSave(componentBody(draft, component));
    } finally {
      onClose();
    }
  };

  const itemHint = item
    ? [
        `Giacenza ${formatNumber(item.total_stock)}`,
        `costo ${formatMoney(item.unit_cost)}`,
        item.warehouse_name,
      ].join(' · ')
    : t("Il costo unitario viene proposto dall'articolo.");
  const title = `${component ? t('Modifica componente') : t('Nuovo componente')} — ${codeLabel('tab', buy ? 'buy' : 'produce')}`;

  return (
    <Dialog
      title={title}
      width={640}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            {t('Annulla')}
          </button>
          <button
            type="submit"
            form={`${id}-form`}
            className="btn btn--primary"
            disabled={saving || !componentValid(draft)}
          >
            {component ? t('Salva') : t('Aggiungi')}
          </button>
        </>
      }
    >
      <form
        id={`${id}-form`}
        className="form-grid"
        onSubmit={(e) => {
          e.preventDefault();
          if (!saving && componentValid(draft)) void submit();
        }}
      >
        <fieldset className="field field--span-4 wo-radios">
          <legend className="field__label">{t('Provenienza')}</legend>
          <label className="check">
            <input
              type="radio"
              name={`${id}-source`}
              checked={stock}
              disabled={sourceLocked}
              onChange={() => change({ source: 'stock' })}
            />
            {t('Articolo di magazzino')}
          </label>
          <label className="check">
            <input
              type="radio"
              name={`${id}-source`}
              checked={!stock}
              disabled={sourceLocked}
              onChange={() => change({ source: 'external' })}
            />
            {t('Materiale esterno (fornitore)')}
          </label>
        </fieldset>
        {stock ? (
          <Field
            label={`${t('Articolo')} *`}
            htmlFor={`${id}-item`}
            span={4}
            // The search lists active items only; the shared select says when more match.
            hint={itemHint}
          >
            <SearchSelect<FoundItem>
              id={`${id}-item`}
              endpoint="/warehouse/items"
              params={ITEM_SEARCH}
              option={(i) => ({ value: String(i.id), label: `${i.internal_code} ${i.name}` })}
              label={t('Articolo')}
              emptyLabel="— scegli —"
              searchPlaceholder={t('es. cuscinetto')}
              current={
                component?.item_id
                  ? {
                      value: String(component.item_id),
                      label: `${component.item_internal_code ?? ''} ${component.item_name ?? ''}`,
                    }
                  : null
              }
              required
              value={draft.item_id}
              onChange={(value, row) => {
                setItem(row);
                change({ item_id: value });
              }}
            />
          </Field>
        ) : (
          <Field
            label={`${t('Descrizione del componente')} *`}
            htmlFor={`${id}-description`}
            span={4}
            hint={t('Materiale non gestito a magazzino: non genera movimenti di scarico.')}
          >
            <input
              id={`${id}-description`}
              className="input"
              required
              placeholder={t('es. Motore ricondizionato 5,5 kW')}
              value={draft.description}
              onChange={(e) => change({ description: e.target.value })}
            />
          </Field>
        )}
        <Field
          label={t('Fornitore')}
          htmlFor={`${id}-supplier`}
          span={4}
          hint={
            buy
              ? t('Risorsa di tipo Supplier (Anagrafica → Risorse).')
              : t('Di norma vuoto per un componente prodotto internamente.')
          }
        >
          <select
            id={`${id}-supplier`}
            className="input"
            value={draft.supplier_id}
            onChange={(e) => change({ supplier_id: e.target.value })}
          >
            <option value="">—</option>
            {suppliers.map((s) => (
              <option key={s.id} value={String(s.id)}>
                {supplierName(s)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={`${t('Quantità richiesta')} *`} htmlFor={`${id}-required`}>
          <DecimalInput
            id={`${id}-required`}
            className="input"
            required
            value={draft.quantity_required}
            onChange={(quantity_required) => change({ quantity_required })}
          />
        </Field>
        <Field
          label={t('Quantità usata')}
          htmlFor={`${id}-used`}
          span={3}
          hint={
            stock
              ? t(
                  "Il delta genera lo scarico/reso; alla chiusura dell'esecuzione il residuo viene scaricato da solo.",
                )
              : undefined
          }
        >
          <DecimalInput
            id={`${id}-used`}
            className="input"
            value={draft.quantity_used}
            onChange={(quantity_used) => change({ quantity_used })}
          />
        </Field>
        <Field
          label={t('Costo unitario')}
          htmlFor={`${id}-cost`}
          span={2}
          hint={stock ? t("Vuoto = costo dell'articolo.") : t("Prezzo d'acquisto dal fornitore.")}
        >
          <DecimalInput
            id={`${id}-cost`}
            className="input"
            placeholder={item ? String(item.unit_cost) : '0'}
            value={draft.unit_cost}
            onChange={(unit_cost) => change({ unit_cost })}
          />
        </Field>
        <Field label={t('Prezzo di vendita un.')} htmlFor={`${id}-price`} span={2}>
          <DecimalInput
            id={`${id}-price`}
            className="input"
            value={draft.unit_selling_price}
            onChange={(unit_selling_price) => change({ unit_selling_price })}
          />
        </Field>
        <Field label={t('Dettaglio')} htmlFor={`${id}-detail`} span={4}>
          <textarea
            id={`${id}-detail`}
            className="input"
            rows={2}
            placeholder={t('specifiche, posizione, ecc.')}
            value={draft.detailed_description}
            onChange={(e) => change({ detailed_description: e.target.value })}
          />
        </Field>
        <Field label={t('Note')} htmlFor={`${id}-notes`} span={4}>
          <MarkdownField
            id={`${id}-notes`}
            value={draft.notes}
            onChange={(notes) => change({ notes })}
          />
        </Field>
      </form>
    </Dialog>
  );
}

function OperationDialog({
  kind,
  operation,
  onSave,
  onClose,
}: LineDialogProps<Operation> & { kind: string; operation: Operation | null }) {
  const t = useTranslate();
  const id = useId();
  const suppliers = useSuppliers();
  const persons = useLoad('asset/resources?type_id=RTYPE001', workorderApi.persons).data ?? [];
  const [draft, setDraft] = useState<OperationDraft>(() => operationDraft(kind, operation));
  const [saving, setSaving] = useState(false);
  const change = (next: Partial<OperationDraft>) => setDraft((d) => ({ ...d, ...next }));
  const purchased = draft.service_kind === 'PURCHASED';

  const submit = async () => {
    setSaving(true);
    try {
      await onSave(operationBody(draft, operation));
    } finally {
      onClose();
    }
  };
  const title = `${operation ? t('Modifica operazione') : t('Nuova operazione')} — ${codeLabel('tab', purchased ? 'buy' : 'produce')}`;

  return (
    <Dialog
      title={title}
      width={600}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            {t('Annulla')}
          </button>
          <button
            type="submit"
            form={`${id}-form`}
            className="btn btn--primary"
            disabled={saving || draft.description.trim() === ''}
          >
            {operation ? t('Salva') : t('Aggiungi')}
          </button>
        </>
      }
    >
      <form
        id={`${id}-form`}
        className="form-grid"
        onSubmit={(e) => {
          e.preventDefault();
          if (!saving && draft.description.trim() !== '') void submit();
        }}
      >
        <fieldset className="field field--span-4 wo-radios">
          <legend className="field__label">{t("Natura dell'operazione")}</legend>
          {(['RENDERED', 'PURCHASED'] as const).map((code) => (
            <label key={code} className="check">
              <input
                type="radio"
                name={`${id}-kind`}
                checked={draft.service_kind === code}
                onChange={() => change({ service_kind: code })}
              />
              {`${codeLabel('kind', code)} (${codeLabel('tab', code === 'RENDERED' ? 'produce' : 'buy')})`}
            </label>
          ))}
          <div className="field__hint">
            {t(
              "Effettuata: la esegue il tuo personale ed entra nel preventivo/ordine di vendita. Acquistata: la compri da un fornitore ed entra nella richiesta d'acquisto.",
            )}
          </div>
        </fieldset>
        <Field label={`${t('Descrizione')} *`} htmlFor={`${id}-description`} span={4}>
          <input
            id={`${id}-description`}
            className="input"
            required
            placeholder={t('es. Smontaggio e rimontaggio pompa')}
            value={draft.description}
            onChange={(e) => change({ description: e.target.value })}
          />
        </Field>
        <Field
          label={t('Dettaglio')}
          htmlFor={`${id}-detail`}
          span={4}
          hint={t(
            'Testo libero su più righe: si apre dalla riga in scheda e compare nelle stampe.',
          )}
        >
          <textarea
            id={`${id}-detail`}
            className="input"
            rows={2}
            value={draft.detailed_description}
            onChange={(e) => change({ detailed_description: e.target.value })}
          />
        </Field>
        <Field
          label={t('Assegnato a')}
          htmlFor={`${id}-assigned`}
          span={2}
          hint={t("Persona interna che esegue l'operazione.")}
        >
          <select
            id={`${id}-assigned`}
            className="input"
            value={draft.assigned_to_id}
            onChange={(e) => change({ assigned_to_id: e.target.value })}
          >
            <option value="">—</option>
            {persons.map((p) => (
              <option key={p.id} value={String(p.id)}>
                {personName(p)}
              </option>
            ))}
          </select>
        </Field>
        <Field
          label={purchased ? `${t('Fornitore')} *` : t('Fornitore')}
          htmlFor={`${id}-supplier`}
          span={2}
          hint={t('Ditta esterna che fornisce la prestazione (risorsa Supplier).')}
        >
          <select
            id={`${id}-supplier`}
            className="input"
            required={purchased}
            value={draft.supplier_id}
            onChange={(e) => change({ supplier_id: e.target.value })}
          >
            <option value="">—</option>
            {suppliers.map((s) => (
              <option key={s.id} value={String(s.id)}>
                {supplierName(s)}
              </option>
            ))}
          </select>
        </Field>
        <Field
          label={t('Costo')}
          htmlFor={`${id}-cost`}
          span={2}
          hint={
            purchased
              ? t("Prezzo del fornitore: diventa il prezzo della riga d'acquisto.")
              : t('Costo interno.')
          }
        >
          <DecimalInput
            id={`${id}-cost`}
            className="input"
            value={draft.cost}
            onChange={(cost) => change({ cost })}
          />
        </Field>
        <Field
          label={t('Prezzo di vendita')}
          htmlFor={`${id}-price`}
          span={2}
          hint={
            purchased
              ? t('Eventuale riaddebito al cliente.')
              : t('Importo riportato in preventivo/ordine di vendita.')
          }
        >
          <DecimalInput
            id={`${id}-price`}
            className="input"
            value={draft.selling_price}
            onChange={(selling_price) => change({ selling_price })}
          />
        </Field>
        <Field label={t('Note')} htmlFor={`${id}-notes`} span={4}>
          <MarkdownField
            id={`${id}-notes`}
            value={draft.notes}
            onChange={(notes) => change({ notes })}
          />
        </Field>
      </form>
    </Dialog>
  );
}
