// A series opened on one occurrence: what the edit changes, said in words and chosen by radios.
import { useId } from 'react';
import { translate, useTranslate } from '../core/lang';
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
  const values = { rule, day };
  if (scope === 'this')
    return translate(
      "Evento ricorrente ({rule}): le modifiche valgono solo per l'occorrenza di {day}.",
      values,
    );
  if (scope === 'following')
    return translate(
      "Evento ricorrente ({rule}): le modifiche valgono per l'occorrenza di {day} e per le successive.",
      values,
    );
  return translate(
    "Evento ricorrente ({rule}): le modifiche valgono per tutta la serie. Hai aperto l'occorrenza di {day}.",
    values,
  );
}

export function SeriesScope({ rule, day, scope, onScope }: SeriesScopeProps) {
  const t = useTranslate();
  const name = useId();
  return (
    <>
      <p className="note">{noteOf(rule, day, scope)}</p>
      <div className="scope" role="radiogroup" aria-label={t('Modifiche a')}>
        {SCOPES.map(([code, label]) => (
          <label key={code} className="check">
            <input
              type="radio"
              name={name}
              checked={scope === code}
              onChange={() => onScope(code)}
            />
            {t(label)}
          </label>
        ))}
      </div>
    </>
  );
}
