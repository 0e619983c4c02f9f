import { useId, useMemo, useState } from 'react';
import { AssetPicker } from '../core/asset/AssetPicker';
import { FormDialog } from '../core/FormDialog';
import { Field } from '../core/Field';
import { codeLabel, codeLabels, useTranslate } from '../core/lang';
import { MarkdownField } from '../core/markdown/MarkdownField';
import type { WorkOrderChoices } from '../workorder/api';
import { maintenanceApi, type WorkRequest } from './api';
import { fromLocalInput, idOrNull, idText, personName } from '../workorder/rules';
import { locationOptions, useFormLookups } from '../workorder/WorkOrderForm';
import { ChoiceField } from '../core/ChoiceOptions';
import { PlannedDates } from '../workorder/LineFields';

interface RequestDialogProps {
  request: WorkRequest | null;
  choices: WorkOrderChoices;
  onDone: (saved: WorkRequest, text: string) => void;
  onClose: () => void;
}

/** "Nuova richiesta di WorkOrder" / "Modifica richiesta {n}". */
export function RequestDialog({ request, choices, onDone, onClose }: RequestDialogProps) {
  const t = useTranslate();
  const id = useId();
  const { assets, persons } = useFormLookups();
  const [type, setType] = useState(request?.workorder_type ?? 'MAINTENANCE');
  const [priority, setPriority] = useState(request?.priority ?? 'MEDIUM');
  const [location, setLocation] = useState(idText(request?.asset_location_id));
  const [title, setTitle] = useState(request?.title ?? '');
  const [description, setDescription] = useState(request?.description ?? '');
  const [person, setPerson] = useState(idText(request?.requested_by_id));
  const [requester, setRequester] = useState(request?.requester_name ?? '');
  const options = useMemo(() => locationOptions(assets ?? [], type), [assets, type]);
  const maintenance = type === 'MAINTENANCE';
  const ready = title.trim() !== '' && location !== '';

  const save = async (): Promise<[WorkRequest, string]> => {
    const body = {
      workorder_type: type,
      title: title.trim(),
      description,
      asset_location_id: idOrNull(location),
      priority,
      requested_by_id: idOrNull(person),
      requester_name: requester,
    };
    if (request) {
      const saved = await maintenanceApi.updateRequest(request.id, {
        ...body,
        version: request.version,
      });
      return [saved, t('Richiesta salvata.')];
    }
    const saved = await maintenanceApi.createRequest(body);
    return [saved, t('Richiesta {n} inviata.', { n: saved.number })];
  };

  return (
    <FormDialog
      title={
        request
          ? t('Modifica richiesta {n}', { n: request.number })
          : t('Nuova richiesta di WorkOrder')
      }
      width={640}
      save={save}
      onSaved={([saved, text]) => onDone(saved, text)}
      onClose={onClose}
      saveLabel={request ? 'Salva' : 'Invia richiesta'}
      canSave={ready}
    >
      <div className="form-grid">
        <ChoiceField
          id={`${id}-type`}
          label={t('Tipo di intervento')}
          span={2}
          value={type}
          onChange={setType}
          choices={choices.workorder_types.map(([code, label]) => [
            code,
            codeLabel('type', code, label),
          ])}
        />
        <ChoiceField
          id={`${id}-priority`}
          label={t('Priorità')}
          span={2}
          value={priority}
          onChange={setPriority}
          choices={codeLabels('priority', choices.priorities)}
        />
        <Field
          label={`${t('Functional location (asset)')} *`}
          htmlFor={`${id}-asset`}
          span={4}
          hint={
            maintenance
              ? t('Per la manutenzione si sceglie un Equipment.')
              : t("L'asset su cui si chiede l'intervento.")
          }
        >
          {assets === null ? (
            <p className="text-muted">Caricamento…</p>
          ) : (
            <AssetPicker
              id={`${id}-asset`}
              options={options}
              value={location}
              onChange={setLocation}
              required
            />
          )}
        </Field>
        <Field label={`${t('Titolo')} *`} htmlFor={`${id}-title`} span={4}>
          <input
            id={`${id}-title`}
            className="input"
            autoFocus
            required
            placeholder={t("es. Perdita d'olio sulla pompa")}
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
        </Field>
        <Field label={t("Descrizione dell'intervento")} htmlFor={`${id}-desc`} span={4}>
          <textarea
            id={`${id}-desc`}
            className="input"
            rows={3}
            placeholder={t('Cosa succede, da quando, cosa serve.')}
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </Field>
        <Field label={t('Richiedente (persona registrata)')} htmlFor={`${id}-person`} span={2}>
          <select
            id={`${id}-person`}
            className="input"
            value={person}
            onChange={(e) => setPerson(e.target.value)}
          >
            <option value="">{t('— io —')}</option>
            {persons.map((p) => (
              <option key={p.id} value={p.id}>
                {personName(p)}
              </option>
            ))}
          </select>
        </Field>
        <Field
          label={t('Richiedente (nome libero)')}
          htmlFor={`${id}-requester`}
          span={2}
          hint={t('Vuoto = il tuo nome utente.')}
        >
          <input
            id={`${id}-requester`}
            className="input"
            placeholder={t('es. Reparto spedizioni')}
            value={requester}
            onChange={(e) => setRequester(e.target.value)}
          />
        </Field>
      </div>
    </FormDialog>
  );
}

