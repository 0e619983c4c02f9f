import { useId, useState } from 'react';
import { Field } from '../core/Field';
import type { Message } from '../core/MessageLine';
import { RecordForm } from '../core/records/RecordForm';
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
  /** null while they load: the form waits for them, a resource needs its type. */
  resourceTypes: readonly ResourceType[] | null;
  onSaved: (saved: Resource) => void;
  /** Someone else changed the resource: the screen reads it again and reopens the form on it. */
  onConflict: (message: string) => void;
  onCancel: () => void;
  notice: Message | null;
}

const titleOf = (row: Resource | null) => (row ? `Modifica ${row.code_text}` : 'Nuova risorsa');

export function ResourceForm(p: ResourceFormProps) {
  if (p.resourceTypes === null) {
    return (
      <RecordForm
        title={titleOf(p.row)}
        save={() => Promise.reject(new Error('Tipi di risorsa non ancora caricati.'))}
        onSaved={() => undefined}
        onCancel={p.onCancel}
        waiting="Caricamento dei tipi di risorsa…"
      >
        {null}
      </RecordForm>
    );
  }
  return <ResourceFields {...p} resourceTypes={p.resourceTypes} />;
}

function ResourceFields({
  row,
  types,
  resourceTypes,
  onSaved,
  onConflict,
  onCancel,
  notice,
}: ResourceFormProps & { resourceTypes: readonly ResourceType[] }) {
  const id = useId();
  const prefixOf = (typeId: string) => resourcePrefix(types.resource_types, resourceTypes, typeId);
  const [values, setValues] = useState(() => resourceValues(row, resourceTypes, prefixOf));
  const prefix = prefixOf(values.typeId);

  const save = () => {
    const body = resourceBody(values);
    return row
      ? registryApi.updateResource(row.id, row.version, body)
      : registryApi.createResource(body);
  };

  return (
    <RecordForm
      title={titleOf(row)}
      save={save}
      onSaved={onSaved}
      onConflict={row ? onConflict : undefined}
      onCancel={onCancel}
      notice={notice}
      waiting={resourceTypes.length === 0 ? 'Nessun tipo di risorsa disponibile.' : null}
    >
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
              {t.description}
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
    </RecordForm>
  );
}
