import type { ReactNode } from 'react';
import { errorText } from '../api';
import { formatDate, formatMoney, formatTotal } from '../format';
import { useTranslate } from '../lang';
import { MessageLine, type Message } from '../MessageLine';
import { PaneHandle } from '../PaneHandle';
import { MoreRows } from '../records/RecordList';
import { RecordToolbar } from '../records/RecordToolbar';
import type { PagedList } from '../records/usePagedList';
import type { DocumentHeader } from './api';
import { partyNameField, type DocumentKind } from './kind';
import './business-documents.css';

interface DocumentListProps<Row extends DocumentHeader> {
  kind: DocumentKind;
  list: PagedList<Row>;
  search: string;
  onSearch: (text: string) => void;
  /** The kind's own filters, after the search. */
  filters: ReactNode;
  /** The kind's own list actions, before "new" ("Da riordino"). */
  extra?: ReactNode;
  /** Absent without the create permission. */
  onNew?: () => void;
  selectedId: number | null;
  onPick: (row: Row) => void;
  /** The status badges of a row. */
  badges: (row: Row) => ReactNode;
  message: Message | null;
  /** The right pane: a form, a document, or what to do. */
  children: ReactNode;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The documents of one kind on the left, with search and filters; the open one on the right. */
export function DocumentList<Row extends DocumentHeader>(p: DocumentListProps<Row>) {
  const t = useTranslate();
  const { kind, list } = p;
  const loadedOnce = list.rows.length > 0 || !list.loading;
  return (
    <div className="stack">
      <RecordToolbar
        search={{
          value: p.search,
          onChange: p.onSearch,
          placeholder: kind.searchPlaceholder ?? 'Cerca numero, titolo, cliente…',
        }}
        filters={p.filters}
        extra={p.extra}
        onRefresh={() => void list.reload()}
        onNew={p.onNew}
        newLabel={t('Nuovo')}
      />
      <MessageLine message={p.message} />
      {list.error !== undefined && (
        <MessageLine message={{ ok: false, text: errorText(list.error) }} />
      )}
      <div className="split">
        <aside className="split__pane" aria-label={t(kind.plural)}>
          <p className="record-list__count text-muted" role="status">
            {loadedOnce
              ? t('{n} risultati', {
                  n: formatTotal(list.total ?? list.rows.length, list.totalExact),
                })
              : t('Caricamento…')}
          </p>
          {loadedOnce && list.rows.length === 0 ? (
            <p className="text-muted">{t('Nessun documento.')}</p>
          ) : (
            <ul className="item-list" aria-label={t(kind.plural)}>
              {list.rows.map((row) => {
                const party = text(row[partyNameField(kind)]);
                const selected = row.id === p.selectedId;
                const classes = ['item-list__row'];
                if (selected) classes.push('is-selected');
                if (row.deleted) classes.push('doc-row--deleted');
                return (
                  <li key={row.id}>
                    <button
                      type="button"
                      className={classes.join(' ')}
                      aria-current={selected ? 'true' : undefined}
                      onClick={() => p.onPick(row)}
                    >
                      <span className="item-list__head">
                        <span className="mono">{text(row[kind.numberField])}</span>
                        <span className="row wo-badges">{p.badges(row)}</span>
                      </span>
                      <span>{text(row.title) || party}</span>
                      <span className="item-list__head text-muted">
                        <span>
                          {[party, formatDate(text(row[kind.dateField]))]
                            .filter((part) => part !== '')
                            .join(' · ')}
                        </span>
                        <span>{formatMoney(row.total_with_vat as string | number | null)}</span>
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          <MoreRows list={list} />
        </aside>
        <PaneHandle paneId={kind.paneId} />
        <section className="split__detail stack">{p.children}</section>
      </div>
    </div>
  );
}
