import type { ReactNode } from 'react';
import { useTranslate } from './lang';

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
