import { confirmDialog } from '../core/ask';
import { useMemo, useState } from 'react';
import { runner, useAction } from '../core/action';
import { apiRequest } from '../core/api';
import type { Column } from '../core/DataTable';
import { exportXlsx, type Sheet } from '../core/files/transfer';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import type { Message } from '../core/MessageLine';
import { RecordList } from '../core/records/RecordList';
import { useDebounced } from '../core/records/useDebounced';
import { usePagedList } from '../core/records/usePagedList';
import { useRecordEditor } from '../core/records/useRecordEditor';
import { DocumentsSection } from '../core/documents/DocumentsSection';
import { HistoryPanel } from '../core/history/HistoryPanel';
import { userCan, useSession } from '../core/session';
import { registryApi, type Resource, type TabProps } from './api';
import { ResourceFiscal } from './FiscalProfile';
import { ResourceForm } from './ResourceForm';

const fullName = (r: Resource) => `${r.name} ${r.lastname}`.trim();

const COLUMNS: readonly Column<Resource>[] = [
  { key: 'code', label: 'Codice', cell: (r) => <span className="mono">{r.code_text}</span> },
  { key: 'type', label: 'Tipo', cell: (r) => r.type_description },
  { key: 'name', label: 'Nome', cell: fullName },
  { key: 'address', label: 'Indirizzo', cell: (r) => r.address },
  { key: 'cf', label: 'CF / P.IVA', cell: (r) => r.cf_piva },
  { key: 'email', label: 'Email', cell: (r) => r.email },
];

export function resourceSheet(rows: readonly Resource[]): Sheet {
  return {
    name: 'Risorse',
    headers: ['Codice', 'Tipo', 'Nome', 'Cognome', 'Citta', 'P.IVA/CF', 'Email', 'Telefono'],
    rows: rows.map((r) => [
      r.code_text,
      r.type_text,
      r.name,
      r.lastname,
      r.city,
      r.cf_piva,
      r.email,
      r.phone,
    ]),
  };
}

/** People, sites, customers and suppliers, filtered by type and searched by name, code or tax id. */
export function Resources({ types }: TabProps) {
  const user = useSession((s) => s.user);
  const [typeFilter, setTypeFilter] = useState('');
  const [search, setSearch] = useState('');
  const q = useDebounced(search.trim());
  const params = useMemo(() => ({ type_id: typeFilter, q }), [typeFilter, q]);
  const tick = useTick('asset/resources');
  const list = usePagedList<Resource>('/asset/resources', params, tick);
  const resourceTypes = useLoad('asset/resource-types', registryApi.resourceTypes);
  const action = useAction(list.open);
  const { message, show: setMessage } = action;
  const [history, setHistory] = useState<Resource | null>(null);
  const say = (next: Message) => list.open() && setMessage(next);
  const editor = useRecordEditor<Resource>(
    (r) => apiRequest<Resource>('GET', `/asset/resources/${r.id}`),
    (text) => say({ ok: false, text }),
  );

  const remove = async (r: Resource) => {
    const ok = await confirmDialog({
      title: `Eliminare la risorsa ${r.code_text} ${r.name} ${r.lastname}?`,
      confirmLabel: 'Elimina',
      danger: true,
    });
    if (!ok) return;
    await runner(action, () => void list.reload())(
      () => registryApi.deleteResource(r.id),
      'Risorsa eliminata.',
    );
  };

  const exportRows = () =>
    action.run(async () => {
      await exportXlsx('risorse', [resourceSheet(await list.all())]);
      return null;
    });

  const canCreate = userCan(user, 'asset.resource.create');
  const typeList = Array.isArray(resourceTypes.data) ? resourceTypes.data : null;
  const editing = editor.editing;
  return (
    <RecordList
      list={list}
      toolbar={{
        search: { value: search, onChange: setSearch, placeholder: 'Cerca nome, codice, CF/P.IVA' },
        filters: (
          <select
            className="input"
            aria-label="Tipo"
            value={typeFilter}
            onChange={(e) => setTypeFilter(e.target.value)}
          >
            <option value="">Tutti i tipi</option>
            {(typeList ?? []).map((t) => (
              <option key={t.id} value={t.type_id}>
                {t.description}
              </option>
            ))}
          </select>
        ),
        onRefresh: () => {
          void list.reload();
          void resourceTypes.reload();
        },
        onExport: () => void exportRows(),
        importer: canCreate
          ? { kind: 'resources', label: 'risorse', onImported: () => void list.reload() }
          : undefined,
        onNew: canCreate
          ? () => {
              // The form speaks for itself from now on; an older outcome would read as its own.
              setMessage(null);
              editor.openNew();
            }
          : undefined,
        newLabel: 'Nuova',
      }}
      message={message}
      columns={COLUMNS}
      rowKey={(r) => r.id}
      empty="Nessuna risorsa."
      actions={(r) => (
        <>
          <ResourceFiscal resource={r}>
            <DocumentsSection
              heading="Documenti (INPS, INAIL, Agenzia delle Entrate, Camera di Commercio)"
              entityType="resource"
              entityId={r.id}
            />
          </ResourceFiscal>
          <button type="button" className="btn btn--compact" onClick={() => setHistory(r)}>
            Storia
          </button>
          {userCan(user, 'asset.resource.update') && (
            <button
              type="button"
              className="btn btn--compact"
              onClick={() => {
                setMessage(null);
                editor.open(r);
              }}
            >
              Modifica
            </button>
          )}
          {userCan(user, 'asset.resource.delete') && (
            <button
              type="button"
              className="btn btn--compact btn--danger"
              onClick={() => void remove(r)}
            >
              Elimina
            </button>
          )}
        </>
      )}
    >
      {history && (
        <section className="card stack" aria-label={`Storia di ${history.code_text}`}>
          <div className="row toolbar">
            <h3 className="card__title">Storia di {history.code_text}</h3>
            <button type="button" className="btn btn--compact" onClick={() => setHistory(null)}>
              Chiudi
            </button>
          </div>
          <HistoryPanel key={history.id} app="asset" model="Resource" id={history.id} />
        </section>
      )}
      {editing && (
        <ResourceForm
          // Every opening starts afresh, and so does the form once its types are there.
          key={`${editing.round}-${typeList !== null}`}
          row={editing.row}
          types={types}
          resourceTypes={typeList}
          notice={editing.notice}
          onSaved={(saved) => {
            editor.close();
            say({ ok: true, text: `Risorsa ${saved.code_text} salvata.` });
            void list.reload();
          }}
          onConflict={(text) => {
            void list.reload();
            void editor.conflict(text);
          }}
          onCancel={editor.close}
        />
      )}
    </RecordList>
  );
}
