import { choiceLabel, type DocumentKind } from '../core/business-documents/kind';
import { StatusBadge } from '../core/StatusBadge';
import type { SalesChoices, SalesHeader } from './api';

/** A document's state and, for an order, its added statuses with their notes as titles. */
export function StatusBadges({
  row,
  kind,
  choices,
}: {
  row: SalesHeader;
  kind: DocumentKind;
  choices: SalesChoices;
}) {
  const extras = choices.sales_order_extra_statuses;
  return (
    <>
      <StatusBadge
        family="sales"
        code={row.status}
        label={choiceLabel(choices[kind.statusChoice], row.status)}
      />
      {kind.id === 'order' &&
        (row.extra_statuses ?? [])
          .filter((code) => code !== 'DELETED')
          .map((code) => (
            <span key={code} title={row.extra_status_notes?.[code]?.note || undefined}>
              <StatusBadge family="extra" code={code} label={choiceLabel(extras, code)} />
            </span>
          ))}
    </>
  );
}
