// The toolbar every record list shares: search, the screen's own filters, refresh, export, import
// and "new". An action without a handler (or without the user's permission) is left out.
import type { ReactNode } from 'react';
import { FileSpreadsheet, Plus, RefreshCw, X } from 'lucide-react';
import { ImportButton } from '../files/ImportDialog';
import { useTranslate } from '../lang';

export interface Importer {
  kind: string;
  label: string;
  onImported: () => void;
}

export interface RecordToolbarProps {
  search?: { value: string; onChange: (text: string) => void; placeholder: string };
  /** The screen's own filters, after the search. */
  filters?: ReactNode;
  onRefresh: () => void;
  onExport?: () => void;
  /** Actions of the screen's own, before import and "new" (a bulk delete). */
  extra?: ReactNode;
  /**
   * The import kind and the records' name in its dialog; absent without the create permission.
   * A screen that imports more than one kind gives one per kind.
   */
  importer?: Importer | readonly Importer[];
  /** "new"; absent without the create permission. */
  onNew?: () => void;
  newLabel?: string;
  /** The new button's longer name, when the label alone is not enough. */
  newTitle?: string;
}

export function RecordToolbar(p: RecordToolbarProps) {
  const t = useTranslate();
  const importers: readonly Importer[] =
    p.importer === undefined ? [] : 'kind' in p.importer ? [p.importer] : p.importer;
  return (
    <div className="row toolbar record-toolbar">
      {p.search && (
        <div className="search-box">
          <input
            className="input"
            aria-label={t('Cerca')}
            placeholder={t(p.search.placeholder)}
            value={p.search.value}
            onChange={(e) => p.search!.onChange(e.target.value)}
          />
          {p.search.value && (
            <button
              type="button"
              className="btn btn--icon search-box__clear"
              title={t('Pulisci')}
              aria-label={t('Pulisci')}
              onClick={() => p.search!.onChange('')}
            >
              <X size={14} aria-hidden="true" />
            </button>
          )}
        </div>
      )}
      {p.filters}
      <button type="button" className="btn btn--icon" title={t('Aggiorna')} onClick={p.onRefresh}>
        <RefreshCw size={16} aria-hidden="true" />
      </button>
      {p.onExport && (
        <button
          type="button"
          className="btn btn--icon"
          title={t('Esporta Excel')}
          onClick={p.onExport}
        >
          <FileSpreadsheet size={16} aria-hidden="true" />
        </button>
      )}
      {p.extra}
      {importers.map((i) => (
        <ImportButton
          key={i.kind}
          kind={i.kind}
          label={i.label}
          onImported={i.onImported}
          // Side by side, the buttons say which records each one brings in.
          title={importers.length > 1 ? t('Importa {x} da Excel', { x: t(i.label) }) : undefined}
        />
      ))}
      {p.onNew && (
        <button
          type="button"
          className="btn btn--primary"
          title={p.newTitle && t(p.newTitle)}
          onClick={p.onNew}
        >
          <Plus size={16} aria-hidden="true" />
          {t(p.newLabel ?? 'Nuovo')}
        </button>
      )}
    </div>
  );
}
