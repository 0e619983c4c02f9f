// A series opened on one occurrence: what the edit changes, said in words and chosen by radios.
import { useId } from 'react';
import type { EditScope } from './api';

const SCOPES: ReadonlyArray<[EditScope, string]> = [
  ['this', 'Solo questa occorrenza'],
  ['following', 'Questa e le successive'],
  ['all', 'Tutta la serie'],
];

interface SeriesScopeProps {
  /** The rule described ("Ogni settimana, 4 volte"). */
  rule: string;
  /** The occurrence opened, as "lunedì 11 gennaio". */
  day: string;
  scope: EditScope;
  onScope: (scope: EditScope) => void;
}

function noteOf(rule: string, day: string, scope: EditScope): string {
  if (scope === 'this')
    return `Evento ricorrente (${rule}): le modifiche valgono solo per l'occorrenza di ${day}.`;
  if (scope === 'following')
    return `Evento ricorrente (${rule}): le modifiche valgono per l'occorrenza di ${day} e per le successive.`;
  return `Evento ricorrente (${rule}): le modifiche valgono per tutta la serie. Hai aperto l'occorrenza di ${day}.`;
}

export function SeriesScope({ rule, day, scope, onScope }: SeriesScopeProps) {
  const name = useId();
  return (
    <>
      <p className="note">{noteOf(rule, day, scope)}</p>
      <div className="scope" role="radiogroup" aria-label="Modifiche a">
        {SCOPES.map(([code, label]) => (
          <label key={code} className="check">
            <input
              type="radio"
              name={name}
              checked={scope === code}
              onChange={() => onScope(code)}
            />
            {label}
          </label>
        ))}
      </div>
    </>
  );
}
