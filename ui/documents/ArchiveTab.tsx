// Every document of the company, filtered, as folders.
import { useMemo, useState } from 'react';
import { documentsApi, type DocumentFilter } from '../core/documents/api';
import { DocumentsPanel } from '../core/documents/DocumentsPanel';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { useDebounced } from '../core/records/useDebounced';
import { ChoiceOptions } from '../core/ChoiceOptions';

const EXPIRY_CHOICES: ReadonlyArray<[string, string]> = [
  ['', 'Anche senza scadenza'],
  ['0', 'Scaduti'],
  ['30', 'Scaduti o in scadenza entro 30 gg'],
  ['60', '… entro 60 gg'],
  ['90', '… entro 90 gg'],
];

export function ArchiveTab() {
  const t = useTranslate();
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('');
  const [expiry, setExpiry] = useState('');
  const [link, setLink] = useState('');
  const q = useDebounced(search.trim());
  // Both lists only help to filter: without them the archive still shows.
  const categories = useLoad('documenti/categorie', () =>
    documentsApi.categories().catch(() => []),
  );
  const entities = useLoad('documenti/entities', () =>
    documentsApi.entities().catch(() => ({ entities: [], extensions: [] })),
  );
  const filter = useMemo<DocumentFilter>(
    () => ({ q, categoria_id: category, expiring_within_days: expiry, entity_type: link }),
    [q, category, expiry, link],
  );
  const extensions = entities.data?.extensions ?? [];

  return (
    <div className="stack">
      <div className="row toolbar">
        <input
          className="input"
          type="search"
          aria-label={t('Cerca titolo, file, numero, tag')}
          placeholder={t('Cerca titolo, file, numero, tag')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <select
          className="input"
          aria-label={t('Categoria')}
          value={category}
          onChange={(e) => setCategory(e.target.value)}
        >
          <option value="">{t('Tutte le categorie')}</option>
          {(categories.data ?? []).map((c) => (
            <option key={c.id} value={String(c.id)}>
              {c.codice} — {c.nome}
            </option>
          ))}
        </select>
        <select
          className="input"
          aria-label={t('Scadenza')}
          value={expiry}
          onChange={(e) => setExpiry(e.target.value)}
        >
          <ChoiceOptions
            choices={EXPIRY_CHOICES.map(([code, label]) => [code, t(label)] as const)}
          />
        </select>
        <select
          className="input"
          aria-label={t('Collegamento')}
          value={link}
          onChange={(e) => setLink(e.target.value)}
        >
          <option value="">{t('Ogni collegamento')}</option>
          <ChoiceOptions choices={entities.data?.entities ?? []} />
        </select>
      </div>
      <p className="field__hint">
        {t(
          "Gli allegati si caricano dalla scheda dell'oggetto a cui appartengono (asset, articolo, WorkOrder…). Formati ammessi: {list}.",
          { list: extensions.join(', ') },
        )}
      </p>
      <DocumentsPanel filter={filter} />
    </div>
  );
}
