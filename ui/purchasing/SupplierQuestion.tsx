// The supplier a request's quote or order goes to, picked from the suppliers' list.
import { askPick } from '../core/ask';
import { translate } from '../core/lang';
import type { Supplier } from './api';
import { supplierOption } from './rules';

/** Resolves with the supplier's resource id, or null when the user cancelled. */
export async function askSupplier(question: {
  title: string;
  confirmLabel: string;
}): Promise<number | null> {
  const chosen = await askPick<Supplier>({
    ...question,
    label: translate('Fornitore'),
    endpoint: '/purchasing/suppliers',
    option: (s) => ({ value: String(s.resource_id), label: supplierOption(s) }),
  });
  return chosen === null ? null : Number(chosen);
}
