// A choice among a long server list: a search field and a select of what the server found for it.
// The search runs on the server, so every row can be reached; the count says when more match than
// are listed.
import { useId, useMemo, useState } from 'react';
import { formatNumber, formatTotal } from '../format';
import { useTranslate } from '../lang';
import type { ListParams } from './paging';
import { useDebounced } from './useDebounced';
import { usePagedList } from './usePagedList';

export interface SelectOption {
  value: string;
  label: string;
}

interface SearchSelectProps<Row> {
  endpoint: string;
  /** Fixed filters sent with every search. */
  params: ListParams;
  option: (row: Row) => SelectOption;
  value: string;
  /** With the row chosen, when it is among those found (null for "none" and kept choices). */
  onChange: (value: string, row: Row | null) => void;
  /** The select's accessible name. */
  label: string;
  /** The first entry, for "none chosen". */
  emptyLabel: string;
  searchPlaceholder: string;
  /** The record's current choice, listed even when the search does not find it. */
  current?: SelectOption | null;
  required?: boolean;
  disabled?: boolean;
  id?: string;
}

export function SearchSelect<Row>(p: SearchSelectProps<Row>) {
  const t = useTranslate();
  const searchId = useId();
  const [search, setSearch] = useState('');
  const q = useDebounced(search.trim());
  const { endpoint, params } = p;
  const query = useMemo(() => ({ ...params, q }), [params, q]);
  const list = usePagedList<Row>(endpoint, query);
  // The choice made from an earlier search stays listed while the search moves on.
  const [chosen, setChosen] = useState<SelectOption | null>(null);
  const options = list.rows.map(p.option);
  const listed = (o: SelectOption | null | undefined): o is SelectOption =>
    !!o && !options.some((x) => x.value === o.value);
  const kept = [p.current, chosen?.value === p.value ? chosen : null].filter(listed);
  const extra = kept.filter((o, i) => kept.findIndex((x) => x.value === o.value) === i);
  const more = list.hasMore || (list.total !== null && list.total > options.length);

  return (
    <div className="search-select">
      <div className="row">
        <input
          id={searchId}
          className="input search-select__search"
          aria-label={t('{x}: cerca', { x: t(p.label) })}
          placeholder={t(p.searchPlaceholder)}
          value={search}
          disabled={p.disabled}
          onChange={(e) => setSearch(e.target.value)}
        />
        <select
          id={p.id}
          className="input"
          aria-label={t(p.label)}
          required={p.required}
          disabled={p.disabled}
          value={p.value}
          onChange={(e) => {
            const value = e.target.value;
            setChosen([...extra, ...options].find((o) => o.value === value) ?? null);
            const row = list.rows.find((r) => p.option(r).value === value) ?? null;
            p.onChange(value, value === '' ? null : row);
          }}
        >
          <option value="">{t(p.emptyLabel)}</option>
          {extra.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </div>
      {more && (
        <p className="field__hint" role="status">
          {t('Elencati {n} di {total}: scrivi per cercare gli altri.', {
            n: formatNumber(options.length),
            total: formatTotal(list.total ?? options.length, list.totalExact),
          })}
        </p>
      )}
    </div>
  );
}
