import { useCallback, useEffect, useState } from 'react';
import { FileSpreadsheet, Plus, RefreshCw } from 'lucide-react';
import { ApiError, apiRequest, errorText } from '../api';
import { ImportButton } from '../files/ImportDialog';
import { exportXlsx } from '../files/transfer';
import { changeKeys, useTick } from '../live';
import { MessageLine, type Message } from '../MessageLine';
import { userCan, useSession } from '../session';
import {
  exportSheet,
  formBody,
  type FormValues,
  type LookupDescription,
  type LookupRow,
} from './lookup';
import { LookupForm } from './LookupForm';
import { LookupRows } from './LookupRows';
import { useLatestLoads } from '../latest';

/** The form's state: closed, a new row, or an existing one. */
type Editing<Row> = { row: Row | null } | null;

/** A small server table as a list with create, edit, delete, export and optional import. */
export function LookupTable<Row extends LookupRow>({
  description,
}: {
  description: LookupDescription<Row>;
}) {
  const d = description;
  const user = useSession((s) => s.user);
  const can = (action: string) => userCan(user, `${d.perm}.${action}`);
  const [rows, setRows] = useState<Row[]>([]);
  const [message, setMessage] = useState<Message | null>(null);
  const [editing, setEditing] = useState<Editing<Row>>(null);
  const [saving, setSaving] = useState(false);
  // Changes announced for this collection (by anyone) reload the list.
  const tick = useTick(changeKeys(d.endpoint).at(-1)!);
  // Nothing lands after the editor closed, and only the latest load may fill the list.
  const loads = useLatestLoads();
  const live = () => loads.open();

  const load = useCallback((): Promise<Row[] | null> => {
    const latest = loads.begin();
    return apiRequest<Row[] | null>('GET', d.endpoint).then(
      (reply) => {
        if (!latest()) return null;
        const list = Array.isArray(reply) ? reply : [];
        setRows(list);
        return list;
      },
      (failure: unknown) => {
        if (latest()) setMessage({ ok: false, text: errorText(failure) });
        return null;
      },
    );
  }, [d.endpoint, loads]);

  useEffect(() => {
    void load();
  }, [load, tick]);

  const locked = (row: Row) => d.rowLocked?.(row) || null;
  const deletableRow = (row: Row) => d.canDeleteRow?.(row) ?? true;
  const bulkCount = rows.filter(deletableRow).length;

  const submit = async (values: FormValues) => {
    const row = editing?.row ?? null;
    const body = d.toBody ? d.toBody(values, row) : formBody(d.fields, values);
    setSaving(true);
    try {
      if (row)
        await apiRequest('PUT', `${d.endpoint}/${row.id}`, { ...body, version: row.version });
      else await apiRequest('POST', d.endpoint, body);
      if (!live()) return;
      setEditing(null);
      setMessage({ ok: true, text: row ? 'Salvato.' : 'Creato.' });
      void load();
    } catch (failure) {
      if (!live()) return;
      setMessage({ ok: false, text: errorText(failure) });
      if (failure instanceof ApiError && failure.status === 409 && row) {
        // The form stays with what was typed; the next save goes against the current version.
        const fresh = (await load())?.find((r) => r.id === row.id);
        if (fresh) setEditing((e) => (e?.row?.id === row.id ? { row: fresh } : e));
      }
    } finally {
      if (live()) setSaving(false);
    }
  };

  const remove = async (row: Row) => {
    if (!window.confirm(`Eliminare "${d.rowLabel(row)}"?`)) return;
    try {
      await apiRequest('DELETE', `${d.endpoint}/${row.id}`);
      if (!live()) return;
      setMessage({ ok: true, text: 'Eliminato.' });
      void load();
    } catch (failure) {
      if (live()) setMessage({ ok: false, text: errorText(failure) });
    }
  };

  const removeAll = async () => {
    if (!d.bulkDelete || !window.confirm(d.bulkDelete.confirm(bulkCount))) return;
    try {
      const reply = await apiRequest<{ deleted: number }>('DELETE', d.endpoint);
      if (!live()) return;
      setMessage({ ok: true, text: `Eliminati: ${reply?.deleted ?? 0}.` });
      void load();
    } catch (failure) {
      if (live()) setMessage({ ok: false, text: errorText(failure) });
    }
  };

  const exportRows = () =>
    exportXlsx(d.title, [exportSheet(d.title, d.fields, rows)]).catch(
      (failure: unknown) => live() && setMessage({ ok: false, text: errorText(failure) }),
    );

  return (
    <section className="lookup">
      <div className="lookup__head">
        <h2 className="lookup__title">{d.title}</h2>
        <div className="lookup__tools">
          <button
            type="button"
            className="btn btn--icon"
            title="Aggiorna"
            onClick={() => void load()}
          >
            <RefreshCw size={16} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="btn btn--icon"
            title="Esporta Excel"
            onClick={() => void exportRows()}
          >
            <FileSpreadsheet size={16} aria-hidden="true" />
          </button>
          {d.bulkDelete && can('delete') && (
            <button
              type="button"
              className="btn btn--danger"
              disabled={bulkCount === 0}
              onClick={() => void removeAll()}
            >
              {d.bulkDelete.label}
            </button>
          )}
          {d.importKind && can('create') && (
            <ImportButton
              kind={d.importKind}
              label={d.title.toLowerCase()}
              onImported={() => void load()}
            />
          )}
          {can('create') && (
            <button
              type="button"
              className="btn btn--primary"
              onClick={() => setEditing({ row: null })}
            >
              <Plus size={16} aria-hidden="true" />
              Nuovo
            </button>
          )}
        </div>
      </div>
      {d.hint && <p className="lookup__hint">{d.hint}</p>}
      <MessageLine message={message} />
      {editing && (
        <LookupForm
          // A new form for every row opened; a refreshed version keeps what was typed.
          key={editing.row ? `row-${editing.row.id}` : 'new'}
          fields={d.fields}
          row={editing.row}
          saving={saving}
          onSubmit={(values) => void submit(values)}
          onCancel={() => setEditing(null)}
        />
      )}
      <LookupRows
        fields={d.fields}
        rows={rows}
        locked={locked}
        canEdit={can('update')}
        deletable={(row) => d.canDelete !== false && can('delete') && deletableRow(row)}
        onEdit={(row) => setEditing({ row })}
        onDelete={(row) => void remove(row)}
      />
    </section>
  );
}
