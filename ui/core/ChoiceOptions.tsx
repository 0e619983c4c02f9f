import type { ReactNode } from 'react';

type Choice = readonly [string | number, ReactNode, ...unknown[]] | readonly string[];

/** The options of a select over [value, label] pairs (a choice list, `codeLabels`), in order. */
export function ChoiceOptions({ choices }: { choices: readonly Choice[] }) {
  return (
    <>
      {choices.map(([value, label]) => (
        <option key={value} value={value}>
          {label}
        </option>
      ))}
    </>
  );
}
