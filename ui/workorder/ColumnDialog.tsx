import { useId, useState } from 'react';
import { Field } from '../core/Field';
import { FormDialog } from '../core/FormDialog';
import { codeLabel, codeLabels, useTranslate } from '../core/lang';
import type { Pair, WorkOrderChoices } from './api';
import { UNITS, type BoardColumn, type Period, type Unit } from './board';

interface ColumnDialogProps {
  initial: BoardColumn;
  isNew: boolean;
  choices: WorkOrderChoices;
  onCancel: () => void;
  onDone: (column: BoardColumn) => void;
}

const PRESETS: ReadonlyArray<[string, number | null, number | null]> = [
  ['Precedenti', null, -1],
  ['Corrente', 0, 0],
  ['Successiva', 1, 1],
  ['Successive', 1, null],
];

/** A typed offset: blank or not a number is unbounded, a number keeps its integer part. */
export function offsetOf(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text.replace('−', '-'));
  return Number.isFinite(n) ? Math.trunc(n) : null;
}

/**
 * An offset field that keeps what is typed while it means the bound shown: a lone "-" on the way
 * to "-2" stays, and a preset chosen meanwhile shows its own bound.
 */
function OffsetInput(p: {
  label: string;
  placeholder: string;
  value: number | null;
  onChange: (value: number | null) => void;
}) {
  const [text, setText] = useState(p.value === null ? '' : String(p.value));
  const shown = offsetOf(text) === p.value ? text : p.value === null ? '' : String(p.value);
  return (
    <input
      className="input board-offset"
      aria-label={p.label}
      placeholder={p.placeholder}
      value={shown}
      onChange={(e) => {
        setText(e.target.value);
        p.onChange(offsetOf(e.target.value));
      }}
    />
  );
}

function Checks({
  legend,
  hint,
  options,
  value,
  onChange,
}: {
  legend: string;
  hint?: string;
  options: readonly Pair[];
  value: readonly string[];
  onChange: (value: string[]) => void;
}) {
  return (
    <fieldset className="board-checks">
      <legend className="field__label">{legend}</legend>
      <div className="row">
        {options.map(([code, label]) => (
          <label key={code} className="check">
            <input
              type="checkbox"
              checked={value.includes(code)}
              onChange={(e) =>
                onChange(e.target.checked ? [...value, code] : value.filter((c) => c !== code))
              }
            />
            {label}
          </label>
        ))}
      </div>
      {hint && <div className="field__hint">{hint}</div>}
    </fieldset>
  );
}

/** "Nuova colonna" / "Modifica colonna": the period and the column's own filters. */
export function ColumnDialog({ initial, isNew, choices, onCancel, onDone }: ColumnDialogProps) {
  const t = useTranslate();
  const id = useId();
  const [col, setCol] = useState<BoardColumn>(initial);
  const p = col.period;
  const setPeriod = (period: Period) => setCol({ ...col, period });
  const rel = p.kind === 'rel' ? p : null;
  const preset = rel ? PRESETS.find(([, f, to]) => f === rel.from && to === rel.to) : undefined;

  return (
    // Nothing goes to the server here: the board keeps the column until its layout is saved.
    <FormDialog
      title={isNew ? t('Nuova colonna') : t('Modifica colonna')}
      width={620}
      onClose={onCancel}
      save={() => Promise.resolve(col)}
      onSaved={onDone}
      saveLabel={isNew ? t('Aggiungi') : t('Salva')}
      savingLabel={isNew ? t('Aggiungi') : t('Salva')}
    >
      <Field
        label={t('Titolo')}
        htmlFor={`${id}-title`}
        hint={t('Vuoto = generato dal periodo (es. "Settimana corrente").')}
      >
        <input
          id={`${id}-title`}
          className="input"
          value={col.title}
          onChange={(e) => setCol({ ...col, title: e.target.value })}
        />
      </Field>
      <fieldset className="board-checks">
        <legend className="field__label">{t('Periodo')}</legend>
        <div className="row">
          <label className="check">
            <input
              type="radio"
              checked={p.kind === 'rel'}
              onChange={() => setPeriod(rel ?? { kind: 'rel', unit: 'week', from: 0, to: 0 })}
            />
            {t('Scadenza relativa a oggi')}
          </label>
          <label className="check">
            <input
              type="radio"
              checked={p.kind === 'none'}
              onChange={() => setPeriod({ kind: 'none' })}
            />
            {t('Senza data')}
          </label>
          <label className="check">
            <input
              type="radio"
              checked={p.kind === 'any'}
              onChange={() => setPeriod({ kind: 'any' })}
            />
            {t('Qualsiasi data')}
          </label>
        </div>
      </fieldset>
      {rel && (
        <>
          <Field label={t('Unità')} htmlFor={`${id}-unit`}>
            <select
              id={`${id}-unit`}
              className="input"
              value={rel.unit}
              onChange={(e) => setPeriod({ ...rel, unit: e.target.value as Unit })}
            >
              {UNITS.map((u) => (
                <option key={u} value={u}>
                  {codeLabel('unit', u)}
                </option>
              ))}
            </select>
          </Field>
          <Field
            label={t('Intervallo')}
            htmlFor={`${id}-preset`}
            hint={t(
              'Gli offset contano le unità da quella corrente (0): −1 = precedente, +1 = successiva; vuoto = illimitato.',
            )}
          >
            <div className="row">
              <select
                id={`${id}-preset`}
                className="input"
                value={preset ? preset[0] : 'custom'}
                onChange={(e) => {
                  const chosen = PRESETS.find(([name]) => name === e.target.value);
                  if (chosen) setPeriod({ ...rel, from: chosen[1], to: chosen[2] });
                }}
              >
                {PRESETS.map(([name]) => (
                  <option key={name} value={name}>
                    {t(name)}
                  </option>
                ))}
                <option value="custom">{t('Personalizzato')}</option>
              </select>
              <OffsetInput
                label={t('da')}
                placeholder="−∞"
                value={rel.from}
                onChange={(from) => setPeriod({ ...rel, from })}
              />
              <OffsetInput
                label={t('a')}
                placeholder="+∞"
                value={rel.to}
                onChange={(to) => setPeriod({ ...rel, to })}
              />
            </div>
          </Field>
        </>
      )}
      <Checks
        legend={t('Stati')}
        hint={t('Nessuna spunta = tutti gli stati tranne Completato (spuntalo per vederli).')}
        options={codeLabels('status', choices.statuses)}
        value={col.statuses}
        onChange={(statuses) => setCol({ ...col, statuses })}
      />
      <Checks
        legend={t('Stato aggiunto')}
        hint={t(
          'Nessuna spunta = qualsiasi stato aggiunto tranne Annullato ed Eliminato (spuntali per vederli).',
        )}
        options={[
          ['NONE', t('Senza stato aggiunto')],
          ...codeLabels('extra', choices.extra_statuses),
        ]}
        value={col.extra_statuses}
        onChange={(extra_statuses) => setCol({ ...col, extra_statuses })}
      />
      <Checks
        legend={t('Tipi')}
        options={choices.workorder_types.map(([code, label]) => [
          code,
          codeLabel('type', code, label),
        ])}
        value={col.types}
        onChange={(types) => setCol({ ...col, types })}
      />
      <Checks
        legend={t('Priorità')}
        options={codeLabels('priority', choices.priorities)}
        value={col.priorities}
        onChange={(priorities) => setCol({ ...col, priorities })}
      />
    </FormDialog>
  );
}
