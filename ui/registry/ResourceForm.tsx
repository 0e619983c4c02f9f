import { useId, useState, type FormEvent } from 'react';
import { ApiError, errorText } from '../core/api';
import { Field } from '../core/Field';
import { MessageLine, type Message } from '../core/MessageLine';
import {
  RESOURCE_TEXT_FIELDS,
  registryApi,
  type RegistryTypes,
  type Resource,
  type ResourceType,
} from './api';
import { newCodeDraft } from './codeDraft';
import { CodeSelector } from './CodeSelector';
import { GENERIC_STEMS, patternText } from './patterns';
import { RESOURCE_LABELS, resourceBody, resourcePrefix, resourceValues } from './resourceForm';

interface ResourceFormProps {
  row: Resource | null;
  types: RegistryTypes;
  resourceTypes: readonly ResourceType[];
  onSaved: (saved: Resource) => void;
  /** Someone else changed the resource: the form closes. */
  onConflict: (message: string) => void;
  onCancel: () => void;
}

export function ResourceForm({
  row,
  types,
  resourceTypes,
  onSaved,
  onConflict,
  onCancel,
}: ResourceFormProps) {
  const id = useId();
  const prefixOf = (typeId: string) => resourcePrefix(types.resource_types, resourceTypes, typeId);
  const [values, setValues] = useState(() => resourceValues(row, resourceTypes, prefixOf));
  const [message, setMessage] = useState<Message | null>(null);
  const [saving, setSaving] = useState(false);
  const prefix = prefixOf(values.typeId);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setSaving(true);
    try {
      const body = resourceBody(values);
      const saved = row
        ? await registryApi.updateResource(row.id, row.version, body)
        : await registryApi.createResource(body);
      onSaved(saved);
    } catch (failure) {
      setSaving(false);
      if (failure instanceof ApiError && failure.status === 409 && row)
        onConflict(errorText(failure));
      else setMessage({ ok: false, text: errorText(failure) });
    }
  };

  const title = row ? `Modifica ${row.code_text}` : 'Nuova risorsa';
  return (
    <form className="card stack" aria-label={title} onSubmit={(e) => void submit(e)}>
      <h2 className="card__title">{title}</h2>
      <Field label="Tipo *" htmlFor={`${id}-type`}>
        <select
          id={`${id}-type`}
          className="input"
          required
          value={values.typeId}
          onChange={(e) =>
            setValues((v) => ({
              ...v,
              typeId: e.target.value,
              code: newCodeDraft(prefixOf(e.target.value)),
            }))
          }
        >
          {resourceTypes.map((t) => (
            <option key={t.id} value={t.id}>
              {t.type_id} — {t.description}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Codice">
        <CodeSelector
          key={values.typeId}
          type=""
          prefix={prefix}
          pattern={`${prefix || 'XX'}#CODICE`}
          patternText={patternText('', prefix)}
          stems={GENERIC_STEMS}
          current={row ? { id: row.code_id, code_id: row.code_text, description: '' } : null}
          draft={values.code}
          onChange={(code) => setValues((v) => ({ ...v, code }))}
        />
      </Field>
      <div className="form-grid">
        {RESOURCE_TEXT_FIELDS.map((f) => (
          <Field key={f} label={RESOURCE_LABELS[f]} htmlFor={`${id}-${f}`}>
            <input
              id={`${id}-${f}`}
              className="input"
              required={f === 'name'}
              value={values.text[f]}
              onChange={(e) =>
                setValues((v) => ({ ...v, text: { ...v.text, [f]: e.target.value } }))
              }
            />
          </Field>
        ))}
      </div>
      <MessageLine message={message} />
      <div className="row">
        <button type="button" className="btn" onClick={onCancel}>
          Annulla
        </button>
        <button type="submit" className="btn btn--primary" disabled={saving}>
          Salva
        </button>
      </div>
    </form>
  );
}
