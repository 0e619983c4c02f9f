// The work orders that the document forms of later modules (sales, purchasing) offer in their
// "WorkOrder" selector: the newest ones the list gives, plus the one the document already names,
// so that an older link is shown as it is and never looks empty.
import { apiRequest } from '../core/api';

export interface WorkOrderOption {
  id: number;
  number: string;
  title: string;
}

/** How many of the newest work orders a selector lists. */
export const WORK_ORDER_OPTIONS = 300;

export const loadWorkOrderOptions = () =>
  apiRequest<WorkOrderOption[]>('GET', `/workorder/workorders?limit=${WORK_ORDER_OPTIONS}`);

/** The selector's [value, label] pairs; `header` is the document's, whose work order is kept. */
export function workOrderChoices(
  options: readonly WorkOrderOption[],
  header: Readonly<Record<string, unknown>> | null | undefined,
): [string, string][] {
  const choices: [string, string][] = options.map((w) => [String(w.id), `${w.number} ${w.title}`]);
  const id = header?.workorder_id;
  if (typeof id === 'number' && !options.some((w) => w.id === id)) {
    const number = header?.workorder_number;
    choices.push([String(id), typeof number === 'string' && number ? number : `#${id}`]);
  }
  return choices;
}

/** Said under the selector when the list stopped at its limit: older work orders are not in it. */
export function workOrderOptionsNote(options: readonly WorkOrderOption[]): string | null {
  return options.length >= WORK_ORDER_OPTIONS
    ? `Sono elencati i ${WORK_ORDER_OPTIONS} WorkOrder più recenti.`
    : null;
}
