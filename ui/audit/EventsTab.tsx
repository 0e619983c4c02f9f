// The whole log, filtered and paged, with one entry open beside it.
import { useMemo, useState } from 'react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import type { AuditEntry } from '../core/history/audit';
import { MODULE_KEYS, OPERATION_CODES, moduleLabel, operationLabel } from '../core/labels';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { useDebounced } from '../core/records/useDebounced';
import { useSession } from '../core/session';
import { auditApi } from './api';
import { ChainCheck } from './ChainCheck';
import { EventDetail } from './EventDetail';
import { EntryTable } from './EntryTable';
import { dayEnd, dayStart, pageCount, PAGE_SIZE } from './period';

interface Filters {
  app: string;
  operation: string;
  text: string;
  from: string;
  to: string;
}

const NO_FILTERS: Filters = { app: '', operation: '', text: '', from: '', to: '' };

export function EventsTab() {
  const t = useTranslate();
  const superuser = useSession((s) => s.user?.is_superuser === true);
  const [filters, setFilters] = useState(NO_FILTERS);
  const [page, setPage] = useState(1);
  const [open, setOpen] = useState<AuditEntry | null>(null);
  const text = useDebounced(filters.text.trim());
  const query = useMemo(
    () => ({
      app: filters.app,
      operation: filters.operation,
      text,
      date_from: dayStart(filters.from),
      date_to: dayEnd(filters.to),
    }),
    [filters.app, filters.operation, text, filters.from, filters.to],
  );
  const loaded = useLoad(`audit/logs?${JSON.stringify(query)}&page=${page}`, () =>
    auditApi.logs({ ...query, page, page_size: PAGE_SIZE }),
  );
  const set = (name: keyof Filters, value: string) => {
    setFilters((f) => ({ ...f, [name]: value }));
    setPage(1);
  };
  const exporting = useAction(loaded.open);
  const exportCsv = () =>
    exporting.run(async () => {
      await auditApi.exportCsv(query, 'registro-modifiche.csv');
      return null;
    });

  const total = loaded.data?.total ?? 0;
  const pages = pageCount(total);
  return (
    <div className="stack">
      <div className="row toolbar">
        <select
          className="input"
          aria-label={t('Modulo')}
          value={filters.app}
          onChange={(e) => set('app', e.target.value)}
        >
          <option value="">{t('Tutti i moduli')}</option>
          {MODULE_KEYS.map((key) => (
            <option key={key} value={key}>
              {t(moduleLabel(key))}
            </option>
          ))}
        </select>
        <select
          className="input"
          aria-label={t('Operazione')}
          value={filters.operation}
          onChange={(e) => set('operation', e.target.value)}
        >
          <option value="">{t('Tutte le operazioni')}</option>
          {OPERATION_CODES.map((code) => (
            <option key={code} value={code}>
              {t(operationLabel(code))}
            </option>
          ))}
        </select>
        <input
          className="input"
          type="search"
          aria-label={t('Cerca (oggetto, riferimento, utente)')}
          placeholder={t('Cerca (oggetto, riferimento, utente)')}
          value={filters.text}
          onChange={(e) => set('text', e.target.value)}
        />
        <input
          className="input"
          type="date"
          aria-label={t('Dal')}
          value={filters.from}
          onChange={(e) => set('from', e.target.value)}
        />
        <input
          className="input"
          type="date"
          aria-label={t('Al')}
          value={filters.to}
          onChange={(e) => set('to', e.target.value)}
        />
        <button type="button" className="btn" onClick={() => void exportCsv()}>
          {t('Esporta CSV (max 10.000)')}
        </button>
      </div>
      <MessageLine message={exporting.message} />
      {superuser && <ChainCheck />}
      <div className="audit-split">
        <div className="audit-split__list stack">
          {loaded.error !== undefined ? (
            <p className="msg msg--error" role="alert">
              {errorText(loaded.error) || t('Errore.')}
            </p>
          ) : loaded.data === undefined ? (
            <p className="text-muted">{t('Caricamento…')}</p>
          ) : (
            <EntryTable
              rows={loaded.data.items}
              empty={t('Nessun evento.')}
              withUser
              selected={open?.id}
              onOpen={setOpen}
            />
          )}
          <div className="row toolbar">
            <span className="text-muted">{t('{n} eventi', { n: total })}</span>
            <button
              type="button"
              className="btn btn--compact"
              aria-label={t('Pagina precedente')}
              disabled={page <= 1}
              onClick={() => setPage((p) => p - 1)}
            >
              ‹
            </button>
            <span>
              {page} / {pages}
            </span>
            <button
              type="button"
              className="btn btn--compact"
              aria-label={t('Pagina successiva')}
              disabled={page >= pages}
              onClick={() => setPage((p) => p + 1)}
            >
              ›
            </button>
          </div>
        </div>
        {open && <EventDetail key={open.id} entry={open} onClose={() => setOpen(null)} />}
      </div>
    </div>
  );
}
