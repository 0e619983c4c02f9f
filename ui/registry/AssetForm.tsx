import { useId, useMemo, useState } from 'react';
import { AssetPicker } from '../core/asset/AssetPicker';
import { Field } from '../core/Field';
import type { Message } from '../core/MessageLine';
import { RecordForm } from '../core/records/RecordForm';
import { SearchSelect } from '../core/records/SearchSelect';
import { registryApi, type AssetNode, type CostCentre, type RegistryTypes } from './api';
import { codeChoice, currentCodeDraft, newCodeDraft, type CodeDraft } from './codeDraft';
import { CodeSelector } from './CodeSelector';
import {
  allowedParents,
  assetBody,
  childType,
  functionalPath,
  isFunctionalType,
  levelHint,
  locationCostCentre,
  parentRequired,
  parentRule,
  patternText,
  shortPattern,
  stemFields,
  typeOptionLabel,
} from './patterns';

/** A new top-level asset, a new child of `parent`, or the edit of `edited`. */
export type AssetFormMode =
  { kind: 'new'; parent: AssetNode | null } | { kind: 'edit'; edited: AssetNode };

interface AssetFormProps {
  mode: AssetFormMode;
  types: RegistryTypes;
  nodes: readonly AssetNode[];
  onSaved: (node: AssetNode) => void;
  /** Someone else changed the asset: the screen reads it again and reopens the form on it. */
  onConflict: (message: string) => void;
  onCancel: () => void;
  notice: Message | null;
}

/** Only active cost centres are offered to a new top-level asset. */
const ACTIVE = { only_active: true };

export function AssetForm({
  mode,
  types,
  nodes,
  onSaved,
  onConflict,
  onCancel,
  notice,
}: AssetFormProps) {
  const id = useId();
  const edited = mode.kind === 'edit' ? mode.edited : null;
  const childOf = mode.kind === 'new' ? mode.parent : null;
  const [type, setType] = useState(edited?.asset.type ?? (childOf ? childType(childOf) : 'EQP'));
  const prefixOf = (t: string) => types.asset_types.find(([code]) => code === t)?.[2] ?? '';
  const prefix = prefixOf(type);
  const [parentId, setParentId] = useState(
    String(edited?.asset.parent_id ?? childOf?.asset.id ?? ''),
  );
  const [draft, setDraft] = useState<CodeDraft>(() =>
    edited ? currentCodeDraft(edited.asset.code_id, prefix) : newCodeDraft(prefix),
  );
  const [costCentre, setCostCentre] = useState(String(edited?.asset.cost_centre_parent_id ?? ''));

  const parents = useMemo(
    () => allowedParents(type, nodes, edited?.asset.id ?? null),
    [type, nodes, edited],
  );
  const parent = nodes.find((n) => String(n.asset.id) === parentId) ?? null;
  const parentNumber = parentId === '' ? null : Number(parentId);
  const required = parentRequired(type);
  const codeText = draft.mode === 'new' ? draft.code : (edited?.code_text ?? '');

  const changeType = (next: string) => {
    setType(next);
    setDraft(newCodeDraft(prefixOf(next)));
    setParentId('');
  };

  const save = async () => {
    const body = assetBody(
      codeChoice(draft),
      type,
      parentNumber,
      costCentre === '' ? null : Number(costCentre),
    );
    const reply = edited
      ? await registryApi.updateAsset(edited.asset.id, edited.asset.version, body)
      : await registryApi.createAsset(body);
    return reply.node;
  };

  const title = edited
    ? `Modifica ${edited.full_code}`
    : childOf
      ? `Nuovo asset sotto ${childOf.code_text}`
      : 'Nuovo asset';
  const hint = levelHint(type, parent);

  return (
    <RecordForm
      title={title}
      save={save}
      onSaved={onSaved}
      onConflict={edited ? onConflict : undefined}
      onCancel={onCancel}
      notice={notice}
    >
      <div className="form-grid">
        <Field label="Tipo *" htmlFor={`${id}-type`} span={2}>
          <select
            id={`${id}-type`}
            className="input"
            value={type}
            disabled={childOf !== null}
            onChange={(e) => changeType(e.target.value)}
          >
            {types.asset_types.every(([code]) => code !== type) && (
              <option value={type}>{type}</option>
            )}
            {types.asset_types.map((entry) => (
              <option key={entry[0]} value={entry[0]}>
                {typeOptionLabel(entry)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={`Parent ${parentRule(type)}`} htmlFor={`${id}-parent`} span={2}>
          <AssetPicker
            id={`${id}-parent`}
            options={parents}
            value={parentId}
            onChange={setParentId}
            required={required}
            emptyLabel={required ? undefined : '— nessuno (primo livello) —'}
            placeholder={
              required
                ? 'Cerca il parent (obbligatorio)…'
                : 'Cerca il parent, o nessuno (primo livello)…'
            }
          />
        </Field>
      </div>
      <Field label="Codice">
        <CodeSelector
          key={type}
          type={type}
          prefix={prefix}
          pattern={shortPattern(type)}
          patternText={patternText(type, prefix)}
          stems={stemFields(type)}
          current={
            edited
              ? {
                  id: edited.asset.code_id,
                  code_id: edited.code_text,
                  description: edited.code_description,
                }
              : null
          }
          draft={draft}
          onChange={setDraft}
        />
      </Field>
      {isFunctionalType(type) && (
        <p className="field__hint">
          {hint && <>{hint} · </>}
          Functional location:{' '}
          <span className="mono">{functionalPath(type, parent, codeText)}</span>
        </p>
      )}
      {type === 'LOC' && parentNumber === null ? (
        <Field
          label="Centro di costo (automatico)"
          hint="Per un Sito (livello 1 della functional location) il centro di costo è creato da solo con lo stesso codice."
        >
          <div className="input mono" aria-readonly="true">
            {locationCostCentre(codeText)}
          </div>
        </Field>
      ) : (
        <Field
          label={
            parentNumber !== null
              ? 'Centro di costo (derivato: CC# + functional location fino alla linea, altrimenti PARENT-CODICE)'
              : 'Centro di costo *'
          }
          htmlFor={`${id}-cc`}
        >
          <SearchSelect<CostCentre>
            id={`${id}-cc`}
            endpoint="/asset/cost-centres"
            params={ACTIVE}
            option={(c) => ({ value: String(c.id), label: `${c.code} — ${c.description}` })}
            label="Centro di costo"
            emptyLabel="— seleziona —"
            searchPlaceholder="Cerca un centro di costo…"
            value={parentNumber !== null ? '' : costCentre}
            required={parentNumber === null}
            disabled={parentNumber !== null}
            onChange={setCostCentre}
          />
        </Field>
      )}
    </RecordForm>
  );
}
