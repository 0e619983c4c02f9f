import { useEffect, useState } from 'react';
import { errorText } from '../core/api';
import type { DocumentLine } from '../core/business-documents/kind';
import { formatMoney, formatNumber } from '../core/format';
import { FormDialog } from '../core/FormDialog';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { useDebounced } from '../core/records/useDebounced';
import './sales.css';
import { salesApi, type WoComponent, type WoOperation, type WorkOrderLines } from './api';

/** The dialog's search waits this long after the last key. */
const SEARCH_PAUSE_MS = 200;

interface WorkOrderLinesDialogProps {
  /** The document's own work order, chosen when the dialog opens. */
  workorderId: number | null;
  lines: readonly DocumentLine[];
  onSend: (components: number[], services: number[]) => Promise<void>;
  onClose: () => void;
}

type Picked = ReadonlyMap<number, WorkOrderLines | null>;

const forSale = (c: WoComponent) => c.procurement === 'PRODUCE';
const rendered = (s: WoOperation) => s.service_kind === 'RENDERED';

function toggled(set: ReadonlySet<number>, id: number, on: boolean): Set<number> {
  const next = new Set(set);
  if (on) next.add(id);
  else next.delete(id);
  return next;
}

/** "Righe da WorkOrder": components and operations of chosen work orders become lines. */
export function WorkOrderLinesDialog(p: WorkOrderLinesDialogProps) {
  const t = useTranslate();
  const [search, setSearch] = useState('');
  const q = useDebounced(search.trim(), SEARCH_PAUSE_MS);
  const found = useLoad(`wo-search?${q}`, () => salesApi.findWorkOrders(q));
  // The document's own work order is chosen from the start, and loads when the dialog opens.
  const [picked, setPicked] = useState<Picked>(
    () => new Map(p.workorderId === null ? [] : [[p.workorderId, null]]),
  );
  const [components, setComponents] = useState<ReadonlySet<number>>(new Set());
  const [services, setServices] = useState<ReadonlySet<number>>(new Set());
  const [all, setAll] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const inComponents = new Set(p.lines.map((l) => l.workorder_component_id).filter(Boolean));
  const inServices = new Set(p.lines.map((l) => l.workorder_service_id).filter(Boolean));

  const drop = (id: number) => {
    const wo = picked.get(id);
    setPicked((m) => {
      const next = new Map(m);
      next.delete(id);
      return next;
    });
    if (!wo) return;
    const cs = new Set(wo.components.map((c) => c.id));
    const ss = new Set(wo.services.map((s) => s.id));
    setComponents((set) => new Set([...set].filter((c) => !cs.has(c))));
    setServices((set) => new Set([...set].filter((s) => !ss.has(s))));
  };

  const pick = (id: number) => {
    setPicked((m) => new Map(m).set(id, null));
    void load(id);
  };

  const load = async (id: number) => {
    try {
      const wo = await salesApi.workOrder(id);
      setPicked((m) => (m.has(id) ? new Map(m).set(id, wo) : m));
      const cs = wo.components.filter((c) => forSale(c) && !inComponents.has(c.id));
      const ss = wo.services.filter((s) => rendered(s) && !inServices.has(s.id));
      setComponents((set) => new Set([...set, ...cs.map((c) => c.id)]));
      setServices((set) => new Set([...set, ...ss.map((s) => s.id)]));
    } catch (failure) {
      setError(errorText(failure));
      setPicked((m) => {
        const next = new Map(m);
        next.delete(id);
        return next;
      });
    }
  };

  useEffect(() => {
    if (p.workorderId !== null) void load(p.workorderId);
    // Only the document's own work order, once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const count = components.size + services.size;
  return (
    <FormDialog
      title={t('Righe da WorkOrder')}
      width={980}
      save={() => p.onSend([...components], [...services])}
      onSaved={p.onClose}
      onClose={p.onClose}
      saveLabel={t('Aggiungi {n} righe', { n: count })}
      canSave={count > 0}
      notice={error ? { ok: false, text: error } : null}
      extraButtons={
        <label className="check">
          <input type="checkbox" checked={all} onChange={(e) => setAll(e.target.checked)} />
          {t('mostra anche componenti da acquistare e operazioni acquistate (riaddebito)')}
        </label>
      }
    >
      <div className="wo-lines-dialog">
        <div className="stack">
          <input
            className="input"
            aria-label={t('Cerca WorkOrder')}
            placeholder={t('Cerca WorkOrder (numero, titolo…)')}
            autoFocus
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            // Enter searches; the lines are added by their button only.
            onKeyDown={(e) => e.key === 'Enter' && e.preventDefault()}
          />
          {found.data?.length === 0 && <p className="text-muted">{t('Nessun WorkOrder.')}</p>}
          <ul className="wo-lines-dialog__found" aria-label={t('WorkOrder trovati')}>
            {(found.data ?? []).map((wo) => (
              <li key={wo.id}>
                <label className="check">
                  <input
                    type="checkbox"
                    checked={picked.has(wo.id)}
                    onChange={(e) => (e.target.checked ? pick(wo.id) : drop(wo.id))}
                  />
                  <span className="mono">{wo.number}</span> {wo.title}
                </label>
              </li>
            ))}
          </ul>
        </div>
        <div className="stack">
          {picked.size === 0 && (
            <p className="text-muted">{t('Seleziona uno o più WorkOrder a sinistra.')}</p>
          )}
          {[...picked].map(([id, wo]) =>
            wo === null ? (
              <p key={id} className="text-muted">
                {t('Caricamento…')}
              </p>
            ) : (
              <WorkOrderBlock
                key={id}
                wo={wo}
                all={all}
                components={components}
                services={services}
                present={{ components: inComponents, services: inServices }}
                onComponents={setComponents}
                onServices={setServices}
                onDrop={() => drop(id)}
              />
            ),
          )}
        </div>
      </div>
    </FormDialog>
  );
}

/** A row's own check box, for the keyboard; a click on it is not also a click on the row. */
function RowCheck(p: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  const t = useTranslate();
  return (
    <input
      type="checkbox"
      aria-label={t('Seleziona {s}', { s: p.label })}
      checked={p.checked}
      onClick={(e) => e.stopPropagation()}
      onChange={(e) => p.onChange(e.target.checked)}
    />
  );
}

interface BlockProps {
  wo: WorkOrderLines;
  all: boolean;
  components: ReadonlySet<number>;
  services: ReadonlySet<number>;
  present: { components: ReadonlySet<unknown>; services: ReadonlySet<unknown> };
  onComponents: (set: ReadonlySet<number>) => void;
  onServices: (set: ReadonlySet<number>) => void;
  onDrop: () => void;
}

function WorkOrderBlock(b: BlockProps) {
  const t = useTranslate();
  const cs = b.wo.components.filter((c) => b.all || forSale(c));
  const ss = b.wo.services.filter((s) => b.all || rendered(s));
  const listed = cs.length + ss.length;
  const every =
    listed > 0 && cs.every((c) => b.components.has(c.id)) && ss.every((s) => b.services.has(s.id));
  const selectAll = (on: boolean) => {
    let nextC = new Set(b.components);
    let nextS = new Set(b.services);
    for (const c of cs) nextC = toggled(nextC, c.id, on);
    for (const s of ss) nextS = toggled(nextS, s.id, on);
    b.onComponents(nextC);
    b.onServices(nextS);
  };
  const already = (
    <span className="badge badge--amber" title={t('Già presente in questo documento')}>
      {t('già inserito')}
    </span>
  );
  return (
    <section className="stack" aria-label={b.wo.workorder.number}>
      <div className="row">
        <input
          type="checkbox"
          title={t('Seleziona tutto')}
          aria-label={t('Seleziona tutto')}
          disabled={listed === 0}
          checked={every}
          onChange={(e) => selectAll(e.target.checked)}
        />
        <strong className="mono">{b.wo.workorder.number}</strong>
        <span>{b.wo.workorder.title}</span>
        <button type="button" className="link" onClick={b.onDrop}>
          {t('togli')}
        </button>
      </div>
      {listed === 0 ? (
        <p className="text-muted">{t('Nessun componente od operazione di vendita.')}</p>
      ) : (
        <div className="table-wrap">
          <table className="table">
            <thead>
              <tr>
                <th>{t('Tipo')}</th>
                <th>{t('Descrizione')}</th>
                <th className="table__num">{t('Q.tà')}</th>
                <th className="table__num">{t('Prezzo vendita')}</th>
                <th className="table__num">{t('Totale')}</th>
              </tr>
            </thead>
            <tbody>
              {cs.map((c) => (
                <tr
                  key={`c${c.id}`}
                  className={b.components.has(c.id) ? 'is-selected' : undefined}
                  onClick={() =>
                    b.onComponents(toggled(b.components, c.id, !b.components.has(c.id)))
                  }
                >
                  <td>
                    <RowCheck
                      label={c.item_name || c.description}
                      checked={b.components.has(c.id)}
                      onChange={(on) => b.onComponents(toggled(b.components, c.id, on))}
                    />
                    <span className="badge">{t('Componente')}</span>
                    {!forSale(c) && <span className="badge">{t('acquisto')}</span>}
                    {b.present.components.has(c.id) && already}
                  </td>
                  <td>
                    {c.item_name || c.description}{' '}
                    {c.item_internal_code && <span className="mono">{c.item_internal_code}</span>}
                  </td>
                  <td className="table__num">
                    {formatNumber(c.quantity_required)} {c.um_symbol ?? ''}
                  </td>
                  <td className="table__num">{formatMoney(c.unit_selling_price)}</td>
                  <td className="table__num">
                    {formatMoney(Number(c.quantity_required) * Number(c.unit_selling_price))}
                  </td>
                </tr>
              ))}
              {ss.map((s) => (
                <tr
                  key={`s${s.id}`}
                  className={b.services.has(s.id) ? 'is-selected' : undefined}
                  onClick={() => b.onServices(toggled(b.services, s.id, !b.services.has(s.id)))}
                >
                  <td>
                    <RowCheck
                      label={s.description}
                      checked={b.services.has(s.id)}
                      onChange={(on) => b.onServices(toggled(b.services, s.id, on))}
                    />
                    <span className="badge">{t('Operazione')}</span>
                    {!rendered(s) && <span className="badge">{t('acquisto')}</span>}
                    {b.present.services.has(s.id) && already}
                  </td>
                  <td>{s.description}</td>
                  <td className="table__num">1</td>
                  <td className="table__num">{formatMoney(s.selling_price)}</td>
                  <td className="table__num">{formatMoney(s.selling_price)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
