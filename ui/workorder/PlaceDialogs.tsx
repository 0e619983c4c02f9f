import { useId, useMemo, useState } from 'react';
import { guardConflict, useAction } from '../core/action';
import { AssetPicker } from '../core/asset/AssetPicker';
import { Field } from '../core/Field';
import { FormDialog } from '../core/FormDialog';
import { useTranslate } from '../core/lang';
import { workorderApi, type WorkOrder } from './api';
import { useFormLookups, locationOptions } from './WorkOrderForm';
import { derivedWbs, storedBody } from './rules';

interface PlaceDialogProps {
  workorder: WorkOrder;
  /** After a save: the outcome for the detail's message line. */
  onSaved: (text: string) => void;
  /** A conflict: the detail loads again. */
  onConflict: () => void;
  onClose: () => void;
}

/** Sends one change over the stored record; a conflict loads the detail again beside the refusal. */
function updater(p: PlaceDialogProps) {
  return (change: Partial<WorkOrder>) =>
    guardConflict(
      () => workorderApi.update(p.workorder.id, storedBody(p.workorder, change)),
      p.onConflict,
    );
}

/** "Cambia functional location": only the location changes; unsaved edits of the form stay out. */
export function LocationDialog(p: PlaceDialogProps) {
  const t = useTranslate();
  const id = useId();
  const { assets } = useFormLookups();
  const wo = p.workorder;
  const maintenance = wo.workorder_type === 'MAINTENANCE';
  const options = useMemo(() => locationOptions(assets ?? [], wo.workorder_type), [assets, wo]);
  const [value, setValue] = useState(String(wo.asset_location_id));
  const update = updater(p);
  const changed = value !== '' && value !== String(wo.asset_location_id);
  return (
    <FormDialog
      title={t('Cambia functional location')}
      width={600}
      save={() => update({ asset_location_id: Number(value) })}
      onSaved={() => p.onSaved(t('Functional location cambiata.'))}
      onClose={p.onClose}
      canSave={changed}
    >
      <p>
        {t('Attuale')}: <span className="mono">{wo.asset_functional_location || '—'}</span>
        {wo.asset_description && ` · ${wo.asset_description}`}
      </p>
      <Field label="Functional location" htmlFor={`${id}-location`}>
        {assets === null ? (
          <p className="text-muted">Caricamento…</p>
        ) : (
          <AssetPicker id={`${id}-location`} options={options} value={value} onChange={setValue} />
        )}
      </Field>
      <p className="field__hint">
        {maintenance && `${t('WorkOrder di manutenzione: solo Equipment.')} `}
        {wo.wbs
          ? t('Il WBS manuale resta invariato.')
          : t('Il WBS segue la nuova functional location.')}
      </p>
    </FormDialog>
  );
}

/** "Cambia WBS": a manual WBS, or back to the one of the functional location. */
export function WbsDialog(p: PlaceDialogProps) {
  const t = useTranslate();
  const id = useId();
  const wo = p.workorder;
  const [text, setText] = useState(wo.wbs);
  const update = updater(p);
  // The button that goes back to the location's WBS saves at once, beside the form's own save:
  // the two share the dialog's busy state and message line.
  const action = useAction(() => true);
  const derived = derivedWbs(wo.asset_functional_location);
  const next = text.trim();
  const same = next.toUpperCase() === wo.wbs.trim().toUpperCase();
  const saidOf = (wbs: string) =>
    wbs === '' ? t('WBS riportato alla functional location.') : t('WBS cambiato.');
  const goBack = () =>
    action.run(async () => {
      await update({ wbs: '' });
      p.onSaved(saidOf(''));
      return null;
    });
  return (
    <FormDialog
      title={t('Cambia WBS')}
      width={560}
      save={() => update({ wbs: next })}
      onSaved={() => p.onSaved(saidOf(next))}
      onClose={p.onClose}
      action={action}
      canSave={!same}
      extraButtons={({ saving }) =>
        wo.wbs && (
          <button type="button" className="btn" disabled={saving} onClick={() => void goBack()}>
            {t('Usa quello della functional location')}
          </button>
        )
      }
    >
      <p>
        {t('Attuale')}: <span className="mono">{wo.wbs_code || '—'}</span> (
        {wo.wbs ? t('manuale') : t('da functional location')})
      </p>
      <Field
        label={t('Nuovo WBS')}
        htmlFor={`${id}-wbs`}
        hint={t(
          'Formato WBS#SEGMENTO.SEGMENTO… (es. WBS#001212.001.002.01). Vuoto = WBS# + functional location ({f}).',
          { f: wo.asset_functional_location ?? '—' },
        )}
      >
        <input
          id={`${id}-wbs`}
          className="input mono"
          placeholder={derived}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </Field>
    </FormDialog>
  );
}
