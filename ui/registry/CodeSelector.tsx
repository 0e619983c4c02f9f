import { useId, useMemo, useState } from 'react';
import { errorText } from '../core/api';
import { Field } from '../core/Field';
import { SearchSelect } from '../core/records/SearchSelect';
import { registryApi, type Code } from './api';
import type { CodeDraft } from './codeDraft';
import { cleanStem, stemOf, stemValid, type StemField } from './patterns';
import './registry.css';

/** The record's own code, listed even though it is not free. */
export interface CurrentCode {
  id: number;
  code_id: string;
  description: string;
}

interface CodeSelectorProps {
  /** The type the stem rules follow: an asset type, or "" for resources. */
  type: string;
  prefix: string;
  /** The short pattern, placeholder of the code field. */
  pattern: string;
  patternText: string;
  stems: readonly StemField[];
  current: CurrentCode | null;
  draft: CodeDraft;
  onChange: (draft: CodeDraft) => void;
  disabled?: boolean;
}

/** An existing free code, or a new one with "Proponi" for the next free code of a stem. */
export function CodeSelector(p: CodeSelectorProps) {
  const id = useId();
  const [proposing, setProposing] = useState(false);
  const [failure, setFailure] = useState('');
  const { draft, onChange } = p;
  const set = (change: Partial<CodeDraft>) => onChange({ ...draft, ...change });

  // The free codes of this prefix, searched on the server: a plant has thousands.
  const freeCodes = useMemo(() => ({ available: true, prefix: p.prefix }), [p.prefix]);
  const current = p.current && {
    value: String(p.current.id),
    label: `${p.current.code_id}${p.current.description ? ` — ${p.current.description}` : ''} (codice attuale)`,
  };
  const stem = stemOf(p.stems, draft.stems);
  const canPropose = p.prefix !== '' && stemValid(p.type, stem) && !proposing && !p.disabled;

  const propose = () => {
    setProposing(true);
    setFailure('');
    registryApi.nextCode(p.prefix, stem).then(
      (reply) => {
        setProposing(false);
        if (reply?.code_id) onChange({ ...draft, code: reply.code_id });
      },
      (error: unknown) => {
        setProposing(false);
        setFailure(errorText(error));
      },
    );
  };

  return (
    <div className="code-selector">
      <div className="row" role="radiogroup" aria-label="Codice">
        <label className="row">
          <input
            type="radio"
            name={`${id}-mode`}
            checked={draft.mode === 'existing'}
            disabled={p.disabled}
            onChange={() => set({ mode: 'existing' })}
          />
          Codice esistente
        </label>
        <label className="row">
          <input
            type="radio"
            name={`${id}-mode`}
            checked={draft.mode === 'new'}
            disabled={p.disabled}
            onChange={() => set({ mode: 'new' })}
          />
          Nuovo codice
        </label>
      </div>
      {draft.mode === 'existing' ? (
        <SearchSelect<Code>
          endpoint="/asset/codes"
          params={freeCodes}
          option={(c) => ({ value: String(c.id), label: `${c.code_id} — ${c.description}` })}
          label="Codice libero"
          emptyLabel={
            p.prefix
              ? `— seleziona un codice libero ${p.prefix}#… —`
              : '— seleziona un codice libero —'
          }
          searchPlaceholder={p.prefix ? `Cerca ${p.prefix}#…` : 'Cerca un codice…'}
          current={current}
          required
          value={draft.existingId}
          disabled={p.disabled}
          onChange={(existingId) => set({ existingId })}
        />
      ) : (
        <div className="form-grid">
          <Field label="Codice *" htmlFor={`${id}-code`} span={2}>
            <input
              id={`${id}-code`}
              className="input input--mono"
              required
              placeholder={p.pattern}
              value={draft.code}
              disabled={p.disabled}
              onChange={(e) => set({ code: e.target.value.toUpperCase() })}
            />
          </Field>
          <Field label="Descrizione del codice" htmlFor={`${id}-desc`} span={2}>
            <input
              id={`${id}-desc`}
              className="input"
              value={draft.description}
              disabled={p.disabled}
              onChange={(e) => set({ description: e.target.value })}
            />
          </Field>
          {p.stems.map((f) => (
            <Field key={f.key} label={f.label} htmlFor={`${id}-${f.key}`}>
              <input
                id={`${id}-${f.key}`}
                className="input input--mono"
                placeholder={f.placeholder}
                value={draft.stems[f.key] ?? ''}
                disabled={p.disabled}
                onChange={(e) =>
                  set({ stems: { ...draft.stems, [f.key]: cleanStem(f, e.target.value) } })
                }
              />
            </Field>
          ))}
          <div className="field code-selector__propose">
            <button
              type="button"
              className="btn"
              title="Chiede al server il prossimo codice libero"
              disabled={!canPropose}
              onClick={propose}
            >
              Proponi
            </button>
          </div>
        </div>
      )}
      <p className="field__hint">
        {p.patternText}
        {failure && <span className="text-error"> {failure}</span>}
      </p>
    </div>
  );
}
