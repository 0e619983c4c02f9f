// The audit screen's plain rules: periods as the server reads them, and pages.

export const PAGE_SIZE = 50;

function localDay(day: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

/** "From day D": the local midnight that starts D, as an instant. */
export function dayStart(day: string): string {
  const date = localDay(day);
  return date ? date.toISOString() : '';
}

/** "To day D": the last second of D in local time, as an instant. */
export function dayEnd(day: string): string {
  const date = localDay(day);
  if (!date) return '';
  date.setHours(23, 59, 59, 0);
  return date.toISOString();
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}

/** A calendar date (UTC) some days before the given instant, as "YYYY-MM-DD". */
export function utcDay(now: Date, daysBefore = 0): string {
  return new Date(now.getTime() - daysBefore * 86_400_000).toISOString().slice(0, 10);
}

/** The rows of a before/after table: every field of either side, sorted by name. */
export function stateRows(
  before: Record<string, unknown> | null,
  after: Record<string, unknown> | null,
): Array<{ field: string; before: unknown; after: unknown }> {
  const fields = new Set([...Object.keys(before ?? {}), ...Object.keys(after ?? {})]);
  return [...fields]
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .map((field) => ({ field, before: before?.[field], after: after?.[field] }));
}
