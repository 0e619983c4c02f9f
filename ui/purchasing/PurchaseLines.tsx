import type { Body } from '../core/business-documents/api';
import type { DocumentKind, DocumentLine, LineForm } from '../core/business-documents/kind';
import { LineEditor, type ItemSource, type LineShape } from '../core/business-documents/LineEditor';
import { useTranslate } from '../core/lang';
import { userCan, useSession } from '../core/session';
import { purchasingApi, type PurchaseDetail, type PurchasingChoices } from './api';
import { newPurchaseLine, purchaseItemHit, purchaseLineBody } from './rules';

interface PurchaseLinesProps {
  kind: DocumentKind;
  detail: PurchaseDetail;
  choices: PurchasingChoices;
  editable: boolean;
  onSave: (line: DocumentLine | null, body: Body) => Promise<unknown>;
  onRemove: (line: DocumentLine) => void;
}

function ItemLink({
  form,
  unlink,
  searchable,
}: {
  form: LineForm;
  unlink: () => void;
  searchable: boolean;
}) {
  const t = useTranslate();
  // Without the items' permission the search is not offered: the line is written by hand.
  if (form.item_id === '' && form.line_type === 'COMPONENT' && !searchable)
    return (
      <p className="text-muted">
        {t(
          "La ricerca degli articoli di magazzino richiede il permesso di visualizzare gli articoli: descrivi l'articolo a mano.",
        )}
      </p>
    );
  if (form.item_id === '') return null;
  return (
    <p className="text-muted">
      {t("Collegato all'articolo di magazzino #{id}.", { id: form.item_id })}{' '}
      <button type="button" className="link" onClick={unlink}>
        {t('scollega')}
      </button>
    </p>
  );
}

/** The "Righe" tab of a purchasing document. */
export function PurchaseLines(p: PurchaseLinesProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const sources: ItemSource[] = userCan(user, 'warehouse.item.read')
    ? [async (q) => (await purchasingApi.warehouseItems(q)).map(purchaseItemHit)]
    : [];
  const shape: LineShape = {
    newLine: newPurchaseLine,
    body: purchaseLineBody,
    units: p.choices.units_of_measure,
    neededBy: p.kind.id === 'request',
    received: p.kind.id === 'order',
    pricePlaceholder: t('costo art.'),
    defaultRate: 'default',
  };
  return (
    <LineEditor
      lines={p.detail.lines}
      editable={p.editable}
      lineTypes={p.choices.line_types}
      vatRates={p.choices.vat_rates}
      defaultVat={p.detail.header.vat_rate}
      shape={shape}
      search={sources.length > 0 ? { label: t('Cerca articolo di magazzino'), sources } : undefined}
      note={(form, unlink) => (
        <ItemLink form={form} unlink={unlink} searchable={sources.length > 0} />
      )}
      onSave={p.onSave}
      onRemove={p.onRemove}
    />
  );
}
