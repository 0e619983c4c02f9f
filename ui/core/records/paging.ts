// Lists come from the server a page at a time: the reply's headers say how many rows match in all
// (X-Total-Count) and where the next page starts (X-Next-Cursor, only when more rows follow). The
// total costs the server a pass over the matching rows, so it is asked for ("count") only with the
// first page a screen shows, and beyond a bound the server counts no further: it sends the bound
// with X-Total-Count-Exact: false, and screens say "oltre" that figure.
import { apiReply, queryString, type QueryValue } from '../api';

/** Rows a list asks for at a time, the server's own default. */
export const PAGE_SIZE = 300;
/** The most rows the server sends in one reply. */
export const MAX_PAGE = 1000;
/** Pages read at most when a whole list is needed (an export): 200,000 rows. */
export const MAX_PAGES = 200;

export type ListParams = Readonly<Record<string, QueryValue>>;

export interface Page<Row> {
  rows: Row[];
  /** Rows matching over all pages; null when the server does not say. */
  total: number | null;
  /** False when `total` is only the bound the server counted to: more rows than that match. */
  totalExact: boolean;
  /** Where the next page starts; null when every row is here. */
  next: string | null;
}

/** The endpoint with the parameters added to any it already carries. */
export function listPath(endpoint: string, params: ListParams): string {
  const query = queryString(params);
  if (query === '') return endpoint;
  return endpoint.includes('?') ? `${endpoint}&${query.slice(1)}` : `${endpoint}${query}`;
}

export async function fetchPage<Row>(
  endpoint: string,
  params: ListParams,
  cursor: string | null = null,
  limit = PAGE_SIZE,
  count = cursor === null,
): Promise<Page<Row>> {
  const { body, headers } = await apiReply<Row[] | null>(
    'GET',
    listPath(endpoint, { ...params, limit, cursor, count: count || null }),
  );
  const total = Number.parseInt(headers.get('X-Total-Count') ?? '', 10);
  return {
    rows: Array.isArray(body) ? body : [],
    total: Number.isFinite(total) ? total : null,
    totalExact: headers.get('X-Total-Count-Exact') !== 'false',
    next: headers.get('X-Next-Cursor') || null,
  };
}

/** The page shown with the next one appended; the same search and filters go with the cursor. */
export async function nextPage<Row>(
  endpoint: string,
  params: ListParams,
  page: Page<Row>,
): Promise<Page<Row>> {
  if (page.next === null) return page;
  const more = await fetchPage<Row>(endpoint, params, page.next);
  const rows = [...page.rows, ...more.rows];
  // Once every row is here their number is the count, whatever bound the first page said.
  if (more.next === null && !page.totalExact && more.total === null)
    return { rows, total: rows.length, totalExact: true, next: null };
  const total = more.total === null ? { total: page.total, totalExact: page.totalExact } : more;
  return { rows, total: total.total, totalExact: total.totalExact, next: more.next };
}

/** Every matching row, in the largest pages the server gives (for exports). */
export async function fetchAll<Row>(endpoint: string, params: ListParams): Promise<Row[]> {
  let page = await fetchPage<Row>(endpoint, params, null, MAX_PAGE, false);
  const rows = [...page.rows];
  for (let read = 1; page.next !== null; read++) {
    if (read === MAX_PAGES) {
      throw new Error(
        `Troppe righe (oltre ${MAX_PAGES * MAX_PAGE}): restringi la ricerca e riprova.`,
      );
    }
    page = await fetchPage<Row>(endpoint, params, page.next, MAX_PAGE, false);
    rows.push(...page.rows);
  }
  return rows;
}
