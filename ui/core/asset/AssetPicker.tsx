import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { X } from 'lucide-react';
import { useTranslate } from '../lang';
import { nodeSearcher, type AssetNode } from './node';

/** More than this many matches asks for a narrower search instead of a long list. */
export const PICKER_LIMIT = 80;

export interface AssetPickerProps {
  options: readonly AssetNode[];
  /** The chosen asset's id as text, or "". */
  value: string;
  onChange: (value: string) => void;
  required?: boolean;
  /** Offers "" first under this label. */
  emptyLabel?: string;
  placeholder?: string;
  disabled?: boolean;
  autoFocus?: boolean;
  id?: string;
}

interface Entry {
  value: string;
  node: AssetNode | null;
}

/** Choosing one asset of a (possibly long) list by searching its code, path or description. */
export function AssetPicker(p: AssetPickerProps) {
  const t = useTranslate();
  const listId = useId();
  const optionId = (i: number) => `${listId}-${i}`;
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const search = useMemo(() => nodeSearcher(p.options), [p.options]);
  const chosen = p.options.find((n) => String(n.asset.id) === p.value) ?? null;

  const matches = useMemo(() => (open ? search(query) : []), [open, search, query]);
  const entries: Entry[] = [
    ...(p.emptyLabel !== undefined ? [{ value: '', node: null }] : []),
    ...matches.slice(0, PICKER_LIMIT).map((node) => ({ value: String(node.asset.id), node })),
  ];

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) {
        setOpen(false);
        setQuery('');
      }
    };
    document.addEventListener('pointerdown', onDown);
    return () => document.removeEventListener('pointerdown', onDown);
  }, [open]);

  useEffect(() => {
    list.current?.children[active]?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);

  const openList = () => {
    if (p.disabled) return;
    setOpen(true);
    setActive(0);
  };
  const pick = (value: string) => {
    p.onChange(value);
    setOpen(false);
    setQuery('');
  };

  const onClosedKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ' || e.key === 'ArrowDown') {
      e.preventDefault();
      openList();
    }
  };
  const onSearchKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((a) => Math.min(Math.max(a + step, 0), Math.max(entries.length - 1, 0)));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const entry = entries[active];
      if (entry) pick(entry.value);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      setQuery('');
    }
  };

  const placeholder = chosen
    ? `${chosen.full_code} — ${chosen.code_description}`
    : p.placeholder || 'Cerca per functional location, codice o descrizione…';

  return (
    <div className="asset-picker" ref={root}>
      {p.required && (
        // Keeps the form from being sent without a choice.
        <input
          className="asset-picker__required"
          tabIndex={-1}
          aria-hidden="true"
          required
          value={p.value}
          onChange={() => undefined}
        />
      )}
      {open ? (
        <input
          id={p.id}
          className="input"
          autoFocus
          placeholder={placeholder}
          value={query}
          role="combobox"
          aria-expanded="true"
          aria-controls={listId}
          aria-activedescendant={entries[active] !== undefined ? optionId(active) : undefined}
          autoComplete="off"
          onChange={(e) => {
            setQuery(e.target.value);
            // Typing looks for an asset: the first match is the one Enter takes, not the empty choice.
            setActive(p.emptyLabel !== undefined && e.target.value.trim() !== '' ? 1 : 0);
          }}
          onKeyDown={onSearchKey}
        />
      ) : (
        <button
          type="button"
          id={p.id}
          className="input asset-picker__box"
          aria-haspopup="listbox"
          aria-expanded="false"
          aria-controls={listId}
          disabled={p.disabled}
          autoFocus={p.autoFocus}
          onClick={openList}
          onKeyDown={onClosedKey}
        >
          {chosen ? (
            <>
              <span className="mono">{chosen.full_code}</span>
              <span className="text-muted asset-picker__desc">{chosen.code_description}</span>
            </>
          ) : (
            <span className="text-muted">
              {p.value === '' && p.emptyLabel !== undefined ? p.emptyLabel : placeholder}
            </span>
          )}
        </button>
      )}
      {!open && chosen && !p.required && !p.disabled && (
        <button
          type="button"
          className="btn btn--icon asset-picker__clear"
          title="Togli"
          aria-label="Togli"
          onClick={() => p.onChange('')}
        >
          <X size={14} aria-hidden="true" />
        </button>
      )}
      {open && (
        <div className="asset-picker__menu">
          <ul
            ref={list}
            id={listId}
            className="asset-picker__list"
            role="listbox"
            aria-label={t('Asset')}
          >
            {entries.map((entry, i) => (
              <li
                key={entry.value || 'none'}
                id={optionId(i)}
                role="option"
                aria-selected={i === active}
                className={[
                  'asset-picker__item',
                  i === active ? 'is-active' : '',
                  entry.value === p.value ? 'is-chosen' : '',
                ].join(' ')}
                onPointerDown={(e) => e.preventDefault()}
                onClick={() => pick(entry.value)}
                onMouseEnter={() => setActive(i)}
              >
                {entry.node ? (
                  <>
                    <span className="mono">{entry.node.full_code}</span>
                    <span className="badge badge--grey">
                      {entry.node.level_label || entry.node.type_label}
                    </span>
                    <span className="text-muted">{entry.node.code_description}</span>
                  </>
                ) : (
                  p.emptyLabel
                )}
              </li>
            ))}
          </ul>
          {matches.length > PICKER_LIMIT && (
            <p className="asset-picker__note">
              Altri {matches.length - PICKER_LIMIT} risultati: affina la ricerca.
            </p>
          )}
          {matches.length === 0 && (
            <p className="asset-picker__note">
              {query.trim() ? `Nessun asset per «${query}».` : 'Nessun asset disponibile.'}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
