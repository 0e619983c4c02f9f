import { useId, useMemo, useState } from 'react';
import { AssetPicker } from '../core/asset/AssetPicker';
import { Field } from '../core/Field';
import { codeLabel, codeLabels, useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { RecordForm } from '../core/records/RecordForm';
import { useSession } from '../core/session';
import { workorderApi, type WorkOrder, type WorkOrderChoices } from './api';
import { PlannedDates } from './LineFields';
import { derivedWbs, fromLocalInput, idOrNull, idText, personName, typed } from './rules';
import { ChoiceOptions } from '../core/ChoiceOptions';
import { DecimalInput } from '../core/DecimalInput';

interface WorkOrderFormProps {
  /** The work order this one follows up, or null for a new one. */
  parent: WorkOrder | null;
  choices: WorkOrderChoices;
  onCreated: (wo: WorkOrder) => void;
  onCancel: () => void;
}

/** Lookups of the forms: loaded once per opening. */
export function useFormLookups() {
  const assets = useLoad('asset/assets', workorderApi.assets);
  const persons = useLoad('asset/resources?type_id=RTYPE001', workorderApi.persons);
  return { assets: assets.data ?? null, persons: persons.data ?? [] };
}

/** Maintenance work orders sit on equipment only. */
export function locationOptions<T extends { asset: { type: string } }>(
  assets: readonly T[],
  type: string,
): readonly T[] {
  return type === 'MAINTENANCE' ? assets.filter((a) => a.asset.type === 'EQP') : assets;
}

export function WorkOrderForm({ parent, choices, onCreated, onCancel }: WorkOrderFormProps) {
  const t = useTranslate();
  const id = useId();
  const { assets, persons } = useFormLookups();
  const [title, setTitle] = useState(parent ? t('Follow-up di {n}', { n: parent.number }) : '');
  const [type, setType] = useState(parent?.workorder_type ?? 'MAINTENANCE');
  const [priority, setPriority] = useState('MEDIUM');
  const [maintenance, setMaintenance] = useState(parent?.maintenance_type ?? 'CORRECTIVE');
  const [location, setLocation] = useState(idText(parent?.asset_location_id));
  const [wbs, setWbs] = useState('');
  const [start, setStart] = useState('');
  const [end, setEnd] = useState('');
  const [downtime, setDowntime] = useState('');
  const [requestedBy, setRequestedBy] = useState('');
  // Left empty, the server names the user's own person as requester: said only when there is one.
  const isPerson = useSession((s) => s.user?.resource_id != null);
  const [description, setDescription] = useState('');
  const [notes, setNotes] = useState('');
  const [stock, setStock] = useState(true);
  const maintenanceWork = type === 'MAINTENANCE';
  const options = useMemo(() => locationOptions(assets ?? [], type), [assets, type]);
  const chosen = (assets ?? []).find((a) => String(a.asset.id) === location);

  const save = async () => {
    const reply = await workorderApi.create({
      title: title.trim(),
      description,
      workorder_type: type,
      maintenance_type: maintenanceWork ? maintenance : null,
      asset_location_id: idOrNull(location),
      wbs: wbs.trim(),
      planned_start_date: fromLocalInput(start),
      planned_end_date: fromLocalInput(end),
      planned_downtime: typed(downtime, null, 'Fermo pianificato (h)'),
      priority,
      requested_by_id: idOrNull(requestedBy),
      request_notes: notes,
      stock_movements_enabled: stock,
      contract_id: null,
      parent_workorder_id: parent?.id ?? null,
    });
    return reply.workorder;
  };

  const heading = parent ? t('Nuovo follow-up di {n}', { n: parent.number }) : t('Nuovo WorkOrder');
  return (
    <RecordForm
      title={heading}
      save={save}
      onSaved={onCreated}
      onCancel={onCancel}
      submitLabel={t('Crea')}
      waiting={assets === null ? 'Caricamento…' : null}
    >
      <div className="form-grid">
        <Field label={t('Titolo *')} htmlFor={`${id}-title`} span={4}>
          <input
            id={`${id}-title`}
            className="input"
            required
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
        </Field>
        <Field label={t('Tipo')} htmlFor={`${id}-type`}>
          <select
            id={`${id}-type`}
            className="input"
            value={type}
            onChange={(e) => setType(e.target.value)}
          >
            {choices.workorder_types.map(([code, label, n]) => (
              <option key={code} value={code}>
                {`${codeLabel('type', code, label)} (WO#${n})`}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('Priorità')} htmlFor={`${id}-priority`}>
          <select
            id={`${id}-priority`}
            className="input"
            value={priority}
            onChange={(e) => setPriority(e.target.value)}
          >
            <ChoiceOptions choices={codeLabels('priority', choices.priorities)} />
          </select>
        </Field>
        {maintenanceWork && (
          <Field label={`${t('Tipo manutenzione')} *`} htmlFor={`${id}-maint`}>
            <select
              id={`${id}-maint`}
              className="input"
              value={maintenance}
              onChange={(e) => setMaintenance(e.target.value)}
            >
              <ChoiceOptions choices={codeLabels('maint', choices.maintenance_types)} />
            </select>
          </Field>
        )}
        <Field
          label={`${t('Functional location (asset)')} *${maintenanceWork ? ` ${t('— solo Equipment')}` : ''}`}
          htmlFor={`${id}-location`}
          span={4}
          hint={t(
            'Ogni WorkOrder appartiene a una functional location, che è anche il suo WBS predefinito.',
          )}
        >
          <AssetPicker
            id={`${id}-location`}
            options={options}
            value={location}
            onChange={setLocation}
            required
          />
        </Field>
        <Field
          label="WBS"
          htmlFor={`${id}-wbs`}
          span={4}
          hint={t(
            'Lascia vuoto: il WBS è la functional location con prefisso WBS# (es. WBS#V101.P101.L002.XCV010101). Per i WorkOrder di progetto scrivi il WBS di progetto (es. WBS#001212.001.002.01).',
          )}
        >
          <input
            id={`${id}-wbs`}
            className="input"
            value={wbs}
            placeholder={chosen ? `predefinito: ${derivedWbs(chosen.full_code)}` : derivedWbs(null)}
            onChange={(e) => setWbs(e.target.value)}
          />
        </Field>
        <PlannedDates id={id} start={start} end={end} onStart={setStart} onEnd={setEnd} />
        <Field label={t('Fermo pianificato (h)')} htmlFor={`${id}-downtime`}>
          <DecimalInput
            id={`${id}-downtime`}
            className="input"
            value={downtime}
            onChange={setDowntime}
          />
        </Field>
        <Field label={t('Richiedente')} htmlFor={`${id}-requester`}>
          <select
            id={`${id}-requester`}
            className="input"
            value={requestedBy}
            onChange={(e) => setRequestedBy(e.target.value)}
          >
            <option value="">{isPerson ? t('— io (se registrato come persona) —') : '—'}</option>
            {persons.map((p) => (
              <option key={p.id} value={String(p.id)}>
                {personName(p)}
              </option>
            ))}
          </select>
        </Field>
        {/* The contract selector joins here once contracts exist. */}
        <Field label={t('Descrizione')} htmlFor={`${id}-description`} span={4}>
          <textarea
            id={`${id}-description`}
            className="input"
            rows={3}
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </Field>
        <Field label={t('Note richiesta')} htmlFor={`${id}-notes`} span={4}>
          <MarkdownField id={`${id}-notes`} value={notes} onChange={setNotes} />
        </Field>
        <label className="check field--span-4">
          <input type="checkbox" checked={stock} onChange={(e) => setStock(e.target.checked)} />
          {t('Consumo a magazzino')}
        </label>
      </div>
    </RecordForm>
  );
}
