// The sales screen's own rules: what the lists ask, how the picks read, what an order's state
// allows here. Amounts and transitions stay the server's.
import type { ItemHit } from '../core/business-documents/LineEditor';
import type { Choices, DocumentKind } from '../core/business-documents/kind';
import { statusFilterEmpty, statusParams } from '../core/business-documents/list';
import type { Ask, MoreQuestions } from '../core/business-documents/status';
import { formatNumber } from '../core/format';
import { translate } from '../core/lang';
import type { ListParams } from '../core/records/paging';
import type { PaymentTerm, SalesHeader, WarehouseItem } from './api';

export interface ListFilter {
  q: string;
  status: readonly string[];
  /** Orders only. */
  extra: readonly string[];
  deleted: boolean;
  /** Quotes only. */
  latest: boolean;
}

export function listParams(kind: DocumentKind, statuses: Choices, f: ListFilter): ListParams {
  const params: Record<string, string | number | boolean | undefined> = {
    q: f.q,
    ...statusParams(statuses, f.status),
    include_deleted: f.deleted || undefined,
    limit: 300,
  };
  if (kind.id === 'order') {
    params.extra_status = f.extra.join(',');
    if (f.extra.length === 0) params.exclude_extra_status = 'CANCELLED';
  }
  if (kind.id === 'quote' && f.latest) params.only_latest = true;
  return params;
}

export { statusFilterEmpty };

export function extrasOf(header: SalesHeader): string[] {
  return header.extra_statuses ?? [];
}

/** An order that takes no conversions: deleted, cancelled, or carrying the added CANCELLED. */
export function isFrozen(header: SalesHeader): boolean {
  return (
    header.deleted === true ||
    header.status === 'CANCELLED' ||
    extrasOf(header).includes('CANCELLED')
  );
}

export interface ExtraBadge {
  code: string;
  set: boolean;
  enabled: boolean;
}

/** The added statuses an order offers now, or carries: DELETED is never one of them. */
export function extraBadges(
  header: SalesHeader,
  allowed: readonly string[],
  all: Choices,
  canUpdate: boolean,
): ExtraBadge[] {
  const set = extrasOf(header);
  const cancelled = set.includes('CANCELLED');
  return all
    .map(([code]) => code)
    .filter((code) => code !== 'DELETED' && (allowed.includes(code) || set.includes(code)))
    .map((code) => {
      const isSet = set.includes(code);
      return {
        code,
        set: isSet,
        enabled: canUpdate && header.deleted !== true && (isSet || !cancelled),
      };
    });
}

/** Completing an order may unload its item lines from a warehouse the user names. */
export function orderQuestions(canMoveStock: boolean): MoreQuestions {
  return async (target: string, ask: Ask) => {
    if (target !== 'COMPLETED' || !canMoveStock) return {};
    const unload = await ask.confirm({
      title: translate('Scaricare dal magazzino?'),
      message: translate('Le righe con articolo escono dal magazzino (movimenti OUT).'),
      confirmLabel: translate('Scarica'),
      cancelLabel: translate('Completa senza scaricare'),
    });
    if (!unload) return {};
    const warehouse = await ask.pick<{ id: number; name: string }>({
      title: translate('Magazzino di prelievo'),
      label: translate('Magazzino'),
      endpoint: '/warehouse/warehouses',
      option: (w) => ({ value: String(w.id), label: w.name }),
      confirmLabel: translate('Completa e scarica'),
    });
    if (warehouse === null) return null;
    return { stock_out: true, warehouse_id: Number(warehouse) };
  };
}

/** "30 gg FM": a term in a select. */
export function paymentTermLabel(term: PaymentTerm): string {
  const values = { name: term.name, days: term.days };
  return term.end_of_month
    ? translate('{name} ({days} gg FM)', values)
    : translate('{name} ({days} gg)', values);
}

/** A warehouse item makes the line a component of it; the price typed stays. */
export function warehouseHit(item: WarehouseItem): ItemHit {
  return {
    key: `w${item.id}`,
    label: translate('Magazzino · {code} {name} (giac. {stock})', {
      code: item.internal_code,
      name: item.name,
      stock: formatNumber(item.total_stock),
    }),
    apply: (form) => ({
      ...form,
      item_id: String(item.id),
      description: item.name,
      line_type: 'COMPONENT',
    }),
  };
}