interface DecisionDialogProps {
  request: WorkRequest;
  mode: 'convert' | 'reject';
  choices: WorkOrderChoices;
  /** With the number of the work order made, after a conversion. */
  onDone: (text: string, workorder?: string) => void;
  onClose: () => void;
}

/** Converting a request into a work order, or rejecting it with a reason. */
export function DecisionDialog({ request, mode, choices, onDone, onClose }: DecisionDialogProps) {
  const t = useTranslate();
  const id = useId();
  const [reason, setReason] = useState('');
  const [maintenanceType, setMaintenanceType] = useState('CORRECTIVE');
  const [priority, setPriority] = useState(request.priority);
  const [start, setStart] = useState('');
  const [end, setEnd] = useState('');
  const [wbs, setWbs] = useState('');
  const [note, setNote] = useState('');
  const maintenance = request.workorder_type === 'MAINTENANCE';
  const n = request.number;

  const convert = async () => {
    const reply = await maintenanceApi.convertRequest(request.id, {
      maintenance_type: maintenance ? maintenanceType : null,
      planned_start_date: fromLocalInput(start),
      planned_end_date: fromLocalInput(end),
      priority,
      wbs: wbs.trim(),
      note,
    });
    return reply.workorder.workorder.number;
  };

  if (mode === 'reject') {
    return (
      <FormDialog
        title={t('Rifiuta la richiesta {n}', { n })}
        save={() => maintenanceApi.rejectRequest(request.id, reason.trim())}
        onSaved={() => onDone(t('Richiesta {n} rifiutata.', { n }))}
        onClose={onClose}
        saveLabel="Rifiuta"
        danger
        canSave={reason.trim() !== ''}
      >
        <Field label={`${t('Motivo del rifiuto')} *`} htmlFor={`${id}-reason`}>
          <textarea
            id={`${id}-reason`}
            className="input"
            rows={3}
            autoFocus
            required
            value={reason}
            onChange={(e) => setReason(e.target.value)}
          />
        </Field>
      </FormDialog>
    );
  }

  return (
    <FormDialog
      title={t('Trasforma {n} in WorkOrder', { n })}
      width={640}
      save={convert}
      onSaved={(made) =>
        onDone(t('WorkOrder {n} creato dalla richiesta {r}.', { n: made, r: n }), made)
      }
      onClose={onClose}
      saveLabel="Crea WorkOrder"
    >
      <p>
        {t(
          'Il WorkOrder nasce in Bozza sulla stessa functional location, con titolo, descrizione e richiedente della richiesta; la richiesta passa a "Trasformata".',
        )}
      </p>
      <div className="form-grid">
        {maintenance && (
          <ChoiceField
            id={`${id}-maint`}
            label={t('Tipo manutenzione')}
            span={2}
            value={maintenanceType}
            onChange={setMaintenanceType}
            choices={codeLabels('maint', choices.maintenance_types)}
          />
        )}
        <ChoiceField
          id={`${id}-priority`}
          label={t('Priorità')}
          span={2}
          value={priority}
          onChange={setPriority}
          choices={codeLabels('priority', choices.priorities)}
        />
        <PlannedDates id={id} start={start} end={end} onStart={setStart} onEnd={setEnd} span={2} />
        <Field
          label={t('WBS di progetto')}
          htmlFor={`${id}-wbs`}
          span={4}
          hint={t('Vuoto = WBS# + functional location.')}
        >
          <input
            id={`${id}-wbs`}
            className="input"
            placeholder="WBS#001212.001.002.01"
            value={wbs}
            onChange={(e) => setWbs(e.target.value)}
          />
        </Field>
        <Field label={t('Nota')} htmlFor={`${id}-note`} span={4}>
          <MarkdownField id={`${id}-note`} value={note} onChange={setNote} />
        </Field>
      </div>
    </FormDialog>
  );
}
