import { useId, useMemo, useState } from 'react';
import { useAction } from '../core/action';
import { AssetPicker } from '../core/asset/AssetPicker';
import { Field } from '../core/Field';
import { formatNumber } from '../core/format';
import { codeLabel, codeLabels, useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import type { WorkOrderChoices } from '../workorder/api';
import { maintenanceApi, type Schedule } from './api';
import { scheduleBody, scheduleDraft, TRIGGERS, type ScheduleDraft } from './scheduleRules';
import { locationOptions, useFormLookups } from '../workorder/WorkOrderForm';
import { ChoiceField } from '../core/ChoiceOptions';
import { DecimalInput } from '../core/DecimalInput';

const FREQUENCIES: ReadonlyArray<readonly [string, string]> = [
  ['DAILY', 'Giornaliera'],
  ['WEEKLY', 'Settimanale'],
  ['MONTHLY', 'Mensile'],
  ['QUARTERLY', 'Trimestrale'],
  ['SEMI_ANNUAL', 'Semestrale'],
  ['ANNUAL', 'Annuale'],
  ['BIENNIAL', 'Biennale'],
];

interface ScheduleFormProps {
  schedule: Schedule | null;
  choices: WorkOrderChoices;
  onSaved: (id: number, text: string) => void;
  onCancel: () => void;
}

/** What starts a work order: the calendar alone, or a meter of the asset with its interval. */
function TriggerFields({
  id,
  d,
  set,
}: {
  /** The form's id, that the fields' ids start with. */
  id: string;
  d: ScheduleDraft;
  set: (change: Partial<ScheduleDraft>) => void;
}) {
  const t = useTranslate();
  const meters = useLoad(d.asset_id ? `workorder/meters?asset_id=${d.asset_id}` : null, () =>
    maintenanceApi.meters(Number(d.asset_id)),
  );
  const meterList = d.asset_id ? (meters.data ?? []) : [];
  const meter = meterList.find((m) => String(m.id) === d.meter_id);
  const unit = meter?.unit ?? '';
  const byMeter = d.trigger_kind !== 'TIME';
  const emptyMeter = !d.asset_id
    ? t("scegli prima l'asset")
    : meterList.length === 0
      ? t("nessun contatore sull'asset")
      : '—';
  return (
    <>
      <Field label={t('Attivazione')} htmlFor={`${id}-trigger`} span={2}>
        <select
          id={`${id}-trigger`}
          className="input"
          value={d.trigger_kind}
          onChange={(e) => set({ trigger_kind: e.target.value })}
        >
          {TRIGGERS.map(([code, label]) => (
            <option key={code} value={code}>
              {t(label)}
            </option>
          ))}
        </select>
      </Field>
      {byMeter ? (
        <>
          <Field label={t('Contatore')} htmlFor={`${id}-meter`} span={2}>
            <select
              id={`${id}-meter`}
              className="input"
              value={d.meter_id}
              onChange={(e) => set({ meter_id: e.target.value })}
            >
              <option value="">{emptyMeter}</option>
              {meterList.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.name} ({formatNumber(m.current_value)} {m.unit})
                </option>
              ))}
            </select>
          </Field>
          <Field label={`${t('Ogni')} ${unit} *`.trim()} htmlFor={`${id}-every`} span={2}>
            <DecimalInput
              id={`${id}-every`}
              className="input"
              required
              value={d.meter_interval}
              onChange={(meter_interval) => set({ meter_interval })}
            />
          </Field>
          <Field label={`${t('Preavviso')} ${unit}`.trim()} htmlFor={`${id}-warn`} span={2}>
            <DecimalInput
              id={`${id}-warn`}
              className="input"
              placeholder={t("10% dell'intervallo")}
              value={d.meter_warning}
              onChange={(meter_warning) => set({ meter_warning })}
            />
          </Field>
        </>
      ) : (
        <p className="field__hint field--span-2">
          {t("I contatori (ore, km, cicli) si creano nella scheda Contatori dell'asset.")}
        </p>
      )}
    </>
  );
}

