import { useState } from 'react';
import type { Body } from '../core/business-documents/api';
import type { DocumentLine, LineForm } from '../core/business-documents/kind';
import { LineEditor, type ItemSource } from '../core/business-documents/LineEditor';
import { useTranslate } from '../core/lang';
import { userCan, useSession } from '../core/session';
import { salesApi, type SalesChoices, type SalesDetail } from './api';
import { warehouseHit } from './rules';
import { WorkOrderLinesDialog } from './WorkOrderLinesDialog';

interface SalesLinesProps {
  detail: SalesDetail;
  choices: SalesChoices;
  editable: boolean;
  onSave: (line: DocumentLine | null, body: Body) => Promise<unknown>;
  onRemove: (line: DocumentLine) => void;
  onFromWorkOrders: (components: number[], services: number[]) => Promise<void>;
}

function LineOrigin({ form, unlink }: { form: LineForm; unlink: () => void }) {
  const t = useTranslate();
  const origin =
    form.workorder_component_id !== ''
      ? t('Riga presa da un componente di WorkOrder.')
      : form.workorder_service_id !== ''
        ? t("Riga presa da un'operazione di WorkOrder.")
        : null;
  const item =
    form.item_id !== ''
      ? t('articolo di magazzino #{id}', { id: form.item_id })
      : form.price_list_item_id !== ''
        ? t('articolo di listino #{id}', { id: form.price_list_item_id })
        : null;
  return (
    <>
      {origin && <p className="text-muted">{origin}</p>}
      {item && (
        <p className="text-muted">
          {t('Collegato a {item}.', { item })}{' '}
          <button type="button" className="link" onClick={unlink}>
            {t('scollega')}
          </button>
        </p>
      )}
    </>
  );
}

/** The "Righe" tab of a quote or an order. */
export function SalesLines(p: SalesLinesProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [picking, setPicking] = useState(false);
  // Items are searched in the warehouse, for a user who may read it; price lists are not kept yet.
  const warehouse = userCan(user, 'warehouse.item.read');
  const sources: ItemSource[] = [];
  if (warehouse) sources.push(async (q) => (await salesApi.warehouseItems(q)).map(warehouseHit));
  const searchLabel = t('Cerca in magazzino');
  const header = p.detail.header;

  return (
    <>
      <LineEditor
        lines={p.detail.lines}
        editable={p.editable}
        lineTypes={p.choices.line_types}
        vatRates={p.choices.vat_rates}
        defaultVat={header.vat_rate}
        search={sources.length > 0 ? { label: searchLabel, sources } : undefined}
        note={(form, unlink) => <LineOrigin form={form} unlink={unlink} />}
        tools={
          userCan(user, 'workorder.workorder.read') && (
            <div>
              <button
                type="button"
                className="btn"
                title={t('Aggiungi componenti e operazioni di uno o più WorkOrder')}
                onClick={() => setPicking(true)}
              >
                {t('Da WorkOrder…')}
              </button>
            </div>
          )
        }
        onSave={p.onSave}
        onRemove={p.onRemove}
      />
      {picking && (
        <WorkOrderLinesDialog
          workorderId={header.workorder_id ?? null}
          lines={p.detail.lines}
          onSend={p.onFromWorkOrders}
          onClose={() => setPicking(false)}
        />
      )}
    </>
  );
}
