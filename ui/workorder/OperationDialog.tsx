import { useId, useState } from 'react';
import { FormDialog } from '../core/FormDialog';
import { Field } from '../core/Field';
import { codeLabel, useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { workorderApi, type Operation } from './api';
import { operationBody, operationDraft, personName, type OperationDraft } from './rules';
import { DecimalField, NotesField, SupplierField } from './LineFields';

interface OperationDialogProps {
  kind: string;
  operation: Operation | null;
  /** Sends the operation; a refusal keeps the dialog open with the server's reason. */
  save: (body: Record<string, unknown>) => Promise<unknown>;
  onSaved: () => void;
  onClose: () => void;
}

export function OperationDialog({ kind, operation, save, onSaved, onClose }: OperationDialogProps) {
  const t = useTranslate();
  const id = useId();
  const persons = useLoad('asset/resources?type_id=RTYPE001', workorderApi.persons).data ?? [];
  const [draft, setDraft] = useState<OperationDraft>(() => operationDraft(kind, operation));
  const change = (next: Partial<OperationDraft>) => setDraft((d) => ({ ...d, ...next }));
  const purchased = draft.service_kind === 'PURCHASED';

  const title = `${operation ? t('Modifica operazione') : t('Nuova operazione')} — ${codeLabel('tab', purchased ? 'buy' : 'produce')}`;

  return (
    <FormDialog
      title={title}
      width={600}
      save={() => save(operationBody(draft, operation))}
      onSaved={onSaved}
      onClose={onClose}
      saveLabel={operation ? 'Salva' : 'Aggiungi'}
      canSave={draft.description.trim() !== ''}
    >
      <div className="form-grid">
        <fieldset className="field field--span-4 wo-radios">
          <legend className="field__label">{t("Natura dell'operazione")}</legend>
          {(['RENDERED', 'PURCHASED'] as const).map((code) => (
            <label key={code} className="check">
              <input
                type="radio"
                name={`${id}-kind`}
                checked={draft.service_kind === code}
                onChange={() => change({ service_kind: code })}
              />
              {`${codeLabel('kind', code)} (${codeLabel('tab', code === 'RENDERED' ? 'produce' : 'buy')})`}
            </label>
          ))}
          <div className="field__hint">
            {t(
              "Effettuata: la esegue il tuo personale ed entra nel preventivo/ordine di vendita. Acquistata: la compri da un fornitore ed entra nella richiesta d'acquisto.",
            )}
          </div>
        </fieldset>
        <Field label={`${t('Descrizione')} *`} htmlFor={`${id}-description`} span={4}>
          <input
            id={`${id}-description`}
            className="input"
            required
            placeholder={t('es. Smontaggio e rimontaggio pompa')}
            value={draft.description}
            onChange={(e) => change({ description: e.target.value })}
          />
        </Field>
        <Field
          label={t('Dettaglio')}
          htmlFor={`${id}-detail`}
          span={4}
          hint={t(
            'Testo libero su più righe: si apre dalla riga in scheda e compare nelle stampe.',
          )}
        >
          <textarea
            id={`${id}-detail`}
            className="input"
            rows={2}
            value={draft.detailed_description}
            onChange={(e) => change({ detailed_description: e.target.value })}
          />
        </Field>
        <Field
          label={t('Assegnato a')}
          htmlFor={`${id}-assigned`}
          span={2}
          hint={t("Persona interna che esegue l'operazione.")}
        >
          <select
            id={`${id}-assigned`}
            className="input"
            value={draft.assigned_to_id}
            onChange={(e) => change({ assigned_to_id: e.target.value })}
          >
            <option value="">—</option>
            {persons.map((p) => (
              <option key={p.id} value={String(p.id)}>
                {personName(p)}
              </option>
            ))}
          </select>
        </Field>
        <SupplierField
          id={`${id}-supplier`}
          label={purchased ? `${t('Fornitore')} *` : t('Fornitore')}
          span={2}
          hint={t('Ditta esterna che fornisce la prestazione (risorsa Supplier).')}
          required={purchased}
          value={draft.supplier_id}
          onChange={(supplier_id) => change({ supplier_id })}
        />
        <DecimalField
          id={`${id}-cost`}
          label={t('Costo')}
          span={2}
          hint={
            purchased
              ? t("Prezzo del fornitore: diventa il prezzo della riga d'acquisto.")
              : t('Costo interno.')
          }
          value={draft.cost}
          onChange={(cost) => change({ cost })}
        />
        <DecimalField
          id={`${id}-price`}
          label={t('Prezzo di vendita')}
          span={2}
          hint={
            purchased
              ? t('Eventuale riaddebito al cliente.')
              : t('Importo riportato in preventivo/ordine di vendita.')
          }
          value={draft.selling_price}
          onChange={(selling_price) => change({ selling_price })}
        />
        <NotesField
          id={`${id}-notes`}
          label={t('Note')}
          value={draft.notes}
          onChange={(notes) => change({ notes })}
        />
      </div>
    </FormDialog>
  );
}
