import { useEffect, useId, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { useDebounced } from '../core/records/useDebounced';
import { PICKER_LIMIT, timesheetApi, type WorkLocation } from './api';
import { noLocationsText, pickerGeoText, typeLabel } from './rules';

/** The search waits for a pause in typing before asking the server. */
const PICKER_PAUSE_MS = 200;

interface LocationPickerProps {
  value: WorkLocation | null;
  onChange: (location: WorkLocation | null) => void;
  /** Offered first, it empties the choice; also the field's placeholder while empty. */
  emptyLabel?: string;
  id?: string;
}

/** Choosing an area or a line of the asset tree by searching the server's work locations. */
export function LocationPicker({ value, onChange, emptyLabel, id }: LocationPickerProps) {
  const t = useTranslate();
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const q = useDebounced(query.trim(), PICKER_PAUSE_MS);
  const found = useLoad(open ? `timesheet/locations?limit=${PICKER_LIMIT}&q=${q}` : null, () =>
    timesheetApi.locations(PICKER_LIMIT, q),
  );
  // A failed search shows as no results: the picker has no message line of its own.
  const rows = found.error === undefined ? (found.data ?? []) : [];
  // The entries in list order: the empty choice (null) first when offered.
  const entries: Array<WorkLocation | null> = [...(emptyLabel ? [null] : []), ...rows];
  const optionId = (i: number) => `${listId}-${i}`;

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onDown);
    return () => document.removeEventListener('pointerdown', onDown);
  }, [open]);

  const pick = (location: WorkLocation | null) => {
    onChange(location);
    setOpen(false);
    setQuery('');
    setActive(0);
  };

  if (value && !open) {
    return (
      <div className="asset-picker" ref={root}>
        <button
          type="button"
          id={id}
          className="input asset-picker__box"
          aria-haspopup="listbox"
          onClick={() => setOpen(true)}
        >
          <span className="mono">{value.code}</span>
          <span className="text-muted asset-picker__desc">{value.description}</span>
        </button>
        <button
          type="button"
          className="btn btn--icon"
          title={t('Togli')}
          aria-label={t('Togli')}
          onClick={() => onChange(null)}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </div>
    );
  }

  return (
    <div className="asset-picker" ref={root}>
      <input
        id={id}
        className="input"
        role="combobox"
        aria-expanded={open}
        aria-controls={listId}
        aria-activedescendant={open && entries[active] !== undefined ? optionId(active) : undefined}
        autoComplete="off"
        placeholder={value === null && emptyLabel ? emptyLabel : t('Cerca area o linea…')}
        value={query}
        autoFocus={value !== null}
        onFocus={() => setOpen(true)}
        onChange={(e) => {
          setQuery(e.target.value);
          setActive(0);
          setOpen(true);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            setOpen(true);
            const step = e.key === 'ArrowDown' ? 1 : -1;
            setActive((a) => Math.min(Math.max(a + step, 0), Math.max(entries.length - 1, 0)));
          } else if (e.key === 'Enter' && open && entries[active] !== undefined) {
            e.preventDefault();
            pick(entries[active] ?? null);
          } else if (e.key === 'Escape' && open) {
            e.stopPropagation();
            setOpen(false);
          }
        }}
      />
      {open && (
        <div className="asset-picker__menu">
          <ul id={listId} className="asset-picker__list" role="listbox">
            {entries.map((l, i) => (
              <li
                key={l?.id ?? 'auto'}
                id={optionId(i)}
                role="option"
                aria-selected={(value?.id ?? null) === (l?.id ?? null)}
                className={i === active ? 'asset-picker__item is-active' : 'asset-picker__item'}
                style={
                  l ? { flexDirection: 'column', alignItems: 'flex-start', gap: 2 } : undefined
                }
                onPointerDown={(e) => e.preventDefault()}
                onClick={() => pick(l)}
                onMouseEnter={() => setActive(i)}
              >
                {l ? (
                  <>
                    <span className="row">
                      <span className="mono">{l.code}</span> {l.description}{' '}
                      <span className="badge badge--grey">{typeLabel(l.type)}</span>
                    </span>
                    <span className="text-muted">
                      {l.path}
                      {pickerGeoText(l)}
                    </span>
                  </>
                ) : (
                  emptyLabel
                )}
              </li>
            ))}
          </ul>
          {rows.length === 0 && !found.loading && (
            <p className="asset-picker__note">{noLocationsText(query, '.')}</p>
          )}
        </div>
      )}
    </div>
  );
}
