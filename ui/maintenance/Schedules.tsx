import { confirmDialog } from '../core/ask';
import { useState, type ReactNode } from 'react';
import { useAction, runner, type Runner } from '../core/action';
import { errorText } from '../core/api';
import { DataTable, type Column } from '../core/DataTable';
import { formatDate, formatDateTime, formatMoney, formatNumber } from '../core/format';
import { codeLabel, useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { StatusBadge } from '../core/StatusBadge';
import { userCan, useSession } from '../core/session';
import { DecimalInput } from '../core/DecimalInput';
import { requireDecimal } from '../core/numbers';
import type { WorkOrderChoices } from '../workorder/api';
import {
  maintenanceApi,
  type GeneratedWorkOrder,
  type ScheduleDetail as Detail,
  type TemplateComponent,
  type TemplateOperation,
} from './api';
import { SupplierSelect } from '../workorder/LineFields';
import { ScheduleForm } from './ScheduleForm';
import { isDue, triggerSummary } from './scheduleRules';
import './maintenance.css';

interface SchedulesProps {
  choices: WorkOrderChoices;
  /** Opens a generated work order in the work-order tab. */
  onOpenWorkOrder: (number: string) => void;
}

type Pane = { kind: 'new' } | { kind: 'show'; id: number; editing: boolean } | null;

/** "Programmazioni": preventive schedules on the left, the chosen one on the right. */
export function Schedules({ choices, onOpenWorkOrder }: SchedulesProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [round, setRound] = useState(0);
  const [pane, setPane] = useState<Pane>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const list = useLoad(`workorder/schedules#${round}`, maintenanceApi.schedules);
  const rows = list.data ?? [];
  const reload = () => setRound((r) => r + 1);
  const selectedId = pane?.kind === 'show' ? pane.id : null;

  return (
    <div className="stack">
      <MessageLine message={message} />
      {list.error !== undefined && (
        <MessageLine message={{ ok: false, text: errorText(list.error) }} />
      )}
      <div className="split">
        <aside className="split__pane stack" aria-label={t('Programmazioni')}>
          <div className="row toolbar">
            <h2 className="pane-title">{t('Programmazioni')}</h2>
            {userCan(user, 'workorder.schedule.create') && (
              <button
                type="button"
                className="btn btn--primary"
                onClick={() => {
                  setMessage(null);
                  setPane({ kind: 'new' });
                }}
              >
                {t('Nuova')}
              </button>
            )}
          </div>
          {list.data && rows.length === 0 ? (
            <p className="text-muted">{t('Nessuna programmazione.')}</p>
          ) : (
            <ul className="item-list" aria-label={t('Programmazioni')}>
              {rows.map((s) => (
                <li key={s.id}>
                  <button
                    type="button"
                    className={
                      s.id === selectedId ? 'item-list__row is-selected' : 'item-list__row'
                    }
                    aria-current={s.id === selectedId ? 'true' : undefined}
                    onClick={() => setPane({ kind: 'show', id: s.id, editing: false })}
                  >
                    <span className="item-list__head">
                      <span className={s.is_active ? undefined : 'is-struck'}>{s.name}</span>
                      <span className={isDue(s) ? 'text-error text-strong' : 'text-muted'}>
                        {formatDate(s.next_execution)}
                      </span>
                    </span>
                    <span className="text-muted item-list__place">
                      {[
                        codeLabel('frequency', s.frequency),
                        codeLabel('type', s.workorder_type),
                        s.asset_code ?? '',
                        t('{n} generati', { n: s.generated_count }),
                      ]
                        .filter(Boolean)
                        .join(' · ')}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </aside>
        <PaneHandle paneId="wo-schedules" />
        <section className="split__detail stack">
          {pane?.kind === 'new' ? (
            <ScheduleForm
              schedule={null}
              choices={choices}
              onCancel={() => setPane(null)}
              onSaved={(id, text) => {
                setMessage({ ok: true, text });
                setPane({ kind: 'show', id, editing: false });
                reload();
              }}
            />
          ) : pane?.kind === 'show' ? (
            <ScheduleDetail
              key={pane.id}
              id={pane.id}
              editing={pane.editing}
              choices={choices}
              onEdit={(editing) => setPane({ ...pane, editing })}
              onChanged={reload}
              onDeleted={() => {
                setPane(null);
                setMessage({ ok: true, text: t('Programmazione eliminata.') });
                reload();
              }}
              onOpenWorkOrder={onOpenWorkOrder}
            />
          ) : (
            <p className="text-muted">
              {t(
                'Seleziona una programmazione o creane una nuova. Il server genera da solo i WorkOrder alla scadenza.',
              )}
            </p>
          )}
        </section>
      </div>
    </div>
  );
}

interface DetailProps {
  id: number;
  editing: boolean;
  choices: WorkOrderChoices;
  onEdit: (editing: boolean) => void;
  onChanged: () => void;
  onDeleted: () => void;
  onOpenWorkOrder: (number: string) => void;
}

function ScheduleDetail({
  id,
  editing,
  choices,
  onEdit,
  onChanged,
  onDeleted,
  onOpenWorkOrder,
}: DetailProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const [round, setRound] = useState(0);
  const loaded = useLoad(`workorder/schedules/${id}#${round}`, () => maintenanceApi.schedule(id));
  const action = useAction(loaded.open);
  const detail = loaded.data;
  if (!detail) {
    return (
      <p className="text-muted">
        {loaded.error === undefined ? 'Caricamento…' : errorText(loaded.error)}
      </p>
    );
  }
  const s = detail.schedule;
  const mayEdit = can('workorder.schedule.update');

  // The schedule and the list load again after a change, and after another user's.
  const run = runner(action, () => {
    setRound((r) => r + 1);
    onChanged();
  });

  if (editing) {
    return (
      <ScheduleForm
        schedule={s}
        choices={choices}
        onCancel={() => onEdit(false)}
        onSaved={(_, text) => {
          action.show({ ok: true, text });
          onEdit(false);
          setRound((r) => r + 1);
          onChanged();
        }}
      />
    );
  }

  return (
    <article className="card stack" aria-label={s.name}>
      <h2 className="row wo-title">
        {s.name}
        {!s.is_active && <span className="badge badge--grey">{t('disattivata')}</span>}
      </h2>
      <p>
        {[
          triggerSummary(s),
          [
            codeLabel('type', s.workorder_type),
            s.maintenance_type && codeLabel('maint', s.maintenance_type),
          ]
            .filter(Boolean)
            .join(' '),
          s.asset_code ? `${s.asset_code} ${s.asset_description ?? ''}`.trim() : '',
          `${t('priorità')} ${codeLabel('priority', s.priority)}`,
        ]
          .filter(Boolean)
          .join(' · ')}
      </p>
      {s.contract_id !== null && (
        <p>
          {t('Contratto')} {s.contract_number} {s.contract_title}
        </p>
      )}
      <p>
        {t('Prossima esecuzione')} {formatDate(s.next_execution)}
        {s.last_execution && ` · ${t('ultima')} ${formatDate(s.last_execution)}`}
        {` · ${t('{n} WorkOrder generati', { n: s.generated_count })}`}
      </p>
      <div className="row toolbar">
        {s.is_active && can('workorder.workorder.create') && (
          <button
            type="button"
            className="btn btn--primary"
            onClick={() => void run(() => maintenanceApi.execute(s.id), t('WorkOrder generato.'))}
          >
            {t('Genera ora')}
          </button>
        )}
        {mayEdit && (
          <button type="button" className="btn" onClick={() => onEdit(true)}>
            {t('Modifica')}
          </button>
        )}
        {can('workorder.schedule.delete') && (
          <button
            type="button"
            className="btn btn--danger"
            onClick={async () => {
              const ok = await confirmDialog({
                title: t('Eliminare la programmazione?'),
                message: t('I WorkOrder già generati restano.'),
                confirmLabel: t('Elimina'),
                danger: true,
              });
              if (!ok) return;
              // The list says it and loads again; a conflict shows the schedule as it is now.
              await runner(action, () => setRound((r) => r + 1), { reloadOnSuccess: false })(
                () => maintenanceApi.deleteSchedule(s.id),
                undefined,
                onDeleted,
              );
            }}
          >
            {t('Elimina')}
          </button>
        )}
      </div>
      <MessageLine message={action.message} />
      <TemplateComponents detail={detail} editable={mayEdit} run={run} />
      <TemplateOperations detail={detail} editable={mayEdit} run={run} />
      <section className="stack" aria-label={t('WorkOrder generati')}>
        <DataTable<GeneratedWorkOrder>
          columns={[
            {
              key: 'number',
              label: t('WorkOrder generati'),
              cell: (w) => (
                <button
                  type="button"
                  className="link mono"
                  onClick={() => onOpenWorkOrder(w.number)}
                >
                  {w.number}
                </button>
              ),
            },
            { key: 'title', label: t('Titolo'), cell: (w) => w.title },
            {
              key: 'status',
              label: t('Stato'),
              cell: (w) => (
                <StatusBadge
                  family="workorder"
                  code={w.status}
                  label={codeLabel('status', w.status)}
                />
              ),
            },
            { key: 'date', label: t('Richiesta'), cell: (w) => formatDateTime(w.request_date) },
          ]}
          rows={detail.generated}
          rowKey={(w) => w.id}
          empty={t('Nessun WorkOrder generato finora.')}
        />
      </section>
    </article>
  );
}

function TemplateComponents({
  detail,
  editable,
  run,
}: {
  detail: Detail;
  editable: boolean;
  run: Runner;
}) {
  const t = useTranslate();
  const items = useLoad(editable ? 'warehouse/items?only_active' : null, maintenanceApi.items);
  const [item, setItem] = useState('');
  const [quantity, setQuantity] = useState('1');
  const [procurement, setProcurement] = useState('BUY');
  const id = detail.schedule.id;
  return (
    <TemplateSection<TemplateComponent>
      title={t('Componenti')}
      columns={[
        {
          key: 'item',
          label: t('Articolo'),
          cell: (c) =>
            `${c.item_internal_code} ${c.item_name} · ${codeLabel('procurement', c.procurement)}`,
        },
        { key: 'qty', label: t('Q.tà'), numeric: true, cell: (c) => formatNumber(c.quantity) },
      ]}
      rows={detail.components}
      name={(c) => c.item_internal_code}
      remove={(c) => maintenanceApi.removeTemplateComponent(id, c.id)}
      editable={editable}
      run={run}
    >
      <select
        className="input"
        aria-label={t('Articolo')}
        value={item}
        onChange={(e) => setItem(e.target.value)}
      >
        <option value="">{t('Articolo…')}</option>
        {(items.data ?? []).map((i) => (
          <option key={i.id} value={i.id}>
            {i.internal_code} {i.name}
          </option>
        ))}
      </select>
      <DecimalInput
        className="input wo-used"
        aria-label={t('Q.tà')}
        value={quantity}
        onChange={setQuantity}
      />
      <CodeSelect
        label={t('Approvvigionamento')}
        family="procurement"
        codes={['BUY', 'PRODUCE']}
        value={procurement}
        onChange={setProcurement}
      />
      <button
        type="button"
        className="btn"
        disabled={item === ''}
        onClick={() =>
          void run(
            () =>
              maintenanceApi.addTemplateComponent(id, {
                item_id: Number(item),
                quantity: requireDecimal(quantity, 'Q.tà', '1'),
                procurement,
              }),
            t('Componente aggiunto.'),
            () => setItem(''),
          )
        }
      >
        {t('Aggiungi')}
      </button>
    </TemplateSection>
  );
}

function TemplateOperations({
  detail,
  editable,
  run,
}: {
  detail: Detail;
  editable: boolean;
  run: Runner;
}) {
  const t = useTranslate();
  const [description, setDescription] = useState('');
  const [kind, setKind] = useState('RENDERED');
  const [supplier, setSupplier] = useState('');
  const [cost, setCost] = useState('0');
  const [price, setPrice] = useState('0');
  const id = detail.schedule.id;
  return (
    <TemplateSection<TemplateOperation>
      title={t('Operazioni')}
      columns={[
        {
          key: 'op',
          label: t('Operazione'),
          cell: (s) => `${s.description} · ${codeLabel('kind', s.service_kind)}`,
        },
        { key: 'cost', label: t('Costo'), numeric: true, cell: (s) => formatMoney(s.cost) },
        {
          key: 'price',
          label: t('Prezzo'),
          numeric: true,
          cell: (s) => formatMoney(s.selling_price),
        },
      ]}
      rows={detail.services}
      name={(s) => s.description}
      remove={(s) => maintenanceApi.removeTemplateOperation(id, s.id)}
      editable={editable}
      run={run}
    >
      <input
        className="input"
        aria-label={t('Descrizione')}
        placeholder={t('Descrizione')}
        value={description}
        onChange={(e) => setDescription(e.target.value)}
      />
      <CodeSelect
        label={t("Natura dell'operazione")}
        family="kind"
        codes={['RENDERED', 'PURCHASED']}
        value={kind}
        onChange={setKind}
      />
      {kind === 'PURCHASED' && (
        <SupplierSelect
          label={t('Fornitore')}
          empty={t('— fornitore —')}
          value={supplier}
          onChange={setSupplier}
        />
      )}
      {(
        [
          [t('Costo'), cost, setCost],
          [t('Prezzo di vendita'), price, setPrice],
        ] as const
      ).map(([label, value, setValue]) => (
        <DecimalInput
          key={label}
          className="input wo-used"
          aria-label={label}
          title={label}
          value={value}
          onChange={setValue}
        />
      ))}
      <button
        type="button"
        className="btn"
        disabled={description.trim() === '' || (kind === 'PURCHASED' && supplier === '')}
        onClick={() =>
          void run(
            () =>
              maintenanceApi.addTemplateOperation(id, {
                description: description.trim(),
                service_kind: kind,
                // A bought operation is bought from someone: every generated work order needs it.
                supplier_id: kind === 'PURCHASED' ? Number(supplier) : null,
                cost: requireDecimal(cost, 'Costo', '0'),
                selling_price: requireDecimal(price, 'Prezzo di vendita', '0'),
              }),
            t('Operazione aggiunta.'),
            () => setDescription(''),
          )
        }
      >
        {t('Aggiungi')}
      </button>
    </TemplateSection>
  );
}

/** A template's list ("Componenti", "Operazioni"): its rows, each removable, and the adding row. */
function TemplateSection<Row extends { id: number }>({
  title,
  columns,
  rows,
  name,
  remove,
  editable,
  run,
  children,
}: {
  title: string;
  columns: Column<Row>[];
  rows: Row[];
  /** What names a row on its remove button. */
  name: (row: Row) => string;
  remove: (row: Row) => Promise<unknown>;
  editable: boolean;
  run: Runner;
  /** The fields and the button that add a row, shown to whoever may edit. */
  children: ReactNode;
}) {
  const t = useTranslate();
  return (
    <section className="stack" aria-label={title}>
      <h3>
        {title} ({rows.length})
      </h3>
      <DataTable<Row>
        columns={columns}
        rows={rows}
        rowKey={(r) => r.id}
        empty={t('Nessuno.')}
        actions={
          editable
            ? (r) => (
                <button
                  type="button"
                  className="btn btn--icon"
                  aria-label={t('Rimuovi {n}', { n: name(r) })}
                  onClick={() => void run(() => remove(r), t('Rimosso.'))}
                >
                  ×
                </button>
              )
            : undefined
        }
      />
      {editable && <div className="row">{children}</div>}
    </section>
  );
}

/** A select of a few codes, named by its label alone (the adding rows have no field labels). */
function CodeSelect(p: {
  label: string;
  family: string;
  codes: readonly string[];
  value: string;
  onChange: (code: string) => void;
}) {
  return (
    <select
      className="input"
      aria-label={p.label}
      title={p.label}
      value={p.value}
      onChange={(e) => p.onChange(e.target.value)}
    >
      {p.codes.map((code) => (
        <option key={code} value={code}>
          {codeLabel(p.family, code)}
        </option>
      ))}
    </select>
  );
}
