import type { ReactNode } from 'react';
import { useTranslate } from './lang';
import { Field } from './Field';

type Choice = readonly [string | number, ReactNode, ...unknown[]] | readonly string[];

/**
 * The options of a select over [value, label] pairs (a choice list, `codeLabels`), in order. The
 * server's labels are Italian: a text label shows in the interface's language when the dictionary
 * has it, as it comes otherwise.
 */
export function ChoiceOptions({ choices }: { choices: readonly Choice[] }) {
  const t = useTranslate();
  return (
    <>
      {choices.map(([value, label]) => (
        <option key={value} value={value}>
          {typeof label === 'string' ? t(label) : label}
        </option>
      ))}
    </>
  );
}

/** A form's field that chooses one of a choice list. */
export function ChoiceField({
  id,
  label,
  span,
  value,
  onChange,
  choices,
}: {
  id: string;
  label: string;
  span?: 1 | 2 | 3 | 4;
  value: string;
  onChange: (value: string) => void;
  choices: readonly Choice[];
}) {
  return (
    <Field label={label} htmlFor={id} span={span}>
      <select id={id} className="input" value={value} onChange={(e) => onChange(e.target.value)}>
        <ChoiceOptions choices={choices} />
      </select>
    </Field>
  );
}
