import { useId, useState } from 'react';
import { FormDialog } from '../core/FormDialog';
import { Field } from '../core/Field';
import { formatMoney, formatNumber } from '../core/format';
import { codeLabel, useTranslate } from '../core/lang';
import { SearchSelect } from '../core/records/SearchSelect';
import type { Component } from './api';
import { componentBody, componentDraft, componentValid, type ComponentDraft } from './rules';
import { DecimalField, NotesField, SupplierField } from './LineFields';

interface FoundItem {
  id: number;
  internal_code: string;
  name: string;
  total_stock: number | string;
  unit_cost: number | string;
  warehouse_name: string;
}

const ITEM_SEARCH = { only_active: 'true' } as const;

/** Where the component comes from: an item of the stock, or a described external material. */
function SourceFields({
  id,
  draft,
  component,
  itemHint,
  onChange: change,
  onItem: setItem,
}: {
  /** The dialog's id, that the fields' ids start with. */
  id: string;
  draft: ComponentDraft;
  component: Component | null;
  itemHint: string;
  onChange: (next: Partial<ComponentDraft>) => void;
  onItem: (item: FoundItem | null) => void;
}) {
  const t = useTranslate();
  const stock = draft.source === 'stock';
  const sourceLocked = component !== null && Number(component.quantity_used) !== 0;
  return (
    <>
      <fieldset className="field field--span-4 wo-radios">
        <legend className="field__label">{t('Provenienza')}</legend>
        <label className="check">
          <input
            type="radio"
            name={`${id}-source`}
            checked={stock}
            disabled={sourceLocked}
            onChange={() => change({ source: 'stock' })}
          />
          {t('Articolo di magazzino')}
        </label>
        <label className="check">
          <input
            type="radio"
            name={`${id}-source`}
            checked={!stock}
            disabled={sourceLocked}
            onChange={() => change({ source: 'external' })}
          />
          {t('Materiale esterno (fornitore)')}
        </label>
      </fieldset>
      {stock ? (
        <Field
          label={`${t('Articolo')} *`}
          htmlFor={`${id}-item`}
          span={4}
          // The search lists active items only; the shared select says when more match.
          hint={itemHint}
        >
          <SearchSelect<FoundItem>
            id={`${id}-item`}
            endpoint="/warehouse/items"
            params={ITEM_SEARCH}
            option={(i) => ({ value: String(i.id), label: `${i.internal_code} ${i.name}` })}
            label={t('Articolo')}
            emptyLabel="— scegli —"
            searchPlaceholder={t('es. cuscinetto')}
            current={
              component?.item_id
                ? {
                    value: String(component.item_id),
                    label: `${component.item_internal_code ?? ''} ${component.item_name ?? ''}`,
                  }
                : null
            }
            required
            value={draft.item_id}
            onChange={(value, row) => {
              setItem(row);
              change({ item_id: value });
            }}
          />
        </Field>
      ) : (
        <Field
          label={`${t('Descrizione del componente')} *`}
          htmlFor={`${id}-description`}
          span={4}
          hint={t('Materiale non gestito a magazzino: non genera movimenti di scarico.')}
        >
          <input
            id={`${id}-description`}
            className="input"
            required
            placeholder={t('es. Motore ricondizionato 5,5 kW')}
            value={draft.description}
            onChange={(e) => change({ description: e.target.value })}
          />
        </Field>
      )}
    </>
  );
}

interface ComponentDialogProps {
  procurement: string;
  component: Component | null;
  /** Sends the component; a refusal keeps the dialog open with the server's reason. */
  save: (body: Record<string, unknown>) => Promise<unknown>;
  onSaved: () => void;
  onClose: () => void;
}

export function ComponentDialog({
  procurement,
  component,
  save,
  onSaved,
  onClose,
}: ComponentDialogProps) {
  const t = useTranslate();
  const id = useId();
  const [draft, setDraft] = useState<ComponentDraft>(() => componentDraft(procurement, component));
  const [item, setItem] = useState<FoundItem | null>(null);
  const change = (next: Partial<ComponentDraft>) => setDraft((d) => ({ ...d, ...next }));
  const stock = draft.source === 'stock';
  const buy = draft.procurement === 'BUY';

  const itemHint = item
    ? [
        `Giacenza ${formatNumber(item.total_stock)}`,
        `costo ${formatMoney(item.unit_cost)}`,
        item.warehouse_name,
      ].join(' · ')
    : t("Il costo unitario viene proposto dall'articolo.");
  const title = `${component ? t('Modifica componente') : t('Nuovo componente')} — ${codeLabel('tab', buy ? 'buy' : 'produce')}`;

  return (
    <FormDialog
      title={title}
      width={640}
      save={() => save(componentBody(draft, component))}
      onSaved={onSaved}
      onClose={onClose}
      saveLabel={component ? 'Salva' : 'Aggiungi'}
      canSave={componentValid(draft)}
    >
      <div className="form-grid">
        <SourceFields
          id={id}
          draft={draft}
          component={component}
          itemHint={itemHint}
          onChange={change}
          onItem={setItem}
        />
        <SupplierField
          id={`${id}-supplier`}
          label={t('Fornitore')}
          span={4}
          hint={
            buy
              ? t('Risorsa di tipo Supplier (Anagrafica → Risorse).')
              : t('Di norma vuoto per un componente prodotto internamente.')
          }
          value={draft.supplier_id}
          onChange={(supplier_id) => change({ supplier_id })}
        />
        <DecimalField
          id={`${id}-required`}
          label={`${t('Quantità richiesta')} *`}
          required
          value={draft.quantity_required}
          onChange={(quantity_required) => change({ quantity_required })}
        />
        <DecimalField
          id={`${id}-used`}
          label={t('Quantità usata')}
          span={3}
          hint={
            stock
              ? t(
                  "Il delta genera lo scarico/reso; alla chiusura dell'esecuzione il residuo viene scaricato da solo.",
                )
              : undefined
          }
          value={draft.quantity_used}
          onChange={(quantity_used) => change({ quantity_used })}
        />
        <DecimalField
          id={`${id}-cost`}
          label={t('Costo unitario')}
          span={2}
          hint={stock ? t("Vuoto = costo dell'articolo.") : t("Prezzo d'acquisto dal fornitore.")}
          placeholder={item ? String(item.unit_cost) : '0'}
          value={draft.unit_cost}
          onChange={(unit_cost) => change({ unit_cost })}
        />
        <DecimalField
          id={`${id}-price`}
          label={t('Prezzo di vendita un.')}
          span={2}
          value={draft.unit_selling_price}
          onChange={(unit_selling_price) => change({ unit_selling_price })}
        />
        <Field label={t('Dettaglio')} htmlFor={`${id}-detail`} span={4}>
          <textarea
            id={`${id}-detail`}
            className="input"
            rows={2}
            placeholder={t('specifiche, posizione, ecc.')}
            value={draft.detailed_description}
            onChange={(e) => change({ detailed_description: e.target.value })}
          />
        </Field>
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
