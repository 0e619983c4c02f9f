import { useId, useMemo, useState } from 'react';
import { ApiError, errorText } from '../core/api';
import { AssetPicker } from '../core/asset/AssetPicker';
import { Dialog } from '../core/Dialog';
import { Field } from '../core/Field';
import { useTranslate } from '../core/lang';
import { MessageLine, type Message } from '../core/MessageLine';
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

function useSave(p: PlaceDialogProps) {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const save = async (change: Partial<WorkOrder>, success: string) => {
    setBusy(true);
    try {
      await workorderApi.update(p.workorder.id, storedBody(p.workorder, change));
    } catch (failure) {
      setBusy(false);
      setMessage({ ok: false, text: errorText(failure) });
      if (failure instanceof ApiError && failure.status === 409) p.onConflict();
      return;
    }
    p.onSaved(success);
  };
  return { busy, message, save };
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
  const { busy, message, save } = useSave(p);
  const changed = value !== '' && value !== String(wo.asset_location_id);
  return (
    <Dialog
      title={t('Cambia functional location')}
      width={600}
      onClose={p.onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={p.onClose}>
            {t('Annulla')}
          </button>
          <button
            type="button"
            className="btn btn--primary"
            disabled={busy || !changed}
            onClick={() =>
              void save({ asset_location_id: Number(value) }, t('Functional location cambiata.'))
            }
          >
            {t('Salva')}
          </button>
        </>
      }
    >
      <div className="stack">
        <p>
          {t('Attuale')}: <span className="mono">{wo.asset_functional_location || '—'}</span>
          {wo.asset_description && ` · ${wo.asset_description}`}
        </p>
        <Field label="Functional location" htmlFor={`${id}-location`}>
          {assets === null ? (
            <p className="text-muted">Caricamento…</p>
          ) : (
            <AssetPicker
              id={`${id}-location`}
              options={options}
              value={value}
              onChange={setValue}
            />
          )}
        </Field>
        <p className="field__hint">
          {maintenance && `${t('WorkOrder di manutenzione: solo Equipment.')} `}
          {wo.wbs
            ? t('Il WBS manuale resta invariato.')
            : t('Il WBS segue la nuova functional location.')}
        </p>
        <MessageLine message={message} />
      </div>
    </Dialog>
  );
}

/** "Cambia WBS": a manual WBS, or back to the one of the functional location. */
export function WbsDialog(p: PlaceDialogProps) {
  const t = useTranslate();
  const id = useId();
  const wo = p.workorder;
  const [text, setText] = useState(wo.wbs);
  const { busy, message, save } = useSave(p);
  const derived = derivedWbs(wo.asset_functional_location);
  const next = text.trim();
  const same = next.toUpperCase() === wo.wbs.trim().toUpperCase();
  const submit = (wbs: string) =>
    void save(
      { wbs },
      wbs === '' ? t('WBS riportato alla functional location.') : t('WBS cambiato.'),
    );
  return (
    <Dialog
      title={t('Cambia WBS')}
      width={560}
      onClose={p.onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={p.onClose}>
            {t('Annulla')}
          </button>
          {wo.wbs && (
            <button type="button" className="btn" disabled={busy} onClick={() => submit('')}>
              {t('Usa quello della functional location')}
            </button>
          )}
          <button
            type="button"
            className="btn btn--primary"
            disabled={busy || same}
            onClick={() => submit(next)}
          >
            {t('Salva')}
          </button>
        </>
      }
    >
      <div className="stack">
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
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !busy && !same) {
                e.preventDefault();
                submit(next);
              }
            }}
          />
        </Field>
        <MessageLine message={message} />
      </div>
    </Dialog>
  );
}
