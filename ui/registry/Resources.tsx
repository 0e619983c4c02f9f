import { useCallback, useEffect, useState } from 'react';
import { FileSpreadsheet, Plus, RefreshCw } from 'lucide-react';
import { errorText } from '../core/api';
import { DataTable, type Column } from '../core/DataTable';
import { ImportButton } from '../core/files/ImportDialog';
import { exportXlsx, type Sheet } from '../core/files/transfer';
import { MessageLine, type Message } from '../core/MessageLine';
import { userCan, useSession } from '../core/session';
import { registryApi, type Resource, type ResourceType, type TabProps } from './api';
import { ResourceForm } from './ResourceForm';
import { useLatestLoads } from '../core/latest';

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
  const [query, setQuery] = useState('');
  const [rows, setRows] = useState<Resource[]>([]);
  const [resourceTypes, setResourceTypes] = useState<ResourceType[]>([]);
  const [editing, setEditing] = useState<{ row: Resource | null } | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const loads = useLatestLoads();

  const load = useCallback(() => {
    const latest = loads.begin();
    registryApi.resources(typeFilter, query.trim()).then(
      (list) => latest() && setRows(Array.isArray(list) ? list : []),
      (e: unknown) => latest() && setMessage({ ok: false, text: errorText(e) }),
    );
  }, [typeFilter, query, loads]);

  const loadTypes = useCallback(() => {
    registryApi.resourceTypes().then(
      (list) => loads.open() && setResourceTypes(Array.isArray(list) ? list : []),
      () => undefined,
    );
  }, [loads]);

  useEffect(() => load(), [load]);
  useEffect(() => loadTypes(), [loadTypes]);

  const remove = async (r: Resource) => {
    if (!window.confirm(`Eliminare la risorsa ${r.code_text} ${r.name} ${r.lastname}?`)) return;
    try {
      await registryApi.deleteResource(r.id);
      setMessage({ ok: true, text: 'Risorsa eliminata.' });
    } catch (e) {
      setMessage({ ok: false, text: errorText(e) });
    }
    load();
  };

  const canCreate = userCan(user, 'asset.resource.create');
  return (
    <div className="stack">
      <div className="row toolbar">
        <select
          className="input"
          aria-label="Tipo"
          value={typeFilter}
          onChange={(e) => setTypeFilter(e.target.value)}
        >
          <option value="">Tutti i tipi</option>
          {resourceTypes.map((t) => (
            <option key={t.id} value={t.type_id}>
              {t.type_id} — {t.description}
            </option>
          ))}
        </select>
        <input
          className="input"
          aria-label="Cerca"
          placeholder="Cerca nome, codice, CF/P.IVA"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <button
          type="button"
          className="btn btn--icon"
          title="Aggiorna"
          onClick={() => {
            load();
            loadTypes();
          }}
        >
          <RefreshCw size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="btn"
          onClick={() =>
            void exportXlsx('risorse', [resourceSheet(rows)]).catch((e: unknown) =>
              setMessage({ ok: false, text: errorText(e) }),
            )
          }
        >
          <FileSpreadsheet size={16} aria-hidden="true" />
          XLSX
        </button>
        {canCreate && <ImportButton kind="resources" label="risorse" onImported={load} />}
        {canCreate && (
          <button
            type="button"
            className="btn btn--primary"
            onClick={() => setEditing({ row: null })}
          >
            <Plus size={16} aria-hidden="true" />
            Nuova
          </button>
        )}
      </div>
      <MessageLine message={message} />
      {editing && (
        <ResourceForm
          key={editing.row?.id ?? 'new'}
          row={editing.row}
          types={types}
          resourceTypes={resourceTypes}
          onSaved={(saved) => {
            setEditing(null);
            setMessage({ ok: true, text: `Risorsa ${saved.code_text} salvata.` });
            load();
          }}
          onConflict={(text) => {
            setEditing(null);
            setMessage({ ok: false, text });
            load();
          }}
          onCancel={() => setEditing(null)}
        />
      )}
      <DataTable
        columns={COLUMNS}
        rows={rows}
        rowKey={(r) => r.id}
        empty="Nessuna risorsa."
        actions={(r) => (
          <>
            {userCan(user, 'asset.resource.update') && (
              <button
                type="button"
                className="btn btn--compact"
                onClick={() => setEditing({ row: r })}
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
      />
    </div>
  );
}
