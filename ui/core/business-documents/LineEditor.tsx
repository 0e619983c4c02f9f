import { useId, useState, type ReactNode } from 'react';
import { DecimalInput } from '../DecimalInput';
import { Field } from '../Field';
import { useTranslate } from '../lang';
import { useLoad } from '../load';
import type { Body } from './api';
import {
  lineBody,
  lineFormOf,
  newLine,
  type Choices,
  type Decimal,
  type DocumentLine,
  type LineForm,
} from './kind';
import { LineTable } from './LineTable';
import { ChoiceOptions } from '../ChoiceOptions';

/** One thing an item search found, and what choosing it does to the line. */
export interface ItemHit {
  key: string;
  label: string;
  apply: (form: LineForm) => LineForm;
}

/** A place the item search looks in; a failing search counts as nothing found. */
export type ItemSource = (q: string) => Promise<ItemHit[]>;

export interface ItemSearch {
  label: string;
  sources: readonly ItemSource[];
}

interface LineEditorProps {
  lines: readonly DocumentLine[];
  /** The user may change the lines and the document allows it. */
  editable: boolean;
  lineTypes: Choices;
  vatRates: Choices;
  /** The header's default rate of new lines. */
  defaultVat: Decimal | null | undefined;
  search?: ItemSearch;
  /** Lines under the form about where the line comes from; `unlink` clears its item links. */
  note?: (form: LineForm, unlink: () => void) => ReactNode;
  /** Further ways of adding lines, below the form. */
  tools?: ReactNode;
  /** Adds (no line) or changes a line; the form starts afresh once it is over. */
  onSave: (line: DocumentLine | null, body: Body) => Promise<unknown>;
  onRemove: (line: DocumentLine) => void;
  /** A kind's own line shape: its fresh form and the body it sends (sales' when absent). */
  shape?: LineShape;
}

/** How a kind's lines differ from the sales ones: their defaults, body and extra fields. */
export interface LineShape {
  newLine: (defaultVat: Decimal | null | undefined) => LineForm;
  body: (form: LineForm) => Body;
  /** The codes of the "UM" select after the quantity. */
  units?: Choices;
  /** The "Entro" date of each line. */
  neededBy?: boolean;
  /** The received column of order lines. */
  received?: boolean;
  /** Placeholder of an empty price: what the server puts there. */
  pricePlaceholder?: string;
  /** Label of the empty first rate option, which leaves the document's default to the server. */
  defaultRate?: string;
}

const SALES_SHAPE: LineShape = { newLine, body: lineBody };

/** The rate the form shows: the list's own code when it names the same rate ("22" for "22.00"). */
function rateCode(rate: string, rates: Choices): string {
  if (rate === '' || rates.some(([code]) => code === rate)) return rate;
  return rates.find(([code]) => Number(code) === Number(rate))?.[0] ?? rate;
}

