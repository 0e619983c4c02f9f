// What every document list asks the server besides its kind's own filters.
import { translate } from '../lang';
import { choiceLabel, type Choices } from './kind';

/** The statuses a list hides while its status filter is empty. */
const HIDDEN_BY_DEFAULT = ['CANCELLED'];

function hiddenOf(statuses: Choices): string[] {
  return HIDDEN_BY_DEFAULT.filter((code) => statuses.some(([c]) => c === code));
}

/** The chosen statuses, or while none is chosen the exclusion of the hidden ones. */
export function statusParams(statuses: Choices, chosen: readonly string[]) {
  return {
    status: chosen.join(','),
    exclude_status: chosen.length === 0 ? hiddenOf(statuses).join(',') : undefined,
  };
}

/** The status filter's text while nothing is chosen: what the list hides meanwhile. */
export function statusFilterEmpty(statuses: Choices): string {
  const hidden = hiddenOf(statuses);
  if (hidden.length === 0) return translate('Tutti gli stati');
  return translate('Stati: tutti tranne {x}', {
    x: hidden.map((code) => choiceLabel(statuses, code)).join(', '),
  });
}
