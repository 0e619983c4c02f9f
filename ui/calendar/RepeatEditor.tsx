// "Ripetizione" and its details: the interval and unit, the weekdays of a weekly rule, how the
// series ends; or the raw iCalendar text of a rule the form cannot show.
import { useId } from 'react';
import { useTranslate } from '../core/lang';
import { Field } from '../core/Field';
import { intervalUnit, NO_REPEAT, WEEKDAYS, type Freq, type Repeat } from './repeat';
import { ChoiceOptions } from '../core/ChoiceOptions';

const FREQS: ReadonlyArray<[Freq, string]> = [
  ['NONE', 'Non si ripete'],
  ['DAILY', 'Ogni giorno'],
  ['WEEKLY', 'Ogni settimana'],
  ['MONTHLY', 'Ogni mese'],
  ['YEARLY', 'Ogni anno'],
];

interface RepeatEditorProps {
  value: Repeat;
  /** The start date: a series cannot end before it. */
  startDate: string;
  disabled: boolean;
  onChange: (value: Repeat) => void;
}

export function RepeatSelect({ value, disabled, onChange }: Omit<RepeatEditorProps, 'startDate'>) {
  const t = useTranslate();
  const id = useId();
  const options = (
    value.freq === 'CUSTOM' ? [...FREQS, ['CUSTOM', 'Personalizzata'] as const] : FREQS
  ).map(([code, label]) => [code, t(label)] as const);
  return (
    <Field label={t('Ripetizione')} htmlFor={id} span={2}>
      <select
        id={id}
        className="input"
        value={value.freq}
        disabled={disabled}
        onChange={(e) => {
          const freq = e.target.value as Freq;
          onChange(freq === 'NONE' ? { ...NO_REPEAT } : { ...value, freq });
        }}
      >
        <ChoiceOptions choices={options} />
      </select>
    </Field>
  );
}

export function RepeatDetails({ value, startDate, disabled, onChange }: RepeatEditorProps) {
  const t = useTranslate();
  const id = useId();
  const set = (patch: Partial<Repeat>) => onChange({ ...value, ...patch });
  if (value.freq === 'NONE') return null;
  if (value.freq === 'CUSTOM') {
    return (
      <Field label={t('Regola iCalendar')} htmlFor={`${id}-raw`} span={4}>
        <input
          id={`${id}-raw`}
          className="input calendar-mono"
          value={value.raw}
          disabled={disabled}
          onChange={(e) => set({ raw: e.target.value })}
        />
      </Field>
    );
  }
  return (
    <div className="repeat field--span-4">
      <label htmlFor={`${id}-interval`}>{t('Ogni')}</label>
      <input
        id={`${id}-interval`}
        className="input repeat__number"
        type="number"
        min={1}
        value={value.interval}
        disabled={disabled}
        onChange={(e) => set({ interval: Math.max(1, Math.floor(Number(e.target.value)) || 1) })}
      />
      <span>{t(intervalUnit(value.freq))}</span>
      {value.freq === 'WEEKLY' && (
        <span className="repeat__days" role="group" aria-label={t('Giorni della settimana')}>
          {WEEKDAYS.map((d) => {
            const on = value.byday.includes(d.code);
            return (
              <button
                key={d.code}
                type="button"
                className={on ? 'btn btn--compact btn--primary' : 'btn btn--compact'}
                aria-pressed={on}
                disabled={disabled}
                onClick={() =>
                  set({
                    byday: on ? value.byday.filter((c) => c !== d.code) : [...value.byday, d.code],
                  })
                }
              >
                {t(d.label)}
              </button>
            );
          })}
        </span>
      )}
      <label htmlFor={`${id}-end`}>{t('termina')}</label>
      <select
        id={`${id}-end`}
        className="input repeat__end"
        value={value.end}
        disabled={disabled}
        onChange={(e) => set({ end: e.target.value as Repeat['end'] })}
      >
        <option value="never">{t('mai')}</option>
        <option value="until">{t('il giorno')}</option>
        <option value="count">{t('dopo')}</option>
      </select>
      {value.end === 'until' && (
        <input
          className="input repeat__date"
          type="date"
          aria-label={t('Ultimo giorno')}
          min={startDate}
          value={value.until}
          disabled={disabled}
          onChange={(e) => set({ until: e.target.value })}
        />
      )}
      {value.end === 'count' && (
        <>
          <input
            className="input repeat__number"
            type="number"
            min={1}
            aria-label={t('Numero di volte')}
            value={value.count}
            disabled={disabled}
            onChange={(e) => set({ count: Math.max(1, Math.floor(Number(e.target.value)) || 1) })}
          />
          <span>{t('volte')}</span>
        </>
      )}
    </div>
  );
}