function ItemSearchField({
  search,
  onChoose,
}: {
  search: ItemSearch;
  onChoose: (hit: ItemHit) => void;
}) {
  const t = useTranslate();
  const id = useId();
  const [text, setText] = useState('');
  const q = text.trim();
  const found = useLoad(q === '' ? null : `items?${q}`, async () => {
    const results = await Promise.all(search.sources.map((s) => s(q).catch(() => [])));
    return results.flat();
  });
  const hits = q === '' ? [] : (found.data ?? []);
  return (
    <div className="row doc-line-search">
      <Field label={search.label} htmlFor={`${id}-q`}>
        <input
          id={`${id}-q`}
          className="input"
          placeholder={t('codice o nome…')}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </Field>
      {q !== '' && (
        <select
          className="input"
          aria-label={t('Risultati della ricerca')}
          value=""
          onChange={(e) => {
            const hit = hits.find((h) => h.key === e.target.value);
            if (!hit) return;
            onChoose(hit);
            setText('');
          }}
        >
          <option value="">{t('Scegli…')}</option>
          {hits.map((h) => (
            <option key={h.key} value={h.key}>
              {h.label}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}

/** The lines of a document and, while it may change, the form that adds and edits them. */
export function LineEditor(p: LineEditorProps) {
  const t = useTranslate();
  const id = useId();
  const shape = p.shape ?? SALES_SHAPE;
  const [editing, setEditing] = useState<DocumentLine | null>(null);
  const [form, setForm] = useState<LineForm>(() => shape.newLine(p.defaultVat));
  const [busy, setBusy] = useState(false);
  const set = (patch: Partial<LineForm>) => setForm((f) => ({ ...f, ...patch }));
  const reset = () => {
    setEditing(null);
    setForm(shape.newLine(p.defaultVat));
  };

  const save = async () => {
    // An unreadable number keeps the line as typed; its field says why (the form is invalid).
    let body: Body;
    try {
      body = shape.body(form);
    } catch {
      return;
    }
    setBusy(true);
    try {
      await p.onSave(editing, body);
    } finally {
      setBusy(false);
      reset();
    }
  };

  const table = (
    <LineTable
      lines={p.lines}
      lineTypes={p.lineTypes}
      editing={editing?.id ?? null}
      onEdit={
        p.editable
          ? (line) => {
              setEditing(line);
              const loaded = lineFormOf(line);
              setForm({ ...loaded, vat_rate: rateCode(loaded.vat_rate, p.vatRates) });
            }
          : undefined
      }
      onRemove={p.editable ? p.onRemove : undefined}
      columns={{
        received: shape.received,
        unit: shape.units !== undefined,
        neededBy: shape.neededBy,
      }}
    />
  );
  if (!p.editable) return table;

  const text = form.line_type === 'DESCRIPTION';
  const field = (key: keyof LineForm, label: string, type = 'text', placeholder?: string) => (
    <Field label={label} htmlFor={`${id}-${key}`}>
      {type === 'decimal' ? (
        <DecimalInput
          id={`${id}-${key}`}
          className="input"
          placeholder={placeholder}
          value={form[key] ?? ''}
          onChange={(typed) => set({ [key]: typed })}
        />
      ) : (
        <input
          id={`${id}-${key}`}
          className="input"
          type={type}
          placeholder={placeholder}
          value={form[key] ?? ''}
          onChange={(e) => set({ [key]: e.target.value })}
        />
      )}
    </Field>
  );

  return (
    <div className="stack">
      {table}
      <form
        className="doc-line-form"
        aria-label={editing ? t('Modifica riga') : t('Nuova riga')}
        onSubmit={(e) => {
          e.preventDefault();
          if (form.description.trim() !== '' && !busy) void save();
        }}
      >
        {p.search && (
          <ItemSearchField search={p.search} onChoose={(hit) => setForm((f) => hit.apply(f))} />
        )}
        <div className="doc-line-form__grid">
          <Field label={t('Tipo')} htmlFor={`${id}-type`}>
            <select
              id={`${id}-type`}
              className="input"
              value={form.line_type}
              onChange={(e) => set({ line_type: e.target.value })}
            >
              <ChoiceOptions choices={p.lineTypes} />
            </select>
          </Field>
          <div className="doc-line-form__wide">{field('description', t('Descrizione *'))}</div>
          {!text && (
            <PriceFields
              id={id}
              form={form}
              set={set}
              shape={shape}
              vatRates={p.vatRates}
              field={field}
            />
          )}
          {shape.neededBy && field('needed_by', t('Entro'), 'date')}
          <Field label={t('Seq.')} htmlFor={`${id}-seq`}>
            <input
              id={`${id}-seq`}
              className="input doc-line-form__seq"
              type="number"
              placeholder={t('auto')}
              value={form.sequence}
              onChange={(e) => set({ sequence: e.target.value })}
            />
          </Field>
          <div className="row doc-line-form__buttons">
            <button
              type="submit"
              className="btn btn--primary"
              disabled={busy || form.description.trim() === ''}
            >
              {editing ? t('Salva') : t('Aggiungi')}
            </button>
            {editing && (
              <button
                type="button"
                className="btn"
                title={t('Annulla modifica')}
                aria-label={t('Annulla modifica')}
                onClick={reset}
              >
                ✕
              </button>
            )}
          </div>
          <div className="doc-line-form__full">
            <Field label={t('Descrizione dettagliata (facoltativa)')} htmlFor={`${id}-detail`}>
              <textarea
                id={`${id}-detail`}
                className="input"
                rows={2}
                value={form.detailed_description}
                onChange={(e) => set({ detailed_description: e.target.value })}
              />
            </Field>
          </div>
        </div>
        {p.note?.(form, () => set({ item_id: '', price_list_item_id: '' }))}
      </form>
      {p.tools}
    </div>
  );
}

/** The figures of a priced line: quantity, unit, price, discount and VAT. */
function PriceFields({
  id,
  form,
  set,
  shape,
  vatRates,
  field,
}: {
  id: string;
  form: LineForm;
  set: (patch: Partial<LineForm>) => void;
  shape: LineShape;
  vatRates: Choices;
  /** The editor's own text or decimal field over one member of the form. */
  field: (key: keyof LineForm, label: string, type?: string, placeholder?: string) => ReactNode;
}) {
  const t = useTranslate();
  // A rate the list no longer offers still shows on the line that has it.
  const rates =
    vatRates.some(([code]) => code === form.vat_rate) || form.vat_rate === ''
      ? vatRates
      : [...vatRates, [form.vat_rate, form.vat_rate] as const];
  return (
    <>
      {field('quantity', t('Q.tà'), 'decimal')}
      {shape.units && (
        <Field label={t('UM')} htmlFor={`${id}-um`}>
          <select
            id={`${id}-um`}
            className="input"
            value={form.unit_of_measure ?? ''}
            onChange={(e) => set({ unit_of_measure: e.target.value })}
          >
            {!shape.units.some(([code]) => code === form.unit_of_measure) && (
              <option value={form.unit_of_measure ?? ''}>{form.unit_of_measure || '—'}</option>
            )}
            {shape.units.map(([code, label]) => (
              <option key={code} value={code} title={t(label)}>
                {code}
              </option>
            ))}
          </select>
        </Field>
      )}
      {field('unit_price', t('Prezzo'), 'decimal', shape.pricePlaceholder)}
      <div className="doc-line-form__pair">
        <Field label={t('Sconto')} htmlFor={`${id}-discount`}>
          <div className="row doc-line-form__discount">
            <DecimalInput
              id={`${id}-discount`}
              className="input"
              value={form.discount_value}
              onChange={(discount) => set({ discount_value: discount })}
            />
            <select
              className="input"
              aria-label={t('Tipo di sconto')}
              title={t('Sconto in percentuale o in euro')}
              value={form.discount_type}
              onChange={(e) => set({ discount_type: e.target.value })}
            >
              <option value="PERCENTAGE">%</option>
              <option value="FIXED">€</option>
            </select>
          </div>
        </Field>
      </div>
      <Field label={t('IVA')} htmlFor={`${id}-vat`}>
        <select
          id={`${id}-vat`}
          className="input"
          value={form.vat_rate}
          onChange={(e) => set({ vat_rate: e.target.value })}
        >
          {shape.defaultRate !== undefined && <option value="">{t(shape.defaultRate)}</option>}
          {rates.map(([code, label]) => (
            <option key={code} value={code} title={t(label)}>
              {code}%
            </option>
          ))}
        </select>
      </Field>
    </>
  );
}