/** "Nuova programmazione" / "Modifica {n}". */
export function ScheduleForm({ schedule, choices, onSaved, onCancel }: ScheduleFormProps) {
  const t = useTranslate();
  const id = useId();
  const { assets } = useFormLookups();
  const [d, setD] = useState<ScheduleDraft>(() => scheduleDraft(schedule));
  const action = useAction(() => true);
  const set = (change: Partial<ScheduleDraft>) => setD((x) => ({ ...x, ...change }));
  const options = useMemo(
    () => locationOptions(assets ?? [], d.workorder_type),
    [assets, d.workorder_type],
  );
  const maintenance = d.workorder_type === 'MAINTENANCE';

  // The list closes the form and says what was saved.
  const save = () =>
    action.run(async () => {
      const body = scheduleBody(d, schedule?.contract_id ?? null);
      if (schedule) {
        await maintenanceApi.updateSchedule(schedule.id, { ...body, version: schedule.version });
        onSaved(schedule.id, t('Programmazione salvata.'));
      } else {
        const reply = await maintenanceApi.createSchedule(body);
        onSaved(reply.schedule.id, t('Programmazione creata.'));
      }
      return null;
    });

  const frequencies = codeLabels('frequency', choices.frequencies ?? FREQUENCIES);

  return (
    <form
      className="card stack"
      aria-label={schedule ? t('Modifica {n}', { n: schedule.name }) : t('Nuova programmazione')}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <h2>{schedule ? t('Modifica {n}', { n: schedule.name }) : t('Nuova programmazione')}</h2>
      <div className="form-grid">
        <Field label={`${t('Nome')} *`} htmlFor={`${id}-name`} span={2}>
          <input
            id={`${id}-name`}
            className="input"
            required
            value={d.name}
            onChange={(e) => set({ name: e.target.value })}
          />
        </Field>
        <ChoiceField
          id={`${id}-freq`}
          label={t('Frequenza')}
          value={d.frequency}
          onChange={(frequency) => set({ frequency })}
          choices={frequencies}
        />
        <Field label={t('Prima esecuzione')} htmlFor={`${id}-start`}>
          <input
            id={`${id}-start`}
            type="date"
            className="input"
            value={d.start_date}
            onChange={(e) => set({ start_date: e.target.value })}
          />
        </Field>
        <ChoiceField
          id={`${id}-type`}
          label={t('Tipo WorkOrder')}
          span={2}
          value={d.workorder_type}
          onChange={(workorder_type) => set({ workorder_type })}
          choices={choices.workorder_types.map(([code, label]) => [
            code,
            codeLabel('type', code, label),
          ])}
        />
        {maintenance && (
          <ChoiceField
            id={`${id}-maint`}
            label={t('Tipo manutenzione')}
            span={2}
            value={d.maintenance_type}
            onChange={(maintenance_type) => set({ maintenance_type })}
            choices={codeLabels('maint', choices.maintenance_types)}
          />
        )}
        <Field label={t('Functional location (asset)')} htmlFor={`${id}-asset`} span={4}>
          {assets === null ? (
            <p className="text-muted">Caricamento…</p>
          ) : (
            <AssetPicker
              id={`${id}-asset`}
              options={options}
              value={d.asset_id}
              emptyLabel="—"
              onChange={(asset_id) => set({ asset_id, meter_id: '' })}
            />
          )}
        </Field>
        <TriggerFields id={id} d={d} set={set} />
        <Field label={`${t('Titolo dei WorkOrder generati')} *`} htmlFor={`${id}-title`} span={2}>
          <input
            id={`${id}-title`}
            className="input"
            required
            value={d.title}
            onChange={(e) => set({ title: e.target.value })}
          />
        </Field>
        <ChoiceField
          id={`${id}-priority`}
          label={t('Priorità')}
          span={2}
          value={d.priority}
          onChange={(priority) => set({ priority })}
          choices={codeLabels('priority', choices.priorities)}
        />
        <Field label={t('Descrizione dei WorkOrder generati')} htmlFor={`${id}-wodesc`} span={4}>
          <textarea
            id={`${id}-wodesc`}
            className="input"
            rows={3}
            value={d.workorder_description}
            onChange={(e) => set({ workorder_description: e.target.value })}
          />
        </Field>
        <Field label={t('Note')} htmlFor={`${id}-notes`} span={4}>
          <textarea
            id={`${id}-notes`}
            className="input"
            rows={2}
            value={d.description}
            onChange={(e) => set({ description: e.target.value })}
          />
        </Field>
        <label className="check">
          <input
            type="checkbox"
            checked={d.is_active}
            onChange={(e) => set({ is_active: e.target.checked })}
          />
          {t('Attiva')}
        </label>
      </div>
      <MessageLine message={action.message} />
      <div className="row">
        <button type="button" className="btn" onClick={onCancel}>
          {t('Annulla')}
        </button>
        <button type="submit" className="btn btn--primary" disabled={action.busy}>
          {schedule ? t('Salva') : t('Crea')}
        </button>
      </div>
    </form>
  );
}
