// A server list on screen: the first page for the current search and filters, more on request,
// the count of all matching rows, and a reload that keeps as many rows as were shown.
import { useLoad } from '../load';
import {
  fetchAll,
  fetchPage,
  listPath,
  MAX_PAGE,
  nextPage,
  PAGE_SIZE,
  type ListParams,
  type Page,
} from './paging';

export interface PagedList<Row> {
  rows: Row[];
  /** Rows matching over all pages; null when the server does not say. */
  total: number | null;
  /** False when `total` is a bound: more rows than that match. */
  totalExact: boolean;
  /** More rows follow those shown. */
  hasMore: boolean;
  loading: boolean;
  error: unknown;
  /** Appends the next page. */
  more: () => void;
  reload: () => Promise<Row[] | undefined>;
  /** Every matching row, for an export. */
  all: () => Promise<Row[]>;
  /** Whether the screen is still open: for the replies of actions. */
  open: () => boolean;
}

type Shown<Row> = Page<Row> & { path: string };

/**
 * `tick` is the live-update count of the collection: when it moves, the list loads again. A list
 * that is not `enabled` (hidden behind another view of the same rows) loads nothing meanwhile.
 */
export function usePagedList<Row>(
  endpoint: string,
  params: ListParams,
  tick = 0,
  enabled = true,
): PagedList<Row> {
  const path = listPath(endpoint, params);
  const load = useLoad<Shown<Row>>(enabled ? `${path}#${tick}` : null, async (shown) => {
    // A reload of the same search keeps the rows the user had brought in, up to one full reply.
    const count = shown?.path === path ? shown.rows.length : 0;
    const limit = Math.min(MAX_PAGE, Math.max(PAGE_SIZE, count));
    return { ...(await fetchPage<Row>(endpoint, params, null, limit)), path };
  });
  const page = load.data;
  return {
    rows: page?.rows ?? [],
    total: page?.total ?? null,
    totalExact: page?.totalExact ?? true,
    hasMore: (page?.next ?? null) !== null,
    loading: load.loading,
    error: load.error,
    more: () => void load.extend(async (p) => ({ ...(await nextPage(endpoint, params, p)), path })),
    reload: async () => (await load.reload())?.rows,
    all: () => fetchAll<Row>(endpoint, params),
    open: load.open,
  };
}
