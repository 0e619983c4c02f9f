// A record list: the shared toolbar, the outcome of the last action, an open form, how many rows
// match, the rows, and more of them on request. Nothing is cut without saying so.
import type { ReactNode } from 'react';
import { errorText } from '../api';
import { DataTable, type Column } from '../DataTable';
import { formatNumber, formatTotal } from '../format';
import { translate, useTranslate } from '../lang';
import { MessageLine, type Message } from '../MessageLine';
import { RecordToolbar, type RecordToolbarProps } from './RecordToolbar';
import type { PagedList } from './usePagedList';

/**
 * "300 di 1.000 righe" while more follow, "1.000 righe" when all are shown, "300 di oltre 1.000
 * righe" when the total is only the bound the server counted to.
 */
export function countText(
  shown: number,
  total: number | null,
  hasMore: boolean,
  /** The list's `totalExact`: asked of every caller, so that none shows a bound as a count. */
  exact: boolean,
): string {
  const all = total ?? shown;
  const rows = translate(all === 1 && exact ? 'riga' : 'righe');
  if (shown < all || hasMore || !exact)
    return `${formatNumber(shown)} ${translate('di')} ${formatTotal(all, exact)} ${rows}`;
  return `${formatNumber(all)} ${rows}`;
}

/** The next page of a list on request, shown while more rows follow. */
export function MoreRows({
  list,
  className = '',
}: {
  list: Pick<PagedList<unknown>, 'hasMore' | 'loading' | 'more'>;
  className?: string;
}) {
  if (!list.hasMore) return null;
  return (
    <button
      type="button"
      className={className ? `btn ${className}` : 'btn'}
      disabled={list.loading}
      onClick={list.more}
    >
      {translate('Mostra altre righe')}
    </button>
  );
}

interface RecordListProps<Row> {
  list: PagedList<Row>;
  toolbar: RecordToolbarProps;
  columns: readonly Column<Row>[];
  rowKey: (row: Row, index: number) => string | number;
  empty: string;
  actions?: (row: Row) => ReactNode;
  message?: Message | null;
  hint?: string;
  /** The open form, between the toolbar and the rows. */
  children?: ReactNode;
}

export function RecordList<Row>({
  list,
  toolbar,
  columns,
  rowKey,
  empty,
  actions,
  message,
  hint,
  children,
}: RecordListProps<Row>) {
  const t = useTranslate();
  const loadedOnce = list.rows.length > 0 || !list.loading;
  return (
    <div className="stack record-list">
      <RecordToolbar {...toolbar} />
      {hint && <p className="lookup__hint">{t(hint)}</p>}
      <MessageLine message={message ?? null} />
      {list.error !== undefined && (
        <MessageLine message={{ ok: false, text: errorText(list.error) }} />
      )}
      {children}
      <p className="record-list__count text-muted" role="status">
        {loadedOnce
          ? countText(list.rows.length, list.total, list.hasMore, list.totalExact)
          : t('Caricamento…')}
      </p>
      {loadedOnce && (
        <DataTable
          columns={columns}
          rows={list.rows}
          rowKey={rowKey}
          empty={empty}
          actions={actions}
        />
      )}
      <MoreRows list={list} className="record-list__more" />
    </div>
  );
}
